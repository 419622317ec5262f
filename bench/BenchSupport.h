#pragma once

// What the benchmarks share: the clock, waits that keep the Qt event loop running, the figures
// printed from a run's samples, a filter that times the end of one paint, and a private home.

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

namespace tw::bench {

using Clock = std::chrono::steady_clock;

inline double millis(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The steady clock in milliseconds, for differences.
inline double nowMs()
{
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

// Runs the event loop until `condition` holds; false when `timeoutMs` passed first.
inline bool spinUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

inline void spinFor(int ms)
{
    spinUntil([] { return false; }, ms);
}

// Waits in the event loop without spinning, so a CPU figure taken meanwhile is the program's own.
inline void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Points HOME and the XDG folders at `home`, so that a run neither reads nor writes the user's
// settings and applications; `ownDataDirs` false keeps the system's data folders (icons, say).
// Call before the QApplication is made.
inline void useHome(const QTemporaryDir& home, bool ownDataDirs = true)
{
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    if (ownDataDirs)
        qputenv("XDG_DATA_DIRS", home.filePath(QStringLiteral("dirs")).toLocal8Bit());
    qputenv("QT_LOGGING_RULES", "*.info=false");
}

// The middle sample (the upper of the two middle ones for an even count); 0 without samples.
inline double median(std::vector<double> samples)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Nearest rank: the smallest sample at or above the fraction `q` of the samples, of sorted ones.
inline double nearestRank(const std::vector<double>& sorted, double q)
{
    if (sorted.empty())
        return 0;
    const double rank = std::ceil(q * double(sorted.size()));
    return sorted[std::clamp(size_t(std::max(rank, 1.0)) - 1, size_t(0), sorted.size() - 1)];
}

struct Figures {
    size_t count = 0;
    double median = 0, p90 = 0, p95 = 0, min = 0, max = 0;
};

inline Figures figures(std::vector<double> samples)
{
    if (samples.empty())
        return {};
    std::sort(samples.begin(), samples.end());
    return {samples.size(),
            samples[samples.size() / 2],
            nearestRank(samples, 0.9),
            nearestRank(samples, 0.95),
            samples.front(),
            samples.back()};
}

// Times the end of the first paint of `target` after it was armed: the paint runs inside the
// filter. Installed on the application, or on the target itself. With `windowEvents` a window's
// Expose and UpdateRequest count too (they paint the whole window inside the event).
class PaintClock : public QObject {
public:
    QObject* target = nullptr;
    bool windowEvents = false;
    std::optional<Clock::time_point> painted, paintStarted;

    void arm(QObject* newTarget)
    {
        target = newTarget;
        painted.reset();
        paintStarted.reset();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        const bool paint =
            type == QEvent::Paint || (windowEvents && (type == QEvent::Expose || type == QEvent::UpdateRequest));
        if (!paint || watched != target || inside_ || painted)
            return false;
        inside_ = true;
        paintStarted = Clock::now();
        QCoreApplication::sendEvent(watched, event);
        inside_ = false;
        painted = Clock::now();
        return true;
    }

private:
    bool inside_ = false;
};

// The first keycode the server's keymap gives `keysym`; 0 when none does.
inline xcb_keycode_t keycodeOf(xcb_connection_t* c, xcb_keysym_t keysym)
{
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    const xcb_keycode_t code = codes ? codes[0] : 0;
    std::free(codes);
    xcb_key_symbols_free(symbols);
    return code;
}

}  // namespace tw::bench
