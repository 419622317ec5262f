// Quick dim, clear-inactive-displays mode and forced covers, driven through their actions on the
// virtual clock, with the media adapter's perl runs scripted.

#include <QDir>
#include <QFile>

#include "FocusDimFixture.h"
#include "focusdim/MediaPlaybackController.h"

namespace tw::test {
namespace {

const QString kClock = QStringLiteral("org.example.Clock");

class FocusDimModes : public FocusDimDesk {
protected:
    void SetUp() override
    {
        const QString folder = sim.application().resourcesPath();
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile f(folder + QStringLiteral("/libMediaRemoteAdapter.so"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        sim::ScriptedProcess playing;
        playing.standardOutput = "playing=1\n";
        sim.scriptProcess(MediaPlaybackController::perlPath, playing);
        QObject::connect(&dimmer(), &FocusDimmer::quickDimModeActiveChanged, &dimmer(), [this] { ++quickDimSignals; });
        QObject::connect(&dimmer(), &FocusDimmer::clearInactiveScreensActiveChanged, &dimmer(),
                         [this] { ++clearSignals; });
    }

    // The adapter commands run so far, once the media queue has done its work.
    QStringList media()
    {
        sim.advance(0.2);
        QStringList out;
        for (const ProcessConfig& config : sim.launchedProcesses())
            out << config.environment.value_or(QProcessEnvironment()).value(QStringLiteral("MR_CMD"));
        return out;
    }
    MediaPlaybackController& controller() { return MediaPlaybackController::shared(sim); }

    Screen screen(quint32 display)
    {
        for (const Screen& s : sim.screens().screens())
            if (s.displayNumber == display)
                return s;
        return {};
    }
    void setEnabled(bool on)
    {
        settings().setFocusDimEnabled(on);
        dimmer().applyEnabledSetting();
    }
    void pressQuickDim()
    {
        logs.clear();
        dimmer().enterQuickDimMode();
    }
    qint64 front() const { return sim.frontmostPid(); }

    // The clock (the quick-dim application) on RIGHT, behind an editor on LEFT.
    void clockBehindEditor()
    {
        clock = app(QStringLiteral("Clock"), {1200, 100, 400, 300});
        editor = app(QStringLiteral("Editor"), {100, 100, 500, 400});
        settings().setQuickDimAppID(kClock);
    }

    App clock, editor;
    int quickDimSignals = 0, clearSignals = 0;
};

TEST_F(FocusDimModes, QuickDimBringsTheAppForwardCoversTheOtherDisplayAndPausesMedia)
{
    clockBehindEditor();
    pressQuickDim();
    EXPECT_EQ(focusLines().value(0), QStringLiteral("enterQuickDimMode (was off)"));
    EXPECT_EQ(front(), clock.pid);
    EXPECT_TRUE(dimmer().quickDimModeActive());
    EXPECT_TRUE(dimmer().clearInactiveScreensActive());
    EXPECT_FALSE(dimmer().quickDimAwaitingApp());  // the clock came forward at the first pass
    EXPECT_EQ(dimmer().clearInactiveScreensAnchorDisplayID(), 2u);
    ASSERT_TRUE(dimmer().quickDimPreviousApp());
    EXPECT_EQ(dimmer().quickDimPreviousApp()->processIdentifier(), editor.pid);
    EXPECT_EQ(above(1), 0u);  // LEFT, where the editor is, fully covered
    EXPECT_EQ(above(2), clock.window);
    EXPECT_EQ(media(), (QStringList{"status", "pause"}));
    EXPECT_TRUE(controller().pausedByUs());
    EXPECT_EQ(quickDimSignals, 1);
    EXPECT_EQ(clearSignals, 1);

    // The fallback later finds nothing to wait for.
    sim.advance(2.5);
    EXPECT_EQ(countLines(QStringLiteral("did not come to front")), 0);
}

TEST_F(FocusDimModes, SecondPressWhileTheAppIsInFrontRestoresThePreviousOneUnlessItQuit)
{
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "previous app quit" : "previous app running");
        if (quit) {
            // Start again from an editor that will quit while quick dim is on.
            editor = app(QStringLiteral("Editor2"), {100, 100, 500, 400});
        } else {
            clockBehindEditor();
        }
        pressQuickDim();
        media();
        if (quit) {
            sim.terminateApp(editor.pid);
            sim.runPending();
            sim.activateApp(clock.pid);
            sim.runPending();
        }
        ASSERT_EQ(front(), clock.pid);
        pressQuickDim();
        EXPECT_EQ(focusLines().value(0),
                  QStringLiteral("enterQuickDimMode: second press without switching — restoring previous app"));
        EXPECT_EQ(focusLines().value(1), QStringLiteral("exitQuickDimMode"));
        EXPECT_FALSE(dimmer().quickDimModeActive());
        EXPECT_FALSE(dimmer().clearInactiveScreensActive());
        EXPECT_FALSE(dimmer().quickDimPreviousApp());
        EXPECT_EQ(front(), quit ? clock.pid : editor.pid);
        EXPECT_EQ(media().mid(media().size() - 1), QStringList{"play"});
        EXPECT_FALSE(controller().pausedByUs());
        // Focus Dim is on: the overlays follow the focus again, nothing is covered.
        ASSERT_EQ(dimmer().windowsByScreen().size(), 2u);
        EXPECT_NE(above(1), 0u);
        EXPECT_NE(above(2), 0u);
    }
}

TEST_F(FocusDimModes, SwitchingFocusDimOffDuringQuickDimResumesMediaAndClearsEveryField)
{
    clockBehindEditor();
    pressQuickDim();
    dimmer().coverScreenAfterWindowMoved(screen(1));
    ASSERT_EQ(dimmer().forcedCoverDisplayIDs(), QSet<quint32>{1});
    ASSERT_EQ(media(), (QStringList{"status", "pause"}));
    logs.clear();
    setEnabled(false);
    EXPECT_EQ(focusLines().value(0),
              QStringLiteral("applyEnabledSetting: focus dim disabled — ending temporary modes and hiding"));
    EXPECT_EQ(media(), (QStringList{"status", "pause", "play"}));
    EXPECT_FALSE(controller().pausedByUs());
    EXPECT_FALSE(dimmer().quickDimModeActive());
    EXPECT_FALSE(dimmer().quickDimAwaitingApp());
    EXPECT_FALSE(dimmer().quickDimPreviousApp());
    EXPECT_FALSE(dimmer().clearInactiveScreensActive());
    EXPECT_FALSE(dimmer().clearInactiveScreensAnchorDisplayID());
    EXPECT_TRUE(dimmer().forcedCoverDisplayIDs().isEmpty());
    EXPECT_TRUE(dimmer().windowsByScreen().empty());
    EXPECT_EQ(quickDimSignals, 2);
    EXPECT_EQ(clearSignals, 2);

    // Off with only clear-inactive-displays mode on resumes nothing; on again changes no mode.
    dimmer().clearInactiveScreens();
    setEnabled(false);
    EXPECT_EQ(media().size(), 3);
    setEnabled(true);
    EXPECT_FALSE(dimmer().clearInactiveScreensActive());
    EXPECT_EQ(dimmer().windowsByScreen().size(), 2u);
}

TEST_F(FocusDimModes, ClearModeEndedByAFocusMoveLeavesQuickDimOnAndMediaPaused)
{
    clockBehindEditor();
    pressQuickDim();
    ASSERT_EQ(dimmer().clearInactiveScreensAnchorDisplayID(), 2u);
    logs.clear();
    sim.activateApp(editor.pid);  // focus to LEFT
    sim.runPending();
    EXPECT_TRUE(logs.contains("updateOrdering: focus moved to screen 1 — ending clear-inactive-screens mode"));
    EXPECT_TRUE(logs.contains("clearInactiveScreens: off"));
    EXPECT_FALSE(dimmer().clearInactiveScreensActive());
    EXPECT_TRUE(dimmer().quickDimModeActive());
    ASSERT_TRUE(dimmer().quickDimPreviousApp());
    EXPECT_EQ(dimmer().quickDimPreviousApp()->processIdentifier(), editor.pid);
    EXPECT_EQ(media(), (QStringList{"status", "pause"}));
    EXPECT_TRUE(controller().pausedByUs());
    EXPECT_NE(above(2), 0u);  // RIGHT follows the focus again
}

TEST_F(FocusDimModes, ClearModeWithFocusDimOffStillShowsOverlaysAndEndsHidingThem)
{
    const App editor = app(QStringLiteral("Editor"), {100, 100, 500, 400});
    setEnabled(false);
    ASSERT_TRUE(dimmer().windowsByScreen().empty());
    logs.clear();
    dimmer().clearInactiveScreens();
    EXPECT_EQ(focusLines().value(0), QStringLiteral("clearInactiveScreens: on"));
    EXPECT_TRUE(dimmer().clearInactiveScreensActive());
    ASSERT_EQ(dimmer().windowsByScreen().size(), 2u);
    EXPECT_EQ(above(2), 0u);
    EXPECT_EQ(above(1), editor.window);
    EXPECT_EQ(dimmer().clearInactiveScreensAnchorDisplayID(), 1u);
    EXPECT_TRUE(media().isEmpty());  // no media control for this mode

    logs.clear();
    dimmer().clearInactiveScreens();  // a toggle
    EXPECT_EQ(focusLines().value(0), QStringLiteral("clearInactiveScreens: off"));
    EXPECT_FALSE(dimmer().clearInactiveScreensActive());
    EXPECT_TRUE(dimmer().windowsByScreen().empty());
    EXPECT_EQ(clearSignals, 2);

    // Both exits do nothing when their mode is off.
    logs.clear();
    dimmer().exitClearInactiveScreens();
    dimmer().exitQuickDimMode();
    EXPECT_TRUE(focusLines().isEmpty());
    EXPECT_TRUE(media().isEmpty());
}

TEST_F(FocusDimModes, WaitingForTheAppEndsAfterTwoSecondsAndAnchorsOnTheFocusedDisplay)
{
    const App browser = app(QStringLiteral("Browser"), {1200, 100, 500, 400});
    const App editor = app(QStringLiteral("Editor"), {100, 100, 500, 400});
    settings().setQuickDimAppID(QStringLiteral("org.example.Missing"));
    pressQuickDim();
    EXPECT_TRUE(logs.contains("activateQuickDimApp: app 'org.example.Missing' not found"));
    EXPECT_TRUE(dimmer().quickDimAwaitingApp());
    EXPECT_TRUE(logs.contains("updateOrdering: waiting for quick-dim app before clearing screens"));
    EXPECT_EQ(above(2), browser.window);  // no cover while waiting
    sim.advance(1.99);
    EXPECT_TRUE(dimmer().quickDimAwaitingApp());
    logs.clear();
    sim.advance(0.02);
    EXPECT_EQ(focusLines().value(0),
              QStringLiteral("enterQuickDimMode: quick app did not come to front — anchoring on current screen"));
    EXPECT_FALSE(dimmer().quickDimAwaitingApp());
    EXPECT_EQ(dimmer().clearInactiveScreensAnchorDisplayID(), 1u);
    EXPECT_EQ(above(2), 0u);
    EXPECT_EQ(above(1), editor.window);
}

TEST_F(FocusDimModes, WithNoAppConfiguredTheModeTakesEffectAtOnceAndNothingWaits)
{
    app(QStringLiteral("Editor"), {100, 100, 500, 400});
    pressQuickDim();
    EXPECT_TRUE(logs.contains("activateQuickDimApp: no app configured"));
    EXPECT_FALSE(dimmer().quickDimAwaitingApp());
    EXPECT_EQ(above(2), 0u);
    EXPECT_EQ(media(), (QStringList{"status", "pause"}));
    sim.advance(3);
    EXPECT_EQ(countLines(QStringLiteral("did not come to front")), 0);
}

TEST_F(FocusDimModes, TwoPressesWithoutTheAppComingForwardAreBothFirstPresses)
{
    settings().setQuickDimAppID(QStringLiteral("org.example.Missing"));
    app(QStringLiteral("Editor"), {100, 100, 500, 400});
    pressQuickDim();
    const App browser = app(QStringLiteral("Browser"), {1200, 100, 500, 400});
    pressQuickDim();
    EXPECT_EQ(focusLines().value(0), QStringLiteral("enterQuickDimMode (was on)"));
    ASSERT_TRUE(dimmer().quickDimPreviousApp());
    EXPECT_EQ(dimmer().quickDimPreviousApp()->processIdentifier(), browser.pid);
    EXPECT_TRUE(dimmer().quickDimModeActive());
    EXPECT_TRUE(dimmer().quickDimAwaitingApp());
    EXPECT_EQ(quickDimSignals, 1);  // published once: it stayed on
    // The second press waits its own 2.0 s, and anchors on the browser's display.
    sim.advance(2.01);
    EXPECT_EQ(dimmer().clearInactiveScreensAnchorDisplayID(), 2u);
    EXPECT_EQ(above(1), 0u);
    EXPECT_TRUE(controller().pausedByUs());
}

TEST_F(FocusDimModes, AForcedCoverLastsUntilItsDisplayGetsTheFocus)
{
    const App editor = app(QStringLiteral("Editor"), {100, 100, 500, 400});
    const App browser = app(QStringLiteral("Browser"), {1200, 100, 500, 400});
    sim.activateApp(editor.pid);
    sim.runPending();
    ASSERT_EQ(above(2), browser.window);

    logs.clear();
    dimmer().coverScreenAfterWindowMoved(screen(2));
    EXPECT_EQ(focusLines().value(0), QStringLiteral("coverScreenAfterWindowMoved: forcing full cover on screen 2"));
    EXPECT_EQ(dimmer().forcedCoverDisplayIDs(), QSet<quint32>{2});
    EXPECT_EQ(above(2), 0u);
    pass();
    EXPECT_EQ(above(2), 0u);

    logs.clear();
    sim.activateApp(browser.pid);
    sim.runPending();
    EXPECT_TRUE(logs.contains("updateOrdering: screen 2 active again — releasing forced cover"));
    EXPECT_TRUE(dimmer().forcedCoverDisplayIDs().isEmpty());
    EXPECT_EQ(above(2), browser.window);
}

TEST_F(FocusDimModes, CoverAfterWindowMovedChangesNothingWhileInactiveOrWithoutADisplayNumber)
{
    app(QStringLiteral("Editor"), {100, 100, 500, 400});
    Screen unnumbered = screen(2);
    unnumbered.displayNumber.reset();
    logs.clear();
    dimmer().coverScreenAfterWindowMoved(unnumbered);
    EXPECT_TRUE(dimmer().forcedCoverDisplayIDs().isEmpty());

    setEnabled(false);
    logs.clear();
    dimmer().coverScreenAfterWindowMoved(screen(2));
    EXPECT_TRUE(focusLines().isEmpty());
    EXPECT_TRUE(dimmer().forcedCoverDisplayIDs().isEmpty());
    EXPECT_TRUE(dimmer().windowsByScreen().empty());
}

}  // namespace
}  // namespace tw::test
