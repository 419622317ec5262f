#include "app/AppShortcut.h"

#include "app/JsonCoding.h"

namespace tw {

QJsonObject AppShortcut::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), json::uuidText(id));
    o.insert(QStringLiteral("name"), name);
    if (bundleIdentifier)
        o.insert(QStringLiteral("bundleIdentifier"), *bundleIdentifier);
    o.insert(QStringLiteral("appBookmarkData"), QString::fromLatin1(appBookmarkData.toBase64()));
    if (key)
        o.insert(QStringLiteral("key"), *key);
    if (secondKey)
        o.insert(QStringLiteral("secondKey"), *secondKey);
    return o;
}

std::optional<AppShortcut> AppShortcut::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const auto id = json::uuidMember(o, QStringLiteral("id"));
    const auto name = json::stringMember(o, QStringLiteral("name"));
    const auto bundleIdentifier = json::stringMember(o, QStringLiteral("bundleIdentifier"));
    const auto bookmark = json::dataMember(o, QStringLiteral("appBookmarkData"));
    const auto key = json::stringMember(o, QStringLiteral("key"));
    const auto secondKey = json::stringMember(o, QStringLiteral("secondKey"));
    if (!id.ok || !id.value || !name.ok || !name.value || !bundleIdentifier.ok || !bookmark.ok || !bookmark.value ||
        !key.ok || !secondKey.ok)
        return std::nullopt;
    return AppShortcut{*id.value, *name.value, bundleIdentifier.value, *bookmark.value, key.value, secondKey.value};
}

}  // namespace tw
