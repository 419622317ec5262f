#include "X11HotKeys.h"

#include <QGuiApplication>

#include "platform/KeyEvent.h"
#include "platform/common/KeyCodes.h"
#include "platform/common/Logging.h"

namespace tw::x11 {

class X11HotKeys::Ref : public HotKeyRef {};

X11HotKeys::X11HotKeys(X11Context& x, Dispatch& dispatch, KeyTranslator& keys) : x_(x), dispatch_(dispatch), keys_(keys)
{
    listener_ = x_.addListener([this](xcb_generic_event_t* ev) { return handleEvent(ev); });
}

X11HotKeys::~X11HotKeys()
{
    *alive_ = false;
    x_.removeListener(listener_);
    for (const auto& [combo, _] : grabs_)
        ungrab(combo);
    x_.flush();
}

int X11HotKeys::installHandler(Handler handler)
{
    handler_ = std::move(handler);
    return HotKeyStatus::NoErr;
}

void X11HotKeys::removeHandler()
{
    handler_ = nullptr;
}

std::vector<uint16_t> X11HotKeys::lockVariants() const
{
    const uint16_t lock = XCB_MOD_MASK_LOCK, num = keys_.numLockMask();
    return {0, lock, num, uint16_t(lock | num)};
}

bool X11HotKeys::grab(const Combo& combo)
{
    xcb_connection_t* c = x_.connection();
    std::vector<uint16_t> done;
    bool ok = true;
    for (uint16_t variant : lockVariants()) {
        const xcb_void_cookie_t cookie = xcb_grab_key_checked(c, 1, x_.root(), uint16_t(combo.mods | variant),
                                                              combo.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (x_.check(cookie)) {
            done.push_back(variant);
        } else {
            ok = false;
            break;
        }
    }
    if (!ok) {
        for (uint16_t variant : done)
            xcb_ungrab_key(c, combo.keycode, x_.root(), uint16_t(combo.mods | variant));
        x_.flush();
    }
    return ok;
}

void X11HotKeys::ungrab(const Combo& combo)
{
    for (uint16_t variant : lockVariants())
        xcb_ungrab_key(x_.connection(), combo.keycode, x_.root(), uint16_t(combo.mods | variant));
}

int X11HotKeys::registerHotKey(uint32_t keyCode, uint32_t modifiers, HotKeyID id, std::shared_ptr<HotKeyRef>& outRef)
{
    const auto keycode = KeyCodes::xKeycode(keyCode);
    if (!keycode || *keycode < keys_.minKeycode() || *keycode > keys_.maxKeycode() || !keys_.hasKeysyms(*keycode))
        return HotKeyStatus::EventHotKeyInvalid;
    uint16_t mods = 0;
    if (modifiers & CarbonModifier::Command)
        mods |= keys_.superMask();
    if (modifiers & CarbonModifier::Shift)
        mods |= XCB_MOD_MASK_SHIFT;
    if (modifiers & CarbonModifier::Option)
        mods |= keys_.altMask();
    if (modifiers & CarbonModifier::Control)
        mods |= XCB_MOD_MASK_CONTROL;
    const Combo combo{*keycode, mods};
    auto it = grabs_.find(combo);
    auto ref = std::make_shared<Ref>();
    if (it != grabs_.end()) {
        if (it->second.ref)
            return HotKeyStatus::EventHotKeyExists;
        // Unregistered earlier in this turn: keep the grab, no gap.
        it->second = Grab{id, ref.get()};
        outRef = ref;
        return HotKeyStatus::NoErr;
    }
    if (!grab(combo))
        return HotKeyStatus::EventHotKeyExists;
    grabs_.emplace(combo, Grab{id, ref.get()});
    outRef = ref;
    return HotKeyStatus::NoErr;
}

int X11HotKeys::unregisterHotKey(const std::shared_ptr<HotKeyRef>& ref)
{
    if (!ref)
        return HotKeyStatus::EventHotKeyInvalid;
    for (auto& [combo, g] : grabs_) {
        if (g.ref != ref.get())
            continue;
        g.ref = nullptr;
        if (!flushScheduled_) {
            flushScheduled_ = true;
            std::weak_ptr<bool> alive = alive_;
            dispatch_.async([this, alive] {
                if (auto a = alive.lock(); a && *a)
                    flushUngrabs();
            });
        }
        return HotKeyStatus::NoErr;
    }
    return HotKeyStatus::EventHotKeyInvalid;
}

void X11HotKeys::flushUngrabs()
{
    flushScheduled_ = false;
    for (auto it = grabs_.begin(); it != grabs_.end();) {
        if (!it->second.ref) {
            ungrab(it->first);
            it = grabs_.erase(it);
        } else {
            ++it;
        }
    }
    x_.flush();
}

bool X11HotKeys::handleEvent(xcb_generic_event_t* event)
{
    const uint8_t type = event->response_type & 0x7F;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    auto* ev = reinterpret_cast<xcb_key_press_event_t*>(event);
    if (type == XCB_KEY_RELEASE) {
        down_.erase(ev->detail);
        releasedAt_[ev->detail] = ev->time;
        return false;
    }
    const uint16_t relevant = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | keys_.altMask() | keys_.superMask();
    const Combo combo{ev->detail, uint16_t(ev->state & relevant)};
    auto it = grabs_.find(combo);
    if (it == grabs_.end() || !it->second.ref)
        return false;
    // While a recorder captures and our window has the keyboard, the press is a typed key: it
    // reaches our focused window directly, or through the root path of the event monitors.
    if (recorderCapturing_ && (ev->event != x_.root() || QGuiApplication::focusWindow()))
        return false;
    // A repeat: the key never went up (detectable auto-repeat), or the server's synthetic release
    // came with the same time as this press.
    auto released = releasedAt_.find(ev->detail);
    if (down_.count(ev->detail) || (released != releasedAt_.end() && released->second == ev->time)) {
        ++repeatsIgnored_;
        return true;
    }
    down_.insert(ev->detail);
    lastTime_ = ev->time;
    x_.noteInputTime(ev->time);
    // Synchronously: the action the handler queues must run before the keys typed after it,
    // which are queued as they arrive.
    if (handler_)
        handler_(it->second.id);
    return true;
}

}  // namespace tw::x11
