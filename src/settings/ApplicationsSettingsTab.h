#pragma once

#include <QHash>
#include <QPointer>

#include "settings/AppShortcutRows.h"
#include "settings/SettingsBlocks.h"
#include "settings/VirtualAppList.h"
#include "switcher/ShortcutStore.h"

class QLineEdit;

namespace tw {

class AppDiscoveryStore;
class LaunchAtLoginRow;
class PermissionsBanner;
class SettingsStore;
class Updater;

// The "Applications" page: the permissions banner, launch at login and update checks, the key
// bindings of the installed applications with their filter, the bindings of missing
// applications, and the custom applications.
//
// The page redraws in place whenever the shortcut store or the settings announce a change, the
// filter changes, or a scan of the installed applications is published. Rows keep their widgets
// across redraws; the installed applications have rows only for the lines in view.
class ApplicationsSettingsTab : public SettingsPage {
    Q_OBJECT
public:
    ApplicationsSettingsTab(Platform& platform, ShortcutStore& shortcutStore, SettingsStore& settingsStore,
                            QWidget* parent = nullptr);

    // The installed applications the filter keeps, in discovery order: all for an empty
    // filter, else those whose name contains the text as typed (case-insensitive).
    static QList<DiscoveredApp> filteredApps(const QList<DiscoveredApp>& apps, const QString& filter);
    // "Q", or "Q → W" with a second key.
    static QString orphanKeysText(const ShortcutStore::OrphanedBinding& binding);

    QLineEdit* filterField() const { return filter_; }
    VirtualAppList* installedList() const { return installed_; }
    AppList* customList() const { return custom_; }
    SettingsSection* missingSection() const { return missingSection_; }
    SettingsCard* missingCard() const { return missingCard_; }
    LaunchAtLoginRow* launchAtLoginRow() const { return loginRow_; }
    SwitchToggle* updateToggle() const { return updateToggle_; }
    QPushButton* addAppButton() const { return addApp_; }
    // The row of an installed application (by id; only rows in view have one) or of a custom
    // shortcut; null when not shown.
    AppShortcutRow* installedRow(const QString& appID) const;
    AppShortcutRow* customRow(const QUuid& shortcutID) const;

    // Draws every list again from the stores.
    void redraw();

private:
    AppShortcutRowModel installedModel(const DiscoveredApp& app);
    AppShortcutRowModel customModel(const AppShortcut& shortcut);
    Binding<bool> noDimBinding(const std::optional<QString>& bundleIdentifier, const QString& name);
    QWidget* orphanRow(const ShortcutStore::OrphanedBinding& binding);
    void removeOrphan(const ShortcutStore::OrphanedBinding& binding);
    void removeCustomApp(const QUuid& shortcutID);
    void redrawMissing();

    Platform& platform_;
    ShortcutStore& store_;
    SettingsStore& settings_;
    AppDiscoveryStore& discovery_;
    Updater& updater_;
    LaunchAtLoginRow* loginRow_;
    SwitchToggle* updateToggle_;
    QLineEdit* filter_;
    VirtualAppList* installed_;
    SettingsSection* missingSection_;
    SettingsCard* missingCard_;
    QPushButton* addApp_;
    AppList* custom_;
    QHash<QUuid, QPointer<AppShortcutRow>> customRows_;
    QList<ShortcutStore::OrphanedBinding> shownOrphans_;
};

}  // namespace tw
