#include "app/WindowSizePreset.h"

#include <locale.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>

#include "app/JsonCoding.h"

namespace tw {

namespace {

// strtod in the C locale, whatever the user's locale is.
std::optional<double> parseDoubleC(const QByteArray& text)
{
    if (text.isEmpty())
        return std::nullopt;
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const char* begin = text.constData();
    char* end = nullptr;
    const double value = strtod_l(begin, &end, cLocale);
    if (end != begin + text.size())
        return std::nullopt;
    return value;
}

QString trimSpacesAndTabs(const QString& s)
{
    qsizetype start = 0;
    qsizetype stop = s.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < stop && blank(s.at(start)))
        ++start;
    while (stop > start && blank(s.at(stop - 1)))
        --stop;
    return s.mid(start, stop - start);
}

}  // namespace

const QUuid& WindowSizePreset::fullID()
{
    static const QUuid id = QUuid::fromString(QStringLiteral("6B1A2F3C-0000-4000-8000-A11F00000001"));
    return id;
}

const WindowSizePreset& WindowSizePreset::full()
{
    static const WindowSizePreset preset{fullID(), QStringLiteral("Full"), QStringLiteral("full"),
                                         QStringLiteral("full"), std::nullopt};
    return preset;
}

std::optional<WindowSizePreset::Dimension> WindowSizePreset::parseDimension(const QString& text)
{
    const QString s = text.trimmed().toLower();
    if (s == QLatin1String("full"))
        return Dimension::fraction(1.0);
    // A text with NUL or other characters strtod stops at fails the full-string check.
    const auto value = parseDoubleC(s.toUtf8());
    if (!value)
        return std::nullopt;
    const double v = *value;
    if (!(v > 0))
        return std::nullopt;
    if (v <= 1)
        return Dimension::fraction(v);
    if (v >= 50)
        return Dimension::points(v);
    return std::nullopt;
}

QJsonObject WindowSizePreset::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), json::uuidText(id));
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("width"), width);
    o.insert(QStringLiteral("height"), height);
    if (hotKey)
        o.insert(QStringLiteral("hotKey"), hotKey->toJson());
    return o;
}

std::optional<WindowSizePreset> WindowSizePreset::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();

    const auto id = json::uuidMember(o, QStringLiteral("id"));
    const auto name = json::stringMember(o, QStringLiteral("name"));
    if (!id.ok || !id.value || !name.ok || !name.value)
        return std::nullopt;

    WindowSizePreset preset;
    preset.id = *id.value;
    preset.name = *name.value;

    const QJsonValue hotKey = o.value(QStringLiteral("hotKey"));
    if (!hotKey.isUndefined() && !hotKey.isNull()) {
        preset.hotKey = HotKeyConfig::fromJson(hotKey);
        if (!preset.hotKey)
            return std::nullopt;
    }

    const auto width = json::stringMember(o, QStringLiteral("width"));
    if (!width.ok)
        return std::nullopt;
    if (width.value) {
        const auto height = json::stringMember(o, QStringLiteral("height"));
        if (!height.ok)
            return std::nullopt;
        if (height.value) {
            preset.width = *width.value;
            preset.height = *height.value;
            return preset;
        }
    }

    // The legacy form: one "spec" such as "1440 x 900".
    const auto config = json::stringMember(o, QStringLiteral("spec"));
    if (!config.ok)
        return std::nullopt;
    const QString stored = config.value.value_or(QStringLiteral("full"));
    QString lowered = stored.toLower();
    lowered.replace(QChar(0x00D7), u'x').replace(u'*', u'x');
    const QStringList parts = lowered.split(u'x');
    if (parts.size() == 2) {
        preset.width = trimSpacesAndTabs(parts[0]);
        preset.height = trimSpacesAndTabs(parts[1]);
    } else {
        preset.width = stored;
        preset.height = stored;
    }
    return preset;
}

std::optional<QByteArray> WindowSizePreset::encodeList(const QList<WindowSizePreset>& presets)
{
    QJsonArray array;
    for (const auto& p : presets)
        array.append(p.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<WindowSizePreset>> WindowSizePreset::decodeList(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<WindowSizePreset> out;
    for (const QJsonValue& v : doc.array()) {
        auto preset = fromJson(v);
        if (!preset)
            return std::nullopt;
        out.append(*preset);
    }
    return out;
}

}  // namespace tw
