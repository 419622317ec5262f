#pragma once

#include <QString>
#include <cstdint>

namespace tw {

// The label shown for a virtual key code; "KeyCode <n>" for codes outside the table.
QString keyName(uint32_t keyCode);

}  // namespace tw
