#include <gtest/gtest.h>

#include <QThread>

#include <unistd.h>

#include "platform/common/Logging.h"

using namespace tw;

namespace {

// Reads what the process writes to standard error while it exists.
class StderrCapture {
public:
    StderrCapture()
    {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        if (::pipe(pipe_) == 0)
            ::dup2(pipe_[1], STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }
    QString finish()
    {
        restore();
        QByteArray out;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(pipe_[0], buf, sizeof buf)) > 0)
            out.append(buf, n);
        ::close(pipe_[0]);
        return QString::fromUtf8(out);
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        ::close(pipe_[1]);
        saved_ = -1;
    }
    int saved_ = -1;
    int pipe_[2] = {-1, -1};
};

}  // namespace

TEST(Logging, StandardErrorLinesFollowTheLoggingRules)
{
    struct Case {
        const char* rules;
        bool debugShown, infoShown = true, errorShown = true;
    };
    const Case cases[] = {
        {"", false},
        {"tw.test.rules.debug=true", true},
        {"*.debug=true", true},
        {"tw.test.*=true", true},
        {"*.debug=true;tw.test.rules.debug=false", false},
        {"tw.test.rules.info=true", false},
        {"other.debug=true", false},
        {"*.info=false", false, false},
        {"tw.test.rules.critical=false", false, true, false},
        {"tw.test.rules.warning=false", false},
        {"tw.test.*=false", false, false, false},
        {"*.info=false\ntw.test.rules.info=true", false, true},
    };
    for (const Case& c : cases) {
        qputenv("QT_LOGGING_RULES", c.rules);
        Logger logger(QStringLiteral("tw.test.rules"));
        StderrCapture err;
        logger.debug(QStringLiteral("d ü"));
        logger.info(QStringLiteral("i"));
        logger.error(QStringLiteral("e"));
        const QString out = err.finish();
        QString expected;
        if (c.debugShown)
            expected += QStringLiteral("tidewicket debug tw.test.rules: d ü\n");
        if (c.infoShown)
            expected += QStringLiteral("tidewicket info tw.test.rules: i\n");
        if (c.errorShown)
            expected += QStringLiteral("tidewicket error tw.test.rules: e\n");
        EXPECT_EQ(out, expected) << c.rules;
    }
    qunsetenv("QT_LOGGING_RULES");
}

TEST(Logging, CaptureRecordsEveryLevelFromAnyThread)
{
    qunsetenv("QT_LOGGING_RULES");
    LogCapture capture;
    Logger& log = Logger::get(QStringLiteral("tw.test.capture"));
    EXPECT_EQ(&log, &Logger::get(QStringLiteral("tw.test.capture")));
    log.debug(QStringLiteral("hidden from stderr"));
    log.info(QStringLiteral("info line"));
    Logger::get(QStringLiteral("tw.test.other")).error(QStringLiteral("elsewhere"));

    QList<QThread*> threads;
    for (int t = 0; t < 4; ++t) {
        threads.append(QThread::create([&log] {
            for (int i = 0; i < 250; ++i)
                log.debug(QStringLiteral("n"));
        }));
        threads.last()->start();
    }
    for (QThread* t : threads) {
        t->wait();
        delete t;
    }

    const QStringList lines = capture.lines();
    ASSERT_EQ(lines.size(), 3 + 1000);
    EXPECT_EQ(lines[0], QStringLiteral("debug tw.test.capture: hidden from stderr"));
    EXPECT_EQ(lines[1], QStringLiteral("info tw.test.capture: info line"));
    EXPECT_EQ(lines[2], QStringLiteral("error tw.test.other: elsewhere"));
    EXPECT_EQ(capture.messages(QStringLiteral("tw.test.other")), QStringList{QStringLiteral("elsewhere")});
    EXPECT_TRUE(capture.contains(QStringLiteral("info line")));
    capture.clear();
    EXPECT_TRUE(capture.records().isEmpty());
    {
        LogCapture inner;
        log.info(QStringLiteral("both"));
        EXPECT_EQ(inner.lines().size(), 1);
    }
    EXPECT_EQ(capture.lines().size(), 1);
}

TEST(Logging, WindowsCategoryHidesPrivateValues)
{
    EXPECT_EQ(Logger::get(QStringLiteral("windows")).priv(QStringLiteral("Secret title")), QStringLiteral("<private>"));
    EXPECT_EQ(Logger::get(QStringLiteral("focusdim")).priv(QStringLiteral("Secret title")),
              QStringLiteral("Secret title"));
}
