#include "platform/qt/AppInfoMonitor.h"

// GLib uses "signals" as an identifier.
#pragma push_macro("signals")
#undef signals
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <QAbstractEventDispatcher>

#include "platform/common/Logging.h"

namespace tw {

AppInfoMonitor::AppInfoMonitor()
{
    GAppInfoMonitor* monitor = g_app_info_monitor_get();
    monitor_ = monitor;
    handler_ = g_signal_connect(monitor, "changed", G_CALLBACK(+[](GAppInfoMonitor*, gpointer self) {
                                    Q_EMIT static_cast<AppInfoMonitor*>(self)->changed();
                                }),
                                this);
    // Without GLib's dispatcher (QT_NO_GLIB) nothing iterates the context the signal comes through.
    const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher && !QByteArray(dispatcher->metaObject()->className()).contains("Glib"))
        Logger::get(QStringLiteral("workspace"))
            .info(QStringLiteral("the event loop does not run GLib's main context: changes of the "
                                 "installed applications are seen at the next start"));
}

AppInfoMonitor::~AppInfoMonitor()
{
    if (monitor_) {
        g_signal_handler_disconnect(monitor_, handler_);
        g_object_unref(monitor_);
    }
}

void AppInfoMonitor::rearm()
{
    // Any lookup sets GIO's folders up again, and with them its file monitors; this id names nothing.
    if (GDesktopAppInfo* none = g_desktop_app_info_new("org.tidewicket.Tidewicket.rearm.desktop"))
        g_object_unref(none);
}

}  // namespace tw
