// Controls of the settings window as the mouse and the data they show meet them.
#include <QtTest/qtestspontaneevent.h>
#include <QComboBox>
#include <QScrollBar>
#include <QSlider>
#include <QWheelEvent>

#include "SettingsFixture.h"
#include "settings/DimmingSettingsTab.h"
#include "settings/MiddleElidedLabel.h"
#include "settings/WallpaperSection.h"

using namespace tw;
using tw::test::SettingsFixture;

namespace {

constexpr int kDimming = 1;

// One notch of a mouse wheel over the middle of `widget`, as the window system delivers it.
void turnWheel(QWidget* widget, int delta)
{
    const QPointF local = QRectF(widget->rect()).center();
    QWheelEvent event(local, widget->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // As QTest does for keys: sendEvent would clear the flag that lets the wheel travel up.
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(widget, &event);
}

}  // namespace

using SettingsControls = SettingsFixture;

// A wheel over a closed pop-up button or a slider scrolls the page and leaves the setting alone;
// once the control has the focus, the wheel is the control's.
TEST_F(SettingsControls, AWheelOverAPopUpButtonOrASliderScrollsThePageUnlessItHasFocus)
{
    settings().setFocusDimEnabled(true);
    settings().setDimMenuBarEnabled(true);
    settings().setDimMenuBarOpacity(0.5);
    open(kDimming);
    view->resize(view->width(), view->minimumHeight());
    QCoreApplication::processEvents();
    auto* page = qobject_cast<DimmingSettingsTab*>(view->page(kDimming));
    ASSERT_TRUE(page);
    auto* section = page->findChild<WallpaperSection*>();
    ASSERT_TRUE(section);
    QComboBox* interval = section->intervalPicker();
    QSlider* opacity = page->opacitySlider()->slider();
    QScrollBar* bar = page->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the page does not scroll";

    for (QWidget* control : {static_cast<QWidget*>(interval), static_cast<QWidget*>(opacity)}) {
        SCOPED_TRACE(control->metaObject()->className());
        page->ensureWidgetVisible(control);
        QCoreApplication::processEvents();
        const int scrolled = bar->value();
        // Down while the page can go down, else up.
        turnWheel(control, scrolled < bar->maximum() ? -120 : 120);
        EXPECT_NE(bar->value(), scrolled);
        EXPECT_FALSE(control->hasFocus());
        EXPECT_EQ(interval->currentText(), "Never");
        EXPECT_EQ(settings().wallpaperRotationHours(), 0);
        EXPECT_EQ(opacity->value(), 10);
        EXPECT_DOUBLE_EQ(settings().dimMenuBarOpacity(), 0.5);
    }

    page->ensureWidgetVisible(opacity);
    opacity->setFocus();
    const int scrolled = bar->value();
    turnWheel(opacity, 120);
    EXPECT_EQ(opacity->value(), 11);
    EXPECT_DOUBLE_EQ(settings().dimMenuBarOpacity(), 0.55);
    EXPECT_EQ(bar->value(), scrolled);
}

// What a middle-elided label shows is data: a file named like markup reads as it is named, one
// line in the label's own font (as rich text it would be a heading).
TEST(MiddleElidedLabel, ShowsMarkupAsText)
{
    MiddleElidedLabel markup, plain;
    markup.setFullText(QStringLiteral("<h1>Sea"));
    plain.setFullText(QStringLiteral("Sea"));
    for (MiddleElidedLabel* label : {&markup, &plain}) {
        label->resize(400, 40);
        label->show();
    }
    EXPECT_EQ(markup.text(), "<h1>Sea");
    EXPECT_EQ(markup.sizeHint().height(), plain.sizeHint().height());
    EXPECT_NEAR(markup.sizeHint().width() - plain.sizeHint().width(),
                markup.fontMetrics().horizontalAdvance(QStringLiteral("<h1>")), 1);
}
