#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QString>
#include <QUuid>
#include <optional>

namespace tw::json {

// A member read: missing or null is absent; a member of the wrong type is an error.
template <class T>
struct Member {
    bool ok = true;
    std::optional<T> value;
    static Member error() { return {false, std::nullopt}; }
};

inline QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Only the hyphenated 8-4-4-4-12 form, in either case.
inline std::optional<QUuid> uuidFromText(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

inline Member<QString> stringMember(const QJsonObject& o, const QString& name)
{
    const QJsonValue v = o.value(name);
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isString())
        return Member<QString>::error();
    return {true, v.toString()};
}

inline Member<QUuid> uuidMember(const QJsonObject& o, const QString& name)
{
    const auto text = stringMember(o, name);
    if (!text.ok)
        return Member<QUuid>::error();
    if (!text.value)
        return {};
    const auto id = uuidFromText(*text.value);
    if (!id)
        return Member<QUuid>::error();
    return {true, *id};
}

// Standard Base64 with padding, as the default data coding writes it.
inline Member<QByteArray> dataMember(const QJsonObject& o, const QString& name)
{
    const auto text = stringMember(o, name);
    if (!text.ok)
        return Member<QByteArray>::error();
    if (!text.value)
        return {};
    auto decoded = QByteArray::fromBase64Encoding(text.value->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || text.value->size() % 4 != 0)
        return Member<QByteArray>::error();
    return {true, *decoded};
}

}  // namespace tw::json
