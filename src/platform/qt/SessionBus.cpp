#include "platform/qt/SessionBus.h"

// Before Qt's headers, whose "signals" keyword GIO uses as a name.
#include <gio/gio.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QString>

#include "platform/common/Logging.h"

namespace tw::x11 {

namespace {

// As GLib finds the session bus, short of starting one.
bool sessionBusConfigured()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return false;
    struct stat st {};
    return ::stat((runtime + "/bus").constData(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

SessionBus::SessionBus()
{
    if (!sessionBusConfigured())
        return;
    GError* error = nullptr;
    // The one shared connection: whoever opens it first, later users get this object.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        Logger::get(QStringLiteral("app"))
            .info(QStringLiteral("no session bus: %1").arg(QString::fromUtf8(error ? error->message : "")));
        if (error)
            g_error_free(error);
        return;
    }
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    bus_ = bus;
    closedHandler_ =
        g_signal_connect(bus, "closed", G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer) {
                             Logger::get(QStringLiteral("app"))
                                 .info(QStringLiteral("the session bus has gone; Tidewicket keeps running without it"));
                         }),
                         nullptr);
}

SessionBus::~SessionBus()
{
    if (!bus_)
        return;
    g_signal_handler_disconnect(bus_, closedHandler_);
    g_object_unref(bus_);
}

}  // namespace tw::x11
