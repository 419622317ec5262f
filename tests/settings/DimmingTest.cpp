#include <gtest/gtest.h>

#include <QSlider>
#include <QTest>

#include "app/SettingsStore.h"
#include "platform/sim/SimPlatform.h"
#include "settings/DimmingSettingsTab.h"

namespace tw::test {
namespace {

class DimmingTest : public ::testing::Test {
protected:
    DimmingSettingsTab& open()
    {
        page = std::make_unique<DimmingSettingsTab>(sim, settings(), card);
        page->resize(900, 700);
        page->show();
        (void)QTest::qWaitForWindowExposed(page.get());
        return *page;
    }

    SettingsStore& settings() { return SettingsStore::shared(sim); }
    std::optional<bool> storedBool(const char* name)
    {
        return sim.userDefaults().boolValue(QStringLiteral("tidewicket.settings.") + name);
    }

    sim::SimPlatform sim;
    QWidget* card = new QWidget;  // owned by the page
    std::unique_ptr<DimmingSettingsTab> page;
};

TEST_F(DimmingTest, OpeningWritesNothingAndShowsStoredValues)
{
    settings().setDimMenuBarOpacity(0.95);
    settings().setFocusDimWallpaperDarkening(0.8);
    int writes = 0;
    QObject::connect(&settings(), &SettingsStore::dimMenuBarOpacityChanged, [&] { ++writes; });
    QObject::connect(&settings(), &SettingsStore::focusDimWallpaperDarkeningChanged, [&] { ++writes; });
    open();
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(page->opacitySlider()->percentLabel()->text(), "95%");
    EXPECT_DOUBLE_EQ(settings().dimMenuBarOpacity(), 0.95);
    // The darkening slider tops out at 80 %.
    EXPECT_EQ(page->darkeningSlider()->slider()->maximum(), 16);
    EXPECT_EQ(page->darkeningSlider()->slider()->value(), 16);
    EXPECT_EQ(page->opacitySlider()->slider()->maximum(), 20);
}

TEST_F(DimmingTest, SwitchesWriteTheirKeysAndDependantsFollowLive)
{
    open();
    ASSERT_TRUE(settings().dimMenuBarEnabled());
    EXPECT_TRUE(page->opacityRow()->isEnabled());

    page->menuBarSwitch()->click();
    EXPECT_FALSE(settings().dimMenuBarEnabled());
    EXPECT_EQ(storedBool("dim.enabled"), false);
    EXPECT_FALSE(page->opacityRow()->isEnabled());
    EXPECT_TRUE(page->darkeningRow()->isEnabled());

    page->focusDimSwitch()->click();
    EXPECT_EQ(storedBool("focus.enabled"), false);
    EXPECT_FALSE(page->darkeningRow()->isEnabled());
    EXPECT_FALSE(card->isEnabled());
    // Never disabled by the page.
    EXPECT_TRUE(page->otherScreensSwitch()->isEnabled());
    page->otherScreensSwitch()->click();
    EXPECT_EQ(storedBool("focus.otherscreens.full"), true);

    page->focusDimSwitch()->click();
    EXPECT_TRUE(card->isEnabled());
    EXPECT_TRUE(page->darkeningRow()->isEnabled());

    page->darkeningSlider()->slider()->setValue(5);
    EXPECT_DOUBLE_EQ(settings().focusDimWallpaperDarkening(), 0.25);
    EXPECT_EQ(page->darkeningSlider()->percentLabel()->text(), "25%");
}

TEST_F(DimmingTest, ChangesMadeElsewhereMoveTheControls)
{
    open();
    // The tray menu writes the setting and runs its own handler; the page only follows.
    settings().setFocusDimEnabled(false);
    EXPECT_FALSE(page->focusDimSwitch()->isChecked());
    EXPECT_FALSE(page->darkeningRow()->isEnabled());
    settings().setDimMenuBarOpacity(0.3);
    EXPECT_EQ(page->opacitySlider()->percentLabel()->text(), "30%");
    EXPECT_EQ(page->opacitySlider()->slider()->value(), 6);
}

}  // namespace
}  // namespace tw::test
