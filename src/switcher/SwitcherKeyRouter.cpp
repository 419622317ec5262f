#include "switcher/SwitcherKeyRouter.h"

#include "platform/common/Logging.h"

namespace tw {

QString loggedKeyText(const KeyEvent& event)
{
    return event.charactersIgnoringModifiers ? *event.charactersIgnoringModifiers : QStringLiteral("?");
}

std::optional<KeyEvent> SwitcherKeyRouter::route(const KeyEvent& event)
{
    if (handler_) {
        // The handler may close the switcher, which clears it; keep the callable alive meanwhile.
        Handler handler = handler_;
        return handler(event);
    }
    Logger::get(QStringLiteral("switcher"))
        .infoPrivate(QStringLiteral("router: buffered key '%1' (handler not registered yet)"), loggedKeyText(event));
    pending_.append(event);
    return std::nullopt;
}

void SwitcherKeyRouter::flush()
{
    if (!handler_ || pending_.isEmpty())
        return;
    const QList<KeyEvent> taken = std::exchange(pending_, {});
    for (const KeyEvent& event : taken) {
        // A replayed key that the handler lets pass is not dispatched any more.
        if (handler_) {
            Handler handler = handler_;
            (void)handler(event);
        }
    }
}

}  // namespace tw
