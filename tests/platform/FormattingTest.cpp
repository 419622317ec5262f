#include <gtest/gtest.h>

#include <QTimeZone>
#include <clocale>

#include "platform/common/Formatting.h"

using namespace tw;

TEST(Formatting, RelativeDates)
{
    const QDateTime ref(QDate(2026, 3, 15), QTime(12, 0), QTimeZone::utc());
    struct Case {
        QDateTime date;
        const char* text;
    };
    const Case cases[] = {
        {ref, "in 0 seconds"},
        {ref.addSecs(-1), "1 second ago"},
        {ref.addSecs(-59), "59 seconds ago"},
        {ref.addSecs(-60), "1 minute ago"},
        {ref.addSecs(-2 * 3600 - 59 * 60), "2 hours ago"},
        {ref.addSecs(3 * 60), "in 3 minutes"},
        {ref.addDays(-1), "1 day ago"},
        {ref.addDays(-6).addSecs(-3600), "6 days ago"},
        {ref.addDays(-13), "1 week ago"},
        {ref.addDays(-31), "1 month ago"},
        {ref.addMonths(-11), "11 months ago"},
        {ref.addMonths(-25), "2 years ago"},
        {ref.addDays(400), "in 1 year"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Format::relativeDate(c.date, ref), QString::fromLatin1(c.text)) << c.text;
}

TEST(Formatting, ByteCountsInFileStyle)
{
    const std::pair<qint64, const char*> cases[] = {
        {0, "Zero KB"},        {1, "1 byte"},         {999, "999 bytes"},         {1000, "1 KB"},
        {1499, "1 KB"},        {1500, "2 KB"},        {999'499, "999 KB"},        {1'000'000, "1 MB"},
        {1'234'567, "1.2 MB"}, {999'960'000, "1 GB"}, {1'234'567'890, "1.23 GB"}, {2'000'000'000'000, "2 TB"},
    };
    for (auto [bytes, text] : cases)
        EXPECT_EQ(Format::byteCount(bytes), QString::fromLatin1(text)) << bytes;
}

TEST(Formatting, NumbersAndRectsIgnoreTheUserLocale)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    const std::pair<double, const char*> cases[] = {
        {0, "0.0"},
        {1, "1.0"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {0.15000000000000002, "0.15000000000000002"},
        {1e-4, "0.0001"},
        {1e-5, "1e-05"},
        {1.5e-7, "1.5e-07"},
        {123456.75, "123456.75"},
        {1e16, "1e+16"},
        {1e15, "1000000000000000.0"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (auto [value, text] : cases) {
        EXPECT_EQ(Format::number(value), QString::fromLatin1(text)) << text;
        EXPECT_EQ(Format::number(value).toDouble(), value) << text;
    }
    EXPECT_EQ(Format::rect(Rect{10, 20.5, 300, 400}), QStringLiteral("(10.0, 20.5, 300.0, 400.0)"));
    EXPECT_EQ(Format::boolean(true), QStringLiteral("true"));
    EXPECT_EQ(Format::boolean(false), QStringLiteral("false"));

    const QDateTime d(QDate(2026, 1, 5), QTime(23, 30, 7), QTimeZone("Europe/Berlin"));
    EXPECT_EQ(Format::datePattern(d, QStringLiteral("yyMMdd")), QStringLiteral("260105"));
    EXPECT_EQ(Format::datePattern(d.toTimeZone(QTimeZone::utc()), QStringLiteral("yyyy-MM-dd HH:mm:ss")),
              QStringLiteral("2026-01-05 22:30:07"));
    EXPECT_EQ(Format::datePattern(d, QStringLiteral("EEE, d MMM 'at' h a")), QStringLiteral("Mon, 5 Jan at 11 PM"));

    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_ALL, saved.c_str());
}
