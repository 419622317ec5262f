#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "ShortcutStoreFixtures.h"
#include "platform/common/Bookmarks.h"
#include "platform/common/Logging.h"
#include "platform/sim/SimPlatform.h"
#include "switcher/ShortcutStore.h"

using namespace tw;
using namespace tw::test;
using KeyMap = ShortcutStore::KeyMap;

namespace {

const QString kShortcuts = "tidewicket.shortcuts.v1";
const QString kKeys = "tidewicket.discovered.keys.v1";
const QString kSecondKeys = "tidewicket.discovered.secondkeys.v1";

using Keys = std::pair<std::optional<QString>, std::optional<QString>>;

QList<Keys> keysOf(const QList<AppShortcut>& list)
{
    QList<Keys> out;
    for (const AppShortcut& s : list)
        out.append({s.key, s.secondKey});
    return out;
}

QByteArray rawShortcut(const QString& name, const QJsonValue& key, const QJsonValue& secondKey)
{
    QJsonObject o = shortcut(name).toJson();
    o.remove("key");
    o.remove("secondKey");
    if (!key.isUndefined())
        o.insert("key", key);
    if (!secondKey.isUndefined())
        o.insert("secondKey", secondKey);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray array(const QList<QByteArray>& elements)
{
    return "[" + elements.join(",") + "]";
}

}  // namespace

// Stored records against what the store holds after loading, and what it sets aside.
TEST(ShortcutStoreTest, LoadingStoredRecords)
{
    const QJsonValue none(QJsonValue::Undefined);
    struct Case {
        const char* what;
        std::optional<QVariant> shortcuts, keys, secondKeys;
        QList<Keys> expectedShortcutKeys;
        KeyMap expectedKeys, expectedSecondKeys;
        QStringList unreadable;
    };
    const QList<Case> cases{
        {"nothing stored", {}, {}, {}, {}, {}, {}, {}},
        {"bindings load without a custom-shortcut record",
         {},
         mapRecord({{"org.a", "A"}, {"Editor", "e"}}),
         mapRecord({{"org.a", "b"}}),
         {},
         {{"org.a", "a"}, {"Editor", "e"}},
         {{"org.a", "b"}},
         {}},
        {"custom-shortcut keys are normalised",
         array({rawShortcut("one", "AB", "Cd"), rawShortcut("two", "  ", "x"), rawShortcut("three", none, "y"),
                rawShortcut("four", QString::fromUtf8(" \u00c9\n"), " "),
                rawShortcut("five", QString::fromUtf8("E\u0301X"), none)}),
         {},
         {},
         {{"a", "c"}, {{}, {}}, {{}, {}}, {QString::fromUtf8("\u00e9"), {}}, {QString::fromUtf8("e\u0301"), {}}},
         {},
         {},
         {}},
        {"key maps are normalised; second keys need a first key",
         QVariant(shortcutsRecord({})),
         mapRecord({{"org.a", " Q z"}, {"org.b", "  "}, {"Name", "n"}}),
         mapRecord({{"org.a", "W"}, {"org.b", "x"}, {"org.c", "y"}, {"Name", "m\n"}}),
         {},
         {{"org.a", "q"}, {"Name", "n"}},
         {{"org.a", "w"}, {"Name", "m"}},
         {}},
        {"unreadable custom shortcuts are set aside, bindings still load",
         QVariant(QByteArray("not json")),
         mapRecord({{"org.a", "a"}}),
         {},
         {},
         {{"org.a", "a"}},
         {},
         {kShortcuts}},
        {"one undecodable element fails the whole list",
         array({rawShortcut("good", "g", none), "{\"name\":\"no id\"}"}),
         {},
         {},
         {},
         {},
         {},
         {kShortcuts}},
        {"a record of another type is set aside", QVariant(QStringLiteral("[]")), {}, {}, {}, {}, {}, {kShortcuts}},
        {"a key map with a non-text value is set aside; its second keys go with it",
         {},
         QVariant(QByteArray("{\"org.a\":1}")),
         mapRecord({{"org.a", "b"}}),
         {},
         {},
         {},
         {kKeys}},
        {"unreadable second keys are set aside",
         {},
         mapRecord({{"org.a", "a"}}),
         QVariant(QByteArray("[1,2]")),
         {},
         {{"org.a", "a"}},
         {},
         {kSecondKeys}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SimPlatform sim;
        UserDefaults& defaults = sim.userDefaults();
        const std::pair<QString, std::optional<QVariant>> records[] = {
            {kShortcuts, c.shortcuts}, {kKeys, c.keys}, {kSecondKeys, c.secondKeys}};
        for (const auto& [key, value] : records)
            if (value)
                defaults.set(key, *value);

        LogCapture logs;
        ShortcutStore store(sim);
        EXPECT_EQ(keysOf(store.shortcuts()), c.expectedShortcutKeys);
        EXPECT_EQ(store.discoveredKeyMap(), c.expectedKeys);
        EXPECT_EQ(store.discoveredSecondKeyMap(), c.expectedSecondKeys);

        int errors = 0;
        for (const LogRecord& r : logs.records())
            errors += r.level == LogLevel::Error && r.category == "switcher";
        EXPECT_EQ(errors, c.unreadable.size());
        for (const auto& [key, value] : records) {
            const std::optional<QVariant> aside = defaults.object(key + ".unreadable");
            if (c.unreadable.contains(key)) {
                ASSERT_TRUE(aside) << key.toStdString();
                EXPECT_EQ(*aside, *value);
                EXPECT_TRUE(logs.contains(key + ".unreadable"));
            } else {
                EXPECT_FALSE(aside) << key.toStdString();
            }
        }

        // The next save writes all three records and leaves the set-aside copies alone.
        store.save();
        for (const auto& [key, value] : records) {
            EXPECT_TRUE(defaults.dataValue(key)) << key.toStdString();
            EXPECT_EQ(defaults.object(key + ".unreadable").has_value(), c.unreadable.contains(key));
        }
    }
}

TEST(ShortcutStoreTest, SaveWritesWhatTheNextLoadReads)
{
    sim::SimPlatform sim;
    {
        ShortcutStore store(sim);
        store.setShortcuts({shortcut("Editor", "e", "d", QString("org.ed")), shortcut("Notes")});
        store.setDiscoveredKeyMap({{"org.mail", "m"}, {QString::fromUtf8("Caf\u00e9"), "c"}});
        store.setDiscoveredSecondKeyMap({{"org.mail", "n"}});
        store.save();
    }
    const QJsonDocument keys = QJsonDocument::fromJson(*sim.userDefaults().dataValue(kKeys));
    EXPECT_EQ(keys.object().value("org.mail").toString(), "m");
    const QJsonDocument list = QJsonDocument::fromJson(*sim.userDefaults().dataValue(kShortcuts));
    ASSERT_EQ(list.array().size(), 2);
    EXPECT_EQ(list.array()[1].toObject().value("key"), QJsonValue(QJsonValue::Undefined));

    ShortcutStore reloaded(sim);
    EXPECT_EQ(reloaded.shortcuts(),
              (QList<AppShortcut>{shortcut("Editor", "e", "d", QString("org.ed")), shortcut("Notes")}));
    EXPECT_EQ(reloaded.discoveredKeyMap(), (KeyMap{{"org.mail", "m"}, {QString::fromUtf8("Caf\u00e9"), "c"}}));
    EXPECT_EQ(reloaded.discoveredSecondKeyMap(), (KeyMap{{"org.mail", "n"}}));
}

TEST(ShortcutStoreTest, MigratesLegacyBindingsToBundleIdentifiers)
{
    struct Case {
        const char* what;
        QList<DiscoveredApp> apps;
        KeyMap keys, secondKeys;
        KeyMap expectedKeys, expectedSecondKeys;
        int candidates;  // 0: nothing saved, logged or announced
    };
    const DiscoveredApp editor = app("Editor", QString("org.ed"));
    const QList<Case> cases{
        {"both keys move", {editor}, {{"Editor", "e"}}, {{"Editor", "d"}}, {{"org.ed", "e"}}, {{"org.ed", "d"}}, 1},
        {"the bundle identifier's first key wins; the name's second key moves when it has none",
         {editor},
         {{"Editor", "e"}, {"org.ed", "x"}},
         {{"Editor", "d"}},
         {{"org.ed", "x"}},
         {{"org.ed", "d"}},
         1},
        {"the bundle identifier keeps its own second key",
         {editor},
         {{"Editor", "e"}, {"org.ed", "x"}},
         {{"Editor", "d"}, {"org.ed", "y"}},
         {{"org.ed", "x"}},
         {{"org.ed", "y"}},
         1},
        {"an app whose bundle identifier is its name is no candidate",
         {app("same", QString("same"))},
         {{"same", "s"}},
         {},
         {{"same", "s"}},
         {},
         0},
        {"apps without a bundle identifier are no candidates",
         {app("Mail", {})},
         {{"Mail", "m"}},
         {},
         {{"Mail", "m"}},
         {},
         0},
        {"before the first scan there is nothing to migrate", {}, {{"Editor", "e"}}, {}, {{"Editor", "e"}}, {}, 0},
        {"the count is of candidates, not of moved entries",
         {editor, app("Mail", QString("org.mail")), app("Other", QString("org.other"))},
         {{"Editor", "e"}, {"Mail", "m"}, {"org.mail", "q"}},
         {{"Mail", "n"}},
         {{"org.ed", "e"}, {"org.mail", "q"}},
         {{"org.mail", "n"}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SimPlatform sim;
        ShortcutStore store(sim);
        store.setDiscoveredKeyMap(c.keys);
        store.setDiscoveredSecondKeyMap(c.secondKeys);
        QSignalSpy announced(&store, &ShortcutStore::objectWillChange);
        LogCapture logs;

        store.migrateLegacyDiscoveredBindings(c.apps);
        EXPECT_EQ(store.discoveredKeyMap(), c.expectedKeys);
        EXPECT_EQ(store.discoveredSecondKeyMap(), c.expectedSecondKeys);
        if (c.candidates == 0) {
            EXPECT_TRUE(logs.records().isEmpty());
            EXPECT_FALSE(sim.userDefaults().object(kKeys));
            EXPECT_EQ(announced.count(), 0);
        } else {
            EXPECT_EQ(logs.messages("switcher"),
                      QStringList{QString("migrated %1 legacy name-keyed discovered bindings to bundle identifiers")
                                      .arg(c.candidates)});
            EXPECT_EQ(*sim.userDefaults().dataValue(kKeys), mapRecord(c.expectedKeys));
            EXPECT_GE(announced.count(), 1);
        }
    }
}

TEST(ShortcutStoreTest, OrphanedBindings)
{
    sim::SimPlatform sim;
    ShortcutStore store(sim);
    store.setDiscoveredKeyMap(
        {{"org.ed", "e"}, {"Editor", "f"}, {"Mail", "m"}, {"zeta.app", "z"}, {"Alpha.app", "a"}, {"beta.app", "b"}});
    store.setDiscoveredSecondKeyMap({{"zeta.app", "y"}, {"org.ed", "x"}});

    // A legacy binding under the name of an installed application is not orphaned.
    const QList<DiscoveredApp> apps{app("Editor", QString("org.ed")), app("Mail", {})};
    using O = ShortcutStore::OrphanedBinding;
    EXPECT_EQ(store.orphanedBindings(apps),
              (QList<O>{{"Alpha.app", "a", {}}, {"beta.app", "b", {}}, {"zeta.app", "z", QString("y")}}));
    // Before the first scan every binding is orphaned.
    EXPECT_EQ(store.orphanedBindings({}).size(), 6);
}

TEST(ShortcutStoreTest, ResettingACustomShortcutClearsBindingsUnderItsNameAndBundleIdentifier)
{
    sim::SimPlatform sim;
    ShortcutStore store(sim);
    const AppShortcut editor = shortcut("Editor", "a", "b", QString("org.ed"));
    store.setShortcuts({editor, shortcut("Notes", "a", "c")});
    store.setDiscoveredKeyMap({{"org.ed", "e"}, {"Editor", "f"}, {"other", "o"}});
    store.setDiscoveredSecondKeyMap({{"org.ed", "x"}});
    QSignalSpy announced(&store, &ShortcutStore::objectWillChange);

    store.resetKeys(editor);
    EXPECT_EQ(keysOf(store.shortcuts()), (QList<Keys>{{{}, {}}, {"a", "c"}}));
    EXPECT_EQ(store.discoveredKeyMap(), (KeyMap{{"other", "o"}}));
    EXPECT_TRUE(store.discoveredSecondKeyMap().isEmpty());
    EXPECT_EQ(*sim.userDefaults().dataValue(kKeys), mapRecord({{"other", "o"}}));
    EXPECT_GE(announced.count(), 1);

    // A shortcut no longer in the list still clears the bindings.
    store.setDiscoveredKeyMap({{"Gone", "g"}});
    store.resetKeys(shortcut("Gone", "g"));
    EXPECT_TRUE(store.discoveredKeyMap().isEmpty());
    EXPECT_EQ(store.shortcuts().size(), 2);
}

TEST(ShortcutStoreTest, AddingAnApplication)
{
    sim::SimPlatform sim;
    const QString folder = sim.root() + "/picked";
    QDir().mkpath(folder);
    auto write = [&](const QString& file, const QByteArray& body) {
        QFile f(folder + "/" + file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body);
        return folder + "/" + file;
    };
    const QString sevenZip =
        write("org.example.SevenZip.desktop", "[Desktop Entry]\nType=Application\nName=7zip Manager\n");
    const QString zed = write("zed.desktop", "[Desktop Entry]\nType=Application\nName=Zed\n");
    const QString garbage = write("Odd Tool.desktop", "not an entry\n\x01");

    ShortcutStore store(sim);
    store.setDiscoveredKeyMap({{"org.other", "q"}});

    sim.answerNextOpenPanel({sevenZip});
    store.addApp();
    ASSERT_EQ(sim.shownOpenPanels().size(), 1);
    EXPECT_EQ(sim.shownOpenPanels()[0].title, "Choose an app");
    EXPECT_EQ(sim.shownOpenPanels()[0].kind, OpenPanelConfig::Kind::Applications);
    EXPECT_FALSE(sim.shownOpenPanels()[0].multipleSelection);
    ASSERT_EQ(store.shortcuts().size(), 1);
    const AppShortcut added = store.shortcuts()[0];
    EXPECT_EQ(added.name, "7zip Manager");
    EXPECT_EQ(added.bundleIdentifier, QString("org.example.SevenZip"));
    EXPECT_EQ(added.key, QString("z"));  // digits and spaces are passed over
    EXPECT_EQ(added.secondKey, std::nullopt);
    ASSERT_TRUE(Bookmarks::resolve(added.appBookmarkData));
    EXPECT_EQ(Bookmarks::resolve(added.appBookmarkData)->path, sevenZip);
    EXPECT_TRUE(sim.userDefaults().dataValue(kShortcuts));

    // Its letter is taken, so it gets no key; adding the same app again gives a second shortcut.
    sim.answerNextOpenPanel({zed});
    store.addApp();
    sim.answerNextOpenPanel({sevenZip});
    store.addApp();
    ASSERT_EQ(store.shortcuts().size(), 3);
    EXPECT_EQ(store.shortcuts()[1].key, std::nullopt);
    EXPECT_EQ(store.shortcuts()[2].key, std::nullopt);
    EXPECT_NE(store.shortcuts()[2].id, added.id);

    // A file that is no desktop entry is named by its file name and has no bundle identifier.
    sim.answerNextOpenPanel({garbage});
    store.addApp();
    ASSERT_EQ(store.shortcuts().size(), 4);
    EXPECT_EQ(store.shortcuts()[3].name, "Odd Tool");
    EXPECT_EQ(store.shortcuts()[3].bundleIdentifier, std::nullopt);
    EXPECT_EQ(store.shortcuts()[3].key, QString("o"));

    // A FIFO carrying the extension is not opened (that would block): named by its file name.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/Pipe.desktop").constData(), 0600), 0);
    sim.answerNextOpenPanel({folder + "/Pipe.desktop"});
    store.addApp();
    ASSERT_EQ(store.shortcuts().size(), 5);
    EXPECT_EQ(store.shortcuts()[4].name, "Pipe");
    EXPECT_EQ(store.shortcuts()[4].bundleIdentifier, std::nullopt);

    // Cancelled, or no bookmark can be made: nothing is added.
    sim.answerNextOpenPanel({});
    store.addApp();
    sim.answerNextOpenPanel({folder + "/vanished.desktop"});
    store.addApp();
    EXPECT_EQ(store.shortcuts().size(), 5);
}

TEST(ShortcutStoreTest, KeyTexts)
{
    struct Case {
        QString text;
        std::optional<QString> firstCharacter, normalized, firstLetter;
    };
    const QString flag = QString::fromUtf8("\U0001F1E9\U0001F1EA");
    const QList<Case> cases{
        {"", {}, {}, {}},
        {"  ", " ", {}, {}},
        {"Safari", "S", "s", "s"},
        {" Mail\n", " ", "m", "m"},
        {"7zip", "7", "7", "z"},
        {"1 2 3", "1", "1", {}},
        {flag + "x", flag, flag, "x"},
        {QString::fromUtf8("E\u0301cole"), QString::fromUtf8("E\u0301"), QString::fromUtf8("e\u0301"),
         QString::fromUtf8("e\u0301")},
        {QString::fromUtf8("\u00c5ngstr\u00f6m"), QString::fromUtf8("\u00c5"), QString::fromUtf8("\u00e5"),
         QString::fromUtf8("\u00e5")},
        // Alphabetic although not in a letter category: a circled letter, a letter number.
        {QString::fromUtf8("\u24ccidget"), QString::fromUtf8("\u24cc"), QString::fromUtf8("\u24e6"),
         QString::fromUtf8("\u24e6")},
        {QString::fromUtf8("-\u216b Suite"), "-", "-", QString::fromUtf8("\u217b")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ShortcutStore::firstCharacter(c.text), c.firstCharacter);
        EXPECT_EQ(ShortcutStore::normalizedKey(c.text), c.normalized);
        EXPECT_EQ(ShortcutStore::firstLetter(c.text), c.firstLetter);
    }
    EXPECT_EQ(ShortcutStore::normalizedKey(std::nullopt), std::nullopt);
    EXPECT_EQ(ShortcutStore::normalizedKeyMap({{"a", "Xy"}, {"b", " "}, {"c", ""}}), (KeyMap{{"a", "x"}}));
    EXPECT_EQ(ShortcutStore::removingKeys({{QString::fromUtf8("Cafe\u0301"), "c"}, {"x", "x"}},
                                          {QString::fromUtf8("Caf\u00e9")}),
              (KeyMap{{"x", "x"}}));
}
