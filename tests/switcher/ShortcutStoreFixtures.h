#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

#include "app/AppShortcut.h"
#include "switcher/DiscoveredApp.h"
#include "switcher/ShortcutStore.h"

namespace tw::test {

// A stable id per name, so expectations can name shortcuts.
inline QUuid idFor(const QString& name)
{
    return QUuid::createUuidV5(QUuid("6b1a2f3c-0000-4000-8000-000000000000"), name);
}

inline AppShortcut shortcut(const QString& name, std::optional<QString> key = std::nullopt,
                            std::optional<QString> secondKey = std::nullopt,
                            std::optional<QString> bundleIdentifier = std::nullopt)
{
    AppShortcut s;
    s.id = idFor(name);
    s.name = name;
    s.bundleIdentifier = bundleIdentifier;
    s.appBookmarkData = QByteArray("bookmark of ") + name.toUtf8();
    s.key = key;
    s.secondKey = secondKey;
    return s;
}

inline DiscoveredApp app(const QString& name, std::optional<QString> bundleIdentifier)
{
    const QString path = QStringLiteral("/apps/") + name + QStringLiteral(".desktop");
    return DiscoveredApp{bundleIdentifier.value_or(path), name, bundleIdentifier, path};
}

inline QByteArray json(const QJsonValue& value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

inline QByteArray shortcutsRecord(const QList<AppShortcut>& list)
{
    QJsonArray array;
    for (const AppShortcut& s : list)
        array.append(s.toJson());
    return json(array);
}

inline QByteArray mapRecord(const ShortcutStore::KeyMap& map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), it.value());
    return json(object);
}

}  // namespace tw::test
