#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

#include "XEnv.h"

// The App Switcher of the real program on the test's X server: two monitors side by side, xterm
// active on the right one, keys typed through XTest.
namespace {

using namespace tw::x11test;

const QRect kLeftMonitor(0, 0, 1920, 1080);
const QRect kRightMonitor(1920, 0, 1920, 1080);

class SwitcherX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GE(processDisplay().number, 0) << "no X server";
        if (programPath().isEmpty())
            GTEST_SKIP() << "the tidewicket program is not built";
        for (const char* tool : {"xdotool", "xrandr", "xterm", "xclock"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        ASSERT_TRUE(home_.isValid());

        // Set once per X server (a test process may run several tests).
        runTool("xrandr", {"--delmonitor", "LEFT"});
        runTool("xrandr", {"--delmonitor", "RIGHT"});
        ASSERT_EQ(runTool("xrandr", {"--setmonitor", "LEFT", "1920/508x1080/286+0+0", "none"}), 0);
        ASSERT_EQ(runTool("xrandr", {"--setmonitor", "RIGHT", "1920/508x1080/286+1920+0", "none"}), 0);

        // One installed application, xclock, bound to "c". Its window takes the input focus, so the
        // window manager can make it the active window.
        const QString apps = home_.filePath("data/applications");
        QDir().mkpath(apps);
        QDir().mkpath(home_.filePath("dirs"));
        QFile entry(apps + "/xclock.desktop");
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=XClock\nExec=xclock " + QByteArray(kXclockArgs) + "\n");
        entry.close();
        QDir().mkpath(home_.filePath("config/tidewicket"));
        QFile defaults(home_.filePath("config/tidewicket/org.tidewicket.Tidewicket.plist"));
        ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
        defaults.write(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\"><dict>\n"
            "<key>tidewicket.shortcuts.v1</key><data>" +
            QByteArray("[]").toBase64() +
            "</data>\n"
            "<key>tidewicket.discovered.keys.v1</key><data>" +
            QByteArray("{\"xclock\":\"c\"}").toBase64() + "</data>\n</dict></plist>\n");
        defaults.close();

        xterm_ = std::make_unique<Client>("xterm", QStringList{"-title", "term", "-geometry", "80x24+2400+300"});
        const auto term = xterm_->waitForWindow(probe_, "term");
        ASSERT_TRUE(term);
        termWindow_ = *term;
        probe_.activate(termWindow_);
        ASSERT_TRUE(waitFor([&] { return probe_.activeWindow() == termWindow_; }));
    }

    void TearDown() override
    {
        app_.reset();
        // xclock started by the program through its desktop entry.
        for (qint64 pid : launchedPids())
            ::kill(pid_t(pid), SIGTERM);
        xclock_.reset();
        xterm_.reset();
    }

    static constexpr const char* kXclockArgs = "-xrm \"XClock.input: True\"";

    void startProgram()
    {
        app_ = std::make_unique<ProgramRun>(home_.path(), QStringList{"XDG_DATA_DIRS=" + home_.filePath("dirs")});
        ASSERT_TRUE(app_->start());
        ASSERT_TRUE(waitForLog("discovery: refreshed 1 apps", 15000)) << output().toStdString();
        // The hotkeys are registered before the permission step.
        ASSERT_TRUE(waitForLog("info permissions: launch status", 15000)) << output().toStdString();
    }

    QString output() { return app_ ? app_->output() : QString(); }
    bool waitForLog(const QString& text, int timeoutMs = 5000, qsizetype from = 0)
    {
        return app_ && app_->waitForLog(text, timeoutMs, from);
    }

    void xdotool(const QStringList& args) { ASSERT_EQ(runTool("xdotool", args), 0); }

    void startXclock()
    {
        xclock_ = std::make_unique<Client>("xclock", QStringList{"-xrm", "XClock.input: True"});
        const auto w = xclock_->waitForWindow(probe_, "xclock");
        ASSERT_TRUE(w);
        clockWindow_ = *w;
        probe_.activate(termWindow_);
        ASSERT_TRUE(waitFor([&] { return probe_.activeWindow() == termWindow_; }));
    }

    // Our viewable override-redirect panel of the switcher's size, if one shows.
    std::optional<QRect> switcherPanel()
    {
        for (xcb_window_t w : probe_.viewableBottomToTop()) {
            auto* a = xcb_get_window_attributes_reply(probe_.c(), xcb_get_window_attributes(probe_.c(), w), nullptr);
            const bool overrideRedirect = a && a->override_redirect;
            std::free(a);
            if (!overrideRedirect)
                continue;
            const auto g = probe_.geometry(w);
            if (g && g->size() == QSize(560, 600))
                return g;
        }
        return std::nullopt;
    }

    QList<qint64> launchedPids()
    {
        QList<qint64> out;
        for (xcb_window_t w : probe_.clientList()) {
            if (xclock_ && w == clockWindow_)
                continue;
            auto* r = xcb_get_property_reply(
                probe_.c(), xcb_get_property(probe_.c(), 0, w, probe_.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1),
                nullptr);
            const auto name = probe_.wmName(w);
            if (r && xcb_get_property_value_length(r) == 4 && name == QStringLiteral("xclock"))
                out.append(*static_cast<uint32_t*>(xcb_get_property_value(r)));
            std::free(r);
        }
        return out;
    }

    std::optional<xcb_window_t> launchedClock()
    {
        for (xcb_window_t w : probe_.clientList())
            if ((!xclock_ || w != clockWindow_) && probe_.wmName(w) == QStringLiteral("xclock"))
                return w;
        return std::nullopt;
    }

    QTemporaryDir home_;
    Probe probe_;
    std::unique_ptr<ProgramRun> app_;
    std::unique_ptr<Client> xterm_, xclock_;
    xcb_window_t termWindow_ = XCB_NONE, clockWindow_ = XCB_NONE;
};

}  // namespace

TEST_F(SwitcherX11, SuperSpaceCentresThePanelOnTheActiveMonitorAndXtermStaysActive)
{
    startProgram();
    xdotool({"key", "super+space"});
    ASSERT_TRUE(waitForLog("show: ordered front")) << output().toStdString();
    EXPECT_TRUE(output().contains("frontmost=XTerm")) << output().toStdString();
    std::optional<QRect> panel;
    ASSERT_TRUE(waitFor([&] { return (panel = switcherPanel()).has_value(); })) << output().toStdString();
    EXPECT_EQ(panel->center(), kRightMonitor.center()) << panel->x() << "," << panel->y();
    EXPECT_TRUE(kRightMonitor.contains(*panel));
    EXPECT_EQ(probe_.activeWindow(), termWindow_);

    // Escape closes it; xterm has been active throughout.
    const qsizetype mark = output().size();
    xdotool({"key", "Escape"});
    ASSERT_TRUE(waitForLog("close: removing monitor, hiding panel", 5000, mark));
    EXPECT_TRUE(waitFor([&] { return !switcherPanel(); }));
    EXPECT_EQ(probe_.activeWindow(), termWindow_);
}

TEST_F(SwitcherX11, TheBoundKeyBringsXclockForwardAndItStaysActive)
{
    startXclock();
    startProgram();
    xdotool({"key", "super+space"});
    ASSERT_TRUE(waitForLog("view: onAppear")) << output().toStdString();
    xdotool({"key", "c"});
    ASSERT_TRUE(waitFor([&] { return probe_.activeWindow() == clockWindow_; }, 5000)) << output().toStdString();
    // It stays active: nothing takes the focus back within half a second.
    EXPECT_FALSE(waitFor([&] { return probe_.activeWindow() != clockWindow_; }, 500));
    EXPECT_FALSE(switcherPanel());
    EXPECT_TRUE(launchedPids().isEmpty());  // brought forward, not started again
}

TEST_F(SwitcherX11, FilterAndReturnStartXclockWhenItIsNotRunning)
{
    startProgram();
    xdotool({"key", "super+space"});
    ASSERT_TRUE(waitForLog("view: onAppear")) << output().toStdString();
    xdotool({"type", "--delay", "30", "fxc"});
    xdotool({"key", "Return"});
    std::optional<xcb_window_t> clock;
    ASSERT_TRUE(waitFor([&] { return (clock = launchedClock()).has_value(); }, 10000)) << output().toStdString();
    EXPECT_FALSE(switcherPanel());
    EXPECT_TRUE(waitFor([&] { return probe_.activeWindow() == *clock; }, 5000));
}

// Super+Space with the next key pressed before Space is released: the key reaches the switcher.
TEST_F(SwitcherX11, RolledTypingAfterTheHotKeyIsNotLost)
{
    startXclock();
    startProgram();
    xdotool({"keydown", "super", "keydown", "space", "keydown", "c", "keyup", "space", "keyup", "c", "keyup", "super"});
    ASSERT_TRUE(waitFor([&] { return probe_.activeWindow() == clockWindow_; }, 5000)) << output().toStdString();
    EXPECT_FALSE(switcherPanel());
    EXPECT_TRUE(output().contains("handler: activating discovered 'XClock'")) << output().toStdString();
}
