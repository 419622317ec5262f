#pragma once

// Binary property lists ("bplist00") for the tests: whole documents from values, and documents
// assembled from hand-made objects, so a test can break any part of one.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QVariant>
#include <QtEndian>
#include <cstring>
#include <functional>

namespace tw::test::bplist {

// `value` big-endian in `width` bytes.
inline QByteArray be(quint64 value, int width)
{
    QByteArray out(width, '\0');
    for (int i = width - 1; i >= 0; --i, value >>= 8)
        out[i] = char(value & 0xFF);
    return out;
}

// The smallest width of 1, 2, 4 or 8 bytes that holds `n`.
inline int widthOf(quint64 n)
{
    return n < 0x100 ? 1 : n < 0x10000 ? 2 : n < 0x100000000ULL ? 4 : 8;
}

inline QByteArray intObject(quint64 n, int width)
{
    const int log = width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : width == 8 ? 3 : 4;
    return char(0x10 | log) + (width == 16 ? QByteArray(8, '\0') + be(n, 8) : be(n, width));
}

// A marker of `type` (the high four bits) with its length: in the low four bits when below 15,
// else 0xF and an integer object (always that way with `longForm`).
inline QByteArray marker(int type, quint64 length, bool longForm = false)
{
    if (length < 15 && !longForm)
        return QByteArray(1, char(type << 4 | int(length)));
    return char(type << 4 | 0xF) + intObject(length, widthOf(length));
}

inline QByteArray realObject(double d)
{
    quint64 bits;
    std::memcpy(&bits, &d, sizeof bits);
    return char(0x23) + be(bits, 8);
}

struct Layout {
    int refSize = 0;     // 0: the smallest that holds every index
    int offsetSize = 0;  // 0: the smallest that holds every offset
};

// A document of encoded objects whose references are `refSize`-byte indices.
inline QByteArray assemble(const QList<QByteArray>& objects, quint64 top, int refSize, int offsetSize = 0)
{
    QByteArray out = "bplist00";
    QList<quint64> offsets;
    for (const QByteArray& o : objects) {
        offsets.append(quint64(out.size()));
        out += o;
    }
    const quint64 table = quint64(out.size());
    if (offsetSize == 0)
        offsetSize = widthOf(table);
    for (quint64 o : offsets)
        out += be(o, offsetSize);
    out += QByteArray(6, '\0');
    out += char(offsetSize);
    out += char(refSize);
    out += be(quint64(objects.size()), 8) + be(top, 8) + be(table, 8);
    return out;
}

// Writes values one object each, in the smallest encodings; `choose`, when given, picks among the
// other encodings a writer may use (wider integers and lengths, UTF-16 for ASCII text, single
// precision for reals that fit it, one object for equal texts).
class Writer {
public:
    explicit Writer(std::function<bool()> choose = {}) : choose_(std::move(choose)) {}

    QByteArray write(const QVariant& top, Layout layout = {})
    {
        objects_.clear();
        texts_.clear();
        refSize_ = layout.refSize ? layout.refSize : widthOf(quint64(count(top)));
        const quint64 root = add(top);
        return assemble(objects_, root, refSize_, layout.offsetSize);
    }

private:
    bool chose() { return choose_ && choose_(); }

    static qsizetype count(const QVariant& v)
    {
        qsizetype n = 1;
        if (v.typeId() == QMetaType::QVariantList)
            for (const QVariant& e : v.toList())
                n += count(e);
        if (v.typeId() == QMetaType::QVariantMap) {
            const QVariantMap m = v.toMap();
            for (auto it = m.cbegin(); it != m.cend(); ++it)
                n += 1 + count(it.value());
        }
        return n;
    }

    QByteArray ref(quint64 index) const { return be(index, refSize_); }

    quint64 text(const QString& s)
    {
        if (auto it = texts_.constFind(s); it != texts_.cend() && chose())
            return *it;
        const quint64 index = quint64(objects_.size());
        bool ascii = true;
        for (QChar c : s)
            ascii = ascii && c.unicode() < 0x80;
        QByteArray bytes;
        if (ascii && !chose()) {
            bytes = marker(5, quint64(s.size()), chose()) + s.toLatin1();
        } else {
            bytes = marker(6, quint64(s.size()), chose());
            for (QChar c : s)
                bytes += be(c.unicode(), 2);
        }
        objects_.append(bytes);
        texts_.insert(s, index);
        return index;
    }

    quint64 add(const QVariant& v)
    {
        switch (v.typeId()) {
            case QMetaType::UnknownType:
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::Double:
            case QMetaType::QDateTime:
            case QMetaType::QByteArray:
            case QMetaType::QVariantList:
            case QMetaType::QVariantMap:
                break;
            default:
                return text(v.toString());
        }
        const quint64 index = quint64(objects_.size());
        objects_.append(QByteArray());
        QByteArray bytes;
        switch (v.typeId()) {
            case QMetaType::UnknownType:
                bytes = QByteArray(1, '\0');
                break;
            case QMetaType::Bool:
                bytes = QByteArray(1, v.toBool() ? char(0x09) : char(0x08));
                break;
            case QMetaType::Int:
            case QMetaType::LongLong: {
                const qlonglong n = v.toLongLong();
                if (n < 0)
                    bytes = chose() ? char(0x14) + be(~0ULL, 8) + be(quint64(n), 8) : intObject(quint64(n), 8);
                else
                    bytes = intObject(quint64(n), chose() ? 16 : chose() ? 8 : widthOf(quint64(n)));
                break;
            }
            case QMetaType::Double: {
                const double d = v.toDouble();
                const float f = float(d);
                if (double(f) == d && chose()) {
                    quint32 bits;
                    std::memcpy(&bits, &f, sizeof bits);
                    bytes = char(0x22) + be(bits, 4);
                } else {
                    bytes = realObject(d);
                }
                break;
            }
            case QMetaType::QDateTime: {
                const qint64 ms = v.toDateTime().toMSecsSinceEpoch() - 978307200LL * 1000;
                bytes = char(0x33) + realObject(double(ms) / 1000).mid(1);
                break;
            }
            case QMetaType::QByteArray: {
                const QByteArray data = v.toByteArray();
                bytes = marker(4, quint64(data.size()), chose()) + data;
                break;
            }
            case QMetaType::QVariantList: {
                const QVariantList list = v.toList();
                bytes = marker(0xA, quint64(list.size()), chose());
                for (const QVariant& e : list)
                    bytes += ref(add(e));
                break;
            }
            case QMetaType::QVariantMap: {
                const QVariantMap m = v.toMap();
                QByteArray keys, values;
                for (auto it = m.cbegin(); it != m.cend(); ++it) {
                    keys += ref(text(it.key()));
                    values += ref(add(it.value()));
                }
                bytes = marker(0xD, quint64(m.size()), chose()) + keys + values;
                break;
            }
        }
        objects_[qsizetype(index)] = bytes;
        return index;
    }

    std::function<bool()> choose_;
    QList<QByteArray> objects_;
    QHash<QString, quint64> texts_;
    int refSize_ = 1;
};

inline QByteArray write(const QVariantMap& dict)
{
    return Writer().write(dict);
}

}  // namespace tw::test::bplist
