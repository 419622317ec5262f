#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>

#include "SwitcherFixture.h"
#include "switcher/AppIconStore.h"
#include "switcher/SwitcherRowViews.h"

using namespace tw;
using tw::test::SwitcherDesk;
using KeyKind = SwitcherRowDelegate::KeyDisplay::Kind;

namespace {

// Where rendered views go for a look.
QString renderPath(const QString& name)
{
    const QString dir = qEnvironmentVariable("TW_BINARY_DIR", QDir::tempPath()) + QStringLiteral("/renders");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

void fixtureList(SwitcherDesk& d)
{
    d.installed("org.example.Archive", "Archive Utility", "a", "b");
    d.installed("org.example.Atom", "Atom", "a");
    d.installed("org.example.Calendar", "Calendar");
    d.installed("org.example.Terminal", "Terminal", "t");
    d.custom("Notes", "n", "o");
    d.custom("Anvil", "a");
    d.publish();
}

}  // namespace

TEST(SwitcherView, IdleLayoutRowsAndTexts)
{
    SwitcherDesk d;
    fixtureList(d);
    d.open();
    SwitcherView* v = d.view();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->size(), QSize(560, 600));
    EXPECT_EQ(d.rowNames(), (QStringList{"Anvil", "Archive Utility", "Atom", "Calendar", "Notes", "Terminal",
                                         "Tidewicket Settings"}));

    // Header: the filter bar with its placeholder, an unfocused field and the faint F hint.
    EXPECT_TRUE(v->filterBar()->isVisibleTo(v));
    EXPECT_FALSE(v->secondKeyBanner()->isVisibleTo(v));
    EXPECT_EQ(v->filterField()->placeholderText(), "Type to filter, press key to switch, Esc to close");
    EXPECT_FALSE(v->searchFocused());
    EXPECT_TRUE(v->filterHint()->isVisibleTo(v));
    EXPECT_EQ(v->filterHint()->key(), "f");
    EXPECT_TRUE(v->filterHint()->subtle());
    const QRect bar = v->filterBar()->geometry();
    EXPECT_EQ(bar.x(), 14);
    EXPECT_EQ(bar.y(), 14);
    EXPECT_EQ(bar.width(), 532);

    // Rows: 532 wide, 38 high, 2 apart, starting 10 below the header.
    const QRect r0 = v->rowRect(0), r1 = v->rowRect(1);
    EXPECT_EQ(r0, QRect(14, bar.bottom() + 1 + 10, 532, 38));
    EXPECT_EQ(r1.y() - r0.y(), 40);

    // Parts of a row: icon 26 square at the margins, keys flush right, label between.
    SwitcherRowDelegate* delegate = v->rowDelegate();
    const auto rows = v->rows();
    const auto l = delegate->layout(QRectF(0, 0, 532, 40), rows[1], ShortcutInputState::idle());
    EXPECT_EQ(l.background, QRectF(0, 0, 532, 38));
    EXPECT_EQ(l.icon, QRectF(10, 6, 26, 26));
    EXPECT_EQ(l.label.x(), 46);
    EXPECT_DOUBLE_EQ(l.keys.right(), 522);
    EXPECT_LE(l.label.right() + 28, l.keys.left());

    // Key displays in the idle list.
    struct Display {
        int row;
        KeyKind kind;
        QString text;
    };
    for (const Display& e :
         {Display{0, KeyKind::Sequence, "A"}, Display{1, KeyKind::Sequence, "A \u2192 B"},
          Display{3, KeyKind::None, ""}, Display{4, KeyKind::Sequence, "N \u2192 O"}, Display{6, KeyKind::None, ""}}) {
        SCOPED_TRACE(e.row);
        const auto k = delegate->keyDisplay(rows[e.row], ShortcutInputState::idle());
        EXPECT_EQ(k.kind, e.kind);
        EXPECT_EQ(k.text, e.text);
    }
    EXPECT_EQ(v->selectedIndex(), std::optional<int>(0));
    ASSERT_TRUE(v->grab().save(renderPath("switcher-idle")));
}

TEST(SwitcherView, FocusedFieldAndWaitingBanner)
{
    SwitcherDesk d;
    fixtureList(d);
    d.open();
    SwitcherView* v = d.view();

    d.press({"f"});
    EXPECT_TRUE(v->searchFocused());
    EXPECT_FALSE(v->filterHint()->isVisibleTo(v));
    d.press({"ter"});
    EXPECT_EQ(d.rowNames(), (QStringList{"Terminal", "Tidewicket Settings"}));
    ASSERT_TRUE(v->grab().save(renderPath("switcher-filter")));
    d.press({"<Del>", "<Del>", "<Del>"});
    EXPECT_EQ(v->filter(), "");
    EXPECT_FALSE(v->filterHint()->isVisibleTo(v));  // still focused

    SwitcherDesk w;
    fixtureList(w);
    w.open();
    SwitcherView* wv = w.view();
    w.press({"a"});
    EXPECT_FALSE(wv->filterBar()->isVisibleTo(wv));
    EXPECT_TRUE(wv->secondKeyBanner()->isVisibleTo(wv));
    EXPECT_EQ(wv->bannerKeyCap()->key(), "a");
    EXPECT_TRUE(wv->bannerKeyCap()->highlighted());
    EXPECT_EQ(wv->cancelButton()->text(), "Cancel");
    EXPECT_EQ(w.rowNames(), (QStringList{"Anvil", "Archive Utility", "Atom"}));
    // Every candidate shows, in an accent cap, the key that opens it now.
    const auto rows = wv->rows();
    const ShortcutInputState waiting = wv->inputState();
    const QStringList caps{"a", "b", "a"};
    for (int i = 0; i < rows.size(); ++i) {
        const auto k = wv->rowDelegate()->keyDisplay(rows[i], waiting);
        EXPECT_EQ(k.kind, KeyKind::Cap);
        EXPECT_EQ(k.text, caps[i]);
    }
    w.press({"<Down>"});
    ASSERT_TRUE(wv->grab().save(renderPath("switcher-waiting")));

    wv->cancelButton()->click();
    EXPECT_TRUE(wv->inputState().isIdle());
    EXPECT_EQ(wv->selectedIndex(), std::optional<int>(0));
    EXPECT_TRUE(wv->filterBar()->isVisibleTo(wv));
    EXPECT_TRUE(w.panelShows());
    // A custom pair waits with its second key in the cap.
    SwitcherDesk n;
    fixtureList(n);
    n.open();
    n.press({"n"});
    SwitcherView* nv = n.view();
    EXPECT_EQ(nv->bannerKeyCap()->key(), "n");
    ASSERT_EQ(n.rowNames(), QStringList{"Notes"});
    const auto cap = nv->rowDelegate()->keyDisplay(nv->rows()[0], nv->inputState());
    EXPECT_EQ(cap.kind, KeyKind::Cap);
    EXPECT_EQ(cap.text, "o");
}

// An icon still loading shows the program's icon faded; the loaded one replaces it. A custom
// shortcut whose bookmark is gone finds its application by bundle identifier.
TEST(SwitcherView, IconsLoadInTheBackground)
{
    SwitcherDesk d;
    d.installed("org.example.Terminal", "Terminal", "t");
    d.publish();
    AppShortcut lost;
    lost.id = QUuid::createUuid();
    lost.name = "Lost";
    lost.bundleIdentifier = "org.example.Terminal";
    AppShortcut gone = lost;
    gone.id = QUuid::createUuid();
    gone.name = "Gone";
    gone.bundleIdentifier.reset();
    d.store.setShortcuts({lost, gone});
    d.sim.setHoldBackground(true);
    d.controller.setStore(&d.store);
    d.sim.runPending();
    d.controller.show();
    d.sim.runPending();
    SwitcherView* v = d.view();
    const auto rows = v->rows();
    ASSERT_EQ(d.rowNames(), (QStringList{"Gone", "Lost", "Terminal", "Tidewicket Settings"}));
    SwitcherRowDelegate* delegate = v->rowDelegate();
    EXPECT_FALSE(delegate->iconImage(rows[2]).has_value());
    EXPECT_EQ(delegate->customShortcutPath(rows[1].shortcut()),
              d.sim.workspace().urlForApplication("org.example.Terminal"));
    EXPECT_FALSE(delegate->customShortcutPath(rows[0].shortcut()).has_value());

    d.view()->grab();  // drawing asks for the icons
    const int before = AppIconStore::shared(d.sim).version();
    d.sim.releaseBackground();
    d.sim.runPending();
    EXPECT_GT(AppIconStore::shared(d.sim).version(), before);
    const auto icon = delegate->iconImage(rows[2]);
    ASSERT_TRUE(icon.has_value());
    EXPECT_FALSE(icon->isNull());
    EXPECT_TRUE(delegate->iconImage(rows[1]).has_value());
    EXPECT_FALSE(delegate->iconImage(rows[0]).has_value());  // nothing to load without a file
}

// Every move of the highlight scrolls the list so that the row is centred as far as it can go.
TEST(SwitcherView, TheHighlightIsScrolledToTheCentre)
{
    SwitcherDesk d;
    for (int i = 0; i < 60; ++i)
        d.installed(QStringLiteral("org.example.App%1").arg(i, 2, 10, QChar('0')),
                    QStringLiteral("App %1").arg(i, 2, 10, QChar('0')));
    d.publish();
    d.open();
    SwitcherView* v = d.view();
    QScrollBar* bar = v->listView()->verticalScrollBar();
    const int viewport = v->listView()->maximumViewportSize().height();
    ASSERT_GT(viewport, 400);

    for (int i = 0; i < 20; ++i)
        d.press({"<Down>"});
    d.sim.advance(0.5);
    EXPECT_EQ(v->selectedIndex(), std::optional<int>(20));
    EXPECT_EQ(bar->value(), 20 * 40 + 19 - viewport / 2);
    const QRect row = v->rowRect(20);
    const QRect list = v->listView()->geometry();
    EXPECT_NEAR(row.center().y(), list.center().y(), 2);

    // At the end the list stops; the last row is fully in view.
    for (int i = 0; i < 70; ++i)
        d.press({"<Down>"});
    d.sim.advance(0.5);
    EXPECT_EQ(v->selectedIndex(), std::optional<int>(60));  // the settings row
    EXPECT_EQ(bar->value(), 61 * 40 - viewport);
    ASSERT_TRUE(v->grab().save(renderPath("switcher-scrolled")));

    // Halfway through the animation the list is on its way.
    d.press({"<Up>"});
    for (int i = 0; i < 30; ++i)
        d.press({"<Up>"});
    d.sim.advance(0.1);
    EXPECT_GT(bar->value(), 29 * 40 + 19 - viewport / 2);
    d.sim.advance(0.5);
    EXPECT_EQ(bar->value(), 29 * 40 + 19 - viewport / 2);
}
