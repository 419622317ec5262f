#include <QCheckBox>
#include <QLineEdit>
#include <QScrollBar>

#include "ApplicationsFixture.h"
#include "settings/RecyclingList.h"
#include "settings/VirtualAppList.h"

// The installed applications' list with a thousand entries: rows exist only for the lines in
// view and are handed from line to line as it scrolls.
namespace tw::test {
namespace {

class InstalledListTest : public ApplicationsFixture {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 1000; ++i)
            writeEntry(QStringLiteral("org.example.App%1").arg(i, 4, 10, QLatin1Char('0')),
                       QStringLiteral("App %1").arg(i, 4, 10, QLatin1Char('0')));
        scan();
        ASSERT_EQ(discovery().apps().size(), 1000);
    }

    VirtualAppList* list() const { return page->installedList(); }
    RecyclingList* lines() const { return list()->lines(); }
    QScrollBar* bar() const { return lines()->verticalScrollBar(); }

    void scrollTo(int value)
    {
        bar()->setValue(value);
        QCoreApplication::processEvents();
    }

    // Every row in view shows its own line: the application's name and its stored key, at the
    // line's place.
    void expectRowsMatchLines()
    {
        const QList<DiscoveredApp>& apps = list()->apps();
        const int first = lines()->firstLineInView(), last = lines()->lastLineInView();
        QStringList expected, shown;
        for (int line = first; line >= 0 && line <= last; ++line)
            expected.append(apps[line].name);
        for (AppShortcutRow* row : list()->shownRows()) {
            const int line = lines()->lineOf(row);
            ASSERT_GE(line, 0);
            if (line >= first && line <= last)  // else the focused row, kept out of sight
                shown.append(row->nameLabel()->text());
            EXPECT_EQ(row->y(), 4 + line * lines()->pitch() - bar()->value()) << line;
            const QString key = store.discoveredKeyMap().value(apps[line].id);
            EXPECT_EQ(row->keyField()->firstField()->text(), key) << apps[line].name.toStdString();
        }
        EXPECT_EQ(shown, expected);
    }

    int rowWidgets() const { return int(list()->findChildren<AppShortcutRow*>().size()); }
};

TEST_F(InstalledListTest, ScrollingHandsRowsOnWithoutMakingMore)
{
    // Keys on a few lines, so a row that showed one and moves on must not keep its text.
    store.setDiscoveredKeyMap({{"org.example.App0003", "c"}, {"org.example.App0500", "x"}});
    open();
    const int inView = 300 / lines()->pitch() + 2;
    expectRowsMatchLines();
    EXPECT_GT(rowWidgets(), 5);
    EXPECT_LE(rowWidgets(), inView);

    // The scroll bar shows, and the rows' columns still sit under the header's.
    ASSERT_TRUE(bar()->isVisible());
    QLabel* shortcutHeader = nullptr;
    for (QLabel* label : list()->findChildren<QLabel*>())
        if (label->text() == "Shortcut")
            shortcutHeader = label;
    ASSERT_NE(shortcutHeader, nullptr);
    const QWidget* field = list()->shownRows().first()->keyField();
    EXPECT_EQ(field->mapTo(list(), QPoint()).x(), shortcutHeader->mapTo(list(), QPoint()).x());

    // Never more rows than the most lines that were in view at once.
    int mostInView = 0;
    for (int value = 0; value <= bar()->maximum(); value += 97) {
        scrollTo(value);
        expectRowsMatchLines();
        mostInView = std::max(mostInView, lines()->lastLineInView() - lines()->firstLineInView() + 1);
        if (HasFailure())
            return;
    }
    scrollTo(bar()->maximum());
    expectRowsMatchLines();
    EXPECT_EQ(lines()->lastLineInView(), 999);
    EXPECT_EQ(rowWidgets(), mostInView);
    EXPECT_EQ(lines()->widgetCount(), mostInView);
    EXPECT_LE(mostInView, inView);
    EXPECT_EQ(page->installedRow("org.example.App0003"), nullptr);  // scrolled away
    ASSERT_NE(page->installedRow("org.example.App0999"), nullptr);
    EXPECT_EQ(page->installedRow("org.example.App0999")->nameLabel()->text(), "App 0999");

    // A recycled row writes to the application it shows now.
    AppShortcutRow* last = page->installedRow("org.example.App0999");
    last->keyField()->firstField()->setFocus();
    QTest::keyClicks(last->keyField()->firstField(), "z");
    EXPECT_EQ(store.discoveredKeyMap().value("org.example.App0999"), "z");
    EXPECT_EQ(store.discoveredKeyMap().size(), 3);
}

TEST_F(InstalledListTest, AFocusedFieldKeepsItsWidgetAcrossAnnouncementsAndScrolling)
{
    open();
    AppShortcutRow* row = page->installedRow("org.example.App0004");
    ASSERT_NE(row, nullptr);
    QLineEdit* field = row->keyField()->firstField();
    field->setFocus();
    QTest::keyClicks(field, "q");
    ASSERT_EQ(store.discoveredKeyMap().value("org.example.App0004"), "q");
    auto unchanged = [&](const char* after) {
        SCOPED_TRACE(after);
        EXPECT_EQ(page->installedRow("org.example.App0004"), row);
        EXPECT_TRUE(field->hasFocus());
        EXPECT_EQ(field->text(), "q");
        EXPECT_EQ(field->cursorPosition(), 1);
    };

    store.setDiscoveredSecondKeyMap(store.discoveredSecondKeyMap());
    unchanged("a store announcement");
    settings().setFocusDimExcluded(true, "org.example.App0001");
    unchanged("a settings announcement");
    scan();
    unchanged("a scan publication");

    // Scrolled far away it stays out of sight, still focused, and comes back as it was.
    scrollTo(bar()->maximum());
    unchanged("scrolled away");
    EXPECT_LE(row->geometry().bottom(), 0);
    EXPECT_LT(lines()->lineOf(row), lines()->firstLineInView());
    store.setDiscoveredSecondKeyMap(store.discoveredSecondKeyMap());
    unchanged("an announcement while away");
    EXPECT_LE(rowWidgets(), 300 / lines()->pitch() + 3);
    scrollTo(0);
    unchanged("scrolled back");
    expectRowsMatchLines();

    // Scrolled while another window is active: the row is still there when the page is back.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    scrollTo(bar()->maximum());
    scrollTo(bar()->maximum() / 2);
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    unchanged("scrolled while the window was inactive");
}

TEST_F(InstalledListTest, FilterAndScrollShowTheMatchingLines)
{
    open();
    page->filterField()->setText("7");
    // The numbers 0 to 999 with a 7 among their last three digits.
    ASSERT_EQ(list()->apps().size(), 271);
    EXPECT_EQ(list()->apps().first().name, "App 0007");
    EXPECT_EQ(list()->apps().last().name, "App 0997");
    expectRowsMatchLines();
    EXPECT_EQ(bar()->maximum(), 4 + 271 * lines()->pitch() - 8 + 4 - 300);

    scrollTo(bar()->maximum() / 2);
    expectRowsMatchLines();
    scrollTo(bar()->maximum());
    expectRowsMatchLines();
    EXPECT_EQ(list()->shownRows().last()->nameLabel()->text(), "App 0997");

    // A narrower filter at the end of the list shows the end of the shorter list.
    page->filterField()->setText("77");
    ASSERT_EQ(list()->apps().size(), 19);
    expectRowsMatchLines();
    EXPECT_EQ(list()->shownRows().last()->nameLabel()->text(), "App 0977");

    page->filterField()->setText("no such app");
    EXPECT_TRUE(list()->shownRows().isEmpty());
    EXPECT_EQ(bar()->maximum(), 0);
    page->filterField()->clear();
    EXPECT_EQ(list()->apps().size(), 1000);
    expectRowsMatchLines();
}

TEST_F(InstalledListTest, TabWalksTheLinesInTheirOrder)
{
    open();
    // Scrolled, so rows no longer sit on the lines they were made for.
    scrollTo(40 * lines()->pitch() + 3);
    const int first = lines()->firstLineInView();
    const QString firstID = list()->apps()[first].id;

    page->filterField()->setFocus();
    QTest::keyClick(page->filterField(), Qt::Key_Tab);
    AppShortcutRow* row = page->installedRow(firstID);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->noDimBox()->hasFocus());
    EXPECT_EQ(bar()->value(), lines()->pitch() * first);  // brought wholly into view
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(row->keyField()->firstField()->hasFocus());

    // From the last line in view to the next one, scrolled into view; and back.
    const int last = lines()->lastLineInView();
    AppShortcutRow* lastRow = page->installedRow(list()->apps()[last].id);
    ASSERT_NE(lastRow, nullptr);
    lastRow->keyField()->firstField()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    AppShortcutRow* next = page->installedRow(list()->apps()[last + 1].id);
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(next->noDimBox()->hasFocus());
    EXPECT_EQ(lines()->lastLineInView(), last + 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_TRUE(lastRow->keyField()->firstField()->hasFocus());
}

}  // namespace
}  // namespace tw::test
