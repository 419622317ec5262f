#pragma once

#include <QObject>
#include <QStringList>
#include <vector>

namespace tw {

// Tells when the installed applications may have changed: a file added, removed or edited in
// one of the application folders the desktop-entry index reads (also a folder that appears
// later). GIO's file monitors deliver through GLib's default main context, which Qt's event loop
// runs on Linux. The folders are the index's own, not GIO's application database, whose folders
// GLib fixes from the environment once per process.
class AppInfoMonitor : public QObject {
    Q_OBJECT
public:
    // Main thread.
    explicit AppInfoMonitor(const QStringList& folders);
    ~AppInfoMonitor() override;

Q_SIGNALS:
    void changed();

private:
    struct Watch {
        void* monitor = nullptr;  // GFileMonitor
        unsigned long handler = 0;
    };
    std::vector<Watch> watches_;
};

}  // namespace tw
