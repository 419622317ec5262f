#pragma once

#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "X11Context.h"
#include "X11Windows.h"
#include "platform/Dispatch.h"
#include "platform/Panels.h"
#include "platform/WindowServer.h"

class QKeyEvent;

namespace tw::x11 {

class X11Screens;
class X11Workspace;
class KeyTranslator;
class X11Panels;
class X11Panel;

// The top-level widget of a panel: paints the background colour and takes the keys no child took.
class PanelWindow : public QWidget {
    Q_OBJECT
public:
    PanelWindow(X11Panel* panel, Qt::WindowFlags flags);
    void setBackground(const QColor& color);
    // Presses that no child takes drag the panel.
    void setMovableByBackground(bool movable) { movable_ = movable; }
    void setContentWidget(QWidget* content);
    QWidget* contentWidget() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    X11Panel* panel_;
    QColor background_ = Qt::transparent;
    bool movable_ = false;
    std::optional<QPoint> dragOffset_;  // from the pointer to the panel's corner, while dragging
    QWidget* content_ = nullptr;
};

class X11Panel : public Panel {
    Q_OBJECT
public:
    X11Panel(X11Panels& panels, const PanelConfig& config);
    ~X11Panel() override;

    void setContent(QWidget* content) override;
    QWidget* content() const override;
    // The widget was dragged: the frame follows it.
    void widgetMoved();
    Rect frame() const override { return frame_; }
    void setFrame(const Rect& frame) override;
    int level() const override { return level_; }
    void setLevel(int level) override;
    void setIgnoresMouseEvents(bool ignores) override;
    void setBackgroundColor(const QColor& color) override;
    void setOpaque(bool opaque) override { opaque_ = opaque; }
    void setHasShadow(bool) override {}
    double alpha() const override { return alpha_; }
    void setAlpha(double alpha) override;  // ends a running alpha animation on this panel
    void orderFront() override;
    void orderFrontRegardless() override { orderFront(); }
    void orderOut() override;
    void orderBelow(quint64 windowNumber) override;
    void orderAbove(quint64 windowNumber) override;
    void makeKeyAndOrderFront(uint32_t inputTime = 0) override;
    bool isVisible() const override;
    bool isKeyWindow() const override { return key_; }
    quint64 windowNumber() const override { return window_; }

    PanelRole role() const { return role_; }
    PanelWindow* widget() const { return widget_; }
    QRect framePx() const;
    // Keys that reached the panel and no widget took.
    void unhandledKey(QKeyEvent* event);
    // The window manager or someone else restacked us.
    void restackedByOthers();
    // Another window was mapped or restacked: one of a higher layer may now lie below a panel
    // that was ordered to the front of its level.
    void othersRestacked();
    // Focus left our managed panel for another window.
    void lostFocus();
    // A click in another window: a key panel lets the keyboard go and stays on screen. A click in
    // it takes the keyboard back.
    void clickedElsewhere();
    void clickedIn(uint32_t time);
    // How many times the relative order was re-asserted since the last order request (tests).
    int reassertCount() const { return reasserts_; }
    // The window the panel keeps its order to; 0 when none (tests).
    quint64 relativeWindow() const { return relativeTo_; }
    // How many restack requests the panel sent (tests).
    int restackRequestCount() const { return restackRequests_; }
    // Hidden while another application is active, shown again when we are (hidesOnDeactivate).
    void applicationDeactivated();
    void applicationActivated();
    // Alpha animations: each start supersedes the previous one; setAlpha ends the current one.
    int startAlphaAnimation() { return ++alphaGeneration_; }
    void animationStep(int generation, double alpha);

private:
    void show();
    // A sibling to restack against and the side; no sibling: the top of root's children.
    struct Placement {
        xcb_window_t sibling = XCB_NONE;
        bool below = false;
    };
    qsizetype guardedLimit(const WindowList& list) const;
    Placement frontOfLevel(const WindowList& list) const;
    xcb_window_t siblingBelow(xcb_window_t client, xcb_window_t frame) const;
    bool aboveAHigherLayer(const WindowList& list) const;
    bool behindALowerLayer(const WindowList& list) const;
    bool isAt(const Placement& place);
    // `refused` runs, later, when the server turns the request down (the sibling vanished).
    void send(const Placement& place, std::function<void()> refused = {});
    void sendRelative();
    void stackWithinLevel();
    void applyGeometry();
    void restackRelative(quint64 windowNumber, bool below);
    void placeRelative(xcb_window_t frame);
    bool isDirectlyRelative();
    void tryGrab(uint32_t time, int attempt);
    void becomeKey();
    void resignKey();

    X11Panels& panels_;
    PanelRole role_;
    PanelWindow* widget_ = nullptr;
    xcb_window_t window_ = XCB_NONE;
    Rect frame_;
    int level_ = 0;
    double alpha_ = 1;
    bool opaque_ = false;
    bool hidesOnDeactivate_ = false;
    bool hiddenByDeactivation_ = false;
    bool key_ = false;
    bool grabbed_ = false;
    // The relative order last asked for; the frame is the sibling actually used.
    xcb_window_t relativeTo_ = XCB_NONE;
    xcb_window_t relativeFrame_ = XCB_NONE;
    bool below_ = true;
    int reasserts_ = 0;
    int restackRequests_ = 0;
    bool checkPending_ = false;
    // Ordered to the front of its level, with no window to keep relative to.
    bool frontOfLevel_ = false;
    bool levelCheckPending_ = false;
    // The last order was left out on the model's word; checked again as other windows restack.
    bool unverified_ = false;
    int levelReasserts_ = 0;
    // Blocks queued for later hold this weakly: the panel may be gone when they run.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
    int grabGeneration_ = 0;
    int alphaGeneration_ = 0;
};

class X11Panels : public Panels {
    Q_OBJECT
public:
    X11Panels(X11Context& x, WindowQuery& windows, X11Screens& screens, X11Workspace& workspace, Dispatch& dispatch,
              KeyTranslator& keys);
    ~X11Panels() override;

    std::unique_ptr<Panel> createPanel(const PanelConfig& config) override;
    void animateAlpha(const QList<Panel*>& panels, double to, double seconds,
                      std::function<void()> completion) override;
    bool compositorPresent() const override { return compositor_; }

    // The panel that has the keyboard, or null.
    X11Panel* keyPanel() const { return keyPanel_; }
    void setKeyPanel(X11Panel* panel);
    void panelGone(X11Panel* panel);
    // The window list that orderFront places a panel in (front to back, with layers).
    void setWindowServer(const WindowServer& server) { windowServer_ = &server; }
    std::optional<WindowList> windowList() const;
    std::function<void()> beep;
    // Reports key changes to the application (windowBecameKey / windowResignedKey).
    std::function<void(QObject*, bool)> keyChanged;
    bool compositorNow();

    X11Context& context() { return x_; }
    WindowQuery& windows() { return windows_; }
    X11Screens& screens() { return screens_; }
    X11Workspace& workspace() { return workspace_; }
    Dispatch& dispatch() { return dispatch_; }
    KeyTranslator& keys() { return keys_; }

private:
    bool handleEvent(xcb_generic_event_t* event);
    void handleClick(xcb_generic_event_t* event);
    void selectRawButtons();

    X11Context& x_;
    WindowQuery& windows_;
    X11Screens& screens_;
    X11Workspace& workspace_;
    Dispatch& dispatch_;
    KeyTranslator& keys_;
    const WindowServer* windowServer_ = nullptr;
    QSet<X11Panel*> panels_;
    X11Panel* keyPanel_ = nullptr;
    bool weAreActive_ = false;
    bool compositor_ = false;
    QTimer* compositorPoll_ = nullptr;
    int listener_ = 0;
};

}  // namespace tw::x11
