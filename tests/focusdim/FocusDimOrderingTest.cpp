// The ordering pass on the simulated desktop: where each display's overlay ends up.

#include <functional>

#include "FocusDimFixture.h"

namespace tw::test {
namespace {

using FocusDimOrdering = FocusDimDesk;

TEST_F(FocusDimOrdering, EachDisplayGoesBelowTheFrontWindowThereOrIsCoveredOrWaits)
{
    struct Case {
        const char* name;
        std::function<void(Desk&, const App& editor, const App& other)> setUp;
        quint64 (*left)(const App& editor, const App& other);
        quint64 (*right)(const App& editor, const App& other);
        const char* line;
    };
    const auto editorWin = +[](const App& e, const App&) { return e.window; };
    const auto otherWin = +[](const App&, const App& o) { return o.window; };
    const auto covered = +[](const App&, const App&) { return quint64(0); };
    const Case cases[] = {
        {"RIGHT has only another application's window: below it", [](auto&, auto&, auto&) {}, editorWin, otherWin,
         "updateOrdering: screen 2 using cached targetNumber="},
        {"otherScreensFully covers RIGHT",
         [](Desk& t, auto&, auto&) { t.settings().setFocusDimOtherScreensFully(true); }, editorWin, covered,
         "updateOrdering: screen 2 fully dimmed — active app has no window here (source=test)"},
        {"the editor's window on RIGHT is its target there",
         [](Desk& t, const App& e, auto&) {
             const quint64 second = t.sim.addWindow(e.pid, {QStringLiteral("second"), {1200, 100, 300, 300}});
             t.sim.focusWindow(e.window);
             t.sim.runPending();
             t.secondWindow = second;
         },
         editorWin, +[](const App&, const App&) { return quint64(0); },
         "updateOrdering: screen 2 ordered below windowNumber="},
        {"a forced cover holds RIGHT until it has the focus",
         [](Desk& t, auto&, auto&) { t.dimmer().coverScreenAfterWindowMoved(t.sim.screens().screens()[1]); }, editorWin,
         covered, "updateOrdering: screen 2 fully covered — window was moved away (source=test)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Desk t;
        const App other = t.app(QStringLiteral("Other"), {1100, 100, 500, 400});
        const App editor = t.app(QStringLiteral("Editor"), {100, 100, 500, 400});
        ASSERT_EQ(t.dimmer().windowsByScreen().size(), 2u);
        c.setUp(t, editor, other);
        t.pass();
        EXPECT_EQ(t.above(1), c.left(editor, other));
        if (t.secondWindow)
            EXPECT_EQ(t.above(2), t.secondWindow);
        else
            EXPECT_EQ(t.above(2), c.right(editor, other));
        EXPECT_GE(t.countLines(QString::fromUtf8(c.line)), 1) << t.focusLines().join('\n').toStdString();
    }
}

TEST_F(FocusDimOrdering, AnotherApplicationAboveTheTargetKeepsTheAnchor)
{
    const App other = app(QStringLiteral("Other"), {1200, 150, 500, 400});
    const App editor = app(QStringLiteral("Editor"), {100, 100, 500, 400});
    const quint64 editorRight = sim.addWindow(editor.pid, {QStringLiteral("right"), {1100, 100, 500, 400}});
    sim.focusWindow(editor.window);
    sim.runPending();
    pass();
    EXPECT_EQ(above(2), editorRight);

    // Another application's window comes up above the editor's on RIGHT without taking the focus.
    sim.raiseWindow(other.window);
    pass();
    EXPECT_EQ(above(2), editorRight) << "the cached window is still on RIGHT";
    EXPECT_EQ(
        countLines(QStringLiteral("updateOrdering: screen 2 front-app window %1 is not topmost — keeping anchor %1")
                       .arg(editorRight)),
        1);

    // Once the cached window has left RIGHT, the overlay goes below the topmost window there.
    sim.setWindowFrame(editorRight, {-700, 100, 500, 400});
    sim.removeWindow(editorRight);
    const quint64 third = sim.addWindow(editor.pid, {QStringLiteral("third"), {1300, 200, 300, 300}});
    sim.focusWindow(editor.window);
    sim.raiseWindow(other.window);
    sim.runPending();
    pass();
    EXPECT_EQ(above(2), other.window);
    EXPECT_EQ(
        countLines(
            QStringLiteral("front-app window %1 is not topmost — keeping anchor %2").arg(third).arg(other.window)),
        1);
}

TEST_F(FocusDimOrdering, HoldsForExcludedAppsFloatingWindowsAndSmallSheets)
{
    const App editor = app(QStringLiteral("Editor"), {100, 100, 500, 400});
    const App other = app(QStringLiteral("Other"), {1100, 100, 500, 400});
    sim.focusWindow(editor.window);
    sim.runPending();

    // Exclusion holds only once something was ordered.
    settings().setFocusDimExcluded(true, QStringLiteral("org.example.Editor"));
    pass();
    EXPECT_EQ(above(1), editor.window);
    dimmer().hide();
    dimmer().show();
    EXPECT_TRUE(dimmer().lastOrderedWindowByScreen().size() == 2) << "ordered below on show with an empty cache";
    const quint64 palette = sim.addWindow(editor.pid, {QStringLiteral("Palette"), {300, 300, 200, 100}});
    sim.focusWindow(palette);
    sim.runPending();
    pass();
    EXPECT_EQ(above(1), editor.window) << "kept while excluded";
    EXPECT_EQ(focusLines().value(0),
              "updateOrdering: front app is excluded from dimming — keeping current overlay position (source=test)");
    settings().setFocusDimExcluded(false, QStringLiteral("org.example.Editor"));
    sim.removeWindow(palette);
    sim.focusWindow(editor.window);
    sim.runPending();

    // Floating layers: 3 sets the sticky flag, 25 keeps it, 0 clears it and orders.
    struct Step {
        int layer;
        bool orders;
        const char* line;
    };
    const Step steps[] = {
        {3, false,
         "updateOrdering: focused window is floating (layer=3, sticky=true) — keeping current overlay position "
         "(source=test)"},
        {25, false,
         "updateOrdering: focused window is floating (layer=25, sticky=true) — keeping current overlay position "
         "(source=test)"},
        {0, true, "updateOrdering: screen 1 ordered below windowNumber="},
    };
    for (const Step& s : steps) {
        const quint64 w =
            sim.addWindow(editor.pid, {QStringLiteral("w%1").arg(s.layer), {150, 150, 420, 310}, s.layer});
        sim.focusWindow(w);
        sim.runPending();
        pass();
        EXPECT_EQ(above(1) == w, s.orders) << s.layer;
        EXPECT_GE(countLines(QString::fromUtf8(s.line)), 1) << focusLines().join('\n').toStdString();
        sim.removeWindow(w);
    }
    EXPECT_FALSE(dimmer().floatingWindowActive());

    // A sheet at 40 % of LEFT holds; at 60 % it is ordered like any window.
    const Rect sizes[] = {{0, 0, 400, 800}, {0, 0, 600, 800}};
    for (const Rect& r : sizes) {
        sim.focusWindow(editor.window);
        const quint64 sheet = sim.addWindow(editor.pid, {QStringLiteral("sheet"), r, 0, "AXSheet", "AXStandardWindow"});
        sim.focusWindow(sheet);
        sim.runPending();
        pass();
        const bool small = r.width == 400;
        EXPECT_EQ(above(1) == sheet, !small);
        EXPECT_EQ(
            countLines(
                "updateOrdering: focused window is a dialog/sheet — keeping current overlay position (source=test)"),
            small ? 1 : 0);
        sim.removeWindow(sheet);
    }
    (void)other;
}

TEST_F(FocusDimOrdering, FullScreenHidesAndAPassWithoutSourcePrintsAQuestionMark)
{
    const App editor = app(QStringLiteral("Editor"), {100, 100, 500, 400});
    logs.clear();
    dimmer().updateOrdering(std::nullopt);
    EXPECT_GE(countLines("(source=?) dt="), 1);

    sim.setWindowFrame(editor.window, {0, 0, 1000, 800});
    sim.setWindowFullScreen(editor.window, true);
    pass();
    EXPECT_TRUE(dimmer().windowsByScreen().empty());
    EXPECT_TRUE(dimmer().isRecoveringFromFullscreen());
    EXPECT_EQ(focusLines().contains("updateOrdering: hide due to fullscreen (source=test)"), true);

    // A maximized window fills LEFT too, but is not full screen.
    sim.setWindowFullScreen(editor.window, false);
    sim.setWindowMaximized(editor.window, true);
    sim.advance(0.2);
    EXPECT_EQ(dimmer().windowsByScreen().size(), 2u) << "the recovery poll brought them back";
    EXPECT_EQ(above(1), editor.window);
}

TEST_F(FocusDimOrdering, ADisplayWithoutAnyWindowRetriesEveryFiftyMilliseconds)
{
    const App editor = app(QStringLiteral("Editor"), {100, 100, 500, 400});
    pass();
    EXPECT_EQ(countLines("updateOrdering: screen 2 no target window found (source=test)"), 1);
    EXPECT_EQ(countLines("updateOrdering: scheduling retry for screens with no target (source=test)"), 1);
    logs.clear();
    sim.advance(0.201);
    EXPECT_EQ(countLines("updateOrdering: screen 2 no target window found (source=retry)"), 4);

    // A window arrives: the next retry orders below it and the retries stop.
    const App other = app(QStringLiteral("Other"), {1100, 100, 500, 400});
    sim.focusWindow(editor.window);
    sim.runPending();
    logs.clear();
    sim.advance(0.5);
    EXPECT_EQ(above(2), other.window);
    EXPECT_EQ(countLines("no target window found"), 0);
    EXPECT_EQ(countLines("scheduling retry"), 0);
    EXPECT_EQ(countLines("(source=retry) dt="), 2) << "one last retry pass orders both displays";
}

TEST_F(FocusDimOrdering, WithoutOverlaysOrAWindowListAPassDoesNothing)
{
    settings().setFocusDimEnabled(false);
    const App editor = app(QStringLiteral("Editor"), {100, 100, 500, 400});
    dimmer().refresh();
    pass();
    EXPECT_TRUE(focusLines().isEmpty());
    settings().setFocusDimEnabled(true);
    dimmer().refresh();
    sim.setWindowListAvailable(false);
    pass();
    EXPECT_TRUE(focusLines().isEmpty());
    (void)editor;
}

}  // namespace
}  // namespace tw::test
