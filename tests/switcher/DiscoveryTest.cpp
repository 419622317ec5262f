#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "TestSupport.h"
#include "platform/common/Logging.h"
#include "platform/sim/SimPlatform.h"
#include "switcher/AppDiscoveryStore.h"

using namespace tw;

namespace {

using test::writeFile;

QByteArray entry(const QString& name, const QString& extra = {})
{
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nExec=/usr/bin/true\n");
    if (!name.isEmpty())
        text += QStringLiteral("Name=%1\n").arg(name);
    return (text + extra).toUtf8();
}

const QByteArray kGarbage = "this is not a desktop entry\n\x01\x02\x03\n";

class DiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        user = sim.root() + QStringLiteral("/home/.local/share/applications");
        system = sim.root() + QStringLiteral("/usr/share/applications");
        QDir().mkpath(user);
        QDir().mkpath(system);
        sim.setApplicationFolders({user, system});
    }

    sim::SimPlatform sim;
    QString user;
    QString system;
};

}  // namespace

// One tree with every rule of the scan: root order and de-duplication, one sub-folder level,
// symlinks, hidden files, exact extension, entries a user never sees, unreadable files, names.
TEST_F(DiscoveryTest, ScanOfAFixtureTree)
{
    const QString outside = sim.root() + QStringLiteral("/elsewhere");
    // User's folder.
    writeFile(user + "/org.example.Editor.desktop", entry("Editor"));
    writeFile(user + "/org.example.Viewer.desktop", entry("Viewer", "NoDisplay=true\n"));
    writeFile(user + "/org.example.Gone.desktop", entry("Gone", "Hidden=true\n"));
    writeFile(user + "/.org.example.Secret.desktop", entry("Secret"));
    writeFile(user + "/Shout.DESKTOP", entry("Shout"));
    writeFile(user + "/broken.desktop", kGarbage);
    writeFile(user + "/noname.desktop", entry(QString()));
    writeFile(user + "/tools/calc.desktop", entry("Calculator"));
    writeFile(user + "/tools/deeper/deep.desktop", entry("Deep"));
    writeFile(outside + "/linked/linked-app.desktop", entry("Linked"));
    writeFile(outside + "/alias-target.desktop", entry("Alias"));
    ASSERT_TRUE(QFile::link(outside + "/linked", user + "/linked"));
    ASSERT_TRUE(QFile::link(outside + "/alias-target.desktop", user + "/alias.desktop"));
    // System folder.
    writeFile(system + "/org.example.Editor.desktop", entry("Editor System"));
    writeFile(system + "/org.example.Viewer.desktop", entry("Viewer"));
    writeFile(system + "/org.example.Gone.desktop", entry("Gone"));
    writeFile(system + "/org.example.Mail.desktop", entry("mail"));
    writeFile(system + "/alpha.desktop", entry("alpha"));
    writeFile(system + "/Zeta.desktop", entry("Zeta"));
    writeFile(system + "/link.desktop", "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.org\n");
    writeFile(system + "/nodisplay.desktop", entry("No Display", "NoDisplay=true\n"));
    writeFile(system + "/elsewhere-only.desktop", entry("Elsewhere", "OnlyShowIn=NoSuchDesktop;\n"));
    writeFile(system + "/broken.desktop", kGarbage);
    writeFile(system + "/tools-calc.desktop", entry("Calculator System"));
    writeFile(system + "/pkg-player.desktop", entry("Player Top"));
    writeFile(system + "/pkg/player.desktop", entry("Player Sub"));

    AppDiscoveryStore store(sim);
    const QList<DiscoveredApp> apps = store.scan();

    QStringList names;
    for (const DiscoveredApp& app : apps)
        names << app.name;
    EXPECT_EQ(names, (QStringList{"Alias", "alpha", "broken", "broken", "Calculator", "Editor", "mail", "noname",
                                  "Player Top", "Zeta"}));

    struct Expected {
        QString id;
        std::optional<QString> bundleIdentifier;
        QString url;
    };
    const QList<Expected> expected{
        {"alias", QString("alias"), user + "/alias.desktop"},
        {"alpha", QString("alpha"), system + "/alpha.desktop"},
        {user + "/broken.desktop", std::nullopt, user + "/broken.desktop"},
        {system + "/broken.desktop", std::nullopt, system + "/broken.desktop"},
        {"tools-calc", QString("tools-calc"), user + "/tools/calc.desktop"},
        {"org.example.Editor", QString("org.example.Editor"), user + "/org.example.Editor.desktop"},
        {"org.example.Mail", QString("org.example.Mail"), system + "/org.example.Mail.desktop"},
        {"noname", QString("noname"), user + "/noname.desktop"},
        {"pkg-player", QString("pkg-player"), system + "/pkg-player.desktop"},
        {"Zeta", QString("Zeta"), system + "/Zeta.desktop"},
    };
    for (const Expected& e : expected) {
        auto it = std::find_if(apps.begin(), apps.end(), [&](const DiscoveredApp& a) { return a.id == e.id; });
        ASSERT_NE(it, apps.end()) << e.id.toStdString();
        EXPECT_EQ(it->bundleIdentifier, e.bundleIdentifier) << e.id.toStdString();
        EXPECT_EQ(it->url, e.url) << e.id.toStdString();
    }
}

// Opening a FIFO blocks until someone writes to it; the scan lists it by its path instead.
TEST_F(DiscoveryTest, AFifoCarryingTheExtensionIsListedUnopened)
{
    writeFile(user + "/real.desktop", entry("Real"));
    const QString pipe = user + "/pipe.desktop";
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    AppDiscoveryStore store(sim);
    const QList<DiscoveredApp> apps = store.scan();
    ASSERT_EQ(apps.size(), 2);
    EXPECT_EQ(apps[0].id, pipe);
    EXPECT_EQ(apps[0].name, "pipe");
    EXPECT_EQ(apps[0].bundleIdentifier, std::nullopt);
    EXPECT_EQ(apps[1].id, "real");
}

TEST_F(DiscoveryTest, AppsInListsOneFolderWithoutLeavingEntriesOut)
{
    writeFile(user + "/b.desktop", entry("B", "NoDisplay=true\n"));
    writeFile(user + "/a.desktop", entry("A"));
    writeFile(user + "/sub/c.desktop", entry("C"));
    writeFile(user + "/notes.txt", "x");

    AppDiscoveryStore store(sim);
    const QList<DiscoveredApp> apps = store.appsIn(user);
    ASSERT_EQ(apps.size(), 2);
    EXPECT_EQ(apps[0].id, "a");
    EXPECT_EQ(apps[1].id, "b");
    EXPECT_TRUE(store.appsIn(user + "/missing").isEmpty());
}

// Equality and hashing go by id alone.
TEST(DiscoveredAppTest, IdentityIsTheId)
{
    const DiscoveredApp a{"org.example.A", "A", QString("org.example.A"), "/x/a.desktop"};
    const DiscoveredApp b{"org.example.A", "Other", std::nullopt, "/y/a.desktop"};
    const DiscoveredApp c{"org.example.C", "A", QString("org.example.A"), "/x/a.desktop"};
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(a, c);
    // Canonically equivalent ids are one id.
    const DiscoveredApp composed{QString::fromUtf8("Caf\u00e9"), "", std::nullopt, ""};
    const DiscoveredApp decomposed{QString::fromUtf8("Cafe\u0301"), "", std::nullopt, ""};
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(qHash(composed), qHash(decomposed));
}

// Requests while a scan runs are dropped; the result is published once, with the time from the
// request (the wait for the queue included) in the log line.
TEST_F(DiscoveryTest, OneScanAtATime)
{
    writeFile(system + "/first.desktop", entry("First"));
    LogCapture logs;
    AppDiscoveryStore store(sim);
    QSignalSpy published(&store, &AppDiscoveryStore::appsChanged);

    sim.setHoldBackground(true);
    EXPECT_FALSE(store.refreshInFlight());
    store.refresh();
    EXPECT_TRUE(store.refreshInFlight());
    store.refresh();
    store.refresh();
    EXPECT_EQ(sim.pendingBackgroundCount(), 1);

    sim.advance(0.25);
    EXPECT_EQ(published.count(), 0);
    EXPECT_TRUE(store.apps().isEmpty());

    sim.releaseBackground();
    sim.runPending();
    EXPECT_EQ(published.count(), 1);
    EXPECT_FALSE(store.refreshInFlight());
    ASSERT_EQ(store.apps().size(), 1);
    EXPECT_EQ(store.apps()[0].name, "First");
    EXPECT_EQ(logs.messages("switcher"), QStringList{"discovery: refreshed 1 apps in 250 ms (background)"});

    // The next request after the folders were reported changed sees what changed meanwhile.
    writeFile(system + "/second.desktop", entry("Second"));
    sim.applicationFoldersChanged();
    sim.releaseBackground();
    sim.runPending();
    store.refresh();
    EXPECT_EQ(sim.pendingBackgroundCount(), 1);
    sim.releaseBackground();
    sim.runPending();
    EXPECT_EQ(published.count(), 2);
    EXPECT_EQ(store.apps().size(), 2);
    // Fast roots are not reported.
    EXPECT_FALSE(logs.contains("discovery: scanning"));
}

// The folders are read once and again only when the platform reports them changed: refreshes and
// lookups in between read no entry, and the rebuilt index replaces the old one whole.
TEST_F(DiscoveryTest, EntriesFollowTheReportedChangesWithoutRescans)
{
    writeFile(system + "/a.desktop", entry("A"));
    writeFile(system + "/b.desktop", entry("B"));
    AppDiscoveryStore store(sim);
    DesktopEntryIndex& index = sim.desktopEntryIndex();
    QSignalSpy indexChanged(&index, &DesktopEntryIndex::changed);
    auto publishedNames = [&] {
        store.refresh();
        sim.releaseBackground();
        sim.runPending();
        QStringList names;
        for (const DiscoveredApp& app : store.apps())
            names << app.name;
        return names;
    };
    EXPECT_EQ(publishedNames(), (QStringList{"A", "B"}));

    writeFile(system + "/c.desktop", entry("C"));
    ASSERT_TRUE(QFile::remove(system + "/a.desktop"));
    const quint64 reads = sim.desktopEntries().readCount();
    EXPECT_EQ(publishedNames(), (QStringList{"A", "B"}));
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(sim.workspace().urlForApplication("a"));
    EXPECT_FALSE(sim.workspace().urlForApplication("c"));
    EXPECT_EQ(sim.desktopEntries().readCount(), reads);
    EXPECT_EQ(indexChanged.count(), 0);

    sim.setHoldBackground(true);
    sim.applicationFoldersChanged();
    sim.applicationFoldersChanged();  // folded into the one build
    EXPECT_EQ(sim.pendingBackgroundCount(), 1);
    // Readers keep the old index while the new one is built.
    EXPECT_TRUE(sim.workspace().urlForApplication("a"));
    sim.releaseBackground();
    sim.runPending();
    EXPECT_EQ(indexChanged.count(), 1);
    EXPECT_EQ(sim.desktopEntries().readCount(), reads + 2);
    EXPECT_EQ(sim.workspace().urlForApplication("c"), system + "/c.desktop");
    EXPECT_FALSE(sim.workspace().urlForApplication("a"));
    // The published list follows the index by itself.
    QSignalSpy published(&store, &AppDiscoveryStore::appsChanged);
    sim.releaseBackground();
    sim.runPending();
    EXPECT_EQ(published.count(), 1);
    ASSERT_EQ(store.apps().size(), 2);
    EXPECT_EQ(store.apps()[1].name, "C");
}

// The program's first refresh may read the index just before a reported change lands: the change
// is published after it.
TEST_F(DiscoveryTest, AChangeLandingDuringTheFirstRefreshIsPublishedAfterIt)
{
    writeFile(system + "/a.desktop", entry("A"));
    AppDiscoveryStore store(sim);
    ASSERT_TRUE(sim.desktopEntryIndex().current());
    writeFile(system + "/b.desktop", entry("B"));
    sim.setHoldBackground(true);
    sim.applicationFoldersChanged();
    store.refresh();
    for (int i = 0; i < 3; ++i) {
        sim.releaseBackground();
        sim.runPending();
    }
    EXPECT_EQ(store.apps().size(), 2);
}

TEST_F(DiscoveryTest, NoRootPublishesAnEmptyList)
{
    sim.setApplicationFolders({sim.root() + "/none/applications", sim.root() + "/neither/applications"});
    LogCapture logs;
    AppDiscoveryStore store(sim);
    QSignalSpy published(&store, &AppDiscoveryStore::appsChanged);
    store.refresh();
    sim.releaseBackground();
    sim.runPending();
    EXPECT_EQ(published.count(), 1);
    EXPECT_TRUE(store.apps().isEmpty());
    EXPECT_TRUE(logs.contains("discovery: refreshed 0 apps in 0 ms (background)"));
}

TEST_F(DiscoveryTest, SharedInstanceIsOnePerPlatform)
{
    AppDiscoveryStore& a = AppDiscoveryStore::shared(sim);
    EXPECT_EQ(&a, &AppDiscoveryStore::shared(sim));
    EXPECT_TRUE(a.apps().isEmpty());
    EXPECT_FALSE(a.refreshInFlight());
}
