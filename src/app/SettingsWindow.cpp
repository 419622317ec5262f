#include "app/SettingsWindow.h"

#include "platform/Platform.h"

namespace tw {

SettingsWindow& SettingsWindow::shared(Platform& p)
{
    return p.shared().get<SettingsWindow>([&] { return std::make_unique<SettingsWindow>(p); });
}

void SettingsWindow::open(Platform& p)
{
    shared(p).openNow();
}

void SettingsWindow::openNow()
{
    platform_.application().activateIgnoringOtherApps();
    if (openAction_) {
        openAction_();
        return;
    }
    // Before the tray label has been shown there is no captured action yet.
    platform_.application().sendAction(QStringLiteral("showSettingsWindow:"));
}

void SettingsWindow::Bridge::attach(Platform& p, Tray& tray)
{
    QObject::connect(&tray, &Tray::labelShown, &tray, [&p, &tray] {
        SettingsWindow::shared(p).storeOpenAction([&tray] { tray.openSettingsWindow(); });
    });
}

}  // namespace tw
