#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "Geometry.h"

namespace tw {

// Modifier flags of a key event, in the original platform's device-independent bit layout.
namespace EventModifier {
constexpr uint64_t CapsLock = 1u << 16;
constexpr uint64_t Shift = 1u << 17;
constexpr uint64_t Control = 1u << 18;
constexpr uint64_t Option = 1u << 19;
constexpr uint64_t Command = 1u << 20;
constexpr uint64_t NumericPad = 1u << 21;
constexpr uint64_t Function = 1u << 23;
constexpr uint64_t DeviceIndependentMask = 0xFFFF0000u;
}  // namespace EventModifier

// Carbon modifier mask used by stored hotkeys.
namespace CarbonModifier {
constexpr uint32_t Command = 0x100;
constexpr uint32_t Shift = 0x200;
constexpr uint32_t Option = 0x800;
constexpr uint32_t Control = 0x1000;
}  // namespace CarbonModifier

// Virtual key codes the system's code names.
namespace VirtualKey {
constexpr uint16_t Return = 36;
constexpr uint16_t Tab = 48;
constexpr uint16_t Space = 49;
constexpr uint16_t Delete = 51;
constexpr uint16_t Escape = 53;
constexpr uint16_t KeypadEnter = 76;
constexpr uint16_t LeftArrow = 123;
constexpr uint16_t RightArrow = 124;
constexpr uint16_t DownArrow = 125;
constexpr uint16_t UpArrow = 126;
constexpr uint16_t Section = 10;
}  // namespace VirtualKey

struct KeyEvent {
    uint16_t keyCode = 0;  // original virtual key code
    std::optional<QString> characters;
    std::optional<QString> charactersIgnoringModifiers;  // Shift applies; others ignored
    uint64_t modifierFlags = 0;                          // EventModifier bits
    bool isRepeat = false;
    double timestamp = 0;      // monotonic seconds
    uint32_t inputTime = 0;        // X server time of the event, 0 when not from X
    quint64 windowNumber = 0;  // our window the event was delivered to, 0 when none
};

struct MouseEvent {
    Point location;  // screen coordinates
    double timestamp = 0;
};

}  // namespace tw
