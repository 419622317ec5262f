#include "WindowServer.h"

#include <cmath>
#include <cstring>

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

// The map's answers, as every accessor gives them while the facts are not (or no longer) read.
std::optional<qint64> integerIn(const QVariantMap& values, const char* key)
{
    const QVariant v = values.value(QLatin1String(key));
    if (!isIntegral(v))
        return std::nullopt;
    return v.toLongLong();
}

std::optional<bool> booleanIn(const QVariantMap& values, const char* key)
{
    const QVariant v = values.value(QLatin1String(key));
    if (v.typeId() != QMetaType::Bool)
        return std::nullopt;
    return v.toBool();
}

std::optional<double> boundsValueIn(const QVariantMap& values, const char* which)
{
    const QVariant b = values.value(QLatin1String(WindowKey::Bounds));
    if (b.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant v = b.toMap().value(QLatin1String(which));
    if (!isNumber(v) || !std::isfinite(v.toDouble()))
        return std::nullopt;
    return v.toDouble();
}

std::optional<Rect> boundsIn(const QVariantMap& values)
{
    auto x = boundsValueIn(values, "X"), y = boundsValueIn(values, "Y"), w = boundsValueIn(values, "Width"),
         h = boundsValueIn(values, "Height");
    if (!x || !y || !w || !h)
        return std::nullopt;
    return Rect{*x, *y, *w, *h};
}

bool is(const char* key, const char* name)
{
    return key == name || std::strcmp(key, name) == 0;
}

}  // namespace

WindowDict::WindowDict(QVariantMap values) : values_(std::move(values)), facts_(read(values_)), read_(true) {}

WindowDict::Facts WindowDict::read(const QVariantMap& values)
{
    Facts f;
    f.number = integerIn(values, WindowKey::Number);
    f.ownerPID = integerIn(values, WindowKey::OwnerPID);
    f.layer = integerIn(values, WindowKey::Layer);
    f.onscreen = booleanIn(values, WindowKey::IsOnscreen);
    f.maximized = booleanIn(values, WindowKey::IsMaximized);
    f.bounds = boundsIn(values);
    return f;
}

std::optional<qint64> WindowDict::integer(const char* key) const
{
    if (read_) {
        if (is(key, WindowKey::Number))
            return facts_.number;
        if (is(key, WindowKey::OwnerPID))
            return facts_.ownerPID;
        if (is(key, WindowKey::Layer))
            return facts_.layer;
    }
    return integerIn(values_, key);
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
    if (read_) {
        if (is(key, WindowKey::IsOnscreen))
            return facts_.onscreen;
        if (is(key, WindowKey::IsMaximized))
            return facts_.maximized;
    }
    return booleanIn(values_, key);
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
    return boundsValueIn(values_, which);
}

std::optional<Rect> WindowDict::bounds() const
{
    return read_ ? facts_.bounds : boundsIn(values_);
}

}  // namespace tw
