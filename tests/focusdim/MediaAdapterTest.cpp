#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include "FifoSupport.h"
#include "TestSupport.h"
#include "focusdim/MediaPlaybackController.h"

// The media adapter library itself, loaded by perl as the program loads it, against MPRIS test
// players on a private session bus.
namespace {

using tw::MediaPlaybackController;

QString adapterPath()
{
    return qEnvironmentVariable("TW_BINARY_DIR", QStringLiteral(TW_TEST_BINARY_DIR_FALLBACK)) +
           QStringLiteral("/share/tidewicket/libMediaRemoteAdapter.so");
}

struct AdapterRun {
    int exitCode = -1;
    bool normalExit = false;
    QString out, err;
    qint64 ms = 0;
};

AdapterRun runAdapter(const QString& command, const QProcessEnvironment& base)
{
    QProcessEnvironment env = base;
    env.insert(QStringLiteral("MR_CMD"), command);
    QProcess perl;
    perl.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    perl.start(MediaPlaybackController::perlPath,
               {QStringLiteral("-e"), MediaPlaybackController::loaderScript, adapterPath()});
    AdapterRun r;
    if (!perl.waitForFinished(15000)) {
        perl.kill();
        perl.waitForFinished();
        return r;
    }
    r.ms = timer.elapsed();
    r.normalExit = perl.exitStatus() == QProcess::NormalExit;
    r.exitCode = perl.exitCode();
    r.out = QString::fromUtf8(perl.readAllStandardOutput());
    r.err = QString::fromUtf8(perl.readAllStandardError());
    return r;
}

// Buses started for the session on demand: dbus-launch, and the daemons it forks. The private
// buses of the other tests here run with --nofork under dbus-run-session.
QSet<qint64> autolaunchedBuses()
{
    QSet<qint64> out;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        QFile comm(QStringLiteral("/proc/%1/comm").arg(entry));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!ok || !comm.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray name = comm.readAll().trimmed();
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        if (name == "dbus-launch" || (name == "dbus-daemon" && args.contains("--fork")))
            out.insert(pid);
    }
    return out;
}

// Two players on a private bus: "first" playing, "second" already paused by the user.
class MediaAdapter : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty())
            GTEST_SKIP() << "dbus-run-session is not installed";
        ASSERT_TRUE(QFile::exists(adapterPath())) << "the adapter is not built: " << adapterPath().toStdString();
        ASSERT_TRUE(runtime.isValid());
        bus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        bus.start(QStringLiteral("dbus-run-session"),
                  {QStringLiteral("--"), QStringLiteral("/usr/bin/python3"),
                   tw::test::sourceDir() + QStringLiteral("/tests/focusdim/mpris_test_player.py"), runtime.path(),
                   QStringLiteral("first=Playing"), QStringLiteral("second=Paused")});
        ASSERT_TRUE(bus.waitForStarted());
        QElapsedTimer t;
        t.start();
        while (!QFile::exists(runtime.filePath(QStringLiteral("address"))) && t.elapsed() < 10000)
            QThread::msleep(20);
        QFile address(runtime.filePath(QStringLiteral("address")));
        ASSERT_TRUE(address.open(QIODevice::ReadOnly)) << "the test players did not start";
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address.readAll()));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    }
    void TearDown() override
    {
        if (bus.state() == QProcess::NotRunning)
            return;
        bus.closeWriteChannel();  // the players end, then the bus
        if (!bus.waitForFinished(5000)) {
            bus.kill();
            bus.waitForFinished();
        }
    }
    QString state()
    {
        QFile f(runtime.filePath(QStringLiteral("state")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QString record() const { return runtime.filePath(QStringLiteral("org.tidewicket.Tidewicket.media-paused")); }

    QTemporaryDir runtime;
    QProcess bus;
    QProcessEnvironment env;
};

TEST_F(MediaAdapter, PausesThePlayingPlayerAndResumesOnlyIt)
{
    AdapterRun status = runAdapter(QStringLiteral("status"), env);
    ASSERT_EQ(status.exitCode, 0) << status.err.toStdString();
    EXPECT_TRUE(status.out.contains(QStringLiteral("playing=1")));
    EXPECT_LT(status.ms, 5000);  // never waits out the loader script's sleep

    const AdapterRun pause = runAdapter(QStringLiteral("pause"), env);
    ASSERT_EQ(pause.exitCode, 0) << pause.err.toStdString();
    EXPECT_EQ(state(), QStringLiteral("first=Paused\nsecond=Paused\n"));
    QFile recorded(record());
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    EXPECT_EQ(recorded.readAll(), QByteArray("org.mpris.MediaPlayer2.first\n"));
    EXPECT_EQ(recorded.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());

    status = runAdapter(QStringLiteral("status"), env);
    EXPECT_FALSE(status.out.contains(QStringLiteral("playing=1")));

    const AdapterRun play = runAdapter(QStringLiteral("play"), env);
    ASSERT_EQ(play.exitCode, 0) << play.err.toStdString();
    EXPECT_EQ(state(), QStringLiteral("first=Playing\nsecond=Paused\n"));
    EXPECT_FALSE(QFile::exists(record()));

    // Nothing recorded: a second play touches nothing.
    EXPECT_EQ(runAdapter(QStringLiteral("play"), env).exitCode, 0);
    EXPECT_EQ(state(), QStringLiteral("first=Playing\nsecond=Paused\n"));
}

// The record sits in a folder others may write to: a FIFO there, or a file far beyond what a
// list of players needs, is not read, and no player is resumed on its word.
TEST_F(MediaAdapter, ARecordThatIsNoSmallRegularFileIsIgnored)
{
    ASSERT_NO_FATAL_FAILURE(tw::test::makeFifo(record()));
    for (const char* command : {"play", "pause"}) {
        SCOPED_TRACE(command);
        const AdapterRun r = runAdapter(QString::fromLatin1(command), env);
        EXPECT_TRUE(r.normalExit) << "blocked on the FIFO until the watchdog";
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    }
    // The pause recorded "first" over the FIFO: let it play again, and the user paused "second".
    ASSERT_EQ(runAdapter(QStringLiteral("play"), env).exitCode, 0);
    ASSERT_EQ(state(), QStringLiteral("first=Playing\nsecond=Paused\n"));

    QFile huge(record());
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    const QByteArray line("org.mpris.MediaPlayer2.second\n");
    for (int i = 0; i < 4 * 1024 * 1024 / line.size(); ++i)
        huge.write(line);
    huge.close();
    const AdapterRun r = runAdapter(QStringLiteral("play"), env);
    EXPECT_TRUE(r.normalExit);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(state(), QStringLiteral("first=Playing\nsecond=Paused\n"));
}

TEST_F(MediaAdapter, AnUnknownCommandFails)
{
    const AdapterRun r = runAdapter(QStringLiteral("stop"), env);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains(QStringLiteral("unknown command 'stop'")));
    EXPECT_EQ(state(), QStringLiteral("first=Playing\nsecond=Paused\n"));
}

TEST(MediaAdapterWithoutBus, FailsAtOnceAndStartsNoBus)
{
    ASSERT_TRUE(QFile::exists(adapterPath()));
    QTemporaryDir runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    const QSet<qint64> daemonsBefore = autolaunchedBuses();
    for (const char* command : {"status", "pause", "play"}) {
        SCOPED_TRACE(command);
        const AdapterRun r = runAdapter(QString::fromLatin1(command), env);
        EXPECT_TRUE(r.normalExit);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_LT(r.ms, 1000);
        EXPECT_TRUE(r.err.contains(QStringLiteral("no session bus"))) << r.err.toStdString();
    }
    EXPECT_EQ(autolaunchedBuses() - daemonsBefore, QSet<qint64>());

    // An address that asks for an autolaunch is refused too.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("autolaunch:"));
    const AdapterRun r = runAdapter(QStringLiteral("status"), env);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(autolaunchedBuses() - daemonsBefore, QSet<qint64>());
}

}  // namespace
