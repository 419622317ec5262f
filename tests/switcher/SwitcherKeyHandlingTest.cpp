#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListView>
#include <QRegularExpression>
#include <QTest>

#include "SwitcherFixture.h"
#include "platform/common/Logging.h"

using namespace tw;
using tw::test::SwitcherDesk;

namespace {

// One set of shortcuts that holds every conflict the key handling resolves.
void addShortcuts(SwitcherDesk& d)
{
    d.installed("org.example.Terminal", "Terminal", "t");
    d.installed("org.example.Calculator", "Calculator", "c");
    d.custom("Calendar", "c");  // a single-key custom shortcut wins over an application
    d.custom("Atlas", "a");
    d.installed("org.example.Archive", "Archive", "a", "b");  // "a" now waits for a second key
    d.installed("org.example.Safari", "Safari", "s");
    d.installed("org.example.Slack", "Slack", "s", "l");
    d.custom("Docs", "d", "o");
    d.custom("Figma", "f");
    d.installed("org.example.Xeyes", "Xeyes", "x", "f");
    d.installed("org.example.Zeta", "Zeta");
    d.publish();
}

const QStringList kIdleRows{"Archive", "Atlas", "Calculator", "Calendar", "Docs", "Figma",
                            "Safari",  "Slack", "Terminal",   "Xeyes",    "Zeta", "Tidewicket Settings"};

struct Outcome {
    QStringList opened;
    bool shows = false;  // the panel is still up
    int beeps = 0;
    QString waitingFor = {};  // empty: idle
    bool focused = false;
    QString filter = {};
    std::optional<int> selected = {};
};

struct Case {
    const char* name;
    QStringList keys;
    Outcome expect;
    // When set, changes the list under the showing after `keys`; `then` is pressed after it.
    void (*change)(SwitcherDesk&) = nullptr;
    QStringList then = {};
};

// No shortcut has the first key "a" any more: the waiting list is empty.
void dropCandidatesOfA(SwitcherDesk& d)
{
    const auto archive = std::find_if(d.discovery().apps().begin(), d.discovery().apps().end(),
                                      [](const DiscoveredApp& a) { return a.name == "Archive"; });
    ASSERT_NE(archive, d.discovery().apps().end());
    d.store.setDiscoveredKey(std::nullopt, *archive);
    QList<AppShortcut> shortcuts = d.store.shortcuts();
    shortcuts.removeIf([](const AppShortcut& s) { return s.name == "Atlas"; });
    d.store.setShortcuts(shortcuts);
    d.sim.runPending();
    ASSERT_TRUE(d.rowNames().isEmpty());
}

// Zeta is uninstalled: a new application list is published, which leaves the highlight alone.
void uninstallZeta(SwitcherDesk& d)
{
    ASSERT_TRUE(QFile::remove(d.appsFolder() + "/org.example.Zeta.desktop"));
    d.sim.applicationFoldersChanged();
    d.sim.releaseBackground();
    d.sim.runPending();
    ASSERT_EQ(d.rowNames().size(), kIdleRows.size() - 1);
}

}  // namespace

TEST(SwitcherKeyHandling, KeySequencesAgainstOutcomes)
{
    // clang-format off
    const Case cases[] = {
        {"one key opens an installed application", {"t"}, {{"Terminal"}, false}},
        {"command is ignored", {"<Cmd-t>"}, {{"Terminal"}, false}},
        {"option is ignored", {"<Opt-t>"}, {{"Terminal"}, false}},
        {"a custom shortcut comes before an application", {"c"}, {{"Calendar (custom)"}, false}},
        {"a first key of two waits", {"a"}, {{}, true, 0, "a", false, "", 0}},
        {"second key opens the application pair", {"a", "b"}, {{"Archive"}, false}},
        {"first key again opens the single-key custom", {"a", "a"}, {{"Atlas (custom)"}, false}},
        {"other keys are swallowed while waiting", {"a", "z", "q"}, {{}, true, 0, "a", false, "", 0}},
        {"the first key again without a single-key candidate is swallowed", {"x", "x"},
         {{}, true, 0, "x", false, "", 0}},
        {"first key again opens the single-key application", {"s", "s"}, {{"Safari"}, false}},
        {"second key of an application pair", {"s", "l"}, {{"Slack"}, false}},
        {"custom pair", {"d", "o"}, {{"Docs (custom)"}, false}},
        {"f works as a second key", {"x", "f"}, {{"Xeyes"}, false}},
        {"f goes to the filter field", {"f"}, {{}, true, 0, "", true, "", 0}},
        {"letters go to the focused field", {"f", "t"}, {{}, true, 0, "", true, "t", 0}},
        {"filter and Return", {"f", "fig", "<Ret>"}, {{"Figma (custom)"}, false}},
        {"Escape closes from the focused field", {"f", "ter", "<Esc>"}, {{}, false}},
        {"arrows act in the focused field", {"f", "a", "<Down>"}, {{}, true, 0, "", true, "a", 1}},
        {"delete edits the focused field", {"f", "ab", "<Del>"}, {{}, true, 0, "", true, "a", 0}},
        {"an unmatched key beeps", {"z"}, {{}, true, 1, "", false, "", 0}},
        {"an unmatched digit beeps", {"1"}, {{}, true, 1, "", false, "", 0}},
        {"Escape closes", {"<Esc>"}, {{}, false}},
        {"Escape while waiting goes back to idle", {"a", "<Esc>"}, {{}, true, 0, "", false, "", 0}},
        {"a second Escape closes", {"a", "<Esc>", "<Esc>"}, {{}, false}},
        {"Down and Return open the highlighted row", {"<Down>", "<Down>", "<Ret>"}, {{"Calculator"}, false}},
        {"Up on the first row stays", {"<Up>", "<Enter>"}, {{"Archive"}, false}},
        {"Down stops at the settings row", {"<Down>", "<Down>", "<Down>", "<Down>", "<Down>", "<Down>", "<Down>",
                                            "<Down>", "<Down>", "<Down>", "<Down>", "<Down>", "<Down>"},
         {{}, true, 0, "", false, "", 11}},
        {"Return on a candidate while waiting", {"a", "<Down>", "<Ret>"}, {{"Atlas (custom)"}, false}},
        // Arrows on an empty list go on to the later steps: no characters, so they pass on and beep.
        {"arrows on an empty list fall through", {"a"}, {{}, true, 2, "a", false, "", std::nullopt},
         dropCandidatesOfA, {"<Down>", "<Up>"}},
        // Return past the end goes on to the later steps too: "\r" is an idle key without a shortcut.
        {"Return with the highlight past the end falls through",
         {"<Down>", "<Down>", "<Down>", "<Down>", "<Down>", "<Down>", "<Down>", "<Down>", "<Down>", "<Down>", "<Down>"},
         {{}, true, 1, "", false, "", 11}, uninstallZeta, {"<Ret>"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwitcherDesk d;
        addShortcuts(d);
        d.open();
        ASSERT_TRUE(d.panelShows());
        ASSERT_EQ(d.rowNames(), kIdleRows);
        ASSERT_EQ(d.view()->selectedIndex(), std::optional<int>(0));

        d.press(c.keys);
        if (c.change) {
            c.change(d);
            d.press(c.then);
        }
        d.sim.runPending();

        EXPECT_EQ(d.opened(), c.expect.opened);
        EXPECT_EQ(d.panelShows(), c.expect.shows);
        EXPECT_EQ(d.sim.beepCount(), c.expect.beeps);
        if (c.expect.shows) {
            SwitcherView* v = d.view();
            EXPECT_EQ(v->inputState().firstKey.value_or(QString()), c.expect.waitingFor);
            EXPECT_EQ(v->searchFocused(), c.expect.focused);
            EXPECT_EQ(v->filter(), c.expect.filter);
            EXPECT_EQ(v->filterField()->text(), c.expect.filter);
            EXPECT_EQ(v->selectedIndex(), c.expect.selected);
        } else {
            // Closing lets go of the keyboard and hands no more keys to the switcher.
            EXPECT_FALSE(d.controller.hasKeyMonitor());
            EXPECT_EQ(d.controller.router(), nullptr);
            EXPECT_FALSE(d.activity().mode.has_value());
        }
    }
}

TEST(SwitcherKeyHandling, ReturnOnTheSettingsRowClosesThenOpensSettings)
{
    for (const bool click : {false, true}) {
        SCOPED_TRACE(click ? "click" : "Return");
        SwitcherDesk d;
        d.installed("org.example.Terminal", "Terminal", "t");
        d.publish();
        QWidget* settings = nullptr;
        d.sim.tray().setSettingsWindowFactory([&settings] { return settings = new QWidget; });
        d.open();
        ASSERT_EQ(d.rowNames(), (QStringList{"Terminal", "Tidewicket Settings"}));
        if (click) {
            d.view()->activateRow(d.view()->rows().at(1));
        } else {
            d.press({"<Down>"});
            d.sim.pressKey(VirtualKey::Return);
        }
        const int opensSeenWhileShowing = d.sim.settingsWindowOpenCount();
        EXPECT_FALSE(d.panelShows());
        EXPECT_FALSE(d.controller.hasKeyMonitor());
        d.sim.runPending();
        EXPECT_EQ(opensSeenWhileShowing, 0);  // posted: the switcher is gone first
        EXPECT_EQ(d.sim.settingsWindowOpenCount(), 1);
        EXPECT_TRUE(d.opened().isEmpty());
        // Keys no longer go through the switcher.
        d.press({"t"});
        EXPECT_TRUE(d.opened().isEmpty());
    }
}

TEST(SwitcherKeyHandling, ClickOpensAfterClosingAlsoWhileWaiting)
{
    SwitcherDesk d;
    addShortcuts(d);
    d.open();
    d.press({"a"});
    ASSERT_EQ(d.rowNames(), (QStringList{"Archive", "Atlas"}));
    d.view()->activateRow(d.view()->rows().at(0));
    EXPECT_FALSE(d.panelShows());
    EXPECT_TRUE(d.opened().isEmpty());  // not inside the click
    d.sim.runPending();
    EXPECT_EQ(d.opened(), QStringList{"Archive"});
}

// A real click on a row, through the list: the switcher closes first, then the row opens; on the
// settings row a click anywhere opens the settings window.
TEST(SwitcherKeyHandling, AMouseClickOnARowClosesThenOpensIt)
{
    struct Case {
        const char* name;
        QStringList keys;  // typed before the click
        QString row;       // the row clicked, by name
        QStringList opened;
        int settingsOpens;
    };
    for (const Case& c : {Case{"an installed application", {}, "Terminal", {"Terminal"}, 0},
                          Case{"a custom shortcut", {}, "Docs", {"Docs (custom)"}, 0},
                          Case{"a candidate while waiting", {"a"}, "Atlas", {"Atlas (custom)"}, 0},
                          Case{"the settings row, at its right end", {}, "Tidewicket Settings", {}, 1}}) {
        SCOPED_TRACE(c.name);
        SwitcherDesk d;
        addShortcuts(d);
        d.sim.tray().setSettingsWindowFactory([] { return new QWidget; });
        d.open();
        d.press(c.keys);
        SwitcherView* v = d.view();
        const int index = int(d.rowNames().indexOf(c.row));
        ASSERT_GE(index, 0);
        QListView* list = v->listView();
        const QRect rect = v->rowRect(index);
        ASSERT_FALSE(rect.isEmpty());
        // Near the row's right end: the whole row is clickable, not only its label.
        const QPoint at = list->viewport()->mapFrom(v, QPoint(rect.right() - 4, rect.center().y()));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        EXPECT_FALSE(d.panelShows());
        EXPECT_FALSE(d.controller.hasKeyMonitor());
        EXPECT_TRUE(d.opened().isEmpty());  // not inside the click
        EXPECT_EQ(d.sim.settingsWindowOpenCount(), 0);
        d.sim.runPending();
        EXPECT_EQ(d.opened(), c.opened);
        EXPECT_EQ(d.sim.settingsWindowOpenCount(), c.settingsOpens);
    }
}

TEST(SwitcherKeyHandling, LogLinesOfAnActivationAndOfABeep)
{
    SwitcherDesk d;
    addShortcuts(d);
    d.open();
    LogCapture logs;
    d.press({"z", "t"});
    const QStringList lines = logs.lines();
    const QStringList expected{
        "info switcher: handler: idle key 'z' custom=0 discovered=0 twoKey=false",
        "info switcher: handler: no shortcut for 'z' \u2014 passthrough (will beep)",
        "error switcher: panel: unhandled keyDown 'z' fell through to panel (this is the beep)",
        "info switcher: handler: idle key 't' custom=0 discovered=1 twoKey=false",
        "info switcher: handler: activating discovered 'Terminal'",
        "info switcher: close: removing monitor, hiding panel",
    };
    for (const QString& line : expected)
        EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\n" << lines.join('\n').toStdString();
    EXPECT_LT(lines.indexOf(expected[2]), lines.indexOf(expected[3]));
    EXPECT_EQ(d.sim.beepCount(), 1);

    // What the user typed stays out of the journal.
    QStringList journal;
    for (const LogRecord& r : logs.records())
        if (r.level == LogLevel::Info)
            journal << r.journalMessage;
    EXPECT_TRUE(journal.contains("handler: idle key '<private>' custom=0 discovered=1 twoKey=false"))
        << journal.join('\n').toStdString();
    EXPECT_TRUE(journal.contains("handler: no shortcut for '<private>' \u2014 passthrough (will beep)"));
    for (const QString& line : journal)
        EXPECT_FALSE(line.contains("'z'") || line.contains("'t'")) << line.toStdString();
}

// The key is one user-perceived character, compared under canonical equivalence; a key whose
// characters are empty or longer passes on without a word from the handler and beeps.
TEST(SwitcherKeyHandling, WhatCountsAsOneKey)
{
    struct Case {
        const char* name;
        QString characters;
        QStringList opened;
        int beeps;
        bool handlerLogs;
    };
    for (const Case& c : {Case{"decomposed e acute opens the composed key", "e\u0301", {"Ecrire (custom)"}, 0, true},
                          Case{"upper case is lowered", "\u00c9", {"Ecrire (custom)"}, 0, true},
                          Case{"no characters (a function key)", "", {}, 1, false},
                          Case{"two characters at once", "ab", {}, 1, false}}) {
        SCOPED_TRACE(c.name);
        SwitcherDesk d;
        d.custom("Ecrire", "\u00e9");
        d.open();
        LogCapture logs;
        d.sim.pressKey(96, 0, c.characters);
        d.sim.runPending();
        EXPECT_EQ(d.opened(), c.opened);
        EXPECT_EQ(d.sim.beepCount(), c.beeps);
        EXPECT_EQ(logs.messages("switcher").filter(QRegularExpression("^handler: ")).isEmpty(), !c.handlerLogs);
    }
}

// While another switcher's view owns the keyboard every key passes on, Escape included, and the
// panel's own cancel action still closes the App Switcher.
TEST(SwitcherKeyHandling, KeysPassWhileAnotherViewOwnsTheKeyboard)
{
    SwitcherDesk d;
    addShortcuts(d);
    d.open();
    d.activity().mode = SwitcherActivity::Kind::windows(QUuid::createUuid());
    LogCapture logs;
    d.press({"t"});
    EXPECT_TRUE(d.opened().isEmpty());
    EXPECT_TRUE(d.panelShows());
    EXPECT_EQ(d.sim.beepCount(), 1);
    EXPECT_TRUE(logs.lines().contains(
        "error switcher: handler: passthrough 't' \u2014 mode guard failed (mode is not this session)"));

    d.press({"<Esc>"});
    EXPECT_FALSE(d.panelShows());
    EXPECT_FALSE(d.controller.hasKeyMonitor());
    EXPECT_FALSE(d.activity().mode.has_value());  // closing clears whoever held it
    EXPECT_EQ(d.sim.beepCount(), 1);
}

TEST(SwitcherKeyHandling, FilterChangesResetAHalfTypedShortcut)
{
    SwitcherDesk d;
    addShortcuts(d);
    d.open();
    d.press({"a", "<Down>"});
    ASSERT_EQ(d.view()->inputState().firstKey, std::optional<QString>("a"));
    ASSERT_EQ(d.view()->selectedIndex(), std::optional<int>(1));
    d.view()->setFilter("sl");
    EXPECT_TRUE(d.view()->inputState().isIdle());
    EXPECT_EQ(d.rowNames(), (QStringList{"Slack", "Tidewicket Settings"}));
    EXPECT_EQ(d.view()->selectedIndex(), std::optional<int>(0));
    d.press({"<Ret>"});
    d.sim.runPending();
    EXPECT_EQ(d.opened(), QStringList{"Slack"});
}

// Store changes keep the highlight inside the list; a key removed meanwhile is not opened.
TEST(SwitcherKeyHandling, StoreChangesClampTheHighlight)
{
    SwitcherDesk d;
    addShortcuts(d);
    d.open();
    d.press({"a", "<Down>"});
    ASSERT_EQ(d.view()->selectedIndex(), std::optional<int>(1));
    const auto archive = std::find_if(d.discovery().apps().begin(), d.discovery().apps().end(),
                                      [](const DiscoveredApp& a) { return a.name == "Archive"; });
    d.store.setDiscoveredKey(std::nullopt, *archive);  // Archive leaves the candidates
    d.sim.runPending();
    EXPECT_EQ(d.rowNames(), QStringList{"Atlas"});
    EXPECT_EQ(d.view()->selectedIndex(), std::optional<int>(0));
    d.press({"b"});  // no pair any more: swallowed
    EXPECT_TRUE(d.opened().isEmpty());
    EXPECT_TRUE(d.panelShows());
}
