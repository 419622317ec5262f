#include "X11Screens.h"

#include "X11ServerModel.h"

#include <xcb/randr.h>

#include <QGuiApplication>
#include <QScreen>
#include <QUuid>
#include <algorithm>
#include <cstdlib>

namespace tw::x11 {

namespace {
const QUuid kDisplayNamespace(QStringLiteral("{3f1e5c2a-8b7d-4e61-9a0c-5d2b7e4f1a90}"));

std::vector<std::tuple<xcb_atom_t, bool, QRect>> monitorKeys(const std::vector<Monitor>& monitors)
{
    std::vector<std::tuple<xcb_atom_t, bool, QRect>> keys;
    for (const Monitor& m : monitors)
        keys.emplace_back(m.name, m.primary, m.px);
    return keys;
}
}  // namespace

QRect workArea(const QRect& monitorPx, const QSize& rootSize, const std::vector<std::vector<uint32_t>>& struts)
{
    int left = monitorPx.left(), top = monitorPx.top();
    int right = monitorPx.left() + monitorPx.width(), bottom = monitorPx.top() + monitorPx.height();
    const int rootW = rootSize.width(), rootH = rootSize.height();
    for (const auto& s : struts) {
        if (s.size() < 4)
            continue;
        const bool partial = s.size() >= 12;
        auto span = [&](size_t i, int whole) {
            return partial ? std::pair<int, int>(int(s[i]), int(s[i + 1]) + 1) : std::pair<int, int>(0, whole);
        };
        // Each strut as a rectangle of root; it shrinks the monitors it overlaps.
        struct Edge {
            QRect rect;
            int side;
        };
        const auto [lsy, ley] = span(4, rootH);
        const auto [rsy, rey] = span(6, rootH);
        const auto [tsx, tex] = span(8, rootW);
        const auto [bsx, bex] = span(10, rootW);
        const Edge edges[] = {{QRect(0, lsy, int(s[0]), ley - lsy), 0},
                              {QRect(rootW - int(s[1]), rsy, int(s[1]), rey - rsy), 1},
                              {QRect(tsx, 0, tex - tsx, int(s[2])), 2},
                              {QRect(bsx, rootH - int(s[3]), bex - bsx, int(s[3])), 3}};
        for (const Edge& e : edges) {
            if (e.rect.isEmpty() || !e.rect.intersects(monitorPx))
                continue;
            switch (e.side) {
                case 0:
                    left = std::max(left, e.rect.right() + 1);
                    break;
                case 1:
                    right = std::min(right, e.rect.left());
                    break;
                case 2:
                    top = std::max(top, e.rect.bottom() + 1);
                    break;
                case 3:
                    bottom = std::min(bottom, e.rect.top());
                    break;
            }
        }
    }
    if (right <= left || bottom <= top)
        return monitorPx;
    return QRect(left, top, right - left, bottom - top);
}

QString displayUUIDFor(const QByteArray& edid, const QString& monitorName)
{
    const QByteArray data = edid.isEmpty() ? monitorName.toUtf8() : edid;
    return QUuid::createUuidV5(kDisplayNamespace, data).toString(QUuid::WithoutBraces).toUpper();
}

X11Screens::X11Screens(X11Context& x, WindowQuery& windows, Dispatch& dispatch)
    : x_(x), windows_(windows), dispatch_(dispatch)
{
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* s) {
        watchScreen(s);
        scheduleChanged();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] { scheduleChanged(); });
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, [this] { scheduleChanged(); });
    for (QScreen* s : QGuiApplication::screens())
        watchScreen(s);
    announced_ = monitorKeys(x_.model().monitors());
    connect(&x_, &X11Context::rootPropertyChanged, this, [this](xcb_atom_t atom) {
        if (atom == x_.atom("_NET_WORKAREA"))
            scheduleChanged();
    });
    listener_ = x_.addListener([this](xcb_generic_event_t* ev) {
        const uint8_t type = ev->response_type & 0x7F;
        if (x_.randrEventBase() && (type == x_.randrEventBase() + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                                    type == x_.randrEventBase() + XCB_RANDR_NOTIFY))
            scheduleChanged();
        else if (type == XCB_CONFIGURE_NOTIFY &&
                 reinterpret_cast<xcb_configure_notify_event_t*>(ev)->window == x_.screen()->root)
            scheduleMonitorCheck();
        return false;
    });
}

X11Screens::~X11Screens()
{
    x_.removeListener(listener_);
}

void X11Screens::watchScreen(QScreen* s)
{
    connect(s, &QScreen::geometryChanged, this, [this] { scheduleChanged(); });
    connect(s, &QScreen::physicalDotsPerInchChanged, this, [this] { scheduleChanged(); });
}

void X11Screens::scheduleChanged()
{
    if (changePending_)
        return;
    changePending_ = true;
    dispatch_.async([this] {
        changePending_ = false;
        announced_ = monitorKeys(x_.model().monitors());
        Q_EMIT screenParametersChanged();
    });
}

void X11Screens::scheduleMonitorCheck()
{
    // A RandR monitor added or deleted tells only root's own ConfigureNotify (the context keeps Qt
    // from folding it into a later one for a window on root).
    if (checkPending_)
        return;
    checkPending_ = true;
    dispatch_.async([this] {
        checkPending_ = false;
        if (monitorKeys(x_.model().monitors()) != announced_)
            scheduleChanged();
    });
}

CoordinateSpace X11Screens::space() const
{
    const auto monitors = queryMonitors(x_);
    return x_.space(primaryMonitorPx(x_, monitors));
}

QList<Screen> X11Screens::screens() const
{
    const auto snap = windows_.current();
    if (snap == screensFrom_ && x_.qtScreenChanges() == screensAtQtChange_)
        return screens_;
    std::vector<Monitor> monitors = x_.model().monitors();
    if (monitors.empty())
        monitors.push_back(primaryMonitor(x_, monitors));
    std::stable_partition(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
    const CoordinateSpace& space = x_.space(monitors.front().px);

    std::vector<std::vector<uint32_t>> struts;
    for (const ClientWindow& w : snap->frontToBack)
        if (w.managed && w.viewable && !w.strut.empty())
            struts.push_back(w.strut);
    const QSize rootSize = x_.model().rootSize();

    QList<Screen> out;
    for (const Monitor& m : monitors) {
        Screen s;
        s.id = m.name ? m.name : 1;
        s.frame = space.screenFromRoot(m.px);
        s.visibleFrame = space.screenFromRoot(workArea(m.px, rootSize, struts));
        s.backingScaleFactor = space.scale();
        s.localizedName = m.nameText;
        if (m.name)
            s.displayNumber = m.name;
        out.append(s);
    }
    screensFrom_ = snap;
    screensAtQtChange_ = x_.qtScreenChanges();
    screens_ = out;
    return out;
}

std::optional<Screen> X11Screens::mainScreen() const
{
    const QList<Screen> all = screens();
    if (all.isEmpty())
        return std::nullopt;
    const CoordinateSpace sp = space();
    auto screenAt = [&](QPoint px) -> std::optional<Screen> {
        const Point p = sp.screenPointFromRoot(px);
        for (const Screen& s : all)
            if (s.frame.contains(p))
                return s;
        return std::nullopt;
    };
    if (keyWindowFrame_)
        if (auto frame = keyWindowFrame_())
            if (auto s = screenAt(frame->center()))
                return s;
    const auto snap = windows_.current();
    if (snap->active != XCB_NONE)
        if (const ClientWindow* w = snap->find(snap->active))
            if (auto s = screenAt(w->outerPx.center()))
                return s;
    return all.front();
}

std::optional<QString> X11Screens::displayUUID(quint32 displayNumber) const
{
    xcb_connection_t* c = x_.connection();
    for (const Monitor& m : queryMonitors(x_)) {
        if (m.name != displayNumber)
            continue;
        QByteArray edid;
        const xcb_atom_t edidAtom = x_.atom("EDID");
        for (uint32_t output : m.outputs) {
            auto* reply = xcb_randr_get_output_property_reply(
                c, xcb_randr_get_output_property(c, output, edidAtom, XCB_GET_PROPERTY_TYPE_ANY, 0, 256, 0, 0),
                nullptr);
            if (reply) {
                const int len = xcb_randr_get_output_property_data_length(reply);
                if (len > 0)
                    edid = QByteArray(reinterpret_cast<const char*>(xcb_randr_get_output_property_data(reply)), len);
                std::free(reply);
            }
            if (!edid.isEmpty())
                break;
        }
        return displayUUIDFor(edid, m.nameText);
    }
    return std::nullopt;
}

}  // namespace tw::x11
