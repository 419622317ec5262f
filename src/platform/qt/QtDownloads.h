#pragma once

#include <QObject>
#include <QThread>
#include <memory>

#include "platform/qt/QtDispatch.h"
#include "platform/Dispatch.h"
#include "platform/Downloads.h"

class QNetworkAccessManager;

namespace tw::x11 {

// Downloads with QNetworkAccessManager on a worker thread, streamed to a temporary file.
class QtDownloads : public Downloads {
public:
    explicit QtDownloads(Dispatch& dispatch);
    ~QtDownloads() override;

    std::shared_ptr<DownloadTask> download(const QUrl& url, std::function<void(double)> progress,
                                           std::function<void(const DownloadResult&)> completion) override;
    std::shared_ptr<DownloadTask> fetch(
        const QUrl& url, std::function<void(int, QByteArray, std::optional<QString>)> completion) override;

private:
    QNetworkAccessManager* manager();

    Dispatch& dispatch_;
    QThread thread_;
    ThreadQueue* worker_ = nullptr;             // lives on the worker thread
    QNetworkAccessManager* manager_ = nullptr;  // lives on the worker thread
};

}  // namespace tw::x11
