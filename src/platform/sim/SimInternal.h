#pragma once

// The simulated desktop's internals: one State shared by every service object.

#include <QHash>
#include <QImage>
#include <QPointer>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "platform/sim/SimPlatform.h"

namespace tw::sim::detail {

struct State;

// Handles given out to callers (apps, panels, observers, tokens) may outlive the desktop; they
// reach it through a guard that the desktop clears when it goes away.
struct Guard {
    State* s = nullptr;
};
using GuardPtr = std::shared_ptr<Guard>;

// ---------------------------------------------------------------- clock and queues

struct TimerState {
    double interval = 1;
    Block block;
    bool valid = true;
};

class SimDispatch : public Dispatch {
public:
    SimDispatch();
    ~SimDispatch() override;

    void async(Block block) override;
    void after(double seconds, Block block) override;
    void after(double seconds, WorkItemPtr item) override;
    std::unique_ptr<RepeatingTimer> every(double seconds, double tolerance, Block block) override;
    Queue& globalQueue(QualityOfService qos) override;
    std::shared_ptr<Queue> serialQueue(const QString& label) override;
    bool isMainThread() const override;
    double monotonicNow() const override;
    QDateTime now() const override;
    QTimeZone timeZone() const override;
    uint64_t randomBelow(uint64_t bound) override;

    void postBackground(Block block);
    void runUntil(double limit);
    void advance(double seconds);
    void runPending();
    void releaseBackground();
    void setHoldBackground(bool hold);
    int pendingBackgroundCount() const;
    void setNow(const QDateTime& now);
    void setTimeZone(const QTimeZone& zone);
    void seedRandom(uint64_t seed);
    // Moves both clocks without running anything (a synchronous wait blocks the main queue).
    void skip(double seconds);
    void clear();
    // Background blocks run on a real thread of their own, alongside the main queue, so that a
    // race detector sees them; runPending and advance return once that thread is idle again.
    void setBackgroundThread(bool on);
    // Waits until no block is running or waiting on the background thread.
    void waitForBackgroundThread();

private:
    using Key = std::pair<double, uint64_t>;
    struct MainTask {
        Block block;
        std::shared_ptr<TimerState> timer;
    };
    struct BackgroundTask {
        Key key;
        Block block;
    };
    void scheduleLocked(double due, MainTask task);
    bool runOne(double limit, bool backgroundAllowed);
    void workerLoop();
    void stopWorker();

    std::shared_ptr<SimDispatch*> self_;
    mutable std::mutex mutex_;
    std::map<Key, MainTask> main_;
    std::deque<BackgroundTask> background_;
    uint64_t seq_ = 0;
    double clock_ = 0;
    QDateTime wallBase_;
    double wallBaseClock_ = 0;
    QTimeZone zone_;
    bool hold_ = false;
    int inBackground_ = 0;
    std::thread::id mainThread_;
    std::mt19937_64 random_;
    std::unique_ptr<Queue> userInitiated_, utility_;
    // The background thread (off unless asked for).
    std::thread worker_;
    std::condition_variable workReady_, workDone_;
    std::deque<Block> handedOver_;
    int busy_ = 0;  // blocks handed over and not finished
    bool stopping_ = false;
};

// ---------------------------------------------------------------- applications and windows

class SimApp : public RunningApp {
public:
    SimApp(GuardPtr guard) : guard_(std::move(guard)) {}
    qint64 processIdentifier() const override { return pid; }
    std::optional<QString> bundleIdentifier() const override { return bundleId; }
    std::optional<QString> localizedName() const override
    {
        return name.isNull() ? std::nullopt : std::optional<QString>(name);
    }
    std::optional<QString> bundleURL() const override { return url; }
    ActivationPolicy activationPolicy() const override { return policy; }
    std::optional<QDateTime> launchDate() const override { return launched; }
    bool isFinishedLaunching() const override { return finished; }
    bool isTerminated() const override { return terminated; }
    bool isActive() const override;
    QImage icon() const override;
    bool activate(bool allWindows) override;
    bool terminate() override;
    quint64 identity() const override { return ident; }

    qint64 pid = 0;
    quint64 ident = 0;
    QString name;
    std::optional<QString> bundleId;
    std::optional<QString> url;
    ActivationPolicy policy = ActivationPolicy::Regular;
    std::optional<QDateTime> launched;
    bool finished = true;
    bool terminated = false;
    bool quitsWhenAsked = true;
    quint64 focused = 0;  // explicit focused window, 0: its front window
    bool enhancedUserInterface = false;

private:
    GuardPtr guard_;
};

class SimPanel;

struct WindowRec {
    quint64 number = 0;
    qint64 pid = 0;
    QString title;
    Rect frame;  // window coordinates; for panels computed from the panel
    int layer = 0;
    QString role = QStringLiteral("AXWindow");
    QString subrole = QStringLiteral("AXStandardWindow");
    bool minimized = false;
    bool fullScreen = false;
    bool maximized = false;
    bool onScreen = true;
    SimPanel* panel = nullptr;
    bool settingsWindow = false;
};

// ---------------------------------------------------------------- services

class SimApplication : public Application {
public:
    explicit SimApplication(State& s) : s_(s) {}
    void setAccessoryActivationPolicy() override;
    void activateIgnoringOtherApps() override;
    void showAboutPanel() override;
    void terminate() override;
    bool sendAction(const QString& selector) override;
    QString bundlePath() const override;
    QString executablePath() const override;
    QString resourcesPath() const override;
    QString version() const override;
    QImage icon() const override;
    qint64 processIdentifier() const override;
    void openNewInstance(std::function<void(std::optional<QString> error)> completion) override;
    void beep() override;
    QObject* keyWindow() const override;

private:
    State& s_;
};

class SimWorkspace : public Workspace {
public:
    explicit SimWorkspace(State& s) : s_(s) {}
    QList<RunningAppPtr> runningApplications() const override;
    RunningAppPtr runningApplication(qint64 pid) const override;
    RunningAppPtr frontmostApplication() const override;
    std::optional<QString> urlForApplication(const QString& bundleIdentifier) const override;
    void openApplication(const QString& url, bool activates, OpenCompletion completion) override;
    void openURL(const QString& url) override;
    QImage iconForFile(const QString& path, int side) const override;

private:
    State& s_;
};

class SimPanels : public Panels {
public:
    explicit SimPanels(State& s) : s_(s) {}
    std::unique_ptr<Panel> createPanel(const PanelConfig& config) override;
    void animateAlpha(const QList<Panel*>& panels, double to, double seconds,
                      std::function<void()> completion) override;
    bool compositorPresent() const override;

private:
    State& s_;
};

class SimPanel : public Panel {
public:
    SimPanel(GuardPtr guard, const PanelConfig& config, quint64 number);
    ~SimPanel() override;

    void setContent(QWidget* content) override;
    QWidget* content() const override { return content_; }
    Rect frame() const override { return frame_; }
    void setFrame(const Rect& frame) override;
    int level() const override { return level_; }
    void setLevel(int level) override;
    void setIgnoresMouseEvents(bool ignores) override { spec_.ignoresMouseEvents = ignores; }
    void setBackgroundColor(const QColor& color) override { spec_.backgroundColor = color; }
    void setOpaque(bool opaque) override { spec_.opaque = opaque; }
    void setHasShadow(bool shadow) override { spec_.hasShadow = shadow; }
    double alpha() const override;
    void setAlpha(double alpha) override;
    void orderFront() override;
    void orderFrontRegardless() override { orderFront(); }
    void orderOut() override;
    void orderBelow(quint64 windowNumber) override;
    void orderAbove(quint64 windowNumber) override;
    void makeKeyAndOrderFront(uint32_t inputTime = 0) override;
    bool isVisible() const override;
    bool isKeyWindow() const override;
    quint64 windowNumber() const override { return number_; }

    const PanelConfig& config() const { return spec_; }
    bool canTakeKey() const;
    void detach() { guard_.reset(); }

    // Alpha animation on the virtual clock (ease-out).
    struct Animation {
        double from = 1, to = 1, start = 0, duration = 0;
        uint64_t generation = 0;
    };
    std::optional<Animation> animation;
    uint64_t animationGeneration = 0;
    bool hiddenByDeactivation = false;

private:
    State* state() const { return guard_ ? guard_->s : nullptr; }
    GuardPtr guard_;
    PanelConfig spec_;
    quint64 number_;
    Rect frame_;
    int level_;
    double alpha_ = 1;
    QWidget* content_ = nullptr;
};

class SimScreens : public Screens {
public:
    explicit SimScreens(State& s) : s_(s) {}
    QList<Screen> screens() const override;
    std::optional<Screen> mainScreen() const override;
    std::optional<QString> displayUUID(quint32 displayNumber) const override;

private:
    State& s_;
};

class SimWindowServer : public WindowServer {
public:
    explicit SimWindowServer(State& s) : s_(s) {}
    std::optional<WindowList> windowList(unsigned options) const override;
    // Window numbers of the menu-bar windows: this base plus the screen's id.
    static constexpr quint64 kMenuBarWindowBase = 0x7F000000;

private:
    WindowList menuBarWindows() const;
    State& s_;
};

class SimObserver;

class SimAccessibility : public Accessibility {
public:
    explicit SimAccessibility(State& s) : s_(s) {}
    bool isProcessTrusted(bool prompt) override;
    AXResult copyAttribute(const AXElement& element, const QString& attribute) override;
    AXError setAttribute(const AXElement& element, const QString& attribute, const AXValue& value) override;
    AXError performAction(const AXElement& element, const QString& action) override;
    std::pair<AXError, QStringList> attributeNames(const AXElement& element) override;
    std::pair<AXError, std::unique_ptr<AXObserver>> createObserver(qint64 pid, AXObserver::Callback callback) override;

private:
    // Success, or the error for an element that is not (or no longer) there.
    AXError check(const AXElement& element) const;
    const AXResult* overrideFor(const AXElement& element, const QString& attribute) const;
    AXError write(const AXElement& element, const QString& attribute, const AXValue& value);
    State& s_;
};

class SimObserver : public AXObserver {
public:
    SimObserver(GuardPtr guard, qint64 pid, Callback callback);
    ~SimObserver() override;
    AXError addNotification(const AXElement& element, const QString& notification, void* refcon) override;
    AXError removeNotification(const AXElement& element, const QString& notification) override;
    void setRunLoopSourceEnabled(bool enabled) override { enabled_ = enabled; }

    // Queues the callback when this observer watches `notification` on `element` or its app.
    void notify(const AXElement& element, const QString& notification);

    qint64 pid() const { return pid_; }

private:
    struct Registration {
        AXElement element;
        QString notification;
        void* refcon;
    };
    GuardPtr guard_;
    qint64 pid_;
    Callback callback_;
    bool enabled_ = false;
    std::vector<Registration> registrations_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class SimHotKeys : public HotKeys {
public:
    explicit SimHotKeys(State& s) : s_(s) {}
    int installHandler(Handler handler) override;
    void removeHandler() override;
    int registerHotKey(uint32_t keyCode, uint32_t modifiers, HotKeyID id, std::shared_ptr<HotKeyRef>& outRef) override;
    int unregisterHotKey(const std::shared_ptr<HotKeyRef>& ref) override;
    void setRecorderCapturing(bool capturing) override;

private:
    State& s_;
};

class SimEventMonitors : public EventMonitors {
public:
    explicit SimEventMonitors(State& s) : s_(s) {}
    MonitorTokenPtr addLocalKeyDownMonitor(LocalKeyHandler handler) override;
    MonitorTokenPtr addGlobalKeyDownMonitor(std::function<void(const KeyEvent&)> handler) override;
    MonitorTokenPtr addGlobalLeftMouseDownMonitor(std::function<void(const MouseEvent&)> handler) override;
    void removeMonitor(const MonitorTokenPtr& token) override;

private:
    State& s_;
};

class SimKeyboardLayout : public KeyboardLayout {
public:
    explicit SimKeyboardLayout(State& s) : s_(s) {}
    QString keyText(uint32_t virtualKeyCode) const override;

private:
    State& s_;
};

class SimSyntheticInput : public SyntheticInput {
public:
    explicit SimSyntheticInput(State& s) : s_(s) {}
    void postUnicodeString(const QString& text) override;

private:
    State& s_;
};

class SimPermissions : public Permissions {
public:
    explicit SimPermissions(State& s) : s_(s) {}
    bool isAccessibilityTrusted(bool prompt) override;
    bool screenCapturePreflight() override;
    bool screenCaptureRequest() override;
    void openPrivacySettings(const QString& url) override;

private:
    State& s_;
};

class SimChildProcesses : public ChildProcesses {
public:
    explicit SimChildProcesses(State& s) : s_(s) {}
    std::variant<std::unique_ptr<ChildProcess>, QString> launch(const ProcessConfig& config) override;
    std::variant<qint64, QString> spawnDetached(const ProcessConfig& config,
                                                std::function<void(int exitStatus)> onExit = {}) override;
    bool watchExit(qint64 pid, std::function<void(int exitStatus)> onExit) override;
    QProcessEnvironment processEnvironment() const override;
    bool isExecutableFile(const QString& path) const override;
    QString homeDirectory() const override;

private:
    State& s_;
};

class SimDownloads : public Downloads {
public:
    explicit SimDownloads(State& s) : s_(s) {}
    std::shared_ptr<DownloadTask> download(const QUrl& url, std::function<void(double)> progress,
                                           std::function<void(const DownloadResult&)> completion) override;
    std::shared_ptr<DownloadTask> fetch(
        const QUrl& url, qint64 maxBytes,
        std::function<void(int httpStatus, QByteArray body, std::optional<QString> error)> completion) override;

private:
    State& s_;
};

class SimUpdater : public UpdaterService {
public:
    explicit SimUpdater(State& s) : s_(s) {}
    void start(FeedParameters feedParameters) override;
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool on) override;
    bool canCheckForUpdates() const override;
    void checkForUpdates() override;

private:
    State& s_;
};

class SimTray : public Tray {
public:
    explicit SimTray(State& s) : s_(s) {}
    ~SimTray() override;
    void setMenu(const QList<MenuItem>& items) override;
    void setLabelImage(const QImage& image) override;
    void setLabelText(const QString& text) override;
    bool isAvailable() const override;
    void setSettingsWindowFactory(std::function<QWidget*()> factory) override;
    void openSettingsWindow() override;
    QWidget* settingsWindow() const override;
    std::optional<Rect> settingsWindowFrame() const override;
    std::optional<Rect> settingsWindowContentRect() const override;
    void setSettingsWindowFrame(const Rect& frame) override;

private:
    void noteLabel();
    State& s_;
};

class SimDialogs : public Dialogs {
public:
    explicit SimDialogs(State& s) : s_(s) {}
    void alert(const AlertConfig& config, QWidget* window, std::function<void(int button)> completion) override;
    void openPanel(const OpenPanelConfig& config, QWidget* window,
                   std::function<void(QStringList paths)> completion) override;
    QStringList runOpenPanel(const OpenPanelConfig& config, QWidget* window) override;

private:
    State& s_;
};

// ---------------------------------------------------------------- state

struct ScreenRec {
    Screen screen;
};

struct HotKeyReg {
    uint64_t token = 0;
    uint32_t keyCode = 0;
    uint32_t modifiers = 0;
    HotKeyID id;
};

struct ProcessRec {
    qint64 pid = 0;
    ProcessConfig config;
    ScriptedProcess script;
    double started = 0;
    // The end comes from the main queue (its duration ran out) or from a wait on a background
    // thread: what follows is read and written under this lock.
    std::mutex mutex;
    bool exited = false;
    int exitStatus = 0;
    bool detached = false;
    bool killed = false;
    bool timedOut = false;
    std::vector<std::function<void(int)>> watchers;
};

struct State {
    explicit State(SimPlatform& platform);
    ~State();

    SimPlatform& platform;
    GuardPtr guard = std::make_shared<Guard>();
    QTemporaryDir rootDir;
    QString root;

    // Declared first so it outlives every service that posts to it.
    SimDispatch dispatch;

    // folders and shared implementations
    QString home, configHome, dataHome, bundle, executable = QStringLiteral("/usr/bin/tidewicket");
    SystemFolders folders;
    std::unique_ptr<DesktopEntries> desktopEntries;
    std::unique_ptr<DesktopEntryIndex> desktopEntryIndex;
    std::unique_ptr<LoginItems> loginItems;
    std::vector<std::unique_ptr<UserDefaults>> retiredDefaults;  // kept: callers may hold references
    std::unique_ptr<UserDefaults> userDefaults;

    // services
    SimApplication application{*this};
    SimWorkspace workspace{*this};
    SimPanels panels{*this};
    SimScreens screens{*this};
    SimWindowServer windowServer{*this};
    SimAccessibility accessibility{*this};
    SimHotKeys hotKeys{*this};
    SimEventMonitors eventMonitors{*this};
    SimKeyboardLayout keyboardLayout{*this};
    SimSyntheticInput syntheticInput{*this};
    SimPermissions permissions{*this};
    SimChildProcesses childProcesses{*this};
    SimDownloads downloads{*this};
    SimUpdater updater{*this};
    SimTray tray{*this};
    SimDialogs dialogs{*this};

    // screens
    std::vector<Screen> screenList;
    quint64 nextScreenId = 1;
    QHash<quint32, std::optional<QString>> displayUUIDs;
    std::set<quint64> hiddenMenuBars;  // screen ids

    // applications and windows
    qint64 ourPid = 100;
    qint64 nextPid = 1001;
    quint64 nextIdentity = 1;
    quint64 nextWindowNumber = 101;
    std::vector<std::shared_ptr<SimApp>> apps;  // launch order, terminated ones kept
    std::shared_ptr<SimApp> ourApp;
    std::map<quint64, WindowRec> windows;
    std::vector<quint64> stack;  // front to back, windows that are ordered in
    qint64 frontPid = 0;
    quint64 keyPanel = 0;
    bool settingsKey = false;
    quint64 settingsWindowNumber = 0;
    QList<qint64> quitRequests;
    struct OpenResult {
        std::optional<SimAppConfig> app;
        std::optional<QString> error;
    };
    QHash<QString, OpenResult> openResults;
    QStringList openedURLs;
    bool windowListAvailable = true;
    bool compositor = true;
    std::vector<SimObserver*> observers;
    // accessibility as a test shapes it: answers that replace the desktop's, per element and
    // attribute; plain elements of an application's tree (not windows), by number; the writes
    std::map<std::pair<qint64, quint64>, QHash<QString, AXResult>> axOverrides;
    std::map<quint64, qint64> axPlainElements;
    std::optional<WindowList> scriptedWindowList;
    QList<AXWrite> axWrites;

    // keys
    HotKeys::Handler hotKeyHandler;
    bool recorderCapturing = false;             // a hotkey recorder of ours captures keys
    QString layoutName = QStringLiteral("us");  // the keyboard layout: "us" or "de"
    std::vector<HotKeyReg> hotKeyRegs;
    uint64_t nextHotKeyToken = 1;
    std::map<std::pair<uint32_t, uint32_t>, int> refusedHotKeys;
    struct LocalMonitor {
        MonitorToken* token;
        EventMonitors::LocalKeyHandler handler;
    };
    struct GlobalKeyMonitor {
        MonitorToken* token;
        std::function<void(const KeyEvent&)> handler;
    };
    struct GlobalMouseMonitor {
        MonitorToken* token;
        std::function<void(const MouseEvent&)> handler;
    };
    std::vector<LocalMonitor> localMonitors;
    std::vector<GlobalKeyMonitor> globalKeyMonitors;
    std::vector<GlobalMouseMonitor> globalMouseMonitors;
    int beeps = 0;
    QStringList typed;

    // permissions
    bool trusted = true;
    bool screenCapture = true;
    int accessibilityPrompts = 0;
    int screenCaptureRequests = 0;
    QStringList privacyURLs;

    // processes and downloads
    QHash<QString, ScriptedProcess> scripts;
    QList<ProcessConfig> launched;
    qint64 nextChildPid = 20001;
    std::map<qint64, std::shared_ptr<ProcessRec>> processes;
    QHash<QUrl, ScriptedDownload> downloadScripts;
    QList<QUrl> requested;
    int downloadCounter = 0;

    // application
    std::optional<QString> newInstanceError;
    int newInstances = 0;
    bool terminateFlag = false;
    int aboutCount = 0;

    // dialogs
    std::deque<int> alertAnswers;
    std::deque<QStringList> openPanelAnswers;
    QList<AlertConfig> alerts;
    QList<OpenPanelConfig> openPanels;

    // tray and updater
    QList<MenuItem> menu;
    QImage labelImage;
    QString labelText;
    bool labelShown = false;
    bool trayAvailable = true;
    std::function<QWidget*()> settingsFactory;
    QPointer<QWidget> settingsWidget;
    int settingsOpens = 0;
    bool updaterCanCheck = true;
    bool updaterStarted = false;
    UpdaterService::FeedParameters feedParameters;
    int updateChecks = 0;

    // --- helpers (SimDesktop.cpp)
    void post(Block block) { dispatch.async(std::move(block)); }
    std::shared_ptr<SimApp> app(qint64 pid) const;  // running apps only
    std::shared_ptr<SimApp> anyApp(qint64 pid) const;
    WindowRec* window(quint64 number);
    const WindowRec* window(quint64 number) const;
    Rect frameOf(const WindowRec& w) const;  // window coordinates
    double primaryTop() const;
    Rect toWindowCoordinates(const Rect& screenRect) const;
    Rect toScreenCoordinates(const Rect& windowRect) const;
    bool inStack(quint64 number) const;
    bool isVisible(const WindowRec& w) const;
    void removeFromStack(quint64 number);
    void insertAtLevelFront(quint64 number);
    void insertBelow(quint64 number, quint64 other);
    void insertAbove(quint64 number, quint64 other);
    void insertNextTo(quint64 number, quint64 other, bool below);
    quint64 computedFocus(qint64 pid) const;
    std::map<qint64, quint64> focusSnapshot() const;
    void postFocusChanges(const std::map<qint64, quint64>& before);
    void postAX(qint64 pid, quint64 window, const QString& notification);
    void postActivation(qint64 pid);
    void setFrontmost(qint64 pid);
    void activateOther(qint64 pid);  // another app takes the keyboard from our windows
    void raiseWindow(quint64 number);
    void focusWindow(quint64 number);
    void activateApp(qint64 pid, bool allWindows);
    void removeWindow(quint64 number);
    void afterWindowGone(qint64 pid, quint64 number, bool wasFocusedOfFront);
    void terminateApp(qint64 pid);
    void makeKey(SimPanel* panel);
    void resignKey();
    void setSettingsKey(bool key);
    SimPanel* panelByNumber(quint64 number) const;
    void setWindowFrame(quint64 number, const Rect& frame);
    void setMinimized(quint64 number, bool minimized);
    void setFullScreen(quint64 number, bool fullScreen);
    std::shared_ptr<SimApp> launch(const SimAppConfig& config);
    void deliverKey(const KeyEvent& event);
    QImage genericIcon(int side) const;
    void ensureSettingsWindowRecord();
    void handOffFocus(qint64 pid);
    // The first end counts; a kill or a time limit marks the process killed.
    void finishProcess(const std::shared_ptr<ProcessRec>& rec, int status, bool timedOut = false, bool killed = false);
    void pressKey(uint16_t keyCode, uint64_t modifiers, std::optional<QString> characters, bool repeat);
    void emitScreensChanged();
    void pressHotKey(uint32_t keyCode, uint32_t modifiers, int repeats);
};

}  // namespace tw::sim::detail
