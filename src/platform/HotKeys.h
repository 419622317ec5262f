#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace tw {

// Carbon-style statuses.
namespace HotKeyStatus {
constexpr int NoErr = 0;
constexpr int EventHotKeyExists = -9878;   // held by another client, or already by this process
constexpr int EventHotKeyInvalid = -9879;  // no such key
constexpr int EventNotHandled = -9874;
}  // namespace HotKeyStatus

struct HotKeyID {
    uint32_t signature = 0;  // four-char code, 'QZHK'
    uint32_t id = 0;
};

constexpr uint32_t fourCharCode(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

class HotKeyRef {
public:
    virtual ~HotKeyRef() = default;
};

class HotKeys {
public:
    using Handler = std::function<void(HotKeyID)>;
    virtual ~HotKeys() = default;
    // The handler runs on the main thread, once per press (repeats ignored). Returns a status.
    virtual int installHandler(Handler handler) = 0;
    virtual void removeHandler() = 0;
    // keyCode is a virtual key code, modifiers a Carbon mask.
    virtual int registerHotKey(uint32_t keyCode, uint32_t modifiers, HotKeyID id,
                               std::shared_ptr<HotKeyRef>& outRef) = 0;
    virtual int unregisterHotKey(const std::shared_ptr<HotKeyRef>& ref) = 0;
    // While a hotkey recorder field captures, a registered combination reaches that field as an
    // ordinary key event instead of firing.
    virtual void setRecorderCapturing(bool capturing) { (void)capturing; }
};

}  // namespace tw
