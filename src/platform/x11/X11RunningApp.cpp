// A running application as the other services see it; the workspace keeps its facts.
#include <QMutexLocker>

#include "X11Workspace.h"

namespace tw::x11 {

X11RunningApp::X11RunningApp(X11Workspace* workspace, qint64 pid, quint64 startTicks, QDateTime launchDate)
    : workspace_(workspace),
      pid_(pid),
      startTicks_(startTicks),
      identity_(quint64(pid) ^ (startTicks << 23)),
      launchDate_(std::move(launchDate))
{
}

std::optional<QString> X11RunningApp::bundleIdentifier() const
{
    QMutexLocker lock(&mutex_);
    return info_.bundleIdentifier;
}

std::optional<QString> X11RunningApp::localizedName() const
{
    QMutexLocker lock(&mutex_);
    return info_.localizedName;
}

std::optional<QString> X11RunningApp::bundleURL() const
{
    QMutexLocker lock(&mutex_);
    return info_.bundleURL;
}

ActivationPolicy X11RunningApp::activationPolicy() const
{
    QMutexLocker lock(&mutex_);
    return info_.policy;
}

void X11RunningApp::setInfo(const Info& info)
{
    bool renamed;
    {
        QMutexLocker lock(&mutex_);
        renamed = info_.localizedName != info.localizedName;
        info_ = info;
        if (info.finishedLaunching)
            finished_ = true;
    }
    if (X11Workspace* workspace = workspace_.load(); workspace && renamed)
        workspace->noteOwnerNamesChanged();
}

X11RunningApp::Info X11RunningApp::info() const
{
    QMutexLocker lock(&mutex_);
    return info_;
}

bool X11RunningApp::isFinishedLaunching() const
{
    if (finished_)
        return true;
    X11Workspace* ws = workspace_;
    if (ws && ws->dispatch().isMainThread() && ws->hasXClient(pid_))
        finished_ = true;
    return finished_;
}

bool X11RunningApp::isTerminated() const
{
    if (X11Workspace* ws = workspace_.load())
        return ws->processes().ended(pid_, startTicks_);
    auto s = processStart(pid_);
    return !s || s->zombie || s->ticks != startTicks_;
}

bool X11RunningApp::isActive() const
{
    X11Workspace* ws = workspace_;
    return ws && ws->appIsActive(*this);
}

QImage X11RunningApp::icon() const
{
    X11Workspace* ws = workspace_;
    return ws ? ws->appIcon(*this, 64) : QImage();
}

bool X11RunningApp::activate(bool allWindows)
{
    X11Workspace* ws = workspace_;
    if (!ws || isTerminated())
        return false;
    if (!ws->dispatch().isMainThread()) {
        const qint64 pid = pid_;
        ws->dispatch().async([ws, pid, allWindows] { ws->activateApp(pid, allWindows); });
        return true;
    }
    return ws->activateApp(pid_, allWindows);
}

bool X11RunningApp::terminate()
{
    X11Workspace* ws = workspace_;
    if (!ws || isTerminated())
        return false;
    if (!ws->dispatch().isMainThread()) {
        const qint64 pid = pid_;
        ws->dispatch().async([ws, pid] { ws->quitApp(pid); });
        return true;
    }
    return ws->quitApp(pid_);
}
}  // namespace tw::x11
