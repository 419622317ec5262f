#include "platform/common/PropertyList.h"

#include <QHash>
#include <QTimeZone>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

// The binary property-list format ("bplist00"): a header, the objects, a table of their offsets
// and a 32-byte trailer naming the table, the width of its entries, the width of object
// references, the number of objects and the top object. Every value read from the file is checked
// against the data before it is used: the file comes from pictures and catalogues we do not make.

namespace tw::PropertyList {

namespace {

constexpr qsizetype kHeaderSize = 8;
constexpr qsizetype kTrailerSize = 32;
// The format's dates count seconds from 2001-01-01 UTC.
constexpr qint64 kEpochMSecs = 978307200LL * 1000;

// A value read and how many levels of values it holds below itself.
struct Read {
    QVariant value;
    int height = 0;
};

class BinaryReader {
public:
    explicit BinaryReader(const QByteArray& bytes)
        : data_(reinterpret_cast<const uchar*>(bytes.constData())), size_(quint64(bytes.size()))
    {
    }

    std::optional<QVariantMap> read()
    {
        if (!readTrailer())
            return std::nullopt;
        open_.assign(size_t(objectCount_), false);
        auto top = object(topObject_, 0);
        if (!top || top->value.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        return top->value.toMap();
    }

private:
    bool readTrailer()
    {
        if (size_ < quint64(kHeaderSize + 1 + 1 + kTrailerSize) || std::memcmp(data_, "bplist00", kHeaderSize) != 0)
            return false;
        const uchar* t = data_ + size_ - kTrailerSize;
        offsetSize_ = t[6];
        refSize_ = t[7];
        objectCount_ = qFromBigEndian<quint64>(t + 8);
        topObject_ = qFromBigEndian<quint64>(t + 16);
        tableOffset_ = qFromBigEndian<quint64>(t + 24);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8)
            return false;
        // The objects lie between the header and the offset table, the table before the trailer.
        const quint64 tableEnd = size_ - kTrailerSize;
        if (tableOffset_ <= quint64(kHeaderSize) || tableOffset_ > tableEnd)
            return false;
        if (objectCount_ < 1 || objectCount_ > (tableEnd - tableOffset_) / offsetSize_)
            return false;
        return topObject_ < objectCount_;
    }

    // A big-endian unsigned number of `width` (1 to 8) bytes at `pos`, which the caller checked.
    quint64 number(quint64 pos, int width) const
    {
        quint64 n = 0;
        for (int i = 0; i < width; ++i)
            n = (n << 8) | data_[pos + quint64(i)];
        return n;
    }

    // Whether `count` items of `width` bytes from `pos` lie within the objects.
    bool fits(quint64 pos, quint64 count, quint64 width) const
    {
        return pos <= tableOffset_ && count <= (tableOffset_ - pos) / width;
    }

    std::optional<quint64> offsetOf(quint64 ref) const
    {
        if (ref >= objectCount_)
            return std::nullopt;
        const quint64 offset = number(tableOffset_ + ref * offsetSize_, offsetSize_);
        if (offset < quint64(kHeaderSize) || offset >= tableOffset_)
            return std::nullopt;
        return offset;
    }

    // The length of the object whose marker is at `pos`: the marker's low four bits, or with all
    // four set, an integer object that follows. `pos` moves past the marker and any length.
    std::optional<quint64> length(quint64& pos) const
    {
        const uint info = data_[pos] & 0xF;
        ++pos;
        if (info != 0xF)
            return info;
        if (!fits(pos, 1, 1))
            return std::nullopt;
        const uchar marker = data_[pos];
        if ((marker & 0xF0) != 0x10 || (marker & 0xF) > 3)
            return std::nullopt;
        const int width = 1 << (marker & 0xF);
        ++pos;
        if (!fits(pos, 1, quint64(width)))
            return std::nullopt;
        const quint64 n = number(pos, width);
        pos += quint64(width);
        if (width == 8 && n > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return n;
    }

    std::optional<QVariant> integer(quint64 pos, uint info) const
    {
        if (info > 4)
            return std::nullopt;
        const int width = 1 << info;
        if (!fits(pos, 1, quint64(width)))
            return std::nullopt;
        if (width <= 8)  // one to four bytes are unsigned, eight are signed
            return QVariant(qlonglong(number(pos, width)));
        // Sixteen bytes: whatever fits the domain's signed 64 bits, and unsigned 64-bit values
        // kept as the XML reader keeps them.
        const quint64 high = number(pos, 8), low = number(pos + 8, 8);
        const bool negative = high == ~quint64(0) && (low >> 63) != 0;
        if (high != 0 && !negative)
            return std::nullopt;
        return QVariant(qlonglong(low));
    }

    std::optional<QVariant> real(quint64 pos, uint info) const
    {
        if (info == 2 && fits(pos, 1, 4)) {
            const quint32 bits = quint32(number(pos, 4));
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return QVariant(double(f));
        }
        if (info == 3 && fits(pos, 1, 8)) {
            const quint64 bits = number(pos, 8);
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return QVariant(d);
        }
        return std::nullopt;
    }

    std::optional<QVariant> date(quint64 pos) const
    {
        auto seconds = real(pos, 3);
        if (!seconds)
            return std::nullopt;
        const double ms = std::round(seconds->toDouble() * 1000);
        // Far beyond any date the XML form carries; keeps the sum below in range.
        if (!(std::fabs(ms) < 1e17))
            return std::nullopt;
        const QDateTime d = QDateTime::fromMSecsSinceEpoch(kEpochMSecs + qint64(ms), QTimeZone::utc());
        if (!holdsDate(d))
            return std::nullopt;
        return QVariant(d);
    }

    std::optional<Read> object(quint64 ref, int depth)
    {
        if (depth > maxDepth)
            return std::nullopt;
        const auto offset = offsetOf(ref);
        if (!offset)
            return std::nullopt;
        // What the file names again is shared, and still no deeper than the limit where it sits.
        if (auto it = done_.constFind(ref); it != done_.cend()) {
            if (depth + it->height > maxDepth)
                return std::nullopt;
            return *it;
        }
        const int type = data_[*offset] >> 4;
        if (type == 0xA || type == 0xD)
            return collection(ref, *offset, type == 0xD, depth);
        auto v = scalar(*offset);
        if (!v)
            return std::nullopt;
        if (type >= 0x4)  // data and text, copied once however often the file names them
            done_.insert(ref, Read{*v, 0});
        return Read{*v, 0};
    }

    // A value that is no array or dictionary, at `pos`.
    std::optional<QVariant> scalar(quint64 pos) const
    {
        const uchar marker = data_[pos];
        switch (marker >> 4) {
            case 0x0:
                if (marker == 0x00)  // null: no value of the domain's types
                    return QVariant();
                if (marker == 0x08 || marker == 0x09)
                    return QVariant(marker == 0x09);
                return std::nullopt;
            case 0x1:
                return integer(pos + 1, marker & 0xF);
            case 0x2:
                return real(pos + 1, marker & 0xF);
            case 0x3:
                return marker == 0x33 ? date(pos + 1) : std::nullopt;
            case 0x4:
            case 0x5:
            case 0x6: {
                // Data, Latin-1 text and UTF-16 text are kept as they are, NULs included.
                const auto n = length(pos);
                const quint64 unit = (marker >> 4) == 0x6 ? 2 : 1;
                if (!n || !fits(pos, *n, unit))
                    return std::nullopt;
                const char* bytes = reinterpret_cast<const char*>(data_ + pos);
                QVariant v;
                if ((marker >> 4) == 0x4) {
                    v = QByteArray(bytes, qsizetype(*n));
                } else if ((marker >> 4) == 0x5) {
                    v = QString::fromLatin1(bytes, qsizetype(*n));
                } else {
                    QString text(qsizetype(*n), Qt::Uninitialized);
                    for (quint64 i = 0; i < *n; ++i)
                        text[qsizetype(i)] = QChar(char16_t(number(pos + 2 * i, 2)));
                    v = text;
                }
                return v;
            }
            default:  // collections, UIDs, sets and the formats after bplist00
                return std::nullopt;
        }
    }

    std::optional<Read> collection(quint64 ref, quint64 pos, bool isDict, int depth)
    {
        const auto n = length(pos);
        if (!n || !fits(pos, *n, isDict ? 2 * quint64(refSize_) : quint64(refSize_)))
            return std::nullopt;
        // An object that contains itself, directly or not, never ends.
        if (open_[size_t(ref)])
            return std::nullopt;
        open_[size_t(ref)] = true;
        auto v = isDict ? dict(pos, *n, depth) : array(pos, *n, depth);
        open_[size_t(ref)] = false;
        if (v)
            done_.insert(ref, *v);
        return v;
    }

    std::optional<Read> array(quint64 pos, quint64 n, int depth)
    {
        QVariantList list;
        int height = 0;
        for (quint64 i = 0; i < n; ++i) {
            auto item = object(number(pos + i * refSize_, refSize_), depth + 1);
            if (!item)
                return std::nullopt;
            list.append(item->value);
            height = std::max(height, item->height);
        }
        return Read{QVariant(list), n ? height + 1 : 0};
    }

    std::optional<Read> dict(quint64 pos, quint64 n, int depth)
    {
        QVariantMap map;
        int height = 0;
        const quint64 values = pos + n * refSize_;
        for (quint64 i = 0; i < n; ++i) {
            const auto key = object(number(pos + i * refSize_, refSize_), depth + 1);
            if (!key || key->value.typeId() != QMetaType::QString)
                return std::nullopt;
            auto value = object(number(values + i * refSize_, refSize_), depth + 1);
            if (!value)
                return std::nullopt;
            map.insert(key->value.toString(), value->value);
            height = std::max(height, value->height);
        }
        return Read{QVariant(map), n ? height + 1 : 0};
    }

    const uchar* data_;
    quint64 size_;
    int offsetSize_ = 0;
    int refSize_ = 0;
    quint64 objectCount_ = 0;
    quint64 topObject_ = 0;
    quint64 tableOffset_ = 0;
    // Collections being read, for cycles; what was read, so an object the file names many times
    // is read once and shared.
    std::vector<bool> open_;
    QHash<quint64, Read> done_;
};

}  // namespace

std::optional<QVariantMap> fromBinary(const QByteArray& bytes)
{
    return BinaryReader(bytes).read();
}

}  // namespace tw::PropertyList
