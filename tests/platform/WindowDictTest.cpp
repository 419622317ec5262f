#include <gtest/gtest.h>

#include "platform/WindowServer.h"

using namespace tw;

TEST(WindowDict, MissingAndWrongTypedValuesReadAsAbsent)
{
    WindowDict d(QVariantMap{
        {WindowKey::Number, 42},
        {WindowKey::OwnerPID, QStringLiteral("123")},
        {WindowKey::Layer, 3.5},
        {WindowKey::Bounds, QVariantMap{{"X", 1}, {"Y", 2.5}, {"Width", 100}, {"Height", QStringLiteral("x")}}},
    });
    EXPECT_EQ(d.number32(), 42u);
    EXPECT_FALSE(d.ownerPID());
    EXPECT_FALSE(d.layer());
    EXPECT_FALSE(d.isOnscreen());
    EXPECT_EQ(d.boundsValue("Y"), 2.5);
    EXPECT_FALSE(d.bounds());
}
