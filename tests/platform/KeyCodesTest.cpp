#include <gtest/gtest.h>

#include <set>

#include "platform/KeyCodes.h"

using namespace tw;

TEST(KeyCodes, TableIsOneToOneAndRoundTrips)
{
    std::set<uint8_t> seen;
    int mapped = 0;
    for (uint32_t vk = 0; vk < 128; ++vk) {
        const auto x = KeyCodes::xKeycode(vk);
        if (!x)
            continue;
        ++mapped;
        EXPECT_TRUE(seen.insert(*x).second) << "X keycode " << int(*x) << " used twice";
        EXPECT_GE(*x, 8);
        EXPECT_EQ(KeyCodes::virtualKeyCode(*x), vk);
    }
    EXPECT_GE(mapped, 110);
    // Every X keycode maps to a code that maps back.
    for (int x = 8; x < 256; ++x)
        EXPECT_EQ(KeyCodes::xKeycode(KeyCodes::virtualKeyCode(uint8_t(x))), uint8_t(x)) << x;
}

TEST(KeyCodes, KnownPositions)
{
    const std::pair<uint32_t, uint8_t> cases[] = {
        {0, 38},    {12, 24},   {18, 10},   {10, 49},   {50, 94},   {36, 36},   {48, 23},   {49, 65},   {51, 22},
        {53, 9},    {76, 104},  {123, 113}, {124, 114}, {125, 116}, {126, 111}, {117, 119}, {115, 110}, {119, 115},
        {116, 112}, {121, 117}, {122, 67},  {120, 68},  {99, 69},   {118, 70},  {96, 71},   {97, 72},   {98, 73},
        {100, 74},  {101, 75},  {109, 76},  {103, 95},  {111, 96},  {55, 133},  {58, 64},   {59, 37},   {56, 50},
    };
    for (auto [vk, x] : cases)
        EXPECT_EQ(KeyCodes::xKeycode(vk), x) << vk;
    // Keys with no original code: Print (107), Scroll Lock (78), Pause (127).
    for (uint8_t x : {uint8_t(107), uint8_t(78), uint8_t(127)})
        EXPECT_EQ(KeyCodes::virtualKeyCode(x), 1000u + x);
    EXPECT_EQ(KeyCodes::xKeycode(1107), uint8_t(107));
    EXPECT_FALSE(KeyCodes::xKeycode(52));    // no PC key at that position
    EXPECT_FALSE(KeyCodes::xKeycode(1000));  // below the X keycode range
    EXPECT_FALSE(KeyCodes::xKeycode(1300));
}

TEST(KeyCodes, UsCharactersAndQtKeys)
{
    EXPECT_EQ(KeyCodes::usCharacters(0, false), QStringLiteral("a"));
    EXPECT_EQ(KeyCodes::usCharacters(0, true), QStringLiteral("A"));
    EXPECT_EQ(KeyCodes::usCharacters(18, true), QStringLiteral("!"));
    EXPECT_EQ(KeyCodes::usCharacters(10, false), QStringLiteral("`"));
    EXPECT_EQ(KeyCodes::usCharacters(36, false), QStringLiteral("\r"));
    EXPECT_EQ(KeyCodes::usCharacters(126, false), QString());
    EXPECT_EQ(KeyCodes::qtKey(3), int(Qt::Key_F));
    EXPECT_EQ(KeyCodes::qtKey(53), int(Qt::Key_Escape));
    EXPECT_EQ(KeyCodes::qtKey(76), int(Qt::Key_Enter));
    EXPECT_EQ(KeyCodes::qtKey(52), int(Qt::Key_unknown));
}
