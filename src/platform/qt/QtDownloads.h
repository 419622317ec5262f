#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QSslCertificate>
#include <QThread>
#include <memory>

#include "platform/Dispatch.h"
#include "platform/Downloads.h"
#include "platform/qt/QtDispatch.h"

class QNetworkAccessManager;
class QNetworkRequest;

namespace tw::x11 {

// Downloads with QNetworkAccessManager on a worker thread, streamed to a temporary file.
class QtDownloads : public Downloads {
public:
    explicit QtDownloads(Dispatch& dispatch);
    ~QtDownloads() override;

    std::shared_ptr<DownloadTask> download(const QUrl& url, std::function<void(double)> progress,
                                           std::function<void(const DownloadResult&)> completion) override;
    std::shared_ptr<DownloadTask> fetch(
        const QUrl& url, qint64 maxBytes,
        std::function<void(int, QByteArray, std::optional<QString>)> completion) override;

    // Authorities trusted besides the system's, for requests made from now on (tests run their
    // own).
    void addCaCertificates(const QList<QSslCertificate>& certificates);

private:
    QNetworkAccessManager* manager();
    QNetworkRequest requestFor(const QUrl& url) const;

    Dispatch& dispatch_;
    QThread thread_;
    ThreadQueue* worker_ = nullptr;             // lives on the worker thread
    QNetworkAccessManager* manager_ = nullptr;  // lives on the worker thread
    mutable QMutex caMutex_;
    QList<QSslCertificate> extraCAs_;
};

}  // namespace tw::x11
