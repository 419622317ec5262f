#pragma once

namespace tw {

class Platform;

// Types today's date as six digits (yyMMdd) into the application that has the keyboard.
void insertCurrentDate(Platform& platform);

}  // namespace tw
