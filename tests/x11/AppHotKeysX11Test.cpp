#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QList>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>

#include "XEnv.h"

// The program's global hotkeys on a real X server, checked from a second X client.
namespace {

using namespace tw::x11test;

// X keycodes of the default combinations (PC keyboard positions).
constexpr uint8_t kSpace = 65;
constexpr uint8_t kLeftOfOne = 49;
constexpr uint8_t kLeft = 113;
constexpr uint8_t kRight = 114;
constexpr uint16_t kControl = XCB_MOD_MASK_CONTROL;

class HotKeyDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GE(processDisplay().number, 0) << "no X server";
        if (programPath().isEmpty())
            GTEST_SKIP() << "the tidewicket program is not built";
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed";
        ASSERT_TRUE(home.isValid());
        app = std::make_unique<ProgramRun>(home.path());
        superMask = probe.modifierMaskOf(0xffeb);  // Super_L
        altMask = probe.modifierMaskOf(0xffe9);    // Alt_L
        numLockMask = probe.modifierMaskOf(0xff7f);
        ASSERT_NE(superMask, 0);
        ASSERT_NE(altMask, 0);
    }

    void startProgram() { ASSERT_TRUE(app->start()); }

    // Probing a combination takes it for a moment, so probe only once the program has registered its
    // hotkeys: the permission step at 0.5 s comes well after that.
    void waitUntilStarted()
    {
        ASSERT_TRUE(app->waitForLog(QStringLiteral("info permissions: launch status"))) << output().toStdString();
    }

    QString output() { return app->output(); }

    QList<uint16_t> lockVariants(uint16_t modifiers) const
    {
        return {modifiers, uint16_t(modifiers | XCB_MOD_MASK_LOCK), uint16_t(modifiers | numLockMask),
                uint16_t(modifiers | XCB_MOD_MASK_LOCK | numLockMask)};
    }

    bool heldWithEveryLockVariant(uint8_t key, uint16_t modifiers)
    {
        for (uint16_t m : lockVariants(modifiers))
            if (!probe.heldElsewhere(key, m))
                return false;
        return true;
    }

    QTemporaryDir home;
    Probe probe;
    std::unique_ptr<ProgramRun> app;
    uint16_t superMask = 0, altMask = 0, numLockMask = 0;
};

}  // namespace

TEST_F(HotKeyDesktop, HoldsTheDefaultHotKeysAndSuperSpaceOpensTheAppSwitcher)
{
    ASSERT_NE(numLockMask, 0) << "the keymap has no NumLock modifier";
    // Nobody holds them before the program starts (the window manager's configuration leaves
    // Ctrl+Alt+Left and Right free).
    ASSERT_FALSE(probe.heldElsewhere(kSpace, superMask));
    ASSERT_FALSE(probe.heldElsewhere(kLeft, kControl | altMask));
    ASSERT_FALSE(probe.heldElsewhere(kRight, kControl | altMask));
    startProgram();
    waitUntilStarted();
    ASSERT_TRUE(waitFor([&] { return heldWithEveryLockVariant(kSpace, superMask); }, 15000)) << output().toStdString();
    EXPECT_TRUE(heldWithEveryLockVariant(kLeftOfOne, superMask));
    EXPECT_TRUE(heldWithEveryLockVariant(kLeft, kControl | altMask)) << output().toStdString();
    EXPECT_TRUE(heldWithEveryLockVariant(kRight, kControl | altMask));
    // Nothing else of the kind: move to next display has no default.
    EXPECT_FALSE(probe.heldElsewhere(kSpace, kControl | altMask));
    EXPECT_FALSE(output().contains(QStringLiteral("error hotkeys")));

    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+space")});
    EXPECT_TRUE(app->waitForLog(QStringLiteral("info switcher: show: begin"))) << output().toStdString();
    EXPECT_TRUE(app->waitForLog(QStringLiteral("info switcher: panel: became key window"))) << output().toStdString();
}

TEST_F(HotKeyDesktop, ACombinationHeldByAnotherClientIsRefusedAndLogged)
{
    // This test's client takes Super+Space first.
    ASSERT_TRUE(probe.grabKey(kSpace, superMask));

    startProgram();
    ASSERT_TRUE(app->waitForLog(
        QStringLiteral("tidewicket error hotkeys: register 'App Switcher' failed: -9878 (keyCode=49 modifiers=256)")))
        << output().toStdString();
    waitUntilStarted();
    // The others are registered as usual.
    EXPECT_TRUE(heldWithEveryLockVariant(kLeftOfOne, superMask));
    EXPECT_TRUE(heldWithEveryLockVariant(kLeft, kControl | altMask)) << output().toStdString();
    EXPECT_TRUE(heldWithEveryLockVariant(kRight, kControl | altMask));
    // Each registration run refuses the App Switcher alone.
    for (const QString& line : output().split(u'\n')) {
        if (line.contains(QStringLiteral("error hotkeys"))) {
            EXPECT_TRUE(line.contains(QStringLiteral("register 'App Switcher' failed: -9878"))) << line.toStdString();
        }
    }
}
