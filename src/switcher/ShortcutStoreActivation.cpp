// Bringing applications forward and launching them behind the launch overlay.

#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include "platform/common/Logging.h"
#include "switcher/LaunchOverlayController.h"
#include "switcher/ShortcutStore.h"

namespace tw {

namespace {

const Logger& switcherLog()
{
    return Logger::get(QStringLiteral("switcher"));
}

constexpr int overlayIconSide = 128;

QString ellipsized(const QString& prefix, const QString& name)
{
    return prefix + name + QChar(0x2026);
}

// The first running instance with the regular activation policy; others count as not running.
RunningAppPtr firstRegularInstance(Workspace& workspace, const std::optional<QString>& bundleIdentifier)
{
    if (!bundleIdentifier)
        return nullptr;
    for (const RunningAppPtr& app : workspace.runningApplications(*bundleIdentifier))
        if (app->activationPolicy() == ActivationPolicy::Regular)
            return app;
    return nullptr;
}

// A bounds entry that is a map of numbers; absent when the entry is missing or not such a map.
std::optional<QVariantMap> numericBounds(const WindowDict& window)
{
    const QVariant v = window.values().value(QLatin1String(WindowKey::Bounds));
    if (v.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = v.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        switch (it.value().typeId()) {
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Double:
            case QMetaType::Float:
                break;
            default:
                return std::nullopt;
        }
    }
    return map;
}

}  // namespace

void ShortcutStore::activate(const AppShortcut& shortcut)
{
    Workspace& workspace = platform_.workspace();
    if (RunningAppPtr running = firstRegularInstance(workspace, shortcut.bundleIdentifier)) {
        switcherLog().info(QStringLiteral("activate: '%1' via running instance").arg(shortcut.name));
        running->activate(true);
        return;
    }

    const std::optional<ResolvedBookmark> resolved = Bookmarks::resolve(shortcut.appBookmarkData);
    if (!resolved) {
        switcherLog().error(QStringLiteral("activate: '%1' FAILED — bookmark did not resolve and app is not running. "
                                           "Falling back to bundle id lookup.")
                                .arg(shortcut.name));
        if (!shortcut.bundleIdentifier)
            return;
        const std::optional<QString> url = workspace.urlForApplication(*shortcut.bundleIdentifier);
        if (!url)
            return;
        workspace.openApplication(*url, true, [](RunningAppPtr, std::optional<OpenError>) {});
        return;
    }

    const QString path = resolved->path;
    Bookmarks::startAccessing(path);
    if (QFileInfo(path).suffix().toLower() == QLatin1String("py")) {
        const auto record = launchedScripts.constFind(shortcut.id);
        RunningAppPtr scriptApp;
        if (record != launchedScripts.constEnd())
            scriptApp = workspace.runningApplication(record->pid);
        if (scriptApp && !scriptApp->isTerminated()) {
            scriptApp->activate(true);
        } else {
            if (record != launchedScripts.constEnd()) {
                launchedScripts.remove(shortcut.id);
                scriptProcesses.remove(shortcut.id);
            }
            runPythonScript(path, shortcut);
        }
        Bookmarks::stopAccessing(path);
        return;
    }

    LaunchOverlayController::shared(platform_).show(ellipsized(QStringLiteral("Launching "), shortcut.name),
                                                    workspace.iconForFile(path, overlayIconSide));
    QPointer<ShortcutStore> self(this);
    Dispatch* dispatch = &platform_.dispatch();
    workspace.openApplication(path, true,
                              [self, dispatch, shortcut](RunningAppPtr app, std::optional<OpenError> error) {
                                  dispatch->async([self, app, error, shortcut] {
                                      if (self)
                                          self->handleShortcutLaunch(app, error, shortcut);
                                  });
                              });
    Bookmarks::stopAccessing(path);
}

void ShortcutStore::activateDiscoveredApp(const DiscoveredApp& app)
{
    Workspace& workspace = platform_.workspace();
    if (RunningAppPtr running = firstRegularInstance(workspace, app.bundleIdentifier)) {
        running->activate(true);
        return;
    }
    LaunchOverlayController::shared(platform_).show(ellipsized(QStringLiteral("Launching "), app.name),
                                                    workspace.iconForFile(app.url, overlayIconSide));
    QPointer<ShortcutStore> self(this);
    Dispatch* dispatch = &platform_.dispatch();
    workspace.openApplication(app.url, true,
                              [self, dispatch, app](RunningAppPtr launched, std::optional<OpenError> error) {
                                  dispatch->async([self, launched, error, app] {
                                      if (self)
                                          self->handleDiscoveredLaunch(launched, error, app);
                                  });
                              });
}

void ShortcutStore::handleShortcutLaunch(RunningAppPtr app, std::optional<OpenError> error, const AppShortcut& shortcut)
{
    handleLaunch(std::move(app), error, shortcut.name, shortcut.bundleIdentifier);
}

void ShortcutStore::handleDiscoveredLaunch(RunningAppPtr app, std::optional<OpenError> error,
                                           const DiscoveredApp& discovered)
{
    handleLaunch(std::move(app), error, discovered.name, discovered.bundleIdentifier);
}

void ShortcutStore::handleLaunch(RunningAppPtr app, const std::optional<OpenError>& error, const QString& name,
                                 const std::optional<QString>& bundleIdentifier)
{
    // With an error and no application nothing was started: no window will come, so waiting for
    // one would only keep the overlay up for nothing.
    if (error && !app) {
        switcherLog().error(QStringLiteral("activate: '%1' FAILED to open: %2").arg(name, error->message));
        hideLaunchOverlay();
        return;
    }

    showStartingStatus(name);

    auto watch = std::make_shared<LaunchWatch>();
    watch->bundleIdentifier = bundleIdentifier;
    if (app) {
        watch->processIdentifier = qint32(app->processIdentifier());
        watch->entryIdentifier = bundleIdentifier ? bundleIdentifier : app->bundleIdentifier();
    } else {
        watch->entryIdentifier = bundleIdentifier;
    }
    QPointer<ShortcutStore> self(this);
    watch->finishedLaunching = [self] {
        if (self)
            self->performOnMain(&ShortcutStore::showOpeningWindowStatus);
    };
    watch->done = [self] {
        if (self)
            self->performOnMain(&ShortcutStore::hideLaunchOverlay);
    };
    watch->deadline = platform_.dispatch().monotonicNow() + launchDeadline;
    runLaunchCheck(watch);
}

void ShortcutStore::pollLaunch(std::shared_ptr<LaunchWatch> watch)
{
    runLaunchCheck(watch);
}

void ShortcutStore::runLaunchCheck(const std::shared_ptr<LaunchWatch>& watch)
{
    Workspace& workspace = platform_.workspace();
    RunningAppPtr app;
    qint32 pid = 0;
    bool found = false;
    if (watch->bundleIdentifier) {
        const QList<RunningAppPtr> apps = workspace.runningApplications(*watch->bundleIdentifier);
        if (!apps.isEmpty()) {
            app = apps.first();
            pid = qint32(app->processIdentifier());
            found = true;
        }
    }
    if (!found && watch->processIdentifier) {
        pid = *watch->processIdentifier;
        app = workspace.runningApplication(pid);
        found = true;
    }

    if (!watch->openingWindow && app && app->isFinishedLaunching()) {
        watch->openingWindow = true;
        if (watch->finishedLaunching)
            watch->finishedLaunching();
    }

    if (found && pid > 0 && processHasWindow(pid, watch->entryIdentifier)) {
        watch->done();
        return;
    }
    if (platform_.dispatch().monotonicNow() < watch->deadline) {
        QPointer<ShortcutStore> self(this);
        platform_.dispatch().after(watch->interval, [self, watch] {
            if (self)
                self->pollLaunch(watch);
        });
        return;
    }
    watch->done();
}

bool ShortcutStore::processHasWindow(qint32 pid, const std::optional<QString>& entryIdentifier) const
{
    const std::optional<WindowList> list =
        platform_.windowServer().windowList(WindowListOption::OnScreenOnly | WindowListOption::ExcludeDesktopElements);
    if (!list || list->isEmpty())
        return false;

    // Owners other than the process itself, by whether they carry the entry's identifier.
    QHash<qint32, bool> ownerMatches;
    auto belongs = [&](qint32 owner) {
        if (owner == pid)
            return true;
        if (!entryIdentifier)
            return false;
        auto it = ownerMatches.constFind(owner);
        if (it != ownerMatches.constEnd())
            return *it;
        const RunningAppPtr app = platform_.workspace().runningApplication(owner);
        const bool matches = app && app->bundleIdentifier() == entryIdentifier;
        ownerMatches.insert(owner, matches);
        return matches;
    };

    for (const WindowDict& window : *list) {
        const std::optional<qint32> owner = window.ownerPID();
        if (!owner || !belongs(*owner))
            continue;
        const std::optional<QVariantMap> bounds = numericBounds(window);
        if (!bounds)
            return true;
        if (bounds->isEmpty())
            continue;
        const auto height = bounds->constFind(QStringLiteral("Height"));
        if (height == bounds->constEnd())
            continue;
        const auto width = bounds->constFind(QStringLiteral("Width"));
        const bool wide = width != bounds->constEnd() && width->toDouble() > 1.0;
        if (wide && height->toDouble() > 1.0)
            return true;
    }
    return false;
}

void ShortcutStore::showStartingStatus(const QString& name)
{
    LaunchOverlayController& overlay = LaunchOverlayController::shared(platform_);
    if (overlay.window() && overlay.window()->isVisible())
        overlay.model().setMessage(ellipsized(QStringLiteral("Starting "), name));
}

void ShortcutStore::showOpeningWindowStatus()
{
    LaunchOverlayController& overlay = LaunchOverlayController::shared(platform_);
    if (overlay.window() && overlay.window()->isVisible())
        overlay.model().setMessage(QStringLiteral("Opening window") + QChar(0x2026));
}

void ShortcutStore::hideLaunchOverlay()
{
    LaunchOverlayController::shared(platform_).hide();
}

void ShortcutStore::performOnMain(void (ShortcutStore::*action)())
{
    QPointer<ShortcutStore> self(this);
    platform_.dispatch().async([self, action] {
        if (self)
            (self.data()->*action)();
    });
}

}  // namespace tw
