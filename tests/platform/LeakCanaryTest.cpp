#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <cstdlib>

// The leak checker must still see leaks of our own code that run under Qt's frames: a block run
// by a timer has QtCore all over its stack, and a suppression by library would hide it.
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeakChecked = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kLeakChecked = true;
#else
constexpr bool kLeakChecked = false;
#endif
#else
constexpr bool kLeakChecked = false;
#endif

void* volatile sink = nullptr;

[[gnu::noinline]] void leakInATimerBlock()
{
    sink = std::malloc(4096);
    sink = nullptr;  // unreachable from here on
}

}  // namespace

// Run only by the test below, in a process of its own.
TEST(LeakCanary, DISABLED_LeaksInATimerBlock)
{
    bool ran = false;
    QTimer::singleShot(0, [&ran] {
        leakInATimerBlock();
        ran = true;
    });
    while (!ran)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

TEST(LeakCanary, ALeakOfOurOwnInATimerBlockIsReported)
{
    if (!kLeakChecked)
        GTEST_SKIP() << "built without the address sanitizer";
    if (!qEnvironmentVariable("LSAN_OPTIONS").contains(QLatin1String("lsan.supp")))
        GTEST_SKIP() << "run through ctest or ./tw test, which name the suppressions";
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=1:abort_on_error=0:exitcode=23"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=LeakCanary.DISABLED_LeaksInATimerBlock")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_NE(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("LeakSanitizer: detected memory leaks"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("leakInATimerBlock"))) << output.toStdString();
}
