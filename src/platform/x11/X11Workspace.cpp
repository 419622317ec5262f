#include "X11Workspace.h"

#include "Coordinates.h"
#include "X11ServerModel.h"

// GLib uses "signals" as an identifier.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")
#include <xcb/res.h>

#include <sys/syscall.h>
#include <unistd.h>
#include <QMutexLocker>
#include <QPointer>
#include <algorithm>

#include "platform/Application.h"

namespace tw::x11 {

// ---------------------------------------------------------------------------------------------

X11Workspace::X11Workspace(X11Context& x, WindowQuery& windows, Dispatch& dispatch, const DesktopEntries& entries,
                           DesktopEntryIndex& index)
    : x_(x),
      windows_(windows),
      dispatch_(dispatch),
      entries_(entries),
      index_(index),
      icons_(IconTheme::fromEnvironment()),
      exits_([this] {
          processes_.recheck();
          checkWindowless();
      })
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
    // Installed or removed entries may name the running applications differently.
    connect(&index_, &DesktopEntryIndex::changed, this, [this] { scheduleRefresh(); });
    connect(&index_, &DesktopEntryIndex::available, this, [this] { scheduleRefresh(); });
    // Applications end as their pidfds tell; the timer stands in where a pidfd cannot be had.
    windowlessTimer_ = new QTimer(this);
    windowlessTimer_->setInterval(2000);
    connect(windowlessTimer_, &QTimer::timeout, this, [this] {
        processes_.recheck();
        checkWindowless();
    });
    refresh();
    initialScanDone_ = true;
    updateActive();
    subscribeToSleep();
}

X11Workspace::~X11Workspace()
{
    disconnect(rootConn_);
    QMutexLocker lock(&appsMutex_);
    for (const auto& app : std::as_const(apps_))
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
    // The shared connection would end the program when the system bus restarts.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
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
    const std::optional<quint64> start = processes_.start(pid);
    if (!start)
        return nullptr;
    return std::make_shared<X11RunningApp>(this, pid, *start, processes_.launchDate(*start));
}

std::shared_ptr<X11RunningApp> X11Workspace::appFor(qint64 pid)
{
    if (self_ && pid == self_->processIdentifier())
        return self_;
    const std::optional<quint64> start = processes_.start(pid);
    if (!start)
        return nullptr;
    {
        QMutexLocker lock(&appsMutex_);
        for (const auto& app : std::as_const(apps_))
            if (app->processIdentifier() == pid && app->startTicks() == *start)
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
    if (!exits_.watch(pid) && !windowlessTimer_->isActive())
        windowlessTimer_->start();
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

X11RunningApp::Info X11Workspace::infoFor(qint64 pid, const std::vector<const ClientWindow*>& windows,
                                          const DesktopEntrySnapshot& index)
{
    X11RunningApp::Info info;
    info.finishedLaunching = true;
    bool regular = false;
    for (const ClientWindow* w : windows) {
        if (!info.bundleIdentifier) {
            if (auto entry = entryForWindow(index, *w)) {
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
    const auto snap = windows_.current();
    const xcb_atom_t skipTaskbar = x_.atom("_NET_WM_STATE_SKIP_TASKBAR");
    QHash<qint64, std::vector<const ClientWindow*>> byPid;
    std::vector<AppWindowFacts> facts;
    for (const ClientWindow& w : snap->frontToBack) {
        if (!w.managed || w.pid <= 0 || w.own)
            continue;
        byPid[w.pid].push_back(&w);
        facts.push_back({w.pid, w.client, windows_.isNormal(w), w.hasState(skipTaskbar), w.wmInstance, w.wmClass,
                         w.gtkApplicationId, w.kdeDesktopFile});
    }
    // The index may still be read at start-up: the applications are listed without entries
    // meanwhile, and listed again when it is there.
    const DesktopEntryIndex::SnapshotPtr ready = index_.ready();
    // The stacking order is no fact of an application.
    std::sort(facts.begin(), facts.end(),
              [](const AppWindowFacts& a, const AppWindowFacts& b) { return a.client < b.client; });
    // Unchanged facts: no application came or went with its windows, and exits are told through
    // the pidfd watch or the windowless timer, so no process needs asking here.
    if (refreshedAll_ && facts == refreshedFrom_ && ready == refreshedWith_)
        return;
    refreshedFrom_ = std::move(facts);
    refreshedWith_ = ready;
    refreshedAll_ = true;

    QList<std::shared_ptr<X11RunningApp>> launched;
    static const DesktopEntrySnapshot none;
    const DesktopEntrySnapshot& index = ready ? *ready : none;
    for (auto it = byPid.constBegin(); it != byPid.constEnd(); ++it) {
        const qint64 pid = it.key();
        const std::optional<quint64> start = processes_.start(pid);
        if (!start) {
            refreshedAll_ = false;
            continue;
        }
        std::shared_ptr<X11RunningApp> app;
        {
            QMutexLocker lock(&appsMutex_);
            for (const auto& a : std::as_const(apps_))
                if (a->processIdentifier() == pid && a->startTicks() == *start)
                    app = a;
        }
        const bool isNew = !app;
        if (isNew) {
            app = makeApp(pid);
            if (!app) {
                refreshedAll_ = false;
                continue;
            }
        }
        const X11RunningApp::Info before = app->info();
        const bool wasKnownWithWindows = !isNew && before.finishedLaunching;
        X11RunningApp::Info info = infoFor(pid, it.value(), index);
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
    processes_.prune();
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
    const std::optional<quint64> start = processes_.start(pid);
    if (!start)
        return nullptr;
    QMutexLocker lock(&appsMutex_);
    for (const auto& app : apps_)
        if (app->processIdentifier() == pid && app->startTicks() == *start)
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
