#pragma once

#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

#include "platform/Updater.h"

namespace tw {

class Dialogs;
class Dispatch;
class DownloadTask;
class Downloads;
class RepeatingTimer;
class UserDefaults;
class Workspace;

// A small update-feed checker.
//
// The feed is one HTTPS address (the build setting TW_UPDATE_FEED_URL; empty turns checks off).
// Each check is a GET of that address with the feed parameters added as query items (so
// "?id=<install ID>"), TLS verified, through the platform's downloads. The answer is a JSON object
// of at most 64 KB:
//
//   {"version": "1.2.0", "url": "https://example.org/tidewicket-1.2.0.tar.gz", "notes": "..."}
//
// "version" (dotted numbers) is required; "url" (https only) and "notes" are optional. When the
// listed version is newer than the running one, an alert says so and offers the download.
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

    static constexpr qint64 kMaxFeedBytes = 64 * 1024;

    struct Services {
        UserDefaults& defaults;
        Dispatch& dispatch;
        Downloads& downloads;
        Dialogs& dialogs;
        Workspace& workspace;  // opens the download page
    };

    FeedUpdater(Services services, QString currentVersion, QString feedURL = QStringLiteral(TW_UPDATE_FEED_URL),
                QObject* parent = nullptr);
    ~FeedUpdater() override;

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
    void finish(int status, const QByteArray& body, const std::optional<QString>& error, bool userInitiated);
    void setChecking(bool checking);
    void updateAutomaticTimer();
    // An alert for a newer version; for a check the user asked for, also "up to date" and errors.
    void present(const CheckResult& result);

    Services services_;
    QString currentVersion_;
    QUrl feed_;
    FeedParameters parameters_;
    bool started_ = false;
    bool checking_ = false;
    std::shared_ptr<DownloadTask> request_;
    std::unique_ptr<RepeatingTimer> timer_;
};

}  // namespace tw
