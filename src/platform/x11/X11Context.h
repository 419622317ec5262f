#pragma once

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Coordinates.h"

namespace tw::x11 {

class X11ServerModel;

// A property as read from the server.
struct Property {
    xcb_atom_t type = XCB_NONE;
    uint8_t format = 0;
    QByteArray data;
    bool exists() const { return type != XCB_NONE; }
    std::vector<uint32_t> values32() const;
    std::optional<uint32_t> first32() const;
};

// What the backend knows about one of our own top-level windows.
enum class OwnKind { Overlay, KeyPanel, WindowPanel, Settings, Other };
struct OwnWindow {
    OwnKind kind = OwnKind::Other;
    int level = 0;
    bool operator==(const OwnWindow&) const = default;
};

// Qt's own X connection, with the atoms, property helpers and event routing the services share.
class X11Context : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Null when Qt does not run on xcb.
    static std::unique_ptr<X11Context> create();
    ~X11Context() override;

    xcb_connection_t* connection() const { return c_; }
    xcb_window_t root() const { return root_; }
    xcb_screen_t* screen() const { return screen_; }
    int screenNumber() const { return screenNumber_; }

    xcb_atom_t atom(const char* name);
    QString atomName(xcb_atom_t atom);

    // Reads a whole property (up to `maxLongs` 32-bit units). Errors (a vanished window) read as
    // a missing property.
    Property property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type = XCB_GET_PROPERTY_TYPE_ANY,
                      uint32_t maxLongs = 1 << 16);
    // Several properties of several windows in one batch.
    std::vector<Property> properties(const std::vector<std::pair<xcb_window_t, xcb_atom_t>>& requests,
                                     uint32_t maxLongs = 1 << 14);
    std::optional<uint32_t> cardinal(xcb_window_t window, const char* name);
    std::vector<uint32_t> windowList(xcb_window_t window, const char* name);
    // _NET_WM_NAME (UTF-8), else WM_NAME; absent when neither exists.
    std::optional<QString> windowTitle(xcb_window_t window);

    // The direct child of root that holds `window` (its frame under a reparenting manager).
    std::optional<xcb_window_t> topLevelOf(xcb_window_t window);
    // Root's children, bottom to top.
    std::vector<xcb_window_t> stackingBottomToTop();

    // Counts the changes of Qt's screens (added, removed, primary, geometry, dots per inch).
    quint64 qtScreenChanges() const { return qtScreenChanges_; }
    // CoordinateSpace::current, kept while Qt's screens and the primary monitor stay: it is
    // asked on every window list and Focus Dim pass. Main thread.
    const CoordinateSpace& space(const QRect& primaryMonitorPx);

    // Checks a void request; the error, if any, is swallowed and reported as false.
    bool check(xcb_void_cookie_t cookie);
    // The same without waiting: `refused` runs when the error reaches the connection (an unchecked
    // request's), and nothing runs once a later event shows the request went through.
    void onError(xcb_void_cookie_t cookie, std::function<void()> refused);
    // Sends an EWMH client message to root.
    void sendRootMessage(xcb_window_t window, xcb_atom_t type, std::array<uint32_t, 5> data);
    void flush() { xcb_flush(c_); }

    // The time of the last input event the connection saw (0 before the first).
    uint32_t lastInputTime() const { return lastInputTime_; }
    void noteInputTime(uint32_t time);

    // Event listeners see every event Qt reads, in order, before Qt does. Returning true keeps the
    // event from Qt.
    using Listener = std::function<bool(xcb_generic_event_t*)>;
    int addListener(Listener listener);
    void removeListener(int id);

    // Our own windows.
    void registerOwnWindow(xcb_window_t window, OwnWindow info);
    void unregisterOwnWindow(xcb_window_t window);
    std::optional<OwnWindow> ownWindow(xcb_window_t window) const;
    // Any of our top-level X windows (Qt's as well as registered ones).
    bool isOurs(xcb_window_t window) const;

    // Selects events on a window of another client (OR-ed with what we asked before).
    void selectClientEvents(xcb_window_t window, uint32_t mask);
    // Records that `mask` is to be selected on `window`: the whole mask to send, or 0 when
    // nothing new is asked. The caller sends the request.
    uint32_t noteClientEvents(xcb_window_t window, uint32_t mask);
    void forgetClientEvents(xcb_window_t window);

    // The server's state as the events tell it; queries read it without a round trip.
    X11ServerModel& model() { return *model_; }

    uint8_t xinputOpcode() const { return xinputOpcode_; }
    uint8_t randrEventBase() const { return randrEventBase_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void rootPropertyChanged(xcb_atom_t atom);
    // A window of the root's substructure changed (map, unmap, configure, create, destroy, reparent).
    void structureChanged();
    // The owner of a selection watched through the model changed (XCB_NONE: none now).
    void selectionOwnerChanged(xcb_atom_t selection, xcb_window_t owner);

private:
    X11Context() = default;
    bool init();

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    xcb_screen_t* screen_ = nullptr;
    int screenNumber_ = 0;
    QHash<QByteArray, xcb_atom_t> atoms_;
    QHash<xcb_atom_t, QString> atomNames_;
    uint32_t lastInputTime_ = 0;
    int nextListener_ = 1;
    std::map<int, Listener> listeners_;
    std::map<uint32_t, std::function<void()>> errorWatches_;  // by request sequence
    quint64 qtScreenChanges_ = 0;
    std::optional<CoordinateSpace> space_;
    quint64 spaceAtQtChange_ = 0;
    QRect spacePrimaryPx_;
    QHash<xcb_window_t, OwnWindow> own_;
    QHash<xcb_window_t, uint32_t> selected_;
    uint8_t xinputOpcode_ = 0;
    uint8_t randrEventBase_ = 0;
    std::unique_ptr<X11ServerModel> model_;
};

}  // namespace tw::x11
