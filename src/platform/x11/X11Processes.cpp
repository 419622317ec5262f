#include "X11Processes.h"

#include <unistd.h>
#include <QFile>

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

}  // namespace

QDateTime launchDateFor(quint64 ticks)
{
    const long hz = ::sysconf(_SC_CLK_TCK);
    const qint64 boot = bootTimeSeconds();
    if (hz <= 0 || boot <= 0)
        return {};
    return QDateTime::fromMSecsSinceEpoch(boot * 1000 + qint64(ticks) * 1000 / hz);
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
}  // namespace tw::x11
