#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTabWidget>
#include <QTest>

#include "app/SettingsStore.h"
#include "app/SettingsWindow.h"
#include "app/TidewicketApp.h"
#include "platform/sim/SimPlatform.h"
#include "settings/SettingsView.h"

namespace tw::test {

// The program on the simulated desktop with its settings window opened through the tray,
// shown and active.
class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = std::make_unique<TidewicketApp>(sim);
        sim.runPending();
        app->buildScenes();
        sim.runPending();
    }

    void TearDown() override
    {
        if (view)
            view->hide();
        app.reset();
    }

    SettingsView& open(int tab = -1)
    {
        SettingsWindow::open(sim);
        view = qobject_cast<SettingsView*>(sim.tray().settingsWindow());
        if (!view)
            throw std::runtime_error("no settings view");
        if (tab >= 0)
            view->tabs()->setCurrentIndex(tab);
        view->show();
        view->activateWindow();
        (void)QTest::qWaitForWindowActive(view);
        sim.runPending();
        return *view;
    }

    SettingsStore& settings() { return SettingsStore::shared(sim); }

    sim::SimPlatform sim;
    std::unique_ptr<TidewicketApp> app;
    SettingsView* view = nullptr;
};

}  // namespace tw::test
