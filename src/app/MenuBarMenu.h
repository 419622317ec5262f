#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

#include "platform/Tray.h"

namespace tw {

class Platform;

// The menu-bar extra: its pull-down menu and its label. The menu is a model rebuilt from the
// shared services after every action and whenever a setting, the login item or the updater
// changes, so check marks always show the stored state.
class MenuBarMenu : public QObject {
    Q_OBJECT
public:
    // What the menu calls on the objects the application owns.
    struct Targets {
        std::function<void()> showAppSwitcher;                                    // "Show App Switcher"
        std::function<void(qint64 pid, const QString& name)> showWindowSwitcher;  // "Show Window Switcher"
        std::function<void()> showInactiveApps;                                   // "Close Inactive Apps…"
    };

    MenuBarMenu(Platform& platform, Targets targets, QObject* parent = nullptr);

    // Puts the menu and label on the tray and keeps them up to date from now on.
    void install();
    // The menu as it stands now.
    QList<MenuItem> menuContent();
    // Pushes the menu and the label to the tray again.
    void rebuild();

    // "Show Window Switcher": the frontmost application's windows, unless it is this program.
    void showWindowSwitcherForFrontmostApp();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyLabel();
    void scheduleRebuild();
    MenuItem withRebuild(MenuItem item);

    Platform& platform_;
    Targets targets_;
    bool installed_ = false;
    bool rebuildQueued_ = false;
    QImage icon_;
    QColor iconColor_;
};

}  // namespace tw
