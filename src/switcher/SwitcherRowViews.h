#pragma once

#include <QAbstractListModel>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>

#include "platform/common/Drawing.h"
#include "platform/Platform.h"
#include "switcher/SwitcherRowList.h"

namespace tw {

class AppIconStore;
class ShortcutStore;

// Geometry of the switcher's rows and key caps, in device-independent pixels.
namespace SwitcherMetrics {
constexpr int panelWidth = 560;
constexpr int panelHeight = 600;
constexpr int cardRadius = 18;
constexpr int columnMargin = 14;
constexpr int columnSpacing = 10;
constexpr int rowSpacing = 2;
constexpr int rowMarginX = 10;
constexpr int rowMarginY = 6;
constexpr int rowItemSpacing = 10;
constexpr int rowMinGap = 8;
constexpr int iconSize = 26;
constexpr int rowHeight = iconSize + 2 * rowMarginY;  // 38
constexpr int rowPitch = rowHeight + rowSpacing;      // 40
constexpr int rowRadius = 9;
constexpr int capMarginX = 7;
constexpr int capMarginY = 3;
constexpr int capRadius = 6;
constexpr int sequenceSpacing = 4;
}  // namespace SwitcherMetrics

// The panel has the dark appearance.
constexpr Appearance switcherAppearance = Appearance::Dark;

// Symbol images by name, size and tint, rendered once per view.
class SymbolCache {
public:
    QPixmap pixmap(const QString& name, double pointSize, const QColor& tint, double scale);

private:
    QHash<QString, QPixmap> cache_;
};

// What the rows draw again and again: the fonts of the rows and key caps with their metrics, the
// widths of the texts measured with them so far, and the rounded fills of the caps and highlight.
class SwitcherPaintCache {
public:
    SwitcherPaintCache();
    const QFont& capFont() const { return capFont_; }
    const QFont& rowFont(bool highlighted) const { return highlighted ? rowBold_ : rowRegular_; }
    double capHeight() const { return capHeight_; }
    double rowHeight(bool highlighted) const { return highlighted ? rowBoldHeight_ : rowRegularHeight_; }
    double capWidth(const QString& shown);
    double rowWidth(const QString& text, bool highlighted);
    // The text shortened with an ellipsis at its end to fit `width`, as QFontMetricsF does it.
    QString elidedRowText(const QString& text, bool highlighted, double width);
    // A rounded rectangle filled with a colour, antialiased; copied from one drawn before with the
    // same size, position within its pixel, radius and colour where the painter allows it.
    void fillRounded(QPainter& p, const QRectF& rect, double radius, const QColor& fill);

private:
    static double measure(QHash<QString, double>& cache, const QString& text, const QFontMetricsF& metrics);

    QFont capFont_, rowRegular_, rowBold_;
    QFontMetricsF capMetrics_, rowRegularMetrics_, rowBoldMetrics_;
    double capHeight_, rowRegularHeight_, rowBoldHeight_;
    QHash<QString, double> capWidths_, rowRegularWidths_, rowBoldWidths_;
    QHash<QString, QPixmap> fills_;
};

// The small views a row is made of, as painting functions shared by the row delegate and the
// header's widgets.
namespace SwitcherRowPainting {
QFont capFont();
QFont rowFont(bool highlighted);
// A key shown upper-cased on a rounded cap.
QSizeF keyCapSize(const QString& key, SwitcherPaintCache& metrics);
void paintKeyCap(QPainter& p, const QRectF& rect, const QString& key, bool highlighted, bool subtle,
                 SwitcherPaintCache& metrics);
// A key label ("A" or "A → B"): one cap per part, joined by arrows. Parts are shown as given.
QSizeF keySequenceSize(const QString& display, SwitcherPaintCache& metrics);
void paintKeySequence(QPainter& p, const QRectF& rect, const QString& display, bool selected, SymbolCache& symbols,
                      double scale, SwitcherPaintCache& metrics);
}  // namespace SwitcherRowPainting

// A key cap as a widget (the header's hints and banner).
class KeyCapView : public QWidget {
    Q_OBJECT
public:
    KeyCapView(const QString& key, bool highlighted, bool subtle, QWidget* parent = nullptr);
    void setKey(const QString& key);
    QString key() const { return key_; }
    bool highlighted() const { return highlighted_; }
    bool subtle() const { return subtle_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString key_;
    bool highlighted_;
    bool subtle_;
    mutable SwitcherPaintCache metrics_;
};

// The rows of one showing, as a list model.
class SwitcherRowModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { RowIdRole = Qt::UserRole + 1 };
    using QAbstractListModel::QAbstractListModel;

    // Resets the model only when the rows' identities changed (and then answers true); otherwise
    // asks for a redraw.
    bool setRows(const QList<SwitcherRowKind>& rows);
    const QList<SwitcherRowKind>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<SwitcherRowKind> rows_;
};

// Everything a row needs beyond its kind: the highlight, the input state and the stores.
struct SwitcherRowContext {
    std::function<std::optional<int>()> selectedIndex;
    std::function<ShortcutInputState()> inputState;
};

// Draws one row: highlight, icon, label and key display.
class SwitcherRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    SwitcherRowDelegate(Platform& platform, ShortcutStore& store, AppIconStore& icons, SwitcherRowContext context,
                        QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // What the row shows at the right: a key sequence (idle) or one accent cap (waiting).
    struct KeyDisplay {
        enum class Kind { None, Sequence, Cap } kind = Kind::None;
        QString text;
    };
    KeyDisplay keyDisplay(const SwitcherRowKind& row, const ShortcutInputState& state) const;
    // The icon image of a row (absent while loading); the settings row draws a symbol instead.
    std::optional<QImage> iconImage(const SwitcherRowKind& row) const;
    // The file whose icon a custom shortcut shows: its bookmark, else its bundle identifier's app.
    std::optional<QString> customShortcutPath(const AppShortcut& shortcut) const;

    // Geometry of the parts of a row drawn in `rowRect` (for tests and hit-testing).
    struct Layout {
        QRectF background, icon, label, keys;
    };
    Layout layout(const QRectF& rowRect, const SwitcherRowKind& row, const ShortcutInputState& state) const;

private:
    Layout layout(const QRectF& rowRect, const SwitcherRowKind& row, const KeyDisplay& keys) const;
    void paintIcon(QPainter& p, const QRectF& rect, const SwitcherRowKind& row, double scale) const;
    // Icons drawn at their size once, in high quality, then reused.
    // The row's icon at its size, kept per row: a new image for the row (the loaded icon after the
    // placeholder) replaces the one before.
    QPixmap scaledIcon(const QString& rowKey, const QImage& image, const QSizeF& size, double scale) const;

    Platform& platform_;
    ShortcutStore& store_;
    AppIconStore& icons_;
    SwitcherRowContext context_;
    mutable SymbolCache symbols_;
    struct ScaledIcon {
        qint64 imageKey = 0;
        QSize pixels;
        QPixmap pixmap;
    };
    mutable QHash<QString, ScaledIcon> scaledIcons_;  // by row
    mutable SwitcherPaintCache metrics_;
};

}  // namespace tw
