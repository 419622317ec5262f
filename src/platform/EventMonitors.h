#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "KeyEvent.h"

namespace tw {

class MonitorToken {
public:
    virtual ~MonitorToken() = default;
};
using MonitorTokenPtr = std::shared_ptr<MonitorToken>;

class EventMonitors {
public:
    virtual ~EventMonitors() = default;
    // Every key-down of this process before it is dispatched; return nullopt to swallow.
    // Modifier-only presses are not delivered. Removing a monitor from its own callback is safe.
    using LocalKeyHandler = std::function<std::optional<KeyEvent>(const KeyEvent&)>;
    virtual MonitorTokenPtr addLocalKeyDownMonitor(LocalKeyHandler handler) = 0;
    // Other applications' key-downs and left-mouse-downs; observe only. Null when unavailable.
    virtual MonitorTokenPtr addGlobalKeyDownMonitor(std::function<void(const KeyEvent&)> handler) = 0;
    virtual MonitorTokenPtr addGlobalLeftMouseDownMonitor(std::function<void(const MouseEvent&)> handler) = 0;
    virtual void removeMonitor(const MonitorTokenPtr& token) = 0;
};

class SyntheticInput {
public:
    virtual ~SyntheticInput() = default;
    // Types the text as keystrokes into the frontmost application.
    virtual void postUnicodeString(const QString& text) = 0;
};

class Permissions {
public:
    virtual ~Permissions() = default;
    virtual bool isAccessibilityTrusted(bool prompt) = 0;
    virtual bool screenCapturePreflight() = 0;
    virtual bool screenCaptureRequest() = 0;
    // The privacy-settings address is recorded, never handed to another program.
    virtual void openPrivacySettings(const QString& url) = 0;
};

}  // namespace tw
