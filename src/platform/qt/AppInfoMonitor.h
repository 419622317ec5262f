#pragma once

#include <QObject>

namespace tw {

// Tells when the installed applications may have changed, as GIO's application-info monitor
// sees it (entries added, removed or edited in the XDG application folders). Its signal arrives
// through GLib's default main context, which Qt's event loop runs on Linux.
class AppInfoMonitor : public QObject {
    Q_OBJECT
public:
    // Main thread.
    AppInfoMonitor();
    ~AppInfoMonitor() override;

    // Any thread. GIO reports one change until its application database is read again: call this
    // before each read of the folders.
    static void rearm();

Q_SIGNALS:
    void changed();

private:
    void* monitor_ = nullptr;  // GAppInfoMonitor
    unsigned long handler_ = 0;
};

}  // namespace tw
