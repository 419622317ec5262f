#pragma once

#include <gtest/gtest.h>

#include <QPushButton>

#include "app/SettingsStore.h"
#include "platform/sim/SimPlatform.h"
#include "windows/AppUsageTracker.h"
#include "windows/InactiveAppsWindowController.h"

namespace tw::test {

// A desktop whose applications were launched some hours ago and never activated since, so
// their last use is their launch; the usage record starts now.
class InactiveAppsFixture : public ::testing::Test {
protected:
    InactiveAppsFixture() : settings(SettingsStore::shared(sim)), tracker(AppUsageTracker::shared(sim)) {}

    RunningAppPtr launched(const QString& name, std::optional<QString> bundleId, double hoursAgo,
                           ActivationPolicy policy = ActivationPolicy::Regular)
    {
        sim::SimAppConfig config;
        config.name = name;
        config.bundleIdentifier = std::move(bundleId);
        config.policy = policy;
        config.launchDate = hoursBefore(hoursAgo);
        return sim.launchApp(config);
    }
    RunningAppPtr idle(const char* name, double hoursAgo = 72)
    {
        return launched(QString::fromLatin1(name), QStringLiteral("org.example.") + QString::fromLatin1(name),
                        hoursAgo);
    }
    QDateTime hoursBefore(double hours) { return sim.dispatch().now().addMSecs(-qint64(hours * 3600 * 1000)); }

    InactiveAppsView& showPanel()
    {
        controller.show();
        sim.runPending();
        EXPECT_TRUE(controller.view());
        return *controller.view();
    }
    bool panelVisible() const { return controller.window() && controller.window()->isVisible(); }
    static QStringList names(const QList<InactiveAppItem>& items)
    {
        QStringList out;
        for (const InactiveAppItem& item : items)
            out << *item.app->localizedName();
        return out;
    }

    sim::SimPlatform sim;
    SettingsStore& settings;
    AppUsageTracker& tracker;
    InactiveAppsWindowController controller{sim};
};

}  // namespace tw::test
