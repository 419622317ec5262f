// Scripted child processes and downloads, dialogs, the tray and the updater of the simulated desktop.

#include <QFile>
#include <QFileInfo>
#include <QWidget>
#include <cmath>

#include "platform/sim/SimInternal.h"

namespace tw::sim::detail {

namespace {

const QString kAutomaticChecksKey = QStringLiteral("tidewicket.updater.automaticallyChecks");

class SimChildProcess : public ChildProcess {
public:
    SimChildProcess(GuardPtr guard, std::shared_ptr<ProcessRec> rec) : guard_(std::move(guard)), rec_(std::move(rec)) {}
    qint64 processIdentifier() const override { return rec_->pid; }

    // The wait takes the rest of the scripted duration (or the time limit) on the virtual clock;
    // nothing on the main queue runs meanwhile, as the main thread is blocked.
    ProcessResult waitForExit(double timeoutSeconds) override
    {
        State* s = guard_->s;
        if (s && !hasExited()) {
            const double remaining =
                std::max(0.0, rec_->script.duration - (s->dispatch.monotonicNow() - rec_->started));
            if (timeoutSeconds >= 0 && timeoutSeconds < remaining) {
                s->dispatch.skip(timeoutSeconds);
                s->finishProcess(rec_, -1, /*timedOut=*/true);
            } else {
                s->dispatch.skip(remaining);
                s->finishProcess(rec_, rec_->script.exitStatus);
            }
        }
        std::lock_guard lock(rec_->mutex);
        ProcessResult r;
        r.started = true;
        r.exitStatus = rec_->exitStatus;
        r.crashed = rec_->killed;
        r.timedOut = rec_->timedOut;
        if (rec_->config.captureOutput && !rec_->killed) {
            r.standardOutput = rec_->script.standardOutput;
            r.standardError = rec_->script.standardError;
        }
        return r;
    }

    void kill() override
    {
        if (State* s = guard_->s)
            s->finishProcess(rec_, -1, /*timedOut=*/false, /*killed=*/true);
    }

private:
    bool hasExited() const
    {
        std::lock_guard lock(rec_->mutex);
        return rec_->exited;
    }

    GuardPtr guard_;
    std::shared_ptr<ProcessRec> rec_;
};

class SimDownloadTask : public DownloadTask {
public:
    void cancel() override { *cancelled = true; }
    std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
};

const QString kNoConnection = QStringLiteral("Could not connect to the server.");
const QString kCancelled = QStringLiteral("cancelled");

}  // namespace

void State::finishProcess(const std::shared_ptr<ProcessRec>& rec, int status, bool timedOut, bool killed)
{
    std::vector<std::function<void(int)>> watchers;
    {
        std::lock_guard lock(rec->mutex);
        if (rec->exited)
            return;
        rec->exited = true;
        rec->exitStatus = status;
        rec->timedOut = timedOut;
        rec->killed = killed || timedOut;
        watchers = std::move(rec->watchers);
        rec->watchers.clear();
    }
    for (auto& w : watchers)
        dispatch.globalQueue(QualityOfService::Utility).async([w, status] { w(status); });
}

// ---------------------------------------------------------------- child processes

std::variant<std::unique_ptr<ChildProcess>, QString> SimChildProcesses::launch(const ProcessConfig& config)
{
    s_.launched.append(config);
    auto it = s_.scripts.find(config.executable);
    if (it == s_.scripts.end())
        return QStringLiteral("No such file or directory");
    if (it->failsToStart)
        return it->startError;
    ScriptedProcess script = *it;
    if (script.onRun)
        script.onRun(config);
    auto rec = std::make_shared<ProcessRec>();
    rec->pid = s_.nextChildPid++;
    rec->config = config;
    rec->script = script;
    rec->started = s_.dispatch.monotonicNow();
    s_.processes[rec->pid] = rec;
    // It ends by itself after its duration, whether or not anyone waits for it.
    State* s = &s_;
    s_.dispatch.after(rec->script.duration, [s, rec] { s->finishProcess(rec, rec->script.exitStatus); });
    return std::unique_ptr<ChildProcess>(std::make_unique<SimChildProcess>(s_.guard, rec));
}

// A detached process ends after its scripted duration, or earlier when the test finishes it.
std::variant<qint64, QString> SimChildProcesses::spawnDetached(const ProcessConfig& config,
                                                               std::function<void(int)> onExit)
{
    auto launched = launch(config);
    if (auto* error = std::get_if<QString>(&launched))
        return *error;
    const qint64 pid = std::get<std::unique_ptr<ChildProcess>>(launched)->processIdentifier();
    ProcessRec& rec = *s_.processes[pid];
    std::lock_guard lock(rec.mutex);
    rec.detached = true;
    if (onExit)
        rec.watchers.push_back(std::move(onExit));
    return pid;
}

bool SimChildProcesses::watchExit(qint64 pid, std::function<void(int exitStatus)> onExit)
{
    auto it = s_.processes.find(pid);
    if (it == s_.processes.end() || !onExit)
        return false;
    auto rec = it->second;
    std::unique_lock lock(rec->mutex);
    if (rec->exited) {
        const int status = rec->exitStatus;
        lock.unlock();
        s_.dispatch.globalQueue(QualityOfService::Utility).async([onExit, status] { onExit(status); });
    } else {
        rec->watchers.push_back(std::move(onExit));
    }
    return true;
}

QProcessEnvironment SimChildProcesses::processEnvironment() const
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), s_.home);
    env.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/bash"));
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    return env;
}

bool SimChildProcesses::isExecutableFile(const QString& path) const
{
    if (auto it = s_.scripts.find(path); it != s_.scripts.end() && !it->failsToStart)
        return true;
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

QString SimChildProcesses::homeDirectory() const
{
    return s_.home;
}

// ---------------------------------------------------------------- downloads

std::shared_ptr<DownloadTask> SimDownloads::download(const QUrl& url, std::function<void(double)> progress,
                                                     std::function<void(const DownloadResult&)> completion)
{
    s_.requested.append(url);
    auto task = std::make_shared<SimDownloadTask>();
    auto cancelled = task->cancelled;
    const bool scripted = s_.downloadScripts.contains(url);
    const ScriptedDownload script = s_.downloadScripts.value(url);
    if (scripted && progress) {
        for (double p : script.progress)
            s_.dispatch.postBackground([cancelled, progress, p] {
                if (!*cancelled)
                    progress(p);
            });
    }
    const QString file = s_.root + QStringLiteral("/downloads/download-%1.tmp").arg(++s_.downloadCounter);
    s_.dispatch.postBackground([cancelled, scripted, script, file, completion = std::move(completion)] {
        DownloadResult r;
        if (*cancelled) {
            r.error = kCancelled;
        } else if (!scripted) {
            r.error = kNoConnection;
        } else if (script.error) {
            r.error = script.error;
        } else {
            QFile out(file);
            if (out.open(QIODevice::WriteOnly) && out.write(script.body) == script.body.size()) {
                out.close();
                r.temporaryFile = file;
                r.httpStatus = script.httpStatus;
            } else {
                r.error = QStringLiteral("The file could not be written.");
            }
        }
        if (completion)
            completion(r);
        if (r.temporaryFile)
            QFile::remove(*r.temporaryFile);
    });
    return task;
}

std::shared_ptr<DownloadTask> SimDownloads::fetch(
    const QUrl& url, qint64 maxBytes,
    std::function<void(int httpStatus, QByteArray body, std::optional<QString> error)> completion)
{
    s_.requested.append(url);
    auto task = std::make_shared<SimDownloadTask>();
    auto cancelled = task->cancelled;
    const bool scripted = s_.downloadScripts.contains(url);
    const ScriptedDownload script = s_.downloadScripts.value(url);
    s_.post([cancelled, scripted, script, maxBytes, completion = std::move(completion)] {
        if (!completion)
            return;
        if (*cancelled)
            completion(0, {}, kCancelled);
        else if (!scripted)
            completion(0, {}, kNoConnection);
        else if (script.error)
            completion(0, {}, script.error);
        else if (script.body.size() > maxBytes)
            completion(script.httpStatus, {}, tooLargeError(maxBytes));
        else
            completion(script.httpStatus, script.body, std::nullopt);
    });
    return task;
}

// ---------------------------------------------------------------- dialogs

void SimDialogs::alert(const AlertConfig& config, QWidget*, std::function<void(int button)> completion)
{
    s_.alerts.append(config);
    int answer = 0;
    if (!s_.alertAnswers.empty()) {
        answer = s_.alertAnswers.front();
        s_.alertAnswers.pop_front();
    }
    s_.post([completion = std::move(completion), answer] {
        if (completion)
            completion(answer);
    });
}

void SimDialogs::openPanel(const OpenPanelConfig& config, QWidget* window,
                           std::function<void(QStringList paths)> completion)
{
    QStringList paths = runOpenPanel(config, window);
    s_.post([completion = std::move(completion), paths] {
        if (completion)
            completion(paths);
    });
}

QStringList SimDialogs::runOpenPanel(const OpenPanelConfig& config, QWidget*)
{
    s_.openPanels.append(config);
    if (s_.openPanelAnswers.empty())
        return {};
    QStringList paths = s_.openPanelAnswers.front();
    s_.openPanelAnswers.pop_front();
    return paths;
}

// ---------------------------------------------------------------- tray

SimTray::~SimTray() = default;

void SimTray::setMenu(const QList<MenuItem>& items)
{
    s_.menu = items;
}

void SimTray::noteLabel()
{
    if (s_.labelShown || !s_.trayAvailable)
        return;
    s_.labelShown = true;
    s_.post([this] { Q_EMIT labelShown(); });
}

void SimTray::setLabelImage(const QImage& image)
{
    s_.labelImage = image;
    s_.labelText.clear();
    noteLabel();
}

void SimTray::setLabelText(const QString& text)
{
    s_.labelText = text;
    s_.labelImage = QImage();
    noteLabel();
}

bool SimTray::isAvailable() const
{
    return s_.trayAvailable;
}

void SimTray::setSettingsWindowFactory(std::function<QWidget*()> factory)
{
    s_.settingsFactory = std::move(factory);
}

// Made once, kept for the process; it joins the stacking as our window but is never shown on a
// real screen.
void SimTray::openSettingsWindow()
{
    if (!s_.settingsWidget) {
        if (!s_.settingsFactory)
            return;
        s_.settingsWidget = s_.settingsFactory();
        if (!s_.settingsWidget)
            return;
    }
    ++s_.settingsOpens;
    s_.ensureSettingsWindowRecord();
    if (s_.frontPid == s_.ourPid && !s_.keyPanel)
        s_.setSettingsKey(true);
}

QWidget* SimTray::settingsWindow() const
{
    return s_.settingsWidget.data();
}

// The simulated window has no title bar: its client fills the frame.
std::optional<Rect> SimTray::settingsWindowFrame() const
{
    const WindowRec* w = s_.settingsWindowNumber ? s_.window(s_.settingsWindowNumber) : nullptr;
    if (!w || !s_.settingsWidget)
        return std::nullopt;
    return s_.toScreenCoordinates(w->frame);
}

std::optional<Rect> SimTray::settingsWindowContentRect() const
{
    return settingsWindowFrame();
}

// The record and the widget move together.
void SimTray::setSettingsWindowFrame(const Rect& frame)
{
    WindowRec* w = s_.settingsWindowNumber ? s_.window(s_.settingsWindowNumber) : nullptr;
    if (!w || !s_.settingsWidget)
        return;
    w->frame = s_.toWindowCoordinates(frame);
    s_.settingsWidget->setGeometry(QRect(int(std::lround(w->frame.x)), int(std::lround(w->frame.y)),
                                         int(std::lround(frame.width)), int(std::lround(frame.height))));
}

// ---------------------------------------------------------------- updater

void SimUpdater::start(FeedParameters feedParameters)
{
    s_.updaterStarted = true;
    s_.feedParameters = std::move(feedParameters);
}

bool SimUpdater::automaticallyChecksForUpdates() const
{
    return s_.userDefaults->boolValue(kAutomaticChecksKey).value_or(false);
}

void SimUpdater::setAutomaticallyChecksForUpdates(bool on)
{
    s_.userDefaults->set(kAutomaticChecksKey, on);
}

bool SimUpdater::canCheckForUpdates() const
{
    return s_.updaterCanCheck;
}

void SimUpdater::checkForUpdates()
{
    if (!s_.updaterCanCheck)
        return;
    ++s_.updateChecks;
    if (s_.feedParameters)
        (void)s_.feedParameters();
}

}  // namespace tw::sim::detail
