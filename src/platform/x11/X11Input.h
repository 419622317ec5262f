#pragma once

#include <xcb/xcb.h>

#include <QObject>
#include <QString>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "X11Context.h"
#include "platform/Dispatch.h"
#include "platform/EventMonitors.h"
#include "platform/KeyEvent.h"
#include "platform/KeyboardLayout.h"

class QKeyEvent;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace tw::x11 {

class CoordinateSpace;

// Key events from X keycodes and states: virtual key codes, characters (xkbcommon), flags.
class KeyTranslator {
public:
    KeyTranslator(X11Context& x, Dispatch& dispatch);
    ~KeyTranslator();

    KeyEvent fromX(uint8_t keycode, uint16_t state, uint32_t time, bool repeat, quint64 window);
    std::optional<KeyEvent> fromQt(const QKeyEvent& event, quint64 window);
    uint64_t flagsFromState(uint16_t state) const;
    bool isModifierKey(uint8_t keycode) const;
    // The keysyms a keycode carries (columns of the core map).
    std::vector<uint32_t> keysyms(uint8_t keycode) const;
    bool hasKeysyms(uint8_t keycode) const { return !keysyms(keycode).empty(); }
    uint8_t minKeycode() const;
    uint8_t maxKeycode() const;

    // The modifier bit a key sets while it is down (0 for other keys).
    uint16_t modifierMaskOf(uint8_t keycode) const;
    uint16_t superMask() const { return super_; }
    uint16_t altMask() const { return alt_; }
    uint16_t numLockMask() const { return numLock_; }
    void reload();

    // What the key types without modifiers in the locked layout group; a dead key gives its
    // accent. Empty when it types nothing.
    QString keyText(uint8_t keycode) const;
    uint8_t layoutGroup() const { return group_; }
    // Called after the keymap was read again or the locked group changed.
    std::function<void()> onLayoutChanged;

private:
    QString text(uint8_t keycode, uint16_t state) const;
    void readGroup();

    X11Context& x_;
    Dispatch& dispatch_;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
    int32_t device_ = -1;
    uint16_t super_ = XCB_MOD_MASK_4;
    uint16_t alt_ = XCB_MOD_MASK_1;
    uint16_t numLock_ = XCB_MOD_MASK_2;
    std::vector<std::vector<uint32_t>> map_;  // by keycode - min
    std::map<uint8_t, uint16_t> modifierOf_;
    uint8_t min_ = 8;
    uint8_t group_ = 0;  // the locked layout group
    int listener_ = 0;
};

// The keyboard layout of the X server's core keyboard, read through the key translator.
class X11KeyboardLayout : public KeyboardLayout {
    Q_OBJECT
public:
    explicit X11KeyboardLayout(KeyTranslator& keys);
    ~X11KeyboardLayout() override;
    QString keyText(uint32_t virtualKeyCode) const override;

private:
    KeyTranslator& keys_;
};

class X11EventMonitors : public QObject, public EventMonitors {
    Q_OBJECT
public:
    X11EventMonitors(X11Context& x, Dispatch& dispatch, KeyTranslator& keys, std::function<CoordinateSpace()> space);
    ~X11EventMonitors() override;

    MonitorTokenPtr addLocalKeyDownMonitor(LocalKeyHandler handler) override;
    MonitorTokenPtr addGlobalKeyDownMonitor(std::function<void(const KeyEvent&)> handler) override;
    MonitorTokenPtr addGlobalLeftMouseDownMonitor(std::function<void(const MouseEvent&)> handler) override;
    void removeMonitor(const MonitorTokenPtr& token) override;

    // A key that reached root while a passive grab of ours was active. Returns whether a monitor
    // swallowed it.
    bool deliverLocal(const KeyEvent& event);
    // Where keys that no monitor swallowed go when they came through root: our key panel.
    std::function<QWidget*()> keyTarget;
    // Whether one of our windows has the keyboard (then global monitors stay quiet).
    std::function<bool()> weHaveKeyboard;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Monitor;
    bool handleX(xcb_generic_event_t* event);
    void selectRaw();

    X11Context& x_;
    Dispatch& dispatch_;
    KeyTranslator& keys_;
    std::function<CoordinateSpace()> space_;
    std::list<std::shared_ptr<Monitor>> monitors_;
    bool rawSelected_ = false;
    std::set<uint8_t> rawDown_;  // keys down as raw events tell (raw events carry no state)
    bool resending_ = false;
    int listener_ = 0;
};

// Types text through XTest. Characters the keymap lacks are bound to spare keycodes, all in one
// mapping change, and unbound by a timer once clients have read them; keys held at the time
// (Ctrl, Super) are released first so that they do not reach the target.
class X11SyntheticInput : public SyntheticInput {
public:
    X11SyntheticInput(X11Context& x, KeyTranslator& keys, Dispatch& dispatch);
    ~X11SyntheticInput() override;
    void postUnicodeString(const QString& text) override;

    // Seconds a binding of spare keycodes stays after the last text that used it.
    static constexpr double kRestoreDelay = 1.0;

private:
    struct Stroke {
        uint8_t keycode = 0;
        bool shift = false;
        bool level3 = false;
    };
    std::optional<Stroke> strokeFor(uint32_t keysym, uint8_t level3Key) const;
    // Binds the keysyms to spare keycodes (keeping those bound already); false when none is free.
    bool bind(const std::vector<uint32_t>& keysyms);
    void restore();

    X11Context& x_;
    KeyTranslator& keys_;
    Dispatch& dispatch_;
    std::map<uint32_t, uint8_t> bound_;  // keysym -> spare keycode, until restored
    // The span of keycodes the binding rewrote, and what it held before.
    uint8_t spareFirst_ = 0;
    int spareCount_ = 0;
    std::vector<xcb_keysym_t> original_;
    int perKeycode_ = 2;
    uint64_t restoreGeneration_ = 0;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

class X11Permissions : public Permissions {
public:
    bool isAccessibilityTrusted(bool) override { return true; }
    bool screenCapturePreflight() override { return true; }
    bool screenCaptureRequest() override { return true; }
    void openPrivacySettings(const QString& url) override;
};

}  // namespace tw::x11
