// The darkest frame of multi-frame desktop pictures, and their thumbnails.

#include <cmath>

#include "focusdim/wallpapers/DesktopPictureSource.h"
#include "focusdim/wallpapers/WallpaperLibrary.h"
#include "platform/common/PropertyList.h"

namespace tw::WallpaperLibrary {

namespace {

std::optional<QVariant> member(const QVariantMap& dict, const char* key)
{
    auto it = dict.find(QLatin1String(key));
    if (it == dict.end())
        return std::nullopt;
    return *it;
}

// A non-empty array whose every element is a dictionary.
std::optional<QList<QVariantMap>> dictionaries(const QVariantMap& dict, const char* key)
{
    auto v = member(dict, key);
    if (!v || v->typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QList<QVariantMap> out;
    for (const QVariant& e : v->toList()) {
        if (e.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        out.append(e.toMap());
    }
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

// The first rule of the tag that yields a number.
std::optional<double> candidate(const QString& tagName, const QVariantMap& p)
{
    std::optional<QVariantMap> appearance;
    if (tagName == u"apr") {
        appearance = p;
    } else if (auto ap = member(p, "ap"); ap && ap->typeId() == QMetaType::QVariantMap) {
        appearance = ap->toMap();
    }
    if (appearance)
        if (auto d = number(member(*appearance, "d")))
            return d;
    if (auto solar = dictionaries(p, "si")) {
        const QVariantMap* lowest = nullptr;
        double lowestAltitude = 0;
        for (const QVariantMap& e : *solar) {
            const double a = number(member(e, "a")).value_or(0.0);
            if (!lowest || a < lowestAltitude) {
                lowest = &e;
                lowestAltitude = a;
            }
        }
        if (auto i = number(member(*lowest, "i")))
            return i;
    }
    if (auto times = dictionaries(p, "ti")) {
        const QVariantMap* best = nullptr;
        double bestScore = 0;
        for (const QVariantMap& e : *times) {
            const double t = number(member(e, "t")).value_or(0.5);
            const double score = std::min(t, 1 - t);
            if (!best || score < bestScore) {
                best = &e;
                bestScore = score;
            }
        }
        if (auto i = number(member(*best, "i")))
            return i;
    }
    return std::nullopt;
}

}  // namespace

int darkFrameIndex(const DesktopPictureSource& source)
{
    const int count = source.count();
    if (count < 2)
        return 0;
    const auto tags = source.metadata();
    if (!tags)
        return 0;
    for (const DesktopPictureTag& tag : *tags) {
        if (tag.prefix != u"apple_desktop" || !tag.text)
            continue;
        const auto bytes =
            QByteArray::fromBase64Encoding(tag.text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!bytes)
            continue;
        const auto p = PropertyList::parseDictionary(*bytes);
        if (!p)
            continue;
        const auto index = candidate(tag.name, *p);
        if (!index)
            continue;
        if (std::isfinite(*index) && *index >= 0 && std::trunc(*index) < double(count))
            return int(std::trunc(*index));
    }
    return 0;
}

std::optional<QImage> thumbnail(const QString& path, int maxPixelSize)
{
    const auto source = DesktopPictureSource::open(path);
    if (!source)
        return std::nullopt;
    return source->thumbnailImage(darkFrameIndex(*source), maxPixelSize);
}

}  // namespace tw::WallpaperLibrary
