#pragma once

#include <QList>
#include <functional>
#include <optional>

#include "platform/KeyEvent.h"

namespace tw {

// A key's characters ignoring modifiers, as the switchers log them ("?" when it has none).
QString loggedKeyText(const KeyEvent& event);

// Hands every key-down of the process to the visible switcher view's key handler. Keys that
// arrive before the view has registered its handler are held back and replayed, in order, by
// flush(). One router per showing.
class SwitcherKeyRouter {
public:
    // Returns nullopt for a key it consumed, the event itself for one to dispatch as usual.
    using Handler = std::function<std::optional<KeyEvent>(const KeyEvent&)>;

    SwitcherKeyRouter() = default;
    SwitcherKeyRouter(const SwitcherKeyRouter&) = delete;
    SwitcherKeyRouter& operator=(const SwitcherKeyRouter&) = delete;

    std::optional<KeyEvent> route(const KeyEvent& event);
    void flush();

    void setHandler(Handler handler) { handler_ = std::move(handler); }
    void clearHandler() { handler_ = nullptr; }
    bool hasHandler() const { return static_cast<bool>(handler_); }
    const QList<KeyEvent>& pending() const { return pending_; }

private:
    Handler handler_;
    QList<KeyEvent> pending_;
};

}  // namespace tw
