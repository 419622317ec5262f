#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "focusdim/MediaPlaybackController.h"
#include "platform/common/Logging.h"
#include "platform/sim/SimPlatform.h"

using namespace tw;

namespace {

// The controller on the simulated desktop, with perl scripted and the serial queue held, so each
// release() runs one adapter command and what it hands back to the main queue.
class MediaPlayback : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim.setHoldBackground(true);
        installAdapter();
        script("playing=1\n");
    }
    void installAdapter()
    {
        const QString folder = sim.application().resourcesPath();
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile f(folder + QStringLiteral("/libMediaRemoteAdapter.so"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    void script(const QByteArray& out, int status = 0, const QByteArray& err = {}, double duration = 0.05)
    {
        sim::ScriptedProcess p;
        p.standardOutput = out;
        p.standardError = err;
        p.exitStatus = status;
        p.duration = duration;
        sim.scriptProcess(MediaPlaybackController::perlPath, p);
    }
    // The adapter commands run so far.
    QStringList commands() const
    {
        QStringList out;
        for (const ProcessConfig& config : sim.launchedProcesses())
            out << config.environment.value_or(QProcessEnvironment()).value(QStringLiteral("MR_CMD"));
        return out;
    }
    // Runs the commands the serial queue holds, then what they hand back to the main queue. When
    // background blocks run on a real thread, a command's scripted time passes there after the
    // main queue's turn began, so its answer is due later: a second turn runs it.
    void release()
    {
        sim.releaseBackground();
        sim.runPending();
    }
    QStringList mediaLines() const { return capture.messages(QStringLiteral("media")); }
    MediaPlaybackController& media() { return MediaPlaybackController::shared(sim); }

    LogCapture capture;
    sim::SimPlatform sim;
};

TEST_F(MediaPlayback, RunsPerlWithTheAdapterAndTheCommand)
{
    media().pauseIfPlaying();
    release();
    ASSERT_EQ(sim.launchedProcesses().size(), 1);
    const ProcessConfig config = sim.launchedProcesses().front();
    EXPECT_EQ(config.executable, QStringLiteral("/usr/bin/perl"));
    EXPECT_EQ(config.arguments,
              (QStringList{
                  "-e", "use DynaLoader; DynaLoader::dl_load_file($ARGV[0], 0) or die DynaLoader::dl_error(); sleep 5;",
                  sim.application().resourcesPath() + "/libMediaRemoteAdapter.so"}));
    EXPECT_EQ(config.environment->value("MR_CMD"), QStringLiteral("status"));
    EXPECT_EQ(config.environment->value("HOME"), sim.childProcesses().processEnvironment().value("HOME"));
    EXPECT_EQ(media().queue().label(), QStringLiteral("org.tidewicket.Tidewicket.MediaPlayback"));
}

TEST_F(MediaPlayback, PausesAndResumesWhatWasPlaying)
{
    // A line "playing=1" among others counts.
    script("player=vlc\nplaying=1\r\nsince=3s");
    media().pauseIfPlaying();
    release();  // status
    release();  // pause
    EXPECT_TRUE(media().pausedByUs());
    EXPECT_EQ(commands(), (QStringList{"status", "pause"}));
    media().resumeIfPausedByUs();
    EXPECT_FALSE(media().pausedByUs());
    release();
    EXPECT_EQ(commands(), (QStringList{"status", "pause", "play"}));
    EXPECT_EQ(mediaLines(), (QStringList{"paused Now Playing app", "resumed Now Playing app"}));
}

TEST_F(MediaPlayback, NothingPlayingMeansOneStatusAndNoResume)
{
    // "playing=1" counts only as a whole line: not inside another line, nor as the start of one.
    for (const QByteArray& out :
         {QByteArray("playing=0\n"), QByteArray(), QByteArray("\xff\xfe playing=1"), QByteArray("playing=10\n"),
          QByteArray("state: playing=1 (since 3s)\n"), QByteArray("player=\"playing=1\"\nplaying=0\n")}) {
        SCOPED_TRACE(out.toStdString());
        capture.clear();
        const qsizetype before = sim.launchedProcesses().size();
        script(out);
        media().pauseIfPlaying();
        release();
        release();
        media().resumeIfPausedByUs();
        release();
        EXPECT_EQ(sim.launchedProcesses().size(), before + 1);
        EXPECT_EQ(mediaLines(), QStringList{"nothing playing"});
    }
}

TEST_F(MediaPlayback, LateAnswersAfterAResume)
{
    // A resume while "status" runs: nothing is paused.
    media().pauseIfPlaying();
    media().resumeIfPausedByUs();
    release();
    release();
    EXPECT_EQ(commands(), QStringList{"status"});
    EXPECT_FALSE(media().pausedByUs());

    // A resume while "pause" runs: the pause undoes itself.
    media().pauseIfPlaying();
    release();  // status
    media().resumeIfPausedByUs();
    release();  // pause, which lands late
    release();  // play
    EXPECT_EQ(commands(), (QStringList{"status", "status", "pause", "play"}));
    EXPECT_FALSE(media().pausedByUs());
    EXPECT_EQ(mediaLines(), (QStringList{"paused Now Playing app", "pause landed after exit — resuming"}));
}

TEST_F(MediaPlayback, APauseOvertakenByAnotherPauseKeepsTheMediaPaused)
{
    // Two pauses before the first status answer: the first chain stops at its check.
    media().pauseIfPlaying();
    media().pauseIfPlaying();
    for (int i = 0; i < 3; ++i)
        release();
    EXPECT_EQ(commands(), (QStringList{"status", "status", "pause"}));
    EXPECT_TRUE(media().pausedByUs());

    // Pause, resume, pause while the first chain pauses: it stays paused, and the newest
    // request finds nothing playing; a later resume plays it again.
    MediaPlaybackController::shared(sim).resumeIfPausedByUs();
    release();
    capture.clear();
    media().pauseIfPlaying();
    release();  // status of the first
    media().resumeIfPausedByUs();
    media().pauseIfPlaying();
    script("playing=0\n");
    release();  // pause of the first, status of the newest
    release();
    EXPECT_TRUE(media().pausedByUs());
    EXPECT_EQ(mediaLines(), (QStringList{"paused Now Playing app", "nothing playing"}));
    media().resumeIfPausedByUs();
    release();
    EXPECT_EQ(commands().last(), QStringLiteral("play"));
}

TEST_F(MediaPlayback, FailuresEndTheChainWithOneLine)
{
    struct Case {
        const char* name;
        sim::ScriptedProcess process;
        QString line;
    };
    sim::ScriptedProcess failing;
    failing.standardError = "  no session bus\n";
    failing.exitStatus = 3;
    sim::ScriptedProcess hanging;
    hanging.duration = 60;
    hanging.standardOutput = "playing=1";
    sim::ScriptedProcess missingPerl;
    missingPerl.failsToStart = true;
    const QList<Case> cases{
        {"non-zero exit", failing, "adapter status failed (3): no session bus"},
        {"killed at the time limit", hanging, "adapter status failed (137): "},
        {"perl cannot start", missingPerl, "failed to launch adapter: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        capture.clear();
        sim.scriptProcess(MediaPlaybackController::perlPath, c.process);
        const double started = sim.dispatch().monotonicNow();
        media().pauseIfPlaying();
        release();
        release();
        EXPECT_EQ(mediaLines(), (QStringList{c.line, "nothing playing"}));
        EXPECT_FALSE(media().pausedByUs());
        EXPECT_LE(sim.dispatch().monotonicNow() - started, 15.0);
    }
}

TEST(MediaPlaybackAdapter, AMissingAdapterRunsNothing)
{
    LogCapture capture;
    sim::SimPlatform sim;
    MediaPlaybackController& media = MediaPlaybackController::shared(sim);
    EXPECT_FALSE(media.adapterPath());
    media.pauseIfPlaying();
    sim.runPending();
    EXPECT_TRUE(sim.launchedProcesses().isEmpty());
    EXPECT_FALSE(media.pausedByUs());
    EXPECT_EQ(capture.messages("media"), (QStringList{"adapter dylib missing from bundle", "nothing playing"}));
}

}  // namespace
