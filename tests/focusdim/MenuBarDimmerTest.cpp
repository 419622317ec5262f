// The menu-bar strips and the measurement of a display's menu bar.

#include "FocusDimFixture.h"
#include "focusdim/MenuBarDimmer.h"
#include "focusdim/MenuBarHeight.h"

namespace tw::test {
namespace {

using MenuBarDimming = FocusDimDesk;

TEST_F(MenuBarDimming, MenuBarHeightTakesTheWindowServersMenuWindowTenToEightyTall)
{
    Screen s;
    s.frame = {0, 0, 1000, 800};
    s.visibleFrame = {0, 0, 1000, 770};
    const QList<Screen> screens{s};
    const auto menu = [](Rect b, QString owner = QStringLiteral("Window Server"), qint64 layer = 24) {
        WindowDict w = Desk::win(9, std::nullopt, b, layer);
        w.values().insert(QLatin1String(WindowKey::OwnerName), owner);
        return w;
    };
    struct Case {
        const char* name;
        WindowList list;
        double height;
    };
    const Case cases[] = {
        {"10 pt", {menu({0, 0, 1000, 10})}, 10},
        {"80 pt", {menu({0, 0, 1000, 80})}, 80},
        {"9 pt", {menu({0, 0, 1000, 9})}, 0},
        {"81 pt", {menu({0, 0, 1000, 81})}, 0},
        {"1 pt narrower", {menu({0, 0, 999, 24})}, 0},
        {"0.9 pt off", {menu({0.9, 0.9, 1000.9, 24})}, 24},
        {"another owner", {menu({0, 0, 1000, 24}, QStringLiteral("panel"))}, 0},
        {"another layer", {menu({0, 0, 1000, 24}, QStringLiteral("Window Server"), 20)}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(menuBarHeight(s, screens, c.list), c.height) << c.name;
    EXPECT_EQ(menuBarHeight(s, screens, std::nullopt), 30) << "without a list: the screen's top inset";
    EXPECT_EQ(menuBarHeight(sim, sim.screens().screens()[1]), 24) << "the simulated desktop lists one per screen";
}

TEST_F(MenuBarDimming, StripsFollowTheSettingsTheDisplaysAndTheCompositor)
{
    MenuBarDimmer& dimmer = MenuBarDimmer::shared(sim);
    settings().setDimMenuBarEnabled(true);
    settings().setDimMenuBarOpacity(0.4);
    dimmer.applyFromSettings();
    ASSERT_EQ(dimmer.windows().size(), 2u);
    EXPECT_EQ(dimmer.windows()[0]->frame(), (Rect{0, 776, 1000, 24}));
    EXPECT_EQ(dimmer.windows()[1]->frame(), (Rect{1000, 776, 1000, 24}));
    EXPECT_EQ(dimmer.windows()[0]->level(), 26);
    const Panel* first = dimmer.windows()[0].get();

    settings().setDimMenuBarOpacity(0.7);
    dimmer.applyFromSettings();
    EXPECT_EQ(dimmer.windows()[0].get(), first) << "an opacity change keeps the panels";

    app(QStringLiteral("Editor"), {100, 100, 500, 400});  // an activation re-fronts them
    EXPECT_EQ(dimmer.windows()[0].get(), first);
    EXPECT_TRUE(first->isVisible());

    sim.setMenuBarHidden(right, true);
    sim.addScreen({2000, 0, 500, 500}, {2000, 0, 500, 480}, 3);
    sim.runPending();
    ASSERT_EQ(dimmer.windows().size(), 2u) << "rebuilt: RIGHT has no menu bar now, the new display has one";
    EXPECT_EQ(dimmer.windows()[1]->frame(), (Rect{2000, 480, 500, 20}));

    // Without a compositing manager the translucent strips would show black: none, logged once.
    sim.setCompositorPresent(false);
    sim.runPending();
    dimmer.applyFromSettings();
    EXPECT_TRUE(dimmer.windows().empty());
    EXPECT_EQ(countLines("menu-bar strips need a compositing manager; none shown"), 1);
    sim.setCompositorPresent(true);
    sim.runPending();
    EXPECT_EQ(dimmer.windows().size(), 2u);

    settings().setDimMenuBarEnabled(false);
    dimmer.reassert();
    EXPECT_EQ(dimmer.windows().size(), 2u) << "reassert does nothing while off";
    dimmer.applyFromSettings();
    EXPECT_TRUE(dimmer.windows().empty());
}

}  // namespace
}  // namespace tw::test
