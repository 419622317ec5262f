#include "focusdim/wallpapers/HeifCodedSizes.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <algorithm>
#include <cstdint>

#include "platform/common/RegularFile.h"

namespace tw {

namespace {

constexpr qint64 kMaxMetaBytes = 16 << 20;  // the boxes that describe the items, not their data
constexpr qint64 kMaxParameterSet = 4096;
constexpr int kMaxUnits = 100000;
constexpr int kMaxTopLevelBoxes = 4096;

constexpr uint32_t fourcc(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

// Big-endian fields of a byte range; a read past its end fails, and stays failed.
class Cursor {
public:
    Cursor(const QByteArray& data, qsizetype begin, qsizetype end) : data_(data), pos_(begin), end_(end) {}

    bool ok() const { return ok_; }
    bool atEnd() const { return !ok_ || pos_ >= end_; }
    qsizetype position() const { return pos_; }
    qsizetype end() const { return end_; }
    uint64_t read(int bytes)
    {
        if (!ok_ || bytes < 0 || bytes > 8 || end_ - pos_ < bytes) {
            ok_ = false;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = v << 8 | uint8_t(data_[pos_ + i]);
        pos_ += bytes;
        return v;
    }
    void skip(qsizetype n)
    {
        if (!ok_ || n < 0 || end_ - pos_ < n)
            ok_ = false;
        else
            pos_ += n;
    }
    QByteArray take(qsizetype n)
    {
        if (!ok_ || n < 0 || end_ - pos_ < n) {
            ok_ = false;
            return {};
        }
        QByteArray out = data_.mid(pos_, n);
        pos_ += n;
        return out;
    }

private:
    const QByteArray& data_;
    qsizetype pos_;
    qsizetype end_;
    bool ok_ = true;
};

struct Box {
    uint32_t type = 0;
    qsizetype payload = 0;  // where its content starts
    qsizetype end = 0;
};

// The next box inside the cursor's range; nothing at its end or when the header is broken.
std::optional<Box> nextBox(Cursor& c)
{
    if (c.atEnd())
        return std::nullopt;
    const qsizetype start = c.position();
    uint64_t size = c.read(4);
    const uint32_t type = uint32_t(c.read(4));
    if (size == 1)
        size = c.read(8);
    else if (size == 0)
        size = uint64_t(c.end() - start);
    const qsizetype header = c.position() - start;
    if (!c.ok() || size < uint64_t(header) || size > uint64_t(c.end() - start))
        return std::nullopt;
    Box box{type, c.position(), start + qsizetype(size)};
    c.skip(box.end - c.position());
    return box;
}

// Bits of a raw byte sequence payload, most significant first.
class Bits {
public:
    explicit Bits(QByteArray data) : data_(std::move(data)) {}
    bool ok() const { return ok_; }
    uint64_t u(int n)
    {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (bit_ >= qsizetype(data_.size()) * 8) {
                ok_ = false;
                return 0;
            }
            v = v << 1 | ((uint8_t(data_[bit_ / 8]) >> (7 - bit_ % 8)) & 1);
            ++bit_;
        }
        return v;
    }
    // Exp-Golomb, as HEVC codes sizes.
    uint64_t ue()
    {
        int zeros = 0;
        while (ok_ && u(1) == 0)
            if (++zeros > 32) {
                ok_ = false;
                return 0;
            }
        return (uint64_t(1) << zeros) - 1 + u(zeros);
    }
    // AV1's variable-length code.
    uint64_t uvlc() { return ue(); }

private:
    QByteArray data_;
    qsizetype bit_ = 0;
    bool ok_ = true;
};

struct Size {
    uint64_t width = 0, height = 0;
    bool operator==(const Size&) const = default;
    // What the decoded picture takes without alpha, as the decoding's own limit counts it.
    // Saturates: coded sizes reach 2^33 a side, so the product could wrap below any limit.
    uint64_t bytes() const
    {
        uint64_t pixels = 0, out = 0;
        if (__builtin_mul_overflow(width, height, &pixels) || __builtin_mul_overflow(pixels, uint64_t(3), &out))
            return UINT64_MAX;
        return out;
    }
};

QString text(Size s)
{
    return QStringLiteral("%1 x %2").arg(s.width).arg(s.height);
}

// HEVC's parameter sets, without the emulation-prevention bytes.
QByteArray rbsp(const QByteArray& nal)
{
    QByteArray out;
    out.reserve(nal.size());
    int zeros = 0;
    for (qsizetype i = 2; i < nal.size(); ++i) {  // past the two-byte NAL header
        const char b = nal[i];
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        out.append(b);
    }
    return out;
}

// The picture size an HEVC sequence parameter set codes, after its conformance window.
std::optional<Size> hevcSize(const QByteArray& sps)
{
    Bits b(rbsp(sps));
    b.u(4);  // sps_video_parameter_set_id
    const int subLayers = int(b.u(3));
    b.u(1);
    b.u(96);  // general profile, tier, flags and level
    bool profile[8] = {}, level[8] = {};
    for (int i = 0; i < subLayers; ++i) {
        profile[i] = b.u(1);
        level[i] = b.u(1);
    }
    if (subLayers > 0)
        for (int i = subLayers; i < 8; ++i)
            b.u(2);
    for (int i = 0; i < subLayers; ++i) {
        if (profile[i])
            b.u(88);
        if (level[i])
            b.u(8);
    }
    b.ue();  // sps_seq_parameter_set_id
    const uint64_t chroma = b.ue();
    bool separate = false;
    if (chroma == 3)
        separate = b.u(1);
    Size size{b.ue(), b.ue()};
    if (b.u(1)) {
        const uint64_t subWidth = (chroma == 1 || chroma == 2) && !separate ? 2 : 1;
        const uint64_t subHeight = chroma == 1 && !separate ? 2 : 1;
        const uint64_t left = b.ue(), right = b.ue(), top = b.ue(), bottom = b.ue();
        const uint64_t cropX = subWidth * (left + right), cropY = subHeight * (top + bottom);
        if (cropX >= size.width || cropY >= size.height)
            return std::nullopt;
        size.width -= cropX;
        size.height -= cropY;
    }
    if (!b.ok() || chroma > 3 || size.width == 0 || size.height == 0)
        return std::nullopt;
    return size;
}

// The sequence parameter sets of an 'hvcC' box; nothing when it cannot be read.
std::optional<QList<QByteArray>> hvcCParameterSets(const QByteArray& config)
{
    Cursor c(config, 0, config.size());
    c.skip(22);
    const int arrays = int(c.read(1));
    QList<QByteArray> sets;
    for (int a = 0; a < arrays && c.ok(); ++a) {
        const int type = int(c.read(1) & 0x3f);
        const int count = int(c.read(2));
        for (int n = 0; n < count && c.ok(); ++n) {
            const QByteArray nal = c.take(qsizetype(c.read(2)));
            if (type == 33 && c.ok())
                sets.append(nal);
        }
    }
    if (!c.ok())
        return std::nullopt;
    return sets;
}

// The largest frame an AV1 sequence header allows.
std::optional<Size> av1SequenceSize(const QByteArray& header)
{
    Bits b(header);
    b.u(3);        // seq_profile
    b.u(1);        // still_picture
    if (b.u(1)) {  // reduced_still_picture_header
        b.u(5);
    } else {
        bool decoderModel = false;
        int delayLength = 0;
        if (b.u(1)) {  // timing_info_present_flag
            b.u(32);
            b.u(32);
            if (b.u(1))
                b.uvlc();
            decoderModel = b.u(1);
            if (decoderModel) {
                delayLength = int(b.u(5)) + 1;
                b.u(32);
                b.u(5);
                b.u(5);
            }
        }
        const bool initialDelay = b.u(1);
        const int points = int(b.u(5)) + 1;
        for (int i = 0; i < points && b.ok(); ++i) {
            b.u(12);
            if (b.u(5) > 7)
                b.u(1);
            if (decoderModel && b.u(1)) {
                b.u(delayLength);
                b.u(delayLength);
                b.u(1);
            }
            if (initialDelay && b.u(1))
                b.u(4);
        }
    }
    const int widthBits = int(b.u(4)) + 1, heightBits = int(b.u(4)) + 1;
    const Size size{b.u(widthBits) + 1, b.u(heightBits) + 1};
    if (!b.ok())
        return std::nullopt;
    return size;
}

// The header of one AV1 open bitstream unit: its type, the header's length and the payload's.
struct Av1Unit {
    int type = 0;
    qint64 header = 0;
    bool sized = false;
    uint64_t size = 0;
};

std::optional<Av1Unit> av1Unit(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    Av1Unit unit;
    const uint8_t header = uint8_t(bytes[0]);
    unit.type = (header >> 3) & 0x0f;
    qsizetype pos = header & 0x04 ? 2 : 1;  // with the extension byte
    unit.sized = header & 0x02;
    if (unit.sized) {
        for (int i = 0;; ++i) {
            if (i == 8 || pos >= bytes.size())
                return std::nullopt;
            const uint8_t byte = uint8_t(bytes[pos++]);
            unit.size |= uint64_t(byte & 0x7f) << (7 * i);
            if (!(byte & 0x80))
                break;
        }
    }
    if (pos > bytes.size())
        return std::nullopt;
    unit.header = pos;
    return unit;
}

// The sequence headers among the units of an 'av1C' box.
QList<QByteArray> av1ConfigHeaders(const QByteArray& config)
{
    QList<QByteArray> headers;
    qsizetype pos = 4;  // past the fixed fields
    while (pos < config.size()) {
        const auto unit = av1Unit(config.mid(pos, 10));
        if (!unit || !unit->sized || unit->size > uint64_t(config.size() - pos - unit->header))
            break;
        if (unit->type == 1)
            headers.append(config.mid(pos + unit->header, qsizetype(unit->size)));
        pos += unit->header + qsizetype(unit->size);
    }
    return headers;
}

struct Extent {
    uint64_t offset = 0, length = 0;
};

struct Item {
    uint32_t type = 0;
    // The decoder takes the first property of each kind: every one is checked.
    QList<Size> declared;  // 'ispe'
    QList<QByteArray> hvcC, av1C;
    bool located = false;
    int method = 0;
    uint64_t base = 0;
    QList<Extent> extents;
    QList<uint32_t> inputs;  // 'dimg' references: the tiles of a grid, the layers of an overlay
};

class Inspector {
public:
    Inspector(const RegularFile& file, qint64 maxBytes) : file_(file), maxBytes_(maxBytes) {}

    std::optional<QString> run()
    {
        if (auto failed = loadMeta())
            return failed;
        if (auto failed = readItems())
            return failed;
        QList<uint32_t> ids = items_.keys();
        std::sort(ids.begin(), ids.end());
        for (uint32_t id : std::as_const(ids))
            if (auto failed = check(id, items_[id]))
                return failed;
        return std::nullopt;
    }

private:
    std::optional<QString> loadMeta()
    {
        const qint64 fileSize = file_.size();
        qint64 pos = 0;
        for (int n = 0; n < kMaxTopLevelBoxes && pos + 8 <= fileSize; ++n) {
            char head[16];
            const qint64 got = file_.readAt(pos, head, 16);
            if (got < 8)
                break;
            QByteArray h(head, qsizetype(got));
            Cursor c(h, 0, h.size());
            uint64_t size = c.read(4);
            const uint32_t type = uint32_t(c.read(4));
            qint64 header = 8;
            if (size == 1) {
                size = c.read(8);
                header = 16;
            } else if (size == 0) {
                size = uint64_t(fileSize - pos);
            }
            if (!c.ok() || size < uint64_t(header) || size > uint64_t(fileSize - pos))
                return QStringLiteral("its boxes cannot be read");
            if (type == fourcc("meta")) {
                if (size > uint64_t(kMaxMetaBytes))
                    return QStringLiteral("its item boxes are larger than %1 bytes").arg(kMaxMetaBytes);
                meta_.resize(qsizetype(size - uint64_t(header)));
                if (file_.readAt(pos + header, meta_.data(), meta_.size()) != meta_.size())
                    return QStringLiteral("its boxes cannot be read");
                return std::nullopt;
            }
            pos += qint64(size);
        }
        return QStringLiteral("it has no item boxes");
    }

    std::optional<QString> readItems()
    {
        Cursor meta(meta_, 0, meta_.size());
        meta.skip(4);  // version and flags
        QByteArray properties;
        QList<Box> propertyBoxes;
        std::optional<Box> ipma, iloc, iinf, iref;
        while (auto box = nextBox(meta)) {
            if (box->type == fourcc("iinf"))
                iinf = box;
            else if (box->type == fourcc("iloc"))
                iloc = box;
            else if (box->type == fourcc("iref"))
                iref = box;
            else if (box->type == fourcc("idat"))
                idat_ = *box;
            else if (box->type == fourcc("iprp")) {
                Cursor c(meta_, box->payload, box->end);
                while (auto child = nextBox(c)) {
                    if (child->type == fourcc("ipco")) {
                        Cursor p(meta_, child->payload, child->end);
                        while (auto property = nextBox(p))
                            propertyBoxes.append(*property);
                    } else if (child->type == fourcc("ipma")) {
                        ipma = child;
                    }
                }
            }
        }
        if (!iinf)
            return QStringLiteral("it lists no items");
        if (!readInfos(*iinf) || (iloc && !readLocations(*iloc)) || (iref && !readReferences(*iref)) ||
            (ipma && !readAssociations(*ipma, propertyBoxes)))
            return QStringLiteral("its item boxes cannot be read");
        return std::nullopt;
    }

    bool readInfos(const Box& iinf)
    {
        Cursor c(meta_, iinf.payload, iinf.end);
        const int version = int(c.read(1));
        c.skip(3);
        c.read(version == 0 ? 2 : 4);  // entry count: the boxes that follow are the entries
        while (auto infe = nextBox(c)) {
            if (infe->type != fourcc("infe"))
                continue;
            Cursor e(meta_, infe->payload, infe->end);
            const int v = int(e.read(1));
            e.skip(3);
            if (v < 2)
                continue;  // no item type: nothing libheif decodes
            const auto id = uint32_t(e.read(v == 2 ? 2 : 4));
            e.read(2);
            const auto type = uint32_t(e.read(4));
            if (!e.ok())
                return false;
            items_[id].type = type;
        }
        return c.ok();
    }

    bool readLocations(const Box& iloc)
    {
        Cursor c(meta_, iloc.payload, iloc.end);
        const int version = int(c.read(1));
        c.skip(3);
        const int sizes = int(c.read(1)), more = int(c.read(1));
        const int offsetSize = sizes >> 4, lengthSize = sizes & 15, baseSize = more >> 4;
        const int indexSize = version == 1 || version == 2 ? more & 15 : 0;
        const uint64_t count = c.read(version < 2 ? 2 : 4);
        for (uint64_t i = 0; i < count && c.ok(); ++i) {
            const auto id = uint32_t(c.read(version < 2 ? 2 : 4));
            Item& item = items_[id];
            item.located = true;
            if (version == 1 || version == 2)
                item.method = int(c.read(2) & 15);
            c.read(2);  // data reference index
            item.base = c.read(baseSize);
            const uint64_t extents = c.read(2);
            for (uint64_t e = 0; e < extents && c.ok(); ++e) {
                c.read(indexSize);
                const uint64_t offset = c.read(offsetSize);
                const uint64_t length = c.read(lengthSize);
                item.extents.append({offset, length});
            }
        }
        return c.ok();
    }

    bool readReferences(const Box& iref)
    {
        Cursor c(meta_, iref.payload, iref.end);
        const int version = int(c.read(1));
        c.skip(3);
        const int idSize = version == 0 ? 2 : 4;
        while (auto ref = nextBox(c)) {
            Cursor r(meta_, ref->payload, ref->end);
            const auto from = uint32_t(r.read(idSize));
            const uint64_t count = r.read(2);
            QList<uint32_t> to;
            for (uint64_t i = 0; i < count && r.ok(); ++i)
                to.append(uint32_t(r.read(idSize)));
            if (!r.ok())
                return false;
            if (ref->type == fourcc("dimg"))
                items_[from].inputs += to;
        }
        return c.ok();
    }

    bool readAssociations(const Box& ipma, const QList<Box>& properties)
    {
        Cursor c(meta_, ipma.payload, ipma.end);
        const int version = int(c.read(1));
        c.skip(2);
        const bool wide = c.read(1) & 1;
        const uint64_t count = c.read(4);
        for (uint64_t i = 0; i < count && c.ok(); ++i) {
            const auto id = uint32_t(c.read(version < 1 ? 2 : 4));
            const int associations = int(c.read(1));
            for (int a = 0; a < associations && c.ok(); ++a) {
                const uint64_t index = wide ? c.read(2) & 0x7fff : c.read(1) & 0x7f;
                if (index == 0 || index > uint64_t(properties.size()))
                    continue;
                const Box& p = properties[qsizetype(index - 1)];
                Item& item = items_[id];
                if (p.type == fourcc("ispe")) {
                    Cursor s(meta_, p.payload, p.end);
                    s.skip(4);
                    const uint64_t w = s.read(4), h = s.read(4);
                    if (!s.ok())
                        return false;
                    item.declared.append(Size{w, h});
                } else if (p.type == fourcc("hvcC")) {
                    item.hvcC.append(meta_.mid(p.payload, p.end - p.payload));
                } else if (p.type == fourcc("av1C")) {
                    item.av1C.append(meta_.mid(p.payload, p.end - p.payload));
                }
            }
        }
        return c.ok();
    }

    // An item's data as one stream over its extents, in the file or in the 'idat' box.
    class ItemData {
    public:
        ItemData(const Inspector& in, const Item& item) : in_(in)
        {
            if (!item.located || item.method > 1) {
                ok_ = false;
                return;
            }
            const qint64 whole =
                item.method == 0 ? in.file_.size() : (in.idat_ ? in.idat_->end - in.idat_->payload : 0);
            for (const Extent& e : item.extents) {
                uint64_t offset = 0;
                if (__builtin_add_overflow(item.base, e.offset, &offset) || offset > uint64_t(whole) ||
                    e.length > uint64_t(whole) - offset) {
                    ok_ = false;
                    return;
                }
                const qint64 length = e.length ? qint64(e.length) : whole - qint64(offset);
                segments_.append({item.method == 1, qint64(offset), length});
                size_ += length;
            }
        }
        bool ok() const { return ok_; }
        qint64 size() const { return size_; }
        // Exactly `n` bytes at `pos`, or nothing.
        std::optional<QByteArray> read(qint64 pos, qint64 n) const
        {
            if (!ok_ || pos < 0 || n < 0 || n > size_ - pos)
                return std::nullopt;
            QByteArray out;
            out.reserve(qsizetype(n));
            for (const Segment& seg : segments_) {
                if (n == 0)
                    break;
                if (pos >= seg.length) {
                    pos -= seg.length;
                    continue;
                }
                const qint64 take = std::min(n, seg.length - pos);
                if (seg.inIdat) {
                    out += in_.meta_.mid(in_.idat_->payload + qsizetype(seg.offset + pos), qsizetype(take));
                } else {
                    QByteArray part(qsizetype(take), '\0');
                    if (in_.file_.readAt(seg.offset + pos, part.data(), take) != take)
                        return std::nullopt;
                    out += part;
                }
                n -= take;
                pos = 0;
            }
            return out;
        }

    private:
        struct Segment {
            bool inIdat;
            qint64 offset, length;
        };
        const Inspector& in_;
        QList<Segment> segments_;
        qint64 size_ = 0;
        bool ok_ = true;
    };

    // The sequence parameter sets in an HEVC item's data (units with four-byte lengths, as the
    // decoder reads them); nothing when the units cannot be walked.
    static std::optional<QList<QByteArray>> hevcParameterSets(const ItemData& data)
    {
        if (!data.ok())
            return std::nullopt;
        QList<QByteArray> sets;
        qint64 pos = 0;
        for (int n = 0; pos < data.size(); ++n) {
            const auto head = data.read(pos, 6);
            if (!head || n > kMaxUnits)
                return std::nullopt;
            const qint64 length = qint64(Cursor(*head, 0, 4).read(4));
            if (length < 2 || length > data.size() - pos - 4)
                return std::nullopt;
            if (((uint8_t((*head)[4]) >> 1) & 0x3f) == 33) {
                const auto nal = data.read(pos + 4, std::min<qint64>(length, kMaxParameterSet));
                if (!nal)
                    return std::nullopt;
                sets.append(*nal);
            }
            pos += 4 + length;
        }
        return sets;
    }

    // The sequence headers in an AV1 item's data; nothing when its units cannot be walked.
    static std::optional<QList<QByteArray>> av1Headers(const ItemData& data)
    {
        if (!data.ok())
            return std::nullopt;
        QList<QByteArray> headers;
        qint64 pos = 0;
        for (int n = 0; pos < data.size(); ++n) {
            const auto head = data.read(pos, std::min<qint64>(10, data.size() - pos));
            if (!head || n > kMaxUnits)
                return std::nullopt;
            const auto unit = av1Unit(*head);
            if (!unit)
                return std::nullopt;
            const qint64 length = unit->sized ? qint64(unit->size) : data.size() - pos - unit->header;
            if (length < 0 || length > data.size() - pos - unit->header)
                return std::nullopt;
            if (unit->type == 1) {
                const auto bytes = data.read(pos + unit->header, std::min<qint64>(length, kMaxParameterSet));
                if (!bytes)
                    return std::nullopt;
                headers.append(*bytes);
            }
            pos += unit->header + length;
        }
        return headers;
    }

    std::optional<QString> check(uint32_t id, const Item& item) const
    {
        const QString name = QStringLiteral("image %1").arg(id);
        auto larger = [&](Size coded) -> std::optional<QString> {
            if (coded.bytes() > uint64_t(maxBytes_))
                return name + QStringLiteral(" codes %1, more than %2 bytes").arg(text(coded)).arg(maxBytes_);
            return std::nullopt;
        };
        switch (item.type) {
            case fourcc("hvc1"): {
                // The decoder reads the parameter sets of the configuration, then those of the data.
                QList<QByteArray> sets;
                for (const QByteArray& config : item.hvcC) {
                    const auto inConfig = hvcCParameterSets(config);
                    if (!inConfig)
                        return name + QStringLiteral(" has no readable HEVC configuration");
                    sets += *inConfig;
                }
                const auto inData = hevcParameterSets(ItemData(*this, item));
                if (!inData)
                    return name + QStringLiteral(" has no readable HEVC data");
                sets += *inData;
                if (sets.isEmpty())
                    return name + QStringLiteral(" has no HEVC parameters");
                for (const QByteArray& sps : sets) {
                    const auto coded = hevcSize(sps);
                    if (!coded)
                        return name + QStringLiteral(" has unreadable HEVC parameters");
                    for (const Size& declared : item.declared)
                        if (!(*coded == declared))
                            return name + QStringLiteral(" declares %1 but codes %2").arg(text(declared), text(*coded));
                    if (auto failed = larger(*coded))
                        return failed;
                }
                return std::nullopt;
            }
            case fourcc("av01"): {
                QList<QByteArray> headers;
                for (const QByteArray& config : item.av1C)
                    headers += av1ConfigHeaders(config);
                const auto inData = av1Headers(ItemData(*this, item));
                if (!inData)
                    return name + QStringLiteral(" has no readable AV1 data");
                headers += *inData;
                if (headers.isEmpty())
                    return name + QStringLiteral(" has no AV1 sequence header");
                for (const QByteArray& h : headers) {
                    const auto coded = av1SequenceSize(h);
                    if (!coded)
                        return name + QStringLiteral(" has an unreadable AV1 sequence header");
                    for (const Size& declared : item.declared)
                        if (coded->width > declared.width || coded->height > declared.height)
                            return name +
                                   QStringLiteral(" declares %1 but codes up to %2").arg(text(declared), text(*coded));
                    if (auto failed = larger(*coded))
                        return failed;
                }
                return std::nullopt;
            }
            case fourcc("grid"):
            case fourcc("iovl"):
                return checkCanvas(name, item);
            default:
                return std::nullopt;
        }
    }

    // A grid's or an overlay's canvas, and a grid's tiles.
    std::optional<QString> checkCanvas(const QString& name, const Item& item) const
    {
        const ItemData data(*this, item);
        const auto bytes = data.read(0, std::min<qint64>(data.size(), 64));
        if (!bytes)
            return name + QStringLiteral(" has no readable canvas");
        Cursor c(*bytes, 0, bytes->size());
        c.read(1);
        const bool wide = c.read(1) & 1;
        int rows = 0, columns = 0;
        if (item.type == fourcc("grid")) {
            rows = int(c.read(1)) + 1;
            columns = int(c.read(1)) + 1;
        } else {
            c.skip(8);  // the fill colour
        }
        const Size canvas{c.read(wide ? 4 : 2), c.read(wide ? 4 : 2)};
        if (!c.ok())
            return name + QStringLiteral(" has no readable canvas");
        for (const Size& declared : item.declared)
            if (!(canvas == declared))
                return name + QStringLiteral(" declares %1 but its canvas is %2").arg(text(declared), text(canvas));
        if (canvas.bytes() > uint64_t(maxBytes_))
            return name + QStringLiteral(" has a canvas of %1, more than %2 bytes").arg(text(canvas)).arg(maxBytes_);
        if (item.type != fourcc("grid"))
            return std::nullopt;
        // Equal tiles that cover the canvas, none of them wholly outside it.
        if (item.inputs.size() != qsizetype(rows) * columns)
            return name + QStringLiteral(" has %1 tiles for %2 x %3").arg(item.inputs.size()).arg(columns).arg(rows);
        std::optional<Size> tile;
        for (uint32_t input : item.inputs) {
            const auto it = items_.constFind(input);
            if (it == items_.cend() || it->declared.isEmpty())
                return name + QStringLiteral(" has a tile without a size");
            if (tile && !(*tile == it->declared.first()))
                return name + QStringLiteral(" has tiles of different sizes");
            tile = it->declared.first();
        }
        const auto covers = [](uint64_t count, uint64_t side, uint64_t whole) {
            return count * side >= whole && (count - 1) * side < whole;
        };
        if (!covers(uint64_t(columns), tile->width, canvas.width) ||
            !covers(uint64_t(rows), tile->height, canvas.height))
            return name + QStringLiteral(" has %1 tiles of %2 for a canvas of %3")
                              .arg(QStringLiteral("%1 x %2").arg(columns).arg(rows), text(*tile), text(canvas));
        return std::nullopt;
    }

    const RegularFile& file_;
    qint64 maxBytes_;
    QByteArray meta_;
    std::optional<Box> idat_;
    QHash<uint32_t, Item> items_;
};

}  // namespace

std::optional<QString> heifRefusal(const RegularFile& file, qint64 maxBytes)
{
    return Inspector(file, maxBytes).run();
}

}  // namespace tw
