#include "LoginItem.h"

#include "platform/common/Logging.h"
#include "platform/Platform.h"

namespace tw {

LoginItem::LoginItem(Platform& platform, QObject* parent) : QObject(parent), platform_(platform)
{
    refresh();
}

LoginItem& LoginItem::shared(Platform& p)
{
    return p.shared().get<LoginItem>([&] { return std::make_unique<LoginItem>(p); });
}

void LoginItem::refresh()
{
    const LoginItemStatus status = platform_.loginItems().status();
    isEnabled_ = status == LoginItemStatus::Enabled;
    emit isEnabledChanged(isEnabled_);
    requiresApproval_ = status == LoginItemStatus::RequiresApproval;
    emit requiresApprovalChanged(requiresApproval_);
}

void LoginItem::setEnabled(bool on)
{
    LoginItems& items = platform_.loginItems();
    const std::optional<QString> error = on ? items.registerItem() : items.unregisterItem();
    const Logger& log = Logger::get(QStringLiteral("login"));
    if (error)
        log.error(QStringLiteral("launch at login change failed: %1").arg(*error));
    else
        log.info(QStringLiteral("launch at login %1").arg(on ? QStringLiteral("enabled") : QStringLiteral("disabled")));
    refresh();
}

}  // namespace tw
