// Opening applications and URLs through GIO, and the icons and locations of desktop entries.
#include "X11Workspace.h"

// GLib uses "signals" as an identifier.
#pragma push_macro("signals")
#undef signals
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QUrl>

#include "platform/common/DesktopEntries.h"
#include "platform/common/Logging.h"

namespace tw::x11 {

namespace {

const Logger& log()
{
    return Logger::get(QStringLiteral("workspace"));
}

QString pathFromUrl(const QString& url)
{
    if (url.startsWith(QLatin1String("file:")))
        return QUrl(url).toLocalFile();
    return url;
}

}  // namespace

std::optional<QString> X11Workspace::urlForApplication(const QString& bundleIdentifier) const
{
    if (auto entry = index_.current()->entryForId(bundleIdentifier))
        return entry->path;
    return std::nullopt;
}

QImage X11Workspace::appIcon(const X11RunningApp& app, int side) const
{
    const auto info = app.info();
    if (info.bundleURL)
        return icons_->iconForFile(*info.bundleURL, side);
    if (info.iconName) {
        QImage img = icons_->loadIcon(*info.iconName, side);
        if (!img.isNull())
            return img;
    }
    return icons_->genericIcon(side);
}

QImage X11Workspace::iconForFile(const QString& path, int side) const
{
    return icons_->iconForFile(pathFromUrl(path), side);
}

// A new launch is placed and focused by the window manager, whatever `activates` says (openbox
// focuses new windows); an application already running from the entry is not started again, and
// is activated only when asked.
void X11Workspace::openApplication(const QString& url, bool activates, OpenCompletion completion)
{
    const QString path = pathFromUrl(url);
    if (auto running = runningFromEntry(path)) {
        if (activates)
            activateApp(running->processIdentifier(), false);
        dispatch_.globalQueue(QualityOfService::UserInitiated).async([running, completion] {
            if (completion)
                completion(running, std::nullopt);
        });
        return;
    }
    dispatch_.globalQueue(QualityOfService::UserInitiated).async([this, path, completion] {
        auto fail = [&](const QString& message) {
            log().error(QStringLiteral("cannot open %1: %2").arg(path, message));
            if (completion)
                completion(nullptr, OpenError{message});
        };
        if (!path.endsWith(QLatin1String(".desktop")) || !QFileInfo(path).isFile())
            return fail(QStringLiteral("not a desktop entry"));
        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(QFile::encodeName(path).constData());
        if (!info)
            return fail(QStringLiteral("the desktop entry cannot be read or its program is missing"));
        // The program by the shell's quoting rules, as the launch reads it: GIO's own executable
        // stops at the first space of a quoted path. A copy, as the info owns the string.
        const char* exec = g_app_info_get_commandline(G_APP_INFO(info));
        const QByteArray program = execProgram(QString::fromUtf8(exec ? exec : "")).toUtf8();
        gchar* found = program.isEmpty() ? nullptr : g_find_program_in_path(program.constData());
        if (!found) {
            g_object_unref(info);
            return fail(QStringLiteral("the program \"%1\" is missing").arg(QString::fromUtf8(program)));
        }
        g_free(found);
        GPid pid = 0;
        GError* error = nullptr;
        GAppLaunchContext* context = g_app_launch_context_new();
        const gboolean ok = g_desktop_app_info_launch_uris_as_manager(
            info, nullptr, context, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
            [](GDesktopAppInfo*, GPid childPid, gpointer out) { *static_cast<GPid*>(out) = childPid; }, &pid, &error);
        g_object_unref(context);
        g_object_unref(info);
        if (!ok) {
            const QString message = error ? QString::fromUtf8(error->message) : QStringLiteral("launch failed");
            if (error)
                g_error_free(error);
            return fail(message);
        }
        // The app record is made on the main thread; the completion then runs back here.
        dispatch_.async([this, pid, path, completion] {
            auto app = appFor(pid);
            if (app) {
                auto info = app->info();
                if (!info.bundleIdentifier) {
                    info.bundleIdentifier = entries_.desktopIdForPath(path);
                    info.bundleURL = path;
                    if (auto entry = entries_.read(path)) {
                        info.localizedName = entry->displayName ? entry->displayName : entry->name;
                        info.iconName = entry->iconName;
                    }
                    info.policy = ActivationPolicy::Regular;
                    app->setInfo(info);
                }
                Q_EMIT didLaunchApplication(app);
            }
            dispatch_.globalQueue(QualityOfService::UserInitiated).async([app, completion, pid] {
                if (!completion)
                    return;
                if (app)
                    completion(app, std::nullopt);
                else
                    completion(nullptr, OpenError{QStringLiteral("the process %1 ended at once").arg(pid)});
            });
        });
    });
}

std::shared_ptr<X11RunningApp> X11Workspace::runningFromEntry(const QString& path) const
{
    if (!path.endsWith(QLatin1String(".desktop")))
        return nullptr;
    const QString clean = QDir::cleanPath(path);
    const QString id = entries_.desktopIdForPath(clean);
    QMutexLocker lock(&appsMutex_);
    for (const auto& app : std::as_const(apps_)) {
        if (app->isTerminated())
            continue;
        const auto info = app->info();
        if ((info.bundleURL && QDir::cleanPath(*info.bundleURL) == clean) || info.bundleIdentifier == id)
            return app;
    }
    return nullptr;
}

void X11Workspace::openURL(const QString& url)
{
    dispatch_.globalQueue(QualityOfService::UserInitiated).async([url] {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(url.toUtf8().constData(), nullptr, &error)) {
            log().error(
                QStringLiteral("cannot open %1: %2").arg(url, error ? QString::fromUtf8(error->message) : QString()));
            if (error)
                g_error_free(error);
        }
    });
}
}  // namespace tw::x11
