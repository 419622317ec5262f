#include "platform/common/Drawing.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>

namespace tw {

// ---------------------------------------------------------------------------------------------
// Text styles

namespace {

struct StyleEntry {
    double pixelSize;
    QFont::Weight weight;
};

StyleEntry styleEntry(TextStyle style)
{
    switch (style) {
        case TextStyle::LargeTitle:
            return {26, QFont::Normal};
        case TextStyle::Title:
            return {22, QFont::Normal};
        case TextStyle::Title2:
            return {17, QFont::Normal};
        case TextStyle::Title3:
            return {15, QFont::Normal};
        case TextStyle::Headline:
            return {13, QFont::DemiBold};
        case TextStyle::Body:
            return {13, QFont::Normal};
        case TextStyle::Callout:
            return {12, QFont::Normal};
        case TextStyle::Subheadline:
            return {11, QFont::Normal};
        case TextStyle::Footnote:
            return {10, QFont::Normal};
        case TextStyle::Caption:
            return {10, QFont::Normal};
        case TextStyle::Caption2:
            return {10, QFont::Normal};
    }
    return {13, QFont::Normal};
}

}  // namespace

namespace Style {

QFont font(TextStyle style)
{
    const StyleEntry e = styleEntry(style);
    return systemFont(e.pixelSize, e.weight);
}

QFont systemFont(double pixelSize, QFont::Weight weight, FontDesign design)
{
    QFont f(design == FontDesign::Monospaced ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans"));
    f.setStyleHint(design == FontDesign::Monospaced ? QFont::Monospace : QFont::SansSerif);
    f.setPixelSize(qMax(1, int(std::lround(pixelSize))));
    f.setWeight(weight);
    return f;
}

double pixelSize(TextStyle style)
{
    return styleEntry(style).pixelSize;
}

double textWidth(const QString& text, const QFont& font)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

}  // namespace Style

// ---------------------------------------------------------------------------------------------
// Colours

QColor color(SemanticColor c)
{
    switch (c) {
        case SemanticColor::Label:
            return QColor(0, 0, 0, 217);
        case SemanticColor::SecondaryLabel:
            return QColor(0, 0, 0, 128);
        case SemanticColor::TertiaryLabel:
            return QColor(0, 0, 0, 66);
        case SemanticColor::Accent:
            return QColor(0, 122, 255);
        case SemanticColor::Separator:
            return QColor(0, 0, 0, 26);
        case SemanticColor::WindowBackground:
            return QColor(236, 236, 236);
        case SemanticColor::ControlBackground:
            return QColor(255, 255, 255);
        case SemanticColor::SelectedContentBackground:
            return QColor(0, 99, 225);
        case SemanticColor::UnemphasizedSelectedContentBackground:
            return QColor(220, 220, 220);
        case SemanticColor::Red:
            return QColor(255, 59, 48);
        case SemanticColor::Orange:
            return QColor(255, 149, 0);
        case SemanticColor::Yellow:
            return QColor(255, 204, 0);
        case SemanticColor::Green:
            return QColor(40, 205, 65);
        case SemanticColor::Blue:
            return QColor(0, 122, 255);
    }
    return QColor(0, 0, 0);
}

QColor color(SemanticColor c, Appearance appearance)
{
    if (appearance == Appearance::Light)
        return color(c);
    switch (c) {
        case SemanticColor::Label:
            return QColor::fromRgbF(1, 1, 1, 0.85f);
        case SemanticColor::SecondaryLabel:
            return QColor::fromRgbF(1, 1, 1, 0.55f);
        case SemanticColor::TertiaryLabel:
            return QColor::fromRgbF(1, 1, 1, 0.25f);
        case SemanticColor::Accent:
            return QColor(10, 132, 255);
        case SemanticColor::Separator:
            return QColor(255, 255, 255, 26);
        case SemanticColor::WindowBackground:
            return QColor(50, 50, 50);
        case SemanticColor::ControlBackground:
            return QColor(30, 30, 30);
        case SemanticColor::SelectedContentBackground:
            return QColor(0, 88, 208);
        case SemanticColor::UnemphasizedSelectedContentBackground:
            return QColor(70, 70, 70);
        case SemanticColor::Red:
            return QColor(255, 69, 58);
        case SemanticColor::Orange:
            return QColor(255, 159, 10);
        case SemanticColor::Yellow:
            return QColor(255, 214, 10);
        case SemanticColor::Green:
            return QColor(50, 215, 75);
        case SemanticColor::Blue:
            return QColor(10, 132, 255);
    }
    return QColor(255, 255, 255);
}

// ---------------------------------------------------------------------------------------------
// Symbols, drawn on a 24 x 24 grid

namespace {

using SymbolPainter = std::function<void(QPainter&, const QColor&)>;

QPen strokePen(const QColor& tint, double width = 2)
{
    QPen pen(tint, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void stroke(QPainter& p, const QColor& tint, const QPainterPath& path, double width = 2)
{
    p.setPen(strokePen(tint, width));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void fill(QPainter& p, const QColor& tint, const QPainterPath& path)
{
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawPath(path);
}

QPainterPath circle(double cx, double cy, double r)
{
    QPainterPath path;
    path.addEllipse(QPointF(cx, cy), r, r);
    return path;
}

QPainterPath polyline(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF& pt : points) {
        if (first)
            path.moveTo(pt);
        else
            path.lineTo(pt);
        first = false;
    }
    return path;
}

QPainterPath checkPath()
{
    return polyline({{7, 12.5}, {10.5, 16}, {17, 8.5}});
}

QPainterPath crossPath(double inset)
{
    QPainterPath path = polyline({{inset, inset}, {24 - inset, 24 - inset}});
    path.addPath(polyline({{24 - inset, inset}, {inset, 24 - inset}}));
    return path;
}

// A filled disc with a knocked-out glyph.
void discWithGlyph(QPainter& p, const QColor& tint, const QPainterPath& glyph, double width = 2.2)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    fill(p, tint, circle(12, 12, 10).subtracted(stroker.createStroke(glyph)));
}

// A circular arrow of radius r open at the top, its head at the end of the arc pointing the way it
// turns.
QPainterPath circularArrowPath(bool clockwise, double r = 8)
{
    const QRectF box(12 - r, 12 - r, 2 * r, 2 * r);
    // Qt's angles run counter-clockwise on screen from 3 o'clock.
    const double start = clockwise ? 60 : 120;
    const double sweep = clockwise ? -290 : 290;
    QPainterPath path;
    path.arcMoveTo(box, start);
    path.arcTo(box, start, sweep);

    const double end = (start + sweep) * M_PI / 180;
    const QPointF tip(12 + r * std::cos(end), 12 - r * std::sin(end));
    // Direction of travel at the end of the arc.
    const double sign = sweep > 0 ? 1 : -1;
    const QPointF dir(-std::sin(end) * sign, -std::cos(end) * sign);
    auto rotated = [](QPointF v, double a) {
        return QPointF(v.x() * std::cos(a) - v.y() * std::sin(a), v.x() * std::sin(a) + v.y() * std::cos(a));
    };
    const double head = r * 0.5625;
    path.moveTo(tip - head * rotated(dir, 0.7));
    path.lineTo(tip);
    path.lineTo(tip - head * rotated(dir, -0.7));
    return path;
}

void circularArrow(QPainter& p, const QColor& tint, bool clockwise)
{
    stroke(p, tint, circularArrowPath(clockwise));
}

// Eight teeth around a ring; the two gear symbols differ in body and hole.
void gear(QPainter& p, const QColor& t, double body, double hole)
{
    QPainterPath teeth;
    for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        teeth.addPath(
            polyline({{12 + 7 * std::cos(a), 12 + 7 * std::sin(a)}, {12 + 10 * std::cos(a), 12 + 10 * std::sin(a)}}));
    }
    stroke(p, t, teeth, 3.2);
    fill(p, t, circle(12, 12, body).subtracted(circle(12, 12, hole)));
}

const QHash<QString, SymbolPainter>& symbols()
{
    static const QHash<QString, SymbolPainter> table = {
        {QStringLiteral("magnifyingglass"),
         [](QPainter& p, const QColor& t) {
             stroke(p, t, circle(10, 10, 6.5), 2.2);
             stroke(p, t, polyline({{15, 15}, {20.5, 20.5}}), 2.6);
         }},
        {QStringLiteral("gearshape"), [](QPainter& p, const QColor& t) { gear(p, t, 7.5, 3); }},
        {QStringLiteral("gearshape.fill"), [](QPainter& p, const QColor& t) { gear(p, t, 8, 2.4); }},
        {QStringLiteral("arrow.right"),
         [](QPainter& p, const QColor& t) {
             QPainterPath arrow = polyline({{4, 12}, {19.5, 12}});
             arrow.addPath(polyline({{13, 5.5}, {19.5, 12}, {13, 18.5}}));
             stroke(p, t, arrow, 2.6);
         }},
        {QStringLiteral("checkmark"), [](QPainter& p, const QColor& t) { stroke(p, t, checkPath(), 2.6); }},
        {QStringLiteral("checkmark.circle"),
         [](QPainter& p, const QColor& t) {
             stroke(p, t, circle(12, 12, 9.5), 1.8);
             stroke(p, t, checkPath(), 2.2);
         }},
        {QStringLiteral("checkmark.circle.fill"),
         [](QPainter& p, const QColor& t) { discWithGlyph(p, t, checkPath()); }},
        {QStringLiteral("xmark.circle.fill"), [](QPainter& p, const QColor& t) { discWithGlyph(p, t, crossPath(8)); }},
        {QStringLiteral("questionmark.circle"),
         [](QPainter& p, const QColor& t) {
             stroke(p, t, circle(12, 12, 9.5), 1.8);
             QPainterPath q;
             q.moveTo(9, 9.5);
             q.cubicTo(9, 5.8, 15, 5.8, 15, 9.5);
             q.cubicTo(15, 11.5, 12, 11.8, 12, 14);
             stroke(p, t, q, 2);
             fill(p, t, circle(12, 17.3, 1.3));
         }},
        {QStringLiteral("plus"),
         [](QPainter& p, const QColor& t) {
             QPainterPath path = polyline({{12, 4}, {12, 20}});
             path.addPath(polyline({{4, 12}, {20, 12}}));
             stroke(p, t, path, 2.4);
         }},
        {QStringLiteral("minus"),
         [](QPainter& p, const QColor& t) {
             stroke(p, t, polyline({{4, 12}, {20, 12}}), 2.4);
         }},
        {QStringLiteral("trash"),
         [](QPainter& p, const QColor& t) {
             QPainterPath path = polyline({{4, 6}, {20, 6}});
             path.addPath(polyline({{9, 6}, {9.5, 3.5}, {14.5, 3.5}, {15, 6}}));
             path.addPath(polyline({{6, 6}, {7, 21}, {17, 21}, {18, 6}}));
             path.addPath(polyline({{10, 10}, {10, 17}}));
             path.addPath(polyline({{14, 10}, {14, 17}}));
             stroke(p, t, path, 1.8);
         }},
        {QStringLiteral("arrow.counterclockwise"), [](QPainter& p, const QColor& t) { circularArrow(p, t, false); }},
        {QStringLiteral("arrow.clockwise"), [](QPainter& p, const QColor& t) { circularArrow(p, t, true); }},
        {QStringLiteral("arrow.clockwise.circle.fill"),
         [](QPainter& p, const QColor& t) { discWithGlyph(p, t, circularArrowPath(true, 5.5), 2); }},
        {QStringLiteral("exclamationmark.triangle.fill"),
         [](QPainter& p, const QColor& t) {
             QPainterPath tri;
             tri.moveTo(12, 2.5);
             tri.lineTo(22.5, 21);
             tri.lineTo(1.5, 21);
             tri.closeSubpath();
             QPainterPathStroker round;
             round.setWidth(2);
             round.setJoinStyle(Qt::RoundJoin);
             QPainterPath body = tri.united(round.createStroke(tri));
             QPainterPathStroker bar;
             bar.setWidth(2.4);
             bar.setCapStyle(Qt::RoundCap);
             body = body.subtracted(bar.createStroke(polyline({{12, 8.5}, {12, 14}})));
             body = body.subtracted(circle(12, 17.5, 1.4));
             fill(p, t, body);
         }},
        {QStringLiteral("arrow.down.circle.fill"),
         [](QPainter& p, const QColor& t) {
             QPainterPath arrow = polyline({{12, 6.5}, {12, 17}});
             arrow.addPath(polyline({{7.5, 12.5}, {12, 17}, {16.5, 12.5}}));
             discWithGlyph(p, t, arrow);
         }},
        {QStringLiteral("app.dashed"),
         [](QPainter& p, const QColor& t) {
             QPen pen = strokePen(t, 1.8);
             pen.setDashPattern({2.2, 2.2});
             pen.setCapStyle(Qt::FlatCap);
             p.setPen(pen);
             p.setBrush(Qt::NoBrush);
             p.drawRoundedRect(QRectF(3, 3, 18, 18), 5, 5);
         }},
        {QStringLiteral("terminal"),
         [](QPainter& p, const QColor& t) {
             QPainterPath frame;
             frame.addRoundedRect(QRectF(2.5, 4, 19, 16), 3, 3);
             stroke(p, t, frame, 1.8);
             stroke(p, t, polyline({{6.5, 9}, {9.5, 12}, {6.5, 15}}), 1.8);
             stroke(p, t, polyline({{11.5, 15.5}, {16.5, 15.5}}), 1.8);
         }},
        {QStringLiteral("keyboard"),
         [](QPainter& p, const QColor& t) {
             QPainterPath frame;
             frame.addRoundedRect(QRectF(2, 6, 20, 13), 2.5, 2.5);
             stroke(p, t, frame, 1.6);
             QPainterPath keys;
             for (int row = 0; row < 2; ++row)
                 for (int col = 0; col < 5; ++col)
                     keys.addRect(QRectF(4.6 + col * 3.2, 8.6 + row * 3, 1.8, 1.6));
             keys.addRect(QRectF(7, 14.8, 10, 1.8));
             fill(p, t, keys);
         }},
        {QStringLiteral("rectangle.on.rectangle"),
         [](QPainter& p, const QColor& t) {
             QPainterPath back;
             back.addRoundedRect(QRectF(7, 3.5, 14, 11), 2, 2);
             QPainterPath front;
             front.addRoundedRect(QRectF(3, 8.5, 14, 11), 2, 2);
             stroke(p, t, back.subtracted(front.united(QPainterPathStroker().createStroke(front))), 1.6);
             stroke(p, t, front, 1.6);
         }},
        {QStringLiteral("moon"),
         [](QPainter& p, const QColor& t) { stroke(p, t, circle(12, 12, 8.5).subtracted(circle(17, 8, 7)), 1.8); }},
        {QStringLiteral("sun.max"),
         [](QPainter& p, const QColor& t) {
             stroke(p, t, circle(12, 12, 4.5), 1.8);
             QPainterPath rays;
             for (int i = 0; i < 8; ++i) {
                 const double a = i * M_PI / 4;
                 rays.addPath(polyline({{12 + 7.5 * std::cos(a), 12 + 7.5 * std::sin(a)},
                                        {12 + 10 * std::cos(a), 12 + 10 * std::sin(a)}}));
             }
             stroke(p, t, rays, 1.8);
         }},
        {QStringLiteral("photo"),
         [](QPainter& p, const QColor& t) {
             QPainterPath frame;
             frame.addRoundedRect(QRectF(2.5, 4.5, 19, 15), 2.5, 2.5);
             stroke(p, t, frame, 1.6);
             fill(p, t, circle(8, 9.5, 1.8));
             QPainterPath hills;
             hills.moveTo(3.5, 18.5);
             hills.lineTo(9, 12.5);
             hills.lineTo(12.5, 16);
             hills.lineTo(15.5, 13);
             hills.lineTo(20.5, 18.5);
             hills.closeSubpath();
             fill(p, t, hills);
         }},
        {QStringLiteral("lock.shield"),
         [](QPainter& p, const QColor& t) {
             QPainterPath shield;
             shield.moveTo(12, 2.5);
             shield.cubicTo(15, 4.5, 18, 5, 20, 5);
             shield.cubicTo(20, 14, 17, 19, 12, 21.5);
             shield.cubicTo(7, 19, 4, 14, 4, 5);
             shield.cubicTo(6, 5, 9, 4.5, 12, 2.5);
             stroke(p, t, shield, 1.6);
             QPainterPath body;
             body.addRoundedRect(QRectF(9, 11, 6, 5), 1, 1);
             fill(p, t, body);
             QPainterPath shackle;
             shackle.moveTo(10.3, 11);
             shackle.lineTo(10.3, 9.5);
             shackle.cubicTo(10.3, 7.2, 13.7, 7.2, 13.7, 9.5);
             shackle.lineTo(13.7, 11);
             stroke(p, t, shackle, 1.4);
         }},
    };
    return table;
}

}  // namespace

bool hasSymbol(const QString& name)
{
    return symbols().contains(name);
}

QImage symbolImage(const QString& name, double pointSize, const QColor& tint, double scale)
{
    const auto it = symbols().constFind(name);
    if (it == symbols().cend() || pointSize <= 0 || scale <= 0)
        return {};
    const int side = qMax(1, int(std::ceil(pointSize * scale)));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(pointSize / 24.0, pointSize / 24.0);
    (*it)(p, tint);
    p.end();
    return image;
}

// ---------------------------------------------------------------------------------------------
// Visual-effect background

namespace {

QColor materialColor(Material m, bool translucent)
{
    QColor c;
    switch (m) {
        case Material::Popover:
            c = QColor(242, 242, 242, 224);
            break;
        case Material::HudWindow:
            c = QColor(38, 38, 38, 200);
            break;
        case Material::Sidebar:
            c = QColor(232, 232, 232, 204);
            break;
        case Material::Menu:
            c = QColor(246, 246, 246, 230);
            break;
        case Material::UnderWindowBackground:
            c = QColor(236, 236, 236, 204);
            break;
        case Material::Thin:
            c = QColor(250, 250, 250, 153);
            break;
        case Material::Regular:
            c = QColor(246, 246, 246, 217);
            break;
    }
    if (!translucent)
        c.setAlpha(255);
    return c;
}

}  // namespace

VisualEffectBackground::VisualEffectBackground(Material material, bool compositorPresent, QWidget* parent)
    : QWidget(parent), material_(material), compositor_(compositorPresent)
{
    setAutoFillBackground(false);
}

void VisualEffectBackground::setCompositorPresent(bool present)
{
    compositor_ = present;
    update();
}

void VisualEffectBackground::setCornerRadius(double radius)
{
    radius_ = radius;
    update();
}

void VisualEffectBackground::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(materialColor(material_, compositor_));
    // Without a compositor the corners outside the radius would show black, so the panel is
    // filled edge to edge.
    if (compositor_ && radius_ > 0) {
        p.drawRoundedRect(QRectF(rect()), radius_, radius_);
    } else {
        p.fillRect(rect(), materialColor(material_, compositor_));
    }
}

QPalette onMaterial(QPalette palette, Material material)
{
    const Appearance appearance = materialAppearance(material);
    palette.setColor(QPalette::WindowText, color(SemanticColor::Label, appearance));
    palette.setColor(QPalette::Text, color(SemanticColor::Label, appearance));
    palette.setColor(QPalette::PlaceholderText, color(SemanticColor::TertiaryLabel, appearance));
    return palette;
}

// ---------------------------------------------------------------------------------------------
// Appearance from the palette

Appearance appearanceOf(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? Appearance::Dark : Appearance::Light;
}

namespace {

class AppearanceWatch : public QObject {
public:
    AppearanceWatch(QWidget* widget, std::function<void(Appearance)> apply)
        : QObject(widget), widget_(widget), apply_(std::move(apply))
    {
        widget->installEventFilter(this);
        reapply(true);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == widget_ &&
            (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange))
            reapply(false);
        return false;
    }

private:
    // Only a change of appearance re-applies, so an `apply` that sets the widget's own palette
    // does not feed back into itself.
    void reapply(bool first)
    {
        const Appearance now = appearanceOf(widget_->palette());
        if (!first && now == last_)
            return;
        last_ = now;
        apply_(now);
    }

    QWidget* widget_;
    std::function<void(Appearance)> apply_;
    Appearance last_ = Appearance::Light;
};

}  // namespace

void followAppearance(QWidget* widget, std::function<void(Appearance)> apply)
{
    if (widget && apply)
        new AppearanceWatch(widget, std::move(apply));
}

QColor textColor(SemanticColor c, Appearance appearance)
{
    if (appearance == Appearance::Light) {
        if (c == SemanticColor::Orange)
            return QColor(178, 85, 0);
        if (c == SemanticColor::Red)
            return QColor(200, 30, 20);
    }
    return color(c, appearance);
}

QColor quinaryFill(Appearance appearance)
{
    return appearance == Appearance::Dark ? QColor(255, 255, 255, 13) : QColor(0, 0, 0, 13);
}

}  // namespace tw
