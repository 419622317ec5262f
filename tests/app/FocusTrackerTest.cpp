#include <gtest/gtest.h>

#include "app/FocusTracker.h"
#include "app/SwitcherActivity.h"
#include "platform/sim/SimPlatform.h"

using namespace tw;

namespace {
sim::SimAppConfig app(const char* name, std::optional<QString> bundleIdentifier)
{
    sim::SimAppConfig config;
    config.name = QString::fromLatin1(name);
    config.bundleIdentifier = std::move(bundleIdentifier);
    return config;
}
}  // namespace

TEST(FocusTracker, RecordsOtherApplicationsFromItsCreationOn)
{
    sim::SimPlatform sim;
    const auto self = sim.launchApp(app("Tidewicket", QStringLiteral("org.tidewicket.Tidewicket")));
    const auto mail = sim.launchApp(app("Mail", QStringLiteral("org.example.Mail")));
    const auto tool = sim.launchApp(app("tool", std::nullopt));
    sim.activateApp(mail->processIdentifier());
    sim.runPending();

    // Made after Mail's activation: nothing recorded yet.
    FocusTracker& tracker = FocusTracker::shared(sim);
    EXPECT_FALSE(tracker.lastNonSelf());

    // An application without a bundle identifier is another application.
    sim.activateApp(tool->processIdentifier());
    sim.runPending();
    ASSERT_TRUE(tracker.lastNonSelf());
    EXPECT_TRUE(sameApp(tracker.lastNonSelf(), tool));

    // This program's own activation leaves it unchanged.
    sim.activateApp(self->processIdentifier());
    sim.runPending();
    EXPECT_TRUE(sameApp(tracker.lastNonSelf(), tool));

    sim.activateApp(mail->processIdentifier());
    sim.runPending();
    EXPECT_TRUE(sameApp(tracker.lastNonSelf(), mail));
    EXPECT_EQ(&FocusTracker::shared(sim), &tracker);
}

TEST(SwitcherActivity, OwnershipRules)
{
    sim::SimPlatform sim;
    SwitcherActivity& activity = SwitcherActivity::shared(sim);
    EXPECT_FALSE(activity.mode);

    const auto windows = SwitcherActivity::Kind::windows(QUuid::createUuid());
    const auto app = SwitcherActivity::Kind::app(QUuid::createUuid());
    const auto sameIdOtherSwitcher = SwitcherActivity::Kind::app(windows.showing);

    activity.claim(windows);
    EXPECT_TRUE(activity.owns(windows));
    EXPECT_FALSE(activity.owns(sameIdOtherSwitcher));

    // The App Switcher takes the keyboard; the Window Switcher's view going away leaves it.
    activity.claim(app);
    activity.release(windows);
    EXPECT_EQ(activity.mode, app);
    EXPECT_FALSE(activity.owns(windows));

    // Closing the App Switcher clears it; its view going away afterwards leaves it absent.
    activity.clear();
    activity.release(app);
    EXPECT_FALSE(activity.mode);

    activity.claim(app);
    activity.release(app);
    EXPECT_FALSE(activity.mode);
    EXPECT_EQ(&SwitcherActivity::shared(sim), &activity);
}
