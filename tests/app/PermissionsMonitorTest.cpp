#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/HotKeyManager.h"
#include "app/PermissionsMonitor.h"
#include "app/SettingsStore.h"
#include "platform/common/Logging.h"
#include "platform/sim/SimPlatform.h"

using namespace tw;

namespace {

struct Timeline {
    int prompts = 0;
    int screenRequests = 0;
    int settingsOpens = 0;
};

Timeline at(sim::SimPlatform& sim)
{
    return {sim.accessibilityPromptCount(), sim.screenCaptureRequestCount(), sim.settingsWindowOpenCount()};
}

bool operator==(const Timeline& a, const Timeline& b)
{
    return a.prompts == b.prompts && a.screenRequests == b.screenRequests && a.settingsOpens == b.settingsOpens;
}

std::ostream& operator<<(std::ostream& os, const Timeline& t)
{
    return os << "{prompts " << t.prompts << ", screen requests " << t.screenRequests << ", settings "
              << t.settingsOpens << "}";
}

// What the launch step does over time, with each permission withheld or granted.
TEST(PermissionsMonitorTest, LaunchStepPromptsForWhatIsMissing)
{
    struct Case {
        const char* name;
        bool accessibility;
        bool screenRecording;
        Timeline atOnce, nextTurn, at0_79, at0_8, at1_49, at1_5;
    };
    const QList<Case> cases{
        {"both granted", true, true, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {"accessibility missing", false, true, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1}},
        {"screen recording missing", true, false, {0, 0, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 1}, {0, 1, 1}, {0, 1, 1}},
        {"both missing", false, false, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 1}, {1, 0, 1}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        sim::SimPlatform sim;
        sim.setAccessibilityTrusted(c.accessibility);
        sim.setScreenCaptureAllowed(c.screenRecording);
        sim.tray().setSettingsWindowFactory([] { return new QWidget; });
        LogCapture logs;
        PermissionsMonitor& monitor = PermissionsMonitor::shared(sim);
        monitor.requestMissingPermissionsAtLaunch();
        EXPECT_EQ(at(sim), c.atOnce) << c.name;
        sim.runPending();
        EXPECT_EQ(at(sim), c.nextTurn) << c.name;
        sim.advance(0.79);
        EXPECT_EQ(at(sim), c.at0_79) << c.name;
        sim.advance(0.01);
        EXPECT_EQ(at(sim), c.at0_8) << c.name;
        sim.advance(0.69);
        EXPECT_EQ(at(sim), c.at1_49) << c.name;
        sim.advance(0.01);
        EXPECT_EQ(at(sim), c.at1_5) << c.name;
        sim.advance(10);
        EXPECT_EQ(at(sim), c.at1_5) << c.name << " (nothing later)";

        EXPECT_EQ(monitor.isPolling(), !(c.accessibility && c.screenRecording)) << c.name;
        const QString status = QStringLiteral("info permissions: launch status: accessibility=%1 screenRecording=%2")
                                   .arg(c.accessibility ? "true" : "false", c.screenRecording ? "true" : "false");
        EXPECT_EQ(logs.lines().value(0), status) << c.name;
        EXPECT_EQ(logs.contains(QStringLiteral("requested accessibility prompt (trusted=false)")), !c.accessibility)
            << c.name;
        EXPECT_EQ(logs.contains(QStringLiteral("requested screen recording prompt (granted=false)")),
                  !c.screenRecording)
            << c.name;
    }
}

TEST(PermissionsMonitorTest, PollsEveryTwoSecondsUntilBothAreGranted)
{
    sim::SimPlatform sim;
    sim.setAccessibilityTrusted(false);
    sim.setScreenCaptureAllowed(false);
    PermissionsMonitor& monitor = PermissionsMonitor::shared(sim);
    EXPECT_FALSE(monitor.screenRecordingGrantedAtLaunch());
    QSignalSpy accessibility(&monitor, &PermissionsMonitor::accessibilityGrantedChanged);
    QSignalSpy screen(&monitor, &PermissionsMonitor::screenRecordingGrantedChanged);
    LogCapture logs;

    // Nothing changed: nothing logged or announced.
    sim.advance(2.0);
    EXPECT_TRUE(logs.lines().isEmpty());
    EXPECT_EQ(accessibility.count() + screen.count(), 0);

    sim.setScreenCaptureAllowed(true);
    sim.advance(1.9);
    EXPECT_FALSE(monitor.screenRecordingGranted());
    sim.advance(0.1);
    EXPECT_TRUE(monitor.screenRecordingGranted());
    EXPECT_FALSE(monitor.screenRecordingGrantedAtLaunch());
    EXPECT_EQ(screen.count(), 1);
    EXPECT_EQ(logs.lines(), QStringList{QStringLiteral("info permissions: screenRecording changed: true")});
    EXPECT_TRUE(monitor.isPolling());

    sim.setAccessibilityTrusted(true);
    sim.advance(2.0);
    EXPECT_TRUE(monitor.accessibilityGranted());
    EXPECT_EQ(accessibility.count(), 1);
    EXPECT_TRUE(logs.contains(QStringLiteral("info permissions: accessibility changed: true")));
    EXPECT_FALSE(monitor.isPolling());

    // Stopped: a withdrawal is seen only at the next refresh, which polls again.
    sim.setAccessibilityTrusted(false);
    sim.advance(10);
    EXPECT_TRUE(monitor.accessibilityGranted());
    monitor.refresh();
    EXPECT_FALSE(monitor.accessibilityGranted());
    EXPECT_TRUE(monitor.isPolling());
}

TEST(PermissionsMonitorTest, BothGrantedMeansNoPoll)
{
    sim::SimPlatform sim;
    PermissionsMonitor& monitor = PermissionsMonitor::shared(sim);
    EXPECT_TRUE(monitor.accessibilityGranted());
    EXPECT_TRUE(monitor.screenRecordingGranted());
    EXPECT_TRUE(monitor.screenRecordingGrantedAtLaunch());
    EXPECT_FALSE(monitor.isPolling());
}

TEST(PermissionsMonitorTest, SettingsButtonsPromptAndRecordTheAddress)
{
    sim::SimPlatform sim;
    sim.setAccessibilityTrusted(false);
    sim.setScreenCaptureAllowed(false);
    PermissionsMonitor& monitor = PermissionsMonitor::shared(sim);

    monitor.openAccessibilitySettings();
    EXPECT_EQ(sim.accessibilityPromptCount(), 1);
    monitor.openScreenRecordingSettings();
    EXPECT_EQ(sim.screenCaptureRequestCount(), 1);
    EXPECT_EQ(
        sim.openedPrivacyURLs(),
        (QStringList{QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"),
                     QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture")}));
    // The flags change only through a refresh.
    EXPECT_FALSE(monitor.accessibilityGranted());

    monitor.openSystemSettingsURL(QStringLiteral("not a url"));
    EXPECT_EQ(sim.openedPrivacyURLs().size(), 2);
}

class RelaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        hotKeys = std::make_unique<HotKeyManager>(sim);
        hotKeys->registerAll(SettingsStore::shared(sim));
        monitor().setHotKeyManager(hotKeys.get());
    }
    PermissionsMonitor& monitor() { return PermissionsMonitor::shared(sim); }
    bool holdsAppSwitcherKey() const
    {
        return sim.registeredHotKeys().contains(std::pair<uint32_t, uint32_t>{49, 0x100});
    }

    sim::SimPlatform sim;
    std::unique_ptr<HotKeyManager> hotKeys;
};

TEST_F(RelaunchTest, StartsANewInstanceThenQuits)
{
    ASSERT_TRUE(holdsAppSwitcherKey());
    monitor().relaunch();
    // The grabs are given up before the new instance starts, so it can take them.
    EXPECT_FALSE(holdsAppSwitcherKey());
    sim.runPending();
    EXPECT_EQ(sim.newInstanceCount(), 1);
    EXPECT_TRUE(sim.terminateRequested());
}

TEST_F(RelaunchTest, AFailedStartKeepsThisInstanceWithItsHotkeys)
{
    sim.setNewInstanceResult(QStringLiteral("exec failed"));
    LogCapture logs;
    monitor().relaunch();
    sim.runPending();
    sim.advance(1);
    EXPECT_EQ(sim.newInstanceCount(), 1);
    EXPECT_FALSE(sim.terminateRequested());
    EXPECT_TRUE(holdsAppSwitcherKey());
    EXPECT_TRUE(logs.contains(QStringLiteral("relaunch failed: exec failed")));
}

}  // namespace
