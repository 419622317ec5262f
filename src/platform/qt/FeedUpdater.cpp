#include "platform/qt/FeedUpdater.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPushButton>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrlQuery>
#include <QVersionNumber>
#include <variant>

#include "platform/common/Logging.h"
#include "platform/common/UserDefaults.h"

namespace tw {

namespace {

const Logger& log()
{
    return Logger::get(QStringLiteral("updates"));
}

constexpr qint64 kMaxFeedBytes = 64 * 1024;

// A feed address counts only when it is an HTTPS URL.
QUrl parseFeed(const QString& text)
{
    if (text.trimmed().isEmpty())
        return {};
    QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        log().error(QStringLiteral("update feed ignored, not an https address: %1").arg(text));
        return {};
    }
    return url;
}

std::variant<std::optional<FeedUpdater::Update>, QString> readFeed(const QByteArray& body, const QString& current)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return QStringLiteral("The update feed is not a JSON object.");
    const QJsonObject object = doc.object();
    const QString version = object.value(QStringLiteral("version")).toString();
    qsizetype suffix = 0;
    const QVersionNumber listed = QVersionNumber::fromString(version, &suffix);
    if (listed.isNull() || suffix != version.size())
        return QStringLiteral("The update feed lists no valid version.");
    FeedUpdater::Update update;
    update.version = version;
    update.notes = object.value(QStringLiteral("notes")).toString();
    const QUrl url(object.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    if (url.isValid() && url.scheme() == QLatin1String("https"))
        update.url = url;
    if (QVersionNumber::compare(listed, QVersionNumber::fromString(current)) <= 0)
        return std::optional<FeedUpdater::Update>();
    return std::optional<FeedUpdater::Update>(update);
}

}  // namespace

FeedUpdater::FeedUpdater(UserDefaults& defaults, QString currentVersion, QString feedURL, QObject* parent)
    : UpdaterService(parent), defaults_(defaults), currentVersion_(std::move(currentVersion)), feed_(parseFeed(feedURL))
{
}

FeedUpdater::~FeedUpdater() = default;

void FeedUpdater::addCaCertificates(const QList<QSslCertificate>& certificates)
{
    extraCAs_ += certificates;
}

void FeedUpdater::setResultPresenter(std::function<void(const CheckResult&)> presenter)
{
    presenter_ = std::move(presenter);
}

void FeedUpdater::start(FeedParameters feedParameters)
{
    if (started_)
        return;
    started_ = true;
    parameters_ = std::move(feedParameters);
    if (feed_.isEmpty())
        return;
    network_ = new QNetworkAccessManager(this);
    network_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    emit canCheckForUpdatesChanged(canCheckForUpdates());
    updateAutomaticTimer();
    if (automaticallyChecksForUpdates())
        QTimer::singleShot(0, this, [this] { check(false); });
}

bool FeedUpdater::automaticallyChecksForUpdates() const
{
    return defaults_.lenientBool(QString::fromLatin1(kAutomaticallyChecksKey));
}

void FeedUpdater::setAutomaticallyChecksForUpdates(bool on)
{
    defaults_.set(QString::fromLatin1(kAutomaticallyChecksKey), on);
    updateAutomaticTimer();
}

bool FeedUpdater::canCheckForUpdates() const
{
    return started_ && !feed_.isEmpty() && !checking_;
}

void FeedUpdater::checkForUpdates()
{
    if (canCheckForUpdates())
        check(true);
}

QUrl FeedUpdater::requestURL() const
{
    QUrl url = feed_;
    QUrlQuery query(url);
    if (parameters_) {
        for (const auto& [key, value] : parameters_())
            query.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(key)),
                               QString::fromUtf8(QUrl::toPercentEncoding(value)));
    }
    url.setQuery(query);
    return url;
}

void FeedUpdater::updateAutomaticTimer()
{
    const bool wanted = started_ && !feed_.isEmpty() && automaticallyChecksForUpdates();
    if (!wanted) {
        delete timer_;
        timer_ = nullptr;
        return;
    }
    if (timer_)
        return;
    timer_ = new QTimer(this);
    timer_->setInterval(kCheckIntervalSeconds * 1000);
    connect(timer_, &QTimer::timeout, this, [this] {
        if (canCheckForUpdates())
            check(false);
    });
    timer_->start();
}

void FeedUpdater::setChecking(bool checking)
{
    if (checking_ == checking)
        return;
    checking_ = checking;
    emit canCheckForUpdatesChanged(canCheckForUpdates());
}

void FeedUpdater::check(bool userInitiated)
{
    if (!network_ || checking_)
        return;
    QNetworkRequest request(requestURL());
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Tidewicket/%1").arg(currentVersion_));
    request.setTransferTimeout(30000);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!extraCAs_.isEmpty())
        ssl.addCaCertificates(extraCAs_);
    request.setSslConfiguration(ssl);
    setChecking(true);
    QNetworkReply* reply = network_->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxFeedBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, userInitiated] { finish(reply, userInitiated); });
}

void FeedUpdater::finish(QNetworkReply* reply, bool userInitiated)
{
    reply->deleteLater();
    CheckResult result;
    result.userInitiated = userInitiated;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) {
        result.error = reply->errorString();
    } else if (status != 200) {
        result.error = QStringLiteral("The update feed answered with status %1.").arg(status);
    } else {
        auto read = readFeed(reply->readAll(), currentVersion_);
        if (const QString* error = std::get_if<QString>(&read))
            result.error = *error;
        else
            result.update = std::get<std::optional<Update>>(read);
    }
    if (result.error)
        log().error(QStringLiteral("update check failed: %1").arg(*result.error));
    else if (result.update)
        log().info(QStringLiteral("update available: %1").arg(result.update->version));
    else
        log().info(QStringLiteral("up to date (%1)").arg(currentVersion_));
    setChecking(false);
    present(result);
    emit checkFinished(result);
}

void FeedUpdater::present(const CheckResult& result)
{
    if (presenter_) {
        presenter_(result);
        return;
    }
    if (!result.update && !result.userInitiated)
        return;
    auto* box = new QMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (result.update) {
        box->setIcon(QMessageBox::Information);
        box->setText(QStringLiteral("A new version of Tidewicket is available!"));
        box->setInformativeText(
            QStringLiteral("Tidewicket %1 is now available—you have %2.").arg(result.update->version, currentVersion_));
        if (!result.update->notes.isEmpty())
            box->setDetailedText(result.update->notes);
        if (!result.update->url.isEmpty()) {
            QPushButton* download = box->addButton(QStringLiteral("Download"), QMessageBox::AcceptRole);
            const QUrl url = result.update->url;
            connect(download, &QPushButton::clicked, box, [url] { QDesktopServices::openUrl(url); });
        }
        box->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
    } else if (result.error) {
        box->setIcon(QMessageBox::Warning);
        box->setText(QStringLiteral("Update Error!"));
        box->setInformativeText(QStringLiteral("An error occurred while checking for updates: %1").arg(*result.error));
        box->addButton(QMessageBox::Ok);
    } else {
        box->setIcon(QMessageBox::Information);
        box->setText(QStringLiteral("You’re up to date!"));
        box->setInformativeText(
            QStringLiteral("Tidewicket %1 is currently the newest version available.").arg(currentVersion_));
        box->addButton(QMessageBox::Ok);
    }
    box->open();
}

}  // namespace tw
