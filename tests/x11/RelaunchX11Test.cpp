#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include "X11Fixture.h"
#include "app/HotKeyManager.h"
#include "app/PermissionsMonitor.h"
#include "app/SettingsStore.h"

// A relaunch from this process: the new instance is the program of the bundle, it takes the
// hotkeys this process hands over, and this process asks to quit.
namespace {

using namespace tw;
using namespace tw::x11test;

constexpr uint8_t kSpace = 65;
constexpr xcb_keysym_t kSuperL = 0xffeb;

// Standard error goes to a file while this lives, so a child started meanwhile writes its log
// there.
class StderrToFile {
public:
    explicit StderrToFile(const QString& path)
    {
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            ::dup2(fd, 2);
            ::close(fd);
        }
    }
    ~StderrToFile()
    {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
    }

private:
    int saved_ = -1;
};

// A live child of this process running that executable; 0 when none.
qint64 childRunning(const QString& executable)
{
    for (qint64 pid : liveChildren())
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == executable)
            return pid;
    return 0;
}

class RelaunchX11 : public X11Test {
protected:
    void TearDown() override
    {
        if (child_ > 0 && processAlive(child_)) {
            ::kill(pid_t(child_), SIGTERM);
            waitFor([&] { return !processAlive(child_); }, 5000);
            if (processAlive(child_))
                ::kill(pid_t(child_), SIGKILL);
        }
        X11Test::TearDown();
    }

    QString childLog() const
    {
        QFile f(logPath_);
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }

    qint64 child_ = 0;
    QString logPath_;
};

TEST_F(RelaunchX11, TheNewInstanceTakesSuperSpaceAndThisOneAsksToQuit)
{
    const QString program = programPath();
    if (program.isEmpty())
        GTEST_SKIP() << "the tidewicket program is not built";
    // The new instance inherits this environment: keep it in the test's folders.
    qputenv("HOME", home_.path().toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home_.path() + QStringLiteral("/cache")).toLocal8Bit());
    logPath_ = home_.filePath(QStringLiteral("relaunched.log"));

    // This test program sits in the bundle's bin/ as well; the new instance is still the program.
    auto& application = static_cast<tw::x11::X11Application&>(platform_->application());
    EXPECT_EQ(application.executablePath(), program);
    EXPECT_EQ(QFileInfo(application.bundlePath()).canonicalFilePath(),
              QFileInfo(qEnvironmentVariable("TW_BINARY_DIR")).canonicalFilePath());

    const uint16_t super = probe_.modifierMaskOf(kSuperL);
    ASSERT_NE(super, 0);
    HotKeyManager hotKeys(*platform_);
    hotKeys.registerAll(SettingsStore::shared(*platform_));
    ASSERT_TRUE(hotKeys.failedRegistrations().isEmpty()) << hotKeys.failedRegistrations().join(u',').toStdString();
    settle();
    ASSERT_TRUE(probe_.heldElsewhere(kSpace, super)) << "this process does not hold Super+Space";

    PermissionsMonitor monitor(*platform_);
    monitor.setHotKeyManager(&hotKeys);
    QSignalSpy terminations(&application, &tw::x11::X11Application::terminationRequested);
    {
        StderrToFile redirect(logPath_);
        monitor.relaunch();
    }
    // Handed over before the new instance starts.
    EXPECT_EQ(hotKeys.registeredCount(), 0);
    ASSERT_TRUE(waitFor([&] { return (child_ = childRunning(program)) > 0; })) << "no new instance";
    EXPECT_TRUE(waitFor([&] { return terminations.count() == 1; })) << "this instance did not ask to quit";

    // Probing takes the combination for a moment: wait until the new instance has registered its
    // hotkeys (its permission step comes after that).
    ASSERT_TRUE(waitFor([&] { return childLog().contains(QStringLiteral("info permissions: launch status")); }, 20000))
        << childLog().toStdString();
    // Every hotkey was handed over: none refused.
    EXPECT_FALSE(childLog().contains(QStringLiteral("error hotkeys"))) << childLog().toStdString();
    EXPECT_TRUE(probe_.heldElsewhere(kSpace, super)) << childLog().toStdString();
    EXPECT_EQ(terminations.count(), 1);

    // The grab is the new instance's: it is free once that has ended.
    ::kill(pid_t(child_), SIGTERM);
    ASSERT_TRUE(waitFor([&] { return !processAlive(child_); }, 10000));
    // The server notices the closed connection a moment later.
    EXPECT_TRUE(waitFor([&] { return !probe_.heldElsewhere(kSpace, super); }, 5000));
}

}  // namespace
