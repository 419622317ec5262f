#include "app/HotKeyConfig.h"

#include <QJsonDocument>
#include <cmath>

namespace tw {

namespace {

std::optional<uint32_t> readUInt32(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d < 0 || d > 4294967295.0 || std::floor(d) != d)
        return std::nullopt;
    return uint32_t(d);
}

}  // namespace

QJsonObject HotKeyConfig::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("keyCode"), qint64(keyCode));
    o.insert(QStringLiteral("modifiers"), qint64(modifiers));
    return o;
}

std::optional<HotKeyConfig> HotKeyConfig::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const auto keyCode = readUInt32(o.value(QStringLiteral("keyCode")));
    const auto modifiers = readUInt32(o.value(QStringLiteral("modifiers")));
    if (!keyCode || !modifiers)
        return std::nullopt;
    return HotKeyConfig{*keyCode, *modifiers};
}

QByteArray HotKeyConfig::encoded() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<HotKeyConfig> HotKeyConfig::decode(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return fromJson(doc.object());
}

}  // namespace tw
