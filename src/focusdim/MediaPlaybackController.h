#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

namespace tw {

class Platform;
class Queue;

// Pauses what is playing when quick dim begins and resumes it when quick dim ends, only when we
// paused it. The work is done by the media adapter library, loaded by perl in a child process,
// one command per run, on one serial queue. A generation counter voids answers that come late.
class MediaPlaybackController : public QObject {
    Q_OBJECT
public:
    static inline const QString perlPath = QStringLiteral("/usr/bin/perl");
    static inline const QString loaderScript =
        QStringLiteral("use DynaLoader; DynaLoader::dl_load_file($ARGV[0], 0) or die DynaLoader::dl_error(); sleep 5;");
    static inline const QString adapterFileName = QStringLiteral("libMediaRemoteAdapter.so");
    static constexpr double runTimeLimit = 15;  // seconds; a run that hangs is killed

    static MediaPlaybackController& shared(Platform& p);
    explicit MediaPlaybackController(Platform& platform, QObject* parent = nullptr);
    ~MediaPlaybackController() override;

    // Main thread; both return at once.
    void pauseIfPlaying();
    void resumeIfPausedByUs();

    // On the queue: the adapter's standard output, or nothing on any failure.
    std::optional<QString> runAdapter(const QString& command);
    void log(const QString& message) const;

    bool pausedByUs() const { return pausedByUs_; }
    qint64 generation() const { return generation_; }
    const std::optional<QString>& adapterPath() const { return adapterPath_; }
    Queue& queue() const { return *queue_; }

private:
    // Runs on the main queue: a pause chain after a successful "pause".
    void pauseLanded(qint64 generation);

    Platform& platform_;
    std::shared_ptr<Queue> queue_;
    bool pausedByUs_ = false;
    qint64 generation_ = 0;
    // Whether the newest request is a pause (a stale pause then keeps its effect).
    bool newestIsPause_ = false;
    std::optional<QString> adapterPath_;
    std::shared_ptr<std::atomic<bool>> alive_;
};

}  // namespace tw
