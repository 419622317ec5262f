#include "MenuBarMenu.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>

#include "app/LoginItem.h"
#include "app/MenuBarIcon.h"
#include "app/SettingsStore.h"
#include "app/Updater.h"
#include "focusdim/FocusDimmer.h"
#include "focusdim/MenuBarDimmer.h"
#include "focusdim/wallpapers/WallpaperRotator.h"
#include "platform/Platform.h"

namespace tw {

MenuBarMenu::MenuBarMenu(Platform& platform, Targets targets, QObject* parent)
    : QObject(parent), platform_(platform), targets_(std::move(targets))
{
}

void MenuBarMenu::install()
{
    if (installed_)
        return;
    installed_ = true;

    SettingsStore& settings = SettingsStore::shared(platform_);
    auto schedule = [this] { scheduleRebuild(); };
    for (auto signal : {&SettingsStore::menuBarIconStyleChanged, &SettingsStore::dimMenuBarEnabledChanged,
                        &SettingsStore::focusDimEnabledChanged, &SettingsStore::focusDimOtherScreensFullyChanged,
                        &SettingsStore::focusDimBlackBackgroundChanged, &SettingsStore::wallpaperRotationHoursChanged,
                        &SettingsStore::wallpaperRotationBookmarksChanged})
        connect(&settings, signal, this, schedule);
    connect(&LoginItem::shared(platform_), &LoginItem::isEnabledChanged, this, schedule);
    connect(&Updater::shared(platform_), &Updater::canCheckForUpdatesChanged, this, schedule);
    // The label is drawn in the palette's text colour: draw it again when the theme changes.
    if (qGuiApp)
        qGuiApp->installEventFilter(this);
    rebuild();
}

bool MenuBarMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange)
        applyLabel();
    return QObject::eventFilter(watched, event);
}

void MenuBarMenu::scheduleRebuild()
{
    // Changes arrive in bursts (and from inside menu actions): render once per turn.
    if (rebuildQueued_)
        return;
    rebuildQueued_ = true;
    QPointer<MenuBarMenu> self(this);
    platform_.dispatch().async([self] {
        if (!self)
            return;
        self->rebuildQueued_ = false;
        self->rebuild();
    });
}

void MenuBarMenu::rebuild()
{
    platform_.tray().setMenu(menuContent());
    applyLabel();
}

void MenuBarMenu::applyLabel()
{
    Tray& tray = platform_.tray();
    if (SettingsStore::shared(platform_).menuBarIconStyle() == MenuBarIconStyle::Line) {
        tray.setLabelText(QString::fromLatin1(kMenuBarLineLabel));
        return;
    }
    const QColor color = QGuiApplication::palette().color(QPalette::WindowText);
    const double ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    if (icon_.isNull() || iconColor_ != color || icon_.devicePixelRatio() != ratio) {
        icon_ = menuBarIconImage(color, ratio);
        iconColor_ = color;
    }
    tray.setLabelImage(icon_);
}

MenuItem MenuBarMenu::withRebuild(MenuItem item)
{
    // Every action ends with the menu drawn again from the model, so a change that did not take
    // (a refused login item) shows as it really is.
    std::function<void()> act = std::move(item.action);
    QPointer<MenuBarMenu> self(this);
    item.action = [self, act] {
        if (act)
            act();
        if (self)
            self->scheduleRebuild();
    };
    for (MenuItem& child : item.children)
        child = withRebuild(std::move(child));
    return item;
}

QList<MenuItem> MenuBarMenu::menuContent()
{
    Platform& p = platform_;
    SettingsStore& settings = SettingsStore::shared(p);
    Updater& updater = Updater::shared(p);
    LoginItem& loginItem = LoginItem::shared(p);
    Platform* pp = &p;

    QList<MenuItem> items;
    items << MenuItem::button(QStringLiteral("About Tidewicket"), [pp] { pp->application().showAboutPanel(); });
    items << MenuItem::button(
        QStringLiteral("Check for Updates…"), [pp] { Updater::shared(*pp).checkForUpdates(); },
        updater.canCheckForUpdates());
    items << MenuItem::button(QStringLiteral("Settings"), [pp] { pp->tray().openSettingsWindow(); });
    items << MenuItem::separator();
    items << MenuItem::header(QStringLiteral("Switchers"));
    items << MenuItem::button(QStringLiteral("Show App Switcher"), [show = targets_.showAppSwitcher] {
        if (show)
            show();
    });
    QPointer<MenuBarMenu> self(this);
    items << MenuItem::button(QStringLiteral("Show Window Switcher"), [self] {
        if (self)
            self->showWindowSwitcherForFrontmostApp();
    });
    items << MenuItem::separator();
    items << MenuItem::button(QStringLiteral("Close Inactive Apps…"), [show = targets_.showInactiveApps] {
        if (show)
            show();
    });
    items << MenuItem::separator();

    // Switches: store and save, then the affected service.
    const bool dimMenuBar = settings.dimMenuBarEnabled();
    items << MenuItem::toggle(QStringLiteral("Dim Menu Bar"), dimMenuBar, [pp, dimMenuBar] {
        SettingsStore::shared(*pp).setDimMenuBarEnabled(!dimMenuBar);
        MenuBarDimmer::shared(*pp).applyFromSettings();
    });
    const bool focusDim = settings.focusDimEnabled();
    items << MenuItem::toggle(QStringLiteral("Focus Dim"), focusDim, [pp, focusDim] {
        SettingsStore::shared(*pp).setFocusDimEnabled(!focusDim);
        FocusDimmer::shared(*pp).applyEnabledSetting();
    });
    const bool otherScreens = settings.focusDimOtherScreensFully();
    items << MenuItem::toggle(QStringLiteral("Fully Dim Other Screens"), otherScreens, [pp, otherScreens] {
        SettingsStore::shared(*pp).setFocusDimOtherScreensFully(!otherScreens);
        FocusDimmer::shared(*pp).refresh();
    });
    const bool black = settings.focusDimBlackBackground();
    items << MenuItem::toggle(QStringLiteral("Black Background"), black, [pp, black] {
        SettingsStore::shared(*pp).setFocusDimBlackBackground(!black);
        FocusDimmer::shared(*pp).refresh();
    });

    MenuItem next = MenuItem::button(
        QStringLiteral("Next Wallpaper"), [pp] { WallpaperRotator::shared(*pp).advance(); }, !black);
    next.visible = settings.wallpaperRotationHours() >= 1 && settings.wallpaperRotationBookmarks().size() >= 2;
    items << next;

    const bool launchAtLogin = loginItem.isEnabled();
    items << MenuItem::toggle(QStringLiteral("Launch at Login"), launchAtLogin,
                              [pp, launchAtLogin] { LoginItem::shared(*pp).setEnabled(!launchAtLogin); });

    QList<MenuItem> styles;
    const MenuBarIconStyle current = settings.menuBarIconStyle();
    for (MenuBarIconStyle style : MenuBarIconStyles::allCases()) {
        const QString title = style == MenuBarIconStyle::Line ? QStringLiteral("Line") : QStringLiteral("Windows");
        styles << MenuItem::option(title, style == current,
                                   [pp, style] { SettingsStore::shared(*pp).setMenuBarIconStyle(style); });
    }
    items << MenuItem::submenu(QStringLiteral("Menu Bar Icon"), styles);
    items << MenuItem::separator();
    items << MenuItem::button(QStringLiteral("Quit Tidewicket"), [pp] { pp->application().terminate(); });

    for (MenuItem& item : items)
        item = withRebuild(std::move(item));
    return items;
}

void MenuBarMenu::showWindowSwitcherForFrontmostApp()
{
    RunningAppPtr front = platform_.workspace().frontmostApplication();
    if (!front)
        return;
    if (front->bundleIdentifier() == std::optional<QString>(platform_.application().bundleIdentifier()))
        return;
    if (targets_.showWindowSwitcher)
        targets_.showWindowSwitcher(qint32(front->processIdentifier()), front->localizedName().value_or(QString()));
}

}  // namespace tw
