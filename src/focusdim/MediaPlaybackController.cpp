#include "focusdim/MediaPlaybackController.h"

#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>
#include <algorithm>

#include "platform/Platform.h"
#include "platform/common/Logging.h"

namespace tw {

namespace {

const Logger& mediaLog()
{
    return Logger::get(QStringLiteral("media"));
}

// Invalid UTF-8 reads as empty text.
QString utf8OrEmpty(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

// The adapter's status says "playing=1" on a line of its own; the token inside other text
// ("playing=10", a player's title) is no answer.
bool saysPlaying(const QString& status)
{
    const QStringList lines = status.split(QLatin1Char('\n'));
    return std::any_of(lines.cbegin(), lines.cend(),
                       [](const QString& line) { return line.trimmed() == QLatin1String("playing=1"); });
}

}  // namespace

MediaPlaybackController& MediaPlaybackController::shared(Platform& p)
{
    return p.shared().get<MediaPlaybackController>([&] { return std::make_unique<MediaPlaybackController>(p); });
}

MediaPlaybackController::MediaPlaybackController(Platform& platform, QObject* parent)
    : QObject(parent),
      platform_(platform),
      queue_(platform.dispatch().serialQueue(platform.application().bundleIdentifier() +
                                             QStringLiteral(".MediaPlayback"))),
      alive_(std::make_shared<std::atomic<bool>>(true))
{
    const QString path = platform.application().resourcesPath() + QLatin1Char('/') + adapterFileName;
    if (QFileInfo(path).isFile())
        adapterPath_ = path;
}

// Blocks still on the queue find the controller gone and stop.
MediaPlaybackController::~MediaPlaybackController()
{
    *alive_ = false;
}

void MediaPlaybackController::log(const QString& message) const
{
    mediaLog().info(message);
}

void MediaPlaybackController::pauseIfPlaying()
{
    const qint64 g = ++generation_;
    newestIsPause_ = true;
    const auto alive = alive_;
    queue_->async([this, g, alive] {
        if (!*alive)
            return;
        const std::optional<QString> status = runAdapter(QStringLiteral("status"));
        if (!status || !saysPlaying(*status)) {
            log(QStringLiteral("nothing playing"));
            return;
        }
        platform_.dispatch().async([this, g, alive] {
            if (!*alive || generation_ != g)
                return;  // a newer request came
            queue_->async([this, g, alive] {
                if (!*alive || !runAdapter(QStringLiteral("pause")))
                    return;
                log(QStringLiteral("paused Now Playing app"));
                platform_.dispatch().async([this, g, alive] {
                    if (*alive)
                        pauseLanded(g);
                });
            });
        });
    });
}

void MediaPlaybackController::pauseLanded(qint64 g)
{
    if (generation_ == g) {
        pausedByUs_ = true;
        return;
    }
    // A newer pause (quick dim pressed again) wants the media paused: keep it, and let a later
    // resume undo it. Only a resume as the newest request undoes this pause at once.
    if (newestIsPause_) {
        pausedByUs_ = true;
        return;
    }
    log(QStringLiteral("pause landed after exit — resuming"));
    const auto alive = alive_;
    queue_->async([this, alive] {
        if (*alive)
            runAdapter(QStringLiteral("play"));
    });
}

void MediaPlaybackController::resumeIfPausedByUs()
{
    ++generation_;
    newestIsPause_ = false;
    if (!pausedByUs_)
        return;
    pausedByUs_ = false;
    const auto alive = alive_;
    queue_->async([this, alive] {
        if (*alive && runAdapter(QStringLiteral("play")))
            log(QStringLiteral("resumed Now Playing app"));
    });
}

std::optional<QString> MediaPlaybackController::runAdapter(const QString& command)
{
    if (!adapterPath_) {
        log(QStringLiteral("adapter dylib missing from bundle"));
        return std::nullopt;
    }
    ChildProcesses& processes = platform_.childProcesses();
    ProcessConfig config;
    config.executable = perlPath;
    config.arguments = {QStringLiteral("-e"), loaderScript, *adapterPath_};
    QProcessEnvironment env = processes.processEnvironment();
    env.insert(QStringLiteral("MR_CMD"), command);
    config.environment = env;
    config.captureOutput = true;

    // Both pipes are drained together, so a chatty standard error cannot stall the child.
    const ProcessResult result = processes.run(config, runTimeLimit);
    if (!result.started) {
        log(QStringLiteral("failed to launch adapter: ") + result.startError);
        return std::nullopt;
    }
    if (!result.crashed && !result.timedOut && result.exitStatus == 0)
        return utf8OrEmpty(result.standardOutput);

    // Killed at the limit or by a signal: reported as the shell does, 128 + the signal.
    int status = result.exitStatus;
    if (result.crashed || result.timedOut)
        status = 128 + (result.exitStatus > 0 ? result.exitStatus : 9);
    log(QStringLiteral("adapter %1 failed (%2): %3")
            .arg(command)
            .arg(status)
            .arg(utf8OrEmpty(result.standardError).trimmed()));
    return std::nullopt;
}

}  // namespace tw
