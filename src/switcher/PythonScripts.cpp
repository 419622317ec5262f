// Script shortcuts: finding python3 and running a script with it.

#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>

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

QStringList shellLookupArguments()
{
    return {QStringLiteral("-l"), QStringLiteral("-c"), QStringLiteral("which python3")};
}

QString envLookupExecutable()
{
    return QStringLiteral("/usr/bin/env");
}

QStringList envLookupArguments()
{
    return {QStringLiteral("which"), QStringLiteral("python3")};
}

// One lookup command: what it prints, when that names an executable file.
std::optional<QString> pythonPathThrough(ChildProcesses& children, const QString& executable,
                                         const QStringList& arguments)
{
    // An empty path names nothing that could start.
    if (executable.isEmpty())
        return std::nullopt;
    ProcessConfig config;
    config.executable = executable;
    config.arguments = arguments;
    config.captureOutput = true;
    config.closeStdin = false;
    // A login shell runs the user's profile, which may hang: the lookup gives up at the time limit.
    const ProcessResult result = children.run(config, ShortcutStore::scriptLookupTimeout);
    if (!result.started)
        return std::nullopt;
    if (result.timedOut) {
        switcherLog().error(QStringLiteral("python3 lookup: '%1 %2' timed out after %3 s and was killed")
                                .arg(executable, arguments.join(QLatin1Char(' ')))
                                .arg(ShortcutStore::scriptLookupTimeout));
        return std::nullopt;
    }
    if (result.crashed || result.exitStatus != 0)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(result.standardOutput);
    if (decoder.hasError())
        return std::nullopt;
    const QString path = text.trimmed();
    if (path.isEmpty() || !children.isExecutableFile(path))
        return std::nullopt;
    return path;
}

// The whole search, first answer wins: $SHELL, the fallback shells, env, the fixed paths.
std::optional<QString> findPython(ChildProcesses& children)
{
    const QProcessEnvironment environment = children.processEnvironment();
    if (environment.contains(QStringLiteral("SHELL"))) {
        if (auto found =
                pythonPathThrough(children, environment.value(QStringLiteral("SHELL")), shellLookupArguments()))
            return found;
    }
    for (const QString& shell : ShortcutStore::fallbackShells())
        if (auto found = pythonPathThrough(children, shell, shellLookupArguments()))
            return found;
    if (auto found = pythonPathThrough(children, envLookupExecutable(), envLookupArguments()))
        return found;
    for (const QString& path : ShortcutStore::fixedInterpreterPaths())
        if (children.isExecutableFile(path))
            return path;
    return std::nullopt;
}

// A script's process. It is started detached, so it outlives this program; its controller only
// keeps its identity (the object itself tells a replaced run from the current one).
class DetachedScriptProcess : public ChildProcess {
public:
    // The object exists before its process does, so the termination handler can hold it.
    void setProcessIdentifier(qint64 pid) { pid_ = pid; }
    qint64 processIdentifier() const override { return pid_; }
    ProcessResult waitForExit(double) override
    {
        ProcessResult r;
        r.started = true;
        return r;
    }
    void kill() override {}

private:
    qint64 pid_ = 0;
};

// The widget an alert is attached to: the key window, when we have one.
QWidget* keyWindowWidget(Application& application)
{
    QObject* key = application.keyWindow();
    if (!key)
        return nullptr;
    if (auto* widget = qobject_cast<QWidget*>(key))
        return widget;
    if (auto* panel = qobject_cast<Panel*>(key))
        return panel->content();
    return nullptr;
}

}  // namespace

QStringList ShortcutStore::fallbackShells()
{
    return {QStringLiteral("/bin/zsh"), QStringLiteral("/bin/bash")};
}

QStringList ShortcutStore::fixedInterpreterPaths()
{
    return {QStringLiteral("/usr/local/bin/python3"), QStringLiteral("/opt/homebrew/bin/python3"),
            QStringLiteral("/usr/bin/python3"),
            QStringLiteral("/Library/Frameworks/Python.framework/Versions/Current/bin/python3")};
}

QString ShortcutStore::noInterpreterText()
{
    return QStringLiteral(
        "Tidewicket could not locate a python3 interpreter. Install Python 3 or ensure it is available in your "
        "login shell PATH.");
}

QString ShortcutStore::pythonScriptAlertTitle()
{
    return QStringLiteral("Unable to Run Python Script");
}

void ShortcutStore::runPythonScript(const QString& scriptPath, const AppShortcut& shortcut)
{
    QPointer<ShortcutStore> self(this);
    pythonInterpreter([self, scriptPath, shortcut](const std::optional<QString>& interpreter) {
        if (!self)
            return;
        if (!interpreter) {
            self->showPythonScriptError(noInterpreterText());
            return;
        }
        self->startScript(scriptPath, shortcut, *interpreter);
    });
}

void ShortcutStore::startScript(const QString& scriptPath, const AppShortcut& shortcut, const QString& interpreter)
{
    LaunchOverlayController::shared(platform_).show(QStringLiteral("Starting ") + shortcut.name + QChar(0x2026),
                                                    platform_.workspace().iconForFile(scriptPath, overlayIconSide));

    const QString folder = QFileInfo(scriptPath).absolutePath();
    ProcessConfig config;
    config.executable = interpreter;
    // One argument, never through a shell, so no character of the path has a meaning.
    config.arguments = {scriptPath};
    config.workingDirectory = folder;
    config.environment = scriptEnvironment(scriptPath);
    config.captureOutput = false;
    config.closeStdin = false;

    // The termination handler is attached before the process starts: a script that ends at once
    // still clears its records.
    auto process = std::make_shared<DetachedScriptProcess>();
    const std::variant<qint64, QString> started =
        platform_.childProcesses().spawnDetached(config, scheduleScriptCleanup(process, shortcut.id));
    if (const QString* error = std::get_if<QString>(&started)) {
        // An interpreter that cannot start (removed since it was found) is searched for again
        // next time instead of failing for the rest of the session.
        pythonInterpreterURL.reset();
        QPointer<ShortcutStore> self(this);
        const QString errorText = *error;
        platform_.dispatch().async([self, shortcut, errorText] {
            if (self)
                self->reportScriptLaunchFailure(shortcut, errorText);
        });
        return;
    }

    const qint64 pid = std::get<qint64>(started);
    process->setProcessIdentifier(pid);
    scriptProcesses.insert(shortcut.id, process);
    launchedScripts.insert(shortcut.id, ScriptProcessInfo{qint32(pid), platform_.dispatch().now()});

    QPointer<ShortcutStore> self(this);
    platform_.dispatch().after(scriptOverlayDuration, [self] {
        if (self)
            self->hideLaunchOverlay();
    });

    if (RunningAppPtr app = platform_.workspace().runningApplication(pid)) {
        app->activate(true);
        return;
    }
    platform_.dispatch().after(scriptActivationInterval, [self, pid] {
        if (self)
            self->activateScriptProcess(qint32(pid), scriptActivationAttempts);
    });
}

std::function<void(int)> ShortcutStore::scheduleScriptCleanup(const std::shared_ptr<ChildProcess>& process,
                                                              const QUuid& shortcutID)
{
    QPointer<ShortcutStore> self(this);
    Dispatch* dispatch = &platform_.dispatch();
    std::weak_ptr<ChildProcess> weakProcess = process;
    // Runs on a platform queue; only posts the clean-up to the main queue.
    return [self, dispatch, weakProcess, shortcutID](int) {
        dispatch->async([self, weakProcess, shortcutID] {
            if (!self)
                return;
            if (std::shared_ptr<ChildProcess> ended = weakProcess.lock())
                self->scriptDidTerminate(ended, shortcutID);
        });
    };
}

void ShortcutStore::scriptDidTerminate(const std::shared_ptr<ChildProcess>& process, const QUuid& shortcutID)
{
    const auto it = scriptProcesses.constFind(shortcutID);
    if (it == scriptProcesses.constEnd() || it->get() != process.get())
        return;
    scriptProcesses.remove(shortcutID);
    launchedScripts.remove(shortcutID);
}

void ShortcutStore::activateScriptProcess(qint32 pid, int attemptsLeft)
{
    const int remaining = attemptsLeft - 1;
    if (remaining < 0)
        return;
    if (RunningAppPtr app = platform_.workspace().runningApplication(pid)) {
        app->activate(true);
        return;
    }
    if (remaining == 0)
        return;
    QPointer<ShortcutStore> self(this);
    platform_.dispatch().after(scriptActivationInterval, [self, pid, remaining] {
        if (self)
            self->activateScriptProcess(pid, remaining);
    });
}

void ShortcutStore::pythonInterpreter(std::function<void(const std::optional<QString>&)> completion)
{
    if (pythonInterpreterURL) {
        completion(pythonInterpreterURL);
        return;
    }
    interpreterWaiters_.append(std::move(completion));
    if (interpreterWaiters_.size() > 1)
        return;  // the search in flight answers this one too
    QPointer<ShortcutStore> self(this);
    Dispatch& dispatch = platform_.dispatch();
    ChildProcesses& children = platform_.childProcesses();
    // The search touches only the platform's child processes; it comes back to the store weakly.
    dispatch.globalQueue(QualityOfService::UserInitiated).async([self, &dispatch, &children] {
        const std::optional<QString> found = findPython(children);
        dispatch.async([self, found] {
            if (!self)
                return;
            self->pythonInterpreterURL = found;
            const auto waiters = std::exchange(self->interpreterWaiters_, {});
            for (const auto& waiter : waiters)
                waiter(found);
        });
    });
}

std::optional<QString> ShortcutStore::locatePythonInterpreter() const
{
    return findPython(platform_.childProcesses());
}

std::optional<QString> ShortcutStore::pythonPathViaShell(const QString& shellPath) const
{
    return pythonPathVia(shellPath, shellLookupArguments());
}

std::optional<QString> ShortcutStore::pythonPathViaEnv() const
{
    return pythonPathVia(envLookupExecutable(), envLookupArguments());
}

std::optional<QString> ShortcutStore::pythonPathVia(const QString& executable, const QStringList& arguments) const
{
    return pythonPathThrough(platform_.childProcesses(), executable, arguments);
}

QProcessEnvironment ShortcutStore::scriptEnvironment(const QString& scriptPath) const
{
    QProcessEnvironment environment = platform_.childProcesses().processEnvironment();
    environment.insert(QStringLiteral("PWD"), QFileInfo(scriptPath).absolutePath());
    return environment;
}

void ShortcutStore::reportScriptLaunchFailure(const AppShortcut& shortcut, const QString& errorText)
{
    hideLaunchOverlay();
    showPythonScriptError(QStringLiteral("Failed to launch ") + shortcut.name + QStringLiteral(": ") + errorText);
}

void ShortcutStore::showPythonScriptError(const QString& informativeText)
{
    AlertConfig config;
    config.title = pythonScriptAlertTitle();
    config.informativeText = informativeText;
    config.style = AlertConfig::Style::Warning;
    config.buttons = {QStringLiteral("OK")};
    platform_.dialogs().alert(config, keyWindowWidget(platform_.application()), [](int) {});
}

}  // namespace tw
