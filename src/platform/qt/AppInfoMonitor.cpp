#include "platform/qt/AppInfoMonitor.h"

// GLib uses "signals" as an identifier.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFileInfo>

#include "platform/common/Logging.h"

namespace tw {

namespace {

QString nearestExisting(QString path)
{
    while (!QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            return {};
        path = parent;
    }
    return path;
}

}  // namespace

AppInfoMonitor::AppInfoMonitor(const QStringList& folders)
{
    for (const QString& folder : folders) {
        auto w = std::make_unique<Watch>();
        w->owner = this;
        w->folder = QDir::cleanPath(folder);
        arm(*w);
        watches_.push_back(std::move(w));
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
    for (const auto& w : watches_)
        disarm(*w);
}

void AppInfoMonitor::arm(Watch& w)
{
    w.watched = nearestExisting(w.folder);
    if (w.watched.isEmpty())
        return;
    GFile* file = g_file_new_for_path(QFile::encodeName(w.watched).constData());
    GFileMonitor* monitor = g_file_monitor_directory(file, G_FILE_MONITOR_NONE, nullptr, nullptr);
    g_object_unref(file);
    if (!monitor)
        return;
    w.monitor = monitor;
    w.handler = g_signal_connect(monitor, "changed",
                                 G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer watch) {
                                     auto* self = static_cast<Watch*>(watch);
                                     self->owner->onEvent(*self);
                                 }),
                                 &w);
}

void AppInfoMonitor::disarm(Watch& w)
{
    if (!w.monitor)
        return;
    g_signal_handler_disconnect(w.monitor, w.handler);
    g_file_monitor_cancel(G_FILE_MONITOR(w.monitor));
    g_object_unref(w.monitor);
    w.monitor = nullptr;
    w.handler = 0;
}

void AppInfoMonitor::onEvent(Watch& w)
{
    // Something changed in the folder itself, or in an ancestor while the folder is missing: only
    // the folder's appearing or going away moves the watch and counts.
    const bool watchingFolder = w.watched == w.folder;
    if (watchingFolder && QFileInfo(w.folder).isDir()) {
        Q_EMIT changed();
        return;
    }
    if (nearestExisting(w.folder) == w.watched)
        return;
    disarm(w);
    arm(w);
    Q_EMIT changed();
}

}  // namespace tw
