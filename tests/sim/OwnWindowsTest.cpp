#include <gtest/gtest.h>

#include <QFile>
#include <QWidget>

#include "platform/sim/SimPlatform.h"

using namespace tw;
using tw::sim::SimPlatform;

namespace {

// Our own windows (the settings window and key panels) beside another application.
class OwnWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        QObject::connect(&sim.workspace(), &Workspace::didActivateApplication, &sim.workspace(),
                         [this](RunningAppPtr app) { events << "activate " + *app->localizedName(); });
        QObject::connect(&sim.application(), &Application::windowBecameKey, &sim.application(),
                         [this](QObject* w) { events << "key " + name(w); });
        QObject::connect(&sim.application(), &Application::windowResignedKey, &sim.application(),
                         [this](QObject* w) { events << "unkey " + name(w); });
        other = sim.launchApp({"Mail", QString("org.example.Mail")});
        otherWindow = sim.addWindow(other->processIdentifier(), {"Inbox", {0, 24, 900, 700}});
        sim.focusWindow(otherWindow);
        sim.tray().setSettingsWindowFactory([] {
            auto* w = new QWidget;
            w->setObjectName("settings");
            return w;
        });
        PanelConfig config;
        config.frame = {300, 300, 500, 300};
        config.role = PanelRole::KeyPanel;
        config.canBecomeKey = true;
        config.level = 8;
        panel = sim.panels().createPanel(config);
        panel->setObjectName("panel");
        sim.runPending();
        events.clear();
    }

    static QString name(QObject* w) { return w ? w->objectName() : QString("null"); }

    QStringList takeEvents()
    {
        sim.runPending();
        return std::exchange(events, {});
    }

    SimPlatform sim;
    QStringList events;
    RunningAppPtr other;
    quint64 otherWindow = 0;
    std::unique_ptr<Panel> panel;
};

TEST_F(OwnWindows, SettingsWindowTakesTheKeyboardWhenWeAreActiveAndGetsItBackFromAPanel)
{
    sim.application().activateIgnoringOtherApps();
    sim.application().sendAction("showSettingsWindow:");
    EXPECT_EQ(takeEvents(), (QStringList{"key settings", "activate Tidewicket"}));
    EXPECT_EQ(sim.workspace().frontmostApplication()->processIdentifier(), sim.application().processIdentifier());

    panel->makeKeyAndOrderFront();
    EXPECT_EQ(name(sim.application().keyWindow()), "panel");
    panel->orderOut();
    EXPECT_EQ(takeEvents(), (QStringList{"unkey settings", "key panel", "unkey panel", "key settings"}));

    // Another application activates: we lose the keyboard; the settings window closes: no change.
    sim.focusWindow(otherWindow);
    EXPECT_EQ(takeEvents(), (QStringList{"unkey settings", "activate Mail"}));
    EXPECT_EQ(sim.application().keyWindow(), nullptr);
}

TEST_F(OwnWindows, ClosingTheSettingsWindowWhileActiveFocusesTheNextWindow)
{
    sim.application().activateIgnoringOtherApps();
    sim.tray().openSettingsWindow();
    takeEvents();
    sim.closeSettingsWindow();
    EXPECT_EQ(takeEvents(), (QStringList{"unkey settings", "activate Mail"}));
    EXPECT_EQ(sim.stackingFrontToBack(), QList<quint64>{otherWindow});
}

TEST_F(OwnWindows, PanelsThatHideOnDeactivateComeBackOnActivation)
{
    PanelConfig config;
    config.frame = {0, 0, 200, 200};
    config.role = PanelRole::Window;
    config.hidesOnDeactivate = true;
    auto inactiveApps = sim.panels().createPanel(config);
    sim.application().activateIgnoringOtherApps();
    inactiveApps->orderFront();
    sim.focusWindow(otherWindow);
    EXPECT_FALSE(inactiveApps->isVisible());
    sim.application().activateIgnoringOtherApps();
    EXPECT_TRUE(inactiveApps->isVisible());
}

TEST_F(OwnWindows, KeyPanelGoneWhileKeyGivesTheKeyboardBack)
{
    panel->makeKeyAndOrderFront();
    panel.reset();
    EXPECT_EQ(sim.keyWindowNumber(), 0u);
    EXPECT_EQ(sim.application().keyWindow(), nullptr);
    EXPECT_EQ(sim.frontmostPid(), other->processIdentifier());
    EXPECT_EQ(sim.focusedWindow(), otherWindow);
    EXPECT_EQ(takeEvents().filter("activate").size(), 0);
}

TEST(SimInput, GlobalMonitorsSyntheticInputAndPermissions)
{
    SimPlatform sim;
    QList<uint16_t> keys;
    QList<Point> clicks;
    auto keyToken = sim.eventMonitors().addGlobalKeyDownMonitor([&](const KeyEvent& e) { keys << e.keyCode; });
    MonitorTokenPtr mouseToken;
    mouseToken = sim.eventMonitors().addGlobalLeftMouseDownMonitor([&](const MouseEvent& e) {
        clicks << e.location;
        sim.eventMonitors().removeMonitor(mouseToken);  // from its own callback
    });
    sim.pressKeyInOtherApp(0);
    sim.clickMouse({10, 20});
    sim.clickMouse({30, 40});
    sim.pressKey(1);  // ours: global monitors do not see it
    EXPECT_EQ(keys, QList<uint16_t>{0});
    EXPECT_EQ(clicks, (QList<Point>{{10, 20}}));
    keyToken.reset();  // dropping the token ends the monitor
    sim.pressKeyInOtherApp(2);
    EXPECT_EQ(keys.size(), 1);

    sim.syntheticInput().postUnicodeString("260101");
    EXPECT_EQ(sim.typedStrings(), QStringList{"260101"});

    auto& permissions = sim.permissions();
    EXPECT_TRUE(permissions.isAccessibilityTrusted(true));
    EXPECT_EQ(sim.accessibilityPromptCount(), 0) << "no prompt when already trusted";
    sim.setScreenCaptureAllowed(false);
    EXPECT_FALSE(permissions.screenCapturePreflight());
    EXPECT_FALSE(permissions.screenCaptureRequest());
    EXPECT_EQ(sim.screenCaptureRequestCount(), 1);
    permissions.openPrivacySettings("x-settings:privacy?ScreenCapture");
    EXPECT_EQ(sim.openedPrivacyURLs(), QStringList{"x-settings:privacy?ScreenCapture"});

    QList<bool> compositor;
    QObject::connect(&sim.panels(), &Panels::compositorChanged, [&](bool on) { compositor << on; });
    EXPECT_TRUE(sim.panels().compositorPresent());
    sim.setCompositorPresent(false);
    sim.setCompositorPresent(false);
    sim.runPending();
    EXPECT_EQ(compositor, QList<bool>{false});
}

TEST(SimFolders, DefaultsAndFoldersLiveUnderTheRoot)
{
    SimPlatform sim;
    EXPECT_TRUE(sim.homeDirectory().startsWith(sim.root()));
    EXPECT_TRUE(sim.systemFolders().applicationSupport.startsWith(sim.root()));
    EXPECT_FALSE(sim.systemFolders().assetCatalogue);
    EXPECT_EQ(sim.desktopEntries().applicationFolders().size(), 1);
    EXPECT_TRUE(sim.loginItems().autostartFolder().startsWith(sim.root()));
    EXPECT_EQ(sim.application().executablePath(), "/usr/bin/tidewicket");

    sim.userDefaults().set("answer", qlonglong(42));
    ASSERT_TRUE(sim.userDefaults().flush());
    const QString first = sim.userDefaults().filePath();
    EXPECT_TRUE(QFile::exists(first));
    const QString copy = sim.root() + "/copy.plist";
    ASSERT_TRUE(QFile::copy(first, copy));
    sim.setDefaultsFile(copy);
    EXPECT_EQ(sim.userDefaults().filePath(), copy);
    EXPECT_EQ(sim.userDefaults().integerValue("answer"), 42);
}

}  // namespace
