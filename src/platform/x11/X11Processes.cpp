#include "X11Processes.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <QFile>
#include <QMutexLocker>
#include <cerrno>

namespace tw::x11 {

namespace {

qint64 bootTimeSeconds()
{
    QFile f(QStringLiteral("/proc/stat"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // A /proc file reports size 0, so QFile::atEnd() is true before the first read: read it whole.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("btime "))
            return line.mid(6).trimmed().toLongLong();
    return 0;
}

QDateTime launchDate(qint64 boot, quint64 ticks)
{
    const long hz = ::sysconf(_SC_CLK_TCK);
    if (hz <= 0 || boot <= 0)
        return {};
    return QDateTime::fromMSecsSinceEpoch(boot * 1000 + qint64(ticks) * 1000 / hz);
}

// Readable once the process has exited (also while it is a zombie).
bool exited(int pidfd)
{
    pollfd p{pidfd, POLLIN, 0};
    int ready;
    do
        ready = ::poll(&p, 1, 0);
    while (ready < 0 && errno == EINTR);
    return ready > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL));
}

}  // namespace

QDateTime launchDateFor(quint64 ticks)
{
    return launchDate(bootTimeSeconds(), ticks);
}

std::optional<ProcessStart> processStart(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = f.readAll();
    const int close = text.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() < 20)
        return std::nullopt;
    ProcessStart s;
    s.zombie = fields[0] == "Z" || fields[0] == "X";
    s.ticks = fields[19].toULongLong();
    return s;
}

QString processName(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll().trimmed());
}

// ---------------------------------------------------------------------------------------------

ProcessTable::~ProcessTable()
{
    for (const Entry& e : std::as_const(entries_))
        ::close(e.pidfd);
}

std::optional<quint64> ProcessTable::start(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    QMutexLocker lock(&mutex_);
    if (auto it = entries_.find(pid); it != entries_.end()) {
        if (!exited(it->pidfd))
            return it->ticks;
        ::close(it->pidfd);
        entries_.erase(it);
    }
    // The pidfd first: if it is still unreadable after the read, the process read is the one it holds.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    const std::optional<ProcessStart> read = read_(pid);
    if (pidfd < 0) {
        if (read && !read->zombie)
            return read->ticks;
        return std::nullopt;
    }
    if (!read || read->zombie || exited(pidfd)) {
        ::close(pidfd);
        return std::nullopt;
    }
    entries_.insert(pid, Entry{pidfd, read->ticks});
    return read->ticks;
}

QDateTime ProcessTable::launchDate(quint64 ticks)
{
    QMutexLocker lock(&mutex_);
    if (!bootTime_)
        bootTime_ = bootTimeSeconds();
    return tw::x11::launchDate(*bootTime_, ticks);
}

void ProcessTable::prune()
{
    QMutexLocker lock(&mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (exited(it->pidfd)) {
            ::close(it->pidfd);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace tw::x11
