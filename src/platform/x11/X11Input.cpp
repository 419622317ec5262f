#include "X11Input.h"

#include <xcb/xinput.h>
// xkb.h names a field "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>
#include <cstdlib>

#include "Coordinates.h"
#include "platform/common/KeyCodes.h"
#include "platform/common/Logging.h"

namespace tw::x11 {

namespace {

bool isModifierSym(uint32_t sym)
{
    return (sym >= 0xffe1 && sym <= 0xffee) || sym == 0xfe03 || sym == 0xfe11 || sym == 0xff7e || sym == 0xff7f ||
           sym == 0xfe08 || sym == 0xfe0a;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

KeyTranslator::KeyTranslator(X11Context& x, Dispatch& dispatch) : x_(x), dispatch_(dispatch)
{
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    uint8_t xkbEventBase = 0;
    const bool xkb =
        xkb_x11_setup_xkb_extension(x_.connection(), XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &xkbEventBase, nullptr);
    device_ = xkb_x11_get_core_keyboard_device_id(x_.connection());
    // A client that uses XKB hears of a new layout only through XKB's own events, not MappingNotify;
    // a switch between the layouts of one keymap is a change of the locked group (StateNotify).
    // Only the locked group's changes: every modifier press and button would otherwise send one.
    constexpr uint16_t kMapEvents = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
    if (xkb && device_ >= 0) {
        xcb_xkb_select_events_details_t details{};
        details.affectState = XCB_XKB_STATE_PART_GROUP_LOCK;
        details.stateDetails = XCB_XKB_STATE_PART_GROUP_LOCK;
        xcb_xkb_select_events_aux(x_.connection(), xcb_xkb_device_spec_t(device_),
                                  kMapEvents | XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0, kMapEvents, 0xff, 0xff, &details);
    }
    reload();
    listener_ = x_.addListener([this, xkb, xkbEventBase](xcb_generic_event_t* ev) {
        const uint8_t type = ev->response_type & 0x7F;
        if (type == XCB_MAPPING_NOTIFY) {
            reload();
        } else if (xkb && type == xkbEventBase) {
            // pad0 holds the XKB event's own type
            if (ev->pad0 == XCB_XKB_NEW_KEYBOARD_NOTIFY || ev->pad0 == XCB_XKB_MAP_NOTIFY) {
                reload();
            } else if (ev->pad0 == XCB_XKB_STATE_NOTIFY) {
                const auto* state = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(ev);
                if (state->lockedGroup != group_) {
                    group_ = state->lockedGroup;
                    if (onLayoutChanged)
                        onLayoutChanged();
                }
            }
        }
        return false;
    });
}

KeyTranslator::~KeyTranslator()
{
    x_.removeListener(listener_);
    if (state_)
        xkb_state_unref(state_);
    if (keymap_)
        xkb_keymap_unref(keymap_);
    if (context_)
        xkb_context_unref(context_);
}

void KeyTranslator::reload()
{
    xcb_connection_t* c = x_.connection();
    if (context_ && device_ >= 0) {
        if (xkb_keymap* km = xkb_x11_keymap_new_from_device(context_, c, device_, XKB_KEYMAP_COMPILE_NO_FLAGS)) {
            if (state_)
                xkb_state_unref(state_);
            if (keymap_)
                xkb_keymap_unref(keymap_);
            keymap_ = km;
            state_ = xkb_state_new(keymap_);
        }
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    min_ = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    map_.assign(size_t(count), {});
    if (auto* reply = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(count)),
                                                     nullptr)) {
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        const int per = reply->keysyms_per_keycode;
        for (int k = 0; k < count; ++k) {
            std::vector<uint32_t>& out = map_[size_t(k)];
            for (int i = 0; i < per; ++i)
                out.push_back(syms[k * per + i]);
            while (!out.empty() && out.back() == 0)
                out.pop_back();
        }
        std::free(reply);
    }
    if (auto* mm = xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr)) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mm);
        const int per = mm->keycodes_per_modifier;
        modifierOf_.clear();
        for (int mod = 0; mod < 8; ++mod)
            for (int i = 0; i < per; ++i)
                if (codes[mod * per + i])
                    modifierOf_[codes[mod * per + i]] |= uint16_t(1u << mod);
        for (int mod = 0; mod < 8; ++mod) {
            for (int i = 0; i < per; ++i) {
                const xcb_keycode_t kc = codes[mod * per + i];
                if (!kc)
                    continue;
                for (uint32_t sym : keysyms(kc)) {
                    const uint16_t bit = uint16_t(1u << mod);
                    if (mod >= 3 && (sym == 0xffeb || sym == 0xffec))
                        super_ = bit;
                    else if (mod >= 3 && (sym == 0xffe9 || sym == 0xffea))
                        alt_ = bit;
                    else if (mod >= 3 && sym == 0xff7f)
                        numLock_ = bit;
                }
            }
        }
        std::free(mm);
    }
    readGroup();
    if (onLayoutChanged)
        onLayoutChanged();
}

void KeyTranslator::readGroup()
{
    if (device_ < 0)
        return;
    xcb_connection_t* c = x_.connection();
    if (auto* reply = xcb_xkb_get_state_reply(c, xcb_xkb_get_state(c, xcb_xkb_device_spec_t(device_)), nullptr)) {
        group_ = reply->lockedGroup;
        std::free(reply);
    }
}

std::vector<uint32_t> KeyTranslator::keysyms(uint8_t keycode) const
{
    if (keycode < min_ || size_t(keycode - min_) >= map_.size())
        return {};
    return map_[size_t(keycode - min_)];
}

uint16_t KeyTranslator::modifierMaskOf(uint8_t keycode) const
{
    auto it = modifierOf_.find(keycode);
    return it == modifierOf_.end() ? 0 : it->second;
}

uint8_t KeyTranslator::minKeycode() const
{
    return min_;
}

uint8_t KeyTranslator::maxKeycode() const
{
    return uint8_t(min_ + map_.size() - 1);
}

bool KeyTranslator::isModifierKey(uint8_t keycode) const
{
    const auto syms = keysyms(keycode);
    return !syms.empty() && isModifierSym(syms.front());
}

uint64_t KeyTranslator::flagsFromState(uint16_t state) const
{
    uint64_t flags = 0;
    if (state & XCB_MOD_MASK_SHIFT)
        flags |= EventModifier::Shift;
    if (state & XCB_MOD_MASK_LOCK)
        flags |= EventModifier::CapsLock;
    if (state & XCB_MOD_MASK_CONTROL)
        flags |= EventModifier::Control;
    if (state & alt_)
        flags |= EventModifier::Option;
    if (state & super_)
        flags |= EventModifier::Command;
    return flags;
}

namespace {
// Where the XKB group of a key event's state stands.
constexpr uint16_t kGroupBits = 0x6000;
}  // namespace

QString KeyTranslator::text(uint8_t keycode, uint16_t state) const
{
    if (!state_)
        return {};
    const xkb_mod_mask_t mods = state & 0xFF;
    const xkb_layout_index_t group = (state & kGroupBits) >> 13;
    xkb_state_update_mask(state_, mods, 0, 0, 0, 0, group);
    char buf[64] = {};
    const int n = xkb_state_key_get_utf8(state_, keycode, buf, sizeof buf);
    xkb_state_update_mask(state_, 0, 0, 0, 0, 0, 0);
    if (n <= 0)
        return {};
    return QString::fromUtf8(buf, qMin(n, int(sizeof buf) - 1));
}

namespace {

// The spacing accent a dead key stands for, as its key is labelled.
QString deadKeyAccent(xkb_keysym_t sym)
{
    switch (sym) {
        case XKB_KEY_dead_grave:
            return QStringLiteral("`");
        case XKB_KEY_dead_acute:
            return QStringLiteral("´");
        case XKB_KEY_dead_circumflex:
            return QStringLiteral("^");
        case XKB_KEY_dead_tilde:
            return QStringLiteral("~");
        case XKB_KEY_dead_macron:
            return QStringLiteral("¯");
        case XKB_KEY_dead_breve:
            return QStringLiteral("˘");
        case XKB_KEY_dead_abovedot:
            return QStringLiteral("˙");
        case XKB_KEY_dead_diaeresis:
            return QStringLiteral("¨");
        case XKB_KEY_dead_abovering:
            return QStringLiteral("˚");
        case XKB_KEY_dead_doubleacute:
            return QStringLiteral("˝");
        case XKB_KEY_dead_caron:
            return QStringLiteral("ˇ");
        case XKB_KEY_dead_cedilla:
            return QStringLiteral("¸");
        case XKB_KEY_dead_ogonek:
            return QStringLiteral("˛");
        default:
            return {};
    }
}

}  // namespace

QString KeyTranslator::keyText(uint8_t keycode) const
{
    if (!state_)
        return {};
    const QString typed = text(keycode, uint16_t((group_ & 3u) << 13));
    if (!typed.isEmpty())
        return typed;
    xkb_state_update_mask(state_, 0, 0, 0, 0, 0, group_);
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(state_, keycode);
    xkb_state_update_mask(state_, 0, 0, 0, 0, 0, 0);
    return deadKeyAccent(sym);
}

KeyEvent KeyTranslator::fromX(uint8_t keycode, uint16_t state, uint32_t time, bool repeat, quint64 window)
{
    KeyEvent e;
    e.keyCode = uint16_t(KeyCodes::virtualKeyCode(keycode));
    // Command and Control combinations carry the plain character, as the original platform does.
    const uint16_t textState = state & ~uint16_t(XCB_MOD_MASK_CONTROL | super_);
    e.characters = text(keycode, textState);
    // Still in the active layout group (bits 13-14): with us,ru and Russian active, the A key is 'ф'.
    e.charactersIgnoringModifiers = text(keycode, state & uint16_t(XCB_MOD_MASK_SHIFT | kGroupBits));
    e.modifierFlags = flagsFromState(state);
    e.isRepeat = repeat;
    e.timestamp = dispatch_.monotonicNow();
    e.inputTime = time;
    e.windowNumber = window;
    return e;
}

std::optional<KeyEvent> KeyTranslator::fromQt(const QKeyEvent& event, quint64 window)
{
    if (event.nativeScanCode() != 0) {
        KeyEvent e = fromX(uint8_t(event.nativeScanCode()), uint16_t(event.nativeModifiers()),
                           uint32_t(event.timestamp()), event.isAutoRepeat(), window);
        if (!event.text().isEmpty() && !(event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
            e.characters = event.text();
        return e;
    }
    // A synthesised event (no X keycode): Qt's key, as the shared translation reads it.
    const std::optional<KeyCodes::QtKeyPress> press = KeyCodes::fromQtKeyEvent(event);
    if (!press)
        return std::nullopt;
    KeyEvent e;
    e.keyCode = uint16_t(press->keyCode);
    e.characters = event.text();
    e.charactersIgnoringModifiers = event.text();
    e.modifierFlags = press->modifierFlags;
    e.isRepeat = event.isAutoRepeat();
    e.timestamp = dispatch_.monotonicNow();
    e.windowNumber = window;
    return e;
}

// ---------------------------------------------------------------------------------------------

X11KeyboardLayout::X11KeyboardLayout(KeyTranslator& keys) : keys_(keys)
{
    keys_.onLayoutChanged = [this] { Q_EMIT layoutChanged(); };
}

X11KeyboardLayout::~X11KeyboardLayout()
{
    keys_.onLayoutChanged = nullptr;
}

QString X11KeyboardLayout::keyText(uint32_t virtualKeyCode) const
{
    const std::optional<uint8_t> keycode = KeyCodes::xKeycode(virtualKeyCode);
    return keycode ? keys_.keyText(*keycode) : QString();
}

// ---------------------------------------------------------------------------------------------

struct X11EventMonitors::Monitor : MonitorToken {
    enum class Kind { Local, GlobalKey, GlobalMouse } kind;
    LocalKeyHandler local;
    std::function<void(const KeyEvent&)> globalKey;
    std::function<void(const MouseEvent&)> globalMouse;
    bool removed = false;
};

X11EventMonitors::X11EventMonitors(X11Context& x, Dispatch& dispatch, KeyTranslator& keys,
                                   std::function<CoordinateSpace()> space)
    : x_(x), dispatch_(dispatch), keys_(keys), space_(std::move(space))
{
    qApp->installEventFilter(this);
    listener_ = x_.addListener([this](xcb_generic_event_t* ev) { return handleX(ev); });
}

X11EventMonitors::~X11EventMonitors()
{
    x_.removeListener(listener_);
    if (qApp)
        qApp->removeEventFilter(this);
}

MonitorTokenPtr X11EventMonitors::addLocalKeyDownMonitor(LocalKeyHandler handler)
{
    auto m = std::make_shared<Monitor>();
    m->kind = Monitor::Kind::Local;
    m->local = std::move(handler);
    monitors_.push_back(m);
    return m;
}

MonitorTokenPtr X11EventMonitors::addGlobalKeyDownMonitor(std::function<void(const KeyEvent&)> handler)
{
    selectRaw();
    if (!rawSelected_)
        return nullptr;
    auto m = std::make_shared<Monitor>();
    m->kind = Monitor::Kind::GlobalKey;
    m->globalKey = std::move(handler);
    monitors_.push_back(m);
    return m;
}

MonitorTokenPtr X11EventMonitors::addGlobalLeftMouseDownMonitor(std::function<void(const MouseEvent&)> handler)
{
    selectRaw();
    if (!rawSelected_)
        return nullptr;
    auto m = std::make_shared<Monitor>();
    m->kind = Monitor::Kind::GlobalMouse;
    m->globalMouse = std::move(handler);
    monitors_.push_back(m);
    return m;
}

void X11EventMonitors::removeMonitor(const MonitorTokenPtr& token)
{
    for (auto it = monitors_.begin(); it != monitors_.end(); ++it) {
        if (*it == token) {
            (*it)->removed = true;
            monitors_.erase(it);
            return;
        }
    }
}

void X11EventMonitors::selectRaw()
{
    if (rawSelected_ || !x_.xinputOpcode())
        return;
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } mask{};
    mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    mask.head.mask_len = 1;
    mask.mask = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE |
                XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS;
    rawSelected_ = x_.check(xcb_input_xi_select_events_checked(x_.connection(), x_.root(), 1, &mask.head));
    if (!rawSelected_)
        Logger::get(QStringLiteral("x11")).error(QStringLiteral("XInput2 raw events are not available"));
}

bool X11EventMonitors::deliverLocal(const KeyEvent& event)
{
    std::optional<KeyEvent> current = event;
    const auto snapshot = monitors_;
    for (const auto& m : snapshot) {
        if (m->removed || m->kind != Monitor::Kind::Local)
            continue;
        current = m->local(*current);
        if (!current)
            return true;
    }
    return false;
}

bool X11EventMonitors::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || resending_ || !watched->isWindowType())
        return false;
    auto* window = static_cast<QWindow*>(watched);
    auto* key = static_cast<QKeyEvent*>(event);
    if (KeyCodes::isQtModifierKey(key->key()))
        return false;
    if (key->nativeScanCode() != 0 && keys_.isModifierKey(uint8_t(key->nativeScanCode())))
        return false;
    const std::optional<KeyEvent> e = keys_.fromQt(*key, window->handle() ? quint64(window->winId()) : 0);
    return e && deliverLocal(*e);
}

bool X11EventMonitors::handleX(xcb_generic_event_t* event)
{
    const uint8_t type = event->response_type & 0x7F;
    if (type == XCB_KEY_PRESS) {
        auto* ev = reinterpret_cast<xcb_key_press_event_t*>(event);
        // Keys reported to root come from our passive grabs: after a hotkey the keyboard stays
        // ours until its key goes up, and those presses belong to this program.
        if (ev->event != x_.root() || keys_.isModifierKey(ev->detail))
            return false;
        const KeyEvent e = keys_.fromX(ev->detail, ev->state, ev->time, false, 0);
        const uint8_t keycode = ev->detail;
        const uint16_t state = ev->state;
        // Queued behind the hotkey's action, which may be what installs the monitor.
        dispatch_.async([this, e, keycode, state] {
            if (deliverLocal(e))
                return;
            QWidget* target = keyTarget ? keyTarget() : nullptr;
            if (!target || !target->windowHandle())
                return;
            Qt::KeyboardModifiers mods;
            if (e.modifierFlags & EventModifier::Shift)
                mods |= Qt::ShiftModifier;
            if (e.modifierFlags & EventModifier::Control)
                mods |= Qt::ControlModifier;
            if (e.modifierFlags & EventModifier::Option)
                mods |= Qt::AltModifier;
            if (e.modifierFlags & EventModifier::Command)
                mods |= Qt::MetaModifier;
            const int qtKey = KeyCodes::qtKey(e.keyCode);
            QKeyEvent press(QEvent::KeyPress, qtKey, mods, keycode, 0, state, e.characters.value_or(QString()));
            QKeyEvent release(QEvent::KeyRelease, qtKey, mods, keycode, 0, state, e.characters.value_or(QString()));
            resending_ = true;
            QCoreApplication::sendEvent(target->windowHandle(), &press);
            QCoreApplication::sendEvent(target->windowHandle(), &release);
            resending_ = false;
        });
        return false;
    }
    if (type != XCB_GE_GENERIC || !x_.xinputOpcode())
        return false;
    auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(event);
    if (ge->extension != x_.xinputOpcode())
        return false;
    if (ge->event_type == XCB_INPUT_RAW_KEY_RELEASE) {
        rawDown_.erase(uint8_t(reinterpret_cast<xcb_input_raw_key_release_event_t*>(event)->detail));
        return false;
    }
    if (ge->event_type == XCB_INPUT_RAW_KEY_PRESS) {
        auto* raw = reinterpret_cast<xcb_input_raw_key_press_event_t*>(event);
        x_.noteInputTime(raw->time);
        rawDown_.insert(uint8_t(raw->detail));
        bool any = false;
        for (const auto& m : monitors_)
            any = any || m->kind == Monitor::Kind::GlobalKey;
        if (!any || keys_.isModifierKey(uint8_t(raw->detail)) || (weHaveKeyboard && weHaveKeyboard()))
            return false;
        uint16_t state = 0;
        for (uint8_t down : rawDown_)
            if (down != uint8_t(raw->detail))
                state |= keys_.modifierMaskOf(down);
        const bool repeat = raw->flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT;
        const KeyEvent e = keys_.fromX(uint8_t(raw->detail), state, raw->time, repeat, 0);
        dispatch_.async([this, e] {
            const auto snapshot = monitors_;
            for (const auto& m : snapshot)
                if (!m->removed && m->kind == Monitor::Kind::GlobalKey)
                    m->globalKey(e);
        });
    } else if (ge->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
        auto* raw = reinterpret_cast<xcb_input_raw_button_press_event_t*>(event);
        x_.noteInputTime(raw->time);
        bool any = false;
        for (const auto& m : monitors_)
            any = any || m->kind == Monitor::Kind::GlobalMouse;
        if (!any || raw->detail != 1)
            return false;
        auto* p = xcb_query_pointer_reply(x_.connection(), xcb_query_pointer(x_.connection(), x_.root()), nullptr);
        if (!p)
            return false;
        const QPoint at(p->root_x, p->root_y);
        const xcb_window_t child = p->child;
        std::free(p);
        if (x_.isOurs(child))
            return false;
        MouseEvent e;
        e.location = space_().screenPointFromRoot(at);
        e.timestamp = dispatch_.monotonicNow();
        dispatch_.async([this, e] {
            const auto snapshot = monitors_;
            for (const auto& m : snapshot)
                if (!m->removed && m->kind == Monitor::Kind::GlobalMouse)
                    m->globalMouse(e);
        });
    }
    return false;
}

// ---------------------------------------------------------------------------------------------

X11SyntheticInput::X11SyntheticInput(X11Context& x, KeyTranslator& keys, Dispatch& dispatch)
    : x_(x), keys_(keys), dispatch_(dispatch)
{
    xcb_connection_t* c = x_.connection();
    const xcb_setup_t* setup = xcb_get_setup(c);
    if (auto* reply = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, 1), nullptr)) {
        perKeycode_ = std::max<int>(2, reply->keysyms_per_keycode);
        std::free(reply);
    }
}

X11SyntheticInput::~X11SyntheticInput()
{
    restore();
}

std::optional<X11SyntheticInput::Stroke> X11SyntheticInput::strokeFor(uint32_t keysym, uint8_t level3Key) const
{
    if (auto it = bound_.find(keysym); it != bound_.end())
        return Stroke{it->second, false, false};
    // Columns of the core map: 0 and 1 are the first group's levels 1 and 2 (Shift), 4 and 5 its
    // levels 3 and 4 (the Level3 key, then with Shift). The second group (2, 3) needs a group
    // switch: such characters are bound to a spare key instead.
    static constexpr struct {
        size_t column;
        bool shift;
        bool level3;
    } kLevels[] = {{0, false, false}, {1, true, false}, {4, false, true}, {5, true, true}};
    for (const auto& level : kLevels) {
        if (level.level3 && !level3Key)
            continue;
        for (int k = keys_.minKeycode(); k <= keys_.maxKeycode(); ++k) {
            const auto syms = keys_.keysyms(uint8_t(k));
            if (syms.size() > level.column && syms[level.column] == keysym)
                return Stroke{uint8_t(k), level.shift, level.level3};
        }
    }
    return std::nullopt;
}

bool X11SyntheticInput::bind(const std::vector<uint32_t>& keysyms)
{
    std::set<uint8_t> taken;
    for (const auto& [sym, keycode] : bound_)
        taken.insert(keycode);
    bool added = false;
    int k = keys_.maxKeycode();
    for (uint32_t sym : keysyms) {
        if (bound_.count(sym))
            continue;
        // Spare keys from the top: keycodes without symbols that we have not bound yet.
        while (k >= keys_.minKeycode() && (keys_.hasKeysyms(uint8_t(k)) || taken.count(uint8_t(k))))
            --k;
        if (k < keys_.minKeycode()) {
            Logger::get(QStringLiteral("input"))
                .error(QStringLiteral("no spare key left to type U+%1").arg(sym & 0xFFFFFF, 4, 16, QLatin1Char('0')));
            continue;
        }
        bound_[sym] = uint8_t(k);
        taken.insert(uint8_t(k));
        added = true;
    }
    if (!added)
        return !bound_.empty();
    // One request for the whole span: the keys in between keep the symbols they have.
    spareFirst_ = *taken.begin();
    spareCount_ = *taken.rbegin() - spareFirst_ + 1;
    std::vector<xcb_keysym_t> rows(size_t(spareCount_ * perKeycode_), 0);
    for (int i = 0; i < spareCount_; ++i) {
        const auto current = keys_.keysyms(uint8_t(spareFirst_ + i));
        for (size_t j = 0; j < current.size() && j < size_t(perKeycode_); ++j)
            rows[size_t(i * perKeycode_) + j] = current[j];
    }
    // Every key we bind was spare before (the keymap we read may show an earlier binding).
    for (uint8_t keycode : taken)
        std::fill_n(rows.begin() + long(size_t(keycode - spareFirst_) * size_t(perKeycode_)), perKeycode_, 0);
    original_ = rows;
    for (const auto& [sym, keycode] : bound_) {
        const size_t row = size_t(keycode - spareFirst_) * size_t(perKeycode_);
        rows[row] = sym;
        rows[row + 1] = sym;
    }
    xcb_change_keyboard_mapping(x_.connection(), uint8_t(spareCount_), spareFirst_, uint8_t(perKeycode_), rows.data());
    return true;
}

void X11SyntheticInput::restore()
{
    if (bound_.empty())
        return;
    bound_.clear();
    xcb_change_keyboard_mapping(x_.connection(), uint8_t(spareCount_), spareFirst_, uint8_t(perKeycode_),
                                original_.data());
    xcb_flush(x_.connection());
}

void X11SyntheticInput::postUnicodeString(const QString& text)
{
    xcb_connection_t* c = x_.connection();
    const uint8_t shift = KeyCodes::xKeycode(56).value_or(50);  // left Shift
    uint8_t level3 = 0;
    for (int k = keys_.minKeycode(); k <= keys_.maxKeycode() && !level3; ++k)
        for (uint32_t sym : keys_.keysyms(uint8_t(k)))
            if (sym == XKB_KEY_ISO_Level3_Shift && keys_.modifierMaskOf(uint8_t(k)))
                level3 = uint8_t(k);

    std::vector<uint32_t> keysyms;
    for (char32_t cp : text.toUcs4()) {
        if (cp == '\n' || cp == '\r')
            keysyms.push_back(XKB_KEY_Return);
        else if (const uint32_t sym = xkb_utf32_to_keysym(uint32_t(cp)))
            keysyms.push_back(sym);
    }
    std::vector<uint32_t> missing;
    for (uint32_t sym : keysyms)
        if (!strokeFor(sym, level3) && std::find(missing.begin(), missing.end(), sym) == missing.end())
            missing.push_back(sym);
    if (!missing.empty())
        bind(missing);

    auto fake = [&](uint8_t type, uint8_t keycode) {
        xcb_test_fake_input(c, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    };
    // Keys still held (the hotkey's Ctrl or Super) would reach the target with every character.
    if (auto* keymap = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr)) {
        for (int k = keys_.minKeycode(); k <= keys_.maxKeycode(); ++k) {
            const bool down = keymap->keys[k / 8] & (1u << (k % 8));
            if (down && (keys_.modifierMaskOf(uint8_t(k)) & ~uint16_t(XCB_MOD_MASK_LOCK)))
                fake(XCB_KEY_RELEASE, uint8_t(k));
        }
        std::free(keymap);
    }
    for (uint32_t sym : keysyms) {
        const auto stroke = strokeFor(sym, level3);
        if (!stroke)
            continue;
        if (stroke->shift)
            fake(XCB_KEY_PRESS, shift);
        if (stroke->level3)
            fake(XCB_KEY_PRESS, level3);
        fake(XCB_KEY_PRESS, stroke->keycode);
        fake(XCB_KEY_RELEASE, stroke->keycode);
        if (stroke->level3)
            fake(XCB_KEY_RELEASE, level3);
        if (stroke->shift)
            fake(XCB_KEY_RELEASE, shift);
    }
    xcb_flush(c);

    if (bound_.empty())
        return;
    // Clients read the new mapping when they handle the keys; unbind once they have.
    const uint64_t generation = ++restoreGeneration_;
    dispatch_.after(kRestoreDelay, [this, generation, life = std::weak_ptr<int>(life_)] {
        if (!life.expired() && generation == restoreGeneration_)
            restore();
    });
}

void X11Permissions::openPrivacySettings(const QString& url)
{
    Logger::get(QStringLiteral("permissions")).info(QStringLiteral("privacy settings requested: %1").arg(url));
}

}  // namespace tw::x11
