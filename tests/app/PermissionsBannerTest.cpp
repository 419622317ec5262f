#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "app/PermissionsBanner.h"
#include "app/PermissionsMonitor.h"
#include "platform/sim/SimPlatform.h"

using namespace tw;

namespace {

QStringList texts(const QWidget& banner)
{
    QStringList out;
    for (const QLabel* label : banner.findChildren<QLabel*>())
        if (!label->text().isEmpty())
            out << label->text();
    return out;
}

QStringList buttons(const QWidget& banner)
{
    QStringList out;
    for (const QPushButton* button : banner.findChildren<QPushButton*>())
        out << button->text();
    return out;
}

QPushButton* button(const QWidget& banner, const QString& title)
{
    for (QPushButton* b : banner.findChildren<QPushButton*>())
        if (b->text() == title)
            return b;
    return nullptr;
}

// Labels without text are symbols: each must have been drawn (an unknown name draws nothing).
void expectSymbolsDrawn(const QWidget& banner, const char* name)
{
    for (const QLabel* label : banner.findChildren<QLabel*>()) {
        if (label->text().isEmpty()) {
            EXPECT_FALSE(label->pixmap().isNull()) << name << ": a symbol label without a pixmap";
        }
    }
}

const QString kHeader = QStringLiteral("Tidewicket needs permissions to work");
const QString kAccessibilityDetail = QStringLiteral(
    "Needed to switch, move and resize windows. In System Settings, enable Tidewicket under Accessibility.");
const QString kScreenDetail = QStringLiteral(
    "Needed to read window titles for the window switcher and Focus Dim. Tidewicket does not record your screen. "
    "Takes effect after relaunch.");
const QString kRelaunch =
    QStringLiteral("Screen Recording was granted. Relaunch Tidewicket for window titles to appear.");

TEST(PermissionsBannerTest, ShowsWhatIsMissingAtCreation)
{
    using C = PermissionsBanner::Content;
    struct Case {
        const char* name;
        bool accessibility;
        bool screenRecording;
        C content;
        QStringList texts;
        QStringList buttons;
    };
    const QList<Case> cases{
        {"both granted", true, true, C::Nothing, {}, {}},
        {"screen recording missing",
         true,
         false,
         C::MissingPermissions,
         {kHeader, "Screen Recording", kScreenDetail},
         {"Open Screen Recording Settings"}},
        {"accessibility missing",
         false,
         true,
         C::MissingPermissions,
         {kHeader, "Accessibility", kAccessibilityDetail},
         {"Open Accessibility Settings"}},
        {"both missing",
         false,
         false,
         C::MissingPermissions,
         {kHeader, "Accessibility", kAccessibilityDetail, "Screen Recording", kScreenDetail},
         {"Open Accessibility Settings", "Open Screen Recording Settings"}},
    };
    for (const Case& c : cases) {
        sim::SimPlatform sim;
        sim.setAccessibilityTrusted(c.accessibility);
        sim.setScreenCaptureAllowed(c.screenRecording);
        QWidget page;
        auto* banner = new PermissionsBanner(PermissionsMonitor::shared(sim), &page);
        EXPECT_EQ(banner->content(), c.content) << c.name;
        EXPECT_EQ(texts(*banner), c.texts) << c.name;
        EXPECT_EQ(buttons(*banner), c.buttons) << c.name;
        EXPECT_EQ(banner->isHidden(), c.content == C::Nothing) << c.name;
        expectSymbolsDrawn(*banner, c.name);
    }
}

TEST(PermissionsBannerTest, FollowsGrantsDuringTheRun)
{
    sim::SimPlatform sim;
    sim.setAccessibilityTrusted(false);
    sim.setScreenCaptureAllowed(false);
    QWidget page;
    auto* banner = new PermissionsBanner(PermissionsMonitor::shared(sim), &page);

    // Screen Recording granted while Accessibility is still missing: only the Accessibility row.
    sim.setScreenCaptureAllowed(true);
    sim.advance(2.0);
    EXPECT_EQ(banner->content(), PermissionsBanner::Content::MissingPermissions);
    EXPECT_EQ(texts(*banner), (QStringList{kHeader, "Accessibility", kAccessibilityDetail}));
    expectSymbolsDrawn(*banner, "accessibility still missing");

    // Both granted now, Screen Recording not at launch: the relaunch notice.
    sim.setAccessibilityTrusted(true);
    sim.advance(2.0);
    EXPECT_EQ(banner->content(), PermissionsBanner::Content::RelaunchNotice);
    EXPECT_EQ(texts(*banner), QStringList{kRelaunch});
    EXPECT_EQ(buttons(*banner), QStringList{"Relaunch Now"});
    EXPECT_FALSE(banner->isHidden());
    expectSymbolsDrawn(*banner, "relaunch notice");

    button(*banner, "Relaunch Now")->click();
    sim.runPending();
    EXPECT_EQ(sim.newInstanceCount(), 1);
    EXPECT_TRUE(sim.terminateRequested());
}

TEST(PermissionsBannerTest, ButtonsOpenThePrivacySettings)
{
    sim::SimPlatform sim;
    sim.setAccessibilityTrusted(false);
    sim.setScreenCaptureAllowed(false);
    PermissionsBanner banner(PermissionsMonitor::shared(sim));

    button(banner, "Open Accessibility Settings")->click();
    EXPECT_EQ(sim.accessibilityPromptCount(), 1);
    button(banner, "Open Screen Recording Settings")->click();
    EXPECT_EQ(sim.screenCaptureRequestCount(), 1);
    EXPECT_EQ(
        sim.openedPrivacyURLs(),
        (QStringList{QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"),
                     QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture")}));
    // Nothing changes until a refresh sees a grant.
    EXPECT_EQ(buttons(banner).size(), 2);
}

}  // namespace
