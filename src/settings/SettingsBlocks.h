#pragma once

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <optional>

#include "platform/common/Drawing.h"

class QAbstractButton;
class QPainter;
class QSlider;
class QVBoxLayout;

namespace tw {

// A two-way binding onto a value the caller owns (usually a setting).
template <class T>
struct Binding {
    std::function<T()> get;
    std::function<void(const T&)> set;
};

// A control whose value a mouse wheel changes only while it has the focus (a pop-up button, a
// slider): otherwise the wheel scrolls the page under the pointer. Focus comes by click or Tab,
// never by the wheel.
void takeWheelOnlyWithFocus(QWidget* control);

// A label in a text style and a semantic colour that follows the window's appearance.
QLabel* styledLabel(const QString& text, TextStyle style, SemanticColor color, QWidget* parent = nullptr);
void setLabelColor(QLabel* label, SemanticColor color);

// The root of a page: a vertical scroll view of its content, padded 24 × 20. A measuring page
// reports the padded content's height at the viewport's width.
class SettingsPage : public QScrollArea {
    Q_OBJECT
public:
    explicit SettingsPage(bool measuresHeight, QWidget* parent = nullptr);
    void addContent(QWidget* content);
    bool measuresHeight() const { return measuresHeight_; }
    // The padded content's height (0 when the page does not measure).
    double contentHeight() const;

signals:
    void contentHeightChanged(double height);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void report();

    bool measuresHeight_;
    QWidget* inner_;
    QVBoxLayout* layout_;
    double lastReported_ = -1;
};

// A titled section: the header (title, accessory), the content, and an optional footer that wraps.
class SettingsSection : public QWidget {
    Q_OBJECT
public:
    SettingsSection(const QString& title, const std::optional<QString>& footer, QWidget* accessory, QWidget* content,
                    QWidget* parent = nullptr);
    QLabel* titleLabel() const { return title_; }
    QLabel* footerLabel() const { return footer_; }

private:
    QLabel* title_;
    QLabel* footer_ = nullptr;
};

// The card look: a rounded rectangle in the quinary fill with a faint border.
void paintSettingsCard(QPainter& painter, const QRectF& rect, Appearance appearance);

// A rounded card of rows, a divider between each two rows that are present. Rows that are
// hidden, removed or deleted take their divider with them.
class SettingsCard : public QWidget {
    Q_OBJECT
public:
    explicit SettingsCard(QWidget* parent = nullptr);
    ~SettingsCard() override;
    void addRow(QWidget* row);
    void insertRow(int index, QWidget* row);
    // Takes the row out of the card and deletes it.
    void removeRow(QWidget* row);
    QList<QWidget*> rows() const;
    // Dividers shown, for tests.
    int dividerCount() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void relayout();
    void scheduleRelayout();

    QVBoxLayout* layout_;
    QList<QWidget*> rows_;
    QList<QWidget*> dividers_;
    bool relayoutPending_ = false;
};

// One line of a card: title, optional detail and warning on the left; the control on the right.
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    SettingsRow(const QString& title, const std::optional<QString>& detail, const std::optional<QString>& warning,
                QWidget* control, QWidget* parent = nullptr);
    void setWarning(const std::optional<QString>& warning);
    QLabel* titleLabel() const { return title_; }
    QLabel* detailLabel() const { return detail_; }
    QLabel* warningLabel() const { return warning_; }
    QWidget* control() const { return control_; }

private:
    QLabel* title_;
    QLabel* detail_ = nullptr;
    QLabel* warning_;
    QWidget* control_;
};

// A slider in steps of 0.05 with the stored value as a whole percentage beside it.
class PercentSlider : public QWidget {
    Q_OBJECT
public:
    PercentSlider(Binding<double> value, double low, double high, QWidget* parent = nullptr);
    // Re-reads the bound value; writes nothing.
    void sync();
    QSlider* slider() const { return slider_; }
    QLabel* percentLabel() const { return label_; }
    // "13%" for 0.125; a value whose percentage is not a finite 64-bit number reads as the
    // nearest end of the range (NaN: the low end).
    static QString percentText(double value, double low, double high);

protected:
    void showEvent(QShowEvent* event) override;

private:
    Binding<double> value_;
    double low_;
    double high_;
    QSlider* slider_;
    QLabel* label_;
};

// A button's label with the "plus" symbol.
void setPlusLabel(QAbstractButton* button, const QString& title);
// A button's icon from a symbol, in the button's text colour, following the appearance.
void setSymbolIcon(QAbstractButton* button, const QString& symbol, std::optional<SemanticColor> tint = std::nullopt);

}  // namespace tw
