#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace tw::KeyCodes {

// Original virtual key code <-> X keycode, by key position on a PC keyboard. An X key without an
// original code is 1000 + its X keycode and maps back the same way.
std::optional<uint8_t> xKeycode(uint32_t virtualKeyCode);
uint32_t virtualKeyCode(uint8_t xKeycode);
// Qt key for a virtual key code (for synthesising key events in the simulated desktop).
int qtKey(uint32_t virtualKeyCode);
// Characters a US layout gives for a virtual key code (unshifted, shifted); empty when none.
QString usCharacters(uint32_t virtualKeyCode, bool shift);

}  // namespace tw::KeyCodes
