#include <gtest/gtest.h>

#include <QLabel>
#include <cmath>

#include "platform/common/Drawing.h"
#include "platform/sim/SimPlatform.h"
#include "switcher/LaunchOverlayController.h"
#include "switcher/LaunchOverlayView.h"

using namespace tw;

namespace {

class LaunchOverlayTest : public ::testing::Test {
protected:
    LaunchOverlayTest() { sim.setCompositorPresent(true); }

    LaunchOverlayController& overlay() { return LaunchOverlayController::shared(sim); }
    Screen mainScreen() { return *sim.screens().mainScreen(); }

    sim::SimPlatform sim;
};

QImage someIcon()
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return image;
}

}  // namespace

namespace {

// A message too wide for the card keeps its start and ends in "…", within the card's width.
void expectCutAtTheEnd(const QLabel& label, const QString& message, int cardWidth)
{
    const QString shown = label.text();
    ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_GT(shown.size(), 10) << shown.toStdString();
    EXPECT_TRUE(message.startsWith(shown.chopped(1))) << shown.toStdString();
    EXPECT_LE(label.fontMetrics().horizontalAdvance(shown), cardWidth) << shown.toStdString();
}

}  // namespace

TEST_F(LaunchOverlayTest, CardWidthFollowsTheMessageWithinBounds)
{
    const QFont font =
        Style::systemFont(Style::pixelSize(TextStyle::Headline), QFont::DemiBold, FontDesign::Monospaced);
    EXPECT_EQ(LaunchOverlayController::cardWidthFor(QStringLiteral("Launching X…")), 280);
    EXPECT_EQ(LaunchOverlayController::cardWidthFor(QString(200, QChar('W'))), 600);
    // Somewhere between the bounds the width is the text's, rounded up, plus the padding.
    QString middle;
    while (std::ceil(Style::textWidth(middle, font)) + 56 <= 300)
        middle += QLatin1Char('m');
    const double expected = std::ceil(Style::textWidth(middle, font)) + 56;
    ASSERT_GT(expected, 280);
    ASSERT_LT(expected, 600);
    EXPECT_EQ(LaunchOverlayController::cardWidthFor(middle), expected);
}

TEST_F(LaunchOverlayTest, ShowDimsTheMainScreenAndCentresTheCard)
{
    sim.addScreen({1440, 0, 1920, 1080}, {1440, 0, 1920, 1050}, 2, QStringLiteral("Right"));
    const QString longMessage = QStringLiteral("Launching ") + QString(80, QChar('W')) + QStringLiteral("…");
    overlay().show(longMessage, someIcon());

    Panel* card = overlay().window();
    Panel* dim = overlay().dimWindow();
    ASSERT_NE(card, nullptr);
    ASSERT_NE(dim, nullptr);
    EXPECT_TRUE(card->isVisible());
    EXPECT_TRUE(dim->isVisible());
    EXPECT_EQ(dim->level(), 25);
    EXPECT_EQ(card->level(), 26);
    EXPECT_EQ(card->alpha(), 1);
    EXPECT_EQ(dim->alpha(), 1);

    const Screen screen = mainScreen();
    EXPECT_EQ(dim->frame(), screen.frame);
    const Rect v = screen.visibleFrame;
    EXPECT_EQ(card->frame(), (Rect{v.midX() - 300, v.midY() - 100, 600, 200}));
    EXPECT_EQ(overlay().model().message(), longMessage);
    EXPECT_EQ(overlay().model().cardWidth(), 600);
    // The card is front-most, just above the dimming panel.
    const QList<quint64> stack = sim.stackingFrontToBack();
    ASSERT_GE(stack.size(), 2);
    EXPECT_EQ(stack.indexOf(card->windowNumber()) + 1, stack.indexOf(dim->windowNumber()));

    // The view shows the icon with a small spinner and the text on one line.
    LaunchOverlayView* view = overlay().hosting();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->iconLabel()->isHidden());
    EXPECT_FALSE(view->smallSpinner()->isHidden());
    EXPECT_TRUE(view->largeSpinner()->isHidden());
    expectCutAtTheEnd(*view->messageLabel(), longMessage, 600);
    EXPECT_FALSE(view->messageLabel()->wordWrap());
}

TEST_F(LaunchOverlayTest, ASecondShowReusesPanelsAndMonitorsAndTheLatestMessageWins)
{
    overlay().show(QStringLiteral("Launching ") + QString(60, QChar('W')) + QStringLiteral("…"), someIcon());
    Panel* card = overlay().window();
    Panel* dim = overlay().dimWindow();
    LaunchOverlayView* view = overlay().hosting();

    overlay().show(QStringLiteral("Launching Mail…"), std::nullopt);
    EXPECT_EQ(overlay().window(), card);
    EXPECT_EQ(overlay().dimWindow(), dim);
    EXPECT_EQ(overlay().hosting(), view);
    EXPECT_EQ(overlay().model().message(), QStringLiteral("Launching Mail…"));
    EXPECT_EQ(overlay().model().cardWidth(), 280);
    EXPECT_EQ(card->frame().width, 280);
    EXPECT_TRUE(view->iconLabel()->isHidden());
    EXPECT_FALSE(view->largeSpinner()->isHidden());

    // One pair of Escape monitors: a single Escape hides, and after the fade nothing is left
    // that would hide a later showing by itself.
    sim.pressKeyInOtherApp(VirtualKey::Escape);
    sim.advance(0.5);
    EXPECT_FALSE(card->isVisible());
    EXPECT_FALSE(overlay().hasLocalMonitor());
    EXPECT_FALSE(overlay().hasGlobalMonitor());
}

TEST_F(LaunchOverlayTest, WithoutACompositorTheCardShowsAloneAndOpaque)
{
    sim.setCompositorPresent(false);
    overlay().show(QStringLiteral("Launching Mail…"), someIcon());
    ASSERT_NE(overlay().window(), nullptr);
    EXPECT_TRUE(overlay().window()->isVisible());
    EXPECT_EQ(overlay().dimWindow(), nullptr);
    EXPECT_TRUE(overlay().hosting()->isOpaqueCard());

    overlay().hide();
    sim.advance(0.4);
    EXPECT_FALSE(overlay().window()->isVisible());

    // A compositor that appears later brings the dimming back at the next show, and one that
    // goes away again leaves no dimming panel on screen.
    sim.setCompositorPresent(true);
    overlay().show(QStringLiteral("Launching Mail…"), someIcon());
    ASSERT_NE(overlay().dimWindow(), nullptr);
    EXPECT_TRUE(overlay().dimWindow()->isVisible());
    EXPECT_FALSE(overlay().hosting()->isOpaqueCard());
    sim.setCompositorPresent(false);
    overlay().show(QStringLiteral("Launching Mail…"), someIcon());
    EXPECT_FALSE(overlay().dimWindow()->isVisible());
    EXPECT_TRUE(overlay().window()->isVisible());
}

TEST_F(LaunchOverlayTest, HideFadesOutOverAThirdOfASecond)
{
    overlay().show(QStringLiteral("Launching Mail…"), someIcon());
    Panel* card = overlay().window();
    Panel* dim = overlay().dimWindow();

    overlay().hide();
    EXPECT_TRUE(overlay().isFadingOut());
    EXPECT_FALSE(overlay().hasLocalMonitor());
    EXPECT_FALSE(overlay().hasGlobalMonitor());
    sim.advance(0.2);
    EXPECT_TRUE(card->isVisible());
    EXPECT_LT(card->alpha(), 1);
    // A second hide during the fade changes nothing.
    overlay().hide();
    sim.advance(0.2);
    EXPECT_FALSE(card->isVisible());
    EXPECT_FALSE(dim->isVisible());
    EXPECT_FALSE(overlay().isFadingOut());
    // Ready at full opacity for the next show.
    EXPECT_EQ(card->alpha(), 1);
    EXPECT_EQ(dim->alpha(), 1);

    // Hiding what is already hidden does nothing.
    overlay().hide();
    EXPECT_FALSE(overlay().isFadingOut());
}

TEST_F(LaunchOverlayTest, ShowDuringTheFadeKeepsTheOverlayAtFullOpacity)
{
    overlay().show(QStringLiteral("Launching Mail…"), someIcon());
    overlay().hide();
    sim.advance(0.1);
    overlay().show(QStringLiteral("Launching Notes…"), someIcon());
    sim.advance(1);
    EXPECT_TRUE(overlay().window()->isVisible());
    EXPECT_TRUE(overlay().dimWindow()->isVisible());
    EXPECT_EQ(overlay().window()->alpha(), 1);
    EXPECT_EQ(overlay().dimWindow()->alpha(), 1);
    EXPECT_TRUE(overlay().hasLocalMonitor());
    EXPECT_TRUE(overlay().hasGlobalMonitor());
}

TEST_F(LaunchOverlayTest, EscapeHidesFromHereOrFromAnotherApplication)
{
    for (bool otherApp : {false, true}) {
        SCOPED_TRACE(otherApp ? "global" : "local");
        overlay().show(QStringLiteral("Launching Mail…"), someIcon());
        // A monitor installed after the overlay's sees what the overlay passes on.
        QList<uint16_t> passedOn;
        MonitorTokenPtr later = sim.eventMonitors().addLocalKeyDownMonitor([&](const KeyEvent& e) {
            passedOn.append(e.keyCode);
            return std::optional<KeyEvent>(e);
        });
        auto press = [&](uint16_t code) {
            if (otherApp)
                sim.pressKeyInOtherApp(code);
            else
                sim.pressKey(code);
        };
        press(0);
        sim.advance(0.5);
        EXPECT_TRUE(overlay().window()->isVisible()) << "other keys leave it alone";

        press(VirtualKey::Escape);
        EXPECT_TRUE(overlay().isFadingOut());
        EXPECT_FALSE(overlay().hasLocalMonitor());
        EXPECT_FALSE(overlay().hasGlobalMonitor());
        sim.advance(0.5);
        EXPECT_FALSE(overlay().window()->isVisible());
        if (!otherApp) {
            EXPECT_EQ(passedOn, QList<uint16_t>{0}) << "Escape goes no further than the overlay";
        }
        sim.eventMonitors().removeMonitor(later);
    }
}

TEST_F(LaunchOverlayTest, WithoutAMainScreenNothingIsOrderedFront)
{
    sim.clearScreens();
    overlay().show(QStringLiteral("Launching Mail…"), someIcon());
    ASSERT_NE(overlay().window(), nullptr);
    EXPECT_FALSE(overlay().window()->isVisible());
    EXPECT_TRUE(overlay().hasLocalMonitor());
    overlay().hide();
    EXPECT_FALSE(overlay().isFadingOut());
    EXPECT_FALSE(overlay().hasLocalMonitor());
    EXPECT_FALSE(overlay().hasGlobalMonitor());
}

TEST_F(LaunchOverlayTest, AMessageSetDirectlyKeepsTheCardWidth)
{
    overlay().show(QStringLiteral("Launching Mail…"), someIcon());
    overlay().model().setMessage(QString(120, QChar('W')));
    EXPECT_EQ(overlay().model().cardWidth(), 280);
    EXPECT_EQ(overlay().window()->frame().width, 280);
    expectCutAtTheEnd(*overlay().hosting()->messageLabel(), QString(120, QChar('W')), 280);

    // A line break does not make a second line.
    overlay().model().setMessage(QStringLiteral("Launching\nMail…"));
    EXPECT_EQ(overlay().hosting()->messageLabel()->text(), QStringLiteral("Launching Mail…"));
}
