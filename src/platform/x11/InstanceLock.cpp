#include "InstanceLock.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace tw::x11 {

namespace {

// ":0.0" and ":0" are one display; anything odd in the name becomes '_'.
QString displayKey(QString display)
{
    const qsizetype colon = display.lastIndexOf(QLatin1Char(':'));
    const qsizetype dot = display.indexOf(QLatin1Char('.'), colon < 0 ? 0 : colon);
    if (colon >= 0 && dot > colon)
        display.truncate(dot);
    if (display.isEmpty())
        display = QStringLiteral("default");
    for (QChar& c : display)
        if (!c.isLetterOrNumber() && c != u':' && c != u'.' && c != u'-' && c != u'_')
            c = u'_';
    return display;
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

InstanceLock::~InstanceLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::optional<QString> InstanceLock::runtimeLockPath(const QString& display)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QDir::isAbsolutePath(runtime) || !QFileInfo(runtime).isDir())
        return std::nullopt;
    return QDir::cleanPath(runtime) + QStringLiteral("/tidewicket-%1.lock").arg(displayKey(display));
}

QString InstanceLock::privateLockPath(const QString& display)
{
    return QStringLiteral("/tmp/tidewicket-%1/%2.lock").arg(::getuid()).arg(displayKey(display));
}

// The fallback is in a shared /tmp: the folder must be ours and closed to others.
bool InstanceLock::makePrivateFolder(const QString& path, QString* error)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).path());
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = QStringLiteral("cannot create %1: %2").arg(QFile::decodeName(folder), errnoText());
        return false;
    }
    struct stat st {};
    if (::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 0077) != 0) {
        if (error)
            *error = QStringLiteral("%1 is not a private folder of this user").arg(QFile::decodeName(folder));
        return false;
    }
    return true;
}

namespace {

// Close-on-exec: a relaunched instance must not inherit the lock it waits for.
int openLockFile(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

}  // namespace

InstanceLock::Result InstanceLock::acquire(const QString& display, std::chrono::milliseconds wait, QString* error)
{
    // A runtime folder that takes no lock file (read-only, not ours) counts as none, so every
    // instance still meets at one lock.
    if (const auto runtime = runtimeLockPath(display))
        if (const int fd = openLockFile(*runtime); fd >= 0)
            return lock(fd, *runtime, wait, error);
    const QString path = privateLockPath(display);
    if (!makePrivateFolder(path, error))
        return Result::Unavailable;
    const int fd = openLockFile(path);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("cannot open %1: %2").arg(path, errnoText());
        return Result::Unavailable;
    }
    return lock(fd, path, wait, error);
}

InstanceLock::Result InstanceLock::lock(int fd, const QString& path, std::chrono::milliseconds wait, QString* error)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return Result::Acquired;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            if (error)
                *error = QStringLiteral("cannot lock %1: %2").arg(path, errnoText());
            ::close(fd);
            return Result::Unavailable;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return Result::HeldElsewhere;
        }
        // Polled: flock has no timeout, and start-up has nothing else to do meanwhile.
        QThread::msleep(50);
    }
}

}  // namespace tw::x11
