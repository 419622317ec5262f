// The App Switcher of the program itself (its own start-up and hotkey wiring) on a real X server
// (Xvfb and openbox, started before main):
//  1. 300 installed applications: from the XTest press of Super+Space to the end of the first frame
//     that paints the new view, flushed to the X server; the first showing after start-up on its
//     own line, then the later ones;
//  2. 1,000 installed applications: from the XTest press of a key typed into the filter field to
//     the end of the row list's repaint.
// Prints the median and the 90th percentile (nearest rank) of each.
#include <xcb/xcb.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QTemporaryDir>
#include <cstdio>
#include <optional>
#include <vector>

#include "BenchSupport.h"
#include "BenchX11.h"
#include "XEnv.h"
#include "app/TidewicketApp.h"
#include "platform/x11/X11Platform.h"
#include "switcher/AppDiscoveryStore.h"
#include "switcher/ShortcutStore.h"
#include "switcher/SwitcherRowList.h"
#include "switcher/SwitcherView.h"
#include "switcher/SwitcherWindowController.h"

namespace {

using namespace tw::bench;
using tw::x11test::Probe;

const char* const kWords[] = {"Alpha",    "Studio", "Mail",     "Photo",   "Editor", "Reader",  "Player",  "Office",
                              "Code",     "Notes",  "Weather",  "Chess",   "Maps",   "Music",   "Video",   "Paint",
                              "Terminal", "Files",  "Calendar", "Clock",   "Disk",   "System",  "Monitor", "Backup",
                              "Sound",    "Camera", "Scanner",  "Printer", "Font",   "Archive", "Network", "Tools"};
constexpr int kWordCount = int(sizeof kWords / sizeof *kWords);

void writeEntries(const QString& folder, int from, int to)
{
    for (int n = from; n < to; ++n) {
        QFile f(QStringLiteral("%1/org.bench.App%2.desktop").arg(folder).arg(n));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            continue;
        const QString name =
            QStringLiteral("%1 %2 %3")
                .arg(QString::fromLatin1(kWords[n % kWordCount]), QString::fromLatin1(kWords[(n * 7 + 3) % kWordCount]))
                .arg(n);
        f.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=/usr/bin/true\n").arg(name).toUtf8());
    }
}

// When a key press first reaches `target`.
class KeyClock : public QObject {
public:
    QObject* target = nullptr;
    std::optional<Clock::time_point> arrived;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && watched == target && !arrived)
            arrived = Clock::now();
        return false;
    }
};

// Times the first frame that paints a widget of a new switcher view: chosen before the press (any
// view but the one showing before), ended when the frame's expose or update has been handled and
// Qt's connection flushed to the X server.
class ShowClock : public QObject {
public:
    explicit ShowClock(xcb_connection_t* qtConnection) : c_(qtConnection) {}
    void arm(QPointer<tw::SwitcherView> previous)
    {
        previous_ = previous;
        paintedNew_ = false;
        shown.reset();
        armed_ = true;
    }
    std::optional<Clock::time_point> shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!armed_)
            return false;
        const QEvent::Type type = event->type();
        if (type == QEvent::Paint) {
            if (auto* w = qobject_cast<QWidget*>(watched); w && inNewView(w))
                paintedNew_ = true;
            return false;
        }
        if ((type != QEvent::Expose && type != QEvent::UpdateRequest) || depth_ > 0)
            return false;
        ++depth_;
        QCoreApplication::sendEvent(watched, event);
        --depth_;
        if (paintedNew_) {
            xcb_flush(c_);
            shown = Clock::now();
            armed_ = false;
        }
        return true;
    }

private:
    bool inNewView(QWidget* w) const
    {
        for (; w; w = w->parentWidget())
            if (auto* view = qobject_cast<tw::SwitcherView*>(w))
                return view != previous_.data();
        return false;
    }
    xcb_connection_t* c_;
    QPointer<tw::SwitcherView> previous_;
    bool armed_ = false;
    bool paintedNew_ = false;
    int depth_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    if (!xServerUp("bench_switcher"))
        return 1;
    QTemporaryDir home;
    const QString apps = home.filePath(QStringLiteral("data/applications"));
    QDir().mkpath(apps);
    QDir().mkpath(home.filePath(QStringLiteral("dirs")));
    useHome(home);
    writeEntries(apps, 0, 300);

    QApplication app(argc, argv);
    std::unique_ptr<tw::Platform> platform = tw::x11::createPlatform();
    if (!platform)
        return 1;
    tw::Platform& p = *platform;
    tw::x11test::Client xterm(QStringLiteral("xterm"), {QStringLiteral("-geometry"), QStringLiteral("80x24+200+200")});
    Probe probe;
    spinUntil([&] { return probe.activeWindow() != XCB_NONE; }, 5000);

    // The program as it starts: its own objects, hotkeys and start-up sequence.
    auto program = std::make_unique<tw::TidewicketApp>(p);
    program->buildScenes();
    tw::ShortcutStore& store = program->shortcutStore();
    tw::SwitcherWindowController& controller = program->switcherController();
    tw::AppDiscoveryStore& discovery = tw::AppDiscoveryStore::shared(p);
    if (!spinUntil([&] { return discovery.apps().size() == 300; }, 60000)) {
        std::fprintf(stderr, "bench_switcher: discovery listed %d apps\n", int(discovery.apps().size()));
        return 1;
    }
    for (int i = 0; i < discovery.apps().size(); i += 3)
        store.setDiscoveredKey(QString(QChar(u'a' + (i / 3) % 26)), discovery.apps()[i]);
    spinFor(2000);  // the rest of start-up (delayed start-up, warm-up) while the user reaches for the keys

    auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    ShowClock showClock(x11->connection());
    app.installEventFilter(&showClock);
    tw::bench::PaintClock clock;
    app.installEventFilter(&clock);
    KeyClock keyClock;
    app.installEventFilter(&keyClock);
    xcb_connection_t* c = probe.c();
    const xcb_keycode_t super = keycodeOf(c, 0xffeb), space = keycodeOf(c, 0x20);
    const xcb_keycode_t letterE = keycodeOf(c, 'e'), letterF = keycodeOf(c, 'f'), backspace = keycodeOf(c, 0xff08);

    // 1. Super+Space to the first frame of the new view; the first showing after start-up apart.
    std::vector<double> showMs;
    std::optional<double> firstMs;
    constexpr int kShows = 40;
    for (int i = 0; i < kShows + 1; ++i) {
        probe.fakeKey(super, true);
        spinFor(20);
        showClock.arm(controller.hosting());
        const Clock::time_point start = Clock::now();
        probe.fakeKey(space, true);
        const bool ok = spinUntil([&] { return showClock.shown.has_value(); }, 3000);
        probe.fakeKey(space, false);
        probe.fakeKey(super, false);
        if (!ok) {
            std::fprintf(stderr, "bench_switcher: no frame after Super+Space\n");
            return 1;
        }
        const double ms = millis(start, *showClock.shown);
        if (i == 0)
            firstMs = ms;
        else
            showMs.push_back(ms);
        spinFor(30);
        controller.close();
        spinFor(40);
    }

    // 2. A filter keystroke with 1,000 applications.
    writeEntries(apps, 300, 1000);
    // A scan the showings started may still be running: ask again until one sees the new entries.
    if (!spinUntil(
            [&] {
                discovery.refresh();
                return discovery.apps().size() == 1000;
            },
            60000)) {
        std::fprintf(stderr, "bench_switcher: discovery listed %d apps\n", int(discovery.apps().size()));
        return 1;
    }
    probe.fakeKey(super, true);
    probe.fakeKey(space, true);
    probe.fakeKey(space, false);
    probe.fakeKey(super, false);
    spinUntil([&] { return controller.hosting() && controller.hosting()->hasAppeared(); }, 3000);
    spinFor(200);  // the view's own rescan is published
    probe.fakeKey(letterF, true);
    probe.fakeKey(letterF, false);
    if (!spinUntil([&] { return controller.hosting()->searchFocused(); }, 3000)) {
        std::fprintf(stderr, "bench_switcher: the filter field did not take the keyboard\n");
        return 1;
    }
    spinFor(50);
    QWidget* list = controller.hosting()->listView()->viewport();
    keyClock.target = controller.hosting()->filterField();
    std::optional<Clock::time_point> reset;
    QObject::connect(controller.hosting()->listView()->model(), &QAbstractItemModel::modelReset,
                     [&] { reset = Clock::now(); });
    std::vector<double> typeMs, eraseMs, keyMs, resetMs, paintMs;
    constexpr int kKeys = 40;
    for (int i = 0; i < 2 * kKeys; ++i) {
        const bool typing = i % 2 == 0;  // "e" then Backspace: "e" <-> ""
        clock.arm(list);
        keyClock.arrived.reset();
        reset.reset();
        const xcb_keycode_t key = typing ? letterE : backspace;
        const Clock::time_point start = Clock::now();
        probe.fakeKey(key, true);
        const bool ok = spinUntil([&] { return clock.painted.has_value(); }, 3000);
        probe.fakeKey(key, false);
        if (!ok) {
            std::fprintf(stderr, "bench_switcher: no repaint after a filter key\n");
            return 1;
        }
        (typing ? typeMs : eraseMs).push_back(millis(start, *clock.painted));
        if (typing && keyClock.arrived && reset) {
            keyMs.push_back(millis(start, *keyClock.arrived));
            resetMs.push_back(millis(start, *reset));
            paintMs.push_back(millis(start, *clock.paintStarted));
        }
        spinFor(20);
    }
    const int rowsTyped = int(controller.hosting()->rows().size());
    controller.close();
    spinFor(50);

    // The row list alone, for the same two filters.
    std::vector<double> listE, listEmpty;
    const tw::SwitcherRowList rowList;
    for (int i = 0; i < 40; ++i) {
        for (const bool typed : {true, false}) {
            const Clock::time_point start = Clock::now();
            const auto rows = rowList.rows(store, discovery.apps(), typed ? QStringLiteral("e") : QString(),
                                           tw::ShortcutInputState::idle());
            (typed ? listE : listEmpty).push_back(millis(start, Clock::now()));
        }
    }

    const Figures show = figures(showMs), type = figures(typeMs), erase = figures(eraseMs);
    std::printf(
        "switcher first showing after start-up, 300 apps, XTest Super+Space to the first frame flushed: "
        "%.2f ms\n",
        *firstMs);
    std::printf(
        "switcher show, 300 apps, XTest Super+Space to the first frame flushed: median %.2f ms, p90 %.2f ms "
        "(%d runs after the first)\n",
        show.median, show.p90, int(showMs.size()));
    std::printf(
        "filter keystroke, 1000 apps, XTest key to list repaint: median %.2f ms, p90 %.2f ms (\"e\", %d runs)\n",
        type.median, type.p90, int(typeMs.size()));
    const Figures key = figures(keyMs), rst = figures(resetMs), pst = figures(paintMs);
    std::printf(
        "  of which: key reaches the field %.2f ms, new rows in the model %.2f ms, list paint starts %.2f ms "
        "(medians)\n",
        key.median, rst.median, pst.median);
    std::printf("  backspace to the empty filter (name order of all rows): median %.2f ms, p90 %.2f ms\n", erase.median,
                erase.p90);
    std::printf("  rows after the last key: %d\n", rowsTyped);
    const Figures le = figures(listE), l0 = figures(listEmpty);
    std::printf("  the row list alone: \"e\" median %.2f ms, empty filter median %.2f ms\n", le.median, l0.median);
    return 0;
}
