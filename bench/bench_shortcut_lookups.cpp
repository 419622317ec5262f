// The shortcut store's binding lookups with 1,000 installed applications, a third of them bound
// (some under their names, some with accented ids), as the switcher uses them for every list and
// every drawn row. Prints the median of 50 runs of each.
#include <QGuiApplication>
#include <cstdio>
#include <functional>
#include <vector>

#include "BenchSupport.h"
#include "platform/sim/SimPlatform.h"
#include "switcher/ShortcutStore.h"

namespace {

using tw::bench::Clock;

double medianMs(const std::function<void()>& run)
{
    std::vector<double> ms;
    for (int i = 0; i < 50; ++i) {
        const Clock::time_point start = Clock::now();
        run();
        ms.push_back(tw::bench::millis(start, Clock::now()));
    }
    return tw::bench::median(ms);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    tw::sim::SimPlatform sim;
    tw::ShortcutStore store(sim);

    QList<tw::DiscoveredApp> apps;
    tw::ShortcutStore::KeyMap keys, secondKeys;
    for (int n = 0; n < 1000; ++n) {
        const QString name =
            n % 10 == 0 ? QStringLiteral("Caf\u00e9 %1").arg(n) : QStringLiteral("Application %1").arg(n);
        const QString id = QStringLiteral("org.bench.App%1").arg(n);
        apps.append(tw::DiscoveredApp{id, name, id, QStringLiteral("/apps/%1.desktop").arg(id)});
        if (n % 3 != 0)
            continue;
        const QString key(QChar(u'a' + (n / 3) % 26));
        // Older bindings stand under the name, some of them in decomposed form.
        const QString bindingID = n % 9 == 0 ? name.normalized(QString::NormalizationForm_D) : id;
        keys.insert(bindingID, key);
        if (n % 6 == 0)
            secondKeys.insert(bindingID, QStringLiteral("x"));
    }
    store.setDiscoveredKeyMap(keys);
    store.setDiscoveredSecondKeyMap(secondKeys);

    int found = 0;
    const double byKey = medianMs([&] { found = int(store.discoveredApps(QStringLiteral("b"), apps).size()); });
    int shown = 0;
    const double displays = medianMs([&] {
        shown = 0;
        for (const tw::DiscoveredApp& a : apps)
            shown += store.discoveredKeyDisplay(a).has_value();
    });
    bool inUse = false;
    const double sequence = medianMs([&] { inUse = store.isSequenceInUse(QStringLiteral("q"), QStringLiteral("z")); });
    // The first run moves the bindings under names; every later one only looks (as each showing does).
    const double migration = medianMs([&] { store.migrateLegacyDiscoveredBindings(apps); });

    std::printf("shortcut lookups, 1000 apps, %d bindings (%d with a second key):\n", int(keys.size()),
                int(secondKeys.size()));
    std::printf("  discoveredApps(\"b\") over all apps: median %.3f ms (%d found)\n", byKey, found);
    std::printf("  discoveredKeyDisplay of every app: median %.3f ms (%d shown)\n", displays, shown);
    std::printf("  isSequenceInUse of an unused pair: median %.3f ms (%s)\n", sequence, inUse ? "in use" : "free");
    std::printf("  migrateLegacyDiscoveredBindings with nothing left to move: median %.3f ms\n", migration);
    return 0;
}
