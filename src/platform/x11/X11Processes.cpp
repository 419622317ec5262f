#include "X11Processes.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <QFile>
#include <QMutexLocker>
#include <QSocketNotifier>
#include <cerrno>
#include <chrono>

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

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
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

bool ProcessTable::recentlyAlive(const Entry& e)
{
    // A pass asks about the same few processes dozens of times, and Focus Dim's retry passes come
    // every 50 ms: an answer younger than 100 ms stands. Exits of the applications' processes are
    // told at once through their pidfds, which calls recheck().
    constexpr qint64 kRecheckNs = 100000000;
    return e.checkedAt != 0 && steadyNs() - e.checkedAt < kRecheckNs;
}

void ProcessTable::recheck()
{
    QMutexLocker lock(&mutex_);
    for (Entry& e : entries_)
        e.checkedAt = 0;
}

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
        if (recentlyAlive(*it))
            return it->ticks;
        if (!exited(it->pidfd)) {
            it->checkedAt = steadyNs();
            return it->ticks;
        }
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
    entries_.insert(pid, Entry{pidfd, read->ticks, steadyNs()});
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
        if (recentlyAlive(*it)) {
            ++it;
        } else if (exited(it->pidfd)) {
            ::close(it->pidfd);
            it = entries_.erase(it);
        } else {
            it->checkedAt = steadyNs();
            ++it;
        }
    }
}

ExitWatch::ExitWatch(std::function<void()> exited) : exited_(std::move(exited))
{
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(epoll_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { drain(); });
}

ExitWatch::~ExitWatch()
{
    notifier_.reset();
    for (const int fd : std::as_const(pidfds_))
        ::close(fd);
    if (epoll_ >= 0)
        ::close(epoll_);
}

bool ExitWatch::watch(qint64 pid)
{
    if (pidfds_.contains(pid))
        return true;
    if (epoll_ < 0 || pid <= 0)
        return false;
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd < 0)
        return false;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = quint64(pid);
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
        ::close(fd);
        return false;
    }
    pidfds_.insert(pid, fd);
    return true;
}

void ExitWatch::drain()
{
    bool any = false;
    epoll_event events[16];
    int n;
    do {
        do
            n = ::epoll_wait(epoll_, events, 16, 0);
        while (n < 0 && errno == EINTR);
        for (int i = 0; i < n; ++i) {
            const qint64 pid = qint64(events[i].data.u64);
            if (auto it = pidfds_.find(pid); it != pidfds_.end()) {
                ::epoll_ctl(epoll_, EPOLL_CTL_DEL, it.value(), nullptr);
                ::close(it.value());
                pidfds_.erase(it);
                any = true;
            }
        }
    } while (n == 16);
    if (any && exited_)
        exited_();
}

}  // namespace tw::x11
