#include <gtest/gtest.h>

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

#include "XEnv.h"

// The Window Switcher of the real program on the test's X server: a helper with two plain
// windows is active, Super+` lists them, Down and Return bring the other one forward.
namespace {

using namespace tw::x11test;

class WindowsSwitcherX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GE(processDisplay().number, 0) << "no X server";
        if (programPath().isEmpty())
            GTEST_SKIP() << "the tidewicket program is not built";
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed";
        ASSERT_TRUE(home_.isValid());
        QDir().mkpath(home_.filePath(QStringLiteral("dirs")));

        helper_ = startQtHelper(QStringLiteral("two"), QStringLiteral("pair"));
        const auto first = helper_->waitForWindow(probe_, QStringLiteral("pair"));
        const auto second = helper_->waitForWindow(probe_, QStringLiteral("pair 2"));
        ASSERT_TRUE(first && second);
        first_ = *first;
        second_ = *second;
        probe_.activate(first_);
        ASSERT_TRUE(waitFor([&] { return probe_.activeWindow() == first_; }));

        app_ = std::make_unique<ProgramRun>(home_.path(),
                                            QStringList{QStringLiteral("XDG_DATA_DIRS=") + home_.filePath("dirs"),
                                                        QStringLiteral("QT_LOGGING_RULES=windows.debug=true")});
        ASSERT_TRUE(app_->start());
        ASSERT_TRUE(app_->waitForLog(QStringLiteral("discovery: refreshed"), 15000)) << app_->output().toStdString();
        QThread::msleep(200);  // the hotkeys are registered in the same start-up pass
    }

    void TearDown() override
    {
        app_.reset();
        helper_.reset();
    }

    int xdotool(const QStringList& args) { return runTool(QStringLiteral("xdotool"), args); }

    // Our viewable override-redirect panel of the Window Switcher's size.
    bool panelShown()
    {
        for (xcb_window_t w : probe_.viewableBottomToTop()) {
            auto* a = xcb_get_window_attributes_reply(probe_.c(), xcb_get_window_attributes(probe_.c(), w), nullptr);
            const bool overrideRedirect = a && a->override_redirect;
            std::free(a);
            if (overrideRedirect && probe_.geometry(w) && probe_.geometry(w)->size() == QSize(520, 440))
                return true;
        }
        return false;
    }

    QTemporaryDir home_;
    Probe probe_;
    std::unique_ptr<Client> helper_;
    std::unique_ptr<ProgramRun> app_;
    xcb_window_t first_ = XCB_NONE;
    xcb_window_t second_ = XCB_NONE;
};

TEST_F(WindowsSwitcherX11, SuperGraveListsTheWindowsAndReturnRaisesTheChosenOne)
{
    ASSERT_EQ(xdotool({QStringLiteral("key"), QStringLiteral("super+grave")}), 0);
    ASSERT_TRUE(app_->waitForLog(QStringLiteral("[WindowDataProvider] Using 2 AX windows"), 5000))
        << app_->output().toStdString();
    // The panel takes the keyboard without becoming the active window.
    ASSERT_TRUE(waitFor([&] { return panelShown(); }, 5000));
    EXPECT_EQ(probe_.activeWindow(), first_);

    ASSERT_EQ(xdotool({QStringLiteral("key"), QStringLiteral("Down")}), 0);
    ASSERT_EQ(xdotool({QStringLiteral("key"), QStringLiteral("Return")}), 0);
    ASSERT_TRUE(waitFor([&] { return probe_.activeWindow() == second_; }, 2000)) << app_->output().toStdString();

    // The keyboard is the helper's again: the next key lands in its field.
    ASSERT_EQ(xdotool({QStringLiteral("type"), QStringLiteral("x")}), 0);
    EXPECT_TRUE(waitFor([&] { return probe_.wmName(second_) == QStringLiteral("pair 2 [x]"); }, 2000))
        << probe_.wmName(second_).value_or(QStringLiteral("?")).toStdString();
}

// The default snap keys, which the suite's openbox configuration leaves free.
TEST_F(WindowsSwitcherX11, ControlAltArrowsSnapTheActiveWindowToEachHalf)
{
    auto outerFrame = [&] {
        const auto top = probe_.topLevelOf(first_);
        return top ? probe_.geometry(*top).value_or(QRect()) : QRect();
    };
    ASSERT_EQ(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+Left")}), 0);
    EXPECT_TRUE(waitFor([&] { return outerFrame() == QRect(0, 0, 1920, 1080); }, 3000))
        << outerFrame().x() << "," << outerFrame().y() << " " << outerFrame().width() << "x" << outerFrame().height();
    ASSERT_EQ(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+Right")}), 0);
    EXPECT_TRUE(waitFor([&] { return outerFrame() == QRect(1920, 0, 1920, 1080); }, 3000))
        << outerFrame().x() << "," << outerFrame().y() << " " << outerFrame().width() << "x" << outerFrame().height();
    EXPECT_TRUE(app_->waitForLog(QStringLiteral("snap: right \u2192 (1920.0, 0.0, 1920.0, 1080.0)"), 2000))
        << app_->output().toStdString();
}

}  // namespace
