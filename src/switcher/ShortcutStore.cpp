#include "switcher/ShortcutStore.h"

#include <QCollator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>

#include "platform/common/Logging.h"
#include "switcher/ShortcutKeys.h"

namespace tw {

using namespace shortcutkeys;

namespace {

const Logger& log()
{
    return Logger::get(QStringLiteral("switcher"));
}

std::optional<QList<AppShortcut>> decodeShortcuts(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<AppShortcut> list;
    for (const QJsonValue& value : doc.array()) {
        std::optional<AppShortcut> shortcut = AppShortcut::fromJson(value);
        if (!shortcut)
            return std::nullopt;
        list.append(*shortcut);
    }
    return list;
}

std::optional<ShortcutStore::KeyMap> decodeKeyMap(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    ShortcutStore::KeyMap map;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

QByteArray encodeKeyMap(const ShortcutStore::KeyMap& map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), it.value());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

}  // namespace

ShortcutStore::ShortcutStore(Platform& platform, QObject* parent) : QObject(parent), platform_(platform)
{
    load();
}

ShortcutStore::~ShortcutStore() = default;

// --- Published state

void ShortcutStore::setShortcuts(const QList<AppShortcut>& shortcuts)
{
    shortcuts_ = shortcuts;
    Q_EMIT objectWillChange();
    Q_EMIT shortcutsChanged();
}

void ShortcutStore::setDiscoveredKeyMap(const KeyMap& map)
{
    discoveredKeyMap_ = map;
    firstKeyIndex_.clear();
    Q_EMIT objectWillChange();
    Q_EMIT discoveredKeyMapChanged();
}

void ShortcutStore::setDiscoveredSecondKeyMap(const KeyMap& map)
{
    discoveredSecondKeyMap_ = map;
    secondKeyIndex_.clear();
    Q_EMIT objectWillChange();
    Q_EMIT discoveredSecondKeyMapChanged();
}

void ShortcutStore::announce()
{
    Q_EMIT objectWillChange();
}

// --- Persistence

void ShortcutStore::keepUnreadable(const QString& key, const QVariant& value) const
{
    const QString aside = key + QStringLiteral(".unreadable");
    platform_.userDefaults().set(aside, value);
    log().error(QStringLiteral("shortcuts: the stored record \"%1\" cannot be read; its data is kept under \"%2\"")
                    .arg(key, aside));
}

template <class T, class Decode>
std::optional<T> ShortcutStore::readRecord(const QString& key, Decode decode) const
{
    const std::optional<QVariant> stored = platform_.userDefaults().object(key);
    if (!stored)
        return std::nullopt;
    if (stored->typeId() == QMetaType::QByteArray)
        if (std::optional<T> decoded = decode(stored->toByteArray()))
            return decoded;
    // Set aside before the next save overwrites it.
    keepUnreadable(key, *stored);
    return std::nullopt;
}

void ShortcutStore::load()
{
    QList<AppShortcut> list;
    if (std::optional<QList<AppShortcut>> stored = readRecord<QList<AppShortcut>>(storageKey, decodeShortcuts)) {
        for (AppShortcut s : *stored) {
            s.key = normalizedKey(s.key);
            s.secondKey = s.key ? normalizedKey(s.secondKey) : std::nullopt;
            list.append(s);
        }
    }
    // The bindings load even without a custom-shortcut record; otherwise the next save would erase
    // every stored binding.
    KeyMap keys;
    if (std::optional<KeyMap> stored = readRecord<KeyMap>(discoveredKeysKey, decodeKeyMap))
        keys = normalizedKeyMap(*stored);
    KeyMap secondKeys;
    if (std::optional<KeyMap> stored = readRecord<KeyMap>(discoveredSecondKeysKey, decodeKeyMap))
        secondKeys = keepingDiscoveredKeys(normalizedKeyMap(*stored), keys);

    setShortcuts(list);
    setDiscoveredKeyMap(keys);
    setDiscoveredSecondKeyMap(secondKeys);
}

void ShortcutStore::save()
{
    UserDefaults& defaults = platform_.userDefaults();
    QJsonArray array;
    for (const AppShortcut& s : shortcuts_)
        array.append(s.toJson());
    defaults.set(storageKey, QJsonDocument(array).toJson(QJsonDocument::Compact));
    defaults.set(discoveredKeysKey, encodeKeyMap(discoveredKeyMap_));
    defaults.set(discoveredSecondKeysKey, encodeKeyMap(discoveredSecondKeyMap_));
}

// --- Custom shortcuts and bindings

void ShortcutStore::addApp(QWidget* window)
{
    OpenPanelConfig config;
    config.title = QStringLiteral("Choose an app");
    config.kind = OpenPanelConfig::Kind::Applications;
    config.multipleSelection = false;
    const QStringList paths = platform_.dialogs().runOpenPanel(config, window);
    if (paths.isEmpty() || paths.first().isEmpty())
        return;
    const QString path = paths.first();

    QString name = QFileInfo(path).completeBaseName();
    std::optional<QString> bundleIdentifier;
    // Only a regular file is read as an entry (opening a FIFO would block here).
    std::optional<DesktopEntry> bundle;
    if (QFileInfo(path).isFile())
        bundle = platform_.desktopEntries().read(path);
    if (bundle) {
        if (bundle->displayName)
            name = *bundle->displayName;
        else if (bundle->name)
            name = *bundle->name;
        if (!bundle->desktopId.isEmpty())
            bundleIdentifier = bundle->desktopId;
    }

    std::optional<QByteArray> bookmark = Bookmarks::create(path, true);
    if (!bookmark)
        return;

    AppShortcut shortcut;
    shortcut.id = QUuid::createUuid();
    shortcut.name = name;
    shortcut.bundleIdentifier = bundleIdentifier;
    shortcut.appBookmarkData = *bookmark;
    std::optional<QString> key = firstLetter(name);
    if (key && !isKeyInUse(*key))
        shortcut.key = key;

    QList<AppShortcut> list = shortcuts_;
    list.append(shortcut);
    setShortcuts(list);
    save();
}

bool ShortcutStore::isKeyInUse(const QString& key) const
{
    const QString lower = lowercased(key);
    for (const AppShortcut& s : shortcuts_)
        if (keyEquals(s.key, lower))
            return true;
    for (const QString& value : discoveredKeyMap_)
        if (sameText(value, lower))
            return true;
    return false;
}

void ShortcutStore::resetKeys(const AppShortcut& argument)
{
    const AppShortcut shortcut = argument;  // may be an element of the list replaced below
    QList<AppShortcut> list = shortcuts_;
    for (AppShortcut& s : list) {
        if (s.id == shortcut.id) {
            s.key.reset();
            s.secondKey.reset();
            setShortcuts(list);
            break;
        }
    }
    QStringList ids{shortcut.name};
    if (shortcut.bundleIdentifier)
        ids << *shortcut.bundleIdentifier;
    setDiscoveredKeyMap(removingKeys(discoveredKeyMap_, ids));
    setDiscoveredSecondKeyMap(removingKeys(discoveredSecondKeyMap_, ids));
    save();
    announce();
}

void ShortcutStore::migrateLegacyDiscoveredBindings(const QList<DiscoveredApp>& apps)
{
    QList<DiscoveredApp> candidates;
    for (const DiscoveredApp& app : apps) {
        if (!app.bundleIdentifier || sameText(*app.bundleIdentifier, app.name))
            continue;
        if (storedFirstKeyID(app.name) || storedSecondKeyID(app.name))
            candidates.append(app);
    }
    if (candidates.isEmpty())
        return;

    KeyMap keys = discoveredKeyMap_;
    KeyMap secondKeys = discoveredSecondKeyMap_;
    for (const DiscoveredApp& app : candidates) {
        const QString& bundleID = *app.bundleIdentifier;
        if (std::optional<QString> legacy = storedID(keys, app.name)) {
            const QString key = keys.take(*legacy);
            if (!storedID(keys, bundleID))
                keys.insert(bundleID, key);
        }
        if (std::optional<QString> legacy = storedID(secondKeys, app.name)) {
            const QString second = secondKeys.take(*legacy);
            if (storedID(keys, bundleID) && !storedID(secondKeys, bundleID))
                secondKeys.insert(bundleID, second);
        }
    }
    setDiscoveredKeyMap(keys);
    setDiscoveredSecondKeyMap(secondKeys);
    log().info(QStringLiteral("migrated %1 legacy name-keyed discovered bindings to bundle identifiers")
                   .arg(candidates.size()));
    save();
    announce();
}

QList<ShortcutStore::OrphanedBinding> ShortcutStore::orphanedBindings(const QList<DiscoveredApp>& apps) const
{
    QStringList known;
    known.reserve(apps.size() * 2);
    for (const DiscoveredApp& app : apps) {
        if (app.bundleIdentifier)
            known << *app.bundleIdentifier;
        known << app.name;
    }
    QList<OrphanedBinding> orphans = makeOrphanedBindings(removingKeys(discoveredKeyMap_, known));
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(orphans.begin(), orphans.end(), [&](const OrphanedBinding& a, const OrphanedBinding& b) {
        return collator.compare(a.id, b.id) < 0;
    });
    return orphans;
}

// --- Map helpers

ShortcutStore::KeyMap ShortcutStore::normalizedKeyMap(const KeyMap& map)
{
    KeyMap out;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (std::optional<QString> key = normalizedKey(it.value()))
            out.insert(it.key(), *key);
    return out;
}

ShortcutStore::KeyMap ShortcutStore::keepingDiscoveredKeys(const KeyMap& secondKeys, const KeyMap& firstKeys)
{
    IdIndex first;
    first.rebuild(firstKeys);
    KeyMap out;
    for (auto it = secondKeys.cbegin(); it != secondKeys.cend(); ++it)
        if (first.find(it.key()))
            out.insert(it.key(), it.value());
    return out;
}

ShortcutStore::KeyMap ShortcutStore::removingKeys(const KeyMap& map, const QStringList& ids)
{
    QSet<QString> normalized;
    for (const QString& id : ids)
        normalized.insert(nfc(id));
    KeyMap out;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (!normalized.contains(nfc(it.key())))
            out.insert(it.key(), it.value());
    return out;
}

ShortcutStore::OrphanedBinding ShortcutStore::makeOrphanedBinding(const QString& id, const QString& firstKey) const
{
    return OrphanedBinding{id, firstKey, secondKeyEntry(id)};
}

QList<ShortcutStore::OrphanedBinding> ShortcutStore::makeOrphanedBindings(const KeyMap& entries) const
{
    QList<OrphanedBinding> out;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        out.append(makeOrphanedBinding(it.key(), it.value()));
    return out;
}

std::optional<QString> ShortcutStore::storedID(const KeyMap& map, const QString& id)
{
    if (map.contains(id))
        return id;
    const bool plain = isLatin1(id);
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (plain && isLatin1(it.key()))
            continue;
        if (sameText(it.key(), id))
            return it.key();
    }
    return std::nullopt;
}

std::optional<QString> ShortcutStore::entry(const KeyMap& map, const QString& id)
{
    if (std::optional<QString> stored = storedID(map, id))
        return map.value(*stored);
    return std::nullopt;
}

std::optional<QString> ShortcutStore::storedFirstKeyID(const QString& id) const
{
    if (!firstKeyIndex_.isBuilt())
        firstKeyIndex_.rebuild(discoveredKeyMap_);
    return firstKeyIndex_.find(id);
}

std::optional<QString> ShortcutStore::storedSecondKeyID(const QString& id) const
{
    if (!secondKeyIndex_.isBuilt())
        secondKeyIndex_.rebuild(discoveredSecondKeyMap_);
    return secondKeyIndex_.find(id);
}

std::optional<QString> ShortcutStore::secondKeyEntry(const QString& id) const
{
    if (std::optional<QString> stored = storedSecondKeyID(id))
        return discoveredSecondKeyMap_.value(*stored);
    return std::nullopt;
}

}  // namespace tw
