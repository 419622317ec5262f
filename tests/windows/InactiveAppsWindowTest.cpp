#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <limits>

#include "windows/InactiveAppsFixture.h"

using namespace tw;
using tw::test::InactiveAppsFixture;

namespace {
constexpr uint16_t kReturn = 36;
constexpr uint16_t kEscape = 53;
}  // namespace

using InactiveAppsListing = InactiveAppsFixture;

TEST_F(InactiveAppsListing, ListsRegularAppsUnusedBeforeTheCutoffOldestFirst)
{
    const auto week = idle("Week", 168);
    const auto threeDays = idle("ThreeDays", 72);
    const auto tie = idle("Tie", 72);
    const auto noBundle = launched(QStringLiteral("tool"), std::nullopt, 100);
    idle("Recent", 1);
    launched(QStringLiteral("AtCutoff"), QStringLiteral("org.example.AtCutoff"), 48);
    launched(QStringLiteral("Helper"), QStringLiteral("org.example.Helper"), 200, ActivationPolicy::Accessory);
    launched(QStringLiteral("Agent"), QStringLiteral("org.example.Agent"), 200, ActivationPolicy::Prohibited);
    launched(QStringLiteral("Finder"), QStringLiteral("com.apple.finder"), 200);
    launched(QStringLiteral("Tidewicket"), QStringLiteral("org.tidewicket.Tidewicket"), 200);
    const auto gone = idle("Gone", 300);
    sim.terminateApp(gone->processIdentifier());
    sim.runPending();

    InactiveAppsView& view = showPanel();
    EXPECT_EQ(names(view.inactiveItems(48)), (QStringList{"Week", "tool", "ThreeDays", "Tie"}));
    EXPECT_EQ(view.items().size(), 4);
    EXPECT_EQ(view.checked(), (QSet<qint64>{week->processIdentifier(), threeDays->processIdentifier(),
                                            tie->processIdentifier(), noBundle->processIdentifier()}));
    EXPECT_EQ(names(view.inactiveItems(100)), (QStringList{"Week"}));
    EXPECT_EQ(view.row(week->processIdentifier())->lastUsedLabel()->text(), QStringLiteral("Last used 1 week ago"));
    EXPECT_EQ(view.row(threeDays->processIdentifier())->lastUsedLabel()->text(),
              QStringLiteral("Last used 3 days ago"));
}

TEST_F(InactiveAppsListing, AnActivationWhileListedCountsForProcessesWithoutABundleId)
{
    tracker.start();
    const auto tool = launched(QStringLiteral("tool"), std::nullopt, 72);
    sim.activateApp(tool->processIdentifier());
    sim.runPending();
    sim.advance(3600);
    InactiveAppsView& view = showPanel();
    EXPECT_TRUE(view.inactiveItems(48).isEmpty());
    EXPECT_EQ(names(view.inactiveItems(0.5)), QStringList{"tool"});
}

using InactiveAppsTexts = InactiveAppsFixture;

TEST_F(InactiveAppsTexts, ThresholdLabels)
{
    const QList<std::pair<double, QString>> cases{
        {12, "12 hours"},
        {24, "24 hours"},
        {72, "3 days"},
        {168, "1 week"},
        {36.5, "36 hours"},
        {0.001, "0 hours"},
        {-5.5, "-5 hours"},
        {1e15, "1000000000000000 hours"},
        // No whole number of hours to show, and nothing is converted to one.
        {std::numeric_limits<double>::quiet_NaN(), "an unknown number of hours"},
        {std::numeric_limits<double>::infinity(), "an unknown number of hours"},
        {-std::numeric_limits<double>::infinity(), "an unknown number of hours"},
        {1e300, "an unknown number of hours"},
        {-1e300, "an unknown number of hours"},
        {9223372036854775808.0, "an unknown number of hours"},
    };
    for (const auto& [hours, label] : cases)
        EXPECT_EQ(InactiveAppsView::thresholdLabel(hours), label) << hours;
}

TEST_F(InactiveAppsTexts, EmptyBodyAndPicker)
{
    idle("Recent", 1);
    InactiveAppsView& view = showPanel();
    EXPECT_TRUE(view.showsEmptyBody());
    EXPECT_EQ(view.emptyText()->text(), QStringLiteral("No apps have been inactive for 48 hours."));
    EXPECT_EQ(view.thresholdPicker()->currentText(), QStringLiteral("48 hours"));
    EXPECT_EQ(view.closeButton()->text(), QStringLiteral("Close 0 Apps"));
    EXPECT_FALSE(view.closeButton()->isEnabled());

    // A hand-edited threshold selects no item.
    settings.setInactiveThresholdHours(36.5);
    EXPECT_EQ(view.thresholdPicker()->currentIndex(), -1);
    EXPECT_EQ(view.emptyText()->text(), QStringLiteral("No apps have been inactive for 36 hours."));
}

// A hand-edited threshold that is not finite or too large either way lists nothing and ticks
// nothing: no application has been unused for longer than it.
TEST_F(InactiveAppsTexts, AnUnusableThresholdListsNothing)
{
    idle("Old", 200);
    InactiveAppsView& view = showPanel();
    ASSERT_EQ(view.items().size(), 1);
    for (const double hours : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), 1e300, -1e300, 1e15}) {
        settings.setInactiveThresholdHours(hours);
        view.reload();
        EXPECT_TRUE(view.items().isEmpty()) << hours;
        EXPECT_TRUE(view.checked().isEmpty()) << hours;
        EXPECT_FALSE(view.closeButton()->isEnabled()) << hours;
        EXPECT_TRUE(view.showsEmptyBody()) << hours;
        EXPECT_EQ(view.thresholdPicker()->currentIndex(), -1) << hours;
    }
}

// The panel's material is light whatever the palette: text drawn straight on it stays dark when
// the application's palette is dark.
TEST_F(InactiveAppsTexts, TextOnTheLightMaterialStaysDarkUnderADarkPalette)
{
    idle("Mail");
    const QPalette before = QApplication::palette();
    QApplication::setPalette(QPalette(QColor(45, 45, 45)));
    struct Restore {
        QPalette palette;
        ~Restore() { QApplication::setPalette(palette); }
    } restore{before};
    ASSERT_GT(QApplication::palette().color(QPalette::WindowText).lightnessF(), 0.5);
    InactiveAppsView& view = showPanel();
    for (const char* text : {"Inactive Apps", "Unused for", "Mail", "Last used 3 days ago"}) {
        const QList<QLabel*> labels = view.findChildren<QLabel*>();
        const auto it =
            std::find_if(labels.begin(), labels.end(), [&](QLabel* l) { return l->text() == QString::fromUtf8(text); });
        ASSERT_NE(it, labels.end()) << text;
        EXPECT_LT((*it)->palette().color(QPalette::WindowText).lightnessF(), 0.5) << text;
    }
    // The list lies on the material too: nothing fills it with the palette's dark window colour.
    const QImage shot = view.grab().toImage();
    EXPECT_GT(shot.pixelColor(shot.width() / 2, shot.height() * 3 / 4).lightnessF(), 0.5);
}

TEST_F(InactiveAppsTexts, CloseButtonFollowsTheTicks)
{
    const auto a = idle("A");
    const auto b = idle("B");
    const auto c = idle("C");
    InactiveAppsView& view = showPanel();
    EXPECT_EQ(view.closeButton()->text(), QStringLiteral("Close 3 Apps"));
    EXPECT_TRUE(view.closeButton()->isEnabled());
    view.row(a->processIdentifier())->checkBox()->click();
    view.row(b->processIdentifier())->checkBox()->click();
    EXPECT_EQ(view.closeButton()->text(), QStringLiteral("Close 1 App"));
    view.row(c->processIdentifier())->checkBox()->click();
    EXPECT_EQ(view.closeButton()->text(), QStringLiteral("Close 0 Apps"));
    EXPECT_FALSE(view.closeButton()->isEnabled());

    // Return does nothing while the button is disabled.
    sim.pressKey(kReturn);
    EXPECT_FALSE(view.isClosing());
    EXPECT_TRUE(sim.quitRequests().isEmpty());

    view.row(b->processIdentifier())->checkBox()->click();
    sim.pressKey(kReturn);
    EXPECT_TRUE(view.isClosing());
    EXPECT_EQ(view.closeButton()->text(), QStringLiteral("Closing…"));
    EXPECT_FALSE(view.closeButton()->isEnabled());
    EXPECT_EQ(sim.quitRequests(), QList<qint64>{b->processIdentifier()});
}

TEST_F(InactiveAppsTexts, ChoosingAThresholdStoresItAndResetsTheTicks)
{
    const auto old = idle("Old", 100);
    const auto older = idle("Older", 200);
    InactiveAppsView& view = showPanel();
    view.row(older->processIdentifier())->checkBox()->click();
    EXPECT_EQ(view.checked(), QSet<qint64>{old->processIdentifier()});

    view.thresholdPicker()->setCurrentIndex(3);
    emit view.thresholdPicker()->activated(3);  // "3 days"
    EXPECT_EQ(settings.inactiveThresholdHours(), 72);
    sim.runPending();
    EXPECT_EQ(sim.userDefaults().realValue(SettingsStore::keyInactiveThresholdHours), 72.0);
    EXPECT_EQ(names(view.items()), (QStringList{"Older", "Old"}));
    EXPECT_EQ(view.checked(), (QSet<qint64>{old->processIdentifier(), older->processIdentifier()}));

    view.thresholdPicker()->setCurrentIndex(4);
    emit view.thresholdPicker()->activated(4);  // "1 week"
    EXPECT_EQ(names(view.items()), QStringList{"Older"});
}

using InactiveAppsExclusion = InactiveAppsFixture;

TEST_F(InactiveAppsExclusion, ExcludeUnticksDimsAndPersists)
{
    const auto mail = idle("Mail");
    const auto tool = launched(QStringLiteral("tool"), std::nullopt, 72);
    const auto zed = idle("Zed");
    InactiveAppsView& view = showPanel();

    view.row(zed->processIdentifier())->exclusionButton()->click();
    view.row(tool->processIdentifier())->exclusionButton()->click();
    view.row(mail->processIdentifier())->exclusionButton()->click();
    EXPECT_EQ(view.checked().size(), 0);
    InactiveAppRow* row = view.row(mail->processIdentifier());
    EXPECT_TRUE(row->isExcluded());
    EXPECT_DOUBLE_EQ(row->opacity(), 0.6);
    EXPECT_FALSE(row->excludedLabel()->isHidden());
    EXPECT_EQ(row->exclusionButton()->text(), QStringLiteral("Include"));
    sim.runPending();
    EXPECT_EQ(sim.userDefaults().object(SettingsStore::keyInactiveExcludedApps)->toStringList(),
              (QStringList{"org.example.Mail", "org.example.Zed", "tool"}));

    // An excluded row's checkbox still works.
    row->checkBox()->click();
    EXPECT_TRUE(view.checked().contains(mail->processIdentifier()));

    // Next showing: listed, unticked.
    controller.close();
    InactiveAppsView& again = showPanel();
    EXPECT_EQ(again.items().size(), 3);
    EXPECT_TRUE(again.checked().isEmpty());
    again.row(mail->processIdentifier())->exclusionButton()->click();
    EXPECT_EQ(again.checked(), QSet<qint64>{mail->processIdentifier()});
    EXPECT_FALSE(again.row(mail->processIdentifier())->isExcluded());
    EXPECT_EQ(again.row(mail->processIdentifier())->exclusionButton()->text(), QStringLiteral("Exclude"));
    EXPECT_TRUE(again.row(mail->processIdentifier())->excludedLabel()->isHidden());
}

using InactiveAppsClosing = InactiveAppsFixture;

TEST_F(InactiveAppsClosing, AllTickedAppsQuitAndThePanelClosesAtOnePointFive)
{
    const auto a = idle("A", 100);
    const auto b = idle("B", 90);
    const auto c = idle("C", 80);
    InactiveAppsView& view = showPanel();
    view.row(b->processIdentifier())->checkBox()->click();
    view.closeButton()->click();
    EXPECT_EQ(sim.quitRequests(), (QList<qint64>{a->processIdentifier(), c->processIdentifier()}));
    // B is still listed, so the panel stays.
    sim.advance(1.5);
    EXPECT_TRUE(panelVisible());
    EXPECT_EQ(names(view.items()), QStringList{"B"});
    EXPECT_FALSE(view.isClosing());

    view.closeButton()->click();
    sim.advance(1.4);
    EXPECT_TRUE(panelVisible());
    sim.advance(0.1);
    EXPECT_FALSE(panelVisible());
    EXPECT_FALSE(controller.view());
}

TEST_F(InactiveAppsClosing, AnAppThatRefusesStaysTickedAndThePanelStays)
{
    const auto a = idle("A", 100);
    const auto stubborn = idle("Stubborn", 90);
    sim.setQuitsWhenAsked(stubborn->processIdentifier(), false);
    InactiveAppsView& view = showPanel();
    view.closeButton()->click();
    // Meanwhile the rest of the panel stays live.
    view.row(stubborn->processIdentifier())->checkBox()->click();
    EXPECT_FALSE(view.cancelButton()->isHidden());
    EXPECT_TRUE(view.cancelButton()->isEnabled());
    EXPECT_TRUE(view.thresholdPicker()->isEnabled());
    sim.advance(1.5);
    EXPECT_TRUE(panelVisible());
    EXPECT_EQ(names(view.items()), QStringList{"Stubborn"});
    EXPECT_EQ(view.checked(), QSet<qint64>{stubborn->processIdentifier()});
    EXPECT_EQ(view.closeButton()->text(), QStringLiteral("Close 1 App"));
    EXPECT_TRUE(a->isTerminated());
}

// The refresh after a close rebuilds the rows: the keyboard focus must stay on a widget of the
// panel that survives it, or Return reaches none of them. Shown as a real window here, so Qt moves
// the focus as it does on screen (off a button that gets disabled, away from deleted widgets).
TEST_F(InactiveAppsClosing, ReturnPressesTheCloseButtonAfterEachRefresh)
{
    const auto stubborn = idle("Stubborn", 90);
    sim.setQuitsWhenAsked(stubborn->processIdentifier(), false);
    InactiveAppsView& view = showPanel();
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    const auto pressReturn = [&] {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus && (focus == &view || view.isAncestorOf(focus))) << "the focus is in the panel";
        QTest::keyClick(focus, Qt::Key_Return);
    };

    view.row(stubborn->processIdentifier())->checkBox()->setFocus();  // reached with Tab
    pressReturn();
    EXPECT_EQ(sim.quitRequests().size(), 1);
    sim.advance(InactiveAppsView::refreshDelay);
    ASSERT_FALSE(view.isClosing());
    pressReturn();
    EXPECT_EQ(sim.quitRequests().size(), 2) << "Return after the refresh";
    sim.advance(InactiveAppsView::refreshDelay);

    // A click on the button: its disabling moves the focus on, to a row the refresh deletes.
    QTest::mouseClick(view.closeButton(), Qt::LeftButton);
    EXPECT_EQ(sim.quitRequests().size(), 3);
    sim.advance(InactiveAppsView::refreshDelay);
    pressReturn();
    EXPECT_EQ(sim.quitRequests().size(), 4) << "Return after a click and the refresh";
    view.hide();
}

TEST_F(InactiveAppsClosing, CancelAndReopenLeaveTheNewShowingAlone)
{
    idle("A", 100);
    const auto stays = idle("Stays", 100);
    sim.setQuitsWhenAsked(stays->processIdentifier(), false);
    InactiveAppsView& first = showPanel();
    first.row(stays->processIdentifier())->checkBox()->click();
    first.closeButton()->click();
    sim.advance(0.5);
    first.cancelButton()->click();
    sim.runPending();
    EXPECT_FALSE(panelVisible());

    InactiveAppsView& second = showPanel();
    second.row(stays->processIdentifier())->checkBox()->click();
    EXPECT_TRUE(second.checked().isEmpty());
    sim.advance(2);
    // The old showing's refresh died with it: no reload, no close.
    EXPECT_TRUE(panelVisible());
    EXPECT_EQ(controller.view(), &second);
    EXPECT_TRUE(second.checked().isEmpty());
}

TEST_F(InactiveAppsClosing, EscapeClosesAndTheNextShowingStartsFresh)
{
    idle("A");
    InactiveAppsView& view = showPanel();
    EXPECT_TRUE(panelVisible());
    EXPECT_TRUE(controller.window()->isKeyWindow());
    const Rect frame = controller.window()->frame();
    EXPECT_EQ(frame.width, 560);
    EXPECT_EQ(frame.height, 460);
    EXPECT_EQ(controller.window()->level(), 3);
    (void)view;
    sim.pressKey(kEscape);
    EXPECT_FALSE(panelVisible());
    EXPECT_FALSE(controller.window()->content());
}
