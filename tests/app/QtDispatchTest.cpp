#include <gtest/gtest.h>

#include <QStringList>
#include <QTest>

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

}  // namespace
}  // namespace tw
