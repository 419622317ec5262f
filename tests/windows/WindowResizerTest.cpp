#include <gtest/gtest.h>

#include "app/FocusTracker.h"
#include "platform/common/Formatting.h"
#include "platform/common/Logging.h"
#include "platform/sim/SimPlatform.h"
#include "windows/WindowResizer.h"

using namespace tw;

namespace {

QString attr(const char* name)
{
    return QString::fromLatin1(name);
}

// A desktop whose primary display is 1440 x 900 with a visible frame (0, 0, 1439, 875), which
// windows see as (0, 25, 1439, 875), and one active editor with one window.
class ResizerDesk {
public:
    ResizerDesk(const Rect& visible = {0, 0, 1439, 875})
    {
        sim.clearScreens();
        primary = sim.addScreen({0, 0, 1440, 900}, visible, 1, QStringLiteral("Built-in"));
        editor = sim.launchApp({QStringLiteral("Editor"), QStringLiteral("org.example.Editor")});
        window = sim.addWindow(editor->processIdentifier(), {QStringLiteral("notes"), {100, 100, 400, 300}});
        sim.activateApp(editor->processIdentifier());
        sim.runPending();
    }

    Rect frame() const { return frameOf(window); }
    Rect frameOf(quint64 number) const
    {
        const AXElement element{editor->processIdentifier(), number};
        sim::SimPlatform& s = const_cast<sim::SimPlatform&>(sim);
        const auto p = s.accessibility().copyAttribute(element, attr(AX::Position)).as<Point>();
        const auto z = s.accessibility().copyAttribute(element, attr(AX::Size)).as<Size>();
        return p && z ? Rect{p->x, p->y, z->width, z->height} : Rect{};
    }
    WindowResizer& resizer() { return WindowResizer::shared(sim); }
    QStringList resizeLines() const { return log.messages(QStringLiteral("resize")); }

    static WindowSizePreset preset(const QString& width, const QString& height)
    {
        return WindowSizePreset{QUuid::createUuid(), QStringLiteral("P"), width, height, std::nullopt};
    }

    LogCapture log;
    sim::SimPlatform sim;
    quint64 primary = 0;
    RunningAppPtr editor;
    quint64 window = 0;
};

}  // namespace

TEST(WindowResizer, PresetsAreSizedAndCentredInTheVisibleFrame)
{
    struct Case {
        const char* width;
        const char* height;
        Rect expected;
    };
    const Case cases[] = {
        {".5", "full", {360, 25, 720, 875}},         // 719.5 rounds up, the origin too
        {"1440", "900", {0, 25, 1439, 875}},         // points are capped to the visible frame
        {"1000.5", "full", {219, 25, 1000.5, 875}},  // and never rounded
        {"0.25", "0.5", {540, 244, 360, 438}},       // 359.75 -> 360, 437.5 -> 438
        {"full", "400", {0, 263, 1439, 400}},
    };
    for (const Case& c : cases) {
        ResizerDesk d;
        d.resizer().apply(ResizerDesk::preset(QString::fromLatin1(c.width), QString::fromLatin1(c.height)));
        EXPECT_EQ(d.frame(), c.expected) << c.width << " x " << c.height;
        EXPECT_EQ(d.resizeLines(), QStringList{QStringLiteral("apply: 'P' \u2192 %1").arg(Format::rect(c.expected))});
    }
}

TEST(WindowResizer, InvalidPresetTextsAreNamedAndNothingMoves)
{
    for (const auto& [w, h] : {std::pair{"25", "0"}, std::pair{"0", "full"}, std::pair{".5", "25"},
                               std::pair{"wide", ".5"}, std::pair{"1.5", ".5"}}) {
        ResizerDesk d;
        const Rect before = d.frame();
        d.resizer().apply(ResizerDesk::preset(QString::fromLatin1(w), QString::fromLatin1(h)));
        EXPECT_EQ(d.frame(), before);
        EXPECT_EQ(d.resizeLines(),
                  QStringList{QStringLiteral("apply: preset 'P' has invalid size '%1' x '%2'").arg(w, h)});
        EXPECT_TRUE(d.sim.axWrites().isEmpty());
    }
}

TEST(WindowResizer, SnapTakesHalfTheWidthRoundedDownAndTheFullHeight)
{
    ResizerDesk d;
    d.resizer().snap(false);
    EXPECT_EQ(d.frame(), (Rect{0, 25, 719, 875}));
    d.resizer().snap(true);
    EXPECT_EQ(d.frame(), (Rect{720, 25, 719, 875}));
    EXPECT_EQ(d.resizeLines(), (QStringList{QStringLiteral("snap: left \u2192 (0.0, 25.0, 719.0, 875.0)"),
                                            QStringLiteral("snap: right \u2192 (720.0, 25.0, 719.0, 875.0)")}));
}

TEST(WindowResizer, NegativeCoordinatesRoundHalvesAwayFromZero)
{
    ResizerDesk d;
    d.sim.addScreen({-1439, 0, 1440, 900}, {-1439, 0, 1439, 875}, 2, QStringLiteral("Left"));
    d.sim.setWindowFrame(d.window, {-1200, 100, 400, 300});
    d.resizer().apply(ResizerDesk::preset(QStringLiteral(".5"), QStringLiteral("full")));
    // midX -719.5 - 360 = -1079.5, which qRound would take to -1079.
    EXPECT_EQ(d.frame(), (Rect{-1080, 25, 720, 875}));
}

TEST(WindowResizer, TheScreenIsTheOneHoldingTheCentreThenAnyTouchedThenTheMain)
{
    ResizerDesk d;
    d.sim.addScreen({1440, -180, 1920, 1080}, {1440, -180, 1920, 1080}, 2, QStringLiteral("Right"));
    // Most of the window lies on the primary, but its centre is on the right display.
    d.sim.setWindowFrame(d.window, {1100, 100, 800, 300});
    d.resizer().snap(false);
    EXPECT_EQ(d.frame(), (Rect{1440, 0, 960, 1080}));

    // Off every display: the main screen (the primary, holding the active window's centre before).
    d.sim.setWindowFrame(d.window, {5000, 5000, 400, 300});
    d.resizer().snap(false);
    EXPECT_EQ(d.frame().x, 0);
}

TEST(WindowResizer, MoveToNextScreenKeepsTheRelativePosition)
{
    ResizerDesk d({0, 0, 1440, 875});
    const quint64 right =
        d.sim.addScreen({1440, -180, 1920, 1080}, {1440, -180, 1920, 1080}, 2, QStringLiteral("Right"));

    struct Case {
        Rect from;
        Rect to;
    };
    const Case cases[] = {
        {{1040, 125, 400, 300}, {2960, 136, 400, 300}},  // flush right stays flush right
        {{2960, 136, 400, 300}, {1040, 125, 400, 300}},  // and back, from the last to the first
        {{0, 25, 1440, 875}, {1680, 103, 1440, 875}},    // filling the source: centred in the spare room
    };
    for (const Case& c : cases) {
        d.sim.setWindowFrame(d.window, c.from);
        d.resizer().moveToNextScreen();
        EXPECT_EQ(d.frame(), c.to) << Format::rect(c.from).toStdString();
    }
    EXPECT_TRUE(d.log.contains(QStringLiteral("moveToNextScreen: \u2192 Right (2960.0, 136.0, 400.0, 300.0)")));
    EXPECT_TRUE(d.log.contains(QStringLiteral("moveToNextScreen: \u2192 Built-in (1040.0, 125.0, 400.0, 300.0)")));

    // A destination narrower than the window: exactly as wide as it, at its left edge.
    d.sim.setScreenFrame(right, {1440, -180, 1000, 1080}, {1440, -180, 1000, 1080});
    d.sim.setWindowFrame(d.window, {0, 25, 1440, 875});
    d.resizer().moveToNextScreen();
    EXPECT_EQ(d.frame(), (Rect{1440, 103, 1000, 875}));
}

TEST(WindowResizer, MoveWithOneScreenDoesNothingBeforeAnyCheck)
{
    ResizerDesk d;
    d.sim.setAccessibilityTrusted(false);
    d.resizer().moveToNextScreen();
    EXPECT_TRUE(d.log.lines().isEmpty());

    d.resizer().snap(true);
    EXPECT_EQ(d.resizeLines(), QStringList{QStringLiteral("accessibility not granted")});
}

TEST(WindowResizer, WhileThisProgramIsFrontmostTheLastOtherApplicationIsTheTarget)
{
    // No other application recorded since the tracker was made: nothing, no log.
    {
        ResizerDesk d;
        d.sim.activateApp(100);
        d.sim.runPending();
        d.resizer().snap(false);
        EXPECT_TRUE(d.resizeLines().isEmpty());
        EXPECT_TRUE(d.sim.axWrites().isEmpty());
    }
    // A recorded application that has quit since: its pid may be reused, so nothing moves.
    {
        ResizerDesk d;
        FocusTracker::shared(d.sim);
        const auto other = d.sim.launchApp({QStringLiteral("Viewer"), QStringLiteral("org.example.Viewer")});
        d.sim.addWindow(other->processIdentifier(), {QStringLiteral("pic"), {10, 40, 300, 200}});
        d.sim.activateApp(other->processIdentifier());
        d.sim.activateApp(100);
        d.sim.runPending();
        d.sim.terminateApp(other->processIdentifier());
        d.sim.runPending();
        d.resizer().snap(false);
        EXPECT_EQ(d.resizeLines(), QStringList{QStringLiteral("no focused window for Viewer")});
        EXPECT_TRUE(d.sim.axWrites().isEmpty());
    }
    // A live one is acted on.
    {
        ResizerDesk d;
        FocusTracker::shared(d.sim);
        d.sim.activateApp(100);
        d.sim.activateApp(d.editor->processIdentifier());
        d.sim.activateApp(100);
        d.sim.runPending();
        d.resizer().snap(false);
        EXPECT_EQ(d.frame(), (Rect{0, 25, 719, 875}));
    }
}

TEST(WindowResizer, AWindowlessTargetIsReportedByName)
{
    ResizerDesk d;
    d.sim.removeWindow(d.window);
    d.sim.runPending();
    d.resizer().snap(false);
    EXPECT_EQ(d.resizeLines(), QStringList{QStringLiteral("no focused window for Editor")});
}

TEST(WindowResizer, FallsBackToTheFirstWindowAndStopsOnAnUnreadableFrame)
{
    ResizerDesk d;
    const AXElement app{d.editor->processIdentifier(), 0};
    d.sim.overrideAXAttribute(app, attr(AX::FocusedWindow), {AXError::NoValue, {}});
    d.resizer().snap(false);
    EXPECT_EQ(d.frame(), (Rect{0, 25, 719, 875}));

    // A size that is not a size value: nothing, no log.
    d.sim.clearAXWrites();
    d.log.clear();
    d.sim.overrideAXAttribute({d.editor->processIdentifier(), d.window}, attr(AX::Size), {AXError::Success, 3.0});
    d.resizer().snap(true);
    EXPECT_TRUE(d.log.lines().isEmpty());
    EXPECT_TRUE(d.sim.axWrites().isEmpty());
}

TEST(WindowResizer, EnhancedUserInterfaceIsOffForTheWritesAndOnAgainAfter)
{
    ResizerDesk d;
    const AXElement app{d.editor->processIdentifier(), 0};
    const AXElement window{d.editor->processIdentifier(), d.window};
    ASSERT_EQ(d.sim.accessibility().setAttribute(app, attr(AX::EnhancedUserInterface), true), AXError::Success);
    d.sim.clearAXWrites();

    d.resizer().snap(false);
    QStringList writes;
    for (const sim::AXWrite& w : d.sim.axWrites())
        writes << QStringLiteral("%1 %2").arg(w.element == app ? QStringLiteral("app") : QStringLiteral("window"),
                                              w.attribute);
    EXPECT_EQ(writes, (QStringList{"app AXEnhancedUserInterface", "window AXPosition", "window AXSize",
                                   "window AXPosition", "window AXSize", "app AXEnhancedUserInterface"}));
    EXPECT_EQ(d.sim.accessibility().copyAttribute(app, attr(AX::EnhancedUserInterface)).as<bool>(), true);
    EXPECT_EQ(d.sim.accessibility().copyAttribute(window, attr(AX::Size)).as<Size>(), (Size{719, 875}));
}
