#include <gtest/gtest.h>

#include <QProcess>
#include <QSignalSpy>
#include <QTimeZone>
#include <cmath>

#include "platform/common/Logging.h"
#include "platform/sim/SimPlatform.h"
#include "windows/AppUsageTracker.h"

using namespace tw;

namespace {

constexpr double day = 86400;

sim::SimAppConfig app(const char* name, std::optional<QString> bundleIdentifier)
{
    sim::SimAppConfig config;
    config.name = QString::fromLatin1(name);
    config.bundleIdentifier = std::move(bundleIdentifier);
    return config;
}

double seconds(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch()) / 1000;
}

QDateTime ago(sim::SimPlatform& sim, double s)
{
    return sim.dispatch().now().addMSecs(-qint64(s * 1000));
}

}  // namespace

// The number entries load; a record with anything else is also kept as it was under
// "<key>.unreadable" and logged once.
TEST(AppUsageTracker, LoadsTheNumberEntriesAndKeepsAValidStartDate)
{
    const QVariant stamp(1.7e9);
    struct Case {
        const char* name;
        QVariant stored;
        std::optional<QVariant> since;
        int loadedEntries;
        bool sinceKept;
        bool keptAside;
    };
    const QList<Case> cases{
        {"reals and an integer", QVariantMap{{"a", 1.7e9}, {"b", QVariant(qlonglong(1700000000))}}, stamp, 2, true,
         false},
        {"one string among reals", QVariantMap{{"a", 1.7e9}, {"b", QStringLiteral("1.7e9")}, {"c", 1.6e9}}, stamp, 2,
         true, true},
        {"a bool", QVariantMap{{"a", 1.7e9}, {"b", true}}, stamp, 1, true, true},
        {"a date", QVariantMap{{"a", QDateTime::currentDateTimeUtc()}}, stamp, 0, true, true},
        {"not a dictionary", QVariantList{1.7e9}, stamp, 0, true, true},
        {"since absent", QVariantMap{{"a", 1.7e9}}, std::nullopt, 1, false, false},
        {"since a string", QVariantMap{}, QVariant(QStringLiteral("1700000000")), 0, false, false},
        {"since an integer", QVariantMap{}, QVariant(qlonglong(1700000000)), 0, true, false},
    };
    const QString aside = AppUsageTracker::lastActivatedKey + QStringLiteral(".unreadable");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimPlatform sim;
        sim.userDefaults().set(AppUsageTracker::lastActivatedKey, c.stored);
        if (c.since)
            sim.userDefaults().set(AppUsageTracker::trackingSinceKey, *c.since);
        LogCapture log;
        AppUsageTracker& tracker = AppUsageTracker::shared(sim);
        EXPECT_EQ(tracker.lastActivated().size(), c.loadedEntries);
        if (c.loadedEntries > 0) {
            EXPECT_DOUBLE_EQ(seconds(tracker.lastActivated().value("a")), 1.7e9);
        }
        const double since = seconds(tracker.trackingSince());
        EXPECT_DOUBLE_EQ(since, c.sinceKept ? 1.7e9 : seconds(sim.dispatch().now()));
        // Written when the tracker is made, before start, as a real.
        EXPECT_EQ(sim.userDefaults().object(AppUsageTracker::trackingSinceKey)->typeId(),
                  c.sinceKept ? c.since->typeId() : QMetaType::Double);
        EXPECT_DOUBLE_EQ(*sim.userDefaults().realValue(AppUsageTracker::trackingSinceKey), since);
        // The record stays stored as it was until the next save.
        EXPECT_EQ(sim.userDefaults().object(AppUsageTracker::lastActivatedKey), c.stored);
        EXPECT_EQ(sim.userDefaults().object(aside), c.keptAside ? std::optional<QVariant>(c.stored) : std::nullopt);
        const QStringList errors = log.messages("windows");
        EXPECT_EQ(errors.size(), c.keptAside ? 1 : 0) << qPrintable(errors.join('\n'));
        if (c.keptAside && !errors.isEmpty()) {
            EXPECT_EQ(errors[0], QStringLiteral("the stored record \"%1\" cannot be read in full; its data is kept "
                                                "under \"%2\"")
                                     .arg(AppUsageTracker::lastActivatedKey, aside));
        }
    }
}

TEST(AppUsageTracker, TheNextSaveKeepsTheReadableEntries)
{
    sim::SimPlatform sim;
    const QVariantMap record{{"old", seconds(ago(sim, day))}, {"bad", QStringLiteral("x")}};
    sim.userDefaults().set(AppUsageTracker::lastActivatedKey, record);
    const auto mail = sim.launchApp(app("Mail", QStringLiteral("org.example.Mail")));
    AppUsageTracker::shared(sim).start();
    sim.activateApp(mail->processIdentifier());
    sim.runPending();
    const QVariantMap stored = sim.userDefaults().object(AppUsageTracker::lastActivatedKey)->toMap();
    EXPECT_EQ(stored.keys(), (QStringList{"old", "org.example.Mail"}));
    EXPECT_EQ(sim.userDefaults().object(AppUsageTracker::lastActivatedKey + QStringLiteral(".unreadable")),
              QVariant(record));
}

TEST(AppUsageTracker, SavePrunesEntriesNinetyDaysOld)
{
    sim::SimPlatform sim;
    const double now = seconds(sim.dispatch().now());
    sim.userDefaults().set(AppUsageTracker::lastActivatedKey,
                           QVariantMap{{"exactly90", now - 90 * day}, {"younger", now - 90 * day + 1}});
    AppUsageTracker& tracker = AppUsageTracker::shared(sim);
    EXPECT_EQ(tracker.lastActivated().size(), 2);
    tracker.save();
    EXPECT_EQ(tracker.lastActivated().keys(), QStringList{"younger"});
    EXPECT_EQ(sim.userDefaults().object(AppUsageTracker::lastActivatedKey)->toMap().keys(), QStringList{"younger"});
}

TEST(AppUsageTracker, LastUsedTakesTheLaterOfUseAndLaunch)
{
    sim::SimPlatform sim;
    const double now = seconds(sim.dispatch().now());
    sim.userDefaults().set(AppUsageTracker::trackingSinceKey, now - 30 * day);
    sim.userDefaults().set(AppUsageTracker::lastActivatedKey, QVariantMap{{"org.example.Relaunched", now - 3 * day},
                                                                          {"org.example.Fresh", now - 3 * day}});
    AppUsageTracker& tracker = AppUsageTracker::shared(sim);

    auto launched = [&](const char* name, std::optional<QString> id, std::optional<double> daysAgo) {
        sim::SimAppConfig config = app(name, std::move(id));
        if (daysAgo)
            config.launchDate = ago(sim, *daysAgo * day);
        else
            config.launchDateKnown = false;
        return sim.launchApp(config);
    };
    const auto relaunched = launched("Relaunched", QStringLiteral("org.example.Relaunched"), 1);
    const auto fresh = launched("Fresh", QStringLiteral("org.example.Fresh"), 5);
    const auto neverUsed = launched("Never", QStringLiteral("org.example.Never"), 2);
    const auto noLaunchDate = launched("Undated", QStringLiteral("org.example.Undated"), std::nullopt);
    const auto noBundle = launched("tool", std::nullopt, 3);

    EXPECT_EQ(tracker.lastUsed(relaunched), ago(sim, 1 * day));
    EXPECT_EQ(tracker.lastUsed(fresh), ago(sim, 3 * day));
    EXPECT_EQ(tracker.lastUsed(neverUsed), ago(sim, 2 * day));
    EXPECT_EQ(tracker.lastUsed(noLaunchDate), ago(sim, 30 * day));
    EXPECT_EQ(tracker.lastUsed(noBundle), ago(sim, 3 * day));

    // A program without a bundle identifier, used an hour ago: remembered for the process only.
    tracker.start();
    sim.activateApp(noBundle->processIdentifier());
    sim.runPending();
    sim.advance(3600);
    EXPECT_EQ(tracker.lastUsed(noBundle), ago(sim, 3600));
    EXPECT_FALSE(sim.userDefaults().object(AppUsageTracker::lastActivatedKey)->toMap().contains(QString()));
}

TEST(AppUsageTracker, StartConnectsOnceAndStampsTheFrontmostOnce)
{
    sim::SimPlatform sim;
    const auto self = sim.launchApp(app("Tidewicket", QStringLiteral("org.tidewicket.Tidewicket")));
    const auto mail = sim.launchApp(app("Mail", QStringLiteral("org.example.Mail")));
    sim.activateApp(mail->processIdentifier());
    sim.runPending();
    sim.advance(10);

    AppUsageTracker& tracker = AppUsageTracker::shared(sim);
    EXPECT_FALSE(tracker.isStarted());
    const int writesBefore = sim.userDefaults().writeCount();
    QSignalSpy changes(&sim.userDefaults(), &UserDefaults::changed);
    tracker.start();
    tracker.start();
    sim.runPending();
    auto recordWrites = [&] {
        return std::count_if(changes.begin(), changes.end(), [](const QList<QVariant>& args) {
            return args.at(0).toString() == AppUsageTracker::lastActivatedKey;
        });
    };
    EXPECT_EQ(recordWrites(), 1);  // one stamp
    EXPECT_EQ(sim.userDefaults().writeCount(), writesBefore + 1);
    EXPECT_EQ(tracker.lastActivated().value("org.example.Mail"), sim.dispatch().now());

    // One activation, one save; this program counts like any other.
    changes.clear();
    sim.advance(5);
    sim.activateApp(self->processIdentifier());
    sim.runPending();
    EXPECT_EQ(recordWrites(), 1);
    EXPECT_EQ(tracker.lastActivated().value("org.tidewicket.Tidewicket"), sim.dispatch().now());
}

TEST(AppUsageTracker, TheStoredRecordHoldsReals)
{
    sim::SimPlatform sim;
    const auto mail = sim.launchApp(app("Mail", QStringLiteral("org.example.Mail")));
    AppUsageTracker::shared(sim).start();
    sim.activateApp(mail->processIdentifier());
    sim.runPending();
    ASSERT_TRUE(sim.userDefaults().flush() || sim.userDefaults().writeCount() > 0);

    const char* script =
        "import plistlib,sys\n"
        "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
        "print(type(d['tidewicket.usage.trackingSince']).__name__)\n"
        "for k, v in d['tidewicket.usage.lastActivated'].items(): print(k, type(v).__name__, v)\n";
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"), QString::fromLatin1(script), sim.userDefaults().filePath()});
    ASSERT_TRUE(py.waitForFinished(30000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().constData();
    const QString expected = QStringLiteral("float\norg.example.Mail float %1\n")
                                 .arg(QString::number(seconds(sim.dispatch().now()), 'f', 1));
    EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()), expected);
}
