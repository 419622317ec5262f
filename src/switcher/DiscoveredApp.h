#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

namespace tw {

// One installed application: on Linux, one XDG desktop entry.
struct DiscoveredApp {
    // The bundle identifier (desktop-file id) when there is one, else the entry's path.
    QString id;
    // Localized Name, else Name, else the file name without its extension.
    QString name;
    // Absent when the entry could not be read.
    std::optional<QString> bundleIdentifier;
    // Path of the desktop entry.
    QString url;

    // Identity is the id alone.
    friend bool operator==(const DiscoveredApp& a, const DiscoveredApp& b);
    friend bool operator!=(const DiscoveredApp& a, const DiscoveredApp& b) { return !(a == b); }
};

size_t qHash(const DiscoveredApp& app, size_t seed = 0);

}  // namespace tw

Q_DECLARE_METATYPE(tw::DiscoveredApp)
