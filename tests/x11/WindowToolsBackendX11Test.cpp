#include <gtest/gtest.h>

#include <QLineEdit>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "X11Fixture.h"

// What the window tools need of the X11 backend beyond the basics: activating an application
// leaves its minimised windows alone, and a key panel gives the keyboard up when the user clicks
// another window and takes it back when they click in it.
namespace tw::x11test {
namespace {

using WindowToolsBackend = X11Test;

bool hasHiddenState(Probe& probe, xcb_window_t w)
{
    auto* r = xcb_get_property_reply(
        probe.c(), xcb_get_property(probe.c(), 0, w, probe.atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 32), nullptr);
    bool found = false;
    if (r) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
        for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i)
            found = found || atoms[i] == probe.atom("_NET_WM_STATE_HIDDEN");
        std::free(r);
    }
    return found;
}

int click(const QPoint& at)
{
    return runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                               QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
}

TEST_F(WindowToolsBackend, ActivatingAnApplicationSkipsItsMinimisedWindows)
{
    auto two = helper(QStringLiteral("two"), QStringLiteral("pair"));
    ASSERT_NE(two.window, XCB_NONE);
    const auto second = probe_.findClient(QStringLiteral("pair 2"));
    ASSERT_TRUE(second);
    auto term = xterm(QStringLiteral("elsewhere"), QStringLiteral("80x24+100+600"));
    ASSERT_NE(term.window, XCB_NONE);
    ASSERT_TRUE(activateAndWait(*second));
    ASSERT_TRUE(activateAndWait(two.window));  // the front window of the pair

    Accessibility& ax = platform_->accessibility();
    ASSERT_EQ(ax.setAttribute({two.pid, two.window}, QString::fromLatin1(AX::Minimized), true), AXError::Success);
    ASSERT_TRUE(waitFor([&] { return hasHiddenState(probe_, two.window); }));
    ASSERT_TRUE(activateAndWait(term.window));

    const RunningAppPtr app = platform_->workspace().runningApplication(two.pid);
    ASSERT_TRUE(app);
    EXPECT_TRUE(app->activate(false));
    EXPECT_TRUE(waitFor([&] { return probe_.activeWindow() == *second; }, 2000));
    settle();
    EXPECT_TRUE(hasHiddenState(probe_, two.window)) << "the minimised window stays minimised";
}

TEST_F(WindowToolsBackend, AClickElsewhereTakesTheKeyboardFromAKeyPanelAndAClickInItGivesItBack)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    auto term = xterm(QStringLiteral("clicked"));
    ASSERT_NE(term.window, XCB_NONE);
    ASSERT_TRUE(activateAndWait(term.window));

    PanelConfig config;
    config.frame = {200, 300, 400, 200};  // root (200, 580, 400, 200)
    config.role = PanelRole::KeyPanel;
    config.canBecomeKey = true;
    config.ignoresMouseEvents = false;
    config.opaque = true;
    config.backgroundColor = Qt::darkGray;
    std::unique_ptr<Panel> panel = platform_->panels().createPanel(config);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* field = new QLineEdit;
    layout->addWidget(field);
    panel->setContent(content);
    field->setFocus();
    panel->makeKeyAndOrderFront();
    ASSERT_TRUE(panel->isKeyWindow());
    ASSERT_EQ(runTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("a")}), 0);
    ASSERT_TRUE(waitFor([&] { return field->text() == QLatin1String("a"); }));

    const auto termFrame = probe_.geometry(*probe_.topLevelOf(term.window));
    ASSERT_TRUE(termFrame);
    ASSERT_EQ(click(termFrame->center()), 0);
    EXPECT_TRUE(waitFor([&] { return !panel->isKeyWindow(); }, 2000));
    EXPECT_TRUE(panel->isVisible());
    ASSERT_EQ(runTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("b")}), 0);
    settle();
    EXPECT_EQ(field->text(), QStringLiteral("a")) << "the keyboard went back to the other window";
    EXPECT_EQ(probe_.activeWindow(), term.window);

    ASSERT_EQ(click(QPoint(400, 680)), 0);
    EXPECT_TRUE(waitFor([&] { return panel->isKeyWindow(); }, 2000));
    ASSERT_EQ(runTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("c")}), 0);
    EXPECT_TRUE(waitFor([&] { return field->text() == QLatin1String("ac"); })) << field->text().toStdString();
    EXPECT_EQ(probe_.activeWindow(), term.window) << "the other application stays active";
    panel->orderOut();
}

}  // namespace
}  // namespace tw::x11test
