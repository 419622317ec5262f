#include "settings/ApplicationsSettingsTab.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/LoginItem.h"
#include "app/PermissionsBanner.h"
#include "app/PermissionsMonitor.h"
#include "app/SettingsStore.h"
#include "app/Updater.h"
#include "switcher/AppDiscoveryStore.h"
#include "switcher/SwitcherRowList.h"

namespace tw {

namespace {

std::optional<QString> keyOrNothing(const QString& key)
{
    return key.isEmpty() ? std::nullopt : std::optional<QString>(key);
}

}  // namespace

ApplicationsSettingsTab::ApplicationsSettingsTab(Platform& platform, ShortcutStore& shortcutStore,
                                                 SettingsStore& settingsStore, QWidget* parent)
    : SettingsPage(true, parent),
      platform_(platform),
      store_(shortcutStore),
      settings_(settingsStore),
      discovery_(AppDiscoveryStore::shared(platform)),
      updater_(Updater::shared(platform))
{
    addContent(new PermissionsBanner(PermissionsMonitor::shared(platform)));

    // General
    auto* general = new SettingsCard;
    loginRow_ = new LaunchAtLoginRow(platform, LoginItem::shared(platform));
    general->addRow(loginRow_);
    updateToggle_ = new SwitchToggle(tr("Check for updates automatically"));
    updateToggle_->setChecked(updater_.automaticallyChecksForUpdates());
    general->addRow(new SettingsRow(tr("Check for updates automatically"),
                                    tr("Once a day. The check sends the app version and a random install ID."),
                                    std::nullopt, updateToggle_));
    connect(updateToggle_, &QAbstractButton::clicked, this,
            [this](bool on) { updater_.setAutomaticallyChecksForUpdates(on); });
    connect(&updater_, &Updater::automaticallyChecksForUpdatesChanged, updateToggle_, [this](bool on) {
        const QSignalBlocker blocker(updateToggle_);
        updateToggle_->setChecked(on);
    });
    addContent(new SettingsSection(tr("General"), std::nullopt, nullptr, general));

    // All Applications
    filter_ = new QLineEdit;
    filter_->setPlaceholderText(tr("Filter apps…"));
    filter_->setFixedWidth(220);
    filter_->setClearButtonEnabled(false);
    connect(filter_, &QLineEdit::textChanged, this, &ApplicationsSettingsTab::redraw);
    installed_ = new VirtualAppList(300, [this](const DiscoveredApp& app) { return installedModel(app); });
    addContent(new SettingsSection(tr("All Applications"), std::nullopt, filter_, installed_));

    // Shortcuts for Missing Apps
    auto* warning = new QLabel;
    warning->setPixmap(QPixmap::fromImage(symbolImage(QStringLiteral("exclamationmark.triangle.fill"), 14,
                                                      color(SemanticColor::Orange), devicePixelRatioF())));
    missingCard_ = new SettingsCard;
    missingSection_ = new SettingsSection(
        tr("Shortcuts for Missing Apps"),
        tr("These keys are saved for apps that were renamed or uninstalled. They are ignored when switching; remove "
           "them once you have re-assigned the key to the right app."),
        warning, missingCard_);
    missingSection_->hide();
    addContent(missingSection_);

    // Custom Apps
    addApp_ = new QPushButton;
    setPlusLabel(addApp_, tr("Add App"));
    connect(addApp_, &QPushButton::clicked, this, [this] { store_.addApp(window()); });
    custom_ = new AppList(220);
    addContent(new SettingsSection(tr("Custom Apps"),
                                   tr("Press one or two keys for each app. Leave the second key empty for single-key "
                                      "activation."),
                                   addApp_, custom_));

    connect(&store_, &ShortcutStore::objectWillChange, this, &ApplicationsSettingsTab::redraw);
    connect(&settings_, &SettingsStore::focusDimExcludedAppsChanged, this, &ApplicationsSettingsTab::redraw);
    // Not observing discovery would leave a page opened during the launch scan empty.
    connect(&discovery_, &AppDiscoveryStore::appsChanged, this, &ApplicationsSettingsTab::redraw);
    redraw();
}

QList<DiscoveredApp> ApplicationsSettingsTab::filteredApps(const QList<DiscoveredApp>& apps, const QString& filter)
{
    if (filter.isEmpty())
        return apps;
    QList<DiscoveredApp> kept;
    for (const DiscoveredApp& app : apps)
        if (SwitcherRowList::localizedContains(app.name, filter))
            kept.append(app);
    return kept;
}

QString ApplicationsSettingsTab::orphanKeysText(const ShortcutStore::OrphanedBinding& binding)
{
    QString text = binding.firstKey.toUpper();
    if (binding.secondKey)
        text += QStringLiteral(" → ") + binding.secondKey->toUpper();
    return text;
}

AppShortcutRow* ApplicationsSettingsTab::installedRow(const QString& appID) const
{
    return installed_->row(appID);
}

AppShortcutRow* ApplicationsSettingsTab::customRow(const QUuid& shortcutID) const
{
    return customRows_.value(shortcutID);
}

void ApplicationsSettingsTab::redraw()
{
    installed_->setApps(filteredApps(discovery_.apps(), filter_->text()));

    // Custom applications
    QList<QWidget*> rows;
    QHash<QUuid, QPointer<AppShortcutRow>> customRows;
    for (const AppShortcut& shortcut : store_.shortcuts()) {
        if (customRows.contains(shortcut.id))
            continue;
        AppShortcutRow* row = customRows_.value(shortcut.id);
        if (row)
            row->setModel(customModel(shortcut));
        else
            row = new AppShortcutRow(customModel(shortcut));
        customRows.insert(shortcut.id, row);
        rows.append(row);
    }
    customRows_ = customRows;
    custom_->setRows(rows);

    redrawMissing();
}

void ApplicationsSettingsTab::redrawMissing()
{
    // Before the first scan every binding would read as missing, and its trash would delete a
    // live one.
    const QList<ShortcutStore::OrphanedBinding> orphans = discovery_.hasPublishedScan()
                                                              ? store_.orphanedBindings(discovery_.apps())
                                                              : QList<ShortcutStore::OrphanedBinding>{};
    missingSection_->setVisible(!orphans.isEmpty());
    if (orphans == shownOrphans_)
        return;
    shownOrphans_ = orphans;
    // The card deletes removed rows later: the click that got us here may come from one of them.
    for (QWidget* row : missingCard_->rows())
        missingCard_->removeRow(row);
    for (const ShortcutStore::OrphanedBinding& binding : orphans)
        missingCard_->addRow(orphanRow(binding));
}

QWidget* ApplicationsSettingsTab::orphanRow(const ShortcutStore::OrphanedBinding& binding)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setSpacing(12);
    auto* id = new QLabel(binding.id);
    id->setTextFormat(Qt::PlainText);
    layout->addWidget(id, 1);
    QLabel* keys = styledLabel(orphanKeysText(binding), TextStyle::Body, SemanticColor::SecondaryLabel);
    keys->setFont(Style::systemFont(Style::pixelSize(TextStyle::Body), QFont::Normal, FontDesign::Monospaced));
    keys->setObjectName(QStringLiteral("keys"));
    layout->addWidget(keys);
    auto* trash = new QToolButton;
    trash->setAutoRaise(true);
    setSymbolIcon(trash, QStringLiteral("trash"), SemanticColor::Red);
    trash->setToolTip(tr("Remove this shortcut"));
    trash->setAccessibleName(tr("Remove this shortcut"));
    layout->addWidget(trash);
    connect(trash, &QToolButton::clicked, this, [this, binding] { removeOrphan(binding); });
    return row;
}

void ApplicationsSettingsTab::removeOrphan(const ShortcutStore::OrphanedBinding& binding)
{
    ShortcutStore::KeyMap first = store_.discoveredKeyMap();
    first.remove(binding.id);
    store_.setDiscoveredKeyMap(first);
    ShortcutStore::KeyMap second = store_.discoveredSecondKeyMap();
    second.remove(binding.id);
    store_.setDiscoveredSecondKeyMap(second);
    store_.save();
    emit store_.objectWillChange();
}

void ApplicationsSettingsTab::removeCustomApp(const QUuid& shortcutID)
{
    QList<AppShortcut> kept;
    for (const AppShortcut& s : store_.shortcuts())
        if (s.id != shortcutID)
            kept.append(s);
    store_.setShortcuts(kept);
    store_.save();
}

Binding<bool> ApplicationsSettingsTab::noDimBinding(const std::optional<QString>& bundleIdentifier, const QString& name)
{
    return {[this, bundleIdentifier, name] { return settings_.isExcludedFromFocusDim(bundleIdentifier, name); },
            [this, bundleIdentifier, name](const bool& on) {
                if (on) {
                    settings_.setFocusDimExcluded(true, bundleIdentifier.value_or(name));
                    return;
                }
                // Both go: an entry under the name would keep the box ticked.
                TextSet excluded = settings_.focusDimExcludedApps();
                if (bundleIdentifier)
                    excluded.remove(*bundleIdentifier);
                excluded.remove(name);
                settings_.setFocusDimExcludedApps(excluded);
            }};
}

AppShortcutRowModel ApplicationsSettingsTab::installedModel(const DiscoveredApp& app)
{
    AppShortcutRowModel m;
    m.name = app.name;
    m.noDim = noDimBinding(app.bundleIdentifier, app.name);
    m.firstKey = {[this, app] {
                      const std::optional<QString> k = store_.discoveredBindingKey(app);
                      return k ? store_.discoveredKeyMap().value(*k) : QString();
                  },
                  [this, app](const QString& key) { store_.setDiscoveredKey(keyOrNothing(key), app); }};
    m.secondKey = {[this, app] {
                       const std::optional<QString> k = store_.discoveredBindingKey(app);
                       return k ? store_.discoveredSecondKeyMap().value(*k) : QString();
                   },
                   [this, app](const QString& key) { store_.setDiscoveredSecondKey(keyOrNothing(key), app); }};
    m.canReset = [this, app] {
        const std::optional<QString> k = store_.discoveredBindingKey(app);
        return k && store_.discoveredKeyMap().contains(*k);
    };
    m.onReset = [this, app] { store_.setDiscoveredKey(std::nullopt, app); };
    return m;
}

AppShortcutRowModel ApplicationsSettingsTab::customModel(const AppShortcut& shortcut)
{
    const QUuid id = shortcut.id;
    // The shortcut as stored now: the row outlives the copy it was made from.
    auto current = [this, id]() -> std::optional<AppShortcut> {
        for (const AppShortcut& s : store_.shortcuts())
            if (s.id == id)
                return s;
        return std::nullopt;
    };
    AppShortcutRowModel m;
    m.name = shortcut.name;
    m.subtitle = shortcut.bundleIdentifier;
    m.noDim = noDimBinding(shortcut.bundleIdentifier, shortcut.name);
    m.firstKey = {[current] {
                      const auto s = current();
                      return s ? s->key.value_or(QString()) : QString();
                  },
                  [this, current](const QString& key) {
                      if (const auto s = current())
                          store_.setKey(keyOrNothing(key), *s);
                  }};
    m.secondKey = {[current] {
                       const auto s = current();
                       return s ? s->secondKey.value_or(QString()) : QString();
                   },
                   [this, current](const QString& key) {
                       if (const auto s = current())
                           store_.setSecondKey(keyOrNothing(key), *s);
                   }};
    m.canReset = [current] {
        const auto s = current();
        return s && (s->key || s->secondKey);
    };
    m.onReset = [this, current] {
        if (const auto s = current())
            store_.resetKeys(*s);
    };
    m.onRemove = [this, id] { removeCustomApp(id); };
    return m;
}

}  // namespace tw
