#pragma once

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace tw::x11 {

// Process facts from /proc.
struct ProcessStart {
    quint64 ticks = 0;  // start time in clock ticks since boot
    bool zombie = false;
};
std::optional<ProcessStart> processStart(qint64 pid);
QString processName(qint64 pid);
// The wall-clock time of a start given in clock ticks since boot (invalid when unknown).
QDateTime launchDateFor(quint64 ticks);

// The start of each live process asked about, read from /proc once per process. Each is held
// through a pidfd: while it has not become readable the process has not exited, so its pid still
// names it and the start read once stays true; a reused pid is read anew. Where no pidfd can be
// had (an old kernel), /proc is read every time. Any thread.
class ProcessTable {
public:
    using Reader = std::function<std::optional<ProcessStart>(qint64 pid)>;
    // `read` reads one process's start (tests count the reads).
    explicit ProcessTable(Reader read = &processStart) : read_(std::move(read)) {}
    ~ProcessTable();
    ProcessTable(const ProcessTable&) = delete;
    ProcessTable& operator=(const ProcessTable&) = delete;

    // The start of the live process with that pid now; none when there is none or it has exited.
    std::optional<quint64> start(qint64 pid);
    // Whether the process that had `pid` and started at `ticks` has exited.
    bool ended(qint64 pid, quint64 ticks) { return start(pid) != ticks; }
    QDateTime launchDate(quint64 ticks);
    // Lets go of the processes that have exited.
    void prune();
    // A process may have exited since it was last seen alive: the next questions poll again.
    void recheck();

private:
    struct Entry {
        int pidfd = -1;
        quint64 ticks = 0;
        qint64 checkedAt = 0;  // steady clock, ns: when the pidfd last said it had not exited
    };
    static bool recentlyAlive(const Entry& e);
    Reader read_;
    QMutex mutex_;
    QHash<qint64, Entry> entries_;
    std::optional<qint64> bootTime_;
};

// Tells when watched processes exit, through their pidfds gathered in one epoll set: the event
// loop polls one descriptor however many applications run, instead of one each time it wakes.
// Main thread only.
class ExitWatch {
public:
    // `exited` runs from the event loop once one or more watched processes have exited.
    explicit ExitWatch(std::function<void()> exited);
    ~ExitWatch();
    ExitWatch(const ExitWatch&) = delete;
    ExitWatch& operator=(const ExitWatch&) = delete;

    // False when the process cannot be watched (no pidfd, or it is gone): the caller checks by
    // other means. True when it is watched already.
    bool watch(qint64 pid);

private:
    void drain();

    std::function<void()> exited_;
    int epoll_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QHash<qint64, int> pidfds_;
};

}  // namespace tw::x11
