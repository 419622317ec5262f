#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <atomic>
#include <csignal>

#include <archive.h>
#include <archive_entry.h>

#include "X11Fixture.h"
#include "focusdim/wallpapers/WallpaperDownloadPanel.h"
#include "focusdim/wallpapers/WallpaperDownloader.h"
#include "focusdim/wallpapers/WallpaperLibrary.h"
#include "platform/common/Logging.h"

namespace tw::x11test {
namespace {

using WallpaperX11Test = X11Test;

// An HTTPS server on loopback answering every request with one response.
class TlsServer : public QTcpServer {
public:
    QByteArray response;
    QSslCertificate cert;
    QSslKey key;

protected:
    void incomingConnection(qintptr fd) override
    {
        auto* s = new QSslSocket(this);
        s->setSocketDescriptor(fd);
        s->setLocalCertificate(cert);
        s->setPrivateKey(key);
        s->startServerEncryption();
        connect(s, &QTcpSocket::readyRead, s, [this, s] {
            if (s->readAll().contains("\r\n\r\n")) {
                s->write(response);
                s->disconnectFromHost();
            }
        });
    }
};

QByteArray response(int status, const QByteArray& body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Not Found") +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

QByteArray zipWith(const QString& folder, const QByteArray& name, const QByteArray& content)
{
    const QString path = folder + QStringLiteral("/a.zip");
    struct archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open_filename(a, QFile::encodeName(path).constData());
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.constData());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, content.size());
    archive_write_header(a, e);
    archive_write_data(a, content.constData(), size_t(content.size()));
    archive_entry_free(e);
    archive_write_close(a);
    archive_write_free(a);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// A certificate for IP:127.0.0.1 that the process trusts while this lives.
struct TrustedLoopbackCertificate {
    QTemporaryDir dir;
    QSslCertificate cert;
    QSslKey key;
    QSslConfiguration saved = QSslConfiguration::defaultConfiguration();

    bool make()
    {
        const QString keyPath = dir.filePath(QStringLiteral("k.pem")), certPath = dir.filePath(QStringLiteral("c.pem"));
        if (runTool(
                QStringLiteral("openssl"),
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                 QStringLiteral("-nodes"), QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath,
                 QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                 QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")}) != 0)
            return false;
        QFile kf(keyPath), cf(certPath);
        if (!kf.open(QIODevice::ReadOnly) || !cf.open(QIODevice::ReadOnly))
            return false;
        key = QSslKey(kf.readAll(), QSsl::Rsa);
        cert = QSslCertificate(cf.readAll());
        QSslConfiguration trusting = saved;
        trusting.addCaCertificate(cert);
        QSslConfiguration::setDefaultConfiguration(trusting);
        return !key.isNull() && !cert.isNull();
    }
    ~TrustedLoopbackCertificate() { QSslConfiguration::setDefaultConfiguration(saved); }
};

}  // namespace

TEST_F(WallpaperX11Test, DownloadsOverHttpsInstallAndA404IsAnHttpError)
{
    TrustedLoopbackCertificate trust;
    ASSERT_TRUE(trust.make());
    TlsServer server;
    server.cert = trust.cert;
    server.key = trust.key;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QByteArray zip = zipWith(home_.path(), "AssetData/Loopback.HEIC", "picture-bytes");
    server.response = response(200, zip);

    LogCapture log;
    auto& downloader = WallpaperDownloader::shared(*platform_);
    const QUrl url(QStringLiteral("https://127.0.0.1:%1/asset.zip").arg(server.serverPort()));
    SystemWallpaper w{
        QStringLiteral("Loopback"),
        SystemWallpaper::Kind::nature,
        {},
        {},
        SystemWallpaper::Remote{url, QCryptographicHash::hash(zip, QCryptographicHash::Sha1), zip.size()}};
    std::optional<std::optional<QString>> result;
    downloader.download(w, [&](std::optional<QString> path) { result = path; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }, 15000));
    const QString expected = home_.path() + QStringLiteral("/data/Tidewicket/Wallpapers/Loopback.heic");
    ASSERT_EQ(*result, expected) << log.lines().join("\n").toStdString();
    QFile installed(expected);
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    EXPECT_EQ(installed.readAll(), "picture-bytes");

    server.response = response(404, "missing");
    result.reset();
    downloader.download(w, [&](std::optional<QString> path) { result = path; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }, 15000));
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("error wallpapers: downloading wallpaper 'Loopback' failed: HTTP error")))
        << log.lines().join("\n").toStdString();
    EXPECT_TRUE(downloader.failed().contains(QStringLiteral("Loopback")));
}

// The real folders: no catalogue, so nothing is fetched and no hook runs.
TEST_F(WallpaperX11Test, StandardFoldersMakeNoRequest)
{
    LogCapture log;
    bool called = false;
    WallpaperLibrary::ensureDefaultWallpaper(
        *platform_, [&](auto) { called = true; }, [&](bool) { called = true; });
    EXPECT_TRUE(waitFor([&] { return log.contains(QStringLiteral("wallpaper catalog not available")); }));
    waitFor([] { return false; }, 300);
    EXPECT_FALSE(called);
    EXPECT_TRUE(WallpaperDownloader::shared(*platform_).progress().isEmpty());
}

TEST_F(WallpaperX11Test, CardShowsAboveAFullScreenWindowWithoutTakingFocus)
{
    const auto full = helper(QStringLiteral("fullscreen"), QStringLiteral("Full Screen Helper"));
    ASSERT_NE(full.window, XCB_NONE);
    ASSERT_TRUE(activateAndWait(full.window));
    auto& card = WallpaperDownloadPanel::shared(*platform_);
    card.show(QStringLiteral("Big Sur Mountains"));
    ASSERT_TRUE(card.panel());
    const auto cardWindow = xcb_window_t(card.panel()->windowNumber());
    const auto fullFrame = probe_.topLevelOf(full.window);
    ASSERT_TRUE(fullFrame);
    ASSERT_TRUE(waitFor([&] {
        settle();
        const auto order = probe_.viewableBottomToTop();
        const auto c = std::find(order.begin(), order.end(), cardWindow);
        const auto f = std::find(order.begin(), order.end(), *fullFrame);
        return c != order.end() && f != order.end() && c > f;
    }));
    EXPECT_EQ(probe_.activeWindow(), full.window);
    const auto g = probe_.geometry(cardWindow);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width(), 332);
    EXPECT_EQ(g->top(), 60);  // below the top of the visible frame; Xvfb has no panel
    if (qEnvironmentVariableIsSet("TW_SCREENSHOT"))
        runTool(QStringLiteral("import"),
                {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-display"), processDisplay().name(),
                 qEnvironmentVariable("TW_SCREENSHOT")});
    card.hide(0);
    EXPECT_TRUE(waitFor([&] {
        settle();
        return !card.panel();
    }));
}

}  // namespace tw::x11test

namespace tw::x11test {

// A full disk (here a file-size limit) ends the download with an error, never a short file.
TEST_F(WallpaperX11Test, ShortWritesFailTheDownload)
{
    TrustedLoopbackCertificate trust;
    ASSERT_TRUE(trust.make());
    TlsServer server;
    server.cert = trust.cert;
    server.key = trust.key;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    server.response = response(200, QByteArray(400000, 'z'));

    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    struct Result {
        std::atomic<bool> done{false};
        DownloadResult r;
    };
    auto result = std::make_shared<Result>();
    platform_->downloads().download(QUrl(QStringLiteral("https://127.0.0.1:%1/big.zip").arg(server.serverPort())),
                                    nullptr, [result](const DownloadResult& r) {
                                        result->r = r;
                                        result->done = true;
                                    });
    const bool done = waitFor([&] { return result->done.load(); }, 15000);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(done);
    EXPECT_TRUE(result->r.error);
    EXPECT_FALSE(result->r.temporaryFile);
}

}  // namespace tw::x11test
