#pragma once

#include <memory>

#include "X11Accessibility.h"
#include "X11Application.h"
#include "X11Context.h"
#include "X11HotKeys.h"
#include "X11Input.h"
#include "X11Panels.h"
#include "X11Screens.h"
#include "X11Tray.h"
#include "X11Windows.h"
#include "X11Workspace.h"
#include "platform/Platform.h"
#include "platform/common/DesktopEntries.h"
#include "platform/common/DesktopEntryIndex.h"
#include "platform/common/LoginItems.h"
#include "platform/common/SystemFolders.h"
#include "platform/common/UserDefaults.h"
#include "platform/qt/AppInfoMonitor.h"
#include "platform/qt/PosixChildProcesses.h"
#include "platform/qt/QtDispatch.h"
#include "platform/qt/QtDownloads.h"

namespace tw::x11 {

// The desktop platform; its concrete services are reachable for the backend's own tests.
class X11Platform : public Platform {
public:
    explicit X11Platform(std::unique_ptr<X11Context> context);
    ~X11Platform() override;

    Dispatch& dispatch() override { return *dispatch_; }
    Application& application() override { return *application_; }
    Workspace& workspace() override { return *workspace_; }
    DesktopEntries& desktopEntries() override { return *desktopEntries_; }
    DesktopEntryIndex& desktopEntryIndex() override { return *desktopEntryIndex_; }
    Panels& panels() override { return *panels_; }
    Screens& screens() override { return *screens_; }
    WindowServer& windowServer() override { return *windowServer_; }
    Accessibility& accessibility() override { return *accessibility_; }
    HotKeys& hotKeys() override { return *hotKeys_; }
    EventMonitors& eventMonitors() override { return *eventMonitors_; }
    KeyboardLayout& keyboardLayout() override { return *keyboardLayout_; }
    SyntheticInput& syntheticInput() override { return *synthetic_; }
    Permissions& permissions() override { return permissions_; }
    UserDefaults& userDefaults() override { return *userDefaults_; }
    ChildProcesses& childProcesses() override { return *children_; }
    Downloads& downloads() override { return *downloads_; }
    LoginItems& loginItems() override { return *loginItems_; }
    UpdaterService& updater() override { return *updater_; }
    Tray& tray() override { return *tray_; }
    Dialogs& dialogs() override { return *dialogs_; }
    const SystemFolders& systemFolders() const override { return systemFolders_; }

    X11Context& context() { return *context_; }
    WindowQuery& windows() { return *windows_; }
    X11Workspace& x11Workspace() { return *workspace_; }
    X11Panels& x11Panels() { return *panels_; }
    X11Screens& x11Screens() { return *screens_; }
    X11HotKeys& x11HotKeys() { return *hotKeys_; }
    X11Tray& x11Tray() { return *tray_; }
    KeyTranslator& keys() { return *keys_; }

    // Refuses new background work and waits at most `bound` for what runs; false when some of
    // it is still running.
    bool finishBackground(std::chrono::milliseconds bound);

private:
    std::unique_ptr<QtDispatch> dispatch_;
    std::unique_ptr<X11Context> context_;
    std::unique_ptr<WindowQuery> windows_;
    std::unique_ptr<UserDefaults> userDefaults_;
    std::unique_ptr<DesktopEntries> desktopEntries_;
    std::unique_ptr<DesktopEntryIndex> desktopEntryIndex_;
    std::unique_ptr<AppInfoMonitor> appInfoMonitor_;
    std::unique_ptr<KeyTranslator> keys_;
    std::unique_ptr<X11KeyboardLayout> keyboardLayout_;
    std::unique_ptr<X11HotKeys> hotKeys_;
    std::unique_ptr<X11Workspace> workspace_;
    std::unique_ptr<X11WindowServer> windowServer_;
    std::unique_ptr<X11Screens> screens_;
    std::unique_ptr<X11Accessibility> accessibility_;
    std::unique_ptr<X11EventMonitors> eventMonitors_;
    std::unique_ptr<X11SyntheticInput> synthetic_;
    X11Permissions permissions_;
    std::unique_ptr<PosixChildProcesses> children_;
    std::unique_ptr<QtDownloads> downloads_;
    std::unique_ptr<X11Panels> panels_;
    std::unique_ptr<X11Tray> tray_;
    std::unique_ptr<X11Dialogs> dialogs_;
    std::unique_ptr<LoginItems> loginItems_;
    std::unique_ptr<X11Application> application_;
    std::unique_ptr<UpdaterService> updater_;
    SystemFolders systemFolders_;
};

}  // namespace tw::x11
