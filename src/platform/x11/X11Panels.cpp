#include "X11Panels.h"

#include <xcb/xinput.h>

#include "X11ServerModel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>
#include <cstdlib>

#include "X11Input.h"
#include "X11Screens.h"
#include "X11Workspace.h"
#include "platform/common/Logging.h"

namespace tw::x11 {

namespace {

const Logger& log()
{
    return Logger::get(QStringLiteral("x11"));
}

constexpr int kMaxReasserts = 4;
constexpr int kGrabAttempts = 20;  // 5 ms apart

OwnKind kindFor(PanelRole role)
{
    switch (role) {
        case PanelRole::Overlay:
            return OwnKind::Overlay;
        case PanelRole::KeyPanel:
            return OwnKind::KeyPanel;
        case PanelRole::Window:
            return OwnKind::WindowPanel;
    }
    return OwnKind::Other;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

PanelWindow::PanelWindow(X11Panel* panel, Qt::WindowFlags flags) : QWidget(nullptr, flags), panel_(panel)
{
    setFocusPolicy(Qt::StrongFocus);
}

void PanelWindow::setBackground(const QColor& color)
{
    background_ = color;
    update();
}

void PanelWindow::setContentWidget(QWidget* content)
{
    if (content_ == content)
        return;
    delete content_;
    content_ = content;
    if (content_) {
        content_->setParent(this);
        content_->setGeometry(rect());
        content_->show();
    }
}

void PanelWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (content_)
        content_->setGeometry(rect());
}

void PanelWindow::paintEvent(QPaintEvent*)
{
    if (background_.alpha() == 0 && testAttribute(Qt::WA_TranslucentBackground))
        return;
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), background_);
}

void PanelWindow::keyPressEvent(QKeyEvent* event)
{
    panel_->unhandledKey(event);
}

void PanelWindow::mousePressEvent(QMouseEvent* event)
{
    if (!movable_ || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    dragOffset_ = event->globalPosition().toPoint() - pos();
    event->accept();
}

void PanelWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragOffset_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    move(event->globalPosition().toPoint() - *dragOffset_);
    panel_->widgetMoved();
    event->accept();
}

void PanelWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (!dragOffset_ || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    dragOffset_.reset();
    event->accept();
}

// ---------------------------------------------------------------------------------------------

X11Panel::X11Panel(X11Panels& panels, const PanelConfig& config)
    : panels_(panels),
      role_(config.role),
      frame_(config.frame),
      level_(config.level),
      opaque_(config.opaque),
      hidesOnDeactivate_(config.hidesOnDeactivate)
{
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint;
    switch (role_) {
        case PanelRole::Overlay:
            flags |= Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus;
            if (config.ignoresMouseEvents)
                flags |= Qt::WindowTransparentForInput;
            break;
        case PanelRole::KeyPanel:
            flags |= Qt::X11BypassWindowManagerHint;
            break;
        case PanelRole::Window:
            if (config.level >= 3)
                flags |= Qt::WindowStaysOnTopHint;
            break;
    }
    widget_ = new PanelWindow(this, flags);
    widget_->setAttribute(Qt::WA_ShowWithoutActivating, role_ != PanelRole::Window);
    if (role_ == PanelRole::Overlay)
        widget_->setAttribute(Qt::WA_X11DoNotAcceptFocus);
    if (!config.opaque)
        widget_->setAttribute(Qt::WA_TranslucentBackground);
    widget_->setBackground(config.backgroundColor);
    widget_->setMovableByBackground(config.movableByBackground);
    window_ = xcb_window_t(widget_->winId());
    X11Context& x = panels_.context();
    x.registerOwnWindow(window_, OwnWindow{kindFor(role_), level_});
    if (role_ == PanelRole::Window) {
        // No taskbar or pager entry: the program is an accessory.
        const xcb_atom_t states[] = {x.atom("_NET_WM_STATE_SKIP_TASKBAR"), x.atom("_NET_WM_STATE_SKIP_PAGER")};
        xcb_change_property(x.connection(), XCB_PROP_MODE_REPLACE, window_, x.atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                            2, states);
    }
    applyGeometry();
}

X11Panel::~X11Panel()
{
    if (key_)
        resignKey();
    panels_.panelGone(this);
    panels_.context().unregisterOwnWindow(window_);
    delete widget_;
}

void X11Panel::setContent(QWidget* content)
{
    widget_->setContentWidget(content);
}

QWidget* X11Panel::content() const
{
    return widget_->contentWidget();
}

QRect X11Panel::framePx() const
{
    return panels_.screens().space().rootFromScreen(frame_);
}

void X11Panel::applyGeometry()
{
    const CoordinateSpace space = panels_.screens().space();
    widget_->setGeometry(space.qtFromRoot(space.rootFromScreen(frame_)));
}

void X11Panel::widgetMoved()
{
    const CoordinateSpace space = panels_.screens().space();
    frame_ = space.screenFromRoot(space.rootFromQt(widget_->geometry()));
}

void X11Panel::setFrame(const Rect& frame)
{
    frame_ = frame;
    applyGeometry();
}

void X11Panel::setLevel(int level)
{
    if (level == level_)
        return;
    level_ = level;
    panels_.context().registerOwnWindow(window_, OwnWindow{kindFor(role_), level_});
    if (widget_->isVisible()) {
        relativeTo_ = XCB_NONE;
        stackWithinLevel();
    }
}

void X11Panel::setIgnoresMouseEvents(bool ignores)
{
    if (role_ != PanelRole::Overlay)
        return;
    if (QWindow* w = widget_->windowHandle())
        w->setFlag(Qt::WindowTransparentForInput, ignores);
}

void X11Panel::setBackgroundColor(const QColor& color)
{
    widget_->setBackground(color);
}

void X11Panel::setAlpha(double alpha)
{
    ++alphaGeneration_;
    alpha_ = qBound(0.0, alpha, 1.0);
    widget_->setWindowOpacity(alpha_);
}

void X11Panel::animationStep(int generation, double alpha)
{
    if (generation != alphaGeneration_)
        return;
    alpha_ = qBound(0.0, alpha, 1.0);
    widget_->setWindowOpacity(alpha_);
}

void X11Panel::show()
{
    if (!widget_->isVisible()) {
        applyGeometry();
        widget_->show();
        if (role_ == PanelRole::Window) {
            X11Context& x = panels_.context();
            for (const char* state : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
                x.sendRootMessage(window_, x.atom("_NET_WM_STATE"), {1, x.atom(state), 0, 2, 0});
        }
    }
}

void X11Panel::orderFront()
{
    hiddenByDeactivation_ = false;
    show();
    relativeTo_ = XCB_NONE;
    stackWithinLevel();
    frontOfLevel_ = true;
    levelReasserts_ = 0;
}

// In front of every window of our level and the lower ones, behind every window of a higher layer
// (docks, the menu bar, notifications, our floating windows and pop-ups). Where the window manager
// interleaves them (a dock below our floating settings window), a click-through overlay stays
// behind every higher window, and a panel in front of its level, so the panel shown last is on top.
// Higher windows that lie behind every other window of our level and the lower ones (a window
// manager's override-redirect helpers at the bottom) are covered by those anyway: they do not
// count. Our overlays cover nothing of their own.
qsizetype X11Panel::guardedLimit(const WindowList& list) const
{
    qsizetype limit = list.size();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const WindowDict& w = list[i];
        const auto number = w.number32();
        if (!number || *number == window_ || !w.isOnscreen().value_or(false) || w.layer().value_or(0) > level_)
            continue;
        if (const auto own = panels_.context().ownWindow(xcb_window_t(*number)); own && own->kind == OwnKind::Overlay)
            continue;
        limit = i;
    }
    return limit;
}

X11Panel::Placement X11Panel::frontOfLevel(const WindowList& list) const
{
    std::optional<qsizetype> floor, ceiling;  // indices, front to back
    const qsizetype limit = guardedLimit(list);
    for (qsizetype i = 0; i < list.size(); ++i) {
        const WindowDict& w = list[i];
        const auto number = w.number32();
        if (!number || *number == window_ || !w.isOnscreen().value_or(false))
            continue;
        if (w.layer().value_or(0) > level_) {
            if (i < limit)
                ceiling = i;  // the backmost so far
        } else if (!floor) {
            floor = i;  // the frontmost
        }
    }
    const auto frameAt = [&](qsizetype i) {
        return panels_.windows().frameOf(xcb_window_t(*list[i].number32())).value_or(XCB_NONE);
    };
    if (role_ != PanelRole::Overlay && floor && (!ceiling || *ceiling > *floor))
        return {frameAt(*floor), false};
    if (ceiling)
        return {frameAt(*ceiling), true};
    return {};
}

// An overlay ordered below a window that lies in front of a higher window (an ABOVE window over a
// dock, one of our floating windows) goes below that higher window instead: it never covers one.
xcb_window_t X11Panel::siblingBelow(xcb_window_t client, xcb_window_t frame) const
{
    if (role_ != PanelRole::Overlay)
        return frame;
    const auto list = panels_.windowList();
    if (!list)
        return frame;
    std::optional<qsizetype> target, ceiling;
    const qsizetype limit = guardedLimit(*list);
    for (qsizetype i = 0; i < list->size(); ++i) {
        const WindowDict& w = (*list)[i];
        const auto number = w.number32();
        if (!number || *number == window_ || !w.isOnscreen().value_or(false))
            continue;
        if (*number == client)
            target = i;
        if (w.layer().value_or(0) > level_ && i < limit)
            ceiling = i;
    }
    if (!target || !ceiling || *target >= *ceiling)
        return frame;
    return panels_.windows().frameOf(xcb_window_t(*(*list)[*ceiling].number32())).value_or(frame);
}

// The model already shows the panel there: a request would only cost a round trip.
bool X11Panel::isAt(const Placement& place)
{
    if (place.sibling == XCB_NONE)
        return false;
    return panels_.context().model().mappedNeighbour(window_, /*above=*/place.below) == place.sibling;
}

void X11Panel::send(const Placement& place, std::function<void()> refused)
{
    X11Context& x = panels_.context();
    ++restackRequests_;
    if (place.sibling == XCB_NONE) {
        // The top. A managed panel is raised by the window manager within its own layer.
        const uint32_t mode = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(x.connection(), window_, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
        x.flush();
        return;
    }
    const uint32_t values[] = {place.sibling,
                               place.below ? uint32_t(XCB_STACK_MODE_BELOW) : uint32_t(XCB_STACK_MODE_ABOVE)};
    // A window that vanished meanwhile answers BadMatch or BadWindow; waiting for the answer
    // would cost a round trip on every activation.
    const xcb_void_cookie_t cookie =
        xcb_configure_window(x.connection(), window_, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    x.onError(cookie, [life = std::weak_ptr<int>(life_), refused = std::move(refused)] {
        if (!life.expired() && refused)
            refused();
    });
    x.flush();
}

// Against the window we keep to; when it is gone there is nothing to order against any more.
void X11Panel::sendRelative()
{
    send({relativeFrame_, below_}, [this, target = relativeTo_, frame = relativeFrame_] {
        if (relativeTo_ == target && relativeFrame_ == frame)
            relativeTo_ = XCB_NONE;
    });
}

void X11Panel::stackWithinLevel()
{
    Placement place;
    if (role_ != PanelRole::Window)
        if (const auto list = panels_.windowList())
            place = frontOfLevel(*list);
    if (isAt(place)) {
        unverified_ = true;
        return;
    }
    unverified_ = false;
    send(place, [this] {
        if (frontOfLevel_)
            send({});
    });
}

void X11Panel::orderOut()
{
    relativeTo_ = XCB_NONE;
    frontOfLevel_ = false;
    hiddenByDeactivation_ = false;
    if (key_)
        resignKey();
    widget_->hide();
}

void X11Panel::applicationDeactivated()
{
    if (!hidesOnDeactivate_ || !widget_->isVisible())
        return;
    orderOut();
    hiddenByDeactivation_ = true;
}

void X11Panel::applicationActivated()
{
    if (hiddenByDeactivation_)
        orderFront();
}

void X11Panel::orderBelow(quint64 windowNumber)
{
    restackRelative(windowNumber, true);
}

void X11Panel::orderAbove(quint64 windowNumber)
{
    restackRelative(windowNumber, false);
}

void X11Panel::restackRelative(quint64 windowNumber, bool below)
{
    if (windowNumber == window_ || windowNumber == 0)
        return;
    X11Context& x = panels_.context();
    const auto frame = panels_.windows().frameOf(xcb_window_t(windowNumber));
    if (!frame || *frame == window_ || !x.model().isMappedRootChild(*frame)) {
        // Missing, unmapped (minimised) or on another desktop: the front of our level, as for
        // any order request against a window that is not on screen.
        log().debug(QStringLiteral("order relative to window %1: not on screen").arg(windowNumber));
        orderFront();
        return;
    }
    hiddenByDeactivation_ = false;
    show();
    frontOfLevel_ = false;
    relativeTo_ = xcb_window_t(windowNumber);
    below_ = below;
    reasserts_ = 0;
    levelReasserts_ = 0;
    placeRelative(*frame);
}

void X11Panel::placeRelative(xcb_window_t frame)
{
    relativeFrame_ = below_ ? siblingBelow(relativeTo_, frame) : frame;
    const Placement place{relativeFrame_, below_};
    if (isAt(place)) {
        unverified_ = true;
        return;
    }
    unverified_ = false;
    sendRelative();
}

bool X11Panel::isDirectlyRelative()
{
    // The target is gone or hidden: nothing to keep.
    if (!panels_.context().model().isMappedRootChild(relativeFrame_))
        return true;
    return isAt({relativeFrame_, below_});
}

void X11Panel::restackedByOthers()
{
    if (relativeTo_ == XCB_NONE || checkPending_)
        return;
    checkPending_ = true;
    panels_.dispatch().async([this, life = std::weak_ptr<int>(life_)] {
        if (life.expired())
            return;
        checkPending_ = false;
        if (relativeTo_ == XCB_NONE || !widget_->isVisible() || isDirectlyRelative())
            return;
        if (reasserts_ >= kMaxReasserts) {
            log().debug(QStringLiteral("window %1 keeps moving our panel; leaving its order").arg(relativeTo_));
            relativeTo_ = XCB_NONE;
            return;
        }
        ++reasserts_;
        sendRelative();
    });
}

// Override-redirect panels are above whatever the window manager maps or raises later, so a
// window of a higher layer can end up below one; place it again when it does. An overlay is
// behind every higher window; a panel only needs the window right behind it to be of its level
// or lower (its own level may lie above a dock).
bool X11Panel::aboveAHigherLayer(const WindowList& list) const
{
    bool behindUs = false;
    const qsizetype limit = guardedLimit(list);
    for (qsizetype i = 0; i < limit; ++i) {
        const WindowDict& w = list[i];
        const auto number = w.number32();
        if (number && *number == window_) {
            behindUs = true;
            continue;
        }
        if (!behindUs || !w.isOnscreen().value_or(false))
            continue;
        if (w.layer().value_or(0) > level_)
            return true;
        if (role_ != PanelRole::Overlay)
            return false;
    }
    return false;
}

// A window of our level or a lower one, other than our overlays, lies in front of the panel.
bool X11Panel::behindALowerLayer(const WindowList& list) const
{
    for (const WindowDict& w : list) {
        const auto number = w.number32();
        if (!number)
            continue;
        if (*number == window_)
            return false;
        if (!w.isOnscreen().value_or(false) || w.layer().value_or(0) > level_)
            continue;
        if (const auto own = panels_.context().ownWindow(xcb_window_t(*number)); own && own->kind == OwnKind::Overlay)
            continue;
        return true;
    }
    return false;
}

void X11Panel::othersRestacked()
{
    const bool relativeOverlay = role_ == PanelRole::Overlay && relativeTo_ != XCB_NONE;
    const bool relativeUnverified = relativeTo_ != XCB_NONE && unverified_;
    if ((!frontOfLevel_ && !relativeOverlay && !relativeUnverified) || levelCheckPending_ ||
        role_ == PanelRole::Window || !widget_->isVisible())
        return;
    levelCheckPending_ = true;
    panels_.dispatch().async([this, life = std::weak_ptr<int>(life_)] {
        if (life.expired())
            return;
        levelCheckPending_ = false;
        const bool relative = relativeTo_ != XCB_NONE && (role_ == PanelRole::Overlay || unverified_);
        if ((!frontOfLevel_ && !relative) || !widget_->isVisible() || levelReasserts_ >= kMaxReasserts)
            return;
        const auto list = panels_.windowList();
        if (!list)
            return;
        // A request left out because the model showed the panel in place: the events since may
        // tell otherwise (the window manager restacked the target meanwhile).
        bool misplaced = aboveAHigherLayer(*list);
        if (!misplaced && unverified_)
            misplaced = frontOfLevel_ ? behindALowerLayer(*list) : !isDirectlyRelative();
        if (!misplaced)
            return;
        ++levelReasserts_;
        if (frontOfLevel_) {
            stackWithinLevel();
        } else if (const auto frame = panels_.windows().frameOf(relativeTo_)) {
            placeRelative(*frame);
        }
    });
}

void X11Panel::makeKeyAndOrderFront(uint32_t inputTime)
{
    X11Context& x = panels_.context();
    orderFront();
    if (role_ == PanelRole::Overlay)
        return;
    if (role_ == PanelRole::Window) {
        widget_->activateWindow();
        becomeKey();
        return;
    }
    // A key panel keeps the previous application active: the keyboard is grabbed, focus stays.
    const uint32_t time = inputTime ? inputTime : x.lastInputTime();
    ++grabGeneration_;
    tryGrab(time, 0);
    becomeKey();
}

void X11Panel::tryGrab(uint32_t time, int attempt)
{
    X11Context& x = panels_.context();
    xcb_connection_t* c = x.connection();
    auto* reply = xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 0, window_, time, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    const uint8_t status = reply ? reply->status : uint8_t(XCB_GRAB_STATUS_NOT_VIEWABLE);
    std::free(reply);
    if (status == XCB_GRAB_STATUS_SUCCESS) {
        grabbed_ = true;
        return;
    }
    if (status == XCB_GRAB_STATUS_INVALID_TIME && time != XCB_CURRENT_TIME) {
        tryGrab(XCB_CURRENT_TIME, attempt);
        return;
    }
    if (attempt + 1 >= kGrabAttempts) {
        log().error(QStringLiteral("could not take the keyboard for a panel (status %1)").arg(status));
        return;
    }
    const int generation = grabGeneration_;
    QPointer<PanelWindow> guard(widget_);
    QTimer::singleShot(5, widget_, [this, guard, generation, time, attempt] {
        if (guard && key_ && generation == grabGeneration_ && !grabbed_)
            tryGrab(time, attempt + 1);
    });
}

void X11Panel::becomeKey()
{
    if (key_)
        return;
    key_ = true;
    if (role_ == PanelRole::KeyPanel) {
        // Qt takes the panel as its active window, so the focused widget gets its keys and focus
        // events; X input focus stays with the previous application.
        QApplication::setActiveWindow(widget_);
    }
    panels_.setKeyPanel(this);
    Q_EMIT becameKey();
}

void X11Panel::resignKey()
{
    if (!key_)
        return;
    key_ = false;
    ++grabGeneration_;
    X11Context& x = panels_.context();
    if (grabbed_) {
        xcb_ungrab_keyboard(x.connection(), XCB_CURRENT_TIME);
        x.flush();
        grabbed_ = false;
    }
    if (role_ == PanelRole::KeyPanel && QApplication::activeWindow() == widget_)
        QApplication::setActiveWindow(nullptr);
    const bool hadFocus = role_ == PanelRole::Window && panels_.windows().activeWindow() == window_;
    panels_.setKeyPanel(nullptr);
    panels_.workspace().keyPanelClosed(hadFocus);
    Q_EMIT resignedKey();
}

void X11Panel::clickedElsewhere()
{
    if (role_ == PanelRole::KeyPanel && key_)
        resignKey();
}

void X11Panel::clickedIn(uint32_t time)
{
    if (role_ == PanelRole::KeyPanel && !key_ && isVisible())
        makeKeyAndOrderFront(time);
}

void X11Panel::lostFocus()
{
    if (role_ == PanelRole::Window && key_) {
        key_ = false;
        panels_.setKeyPanel(nullptr);
        Q_EMIT resignedKey();
    }
}

bool X11Panel::isVisible() const
{
    return widget_->isVisible();
}

void X11Panel::unhandledKey(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        if (onEscape)
            onEscape();
        return;
    }
    if (onUnhandledKey) {
        const std::optional<KeyEvent> e = panels_.keys().fromQt(*event, window_);
        if (e && onUnhandledKey(*e))
            return;
    }
    if (panels_.beep)
        panels_.beep();
}

// ---------------------------------------------------------------------------------------------

X11Panels::X11Panels(X11Context& x, WindowQuery& windows, X11Screens& screens, X11Workspace& workspace,
                     Dispatch& dispatch, KeyTranslator& keys)
    : x_(x), windows_(windows), screens_(screens), workspace_(workspace), dispatch_(dispatch), keys_(keys)
{
    compositor_ = compositorNow();
    auto update = [this] {
        const bool now = compositorNow();
        if (now != compositor_) {
            compositor_ = now;
            Q_EMIT compositorChanged(now);
        }
    };
    if (x_.model().hasXFixes()) {
        // The compositor's selection tells when it starts and ends.
        const xcb_atom_t selection = x_.atom(("_NET_WM_CM_S" + QByteArray::number(x_.screenNumber())).constData());
        connect(&x_, &X11Context::selectionOwnerChanged, this, [selection, update](xcb_atom_t changed, xcb_window_t) {
            if (changed == selection)
                update();
        });
    } else {
        compositorPoll_ = new QTimer(this);
        compositorPoll_->setInterval(1000);
        connect(compositorPoll_, &QTimer::timeout, this, update);
        compositorPoll_->start();
    }
    listener_ = x_.addListener([this](xcb_generic_event_t* ev) { return handleEvent(ev); });
    selectRawButtons();
    connect(&workspace_, &Workspace::didActivateApplication, this, [this](const RunningAppPtr& app) {
        const bool ours = app && app->processIdentifier() == QCoreApplication::applicationPid();
        if (ours == weAreActive_)
            return;
        weAreActive_ = ours;
        const QList<X11Panel*> panels = panels_.values();
        for (X11Panel* p : panels) {
            if (!panels_.contains(p))
                continue;
            if (ours)
                p->applicationActivated();
            else
                p->applicationDeactivated();
        }
    });
    connect(&x_, &X11Context::rootPropertyChanged, this, [this](xcb_atom_t atom) {
        if (atom != x_.atom("_NET_ACTIVE_WINDOW") || !keyPanel_ || keyPanel_->role() != PanelRole::Window)
            return;
        X11Panel* panel = keyPanel_;
        dispatch_.async([this, panel] {
            if (keyPanel_ == panel && windows_.activeWindow() != xcb_window_t(panel->windowNumber()) &&
                windows_.activeWindow() != XCB_NONE)
                panel->lostFocus();
        });
    });
}

X11Panels::~X11Panels()
{
    x_.removeListener(listener_);
}

bool X11Panels::compositorNow()
{
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(x_.screenNumber());
    return x_.model().selectionOwner(x_.atom(name.constData())) != XCB_NONE;
}

std::optional<WindowList> X11Panels::windowList() const
{
    if (!windowServer_)
        return std::nullopt;
    return windowServer_->windowList(WindowListOption::OnScreenOnly);
}

std::unique_ptr<Panel> X11Panels::createPanel(const PanelConfig& config)
{
    auto panel = std::make_unique<X11Panel>(*this, config);
    panels_.insert(panel.get());
    return panel;
}

void X11Panels::panelGone(X11Panel* panel)
{
    panels_.remove(panel);
    if (keyPanel_ == panel)
        keyPanel_ = nullptr;
}

void X11Panels::setKeyPanel(X11Panel* panel)
{
    X11Panel* previous = keyPanel_;
    keyPanel_ = panel;
    if (!keyChanged)
        return;
    if (previous && previous != panel)
        keyChanged(previous, false);
    if (panel && panel != previous)
        keyChanged(panel, true);
}

// Clicks elsewhere reach other clients, so they are seen as raw events on root. XInput2 keeps one
// mask per client and window: this is the same mask the event monitors select.
void X11Panels::selectRawButtons()
{
    if (!x_.xinputOpcode())
        return;
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } mask{};
    mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    mask.head.mask_len = 1;
    mask.mask = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE |
                XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS;
    x_.check(xcb_input_xi_select_events_checked(x_.connection(), x_.root(), 1, &mask.head));
}

// Qt reads the pointer through XInput2 as well, so clicks on our own panels are taken from the
// raw events too: the window under the pointer tells which.
void X11Panels::handleClick(xcb_generic_event_t* event)
{
    if ((event->response_type & 0x7F) != XCB_GE_GENERIC || !x_.xinputOpcode())
        return;
    auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(event);
    if (ge->extension != x_.xinputOpcode() || ge->event_type != XCB_INPUT_RAW_BUTTON_PRESS)
        return;
    const uint32_t time = reinterpret_cast<xcb_input_raw_button_press_event_t*>(event)->time;
    bool keyPanelShown = false;
    for (X11Panel* p : std::as_const(panels_))
        keyPanelShown = keyPanelShown || (p->role() == PanelRole::KeyPanel && p->isVisible());
    if (!keyPanelShown)
        return;
    xcb_connection_t* c = x_.connection();
    auto* pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, x_.root()), nullptr);
    if (!pointer)
        return;
    const xcb_window_t child = pointer->child;
    std::free(pointer);
    QPointer<X11Panel> clicked;
    for (X11Panel* p : std::as_const(panels_))
        if (xcb_window_t(p->windowNumber()) == child)
            clicked = p;
    QPointer<X11Panel> key = keyPanel_ && keyPanel_->role() == PanelRole::KeyPanel ? keyPanel_ : nullptr;
    dispatch_.async([this, clicked, key, time] {
        if (key && key != clicked && keyPanel_ == key)
            key->clickedElsewhere();
        if (clicked && clicked->role() == PanelRole::KeyPanel)
            clicked->clickedIn(time);
    });
}

bool X11Panels::handleEvent(xcb_generic_event_t* event)
{
    handleClick(event);
    const uint8_t type = event->response_type & 0x7F;
    xcb_window_t window = XCB_NONE;
    if (type == XCB_CONFIGURE_NOTIFY) {
        auto* ev = reinterpret_cast<xcb_configure_notify_event_t*>(event);
        if (ev->event != x_.root())
            return false;
        window = ev->window;
    } else if (type == XCB_MAP_NOTIFY) {
        auto* ev = reinterpret_cast<xcb_map_notify_event_t*>(event);
        if (ev->event != x_.root())
            return false;
        window = ev->window;
    } else {
        return false;
    }
    X11Panel* ours = nullptr;
    for (X11Panel* p : std::as_const(panels_))
        if (xcb_window_t(p->windowNumber()) == window)
            ours = p;
    if (ours) {
        if (type == XCB_CONFIGURE_NOTIFY) {
            ours->restackedByOthers();
            // The model may have placed a level check before our own restack reached it.
            ours->othersRestacked();
        }
        return false;
    }
    for (X11Panel* p : std::as_const(panels_))
        p->othersRestacked();
    return false;
}

void X11Panels::animateAlpha(const QList<Panel*>& panels, double to, double seconds, std::function<void()> completion)
{
    struct Item {
        QPointer<X11Panel> panel;
        double from;
        int generation;
    };
    QList<Item> items;
    for (Panel* p : panels) {
        auto* xp = dynamic_cast<X11Panel*>(p);
        if (!xp || !panels_.contains(xp))
            continue;
        if (seconds <= 0)
            xp->setAlpha(to);
        else
            items.append({xp, xp->alpha(), xp->startAlphaAnimation()});
    }
    if (items.isEmpty()) {
        if (completion)
            dispatch_.after(std::max(0.0, seconds), std::move(completion));
        return;
    }
    // A panel whose alpha was set meanwhile, or that a later animation took over, is left alone;
    // the completion runs once the duration is over all the same.
    auto step = [items, to](double t) {
        for (const Item& item : items)
            if (item.panel)
                item.panel->animationStep(item.generation, t >= 1 ? to : item.from + (to - item.from) * t);
    };
    auto* anim = new QVariantAnimation(this);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setDuration(int(seconds * 1000));
    anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(anim, &QVariantAnimation::valueChanged, this, [step](const QVariant& v) { step(v.toDouble()); });
    connect(anim, &QVariantAnimation::finished, this, [this, step, completion = std::move(completion), anim] {
        step(1);
        anim->deleteLater();
        if (completion)
            dispatch_.async(completion);
    });
    anim->start();
}

}  // namespace tw::x11
