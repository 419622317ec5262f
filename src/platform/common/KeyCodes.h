#pragma once

#include <QString>
#include <cstdint>
#include <optional>

class QKeyEvent;

namespace tw::KeyCodes {

// Original virtual key code <-> X keycode, by key position on a PC keyboard. An X key without an
// original code is 1000 + its X keycode and maps back the same way.
std::optional<uint8_t> xKeycode(uint32_t virtualKeyCode);
uint32_t virtualKeyCode(uint8_t xKeycode);
// Qt key for a virtual key code (for synthesising key events in the simulated desktop).
int qtKey(uint32_t virtualKeyCode);
// Characters a US layout gives for a virtual key code (unshifted, shifted); empty when none.
QString usCharacters(uint32_t virtualKeyCode, bool shift);

// The key of a Qt key event, for both backends: the X keycode when the event carries one, else
// Qt's key (Backtab is Tab with Shift, keypad keys chosen by the keypad modifier). Modifier flags
// are EventModifier bits. Nothing for a Qt key no code stands for.
struct QtKeyPress {
    uint32_t keyCode = 0;
    uint64_t modifierFlags = 0;
};
std::optional<QtKeyPress> fromQtKeyEvent(const QKeyEvent& event);
// A Qt key that only modifies others (Shift, Control, Meta, Alt, AltGr, the locks, Super, Hyper).
bool isQtModifierKey(int qtKey);
// Modifier keys (Shift, Control, Option, Command, Caps Lock, Function and their right-hand twins).
bool isModifierKey(uint32_t virtualKeyCode);

}  // namespace tw::KeyCodes
