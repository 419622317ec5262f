#include "X11Context.h"

#include <xcb/randr.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <cstdlib>
#include <cstring>

#include "X11ServerModel.h"
#include "platform/common/Logging.h"

namespace tw::x11 {

namespace {
const Logger& log()
{
    return Logger::get(QStringLiteral("x11"));
}
}  // namespace

std::vector<uint32_t> Property::values32() const
{
    std::vector<uint32_t> out;
    if (format != 32)
        return out;
    out.resize(size_t(data.size()) / 4);
    if (!out.empty())
        std::memcpy(out.data(), data.constData(), out.size() * 4);
    return out;
}

std::optional<uint32_t> Property::first32() const
{
    auto v = values32();
    if (v.empty())
        return std::nullopt;
    return v.front();
}

std::unique_ptr<X11Context> X11Context::create()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) {
        log().error(
            QStringLiteral("not running on an X11 display (platform \"%1\")").arg(QGuiApplication::platformName()));
        return nullptr;
    }
    std::unique_ptr<X11Context> ctx(new X11Context);
    ctx->c_ = x11->connection();
    if (!ctx->init())
        return nullptr;
    return ctx;
}

bool X11Context::init()
{
    const xcb_setup_t* setup = xcb_get_setup(c_);
    // Qt opens the display named by DISPLAY; its default screen is ours.
    screenNumber_ = 0;
    const QByteArray display = qgetenv("DISPLAY");
    const int dot = display.lastIndexOf('.');
    const int colon = display.lastIndexOf(':');
    if (dot > colon && colon >= 0)
        screenNumber_ = display.mid(dot + 1).toInt();
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; it.rem && i < screenNumber_; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        log().error(QStringLiteral("no X screen %1").arg(screenNumber_));
        return false;
    }
    screen_ = it.data;
    root_ = screen_->root;

    // Qt drops a queued ConfigureNotify when a later one for the same event window is queued,
    // before any native event filter sees it. The model replays the stacking from these events,
    // and a window placed against another's dropped position would stay misplaced in it.
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);

    // Masks are per client: add ours to what Qt already selected on root.
    uint32_t mask = 0;
    if (auto* attrs = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, root_), nullptr)) {
        mask = attrs->your_event_mask;
        std::free(attrs);
    }
    mask |= XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);

    if (const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_input_id); ext && ext->present)
        xinputOpcode_ = ext->major_opcode;
    if (const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_randr_id); ext && ext->present)
        randrEventBase_ = ext->first_event;
    xcb_flush(c_);
    model_ = std::make_unique<X11ServerModel>(*this);

    if (auto* dispatcher = QAbstractEventDispatcher::instance(qGuiApp->thread()))
        dispatcher->installNativeEventFilter(this);
    else
        qGuiApp->installNativeEventFilter(this);

    const auto watchScreen = [this](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, [this] { ++qtScreenChanges_; });
        connect(screen, &QScreen::physicalDotsPerInchChanged, this, [this] { ++qtScreenChanges_; });
        connect(screen, &QScreen::logicalDotsPerInchChanged, this, [this] { ++qtScreenChanges_; });
    };
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this, watchScreen](QScreen* screen) {
        ++qtScreenChanges_;
        watchScreen(screen);
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] { ++qtScreenChanges_; });
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, [this] { ++qtScreenChanges_; });
    return true;
}

const CoordinateSpace& X11Context::space(const QRect& primaryMonitorPx)
{
    if (!space_ || spaceAtQtChange_ != qtScreenChanges_ || spacePrimaryPx_ != primaryMonitorPx) {
        space_ = CoordinateSpace::current(primaryMonitorPx);
        spaceAtQtChange_ = qtScreenChanges_;
        spacePrimaryPx_ = primaryMonitorPx;
    }
    return *space_;
}

X11Context::~X11Context()
{
    qGuiApp->removeNativeEventFilter(this);
    if (auto* dispatcher = QAbstractEventDispatcher::instance(qGuiApp->thread()))
        dispatcher->removeNativeEventFilter(this);
    model_.reset();
}

xcb_atom_t X11Context::atom(const char* name)
{
    // Asked many times a pass: the lookup copies nothing.
    if (auto it = atoms_.constFind(QByteArray::fromRawData(name, qsizetype(std::strlen(name))));
        it != atoms_.constEnd())
        return *it;
    const QByteArray key(name);
    xcb_atom_t a = XCB_NONE;
    if (auto* reply =
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(key.size()), key.constData()), nullptr)) {
        a = reply->atom;
        std::free(reply);
    }
    atoms_.insert(key, a);
    return a;
}

QString X11Context::atomName(xcb_atom_t a)
{
    auto it = atomNames_.constFind(a);
    if (it != atomNames_.constEnd())
        return *it;
    QString name;
    if (auto* reply = xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, a), nullptr)) {
        name = QString::fromLatin1(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
        std::free(reply);
    }
    atomNames_.insert(a, name);
    return name;
}

Property X11Context::property(xcb_window_t window, xcb_atom_t prop, xcb_atom_t type, uint32_t maxLongs)
{
    return properties({{window, prop}}, maxLongs).front();
    (void)type;
}

std::vector<Property> X11Context::properties(const std::vector<std::pair<xcb_window_t, xcb_atom_t>>& requests,
                                             uint32_t maxLongs)
{
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(requests.size());
    for (const auto& [w, a] : requests)
        cookies.push_back(xcb_get_property(c_, 0, w, a, XCB_GET_PROPERTY_TYPE_ANY, 0, maxLongs));
    std::vector<Property> out(requests.size());
    for (size_t i = 0; i < cookies.size(); ++i) {
        xcb_generic_error_t* error = nullptr;
        auto* reply = xcb_get_property_reply(c_, cookies[i], &error);
        std::free(error);
        if (!reply)
            continue;
        out[i].type = reply->type;
        out[i].format = reply->format;
        const int len = xcb_get_property_value_length(reply);
        if (len > 0)
            out[i].data = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), len);
        std::free(reply);
    }
    return out;
}

std::optional<uint32_t> X11Context::cardinal(xcb_window_t window, const char* name)
{
    return property(window, atom(name)).first32();
}

std::vector<uint32_t> X11Context::windowList(xcb_window_t window, const char* name)
{
    return property(window, atom(name)).values32();
}

std::optional<QString> X11Context::windowTitle(xcb_window_t window)
{
    auto props = properties({{window, atom("_NET_WM_NAME")}, {window, XCB_ATOM_WM_NAME}}, 4096);
    if (props[0].exists())
        return QString::fromUtf8(props[0].data);
    if (props[1].exists()) {
        if (props[1].type == atom("UTF8_STRING"))
            return QString::fromUtf8(props[1].data);
        return QString::fromLatin1(props[1].data);
    }
    return std::nullopt;
}

std::optional<xcb_window_t> X11Context::topLevelOf(xcb_window_t window)
{
    xcb_window_t current = window;
    for (int depth = 0; depth < 16; ++depth) {
        auto* reply = xcb_query_tree_reply(c_, xcb_query_tree(c_, current), nullptr);
        if (!reply)
            return std::nullopt;
        const xcb_window_t parent = reply->parent;
        const xcb_window_t rootOfTree = reply->root;
        std::free(reply);
        if (current == rootOfTree)
            return std::nullopt;
        if (parent == rootOfTree)
            return current;
        current = parent;
    }
    return std::nullopt;
}

std::vector<xcb_window_t> X11Context::stackingBottomToTop()
{
    std::vector<xcb_window_t> out;
    if (auto* reply = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr)) {
        const xcb_window_t* children = xcb_query_tree_children(reply);
        out.assign(children, children + xcb_query_tree_children_length(reply));
        std::free(reply);
    }
    return out;
}

bool X11Context::check(xcb_void_cookie_t cookie)
{
    if (xcb_generic_error_t* error = xcb_request_check(c_, cookie)) {
        std::free(error);
        return false;
    }
    return true;
}

void X11Context::onError(xcb_void_cookie_t cookie, std::function<void()> refused)
{
    errorWatches_[cookie.sequence] = std::move(refused);
}

void X11Context::sendRootMessage(xcb_window_t window, xcb_atom_t type, std::array<uint32_t, 5> data)
{
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = type;
    for (int i = 0; i < 5; ++i)
        ev.data.data32[i] = data[size_t(i)];
    xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c_);
}

void X11Context::noteInputTime(uint32_t time)
{
    // Server time wraps after ~49 days; treat a big backwards jump as a wrap.
    if (time != 0 && (time > lastInputTime_ || lastInputTime_ - time > 0x7FFFFFFFu))
        lastInputTime_ = time;
}

int X11Context::addListener(Listener listener)
{
    const int id = nextListener_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void X11Context::removeListener(int id)
{
    listeners_.erase(id);
}

void X11Context::registerOwnWindow(xcb_window_t window, OwnWindow info)
{
    own_.insert(window, info);
    if (model_)
        model_->invalidate();
}

void X11Context::unregisterOwnWindow(xcb_window_t window)
{
    own_.remove(window);
    if (model_)
        model_->invalidate();
}

std::optional<OwnWindow> X11Context::ownWindow(xcb_window_t window) const
{
    auto it = own_.constFind(window);
    if (it == own_.constEnd())
        return std::nullopt;
    return *it;
}

bool X11Context::isOurs(xcb_window_t window) const
{
    if (window == XCB_NONE)
        return false;
    if (own_.contains(window))
        return true;
    for (QWindow* w : QGuiApplication::allWindows())
        if (w->handle() && xcb_window_t(w->winId()) == window)
            return true;
    return false;
}

void X11Context::selectClientEvents(xcb_window_t window, uint32_t mask)
{
    uint32_t& current = selected_[window];
    if ((current & mask) == mask)
        return;
    current |= mask;
    // A checked request so a window that is already gone costs no error event for Qt.
    check(xcb_change_window_attributes_checked(c_, window, XCB_CW_EVENT_MASK, &current));
}

uint32_t X11Context::noteClientEvents(xcb_window_t window, uint32_t mask)
{
    uint32_t& current = selected_[window];
    if ((current & mask) == mask)
        return 0;
    current |= mask;
    return current;
}

void X11Context::forgetClientEvents(xcb_window_t window)
{
    selected_.remove(window);
}

bool X11Context::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7F;
    if (!errorWatches_.empty()) {
        // The server answers in order: whatever reaches us later than a request was after it.
        const uint32_t sequence = event->full_sequence;
        std::function<void()> refused;
        if (auto it = errorWatches_.find(sequence); it != errorWatches_.end() && type == 0)
            refused = std::move(it->second);
        errorWatches_.erase(errorWatches_.begin(),
                            type == 0 ? errorWatches_.upper_bound(sequence) : errorWatches_.lower_bound(sequence));
        if (refused) {
            refused();
            return true;
        }
    }
    switch (type) {
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE:
            noteInputTime(reinterpret_cast<xcb_key_press_event_t*>(event)->time);
            break;
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE:
            noteInputTime(reinterpret_cast<xcb_button_press_event_t*>(event)->time);
            break;
        case XCB_DESTROY_NOTIFY:
            selected_.remove(reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window);
            break;
        default:
            break;
    }

    // Qt answers every ConfigureNotify of a top-level window with a round trip for its position,
    // though a restack of our overlays and panels leaves it where it was.
    const bool restackOnly = type == XCB_CONFIGURE_NOTIFY && model_ &&
                             model_->repeatsOwnGeometry(reinterpret_cast<xcb_configure_notify_event_t*>(event));

    // The model first, so that listeners and what they queue read the state this event made.
    if (model_)
        model_->apply(event);

    // A listener may add or remove listeners, or run a nested event loop (a modal dialog) that
    // re-enters this filter: every level delivers, over a copy of the ids.
    bool consumed = false;
    std::vector<int> ids;
    ids.reserve(listeners_.size());
    for (const auto& [id, _] : listeners_)
        ids.push_back(id);
    for (int id : ids) {
        auto it = listeners_.find(id);
        if (it == listeners_.end())
            continue;
        Listener listener = it->second;
        if (listener(event)) {
            consumed = true;
            break;
        }
    }

    switch (type) {
        case XCB_PROPERTY_NOTIFY: {
            auto* ev = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (ev->window == root_)
                Q_EMIT rootPropertyChanged(ev->atom);
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            Q_EMIT structureChanged();
            // A root child's move or restack reaches Qt only through the substructure mask we
            // added on root; Qt takes any ConfigureNotify reported on root for a change of the
            // monitors and reads every one of them again, several round trips each time. Root's
            // own (a change of size or of the monitors) still goes on to Qt.
            auto* ev = reinterpret_cast<xcb_configure_notify_event_t*>(event);
            if ((ev->event == root_ && ev->window != root_) || restackOnly)
                return true;
            break;
        }
        case XCB_MAP_NOTIFY:
        case XCB_UNMAP_NOTIFY:
        case XCB_CREATE_NOTIFY:
        case XCB_DESTROY_NOTIFY:
        case XCB_REPARENT_NOTIFY:
            Q_EMIT structureChanged();
            break;
        case XCB_CLIENT_MESSAGE: {
            // Requests we send to the window manager come back to us through root's substructure
            // mask, and the window manager tells root of our windows' WM_STATE changes (openbox's
            // _KDE_WM_CHANGE_STATE); Qt would log them as unhandled.
            auto* ev = reinterpret_cast<xcb_client_message_event_t*>(event);
            static const char* const requests[] = {
                "_NET_WM_STATE",       "_NET_ACTIVE_WINDOW", "_NET_MOVERESIZE_WINDOW",     "_NET_RESTACK_WINDOW",
                "_NET_CLOSE_WINDOW",   "_NET_WM_DESKTOP",    "_NET_REQUEST_FRAME_EXTENTS", "_NET_CURRENT_DESKTOP",
                "_KDE_WM_CHANGE_STATE"};
            for (const char* name : requests)
                if (ev->type == atom(name))
                    return true;
            break;
        }
        default:
            if (model_ && model_->xfixesEventBase() &&
                type == model_->xfixesEventBase() + XCB_XFIXES_SELECTION_NOTIFY) {
                auto* ev = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
                Q_EMIT selectionOwnerChanged(ev->selection, model_->selectionOwner(ev->selection));
            }
            break;
    }
    return consumed;
}

}  // namespace tw::x11
