// The settings window's Applications page on a real X server (Xvfb and openbox, started before
// main), with 1,000 desktop entries and their scan done:
//  1. from the tray's open action to the end of the window's first paint that drew the page,
//     at the first opening (the page is made) and at the second (it is shown again);
//  2. a character typed (XTest) into "Filter apps…": to the end of the window's repaint that
//     redrew the installed list;
//  3. a key typed into an installed application's "1st" field (the store's write, its save and
//     announcement, the page's redraw): to the end of the repaint that redrew the field, and to
//     the end of the work it queued.
// Prints the median and the 90th percentile.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "BenchSupport.h"
#include "BenchX11.h"
#include "XEnv.h"
#include "app/TidewicketApp.h"
#include "platform/Dispatch.h"
#include "platform/Tray.h"
#include "platform/common/UserDefaults.h"
#include "platform/x11/X11Platform.h"
#include "settings/ApplicationsSettingsTab.h"
#include "settings/RecyclingList.h"
#include "settings/SettingsView.h"
#include "switcher/AppDiscoveryStore.h"
#include "switcher/ShortcutStore.h"

namespace {

using namespace tw::bench;

// The end of the first paint of a window in which `part` or a widget inside it was painted; null
// `part`: any paint. The window paints every dirty widget inside one event: an Expose or
// UpdateRequest of its QWindow, or an UpdateRequest of the top-level widget.
class WindowPaintClock : public QObject {
public:
    WindowPaintClock(QWidget* window, QWidget* part) : widget_(window), window_(window->windowHandle()), part_(part)
    {
        qApp->installEventFilter(this);
    }
    ~WindowPaintClock() override { qApp->removeEventFilter(this); }
    std::optional<Clock::time_point> painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type t = event->type();
        if (inside_ && t == QEvent::Paint && part_) {
            auto* w = qobject_cast<QWidget*>(watched);
            if (w && (w == part_ || part_->isAncestorOf(w)))
                partPainted_ = true;
            return false;
        }
        if ((watched != window_ && watched != widget_) || inside_ || painted ||
            (t != QEvent::Expose && t != QEvent::UpdateRequest))
            return false;
        inside_ = true;
        partPainted_ = false;
        QCoreApplication::sendEvent(watched, event);
        inside_ = false;
        if (partPainted_ || !part_)
            painted = Clock::now();
        return true;
    }

private:
    QWidget* widget_;
    QWindow* window_;
    QWidget* part_;
    bool inside_ = false;
    bool partPainted_ = false;
};

// 1,000 entries with names of a few words, so a filter keeps some and drops others.
void writeEntries(const QString& folder)
{
    const char* const words[] = {"Terminal", "Mail",    "Notes", "Writer", "Photo",   "Music", "Video",
                                 "Editor",   "Browser", "Chess", "Maps",   "Clock",   "Files", "Paint",
                                 "Studio",   "Sheets",  "Docs",  "Radio",  "Weather", "Backup"};
    QDir().mkpath(folder);
    for (int i = 0; i < 1000; ++i) {
        QFile f(folder + QStringLiteral("/org.example.App%1.desktop").arg(i));
        if (!f.open(QIODevice::WriteOnly))
            continue;
        const QString name =
            QStringLiteral("%1 %2 %3")
                .arg(QLatin1String(words[i % 20]), QLatin1String(words[(i / 20) % 20]), QString::number(i));
        f.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=true\n").arg(name).toUtf8());
    }
}

constexpr uint8_t kKeyA = 38, kKeyE = 26, kBackSpace = 22;

}  // namespace

int main(int argc, char** argv)
{
    if (!xServerUp("bench_settings_apps"))
        return 1;
    QTemporaryDir home;
    useHome(home);
    writeEntries(home.filePath(QStringLiteral("data/applications")));

    QApplication qapp(argc, argv);
    std::unique_ptr<tw::Platform> platform = tw::x11::createPlatform();
    if (!platform)
        return 1;
    tw::Platform& p = *platform;
    tw::x11test::Probe probe;
    auto app = std::make_unique<tw::TidewicketApp>(p);
    app->buildScenes();
    tw::AppDiscoveryStore& discovery = tw::AppDiscoveryStore::shared(p);
    discovery.refresh();
    if (!spinUntil([&] { return discovery.hasPublishedScan() && discovery.apps().size() == 1000; }, 10000)) {
        std::fprintf(stderr, "bench_settings_apps: the scan did not list 1000 apps\n");
        return 1;
    }
    spinUntil([] { return false; }, 300);

    // 1. First and second opening.
    double openMs[2] = {0, 0};
    tw::SettingsView* view = nullptr;
    for (int opening = 0; opening < 2; ++opening) {
        std::unique_ptr<WindowPaintClock> clock;
        if (view)
            clock = std::make_unique<WindowPaintClock>(view, view->page(0));
        const Clock::time_point start = Clock::now();
        p.tray().openSettingsWindow();
        view = qobject_cast<tw::SettingsView*>(p.tray().settingsWindow());
        if (!view || !view->windowHandle())
            return 1;
        // The window and its page are made by the open action itself, and painted later.
        if (!clock) {
            if (!view->page(0))
                std::fprintf(stderr, "bench_settings_apps: no Applications page after the open action\n");
            clock = std::make_unique<WindowPaintClock>(view, view->page(0));
        }
        if (!spinUntil([&] { return clock->painted.has_value(); }, 5000)) {
            std::fprintf(stderr, "bench_settings_apps: no paint at opening %d\n", opening + 1);
            return 1;
        }
        openMs[opening] = millis(start, *clock->painted);
        if (view->tabs()->currentIndex() != 0)
            std::fprintf(stderr, "bench_settings_apps: the window opened on tab %d\n", view->tabs()->currentIndex());
        spinUntil([] { return false; }, 300);
        if (opening == 0) {
            view->close();
            spinUntil([&] { return !view->isVisible(); }, 2000);
            spinUntil([] { return false; }, 300);
        }
    }
    auto* page = qobject_cast<tw::ApplicationsSettingsTab*>(view->page(0));
    if (!page)
        return 1;
    spinUntil([&] { return probe.activeWindow() == xcb_window_t(view->winId()); }, 3000);

    // 2. Typing into the filter: "e", which most names hold but not all, then BackSpace.
    QWidget* list = page->installedList();
    page->filterField()->setFocus();
    spinUntil([] { return false; }, 100);
    std::vector<double> filterMs;
    for (int i = 0; i < 60; ++i) {
        WindowPaintClock clock(view, list);
        const uint8_t key = i % 2 ? kBackSpace : kKeyE;
        const Clock::time_point start = Clock::now();
        probe.fakeKey(key, true);
        probe.fakeKey(key, false);
        if (!spinUntil([&] { return clock.painted.has_value(); }, 2000)) {
            std::fprintf(stderr, "bench_settings_apps: no list repaint after a filter key (filter \"%s\", active %d)\n",
                         qPrintable(page->filterField()->text()),
                         int(probe.activeWindow() == xcb_window_t(view->winId())));
            return 1;
        }
        filterMs.push_back(millis(start, *clock.painted));
        spinUntil([] { return false; }, 15);
    }
    if (!page->filterField()->text().isEmpty())
        std::fprintf(stderr, "bench_settings_apps: the filter reads %s\n", qPrintable(page->filterField()->text()));

    // 3. A key into an installed application's "1st", then BackSpace.
    tw::AppShortcutRow* row = page->installedRow(discovery.apps()[2].id);
    if (!row)
        return 1;
    QLineEdit* first = row->keyField()->firstField();
    first->setFocus();
    spinUntil([] { return false; }, 100);
    tw::ShortcutStore& store = app->shortcutStore();
    std::vector<double> typedMs, typedDoneMs, clearedMs;
    for (int i = 0; i < 60; ++i) {
        WindowPaintClock clock(view, first);
        std::optional<Clock::time_point> done;
        const bool typing = i % 2 == 0;
        const uint8_t key = typing ? kKeyA : kBackSpace;
        const Clock::time_point start = Clock::now();
        probe.fakeKey(key, true);
        probe.fakeKey(key, false);
        if (!spinUntil([&] { return clock.painted.has_value(); }, 2000)) {
            std::fprintf(stderr, "bench_settings_apps: no field repaint after a key\n");
            return 1;
        }
        // Queued behind the defaults notification and the pass that re-applies the settings,
        // which the notification queues in its turn.
        p.dispatch().async([&] { p.dispatch().async([&] { done = Clock::now(); }); });
        spinUntil([&] { return done.has_value(); }, 2000);
        if (typing) {
            typedMs.push_back(millis(start, *clock.painted));
            typedDoneMs.push_back(millis(start, std::max(*clock.painted, *done)));
            if (store.discoveredKeyMap().value(discovery.apps()[2].id) != QStringLiteral("a"))
                std::fprintf(stderr, "bench_settings_apps: the key was not stored\n");
        } else {
            clearedMs.push_back(millis(start, *clock.painted));
        }
        spinUntil([] { return false; }, 15);
    }

    // The costs behind the queued work, alone.
    std::vector<double> saveMs, writeMs, reapplyMs;
    for (int i = 0; i < 30; ++i) {
        Clock::time_point t = Clock::now();
        store.save();
        saveMs.push_back(millis(t, Clock::now()));
        t = Clock::now();
        p.userDefaults().flush();
        writeMs.push_back(millis(t, Clock::now()));
        t = Clock::now();
        app->reapplySettings();
        reapplyMs.push_back(millis(t, Clock::now()));
        spinUntil([] { return false; }, 5);
    }

    std::printf("settings window, 1000 apps: tray action to the first paint, first opening: %.2f ms\n", openMs[0]);
    std::printf("  second opening: %.2f ms\n", openMs[1]);
    std::printf("  installed list: %d row widgets for %d apps\n", page->installedList()->lines()->widgetCount(),
                int(discovery.apps().size()));
    const Figures filter = figures(filterMs);
    std::printf("filter keystroke (XTest) to the list's repaint: median %.2f ms, p90 %.2f ms (%d runs)\n",
                filter.median, filter.p90, int(filterMs.size()));
    const Figures typed = figures(typedMs), typedDone = figures(typedDoneMs), cleared = figures(clearedMs);
    std::printf(
        "key into a row's 1st (store, save, announcement, redraw) to the field's repaint: median %.2f ms, "
        "p90 %.2f ms (%d runs)\n",
        typed.median, typed.p90, int(typedMs.size()));
    std::printf("  to the end of the queued work: median %.2f ms, p90 %.2f ms\n", typedDone.median, typedDone.p90);
    std::printf("  BackSpace clearing both keys, to the field's repaint: median %.2f ms, p90 %.2f ms\n", cleared.median,
                cleared.p90);
    const Figures save = figures(saveMs), write = figures(writeMs), reapply = figures(reapplyMs);
    std::printf(
        "  of which: the shortcut store's save median %.2f ms, p90 %.2f ms; the defaults file's write median "
        "%.2f ms, p90 %.2f ms; the settings' re-application median %.2f ms, p90 %.2f ms\n",
        save.median, save.p90, write.median, write.p90, reapply.median, reapply.p90);
    view->hide();
    app.reset();
    return 0;
}
