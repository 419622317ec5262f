#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>

#include "SimKeyPresses.h"
#include "app/SwitcherActivity.h"
#include "platform/common/KeyCodes.h"
#include "platform/common/Logging.h"
#include "platform/sim/SimPlatform.h"
#include "windows/WindowsSwitcherView.h"
#include "windows/WindowsSwitcherWindowController.h"

using namespace tw;

namespace {

// An active editor with windows listed in the given order, and the Window Switcher made at
// start-up.
class SwitcherDesk {
public:
    explicit SwitcherDesk(const QStringList& titles = {"Alpha doc", "Beta notes", "Gamma doc"})
    {
        editor = sim.launchApp({QStringLiteral("Editor"), QStringLiteral("org.example.Editor")});
        pid = qint32(editor->processIdentifier());
        // Each new window goes in front: add them last first.
        for (qsizetype i = titles.size() - 1; i >= 0; --i)
            numbers.prepend(sim.addWindow(pid, {titles[i], {100.0 + 10 * i, 100, 400, 300}}));
        sim.activateApp(pid);
        sim.runPending();
        controller = std::make_unique<WindowsSwitcherWindowController>(sim);
        sim.runPending();
        sim.clearAXWrites();
    }

    void show()
    {
        controller->show(pid, QStringLiteral("Editor"));
        sim.runPending();
    }
    WindowsSwitcherView* view() const { return controller->hosting(); }

    void press(const QStringList& keys) { test::pressKeys(sim, keys); }

    bool closed() const
    {
        return !controller->window()->isVisible() && !SwitcherActivity::shared(const_cast<sim::SimPlatform&>(sim)).mode;
    }
    // The raised window's title once the raise has run, "" when none was raised.
    QString raisedTitle()
    {
        sim.advance(0.1);
        for (const sim::AXWrite& w : sim.axWrites())
            if (w.attribute == QLatin1String(AX::RaiseAction))
                return sim.accessibility()
                    .copyAttribute(w.element, QString::fromLatin1(AX::Title))
                    .as<QString>()
                    .value_or(QStringLiteral("?"));
        return {};
    }

    LogCapture log;
    sim::SimPlatform sim;
    RunningAppPtr editor;
    qint32 pid = 0;
    QList<quint64> numbers;
    std::unique_ptr<WindowsSwitcherWindowController> controller;
};

}  // namespace

TEST(WindowsSwitcher, KeyTable)
{
    struct Case {
        QStringList keys;
        std::optional<int> selected;
        QString filter;
        QString raised;  // "" for none
        bool closed;
        int beeps;
    };
    const QList<Case> cases{
        {{}, 0, "", "", false, 0},
        {{"j"}, 1, "", "", false, 0},
        {{"j", "j", "j"}, 2, "", "", false, 0},  // the last row holds
        {{"k"}, 0, "", "", false, 0},            // the first row holds
        {{"<Down>", "<Down>", "<Up>"}, 1, "", "", false, 0},
        {{"<Shift-j>"}, 1, "", "", false, 0},  // modifiers are not looked at
        {{"<Cmd-j>"}, 1, "", "", false, 0},
        {{"2"}, 0, "", "Beta notes", true, 0},
        {{"1"}, 0, "", "Alpha doc", true, 0},
        {{"4"}, 0, "", "", false, 1},  // beyond the list: passed on
        {{"0"}, 0, "", "", false, 1},  // the tenth row, which there is not
        {{"x"}, 0, "", "", false, 1},  // the field has no focus: unmatched letters beep
        {{"<Ret>"}, 0, "", "Alpha doc", true, 0},
        {{"j", "<Enter>"}, 1, "", "Beta notes", true, 0},
        {{"<Esc>"}, 0, "", "", true, 0},
        {{"i", "doc"}, 0, "doc", "", false, 0},
        {{"i", "doc", "<Down>", "<Ret>"}, 1, "doc", "Gamma doc", true, 0},
        {{"i", "DOC", "<Down>", "<Down>"}, 1, "DOC", "", false, 0},
        {{"i", "j"}, std::nullopt, "j", "", false, 0},                     // typed into the field
        {{"i", "j", "<Ret>", "<Down>"}, std::nullopt, "j", "", false, 2},  // passed to the field, unused
        {{"i", " "}, 0, " ", "", false, 0},
        {{"i", "Editor"}, std::nullopt, "Editor", "", false, 0},  // the application name is not searched
        {{"i", "notes", "1"}, std::nullopt, "notes1", "", false, 0},
        {{"i", "<Esc>"}, 0, "", "", true, 0},
    };
    for (const Case& c : cases) {
        SwitcherDesk d;
        d.show();
        d.press(c.keys);
        const std::string label = c.keys.join(QLatin1Char(' ')).toStdString();
        WindowsSwitcherView* view = d.view();
        ASSERT_TRUE(view) << label;
        EXPECT_EQ(view->selectedIndex(), c.selected) << label;
        EXPECT_EQ(view->filter(), c.filter) << label;
        EXPECT_EQ(d.closed(), c.closed) << label;
        EXPECT_EQ(d.sim.beepCount(), c.beeps) << label;
        EXPECT_EQ(d.raisedTitle(), c.raised) << label;
    }
}

TEST(WindowsSwitcher, TheZeroDigitChoosesTheTenthRow)
{
    QStringList titles;
    for (int i = 1; i <= 11; ++i)
        titles << QStringLiteral("w%1").arg(i);
    SwitcherDesk d(titles);
    d.show();
    d.press({"0"});
    EXPECT_EQ(d.raisedTitle(), QStringLiteral("w10"));
}

TEST(WindowsSwitcher, ShowsAKeyPanelCentredWithoutActivatingThisProgram)
{
    SwitcherDesk d;
    ASSERT_TRUE(d.controller->window());  // made at start-up, hidden
    EXPECT_FALSE(d.controller->window()->isVisible());
    d.show();
    Panel* panel = d.controller->window();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->isKeyWindow());
    const Rect visible = d.sim.screens().mainScreen()->visibleFrame;
    EXPECT_EQ(panel->frame(), (Rect{visible.midX() - 260, visible.midY() - 220, 520, 440}));
    EXPECT_EQ(d.sim.frontmostPid(), d.pid);
    EXPECT_TRUE(d.log.contains(
        QStringLiteral("[WindowsSwitcherController] show() called with pid:%1 name:<private>").arg(d.pid)));
    EXPECT_TRUE(d.log.contains(QStringLiteral("[WindowDataProvider] Using 3 AX windows")));

    // Moved, then shown again: centred again, the same panel.
    panel->setFrameOrigin({0, 0});
    d.press({"<Esc>"});
    d.show();
    EXPECT_EQ(d.controller->window(), panel);
    EXPECT_EQ(panel->frame().x, visible.midX() - 260);
}

TEST(WindowsSwitcher, TheRaiseComesAFiftiethOfASecondLaterInItsOrder)
{
    SwitcherDesk d;
    d.show();
    d.press({"j", "j", "<Ret>"});
    d.sim.advance(0.04);
    EXPECT_TRUE(d.sim.axWrites().isEmpty());
    d.sim.advance(0.02);
    QStringList writes;
    for (const sim::AXWrite& w : d.sim.axWrites())
        writes << QStringLiteral("%1 %2").arg(w.element.isApplication() ? "app" : "window", w.attribute);
    EXPECT_EQ(writes, (QStringList{"window AXRaise", "window AXMain", "window AXFocused", "app AXFocusedWindow"}));
    EXPECT_EQ(d.sim.focusedWindow(), d.numbers[2]);
    EXPECT_EQ(d.sim.frontmostPid(), d.pid);
}

TEST(WindowsSwitcher, AnApplicationThatQuitSinceTheShowGetsNothing)
{
    SwitcherDesk d;
    d.show();
    d.sim.terminateApp(d.pid);
    d.sim.runPending();
    d.press({"<Ret>"});
    EXPECT_TRUE(d.closed());
    EXPECT_EQ(d.raisedTitle(), QString());
}

TEST(WindowsSwitcher, WithoutTrustTheWholeApplicationComesForward)
{
    SwitcherDesk d;
    const auto other = d.sim.launchApp({QStringLiteral("Other"), QStringLiteral("org.example.Other")});
    d.sim.addWindow(other->processIdentifier(), {QStringLiteral("o"), {0, 30, 200, 200}});
    d.show();
    d.sim.activateApp(other->processIdentifier());
    d.sim.setAccessibilityTrusted(false);
    d.sim.runPending();
    const int prompts = d.sim.accessibilityPromptCount();
    d.view()->activate(d.view()->filteredWindows().first());
    d.sim.advance(0.1);
    EXPECT_EQ(d.sim.accessibilityPromptCount(), prompts + 1);
    EXPECT_EQ(d.sim.frontmostPid(), d.pid);
    EXPECT_TRUE(d.sim.axWrites().isEmpty());
}

TEST(WindowsSwitcher, OnlyTheLatestShowingOwnsTheKeyboard)
{
    SwitcherDesk d;
    d.show();
    QPointer<WindowsSwitcherView> first = d.view();
    d.show();
    WindowsSwitcherView* second = d.view();
    ASSERT_NE(first.data(), second);
    SwitcherActivity& activity = SwitcherActivity::shared(d.sim);
    EXPECT_TRUE(activity.owns(SwitcherActivity::Kind::windows(second->sessionId())));
    if (first) {
        KeyEvent down;
        down.keyCode = VirtualKey::DownArrow;
        EXPECT_TRUE(first->handleKey(down).has_value());
        EXPECT_FALSE(first->hasKeyMonitor());
    }
    d.press({"<Down>"});
    EXPECT_EQ(second->selectedIndex(), 1);
}

TEST(WindowsSwitcher, KeysPassWhileTheAppSwitcherOwnsTheKeyboardAndAfterItCloses)
{
    SwitcherDesk d;
    d.show();
    SwitcherActivity& activity = SwitcherActivity::shared(d.sim);
    activity.claim(SwitcherActivity::Kind::app(QUuid::createUuid()));
    d.press({"j", "<Down>"});
    EXPECT_EQ(d.view()->selectedIndex(), 0);
    activity.clear();
    d.press({"j"});
    EXPECT_EQ(d.view()->selectedIndex(), 0);
    EXPECT_EQ(d.sim.beepCount(), 3);
    // Shown again, it takes the keyboard back.
    d.show();
    d.press({"j"});
    EXPECT_EQ(d.view()->selectedIndex(), 1);
}

TEST(WindowsSwitcher, AfterCloseNothingActs)
{
    SwitcherDesk d;
    d.show();
    d.controller->close();
    EXPECT_FALSE(d.view()->hasKeyMonitor());
    EXPECT_FALSE(SwitcherActivity::shared(d.sim).mode);
    // Keys typed later elsewhere in this program raise nothing.
    d.press({"<Down>", "<Ret>", "1"});
    EXPECT_EQ(d.raisedTitle(), QString());
}

TEST(WindowsSwitcher, TheSearchStateFollowsTheFieldsFocus)
{
    SwitcherDesk d;
    d.show();
    WindowsSwitcherView* view = d.view();
    EXPECT_FALSE(view->searchFocused());
    // A click in the field: it takes the focus and is told so.
    view->filterField()->setFocus(Qt::MouseFocusReason);
    QFocusEvent focusIn(QEvent::FocusIn, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(view->filterField(), &focusIn);
    EXPECT_TRUE(view->searchFocused());
    d.press({"k"});
    EXPECT_EQ(view->filter(), QStringLiteral("k"));
    view->filterField()->clearFocus();
    QFocusEvent focusOut(QEvent::FocusOut, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(view->filterField(), &focusOut);
    EXPECT_FALSE(view->searchFocused());
    d.press({"x"});
    EXPECT_EQ(view->filter(), QStringLiteral("k"));
    EXPECT_EQ(d.sim.beepCount(), 1);
}

TEST(WindowsSwitcher, TheSelectedRowIsScrolledToTheMiddle)
{
    QStringList titles;
    for (int i = 1; i <= 40; ++i)
        titles << QStringLiteral("window %1").arg(i);
    SwitcherDesk d(titles);
    d.show();
    WindowsSwitcherView* view = d.view();
    for (int i = 0; i < 20; ++i)
        d.press({"j"});
    d.sim.advance(0.5);
    ASSERT_EQ(view->selectedIndex(), 20);
    QListView* list = view->listView();
    const QRect row = list->visualRect(list->model()->index(20, 0));
    EXPECT_NEAR(row.center().y(), list->viewport()->height() / 2, row.height());

    // Back at the top the list is scrolled back too.
    d.press({"<Esc>"});
    d.show();
    d.sim.advance(0.5);
    EXPECT_EQ(d.view()->listView()->verticalScrollBar()->value(), 0);
}
