#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/FocusTracker.h"
#include "app/HotKeyManager.h"
#include "app/SettingsStore.h"
#include "platform/common/Logging.h"
#include "platform/sim/SimPlatform.h"

using namespace tw;

namespace {
sim::SimAppConfig app(const char* name, std::optional<QString> bundleIdentifier)
{
    sim::SimAppConfig config;
    config.name = QString::fromLatin1(name);
    config.bundleIdentifier = std::move(bundleIdentifier);
    return config;
}
}  // namespace

namespace {

using Combo = std::pair<uint32_t, uint32_t>;
constexpr uint32_t kCmd = 0x100;
constexpr uint32_t kCtrlOpt = 0x1800;

// A manager whose callbacks record what ran.
struct Fixture {
    sim::SimPlatform sim;
    SettingsStore& settings = SettingsStore::shared(sim);
    HotKeyManager manager{sim};
    QStringList ran;
    QList<QUuid> resized;
    QList<std::pair<int32_t, QString>> windowTargets;

    Fixture()
    {
        manager.onHotKeyPressed = [this] { ran << "app"; };
        manager.onWindowsHotKeyPressed = [this](int32_t pid, const QString& name) {
            ran << "windows";
            windowTargets.append({pid, name});
        };
        manager.onQuickDimHotKeyPressed = [this] { ran << "quickdim"; };
        manager.onClearInactiveScreensHotKeyPressed = [this] { ran << "clear"; };
        manager.onResizeHotKeyPressed = [this](const QUuid& id) {
            ran << "resize";
            resized << id;
        };
        manager.onMoveToNextScreenHotKeyPressed = [this] { ran << "next"; };
        manager.onInsertDateHotKeyPressed = [this] { ran << "date"; };
        manager.onSnapLeftHotKeyPressed = [this] { ran << "left"; };
        manager.onSnapRightHotKeyPressed = [this] { ran << "right"; };
    }

    QStringList press(uint32_t keyCode, uint32_t modifiers)
    {
        ran.clear();
        sim.pressHotKey(keyCode, modifiers);
        sim.runPending();
        return ran;
    }

    QStringList handle(uint32_t id)
    {
        ran.clear();
        manager.handleHotKey(id);
        return ran;
    }

    QList<Combo> registered() const
    {
        auto list = sim.registeredHotKeys();
        std::sort(list.begin(), list.end());
        return list;
    }
};

WindowSizePreset preset(const char* name, std::optional<HotKeyConfig> hotKey)
{
    return {QUuid::createUuid(), QString::fromLatin1(name), "0.5", "0.5", hotKey};
}

}  // namespace

TEST(HotKeyManager, RegistersBuiltInDefaultsWhenNothingIsStored)
{
    Fixture f;
    f.manager.registerAll(f.settings);
    EXPECT_EQ(f.registered(), (QList<Combo>{{10, kCmd}, {49, kCmd}, {123, kCtrlOpt}, {124, kCtrlOpt}}));
    EXPECT_EQ(f.manager.registeredCount(), 4);
    EXPECT_TRUE(f.manager.failedRegistrations().isEmpty());
    EXPECT_TRUE(f.manager.hasEventHandler());
}

TEST(HotKeyManager, StoredSettingsReplaceDefaultsAndUnwiredActionsStayUnregistered)
{
    Fixture f;
    f.settings.setAppSwitcherHotKey(HotKeyConfig{0, kCmd});
    f.settings.setMoveToNextScreenHotKey(HotKeyConfig{45, kCtrlOpt});
    // These three have actions but are never registered.
    f.settings.setQuickDimHotKey(HotKeyConfig{12, kCmd});
    f.settings.setClearInactiveScreensHotKey(HotKeyConfig{13, kCmd});
    f.settings.setInsertDateHotKey(HotKeyConfig{14, kCmd});
    f.manager.registerAll(f.settings);
    EXPECT_EQ(f.registered(), (QList<Combo>{{0, kCmd}, {10, kCmd}, {45, kCtrlOpt}, {123, kCtrlOpt}, {124, kCtrlOpt}}));

    EXPECT_EQ(f.press(0, kCmd), QStringList{"app"});
    EXPECT_EQ(f.press(45, kCtrlOpt), QStringList{"next"});
    EXPECT_EQ(f.press(123, kCtrlOpt), QStringList{"left"});
    EXPECT_EQ(f.press(124, kCtrlOpt), QStringList{"right"});
    EXPECT_TRUE(f.press(12, kCmd).isEmpty());
    EXPECT_TRUE(f.press(49, kCmd).isEmpty());  // the default is replaced
}

TEST(HotKeyManager, DispatchTableByID)
{
    Fixture f;
    const std::pair<uint32_t, QStringList> table[] = {
        {1, {"app"}},  {3, {}},         {4, {"quickdim"}}, {5, {}},  {6, {"clear"}}, {7, {"next"}}, {8, {"date"}},
        {9, {"left"}}, {10, {"right"}}, {0, {}},           {11, {}}, {99, {}},       {100, {}},     {4000000000u, {}},
    };
    for (const auto& [id, expected] : table)
        EXPECT_EQ(f.handle(id), expected) << id;
    EXPECT_EQ(HotKeyManager::actionForHotKeyID(2), HotKeyAction::WindowSwitcher);
    EXPECT_EQ(HotKeyManager::actionForHotKeyID(3), HotKeyAction::None);

    // An empty callback makes its hotkey do nothing.
    f.manager.onSnapLeftHotKeyPressed = nullptr;
    EXPECT_TRUE(f.handle(9).isEmpty());
}

TEST(HotKeyManager, PressesReachTheMainQueueNotTheHandlerStack)
{
    Fixture f;
    f.manager.registerAll(f.settings);
    f.ran.clear();
    f.sim.pressHotKey(49, kCmd);
    EXPECT_TRUE(f.ran.isEmpty());
    f.sim.runPending();
    EXPECT_EQ(f.ran, QStringList{"app"});
    // A held key repeats without new presses.
    f.ran.clear();
    f.sim.holdHotKey(124, kCtrlOpt, 5);
    f.sim.runPending();
    EXPECT_EQ(f.ran, QStringList{"right"});
}

TEST(HotKeyManager, PresetIDsSkipPresetsWithoutHotKeysAndSurviveRefusals)
{
    Fixture f;
    const WindowSizePreset a = preset("A", HotKeyConfig{18, kCtrlOpt});
    const WindowSizePreset b = preset("B", std::nullopt);
    const WindowSizePreset c = preset("C", HotKeyConfig{19, kCtrlOpt});
    f.settings.setWindowSizePresets({a, b, c});
    f.sim.refuseHotKey(18, kCtrlOpt);
    LogCapture capture;
    f.manager.registerAll(f.settings);

    EXPECT_EQ(f.manager.failedRegistrations(), QStringList{"Window Size 'A'"});
    EXPECT_TRUE(
        capture.lines().contains("error hotkeys: register 'Window Size 'A'' failed: -9878 (keyCode=18 modifiers=6144)"))
        << capture.lines().join('\n').toStdString();
    EXPECT_EQ(f.manager.resizePresetIDsByHotKeyID(), (QMap<uint32_t, QUuid>{{101, c.id}}));

    EXPECT_EQ(f.press(19, kCtrlOpt), QStringList{"resize"});
    EXPECT_EQ(f.resized, QList<QUuid>{c.id});
    EXPECT_TRUE(f.handle(100).isEmpty());
}

TEST(HotKeyManager, RefusedRegistrationIsListedAndLoggedOthersStillRegister)
{
    Fixture f;
    f.sim.refuseHotKey(49, kCmd);
    LogCapture capture;
    QSignalSpy spy(&f.manager, &HotKeyManager::failedRegistrationsChanged);
    f.manager.registerAll(f.settings);

    EXPECT_EQ(f.manager.failedRegistrations(), QStringList{"App Switcher"});
    EXPECT_EQ(capture.lines(),
              QStringList{"error hotkeys: register 'App Switcher' failed: -9878 (keyCode=49 modifiers=256)"});
    EXPECT_EQ(f.registered(), (QList<Combo>{{10, kCmd}, {123, kCtrlOpt}, {124, kCtrlOpt}}));
    EXPECT_EQ(spy.count(), 1);

    // The same outcome again publishes nothing; a change publishes once.
    f.manager.registerAll(f.settings);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(f.registered(), (QList<Combo>{{10, kCmd}, {123, kCtrlOpt}, {124, kCtrlOpt}}));
    f.settings.setAppSwitcherHotKey(HotKeyConfig{49, kCmd | 0x200});
    f.manager.registerAll(f.settings);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_TRUE(f.manager.failedRegistrations().isEmpty());
}

TEST(HotKeyManager, RefusedPresetNameIsLoggedAndListedVerbatim)
{
    Fixture f;
    // Names are the user's own text: placeholders in them must not swallow the status or the key.
    const WindowSizePreset odd = preset("50%2 %1 wide", HotKeyConfig{20, kCtrlOpt});
    f.settings.setWindowSizePresets({odd});
    f.sim.refuseHotKey(20, kCtrlOpt);
    LogCapture capture;
    f.manager.registerAll(f.settings);
    EXPECT_EQ(f.manager.failedRegistrations(), QStringList{"Window Size '50%2 %1 wide'"});
    EXPECT_EQ(capture.lines(), QStringList{"error hotkeys: register 'Window Size '50%2 %1 wide'' failed: -9878 "
                                           "(keyCode=20 modifiers=6144)"});
}

TEST(HotKeyManager, InvalidKeyIsRefusedWithThePlatformStatus)
{
    Fixture f;
    f.settings.setSnapLeftHotKey(HotKeyConfig{123, kCmd});
    f.sim.refuseHotKey(123, kCmd, HotKeyStatus::EventHotKeyInvalid);
    LogCapture capture;
    f.manager.registerAll(f.settings);
    EXPECT_EQ(f.manager.failedRegistrations(), QStringList{"Snap Left"});
    EXPECT_TRUE(capture.contains("register 'Snap Left' failed: -9879 (keyCode=123 modifiers=256)"));
}

TEST(HotKeyManager, DestructionUnregistersEverything)
{
    sim::SimPlatform sim;
    {
        HotKeyManager manager(sim);
        manager.registerAll(SettingsStore::shared(sim));
        EXPECT_EQ(sim.registeredHotKeys().size(), 4);
    }
    EXPECT_TRUE(sim.registeredHotKeys().isEmpty());
}

TEST(HotKeyManager, WindowSwitcherTarget)
{
    Fixture f;
    f.manager.registerAll(f.settings);
    const auto self = f.sim.launchApp(app("Tidewicket", QStringLiteral("org.tidewicket.Tidewicket")));
    const auto mail = f.sim.launchApp(app("Mail", QStringLiteral("org.example.Mail")));
    const auto term = f.sim.launchApp(app("Term", QStringLiteral("org.example.Term")));

    // The tracker is made by the first press: with this program in front nothing has been recorded.
    f.sim.activateApp(self->processIdentifier());
    f.sim.runPending();
    EXPECT_TRUE(f.press(10, kCmd).isEmpty());

    // Another application in front is the target.
    f.sim.activateApp(mail->processIdentifier());
    f.sim.runPending();
    EXPECT_EQ(f.press(10, kCmd), QStringList{"windows"});
    EXPECT_EQ(f.windowTargets.last(), std::make_pair(int32_t(mail->processIdentifier()), QStringLiteral("Mail")));

    // While this program is in front, the last other application is still the target ...
    f.sim.activateApp(self->processIdentifier());
    f.sim.runPending();
    EXPECT_EQ(f.press(10, kCmd), QStringList{"windows"});
    EXPECT_EQ(f.windowTargets.last().first, int32_t(mail->processIdentifier()));

    // ... until it has quit; then only the frontmost application could be, and that is this program.
    f.sim.activateApp(term->processIdentifier());
    f.sim.runPending();
    f.sim.activateApp(self->processIdentifier());
    f.sim.runPending();
    f.sim.terminateApp(term->processIdentifier());
    f.sim.runPending();
    EXPECT_TRUE(f.press(10, kCmd).isEmpty());
}
