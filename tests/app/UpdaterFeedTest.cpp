#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QUrlQuery>

#include "app/Updater.h"
#include "platform/qt/FeedUpdater.h"
#include "platform/qt/QtDispatch.h"
#include "platform/qt/QtDownloads.h"
#include "platform/sim/SimPlatform.h"

using namespace tw;

namespace {

FeedUpdater::Services servicesOf(sim::SimPlatform& sim, Downloads& downloads)
{
    return {sim.userDefaults(), sim.dispatch(), downloads, sim.dialogs(), sim.workspace()};
}

// A self-signed certificate for 127.0.0.1, made for the test run.
struct TestCertificate {
    QTemporaryDir dir;
    QSslCertificate certificate;
    QSslKey key;

    bool make()
    {
        const QString cert = dir.filePath(QStringLiteral("cert.pem"));
        const QString keyPath = dir.filePath(QStringLiteral("key.pem"));
        const int status = QProcess::execute(
            QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
             QStringLiteral("-nodes"), QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), cert,
             QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
             QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
        if (status != 0)
            return false;
        QFile c(cert), k(keyPath);
        if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly))
            return false;
        certificate = QSslCertificate(&c, QSsl::Pem);
        key = QSslKey(&k, QSsl::Rsa, QSsl::Pem);
        return !certificate.isNull() && !key.isNull();
    }
};

// An HTTPS server on loopback that answers every GET with one body and records the requests.
class FeedServer : public QObject {
public:
    FeedServer(const TestCertificate& cert)
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(cert.certificate);
        config.setPrivateKey(cert.key);
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        server_.setSslConfiguration(config);
        connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                serve(socket);
        });
    }
    bool listen() { return server_.listen(QHostAddress::LocalHost); }
    QString url(const QString& path = QStringLiteral("/feed.json")) const
    {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }

    QByteArray body = R"({"version": "1.2.0", "url": "https://example.org/tidewicket-1.2.0.tar.gz"})";
    int status = 200;
    QByteArray location;   // sent with the answer when set
    QList<QUrl> requests;  // path and query as received

private:
    void serve(QTcpSocket* socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            if (!buffer->contains("\r\n\r\n"))
                return;
            const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
            if (requestLine.size() >= 2 && requestLine[0] == "GET")
                requests << QUrl(QString::fromLatin1(requestLine[1]));
            QByteArray response =
                "HTTP/1.1 " + QByteArray::number(status) + " OK\r\nContent-Type: application/json\r\n";
            if (!location.isEmpty())
                response += "Location: " + location + "\r\n";
            response += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            socket->write(response);
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QSslServer server_;
};

class UpdaterFeedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QSslSocket::supportsSsl())
            GTEST_SKIP() << "no TLS backend";
        ASSERT_TRUE(cert.make()) << "openssl could not make a test certificate";
        server = std::make_unique<FeedServer>(cert);
        ASSERT_TRUE(server->listen());
    }

    // The simulated desktop's defaults, clock and dialogs over real downloads, whose completions
    // come back through a real main queue.
    std::unique_ptr<FeedUpdater> makeUpdater(const QString& version = QStringLiteral("1.0.0"), bool trustTestCA = true)
    {
        downloads = std::make_unique<x11::QtDownloads>(mainQueue);
        if (trustTestCA)
            downloads->addCaCertificates({cert.certificate});
        return std::make_unique<FeedUpdater>(servicesOf(sim, *downloads), version, server->url());
    }

    // Runs one check the user asked for and returns its result.
    FeedUpdater::CheckResult checkOnce(FeedUpdater& updater)
    {
        QSignalSpy finished(&updater, &FeedUpdater::checkFinished);
        updater.checkForUpdates();
        EXPECT_TRUE(finished.wait(15000));
        return finished.isEmpty() ? FeedUpdater::CheckResult{}
                                  : finished.first().first().value<FeedUpdater::CheckResult>();
    }

    sim::SimPlatform sim;
    x11::QtDispatch mainQueue;
    std::unique_ptr<x11::QtDownloads> downloads;
    TestCertificate cert;
    std::unique_ptr<FeedServer> server;
};

TEST_F(UpdaterFeedTest, EveryRequestCarriesTheSameInstallID)
{
    std::unique_ptr<FeedUpdater> feed = makeUpdater();
    Updater updater(sim, *feed);
    EXPECT_TRUE(updater.canCheckForUpdates());

    updater.checkForUpdates();
    QSignalSpy finished(feed.get(), &FeedUpdater::checkFinished);
    ASSERT_TRUE(finished.wait(15000));
    updater.checkForUpdates();
    ASSERT_TRUE(finished.wait(15000));

    ASSERT_EQ(server->requests.size(), 2);
    const QString stored = sim.userDefaults().stringValue(QStringLiteral("tidewicket.installID")).value_or(QString());
    ASSERT_FALSE(stored.isEmpty());
    for (const QUrl& request : server->requests) {
        EXPECT_EQ(request.path(), QStringLiteral("/feed.json"));
        EXPECT_EQ(QUrlQuery(request).queryItemValue(QStringLiteral("id")), stored);
    }
    const QList<AlertConfig> alerts = sim.shownAlerts();
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_EQ(alerts[0].title, QStringLiteral("A new version of Tidewicket is available!"));
    EXPECT_EQ(alerts[0].informativeText, QStringLiteral("Tidewicket 1.2.0 is now available—you have 1.0.0."));
    EXPECT_EQ(alerts[0].buttons, (QStringList{QStringLiteral("Download"), QStringLiteral("Later")}));
}

TEST_F(UpdaterFeedTest, DownloadOpensTheListedPageAndLaterDoesNot)
{
    std::unique_ptr<FeedUpdater> feed = makeUpdater();
    feed->start([] { return QList<QPair<QString, QString>>{}; });
    sim.answerNextAlert(1);
    checkOnce(*feed);
    sim.runPending();
    EXPECT_TRUE(sim.openedURLs().isEmpty());
    sim.answerNextAlert(0);
    checkOnce(*feed);
    sim.runPending();
    EXPECT_EQ(sim.openedURLs(), QStringList{QStringLiteral("https://example.org/tidewicket-1.2.0.tar.gz")});
}

// The first automatic check comes at start, the next a day later on the platform's clock.
TEST_F(UpdaterFeedTest, AutomaticChecksRunAtStartAndDaily)
{
    server->body = R"({"version": "1.0.0"})";
    std::unique_ptr<FeedUpdater> feed = makeUpdater();
    feed->setAutomaticallyChecksForUpdates(true);
    QSignalSpy finished(feed.get(), &FeedUpdater::checkFinished);
    feed->start([] { return QList<QPair<QString, QString>>{}; });
    sim.runPending();
    ASSERT_TRUE(finished.wait(15000));
    EXPECT_FALSE(finished.last().first().value<FeedUpdater::CheckResult>().userInitiated);
    sim.advance(FeedUpdater::kCheckIntervalSeconds - 120);
    EXPECT_FALSE(finished.wait(200));
    sim.advance(180);
    ASSERT_TRUE(finished.wait(15000));
    EXPECT_EQ(server->requests.size(), 2);
    EXPECT_TRUE(sim.shownAlerts().isEmpty()) << "an automatic check that finds nothing stays quiet";

    feed->setAutomaticallyChecksForUpdates(false);
    sim.advance(2 * FeedUpdater::kCheckIntervalSeconds);
    EXPECT_FALSE(finished.wait(200));
    EXPECT_EQ(server->requests.size(), 2);
}

TEST_F(UpdaterFeedTest, FeedAnswersAgainstTheRunningVersion)
{
    struct Case {
        const char* name;
        QString running;
        QByteArray body;
        int status;
        bool update;
        bool error;
    };
    const QList<Case> cases{
        {"newer", "1.0.0", R"({"version": "1.0.1"})", 200, true, false},
        {"same", "1.2.0", R"({"version": "1.2.0"})", 200, false, false},
        {"older", "2.0.0", R"({"version": "1.9.9"})", 200, false, false},
        {"numeric order", "1.9.0", R"({"version": "1.10.0"})", 200, true, false},
        {"no version", "1.0.0", R"({"url": "https://example.org/x"})", 200, false, true},
        {"not json", "1.0.0", "<html></html>", 200, false, true},
        {"server error", "1.0.0", R"({"version": "9.0.0"})", 500, false, true},
        {"over 64 KB", "1.0.0", R"({"version": "9.0.0", "notes": ")" + QByteArray(70000, 'x') + R"("})", 200, false,
         true},
    };
    for (const Case& c : cases) {
        server->body = c.body;
        server->status = c.status;
        std::unique_ptr<FeedUpdater> feed = makeUpdater(c.running);
        feed->start([] { return QList<QPair<QString, QString>>{{QStringLiteral("id"), QStringLiteral("X")}}; });
        const FeedUpdater::CheckResult result = checkOnce(*feed);
        EXPECT_EQ(result.update.has_value(), c.update) << c.name;
        EXPECT_EQ(result.error.has_value(), c.error) << c.name;
        EXPECT_TRUE(result.userInitiated) << c.name;
        EXPECT_TRUE(feed->canCheckForUpdates()) << c.name;
    }
}

TEST_F(UpdaterFeedTest, AnUntrustedCertificateFailsTheCheck)
{
    std::unique_ptr<FeedUpdater> feed = makeUpdater(QStringLiteral("1.0.0"), /*trustTestCA=*/false);
    feed->start([] { return QList<QPair<QString, QString>>{}; });
    const FeedUpdater::CheckResult result = checkOnce(*feed);
    EXPECT_TRUE(result.error.has_value());
    EXPECT_FALSE(result.update.has_value());
    EXPECT_TRUE(server->requests.isEmpty());
}

TEST_F(UpdaterFeedTest, ARedirectToPlainHttpFailsTheCheck)
{
    server->status = 302;
    server->location = server->url().replace(QStringLiteral("https:"), QStringLiteral("http:")).toLatin1();
    std::unique_ptr<FeedUpdater> feed = makeUpdater();
    feed->start([] { return QList<QPair<QString, QString>>{}; });
    const FeedUpdater::CheckResult result = checkOnce(*feed);
    EXPECT_TRUE(result.error.has_value());
    EXPECT_EQ(server->requests.size(), 1);
}

TEST_F(UpdaterFeedTest, CannotCheckWhileACheckRuns)
{
    std::unique_ptr<FeedUpdater> feed = makeUpdater();
    QList<bool> states;
    QObject::connect(feed.get(), &UpdaterService::canCheckForUpdatesChanged, [&](bool can) { states << can; });
    feed->start([] { return QList<QPair<QString, QString>>{}; });
    QSignalSpy finished(feed.get(), &FeedUpdater::checkFinished);
    feed->checkForUpdates();
    EXPECT_FALSE(feed->canCheckForUpdates());
    feed->checkForUpdates();  // ignored while busy
    ASSERT_TRUE(finished.wait(15000));
    EXPECT_TRUE(feed->canCheckForUpdates());
    EXPECT_EQ(states, (QList<bool>{true, false, true}));
    EXPECT_EQ(server->requests.size(), 1);
}

TEST(FeedUpdaterConfigTest, WithoutAnHttpsFeedNothingCanBeChecked)
{
    sim::SimPlatform sim;
    for (const QString& address : {QString(), QStringLiteral("http://127.0.0.1:9/feed.json"),
                                   QStringLiteral("not a url"), QStringLiteral("file:///etc/passwd")}) {
        FeedUpdater feed(servicesOf(sim, sim.downloads()), QStringLiteral("1.0.0"), address);
        Updater updater(sim, feed);
        EXPECT_FALSE(updater.canCheckForUpdates()) << address.toStdString();
        updater.checkForUpdates();
        sim.runPending();
    }
    EXPECT_TRUE(sim.requestedDownloads().isEmpty());
    EXPECT_TRUE(sim.shownAlerts().isEmpty());
}

TEST(FeedUpdaterConfigTest, AutomaticCheckPreferenceLivesInTheUserDefaults)
{
    sim::SimPlatform sim;
    const QString key = QStringLiteral("tidewicket.updater.automaticallyChecks");
    {
        FeedUpdater feed(servicesOf(sim, sim.downloads()), QStringLiteral("1.0.0"), QString());
        EXPECT_FALSE(feed.automaticallyChecksForUpdates());
        Updater updater(sim, feed);
        updater.setAutomaticallyChecksForUpdates(true);
        EXPECT_EQ(sim.userDefaults().boolValue(key), true);
    }
    // The next launch reads it back.
    FeedUpdater again(servicesOf(sim, sim.downloads()), QStringLiteral("1.0.0"), QString());
    Updater updater(sim, again);
    EXPECT_TRUE(updater.automaticallyChecksForUpdates());
}

}  // namespace
