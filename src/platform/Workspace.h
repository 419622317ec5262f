#pragma once

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace tw {

enum class ActivationPolicy { Regular, Accessory, Prohibited };

// A running application. Identity is the process (pid plus its start time), so two handles for
// the same process compare equal and a reused pid is another application.
class RunningApp {
public:
    virtual ~RunningApp() = default;
    virtual qint64 processIdentifier() const = 0;
    virtual std::optional<QString> bundleIdentifier() const = 0;
    virtual std::optional<QString> localizedName() const = 0;
    virtual std::optional<QString> bundleURL() const = 0;  // path of its desktop entry
    virtual ActivationPolicy activationPolicy() const = 0;
    virtual std::optional<QDateTime> launchDate() const = 0;
    virtual bool isFinishedLaunching() const = 0;
    virtual bool isTerminated() const = 0;
    virtual bool isActive() const = 0;
    virtual QImage icon() const = 0;
    // Brings the application forward; with allWindows every window of it comes forward.
    virtual bool activate(bool allWindows) = 0;
    // Asks politely to quit (never kills).
    virtual bool terminate() = 0;
    // Process identity, stable across handles.
    virtual quint64 identity() const = 0;
};
using RunningAppPtr = std::shared_ptr<RunningApp>;

inline bool sameApp(const RunningAppPtr& a, const RunningAppPtr& b)
{
    if (!a || !b)
        return !a && !b;
    return a->identity() == b->identity();
}

struct OpenError {
    QString message;
};

class Workspace : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QList<RunningAppPtr> runningApplications() const = 0;
    virtual RunningAppPtr runningApplication(qint64 pid) const = 0;
    QList<RunningAppPtr> runningApplications(const QString& bundleIdentifier) const;
    // While one of our key panels has the keyboard this is still the previous application.
    virtual RunningAppPtr frontmostApplication() const = 0;

    // Path of the desktop entry of the application with that identifier, if installed.
    virtual std::optional<QString> urlForApplication(const QString& bundleIdentifier) const = 0;

    // Opens the application (a desktop entry path, inside the application folders or not). The
    // completion runs on a background queue of the workspace with the application or an error.
    // Nothing runs when the path is not a desktop entry or its program is missing. An application
    // already running from that entry is not started again: it is handed back, and activated when
    // `activates` is set. A new launch is activated by the simulated desktop when `activates` is
    // set; on X11 the window manager focuses a new window either way.
    using OpenCompletion = std::function<void(RunningAppPtr app, std::optional<OpenError> error)>;
    virtual void openApplication(const QString& url, bool activates, OpenCompletion completion) = 0;
    virtual void openURL(const QString& url) = 0;

    // Safe from any thread; never fails (a generic icon at worst). side is in pixels.
    virtual QImage iconForFile(const QString& path, int side) const = 0;

signals:
    void didActivateApplication(tw::RunningAppPtr app);
    void didLaunchApplication(tw::RunningAppPtr app);
    void didTerminateApplication(tw::RunningAppPtr app);
    void activeSpaceDidChange();
    void screensDidWake();
};

inline QList<RunningAppPtr> Workspace::runningApplications(const QString& bundleIdentifier) const
{
    QList<RunningAppPtr> out;
    for (const auto& app : runningApplications())
        if (app->bundleIdentifier() && *app->bundleIdentifier() == bundleIdentifier)
            out.append(app);
    return out;
}

}  // namespace tw

Q_DECLARE_METATYPE(tw::RunningAppPtr)
