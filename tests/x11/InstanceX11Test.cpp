#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

#include "ProgramHomeTest.h"
#include "TestSupport.h"
#include "XEnv.h"
#include "platform/x11/InstanceLock.h"

// One instance per user and display: a second start leaves the running one alone and exits; a
// relaunched one waits for the old instance to let go.
namespace {

using namespace tw::x11test;

constexpr uint8_t kSpace = 65;

class InstanceX11 : public ProgramHomeTest {
protected:
    QByteArray defaultsBytes() const { return defaultsFile().value_or(QByteArray("absent")); }
};

TEST_F(InstanceX11, ASecondStartLeavesTheRunningInstanceAlone)
{
    ProgramRun first(home.path());
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(first.waitForLog("info permissions: launch status")) << first.output().toStdString();
    ASSERT_TRUE(probe.heldElsewhere(kSpace, superMask));
    const QByteArray before = defaultsBytes();
    const QDateTime modified = QFileInfo(defaultsPath()).lastModified();

    ProgramRun second(home.path());
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(second.process().waitForFinished(10000)) << second.output().toStdString();
    EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process().exitCode(), 0);
    const QString log = second.output();
    EXPECT_TRUE(log.contains("info app: Tidewicket is already running on display")) << log.toStdString();
    EXPECT_FALSE(log.contains("hotkeys")) << log.toStdString();
    EXPECT_FALSE(log.contains("permissions")) << log.toStdString();

    EXPECT_EQ(defaultsBytes(), before);
    EXPECT_EQ(QFileInfo(defaultsPath()).lastModified(), modified);
    EXPECT_TRUE(first.process().state() == QProcess::Running);
    EXPECT_TRUE(probe.heldElsewhere(kSpace, superMask));
}

TEST_F(InstanceX11, ARelaunchedInstanceWaitsForTheOldOneToQuit)
{
    ProgramRun old(home.path());
    ASSERT_TRUE(old.start());
    ASSERT_TRUE(old.waitForLog("info permissions: launch status")) << old.output().toStdString();

    ProgramRun relaunched(home.path());
    ASSERT_TRUE(relaunched.start({"--relaunched"}));
    // While the old instance runs, the new one neither starts nor gives up.
    EXPECT_FALSE(relaunched.waitForLog("launch status", 1500)) << relaunched.output().toStdString();
    EXPECT_EQ(relaunched.process().state(), QProcess::Running);

    old.stop();
    ASSERT_TRUE(relaunched.waitForLog("info permissions: launch status")) << relaunched.output().toStdString();
    EXPECT_FALSE(relaunched.output().contains("already running")) << relaunched.output().toStdString();
    EXPECT_FALSE(relaunched.output().contains("error hotkeys")) << relaunched.output().toStdString();
}

}  // namespace

// A runtime folder where the lock cannot be made is no runtime folder: every instance then meets
// in the private folder, so one instance still holds.
TEST(InstanceLock, AnUnwritableRuntimeFolderFallsBackToThePrivateFolder)
{
    using tw::x11::InstanceLock;
    const QString display = QStringLiteral(":lock-test-%1").arg(::getpid());
    const QByteArray hadRuntime = qgetenv("XDG_RUNTIME_DIR");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    const QString privatePath = InstanceLock::privateLockPath(display);
    {
        // /proc takes no new files, not even from root.
        tw::test::EnvGuard runtime("XDG_RUNTIME_DIR", "/proc");
        InstanceLock first;
        QString error;
        EXPECT_EQ(first.acquire(display, std::chrono::milliseconds(0), &error), InstanceLock::Result::Acquired)
            << error.toStdString();
        EXPECT_TRUE(QFileInfo::exists(privatePath));
        InstanceLock second;
        EXPECT_EQ(second.acquire(display, std::chrono::milliseconds(0)), InstanceLock::Result::HeldElsewhere);
        qunsetenv("XDG_RUNTIME_DIR");
        InstanceLock third;  // started where no runtime folder is set
        EXPECT_EQ(third.acquire(display, std::chrono::milliseconds(0)), InstanceLock::Result::HeldElsewhere);
    }
    QFile::remove(privatePath);
    if (wasSet)
        qputenv("XDG_RUNTIME_DIR", hadRuntime);
    else
        qunsetenv("XDG_RUNTIME_DIR");
}
