#include <gtest/gtest.h>

#include <QLineEdit>
#include <QVBoxLayout>

#include "platform/sim/SimPlatform.h"

using namespace tw;
using tw::sim::SimAppConfig;
using tw::sim::SimPlatform;
using tw::sim::SimWindowConfig;

namespace {

// A desktop with two applications of one window each, and a record of the notifications.
class Desktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        QObject::connect(&sim.workspace(), &Workspace::didActivateApplication, &sim.workspace(),
                         [this](RunningAppPtr app) { events << "activate " + *app->localizedName(); });
        QObject::connect(&sim.workspace(), &Workspace::didTerminateApplication, &sim.workspace(),
                         [this](RunningAppPtr app) { events << "terminate " + *app->localizedName(); });
        QObject::connect(&sim.application(), &Application::windowBecameKey, &sim.application(),
                         [this](QObject*) { events << "became key"; });
        QObject::connect(&sim.application(), &Application::windowResignedKey, &sim.application(),
                         [this](QObject*) { events << "resigned key"; });
        editor = sim.launchApp({"Editor", QString("org.example.Editor")});
        browser = sim.launchApp({"Browser", QString("org.example.Browser")});
        editorWindow = sim.addWindow(editor->processIdentifier(), {"notes.txt", {100, 100, 800, 600}});
        browserWindow = sim.addWindow(browser->processIdentifier(), {"Start Page", {200, 50, 1000, 700}});
        sim.focusWindow(editorWindow);
        sim.runPending();
        events.clear();
    }

    QStringList takeEvents()
    {
        sim.runPending();
        QStringList out = events;
        events.clear();
        return out;
    }

    std::unique_ptr<Panel> keyPanel()
    {
        PanelConfig config;
        config.frame = {420, 300, 600, 400};
        config.role = PanelRole::KeyPanel;
        config.level = 8;
        config.canBecomeKey = true;
        return sim.panels().createPanel(config);
    }

    SimPlatform sim;
    QStringList events;
    RunningAppPtr editor, browser;
    quint64 editorWindow = 0, browserWindow = 0;
};

TEST_F(Desktop, ActivationIsPostedOncePerChangeOfApplicationOnTheMainQueue)
{
    EXPECT_EQ(sim.frontmostPid(), editor->processIdentifier());
    const quint64 second = sim.addWindow(editor->processIdentifier(), {"todo.txt", {0, 0, 300, 300}});
    sim.focusWindow(second);
    sim.focusWindow(editorWindow);  // same application: no notice
    EXPECT_EQ(takeEvents(), QStringList{});

    sim.focusWindow(browserWindow);
    EXPECT_TRUE(events.isEmpty()) << "delivered only when the main queue runs";
    EXPECT_EQ(takeEvents(), QStringList{"activate Browser"});
    EXPECT_TRUE(browser->isActive());
    EXPECT_FALSE(editor->isActive());

    editor->activate(false);
    sim.activateApp(editor->processIdentifier());
    EXPECT_EQ(takeEvents(), QStringList{"activate Editor"});
    EXPECT_EQ(sim.stackingFrontToBack().first(), editorWindow) << "activation raises the focused window";
}

TEST_F(Desktop, KeyPanelTakesTheKeyboardWithoutActivationAndGivesFocusBack)
{
    auto panel = keyPanel();
    panel->makeKeyAndOrderFront();
    EXPECT_TRUE(panel->isKeyWindow());
    EXPECT_EQ(sim.application().keyWindow(), panel.get());
    EXPECT_EQ(sim.keyWindowNumber(), panel->windowNumber());
    EXPECT_EQ(sim.workspace().frontmostApplication()->processIdentifier(), editor->processIdentifier());
    EXPECT_EQ(takeEvents(), QStringList{"became key"}) << "no activation notice for a key panel";

    panel->orderOut();
    EXPECT_FALSE(panel->isKeyWindow());
    EXPECT_EQ(sim.application().keyWindow(), nullptr);
    EXPECT_EQ(sim.focusedWindow(), editorWindow);
    EXPECT_EQ(takeEvents(), QStringList{"resigned key"}) << "the frontmost application never changed";

    // Activating another application while the panel is key takes the keyboard from it.
    panel->makeKeyAndOrderFront();
    browser->activate(false);
    EXPECT_EQ(takeEvents(), (QStringList{"became key", "resigned key", "activate Browser"}));
}

TEST_F(Desktop, ClosingTheLastWindowOfTheActiveAppFocusesTheNextWindowsApp)
{
    sim.removeWindow(editorWindow);
    EXPECT_EQ(sim.frontmostPid(), browser->processIdentifier());
    EXPECT_EQ(sim.focusedWindow(), browserWindow);
    EXPECT_EQ(takeEvents(), QStringList{"activate Browser"});

    sim.terminateApp(browser->processIdentifier());
    EXPECT_EQ(sim.frontmostPid(), 0);
    EXPECT_EQ(takeEvents(), QStringList{"terminate Browser"});
    EXPECT_EQ(sim.workspace().runningApplication(browser->processIdentifier()), nullptr);
    EXPECT_TRUE(browser->isTerminated());
}

TEST_F(Desktop, PoliteQuitIsRecordedAndHonouredUnlessRefused)
{
    sim.setQuitsWhenAsked(browser->processIdentifier(), false);
    EXPECT_TRUE(browser->terminate());
    EXPECT_TRUE(editor->terminate());
    sim.runPending();
    EXPECT_EQ(sim.quitRequests(), (QList<qint64>{browser->processIdentifier(), editor->processIdentifier()}));
    EXPECT_FALSE(browser->isTerminated());
    EXPECT_TRUE(editor->isTerminated());
}

TEST_F(Desktop, WindowListIsFrontToBackWithLayersOurPanelsAndOrderBelow)
{
    sim.setMenuBarHidden(sim.screens().screens().front().id, true);  // the menu bar has its own test
    PanelConfig overlayConfig;
    overlayConfig.frame = {0, 0, 1440, 900};
    auto overlay = sim.panels().createPanel(overlayConfig);
    const quint64 floating =
        sim.addWindow(browser->processIdentifier(), {"Palette", {10, 30, 200, 100}, 3, "AXWindow", "AXFloatingWindow"});
    overlay->orderBelow(editorWindow);
    EXPECT_EQ(sim.stackingFrontToBack(),
              (QList<quint64>{floating, editorWindow, overlay->windowNumber(), browserWindow}));

    const WindowList list = *sim.windowServer().windowList(WindowListOption::OnScreenOnly);
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0].layer(), 3);
    EXPECT_EQ(list[1].string(WindowKey::Name), "notes.txt");
    EXPECT_EQ(list[1].string(WindowKey::OwnerName), "Editor");
    EXPECT_EQ(list[1].ownerPID(), editor->processIdentifier());
    EXPECT_EQ(list[1].bounds(), (Rect{100, 100, 800, 600}));
    EXPECT_EQ(list[2].number32(), overlay->windowNumber());
    EXPECT_EQ(list[2].ownerPID(), sim.application().processIdentifier());
    EXPECT_EQ(list[2].layer(), 0);
    EXPECT_EQ(list[2].bounds(), (Rect{0, 0, 1440, 900}));

    // A panel's screen frame (bottom-left origin) lists in window coordinates (top-left origin).
    overlay->setFrame({100, 50, 300, 200});
    overlay->setLevel(25);
    const WindowList after = *sim.windowServer().windowList(WindowListOption::OnScreenOnly);
    EXPECT_EQ(after[0].number32(), overlay->windowNumber()) << "a new level puts it at the front of that level";
    EXPECT_EQ(after[0].layer(), 25);
    EXPECT_EQ(after[0].bounds(), (Rect{100, 650, 300, 200}));

    // Minimised windows are listed only without the on-screen option; ordered-out panels never.
    sim.setWindowMinimized(browserWindow, true);
    overlay->orderOut();
    EXPECT_EQ(sim.windowServer().windowList(WindowListOption::OnScreenOnly)->size(), 2);
    const WindowList all = *sim.windowServer().windowList(0);
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[2].isOnscreen(), false);

    // Titles of other applications' windows need screen capture.
    sim.setScreenCaptureAllowed(false);
    EXPECT_FALSE(sim.windowServer().windowList(0)->at(1).string(WindowKey::Name));
}

// Each screen with room above its visible frame lists a menu-bar window, in front of the
// lower levels, as the X11 backend lists a full-width top dock; maximized windows are marked.
TEST_F(Desktop, MenuBarWindowsAndMaximizedWindowsInTheWindowList)
{
    const quint64 right = sim.addScreen({1440, 0, 1920, 1080}, {1440, 0, 1920, 1050}, 2, "Right");
    const quint64 maximized = sim.addWindow(editor->processIdentifier(), {"big", {0, 24, 1440, 876}});
    sim.setWindowMaximized(maximized, true);
    const quint64 palette = sim.addWindow(editor->processIdentifier(), {"Palette", {10, 30, 200, 100}, 30});

    const WindowList list = *sim.windowServer().windowList(WindowListOption::OnScreenOnly);
    ASSERT_GE(list.size(), 4);
    EXPECT_EQ(list[0].number32(), palette) << "level 30 stays in front of the menu bars";
    for (int i : {1, 2}) {
        EXPECT_EQ(list[i].string(WindowKey::OwnerName), "Window Server");
        EXPECT_EQ(list[i].layer(), WindowServer::windowLevel(WindowLevelKey::MainMenu));
        EXPECT_FALSE(list[i].ownerPID());
    }
    EXPECT_EQ(list[1].bounds(), (Rect{0, 0, 1440, 24}));
    EXPECT_EQ(list[2].bounds(), (Rect{1440, -180, 1920, 30})) << "the right screen's top lies 180 above the primary's";
    EXPECT_EQ(list[3].number32(), maximized);
    EXPECT_EQ(list[3].boolean(WindowKey::IsMaximized), true);

    // Full screen is not maximized; a hidden menu bar is not listed.
    sim.setWindowFullScreen(maximized, true);
    sim.setMenuBarHidden(right, true);
    const WindowList after = *sim.windowServer().windowList(WindowListOption::OnScreenOnly);
    ASSERT_GE(after.size(), 3);
    EXPECT_EQ(after[1].bounds(), (Rect{0, 0, 1440, 24}));
    EXPECT_EQ(after[2].number32(), maximized);
    EXPECT_FALSE(after[2].boolean(WindowKey::IsMaximized));
}

TEST_F(Desktop, PanelOrderingFollowsLevels)
{
    PanelConfig config;
    config.frame = {0, 0, 100, 100};
    config.level = 3;
    auto high = sim.panels().createPanel(config);
    config.level = 0;
    auto low = sim.panels().createPanel(config);
    high->orderFront();
    low->orderFront();
    EXPECT_EQ(sim.stackingFrontToBack(),
              (QList<quint64>{high->windowNumber(), low->windowNumber(), editorWindow, browserWindow}));
    low->orderAbove(browserWindow);
    EXPECT_EQ(sim.stackingFrontToBack(),
              (QList<quint64>{high->windowNumber(), editorWindow, low->windowNumber(), browserWindow}));
    low->orderBelow(low->windowNumber());  // no-op
    low->orderBelow(999999);               // unknown window: front of its level
    EXPECT_EQ(sim.stackingFrontToBack()[1], low->windowNumber());
    high.reset();
    EXPECT_EQ(sim.stackingFrontToBack().size(), 3);
}

TEST_F(Desktop, AlphaAnimationRunsOnTheVirtualClock)
{
    auto panel = keyPanel();
    panel->setAlpha(0);
    bool done = false;
    sim.panels().animateAlpha({panel.get()}, 1, 0.2, [&] { done = true; });
    sim.advance(0.1);
    EXPECT_GT(panel->alpha(), 0.5);  // ease-out: past half way at half time
    EXPECT_LT(panel->alpha(), 1);
    EXPECT_FALSE(done);
    sim.advance(0.1);
    EXPECT_TRUE(done);
    EXPECT_DOUBLE_EQ(panel->alpha(), 1);
}

// The panel's content gets keys through its focused widget; what it leaves goes to the panel.
TEST_F(Desktop, KeysGoThroughMonitorsThenTheKeyPanelsFocusedWidget)
{
    auto panel = keyPanel();
    auto* content = new QWidget;
    auto* field = new QLineEdit(content);
    new QVBoxLayout(content);
    content->layout()->addWidget(field);
    panel->setContent(content);
    EXPECT_EQ(content->size(), QSize(600, 400));
    field->setFocus();
    QList<uint16_t> unhandled;
    int escapes = 0;
    panel->onUnhandledKey = [&](const KeyEvent& e) {
        unhandled << e.keyCode;
        return e.keyCode == VirtualKey::DownArrow;
    };
    panel->onEscape = [&] { ++escapes; };
    panel->makeKeyAndOrderFront();

    QList<uint16_t> seen;
    auto monitor = sim.eventMonitors().addLocalKeyDownMonitor([&](const KeyEvent& e) -> std::optional<KeyEvent> {
        seen << e.keyCode;
        if (e.keyCode == VirtualKey::Tab)
            return std::nullopt;  // swallowed
        return e;
    });
    sim.typeText("Hi");
    EXPECT_EQ(field->text(), "Hi");
    sim.pressKey(VirtualKey::Tab);
    sim.pressKey(VirtualKey::DownArrow);
    sim.pressKey(VirtualKey::UpArrow);
    sim.pressKey(VirtualKey::Escape);
    sim.pressKey(56);  // Shift alone reaches nobody
    EXPECT_EQ(seen.size(), 6);
    EXPECT_EQ(unhandled, (QList<uint16_t>{VirtualKey::DownArrow, VirtualKey::UpArrow}));
    EXPECT_EQ(escapes, 1);
    EXPECT_EQ(sim.beepCount(), 1) << "the up arrow nobody took";

    sim.eventMonitors().removeMonitor(monitor);
    sim.pressKey(VirtualKey::Tab);
    EXPECT_EQ(seen.size(), 6);
}

TEST_F(Desktop, HotKeysAreRefusedForDuplicatesUnknownKeysAndOtherHolders)
{
    QList<uint32_t> pressed;
    sim.hotKeys().installHandler([&](HotKeyID id) { pressed << id.id; });
    std::shared_ptr<HotKeyRef> ref, dup, bad, held;
    const uint32_t sig = fourCharCode("QZHK");
    EXPECT_EQ(sim.hotKeys().registerHotKey(VirtualKey::Space, CarbonModifier::Command, {sig, 1}, ref), 0);
    EXPECT_EQ(sim.hotKeys().registerHotKey(VirtualKey::Space, CarbonModifier::Command, {sig, 2}, dup),
              HotKeyStatus::EventHotKeyExists);
    EXPECT_EQ(sim.hotKeys().registerHotKey(0xFFFF, CarbonModifier::Command, {sig, 3}, bad),
              HotKeyStatus::EventHotKeyInvalid);
    sim.refuseHotKey(VirtualKey::Section, CarbonModifier::Command);
    EXPECT_EQ(sim.hotKeys().registerHotKey(VirtualKey::Section, CarbonModifier::Command, {sig, 4}, held),
              HotKeyStatus::EventHotKeyExists);
    EXPECT_FALSE(dup || bad || held);

    sim.holdHotKey(VirtualKey::Space, CarbonModifier::Command, 5);
    EXPECT_EQ(pressed, QList<uint32_t>{1}) << "repeats are ignored";
    EXPECT_EQ(sim.hotKeys().unregisterHotKey(ref), 0);
    sim.pressHotKey(VirtualKey::Space, CarbonModifier::Command);
    EXPECT_EQ(pressed.size(), 1);
    EXPECT_TRUE(sim.registeredHotKeys().isEmpty());
    EXPECT_EQ(sim.hotKeys().registerHotKey(VirtualKey::Space, CarbonModifier::Command, {sig, 5}, ref), 0);
}

TEST_F(Desktop, AccessibilityReadsAndWrites)
{
    sim.setMenuBarHidden(sim.screens().screens().front().id, true);
    auto& ax = sim.accessibility();
    const qint64 pid = editor->processIdentifier();
    const quint64 dialog = sim.addWindow(pid, {"Save changes?", {300, 300, 400, 200}, 0, "AXWindow", "AXDialog"});
    sim.setWindowFullScreen(editorWindow, true);
    const AXElement app = ax.applicationElement(pid);

    EXPECT_EQ(ax.copyAttribute(app, AX::FocusedWindow).as<AXElement>(), (AXElement{pid, dialog}));
    EXPECT_EQ(ax.copyAttribute(app, AX::Windows).as<QList<AXElement>>(),
              (QList<AXElement>{{pid, dialog}, {pid, editorWindow}}));
    EXPECT_EQ(ax.copyAttribute({pid, dialog}, AX::Subrole).as<QString>(), "AXDialog");
    EXPECT_EQ(ax.copyAttribute({pid, editorWindow}, AX::Title).as<QString>(), "notes.txt");
    EXPECT_EQ(ax.copyAttribute({pid, editorWindow}, AX::FullScreen).as<bool>(), true);
    EXPECT_EQ(ax.copyAttribute({pid, dialog}, AX::FullScreen).as<bool>(), false);
    EXPECT_EQ(ax.copyAttribute({pid, editorWindow}, AX::Position).as<Point>(), (Point{100, 100}));
    EXPECT_EQ(ax.copyAttribute({pid, editorWindow}, AX::Document).error, AXError::AttributeUnsupported);

    EXPECT_EQ(ax.setAttribute({pid, editorWindow}, AX::Position, Point{5, 30}), AXError::Success);
    EXPECT_EQ(ax.setAttribute({pid, editorWindow}, AX::Size, Size{640, 480}), AXError::Success);
    EXPECT_EQ(ax.setAttribute({pid, editorWindow}, AX::Size, QString("big")), AXError::IllegalArgument);
    EXPECT_EQ(sim.windowServer().windowList(0)->at(1).bounds(), (Rect{5, 30, 640, 480}));

    EXPECT_EQ(ax.performAction({pid, browserWindow}, AX::RaiseAction), AXError::InvalidUIElement)
        << "the window is not this pid's";
    const qint64 bpid = browser->processIdentifier();
    EXPECT_EQ(ax.performAction({bpid, browserWindow}, AX::RaiseAction), AXError::Success);
    EXPECT_EQ(sim.frontmostPid(), bpid);
    EXPECT_EQ(sim.stackingFrontToBack().first(), browserWindow);

    sim.terminateApp(bpid);
    EXPECT_EQ(ax.copyAttribute(ax.applicationElement(bpid), AX::Windows).error, AXError::CannotComplete);
    EXPECT_EQ(ax.copyAttribute({bpid, browserWindow}, AX::Title).error, AXError::InvalidUIElement);

    sim.setAccessibilityTrusted(false);
    EXPECT_EQ(ax.copyAttribute(app, AX::Windows).error, AXError::APIDisabled);
    EXPECT_FALSE(ax.isProcessTrusted(true));
    EXPECT_EQ(sim.accessibilityPromptCount(), 1);
}

TEST_F(Desktop, ObserversDeliverOnTheMainQueueWhileEnabled)
{
    const qint64 pid = editor->processIdentifier();
    QStringList got;
    auto [error, observer] = sim.accessibility().createObserver(
        pid, [&](const AXElement& e, const QString& n, void*) { got << QString("%1 %2").arg(n).arg(e.window); });
    ASSERT_EQ(error, AXError::Success);
    const AXElement app{pid, 0};
    EXPECT_EQ(observer->addNotification(app, AX::WindowMovedNotification, nullptr), AXError::Success);
    EXPECT_EQ(observer->addNotification(app, AX::FocusedWindowChangedNotification, nullptr), AXError::Success);
    EXPECT_EQ(observer->addNotification(app, AX::WindowMovedNotification, nullptr),
              AXError::NotificationAlreadyRegistered);
    EXPECT_EQ(observer->addNotification(app, "AXNoSuchThing", nullptr), AXError::NotificationUnsupported);

    sim.setWindowFrame(editorWindow, {1, 1, 800, 600});
    sim.runPending();
    EXPECT_TRUE(got.isEmpty()) << "not enabled yet";

    observer->setRunLoopSourceEnabled(true);
    sim.setWindowFrame(editorWindow, {2, 2, 800, 600});
    sim.setWindowFrame(editorWindow, {2, 2, 500, 600});  // resized: not registered
    const quint64 second = sim.addWindow(pid, {"b.txt", {0, 0, 10, 10}});
    EXPECT_TRUE(got.isEmpty());
    sim.runPending();
    EXPECT_EQ(got, (QStringList{QString("AXWindowMoved %1").arg(editorWindow),
                                QString("AXFocusedWindowChanged %1").arg(second)}));

    EXPECT_EQ(observer->removeNotification(app, AX::WindowMovedNotification), AXError::Success);
    EXPECT_EQ(observer->removeNotification(app, AX::WindowMovedNotification), AXError::NotificationNotRegistered);
    sim.setWindowFrame(editorWindow, {3, 3, 500, 600});
    observer.reset();  // a queued notice of a destroyed observer is dropped
    sim.focusWindow(editorWindow);
    sim.runPending();
    EXPECT_EQ(got.size(), 2);
}

TEST_F(Desktop, ScreensDefaultAndChange)
{
    QList<Screen> screens = sim.screens().screens();
    ASSERT_EQ(screens.size(), 1);
    EXPECT_EQ(screens[0].frame, (Rect{0, 0, 1440, 900}));
    EXPECT_EQ(screens[0].visibleFrame, (Rect{0, 0, 1440, 876}));
    EXPECT_EQ(screens[0].displayNumber, 1u);
    EXPECT_TRUE(sim.screens().displayUUID(1));
    EXPECT_FALSE(sim.screens().displayUUID(7));

    int changes = 0;
    QObject::connect(&sim.screens(), &Screens::screenParametersChanged, [&] { ++changes; });
    const quint64 right = sim.addScreen({1440, 0, 1920, 1080}, {1440, 0, 1920, 1080}, 2, "Right", 2);
    sim.runPending();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(sim.screens().screens().size(), 2);

    // The main screen follows the active window's centre.
    EXPECT_EQ(sim.screens().mainScreen()->id, screens[0].id);
    sim.setWindowFrame(editorWindow, {2000, 100, 400, 300});
    EXPECT_EQ(sim.screens().mainScreen()->id, right);
    sim.removeScreen(right);
    EXPECT_EQ(sim.screens().mainScreen()->id, screens[0].id);
    sim.clearScreens();
    EXPECT_FALSE(sim.screens().mainScreen());
}

}  // namespace
