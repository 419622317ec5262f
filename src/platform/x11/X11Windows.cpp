#include "X11Windows.h"

#include <algorithm>

#include "Coordinates.h"
#include "X11ServerModel.h"
#include "X11Workspace.h"

namespace tw::x11 {

std::vector<Monitor> queryMonitors(X11Context& x)
{
    return x.model().monitors();
}

Monitor primaryMonitor(X11Context& x, const std::vector<Monitor>& monitors)
{
    for (const Monitor& m : monitors)
        if (m.primary)
            return m;
    if (!monitors.empty())
        return monitors.front();
    Monitor m;
    m.primary = true;
    m.px = QRect(QPoint(0, 0), x.model().rootSize());
    m.nameText = QStringLiteral("screen");
    return m;
}

QRect primaryMonitorPx(X11Context& x, const std::vector<Monitor>& monitors)
{
    for (const Monitor& m : monitors)
        if (m.primary)
            return m.px;
    if (!monitors.empty())
        return monitors.front().px;
    return QRect(QPoint(0, 0), x.model().rootSize());
}

bool ClientWindow::hasType(xcb_atom_t t) const
{
    return std::find(types.begin(), types.end(), t) != types.end();
}

bool ClientWindow::hasState(xcb_atom_t t) const
{
    return std::find(states.begin(), states.end(), t) != states.end();
}

const ClientWindow* WindowSnapshot::find(xcb_window_t client) const
{
    for (const ClientWindow& w : frontToBack)
        if (w.client == client || w.topLevel == client)
            return &w;
    return nullptr;
}

WindowQuery::WindowQuery(X11Context& x) : x_(x) {}

qint64 WindowQuery::pidOf(xcb_window_t window)
{
    return x_.model().pidOf(window);
}

std::optional<xcb_window_t> WindowQuery::frameOf(xcb_window_t client)
{
    return x_.model().frameOf(client);
}

xcb_window_t WindowQuery::activeWindow()
{
    return x_.model().activeWindow();
}

WindowSnapshot WindowQuery::snapshot()
{
    return *x_.model().snapshot();
}

std::shared_ptr<const WindowSnapshot> WindowQuery::current()
{
    return x_.model().snapshot();
}

xcb_atom_t WindowQuery::known(Known which)
{
    static const char* const names[KnownCount] = {
        "_NET_WM_WINDOW_TYPE_DOCK",    "_NET_WM_WINDOW_TYPE_DESKTOP",      "_NET_WM_WINDOW_TYPE_DIALOG",
        "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_NORMAL",
        "_NET_WM_STATE_HIDDEN",        "_NET_WM_STATE_FULLSCREEN",         "_NET_WM_STATE_ABOVE",
        "_NET_WM_STATE_STICKY"};
    xcb_atom_t& atom = known_[which];
    if (atom == XCB_NONE)
        atom = x_.atom(names[which]);
    return atom;
}

bool WindowQuery::isDock(const ClientWindow& w)
{
    return w.hasType(known(Dock));
}

bool WindowQuery::isDesktop(const ClientWindow& w)
{
    return w.hasType(known(Desktop));
}

bool WindowQuery::isDialog(const ClientWindow& w)
{
    return w.hasType(known(Dialog)) || w.transientFor != XCB_NONE;
}

bool WindowQuery::isUtility(const ClientWindow& w)
{
    return w.hasType(known(Utility));
}

bool WindowQuery::isNotification(const ClientWindow& w)
{
    return w.hasType(known(Notification));
}

bool WindowQuery::isNormal(const ClientWindow& w)
{
    if (!w.managed)
        return false;
    if (w.types.empty())
        return w.transientFor == XCB_NONE;
    // The first type the client names is the one it prefers.
    return w.types.front() == known(Normal);
}

bool WindowQuery::isHidden(const ClientWindow& w)
{
    return w.hasState(known(Hidden));
}

bool WindowQuery::isFullScreen(const ClientWindow& w)
{
    return w.hasState(known(FullScreen));
}

bool WindowQuery::isAbove(const ClientWindow& w)
{
    return w.hasState(known(Above));
}

bool WindowQuery::isSticky(const ClientWindow& w)
{
    return (w.desktop && *w.desktop == 0xFFFFFFFFu) || w.hasState(known(Sticky));
}

bool WindowQuery::isOnScreen(const ClientWindow& w, uint32_t currentDesktop)
{
    if (!w.viewable || isHidden(w))
        return false;
    if (!w.managed || !w.desktop)
        return true;
    return *w.desktop == currentDesktop || isSticky(w);
}

WindowListCache::WindowListCache(X11Context& x, WindowQuery& windows, X11Workspace& workspace)
    : x_(x), windows_(windows), workspace_(workspace)
{
}

WindowList WindowListCache::list(unsigned options)
{
    auto snapshot = windows_.current();
    // Nothing below applies an event: the model's monitors stay as they are.
    const std::vector<Monitor>& monitors = x_.model().monitors();
    const CoordinateSpace& space = x_.space(primaryMonitorPx(x_, monitors));
    const quint64 names = workspace_.ownerNamesGeneration();
    const bool monitorsSame = std::equal(monitors.begin(), monitors.end(), monitorsPx_.begin(), monitorsPx_.end(),
                                         [](const Monitor& m, const QRect& px) { return m.px == px; });
    if (names != names_ || space.primaryPx() != primaryPx_ || space.scale() != scale_ || !monitorsSame) {
        names_ = names;
        primaryPx_ = space.primaryPx();
        scale_ = space.scale();
        monitorsPx_.clear();
        for (const Monitor& m : monitors)
            monitorsPx_.push_back(m.px);
        entries_.clear();
        snapshot_.reset();
    }
    if (snapshot != snapshot_) {
        snapshot_ = std::move(snapshot);
        for (auto& list : lists_)
            list.reset();
    }
    const bool onScreenOnly = options & WindowListOption::OnScreenOnly;
    const bool excludeDesktop = options & WindowListOption::ExcludeDesktopElements;
    std::optional<WindowList>& cached = lists_[(onScreenOnly ? 1 : 0) + (excludeDesktop ? 2 : 0)];
    if (!cached)
        cached = build(*snapshot_, monitors, onScreenOnly, excludeDesktop);
    return *cached;
}

const WindowListCache::Entry& WindowListCache::entryFor(const ClientWindow& w, uint32_t currentDesktop,
                                                        const std::vector<Monitor>& monitors)
{
    Entry& e = entries_[w.client];
    if (e.seen == 0 || e.currentDesktop != currentDesktop || !(e.from == w)) {
        e.from = w;
        e.currentDesktop = currentDesktop;
        e.desktop = windows_.isDesktop(w);
        // Our click-through overlays and strips lie over the desktop and show its picture: desktop
        // elements, so no query that leaves those out takes one for an application's window.
        e.overlay = w.own && w.own->kind == OwnKind::Overlay;
        e.onScreen = windows_.isOnScreen(w, currentDesktop);
        e.dict = e.desktop ? WindowDict() : dictFor(w, e.onScreen, monitors);
    }
    e.seen = builds_;
    return e;
}

WindowList WindowListCache::build(const WindowSnapshot& snap, const std::vector<Monitor>& monitors, bool onScreenOnly,
                                  bool excludeDesktop)
{
    if (++builds_ == 0)
        ++builds_;  // 0 marks an entry never built
    WindowList list;
    list.reserve(qsizetype(snap.frontToBack.size()));
    for (const ClientWindow& w : snap.frontToBack) {
        const Entry& e = entryFor(w, snap.currentDesktop, monitors);
        if (e.desktop || (excludeDesktop && e.overlay) || (onScreenOnly && !e.onScreen))
            continue;
        list.append(e.dict);
    }
    // Windows that are gone.
    if (entries_.size() > snap.frontToBack.size()) {
        for (auto it = entries_.begin(); it != entries_.end();)
            it = it->second.seen != builds_ ? entries_.erase(it) : std::next(it);
    }
    return list;
}

WindowDict WindowListCache::dictFor(const ClientWindow& w, bool onScreen, const std::vector<Monitor>& monitors)
{
    const CoordinateSpace space(primaryPx_, scale_);
    const xcb_atom_t maxVert = x_.atom("_NET_WM_STATE_MAXIMIZED_VERT");
    const xcb_atom_t maxHorz = x_.atom("_NET_WM_STATE_MAXIMIZED_HORZ");
    int layer = 0;
    QString owner;
    if (w.own) {
        layer = w.own->level;
    } else if (windows_.isDock(w)) {
        layer = WindowServer::windowLevel(WindowLevelKey::Dock);
        for (const Monitor& m : monitors) {
            if (w.outerPx.top() == m.px.top() && w.outerPx.left() == m.px.left() && w.outerPx.width() == m.px.width() &&
                w.outerPx.height() >= 10 && w.outerPx.height() <= 80) {
                layer = WindowServer::windowLevel(WindowLevelKey::MainMenu);
                owner = QStringLiteral("Window Server");
            }
        }
    } else if (windows_.isNotification(w)) {
        layer = WindowServer::windowLevel(WindowLevelKey::Status);
    } else if (!w.managed) {
        layer = WindowServer::windowLevel(WindowLevelKey::PopUpMenu);
    } else if (windows_.isAbove(w) || windows_.isUtility(w)) {
        layer = WindowServer::windowLevel(WindowLevelKey::Floating);
    }
    if (owner.isEmpty())
        owner = workspace_.ownerName(w);
    const Rect b = space.windowFromRoot(w.outerPx);
    QVariantMap bounds{{QStringLiteral("X"), b.x},
                       {QStringLiteral("Y"), b.y},
                       {QStringLiteral("Width"), b.width},
                       {QStringLiteral("Height"), b.height}};
    QVariantMap d{{QLatin1String(WindowKey::Number), qlonglong(w.client)},
                  {QLatin1String(WindowKey::OwnerPID), qlonglong(w.pid)},
                  {QLatin1String(WindowKey::OwnerName), owner},
                  {QLatin1String(WindowKey::Bounds), bounds},
                  {QLatin1String(WindowKey::Layer), qlonglong(layer)},
                  {QLatin1String(WindowKey::IsOnscreen), onScreen},
                  {QLatin1String(WindowKey::Alpha), w.opacity}};
    if (w.title)
        d.insert(QLatin1String(WindowKey::Name), *w.title);
    if (w.hasState(maxVert) && w.hasState(maxHorz) && !windows_.isFullScreen(w))
        d.insert(QLatin1String(WindowKey::IsMaximized), true);
    return WindowDict(d);
}

}  // namespace tw::x11
