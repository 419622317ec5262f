#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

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

}  // namespace tw::x11
