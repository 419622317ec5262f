#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <signal.h>

#include "ProgramHomeTest.h"
#include "XEnv.h"
#include "platform/common/PropertyList.h"

// How the program meets the end of its session: the session bus going away, and the signals a
// session, a terminal or a service manager sends to end it.
namespace {

using namespace tw::x11test;

constexpr uint8_t kSpace = 65;

class ProgramLifetime : public ProgramHomeTest {
protected:
    QVariantMap savedDefaults() const
    {
        return tw::PropertyList::fromXml(defaultsFile().value_or(QByteArray())).value_or(QVariantMap{});
    }
};

}  // namespace

// GLib's shared connection ends its process when the bus goes; the program must not go with it.
TEST_F(ProgramLifetime, OutlivesItsSessionBus)
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    QProcess bus;
    dieWithTestProcess(bus);
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(bus.waitForStarted(5000));
    ASSERT_TRUE(waitFor([&] { return bus.canReadLine(); }, 10000));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());

    ProgramRun app(home.path(), {QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + address});
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("info permissions: launch status"))) << app.output().toStdString();

    bus.terminate();
    ASSERT_TRUE(bus.waitForFinished(10000));
    ASSERT_TRUE(
        app.waitForLog(QStringLiteral("info app: the session bus has gone; Tidewicket keeps running without it")))
        << app.output().toStdString();

    // Still at work afterwards: its hotkey opens the App Switcher.
    ASSERT_TRUE(waitFor([&] { return probe.heldElsewhere(kSpace, superMask); }, 15000)) << app.output().toStdString();
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+space")});
    EXPECT_TRUE(app.waitForLog(QStringLiteral("info switcher: show: begin"))) << app.output().toStdString();
    EXPECT_EQ(app.process().state(), QProcess::Running);
    EXPECT_FALSE(app.output().contains(QStringLiteral("received: quitting"))) << app.output().toStdString();
}

// Each signal that asks a program to end is a quit: one line, the settings written, status 0.
TEST_F(ProgramLifetime, ASignalToEndQuitsAndSavesTheSettings)
{
    const struct {
        int signal;
        const char* name;
    } cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(defaultsPath());
        ProgramRun app(home.path());
        ASSERT_TRUE(app.start());
        ASSERT_TRUE(app.waitForLog(QStringLiteral("info permissions: launch status"))) << app.output().toStdString();
        ASSERT_EQ(::kill(pid_t(app.process().processId()), c.signal), 0);
        ASSERT_TRUE(app.process().waitForFinished(30000)) << app.output().toStdString();
        EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit) << app.output().toStdString();
        EXPECT_EQ(app.process().exitCode(), 0);
        const QString line = QStringLiteral("info app: %1 received: quitting").arg(c.name);
        EXPECT_EQ(app.output().count(line), 1) << app.output().toStdString();
        // What the run recorded is in the file (the start of the usage record is written at once).
        EXPECT_TRUE(savedDefaults().contains(QStringLiteral("tidewicket.usage.trackingSince")));
    }
}
