// Applications, windows, stacking, focus and activation of the simulated desktop.

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include "platform/sim/SimInternal.h"

namespace tw::sim::detail {

State::State(SimPlatform& p) : platform(p)
{
    guard->s = this;
    root = rootDir.path();
    home = root + QStringLiteral("/home");
    configHome = root + QStringLiteral("/config");
    dataHome = root + QStringLiteral("/data");
    bundle = root + QStringLiteral("/bundle");
    const QString applications = root + QStringLiteral("/applications");
    folders.desktopPictures = {root + QStringLiteral("/backgrounds/share"),
                               root + QStringLiteral("/backgrounds/local")};
    // As $XDG_DATA_DIRS would name them: /usr/local/share, then /usr/share.
    folders.pictureDataFolders = {root + QStringLiteral("/xdg/local/share"), root + QStringLiteral("/xdg/share")};
    folders.assetCatalogue = std::nullopt;
    folders.applicationSupport = dataHome;
    folders.temporary = root + QStringLiteral("/tmp");
    for (const QString& dir :
         {home, configHome, dataHome, applications, bundle + QStringLiteral("/bin"),
          bundle + QStringLiteral("/share/tidewicket"), folders.temporary, root + QStringLiteral("/downloads"),
          folders.desktopPictures[0], folders.desktopPictures[1]})
        QDir().mkpath(dir);

    desktopEntries = std::make_unique<DesktopEntries>(QStringList{applications});
    desktopEntryIndex = std::make_unique<DesktopEntryIndex>(dispatch, *desktopEntries);
    loginItems = std::make_unique<LoginItems>(configHome + QStringLiteral("/autostart"), executable);
    userDefaults = std::make_unique<UserDefaults>(
        configHome + QStringLiteral("/tidewicket/org.tidewicket.Tidewicket.plist"), dispatch);

    Screen main;
    main.id = nextScreenId++;
    main.frame = {0, 0, 1440, 900};
    main.visibleFrame = {0, 0, 1440, 876};
    main.localizedName = QStringLiteral("Display");
    main.displayNumber = 1;
    screenList.push_back(main);

    ourApp = std::make_shared<SimApp>(guard);
    ourApp->pid = ourPid;
    ourApp->ident = nextIdentity++;
    ourApp->name = QStringLiteral("Tidewicket");
    ourApp->bundleId = QString::fromLatin1(kBundleIdentifier);
    ourApp->launched = dispatch.now();
    apps.push_back(ourApp);
}

State::~State()
{
    // Pending blocks never run once the desktop goes; dropping them may post more.
    for (int i = 0; i < 10; ++i)
        dispatch.clear();
    for (auto& [number, w] : windows)
        if (w.panel)
            w.panel->detach();
    guard->s = nullptr;
    delete settingsWidget.data();
}

// ---------------------------------------------------------------- lookups and geometry

std::shared_ptr<SimApp> State::app(qint64 pid) const
{
    for (const auto& a : apps)
        if (a->pid == pid && !a->terminated)
            return a;
    return nullptr;
}

std::shared_ptr<SimApp> State::anyApp(qint64 pid) const
{
    for (auto it = apps.rbegin(); it != apps.rend(); ++it)
        if ((*it)->pid == pid)
            return *it;
    return nullptr;
}

WindowRec* State::window(quint64 number)
{
    auto it = windows.find(number);
    return it == windows.end() ? nullptr : &it->second;
}

const WindowRec* State::window(quint64 number) const
{
    auto it = windows.find(number);
    return it == windows.end() ? nullptr : &it->second;
}

double State::primaryTop() const
{
    return screenList.empty() ? 900 : screenList.front().frame.maxY();
}

Rect State::toWindowCoordinates(const Rect& r) const
{
    return {r.x, primaryTop() - r.maxY(), r.width, r.height};
}

Rect State::toScreenCoordinates(const Rect& r) const
{
    return {r.x, primaryTop() - r.maxY(), r.width, r.height};
}

Rect State::frameOf(const WindowRec& w) const
{
    if (w.panel)
        return toWindowCoordinates(w.panel->frame());
    return w.frame;
}

SimPanel* State::panelByNumber(quint64 number) const
{
    const WindowRec* w = window(number);
    return w ? w->panel : nullptr;
}

// ---------------------------------------------------------------- stacking

bool State::inStack(quint64 number) const
{
    return std::find(stack.begin(), stack.end(), number) != stack.end();
}

bool State::isVisible(const WindowRec& w) const
{
    return inStack(w.number) && !w.minimized && w.onScreen;
}

void State::removeFromStack(quint64 number)
{
    stack.erase(std::remove(stack.begin(), stack.end(), number), stack.end());
}

void State::insertAtLevelFront(quint64 number)
{
    const WindowRec* w = window(number);
    if (!w)
        return;
    removeFromStack(number);
    auto it = stack.begin();
    while (it != stack.end()) {
        const WindowRec* o = window(*it);
        if (o && o->layer <= w->layer)
            break;
        ++it;
    }
    stack.insert(it, number);
}

// The stack is front to back: "below" is the slot after `other`, "above" the one before it.
void State::insertNextTo(quint64 number, quint64 other, bool below)
{
    if (number == other)
        return;
    const WindowRec* o = window(other);
    if (!o || !isVisible(*o)) {
        insertAtLevelFront(number);
        return;
    }
    removeFromStack(number);
    auto it = std::find(stack.begin(), stack.end(), other);
    stack.insert(below ? it + 1 : it, number);
}

void State::insertBelow(quint64 number, quint64 other)
{
    insertNextTo(number, other, true);
}

void State::insertAbove(quint64 number, quint64 other)
{
    insertNextTo(number, other, false);
}

void State::raiseWindow(quint64 number)
{
    insertAtLevelFront(number);
}

// ---------------------------------------------------------------- focus

// The frontmost application's focused window is the one it was given; any other application's is
// its front-most visible window (the one that gets focus when it is activated).
quint64 State::computedFocus(qint64 pid) const
{
    auto a = app(pid);
    if (!a)
        return 0;
    if (pid == frontPid && a->focused) {
        const WindowRec* w = window(a->focused);
        if (w && w->pid == pid && inStack(w->number) && !w->minimized)
            return w->number;
    }
    // Normal windows first: a palette in front does not take the focus from the document.
    quint64 any = 0;
    for (quint64 n : stack) {
        const WindowRec* w = window(n);
        if (!w || w->pid != pid || w->minimized || !w->onScreen)
            continue;
        if (w->panel && !w->panel->canTakeKey())
            continue;
        if (w->layer == 0)
            return n;
        if (!any)
            any = n;
    }
    return any;
}

std::map<qint64, quint64> State::focusSnapshot() const
{
    std::map<qint64, quint64> out;
    for (const auto& a : apps)
        if (!a->terminated)
            out[a->pid] = computedFocus(a->pid);
    return out;
}

void State::postFocusChanges(const std::map<qint64, quint64>& before)
{
    for (const auto& a : apps) {
        if (a->terminated)
            continue;
        const quint64 now = computedFocus(a->pid);
        auto it = before.find(a->pid);
        const quint64 was = it == before.end() ? 0 : it->second;
        if (now && now != was)
            postAX(a->pid, now, QString::fromLatin1(AX::FocusedWindowChangedNotification));
    }
}

void State::postAX(qint64 pid, quint64 windowNumber, const QString& notification)
{
    const auto list = observers;
    for (SimObserver* o : list)
        if (o->pid() == pid)
            o->notify(AXElement{pid, windowNumber}, notification);
}

void State::postActivation(qint64 pid)
{
    auto a = app(pid);
    if (!a)
        return;
    post([this, a] { Q_EMIT workspace.didActivateApplication(a); });
}

void State::setFrontmost(qint64 pid)
{
    if (pid == frontPid)
        return;
    const qint64 old = frontPid;
    frontPid = pid;
    if (old == ourPid) {
        setSettingsKey(false);
        for (auto& [number, w] : windows) {
            if (w.panel && w.panel->config().hidesOnDeactivate && inStack(number)) {
                w.panel->orderOut();
                w.panel->hiddenByDeactivation = true;
            }
        }
    }
    if (pid == ourPid) {
        for (auto& [number, w] : windows) {
            if (w.panel && w.panel->hiddenByDeactivation) {
                w.panel->hiddenByDeactivation = false;
                insertAtLevelFront(number);
            }
        }
    }
    if (pid)
        postActivation(pid);
}

void State::activateOther(qint64 pid)
{
    if (pid != ourPid)
        resignKey();
}

void State::focusWindow(quint64 number)
{
    WindowRec* w = window(number);
    if (!w)
        return;
    if (w->panel) {
        w->panel->makeKeyAndOrderFront();
        return;
    }
    auto a = app(w->pid);
    if (!a)
        return;
    const auto before = focusSnapshot();
    w->minimized = false;
    raiseWindow(number);
    a->focused = number;
    activateOther(w->pid);
    setFrontmost(w->pid);
    if (w->settingsWindow && !keyPanel)
        setSettingsKey(true);
    postFocusChanges(before);
}

void State::activateApp(qint64 pid, bool allWindows)
{
    auto a = app(pid);
    if (!a)
        return;
    const auto before = focusSnapshot();
    const quint64 focus = computedFocus(pid);
    if (allWindows) {
        std::vector<quint64> own;
        for (quint64 n : stack) {
            const WindowRec* w = window(n);
            if (w && w->pid == pid && !w->minimized && !(w->panel && !w->panel->canTakeKey()))
                own.push_back(n);
        }
        for (auto it = own.rbegin(); it != own.rend(); ++it)
            raiseWindow(*it);
    }
    if (focus) {
        raiseWindow(focus);
        a->focused = focus;
    }
    activateOther(pid);
    setFrontmost(pid);
    if (pid == ourPid && settingsWindowNumber && !keyPanel && computedFocus(pid) == settingsWindowNumber)
        setSettingsKey(true);
    postFocusChanges(before);
}

// When the active application's last visible window goes, the window manager focuses the next
// window, which may belong to another application.
void State::handOffFocus(qint64 pid)
{
    if (frontPid != pid || computedFocus(pid))
        return;
    for (quint64 n : stack) {
        const WindowRec* w = window(n);
        if (!w || w->pid == pid || w->panel || !w->onScreen || w->minimized || w->layer != 0)
            continue;
        if (auto other = app(w->pid)) {
            other->focused = n;
            setFrontmost(w->pid);
            if (w->settingsWindow && !keyPanel)
                setSettingsKey(true);
            return;
        }
    }
}

void State::removeWindow(quint64 number)
{
    WindowRec* w = window(number);
    if (!w || w->panel)
        return;
    const auto before = focusSnapshot();
    const qint64 pid = w->pid;
    if (w->settingsWindow) {
        settingsWindowNumber = 0;
        setSettingsKey(false);
    }
    removeFromStack(number);
    windows.erase(number);
    if (auto a = app(pid); a && a->focused == number)
        a->focused = 0;
    handOffFocus(pid);
    postFocusChanges(before);
}

void State::terminateApp(qint64 pid)
{
    auto a = app(pid);
    if (!a || a == ourApp)
        return;
    std::vector<quint64> own;
    for (const auto& [n, w] : windows)
        if (w.pid == pid)
            own.push_back(n);
    for (quint64 n : own)
        removeWindow(n);
    if (frontPid == pid) {
        // No window of it was left to hand focus from: the next window's owner, else nobody.
        qint64 next = 0;
        for (quint64 n : stack) {
            const WindowRec* w = window(n);
            if (w && w->pid != pid && !w->panel && w->onScreen && !w->minimized && w->layer == 0) {
                next = w->pid;
                break;
            }
        }
        a->terminated = true;
        if (next)
            setFrontmost(next);
        else
            frontPid = 0;
    }
    a->terminated = true;
    post([this, a] { Q_EMIT workspace.didTerminateApplication(a); });
}

void State::makeKey(SimPanel* panel)
{
    if (!panel->canTakeKey() || keyPanel == panel->windowNumber())
        return;
    setSettingsKey(false);
    SimPanel* old = panelByNumber(keyPanel);
    keyPanel = panel->windowNumber();
    if (old) {
        Q_EMIT old->resignedKey();
        Q_EMIT application.windowResignedKey(old);
    }
    Q_EMIT panel->becameKey();
    Q_EMIT application.windowBecameKey(panel);
}

// Our key panel gives the keyboard back; the frontmost application never changed, so no
// activation is posted.
void State::resignKey()
{
    if (!keyPanel)
        return;
    SimPanel* p = panelByNumber(keyPanel);
    keyPanel = 0;
    if (p) {
        Q_EMIT p->resignedKey();
        Q_EMIT application.windowResignedKey(p);
    }
    if (frontPid == ourPid && settingsWindowNumber && inStack(settingsWindowNumber))
        setSettingsKey(true);
}

void State::setSettingsKey(bool key)
{
    if (settingsKey == key)
        return;
    settingsKey = key;
    QObject* w = settingsWidget.data();
    if (!w)
        return;
    if (key)
        Q_EMIT application.windowBecameKey(w);
    else
        Q_EMIT application.windowResignedKey(w);
}

void State::setWindowFrame(quint64 number, const Rect& frame)
{
    WindowRec* w = window(number);
    if (!w)
        return;
    const Rect old = frameOf(*w);
    if (w->panel)
        w->panel->setFrame(toScreenCoordinates(frame));
    else
        w->frame = frame;
    if (old.origin() != frame.origin())
        postAX(w->pid, number, QString::fromLatin1(AX::WindowMovedNotification));
    if (old.size() != frame.size())
        postAX(w->pid, number, QString::fromLatin1(AX::WindowResizedNotification));
}

void State::setMinimized(quint64 number, bool minimized)
{
    WindowRec* w = window(number);
    if (!w || w->minimized == minimized)
        return;
    const auto before = focusSnapshot();
    w->minimized = minimized;
    if (minimized)
        handOffFocus(w->pid);
    postFocusChanges(before);
}

void State::setFullScreen(quint64 number, bool fullScreen)
{
    if (WindowRec* w = window(number))
        w->fullScreen = fullScreen;
}

std::shared_ptr<SimApp> State::launch(const SimAppConfig& config)
{
    auto a = std::make_shared<SimApp>(guard);
    a->pid = nextPid++;
    a->ident = nextIdentity++;
    a->name = config.name;
    a->bundleId = config.bundleIdentifier;
    a->url = config.bundleURL;
    a->policy = config.policy;
    if (config.launchDateKnown)
        a->launched = config.launchDate ? *config.launchDate : dispatch.now();
    a->finished = config.finishedLaunching;
    apps.push_back(a);
    post([this, a] { Q_EMIT workspace.didLaunchApplication(a); });
    return a;
}

QImage State::genericIcon(int side) const
{
    if (side <= 0)
        side = 64;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(128, 128, 128));
    return image;
}

void State::ensureSettingsWindowRecord()
{
    if (settingsWindowNumber && window(settingsWindowNumber)) {
        raiseWindow(settingsWindowNumber);
        return;
    }
    WindowRec w;
    w.number = nextWindowNumber++;
    w.pid = ourPid;
    w.settingsWindow = true;
    QSize size = settingsWidget ? settingsWidget->size() : QSize(700, 500);
    if (size.width() <= 0 || size.height() <= 0)
        size = QSize(700, 500);
    const Rect screen = screenList.empty() ? Rect{0, 0, 1440, 900} : toWindowCoordinates(screenList.front().frame);
    w.frame = {screen.x + (screen.width - size.width()) / 2, screen.y + (screen.height - size.height()) / 2,
               double(size.width()), double(size.height())};
    settingsWindowNumber = w.number;
    windows[w.number] = w;
    raiseWindow(w.number);
}

void State::emitScreensChanged()
{
    post([this] { Q_EMIT screens.screenParametersChanged(); });
}

// ---------------------------------------------------------------- running applications

bool SimApp::isActive() const
{
    State* s = guard_->s;
    return s && !terminated && s->frontPid == pid;
}

QImage SimApp::icon() const
{
    State* s = guard_->s;
    return s ? s->genericIcon(64) : QImage();
}

bool SimApp::activate(bool allWindows)
{
    State* s = guard_->s;
    if (!s || terminated)
        return false;
    s->activateApp(pid, allWindows);
    return true;
}

bool SimApp::terminate()
{
    State* s = guard_->s;
    if (!s || terminated)
        return false;
    s->quitRequests.append(pid);
    if (quitsWhenAsked && pid != s->ourPid) {
        const qint64 p = pid;
        s->post([s, p] { s->terminateApp(p); });
    }
    return true;
}

// ---------------------------------------------------------------- workspace

QList<RunningAppPtr> SimWorkspace::runningApplications() const
{
    QList<RunningAppPtr> out;
    for (const auto& a : s_.apps)
        if (!a->terminated)
            out.append(a);
    return out;
}

RunningAppPtr SimWorkspace::runningApplication(qint64 pid) const
{
    return s_.app(pid);
}

RunningAppPtr SimWorkspace::frontmostApplication() const
{
    return s_.app(s_.frontPid);
}

std::optional<QString> SimWorkspace::urlForApplication(const QString& bundleIdentifier) const
{
    if (auto entry = s_.desktopEntryIndex->current()->entryForId(bundleIdentifier))
        return entry->path;
    for (auto it = s_.openResults.begin(); it != s_.openResults.end(); ++it)
        if (it->app && it->app->bundleIdentifier == bundleIdentifier)
            return it.key();
    return std::nullopt;
}

void SimWorkspace::openApplication(const QString& url, bool activates, OpenCompletion completion)
{
    s_.openedURLs.append(url);
    std::optional<SimAppConfig> config;
    std::optional<QString> error;
    if (s_.openResults.contains(url)) {
        config = s_.openResults[url].app;
        error = s_.openResults[url].error;
        if (!config && !error)
            error = QStringLiteral("The application cannot be opened.");
    } else {
        // Any readable entry opens, inside the application folders or not, as long as its program
        // exists: a program named by an absolute path must be an executable file; a bare name is
        // taken as installed (the simulated desktop has no search path of its own).
        const QString path = QDir::cleanPath(url);
        std::optional<DesktopEntry> entry =
            path.endsWith(QLatin1String(".desktop")) ? s_.desktopEntries->read(path) : std::nullopt;
        const QString program = entry ? entry->program() : QString();
        if (!entry) {
            error = QStringLiteral("The application cannot be opened.");
        } else if (program.isEmpty() || (program.startsWith(QLatin1Char('/')) && !QFileInfo(program).isExecutable())) {
            error = QStringLiteral("The program \"%1\" is missing.").arg(program);
        } else {
            SimAppConfig made;
            made.name = entry->displayName.value_or(entry->name.value_or(entry->desktopId));
            made.bundleIdentifier = entry->desktopId;
            made.bundleURL = path;
            config = made;
        }
    }
    RunningAppPtr app;
    if (!error && config) {
        std::shared_ptr<SimApp> existing;
        if (config->bundleIdentifier)
            for (const auto& a : s_.apps)
                if (!a->terminated && a->bundleId == config->bundleIdentifier && a != s_.ourApp)
                    existing = a;
        if (!existing)
            existing = s_.launch(*config);
        if (activates)
            s_.activateApp(existing->pid, false);
        app = existing;
    }
    std::optional<OpenError> openError;
    if (error)
        openError = OpenError{*error};
    s_.dispatch.globalQueue(QualityOfService::UserInitiated)
        .async([completion = std::move(completion), app, openError] {
            if (completion)
                completion(app, openError);
        });
}

void SimWorkspace::openURL(const QString& url)
{
    s_.openedURLs.append(url);
}

QImage SimWorkspace::iconForFile(const QString&, int side) const
{
    return s_.genericIcon(side);
}

// ---------------------------------------------------------------- screens

QList<Screen> SimScreens::screens() const
{
    return QList<Screen>(s_.screenList.begin(), s_.screenList.end());
}

std::optional<Screen> SimScreens::mainScreen() const
{
    if (s_.screenList.empty())
        return std::nullopt;
    std::optional<Rect> keyFrame;  // screen coordinates
    if (SimPanel* p = s_.panelByNumber(s_.keyPanel))
        keyFrame = p->frame();
    else if (s_.settingsKey && s_.settingsWindowNumber)
        keyFrame = s_.toScreenCoordinates(s_.frameOf(*s_.window(s_.settingsWindowNumber)));
    else if (quint64 f = s_.computedFocus(s_.frontPid))
        keyFrame = s_.toScreenCoordinates(s_.frameOf(*s_.window(f)));
    if (keyFrame) {
        const Point centre{keyFrame->midX(), keyFrame->midY()};
        for (const Screen& screen : s_.screenList)
            if (screen.frame.contains(centre))
                return screen;
        // Off every screen: the one it overlaps most.
        double best = 0;
        std::optional<Screen> chosen;
        for (const Screen& screen : s_.screenList) {
            const Rect i = screen.frame.intersected(*keyFrame);
            if (i.width * i.height > best) {
                best = i.width * i.height;
                chosen = screen;
            }
        }
        if (chosen)
            return chosen;
    }
    return s_.screenList.front();
}

std::optional<QString> SimScreens::displayUUID(quint32 displayNumber) const
{
    if (s_.displayUUIDs.contains(displayNumber))
        return s_.displayUUIDs.value(displayNumber);
    for (const Screen& screen : s_.screenList) {
        if (screen.displayNumber == displayNumber) {
            static const QUuid ns(QStringLiteral("{6ba7b811-9dad-11d1-80b4-00c04fd430c8}"));
            return QUuid::createUuidV5(ns, QStringLiteral("display-%1").arg(displayNumber))
                .toString(QUuid::WithoutBraces)
                .toUpper();
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- window list

std::optional<WindowList> SimWindowServer::windowList(unsigned options) const
{
    if (!s_.windowListAvailable)
        return std::nullopt;
    if (s_.scriptedWindowList)
        return s_.scriptedWindowList;
    WindowList out;
    const WindowList menuBars = menuBarWindows();
    bool menuBarsListed = false;
    for (quint64 n : s_.stack) {
        const WindowRec* w = s_.window(n);
        if (!w)
            continue;
        if (!menuBarsListed && w->layer < WindowServer::windowLevel(WindowLevelKey::MainMenu)) {
            out.append(menuBars);
            menuBarsListed = true;
        }
        const bool visible = !w->minimized && w->onScreen;
        if ((options & WindowListOption::OnScreenOnly) && !visible)
            continue;
        // Our click-through overlays show the desktop picture over the desktop: desktop elements.
        if ((options & WindowListOption::ExcludeDesktopElements) &&
            (w->layer < 0 || (w->panel && w->panel->config().role == PanelRole::Overlay)))
            continue;
        auto owner = s_.anyApp(w->pid);
        const Rect b = s_.frameOf(*w);
        QVariantMap m;
        m.insert(QLatin1String(WindowKey::Number), qlonglong(n));
        m.insert(QLatin1String(WindowKey::OwnerPID), qlonglong(w->pid));
        if (owner && !owner->name.isNull())
            m.insert(QLatin1String(WindowKey::OwnerName), owner->name);
        QString title = w->title;
        if (w->settingsWindow)
            title = s_.settingsWidget ? s_.settingsWidget->windowTitle() : QString();
        if (w->panel && title.isNull())
            title = QLatin1String("");
        // Other applications' titles need the screen-capture permission.
        if (!title.isNull() && (w->pid == s_.ourPid || s_.screenCapture))
            m.insert(QLatin1String(WindowKey::Name), title);
        m.insert(QLatin1String(WindowKey::Bounds), QVariantMap{{QStringLiteral("X"), b.x},
                                                               {QStringLiteral("Y"), b.y},
                                                               {QStringLiteral("Width"), b.width},
                                                               {QStringLiteral("Height"), b.height}});
        m.insert(QLatin1String(WindowKey::Layer), w->layer);
        m.insert(QLatin1String(WindowKey::IsOnscreen), visible);
        m.insert(QLatin1String(WindowKey::Alpha), w->panel ? w->panel->alpha() : 1.0);
        if (w->maximized && !w->fullScreen)
            m.insert(QLatin1String(WindowKey::IsMaximized), true);
        out.append(WindowDict(m));
    }
    if (!menuBarsListed)
        out.append(menuBars);
    return out;
}

// One menu-bar window along the top of each screen whose visible frame leaves room there.
WindowList SimWindowServer::menuBarWindows() const
{
    WindowList out;
    for (const Screen& screen : s_.screenList) {
        const double height = screen.frame.maxY() - screen.visibleFrame.maxY();
        if (height <= 0 || s_.hiddenMenuBars.count(screen.id))
            continue;
        const Rect b =
            s_.toWindowCoordinates({screen.frame.x, screen.frame.maxY() - height, screen.frame.width, height});
        QVariantMap m;
        m.insert(QLatin1String(WindowKey::Number), qlonglong(kMenuBarWindowBase + screen.id));
        m.insert(QLatin1String(WindowKey::OwnerName), QStringLiteral("Window Server"));
        m.insert(QLatin1String(WindowKey::Name), QStringLiteral("Menubar"));
        m.insert(QLatin1String(WindowKey::Bounds), QVariantMap{{QStringLiteral("X"), b.x},
                                                               {QStringLiteral("Y"), b.y},
                                                               {QStringLiteral("Width"), b.width},
                                                               {QStringLiteral("Height"), b.height}});
        m.insert(QLatin1String(WindowKey::Layer), WindowServer::windowLevel(WindowLevelKey::MainMenu));
        m.insert(QLatin1String(WindowKey::IsOnscreen), true);
        m.insert(QLatin1String(WindowKey::Alpha), 1.0);
        out.append(WindowDict(m));
    }
    return out;
}

// ---------------------------------------------------------------- our application

void SimApplication::setAccessoryActivationPolicy()
{
    s_.ourApp->policy = ActivationPolicy::Accessory;
}

void SimApplication::activateIgnoringOtherApps()
{
    s_.activateApp(s_.ourPid, false);
}

void SimApplication::showAboutPanel()
{
    ++s_.aboutCount;
}

void SimApplication::terminate()
{
    s_.terminateFlag = true;
}

bool SimApplication::sendAction(const QString& selector)
{
    if (selector == QLatin1String("showSettingsWindow:") && s_.settingsFactory) {
        s_.tray.openSettingsWindow();
        return true;
    }
    return false;
}

QString SimApplication::bundlePath() const
{
    return s_.bundle;
}

QString SimApplication::executablePath() const
{
    return s_.executable;
}

QString SimApplication::resourcesPath() const
{
    return s_.bundle + QStringLiteral("/share/tidewicket");
}

QString SimApplication::version() const
{
    return QStringLiteral(TW_VERSION);
}

QImage SimApplication::icon() const
{
    return s_.genericIcon(128);
}

qint64 SimApplication::processIdentifier() const
{
    return s_.ourPid;
}

void SimApplication::openNewInstance(std::function<void(std::optional<QString> error)> completion)
{
    ++s_.newInstances;
    auto error = s_.newInstanceError;
    s_.post([completion = std::move(completion), error] {
        if (completion)
            completion(error);
    });
}

void SimApplication::beep()
{
    ++s_.beeps;
}

QObject* SimApplication::keyWindow() const
{
    if (SimPanel* p = s_.panelByNumber(s_.keyPanel))
        return p;
    if (s_.settingsKey)
        return s_.settingsWidget.data();
    return nullptr;
}

}  // namespace tw::sim::detail
