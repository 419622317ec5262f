// The settings window on a real X server (Xvfb and openbox, started before main), with 10
// window-size presets that have hotkeys:
//  1. first opening: from the tray's open action to the end of the window's first paint;
//  2. a character typed (XTest) into a preset's name: to the end of the field's repaint, and to
//     the end of the work it queued (the save's defaults pass re-registers every hotkey; the
//     presets watcher re-registers them too).
// Prints the median and the 90th percentile.
#include <QApplication>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "BenchSupport.h"
#include "BenchX11.h"
#include "XEnv.h"
#include "app/HotKeyManager.h"
#include "app/SettingsStore.h"
#include "app/TidewicketApp.h"
#include "platform/Dispatch.h"
#include "platform/Tray.h"
#include "platform/x11/X11Platform.h"
#include "settings/ResizingSettingsTab.h"
#include "settings/SettingsView.h"

using namespace tw::bench;

int main(int argc, char** argv)
{
    if (!xServerUp("bench_settings"))
        return 1;
    QTemporaryDir home;
    useHome(home);

    QApplication qapp(argc, argv);
    std::unique_ptr<tw::Platform> platform = tw::x11::createPlatform();
    if (!platform)
        return 1;
    tw::Platform& p = *platform;
    tw::x11test::Probe probe;
    auto app = std::make_unique<tw::TidewicketApp>(p);
    app->buildScenes();
    tw::SettingsStore& settings = tw::SettingsStore::shared(p);
    QList<tw::WindowSizePreset> presets;
    for (int i = 0; i < 10; ++i)
        presets.append({QUuid::createUuid(), QStringLiteral("Preset %1").arg(i), QStringLiteral(".8"),
                        QStringLiteral(".8"), tw::HotKeyConfig{uint32_t(18 + i % 8), 0x1800 | (i >= 8 ? 0x200u : 0u)}});
    settings.setWindowSizePresets(presets);
    spinFor(300);

    // 1. First opening.
    tw::bench::PaintClock first;
    first.windowEvents = true;  // the window paints inside its Expose / UpdateRequest
    const Clock::time_point openStart = Clock::now();
    p.tray().openSettingsWindow();
    auto* view = qobject_cast<tw::SettingsView*>(p.tray().settingsWindow());
    if (!view || !view->windowHandle())
        return 1;
    first.target = view->windowHandle();
    view->windowHandle()->installEventFilter(&first);
    if (!spinUntil([&] { return first.painted.has_value(); }, 5000)) {
        std::fprintf(stderr, "bench_settings: no first paint\n");
        return 1;
    }
    const double openMs = millis(openStart, *first.painted);
    view->windowHandle()->removeEventFilter(&first);

    // 2. Typing into a preset's name.
    view->tabs()->setCurrentIndex(3);
    spinUntil([&] { return probe.activeWindow() == xcb_window_t(view->winId()); }, 3000);
    auto* page = qobject_cast<tw::ResizingSettingsTab*>(view->page(3));
    if (!page || page->presetRows().size() != 10)
        return 1;
    QLineEdit* name = page->presetRows()[5]->nameEdit();
    name->setFocus();
    name->end(false);
    spinFor(200);
    std::vector<double> paintMs, doneMs;
    for (int i = 0; i < 60; ++i) {
        tw::bench::PaintClock clock;
        clock.windowEvents = true;
        clock.target = name;
        name->installEventFilter(&clock);
        std::optional<Clock::time_point> done;
        const uint8_t key = i % 2 ? 22 : 38;  // BackSpace, a
        const Clock::time_point start = Clock::now();
        probe.fakeKey(key, true);
        probe.fakeKey(key, false);
        if (!spinUntil([&] { return clock.painted.has_value(); }, 2000)) {
            std::fprintf(stderr, "bench_settings: no repaint after a key\n");
            return 1;
        }
        // Queued behind the defaults pass the save started.
        p.dispatch().async([&] { done = Clock::now(); });
        spinUntil([&] { return done.has_value(); }, 2000);
        name->removeEventFilter(&clock);
        if (i % 2 == 0) {
            paintMs.push_back(millis(start, *clock.painted));
            doneMs.push_back(millis(start, std::max(*clock.painted, *done)));
        }
        spinFor(15);
    }
    if (settings.windowSizePresets()[5].name != QStringLiteral("Preset 5"))
        std::fprintf(stderr, "bench_settings: the name reads %s\n", qPrintable(settings.windowSizePresets()[5].name));

    // The two costs behind the queued work, alone.
    std::vector<double> saveMs, registerMs;
    for (int i = 0; i < 30; ++i) {
        Clock::time_point t = Clock::now();
        settings.save();
        saveMs.push_back(millis(t, Clock::now()));
        t = Clock::now();
        app->hotKeyManager().registerAll(settings);
        registerMs.push_back(millis(t, Clock::now()));
        spinFor(5);
    }

    std::printf("settings window, first opening, tray action to first paint: %.2f ms\n", openMs);
    const Figures paint = figures(paintMs), done = figures(doneMs);
    std::printf(
        "preset name keystroke, 10 presets with hotkeys, XTest key to field repaint: median %.2f ms, p90 %.2f "
        "ms (%d runs)\n",
        paint.median, paint.p90, int(paintMs.size()));
    std::printf("  to the end of the queued work (save, re-registrations): median %.2f ms, p90 %.2f ms\n", done.median,
                done.p90);
    const Figures save = figures(saveMs), reg = figures(registerMs);
    std::printf(
        "  of which: saving every setting median %.2f ms, p90 %.2f ms; registering every hotkey median %.2f "
        "ms, p90 %.2f ms\n",
        save.median, save.p90, reg.median, reg.p90);
    view->hide();
    app.reset();
    return 0;
}
