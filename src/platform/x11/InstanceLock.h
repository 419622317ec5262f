#pragma once

#include <QString>
#include <chrono>
#include <optional>

namespace tw::x11 {

// One instance per user and display: an exclusive lock on a file in the user's runtime folder,
// held for the life of the process (the system lets go of it however the process ends).
class InstanceLock {
public:
    enum class Result { Acquired, HeldElsewhere, Unavailable };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock for `display`, waiting up to `wait` for an instance that is ending (a
    // relaunch starts before the old instance has quit). Unavailable when the lock file cannot be
    // made; `error` then says why.
    Result acquire(const QString& display, std::chrono::milliseconds wait, QString* error = nullptr);

    // $XDG_RUNTIME_DIR/tidewicket-<display>.lock, else /tmp/tidewicket-<uid>/<display>.lock.
    static QString lockPath(const QString& display);

private:
    int fd_ = -1;
};

// The argument a relaunched instance is started with, so it waits for the old one.
inline constexpr const char* kRelaunchedArgument = "--relaunched";

}  // namespace tw::x11
