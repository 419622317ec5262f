#pragma once

#include <QString>
#include <cstdint>

namespace tw {

class KeyboardLayout;

// The table's label for a virtual key code; "KeyCode <n>" for codes outside the table.
QString keyName(uint32_t keyCode);
// The name shown for a key: what it types on the layout in use where that is a printable
// character (letters upper case), else the table's label. No layout: the table's label.
QString keyName(uint32_t keyCode, const KeyboardLayout* layout);

}  // namespace tw
