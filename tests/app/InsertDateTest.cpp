#include <gtest/gtest.h>

#include <QLocale>
#include <QTimeZone>

#include "app/InsertDate.h"
#include "platform/sim/SimPlatform.h"

using namespace tw;

namespace {

struct DateCase {
    const char* name;
    QDateTime now;
    QLocale locale;
    QString expected;
    QTimeZone zone = QTimeZone::utc();  // the system's time zone
};

TEST(InsertDateTest, TypesTodaysDateAsSixAsciiDigits)
{
    const QTimeZone utc = QTimeZone::utc();
    const QList<DateCase> cases{
        {"plain", QDateTime(QDate(2026, 1, 5), QTime(9, 30), utc), QLocale::c(), QStringLiteral("260105")},
        {"end of year", QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59), utc), QLocale::c(), QStringLiteral("251231")},
        // Arabic digits and a user locale with another calendar still give ASCII Gregorian digits.
        {"arabic locale", QDateTime(QDate(2026, 3, 7), QTime(12, 0), utc),
         QLocale(QLocale::Arabic, QLocale::SaudiArabia), QStringLiteral("260307")},
        {"german locale", QDateTime(QDate(2030, 10, 1), QTime(0, 0), utc), QLocale(QLocale::German, QLocale::Germany),
         QStringLiteral("301001")},
        // The date is the local one: late evening in UTC is already the next day east of it, and
        // still the day before west of it.
        {"east of utc", QDateTime(QDate(2026, 1, 4), QTime(23, 30), utc), QLocale::c(), QStringLiteral("260105"),
         QTimeZone("Europe/Berlin")},
        {"west of utc", QDateTime(QDate(2026, 1, 1), QTime(3, 0), utc), QLocale::c(), QStringLiteral("251231"),
         QTimeZone("America/New_York")},
    };
    const QLocale saved;
    for (const DateCase& c : cases) {
        sim::SimPlatform sim;
        sim.setNow(c.now);
        ASSERT_TRUE(c.zone.isValid()) << c.name;
        sim.setTimeZone(c.zone);
        QLocale::setDefault(c.locale);
        insertCurrentDate(sim);
        QLocale::setDefault(saved);
        EXPECT_EQ(sim.typedStrings(), QStringList{c.expected}) << c.name;
    }
}

}  // namespace
