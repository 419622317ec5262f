#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "platform/common/PropertyList.h"

using namespace tw;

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

// Random documents from the reader's grammar: whatever is read writes back and reads equal.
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
    int accepted = 0;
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
    }
    EXPECT_GT(accepted, 1000);
}
