#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPalette>

#include "app/LoginItem.h"
#include "app/MenuBarIcon.h"
#include "app/MenuBarMenu.h"
#include "app/SettingsStore.h"
#include "platform/common/Logging.h"
#include "platform/sim/SimPlatform.h"

using namespace tw;

namespace {

const MenuItem* find(const QList<MenuItem>& items, const QString& title)
{
    for (const MenuItem& item : items) {
        if (item.title == title)
            return &item;
        if (const MenuItem* child = find(item.children, title))
            return child;
    }
    return nullptr;
}

class MenuBarMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MenuBarMenu::Targets targets;
        targets.showAppSwitcher = [this] { ++appSwitcherShown; };
        targets.showWindowSwitcher = [this](qint64 pid, const QString& name) {
            windowSwitcherShown << qMakePair(pid, name);
        };
        targets.showInactiveApps = [this] { ++inactiveAppsShown; };
        menu = std::make_unique<MenuBarMenu>(sim, std::move(targets));
    }
    void install()
    {
        menu->install();
        sim.runPending();
    }
    const MenuItem& item(const QString& title)
    {
        static MenuItem none;
        const QList<MenuItem> items = sim.trayMenu();
        menuCopy = items;
        const MenuItem* found = find(menuCopy, title);
        EXPECT_NE(found, nullptr) << title.toStdString();
        return found ? *found : none;
    }
    void choose(const QStringList& path)
    {
        ASSERT_TRUE(sim.triggerMenuItem(path)) << path.join('/').toStdString();
        sim.runPending();
    }
    SettingsStore& settings() { return SettingsStore::shared(sim); }

    sim::SimPlatform sim;
    std::unique_ptr<MenuBarMenu> menu;
    QList<MenuItem> menuCopy;
    int appSwitcherShown = 0;
    int inactiveAppsShown = 0;
    QList<QPair<qint64, QString>> windowSwitcherShown;
};

TEST_F(MenuBarMenuTest, ItemsInOrder)
{
    install();
    using K = MenuItem::Kind;
    const QList<std::pair<K, QString>> expected{
        {K::Button, "About Tidewicket"},
        {K::Button, "Check for Updates…"},
        {K::Button, "Settings"},
        {K::Separator, ""},
        {K::SectionHeader, "Switchers"},
        {K::Button, "Show App Switcher"},
        {K::Button, "Show Window Switcher"},
        {K::Separator, ""},
        {K::Button, "Close Inactive Apps…"},
        {K::Separator, ""},
        {K::Toggle, "Dim Menu Bar"},
        {K::Toggle, "Focus Dim"},
        {K::Toggle, "Fully Dim Other Screens"},
        {K::Toggle, "Black Background"},
        {K::Button, "Next Wallpaper"},
        {K::Toggle, "Launch at Login"},
        {K::Submenu, "Menu Bar Icon"},
        {K::Separator, ""},
        {K::Button, "Quit Tidewicket"},
    };
    const QList<MenuItem> items = sim.trayMenu();
    ASSERT_EQ(items.size(), expected.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].kind, expected[i].first) << i;
        EXPECT_EQ(items[i].title, expected[i].second) << i;
    }
    const MenuItem* icon = find(items, QStringLiteral("Menu Bar Icon"));
    ASSERT_EQ(icon->children.size(), 2);
    EXPECT_EQ(icon->children[0].title, QStringLiteral("Windows"));
    EXPECT_EQ(icon->children[1].title, QStringLiteral("Line"));
    EXPECT_EQ(icon->children[0].kind, K::PickerOption);
}

// Settings against the items they show.
TEST_F(MenuBarMenuTest, StatesFollowTheSettings)
{
    struct State {
        QString title;
        bool checked;
        bool enabled;
        bool visible;
    };
    struct Case {
        const char* name;
        std::function<void(SettingsStore&, sim::SimPlatform&)> setup;
        QList<State> expected;
    };
    const QByteArray a("a"), b("b");
    const QList<Case> cases{
        {"defaults",
         [](SettingsStore&, sim::SimPlatform&) {},
         {{"Dim Menu Bar", true, true, true},
          {"Focus Dim", true, true, true},
          {"Fully Dim Other Screens", false, true, true},
          {"Black Background", false, true, true},
          {"Next Wallpaper", false, true, false},
          {"Launch at Login", false, true, true},
          {"Windows", true, true, true},
          {"Line", false, true, true},
          {"Check for Updates…", false, false, true}}},
        {"switches off",
         [](SettingsStore& s, sim::SimPlatform&) {
             s.setDimMenuBarEnabled(false);
             s.setFocusDimEnabled(false);
             s.setFocusDimOtherScreensFully(true);
         },
         {{"Dim Menu Bar", false, true, true},
          {"Focus Dim", false, true, true},
          {"Fully Dim Other Screens", true, true, true}}},
        {"rotation with one picture",
         [a](SettingsStore& s, sim::SimPlatform&) {
             s.setWallpaperRotationHours(2);
             s.setWallpaperRotationBookmarks({a});
         },
         {{"Next Wallpaper", false, true, false}}},
        {"rotation with two pictures",
         [a, b](SettingsStore& s, sim::SimPlatform&) {
             s.setWallpaperRotationHours(2);
             s.setWallpaperRotationBookmarks({a, b});
         },
         {{"Next Wallpaper", false, true, true}}},
        {"rotation off with two pictures",
         [a, b](SettingsStore& s, sim::SimPlatform&) {
             s.setWallpaperRotationHours(0);
             s.setWallpaperRotationBookmarks({a, b});
         },
         {{"Next Wallpaper", false, true, false}}},
        {"black background",
         [a, b](SettingsStore& s, sim::SimPlatform&) {
             s.setWallpaperRotationHours(24);
             s.setWallpaperRotationBookmarks({a, b});
             s.setFocusDimBlackBackground(true);
         },
         {{"Next Wallpaper", false, false, true}, {"Black Background", true, true, true}}},
        {"line icon",
         [](SettingsStore& s, sim::SimPlatform&) { s.setMenuBarIconStyle(MenuBarIconStyle::Line); },
         {{"Windows", false, true, true}, {"Line", true, true, true}}},
        {"updater can check",
         [](SettingsStore&, sim::SimPlatform& p) { p.setUpdaterCanCheck(true); },
         {{"Check for Updates…", false, true, true}}},
        {"login item registered",
         [](SettingsStore&, sim::SimPlatform& p) {
             ASSERT_FALSE(p.loginItems().registerItem().has_value());
             LoginItem::shared(p).refresh();
         },
         {{"Launch at Login", true, true, true}}},
    };
    for (const Case& c : cases) {
        sim::SimPlatform p;
        p.setUpdaterCanCheck(false);
        MenuBarMenu m(p, {});
        m.install();
        // Changes made after the menu is up reach it.
        c.setup(SettingsStore::shared(p), p);
        p.runPending();
        const QList<MenuItem> items = p.trayMenu();
        for (const State& s : c.expected) {
            const MenuItem* it = find(items, s.title);
            ASSERT_NE(it, nullptr) << c.name << ": " << s.title.toStdString();
            EXPECT_EQ(it->checked, s.checked) << c.name << ": " << s.title.toStdString();
            EXPECT_EQ(it->enabled, s.enabled) << c.name << ": " << s.title.toStdString();
            EXPECT_EQ(it->visible, s.visible) << c.name << ": " << s.title.toStdString();
        }
    }
}

TEST_F(MenuBarMenuTest, SwitchesStoreTheSettingAndRedrawTheMenu)
{
    install();
    struct Case {
        QString title;
        std::function<bool(SettingsStore&)> read;
        QString key;
    };
    const QList<Case> cases{
        {"Dim Menu Bar", [](SettingsStore& s) { return s.dimMenuBarEnabled(); }, SettingsStore::keyEnabled},
        {"Focus Dim", [](SettingsStore& s) { return s.focusDimEnabled(); }, SettingsStore::keyFocusEnabled},
        {"Fully Dim Other Screens", [](SettingsStore& s) { return s.focusDimOtherScreensFully(); },
         SettingsStore::keyFocusOtherScreensFully},
        {"Black Background", [](SettingsStore& s) { return s.focusDimBlackBackground(); },
         SettingsStore::keyFocusBlackBackground},
    };
    for (const Case& c : cases) {
        const bool before = c.read(settings());
        EXPECT_EQ(item(c.title).checked, before) << c.title.toStdString();
        choose({c.title});
        EXPECT_EQ(c.read(settings()), !before) << c.title.toStdString();
        EXPECT_EQ(sim.userDefaults().boolValue(c.key), !before) << c.title.toStdString();
        EXPECT_EQ(item(c.title).checked, !before) << c.title.toStdString();
        choose({c.title});
        EXPECT_EQ(c.read(settings()), before) << c.title.toStdString();
    }
}

TEST_F(MenuBarMenuTest, LaunchAtLoginShowsWhatTheSystemReadBack)
{
    install();
    choose({"Launch at Login"});
    EXPECT_TRUE(item("Launch at Login").checked);
    EXPECT_TRUE(QFile::exists(sim.loginItems().entryPath()));
    choose({"Launch at Login"});
    EXPECT_FALSE(item("Launch at Login").checked);

    // A refused registration leaves the switch off.
    const QString folder = sim.loginItems().autostartFolder();
    QDir(folder).removeRecursively();
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LogCapture logs;
    choose({"Launch at Login"});
    EXPECT_FALSE(LoginItem::shared(sim).isEnabled());
    EXPECT_FALSE(item("Launch at Login").checked);
    EXPECT_EQ(logs.messages(QStringLiteral("login")).size(), 1);
}

TEST_F(MenuBarMenuTest, IconStyleChoosesTheLabel)
{
    install();
    EXPECT_TRUE(sim.trayLabelText().isEmpty());
    const QImage icon = sim.trayLabelImage();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.deviceIndependentSize(), QSizeF(18, 18));

    choose({"Menu Bar Icon", "Line"});
    EXPECT_EQ(settings().menuBarIconStyle(), MenuBarIconStyle::Line);
    EXPECT_EQ(sim.userDefaults().stringValue(SettingsStore::keyMenuBarIconStyle), QStringLiteral("line"));
    EXPECT_EQ(sim.trayLabelText(), QStringLiteral(" | "));
    EXPECT_TRUE(item("Line").checked);
    EXPECT_FALSE(item("Windows").checked);

    choose({"Menu Bar Icon", "Windows"});
    EXPECT_EQ(sim.userDefaults().stringValue(SettingsStore::keyMenuBarIconStyle), QStringLiteral("windows"));
    EXPECT_FALSE(sim.trayLabelImage().isNull());
    EXPECT_TRUE(item("Windows").checked);
}

TEST_F(MenuBarMenuTest, IconFollowsThePaletteTextColour)
{
    const QPalette saved = QGuiApplication::palette();
    struct Restore {
        QPalette palette;
        ~Restore() { QGuiApplication::setPalette(palette); }
    } restore{saved};
    install();
    // A pixel inside the front window shows the ink.
    auto ink = [this] {
        const QImage image = sim.trayLabelImage();
        const qreal ratio = image.devicePixelRatio();
        return QColor(image.pixel(int(6 * ratio), int(11 * ratio))).rgb();
    };
    EXPECT_EQ(ink(), saved.color(QPalette::WindowText).rgb());

    // A theme change while running draws the label again in the new colour.
    QPalette changed = saved;
    const QColor red(200, 30, 30);
    changed.setColor(QPalette::WindowText, red);
    QGuiApplication::setPalette(changed);
    sim.runPending();
    EXPECT_EQ(ink(), red.rgb());
}

TEST_F(MenuBarMenuTest, ButtonsReachTheirTargets)
{
    sim.setUpdaterCanCheck(true);
    sim.tray().setSettingsWindowFactory([] { return new QWidget; });
    install();
    choose({"About Tidewicket"});
    EXPECT_EQ(sim.aboutPanelCount(), 1);
    choose({"Check for Updates…"});
    EXPECT_EQ(sim.updateCheckCount(), 1);
    choose({"Settings"});
    EXPECT_EQ(sim.settingsWindowOpenCount(), 1);
    choose({"Show App Switcher"});
    EXPECT_EQ(appSwitcherShown, 1);
    choose({"Close Inactive Apps…"});
    EXPECT_EQ(inactiveAppsShown, 1);
    EXPECT_FALSE(sim.terminateRequested());
    choose({"Quit Tidewicket"});
    EXPECT_TRUE(sim.terminateRequested());
}

TEST_F(MenuBarMenuTest, WindowSwitcherTargetsTheFrontmostOtherApp)
{
    install();
    // No frontmost application: nothing.
    choose({"Show Window Switcher"});
    EXPECT_TRUE(windowSwitcherShown.isEmpty());

    sim::SimAppConfig editorConfig;
    editorConfig.name = QStringLiteral("Editor");
    editorConfig.bundleIdentifier = QStringLiteral("org.example.Editor");
    RunningAppPtr editor = sim.launchApp(editorConfig);
    sim.addWindow(editor->processIdentifier(), {QStringLiteral("doc"), Rect{100, 100, 400, 300}});
    sim.activateApp(editor->processIdentifier());
    sim.runPending();
    choose({"Show Window Switcher"});
    ASSERT_EQ(windowSwitcherShown.size(), 1);
    EXPECT_EQ(windowSwitcherShown[0].first, editor->processIdentifier());
    EXPECT_EQ(windowSwitcherShown[0].second, QStringLiteral("Editor"));

    // This program in front (its settings window): nothing.
    sim::SimAppConfig selfConfig;
    selfConfig.name = QStringLiteral("Tidewicket");
    selfConfig.bundleIdentifier = QStringLiteral("org.tidewicket.Tidewicket");
    RunningAppPtr self = sim.launchApp(selfConfig);
    sim.addWindow(self->processIdentifier(), {QStringLiteral("Settings"), Rect{100, 100, 400, 300}});
    sim.activateApp(self->processIdentifier());
    sim.runPending();
    choose({"Show Window Switcher"});
    EXPECT_EQ(windowSwitcherShown.size(), 1);
}

TEST(MenuBarIconTest, TwoWindowsWithAGap)
{
    const QColor ink(20, 30, 40);
    const QImage image = menuBarIconImage(ink, 1.0);
    ASSERT_EQ(image.size(), QSize(18, 18));
    auto alpha = [&](int x, int y) { return qAlpha(image.pixel(x, y)); };
    // The front window fills the lower left; its colour is the ink.
    EXPECT_GT(alpha(3, 15), 250);
    EXPECT_EQ(QColor(image.pixel(6, 11)).rgb(), ink.rgb());
    // The back window's top and right edges show at the upper right.
    EXPECT_GT(alpha(10, 1), 200);
    EXPECT_GT(alpha(16, 8), 200);
    // Inside the back window, beside the front one.
    EXPECT_LT(alpha(14, 8), 20);
    // Outside both.
    EXPECT_EQ(alpha(2, 2), 0);
    EXPECT_EQ(alpha(17, 17), 0);

    const QImage retina = menuBarIconImage(ink, 2.0);
    EXPECT_EQ(retina.size(), QSize(36, 36));
    EXPECT_EQ(retina.deviceIndependentSize(), QSizeF(18, 18));
    // A clear gap separates them: the back window's bottom edge is cut within 1.4 points of the
    // front window, and shows beyond that.
    EXPECT_LT(qAlpha(retina.pixel(26, 24)), 20);
    EXPECT_GT(qAlpha(retina.pixel(30, 24)), 200);
}

}  // namespace
