#include <gtest/gtest.h>

#include <set>

#include <QKeyEvent>

#include "platform/common/KeyCodes.h"
#include "platform/KeyEvent.h"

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

TEST(KeyCodes, QtKeyEventsGiveOneKeyForBothBackends)
{
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        quint32 scanCode;
        std::optional<uint32_t> keyCode;
        uint64_t flags;
    } cases[] = {
        {Qt::Key_Backtab, Qt::NoModifier, 0, 48, EventModifier::Shift},
        {Qt::Key_Backtab, Qt::ShiftModifier, 0, 48, EventModifier::Shift},
        {Qt::Key_Tab, Qt::NoModifier, 0, 48, 0},
        {Qt::Key_1, Qt::NoModifier, 0, 18, 0},
        {Qt::Key_1, Qt::KeypadModifier, 0, 83, EventModifier::NumericPad},
        {Qt::Key_Enter, Qt::NoModifier, 0, 76, 0},
        {Qt::Key_Space, Qt::MetaModifier | Qt::AltModifier, 0, 49, EventModifier::Command | EventModifier::Option},
        {Qt::Key_F25, Qt::NoModifier, 0, std::nullopt, 0},
        {Qt::Key_unknown, Qt::NoModifier, 0, std::nullopt, 0},
        // An X keycode decides over Qt's key; one without an original code is 1000 + keycode.
        {Qt::Key_A, Qt::ControlModifier, 65, 49, EventModifier::Control},
        {Qt::Key_unknown, Qt::NoModifier, 200, 1200, 0},
    };
    for (const auto& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, c.scanCode, 0, 0);
        const auto press = KeyCodes::fromQtKeyEvent(event);
        ASSERT_EQ(press.has_value(), c.keyCode.has_value()) << c.key;
        if (!press)
            continue;
        EXPECT_EQ(press->keyCode, *c.keyCode) << c.key;
        EXPECT_EQ(press->modifierFlags, c.flags) << c.key;
    }
}
