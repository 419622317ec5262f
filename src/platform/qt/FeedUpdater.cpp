#include "platform/qt/FeedUpdater.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QUrlQuery>
#include <QVersionNumber>
#include <variant>

#include "platform/Dispatch.h"
#include "platform/Downloads.h"
#include "platform/Tray.h"
#include "platform/Workspace.h"
#include "platform/common/Logging.h"
#include "platform/common/UserDefaults.h"

namespace tw {

namespace {

const Logger& log()
{
    return Logger::get(QStringLiteral("updates"));
}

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

FeedUpdater::FeedUpdater(Services services, QString currentVersion, QString feedURL, QObject* parent)
    : UpdaterService(parent), services_(services), currentVersion_(std::move(currentVersion)), feed_(parseFeed(feedURL))
{
}

FeedUpdater::~FeedUpdater()
{
    if (request_)
        request_->cancel();
}

void FeedUpdater::start(FeedParameters feedParameters)
{
    if (started_)
        return;
    started_ = true;
    parameters_ = std::move(feedParameters);
    if (feed_.isEmpty())
        return;
    emit canCheckForUpdatesChanged(canCheckForUpdates());
    updateAutomaticTimer();
    if (automaticallyChecksForUpdates()) {
        QPointer<FeedUpdater> self(this);
        services_.dispatch.async([self] {
            if (self)
                self->check(false);
        });
    }
}

bool FeedUpdater::automaticallyChecksForUpdates() const
{
    return services_.defaults.lenientBool(QString::fromLatin1(kAutomaticallyChecksKey));
}

void FeedUpdater::setAutomaticallyChecksForUpdates(bool on)
{
    services_.defaults.set(QString::fromLatin1(kAutomaticallyChecksKey), on);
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
        timer_.reset();
        return;
    }
    if (timer_)
        return;
    // A daily check need not be punctual: a minute of tolerance lets the wake-up coalesce.
    QPointer<FeedUpdater> self(this);
    timer_ = services_.dispatch.every(kCheckIntervalSeconds, 60, [self] {
        if (self && self->canCheckForUpdates())
            self->check(false);
    });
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
    if (!started_ || feed_.isEmpty() || checking_)
        return;
    setChecking(true);
    QPointer<FeedUpdater> self(this);
    request_ = services_.downloads.fetch(
        requestURL(), kMaxFeedBytes, [self, userInitiated](int status, QByteArray body, std::optional<QString> error) {
            if (self)
                self->finish(status, body, error, userInitiated);
        });
}

void FeedUpdater::finish(int status, const QByteArray& body, const std::optional<QString>& error, bool userInitiated)
{
    request_.reset();
    CheckResult result;
    result.userInitiated = userInitiated;
    if (error) {
        result.error = *error;
    } else if (status != 200) {
        result.error = QStringLiteral("The update feed answered with status %1.").arg(status);
    } else {
        auto read = readFeed(body, currentVersion_);
        if (const QString* readError = std::get_if<QString>(&read))
            result.error = *readError;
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
    if (!result.update && !result.userInitiated)
        return;
    AlertConfig alert;
    if (result.update) {
        alert.style = AlertConfig::Style::Informational;
        alert.title = QStringLiteral("A new version of Tidewicket is available!");
        alert.informativeText =
            QStringLiteral("Tidewicket %1 is now available—you have %2.").arg(result.update->version, currentVersion_);
        if (!result.update->notes.isEmpty())
            alert.informativeText += QStringLiteral("\n\n") + result.update->notes;
        const QUrl url = result.update->url;
        if (url.isEmpty()) {
            alert.buttons = {QStringLiteral("Later")};
            services_.dialogs.alert(alert, nullptr, nullptr);
            return;
        }
        alert.buttons = {QStringLiteral("Download"), QStringLiteral("Later")};
        Workspace& workspace = services_.workspace;
        services_.dialogs.alert(alert, nullptr, [&workspace, url](int button) {
            if (button == 0)
                workspace.openURL(url.toString());
        });
        return;
    }
    if (result.error) {
        alert.style = AlertConfig::Style::Warning;
        alert.title = QStringLiteral("Update Error!");
        alert.informativeText = QStringLiteral("An error occurred while checking for updates: %1").arg(*result.error);
    } else {
        alert.style = AlertConfig::Style::Informational;
        alert.title = QStringLiteral("You’re up to date!");
        alert.informativeText =
            QStringLiteral("Tidewicket %1 is currently the newest version available.").arg(currentVersion_);
    }
    alert.buttons = {QStringLiteral("OK")};
    services_.dialogs.alert(alert, nullptr, nullptr);
}

}  // namespace tw
