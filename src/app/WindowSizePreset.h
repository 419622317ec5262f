#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

#include "app/HotKeyConfig.h"

namespace tw {

// A named window size. Width and height are size texts: "full", a fraction such as ".8", or
// points such as "1440".
struct WindowSizePreset {
    QUuid id;
    QString name;
    QString width;
    QString height;
    std::optional<HotKeyConfig> hotKey;

    friend bool operator==(const WindowSizePreset&, const WindowSizePreset&) = default;

    struct Dimension {
        enum class Kind { Fraction, Points };
        Kind kind = Kind::Fraction;
        double value = 0;  // fraction in (0, 1], or points >= 50 (possibly infinite)
        friend bool operator==(const Dimension&, const Dimension&) = default;
        static Dimension fraction(double v) { return {Kind::Fraction, v}; }
        static Dimension points(double v) { return {Kind::Points, v}; }
    };

    // The built-in preset "Full", made once.
    static const WindowSizePreset& full();
    static const QUuid& fullID();

    // Reads one size text; nothing when it is not a valid size. Numbers are read in the C locale.
    static std::optional<Dimension> parseDimension(const QString& text);

    // Writes "id", "name", "width", "height" and "hotKey" when present; never "spec".
    QJsonObject toJson() const;
    // Also reads the legacy form with a single "spec" member.
    static std::optional<WindowSizePreset> fromJson(const QJsonValue& value);

    // A whole list as a JSON array in data; one bad element fails the whole list.
    static std::optional<QByteArray> encodeList(const QList<WindowSizePreset>& presets);
    static std::optional<QList<WindowSizePreset>> decodeList(const QByteArray& data);
};

}  // namespace tw
