#include "X11Platform.h"

#include <QGuiApplication>

#include "X11PlatformImpl.h"
#include "platform/common/Logging.h"
#include "platform/qt/FeedUpdater.h"

namespace tw::x11 {

X11Platform::X11Platform(std::unique_ptr<X11Context> context)
    : dispatch_(std::make_unique<QtDispatch>()), context_(std::move(context))
{
    X11Context& x = *context_;
    windows_ = std::make_unique<WindowQuery>(x);
    userDefaults_ = std::make_unique<UserDefaults>(UserDefaults::standardFilePath(), *dispatch_);
    desktopEntries_ = std::make_unique<DesktopEntries>(DesktopEntries::standardApplicationFolders(),
                                                       DesktopEntries::currentDesktopsFromEnvironment());
    desktopEntryIndex_ = std::make_unique<DesktopEntryIndex>(*dispatch_, *desktopEntries_);
    appInfoMonitor_ = std::make_unique<AppInfoMonitor>(desktopEntries_->applicationFolders());
    QObject::connect(appInfoMonitor_.get(), &AppInfoMonitor::changed, desktopEntryIndex_.get(),
                     &DesktopEntryIndex::invalidate);
    desktopEntryIndex_->warmUp();
    keys_ = std::make_unique<KeyTranslator>(x, *dispatch_);
    keyboardLayout_ = std::make_unique<X11KeyboardLayout>(*keys_);
    // Hotkeys see key presses before the monitors do.
    hotKeys_ = std::make_unique<X11HotKeys>(x, *dispatch_, *keys_);
    workspace_ = std::make_unique<X11Workspace>(x, *windows_, *dispatch_, *desktopEntries_, *desktopEntryIndex_);
    windowServer_ = std::make_unique<X11WindowServer>(x, *windows_, *workspace_);
    screens_ = std::make_unique<X11Screens>(x, *windows_, *dispatch_);
    accessibility_ = std::make_unique<X11Accessibility>(x, *windows_, *workspace_, *dispatch_);
    X11Screens* screens = screens_.get();
    eventMonitors_ = std::make_unique<X11EventMonitors>(x, *dispatch_, *keys_, [screens] { return screens->space(); });
    synthetic_ = std::make_unique<X11SyntheticInput>(x, *keys_, *dispatch_);
    children_ = std::make_unique<PosixChildProcesses>(*dispatch_);
    downloads_ = std::make_unique<QtDownloads>(*dispatch_);
    panels_ = std::make_unique<X11Panels>(x, *windows_, *screens_, *workspace_, *dispatch_, *keys_);
    panels_->setWindowServer(*windowServer_);
    tray_ = std::make_unique<X11Tray>(*dispatch_, x);
    tray_->setCoordinateSpace([screens] { return screens->space(); });
    dialogs_ = std::make_unique<X11Dialogs>(*dispatch_);
    application_ = std::make_unique<X11Application>(*dispatch_, *children_, *tray_, *panels_);
    loginItems_ = std::make_unique<LoginItems>(LoginItems::standardAutostartFolder(), application_->executablePath());
    updater_ = std::make_unique<FeedUpdater>(
        FeedUpdater::Services{*userDefaults_, *dispatch_, *downloads_, *dialogs_, *workspace_},
        application_->version());
    systemFolders_ = SystemFolders::standard();

    X11Panels* panels = panels_.get();
    X11Application* app = application_.get();
    panels_->beep = [app] { app->beep(); };
    panels_->keyChanged = [app](QObject* window, bool key) { app->keyChanged(window, key); };
    screens_->setKeyWindowFrameProvider([panels]() -> std::optional<QRect> {
        if (X11Panel* p = panels->keyPanel())
            return p->framePx();
        return std::nullopt;
    });
    X11Tray* tray = tray_.get();
    eventMonitors_->keyTarget = [panels, tray]() -> QWidget* {
        if (X11Panel* p = panels->keyPanel())
            return p->widget();
        // The settings window while it has the keyboard (a recorder there takes our own hotkeys).
        QWidget* settings = tray->settingsWindow();
        return settings && settings->isActiveWindow() ? settings : nullptr;
    };
    eventMonitors_->weHaveKeyboard = [panels] {
        return panels->keyPanel() != nullptr || QGuiApplication::focusWindow();
    };
}

X11Platform::~X11Platform()
{
    // What already runs in the background finishes while every service it may reach still
    // exists; nothing new starts from here on.
    dispatch_->close();
    dispatch_->waitForBackground();
    destroySharedInstances();
    if (userDefaults_)
        userDefaults_->flush();
    updater_.reset();
    application_.reset();
    dialogs_.reset();
    tray_.reset();
    panels_.reset();
    downloads_.reset();
    children_.reset();
    synthetic_.reset();
    eventMonitors_.reset();
    accessibility_.reset();
    screens_.reset();
    windowServer_.reset();
    workspace_.reset();
    hotKeys_.reset();
    keyboardLayout_.reset();
    keys_.reset();
    dispatch_->waitForBackground();
}

bool X11Platform::finishBackground(std::chrono::milliseconds bound)
{
    dispatch_->close();
    return dispatch_->waitForBackground(bound);
}

bool finishBackground(tw::Platform& platform, std::chrono::milliseconds bound)
{
    return static_cast<X11Platform&>(platform).finishBackground(bound);
}

std::unique_ptr<tw::Platform> createPlatform()
{
    auto context = X11Context::create();
    if (!context)
        return nullptr;
    return std::make_unique<X11Platform>(std::move(context));
}

}  // namespace tw::x11
