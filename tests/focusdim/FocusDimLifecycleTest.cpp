// Showing, hiding and rebuilding the overlays, on the virtual clock.

#include "FocusDimFixture.h"

namespace tw::test {
namespace {

using FocusDimLifecycle = FocusDimDesk;

TEST_F(FocusDimLifecycle, OverlaysFollowTheSettingAndStopAtTheMenuBar)
{
    const App editor = app(QStringLiteral("Editor"), {100, 100, 500, 400});
    ASSERT_EQ(dimmer().windowsByScreen().size(), 2u);
    EXPECT_EQ(dimmer().windowsByScreen().at(1)->frame(), (Rect{0, 0, 1000, 776}));
    EXPECT_EQ(dimmer().windowsByScreen().at(2)->frame(), (Rect{1000, 0, 1000, 776}));
    EXPECT_EQ(dimmer().currentDisplayIDs(), (QSet<quint32>{1, 2}));
    EXPECT_TRUE(dimmer().hasTimer());
    EXPECT_EQ(above(1), editor.window);

    settings().setFocusDimEnabled(false);
    dimmer().applyEnabledSetting();
    EXPECT_TRUE(dimmer().windowsByScreen().empty());
    EXPECT_FALSE(dimmer().hasTimer());
    EXPECT_TRUE(logs.contains("applyEnabledSetting: focus dim disabled — ending temporary modes and hiding"));

    // A display without a menu bar gets an overlay up to its top edge; one without a number none.
    settings().setFocusDimEnabled(true);
    sim.setMenuBarHidden(right, true);
    sim.addScreen({2000, 0, 500, 500}, {2000, 0, 500, 500}, std::nullopt);
    sim.runPending();
    dimmer().applyEnabledSetting();
    ASSERT_EQ(dimmer().windowsByScreen().size(), 2u);
    EXPECT_EQ(dimmer().windowsByScreen().at(2)->frame(), (Rect{1000, 0, 1000, 800}));
}

TEST_F(FocusDimLifecycle, ADisplaySetChangeRebuildsAResolutionChangeCorrectsFramesOnce)
{
    app(QStringLiteral("Editor"), {100, 100, 500, 400});
    const Panel* leftPanel = dimmer().windowsByScreen().at(1).get();

    logs.clear();
    sim.setScreenFrame(right, {1000, 0, 1200, 800}, {1000, 0, 1200, 776});
    sim.runPending();
    EXPECT_EQ(dimmer().windowsByScreen().at(1).get(), leftPanel) << "same displays: same panels";
    EXPECT_EQ(dimmer().windowsByScreen().at(2)->frame(), (Rect{1000, 0, 1200, 776}));
    EXPECT_EQ(countLines("handleScreenConfigurationChange: screen configuration unchanged, refreshing"), 1);
    EXPECT_EQ(countLines("applyAppearance: correcting overlay frame on display 2 from (1000.0, 0.0, 1000.0, 776.0) to "
                         "(1000.0, 0.0, 1200.0, 776.0)"),
              1);
    sim.advance(1.01);  // the second refresh a second later
    EXPECT_EQ(countLines("applyAppearance: correcting overlay frame"), 1) << "corrected once";

    logs.clear();
    sim.addScreen({2200, 0, 800, 600}, {2200, 0, 800, 576}, 3, QStringLiteral("THIRD"));
    sim.runPending();
    EXPECT_TRUE(
        logs.contains("handleScreenConfigurationChange: screen configuration changed from [1, 2] to [1, 2, 3]"));
    EXPECT_EQ(dimmer().windowsByScreen().size(), 3u);
    EXPECT_EQ(dimmer().currentDisplayIDs(), (QSet<quint32>{1, 2, 3}));
}

TEST_F(FocusDimLifecycle, WakeChecksTheScreensAtHalfASecondAndRefreshesAtTwoFiveAndTen)
{
    app(QStringLiteral("Editor"), {100, 100, 500, 400});
    logs.clear();
    sim.wakeScreens();
    sim.runPending();
    EXPECT_TRUE(logs.contains("screensDidWake notification"));
    const auto refreshesBy = [&](double t, double& now) {
        sim.advance(t - now);
        now = t;
        return countLines("updateOrdering: screen 1 ordered below windowNumber=101 (source=refresh)");
    };
    double now = 0;
    EXPECT_EQ(refreshesBy(0.49, now), 0);
    EXPECT_EQ(refreshesBy(0.51, now), 1);
    EXPECT_EQ(countLines("handleScreenConfigurationChange: screen configuration unchanged, refreshing"), 1);
    EXPECT_EQ(refreshesBy(1.49, now), 1);
    EXPECT_EQ(refreshesBy(1.51, now), 2);
    EXPECT_EQ(refreshesBy(2.01, now), 3);
    EXPECT_EQ(refreshesBy(5.01, now), 4);
    EXPECT_EQ(refreshesBy(9.99, now), 4);
    EXPECT_EQ(refreshesBy(10.01, now), 5);
}

TEST_F(FocusDimLifecycle, FullScreenRecoveryPollsWithGrowingGapsTwentyTimesAtMost)
{
    const App editor = app(QStringLiteral("Editor"), {100, 100, 500, 400});
    sim.setWindowFrame(editor.window, {0, 0, 1000, 800});
    sim.setWindowFullScreen(editor.window, true);
    sim.advance(0.1);  // the resize notification's own refresh has run
    logs.clear();
    dimmer().refresh();
    EXPECT_TRUE(dimmer().windowsByScreen().empty());
    EXPECT_TRUE(logs.contains("fullscreenRecovery: started polling for fullscreen exit"));

    // Poll n comes 0.1 s after the start, then min(0.5, 0.1 + 0.025 n) after poll n.
    double due = 0.1;
    QList<double> times{due};
    for (int n = 1; n < 20; ++n)
        times.append(due += std::min(0.5, 0.1 + 0.025 * n));
    EXPECT_NEAR(times.last(), 6.6, 0.01);
    const int before = countLines("isFrontAppFullScreen: AX reports fullscreen=true");  // the refresh's own test
    const auto polls = [&] { return countLines("isFrontAppFullScreen: AX reports fullscreen=true") - before; };
    double now = 0;
    for (int n : {1, 5, 16, 19}) {
        sim.advance(times[n - 1] - 0.001 - now);
        EXPECT_EQ(polls(), n - 1) << n;
        sim.advance(0.002);
        now = times[n - 1] + 0.001;
        EXPECT_EQ(polls(), n) << n;
    }
    sim.advance(times[19] + 0.001 - now);
    EXPECT_TRUE(logs.contains("fullscreenRecovery: max attempts reached, stopping"));
    EXPECT_FALSE(dimmer().isRecoveringFromFullscreen());
    sim.advance(5);
    EXPECT_EQ(polls(), 20);

    // Leaving full screen after the last poll without a resize (the window stays, maximized): only
    // the next refresh brings the overlays back.
    sim.setWindowFullScreen(editor.window, false);
    sim.setWindowMaximized(editor.window, true);
    sim.advance(1);
    EXPECT_TRUE(dimmer().windowsByScreen().empty());
    sim.changeSpace();
    sim.runPending();
    EXPECT_EQ(dimmer().windowsByScreen().size(), 2u);

    // Entering full screen resizes the window: its notification hides the overlays, leaving brings them back.
    sim.setWindowMaximized(editor.window, false);
    sim.setWindowFullScreen(editor.window, true);
    sim.setWindowFrame(editor.window, {0, 0, 1000, 800.5});
    sim.advance(0.1);
    EXPECT_TRUE(dimmer().windowsByScreen().empty());
    sim.advance(10);
    sim.setWindowFullScreen(editor.window, false);
    sim.setWindowFrame(editor.window, {100, 100, 500, 400});
    sim.advance(0.1);
    EXPECT_EQ(dimmer().windowsByScreen().size(), 2u) << "also after the recovery poll gave up";
}

TEST_F(FocusDimLifecycle, OneTimerPerShowingOrdersEveryThreeSeconds)
{
    app(QStringLiteral("Editor"), {100, 100, 500, 400});
    dimmer().refresh();
    dimmer().startTimer();
    logs.clear();
    sim.advance(9.01);
    EXPECT_EQ(countLines("updateOrdering: screen 1 ordered below windowNumber=101 (source=timer)"), 3);
    dimmer().hide();
    logs.clear();
    sim.advance(6);
    EXPECT_EQ(countLines("(source=timer)"), 0);

    // With no screen, a show builds nothing but still runs its timer; the pass returns at once.
    sim.clearScreens();
    sim.runPending();
    dimmer().show();
    EXPECT_TRUE(dimmer().windowsByScreen().empty());
    EXPECT_TRUE(dimmer().hasTimer());
}

}  // namespace
}  // namespace tw::test
