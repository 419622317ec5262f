#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace tw {

class Queue;

struct DownloadResult {
    std::optional<QString> temporaryFile;  // removed when the completion returns
    int httpStatus = 0;                    // 0 when no response
    std::optional<QString> error;
};

// The error of a fetch whose body is longer than it allowed (the same text on every backend).
inline QString tooLargeError(qint64 maxBytes)
{
    return QStringLiteral("The answer is longer than %1 bytes.").arg(maxBytes);
}

class DownloadTask {
public:
    virtual ~DownloadTask() = default;
    virtual void cancel() = 0;
};

class Downloads {
public:
    virtual ~Downloads() = default;
    // Progress (fraction 0..1) may arrive on any thread; the completion runs on a background queue
    // of the download. The file is removed when the completion returns.
    virtual std::shared_ptr<DownloadTask> download(const QUrl& url, std::function<void(double)> progress,
                                                   std::function<void(const DownloadResult&)> completion) = 0;
    // A GET whose body is returned in memory; the completion runs on the main queue. A body longer
    // than `maxBytes` ends the request with an error and no body.
    virtual std::shared_ptr<DownloadTask> fetch(
        const QUrl& url, qint64 maxBytes,
        std::function<void(int httpStatus, QByteArray body, std::optional<QString> error)> completion) = 0;
};

}  // namespace tw
