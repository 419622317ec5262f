#include "X11Workspace.h"

#include "Coordinates.h"
#include "X11ServerModel.h"

// GLib uses "signals" as an identifier.
#pragma push_macro("signals")
#undef signals
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#pragma pop_macro("signals")
#include <xcb/res.h>

#include <sys/syscall.h>
#include <unistd.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QUrl>

#include "platform/Application.h"
#include "platform/common/Logging.h"

namespace tw::x11 {

namespace {

const Logger& log()
{
    return Logger::get(QStringLiteral("workspace"));
}

qint64 bootTimeSeconds()
{
    QFile f(QStringLiteral("/proc/stat"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // A /proc file reports size 0, so QFile::atEnd() is true before the first read: read it whole.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("btime "))
            return line.mid(6).trimmed().toLongLong();
    return 0;
}

QDateTime launchDateFor(quint64 ticks)
{
    const long hz = ::sysconf(_SC_CLK_TCK);
    const qint64 boot = bootTimeSeconds();
    if (hz <= 0 || boot <= 0)
        return {};
    return QDateTime::fromMSecsSinceEpoch(boot * 1000 + qint64(ticks) * 1000 / hz);
}

QString pathFromUrl(const QString& url)
{
    if (url.startsWith(QLatin1String("file:")))
        return QUrl(url).toLocalFile();
    return url;
}

}  // namespace

std::optional<ProcessStart> processStart(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = f.readAll();
    const int close = text.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() < 20)
        return std::nullopt;
    ProcessStart s;
    s.zombie = fields[0] == "Z" || fields[0] == "X";
    s.ticks = fields[19].toULongLong();
    return s;
}

QString processName(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll().trimmed());
}

// ---------------------------------------------------------------------------------------------

DesktopIndex::DesktopIndex(const DesktopEntries& entries) : entries_(entries) {}

void DesktopIndex::refreshIfStale()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (scannedAt_ >= 0 && now - scannedAt_ < 10000)
        return;
    scannedAt_ = now;
    byId_.clear();
    byWmClass_.clear();
    byWmClassLower_.clear();
    const QStringList folders = entries_.applicationFolders();
    // Later folders have lower priority: walk them first so earlier ones overwrite.
    for (auto it = folders.crbegin(); it != folders.crend(); ++it) {
        QDirIterator files(*it, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            auto entry = entries_.read(path);
            if (!entry || entry->type != QLatin1String("Application"))
                continue;
            byId_.insert(entry->desktopId.toLower(), *entry);
            if (entry->startupWMClass && !entry->startupWMClass->isEmpty()) {
                byWmClass_.insert(*entry->startupWMClass, *entry);
                byWmClassLower_.insert(entry->startupWMClass->toLower(), *entry);
            }
        }
    }
}

std::optional<DesktopEntry> DesktopIndex::entryForId(const QString& id)
{
    refreshIfStale();
    QString key = id.toLower();
    if (key.endsWith(QLatin1String(".desktop")))
        key.chop(8);
    auto it = byId_.constFind(key);
    if (it != byId_.constEnd())
        return *it;
    return std::nullopt;
}

std::optional<DesktopEntry> DesktopIndex::entryFor(const ClientWindow& w)
{
    refreshIfStale();
    if (!w.gtkApplicationId.isEmpty())
        if (auto e = entryForId(w.gtkApplicationId))
            return e;
    if (!w.kdeDesktopFile.isEmpty())
        if (auto e = entryForId(QFileInfo(w.kdeDesktopFile).fileName()))
            return e;
    const QString cls = QString::fromUtf8(w.wmClass), inst = QString::fromUtf8(w.wmInstance);
    for (const QString& key : {cls, inst}) {
        if (key.isEmpty())
            continue;
        if (auto it = byWmClass_.constFind(key); it != byWmClass_.constEnd())
            return *it;
    }
    for (const QString& key : {cls, inst}) {
        if (key.isEmpty())
            continue;
        if (auto it = byWmClassLower_.constFind(key.toLower()); it != byWmClassLower_.constEnd())
            return *it;
        if (auto e = entryForId(key))
            return e;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------

X11RunningApp::X11RunningApp(X11Workspace* workspace, qint64 pid, quint64 startTicks, QDateTime launchDate)
    : workspace_(workspace),
      pid_(pid),
      startTicks_(startTicks),
      identity_(quint64(pid) ^ (startTicks << 23)),
      launchDate_(std::move(launchDate))
{
}

std::optional<QString> X11RunningApp::bundleIdentifier() const
{
    QMutexLocker lock(&mutex_);
    return info_.bundleIdentifier;
}

std::optional<QString> X11RunningApp::localizedName() const
{
    QMutexLocker lock(&mutex_);
    return info_.localizedName;
}

std::optional<QString> X11RunningApp::bundleURL() const
{
    QMutexLocker lock(&mutex_);
    return info_.bundleURL;
}

ActivationPolicy X11RunningApp::activationPolicy() const
{
    QMutexLocker lock(&mutex_);
    return info_.policy;
}

void X11RunningApp::setInfo(const Info& info)
{
    bool renamed;
    {
        QMutexLocker lock(&mutex_);
        renamed = info_.localizedName != info.localizedName;
        info_ = info;
        if (info.finishedLaunching)
            finished_ = true;
    }
    if (X11Workspace* workspace = workspace_.load(); workspace && renamed)
        workspace->noteOwnerNamesChanged();
}

X11RunningApp::Info X11RunningApp::info() const
{
    QMutexLocker lock(&mutex_);
    return info_;
}

bool X11RunningApp::isFinishedLaunching() const
{
    if (finished_)
        return true;
    X11Workspace* ws = workspace_;
    if (ws && ws->dispatch().isMainThread() && ws->hasXClient(pid_))
        finished_ = true;
    return finished_;
}

bool X11RunningApp::isTerminated() const
{
    auto s = processStart(pid_);
    return !s || s->zombie || s->ticks != startTicks_;
}

bool X11RunningApp::isActive() const
{
    X11Workspace* ws = workspace_;
    return ws && ws->appIsActive(*this);
}

QImage X11RunningApp::icon() const
{
    X11Workspace* ws = workspace_;
    return ws ? ws->appIcon(*this, 64) : QImage();
}

bool X11RunningApp::activate(bool allWindows)
{
    X11Workspace* ws = workspace_;
    if (!ws || isTerminated())
        return false;
    if (!ws->dispatch().isMainThread()) {
        const qint64 pid = pid_;
        ws->dispatch().async([ws, pid, allWindows] { ws->activateApp(pid, allWindows); });
        return true;
    }
    return ws->activateApp(pid_, allWindows);
}

bool X11RunningApp::terminate()
{
    X11Workspace* ws = workspace_;
    if (!ws || isTerminated())
        return false;
    if (!ws->dispatch().isMainThread()) {
        const qint64 pid = pid_;
        ws->dispatch().async([ws, pid] { ws->quitApp(pid); });
        return true;
    }
    return ws->quitApp(pid_);
}

// ---------------------------------------------------------------------------------------------

X11Workspace::X11Workspace(X11Context& x, WindowQuery& windows, Dispatch& dispatch, const DesktopEntries& entries)
    : x_(x),
      windows_(windows),
      dispatch_(dispatch),
      entries_(entries),
      index_(entries),
      icons_(IconTheme::fromEnvironment())
{
    qRegisterMetaType<tw::RunningAppPtr>();
    self_ = makeApp(::getpid());
    if (self_) {
        X11RunningApp::Info info;
        info.bundleIdentifier = QString::fromLatin1(kBundleIdentifier);
        info.localizedName = QStringLiteral("Tidewicket");
        info.policy = ActivationPolicy::Accessory;
        info.finishedLaunching = true;
        self_->setInfo(info);
    }
    rootConn_ = connect(&x_, &X11Context::rootPropertyChanged, this, [this](xcb_atom_t atom) {
        if (atom == x_.atom("_NET_ACTIVE_WINDOW")) {
            if (!activeScheduled_) {
                activeScheduled_ = true;
                dispatch_.async([this] {
                    activeScheduled_ = false;
                    updateActive();
                });
            }
        } else if (atom == x_.atom("_NET_CLIENT_LIST") || atom == x_.atom("_NET_CLIENT_LIST_STACKING")) {
            scheduleRefresh();
        } else if (atom == x_.atom("_NET_CURRENT_DESKTOP")) {
            dispatch_.async([this] { Q_EMIT activeSpaceDidChange(); });
        }
    });
    // Applications end as their pidfds tell; the timer stands in where a pidfd cannot be had.
    windowlessTimer_ = new QTimer(this);
    windowlessTimer_->setInterval(2000);
    connect(windowlessTimer_, &QTimer::timeout, this, [this] { checkWindowless(); });
    refresh();
    initialScanDone_ = true;
    updateActive();
    subscribeToSleep();
}

X11Workspace::~X11Workspace()
{
    for (QSocketNotifier* n : std::as_const(exitWatches_)) {
        ::close(int(n->socket()));
        delete n;
    }
    exitWatches_.clear();
    disconnect(rootConn_);
    QMutexLocker lock(&appsMutex_);
    for (auto& app : apps_)
        app->detach();
    if (self_)
        self_->detach();
    if (systemBus_) {
        if (sleepSubscription_)
            g_dbus_connection_signal_unsubscribe(static_cast<GDBusConnection*>(systemBus_), sleepSubscription_);
        g_object_unref(systemBus_);
    }
}

void X11Workspace::subscribeToSleep()
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!bus) {
        if (error)
            g_error_free(error);
        return;
    }
    systemBus_ = bus;
    // The subscription owns what it hands the callback; GLib frees it once no call can come.
    struct Watch {
        QPointer<X11Workspace> workspace;
    };
    sleepSubscription_ = g_dbus_connection_signal_subscribe(
        bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep", "/org/freedesktop/login1",
        nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params, gpointer data) {
            gboolean sleeping = TRUE;
            g_variant_get(params, "(b)", &sleeping);
            const QPointer<X11Workspace> ws = static_cast<Watch*>(data)->workspace;
            if (!sleeping && ws)
                ws->dispatch().async([ws] {
                    if (ws)
                        Q_EMIT ws->screensDidWake();
                });
        },
        new Watch{this}, [](gpointer data) { delete static_cast<Watch*>(data); });
}

std::shared_ptr<X11RunningApp> X11Workspace::makeApp(qint64 pid)
{
    auto start = processStart(pid);
    if (!start || start->zombie)
        return nullptr;
    return std::make_shared<X11RunningApp>(this, pid, start->ticks, launchDateFor(start->ticks));
}

std::shared_ptr<X11RunningApp> X11Workspace::appFor(qint64 pid)
{
    if (self_ && pid == self_->processIdentifier())
        return self_;
    auto start = processStart(pid);
    if (!start || start->zombie)
        return nullptr;
    {
        QMutexLocker lock(&appsMutex_);
        for (auto& app : apps_)
            if (app->processIdentifier() == pid && app->startTicks() == start->ticks)
                return app;
    }
    auto app = makeApp(pid);
    if (!app)
        return nullptr;
    X11RunningApp::Info info;
    info.localizedName = processName(pid);
    app->setInfo(info);
    {
        QMutexLocker lock(&appsMutex_);
        apps_.insert(app->identity(), app);
    }
    watchExit(pid);
    return app;
}

void X11Workspace::watchExit(qint64 pid)
{
    if (!dispatch_.isMainThread()) {
        QPointer<X11Workspace> self(this);
        dispatch_.async([self, pid] {
            if (self)
                self->watchExit(pid);
        });
        return;
    }
    if (exitWatches_.contains(pid))
        return;
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd < 0) {
        if (!windowlessTimer_->isActive())
            windowlessTimer_->start();
        return;
    }
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    exitWatches_.insert(pid, notifier);
    connect(notifier, &QSocketNotifier::activated, this, [this, pid, notifier, fd] {
        notifier->setEnabled(false);
        notifier->deleteLater();
        ::close(fd);
        exitWatches_.remove(pid);
        checkWindowless();
    });
}

void X11Workspace::scheduleRefresh()
{
    if (refreshScheduled_)
        return;
    refreshScheduled_ = true;
    dispatch_.async([this] {
        refreshScheduled_ = false;
        refresh();
    });
}

X11RunningApp::Info X11Workspace::infoFor(qint64 pid, const std::vector<const ClientWindow*>& windows)
{
    X11RunningApp::Info info;
    info.finishedLaunching = true;
    bool regular = false;
    for (const ClientWindow* w : windows) {
        if (!info.bundleIdentifier) {
            if (auto entry = index_.entryFor(*w)) {
                info.bundleIdentifier = entry->desktopId;
                info.bundleURL = entry->path;
                info.localizedName = entry->displayName ? entry->displayName : entry->name;
                info.iconName = entry->iconName;
            }
        }
        if (windows_.isNormal(*w) && !w->hasState(x_.atom("_NET_WM_STATE_SKIP_TASKBAR")))
            regular = true;
    }
    if (!info.localizedName) {
        for (const ClientWindow* w : windows)
            if (!w->wmClass.isEmpty()) {
                info.localizedName = QString::fromUtf8(w->wmClass);
                break;
            }
    }
    if (!info.localizedName)
        info.localizedName = processName(pid);
    info.policy = regular ? ActivationPolicy::Regular : ActivationPolicy::Accessory;
    return info;
}

void X11Workspace::refresh()
{
    const WindowSnapshot snap = windows_.snapshot();
    QHash<qint64, std::vector<const ClientWindow*>> byPid;
    for (const ClientWindow& w : snap.frontToBack)
        if (w.managed && w.pid > 0 && !w.own)
            byPid[w.pid].push_back(&w);

    QList<std::shared_ptr<X11RunningApp>> launched;
    for (auto it = byPid.constBegin(); it != byPid.constEnd(); ++it) {
        const qint64 pid = it.key();
        auto start = processStart(pid);
        if (!start)
            continue;
        std::shared_ptr<X11RunningApp> app;
        {
            QMutexLocker lock(&appsMutex_);
            for (auto& a : apps_)
                if (a->processIdentifier() == pid && a->startTicks() == start->ticks)
                    app = a;
        }
        const bool isNew = !app;
        if (isNew) {
            app = makeApp(pid);
            if (!app)
                continue;
        }
        const X11RunningApp::Info before = app->info();
        const bool wasKnownWithWindows = !isNew && before.finishedLaunching;
        X11RunningApp::Info info = infoFor(pid, it.value());
        // An application we launched from its entry keeps that entry when its windows name none.
        if (!info.bundleIdentifier && before.bundleIdentifier) {
            info.bundleIdentifier = before.bundleIdentifier;
            info.bundleURL = before.bundleURL;
            info.localizedName = before.localizedName;
            info.iconName = before.iconName;
        }
        app->setInfo(info);
        if (isNew) {
            {
                QMutexLocker lock(&appsMutex_);
                apps_.insert(app->identity(), app);
            }
            watchExit(pid);
        }
        if (isNew && initialScanDone_ && !wasKnownWithWindows)
            launched.append(app);
    }
    for (const auto& app : launched)
        Q_EMIT didLaunchApplication(app);
    checkWindowless();
}

void X11Workspace::checkWindowless()
{
    QList<std::shared_ptr<X11RunningApp>> gone;
    {
        QMutexLocker lock(&appsMutex_);
        for (auto it = apps_.begin(); it != apps_.end();) {
            if ((*it)->isTerminated()) {
                gone.append(*it);
                it = apps_.erase(it);
                noteOwnerNamesChanged();
            } else {
                ++it;
            }
        }
    }
    for (const auto& app : gone) {
        if (frontmost_ && frontmost_->identity() == app->identity()) {
            // The frontmost application is gone; the next active window decides.
        }
        Q_EMIT didTerminateApplication(app);
    }
}

QList<RunningAppPtr> X11Workspace::runningApplications() const
{
    QList<RunningAppPtr> out;
    if (self_)
        out.append(self_);
    QMutexLocker lock(&appsMutex_);
    QList<std::shared_ptr<X11RunningApp>> apps = apps_.values();
    lock.unlock();
    std::sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) {
        return a->startTicks() != b->startTicks() ? a->startTicks() < b->startTicks()
                                                  : a->processIdentifier() < b->processIdentifier();
    });
    for (const auto& app : apps)
        if (!app->isTerminated())
            out.append(app);
    return out;
}

RunningAppPtr X11Workspace::runningApplication(qint64 pid) const
{
    if (self_ && pid == self_->processIdentifier())
        return self_;
    auto start = processStart(pid);
    if (!start)
        return nullptr;
    QMutexLocker lock(&appsMutex_);
    for (const auto& app : apps_)
        if (app->processIdentifier() == pid && app->startTicks() == start->ticks)
            return app;
    return nullptr;
}

RunningAppPtr X11Workspace::frontmostApplication() const
{
    if (frontmost_ && frontmost_->isTerminated())
        return nullptr;
    return frontmost_;
}

bool X11Workspace::appIsActive(const X11RunningApp& app) const
{
    return frontmostIdentity_.load() == app.identity();
}

void X11Workspace::setFrontmost(const std::shared_ptr<X11RunningApp>& app)
{
    if (!app)
        return;
    if (frontmost_ && frontmost_->identity() == app->identity())
        return;
    frontmost_ = app;
    frontmostIdentity_ = app->identity();
    Q_EMIT didActivateApplication(app);
}

void X11Workspace::updateActive()
{
    const xcb_window_t active = windows_.activeWindow();
    if (active == XCB_NONE)
        return;
    if (x_.isOurs(active)) {
        const auto own = x_.ownWindow(active);
        // Our key panels take the keyboard without making this program the active one.
        if (own &&
            (own->kind == OwnKind::KeyPanel || own->kind == OwnKind::WindowPanel || own->kind == OwnKind::Overlay))
            return;
        setFrontmost(self_);
        return;
    }
    const qint64 pid = windows_.pidOf(active);
    if (pid <= 0)
        return;
    lastForeignActive_ = active;
    auto app = appFor(pid);
    if (app && !app->info().finishedLaunching) {
        // Seen before its first refresh: fill in what the window says.
        scheduleRefresh();
    }
    setFrontmost(app);
}

std::optional<QString> X11Workspace::urlForApplication(const QString& bundleIdentifier) const
{
    if (auto entry = const_cast<DesktopIndex&>(index_).entryForId(bundleIdentifier))
        return entry->path;
    return std::nullopt;
}

bool X11Workspace::hasXClient(qint64 pid)
{
    xcb_connection_t* c = x_.connection();
    xcb_res_client_id_spec_t query{0, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    bool found = false;
    if (auto* reply = xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &query), nullptr)) {
        for (auto it = xcb_res_query_client_ids_ids_iterator(reply); it.rem; xcb_res_client_id_value_next(&it))
            if (xcb_res_client_id_value_value_length(it.data) >= 1 &&
                qint64(*xcb_res_client_id_value_value(it.data)) == pid)
                found = true;
        std::free(reply);
    }
    if (!found) {
        const WindowSnapshot snap = windows_.snapshot();
        for (const ClientWindow& w : snap.frontToBack)
            if (w.pid == pid)
                found = true;
    }
    return found;
}

void X11Workspace::noteActivationRequested()
{
    if (activationRequested_)
        return;
    activationRequested_ = true;
    dispatch_.async([this] { activationRequested_ = false; });
}

void X11Workspace::activateWindow(xcb_window_t client)
{
    noteActivationRequested();
    const xcb_window_t current = windows_.activeWindow();
    x_.sendRootMessage(client, x_.atom("_NET_ACTIVE_WINDOW"), {2, x_.lastInputTime(), current, 0, 0});
}

bool X11Workspace::activateApp(qint64 pid, bool allWindows)
{
    const WindowSnapshot snap = windows_.snapshot();
    std::vector<xcb_window_t> mine;  // front to back
    for (const ClientWindow& w : snap.frontToBack)
        if (w.managed && w.pid == pid && !windows_.isDock(w) && !windows_.isDesktop(w))
            mine.push_back(w.client);
    if (mine.empty())
        return false;
    if (allWindows) {
        for (auto it = mine.rbegin(); it != mine.rend(); ++it)
            activateWindow(*it);
        return true;
    }
    // Activating a minimised window would restore it: the application comes forward with its
    // front visible window only.
    for (xcb_window_t client : mine) {
        const ClientWindow* w = snap.find(client);
        if (w && !windows_.isHidden(*w)) {
            activateWindow(client);
            return true;
        }
    }
    return false;
}

bool X11Workspace::quitApp(qint64 pid)
{
    const WindowSnapshot snap = windows_.snapshot();
    bool sent = false;
    for (const ClientWindow& w : snap.frontToBack) {
        // A desktop or dock window of the same process (a file manager drawing the desktop)
        // must not go with the application's windows.
        if (!w.managed || w.pid != pid || !w.supportsDelete || windows_.isDock(w) || windows_.isDesktop(w))
            continue;
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = w.client;
        ev.type = x_.atom("WM_PROTOCOLS");
        ev.data.data32[0] = x_.atom("WM_DELETE_WINDOW");
        ev.data.data32[1] = x_.lastInputTime();
        xcb_send_event(x_.connection(), 0, w.client, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
        sent = true;
    }
    x_.flush();
    return sent;
}

void X11Workspace::keyPanelClosed(bool focusMovedToUs)
{
    if (!focusMovedToUs)
        return;
    const bool requestedBefore = activationRequested_;
    dispatch_.async([this, requestedBefore] {
        if (requestedBefore || activationRequested_)
            return;
        if (lastForeignActive_ != XCB_NONE)
            activateWindow(lastForeignActive_);
    });
}

QString X11Workspace::ownerName(const ClientWindow& w)
{
    if (w.own)
        return QStringLiteral("Tidewicket");
    if (w.pid > 0) {
        // Read for every window of every list: the records we keep, without /proc.
        std::shared_ptr<X11RunningApp> app;
        {
            QMutexLocker lock(&appsMutex_);
            for (const auto& a : std::as_const(apps_))
                if (a->processIdentifier() == w.pid && (!app || a->startTicks() > app->startTicks()))
                    app = a;  // the latest start, should the pid have been used again
        }
        if (app)
            if (auto name = app->localizedName())
                return *name;
    }
    if (!w.wmClass.isEmpty())
        return QString::fromUtf8(w.wmClass);
    return w.pid > 0 ? processName(w.pid) : QString();
}

QImage X11Workspace::appIcon(const X11RunningApp& app, int side) const
{
    const auto info = app.info();
    if (info.bundleURL)
        return icons_->iconForFile(*info.bundleURL, side);
    if (info.iconName) {
        QImage img = icons_->loadIcon(*info.iconName, side);
        if (!img.isNull())
            return img;
    }
    return icons_->genericIcon(side);
}

QImage X11Workspace::iconForFile(const QString& path, int side) const
{
    return icons_->iconForFile(pathFromUrl(path), side);
}

// A new launch is placed and focused by the window manager, whatever `activates` says (openbox
// focuses new windows); an application already running from the entry is not started again, and
// is activated only when asked.
void X11Workspace::openApplication(const QString& url, bool activates, OpenCompletion completion)
{
    const QString path = pathFromUrl(url);
    if (auto running = runningFromEntry(path)) {
        if (activates)
            activateApp(running->processIdentifier(), false);
        dispatch_.globalQueue(QualityOfService::UserInitiated).async([running, completion] {
            if (completion)
                completion(running, std::nullopt);
        });
        return;
    }
    dispatch_.globalQueue(QualityOfService::UserInitiated).async([this, path, completion] {
        auto fail = [&](const QString& message) {
            log().error(QStringLiteral("cannot open %1: %2").arg(path, message));
            if (completion)
                completion(nullptr, OpenError{message});
        };
        if (!path.endsWith(QLatin1String(".desktop")) || !QFileInfo(path).isFile())
            return fail(QStringLiteral("not a desktop entry"));
        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(QFile::encodeName(path).constData());
        if (!info)
            return fail(QStringLiteral("the desktop entry cannot be read or its program is missing"));
        const char* exe = g_app_info_get_executable(G_APP_INFO(info));
        gchar* found = exe ? g_find_program_in_path(exe) : nullptr;
        if (!found) {
            g_object_unref(info);
            return fail(QStringLiteral("the program \"%1\" is missing").arg(QString::fromUtf8(exe ? exe : "")));
        }
        g_free(found);
        GPid pid = 0;
        GError* error = nullptr;
        GAppLaunchContext* context = g_app_launch_context_new();
        const gboolean ok = g_desktop_app_info_launch_uris_as_manager(
            info, nullptr, context, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
            [](GDesktopAppInfo*, GPid childPid, gpointer out) { *static_cast<GPid*>(out) = childPid; }, &pid, &error);
        g_object_unref(context);
        g_object_unref(info);
        if (!ok) {
            const QString message = error ? QString::fromUtf8(error->message) : QStringLiteral("launch failed");
            if (error)
                g_error_free(error);
            return fail(message);
        }
        // The app record is made on the main thread; the completion then runs back here.
        dispatch_.async([this, pid, path, completion] {
            auto app = appFor(pid);
            if (app) {
                auto info = app->info();
                if (!info.bundleIdentifier) {
                    info.bundleIdentifier = entries_.desktopIdForPath(path);
                    info.bundleURL = path;
                    if (auto entry = entries_.read(path)) {
                        info.localizedName = entry->displayName ? entry->displayName : entry->name;
                        info.iconName = entry->iconName;
                    }
                    info.policy = ActivationPolicy::Regular;
                    app->setInfo(info);
                }
                Q_EMIT didLaunchApplication(app);
            }
            dispatch_.globalQueue(QualityOfService::UserInitiated).async([app, completion, pid] {
                if (!completion)
                    return;
                if (app)
                    completion(app, std::nullopt);
                else
                    completion(nullptr, OpenError{QStringLiteral("the process %1 ended at once").arg(pid)});
            });
        });
    });
}

std::shared_ptr<X11RunningApp> X11Workspace::runningFromEntry(const QString& path) const
{
    if (!path.endsWith(QLatin1String(".desktop")))
        return nullptr;
    const QString clean = QDir::cleanPath(path);
    const QString id = entries_.desktopIdForPath(clean);
    QMutexLocker lock(&appsMutex_);
    for (const auto& app : std::as_const(apps_)) {
        if (app->isTerminated())
            continue;
        const auto info = app->info();
        if ((info.bundleURL && QDir::cleanPath(*info.bundleURL) == clean) || info.bundleIdentifier == id)
            return app;
    }
    return nullptr;
}

void X11Workspace::openURL(const QString& url)
{
    dispatch_.globalQueue(QualityOfService::UserInitiated).async([url] {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(url.toUtf8().constData(), nullptr, &error)) {
            log().error(
                QStringLiteral("cannot open %1: %2").arg(url, error ? QString::fromUtf8(error->message) : QString()));
            if (error)
                g_error_free(error);
        }
    });
}

// ---------------------------------------------------------------------------------------------

X11WindowServer::X11WindowServer(X11Context& x, WindowQuery& windows, X11Workspace& workspace)
    : cache_(x, windows, workspace)
{
}

std::optional<WindowList> X11WindowServer::windowList(unsigned options) const
{
    return cache_.list(options);
}

}  // namespace tw::x11
