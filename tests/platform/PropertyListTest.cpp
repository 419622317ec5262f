#include <gtest/gtest.h>

#include <QDateTime>
#include <QProcess>
#include <QTimeZone>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "BinaryPlistWriter.h"
#include "platform/common/PropertyList.h"

using namespace tw;
namespace bp = tw::test::bplist;

TEST(PropertyList, MalformedDocumentsAreRefused)
{
    const char* bad[] = {
        "",
        "not xml",
        "<plist><array/></plist>",
        "<plist><dict><key>a</key></dict></plist>",
        "<plist><dict><key>a</key><integer>x</integer></dict></plist>",
        "<plist><dict><key>a</key><real>0,4</real></dict></plist>",
        "<plist><dict><key>a</key><data>!!</data></dict></plist>",
        "<plist><dict><key>a</key><date>yesterday</date></dict></plist>",
        "<plist><dict><key>a</key><color>red</color></dict></plist>",
        "<plist><dict><string>a</string><true/></dict></plist>",
        "<plist><dict/></plist><extra/>",
        "<plist><dict><key>a</key><string>x<b/></string></dict></plist>",
    };
    for (const char* doc : bad)
        EXPECT_FALSE(PropertyList::fromXml(doc)) << doc;
    EXPECT_EQ(PropertyList::fromXml("<dict><key>a</key><data>\n\tAAE=\n</data></dict>"),
              (QVariantMap{{"a", QByteArray("\x00\x01", 2)}}));
    EXPECT_EQ(PropertyList::fromXml("<plist version=\"1.0\"><dict/></plist>"), QVariantMap{});
}

namespace {

QVariant readBack(const QVariant& v)
{
    const auto dict = PropertyList::fromXml(PropertyList::toXml({{"v", v}}));
    return dict ? dict->value("v") : QVariant();
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

}  // namespace

TEST(PropertyList, DatesAndRealsTheReaderAcceptsWriteBackEqual)
{
    const struct {
        const char* text;
        QDateTime expected;
    } dates[] = {
        {"2026-02-03T04:05:06Z", utc(2026, 2, 3, 4, 5, 6)},
        {"2020-01-01T00:00:00.123Z", utc(2020, 1, 1, 0, 0, 0, 123)},
        {"2020-01-01T00:00:00.1Z", utc(2020, 1, 1, 0, 0, 0, 100)},
        {"2020-01-01T00:00:00.98765Z", utc(2020, 1, 1, 0, 0, 0, 987)},
        {"2020-01-01T03:04:05.06Z", utc(2020, 1, 1, 3, 4, 5, 60)},
        {"9999-12-31T23:59:59-14:00", utc(10000, 1, 1, 13, 59, 59)},
        {"0001-01-01T00:00:00+01:00", utc(-1, 12, 31, 23, 0, 0)},
        {"2020-06-01T12:00:00+0530", utc(2020, 6, 1, 6, 30, 0)},
        {"12345-06-07T08:09:10Z", utc(12345, 6, 7, 8, 9, 10)},
        {"-0044-03-15T12:00:00Z", utc(-45, 3, 15, 12, 0, 0)},
    };
    for (const auto& row : dates) {
        const QByteArray doc = QByteArray("<plist><dict><key>d</key><date>") + row.text + "</date></dict></plist>";
        const auto read = PropertyList::fromXml(doc);
        ASSERT_TRUE(read) << row.text;
        const QDateTime d = read->value("d").toDateTime();
        EXPECT_EQ(d, row.expected) << row.text << " read as " << qPrintable(d.toString(Qt::ISODateWithMs));
        EXPECT_EQ(readBack(d), QVariant(d)) << row.text << " wrote " << PropertyList::toXml({{"d", d}}).constData();
    }
    // Hours and minutes with a fraction are not a time of day we write or can place.
    EXPECT_FALSE(PropertyList::fromXml("<dict><key>d</key><date>2020-01-01T04:05.06Z</date></dict>"));

    const double reals[] = {0.1,
                            -0.0,
                            1e308,
                            4.9e-324,
                            2.2250738585072014e-308,
                            123456789012345678.0,
                            0.15000000000000002,
                            std::numeric_limits<double>::infinity(),
                            -1.5e-7};
    for (double r : reals) {
        const QVariant back = readBack(r);
        EXPECT_EQ(back.typeId(), QMetaType::Double);
        EXPECT_EQ(back.toDouble(), r);
        EXPECT_EQ(std::signbit(back.toDouble()), std::signbit(r)) << r;
    }
    EXPECT_TRUE(std::isnan(readBack(std::numeric_limits<double>::quiet_NaN()).toDouble()));
}

namespace {

// Binary dates are seconds in a double: exact to the millisecond within some thirty thousand years.
bool binaryHolds(const QVariant& v)
{
    switch (v.typeId()) {
        case QMetaType::QDateTime:
            return std::abs(v.toDateTime().toMSecsSinceEpoch()) < (1LL << 49);
        case QMetaType::QVariantList:
            for (const QVariant& e : v.toList())
                if (!binaryHolds(e))
                    return false;
            return true;
        case QMetaType::QVariantMap:
            for (const QVariant& e : v.toMap())
                if (!binaryHolds(e))
                    return false;
            return true;
        default:
            return true;
    }
}

}  // namespace

// Random documents from the reader's grammar: whatever is read writes back and reads equal, and
// reads the same from a binary list; broken binary lists are refused or read as the XML form keeps.
TEST(PropertyList, WhatIsReadWritesBackAndReadsEqual)
{
    std::mt19937 rng(20261219);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    auto digits = [&](int n) {
        QByteArray s;
        for (int i = 0; i < n; ++i)
            s += char('0' + pick(10));
        return s;
    };
    auto two = [&](int max) { return QByteArray::number(pick(max + 1)).rightJustified(2, '0'); };
    std::function<QByteArray(int)> value = [&](int depth) -> QByteArray {
        switch (pick(depth > 3 ? 7 : 9)) {
            case 0:
                return pick(2) ? "<true/>" : "<false/>";
            case 1:
                return "<integer>" + QByteArray(pick(2) ? "-" : "") + digits(1 + pick(20)) + "</integer>";
            case 2: {
                const char* forms[] = {"1e", "0.", "-", ".5e-", "12345.678e", "inf", "nan", "-infinity"};
                QByteArray r = forms[pick(8)];
                if (r.endsWith('e') || r.endsWith('-') || r.endsWith('.'))
                    r += digits(1 + pick(3));
                return "<real>" + r + "</real>";
            }
            case 3: {
                QByteArray year = pick(4) ? digits(4) : (pick(2) ? "-" : "") + digits(4 + pick(4));
                QByteArray d = year + "-" + two(12) + "-" + two(31);
                if (pick(4)) {
                    d += "T" + two(23) + ":" + two(59) + ":" + two(59);
                    if (pick(2))
                        d += "." + digits(1 + pick(6));
                    const char* zones[] = {"Z", "+14:00", "-14:00", "+0530", "-03", ""};
                    d += zones[pick(6)];
                }
                return "<date>" + d + "</date>";
            }
            case 4: {
                QByteArray bytes;
                for (int i = pick(8); i > 0; --i)
                    bytes += char(rng());
                return "<data>" + bytes.toBase64() + "</data>";
            }
            case 5:
            case 6: {
                const char* pieces[] = {"a", "&amp;", "&lt;", "&#13;", " ", "\n", "\t", "é", "😀", "&#x1F600;", "]]>"};
                QByteArray s;
                for (int i = pick(6); i > 0; --i)
                    s += pieces[pick(11)];
                return "<string>" + s + "</string>";
            }
            case 7: {
                QByteArray a = "<array>";
                for (int i = pick(4); i > 0; --i)
                    a += value(depth + 1);
                return a + "</array>";
            }
            default: {
                QByteArray d = "<dict>";
                for (int i = pick(4); i > 0; --i)
                    d += "<key>k" + digits(2) + "</key>" + value(depth + 1);
                return d + "</dict>";
            }
        }
    };
    // The same dictionary written as a binary list, in any of the encodings writers use.
    bp::Writer binary([&] { return pick(2) == 0; });
    int accepted = 0, binaries = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray doc = "<plist><dict>";
        for (int i = 1 + pick(4); i > 0; --i)
            doc += "<key>k" + digits(2) + "</key>" + value(0);
        doc += "</dict></plist>";
        const auto read = PropertyList::fromXml(doc);
        if (!read)
            continue;
        ++accepted;
        const QByteArray written = PropertyList::toXml(*read);
        const auto again = PropertyList::fromXml(written);
        ASSERT_TRUE(again) << doc.constData() << "\nwrote\n" << written.constData();
        // Byte equality of the second writing also covers NaN, which never compares equal.
        ASSERT_EQ(PropertyList::toXml(*again), written) << doc.constData();
        if (!written.contains("nan")) {
            ASSERT_EQ(*again, *read) << doc.constData();
        }

        const QByteArray bin = binary.write(*read);
        if (binaryHolds(*read)) {
            ++binaries;
            const auto fromBinary = PropertyList::parseDictionary(bin);
            ASSERT_TRUE(fromBinary) << doc.constData() << "\nas " << bin.toHex().constData();
            ASSERT_EQ(PropertyList::toXml(*fromBinary).toStdString(), written.toStdString()) << doc.constData();
        }
        // Broken copies are refused or read as something the XML form carries back.
        for (int i = 0; i < 8; ++i) {
            QByteArray broken = bin;
            for (int n = 1 + pick(3); n > 0; --n)
                broken[pick(int(broken.size()))] = char(pick(4) ? rng() : (pick(2) ? 0xFF : 0x0F));
            if (pick(8) == 0)
                broken.chop(1 + pick(int(broken.size())));
            const auto b = PropertyList::fromBinary(broken);
            if (!b)
                continue;
            // Keys XML cannot carry are written changed and may then sort elsewhere: the second
            // writing is the one that stays.
            const auto bAgain = PropertyList::fromXml(PropertyList::toXml(*b));
            ASSERT_TRUE(bAgain) << broken.toHex().constData();
            const QByteArray bx = PropertyList::toXml(*bAgain);
            const auto bThird = PropertyList::fromXml(bx);
            ASSERT_TRUE(bThird) << broken.toHex().constData();
            ASSERT_EQ(PropertyList::toXml(*bThird).toStdString(), bx.toStdString()) << broken.toHex().constData();
        }
    }
    EXPECT_GT(accepted, 1000);
    EXPECT_GT(binaries, 700);
}

namespace {

// {"d": value}, the value's object encoded by hand; references and offsets one byte wide.
QByteArray withValue(const QByteArray& value)
{
    return bp::assemble({QByteArray("\xD1\x01\x02", 3),
                         "\x51"
                         "d",
                         value},
                        0, 1);
}

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out += char(b);
    return out;
}

QVariantMap nested(int levels)
{
    QVariant v = QVariantList{};
    for (int i = 1; i < levels; ++i)
        v = QVariantList{v};
    return {{"a", v}};
}

}  // namespace

TEST(BinaryPropertyList, KeepsNulsAndReadsEveryEncoding)
{
    const QString nulText = QString(QChar(0x100)) + QChar(0) + QLatin1Char('x');
    const QString nulKey = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    const auto read = PropertyList::parseDictionary(bp::write({{"d", nulText}, {nulKey, QString(QChar(0))}}));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->value("d").toString(), nulText);
    EXPECT_EQ(read->value("d").toString().size(), 3);
    EXPECT_EQ(read->value(nulKey).toString(), QString(QChar(0)));
    EXPECT_EQ(read->size(), 2);

    const qlonglong min = std::numeric_limits<qlonglong>::min();
    const struct {
        const char* what;
        QByteArray object;
        QVariant expected;
    } rows[] = {
        {"null", bytes({0x00}), QVariant()},
        {"false", bytes({0x08}), QVariant(false)},
        {"true", bytes({0x09}), QVariant(true)},
        {"one-byte integer", bytes({0x10, 0xFF}), QVariant(qlonglong(255))},
        {"two-byte integer", bytes({0x11, 0xFF, 0xFE}), QVariant(qlonglong(65534))},
        {"four-byte integer", bytes({0x12, 0xFF, 0xFF, 0xFF, 0xFF}), QVariant(qlonglong(4294967295LL))},
        {"eight bytes are signed", bp::intObject(quint64(-2), 8), QVariant(qlonglong(-2))},
        {"sixteen bytes, positive", bp::intObject(7, 16), QVariant(qlonglong(7))},
        {"sixteen bytes, unsigned 64-bit", bp::intObject(~0ULL, 16), QVariant(qlonglong(-1))},
        {"sixteen bytes, negative", bytes({0x14}) + bp::be(~0ULL, 8) + bp::be(quint64(min), 8), QVariant(min)},
        {"single precision", bytes({0x22, 0x3F, 0x40, 0x00, 0x00}), QVariant(0.75)},
        {"double precision", bp::realObject(-1.5e-7), QVariant(-1.5e-7)},
        {"date at the epoch", bytes({0x33}) + bp::realObject(0).mid(1),
         QVariant(QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()))},
        {"date before it, with a fraction", bytes({0x33}) + bp::realObject(-1.25).mid(1),
         QVariant(QDateTime(QDate(2000, 12, 31), QTime(23, 59, 58, 750), QTimeZone::utc()))},
        {"empty data", bytes({0x40}), QVariant(QByteArray())},
        {"data with a long length", bp::marker(4, 3, true) + QByteArray("\0\1\2", 3),
         QVariant(QByteArray("\0\1\2", 3))},
        {"Latin-1 text", bytes({0x52, 0xE9, 0x00}), QVariant(QStringLiteral("é") + QChar(0))},
        {"long ASCII text", bp::marker(5, 16) + "0123456789abcdef", QVariant(QStringLiteral("0123456789abcdef"))},
        {"UTF-16 surrogate pair", bytes({0x62, 0xD8, 0x3D, 0xDE, 0x00}), QVariant(QStringLiteral("😀"))},
        {"UTF-16 lone surrogate", bytes({0x61, 0xDC, 0x00}), QVariant(QString(QChar(0xDC00)))},
        {"empty array", bytes({0xA0}), QVariant(QVariantList{})},
        {"empty dictionary", bytes({0xD0}), QVariant(QVariantMap{})},
    };
    for (const auto& row : rows) {
        const auto dict = PropertyList::fromBinary(withValue(row.object));
        ASSERT_TRUE(dict) << row.what;
        EXPECT_EQ(dict->value("d"), row.expected) << row.what;
        EXPECT_EQ(dict->value("d").typeId(), row.expected.typeId()) << row.what;
    }
}

// Written by an independent writer: Python's, which also shares equal values between references.
TEST(BinaryPropertyList, ReadsWhatPythonWrites)
{
    const char* script =
        "import plistlib, sys, datetime\n"
        "v = {'int': [0, 255, 256, 65536, 2**32, -1, -2**63, 2**64 - 1], 'real': [0.5, -1e300],\n"
        "     'date': datetime.datetime(2026, 2, 3, 4, 5, 6, 789000), 'data': b'\\x00\\xff',\n"
        "     'text': ['ascii', 'caf\\u00e9 \\U0001F600', 'ascii', 'a\\x00b'], 'bool': [True, False],\n"
        "     'nested': {'k': [{'deep': []}, {}]}, 'n\\u0100\\x00': 'x' * 300}\n"
        "sys.stdout.buffer.write(plistlib.dumps(v, fmt=plistlib.FMT_BINARY))\n";
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script)});
    ASSERT_TRUE(py.waitForFinished(30000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().constData();
    const auto read = PropertyList::parseDictionary(py.readAllStandardOutput());
    ASSERT_TRUE(read);
    const QVariantMap expected{
        {"int", QVariantList{qlonglong(0), qlonglong(255), qlonglong(256), qlonglong(65536), qlonglong(1LL << 32),
                             qlonglong(-1), std::numeric_limits<qlonglong>::min(), qlonglong(-1)}},
        {"real", QVariantList{0.5, -1e300}},
        {"date", QVariant(QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6, 789), QTimeZone::utc()))},
        {"data", QByteArray("\0\xff", 2)},
        {"text", QVariantList{"ascii", QStringLiteral("café 😀"), "ascii", QStringLiteral("a") + QChar(0) + "b"}},
        {"bool", QVariantList{true, false}},
        {"nested", QVariantMap{{"k", QVariantList{QVariantMap{{"deep", QVariantList{}}}, QVariantMap{}}}}},
        {QStringLiteral("nĀ") + QChar(0), QString(300, QLatin1Char('x'))},
    };
    EXPECT_EQ(*read, expected);
}

TEST(BinaryPropertyList, MalformedListsAreRefused)
{
    const QByteArray good = withValue(bytes({0xA2, 0x01, 0x01}));  // {"d": ["d", "d"]}
    ASSERT_EQ(PropertyList::fromBinary(good), (QVariantMap{{"d", QVariantList{"d", "d"}}}));
    for (qsizetype n = 0; n < good.size(); ++n)
        EXPECT_FALSE(PropertyList::fromBinary(good.left(n))) << "cut to " << n;

    // The trailer's fields, from the end: offset width (-26), reference width (-25), object
    // count (-24), top object (-16), offset table (-8).
    auto patched = [&](qsizetype fromEnd, quint64 value, int width) {
        QByteArray b = good;
        b.replace(b.size() + fromEnd, width, bp::be(value, width));
        return b;
    };
    const qsizetype table = good.size() - 32 - 3;
    const auto longCount = [](int type, quint64 n) {
        return QByteArray(1, char(type << 4 | 0xF)) + bp::intObject(n, 8);
    };
    const struct {
        const char* what;
        QByteArray doc;
    } bad[] = {
        {"another version", QByteArray(good).replace(6, 2, "01")},
        {"offset width 0", patched(-26, 0, 1)},
        {"offset width 9", patched(-26, 9, 1)},
        {"reference width 0", patched(-25, 0, 1)},
        {"no objects", patched(-24, 0, 8)},
        {"more objects than the table holds", patched(-24, 4, 8)},
        {"a huge object count", patched(-24, ~0ULL, 8)},
        {"top object out of range", patched(-16, 3, 8)},
        {"a huge top object", patched(-16, ~0ULL, 8)},
        {"table inside the header", patched(-8, 4, 8)},
        {"table inside the trailer", patched(-8, quint64(good.size() - 20), 8)},
        {"a huge table offset", patched(-8, ~0ULL, 8)},
        {"offset into the header", QByteArray(good).replace(table + 2, 1, "\x03")},
        {"offset into the table", QByteArray(good).replace(table + 2, 1, QByteArray(1, char(table)))},
        {"offset past the end", QByteArray(good).replace(table + 2, 1, "\xF0")},
        {"reference out of range", withValue(bytes({0xA1, 0x03}))},
        {"reference to the dictionary itself", withValue(bytes({0xA1, 0x00}))},
        {"an array holding itself", withValue(bytes({0xA2, 0x01, 0x02}))},
        {"a key that is no text", bp::assemble({bytes({0xD1, 0x01, 0x01}), bytes({0x10, 0x01})}, 0, 1)},
        {"a top level that is no dictionary", bp::assemble({bytes({0xA0})}, 0, 1)},
        {"a huge array", withValue(longCount(0xA, 1ULL << 62))},
        {"a huge dictionary", withValue(longCount(0xD, 1ULL << 61))},
        {"a huge text", withValue(longCount(5, ~0ULL >> 1))},
        {"UTF-16 longer than the data", withValue(longCount(6, 1ULL << 63 >> 1))},
        {"data one byte longer than there is", withValue(bytes({0x44, 1, 2, 3}))},
        {"a length that is no integer", withValue(bytes({0x5F, 0x23}) + bp::realObject(1).mid(1) + "x")},
        {"a negative length", withValue(longCount(4, ~0ULL))},
        {"an integer of 32 bytes", withValue(bytes({0x15}) + QByteArray(32, '\0'))},
        {"an integer past 64 bits", withValue(bytes({0x14}) + bp::be(1, 8) + bp::be(0, 8))},
        {"an integer cut short", withValue(bytes({0x13, 1, 2}))},
        {"a real of one byte", withValue(bytes({0x20, 1}))},
        {"a date of four bytes", withValue(bytes({0x32, 0, 0, 0, 0}))},
        {"a date that is not a number", withValue(bytes({0x33, 0x7F, 0xF8, 0, 0, 0, 0, 0, 0}))},
        {"a date a billion years away", withValue(bytes({0x33}) + bp::realObject(3.2e16).mid(1))},
        {"fill", withValue(bytes({0x0F}))},
        {"a UID", withValue(bytes({0x80, 0x01}))},
        {"UTF-8 text of later versions", withValue(bytes({0x71, 0x61}))},
        {"a set", withValue(bytes({0xC1, 0x01}))},
        {"an unknown marker", withValue(bytes({0xF0}))},
    };
    for (const auto& row : bad)
        EXPECT_FALSE(PropertyList::fromBinary(row.doc)) << row.what;
    // An indirect cycle: {"d": [{"d": <the array>}]}.
    EXPECT_FALSE(PropertyList::fromBinary(bp::assemble({bytes({0xD1, 0x01, 0x02}),
                                                        "\x51"
                                                        "d",
                                                        bytes({0xA1, 0x03}), bytes({0xD1, 0x01, 0x02})},
                                                       0, 1)));
}

TEST(BinaryPropertyList, NestingIsBoundedAsInXml)
{
    // 200,000 arrays, each holding the next: refused, not a crash.
    const int deep = 200000;
    QList<QByteArray> objects{bytes({0xD1}) + bp::be(1, 3) + bp::be(2, 3),
                              "\x51"
                              "a"};
    for (int i = 0; i < deep; ++i)
        objects.append(i + 1 < deep ? bytes({0xA1}) + bp::be(quint64(objects.size() + 1), 3) : bytes({0xA0}));
    EXPECT_FALSE(PropertyList::fromBinary(bp::assemble(objects, 0, 3)));

    // Both readers take a value 512 levels below the top dictionary and no deeper.
    for (int levels : {511, 512, 513}) {
        const QVariantMap dict = nested(levels);
        EXPECT_EQ(PropertyList::fromXml(PropertyList::toXml(dict)).has_value(), levels <= 512) << levels;
        EXPECT_EQ(PropertyList::fromBinary(bp::write(dict)), levels <= 512 ? std::optional(dict) : std::nullopt)
            << levels;
    }

    // One list named twice: where it sits deeper, the whole nests past the limit.
    // {"a": L, "b": C}: L is `below` lists each holding the next, C `chain` lists ending in L.
    auto shared = [](int chain, int below) {
        const int list = 3, firstChain = list + below;
        QList<QByteArray> o{bytes({0xD2}) + bp::be(1, 2) + bp::be(2, 2) + bp::be(list, 2) + bp::be(firstChain, 2),
                            "\x51"
                            "a",
                            "\x51"
                            "b"};
        for (int i = 0; i < below; ++i)
            o.append(i + 1 < below ? bytes({0xA1}) + bp::be(quint64(list + i + 1), 2) : bytes({0xA0}));
        for (int i = 0; i < chain; ++i)
            o.append(bytes({0xA1}) + bp::be(quint64(i + 1 < chain ? firstChain + i + 1 : list), 2));
        return bp::assemble(o, 0, 2);
    };
    EXPECT_TRUE(PropertyList::fromBinary(shared(200, 300)));
    EXPECT_FALSE(PropertyList::fromBinary(shared(300, 300)));
}
