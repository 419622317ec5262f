#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>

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

// The appearance of text drawn straight on a material: only the HUD material is dark, the others
// carry dark text whatever the application's palette asks for.
constexpr Appearance materialAppearance(Material material)
{
    return material == Material::HudWindow ? Appearance::Dark : Appearance::Light;
}
// `palette` with its text roles (window text, text, placeholder text) in the material's label
// colours, for labels and frameless fields that lie on it.
QPalette onMaterial(QPalette palette, Material material);

// The appearance a palette asks for: dark when its window colour is dark.
Appearance appearanceOf(const QPalette& palette);
// Runs `apply` with the widget's appearance now and again whenever its palette (or the
// application's) changes to the other appearance. The watch ends with the widget.
void followAppearance(QWidget* widget, std::function<void(Appearance)> apply);
// A semantic colour used for text on the window colour: the system colours that read too faint
// there (orange and red in the light appearance) are deepened to keep 3:1 contrast or more.
QColor textColor(SemanticColor c, Appearance appearance);
// The quinary fill of the hierarchical styles: a faint wash over the window colour.
QColor quinaryFill(Appearance appearance);

}  // namespace tw
