#include "platform/sim/SimPlatform.h"

#include "platform/common/KeyCodes.h"
#include "platform/sim/SimInternal.h"

namespace tw::sim {

using detail::WindowRec;

struct SimPlatform::State : detail::State {
    using detail::State::State;
};

SimPlatform::SimPlatform()
{
    qRegisterMetaType<tw::RunningAppPtr>();
    d = std::make_unique<State>(*this);
}

SimPlatform::~SimPlatform()
{
    // Work still on the background thread finishes before anything it may touch goes.
    d->dispatch.setBackgroundThread(false);
    destroySharedInstances();
    d.reset();
}

// ---------------------------------------------------------------- services

Dispatch& SimPlatform::dispatch()
{
    return d->dispatch;
}
Application& SimPlatform::application()
{
    return d->application;
}
Workspace& SimPlatform::workspace()
{
    return d->workspace;
}
DesktopEntries& SimPlatform::desktopEntries()
{
    return *d->desktopEntries;
}
DesktopEntryIndex& SimPlatform::desktopEntryIndex()
{
    return *d->desktopEntryIndex;
}
Panels& SimPlatform::panels()
{
    return d->panels;
}
Screens& SimPlatform::screens()
{
    return d->screens;
}
WindowServer& SimPlatform::windowServer()
{
    return d->windowServer;
}
Accessibility& SimPlatform::accessibility()
{
    return d->accessibility;
}
HotKeys& SimPlatform::hotKeys()
{
    return d->hotKeys;
}
EventMonitors& SimPlatform::eventMonitors()
{
    return d->eventMonitors;
}
KeyboardLayout& SimPlatform::keyboardLayout()
{
    return d->keyboardLayout;
}
SyntheticInput& SimPlatform::syntheticInput()
{
    return d->syntheticInput;
}
Permissions& SimPlatform::permissions()
{
    return d->permissions;
}
UserDefaults& SimPlatform::userDefaults()
{
    return *d->userDefaults;
}
ChildProcesses& SimPlatform::childProcesses()
{
    return d->childProcesses;
}
Downloads& SimPlatform::downloads()
{
    return d->downloads;
}
LoginItems& SimPlatform::loginItems()
{
    return *d->loginItems;
}
UpdaterService& SimPlatform::updater()
{
    return d->updater;
}
Tray& SimPlatform::tray()
{
    return d->tray;
}
Dialogs& SimPlatform::dialogs()
{
    return d->dialogs;
}
const SystemFolders& SimPlatform::systemFolders() const
{
    return d->folders;
}

// ---------------------------------------------------------------- clock and queues

void SimPlatform::advance(double seconds)
{
    d->dispatch.advance(seconds);
}
void SimPlatform::runPending()
{
    d->dispatch.runPending();
}
void SimPlatform::releaseBackground()
{
    d->dispatch.releaseBackground();
}
void SimPlatform::setBackgroundThread(bool on)
{
    d->dispatch.setBackgroundThread(on);
}
void SimPlatform::setHoldBackground(bool hold)
{
    d->dispatch.setHoldBackground(hold);
}
int SimPlatform::pendingBackgroundCount() const
{
    return d->dispatch.pendingBackgroundCount();
}
void SimPlatform::setNow(const QDateTime& now)
{
    d->dispatch.setNow(now);
}
void SimPlatform::setTimeZone(const QTimeZone& zone)
{
    d->dispatch.setTimeZone(zone);
}
void SimPlatform::seedRandom(uint64_t seed)
{
    d->dispatch.seedRandom(seed);
}

// ---------------------------------------------------------------- folders

QString SimPlatform::root() const
{
    return d->root;
}
QString SimPlatform::homeDirectory() const
{
    return d->home;
}
void SimPlatform::setApplicationFolders(const QStringList& folders)
{
    *d->desktopEntries = DesktopEntries(folders, d->desktopEntries->currentDesktops());
    d->desktopEntryIndex->setEntries(*d->desktopEntries);
}
void SimPlatform::applicationFoldersChanged()
{
    d->desktopEntryIndex->invalidate();
}
void SimPlatform::setDefaultsFile(const QString& path)
{
    d->userDefaults->flush();
    d->retiredDefaults.push_back(std::move(d->userDefaults));
    d->userDefaults = std::make_unique<UserDefaults>(path, d->dispatch);
}
void SimPlatform::setExecutablePath(const QString& path)
{
    d->executable = path;
    *d->loginItems = LoginItems(d->loginItems->autostartFolder(), path);
}
void SimPlatform::setSystemFolders(const SystemFolders& folders)
{
    d->folders = folders;
}

// ---------------------------------------------------------------- screens

quint64 SimPlatform::addScreen(const Rect& frame, const Rect& visibleFrame, std::optional<quint32> displayNumber,
                               const QString& name, double scale)
{
    Screen s;
    s.id = d->nextScreenId++;
    s.frame = frame;
    s.visibleFrame = visibleFrame;
    s.displayNumber = displayNumber;
    s.localizedName = name;
    s.backingScaleFactor = scale;
    d->screenList.push_back(s);
    d->emitScreensChanged();
    return s.id;
}

void SimPlatform::setMenuBarHidden(quint64 id, bool hidden)
{
    if (hidden)
        d->hiddenMenuBars.insert(id);
    else
        d->hiddenMenuBars.erase(id);
}

void SimPlatform::removeScreen(quint64 id)
{
    auto& list = d->screenList;
    list.erase(std::remove_if(list.begin(), list.end(), [id](const Screen& s) { return s.id == id; }), list.end());
    d->emitScreensChanged();
}

void SimPlatform::setScreenFrame(quint64 id, const Rect& frame, const Rect& visibleFrame)
{
    for (Screen& s : d->screenList) {
        if (s.id == id) {
            s.frame = frame;
            s.visibleFrame = visibleFrame;
        }
    }
    d->emitScreensChanged();
}

void SimPlatform::setScreenScale(quint64 id, double scale)
{
    for (Screen& s : d->screenList)
        if (s.id == id)
            s.backingScaleFactor = scale;
    d->emitScreensChanged();
}

void SimPlatform::setPrimaryScreen(quint64 id)
{
    auto& list = d->screenList;
    auto it = std::find_if(list.begin(), list.end(), [id](const Screen& s) { return s.id == id; });
    if (it != list.end())
        std::rotate(list.begin(), it, it + 1);
    d->emitScreensChanged();
}

void SimPlatform::setDisplayUUID(quint32 displayNumber, std::optional<QString> uuid)
{
    d->displayUUIDs.insert(displayNumber, uuid);
}

void SimPlatform::clearScreens()
{
    d->screenList.clear();
    d->emitScreensChanged();
}

void SimPlatform::wakeScreens()
{
    State* s = d.get();
    s->post([s] { Q_EMIT s->workspace.screensDidWake(); });
}

// ---------------------------------------------------------------- applications and windows

RunningAppPtr SimPlatform::launchApp(const SimAppConfig& config)
{
    return d->launch(config);
}

void SimPlatform::finishLaunching(qint64 pid)
{
    if (auto a = d->app(pid))
        a->finished = true;
}

void SimPlatform::terminateApp(qint64 pid)
{
    d->terminateApp(pid);
}

quint64 SimPlatform::addWindow(qint64 pid, const SimWindowConfig& config)
{
    auto a = d->app(pid);
    if (!a)
        return 0;
    const auto before = d->focusSnapshot();
    WindowRec w;
    w.number = d->nextWindowNumber++;
    w.pid = pid;
    w.title = config.title;
    w.frame = config.frame;
    w.layer = config.layer;
    w.role = config.role;
    w.subrole = config.subrole;
    w.minimized = config.minimized;
    w.fullScreen = config.fullScreen;
    w.maximized = config.maximized;
    w.onScreen = config.onScreen;
    d->windows[w.number] = w;
    d->insertAtLevelFront(w.number);
    // A new window of the active application takes its focus.
    if (pid == d->frontPid && !w.minimized && w.onScreen && w.layer == 0)
        a->focused = w.number;
    d->postAX(pid, w.number, QString::fromLatin1(AX::WindowCreatedNotification));
    d->postFocusChanges(before);
    return w.number;
}

void SimPlatform::removeWindow(quint64 windowNumber)
{
    d->removeWindow(windowNumber);
}

void SimPlatform::setWindowFrame(quint64 windowNumber, const Rect& frame)
{
    d->setWindowFrame(windowNumber, frame);
}

void SimPlatform::setWindowTitle(quint64 windowNumber, const QString& title)
{
    if (WindowRec* w = d->window(windowNumber))
        w->title = title;
}

void SimPlatform::setWindowFullScreen(quint64 windowNumber, bool fullScreen)
{
    d->setFullScreen(windowNumber, fullScreen);
}

void SimPlatform::setWindowMaximized(quint64 windowNumber, bool maximized)
{
    if (detail::WindowRec* w = d->window(windowNumber))
        w->maximized = maximized;
}

void SimPlatform::setWindowMinimized(quint64 windowNumber, bool minimized)
{
    d->setMinimized(windowNumber, minimized);
}

void SimPlatform::setWindowOnScreen(quint64 windowNumber, bool onScreen)
{
    if (WindowRec* w = d->window(windowNumber)) {
        const auto before = d->focusSnapshot();
        w->onScreen = onScreen;
        if (!onScreen)
            d->handOffFocus(w->pid);
        d->postFocusChanges(before);
    }
}

void SimPlatform::raiseWindow(quint64 windowNumber)
{
    d->raiseWindow(windowNumber);
}

void SimPlatform::focusWindow(quint64 windowNumber)
{
    d->focusWindow(windowNumber);
}

void SimPlatform::activateApp(qint64 pid)
{
    d->activateApp(pid, false);
}

qint64 SimPlatform::frontmostPid() const
{
    return d->app(d->frontPid) ? d->frontPid : 0;
}

std::optional<quint64> SimPlatform::focusedWindow() const
{
    if (const quint64 f = d->computedFocus(d->frontPid))
        return f;
    return std::nullopt;
}

QList<quint64> SimPlatform::stackingFrontToBack() const
{
    QList<quint64> out;
    for (quint64 n : d->stack)
        if (const WindowRec* w = d->window(n); w && d->isVisible(*w))
            out.append(n);
    return out;
}

QList<qint64> SimPlatform::quitRequests() const
{
    return d->quitRequests;
}

void SimPlatform::setQuitsWhenAsked(qint64 pid, bool quits)
{
    if (auto a = d->app(pid))
        a->quitsWhenAsked = quits;
}

void SimPlatform::changeSpace()
{
    State* s = d.get();
    s->post([s] { Q_EMIT s->workspace.activeSpaceDidChange(); });
}

void SimPlatform::setOpenResult(const QString& url, std::optional<SimAppConfig> app, std::optional<QString> error)
{
    d->openResults.insert(url, detail::State::OpenResult{std::move(app), std::move(error)});
}

QStringList SimPlatform::openedURLs() const
{
    return d->openedURLs;
}

void SimPlatform::setWindowListAvailable(bool available)
{
    d->windowListAvailable = available;
}

AXElement SimPlatform::addAXElement(qint64 pid)
{
    // From the window numbers, so that an element never names a window.
    const quint64 number = d->nextWindowNumber++;
    d->axPlainElements[number] = pid;
    return AXElement{pid, number};
}

void SimPlatform::overrideAXAttribute(const AXElement& element, const QString& attribute, AXResult result)
{
    d->axOverrides[{element.pid, element.window}].insert(attribute, std::move(result));
}

void SimPlatform::clearAXAttribute(const AXElement& element, const QString& attribute)
{
    auto it = d->axOverrides.find({element.pid, element.window});
    if (it != d->axOverrides.end())
        it->second.remove(attribute);
}

void SimPlatform::scriptWindowList(std::optional<WindowList> list)
{
    d->scriptedWindowList = std::move(list);
}

QList<AXWrite> SimPlatform::axWrites() const
{
    return d->axWrites;
}

void SimPlatform::clearAXWrites()
{
    d->axWrites.clear();
}

// ---------------------------------------------------------------- hotkeys and keys

void SimPlatform::pressHotKey(uint32_t keyCode, uint32_t modifiers)
{
    d->pressHotKey(keyCode, modifiers, 0);
}

void SimPlatform::holdHotKey(uint32_t keyCode, uint32_t modifiers, int repeats)
{
    d->pressHotKey(keyCode, modifiers, std::max(0, repeats));
}

void SimPlatform::refuseHotKey(uint32_t keyCode, uint32_t modifiers, int status)
{
    d->refusedHotKeys[{keyCode, modifiers}] = status;
}

QList<std::pair<uint32_t, uint32_t>> SimPlatform::registeredHotKeys() const
{
    QList<std::pair<uint32_t, uint32_t>> out;
    for (const auto& r : d->hotKeyRegs)
        out.append({r.keyCode, r.modifiers});
    return out;
}

void SimPlatform::pressKey(uint16_t keyCode, uint64_t modifiers, std::optional<QString> characters)
{
    d->pressKey(keyCode, modifiers, std::move(characters), false);
}

void SimPlatform::typeText(const QString& text)
{
    const QList<uint> codePoints = text.toUcs4();
    for (uint cp : codePoints) {
        const QString ch = QString::fromUcs4(reinterpret_cast<const char32_t*>(&cp), 1);
        std::optional<std::pair<uint16_t, uint64_t>> key;
        for (uint16_t code = 0; code < 128 && !key; ++code) {
            if (KeyCodes::usCharacters(code, false) == ch)
                key = std::pair<uint16_t, uint64_t>{code, 0};
            else if (KeyCodes::usCharacters(code, true) == ch)
                key = std::pair<uint16_t, uint64_t>{code, EventModifier::Shift};
        }
        // A character with no US key arrives as text on a key without a position.
        if (!key)
            key = std::pair<uint16_t, uint64_t>{1000, 0};
        d->pressKey(key->first, key->second, ch, false);
    }
}

void SimPlatform::pressKeyInOtherApp(uint16_t keyCode, uint64_t modifiers)
{
    KeyEvent event;
    event.keyCode = keyCode;
    const bool shift = modifiers & EventModifier::Shift;
    event.characters = KeyCodes::usCharacters(keyCode, shift);
    event.charactersIgnoringModifiers = KeyCodes::usCharacters(keyCode, shift);
    event.modifierFlags = modifiers;
    event.timestamp = d->dispatch.monotonicNow();
    std::vector<MonitorToken*> order;
    for (const auto& m : d->globalKeyMonitors)
        order.push_back(m.token);
    for (MonitorToken* token : order) {
        auto& list = d->globalKeyMonitors;
        auto it = std::find_if(list.begin(), list.end(), [token](const auto& m) { return m.token == token; });
        if (it == list.end())
            continue;
        auto handler = it->handler;
        handler(event);
    }
}

void SimPlatform::clickMouse(Point screenLocation)
{
    MouseEvent event;
    event.location = screenLocation;
    event.timestamp = d->dispatch.monotonicNow();
    std::vector<MonitorToken*> order;
    for (const auto& m : d->globalMouseMonitors)
        order.push_back(m.token);
    for (MonitorToken* token : order) {
        auto& list = d->globalMouseMonitors;
        auto it = std::find_if(list.begin(), list.end(), [token](const auto& m) { return m.token == token; });
        if (it == list.end())
            continue;
        auto handler = it->handler;
        handler(event);
    }
}

int SimPlatform::beepCount() const
{
    return d->beeps;
}

int SimPlatform::localKeyMonitorCount() const
{
    return int(d->localMonitors.size());
}

QStringList SimPlatform::typedStrings() const
{
    return d->typed;
}

quint64 SimPlatform::keyWindowNumber() const
{
    return d->keyPanel;
}

// ---------------------------------------------------------------- permissions

void SimPlatform::setAccessibilityTrusted(bool trusted)
{
    d->trusted = trusted;
}
void SimPlatform::setScreenCaptureAllowed(bool allowed)
{
    d->screenCapture = allowed;
}
int SimPlatform::accessibilityPromptCount() const
{
    return d->accessibilityPrompts;
}
int SimPlatform::screenCaptureRequestCount() const
{
    return d->screenCaptureRequests;
}
QStringList SimPlatform::openedPrivacyURLs() const
{
    return d->privacyURLs;
}

// ---------------------------------------------------------------- processes and downloads

void SimPlatform::scriptProcess(const QString& executable, ScriptedProcess script)
{
    d->scripts.insert(executable, std::move(script));
}

QList<ProcessConfig> SimPlatform::launchedProcesses() const
{
    return d->launched;
}

void SimPlatform::finishDetachedProcess(qint64 pid, int exitStatus)
{
    auto it = d->processes.find(pid);
    if (it != d->processes.end())
        d->finishProcess(it->second, exitStatus);
}

void SimPlatform::scriptDownload(const QUrl& url, ScriptedDownload script)
{
    d->downloadScripts.insert(url, std::move(script));
}

QList<QUrl> SimPlatform::requestedDownloads() const
{
    return d->requested;
}

void SimPlatform::setNewInstanceResult(std::optional<QString> error)
{
    d->newInstanceError = std::move(error);
}

int SimPlatform::newInstanceCount() const
{
    return d->newInstances;
}

bool SimPlatform::terminateRequested() const
{
    return d->terminateFlag;
}

// ---------------------------------------------------------------- dialogs

void SimPlatform::answerNextAlert(int button)
{
    d->alertAnswers.push_back(button);
}

void SimPlatform::answerNextOpenPanel(QStringList paths)
{
    d->openPanelAnswers.push_back(std::move(paths));
}

QList<AlertConfig> SimPlatform::shownAlerts() const
{
    return d->alerts;
}

QList<OpenPanelConfig> SimPlatform::shownOpenPanels() const
{
    return d->openPanels;
}

// ---------------------------------------------------------------- tray, updater, compositor

QList<MenuItem> SimPlatform::trayMenu() const
{
    return d->menu;
}

QImage SimPlatform::trayLabelImage() const
{
    return d->labelImage;
}

QString SimPlatform::trayLabelText() const
{
    return d->labelText;
}

void SimPlatform::setTrayAvailable(bool available)
{
    if (d->trayAvailable == available)
        return;
    d->trayAvailable = available;
    State* s = d.get();
    s->post([s, available] { Q_EMIT s->tray.availabilityChanged(available); });
    if (available && !s->labelShown && (!s->labelImage.isNull() || !s->labelText.isEmpty())) {
        s->labelShown = true;
        s->post([s] { Q_EMIT s->tray.labelShown(); });
    }
}

bool SimPlatform::triggerMenuItem(const QStringList& path)
{
    if (path.isEmpty())
        return false;
    QList<MenuItem> level = d->menu;
    for (int i = 0; i < path.size(); ++i) {
        auto it = std::find_if(level.begin(), level.end(), [&](const MenuItem& m) {
            return m.visible && m.kind != MenuItem::Kind::Separator && m.title == path[i];
        });
        if (it == level.end())
            return false;
        if (i + 1 < path.size()) {
            if (it->kind != MenuItem::Kind::Submenu)
                return false;
            level = it->children;
            continue;
        }
        if (!it->enabled || !it->action || it->kind == MenuItem::Kind::Submenu ||
            it->kind == MenuItem::Kind::SectionHeader)
            return false;
        auto action = it->action;
        action();
        return true;
    }
    return false;
}

void SimPlatform::setUpdaterCanCheck(bool canCheck)
{
    if (d->updaterCanCheck == canCheck)
        return;
    d->updaterCanCheck = canCheck;
    State* s = d.get();
    s->post([s, canCheck] { Q_EMIT s->updater.canCheckForUpdatesChanged(canCheck); });
}

int SimPlatform::updateCheckCount() const
{
    return d->updateChecks;
}

void SimPlatform::setKeyboardLayout(const QString& layout)
{
    const QString chosen = layout == QLatin1String("de") ? layout : QStringLiteral("us");
    if (d->layoutName == chosen)
        return;
    d->layoutName = chosen;
    State* s = d.get();
    s->post([s] { Q_EMIT s->keyboardLayout.layoutChanged(); });
}

void SimPlatform::setCompositorPresent(bool present)
{
    if (d->compositor == present)
        return;
    d->compositor = present;
    State* s = d.get();
    s->post([s, present] { Q_EMIT s->panels.compositorChanged(present); });
}

int SimPlatform::aboutPanelCount() const
{
    return d->aboutCount;
}

int SimPlatform::settingsWindowOpenCount() const
{
    return d->settingsOpens;
}

void SimPlatform::closeSettingsWindow()
{
    if (!d->settingsWindowNumber)
        return;
    d->removeWindow(d->settingsWindowNumber);
}

}  // namespace tw::sim
