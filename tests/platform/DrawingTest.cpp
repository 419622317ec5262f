#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include "platform/common/Drawing.h"

using namespace tw;

namespace {

const char* const kSymbols[] = {
    "magnifyingglass",
    "gearshape",
    "checkmark",
    "checkmark.circle",
    "checkmark.circle.fill",
    "arrow.clockwise.circle.fill",
    "xmark.circle.fill",
    "plus",
    "minus",
    "trash",
    "arrow.counterclockwise",
    "exclamationmark.triangle.fill",
    "arrow.down.circle.fill",
    "app.dashed",
    "terminal",
    "keyboard",
    "rectangle.on.rectangle",
    "moon",
    "sun.max",
    "photo",
    "lock.shield",
    "arrow.clockwise",
    "questionmark.circle",
    "gearshape.fill",
    "arrow.right",
};

}  // namespace

TEST(Drawing, StyleTable)
{
    const std::pair<TextStyle, double> sizes[] = {
        {TextStyle::LargeTitle, 26}, {TextStyle::Title, 22},   {TextStyle::Title2, 17},   {TextStyle::Title3, 15},
        {TextStyle::Headline, 13},   {TextStyle::Body, 13},    {TextStyle::Callout, 12},  {TextStyle::Subheadline, 11},
        {TextStyle::Footnote, 10},   {TextStyle::Caption, 10}, {TextStyle::Caption2, 10},
    };
    for (auto [style, px] : sizes) {
        EXPECT_EQ(Style::pixelSize(style), px);
        EXPECT_EQ(Style::font(style).pixelSize(), int(px));
    }
    EXPECT_EQ(Style::font(TextStyle::Headline).weight(), QFont::DemiBold);
    EXPECT_EQ(Style::font(TextStyle::Body).weight(), QFont::Normal);
    EXPECT_EQ(Style::font(TextStyle::Body).family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(Style::systemFont(12, QFont::Normal, FontDesign::Monospaced).family(),
              QStringLiteral("DejaVu Sans Mono"));

    const QFont body = Style::font(TextStyle::Body);
    EXPECT_EQ(Style::textWidth(QString(), body), 0);
    EXPECT_GT(Style::textWidth("Safari", body), 20);
    EXPECT_GT(Style::textWidth("Safari Technology Preview", body), Style::textWidth("Safari", body));
    EXPECT_GT(Style::textWidth("Safari", Style::font(TextStyle::LargeTitle)), Style::textWidth("Safari", body));
}

TEST(Drawing, SymbolsAreDrawnInTheTint)
{
    const QColor tint(200, 30, 40);
    for (const char* name : kSymbols) {
        EXPECT_TRUE(hasSymbol(name)) << name;
        const QImage image = symbolImage(name, 16, tint, 2);
        ASSERT_FALSE(image.isNull()) << name;
        EXPECT_EQ(image.size(), QSize(32, 32)) << name;
        EXPECT_EQ(image.devicePixelRatio(), 2.0) << name;
        int opaque = 0, foreign = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() == 255) {
                    ++opaque;
                    foreign += c.rgb() != tint.rgb();
                }
            }
        EXPECT_GT(opaque, 20) << name;
        EXPECT_EQ(foreign, 0) << name;
        // Corners stay clear.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << name;
    }
    EXPECT_FALSE(hasSymbol("no.such.symbol"));
    EXPECT_TRUE(symbolImage("no.such.symbol", 16, tint).isNull());
}

TEST(Drawing, DarkAppearanceColours)
{
    const SemanticColor all[] = {SemanticColor::Label,
                                 SemanticColor::SecondaryLabel,
                                 SemanticColor::TertiaryLabel,
                                 SemanticColor::Accent,
                                 SemanticColor::Separator,
                                 SemanticColor::WindowBackground,
                                 SemanticColor::ControlBackground,
                                 SemanticColor::SelectedContentBackground,
                                 SemanticColor::UnemphasizedSelectedContentBackground,
                                 SemanticColor::Red,
                                 SemanticColor::Orange,
                                 SemanticColor::Yellow,
                                 SemanticColor::Green,
                                 SemanticColor::Blue};
    for (SemanticColor c : all)
        EXPECT_EQ(color(c, Appearance::Light), color(c)) << int(c);

    // Labels are white at falling opacity; backgrounds are dark.
    struct Label {
        SemanticColor c;
        int alpha;
    };
    for (const Label& l : {Label{SemanticColor::Label, 217}, Label{SemanticColor::SecondaryLabel, 140},
                           Label{SemanticColor::TertiaryLabel, 64}}) {
        const QColor dark = color(l.c, Appearance::Dark);
        EXPECT_EQ(dark.rgb(), qRgb(255, 255, 255)) << int(l.c);
        EXPECT_EQ(dark.alpha(), l.alpha) << int(l.c);
    }
    for (SemanticColor c : {SemanticColor::WindowBackground, SemanticColor::ControlBackground,
                            SemanticColor::UnemphasizedSelectedContentBackground}) {
        EXPECT_LT(color(c, Appearance::Dark).lightness(), 80) << int(c);
        EXPECT_GT(color(c).lightness(), 200) << int(c);
    }
    EXPECT_EQ(color(SemanticColor::Accent, Appearance::Dark), QColor(10, 132, 255));
}

TEST(Drawing, VisualEffectBackgroundIsTranslucentOnlyWithACompositor)
{
    VisualEffectBackground view(Material::Popover, true);
    view.setCornerRadius(10);
    view.resize(100, 60);
    auto render = [&view] {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        return image;
    };
    QImage translucent = render();
    EXPECT_EQ(translucent.pixelColor(0, 0).alpha(), 0);
    EXPECT_GT(translucent.pixelColor(50, 30).alpha(), 0);
    EXPECT_LT(translucent.pixelColor(50, 30).alpha(), 255);

    view.setCompositorPresent(false);
    QImage opaque = render();
    EXPECT_EQ(opaque.pixelColor(0, 0).alpha(), 255);
    EXPECT_EQ(opaque.pixelColor(50, 30).alpha(), 255);
    EXPECT_EQ(view.material(), Material::Popover);
}
