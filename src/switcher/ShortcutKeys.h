#pragma once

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

}  // namespace tw::shortcutkeys
