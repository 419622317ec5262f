// The front-window tests and per-display target queries, over hand-built window lists.

#include "FocusDimFixture.h"

namespace tw::test {
namespace {

class FocusDimQueries : public FocusDimDesk {
protected:
    qint32 own() { return qint32(sim.application().processIdentifier()); }
};

TEST_F(FocusDimQueries, FocusedWindowLayerMatchesWithinTenPointsThenBySizeAlone)
{
    const App editor = app(QStringLiteral("Editor"), {100, 100, 400, 300});
    const qint32 pid = qint32(editor.pid);
    struct Case {
        const char* name;
        WindowList list;
        int layer;
    };
    const Case cases[] = {
        {"9.9 pt off in every field matches", {win(1, pid, {109.9, 90.1, 409.9, 290.1}, 5)}, 5},
        {"10 pt off in a position field: size alone, first listed",
         {win(1, pid, {500, 500, 405, 295}, 7), win(2, pid, {110, 100, 400, 300}, 5)},
         7},
        {"10 pt off in size matches nothing", {win(1, pid, {100, 100, 410, 300}, 5)}, 0},
        {"pass one beats an earlier size match",
         {win(1, pid, {700, 0, 400, 300}, 7), win(2, pid, {100, 100, 400, 300}, 4)},
         4},
        {"other owners and missing bounds are passed over",
         {win(1, pid + 1, {100, 100, 400, 300}, 9), win(2, std::nullopt, {100, 100, 400, 300}, 9)},
         0},
        {"empty list", {}, 0},
        {"no layer reads 0", {win(1, pid, {100, 100, 400, 300}, std::nullopt)}, 0},
        {"negative layer", {win(1, pid, {100, 100, 400, 300}, -3)}, -3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dimmer().focusedWindowLayer(pid, c.list), c.layer) << c.name;

    sim.setAccessibilityTrusted(false);
    EXPECT_EQ(dimmer().focusedWindowLayer(pid, cases[0].list), 0) << "untrusted";
}

TEST_F(FocusDimQueries, DialogsAndSheetsUnderHalfTheirScreenHold)
{
    const App editor = app(QStringLiteral("Editor"), {100, 100, 400, 300});
    const qint32 pid = qint32(editor.pid);
    struct Case {
        const char* name;
        QString role, subrole;
        Rect frame;
        bool holds;
    };
    // LEFT is 1000 x 800: 40 % is 400 x 800, half is 500 x 800.
    const Case cases[] = {
        {"sheet at 40 %", "AXSheet", "AXStandardWindow", {0, 0, 400, 800}, true},
        {"sheet at 60 %", "AXSheet", "AXStandardWindow", {0, 0, 600, 800}, false},
        {"dialog at exactly half", "AXWindow", "AXDialog", {0, 0, 500, 800}, false},
        {"system dialog, small", "AXWindow", "AXSystemDialog", {300, 300, 200, 100}, true},
        {"small standard window", "AXWindow", "AXStandardWindow", {300, 300, 200, 100}, false},
        {"dialog measured on RIGHT, where its centre is", "AXWindow", "AXDialog", {1100, 0, 399, 800}, true},
    };
    for (const Case& c : cases) {
        const quint64 w = sim.addWindow(pid, {QStringLiteral("dialog"), c.frame, 0, c.role, c.subrole});
        sim.focusWindow(w);
        EXPECT_EQ(dimmer().isFocusedWindowDialogOrSheet(pid), c.holds) << c.name;
        sim.removeWindow(w);
    }
    sim.setAccessibilityTrusted(false);
    const quint64 w = sim.addWindow(pid, {QStringLiteral("sheet"), {0, 0, 100, 100}, 0, "AXSheet", "AXStandardWindow"});
    sim.focusWindow(w);
    EXPECT_FALSE(dimmer().isFocusedWindowDialogOrSheet(pid)) << "untrusted";
}

TEST_F(FocusDimQueries, ScreenSizedRectanglesAndWindows)
{
    struct Case {
        Rect rect;
        bool sized;
    };
    const Case rects[] = {
        {{0, 0, 1000, 800}, true},   {{3, -3, 997, 803}, true},    {{3.5, 0, 1000, 800}, false},
        {{0, 0, 996, 796}, true},  // 4 pt off, 99 % of the area
        {{3.5, 0, 996, 796}, false}, {{1000, 0, 1000, 800}, true}, {{0, 0, 900, 800}, false},
    };
    for (const Case& c : rects)
        EXPECT_EQ(dimmer().isRectScreenSized(c.rect), c.sized) << Format::rect(c.rect).toStdString();

    const App editor = app(QStringLiteral("Editor"), {0, 0, 1050, 750});
    EXPECT_TRUE(dimmer().isAXWindowScreenSized({editor.pid, editor.window})) << "50 pt off both ways";
    sim.setWindowFrame(editor.window, {0, 0, 1050.5, 800});
    EXPECT_FALSE(dimmer().isAXWindowScreenSized({editor.pid, editor.window}));

    sim.clearScreens();
    EXPECT_FALSE(dimmer().isRectScreenSized({0, 0, 1000, 800})) << "no screens";
}

TEST_F(FocusDimQueries, FullScreenHeuristicsPassOverMaximizedAndOwnWindows)
{
    const App editor = app(QStringLiteral("Editor"), {100, 100, 400, 300});
    const qint32 pid = qint32(editor.pid);
    const Rect filling{0, 0, 1000, 800};
    WindowDict maximized = win(1, pid, filling);
    maximized.values().insert(QLatin1String(WindowKey::IsMaximized), true);
    struct Case {
        const char* name;
        WindowList list;
        bool front, any;
    };
    const Case cases[] = {
        {"front app fills LEFT", {win(1, pid, filling)}, true, true},
        {"maximized is not full screen", {maximized}, false, false},
        {"a background app fills RIGHT", {win(2, pid + 7, {1000, 0, 1000, 800})}, false, true},
        {"our own overlay fills LEFT", {win(3, own(), filling)}, false, false},
        {"off screen", {win(1, pid, filling, 0, false)}, false, false},
        {"layer 3", {win(1, pid, filling, 3)}, false, false},
        {"no owner counts for any", {win(1, std::nullopt, filling)}, false, true},
        {"empty", {}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dimmer().isFrontAppFullScreen(c.list), c.front) << c.name;
        EXPECT_EQ(dimmer().isAnyFullScreenPresent(c.list), c.any) << c.name;
    }

    // Accessibility: full screen counts only for a screen-sized window.
    sim.setWindowFullScreen(editor.window, true);
    logs.clear();
    EXPECT_FALSE(dimmer().isFrontAppFullScreen({}));
    EXPECT_TRUE(logs.contains(
        "isFrontAppFullScreen: AX reports fullscreen but window is not screen-sized (PiP/floating?) - ignoring"));
    sim.setWindowFrame(editor.window, filling);
    EXPECT_TRUE(dimmer().isFrontAppFullScreen({}));
    EXPECT_TRUE(dimmer().isAnyFullScreenPresent({}));
    EXPECT_EQ(focusLines().mid(1),
              (QStringList{
                  QStringLiteral("isFrontAppFullScreen: AX reports fullscreen=true for pid=%1").arg(pid),
                  QStringLiteral("isAnyFullScreenPresent: AX reports focused window is fullscreen"),
              }));
}

TEST_F(FocusDimQueries, TargetsPerDisplay)
{
    const qint32 pid = 500;
    const DisplayTable displays = dimmer().screenFramesByDisplayID();
    struct Case {
        const char* name;
        WindowList list;
        DisplayTargets targets;
    };
    // LEFT x 0..1000, RIGHT x 1000..2000; both 800 tall, so window y equals screen y flipped.
    const Case cases[] = {
        {"60/40 straddle: LEFT only; the next window overlapping RIGHT takes it",
         {win(10, pid, {400, 0, 1000, 500}), win(11, pid, {0, 0, 1100, 500})},
         {{1, 10}, {2, 11}}},
        {"exactly 50 x 50 qualifies", {win(10, pid, {0, 0, 50, 50})}, {{1, 10}}},
        {"49.9 wide does not, but a layer-3 one may be the fallback",
         {win(10, pid, {0, 0, 49.9, 200}), win(11, pid, {1100, 0, 49.9, 200}, 3)},
         {{2, 11}}},
        {"negative layers are floating too", {win(10, pid, {0, 0, 300, 300}, -1)}, {{1, 10}}},
        {"layer 20 is neither", {win(10, pid, {0, 0, 300, 300}, 20)}, {}},
        {"equal areas go to the display listed first", {win(10, pid, {500, 0, 1000, 500})}, {{1, 10}}},
        {"touching an edge is no overlap", {win(10, pid, {1000, 0, 300, 300})}, {{2, 10}}},
        {"other owners, no number, off screen",
         {win(10, pid + 1, {0, 0, 300, 300}), win(std::nullopt, pid, {0, 0, 300, 300}),
          win(12, pid, {0, 0, 300, 300}, 0, false)},
         {}},
        {"floating fallback only for displays left over",
         {win(10, pid, {0, 0, 300, 300}, 3), win(11, pid, {100, 0, 300, 300}), win(12, pid, {1100, 0, 300, 300}, 3)},
         {{1, 11}, {2, 12}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dimmer().frontmostWindowNumbersPerScreen(c.list, pid, displays), c.targets) << c.name;

    logs.clear();
    dimmer().frontmostWindowNumbersPerScreen(cases[8].list, pid, displays);
    EXPECT_EQ(focusLines(),
              (QStringList{"frontmostWindowNumbersPerScreen: screen 1 -> window 11",
                           "frontmostWindowNumbersPerScreen: (floating fallback) screen 2 -> window 12 layer=3"}));
    logs.clear();
    dimmer().frontmostWindowNumbersPerScreen(cases[0].list, pid, displays);
    EXPECT_EQ(countLines("floating fallback"), 0) << "every display targeted in the first pass";
}

TEST_F(FocusDimQueries, FocusDisplayTopmostWindowAndStillOnScreen)
{
    const qint32 pid = 500;
    const DisplayTable displays = dimmer().screenFramesByDisplayID();
    const WindowList list{
        win(1, std::nullopt, {1100, 0, 300, 300}),  // no owner
        win(2, own(), {1100, 0, 300, 300}),         // ours
        win(3, pid, {1000, 0, 300, 300}, 3),        // floating
        win(4, pid + 1, {1200, 100, 300, 300}),    win(5, pid, {100, 100, 300, 300}),
        win(6, pid, {1300, 100, 300, 300}),
    };
    EXPECT_EQ(dimmer().focusedScreenID(list, pid, displays), 1u);
    EXPECT_EQ(dimmer().focusedScreenID({win(5, pid, {1000, 0, 300, 300}, 0, false)}, pid, displays), std::nullopt);
    EXPECT_EQ(dimmer().topmostWindowOnScreen(2, list, displays), 4u);
    EXPECT_EQ(dimmer().topmostWindowOnScreen(1, list, displays), 5u) << "the active application's own window counts";
    EXPECT_EQ(dimmer().topmostWindowOnScreen(3, list, displays), std::nullopt) << "unknown display";

    EXPECT_TRUE(dimmer().isWindowStillOnScreen(6, list, 2, displays));
    EXPECT_TRUE(dimmer().isWindowStillOnScreen(7, {win(7, pid, {999, 0, 300, 300}, 40)}, 1, displays)) << "one point";
    EXPECT_FALSE(dimmer().isWindowStillOnScreen(7, {win(7, pid, {1000, 0, 300, 300})}, 1, displays));
    EXPECT_FALSE(dimmer().isWindowStillOnScreen(7, {win(7, pid, {0, 0, 300, 300}, 0, false)}, 1, displays));
    EXPECT_FALSE(dimmer().isWindowStillOnScreen(6, list, 9, displays));
}

TEST_F(FocusDimQueries, DisplayTableKeepsScreenOrderAndTheLaterOfTwoNumbers)
{
    sim.addScreen({2000, 0, 500, 500}, {2000, 0, 500, 500}, std::nullopt);
    sim.addScreen({2000, 0, 800, 600}, {2000, 0, 800, 600}, 1);
    const DisplayTable table = dimmer().screenFramesByDisplayID();
    ASSERT_EQ(table.size(), 2);
    EXPECT_EQ(table.entries()[0], (std::pair<quint32, Rect>{1, {2000, 0, 800, 600}}));
    EXPECT_EQ(table.entries()[1].first, 2u);
}

}  // namespace
}  // namespace tw::test
