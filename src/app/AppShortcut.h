#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace tw {

// An application (or script) the user added by hand, with its one or two keys.
struct AppShortcut {
    QUuid id;
    QString name;
    std::optional<QString> bundleIdentifier;
    QByteArray appBookmarkData;  // bookmark of the application, or of the script file
    std::optional<QString> key;
    std::optional<QString> secondKey;

    friend bool operator==(const AppShortcut&, const AppShortcut&) = default;

    // Optional members are left out when absent; bytes as Base64.
    QJsonObject toJson() const;
    // Checks types only; a "key" of several characters is read unchanged.
    static std::optional<AppShortcut> fromJson(const QJsonValue& value);
};

}  // namespace tw
