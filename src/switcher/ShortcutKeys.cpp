#include "switcher/ShortcutKeys.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include "switcher/ShortcutStore.h"

namespace tw {

namespace shortcutkeys {

bool isLatin1(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() > 0xFF)
            return false;
    return true;
}

QString nfc(const QString& text)
{
    return isLatin1(text) ? text : text.normalized(QString::NormalizationForm_C);
}

bool sameText(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    if (isLatin1(a) && isLatin1(b))
        return false;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

std::optional<QString> firstGrapheme(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = finder.toNextBoundary();
    if (end <= 0)
        end = text.size();
    return text.left(end);
}

std::optional<QString> normalizedKey(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    return firstGrapheme(lowercased(text->trimmed()));
}

bool keyEquals(const std::optional<QString>& stored, const QString& key)
{
    return stored && sameText(*stored, key);
}

void IdIndex::rebuild(const QMap<QString, QString>& map)
{
    slots_.clear();
    slots_.reserve(map.size());
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QString form = nfc(it.key());
        Slot& slot = slots_[form];
        if (!slot.firstEquivalent)
            slot.firstEquivalent = it.key();
        // A composed form differs from every text that is not composed, so an id that is not
        // composed has a slot of its own.
        if (form == it.key())
            slot.stored = true;
        else
            slots_[it.key()].stored = true;
    }
    built_ = true;
}

void IdIndex::clear()
{
    slots_.clear();
    built_ = false;
}

std::optional<QString> IdIndex::find(const QString& id) const
{
    auto it = slots_.constFind(id);
    if (it != slots_.cend() && it->stored)
        return id;
    const QString form = nfc(id);
    if (form != id)
        it = slots_.constFind(form);
    if (it == slots_.cend())
        return std::nullopt;
    return it->firstEquivalent;
}

}  // namespace shortcutkeys

using namespace shortcutkeys;

// --- Key setters

void ShortcutStore::setKey(const std::optional<QString>& text, const AppShortcut& shortcut)
{
    const QUuid id = shortcut.id;  // the argument may be an element of the list replaced below
    QList<AppShortcut> list = shortcuts_;
    for (AppShortcut& s : list) {
        if (s.id != id)
            continue;
        s.key = normalizedKey(text);
        if (!s.key)
            s.secondKey.reset();
        setShortcuts(list);
        save();
        return;
    }
}

void ShortcutStore::setSecondKey(const std::optional<QString>& text, const AppShortcut& shortcut)
{
    const QUuid id = shortcut.id;
    QList<AppShortcut> list = shortcuts_;
    for (AppShortcut& s : list) {
        if (s.id != id)
            continue;
        if (!s.key)
            return;
        std::optional<QString> second = normalizedKey(text);
        if (second && isSequenceInUse(*s.key, *second, s.id, std::nullopt))
            return;
        s.secondKey = second;
        setShortcuts(list);
        save();
        return;
    }
}

void ShortcutStore::setDiscoveredKey(const std::optional<QString>& text, const DiscoveredApp& app)
{
    std::optional<QString> secondKey;
    if (std::optional<QString> bindingID = discoveredBindingKey(app))
        secondKey = secondKeyEntry(*bindingID);

    const QStringList lookupKeys = bindingLookupKeys(app);
    KeyMap keys = removingKeys(discoveredKeyMap_, lookupKeys);
    KeyMap secondKeys = removingKeys(discoveredSecondKeyMap_, lookupKeys);

    if (std::optional<QString> key = normalizedKey(text)) {
        const QString id = app.bundleIdentifier.value_or(app.name);
        keys.insert(id, *key);
        if (secondKey)
            secondKeys.insert(id, *secondKey);
    }
    setDiscoveredKeyMap(keys);
    setDiscoveredSecondKeyMap(secondKeys);
    save();
    announce();
}

void ShortcutStore::setDiscoveredSecondKey(const std::optional<QString>& text, const DiscoveredApp& app)
{
    std::optional<QString> bindingID = discoveredBindingKey(app);
    if (!bindingID)
        return;
    const QString firstKey = discoveredKeyMap_.value(*bindingID);

    KeyMap secondKeys = removingKeys(discoveredSecondKeyMap_, {*bindingID});
    if (std::optional<QString> second = normalizedKey(text)) {
        if (isSequenceInUse(firstKey, *second, std::nullopt, *bindingID))
            return;
        secondKeys.insert(*bindingID, *second);
    }
    setDiscoveredSecondKeyMap(secondKeys);
    save();
    announce();
}

// --- Lookups

bool ShortcutStore::isSequenceInUse(const QString& firstKey, const QString& secondKey,
                                    const std::optional<QUuid>& exceptShortcutID,
                                    const std::optional<QString>& exceptBindingID) const
{
    const QString first = lowercased(firstKey);
    const QString second = lowercased(secondKey);
    for (const AppShortcut& s : shortcuts_) {
        if (exceptShortcutID && s.id == *exceptShortcutID)
            continue;
        if (keyEquals(s.key, first) && keyEquals(s.secondKey, second))
            return true;
    }
    for (auto it = discoveredKeyMap_.cbegin(); it != discoveredKeyMap_.cend(); ++it) {
        if (!sameText(it.value(), first))
            continue;
        if (exceptBindingID && sameText(it.key(), *exceptBindingID))
            continue;
        if (keyEquals(secondKeyEntry(it.key()), second))
            return true;
    }
    return false;
}

QStringList ShortcutStore::bindingLookupKeys(const DiscoveredApp& app)
{
    QStringList keys;
    if (app.bundleIdentifier)
        keys << *app.bundleIdentifier;
    keys << app.name;
    return keys;
}

std::optional<QString> ShortcutStore::discoveredBindingKey(const DiscoveredApp& app) const
{
    // The ids of bindingLookupKeys, in its order, without making the list.
    if (app.bundleIdentifier)
        if (std::optional<QString> stored = storedFirstKeyID(*app.bundleIdentifier))
            return stored;
    return storedFirstKeyID(app.name);
}

std::optional<QString> ShortcutStore::discoveredKeyDisplay(const DiscoveredApp& app) const
{
    std::optional<QString> bindingID = discoveredBindingKey(app);
    if (!bindingID)
        return std::nullopt;
    QString text = uppercased(discoveredKeyMap_.value(*bindingID));
    if (std::optional<QString> second = secondKeyEntry(*bindingID))
        text += QStringLiteral(" \u2192 ") + uppercased(*second);
    return text;
}

QList<DiscoveredApp> ShortcutStore::discoveredApps(const QString& key, const QList<DiscoveredApp>& apps) const
{
    QList<DiscoveredApp> found;
    if (discoveredKeyMap_.isEmpty())
        return found;
    const QString wanted = lowercased(key);
    for (const DiscoveredApp& app : apps)
        if (std::optional<QString> bindingID = discoveredBindingKey(app))
            if (sameText(discoveredKeyMap_.value(*bindingID), wanted))
                found.append(app);
    return found;
}

std::optional<AppShortcut> ShortcutStore::customShortcut(const QString& firstKey, const QString& secondKey) const
{
    const QString first = lowercased(firstKey);
    const QString second = lowercased(secondKey);
    for (const AppShortcut& s : shortcuts_)
        if (keyEquals(s.key, first) && keyEquals(s.secondKey, second))
            return s;
    return std::nullopt;
}

QList<AppShortcut> ShortcutStore::customShortcuts(const QString& firstKey) const
{
    const QString first = lowercased(firstKey);
    QList<AppShortcut> found;
    for (const AppShortcut& s : shortcuts_)
        if (keyEquals(s.key, first))
            found.append(s);
    return found;
}

// --- Key texts

std::optional<QString> ShortcutStore::firstCharacter(const QString& text)
{
    return firstGrapheme(text);
}

std::optional<QString> ShortcutStore::normalizedKey(const std::optional<QString>& text)
{
    return shortcutkeys::normalizedKey(text);
}

std::optional<QString> ShortcutStore::firstLetter(const QString& name)
{
    // The Unicode Alphabetic property, which is wider than the letter categories (circled
    // letters, letter numbers, some combining marks); PCRE knows it, QChar does not.
    static const QRegularExpression alphabetic(QStringLiteral("\\p{Alphabetic}"));
    const QString lower = lowercased(name);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, lower);
    qsizetype start = 0;
    while (start < lower.size()) {
        qsizetype end = finder.toNextBoundary();
        if (end <= start)
            end = lower.size();
        if (alphabetic
                .match(lower, start, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption)
                .hasMatch())
            return lower.mid(start, end - start);
        start = end;
    }
    return std::nullopt;
}

}  // namespace tw
