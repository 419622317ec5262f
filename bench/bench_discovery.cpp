// Scan of 2,000 generated desktop entries in 20 sub-folders, a refresh from the shared index and
// the lookup a row makes; prints medians.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

#include "BenchSupport.h"
#include "platform/sim/SimPlatform.h"
#include "switcher/AppDiscoveryStore.h"

namespace {

void writeEntry(const QString& path, int n)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write(QStringLiteral("[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Generated Application %1\n"
                              "Name[de]=Erzeugte Anwendung %1\n"
                              "GenericName=Tool\n"
                              "Comment=A generated entry for the benchmark\n"
                              "Exec=/usr/bin/true %%U\n"
                              "Icon=generated-%1\n"
                              "Terminal=false\n"
                              "Categories=Utility;Development;\n"
                              "MimeType=text/plain;\n"
                              "StartupWMClass=Generated%1\n")
                   .arg(n)
                   .toUtf8());
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("applications"));
    QDir().mkpath(folder);
    constexpr int folders = 20, perFolder = 100;
    for (int f = 0; f < folders; ++f) {
        const QString sub = folder + QStringLiteral("/vendor%1").arg(f);
        QDir().mkpath(sub);
        for (int i = 0; i < perFolder; ++i)
            writeEntry(sub + QStringLiteral("/app%1.desktop").arg(i), f * perFolder + i);
    }

    tw::sim::SimPlatform sim;
    sim.setApplicationFolders({folder});
    tw::AppDiscoveryStore store(sim);

    std::vector<double> runs;
    qsizetype found = 0;
    for (int run = 0; run < 10; ++run) {
        const auto start = tw::bench::Clock::now();
        found = store.scan().size();
        runs.push_back(tw::bench::millis(start, tw::bench::Clock::now()));
    }
    const tw::bench::Figures f = tw::bench::figures(runs);
    std::printf("discovery scan: %lld entries in %d sub-folders, median of 10 runs %.1f ms (min %.1f, max %.1f)\n",
                static_cast<long long>(found), folders, f.median, f.min, f.max);

    // A refresh once the shared index is built: no entry file is read again.
    tw::DesktopEntryIndex& index = sim.desktopEntryIndex();
    index.current();
    const quint64 reads = sim.desktopEntries().readCount();
    std::vector<double> refreshes;
    for (int run = 0; run < 10; ++run) {
        const auto start = tw::bench::Clock::now();
        store.refresh();
        sim.runPending();
        refreshes.push_back(tw::bench::millis(start, tw::bench::Clock::now()));
    }
    std::printf("discovery refresh from the built index: median of 10 runs %.2f ms, %llu entry files read\n",
                tw::bench::median(refreshes),
                static_cast<unsigned long long>(sim.desktopEntries().readCount() - reads));

    // The lookup a switcher row makes while it paints.
    constexpr int lookups = 100000;
    const auto lookupStart = std::chrono::steady_clock::now();
    int hits = 0;
    for (int i = 0; i < lookups; ++i)
        hits += sim.workspace().urlForApplication(QStringLiteral("vendor%1-app%2").arg(i % folders).arg(i % perFolder))
                    ? 1
                    : 0;
    const double perLookupUs =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - lookupStart).count() / lookups;
    std::printf("urlForApplication from the index: %.2f us per lookup (%d of %d found)\n", perLookupUs, hits, lookups);
    return found == folders * perFolder && store.apps().size() == found && hits == lookups ? 0 : 1;
}
