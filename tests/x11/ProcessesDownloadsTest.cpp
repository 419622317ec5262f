#include <gtest/gtest.h>

#include <unistd.h>
#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <atomic>

#include "X11Fixture.h"

namespace tw::x11test {
namespace {

using ProcessTest = X11Test;

ProcessConfig shell(const QString& script)
{
    ProcessConfig config;
    config.executable = QStringLiteral("/bin/sh");
    config.arguments = {QStringLiteral("-c"), script};
    return config;
}

TEST_F(ProcessTest, BothPipesAreDrainedTogetherAndTheTimeLimitKills)
{
    auto& cp = platform_->childProcesses();
    // Each stream alone fills a pipe many times over: reading one after the other would hang.
    const ProcessResult big =
        cp.run(shell(QStringLiteral(
                   "i=0; while [ $i -lt 2000 ]; do echo out-line-$i; echo err-line-$i >&2; i=$((i+1)); done; "
                   "head -c 300000 /dev/zero | tr '\\0' o; head -c 300000 /dev/zero | tr '\\0' e >&2; exit 3")),
               30);
    EXPECT_TRUE(big.started);
    EXPECT_EQ(big.exitStatus, 3);
    EXPECT_FALSE(big.timedOut);
    EXPECT_TRUE(big.standardOutput.contains("out-line-1999"));
    EXPECT_TRUE(big.standardError.contains("err-line-1999"));
    EXPECT_GT(big.standardOutput.size(), 300000);
    EXPECT_GT(big.standardError.size(), 300000);

    const ProcessResult slow = cp.run(shell(QStringLiteral("echo started; exec sleep 30")), 0.3);
    EXPECT_TRUE(slow.timedOut);
    EXPECT_TRUE(slow.crashed);
    EXPECT_EQ(slow.standardOutput, QByteArray("started\n"));

    ProcessConfig missing;
    missing.executable = QStringLiteral("/nonexistent/tool");
    const ProcessResult none = cp.run(missing, 5);
    EXPECT_FALSE(none.started);
    EXPECT_FALSE(none.startError.isEmpty());

    // Arguments reach the program as they are: no shell in between.
    ProcessConfig echo;
    echo.executable = QStringLiteral("/bin/echo");
    echo.arguments = {QStringLiteral("$HOME; rm -rf /"), QStringLiteral("`x`")};
    EXPECT_EQ(cp.run(echo, 5).standardOutput, QByteArray("$HOME; rm -rf / `x`\n"));
}

TEST_F(ProcessTest, DetachedStartOutlivesItsControllerAndIsWatched)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("done"));
    ProcessConfig config = shell(QStringLiteral("sleep 0.3; touch '%1'").arg(marker));
    config.captureOutput = false;
    auto pid = platform_->childProcesses().spawnDetached(config);
    ASSERT_TRUE(std::holds_alternative<qint64>(pid));
    std::atomic<int> status{-100};
    ASSERT_TRUE(platform_->childProcesses().watchExit(std::get<qint64>(pid), [&](int s) { status = s; }));
    platform_.reset();  // the controller goes away first
    EXPECT_TRUE(waitFor([&] { return QFile::exists(marker); }, 5000));
}

// A script keeps this program's standard input when asked to; the exit handler given at the start
// hears even an instant exit.
TEST_F(ProcessTest, DetachedStartKeepsStandardInputAndWatchesFromTheStart)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("line"));
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const int savedStdin = ::dup(0);
    ::dup2(pipeFds[0], 0);
    ProcessConfig config = shell(QStringLiteral("read line; echo \"$line\" > '%1'").arg(marker));
    config.captureOutput = false;
    config.closeStdin = false;
    auto pid = platform_->childProcesses().spawnDetached(config);
    ::dup2(savedStdin, 0);
    ::close(savedStdin);
    ::close(pipeFds[0]);
    ASSERT_TRUE(std::holds_alternative<qint64>(pid));
    ASSERT_EQ(::write(pipeFds[1], "from our stdin\n", 15), 15);
    ::close(pipeFds[1]);
    EXPECT_TRUE(waitFor([&] {
        QFile f(marker);
        return f.open(QIODevice::ReadOnly) && f.readAll() == "from our stdin\n";
    }));

    for (int i = 0; i < 20; ++i) {
        std::atomic<int> status{-100};
        ProcessConfig quick;
        quick.executable = QStringLiteral("/bin/true");
        auto started = platform_->childProcesses().spawnDetached(quick, [&status](int s) { status = s; });
        ASSERT_TRUE(std::holds_alternative<qint64>(started));
        ASSERT_TRUE(waitFor([&] { return status.load() == 0; })) << "run " << i << ": status " << status.load();
    }
}

TEST_F(ProcessTest, WatchReportsTheExitStatusOnABackgroundQueue)
{
    auto launched = platform_->childProcesses().launch(shell(QStringLiteral("exit 7")));
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ChildProcess>>(launched));
    auto& child = std::get<std::unique_ptr<ChildProcess>>(launched);
    std::atomic<int> status{-100};
    std::atomic<bool> onMain{true};
    Dispatch& d = platform_->dispatch();
    ASSERT_TRUE(platform_->childProcesses().watchExit(child->processIdentifier(), [&](int s) {
        onMain = d.isMainThread();
        status = s;
    }));
    EXPECT_EQ(child->waitForExit(5).exitStatus, 7);
    EXPECT_TRUE(waitFor([&] { return status == 7; }));
    EXPECT_FALSE(onMain);
}

// A one-shot HTTP(S) server on localhost.
class Server : public QTcpServer {
public:
    QByteArray response;
    QSslCertificate cert;
    QSslKey key;
    bool tls = false;

protected:
    void incomingConnection(qintptr fd) override
    {
        QTcpSocket* s = nullptr;
        if (tls) {
            auto* ssl = new QSslSocket(this);
            ssl->setSocketDescriptor(fd);
            ssl->setLocalCertificate(cert);
            ssl->setPrivateKey(key);
            ssl->startServerEncryption();
            s = ssl;
        } else {
            s = new QTcpSocket(this);
            s->setSocketDescriptor(fd);
        }
        connect(s, &QTcpSocket::readyRead, s, [this, s] {
            if (s->readAll().contains("\r\n\r\n")) {
                s->write(response);
                s->disconnectFromHost();
            }
        });
    }
};

TEST_F(ProcessTest, DownloadsStreamToATemporaryFileAndVerifyTls)
{
    Server http;
    const QByteArray body(200000, 'z');
    http.response = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                    "\r\nConnection: close\r\n\r\n" + body;
    ASSERT_TRUE(http.listen(QHostAddress::LocalHost));
    struct Result {
        std::atomic<bool> done{false};
        DownloadResult r;
        QByteArray content;
        bool onMain = true;
        QList<double> progress;
    };
    auto result = std::make_shared<Result>();
    Dispatch& d = platform_->dispatch();
    platform_->downloads().download(
        QUrl(QStringLiteral("http://127.0.0.1:%1/file.zip").arg(http.serverPort())),
        [result](double f) { result->progress.append(f); },
        [result, &d](const DownloadResult& r) {
            result->r = r;
            result->onMain = d.isMainThread();
            if (r.temporaryFile) {
                QFile f(*r.temporaryFile);
                f.open(QIODevice::ReadOnly);
                result->content = f.readAll();
            }
            result->done = true;
        });
    ASSERT_TRUE(waitFor([&] { return result->done.load(); }, 10000));
    EXPECT_EQ(result->r.httpStatus, 200);
    EXPECT_FALSE(result->r.error);
    EXPECT_EQ(result->content, body);
    EXPECT_FALSE(result->onMain);
    ASSERT_TRUE(result->r.temporaryFile);
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(*result->r.temporaryFile); })) << "removed after the completion";

    // A self-signed certificate is refused.
    QTemporaryDir dir;
    const QString keyPath = dir.filePath(QStringLiteral("k.pem")), certPath = dir.filePath(QStringLiteral("c.pem"));
    ASSERT_EQ(runTool(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), keyPath,
                       QStringLiteral("-out"), certPath, QStringLiteral("-days"), QStringLiteral("1"),
                       QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")}),
              0);
    Server https;
    https.tls = true;
    QFile kf(keyPath), cf(certPath);
    ASSERT_TRUE(kf.open(QIODevice::ReadOnly) && cf.open(QIODevice::ReadOnly));
    https.key = QSslKey(kf.readAll(), QSsl::Rsa);
    https.cert = QSslCertificate(cf.readAll());
    https.response = http.response;
    ASSERT_TRUE(https.listen(QHostAddress::LocalHost));
    auto secure = std::make_shared<Result>();
    platform_->downloads().download(QUrl(QStringLiteral("https://127.0.0.1:%1/file.zip").arg(https.serverPort())),
                                    nullptr, [secure](const DownloadResult& r) {
                                        secure->r = r;
                                        secure->done = true;
                                    });
    ASSERT_TRUE(waitFor([&] { return secure->done.load(); }, 10000));
    EXPECT_TRUE(secure->r.error);
    EXPECT_FALSE(secure->r.temporaryFile);
}

}  // namespace
}  // namespace tw::x11test
