// Hotkeys, key and mouse events, synthetic input and permissions of the simulated desktop.

#include <QCoreApplication>
#include <QHash>
#include <QKeyEvent>

#include "platform/common/KeyCodes.h"
#include "platform/sim/SimInternal.h"

namespace tw::sim::detail {

namespace {

class SimHotKeyRef : public HotKeyRef {
public:
    explicit SimHotKeyRef(uint64_t token) : token(token) {}
    uint64_t token;
};

// Removing a monitor's token (or dropping it) stops its deliveries.
class SimMonitorToken : public MonitorToken {
public:
    explicit SimMonitorToken(GuardPtr guard) : guard_(std::move(guard)) {}
    ~SimMonitorToken() override { remove(); }
    void remove()
    {
        State* s = guard_->s;
        if (!s)
            return;
        auto drop = [this](auto& list) {
            list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& m) { return m.token == this; }),
                       list.end());
        };
        drop(s->localMonitors);
        drop(s->globalKeyMonitors);
        drop(s->globalMouseMonitors);
    }

private:
    GuardPtr guard_;
};

bool isModifierKey(uint16_t keyCode)
{
    return keyCode >= 54 && keyCode <= 63;
}

Qt::KeyboardModifiers qtModifiers(uint64_t flags)
{
    Qt::KeyboardModifiers m;
    if (flags & EventModifier::Shift)
        m |= Qt::ShiftModifier;
    if (flags & EventModifier::Control)
        m |= Qt::ControlModifier;
    if (flags & EventModifier::Option)
        m |= Qt::AltModifier;
    if (flags & EventModifier::Command)
        m |= Qt::MetaModifier;
    if (flags & EventModifier::NumericPad)
        m |= Qt::KeypadModifier;
    return m;
}

uint64_t eventModifiers(uint32_t carbon)
{
    uint64_t m = 0;
    if (carbon & CarbonModifier::Command)
        m |= EventModifier::Command;
    if (carbon & CarbonModifier::Shift)
        m |= EventModifier::Shift;
    if (carbon & CarbonModifier::Option)
        m |= EventModifier::Option;
    if (carbon & CarbonModifier::Control)
        m |= EventModifier::Control;
    return m;
}

}  // namespace

// ---------------------------------------------------------------- hotkeys

int SimHotKeys::installHandler(Handler handler)
{
    s_.hotKeyHandler = std::move(handler);
    return HotKeyStatus::NoErr;
}

void SimHotKeys::removeHandler()
{
    s_.hotKeyHandler = nullptr;
}

int SimHotKeys::registerHotKey(uint32_t keyCode, uint32_t modifiers, HotKeyID id, std::shared_ptr<HotKeyRef>& outRef)
{
    if (!KeyCodes::xKeycode(keyCode))
        return HotKeyStatus::EventHotKeyInvalid;
    if (auto it = s_.refusedHotKeys.find({keyCode, modifiers}); it != s_.refusedHotKeys.end())
        return it->second;
    for (const HotKeyReg& r : s_.hotKeyRegs)
        if (r.keyCode == keyCode && r.modifiers == modifiers)
            return HotKeyStatus::EventHotKeyExists;
    HotKeyReg reg;
    reg.token = s_.nextHotKeyToken++;
    reg.keyCode = keyCode;
    reg.modifiers = modifiers;
    reg.id = id;
    s_.hotKeyRegs.push_back(reg);
    outRef = std::make_shared<SimHotKeyRef>(reg.token);
    return HotKeyStatus::NoErr;
}

int SimHotKeys::unregisterHotKey(const std::shared_ptr<HotKeyRef>& ref)
{
    auto* r = dynamic_cast<SimHotKeyRef*>(ref.get());
    if (!r)
        return HotKeyStatus::EventHotKeyInvalid;
    for (auto it = s_.hotKeyRegs.begin(); it != s_.hotKeyRegs.end(); ++it) {
        if (it->token == r->token) {
            s_.hotKeyRegs.erase(it);
            return HotKeyStatus::NoErr;
        }
    }
    return HotKeyStatus::EventHotKeyInvalid;
}

void SimHotKeys::setRecorderCapturing(bool capturing)
{
    s_.recorderCapturing = capturing;
}

// A registered combination runs the handler once, whatever the repeats; any other goes to the
// keyboard like a typed key.
void State::pressHotKey(uint32_t keyCode, uint32_t modifiers, int repeats)
{
    // While a recorder captures in our key window, a registered combination is typed into it.
    const bool toRecorder = recorderCapturing && (settingsKey || keyPanel);
    for (const HotKeyReg& r : hotKeyRegs) {
        if (!toRecorder && r.keyCode == keyCode && r.modifiers == modifiers) {
            if (hotKeyHandler) {
                HotKeys::Handler handler = hotKeyHandler;
                handler(r.id);
            }
            return;
        }
    }
    for (int i = 0; i <= repeats; ++i)
        pressKey(uint16_t(keyCode), eventModifiers(modifiers), std::nullopt, i > 0);
}

// ---------------------------------------------------------------- monitors

MonitorTokenPtr SimEventMonitors::addLocalKeyDownMonitor(LocalKeyHandler handler)
{
    auto token = std::make_shared<SimMonitorToken>(s_.guard);
    s_.localMonitors.push_back({token.get(), std::move(handler)});
    return token;
}

MonitorTokenPtr SimEventMonitors::addGlobalKeyDownMonitor(std::function<void(const KeyEvent&)> handler)
{
    auto token = std::make_shared<SimMonitorToken>(s_.guard);
    s_.globalKeyMonitors.push_back({token.get(), std::move(handler)});
    return token;
}

MonitorTokenPtr SimEventMonitors::addGlobalLeftMouseDownMonitor(std::function<void(const MouseEvent&)> handler)
{
    auto token = std::make_shared<SimMonitorToken>(s_.guard);
    s_.globalMouseMonitors.push_back({token.get(), std::move(handler)});
    return token;
}

void SimEventMonitors::removeMonitor(const MonitorTokenPtr& token)
{
    if (auto* t = dynamic_cast<SimMonitorToken*>(token.get()))
        t->remove();
}

// ---------------------------------------------------------------- keys

QString SimKeyboardLayout::keyText(uint32_t virtualKeyCode) const
{
    // The keypad's digits and point depend on Num Lock, which the layout is read without.
    if (virtualKeyCode == 65 || (virtualKeyCode >= 82 && virtualKeyCode <= 92))
        return {};
    if (s_.layoutName == QLatin1String("de")) {
        // The keys where a German layout differs from a US one, by position.
        static const QHash<uint32_t, QString> german = {
            {6, QStringLiteral("y")},  {16, QStringLiteral("z")}, {10, QStringLiteral("^")}, {27, QStringLiteral("ß")},
            {24, QStringLiteral("´")}, {33, QStringLiteral("ü")}, {30, QStringLiteral("+")}, {41, QStringLiteral("ö")},
            {39, QStringLiteral("ä")}, {42, QStringLiteral("#")}, {44, QStringLiteral("-")},
        };
        if (const auto it = german.constFind(virtualKeyCode); it != german.constEnd())
            return *it;
    }
    return KeyCodes::usCharacters(virtualKeyCode, false);
}

void State::pressKey(uint16_t keyCode, uint64_t modifiers, std::optional<QString> characters, bool repeat)
{
    if (isModifierKey(keyCode))
        return;
    const bool shift = modifiers & EventModifier::Shift;
    KeyEvent event;
    event.keyCode = keyCode;
    event.characters = characters ? *characters : KeyCodes::usCharacters(keyCode, shift);
    event.charactersIgnoringModifiers = characters ? *characters : KeyCodes::usCharacters(keyCode, shift);
    event.modifierFlags = modifiers;
    event.isRepeat = repeat;
    event.timestamp = dispatch.monotonicNow();
    event.windowNumber = keyPanel ? keyPanel : (settingsKey ? settingsWindowNumber : 0);

    // Each monitor sees what the one before passed on; one removed meanwhile is skipped.
    std::vector<MonitorToken*> order;
    for (const LocalMonitor& m : localMonitors)
        order.push_back(m.token);
    for (MonitorToken* token : order) {
        auto it = std::find_if(localMonitors.begin(), localMonitors.end(),
                               [token](const LocalMonitor& m) { return m.token == token; });
        if (it == localMonitors.end())
            continue;
        EventMonitors::LocalKeyHandler handler = it->handler;
        std::optional<KeyEvent> passed = handler(event);
        if (!passed)
            return;
        event = *passed;
    }
    deliverKey(event);
}

// The key window's focused widget gets the key as a Qt key event; a key no widget took goes to the
// panel's unhandled-key path (Escape cancels), else the beep.
void State::deliverKey(const KeyEvent& event)
{
    SimPanel* panel = panelByNumber(keyPanel);
    QWidget* root = panel ? panel->content() : (settingsKey ? settingsWidget.data() : nullptr);
    if (!panel && !root)
        return;
    bool accepted = false;
    if (root) {
        QWidget* target = root->focusWidget() ? root->focusWidget() : root;
        QKeyEvent qe(QEvent::KeyPress, KeyCodes::qtKey(event.keyCode), qtModifiers(event.modifierFlags),
                     event.characters.value_or(QString()), event.isRepeat);
        QCoreApplication::sendEvent(target, &qe);
        accepted = qe.isAccepted();
    }
    if (accepted)
        return;
    // The panel may have gone while the widget handled the key.
    panel = panelByNumber(keyPanel);
    if (panel) {
        if (event.keyCode == VirtualKey::Escape) {
            if (panel->onEscape) {
                auto onEscape = panel->onEscape;
                onEscape();
                return;
            }
        } else if (panel->onUnhandledKey) {
            auto onUnhandled = panel->onUnhandledKey;
            if (onUnhandled(event))
                return;
        }
    }
    application.beep();
}

// ---------------------------------------------------------------- synthetic input and permissions

void SimSyntheticInput::postUnicodeString(const QString& text)
{
    s_.typed.append(text);
}

bool SimPermissions::isAccessibilityTrusted(bool prompt)
{
    if (prompt && !s_.trusted)
        ++s_.accessibilityPrompts;
    return s_.trusted;
}

bool SimPermissions::screenCapturePreflight()
{
    return s_.screenCapture;
}

bool SimPermissions::screenCaptureRequest()
{
    ++s_.screenCaptureRequests;
    return s_.screenCapture;
}

void SimPermissions::openPrivacySettings(const QString& url)
{
    s_.privacyURLs.append(url);
}

}  // namespace tw::sim::detail
