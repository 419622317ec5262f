#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "Geometry.h"
#include "KeyEvent.h"

namespace tw {

namespace PanelStyle {
constexpr unsigned Borderless = 0;
constexpr unsigned Titled = 1 << 0;
constexpr unsigned Closable = 1 << 1;
constexpr unsigned Miniaturizable = 1 << 2;
constexpr unsigned Resizable = 1 << 3;
constexpr unsigned FullSizeContentView = 1 << 15;
constexpr unsigned NonactivatingPanel = 1 << 7;
}  // namespace PanelStyle

namespace CollectionBehavior {
constexpr unsigned CanJoinAllSpaces = 1 << 0;
constexpr unsigned Stationary = 1 << 4;
constexpr unsigned IgnoresCycle = 1 << 6;
constexpr unsigned FullScreenAuxiliary = 1 << 8;
}  // namespace CollectionBehavior

// What a panel is for; the X11 backend picks the window kind from it.
enum class PanelRole {
    Overlay,   // click-through, never key (focus overlays, menu-bar strips, launch overlay, download panel)
    KeyPanel,  // transient panel that takes the keyboard without activating the program (switchers)
    Window,    // long-lived clicked panel that may take the keyboard (inactive apps)
};

struct PanelConfig {
    Rect frame;  // screen coordinates
    unsigned style = PanelStyle::Borderless;
    PanelRole role = PanelRole::Overlay;
    int level = 0;
    unsigned collectionBehavior = 0;
    bool hidesOnDeactivate = false;
    bool canBecomeKey = false;
    bool ignoresMouseEvents = true;
    bool opaque = false;
    bool hasShadow = false;
    QColor backgroundColor = Qt::transparent;
    bool movableByBackground = false;
    bool titleVisible = false;
    bool darkAppearance = false;
};

// One of our own windows. Content is a QWidget owned by the panel.
class Panel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void setContent(QWidget* content) = 0;  // takes ownership; nullptr removes it
    virtual QWidget* content() const = 0;

    virtual Rect frame() const = 0;  // screen coordinates
    virtual void setFrame(const Rect& frame) = 0;
    virtual void setFrameOrigin(Point origin) { setFrame({origin.x, origin.y, frame().width, frame().height}); }

    virtual int level() const = 0;
    virtual void setLevel(int level) = 0;
    virtual void setIgnoresMouseEvents(bool ignores) = 0;
    virtual void setBackgroundColor(const QColor& color) = 0;
    virtual void setOpaque(bool opaque) = 0;
    virtual void setHasShadow(bool shadow) = 0;
    virtual double alpha() const = 0;
    virtual void setAlpha(double alpha) = 0;

    virtual void orderFront() = 0;
    virtual void orderFrontRegardless() = 0;
    virtual void orderOut() = 0;
    // Directly below (or above) another window, by window number. A no-op for our own number.
    virtual void orderBelow(quint64 windowNumber) = 0;
    virtual void orderAbove(quint64 windowNumber) = 0;
    // Takes the keyboard without activating the program. inputTime is the input time that caused it
    // (0: the last input time seen).
    virtual void makeKeyAndOrderFront(uint32_t inputTime = 0) = 0;

    virtual bool isVisible() const = 0;
    virtual bool isKeyWindow() const = 0;
    virtual quint64 windowNumber() const = 0;

    // Keys that reach the panel and that no widget took. Escape calls onEscape (cancelOperation);
    // any other key ends in the beep unless onUnhandledKey is set and returns true.
    std::function<void()> onEscape;
    std::function<bool(const KeyEvent&)> onUnhandledKey;

signals:
    void becameKey();
    void resignedKey();
};

class Panels : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual std::unique_ptr<Panel> createPanel(const PanelConfig& config) = 0;
    // Animates each panel's alpha to `to` (ease-out); the completion runs on the main queue.
    virtual void animateAlpha(const QList<Panel*>& panels, double to, double seconds,
                              std::function<void()> completion) = 0;
    virtual bool compositorPresent() const = 0;

signals:
    void compositorChanged(bool present);
};

}  // namespace tw
