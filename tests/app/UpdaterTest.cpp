#include <gtest/gtest.h>

#include <thread>

#include <QSignalSpy>
#include <QThread>
#include <QUuid>

#include "app/Updater.h"
#include "platform/sim/SimPlatform.h"

using namespace tw;

namespace {

const QString kKey = QStringLiteral("tidewicket.installID");

bool isUpperCaseUUID(const QString& text)
{
    return text.size() == 36 && !QUuid::fromString(text).isNull() && text == text.toUpper();
}

TEST(UpdaterDelegateTest, InstallIDIsMadeOnceAndKept)
{
    sim::SimPlatform sim;
    UpdaterDelegate delegate(sim.userDefaults());
    EXPECT_FALSE(sim.userDefaults().object(kKey).has_value());

    const QString id = delegate.installID();
    EXPECT_TRUE(isUpperCaseUUID(id)) << id.toStdString();
    EXPECT_EQ(sim.userDefaults().stringValue(kKey), id);
    EXPECT_EQ(delegate.installID(), id);
    // Another delegate (a later launch) reads the same one.
    EXPECT_EQ(UpdaterDelegate(sim.userDefaults()).installID(), id);
}

TEST(UpdaterDelegateTest, StoredValuesAreKeptOrReplaced)
{
    struct Case {
        const char* name;
        QVariant stored;
        bool kept;
    };
    const QList<Case> cases{
        {"lower case uuid", QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"), true},
        {"upper case uuid", QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7"), true},
        {"braced uuid", QStringLiteral("{7C9E6679-7425-40DE-944B-E07FC1F90AE7}"), false},
        {"not a uuid", QStringLiteral("hello"), false},
        {"empty text", QString(), false},
        {"number", QVariant(qlonglong(42)), false},
        {"data", QVariant(QByteArray("7C9E6679-7425-40DE-944B-E07FC1F90AE7")), false},
    };
    for (const Case& c : cases) {
        sim::SimPlatform sim;
        ASSERT_TRUE(sim.userDefaults().set(kKey, c.stored)) << c.name;
        UpdaterDelegate delegate(sim.userDefaults());
        const QString id = delegate.installID();
        if (c.kept) {
            EXPECT_EQ(id, c.stored.toString()) << c.name;
        } else {
            EXPECT_TRUE(isUpperCaseUUID(id)) << c.name << " " << id.toStdString();
            EXPECT_NE(id, c.stored.toString()) << c.name;
        }
        EXPECT_EQ(sim.userDefaults().object(kKey), QVariant(id)) << c.name;
        EXPECT_EQ(delegate.installID(), id) << c.name;
    }
}

TEST(UpdaterDelegateTest, TwoThreadsAskingAtOnceGetTheSameID)
{
    for (int round = 0; round < 20; ++round) {
        sim::SimPlatform sim;
        UpdaterDelegate delegate(sim.userDefaults());
        QString a, b;
        std::thread t1([&] { a = delegate.installID(); });
        std::thread t2([&] { b = delegate.installID(); });
        t1.join();
        t2.join();
        ASSERT_TRUE(isUpperCaseUUID(a));
        ASSERT_EQ(a, b);
        ASSERT_EQ(sim.userDefaults().stringValue(kKey), a);
    }
}

TEST(UpdaterDelegateTest, FeedParametersCarryTheInstallID)
{
    sim::SimPlatform sim;
    UpdaterDelegate delegate(sim.userDefaults());
    const QList<QVariantMap> parameters = delegate.feedParameters();
    const QString id = delegate.installID();
    ASSERT_EQ(parameters.size(), 1);
    EXPECT_EQ(parameters.first(), (QVariantMap{{QStringLiteral("key"), QStringLiteral("id")},
                                               {QStringLiteral("value"), id},
                                               {QStringLiteral("displayKey"), QStringLiteral("Install ID")},
                                               {QStringLiteral("displayValue"), id}}));
}

TEST(UpdaterTest, MirrorsTheUpdaterAndWritesThePreferenceThrough)
{
    sim::SimPlatform sim;
    sim.setUpdaterCanCheck(false);
    sim.updater().setAutomaticallyChecksForUpdates(true);
    Updater& updater = Updater::shared(sim);
    EXPECT_FALSE(updater.canCheckForUpdates());
    EXPECT_TRUE(updater.automaticallyChecksForUpdates());
    // The install ID is made by the first feed request, not by starting the updater.
    EXPECT_FALSE(sim.userDefaults().object(kKey).has_value());

    QSignalSpy canCheck(&updater, &Updater::canCheckForUpdatesChanged);
    sim.setUpdaterCanCheck(true);
    sim.runPending();
    EXPECT_TRUE(updater.canCheckForUpdates());
    ASSERT_GE(canCheck.count(), 1);
    EXPECT_TRUE(canCheck.last().at(0).toBool());

    QSignalSpy automatic(&updater, &Updater::automaticallyChecksForUpdatesChanged);
    // The published value comes first, then the updater's own preference.
    bool serviceValueWhenPublished = true;
    QObject::connect(&updater, &Updater::automaticallyChecksForUpdatesChanged,
                     [&] { serviceValueWhenPublished = sim.updater().automaticallyChecksForUpdates(); });
    updater.setAutomaticallyChecksForUpdates(false);
    EXPECT_EQ(automatic.count(), 1);
    EXPECT_FALSE(updater.automaticallyChecksForUpdates());
    EXPECT_FALSE(sim.updater().automaticallyChecksForUpdates());
    EXPECT_TRUE(serviceValueWhenPublished);

    updater.checkForUpdates();
    EXPECT_EQ(sim.updateCheckCount(), 1);
}

}  // namespace
