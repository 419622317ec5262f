#pragma once

#include <QMutex>
#include <atomic>
#include <map>
#include <memory>

#include "platform/ChildProcesses.h"
#include "platform/Dispatch.h"

namespace tw::x11 {

// Child processes with posix_spawn: no shell, both pipes drained together, a reaper per child.
class PosixChildProcesses : public ChildProcesses {
public:
    explicit PosixChildProcesses(Dispatch& dispatch);
    ~PosixChildProcesses() override;

    std::variant<std::unique_ptr<ChildProcess>, QString> launch(const ProcessConfig& config) override;
    std::variant<qint64, QString> spawnDetached(const ProcessConfig& config,
                                                std::function<void(int exitStatus)> onExit = {}) override;
    bool watchExit(qint64 pid, std::function<void(int exitStatus)> onExit) override;
    QProcessEnvironment processEnvironment() const override;
    bool isExecutableFile(const QString& path) const override;
    QString homeDirectory() const override;

    struct ChildState;

private:
    std::shared_ptr<ChildState> spawn(const ProcessConfig& config, bool detached, int* outFd, int* errFd, QString* error,
                                      std::function<void(int exitStatus)> onExit = {});

    Dispatch& dispatch_;
    // Where reapers post exit watchers. Reapers outlive us when children do: they share the
    // queue, and post only while it is set (cleared, under its lock, when we go).
    struct ExitQueue {
        QMutex mutex;
        std::shared_ptr<Queue> queue;
        void post(Block block);
    };
    std::shared_ptr<ExitQueue> exits_;
    std::shared_ptr<QMutex> mutex_;
    std::shared_ptr<std::map<qint64, std::weak_ptr<ChildState>>> children_;
};

}  // namespace tw::x11
