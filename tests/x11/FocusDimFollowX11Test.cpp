// Focus Dim following what happens inside the front application on a real X server: windows it
// maps, moves, full screen, its dialogs and ABOVE windows, clicks elsewhere, and no restack loop.
// Two monitors; a Qt helper with two windows of one process in front on LEFT, an xterm of another
// application dimmed below it and one on RIGHT.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QStandardPaths>
#include <algorithm>
#include <map>

#include "FocusDimX11Support.h"
#include "app/SettingsStore.h"
#include "focusdim/FocusDimmer.h"
#include "platform/common/Logging.h"
#include "platform/x11/X11Panels.h"

namespace tw::x11test {
namespace {

qsizetype countLines(const LogCapture& logs, const QString& text)
{
    const QStringList lines = logs.lines();
    return std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(text); });
}

// Index of the first log line holding `text`, -1 when none does.
qsizetype firstLine(const LogCapture& logs, const QString& text)
{
    const QStringList lines = logs.lines();
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].contains(text))
            return i;
    return -1;
}

// A connection of its own that selects StructureNotify on some windows and counts the
// ConfigureNotify events each gets.
class ConfigureCounter {
public:
    explicit ConfigureCounter(const std::vector<xcb_window_t>& windows)
        : c_(xcb_connect(processDisplay().name().toLatin1().constData(), nullptr))
    {
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        for (xcb_window_t w : windows) {
            xcb_change_window_attributes(c_, w, XCB_CW_EVENT_MASK, &mask);
            counts_[w] = 0;
        }
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    ~ConfigureCounter() { xcb_disconnect(c_); }
    // Everything the server sent until now, counted.
    int count(xcb_window_t w)
    {
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) {
            if ((ev->response_type & 0x7F) == XCB_CONFIGURE_NOTIFY) {
                auto* cn = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
                if (auto it = counts_.find(cn->window); it != counts_.end())
                    ++it->second;
            }
            std::free(ev);
        }
        return counts_[w];
    }

private:
    xcb_connection_t* c_;
    std::map<xcb_window_t, int> counts_;
};

class FocusDimFollow : public FocusDimFixture {
protected:
    void SetUp() override
    {
        FocusDimFixture::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        SettingsStore::shared(*platform_).setFocusDimBlackBackground(true);
        other = xterm(QStringLiteral("other"), QStringLiteral("80x24+600+500"));
        right = xterm(QStringLiteral("right"), QStringLiteral("80x24+2200+200"));
        clients_.push_back(startQtHelper(QStringLiteral("pair"), QStringLiteral("pair")));
        pair = clients_.back().get();
        const auto one = pair->waitForWindow(probe_, QStringLiteral("pair 1"), 15000);
        const auto two = pair->waitForWindow(probe_, QStringLiteral("pair 2"), 15000);
        ASSERT_TRUE(other.window && right.window && one && two);
        first = *one;
        second = *two;
        ASSERT_TRUE(waitFor(
            [&] {
                probe_.activate(first);
                return probe_.activeWindow() == first;
            },
            15000));
        settle();
        FocusDimmer::shared(*platform_).refresh();
        settle();
        ASSERT_EQ(FocusDimmer::shared(*platform_).windowsByScreen().size(), 2u);
        ASSERT_TRUE(waitFor([&] { return directlyBelow(overlay(QStringLiteral("LEFT")), first); }, 15000));
    }

    // One more window of the helper: "third", "dialog" or "above".
    std::optional<xcb_window_t> mapOnDemand(const char* command, const QString& title)
    {
        pair->process().write(QByteArray(command) + '\n');
        pair->process().waitForBytesWritten(5000);
        return pair->waitForWindow(probe_, title, 15000);
    }

    Started other, right;
    Client* pair = nullptr;
    xcb_window_t first = XCB_NONE, second = XCB_NONE;
};

TEST_F(FocusDimFollow, ANewWindowOfTheFrontApplicationGetsTheOverlayBelowIt)
{
    LogCapture logs;
    const auto third = mapOnDemand("third", QStringLiteral("pair 3"));
    ASSERT_TRUE(third);
    EXPECT_TRUE(waitFor([&] { return logs.contains("AX kAXWindowCreated received"); }, 15000));
    EXPECT_TRUE(waitFor([&] { return directlyBelow(overlay(QStringLiteral("LEFT")), *third); }, 15000))
        << logs.lines().join('\n').toStdString();
}

TEST_F(FocusDimFollow, AMoveGivesOneRefresh)
{
    const QRect before = frameOf(first);
    LogCapture logs;
    ASSERT_EQ(runTool(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QString::number(first),
                                                  QStringLiteral("160"), QStringLiteral("180")}),
              0);
    ASSERT_TRUE(waitFor([&] { return frameOf(first).topLeft() != before.topLeft(); }, 15000));
    EXPECT_TRUE(
        waitFor([&] { return logs.contains("AX window resized/moved received - checking fullscreen state"); }, 15000));
    EXPECT_TRUE(waitFor([&] { return logs.contains("debouncedRefresh: "); }, 15000));
    settle();
    idle(300);  // longer than the throttle: a second refresh would have run by now
    EXPECT_EQ(countLines(logs, QStringLiteral("debouncedRefresh: ")), 1) << logs.lines().join('\n').toStdString();
    EXPECT_TRUE(waitFor([&] { return directlyBelow(overlay(QStringLiteral("LEFT")), first); }));
}

// The front window's move is followed even when another application's window is moved right
// after it, in the same burst.
TEST_F(FocusDimFollow, AMoveFollowedByAnotherWindowsMoveIsNotLost)
{
    const QRect before = frameOf(first), otherBefore = frameOf(other.window);
    LogCapture logs;
    ASSERT_EQ(runTool(QStringLiteral("xdotool"),
                      {QStringLiteral("windowmove"), QString::number(first), QStringLiteral("160"),
                       QStringLiteral("180"), QStringLiteral("windowmove"), QString::number(other.window),
                       QStringLiteral("700"), QStringLiteral("520")}),
              0);
    ASSERT_TRUE(waitFor([&] { return frameOf(first).topLeft() != before.topLeft(); }, 15000));
    ASSERT_TRUE(waitFor([&] { return frameOf(other.window).topLeft() != otherBefore.topLeft(); }, 15000));
    EXPECT_TRUE(
        waitFor([&] { return logs.contains("AX window resized/moved received - checking fullscreen state"); }, 15000))
        << logs.lines().join('\n').toStdString();
    EXPECT_TRUE(waitFor([&] { return directlyBelow(overlay(QStringLiteral("LEFT")), first); }));
}

// Entering full screen resizes the frame, and that alone hides the overlays; leaving it brings them
// back even once the recovery poll has given up.
TEST_F(FocusDimFollow, FullScreenOfTheFrontWindowHidesTheOverlaysAndLeavingItRestoresThem)
{
    FocusDimmer& dimmer = FocusDimmer::shared(*platform_);
    LogCapture logs;
    setFullScreen(first, true);
    EXPECT_TRUE(waitFor([&] { return dimmer.windowsByScreen().empty(); }, 15000)) << "hidden while full screen";
    EXPECT_TRUE(logs.contains("AX window resized/moved received - checking fullscreen state"));
    EXPECT_TRUE(waitFor([&] { return logs.contains("fullscreenRecovery: max attempts reached, stopping"); }, 30000));

    setFullScreen(first, false);
    EXPECT_TRUE(waitFor([&] { return dimmer.windowsByScreen().size() == 2; }, 15000)) << "back after full screen";
    EXPECT_TRUE(waitFor([&] { return directlyBelow(overlay(QStringLiteral("LEFT")), first); }, 15000));
}

TEST_F(FocusDimFollow, ADialogKeepsTheOverlayBelowItsParentAndBothShow)
{
    LogCapture logs;
    const auto dialog = mapOnDemand("dialog", QStringLiteral("pair dialog"));
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(waitFor([&] { return probe_.activeWindow() == *dialog; }, 15000)) << "the dialog has the focus";
    EXPECT_TRUE(waitFor([&] { return logs.contains("focused window is a dialog/sheet"); }, 15000));
    const xcb_window_t left = overlay(QStringLiteral("LEFT"));
    EXPECT_TRUE(directlyBelow(left, first));

    const QRect parent = frameOf(first), box = frameOf(*dialog);
    ASSERT_TRUE(parent.isValid() && box.isValid());
    const QPoint parentOnly(parent.left() + 60, parent.bottom() - 40);  // left of the dialog
    ASSERT_FALSE(box.contains(parentOnly));
    const QPoint otherApp = frameOf(other.window).center();
    ASSERT_FALSE(box.contains(otherApp) || parent.contains(otherApp));
    EXPECT_TRUE(waitFor([&] {
        const QImage shot = screenshot(QStringLiteral("dialog.png"));
        return shot.pixelColor(parentOnly) != QColor(Qt::black) && shot.pixelColor(box.center()) != QColor(Qt::black) &&
               shot.pixelColor(otherApp) == QColor(Qt::black);
    })) << "parent and dialog undimmed, the other application's xterm dimmed";
    EXPECT_TRUE(directlyBelow(left, first));
}

TEST_F(FocusDimFollow, AnAboveWindowOfTheFrontApplicationHoldsTheOrder)
{
    LogCapture logs;
    const auto above = mapOnDemand("above", QStringLiteral("pair above"));
    ASSERT_TRUE(above);
    ASSERT_TRUE(waitFor([&] { return probe_.activeWindow() == *above; }, 15000));
    EXPECT_TRUE(waitFor(
        [&] { return logs.contains("updateOrdering: focused window is floating (layer=3, sticky=true)"); }, 15000));
    const xcb_window_t left = overlay(QStringLiteral("LEFT"));
    EXPECT_TRUE(directlyBelow(left, first));

    // A later pass keeps holding it while the ABOVE window has the focus.
    logs.clear();
    FocusDimmer::shared(*platform_).updateOrdering(QStringLiteral("timer"));
    EXPECT_TRUE(logs.contains("focused window is floating (layer=3, sticky=true)"));
    EXPECT_TRUE(directlyBelow(left, first));
}

TEST_F(FocusDimFollow, AClickOnADimmedWindowOfAnotherApplicationGivesTheActivationThenTheClickPass)
{
    LogCapture logs;
    const QPoint at = frameOf(other.window).center();
    ASSERT_EQ(
        runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                            QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")}),
        0);
    ASSERT_TRUE(waitFor([&] { return probe_.activeWindow() == other.window; }, 15000));
    ASSERT_TRUE(waitFor([&] { return logs.contains("(source=mouse-click)"); }, 15000));
    const qsizetype activation = firstLine(logs, QStringLiteral("didActivateApplication notification"));
    const qsizetype click = firstLine(logs, QStringLiteral("(source=mouse-click)"));
    EXPECT_GE(activation, 0);
    EXPECT_LT(activation, click) << logs.lines().join('\n').toStdString();
    EXPECT_LT(firstLine(logs, QStringLiteral("(source=refresh)")), click);
    EXPECT_TRUE(waitFor([&] { return directlyBelow(overlay(QStringLiteral("LEFT")), other.window); }, 15000));
}

// Every pass orders each overlay at most once, so the overlays get at most one ConfigureNotify
// per pass and display: more would mean something keeps restacking them.
TEST_F(FocusDimFollow, NoRestackLoopWhileIdleOrOverFocusFlips)
{
    const QString leftName = QStringLiteral("LEFT"), rightName = QStringLiteral("RIGHT");
    const xcb_window_t left = overlay(leftName), rightOverlay = overlay(rightName);
    // The orderings a display got, from the log: passes, optimistic reorders and covers.
    const auto orderings = [&](const LogCapture& logs, const QString& monitor) {
        const QString screen = QStringLiteral("screen %1 ").arg(display(monitor));
        const QStringList lines = logs.lines();
        return int(std::count_if(lines.begin(), lines.end(), [&](const QString& l) {
            return l.contains(screen) &&
                   (l.contains(QStringLiteral("ordered below")) || l.contains(QStringLiteral("below last=")) ||
                    l.contains(QStringLiteral(" covered")) || l.contains(QStringLiteral(" dimmed")));
        }));
    };
    settle();
    {
        ConfigureCounter counter({left, rightOverlay});
        LogCapture logs;
        idle(10000);
        settle();
        EXPECT_LE(counter.count(left), orderings(logs, leftName)) << logs.lines().join('\n').toStdString();
        EXPECT_LE(counter.count(rightOverlay), orderings(logs, rightName));
        EXPECT_LE(orderings(logs, leftName), 4) << "only the 3 s timer orders while idle";
    }
    {
        ConfigureCounter counter({left, rightOverlay});
        LogCapture logs;
        for (int i = 0; i < 20; ++i) {
            const xcb_window_t target = i % 2 == 0 ? second : first;
            const qsizetype verified = countLines(logs, QStringLiteral("-verify)"));
            probe_.activate(target);
            ASSERT_TRUE(waitFor([&] { return directlyBelow(left, target); }, 15000)) << "flip " << i;
            ASSERT_TRUE(waitFor([&] { return countLines(logs, QStringLiteral("-verify)")) > verified; }, 15000))
                << "flip " << i;
        }
        idle(200);
        settle();
        const int leftConfigures = counter.count(left), rightConfigures = counter.count(rightOverlay);
        EXPECT_LE(leftConfigures, orderings(logs, leftName)) << logs.lines().join('\n').toStdString();
        EXPECT_LE(rightConfigures, orderings(logs, rightName));
        std::printf("20 flips: LEFT %d ConfigureNotify for %d orderings, RIGHT %d for %d\n", leftConfigures,
                    orderings(logs, leftName), rightConfigures, orderings(logs, rightName));
    }
}

// A pass whose result the server already shows sends no request, also the retries while RIGHT
// holds no window; every pass still runs. (The server sends no ConfigureNotify for a restack that
// changes nothing, so the requests are counted where they are made.)
TEST_F(FocusDimFollow, PassesThatChangeNothingSendNoRestack)
{
    FocusDimmer& dimmer = FocusDimmer::shared(*platform_);
    const auto& panels = dimmer.windowsByScreen();
    auto* left = dynamic_cast<x11::X11Panel*>(panels.at(display(QStringLiteral("LEFT"))).get());
    auto* rightOverlay = dynamic_cast<x11::X11Panel*>(panels.at(display(QStringLiteral("RIGHT"))).get());
    ASSERT_TRUE(left && rightOverlay);
    ASSERT_TRUE(
        waitFor([&] { return directlyBelow(xcb_window_t(rightOverlay->windowNumber()), right.window); }, 15000));
    idle(200);
    settle();
    {
        const int leftBefore = left->restackRequestCount(), rightBefore = rightOverlay->restackRequestCount();
        LogCapture logs;
        for (int i = 0; i < 10; ++i) {
            dimmer.updateOrdering(QStringLiteral("timer"));
            settle();
        }
        EXPECT_EQ(countLines(logs, QStringLiteral("ordered below windowNumber=")), 20);
        EXPECT_EQ(left->restackRequestCount() - leftBefore, 0) << logs.lines().join('\n').toStdString();
        EXPECT_EQ(rightOverlay->restackRequestCount() - rightBefore, 0);
        EXPECT_TRUE(directlyBelow(xcb_window_t(left->windowNumber()), first));
        EXPECT_TRUE(directlyBelow(xcb_window_t(rightOverlay->windowNumber()), right.window));
    }
    // RIGHT loses its only window: the pass retries every 0.05 s, and LEFT is not restacked.
    right.client->process().kill();
    LogCapture logs;
    ASSERT_TRUE(waitFor([&] { return logs.contains("no target window found (source=retry)"); }, 15000));
    settle();
    const int before = left->restackRequestCount();
    const qsizetype retries = countLines(logs, QStringLiteral("(source=retry)"));
    idle(1000);
    settle();
    EXPECT_GT(countLines(logs, QStringLiteral("(source=retry)")), retries + 4) << "still retrying";
    EXPECT_EQ(left->restackRequestCount() - before, 0);
    EXPECT_TRUE(directlyBelow(xcb_window_t(left->windowNumber()), first));
}

// The cheaper checks once more under xfwm4, in a child process with a server of its own.
TEST(FocusDimFollowOtherWindowManager, Xfwm)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xfwm4")).isEmpty())
        GTEST_SKIP() << "xfwm4 is not installed";
    expectPassUnderXfwm(QStringLiteral("FocusDimFollow.ANewWindow*:FocusDimFollow.AMove*:FocusDimFollow.FullScreen*:"
                                       "FocusDimFollow.ADialog*:FocusDimFollow.AnAbove*:FocusDimFollow.AClick*:"
                                       "FocusDimFollow.PassesThatChangeNothing*"),
                        8, 320000);
}

}  // namespace
}  // namespace tw::x11test
