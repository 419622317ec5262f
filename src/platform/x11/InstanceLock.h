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

    // $XDG_RUNTIME_DIR/tidewicket-<display>.lock when the runtime folder is set and there.
    static std::optional<QString> runtimeLockPath(const QString& display);
    // /tmp/tidewicket-<uid>/<display>.lock: used when there is no runtime folder, or the lock
    // cannot be made in it.
    static QString privateLockPath(const QString& display);

private:
    // Locks the open lock file `fd` at `path`, keeping it when locked and closing it otherwise.
    Result lock(int fd, const QString& path, std::chrono::milliseconds wait, QString* error);
    static bool makePrivateFolder(const QString& path, QString* error);

    int fd_ = -1;
};

// The argument a relaunched instance is started with, so it waits for the old one.
inline constexpr const char* kRelaunchedArgument = "--relaunched";

}  // namespace tw::x11
