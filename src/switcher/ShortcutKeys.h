#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <optional>

namespace tw::shortcutkeys {

// Latin-1 text is always in NFC, and no two different Latin-1 strings are canonically
// equivalent, so such text needs no normalisation.
bool isLatin1(const QString& text);
// The NFC form.
QString nfc(const QString& text);
// Whole-string comparison under Unicode canonical equivalence.
bool sameText(const QString& a, const QString& b);
// Locale-independent Unicode case mappings (full mappings: one key may upper-case to two letters).
inline QString lowercased(const QString& text)
{
    return text.toLower();
}
inline QString uppercased(const QString& text)
{
    return text.toUpper();
}
// The first extended grapheme cluster; nothing for the empty string.
std::optional<QString> firstGrapheme(const QString& text);
// Trimmed of white space and line breaks, lower-cased, first character; nothing when empty.
std::optional<QString> normalizedKey(const std::optional<QString>& text);
// Whether the optional key is present and equals `key`.
bool keyEquals(const std::optional<QString>& stored, const QString& key);

// The ids of a map from id to key, by text and by composed form: finds the stored id canonically
// equivalent to a given one without going through the whole map. Rebuilt when the map changes.
class IdIndex {
public:
    void rebuild(const QMap<QString, QString>& map);
    void clear();
    bool isBuilt() const { return built_; }
    // `id` itself when the map holds it as given, else the first id of the map (in map order)
    // canonically equivalent to it, else nothing.
    std::optional<QString> find(const QString& id) const;

private:
    struct Slot {
        bool stored = false;                     // the text of the slot is an id of the map
        std::optional<QString> firstEquivalent;  // for a composed form: the first id with that form
    };
    QHash<QString, Slot> slots_;
    bool built_ = false;
};

}  // namespace tw::shortcutkeys
