#include "WindowServer.h"

#include <cmath>

namespace tw {

namespace {
bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
            return true;
        default:
            return false;
    }
}
bool isIntegral(const QVariant& v)
{
    return isNumber(v) && v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Float;
}
}  // namespace

std::optional<qint64> WindowDict::integer(const char* key) const
{
    const QVariant v = values_.value(QLatin1String(key));
    if (!isIntegral(v))
        return std::nullopt;
    return v.toLongLong();
}

std::optional<double> WindowDict::number(const char* key) const
{
    const QVariant v = values_.value(QLatin1String(key));
    if (!isNumber(v))
        return std::nullopt;
    return v.toDouble();
}

std::optional<QString> WindowDict::string(const char* key) const
{
    const QVariant v = values_.value(QLatin1String(key));
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<bool> WindowDict::boolean(const char* key) const
{
    const QVariant v = values_.value(QLatin1String(key));
    if (v.typeId() != QMetaType::Bool)
        return std::nullopt;
    return v.toBool();
}

std::optional<quint32> WindowDict::number32() const
{
    auto n = integer(WindowKey::Number);
    if (!n || *n < 0 || *n > 0xFFFFFFFFll)
        return std::nullopt;
    return quint32(*n);
}

std::optional<qint32> WindowDict::ownerPID() const
{
    auto n = integer(WindowKey::OwnerPID);
    if (!n || *n < INT32_MIN || *n > INT32_MAX)
        return std::nullopt;
    return qint32(*n);
}

std::optional<qint64> WindowDict::layer() const
{
    return integer(WindowKey::Layer);
}

std::optional<double> WindowDict::boundsValue(const char* which) const
{
    const QVariant b = values_.value(QLatin1String(WindowKey::Bounds));
    if (b.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant v = b.toMap().value(QLatin1String(which));
    if (!isNumber(v) || !std::isfinite(v.toDouble()))
        return std::nullopt;
    return v.toDouble();
}

std::optional<Rect> WindowDict::bounds() const
{
    auto x = boundsValue("X"), y = boundsValue("Y"), w = boundsValue("Width"), h = boundsValue("Height");
    if (!x || !y || !w || !h)
        return std::nullopt;
    return Rect{*x, *y, *w, *h};
}

}  // namespace tw
