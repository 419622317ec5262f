#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>
#include <memory>

#include "app/SettingsStore.h"
#include "platform/sim/SimPlatform.h"
#include "settings/ApplicationsSettingsTab.h"
#include "switcher/AppDiscoveryStore.h"
#include "switcher/ShortcutStore.h"

namespace tw::test {

// The Applications page on the simulated desktop, over a folder of desktop entries.
class ApplicationsFixture : public ::testing::Test {
protected:
    ApplicationsFixture()
    {
        QDir().mkpath(appsFolder());
        sim.setApplicationFolders({appsFolder()});
    }

    ~ApplicationsFixture() override { page.reset(); }

    QString appsFolder() const { return sim.root() + QStringLiteral("/applications"); }

    QString writeEntry(const QString& id, const QString& name)
    {
        const QString path = appsFolder() + QLatin1Char('/') + id + QStringLiteral(".desktop");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n").arg(name, id).toUtf8());
        return path;
    }

    // Runs a scan and publishes it.
    void scan()
    {
        discovery().refresh();
        sim.runPending();
        sim.runPending();
    }

    AppShortcut custom(const QString& name, std::optional<QString> bundleIdentifier = std::nullopt,
                       std::optional<QString> key = std::nullopt, std::optional<QString> secondKey = std::nullopt)
    {
        AppShortcut s;
        s.id = QUuid::createUuid();
        s.name = name;
        s.bundleIdentifier = std::move(bundleIdentifier);
        s.key = std::move(key);
        s.secondKey = std::move(secondKey);
        return s;
    }

    ApplicationsSettingsTab& open()
    {
        page = std::make_unique<ApplicationsSettingsTab>(sim, store, settings());
        page->resize(900, 700);
        page->show();
        (void)QTest::qWaitForWindowExposed(page.get());
        sim.runPending();
        return *page;
    }

    AppDiscoveryStore& discovery() { return AppDiscoveryStore::shared(sim); }
    SettingsStore& settings() { return SettingsStore::shared(sim); }

    sim::SimPlatform sim;
    ShortcutStore store{sim};
    std::unique_ptr<ApplicationsSettingsTab> page;
};

}  // namespace tw::test
