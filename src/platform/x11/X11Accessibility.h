#pragma once

#include <QHash>
#include <QObject>
#include <QRect>
#include <memory>
#include <vector>

#include "X11Context.h"
#include "X11Windows.h"
#include "X11Workspace.h"
#include "platform/Accessibility.h"
#include "platform/Dispatch.h"

namespace tw::x11 {

class X11Accessibility;

class X11AXObserver : public AXObserver {
public:
    X11AXObserver(X11Accessibility* owner, qint64 pid, Callback callback);
    ~X11AXObserver() override;
    AXError addNotification(const AXElement& element, const QString& notification, void* refcon) override;
    AXError removeNotification(const AXElement& element, const QString& notification) override;
    void setRunLoopSourceEnabled(bool enabled) override { enabled_ = enabled; }

    // Delivers `notification` for `window` (a client of this observer's pid).
    void deliver(const AXElement& window, const QString& notification);
    qint64 pid() const { return pid_; }
    void detach() { owner_ = nullptr; }

private:
    struct Registration {
        AXElement element;
        QString notification;
        void* refcon;
    };
    X11Accessibility* owner_;
    qint64 pid_;
    Callback callback_;
    std::vector<Registration> registrations_;
    bool enabled_ = false;
};

// Accessibility emulated over EWMH: application elements by pid, window elements by client window.
class X11Accessibility : public QObject, public Accessibility {
    Q_OBJECT
public:
    X11Accessibility(X11Context& x, WindowQuery& windows, X11Workspace& workspace, Dispatch& dispatch);
    ~X11Accessibility() override;

    bool isProcessTrusted(bool) override { return true; }
    AXResult copyAttribute(const AXElement& element, const QString& attribute) override;
    AXError setAttribute(const AXElement& element, const QString& attribute, const AXValue& value) override;
    AXError performAction(const AXElement& element, const QString& action) override;
    std::pair<AXError, QStringList> attributeNames(const AXElement& element) override;
    std::pair<AXError, std::unique_ptr<AXObserver>> createObserver(qint64 pid, AXObserver::Callback callback) override;

    void observerGone(X11AXObserver* observer);

private:
    AXResult applicationAttribute(qint64 pid, const QString& attribute);
    AXResult windowAttribute(const AXElement& element, const QString& attribute);
    // Pointers into `snap`: a query reads the shared snapshot without copying its windows.
    std::vector<const ClientWindow*> windowsOf(qint64 pid, const WindowSnapshot& snap);
    static const ClientWindow* managedWindow(const AXElement& element, const WindowSnapshot& snap);
    std::optional<ClientWindow> windowFor(const AXElement& element);
    AXError moveResize(const ClientWindow& w, std::optional<Point> position, std::optional<Size> size);
    bool handleEvent(xcb_generic_event_t* event);
    void onActiveChanged();
    void onClientListChanged();

    X11Context& x_;
    WindowQuery& windows_;
    X11Workspace& workspace_;
    Dispatch& dispatch_;
    std::vector<X11AXObserver*> observers_;
    int listener_ = 0;
    // Frames we follow for moved/resized: top-level -> (client, pid, last geometry).
    struct Tracked {
        xcb_window_t client;
        qint64 pid;
        QRect geometry;
    };
    QHash<xcb_window_t, Tracked> tracked_;
    std::vector<uint32_t> knownClients_;
    xcb_window_t lastActive_ = XCB_NONE;
};

}  // namespace tw::x11
