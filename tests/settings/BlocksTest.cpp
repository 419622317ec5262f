#include <gtest/gtest.h>

#include <QLabel>
#include <QSlider>
#include <QTest>
#include <cmath>
#include <limits>

#include "settings/SettingsBlocks.h"

using namespace tw;

TEST(PercentSlider, LabelRoundsHalvesAwayFromZeroAndSurvivesOddValues)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.125, "13%"},  {-0.125, "-13%"}, {0.8, "80%"},
        {0, "0%"},       {0.45, "45%"},    {std::nan(""), "0%"},
        {1e300, "100%"}, {-1e300, "0%"},   {std::numeric_limits<double>::infinity(), "100%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PercentSlider::percentText(c.value, 0, 1), QString::fromUtf8(c.text)) << c.value;
}

TEST(PercentSlider, AMoveStoresWholeStepsAndShowingWritesNothing)
{
    double stored = 0.4;
    int writes = 0;
    PercentSlider slider({[&] { return stored; },
                          [&](const double& v) {
                              stored = v;
                              ++writes;
                          }},
                         0, 1);
    slider.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(slider.percentLabel()->text(), "40%");

    slider.slider()->setFocus();
    QTest::keyClick(slider.slider(), Qt::Key_Right);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(stored, 0.45);  // exactly, not 9 × 0.05
    EXPECT_EQ(slider.percentLabel()->text(), "45%");

    // An unrounded stored value keeps its own label; re-syncing writes nothing.
    stored = 0.125;
    slider.sync();
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(slider.percentLabel()->text(), "13%");
}

TEST(SettingsCard, DividersStandOnlyBetweenRowsThatArePresent)
{
    SettingsCard card;
    auto* optional = new QLabel("No window sizes yet.");
    card.addRow(optional);
    EXPECT_EQ(card.dividerCount(), 0);
    auto* first = new QLabel("one");
    auto* second = new QLabel("two");
    card.addRow(first);
    card.addRow(second);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    EXPECT_EQ(card.dividerCount(), 2);

    optional->hide();  // the optional text is absent: no divider above the first row
    EXPECT_EQ(card.dividerCount(), 1);
    delete first;  // the first row goes
    EXPECT_EQ(card.dividerCount(), 0);
    card.removeRow(second);
    optional->show();
    EXPECT_EQ(card.dividerCount(), 0);
    EXPECT_EQ(card.rows().size(), 1);
    for (QWidget* row : card.rows())
        EXPECT_GE(row->minimumHeight(), 28);
}

TEST(SettingsSection, ALongFooterWrapsInsteadOfBeingCut)
{
    SettingsPage page(true);
    const QString footer = QString("A footer that goes on. ").repeated(40);
    auto* section = new SettingsSection("Title", footer, nullptr, new SettingsCard);
    page.addContent(section);
    page.resize(400, 300);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QLabel* label = section->footerLabel();
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->wordWrap());
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    // The measured height includes the page's 40 points of vertical padding and the footer's lines.
    EXPECT_GT(page.contentHeight(), 40 + 3 * QFontMetrics(label->font()).height());

    SettingsPage quiet(false);
    quiet.addContent(new QLabel("x"));
    EXPECT_EQ(quiet.contentHeight(), 0);
}

TEST(StyledLabel, ADisabledLabelIsGreyedLikeItsControls)
{
    QWidget row;
    QLabel* title = styledLabel(QStringLiteral("Darken wallpaper"), TextStyle::Body, SemanticColor::Label, &row);
    const QPalette& p = title->palette();
    const QColor enabled = p.color(QPalette::Active, QPalette::WindowText);
    const QColor disabled = p.color(QPalette::Disabled, QPalette::WindowText);
    EXPECT_EQ(p.color(QPalette::Inactive, QPalette::WindowText), enabled);
    EXPECT_LT(disabled.alphaF(), enabled.alphaF() * 0.6);
    EXPECT_EQ(disabled.rgb(), enabled.rgb());
}
