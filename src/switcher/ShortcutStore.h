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
#include "switcher/ShortcutKeys.h"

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
    // Absent when nothing is stored or the record cannot be decoded (then kept aside).
    template <class T, class Decode>
    std::optional<T> readRecord(const QString& key, Decode decode) const;
    void keepUnreadable(const QString& key, const QVariant& value) const;
    // The id as stored in the map (canonically equivalent to `id`), or nothing.
    static std::optional<QString> storedID(const KeyMap& map, const QString& id);
    // The value under an id compared under canonical equivalence.
    static std::optional<QString> entry(const KeyMap& map, const QString& id);
    // The same for the two published maps, through their indexes.
    std::optional<QString> storedFirstKeyID(const QString& id) const;
    std::optional<QString> storedSecondKeyID(const QString& id) const;
    std::optional<QString> secondKeyEntry(const QString& id) const;
    void announce();

    Platform& platform_;
    QList<AppShortcut> shortcuts_;
    KeyMap discoveredKeyMap_;
    KeyMap discoveredSecondKeyMap_;
    // Built on the first lookup after a map changed.
    mutable shortcutkeys::IdIndex firstKeyIndex_;
    mutable shortcutkeys::IdIndex secondKeyIndex_;

public:
    // Activation and scripts

    // Brings the application of a custom shortcut forward, launching it (or running its script)
    // when it is not running. Main thread, after the switcher has closed.
    void activate(const AppShortcut& shortcut);
    // The same for an installed application.
    void activateDiscoveredApp(const DiscoveredApp& app);

    static constexpr double launchDeadline = 20;
    static constexpr double launchPollInterval = 0.25;
    // One watched launch: it ends when a window of the new process is on screen or at its deadline.
    struct LaunchWatch {
        std::optional<QString> bundleIdentifier;  // of the shortcut or installed application
        std::optional<qint32> processIdentifier;  // of the application the open handed over
        // Desktop-file id the new windows may carry when the launched process is only a wrapper.
        std::optional<QString> entryIdentifier;
        bool openingWindow = false;
        Block finishedLaunching;
        Block done;
        double deadline = 0;  // monotonic seconds
        double interval = launchPollInterval;
    };

    // Completions of the open requests; main queue.
    void handleShortcutLaunch(RunningAppPtr app, std::optional<OpenError> error, const AppShortcut& shortcut);
    void handleDiscoveredLaunch(RunningAppPtr app, std::optional<OpenError> error, const DiscoveredApp& discovered);
    // One check of a launch watch; schedules the next one while the watch goes on.
    void pollLaunch(std::shared_ptr<LaunchWatch> watch);
    // Whether an on-screen window wider and taller than one point belongs to the process (or,
    // with an entry identifier, to an application with that bundle identifier).
    bool processHasWindow(qint32 pid, const std::optional<QString>& entryIdentifier = std::nullopt) const;
    void showStartingStatus(const QString& name);
    void showOpeningWindowStatus();
    void hideLaunchOverlay();
    // Posts the action to the main queue; the action does nothing once the store is gone.
    void performOnMain(void (ShortcutStore::*action)());

    // Script shortcuts.
    static constexpr double scriptLookupTimeout = 5;
    static constexpr int scriptActivationAttempts = 5;
    static constexpr double scriptActivationInterval = 0.2;
    static constexpr double scriptOverlayDuration = 0.5;
    static QStringList fallbackShells();
    static QStringList fixedInterpreterPaths();
    static QString noInterpreterText();
    static QString pythonScriptAlertTitle();

    void runPythonScript(const QString& scriptPath, const AppShortcut& shortcut);
    // Main thread. The cached interpreter, given at once; else the result of a search (which is
    // cached), given on the main queue. The search runs its lookups on a background queue, so a
    // login shell's profile never stalls the main thread; callers meanwhile wait for the one search.
    void pythonInterpreter(std::function<void(const std::optional<QString>&)> completion);
    // The search and its lookups; synchronous, any thread (they touch only the child processes).
    std::optional<QString> locatePythonInterpreter() const;
    std::optional<QString> pythonPathViaShell(const QString& shellPath) const;
    std::optional<QString> pythonPathViaEnv() const;
    // This program's environment with PWD set to the script's folder.
    QProcessEnvironment scriptEnvironment(const QString& scriptPath) const;
    // Forgets the records of the script when they still describe the process that ended.
    void scriptDidTerminate(const std::shared_ptr<ChildProcess>& process, const QUuid& shortcutID);
    void reportScriptLaunchFailure(const AppShortcut& shortcut, const QString& errorText);
    void activateScriptProcess(qint32 pid, int attemptsLeft);
    void showPythonScriptError(const QString& informativeText);

private:
    void runLaunchCheck(const std::shared_ptr<LaunchWatch>& watch);
    void handleLaunch(RunningAppPtr app, const std::optional<OpenError>& error, const QString& name,
                      const std::optional<QString>& bundleIdentifier);
    std::optional<QString> pythonPathVia(const QString& executable, const QStringList& arguments) const;
    void startScript(const QString& scriptPath, const AppShortcut& shortcut, const QString& interpreter);
    // Completions waiting for the interpreter search in flight (empty: none runs).
    QList<std::function<void(const std::optional<QString>&)>> interpreterWaiters_;
    // The termination handler of a script's process, given to the platform when it starts it.
    std::function<void(int)> scheduleScriptCleanup(const std::shared_ptr<ChildProcess>& process,
                                                   const QUuid& shortcutID);
};

}  // namespace tw
