#include <gtest/gtest.h>

#include "SwitcherFixture.h"
#include "platform/common/Logging.h"

#include <QRegularExpression>

using namespace tw;
using tw::test::SwitcherDesk;

namespace {

KeyEvent key(const QString& characters, uint16_t code = 0)
{
    KeyEvent e;
    e.keyCode = code;
    e.characters = characters;
    e.charactersIgnoringModifiers = characters;
    return e;
}

QString chars(const KeyEvent& e)
{
    return e.charactersIgnoringModifiers.value_or(QString());
}

}  // namespace

// ---------------------------------------------------------------- the router on its own

TEST(SwitcherKeyRouter, BuffersUntilAHandlerIsRegisteredThenReplaysInOrder)
{
    LogCapture logs;
    SwitcherKeyRouter router;
    EXPECT_FALSE(router.route(key("a")).has_value());
    EXPECT_FALSE(router.route(key("b")).has_value());
    KeyEvent bare;
    EXPECT_FALSE(router.route(bare).has_value());
    EXPECT_EQ(router.pending().size(), 3);
    EXPECT_EQ(logs.messages("switcher"), (QStringList{"router: buffered key 'a' (handler not registered yet)",
                                                      "router: buffered key 'b' (handler not registered yet)",
                                                      "router: buffered key '?' (handler not registered yet)"}));

    router.flush();  // no handler yet: nothing happens
    EXPECT_EQ(router.pending().size(), 3);

    QStringList seen;
    router.setHandler([&](const KeyEvent& e) -> std::optional<KeyEvent> {
        seen.append(chars(e));
        return e;  // let pass: a replayed key is still not dispatched
    });
    router.flush();
    EXPECT_EQ(seen, (QStringList{"a", "b", ""}));
    EXPECT_TRUE(router.pending().isEmpty());

    // With a handler the router returns what the handler returns.
    EXPECT_EQ(chars(*router.route(key("c"))), "c");
    router.setHandler([](const KeyEvent&) -> std::optional<KeyEvent> { return std::nullopt; });
    EXPECT_FALSE(router.route(key("d")).has_value());

    // Cleared again: buffering resumes.
    router.clearHandler();
    EXPECT_FALSE(router.route(key("e")).has_value());
    EXPECT_EQ(router.pending().size(), 1);
}

TEST(SwitcherKeyRouter, AHandlerThatGoesAwayDuringTheReplayDropsTheRest)
{
    SwitcherKeyRouter router;
    for (const char* c : {"a", "b", "c"})
        router.route(key(c));
    QStringList seen;
    router.setHandler([&](const KeyEvent& e) -> std::optional<KeyEvent> {
        seen.append(chars(e));
        router.clearHandler();  // as when the first key closes the switcher
        return std::nullopt;
    });
    router.flush();
    EXPECT_EQ(seen, QStringList{"a"});
    EXPECT_TRUE(router.pending().isEmpty());
}

// ---------------------------------------------------------------- showing and closing

TEST(SwitcherWindowController, ShowWithoutAStoreDoesNothing)
{
    sim::SimPlatform sim;
    LogCapture logs;
    SwitcherWindowController controller(sim);
    controller.show();
    sim.runPending();
    EXPECT_EQ(controller.window(), nullptr);
    EXPECT_EQ(controller.hosting(), nullptr);
    EXPECT_FALSE(controller.hasKeyMonitor());
    EXPECT_TRUE(logs.lines().isEmpty());
}

TEST(SwitcherWindowController, ShowCentresAKeyPanelWithoutActivatingAndLogsEveryStage)
{
    SwitcherDesk d;
    // A name with place markers of its own is logged as it is.
    const RunningAppPtr term = d.sim.launchApp({QStringLiteral("XTerm %1 %4"), QStringLiteral("xterm")});
    d.sim.focusWindow(d.sim.addWindow(term->processIdentifier(), {QStringLiteral("xterm"), {10, 10, 400, 300}}));
    const quint64 right = d.sim.addScreen({1440, 0, 1920, 1080}, {1440, 0, 1920, 1040}, 2);
    (void)right;
    d.installed("org.example.Terminal", "Terminal", "t");
    d.publish();
    d.custom("Docs", "d");
    d.controller.setStore(&d.store);
    d.sim.runPending();
    LogCapture logs;
    d.controller.show();

    Panel* panel = d.controller.window();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->isKeyWindow());
    EXPECT_EQ(panel->level(), 3);
    const Screen main = *d.sim.screens().mainScreen();
    const Rect f = panel->frame();
    EXPECT_EQ(f.width, 560);
    EXPECT_EQ(f.height, 600);
    EXPECT_DOUBLE_EQ(f.x, main.visibleFrame.midX() - 280);
    EXPECT_DOUBLE_EQ(f.y, main.visibleFrame.midY() - 300);
    EXPECT_EQ(d.sim.frontmostPid(), term->processIdentifier());  // the previous application stays active
    EXPECT_EQ(d.sim.workspace().frontmostApplication()->processIdentifier(), term->processIdentifier());

    QStringList lines = logs.messages("switcher");
    EXPECT_TRUE(lines.contains("panel: became key window"));
    lines = lines.filter(QRegularExpression("^show: "));
    const QStringList stages{"show: begin (axTrusted=true)", "show: migration done (+",
                             "show: monitor ready (+",       "show: view struct made (+",
                             "show: hosting view built (+",  "show: window content set (+",
                             "show: ordered front (+"};
    ASSERT_GE(lines.size(), stages.size());
    for (int i = 0; i < stages.size(); ++i)
        EXPECT_TRUE(lines[i].startsWith(stages[i])) << lines[i].toStdString();
    EXPECT_TRUE(lines[6].endsWith(" ms total, frontmost=XTerm %1 %4, isKey=true, shortcuts=1)"))
        << lines[6].toStdString();

    // The view comes on screen on the next turn: it takes the keyboard and highlights row 0.
    EXPECT_FALSE(d.view()->hasAppeared());
    d.sim.runPending();
    EXPECT_TRUE(d.view()->hasAppeared());
    EXPECT_TRUE(d.activity().owns(SwitcherActivity::Kind::app(d.view()->sessionId())));
    EXPECT_EQ(d.view()->selectedIndex(), std::optional<int>(0));
    EXPECT_TRUE(logs.messages("switcher").contains("view: onAppear, registering key handler"));

    // Dragged away, the next showing centres it again.
    panel->setFrame({0, 0, 560, 600});
    d.controller.show();
    EXPECT_DOUBLE_EQ(panel->frame().x, main.visibleFrame.midX() - 280);
}

TEST(SwitcherWindowController, NoMainScreenLeavesThePanelOutButEverythingElseInPlace)
{
    SwitcherDesk d;
    d.sim.clearScreens();
    d.controller.setStore(&d.store);
    d.sim.runPending();
    LogCapture logs;
    d.controller.show();
    d.sim.runPending();
    ASSERT_NE(d.controller.window(), nullptr);
    EXPECT_FALSE(d.controller.window()->isVisible());
    EXPECT_TRUE(d.controller.hasKeyMonitor());
    EXPECT_NE(d.controller.router(), nullptr);
    EXPECT_EQ(d.controller.window()->content(), d.view());
    for (const QString& line : logs.messages("switcher"))
        EXPECT_FALSE(line.startsWith("show: ordered front")) << line.toStdString();
}

// Keys typed right after the hotkey, before the view is on screen, are held and handled in typing
// order once it registers; one that matches nothing is dropped without a beep.
TEST(SwitcherWindowController, KeysBeforeTheViewAppearsAreReplayedInOrder)
{
    struct Case {
        const char* name;
        QString typed;
        QStringList opened;
        bool shows;
    };
    for (const Case& c :
         {Case{"both keys of a pair", "ab", {"Archive"}, false},
          Case{"unmatched then a single key", "zt", {"Terminal"}, false}, Case{"unmatched alone", "z", {}, true}}) {
        SCOPED_TRACE(c.name);
        SwitcherDesk d;
        d.installed("org.example.Archive", "Archive", "a", "b");
        d.installed("org.example.Terminal", "Terminal", "t");
        d.publish();
        d.controller.setStore(&d.store);
        d.sim.runPending();
        LogCapture logs;
        d.controller.show();
        d.sim.typeText(c.typed);  // before the view has come on screen
        EXPECT_EQ(d.controller.router()->pending().size(), c.typed.size());
        EXPECT_TRUE(d.opened().isEmpty());
        EXPECT_TRUE(
            logs.messages("switcher")
                .contains(QStringLiteral("router: buffered key '%1' (handler not registered yet)").arg(c.typed.at(0))));
        d.sim.runPending();
        d.sim.runPending();
        EXPECT_EQ(d.opened(), c.opened);
        EXPECT_EQ(d.panelShows(), c.shows);
        EXPECT_EQ(d.sim.beepCount(), 0);
    }
}

TEST(SwitcherWindowController, ASecondShowKeepsOneMonitorAndKeysReachOnlyTheNewestView)
{
    SwitcherDesk d;
    d.installed("org.example.Terminal", "Terminal", "t");
    d.installed("org.example.Archive", "Archive", "a", "b");
    d.publish();
    d.open();
    QPointer<SwitcherView> first = d.view();
    d.press({"a"});
    ASSERT_EQ(first->inputState().firstKey, std::optional<QString>("a"));

    const int monitors = d.sim.localKeyMonitorCount();
    d.controller.show();
    d.sim.runPending();
    EXPECT_EQ(d.sim.localKeyMonitorCount(), monitors);  // the first show's monitor was replaced
    SwitcherView* second = d.view();
    EXPECT_NE(second, first.data());
    EXPECT_TRUE(first.isNull());  // replaced content goes away
    EXPECT_TRUE(second->inputState().isIdle());
    EXPECT_TRUE(d.activity().owns(SwitcherActivity::Kind::app(second->sessionId())));

    // One monitor: a single key is handled once and opens once.
    d.press({"t"});
    d.sim.runPending();
    EXPECT_EQ(d.opened(), QStringList{"Terminal"});
    EXPECT_EQ(d.sim.beepCount(), 0);

    // Closed: keys are not routed any more (no panel takes them, nothing opens).
    d.press({"t"});
    d.sim.runPending();
    EXPECT_EQ(d.opened(), QStringList{"Terminal"});
}

TEST(SwitcherWindowController, CloseWhenNothingShowsStillClearsTheMode)
{
    SwitcherDesk d;
    d.controller.setStore(&d.store);
    d.activity().mode = SwitcherActivity::Kind::windows(QUuid::createUuid());
    LogCapture logs;
    d.controller.close();
    EXPECT_EQ(logs.messages("switcher"), QStringList{"close: removing monitor, hiding panel"});
    EXPECT_FALSE(d.activity().mode.has_value());
}

// A view that goes away gives the keyboard back only while it still holds it.
TEST(SwitcherWindowController, AReplacedViewLeavesAnotherSwitchersMode)
{
    SwitcherDesk d;
    d.open();
    const SwitcherActivity::Kind windows = SwitcherActivity::Kind::windows(QUuid::createUuid());
    d.activity().mode = windows;
    d.controller.show();  // replaces the view; the old one leaves the screen
    EXPECT_EQ(d.activity().mode, std::optional<SwitcherActivity::Kind>(windows));
    d.sim.runPending();  // the new view takes the keyboard
    EXPECT_TRUE(d.activity().owns(SwitcherActivity::Kind::app(d.view()->sessionId())));
}

// While the switcher shows, keys meant for the program's other windows go through its handler.
TEST(SwitcherWindowController, KeysOfOtherWindowsGoThroughTheHandler)
{
    SwitcherDesk d;
    d.installed("org.example.Terminal", "Terminal", "t");
    d.publish();
    d.open();
    d.controller.window()->orderOut();  // another of our windows has the keyboard now
    d.press({"t"});
    d.sim.runPending();
    EXPECT_EQ(d.opened(), QStringList{"Terminal"});
}
