#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>

namespace tw {

// Text styles the views name, with one table of pixel sizes and weights.
enum class TextStyle {
    LargeTitle,
    Title,
    Title2,
    Title3,
    Headline,
    Body,
    Callout,
    Subheadline,
    Footnote,
    Caption,
    Caption2
};

enum class FontDesign { Default, Monospaced, Rounded };

namespace Style {
QFont font(TextStyle style);
QFont systemFont(double pixelSize, QFont::Weight weight = QFont::Normal, FontDesign design = FontDesign::Default);
double pixelSize(TextStyle style);
double textWidth(const QString& text, const QFont& font);
}  // namespace Style

// Semantic colours.
enum class SemanticColor {
    Label,
    SecondaryLabel,
    TertiaryLabel,
    Accent,
    Separator,
    WindowBackground,
    ControlBackground,
    SelectedContentBackground,
    UnemphasizedSelectedContentBackground,
    Red,
    Orange,
    Yellow,
    Green,
    Blue
};
// The light appearance.
QColor color(SemanticColor c);
// Panels with the dark appearance draw light on dark.
enum class Appearance { Light, Dark };
QColor color(SemanticColor c, Appearance appearance);

// System symbol images by name ("magnifyingglass", "gearshape", "arrow.right", ...), drawn by us.
QImage symbolImage(const QString& name, double pointSize, const QColor& tint, double scale = 1.0);
bool hasSymbol(const QString& name);

enum class Material { Popover, HudWindow, Sidebar, Menu, UnderWindowBackground, Thin, Regular };

// The visual-effect background: translucent material behind the window when a compositor runs,
// an opaque panel colour otherwise.
class VisualEffectBackground : public QWidget {
    Q_OBJECT
public:
    VisualEffectBackground(Material material, bool compositorPresent, QWidget* parent = nullptr);
    void setCompositorPresent(bool present);
    void setCornerRadius(double radius);
    Material material() const { return material_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Material material_;
    bool compositor_;
    double radius_ = 0;
};

}  // namespace tw
