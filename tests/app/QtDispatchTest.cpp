#include <gtest/gtest.h>

#include <QEventLoop>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include "platform/qt/QtDispatch.h"

namespace tw {
namespace {

// Short delays share one Qt timer: what is asked later but falls due sooner still runs first,
// blocks due together run in the order of their deadlines, and a block may ask for another.
TEST(QtDispatchTest, DelayedBlocksRunInTheOrderOfTheirDeadlines)
{
    x11::QtDispatch dispatch;
    QStringList ran;
    dispatch.after(0.03, [&] { ran << QStringLiteral("30 ms"); });
    dispatch.after(0.01, [&] { ran << QStringLiteral("10 ms"); });
    dispatch.after(0.01, [&] { ran << QStringLiteral("10 ms, asked second"); });
    dispatch.after(0.02, [&] {
        ran << QStringLiteral("20 ms");
        dispatch.after(0.001, [&] { ran << QStringLiteral("asked from a block"); });
    });
    dispatch.after(5.0, [&] { ran << QStringLiteral("5 s"); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() >= 5; }, 10000))
        << ran.join(QStringLiteral(", ")).toStdString();
    ran.removeAll(QStringLiteral("asked from a block"));
    EXPECT_EQ(ran, QStringList({QStringLiteral("10 ms"), QStringLiteral("10 ms, asked second"), QStringLiteral("20 ms"),
                                QStringLiteral("30 ms")}));
}

// Focus Dim replaces its pending retry by cancelling the work item: the cancelled one never runs,
// the one that took its place does.
TEST(QtDispatchTest, ACancelledWorkItemDoesNotRun)
{
    x11::QtDispatch dispatch;
    QStringList ran;
    auto first = std::make_shared<WorkItem>([&] { ran << QStringLiteral("first"); });
    auto second = std::make_shared<WorkItem>([&] { ran << QStringLiteral("second"); });
    dispatch.after(0.01, first);
    first->cancel();
    dispatch.after(0.02, second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ran.isEmpty(); }, 5000));
    QTest::qWait(30);
    EXPECT_EQ(ran, QStringList{QStringLiteral("second")});
}

// A block that waits in a nested event loop (a modal dialog) does not hold back the blocks that
// fall due meanwhile.
TEST(QtDispatchTest, BlocksFallDueWhileAnEarlierOneWaitsInANestedLoop)
{
    x11::QtDispatch dispatch;
    QEventLoop* nested = nullptr;
    bool laterRan = false, nestedEnded = false;
    dispatch.after(0.01, [&] {
        QEventLoop loop;
        nested = &loop;
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        loop.exec();
        nested = nullptr;
        nestedEnded = true;
    });
    dispatch.after(0.03, [&] {
        laterRan = true;
        if (nested)
            nested->quit();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return nestedEnded; }, 5000));
    EXPECT_TRUE(laterRan);
}

}  // namespace
}  // namespace tw
