#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <vector>

#include "XEnv.h"
#include "platform/x11/X11Platform.h"
#include "platform/x11/X11PlatformImpl.h"

namespace tw::x11test {

// The server's one screen as two 1920 x 1080 monitors side by side: LEFT on the screen's output,
// RIGHT on none. Monitors left over from before are removed first.
inline ::testing::AssertionResult twoMonitors()
{
    runTool(QStringLiteral("xrandr"), {QStringLiteral("--delmonitor"), QStringLiteral("LEFT")});
    runTool(QStringLiteral("xrandr"), {QStringLiteral("--delmonitor"), QStringLiteral("RIGHT")});
    const QStringList left{QStringLiteral("LEFT"), QStringLiteral("1920/508x1080/286+0+0"), QStringLiteral("screen")};
    const QStringList right{QStringLiteral("RIGHT"), QStringLiteral("1920/508x1080/286+1920+0"),
                            QStringLiteral("none")};
    for (const QStringList& monitor : {left, right})
        if (const int status = runTool(QStringLiteral("xrandr"), QStringList{QStringLiteral("--setmonitor")} + monitor);
            status != 0)
            return ::testing::AssertionFailure()
                   << "xrandr --setmonitor " << monitor.join(u' ').toStdString() << " exited with " << status;
    return ::testing::AssertionSuccess();
}

// Runs the tests `filter` selects once more under xfwm4, in a child process with a server of its
// own, and expects all `passed` of them to pass.
inline void expectPassUnderXfwm(const QString& filter, int passed, int timeoutMs)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TW_X11_WM"), QStringLiteral("xfwm4"));
    env.remove(QStringLiteral("TW_X11_USE_DISPLAY"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    dieWithTestProcess(child);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    ASSERT_TRUE(child.waitForFinished(timeoutMs));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] %1 tests").arg(passed).toUtf8())) << output.toStdString();
}

// Collects what Qt logs while it lives.
class QtMessageCapture {
public:
    QtMessageCapture() : previous_(qInstallMessageHandler(&collect)) { current() = &messages; }
    ~QtMessageCapture()
    {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    QtMessageCapture(const QtMessageCapture&) = delete;
    QtMessageCapture& operator=(const QtMessageCapture&) = delete;
    QStringList messages;

private:
    static QStringList*& current()
    {
        static QStringList* capturing = nullptr;
        return capturing;
    }
    static void collect(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        if (QStringList* into = current())
            into->append(message);
    }
    QtMessageHandler previous_;
};

// A fresh platform on the process's X server, with clients that end with the test.
class X11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GE(processDisplay().number, 0) << "no X server";
        ASSERT_TRUE(home_.isValid());
        qputenv("XDG_CONFIG_HOME", (home_.path() + QStringLiteral("/config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (home_.path() + QStringLiteral("/data")).toLocal8Bit());
        platform_ = tw::x11::createPlatform();
        ASSERT_TRUE(platform_);
        x11_ = static_cast<tw::x11::X11Platform*>(platform_.get());
    }
    void TearDown() override
    {
        platform_.reset();
        clients_.clear();
    }

    // An xterm with that title, waited for; null on failure.
    struct Started {
        Client* client = nullptr;
        xcb_window_t window = XCB_NONE;
        qint64 pid = 0;
    };
    Started startClient(const QString& program, const QStringList& args, const QString& title)
    {
        clients_.push_back(std::make_unique<Client>(program, args));
        Started s;
        s.client = clients_.back().get();
        s.pid = s.client->pid();
        if (title.isEmpty())
            return s;  // a program without a window of its own to wait for
        if (auto w = s.client->waitForWindow(probe_, title))
            s.window = *w;
        // The platform knows the window from the events that reach its connection.
        settle();
        return s;
    }
    Started xterm(const QString& title, const QString& geometry = QStringLiteral("80x24+100+100"))
    {
        return startClient(QStringLiteral("xterm"),
                           {QStringLiteral("-title"), title, QStringLiteral("-geometry"), geometry}, title);
    }
    Started helper(const QString& kind, const QString& title)
    {
        clients_.push_back(startQtHelper(kind, title));
        Started s;
        s.client = clients_.back().get();
        s.pid = s.client->pid();
        if (auto w = s.client->waitForWindow(probe_, title))
            s.window = *w;
        settle();
        return s;
    }
    // Everything the server sent so far is handled, and what that queued on the main queue ran.
    void settle() { settleQtConnection(x11_->context().connection(), x11_->context().root()); }
    bool activateAndWait(xcb_window_t w)
    {
        probe_.activate(w);
        const bool active = waitFor([&] { return probe_.activeWindow() == w; });
        settle();
        return active;
    }

    QTemporaryDir home_;
    Probe probe_;
    std::unique_ptr<tw::Platform> platform_;
    tw::x11::X11Platform* x11_ = nullptr;
    std::vector<std::unique_ptr<Client>> clients_;
};

}  // namespace tw::x11test
