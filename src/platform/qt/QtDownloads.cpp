#include "platform/qt/QtDownloads.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryFile>

#include "platform/common/Logging.h"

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

// Qt reports 4xx and 5xx answers as errors; for us a response with a status is no error, and the
// caller judges the status.
bool isStatusError(QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const int code = int(reply->error());
    return status != 0 && ((code >= 201 && code <= 299) || (code >= 401 && code <= 499));
}

std::optional<QString> transportError(QNetworkReply* reply)
{
    if (reply->error() == QNetworkReply::NoError || isStatusError(reply))
        return std::nullopt;
    return reply->errorString();
}

}  // namespace

// Redirects never go from https to http; TLS peers are always verified.
QNetworkRequest QtDownloads::requestFor(const QUrl& url) const
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(60000);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    {
        QMutexLocker lock(&caMutex_);
        if (!extraCAs_.isEmpty())
            ssl.addCaCertificates(extraCAs_);
    }
    request.setSslConfiguration(ssl);
    return request;
}

void QtDownloads::addCaCertificates(const QList<QSslCertificate>& certificates)
{
    QMutexLocker lock(&caMutex_);
    extraCAs_ += certificates;
}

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
        // A short write (a full disk) ends the download with an error, never a truncated success.
        auto writeError = std::make_shared<std::optional<QString>>();
        auto store = [reply, file, writeError] {
            const QByteArray chunk = reply->readAll();
            if (*writeError || chunk.isEmpty())
                return;
            if (file->write(chunk) != chunk.size()) {
                *writeError = file->errorString();
                reply->abort();
            }
        };
        QObject::connect(reply, &QNetworkReply::readyRead, reply, store);
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [progress](qint64 got, qint64 total) {
            if (progress && total > 0)
                progress(double(got) / double(total));
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, file, completion, store, writeError] {
            store();
            if (!*writeError && !file->flush())
                *writeError = file->errorString();
            file->close();
            DownloadResult r;
            r.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (*writeError)
                r.error = *writeError;
            else
                r.error = transportError(reply);
            if (r.error) {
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
    const QUrl& url, qint64 maxBytes, std::function<void(int, QByteArray, std::optional<QString>)> completion)
{
    auto task = std::make_shared<Task>(worker_);
    worker_->async([this, task, url, maxBytes, completion] {
        QNetworkReply* reply = manager()->get(requestFor(url));
        task->setReply(reply);
        // The body is kept in memory: a longer one stops the transfer as soon as it shows.
        auto tooLarge = std::make_shared<bool>(false);
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [reply, maxBytes, tooLarge](qint64 got, qint64 total) {
                             if (!*tooLarge && (got > maxBytes || total > maxBytes)) {
                                 *tooLarge = true;
                                 reply->abort();
                             }
                         });
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, maxBytes, tooLarge, completion] {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            QByteArray body = reply->readAll();
            std::optional<QString> error = transportError(reply);
            if (*tooLarge || body.size() > maxBytes) {
                body.clear();
                error = tooLargeError(maxBytes);
            }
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
