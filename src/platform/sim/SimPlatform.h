#pragma once

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Platform.h"

namespace tw::sim {

// A window of the simulated desktop (another application's, or one of our panels).
struct SimWindowConfig {
    QString title;
    Rect frame;  // window coordinates (top-left origin), outer frame
    int layer = 0;
    QString role = QStringLiteral("AXWindow");
    QString subrole = QStringLiteral("AXStandardWindow");
    bool minimized = false;
    bool fullScreen = false;
    bool onScreen = true;
    bool maximized = false;  // maximized both ways (its frame is the one given)
};

struct SimAppConfig {
    QString name;
    std::optional<QString> bundleIdentifier = std::nullopt;
    std::optional<QString> bundleURL = std::nullopt;
    ActivationPolicy policy = ActivationPolicy::Regular;
    bool finishedLaunching = true;
    // The launch date the application reports: the moment of launchApp unless set; none at all
    // when launchDateKnown is false.
    std::optional<QDateTime> launchDate = std::nullopt;
    bool launchDateKnown = true;
};

// A scripted child process: what a launch of `executable` does.
struct ScriptedProcess {
    QByteArray standardOutput;
    QByteArray standardError;
    int exitStatus = 0;
    double duration = 0;  // virtual seconds; beyond a time limit the run times out
    bool failsToStart = false;
    QString startError = QStringLiteral("No such file or directory");
    std::function<void(const ProcessConfig&)> onRun;  // sees the config (arguments, env, cwd)
};

struct ScriptedDownload {
    QList<double> progress{0.5, 1.0};
    int httpStatus = 200;
    QByteArray body;
    std::optional<QString> error;
};

// One accessibility write or action that reached the simulated desktop (an action has no value).
struct AXWrite {
    AXElement element;
    QString attribute;  // or the action's name
    AXValue value;
    AXError result = AXError::Success;
};

// Notifications (workspace, screens, tray, updater, compositor, accessibility observers) are
// posted as main-queue blocks, in the order the changes happened: they arrive at the next
// runPending() or advance(). Key-window changes of our panels are signalled at once, as the
// window system does.
class SimPlatform : public Platform {
public:
    // A fresh desktop: one 1440 x 900 screen (menu bar 24 pt), no applications, the clock at
    // 2026-01-01 12:00 UTC, defaults in a temporary folder, every permission granted.
    SimPlatform();
    ~SimPlatform() override;

    // --- Platform
    Dispatch& dispatch() override;
    Application& application() override;
    Workspace& workspace() override;
    DesktopEntries& desktopEntries() override;
    DesktopEntryIndex& desktopEntryIndex() override;
    Panels& panels() override;
    Screens& screens() override;
    WindowServer& windowServer() override;
    Accessibility& accessibility() override;
    HotKeys& hotKeys() override;
    EventMonitors& eventMonitors() override;
    KeyboardLayout& keyboardLayout() override;
    SyntheticInput& syntheticInput() override;
    Permissions& permissions() override;
    UserDefaults& userDefaults() override;
    ChildProcesses& childProcesses() override;
    Downloads& downloads() override;
    LoginItems& loginItems() override;
    UpdaterService& updater() override;
    Tray& tray() override;
    Dialogs& dialogs() override;
    const SystemFolders& systemFolders() const override;

    // --- Clock and queues
    // Moves both clocks by `seconds`, running every main-queue block and timer due by then in
    // time order (FIFO among equals), including blocks those blocks schedule.
    void advance(double seconds);
    // Runs what is due now (no time passes).
    void runPending();
    // Runs background-queue blocks held so far (and what they post to the main queue).
    void releaseBackground();
    void setHoldBackground(bool hold);  // default false: background blocks run at the next runPending
    // On: background blocks run on a real thread alongside the main queue (runPending and advance
    // wait for it to be idle), so that races show under ThreadSanitizer. Off by default; the
    // environment variable TW_SIM_BACKGROUND_THREAD=1 turns it on for every desktop.
    void setBackgroundThread(bool on);
    int pendingBackgroundCount() const;
    void setNow(const QDateTime& now);
    void setTimeZone(const QTimeZone& zone);  // default UTC
    void seedRandom(uint64_t seed);

    // --- Folders (all under a temporary root made for this platform)
    QString root() const;  // temporary root
    QString homeDirectory() const;
    // The folders are read when the desktop-entry index is first asked, and again only after
    // applicationFoldersChanged (what the X11 backend's monitor reports), on a background queue.
    void setApplicationFolders(const QStringList& folders);
    void applicationFoldersChanged();
    void setDefaultsFile(const QString& path);    // reloads the domain from that file
    void setExecutablePath(const QString& path);  // default "/usr/bin/tidewicket"; "" when unknown
    void setSystemFolders(const SystemFolders& folders);

    // --- Screens (screen coordinates, primary first)
    quint64 addScreen(const Rect& frame, const Rect& visibleFrame, std::optional<quint32> displayNumber,
                      const QString& name = QStringLiteral("Display"), double scale = 1);
    void removeScreen(quint64 id);
    void setScreenFrame(quint64 id, const Rect& frame, const Rect& visibleFrame);
    void setScreenScale(quint64 id, double scale);
    void setPrimaryScreen(quint64 id);  // moves it to the front of the list
    void setDisplayUUID(quint32 displayNumber, std::optional<QString> uuid);
    // Every screen whose visible frame leaves room at its top lists a menu-bar window there (owner
    // "Window Server", main-menu level), as the X11 backend lists a full-width top dock; hidden: none.
    void setMenuBarHidden(quint64 screenId, bool hidden);
    void clearScreens();
    void wakeScreens();

    // --- Applications and windows
    // Our own process (pid 100, "Tidewicket") is one of the running applications. Focus follows
    // the window manager: a new normal window of the active application takes its focus; when
    // the active application's last visible window goes (closed, minimised, off screen), the
    // owner of the next normal window becomes active; focusing or activating another
    // application takes the keyboard from our key panel.
    RunningAppPtr launchApp(const SimAppConfig& config);  // posts did-launch
    void finishLaunching(qint64 pid);
    void terminateApp(qint64 pid);  // posts did-terminate
    // Adds a window in front of the others at its layer; returns its window number.
    quint64 addWindow(qint64 pid, const SimWindowConfig& config);
    void removeWindow(quint64 windowNumber);
    void setWindowFrame(quint64 windowNumber, const Rect& frame);  // posts moved/resized AX notifications
    void setWindowTitle(quint64 windowNumber, const QString& title);
    void setWindowFullScreen(quint64 windowNumber, bool fullScreen);
    void setWindowMaximized(quint64 windowNumber, bool maximized);
    void setWindowMinimized(quint64 windowNumber, bool minimized);
    void setWindowOnScreen(quint64 windowNumber, bool onScreen);
    // Restacks the window at the front of its layer without focusing it.
    void raiseWindow(quint64 windowNumber);
    // Raises the window and makes its application active (did-activate when the app changes).
    void focusWindow(quint64 windowNumber);
    void activateApp(qint64 pid);
    qint64 frontmostPid() const;  // 0 when none
    std::optional<quint64> focusedWindow() const;
    QList<quint64> stackingFrontToBack() const;  // every visible window, ours included
    // Requests to quit that applications received (polite quit), by pid.
    QList<qint64> quitRequests() const;
    void setQuitsWhenAsked(qint64 pid, bool quits);
    void changeSpace();  // posts active-space-changed
    // What openApplication does for a path: launch an app with the given config, or fail.
    void setOpenResult(const QString& url, std::optional<SimAppConfig> app,
                       std::optional<QString> error = std::nullopt);
    QStringList openedURLs() const;               // openApplication and openURL calls, in order
    void setWindowListAvailable(bool available);  // false: windowList() is absent

    // --- Accessibility as the test shapes it
    // A plain element of the application's tree (a group, a split view): it answers only what
    // overrideAXAttribute gives it.
    AXElement addAXElement(qint64 pid);
    // From now on reading `attribute` of `element` answers `result` (a value or an error) in place
    // of what the desktop would say; clearAXAttribute goes back to the desktop's answer.
    void overrideAXAttribute(const AXElement& element, const QString& attribute, AXResult result);
    void clearAXAttribute(const AXElement& element, const QString& attribute);
    // The window server answers exactly this list (front to back, whatever the options) until
    // it is given nullopt.
    void scriptWindowList(std::optional<WindowList> list);
    // Attribute writes and actions on other applications' elements, in order.
    QList<AXWrite> axWrites() const;
    void clearAXWrites();

    // --- Hotkeys and keys
    // Runs the handler when registered; an unregistered combination is typed like pressKey.
    void pressHotKey(uint32_t keyCode, uint32_t modifiers);
    void holdHotKey(uint32_t keyCode, uint32_t modifiers, int repeats);  // repeats are ignored
    void refuseHotKey(uint32_t keyCode, uint32_t modifiers, int status = HotKeyStatus::EventHotKeyExists);
    QList<std::pair<uint32_t, uint32_t>> registeredHotKeys() const;
    // A key typed by the user: local monitors, then the key window's focused widget, then the
    // panel's unhandled-key path. Characters default from the US layout. Modifier-only presses
    // reach nobody; with no key window of ours only the local monitors see the key.
    void pressKey(uint16_t keyCode, uint64_t modifiers = 0, std::optional<QString> characters = std::nullopt);
    void typeText(const QString& text);  // one pressKey per character
    // The keyboard layout that names keys: "us" (the default) or "de"; the change is posted.
    void setKeyboardLayout(const QString& layout);
    void pressKeyInOtherApp(uint16_t keyCode, uint64_t modifiers = 0);  // global monitors
    void clickMouse(Point screenLocation);                              // global left-mouse-down monitors
    int beepCount() const;
    int localKeyMonitorCount() const;
    QStringList typedStrings() const;  // synthetic input, in order
    quint64 keyWindowNumber() const;   // our panel that has the keyboard, 0 when none
    // Panels are created at the level and stacking of other windows: orderFront puts a panel at
    // the front of its level, orderBelow(n) directly below window n (the front of its level when
    // n is not on screen). Window numbers of panels and other windows never collide.

    // --- Permissions
    void setAccessibilityTrusted(bool trusted);
    void setScreenCaptureAllowed(bool allowed);
    int accessibilityPromptCount() const;
    int screenCaptureRequestCount() const;
    QStringList openedPrivacyURLs() const;

    // --- Processes and downloads
    void scriptProcess(const QString& executable, ScriptedProcess script);
    // Every launch, in order (executable, arguments, environment, cwd).
    QList<ProcessConfig> launchedProcesses() const;
    void finishDetachedProcess(qint64 pid, int exitStatus);
    void scriptDownload(const QUrl& url, ScriptedDownload script);
    QList<QUrl> requestedDownloads() const;
    void setNewInstanceResult(std::optional<QString> error);  // openNewInstance outcome
    int newInstanceCount() const;
    bool terminateRequested() const;

    // --- Dialogs: answered by the test without blocking
    void answerNextAlert(int button);
    void answerNextOpenPanel(QStringList paths);
    QList<AlertConfig> shownAlerts() const;
    QList<OpenPanelConfig> shownOpenPanels() const;

    // --- Tray, updater, compositor
    QList<MenuItem> trayMenu() const;
    QImage trayLabelImage() const;
    QString trayLabelText() const;
    void setTrayAvailable(bool available);
    // Finds a menu item by its path of titles ("Settings…", or {"Wallpaper", "Next Wallpaper"}) and runs it.
    bool triggerMenuItem(const QStringList& path);
    void setUpdaterCanCheck(bool canCheck);
    int updateCheckCount() const;
    void setCompositorPresent(bool present);
    int aboutPanelCount() const;
    int settingsWindowOpenCount() const;
    // The user closes the settings window: it leaves the stacking and gives up the keyboard.
    void closeSettingsWindow();

private:
    struct State;
    std::unique_ptr<State> d;
};

}  // namespace tw::sim
