#pragma once

#include <QCollator>
#include <QList>
#include <QString>
#include <optional>
#include <variant>
#include <vector>

#include "app/AppShortcut.h"
#include "switcher/DiscoveredApp.h"

namespace tw {

class ShortcutStore;

// One row of the App Switcher: an installed application, a custom shortcut, or the row that
// opens the settings window.
class SwitcherRowKind {
public:
    enum class Type { Discovered, Custom, Settings };

    static SwitcherRowKind discovered(const DiscoveredApp& app) { return SwitcherRowKind(app); }
    static SwitcherRowKind custom(const AppShortcut& shortcut) { return SwitcherRowKind(shortcut); }
    static SwitcherRowKind settings() { return SwitcherRowKind(std::monostate{}); }

    Type type() const { return Type(value_.index()); }
    // Only for the matching type.
    const DiscoveredApp& app() const { return std::get<DiscoveredApp>(value_); }
    const AppShortcut& shortcut() const { return std::get<AppShortcut>(value_); }

    // "disc:<id>", "cust:<UUID>" or "settings"; rows are the same row when these are equal.
    QString id() const;
    // The name the row is sorted and ranked by, and shows.
    QString displayName() const;

    // Same identity as id() equality, without building the texts.
    bool sameRow(const SwitcherRowKind& other) const;
    friend bool operator==(const SwitcherRowKind& a, const SwitcherRowKind& b) { return a.sameRow(b); }

private:
    using Value = std::variant<DiscoveredApp, AppShortcut, std::monostate>;
    explicit SwitcherRowKind(Value value) : value_(std::move(value)) {}
    Value value_;
};

// How far a two-key shortcut has been typed.
struct ShortcutInputState {
    std::optional<QString> firstKey;  // absent: idle

    static ShortcutInputState idle() { return {}; }
    static ShortcutInputState waitingForSecondKey(const QString& key) { return {key}; }
    bool isIdle() const { return !firstKey.has_value(); }
    friend bool operator==(const ShortcutInputState&, const ShortcutInputState&) = default;
};

// Computes the rows the switcher shows from its filter, its input state, the shortcut store and
// the installed applications. Holds the collator of the current locale and the normalised names
// of the last list of applications it was given.
class SwitcherRowList {
public:
    SwitcherRowList();

    QList<SwitcherRowKind> rows(const ShortcutStore& store, const QList<DiscoveredApp>& apps, const QString& filter,
                                const ShortcutInputState& inputState) const;

    // 0 (best) to 4: the name starts with the query, its first word does, any word does, it
    // contains the query, none of these. `query` is not empty.
    static int matchRank(const QString& displayName, const QString& query);
    static bool firstWordHasPrefix(const QString& lowercasedName, const QString& query);
    static bool anyWordHasPrefix(const QString& lowercasedName, const QString& query);

    // Text helpers shared with the key handling.
    // The filter trimmed of white space and line breaks, lower-cased.
    static QString query(const QString& filter);
    // Exactly one user-perceived character.
    static bool isSingleCharacter(const QString& text);
    // Case-insensitive containment; an empty needle is never contained.
    static bool localizedContains(const QString& haystack, const QString& needle);
    // Case-sensitive containment under canonical equivalence; an empty needle is never contained.
    static bool plainContains(const QString& haystack, const QString& needle);
    static bool sameText(const QString& a, const QString& b);

private:
    // Stable sort by display name in the current locale, ignoring case.
    void sortByName(QList<SwitcherRowKind>& rows) const;

    // The composed and the lower-cased composed name of each application of the list, kept for
    // as long as the same list is handed in.
    struct NameForm {
        QString composed;
        QString lowered;
        bool bmp;  // `lowered` has no surrogates
    };
    using NameForms = std::vector<NameForm>;
    const NameForms& nameForms(const QList<DiscoveredApp>& apps) const;

    QCollator collator_;
    mutable QList<DiscoveredApp> formsApps_;
    mutable NameForms forms_;
    mutable bool formsValid_ = false;
};

}  // namespace tw
