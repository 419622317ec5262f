#pragma once

#include <chrono>
#include <memory>

#include "platform/Platform.h"

namespace tw::x11 {

// The desktop platform on Qt's own X connection. Call after the QApplication exists; returns null
// (and logs why) when Qt does not run on xcb.
std::unique_ptr<tw::Platform> createPlatform();

// For the program's end: refuses new background work on a platform made by createPlatform and
// waits at most `bound` for what runs; false when some of it is still running.
bool finishBackground(tw::Platform& platform, std::chrono::milliseconds bound);

}  // namespace tw::x11
