#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <optional>

#include "app/AppShortcut.h"
#include "platform/Platform.h"
#include "switcher/DiscoveredApp.h"

class QWidget;

namespace tw {

// Every keyboard shortcut of the App Switcher: the custom shortcuts (applications added by hand)
// and the key bindings of installed applications, kept in two maps from a binding id (the bundle
// identifier, or the name when there is none; older data may use the name although the app has a
// bundle identifier) to a first and a second key. Every key is one lower-case character.
//
// Main thread only. Every change made through the store is written to the user defaults before the
// operation returns.
class ShortcutStore : public QObject {
    Q_OBJECT
public:
    using KeyMap = QMap<QString, QString>;

    // A binding whose application is not installed.
    struct OrphanedBinding {
        QString id;
        QString firstKey;
        std::optional<QString> secondKey;
        friend bool operator==(const OrphanedBinding&, const OrphanedBinding&) = default;
    };

    // A running script shortcut.
    struct ScriptProcessInfo {
        qint32 pid = 0;
        QDateTime launchedAt;
    };

    // Loads the stored records at once.
    explicit ShortcutStore(Platform& platform, QObject* parent = nullptr);
    ~ShortcutStore() override;

    const QString storageKey = QStringLiteral("tidewicket.shortcuts.v1");
    const QString discoveredKeysKey = QStringLiteral("tidewicket.discovered.keys.v1");
    const QString discoveredSecondKeysKey = QStringLiteral("tidewicket.discovered.secondkeys.v1");

    // --- Published state. The settings window may assign these directly and then call save().
    const QList<AppShortcut>& shortcuts() const { return shortcuts_; }
    const KeyMap& discoveredKeyMap() const { return discoveredKeyMap_; }
    const KeyMap& discoveredSecondKeyMap() const { return discoveredSecondKeyMap_; }
    void setShortcuts(const QList<AppShortcut>& shortcuts);
    void setDiscoveredKeyMap(const KeyMap& map);
    void setDiscoveredSecondKeyMap(const KeyMap& map);

    // --- Persistence
    void load();
    // Writes the three records; a record that cannot be encoded is left out of this save.
    void save();

    // --- Custom shortcuts and bindings
    // Lets the user pick an application and appends a custom shortcut for it.
    void addApp(QWidget* window = nullptr);
    // Whether the key is some custom shortcut's or some binding's first key.
    bool isKeyInUse(const QString& key) const;
    // Clears the keys of a custom shortcut and every binding under its name or bundle identifier.
    void resetKeys(const AppShortcut& shortcut);
    // Moves bindings stored under the names of applications that have a bundle identifier.
    void migrateLegacyDiscoveredBindings(const QList<DiscoveredApp>& apps);
    // Bindings whose id is neither the bundle identifier nor the name of any of the applications,
    // sorted by id (localized, case-insensitive).
    QList<OrphanedBinding> orphanedBindings(const QList<DiscoveredApp>& apps) const;

    // --- Key setters
    void setKey(const std::optional<QString>& text, const AppShortcut& shortcut);
    void setSecondKey(const std::optional<QString>& text, const AppShortcut& shortcut);
    // No text, or a text that gives no key, clears the application's binding.
    void setDiscoveredKey(const std::optional<QString>& text, const DiscoveredApp& app);
    void setDiscoveredSecondKey(const std::optional<QString>& text, const DiscoveredApp& app);

    // --- Lookups
    // Whether another custom shortcut or binding already has the pair.
    bool isSequenceInUse(const QString& firstKey, const QString& secondKey,
                         const std::optional<QUuid>& exceptShortcutID = std::nullopt,
                         const std::optional<QString>& exceptBindingID = std::nullopt) const;
    // The ids under which an application's binding may stand: bundle identifier, then name.
    static QStringList bindingLookupKeys(const DiscoveredApp& app);
    // The first of those ids that has a first key.
    std::optional<QString> discoveredBindingKey(const DiscoveredApp& app) const;
    // "A", or "A → B" with a second key; nothing without a binding.
    std::optional<QString> discoveredKeyDisplay(const DiscoveredApp& app) const;
    // The applications of the list, in list order, whose binding has that first key.
    QList<DiscoveredApp> discoveredApps(const QString& key, const QList<DiscoveredApp>& apps) const;
    // The first custom shortcut with exactly that pair.
    std::optional<AppShortcut> customShortcut(const QString& firstKey, const QString& secondKey) const;
    // Every custom shortcut with that first key, in order.
    QList<AppShortcut> customShortcuts(const QString& firstKey) const;

    // --- Key texts
    // The first character (grapheme cluster) of a string; nothing for the empty string.
    static std::optional<QString> firstCharacter(const QString& text);
    // Trimmed, lower-cased, first character; nothing when that leaves no text.
    static std::optional<QString> normalizedKey(const std::optional<QString>& text);
    // The first letter of the lower-cased name.
    static std::optional<QString> firstLetter(const QString& name);
    // Every value normalised; entries whose value gives no key left out.
    static KeyMap normalizedKeyMap(const KeyMap& map);
    // The entries of `secondKeys` whose id has an entry in `firstKeys`.
    static KeyMap keepingDiscoveredKeys(const KeyMap& secondKeys, const KeyMap& firstKeys);
    // The entries of `map` whose id is not in `ids` (ids compared under canonical equivalence).
    static KeyMap removingKeys(const KeyMap& map, const QStringList& ids);
    // One orphaned binding per entry, with the second key under the same id.
    OrphanedBinding makeOrphanedBinding(const QString& id, const QString& firstKey) const;
    QList<OrphanedBinding> makeOrphanedBindings(const KeyMap& entries) const;

    // --- Run-time records of script shortcuts (memory only, empty at every launch)
    QHash<QUuid, ScriptProcessInfo> launchedScripts;
    QHash<QUuid, std::shared_ptr<ChildProcess>> scriptProcesses;
    std::optional<QString> pythonInterpreterURL;
    // Nothing sets it: scripts get the program's own environment.
    std::optional<QMap<QString, QString>> loginShellEnvironment;

signals:
    void shortcutsChanged();
    void discoveredKeyMapChanged();
    void discoveredSecondKeyMapChanged();
    // Sent with every change of the published state, and explicitly after the operations that
    // announce a change; views that observe the store draw again.
    void objectWillChange();

private:
    // Reads a stored record; an undecodable one is kept aside under "<key>.unreadable".
    std::optional<QByteArray> storedRecord(const QString& key) const;
    void keepUnreadable(const QString& key) const;
    std::optional<QString> entry(const KeyMap& map, const QString& id) const;
    void announce();

    Platform& platform_;
    QList<AppShortcut> shortcuts_;
    KeyMap discoveredKeyMap_;
    KeyMap discoveredSecondKeyMap_;

public:
    // Activation and scripts
    // (declarations of activating, launching and running script shortcuts go here)
};

}  // namespace tw
