#include "platform/qt/AppInfoMonitor.h"

// GLib uses "signals" as an identifier.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <QAbstractEventDispatcher>

#include "platform/common/Logging.h"

namespace tw {

AppInfoMonitor::AppInfoMonitor(const QStringList& folders)
{
    for (const QString& folder : folders) {
        GFile* file = g_file_new_for_path(folder.toLocal8Bit().constData());
        // A folder that does not exist yet is watched too: its creation is reported.
        GFileMonitor* monitor = g_file_monitor_directory(file, G_FILE_MONITOR_NONE, nullptr, nullptr);
        g_object_unref(file);
        if (!monitor)
            continue;
        const unsigned long handler = g_signal_connect(
            monitor, "changed", G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer self) {
                Q_EMIT static_cast<AppInfoMonitor*>(self)->changed();
            }),
            this);
        watches_.push_back({monitor, handler});
    }
    // Without GLib's dispatcher (QT_NO_GLIB) nothing iterates the context the signal comes through.
    const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher && !QByteArray(dispatcher->metaObject()->className()).contains("Glib"))
        Logger::get(QStringLiteral("workspace"))
            .info(QStringLiteral("the event loop does not run GLib's main context: changes of the "
                                 "installed applications are seen at the next start"));
}

AppInfoMonitor::~AppInfoMonitor()
{
    for (const Watch& w : watches_) {
        g_signal_handler_disconnect(w.monitor, w.handler);
        g_file_monitor_cancel(G_FILE_MONITOR(w.monitor));
        g_object_unref(w.monitor);
    }
}

}  // namespace tw
