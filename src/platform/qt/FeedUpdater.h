#pragma once

#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Updater.h"

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace tw {

class UserDefaults;

// A small update-feed checker.
//
// The feed is one HTTPS address (the build setting TW_UPDATE_FEED_URL; empty turns checks off).
// Each check is a GET of that address with the feed parameters added as query items (so
// "?id=<install ID>"), TLS verified. The answer is a JSON object:
//
//   {"version": "1.2.0", "url": "https://example.org/tidewicket-1.2.0.tar.gz", "notes": "..."}
//
// "version" (dotted numbers) is required; "url" (https only) and "notes" are optional. When the
// listed version is newer than the running one, a dialog says so and offers the download.
// The automatic-check preference is "tidewicket.updater.automaticallyChecks" in the user
// defaults (off when absent); with it on, a check runs at start and once a day.
class FeedUpdater : public UpdaterService {
    Q_OBJECT
public:
    static constexpr const char* kAutomaticallyChecksKey = "tidewicket.updater.automaticallyChecks";
    static constexpr int kCheckIntervalSeconds = 24 * 60 * 60;

    struct Update {
        QString version;
        QUrl url;
        QString notes;
    };
    struct CheckResult {
        bool userInitiated = false;
        std::optional<Update> update;  // set when the feed lists a newer version
        std::optional<QString> error;  // the request or the answer failed
    };

    FeedUpdater(UserDefaults& defaults, QString currentVersion, QString feedURL = QStringLiteral(TW_UPDATE_FEED_URL),
                QObject* parent = nullptr);
    ~FeedUpdater() override;

    // Certificates trusted besides the system's (tests use their own authority).
    void addCaCertificates(const QList<QSslCertificate>& certificates);
    // Replaces the dialogs (tests). The default shows a message box for a newer version, and for a
    // check the user asked for, also "up to date" and errors.
    void setResultPresenter(std::function<void(const CheckResult&)> presenter);

    // UpdaterService
    void start(FeedParameters feedParameters) override;
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool on) override;
    bool canCheckForUpdates() const override;
    void checkForUpdates() override;

    const QUrl& feedURL() const { return feed_; }
    // The request the next check makes (for tests and logs).
    QUrl requestURL() const;

signals:
    void checkFinished(const tw::FeedUpdater::CheckResult& result);

private:
    void check(bool userInitiated);
    void finish(QNetworkReply* reply, bool userInitiated);
    void setChecking(bool checking);
    void updateAutomaticTimer();
    void present(const CheckResult& result);

    UserDefaults& defaults_;
    QString currentVersion_;
    QUrl feed_;
    FeedParameters parameters_;
    bool started_ = false;
    bool checking_ = false;
    QList<QSslCertificate> extraCAs_;
    std::function<void(const CheckResult&)> presenter_;
    QNetworkAccessManager* network_ = nullptr;
    QTimer* timer_ = nullptr;
};

}  // namespace tw
