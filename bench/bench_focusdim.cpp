// Focus Dim on a real X server (Xvfb with openbox from the X11 tests' helpers, started before
// main), next to the cost of one ordering pass on the simulated desktop:
//  - the activation as the screen shows it: from a _NET_ACTIVE_WINDOW request to the pixels of
//    the new front window undimmed and of the old one dimmed, read with GetImage;
//  - the CPU at 5 activations a second, ours and picom's inactive-window dimming on the same
//    server (when picom is installed);
//  - the main thread's wake-ups in 20 s of idle with ten xterms;
//  - one ordering pass with 50 xterms on two monitors, and where it spends its time (wall-clock
//    samples of the main thread's stack taken while passes run);
//  - the CPU while one of the two monitors holds no window.

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "BenchX11.h"
#include "focusdim/FocusDimmer.h"
#include "platform/sim/SimPlatform.h"

namespace {

using namespace tw;
using tw::bench::nowMs;
using tw::bench::runFor;
using tw::x11test::Probe;

// CPU time of every live thread of another process so far, from the scheduler's own account
// (nanoseconds; /proc/PID/stat counts 10 ms ticks, too coarse for a tenth of a percent).
// Negative when unknown.
double cpuSecondsOf(qint64 pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList ids = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (ids.isEmpty())
        return -1;
    double total = 0;
    for (const QString& id : ids) {
        QFile f(tasks.filePath(id + QStringLiteral("/schedstat")));
        if (f.open(QIODevice::ReadOnly))
            total += double(f.readAll().split(' ').value(0).toULongLong()) / 1e9;
    }
    return total;
}

// Ours, threads that ended included.
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Context switches of one thread so far, from its status file: each wake-up from a wait is one.
long long switchesIn(const QString& statusPath)
{
    QFile f(statusPath);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    long long total = 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
            total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    return total;
}

long long mainThreadSwitches()
{
    return switchesIn(QStringLiteral("/proc/self/task/%1/status").arg(::getpid()));
}

// Of every live thread of a process.
long long processSwitches(qint64 pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    long long total = 0;
    for (const QString& id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        total += std::max(0LL, switchesIn(tasks.filePath(id + QStringLiteral("/status"))));
    return total;
}

// ---------------------------------------------------------------- where a pass spends its time

// Samples the main thread's stack every 50 µs of wall-clock time while armed, so time spent
// waiting for the X server counts as well as time computing.
class StackSampler {
public:
    static constexpr int kDepth = 48;
    static constexpr int kMaxSamples = 40000;

    StackSampler()
    {
        void* warm[4];
        backtrace(warm, 4);  // loads the unwinder outside the handler
        samples();           // and allocates the buffer: the handler must not
        struct sigaction sa {};
        sa.sa_handler = &StackSampler::onSignal;
        sa.sa_flags = SA_RESTART;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGPROF, &sa, nullptr);
        sigevent sev{};
        sev.sigev_notify = SIGEV_THREAD_ID;
        sev.sigev_signo = SIGPROF;
        sev._sigev_un._tid = pid_t(::syscall(SYS_gettid));
        timerOk_ = timer_create(CLOCK_MONOTONIC, &sev, &timer_) == 0;
        if (timerOk_) {
            itimerspec every{{0, 50000}, {0, 50000}};
            timer_settime(timer_, 0, &every, nullptr);
        }
    }
    ~StackSampler()
    {
        if (timerOk_)
            timer_delete(timer_);
        signal(SIGPROF, SIG_IGN);
    }
    void arm(bool on) { armed().store(on); }
    bool ok() const { return timerOk_; }

    // Share of the samples taken inside FocusDimmer::updateOrdering by what the pass was in.
    struct Split {
        int samples = 0;
        std::map<std::string, int> byPart;
        std::map<std::string, int> ownCallees;  // what the pass called directly, outside the platform
        int waiting = 0;                        // blocked on the X server's reply
    };
    Split split()
    {
        Split out;
        const int n = std::min(count().load(), kMaxSamples);
        for (int i = 0; i < n; ++i) {
            const Sample& s = samples()[size_t(i)];
            int pass = -1;
            for (int f = s.depth - 1; f >= 0; --f)
                if (name(s.frames[size_t(f)]).find("FocusDimmer::updateOrdering") != std::string::npos) {
                    pass = f;
                    break;
                }
            if (pass < 0)
                continue;
            ++out.samples;
            std::string part = "focus dim itself";
            for (int f = pass - 1; f >= 0; --f) {
                if (const char* p = partOf(name(s.frames[size_t(f)]))) {
                    part = p;
                    break;
                }
            }
            ++out.byPart[part];
            if (part == "focus dim itself" && pass > 0)
                ++out.ownCallees[shortName(name(s.frames[size_t(pass - 1)]))];
            for (int f = 0; f < pass; ++f) {
                const std::string& fn = name(s.frames[size_t(f)]);
                if (fn.find("xcb_wait_for_reply") != std::string::npos || fn == "poll" || fn == "__poll") {
                    ++out.waiting;
                    break;
                }
            }
        }
        return out;
    }

private:
    struct Sample {
        std::array<void*, kDepth> frames;
        int depth = 0;
    };
    static std::atomic<bool>& armed()
    {
        static std::atomic<bool> a{false};
        return a;
    }
    static std::atomic<int>& count()
    {
        static std::atomic<int> c{0};
        return c;
    }
    static std::vector<Sample>& samples()
    {
        static std::vector<Sample> s(kMaxSamples);
        return s;
    }
    static void onSignal(int)
    {
        if (!armed().load())
            return;
        const int i = count().fetch_add(1);
        if (i >= kMaxSamples)
            return;
        Sample& s = samples()[size_t(i)];
        s.depth = backtrace(s.frames.data(), kDepth);
    }
    // The function's qualified name without its parameters.
    static std::string shortName(const std::string& fn)
    {
        const size_t paren = fn.find('(');
        return paren == std::string::npos ? fn : fn.substr(0, paren);
    }
    static const char* partOf(const std::string& fn)
    {
        static const std::pair<const char*, const char*> parts[] = {
            {"X11WindowServer", "window list"},
            {"WindowListCache", "window list"},
            {"X11Screens", "screens"},
            {"X11Workspace", "workspace"},
            {"X11RunningApp", "workspace"},
            {"X11Accessibility", "accessibility"},
            {"X11Panel", "ordering the overlays"},
            {"Logger", "logging"},
            {"SettingsStore", "settings"},
        };
        for (const auto& [pattern, part] : parts)
            if (fn.find(pattern) != std::string::npos)
                return part;
        return nullptr;
    }
    const std::string& name(void* pc)
    {
        auto it = names_.find(pc);
        if (it != names_.end())
            return it->second;
        std::string n = "?";
        Dl_info info{};
        if (dladdr(pc, &info) && info.dli_sname) {
            int status = 0;
            char* d = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
            n = status == 0 && d ? d : info.dli_sname;
            std::free(d);
        }
        return names_.emplace(pc, n).first->second;
    }

    timer_t timer_{};
    bool timerOk_ = false;
    std::map<void*, std::string> names_;
};

// ---------------------------------------------------------------- the simulated desktop

tw::bench::Figures timePasses(FocusDimmer& dimmer, int passes)
{
    std::vector<double> samples;
    for (int i = 0; i < passes; ++i) {
        const double t0 = nowMs();
        dimmer.updateOrdering(QStringLiteral("bench"));
        samples.push_back(nowMs() - t0);
    }
    return tw::bench::figures(samples);
}

void simulatedPass()
{
    sim::SimPlatform sim;
    sim.clearScreens();
    sim.addScreen({0, 0, 1920, 1080}, {0, 0, 1920, 1050}, 1);
    sim.addScreen({1920, 0, 1920, 1080}, {1920, 0, 1920, 1050}, 2);
    FocusDimmer& dimmer = FocusDimmer::shared(sim);
    quint64 front = 0;
    for (int app = 0; app < 10; ++app) {
        sim::SimAppConfig config;
        config.name = QStringLiteral("App%1").arg(app);
        config.bundleIdentifier = QStringLiteral("org.example.app%1").arg(app);
        const qint64 pid = sim.launchApp(config)->processIdentifier();
        for (int w = 0; w < 5; ++w) {
            const double x = (app * 5 + w) * 70.0;
            front = sim.addWindow(pid, {QStringLiteral("w%1").arg(w), {x, 60.0 + w * 20, 600, 400}});
        }
    }
    sim.focusWindow(front);
    sim.runPending();
    dimmer.refresh();
    const tw::bench::Figures s = timePasses(dimmer, 400);
    std::printf(
        "focus dim pass, simulated desktop, 50 windows on 2 displays: median %.3f ms, p95 %.3f ms (target < 1 ms)\n",
        s.median, s.p95);
}

// ---------------------------------------------------------------- X11

// An xterm that is no QProcess: a QProcess watches its child in the event loop that Focus Dim runs
// in, and fifty of them would be polled on every wake-up, which the program itself never pays.
class Xterm {
public:
    Xterm(const QString& title, const QString& geometry)
    {
        const QByteArray t = title.toLocal8Bit(), g = geometry.toLocal8Bit();
        char* argv[] = {const_cast<char*>("xterm"),       const_cast<char*>("-title"),
                        const_cast<char*>(t.constData()), const_cast<char*>("-geometry"),
                        const_cast<char*>(g.constData()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "xterm", &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Xterm()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Xterm(const Xterm&) = delete;
    Xterm& operator=(const Xterm&) = delete;

private:
    pid_t pid_ = -1;
};

// One pixel of the root window, read on the probe's connection; 0xFFFFFFFF when unreadable.
uint32_t pixelAt(Probe& probe, QPoint at)
{
    auto* reply = xcb_get_image_reply(probe.c(),
                                      xcb_get_image(probe.c(), XCB_IMAGE_FORMAT_Z_PIXMAP, probe.root(), int16_t(at.x()),
                                                    int16_t(at.y()), 1, 1, 0xFFFFFFFF),
                                      nullptr);
    if (!reply)
        return 0xFFFFFFFF;
    uint32_t value = 0xFFFFFFFF;
    if (xcb_get_image_data_length(reply) >= 4)
        std::memcpy(&value, xcb_get_image_data(reply), 4);
    std::free(reply);
    return value & 0xFFFFFF;
}

// A point of the client's blank area (lower left, clear of the prompt), in root pixels.
QPoint blankPointOf(Probe& probe, xcb_window_t client)
{
    const QRect g = probe.geometry(client).value_or(QRect());
    return {g.left() + 12, g.bottom() - 8};
}

// Activation as the screen shows it, alternating between two windows that do not overlap:
// from the request to the pixel of the new front window and that of the one before both changed.
tw::bench::Figures pixelActivations(Probe& probe, xcb_window_t one, xcb_window_t two, int count)
{
    std::vector<double> latency;
    const QPoint atOne = blankPointOf(probe, one), atTwo = blankPointOf(probe, two);
    for (int i = 0; i < count; ++i) {
        const bool toTwo = probe.activeWindow() != two;
        const xcb_window_t target = toTwo ? two : one;
        const QPoint front = toTwo ? atTwo : atOne, back = toTwo ? atOne : atTwo;
        const uint32_t frontBefore = pixelAt(probe, front), backBefore = pixelAt(probe, back);
        const double t0 = nowMs();
        probe.activate(target);
        if (tw::bench::spinUntil(
                [&] { return pixelAt(probe, front) != frontBefore && pixelAt(probe, back) != backBefore; }, 2000))
            latency.push_back(nowMs() - t0);
        tw::bench::spinUntil([&] { return probe.activeWindow() == target; }, 2000);
        runFor(100);
    }
    return tw::bench::figures(latency);
}

// The CPU share and the context switches an activation of a process over 20 s of 5 activations a
// second. The activations come from a thread of their own on a connection of their own, as from
// another program: the main thread runs nothing but the event loop. `cpu` is told the sender's CPU
// so that ours can leave it out; the switches are counted before the sender starts and after it
// has ended, so they hold none of its own.
struct Load {
    double cpuShare = 0;
    double switchesPerActivation = 0;
};
Load loadAtFiveActivations(xcb_window_t one, xcb_window_t two, const std::function<double(double senderCpu)>& cpu,
                           const std::function<long long()>& switches)
{
    constexpr int kActivations = 100;
    std::atomic<double> senderCpu{0};
    std::atomic<bool> done{false};
    QEventLoop loop;
    const double cpu0 = cpu(0), wall0 = nowMs();
    const long long switches0 = switches();
    std::thread sender([&] {
        Probe probe;
        timespec t0{}, t1{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
        for (int i = 0; i < kActivations; ++i) {
            probe.activate(i % 2 == 0 ? two : one);
            ::usleep(200000);
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
            senderCpu = double(t1.tv_sec - t0.tv_sec) + double(t1.tv_nsec - t0.tv_nsec) / 1e9;
        }
        done = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    while (!done)
        loop.exec();
    sender.join();
    Load load;
    load.cpuShare = (cpu(senderCpu) - cpu0) / ((nowMs() - wall0) / 1000) * 100;
    load.switchesPerActivation = double(switches() - switches0) / kActivations;
    return load;
}

int x11Figures()
{
    auto platform = tw::bench::twoMonitorPlatform();
    if (!platform)
        return 1;
    Probe probe;
    std::vector<std::unique_ptr<Xterm>> leftClients, rightClients;
    std::vector<xcb_window_t> left, right;
    int started = 0;
    const auto start = [&](int x, int y, std::vector<std::unique_ptr<Xterm>>& clients,
                           std::vector<xcb_window_t>& into) {
        const QString title = QStringLiteral("term%1").arg(started++);
        clients.push_back(std::make_unique<Xterm>(title, QStringLiteral("60x15+%1+%2").arg(x).arg(y)));
        std::optional<xcb_window_t> window;
        tw::bench::spinUntil([&] { return bool(window = probe.findClient(title)); }, 8000);
        if (window)
            into.push_back(*window);
    };
    // Ten xterms, one row of five on each monitor.
    for (int i = 0; i < 5; ++i) {
        start(40 + i * 300, 60, leftClients, left);
        start(1960 + i * 300, 60, rightClients, right);
    }
    if (left.size() < 5 || right.size() < 5) {
        std::printf("focus dim X11: xterms did not start\n");
        return 1;
    }
    const xcb_window_t one = left.front(), two = left.back();  // far apart: they do not overlap
    probe.activate(one);
    tw::bench::spinUntil([&] { return probe.activeWindow() == one; }, 3000);
    runFor(300);

    // picom's inactive-window dimming on the same server, before Focus Dim exists.
    if (!QStandardPaths::findExecutable(QStringLiteral("picom")).isEmpty()) {
        QProcess picom;
        picom.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        picom.start(QStringLiteral("picom"),
                    {QStringLiteral("--config"), QStringLiteral("/dev/null"), QStringLiteral("--backend"),
                     QStringLiteral("xrender"), QStringLiteral("--inactive-dim"), QStringLiteral("0.6"),
                     QStringLiteral("--no-fading-openclose")});
        if (picom.waitForStarted(5000)) {
            runFor(1500);  // redirected and painted once
            const qint64 pid = picom.processId();
            const Load load = loadAtFiveActivations(
                one, two, [pid](double) { return cpuSecondsOf(pid); }, [pid] { return processSwitches(pid); });
            const tw::bench::Figures l = pixelActivations(probe, one, two, 20);
            std::printf(
                "picom --inactive-dim, CPU at 5 activations a second over 20 s: %.2f %% (%.1f context switches an "
                "activation)\n",
                load.cpuShare, load.switchesPerActivation);
            std::printf(
                "picom --inactive-dim, _NET_ACTIVE_WINDOW request to both windows' pixels changed: median %.2f ms, "
                "p95 %.2f ms over %zu activations\n",
                l.median, l.p95, l.count);
            picom.terminate();
            picom.waitForFinished(5000);
            runFor(500);
        }
    } else {
        std::printf("picom is not installed: no comparison\n");
    }

    FocusDimmer& dimmer = FocusDimmer::shared(*platform);
    probe.activate(one);
    tw::bench::spinUntil([&] { return probe.activeWindow() == one; }, 3000);
    dimmer.refresh();
    runFor(1000);

    {
        // A wake-up is a return of the main thread's event loop from its wait.
        int wakeUps = 0;
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        const QMetaObject::Connection counting =
            QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] { ++wakeUps; });
        const long long before = mainThreadSwitches();
        runFor(20000);
        QObject::disconnect(counting);
        std::printf(
            "focus dim X11, ten xterms, idle: %d main-thread wake-ups in 20 s (target < 20), %lld context switches\n",
            wakeUps, mainThreadSwitches() - before);
    }

    const Load ours = loadAtFiveActivations(
        one, two, [](double senderCpu) { return cpuSeconds() - senderCpu; },
        [] { return processSwitches(::getpid()); });
    std::printf(
        "focus dim X11, CPU at 5 activations a second over 20 s: %.2f %% (target: no more than picom; %.1f context "
        "switches an activation)\n",
        ours.cpuShare, ours.switchesPerActivation);

    {
        const tw::bench::Figures l = pixelActivations(probe, one, two, 40);
        std::printf(
            "focus dim X11, _NET_ACTIVE_WINDOW request to the new front window undimmed and the old one dimmed on "
            "screen: median %.2f ms, p95 %.2f ms over %zu activations (target 16.7 ms)\n",
            l.median, l.p95, l.count);
    }

    // 50 xterms on the two monitors.
    for (int i = 0; i < 20; ++i) {
        start(40 + (i % 5) * 300, 210 + (i / 5) * 150, leftClients, left);
        start(1960 + (i % 5) * 300, 210 + (i / 5) * 150, rightClients, right);
    }
    probe.activate(one);
    tw::bench::spinUntil([&] { return probe.activeWindow() == one; }, 3000);
    runFor(500);
    {
        StackSampler sampler;
        constexpr int kPasses = 3000;
        sampler.arm(true);
        const double passes0 = nowMs();
        const tw::bench::Figures pass = timePasses(dimmer, kPasses);
        const double meanMs = (nowMs() - passes0) / kPasses;
        sampler.arm(false);
        std::printf("focus dim pass, X11, %zu xterms on 2 monitors: median %.3f ms, p95 %.3f ms (target < 2 ms)\n",
                    left.size() + right.size(), pass.median, pass.p95);
        const StackSampler::Split split = sampler.split();
        if (sampler.ok() && split.samples > 0) {
            std::string parts;
            std::vector<std::pair<int, std::string>> sorted;
            for (const auto& [part, n] : split.byPart)
                sorted.emplace_back(n, part);
            std::sort(sorted.rbegin(), sorted.rend());
            for (const auto& [n, part] : sorted) {
                char line[160];
                std::snprintf(line, sizeof line, "%s%s %.0f %% (%.3f ms)", parts.empty() ? "" : ", ", part.c_str(),
                              100.0 * n / split.samples, meanMs * n / split.samples);
                parts += line;
            }
            std::printf(
                "  of which (%d stack samples, 50 µs apart, inside passes): %s; waiting for X replies %.0f %%\n",
                split.samples, parts.c_str(), 100.0 * split.waiting / split.samples);
            std::vector<std::pair<int, std::string>> own;
            for (const auto& [callee, n] : split.ownCallees)
                own.emplace_back(n, callee);
            std::sort(own.rbegin(), own.rend());
            std::string calls;
            for (size_t i = 0; i < own.size() && i < 5; ++i) {
                char line[300];
                std::snprintf(line, sizeof line, "%s%s %.0f %%", calls.empty() ? "" : ", ", own[i].second.c_str(),
                              100.0 * own[i].first / split.samples);
                calls += line;
            }
            std::printf("  focus dim itself, by what the pass calls: %s\n", calls.c_str());
        }
    }

    // RIGHT without a window: the retry runs every 0.05 s.
    rightClients.clear();
    tw::bench::spinUntil([&] { return !probe.exists(right.front()); }, 5000);
    probe.activate(one);
    runFor(1000);
    const double cpu0 = cpuSeconds(), wall0 = nowMs();
    runFor(10000);
    const double cpuShare = (cpuSeconds() - cpu0) / ((nowMs() - wall0) / 1000) * 100;
    std::printf("focus dim X11, one monitor empty, CPU over 10 s: %.2f %% (target <= 0.3 %%)\n", cpuShare);

    leftClients.clear();
    platform.reset();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    return tw::bench::runOnXServer(argc, argv, "bench_focusdim", [] {
        simulatedPass();
        return x11Figures();
    });
}
