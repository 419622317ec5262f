#pragma once

#include <memory>

#include "platform/Platform.h"

namespace tw::x11 {

// The desktop platform on Qt's own X connection. Call after the QApplication exists; returns null
// (and logs why) when Qt does not run on xcb.
std::unique_ptr<tw::Platform> createPlatform();

}  // namespace tw::x11
