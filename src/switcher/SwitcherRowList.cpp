#include "switcher/SwitcherRowList.h"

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
int rankOfLowered(QStringView n, QStringView q)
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

// A name lower-cased and composed for ranking. It is lower-cased as a temporary, as the rows'
// display names always were: Qt's in-place path writes a lone surrogate that follows an expanded
// letter as U+FFFD, its copying path keeps it.
QString rankingForm(const QString& name)
{
    return nfc(QString(name).toLower());
}

bool hasSurrogates(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSurrogate(); });
}

// Order by Unicode scalar values (UTF-16 code units would put supplementary characters too early).
bool codePointLess(QStringView a, QStringView b)
{
    // Skip the common prefix by code units, then decode from the code point that holds the first
    // difference (one unit back when that difference is the low half of a pair).
    const qsizetype common = std::min(a.size(), b.size());
    qsizetype k = 0;
    while (k < common && a[k] == b[k])
        ++k;
    if (k == common)
        return a.size() < b.size();
    if (k > 0 && a[k - 1].isHighSurrogate())
        --k;
    a = a.mid(k);
    b = b.mid(k);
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

const SwitcherRowList::NameForms& SwitcherRowList::nameForms(const QList<DiscoveredApp>& apps) const
{
    // The same shared list as last time (held here, so its storage cannot be reused meanwhile)
    // has the same names.
    if (formsValid_ && apps.constData() == formsApps_.constData() && apps.size() == formsApps_.size())
        return forms_;
    formsApps_ = apps;
    forms_.clear();
    forms_.reserve(apps.size());
    for (const DiscoveredApp& app : apps) {
        QString lowered = rankingForm(app.name);
        const bool bmp = !hasSurrogates(lowered);
        forms_.push_back({nfc(app.name), std::move(lowered), bmp});
    }
    formsValid_ = true;
    return forms_;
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
    const bool everything = filter.isEmpty();
    const QString composedFilter = nfc(filter);
    // The empty filter (every showing begins with it) needs no forms of the names.
    const NameForms none;
    const NameForms& forms = everything ? none : nameForms(apps);

    // An application's first key, through the store's binding lookup.
    const ShortcutStore::KeyMap& keyMap = store.discoveredKeyMap();
    auto keyMatches = [&](const DiscoveredApp& app) {
        const std::optional<QString> binding = store.discoveredBindingKey(app);
        if (!binding)
            return false;
        const auto key = keyMap.constFind(*binding);
        return key != keyMap.cend() && sameText(*key, q);
    };

    // Kept applications and custom shortcuts as indices; the rows are made once, in their final order.
    struct Kept {
        qsizetype index;
        bool custom;
    };
    std::vector<Kept> kept;
    kept.reserve(size_t(apps.size()) + size_t(store.shortcuts().size()));
    std::optional<qsizetype> pinnedApp;  // first kept application whose first key is the query
    for (qsizetype i = 0; i < apps.size(); ++i) {
        bool keep =
            everything || (!composedFilter.isEmpty() &&
                           QStringView(forms[size_t(i)].composed).contains(composedFilter, Qt::CaseInsensitive));
        // The key decides whether an application that does not match by name is kept, and which
        // kept application is pinned; once one is pinned, the others kept by name need no lookup.
        bool byKey = false;
        if (oneCharacter && (!keep || !pinnedApp)) {
            byKey = keyMatches(apps[i]);
            keep = keep || byKey;
        }
        if (!keep)
            continue;
        if (byKey && !pinnedApp)
            pinnedApp = i;
        kept.push_back({i, false});
    }
    const QList<AppShortcut>& shortcuts = store.shortcuts();
    std::optional<qsizetype> pinnedCustom;  // first kept custom shortcut whose key is the query
    for (qsizetype i = 0; i < shortcuts.size(); ++i) {
        const AppShortcut& shortcut = shortcuts[i];
        if (!everything && !localizedContains(shortcut.name, filter) &&
            !plainContains(shortcut.key.value_or(QString()), q))
            continue;
        if (oneCharacter && !pinnedCustom && shortcut.key && sameText(shortcut.key->toLower(), q))
            pinnedCustom = i;
        kept.push_back({i, true});
    }

    auto rowOf = [&](const Kept& k) {
        return k.custom ? SwitcherRowKind::custom(shortcuts[k.index]) : SwitcherRowKind::discovered(apps[k.index]);
    };
    auto nameOf = [&](const Kept& k) -> const QString& {
        return k.custom ? shortcuts[k.index].name : apps[k.index].name;
    };

    QList<SwitcherRowKind> result;
    result.reserve(qsizetype(kept.size()) + 1);
    if (oneCharacter && (pinnedCustom || pinnedApp)) {
        // Every row with the pinned row's identity leaves the rest.
        const bool custom = pinnedCustom.has_value();
        const qsizetype index = custom ? *pinnedCustom : *pinnedApp;
        const auto samePinned = [&](const Kept& k) {
            if (k.custom != custom)
                return false;
            return custom ? shortcuts[k.index].id == shortcuts[index].id : apps[k.index].id == apps[index].id;
        };
        kept.erase(std::remove_if(kept.begin(), kept.end(), samePinned), kept.end());
        result.append(custom ? SwitcherRowKind::custom(shortcuts[index]) : SwitcherRowKind::discovered(apps[index]));
    }

    if (q.isEmpty()) {
        std::stable_sort(kept.begin(), kept.end(),
                         [&](const Kept& a, const Kept& b) { return collator_.compare(nameOf(a), nameOf(b)) < 0; });
    } else {
        struct Entry {
            int rank;
            bool bmp;  // no surrogates: code units are in code point order
            QStringView lowered;
            Kept row;
        };
        std::vector<Entry> entries;
        entries.reserve(kept.size());
        std::vector<QString> customNames;  // the lowered names of custom shortcuts, which the entries view
        customNames.reserve(size_t(shortcuts.size()));
        const QString composedQuery = nfc(q);
        for (const Kept& k : kept) {
            QStringView lowered;
            bool bmp;
            if (k.custom) {
                customNames.push_back(rankingForm(shortcuts[k.index].name));
                lowered = customNames.back();
                bmp = !hasSurrogates(lowered);
            } else {
                lowered = forms[size_t(k.index)].lowered;
                bmp = forms[size_t(k.index)].bmp;
            }
            entries.push_back({rankOfLowered(lowered, composedQuery), bmp, lowered, k});
        }
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            if (a.rank != b.rank)
                return a.rank < b.rank;
            if (a.bmp && b.bmp)
                return a.lowered.compare(b.lowered) < 0;
            return codePointLess(a.lowered, b.lowered);
        });
        for (size_t i = 0; i < entries.size(); ++i)
            kept[i] = entries[i].row;
    }
    for (const Kept& k : kept)
        result.append(rowOf(k));
    result.append(SwitcherRowKind::settings());
    return result;
}

}  // namespace tw
