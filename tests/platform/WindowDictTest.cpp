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

// The keys every query tests are read once, at construction: an edit made afterwards through
// values() must still be what the accessors answer, and a copy answers as its source.
TEST(WindowDict, EditsThroughValuesAreWhatTheAccessorsAnswer)
{
    const QVariantMap start{
        {WindowKey::Number, 7},
        {WindowKey::OwnerPID, 100},
        {WindowKey::Layer, 0},
        {WindowKey::IsOnscreen, true},
        {WindowKey::Bounds, QVariantMap{{"X", 1}, {"Y", 2}, {"Width", 30}, {"Height", 40}}},
    };
    const WindowDict before(start);
    EXPECT_EQ(before.number32(), 7u);
    EXPECT_EQ(before.ownerPID(), 100);
    EXPECT_EQ(before.layer(), 0);
    EXPECT_EQ(before.isOnscreen(), true);
    EXPECT_EQ(before.bounds(), (Rect{1, 2, 30, 40}));
    EXPECT_FALSE(before.boolean(WindowKey::IsMaximized));

    WindowDict d(start);
    d.values().insert(WindowKey::Number, 8);
    d.values().insert(WindowKey::OwnerPID, QStringLiteral("x"));
    d.values().insert(WindowKey::Layer, 3);
    d.values().remove(WindowKey::IsOnscreen);
    d.values().insert(WindowKey::IsMaximized, true);
    d.values().insert(WindowKey::Bounds, QVariantMap{{"X", 5}, {"Y", 6}, {"Width", 70}, {"Height", 80}});
    const WindowDict copy = d;
    for (const WindowDict* w : {static_cast<const WindowDict*>(&d), &copy}) {
        EXPECT_EQ(w->number32(), 8u);
        EXPECT_FALSE(w->ownerPID());
        EXPECT_EQ(w->layer(), 3);
        EXPECT_FALSE(w->isOnscreen());
        EXPECT_EQ(w->boolean(WindowKey::IsMaximized), true);
        EXPECT_EQ(w->bounds(), (Rect{5, 6, 70, 80}));
    }
}
