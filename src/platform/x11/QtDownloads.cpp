#include "QtDownloads.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTemporaryFile>

#include "platform/Logging.h"

namespace tw::x11 {

namespace {

class Task : public DownloadTask {
public:
    explicit Task(ThreadQueue* worker) : worker_(worker) {}
    void cancel() override
    {
        QMutexLocker lock(&mutex_);
        cancelled_ = true;
        if (reply_)
            abortOnWorker(reply_);
    }
    // Worker thread.
    void setReply(QNetworkReply* reply)
    {
        QMutexLocker lock(&mutex_);
        reply_ = reply;
        if (cancelled_)
            abortOnWorker(reply);
    }

private:
    void abortOnWorker(QNetworkReply* reply)
    {
        worker_->async([reply = QPointer<QNetworkReply>(reply)] {
            if (reply)
                reply->abort();
        });
    }

    ThreadQueue* worker_;
    QMutex mutex_;
    QPointer<QNetworkReply> reply_;
    bool cancelled_ = false;
};

QNetworkRequest requestFor(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(60000);
    return request;
}

}  // namespace

QtDownloads::QtDownloads(Dispatch& dispatch) : dispatch_(dispatch)
{
    thread_.setObjectName(QStringLiteral("downloads"));
    worker_ = new ThreadQueue;
    worker_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
}

QtDownloads::~QtDownloads()
{
    // The manager is the worker's child: both go on the worker thread as it finishes.
    thread_.quit();
    thread_.wait();
}

QNetworkAccessManager* QtDownloads::manager()
{
    if (!manager_)
        manager_ = new QNetworkAccessManager(worker_);
    return manager_;
}

std::shared_ptr<DownloadTask> QtDownloads::download(const QUrl& url, std::function<void(double)> progress,
                                                    std::function<void(const DownloadResult&)> completion)
{
    auto task = std::make_shared<Task>(worker_);
    worker_->async([this, task, url, progress, completion] {
        auto file = std::make_shared<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/tidewicket-download-XXXXXX"));
        file->setAutoRemove(false);
        if (!file->open()) {
            DownloadResult r;
            r.error = QStringLiteral("cannot create a temporary file");
            dispatch_.globalQueue(QualityOfService::Utility).async([completion, r] { completion(r); });
            return;
        }
        QNetworkReply* reply = manager()->get(requestFor(url));
        task->setReply(reply);
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, file] { file->write(reply->readAll()); });
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [progress](qint64 got, qint64 total) {
            if (progress && total > 0)
                progress(double(got) / double(total));
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, file, completion] {
            file->write(reply->readAll());
            file->close();
            DownloadResult r;
            r.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (reply->error() != QNetworkReply::NoError) {
                r.error = reply->errorString();
                file->remove();
            } else {
                r.temporaryFile = file->fileName();
            }
            reply->deleteLater();
            const QString path = file->fileName();
            dispatch_.globalQueue(QualityOfService::Utility).async([completion, r, path] {
                if (completion)
                    completion(r);
                QFile::remove(path);
            });
        });
    });
    return task;
}

std::shared_ptr<DownloadTask> QtDownloads::fetch(
    const QUrl& url, std::function<void(int, QByteArray, std::optional<QString>)> completion)
{
    auto task = std::make_shared<Task>(worker_);
    worker_->async([this, task, url, completion] {
        QNetworkReply* reply = manager()->get(requestFor(url));
        task->setReply(reply);
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, completion] {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QByteArray body = reply->readAll();
            std::optional<QString> error;
            if (reply->error() != QNetworkReply::NoError)
                error = reply->errorString();
            reply->deleteLater();
            dispatch_.async([completion, status, body, error] {
                if (completion)
                    completion(status, body, error);
            });
        });
    });
    return task;
}

}  // namespace tw::x11
