// The accessibility observer on the front application, the throttle of its events and the pass
// after every click, on the virtual clock.

#include "FocusDimFixture.h"

namespace tw::test {
namespace {

class FocusDimObserver : public FocusDimDesk {
protected:
    void SetUp() override
    {
        editor = app(QStringLiteral("Editor"), {100, 100, 500, 400});
        sim.advance(1);  // the activation's pass and its retries are over
        logs.clear();
    }
    void notify(const char* name) { dimmer().handleAXNotification(QString::fromLatin1(name)); }
    App editor;
};

TEST_F(FocusDimObserver, EventsActAtOnceThenAtMostOncePerFiftyMilliseconds)
{
    const QString below = QStringLiteral("optimistic reorder screen 1 below last=%1 ").arg(editor.window);
    notify(AX::FocusedWindowChangedNotification);
    EXPECT_EQ(countLines(below + "(source=ax)"), 1) << "the first event acts at once";

    // Two focus events 10 ms apart, 20 ms after that action: one reorder 50 ms after the action.
    sim.advance(0.02);
    notify(AX::FocusedWindowChangedNotification);
    sim.advance(0.01);
    notify(AX::FocusedWindowChangedNotification);
    sim.advance(0.0195);
    EXPECT_EQ(countLines("(source=ax-debounced)"), 0);
    sim.advance(0.001);
    EXPECT_EQ(countLines(below + "(source=ax-debounced)"), 1);
    sim.advance(0.029);
    EXPECT_EQ(countLines("(source=ax-debounced-verify)"), 0);
    sim.advance(0.001);
    EXPECT_GE(
        countLines(QStringLiteral("updateOrdering: screen 1 ordered below windowNumber=%1 (source=ax-debounced-verify)")
                       .arg(editor.window)),
        1);

    // A focus event that has to wait, then a resize: the reorder is cancelled, one refresh runs.
    logs.clear();
    notify(AX::FocusedWindowChangedNotification);
    sim.advance(0.01);
    notify(AX::WindowResizedNotification);
    sim.advance(0.2);
    EXPECT_EQ(countLines("AX window resized/moved received - checking fullscreen state"), 1);
    EXPECT_EQ(countLines("debouncedRefresh: executing (source=ax-resize-debounced)"), 1);
    EXPECT_EQ(countLines("optimistic reorder"), 0);

    // Anything else is ignored.
    logs.clear();
    notify("AXTitleChanged");
    sim.advance(0.2);
    EXPECT_EQ(countLines("AX"), 0);
}

TEST_F(FocusDimObserver, NotificationsReachTheDimmerOneTurnLater)
{
    EXPECT_EQ(dimmer().observedPid(), qint32(editor.pid));
    const quint64 second = sim.addWindow(editor.pid, {QStringLiteral("second"), {150, 150, 400, 300}});
    sim.runPending();
    EXPECT_EQ(countLines("AX kAXWindowCreated received"), 1);
    sim.advance(0.1);
    EXPECT_GE(countLines("(source=ax-created-verify)"), 1);
    EXPECT_EQ(above(1), second);
}

TEST_F(FocusDimObserver, TheObserverMovesWithTheFrontApplicationButStaysForAnExcludedOne)
{
    const App other = app(QStringLiteral("Other"), {1100, 100, 500, 400});
    EXPECT_EQ(dimmer().observedPid(), qint32(other.pid));
    EXPECT_TRUE(logs.contains(QStringLiteral("AX observer torn down for pid=%1").arg(editor.pid)));
    EXPECT_TRUE(logs.contains(QStringLiteral("AX observing front app pid=%1 name=Other").arg(other.pid)));

    // The same front process again: nothing, not even a log line.
    logs.clear();
    dimmer().updateAXObserver();
    EXPECT_EQ(countLines("AX "), 0);

    settings().setFocusDimExcluded(true, QStringLiteral("org.example.Editor"));
    sim.focusWindow(editor.window);
    sim.runPending();
    EXPECT_EQ(dimmer().observedPid(), qint32(other.pid));
    EXPECT_TRUE(logs.contains("AX observer unchanged — front app is excluded from dimming"));

    // This program in front: none; an excluded application then gets one, since none exists.
    sim.application().activateIgnoringOtherApps();
    sim.runPending();
    EXPECT_EQ(dimmer().observedPid(), std::nullopt);
    sim.focusWindow(editor.window);
    sim.runPending();
    EXPECT_EQ(dimmer().observedPid(), qint32(editor.pid));

    // Without trust the observer is neither made nor moved.
    sim.setAccessibilityTrusted(false);
    sim.focusWindow(other.window);
    sim.runPending();
    EXPECT_EQ(dimmer().observedPid(), qint32(editor.pid));
}

TEST_F(FocusDimObserver, TheOptimisticStepDropsACachedWindowThatLeftItsDisplay)
{
    const App other = app(QStringLiteral("Other"), {1100, 100, 500, 400});
    sim.focusWindow(editor.window);
    sim.advance(1);
    ASSERT_EQ(dimmer().lastOrderedWindowByScreen().at(2), other.window);
    sim.setWindowOnScreen(other.window, false);
    logs.clear();
    dimmer().reorderOptimisticallyThenVerify(QStringLiteral("ax"));
    EXPECT_FALSE(dimmer().lastOrderedWindowByScreen().count(2));
    EXPECT_EQ(countLines("optimistic reorder screen 2"), 0);
    EXPECT_EQ(countLines("optimistic reorder screen 1 below last="), 1);
}

TEST_F(FocusDimObserver, EveryClickGetsItsOwnPassOnlyWhileOverlaysShow)
{
    for (int i = 0; i < 3; ++i) {
        sim.clickMouse({500, 500});
        sim.advance(0.01);
    }
    sim.advance(0.0195);
    EXPECT_EQ(countLines("(source=mouse-click)"), 0);
    sim.advance(0.001);
    EXPECT_EQ(countLines(QStringLiteral("updateOrdering: screen 1 ordered below windowNumber=%1 (source=mouse-click)")
                             .arg(editor.window)),
              1);
    sim.advance(0.03);
    EXPECT_EQ(countLines(QStringLiteral("updateOrdering: screen 1 ordered below windowNumber=%1 (source=mouse-click)")
                             .arg(editor.window)),
              3);

    dimmer().hide();
    logs.clear();
    sim.clickMouse({500, 500});
    sim.advance(0.2);
    EXPECT_EQ(countLines("mouse-click"), 0);
}

}  // namespace
}  // namespace tw::test
