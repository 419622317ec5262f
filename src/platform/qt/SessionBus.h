#pragma once

typedef struct _GDBusConnection GDBusConnection;

namespace tw::x11 {

// GLib's shared bus connection sends its own process SIGTERM when the bus goes away, and the
// session one is opened behind our back (GSettings' dconf backend, for the icon theme). While
// this object lives it holds that shared connection with exit-on-close off: when the bus goes,
// one line says so and the program runs on. Nothing is opened when no session bus is configured
// (no autolaunch of a bus of our own).
class SessionBus {
public:
    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool isConnected() const { return bus_ != nullptr; }

private:
    GDBusConnection* bus_ = nullptr;
    unsigned long closedHandler_ = 0;
};

}  // namespace tw::x11
