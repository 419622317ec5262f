// Accessibility over the simulated desktop's windows, with the original error codes.

#include "platform/sim/SimInternal.h"

namespace tw::sim::detail {

namespace {

QString name(const char* s)
{
    return QString::fromLatin1(s);
}

bool isWatchable(const QString& n)
{
    return n == name(AX::FocusedWindowChangedNotification) || n == name(AX::WindowCreatedNotification) ||
           n == name(AX::WindowMovedNotification) || n == name(AX::WindowResizedNotification) ||
           n == name(AX::MainWindowChangedNotification);
}

}  // namespace

bool SimAccessibility::isProcessTrusted(bool prompt)
{
    return s_.permissions.isAccessibilityTrusted(prompt);
}

AXError SimAccessibility::check(const AXElement& element) const
{
    if (!s_.trusted)
        return AXError::APIDisabled;
    if (element.isApplication()) {
        if (element.pid <= 0)
            return AXError::IllegalArgument;
        return s_.app(element.pid) ? AXError::Success : AXError::CannotComplete;
    }
    if (auto plain = s_.axPlainElements.find(element.window); plain != s_.axPlainElements.end())
        return plain->second == element.pid && s_.app(element.pid) ? AXError::Success : AXError::InvalidUIElement;
    const WindowRec* w = s_.window(element.window);
    if (!w || w->pid != element.pid || !s_.app(element.pid))
        return AXError::InvalidUIElement;
    return AXError::Success;
}

static QList<AXElement> windowsOf(const State& s, qint64 pid)
{
    QList<AXElement> out;
    for (quint64 n : s.stack) {
        const WindowRec* w = s.window(n);
        if (w && w->pid == pid && !(w->panel && !w->panel->canTakeKey()))
            out.append(AXElement{pid, n});
    }
    return out;
}

const AXResult* SimAccessibility::overrideFor(const AXElement& element, const QString& attribute) const
{
    auto it = s_.axOverrides.find({element.pid, element.window});
    if (it == s_.axOverrides.end())
        return nullptr;
    auto found = it->second.constFind(attribute);
    return found == it->second.constEnd() ? nullptr : &*found;
}

AXResult SimAccessibility::copyAttribute(const AXElement& element, const QString& attribute)
{
    if (AXError e = check(element); e != AXError::Success)
        return {e, {}};
    if (const AXResult* given = overrideFor(element, attribute))
        return *given;
    if (s_.axPlainElements.count(element.window))
        return {AXError::AttributeUnsupported, {}};
    if (element.isApplication()) {
        auto app = s_.app(element.pid);
        if (attribute == name(AX::Role))
            return {AXError::Success, name(AX::ApplicationRole)};
        if (attribute == name(AX::Title))
            return app->name.isNull() ? AXResult{AXError::NoValue, {}} : AXResult{AXError::Success, app->name};
        if (attribute == name(AX::FocusedWindow)) {
            const quint64 f = s_.computedFocus(element.pid);
            if (!f)
                return {AXError::NoValue, {}};
            return {AXError::Success, AXElement{element.pid, f}};
        }
        if (attribute == name(AX::Windows) || attribute == name(AX::Children))
            return {AXError::Success, windowsOf(s_, element.pid)};
        if (attribute == name(AX::EnhancedUserInterface))
            return {AXError::Success, app->enhancedUserInterface};
        return {AXError::AttributeUnsupported, {}};
    }
    const WindowRec& w = *s_.window(element.window);
    const Rect frame = s_.frameOf(w);
    if (attribute == name(AX::Role))
        return {AXError::Success, w.role};
    if (attribute == name(AX::Subrole))
        return {AXError::Success, w.subrole};
    if (attribute == name(AX::Title)) {
        QString title = w.title;
        if (w.settingsWindow)
            title = s_.settingsWidget ? s_.settingsWidget->windowTitle() : QString();
        return title.isNull() ? AXResult{AXError::NoValue, {}} : AXResult{AXError::Success, title};
    }
    if (attribute == name(AX::Position))
        return {AXError::Success, frame.origin()};
    if (attribute == name(AX::Size))
        return {AXError::Success, frame.size()};
    if (attribute == name(AX::Minimized))
        return {AXError::Success, w.minimized};
    if (attribute == name(AX::FullScreen))
        return {AXError::Success, w.fullScreen};
    if (attribute == name(AX::Main) || attribute == name(AX::Focused))
        return {AXError::Success, s_.computedFocus(w.pid) == w.number};
    return {AXError::AttributeUnsupported, {}};
}

AXError SimAccessibility::setAttribute(const AXElement& element, const QString& attribute, const AXValue& value)
{
    const AXError result = write(element, attribute, value);
    if (element.pid != s_.ourPid)
        s_.axWrites.append(AXWrite{element, attribute, value, result});
    return result;
}

AXError SimAccessibility::write(const AXElement& element, const QString& attribute, const AXValue& value)
{
    if (AXError e = check(element); e != AXError::Success)
        return e;
    if (s_.axPlainElements.count(element.window))
        return AXError::AttributeUnsupported;
    if (element.isApplication()) {
        if (attribute == name(AX::FocusedWindow)) {
            const AXElement* window = std::get_if<AXElement>(&value);
            if (!window || window->pid != element.pid || check(*window) != AXError::Success ||
                !s_.window(window->window))
                return AXError::IllegalArgument;
            const auto before = s_.focusSnapshot();
            s_.app(element.pid)->focused = window->window;
            if (s_.frontPid == element.pid)
                s_.raiseWindow(window->window);
            s_.postFocusChanges(before);
            return AXError::Success;
        }
        if (attribute == name(AX::EnhancedUserInterface)) {
            const bool* on = std::get_if<bool>(&value);
            if (!on)
                return AXError::IllegalArgument;
            s_.app(element.pid)->enhancedUserInterface = *on;
            return AXError::Success;
        }
        return AXError::AttributeUnsupported;
    }
    WindowRec& w = *s_.window(element.window);
    const Rect frame = s_.frameOf(w);
    if (attribute == name(AX::Position)) {
        const Point* p = std::get_if<Point>(&value);
        if (!p)
            return AXError::IllegalArgument;
        s_.setWindowFrame(w.number, {p->x, p->y, frame.width, frame.height});
        return AXError::Success;
    }
    if (attribute == name(AX::Size)) {
        const Size* z = std::get_if<Size>(&value);
        if (!z)
            return AXError::IllegalArgument;
        s_.setWindowFrame(w.number, {frame.x, frame.y, z->width, z->height});
        return AXError::Success;
    }
    const bool* on = std::get_if<bool>(&value);
    if (attribute == name(AX::Main) || attribute == name(AX::Focused)) {
        if (!on)
            return AXError::IllegalArgument;
        if (*on && !w.panel) {
            const auto before = s_.focusSnapshot();
            s_.app(w.pid)->focused = w.number;
            if (s_.frontPid == w.pid)
                s_.raiseWindow(w.number);
            s_.postFocusChanges(before);
        }
        return AXError::Success;
    }
    if (attribute == name(AX::Minimized)) {
        if (!on)
            return AXError::IllegalArgument;
        s_.setMinimized(w.number, *on);
        return AXError::Success;
    }
    if (attribute == name(AX::FullScreen)) {
        if (!on)
            return AXError::IllegalArgument;
        s_.setFullScreen(w.number, *on);
        return AXError::Success;
    }
    return AXError::AttributeUnsupported;
}

AXError SimAccessibility::performAction(const AXElement& element, const QString& action)
{
    AXError result = check(element);
    if (result == AXError::Success &&
        (element.isApplication() || s_.axPlainElements.count(element.window) || action != name(AX::RaiseAction)))
        result = AXError::ActionUnsupported;
    if (element.pid != s_.ourPid)
        s_.axWrites.append(AXWrite{element, action, {}, result});
    if (result != AXError::Success)
        return result;
    s_.focusWindow(element.window);
    return AXError::Success;
}

std::pair<AXError, QStringList> SimAccessibility::attributeNames(const AXElement& element)
{
    if (AXError e = check(element); e != AXError::Success)
        return {e, {}};
    if (s_.axPlainElements.count(element.window))
        return {AXError::Success, {}};
    if (element.isApplication())
        return {AXError::Success,
                {name(AX::Role), name(AX::Title), name(AX::FocusedWindow), name(AX::Windows), name(AX::Children),
                 name(AX::EnhancedUserInterface)}};
    return {AXError::Success,
            {name(AX::Role), name(AX::Subrole), name(AX::Title), name(AX::Position), name(AX::Size),
             name(AX::Minimized), name(AX::FullScreen), name(AX::Main), name(AX::Focused)}};
}

std::pair<AXError, std::unique_ptr<AXObserver>> SimAccessibility::createObserver(qint64 pid,
                                                                                 AXObserver::Callback callback)
{
    if (pid <= 0 || !callback)
        return {AXError::IllegalArgument, nullptr};
    if (!s_.trusted)
        return {AXError::APIDisabled, nullptr};
    return {AXError::Success, std::make_unique<SimObserver>(s_.guard, pid, std::move(callback))};
}

// ---------------------------------------------------------------- observers

SimObserver::SimObserver(GuardPtr guard, qint64 pid, Callback callback)
    : guard_(std::move(guard)), pid_(pid), callback_(std::move(callback))
{
    if (State* s = guard_->s)
        s->observers.push_back(this);
}

SimObserver::~SimObserver()
{
    *alive_ = false;
    if (State* s = guard_->s)
        s->observers.erase(std::remove(s->observers.begin(), s->observers.end(), this), s->observers.end());
}

AXError SimObserver::addNotification(const AXElement& element, const QString& notification, void* refcon)
{
    State* s = guard_->s;
    if (!s)
        return AXError::CannotComplete;
    if (AXError e = s->accessibility.attributeNames(element).first; e != AXError::Success)
        return e;
    if (element.pid != pid_)
        return AXError::IllegalArgument;
    if (!isWatchable(notification))
        return AXError::NotificationUnsupported;
    for (const Registration& r : registrations_)
        if (r.element == element && r.notification == notification)
            return AXError::NotificationAlreadyRegistered;
    registrations_.push_back({element, notification, refcon});
    return AXError::Success;
}

AXError SimObserver::removeNotification(const AXElement& element, const QString& notification)
{
    for (auto it = registrations_.begin(); it != registrations_.end(); ++it) {
        if (it->element == element && it->notification == notification) {
            registrations_.erase(it);
            return AXError::Success;
        }
    }
    return AXError::NotificationNotRegistered;
}

// A registration on the application covers every window of it.
void SimObserver::notify(const AXElement& element, const QString& notification)
{
    State* s = guard_->s;
    if (!s || !enabled_)
        return;
    auto matches = [this, element, notification]() -> std::optional<void*> {
        for (const Registration& r : registrations_)
            if (r.notification == notification &&
                (r.element == element || (r.element.isApplication() && r.element.pid == element.pid)))
                return r.refcon;
        return std::nullopt;
    };
    if (!matches())
        return;
    std::shared_ptr<bool> alive = alive_;
    s->post([this, alive, element, notification, matches] {
        if (!*alive || !enabled_)
            return;
        std::optional<void*> refcon = matches();
        if (!refcon)
            return;
        Callback callback = callback_;
        callback(element, notification, *refcon);
    });
}

}  // namespace tw::sim::detail
