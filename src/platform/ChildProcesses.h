#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace tw {

struct ProcessConfig {
    QString executable;  // absolute path; never run through a shell
    QStringList arguments;
    std::optional<QProcessEnvironment> environment;  // absent: inherit
    std::optional<QString> workingDirectory;
    bool captureOutput = true;  // stdout and stderr piped (read together); else inherited
    bool closeStdin = true;
};

struct ProcessResult {
    bool started = false;
    QString startError;  // when !started
    int exitStatus = -1;
    bool crashed = false;   // ended by a signal
    bool timedOut = false;  // killed at the time limit
    QByteArray standardOutput;
    QByteArray standardError;
};

// A child process started by launch().
class ChildProcess {
public:
    virtual ~ChildProcess() = default;
    virtual qint64 processIdentifier() const = 0;
    // Waits for the exit, draining both pipes; kills the child after timeoutSeconds (< 0: none).
    // Returns once the child has exited and its pipes are quiet, even while a process it left
    // behind still holds them open.
    virtual ProcessResult waitForExit(double timeoutSeconds = -1) = 0;
    virtual void kill() = 0;
};

class ChildProcesses {
public:
    virtual ~ChildProcesses() = default;

    // Absent with the error text when it cannot be started.
    virtual std::variant<std::unique_ptr<ChildProcess>, QString> launch(const ProcessConfig& config) = 0;
    // Synchronous: start, drain, wait with a time limit.
    virtual ProcessResult run(const ProcessConfig& config, double timeoutSeconds);
    // Starts a process that outlives its controller; returns its pid or the error text. `onExit`,
    // when given, is attached before the process starts (so even an instant exit is reported) and
    // called back on a background queue as watchExit does.
    virtual std::variant<qint64, QString> spawnDetached(const ProcessConfig& config,
                                                        std::function<void(int exitStatus)> onExit = {}) = 0;
    // Calls back on a background queue when the process ends. Returns false when it cannot watch.
    virtual bool watchExit(qint64 pid, std::function<void(int exitStatus)> onExit) = 0;

    virtual QProcessEnvironment processEnvironment() const = 0;
    virtual bool isExecutableFile(const QString& path) const = 0;
    virtual QString homeDirectory() const = 0;
};

}  // namespace tw
