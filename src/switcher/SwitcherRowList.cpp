#include "switcher/SwitcherRowList.h"

#include <QHash>
#include <QLocale>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <vector>

#include "switcher/ShortcutStore.h"

namespace tw {

namespace {

// Latin-1 text is in composed form already.
QString nfc(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() > 0xFF)
            return text.normalized(QString::NormalizationForm_C);
    return text;
}

// The code point at `i`, advancing `i` past it (a lone surrogate stands for itself).
char32_t nextCodePoint(QStringView text, qsizetype& i)
{
    const QChar c = text[i++];
    if (c.isHighSurrogate() && i < text.size() && text[i].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[i++]);
    return c.unicode();
}

bool isWordCharacter(char32_t codePoint)
{
    switch (QChar::category(codePoint)) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other:
            return true;
        default:
            return false;
    }
}

// Calls `visit` with each piece of `text` between characters that are not letters, marks or
// digits, in order, until it returns true; returns whether one did.
template <class Visit>
bool anyWord(QStringView text, Visit visit)
{
    qsizetype start = -1;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype pos = i;
        const char32_t cp = nextCodePoint(text, i);
        if (isWordCharacter(cp)) {
            if (start < 0)
                start = pos;
        } else if (start >= 0) {
            if (visit(text.mid(start, pos - start)))
                return true;
            start = -1;
        }
    }
    return start >= 0 && visit(text.mid(start));
}

// The first word of `text`, empty when it has none.
QStringView firstWord(QStringView text)
{
    QStringView first;
    anyWord(text, [&](QStringView word) {
        first = word;
        return true;
    });
    return first;
}

// The rank of a lower-cased name in composed form for a lower-cased query in composed form.
int rankOfLowered(const QString& n, const QString& q)
{
    if (n.startsWith(q))
        return 0;
    const QStringView first = firstWord(n);
    if (!first.isEmpty() && first.startsWith(q))
        return 1;
    if (anyWord(n, [&](QStringView word) { return word.startsWith(q); }))
        return 2;
    if (n.contains(q))
        return 3;
    return 4;
}

// Order by Unicode scalar values (UTF-16 code units would put supplementary characters too early).
bool codePointLess(QStringView a, QStringView b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t ca = nextCodePoint(a, i), cb = nextCodePoint(b, j);
        if (ca != cb)
            return ca < cb;
    }
    return i == a.size() && j < b.size();
}

}  // namespace

QString SwitcherRowKind::id() const
{
    switch (type()) {
        case Type::Discovered:
            return QStringLiteral("disc:") + app().id;
        case Type::Custom:
            return QStringLiteral("cust:") + shortcut().id.toString(QUuid::WithoutBraces).toUpper();
        case Type::Settings:
            break;
    }
    return QStringLiteral("settings");
}

bool SwitcherRowKind::sameRow(const SwitcherRowKind& other) const
{
    if (type() != other.type())
        return false;
    switch (type()) {
        case Type::Discovered:
            return app().id == other.app().id;
        case Type::Custom:
            return shortcut().id == other.shortcut().id;
        case Type::Settings:
            break;
    }
    return true;
}

QString SwitcherRowKind::displayName() const
{
    switch (type()) {
        case Type::Discovered:
            return app().name;
        case Type::Custom:
            return shortcut().name;
        case Type::Settings:
            break;
    }
    return QStringLiteral("Tidewicket Settings");
}

SwitcherRowList::SwitcherRowList() : collator_(QLocale())
{
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
}

QString SwitcherRowList::query(const QString& filter)
{
    return filter.trimmed().toLower();
}

bool SwitcherRowList::isSingleCharacter(const QString& text)
{
    if (text.isEmpty())
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return end == text.size();
}

bool SwitcherRowList::localizedContains(const QString& haystack, const QString& needle)
{
    if (needle.isEmpty())
        return false;
    return nfc(haystack).contains(nfc(needle), Qt::CaseInsensitive);
}

bool SwitcherRowList::plainContains(const QString& haystack, const QString& needle)
{
    if (needle.isEmpty())
        return false;
    return nfc(haystack).contains(nfc(needle), Qt::CaseSensitive);
}

bool SwitcherRowList::sameText(const QString& a, const QString& b)
{
    return a == b || nfc(a) == nfc(b);
}

bool SwitcherRowList::firstWordHasPrefix(const QString& lowercasedName, const QString& query)
{
    const QString name = nfc(lowercasedName.toLower());
    const QStringView first = firstWord(name);
    return !first.isEmpty() && first.startsWith(nfc(query.toLower()));
}

bool SwitcherRowList::anyWordHasPrefix(const QString& lowercasedName, const QString& query)
{
    const QString name = nfc(lowercasedName.toLower());
    const QString q = nfc(query.toLower());
    return anyWord(name, [&](QStringView word) { return word.startsWith(q); });
}

int SwitcherRowList::matchRank(const QString& displayName, const QString& query)
{
    return rankOfLowered(nfc(displayName.toLower()), nfc(query.toLower()));
}

void SwitcherRowList::sortByName(QList<SwitcherRowKind>& rows) const
{
    struct Entry {
        QString name;
        qsizetype index;
    };
    std::vector<Entry> entries;
    entries.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        entries.push_back({rows[i].displayName(), i});
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const Entry& a, const Entry& b) { return collator_.compare(a.name, b.name) < 0; });
    QList<SwitcherRowKind> sorted;
    sorted.reserve(rows.size());
    for (const Entry& e : entries)
        sorted.append(rows[e.index]);
    rows = std::move(sorted);
}

QList<SwitcherRowKind> SwitcherRowList::rows(const ShortcutStore& store, const QList<DiscoveredApp>& apps,
                                             const QString& filter, const ShortcutInputState& inputState) const
{
    if (!inputState.isIdle()) {
        const QString& firstKey = *inputState.firstKey;
        QList<SwitcherRowKind> out;
        for (const DiscoveredApp& app : store.discoveredApps(firstKey, apps))
            out.append(SwitcherRowKind::discovered(app));
        for (const AppShortcut& shortcut : store.customShortcuts(firstKey))
            out.append(SwitcherRowKind::custom(shortcut));
        sortByName(out);
        return out;
    }

    const QString q = query(filter);
    const bool oneCharacter = isSingleCharacter(q);
    // The store's binding lookup, once for the whole list: a stored id equal to the bundle
    // identifier or, failing that, the name, compared under canonical equivalence.
    const ShortcutStore::KeyMap& keyMap = store.discoveredKeyMap();
    QHash<QString, QString> byNormalizedId;
    if (oneCharacter) {
        byNormalizedId.reserve(keyMap.size());
        for (auto it = keyMap.cbegin(); it != keyMap.cend(); ++it) {
            const QString form = nfc(it.key());
            if (!byNormalizedId.contains(form))  // in map order: the first wins
                byNormalizedId.insert(form, it.key());
        }
    }
    auto storedId = [&](const QString& id) -> std::optional<QString> {
        if (keyMap.contains(id))
            return id;
        const auto it = byNormalizedId.constFind(nfc(id));
        return it == byNormalizedId.constEnd() ? std::nullopt : std::optional<QString>(*it);
    };
    auto firstKeyOf = [&](const DiscoveredApp& app) -> std::optional<QString> {
        std::optional<QString> binding;
        if (app.bundleIdentifier)
            binding = storedId(*app.bundleIdentifier);
        if (!binding)
            binding = storedId(app.name);
        if (!binding)
            return std::nullopt;
        return keyMap.value(*binding);
    };

    QList<SwitcherRowKind> keptApps;
    for (const DiscoveredApp& app : apps) {
        bool keep = filter.isEmpty();
        if (!keep && oneCharacter) {
            const std::optional<QString> key = firstKeyOf(app);
            keep = key && sameText(*key, q);
        }
        if (!keep)
            keep = localizedContains(app.name, filter);
        if (keep)
            keptApps.append(SwitcherRowKind::discovered(app));
    }

    QList<SwitcherRowKind> keptCustoms;
    for (const AppShortcut& shortcut : store.shortcuts()) {
        if (filter.isEmpty() || localizedContains(shortcut.name, filter) ||
            plainContains(shortcut.key.value_or(QString()), q))
            keptCustoms.append(SwitcherRowKind::custom(shortcut));
    }

    QList<SwitcherRowKind> result;
    if (oneCharacter) {
        std::optional<SwitcherRowKind> pinned;
        for (const SwitcherRowKind& row : keptCustoms) {
            if (row.shortcut().key && sameText(row.shortcut().key->toLower(), q)) {
                pinned = row;
                break;
            }
        }
        if (!pinned) {
            for (const SwitcherRowKind& row : keptApps) {
                const std::optional<QString> key = firstKeyOf(row.app());
                if (key && sameText(*key, q)) {
                    pinned = row;
                    break;
                }
            }
        }
        if (pinned) {
            auto samePinned = [&](const SwitcherRowKind& row) { return row.sameRow(*pinned); };
            keptApps.removeIf(samePinned);
            keptCustoms.removeIf(samePinned);
            result.append(*pinned);
        }
    }

    QList<SwitcherRowKind> rest = keptApps + keptCustoms;
    if (q.isEmpty()) {
        sortByName(rest);
    } else {
        struct Entry {
            int rank;
            QString lowered;
            qsizetype index;
        };
        std::vector<Entry> entries;
        entries.reserve(rest.size());
        const QString composedQuery = nfc(q);
        for (qsizetype i = 0; i < rest.size(); ++i) {
            QString lowered = nfc(rest[i].displayName().toLower());
            const int rank = rankOfLowered(lowered, composedQuery);
            entries.push_back({rank, std::move(lowered), i});
        }
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            if (a.rank != b.rank)
                return a.rank < b.rank;
            return codePointLess(a.lowered, b.lowered);
        });
        QList<SwitcherRowKind> ranked;
        ranked.reserve(rest.size());
        for (const Entry& e : entries)
            ranked.append(rest[e.index]);
        rest = std::move(ranked);
    }
    result += rest;
    result.append(SwitcherRowKind::settings());
    return result;
}

}  // namespace tw
