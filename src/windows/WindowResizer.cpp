#include "windows/WindowResizer.h"

#include "platform/Platform.h"

namespace tw {

WindowResizer& WindowResizer::shared(Platform& p)
{
    return p.shared().get<WindowResizer>([&] { return std::make_unique<WindowResizer>(p); });
}

WindowResizer::WindowResizer(Platform& platform, QObject* parent) : QObject(parent), platform_(platform) {}
WindowResizer::~WindowResizer() = default;

// The window tools are not built yet.
void WindowResizer::apply(const WindowSizePreset&) {}
void WindowResizer::snap(bool) {}
void WindowResizer::moveToNextScreen() {}

}  // namespace tw
