#pragma once

#include <QObject>
#include <QStringList>
#include <memory>
#include <vector>

namespace tw {

// Tells when the installed applications may have changed: a file added, removed or edited in
// one of the application folders the desktop-entry index reads, or one of them appearing. GIO's
// file monitors deliver through GLib's default main context, which Qt's event loop runs on
// Linux. The folders are the index's own, not GIO's application database, whose folders GLib
// fixes from the environment once per process.
class AppInfoMonitor : public QObject {
    Q_OBJECT
public:
    // Main thread.
    explicit AppInfoMonitor(const QStringList& folders);
    ~AppInfoMonitor() override;

Q_SIGNALS:
    void changed();

private:
    // One application folder. While it does not exist, its nearest existing ancestor is watched
    // instead, so its creation is seen at once.
    struct Watch {
        AppInfoMonitor* owner = nullptr;
        QString folder;
        QString watched;
        void* monitor = nullptr;  // GFileMonitor
        unsigned long handler = 0;
    };
    void arm(Watch& w);
    void disarm(Watch& w);
    void onEvent(Watch& w);

    std::vector<std::unique_ptr<Watch>> watches_;
};

}  // namespace tw
