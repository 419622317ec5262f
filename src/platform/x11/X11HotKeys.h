#pragma once

#include <map>
#include <memory>
#include <set>

#include "X11Context.h"
#include "X11Input.h"
#include "platform/Dispatch.h"
#include "platform/HotKeys.h"

namespace tw::x11 {

// Global hotkeys as passive key grabs on root.
class X11HotKeys : public HotKeys {
public:
    X11HotKeys(X11Context& x, Dispatch& dispatch, KeyTranslator& keys);
    ~X11HotKeys() override;

    int installHandler(Handler handler) override;
    void removeHandler() override;
    int registerHotKey(uint32_t keyCode, uint32_t modifiers, HotKeyID id, std::shared_ptr<HotKeyRef>& outRef) override;
    int unregisterHotKey(const std::shared_ptr<HotKeyRef>& ref) override;
    void setRecorderCapturing(bool capturing) override { recorderCapturing_ = capturing; }

    // The X server time of the press that fired the last hotkey.
    uint32_t lastHotKeyTime() const { return lastTime_; }
    // Grabs we hold, and presses dropped as repeats (tests).
    size_t grabCount() const { return grabs_.size(); }
    int repeatsIgnored() const { return repeatsIgnored_; }

private:
    struct Combo {
        uint8_t keycode;
        uint16_t mods;
        bool operator<(const Combo& o) const { return keycode != o.keycode ? keycode < o.keycode : mods < o.mods; }
    };
    struct Grab {
        HotKeyID id;
        HotKeyRef* ref = nullptr;  // the live registration, null while its ungrab is pending
    };
    class Ref;

    bool grab(const Combo& combo);
    void ungrab(const Combo& combo);
    void flushUngrabs();
    bool handleEvent(xcb_generic_event_t* event);
    std::vector<uint16_t> lockVariants() const;

    X11Context& x_;
    Dispatch& dispatch_;
    KeyTranslator& keys_;
    Handler handler_;
    std::map<Combo, Grab> grabs_;
    std::set<uint8_t> down_;                  // keycodes of hotkeys held down (repeats are ignored)
    std::map<uint8_t, uint32_t> releasedAt_;  // server time of each key's last release
    int repeatsIgnored_ = 0;
    bool flushScheduled_ = false;
    bool recorderCapturing_ = false;
    uint32_t lastTime_ = 0;
    int listener_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tw::x11
