#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/SettingsStore.h"
#include "platform/common/Logging.h"
#include "platform/sim/SimPlatform.h"

using namespace tw;

namespace {

const QString kPrefix = QStringLiteral("tidewicket.settings.");

QByteArray presetJson(const char* members)
{
    return QByteArray(R"([{"id": "6B1A2F3C-0000-4000-8000-A11F00000002", "name": "Half")") + members + "}]";
}

}  // namespace

// One table: what the defaults domain holds under a key, and what the store loads from it.
TEST(SettingsStoreLoad, ReadRules)
{
    using Check = std::function<void(const SettingsStore&)>;
    struct Case {
        const char* key;  // after "tidewicket.settings."
        QVariant stored;
        Check check;
    };
    const QByteArray bookmark("bookmark-bytes");
    const WindowSizePreset half{QUuid::fromString(QStringLiteral("6B1A2F3C-0000-4000-8000-A11F00000002")), "Half",
                                "0.5", "1", std::nullopt};
    const QList<Case> cases = {
        // strict boolean
        {"dim.enabled", false, [](auto& s) { EXPECT_FALSE(s.dimMenuBarEnabled()); }},
        {"dim.enabled", qlonglong(0), [](auto& s) { EXPECT_FALSE(s.dimMenuBarEnabled()); }},
        {"dim.enabled", qlonglong(2), [](auto& s) { EXPECT_TRUE(s.dimMenuBarEnabled()); }},
        {"dim.enabled", "NO", [](auto& s) { EXPECT_TRUE(s.dimMenuBarEnabled()); }},
        {"focus.otherscreens.full", qlonglong(1), [](auto& s) { EXPECT_TRUE(s.focusDimOtherScreensFully()); }},
        {"focus.otherscreens.full", "YES", [](auto& s) { EXPECT_FALSE(s.focusDimOtherScreensFully()); }},
        {"lidsleep.enabled", 0.0, [](auto& s) { EXPECT_FALSE(s.sleepOnLidCloseEnabled()); }},
        // lenient boolean
        {"focus.blackbackground", qlonglong(2), [](auto& s) { EXPECT_TRUE(s.focusDimBlackBackground()); }},
        {"focus.blackbackground", "YES", [](auto& s) { EXPECT_TRUE(s.focusDimBlackBackground()); }},
        {"focus.blackbackground", "true", [](auto& s) { EXPECT_TRUE(s.focusDimBlackBackground()); }},
        {"focus.blackbackground", "7", [](auto& s) { EXPECT_TRUE(s.focusDimBlackBackground()); }},
        {"focus.blackbackground", "no", [](auto& s) { EXPECT_FALSE(s.focusDimBlackBackground()); }},
        {"focus.blackbackground", 0.25, [](auto& s) { EXPECT_TRUE(s.focusDimBlackBackground()); }},
        {"focus.blackbackground", QByteArray("1"), [](auto& s) { EXPECT_FALSE(s.focusDimBlackBackground()); }},
        // numbers
        {"dim.opacity", 0.75, [](auto& s) { EXPECT_EQ(s.dimMenuBarOpacity(), 0.75); }},
        {"dim.opacity", qlonglong(1), [](auto& s) { EXPECT_EQ(s.dimMenuBarOpacity(), 1.0); }},
        {"dim.opacity", "0.9", [](auto& s) { EXPECT_EQ(s.dimMenuBarOpacity(), 0.4); }},
        {"focus.darken", true, [](auto& s) { EXPECT_EQ(s.focusDimWallpaperDarkening(), 0.1); }},
        {"inactive.threshold.hours", qlonglong(12), [](auto& s) { EXPECT_EQ(s.inactiveThresholdHours(), 12.0); }},
        // integer
        {"wallpaper.rotation.hours", qlonglong(6), [](auto& s) { EXPECT_EQ(s.wallpaperRotationHours(), 6); }},
        {"wallpaper.rotation.hours", -2.9, [](auto& s) { EXPECT_EQ(s.wallpaperRotationHours(), -2); }},
        {"wallpaper.rotation.hours", "24", [](auto& s) { EXPECT_EQ(s.wallpaperRotationHours(), 24); }},
        {"wallpaper.rotation.hours", "abc", [](auto& s) { EXPECT_EQ(s.wallpaperRotationHours(), 0); }},
        {"wallpaper.rotation.hours", std::numeric_limits<double>::infinity(),
         [](auto& s) { EXPECT_EQ(s.wallpaperRotationHours(), 0); }},
        {"wallpaper.rotation.hours", 1e300, [](auto& s) { EXPECT_EQ(s.wallpaperRotationHours(), 0); }},
        // data, data map, data lists
        {"focus.image.bookmark", bookmark, [&](auto& s) { EXPECT_EQ(s.focusDimBackgroundImageBookmark(), bookmark); }},
        {"focus.image.bookmark", "text", [](auto& s) { EXPECT_FALSE(s.focusDimBackgroundImageBookmark()); }},
        {"focus.image.perscreen.bookmarks", QVariantMap{{"A", bookmark}},
         [&](auto& s) {
             EXPECT_EQ(s.focusDimPerScreenImageBookmarks(), (QMap<QString, QByteArray>{{"A", bookmark}}));
         }},
        {"focus.image.perscreen.bookmarks", QVariantMap{{"A", bookmark}, {"B", "x"}},
         [&](auto& s) {
             EXPECT_EQ(s.focusDimPerScreenImageBookmarks(), (QMap<QString, QByteArray>{{"A", bookmark}}));
         }},
        {"wallpaper.history", QVariantList{bookmark, QByteArray("b")},
         [&](auto& s) {
             EXPECT_EQ(s.wallpaperHistoryBookmarks(), (QList<QByteArray>{bookmark, "b"}));
         }},
        {"wallpaper.history", QVariantList{bookmark, QByteArray("b"), "c"},
         [&](auto& s) {
             EXPECT_EQ(s.wallpaperHistoryBookmarks(), (QList<QByteArray>{bookmark, "b"}));
         }},
        {"wallpaper.rotation.bookmarks", bookmark,
         [](auto& s) { EXPECT_TRUE(s.wallpaperRotationBookmarks().isEmpty()); }},
        // text sets
        {"focus.excluded.apps", QVariantList{"b", "a", "a"},
         [](auto& s) {
             EXPECT_EQ(s.focusDimExcludedApps().sorted(), (QStringList{"a", "b"}));
         }},
        {"focus.excluded.apps", QVariantList{"a", qlonglong(1)},
         [](auto& s) { EXPECT_EQ(s.focusDimExcludedApps().sorted(), QStringList{"a"}); }},
        {"inactive.excluded.apps", QVariantList{QString::fromUtf8("Caf\u00e9"), QString::fromUtf8("Cafe\u0301")},
         [](auto& s) { EXPECT_EQ(s.inactiveAppsExcluded().size(), 1); }},
        // text
        {"focus.quickdim.app", "org.example.Mail", [](auto& s) { EXPECT_EQ(s.quickDimAppID(), "org.example.Mail"); }},
        {"focus.quickdim.app", qlonglong(42), [](auto& s) { EXPECT_EQ(s.quickDimAppID(), "42"); }},
        {"focus.quickdim.app", QVariantList{"x"}, [](auto& s) { EXPECT_FALSE(s.quickDimAppID()); }},
        // style
        {"menubar.iconStyle", "line", [](auto& s) { EXPECT_EQ(s.menuBarIconStyle(), MenuBarIconStyle::Line); }},
        {"menubar.iconStyle", "Line", [](auto& s) { EXPECT_EQ(s.menuBarIconStyle(), MenuBarIconStyle::Windows); }},
        // hotkeys
        {"hotkey.app", QByteArray(R"({"keyCode": 0, "modifiers": 4096})"),
         [](auto& s) {
             EXPECT_EQ(s.appSwitcherHotKey(), (HotKeyConfig{0, 4096}));
         }},
        {"hotkey.app", QByteArray(R"({"keyCode": 0})"), [](auto& s) { EXPECT_FALSE(s.appSwitcherHotKey()); }},
        {"hotkey.snapright", QString(R"({"keyCode": 0, "modifiers": 4096})"),
         [](auto& s) { EXPECT_FALSE(s.snapRightHotKey()); }},
        // presets
        {"window.sizes", QByteArray("[]"), [](auto& s) { EXPECT_TRUE(s.windowSizePresets().isEmpty()); }},
        {"window.sizes", presetJson(R"(, "spec": "0.5 x 1")"),
         [&](auto& s) { EXPECT_EQ(s.windowSizePresets(), QList<WindowSizePreset>{half}); }},
        {"window.sizes", QByteArray(R"([{"id": "6B1A2F3C-0000-4000-8000-A11F00000002"}])"),
         [](auto& s) { EXPECT_EQ(s.windowSizePresets(), QList<WindowSizePreset>{WindowSizePreset::full()}); }},
        {"window.sizes", QByteArray("garbage"),
         [](auto& s) { EXPECT_EQ(s.windowSizePresets(), QList<WindowSizePreset>{WindowSizePreset::full()}); }},
        {"window.sizes", QString("[]"),
         [](auto& s) { EXPECT_EQ(s.windowSizePresets(), QList<WindowSizePreset>{WindowSizePreset::full()}); }},
    };
    for (const auto& c : cases) {
        sim::SimPlatform sim;
        ASSERT_TRUE(sim.userDefaults().set(kPrefix + c.key, c.stored)) << c.key;
        SettingsStore store(sim);
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored.toString().toStdString());
        c.check(store);
    }
}

// A record with an element that cannot be read keeps its other elements, and the record as it was is
// kept under "<key>.unreadable" (with an error line) before a save writes the readable part over it.
TEST(SettingsStoreLoad, PartlyReadableRecordsAreKeptAside)
{
    const QByteArray good = presetJson(R"(, "spec": "0.5 x 1")");
    const QByteArray mixed = QByteArray(good).insert(good.size() - 1, R"(, {"name": "no id"})");
    const struct {
        const char* key;
        QVariant stored;
        std::function<void(const SettingsStore&)> check;
    } cases[] = {
        {"window.sizes", mixed, [](auto& s) { EXPECT_EQ(s.windowSizePresets().size(), 1); }},
        {"window.sizes", QByteArray("garbage"),
         [](auto& s) { EXPECT_EQ(s.windowSizePresets(), QList<WindowSizePreset>{WindowSizePreset::full()}); }},
        {"wallpaper.rotation.bookmarks", QVariantList{QByteArray("a"), qlonglong(2)},
         [](auto& s) { EXPECT_EQ(s.wallpaperRotationBookmarks(), QList<QByteArray>{"a"}); }},
        {"inactive.excluded.apps", QVariantList{"x", QVariantMap{}},
         [](auto& s) { EXPECT_EQ(s.inactiveAppsExcluded().sorted(), QStringList{"x"}); }},
        {"focus.excluded.apps", QStringLiteral("x"), [](auto& s) { EXPECT_TRUE(s.focusDimExcludedApps().isEmpty()); }},
        // A hotkey that does not decode is the default for this run; the save removes the key.
        {"hotkey.app", QByteArray(R"({"keyCode": 0})"), [](auto& s) { EXPECT_FALSE(s.appSwitcherHotKey()); }},
        {"hotkey.snapright", QString(R"({"keyCode": 0, "modifiers": 4096})"),
         [](auto& s) { EXPECT_FALSE(s.snapRightHotKey()); }},
        {"hotkey.windows", QByteArray("{"), [](auto& s) { EXPECT_FALSE(s.windowsSwitcherHotKey()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        sim::SimPlatform sim;
        UserDefaults& d = sim.userDefaults();
        const QString key = kPrefix + c.key;
        ASSERT_TRUE(d.set(key, c.stored));
        LogCapture log;
        SettingsStore store(sim);
        c.check(store);
        EXPECT_EQ(d.object(key + ".unreadable"), c.stored);
        EXPECT_TRUE(log.contains("the stored record \"" + key + "\" cannot be read in full; its data is kept under \"" +
                                 key + ".unreadable\""))
            << qPrintable(log.lines().join('\n'));
        store.setFocusDimEnabled(false);  // a save writes the readable part; the aside stays
        sim.runPending();
        EXPECT_NE(d.object(key), c.stored);
        EXPECT_EQ(d.object(key + ".unreadable"), c.stored);
    }
    // Readable records set nothing aside.
    sim::SimPlatform sim;
    sim.userDefaults().set(kPrefix + "window.sizes", good);
    sim.userDefaults().set(kPrefix + "hotkey.app", QByteArray(R"({"keyCode": 0, "modifiers": 4096})"));
    SettingsStore store(sim);
    EXPECT_FALSE(sim.userDefaults().object(kPrefix + "window.sizes.unreadable"));
    EXPECT_FALSE(sim.userDefaults().object(kPrefix + "hotkey.app.unreadable"));
}

TEST(SettingsStoreLoad, EmptyDomainGivesDefaults)
{
    sim::SimPlatform sim;
    SettingsStore& s = SettingsStore::shared(sim);
    EXPECT_TRUE(s.isLoaded());
    EXPECT_TRUE(s.dimMenuBarEnabled());
    EXPECT_EQ(s.dimMenuBarOpacity(), 0.4);
    EXPECT_TRUE(s.focusDimEnabled());
    EXPECT_EQ(s.focusDimWallpaperDarkening(), 0.1);
    EXPECT_FALSE(s.focusDimBackgroundImageBookmark());
    EXPECT_EQ(s.wallpaperRotationHours(), 0);
    EXPECT_FALSE(s.focusDimOtherScreensFully());
    EXPECT_FALSE(s.focusDimBlackBackground());
    EXPECT_FALSE(s.quickDimAppID());
    EXPECT_EQ(s.inactiveThresholdHours(), 48.0);
    EXPECT_TRUE(s.sleepOnLidCloseEnabled());
    EXPECT_EQ(s.menuBarIconStyle(), MenuBarIconStyle::Windows);
    EXPECT_FALSE(s.appSwitcherHotKey());
    EXPECT_EQ(s.windowSizePresets(), QList<WindowSizePreset>{WindowSizePreset::full()});
    // Loading writes nothing.
    EXPECT_TRUE(sim.userDefaults().dictionaryRepresentation().isEmpty());
    EXPECT_EQ(&SettingsStore::shared(sim), &s);
}

TEST(SettingsStoreLoad, RemovesObsoleteKeys)
{
    sim::SimPlatform sim;
    for (const QString& key : SettingsStore::obsoleteKeys())
        sim.userDefaults().set(key, QStringLiteral("old"));
    sim.userDefaults().set(kPrefix + "dim.opacity", 0.3);
    SettingsStore store(sim);
    for (const QString& key : SettingsStore::obsoleteKeys())
        EXPECT_FALSE(sim.userDefaults().object(key)) << key.toStdString();
    EXPECT_EQ(sim.userDefaults().object(kPrefix + "dim.opacity"), QVariant(0.3));
}

TEST(SettingsStoreSave, FirstSaveWritesEveryKeyAndRemovesAbsentOnes)
{
    sim::SimPlatform sim;
    UserDefaults& d = sim.userDefaults();
    // Values that are absent in the store must go from the domain at the first save.
    d.set(kPrefix + "hotkey.app", QByteArray("not a hotkey"));
    d.set(kPrefix + "focus.image.bookmark", QString("not data"));
    d.set(kPrefix + "focus.excluded.apps", QVariantList{"b", "a", "a"});
    SettingsStore store(sim);
    QStringList changed;
    QObject::connect(&d, &UserDefaults::changed, [&](const QString& key) { changed << key; });
    sim.runPending();
    changed.clear();

    store.setFocusDimEnabled(store.focusDimEnabled());  // the same value still saves everything
    sim.runPending();
    const QVariantMap all = d.dictionaryRepresentation();
    // Every key is written; removing one that is not there changes nothing and tells no one.
    QStringList touched;
    for (const QString& key : SettingsStore::allKeys())
        if (all.contains(key) || key == kPrefix + "hotkey.app" || key == kPrefix + "focus.image.bookmark")
            touched << key;
    EXPECT_EQ(changed, touched);

    // 16 settings, and the hotkey that did not decode kept aside.
    EXPECT_EQ(all.size(), 17);
    EXPECT_EQ(all.value(kPrefix + "hotkey.app.unreadable"), QVariant(QByteArray("not a hotkey")));
    for (const char* removed : {"focus.image.bookmark", "focus.quickdim.app", "hotkey.app", "hotkey.windows",
                                "hotkey.quickdim", "hotkey.clearinactivescreens", "hotkey.movenextscreen",
                                "hotkey.insertdate", "hotkey.snapleft", "hotkey.snapright"})
        EXPECT_FALSE(all.contains(kPrefix + removed)) << removed;
    EXPECT_EQ(all.value(kPrefix + "dim.enabled").metaType().id(), QMetaType::Bool);
    EXPECT_EQ(all.value(kPrefix + "dim.opacity").metaType().id(), QMetaType::Double);
    EXPECT_EQ(all.value(kPrefix + "wallpaper.rotation.hours").metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(all.value(kPrefix + "focus.image.perscreen.bookmarks"), QVariant(QVariantMap{}));
    EXPECT_EQ(all.value(kPrefix + "wallpaper.history"), QVariant(QVariantList{}));
    EXPECT_EQ(all.value(kPrefix + "focus.excluded.apps"), QVariant(QVariantList{"a", "b"}));
    EXPECT_EQ(all.value(kPrefix + "menubar.iconStyle"), QVariant(QStringLiteral("windows")));
    const auto presets = WindowSizePreset::decodeList(all.value(kPrefix + "window.sizes").toByteArray());
    EXPECT_EQ(presets, QList<WindowSizePreset>{WindowSizePreset::full()});
}

TEST(SettingsStoreSave, ValuesRoundTripThroughANewStore)
{
    sim::SimPlatform sim;
    {
        SettingsStore store(sim);
        store.setDimMenuBarOpacity(0.55);
        store.setFocusDimBackgroundImageBookmark(QByteArray("img"));
        store.setFocusDimPerScreenImageBookmarks({{"UUID-1", QByteArray("one")}});
        store.setQuickDimAppID(QStringLiteral("org.example.Mail"));
        store.setMenuBarIconStyle(MenuBarIconStyle::Line);
        store.setSnapLeftHotKey(HotKeyConfig{4, 0x1800});
        store.setWindowSizePresets({});
        store.setInactiveAppsExcluded(TextSet{"z", "Äpfel", "a"});
        store.setWallpaperRotationHours(24);
    }
    SettingsStore again(sim);
    EXPECT_EQ(again.dimMenuBarOpacity(), 0.55);
    EXPECT_EQ(again.focusDimBackgroundImageBookmark(), QByteArray("img"));
    EXPECT_EQ(again.focusDimPerScreenImageBookmarks().value("UUID-1"), QByteArray("one"));
    EXPECT_EQ(again.quickDimAppID(), "org.example.Mail");
    EXPECT_EQ(again.menuBarIconStyle(), MenuBarIconStyle::Line);
    EXPECT_EQ(again.snapLeftHotKey(), (HotKeyConfig{4, 0x1800}));
    EXPECT_TRUE(again.windowSizePresets().isEmpty());
    EXPECT_EQ(sim.userDefaults().object(kPrefix + "window.sizes"), QVariant(QByteArray("[]")));
    EXPECT_EQ(sim.userDefaults().object(kPrefix + "inactive.excluded.apps"), QVariant(QVariantList{"a", "z", "Äpfel"}));
    EXPECT_EQ(again.wallpaperRotationHours(), 24);

    // Clearing an optional setting removes its key.
    again.setQuickDimAppID(std::nullopt);
    again.setSnapLeftHotKey(std::nullopt);
    EXPECT_FALSE(sim.userDefaults().object(kPrefix + "focus.quickdim.app"));
    EXPECT_FALSE(sim.userDefaults().object(kPrefix + "hotkey.snapleft"));
}

TEST(SettingsStoreExclusions, MembershipAndAssignments)
{
    sim::SimPlatform sim;
    SettingsStore store(sim);
    QSignalSpy focusSpy(&store, &SettingsStore::focusDimExcludedAppsChanged);

    store.setFocusDimExcluded(true, QStringLiteral("org.example.Mail"));
    store.setFocusDimExcluded(true, QString::fromUtf8("Caf\u00e9"));
    EXPECT_EQ(focusSpy.count(), 2);

    // Identifier first, then the name even when an identifier is given.
    EXPECT_TRUE(store.isExcludedFromFocusDim(QStringLiteral("org.example.Mail"), std::nullopt));
    EXPECT_TRUE(store.isExcludedFromFocusDim(QStringLiteral("org.other"), QString::fromUtf8("Cafe\u0301")));
    EXPECT_FALSE(store.isExcludedFromFocusDim(QStringLiteral("org.other"), QStringLiteral("Other")));
    EXPECT_FALSE(store.isExcludedFromFocusDim(std::nullopt, std::nullopt));

    // Removing what is not there still announces and saves.
    sim.userDefaults().remove(SettingsStore::keyFocusExcludedApps);
    store.setFocusDimExcluded(false, QStringLiteral("not.there"));
    EXPECT_EQ(focusSpy.count(), 3);
    EXPECT_TRUE(sim.userDefaults().object(SettingsStore::keyFocusExcludedApps));

    // A canonically equal text removes the stored member.
    store.setFocusDimExcluded(false, QString::fromUtf8("Cafe\u0301"));
    EXPECT_EQ(store.focusDimExcludedApps().sorted(), QStringList{"org.example.Mail"});

    QSignalSpy inactiveSpy(&store, &SettingsStore::inactiveAppsExcludedChanged);
    store.setInactiveExcluded(true, QStringLiteral("Terminal"));
    store.setInactiveExcluded(true, QStringLiteral("Terminal"));
    EXPECT_EQ(inactiveSpy.count(), 2);
    EXPECT_EQ(store.inactiveAppsExcluded().size(), 1);
    EXPECT_TRUE(store.focusDimExcludedApps().contains("org.example.Mail"));
}
