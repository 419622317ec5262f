#include "settings/SettingsBlocks.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace tw {

namespace {

class WheelWithFocusOnly : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Wheel || static_cast<QWidget*>(watched)->hasFocus())
            return false;
        // Ignored, the wheel goes on to the parents, the page's scroll area among them.
        event->ignore();
        return true;
    }
};

}  // namespace

void takeWheelOnlyWithFocus(QWidget* control)
{
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(new WheelWithFocusOnly(control));
}

void setLabelColor(QLabel* label, SemanticColor c)
{
    followAppearance(label, [label, c](Appearance a) {
        QPalette p = label->palette();
        const QColor colour = textColor(c, a);
        p.setColor(QPalette::Active, QPalette::WindowText, colour);
        p.setColor(QPalette::Inactive, QPalette::WindowText, colour);
        // A disabled row greys its texts along with its controls.
        QColor disabled = colour;
        disabled.setAlphaF(colour.alphaF() * 0.45f);
        p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
        label->setPalette(p);
    });
}

QLabel* styledLabel(const QString& text, TextStyle style, SemanticColor c, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Style::font(style));
    setLabelColor(label, c);
    return label;
}

// ---------------------------------------------------------------------------------------------

SettingsPage::SettingsPage(bool measuresHeight, QWidget* parent)
    : QScrollArea(parent), measuresHeight_(measuresHeight), inner_(new QWidget), layout_(new QVBoxLayout(inner_))
{
    setFrameShape(QFrame::NoFrame);
    // A click on a control that takes no focus would hand the focus here, ending a recording.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout_->setContentsMargins(24, 20, 24, 20);
    layout_->setSpacing(24);
    layout_->setAlignment(Qt::AlignTop);
    inner_->setAutoFillBackground(false);
    setWidget(inner_);
    viewport()->setAutoFillBackground(false);
    inner_->installEventFilter(this);
}

void SettingsPage::addContent(QWidget* content)
{
    layout_->addWidget(content);
}

double SettingsPage::contentHeight() const
{
    if (!measuresHeight_)
        return 0;
    const int width = viewport()->width();
    if (layout_->hasHeightForWidth())
        return layout_->totalHeightForWidth(width);
    return layout_->totalSizeHint().height();
}

bool SettingsPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == inner_ && event->type() == QEvent::LayoutRequest)
        report();
    return QScrollArea::eventFilter(watched, event);
}

void SettingsPage::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    report();
}

void SettingsPage::report()
{
    const double h = contentHeight();
    if (h == lastReported_)
        return;
    lastReported_ = h;
    emit contentHeightChanged(h);
}

// ---------------------------------------------------------------------------------------------

SettingsSection::SettingsSection(const QString& title, const std::optional<QString>& footer, QWidget* accessory,
                                 QWidget* content, QWidget* parent)
    : QWidget(parent), title_(styledLabel(title, TextStyle::Headline, SemanticColor::Label))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* header = new QWidget;
    header->setMinimumHeight(24);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 0, 12, 0);
    headerRow->setSpacing(12);
    headerRow->addWidget(title_, 0, Qt::AlignVCenter);
    headerRow->addStretch(1);
    if (accessory)
        headerRow->addWidget(accessory, 0, Qt::AlignVCenter);
    column->addWidget(header);
    if (content)
        column->addWidget(content);
    if (footer) {
        footer_ = styledLabel(*footer, TextStyle::Footnote, SemanticColor::SecondaryLabel);
        footer_->setWordWrap(true);
        footer_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
        footer_->setContentsMargins(12, 0, 12, 0);
        column->addWidget(footer_);
    }
}

// ---------------------------------------------------------------------------------------------

namespace {

// A hairline in the separator colour of the card's appearance.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), color(SemanticColor::Separator, appearanceOf(palette())));
    }
};

}  // namespace

void paintSettingsCard(QPainter& painter, const QRectF& rect, Appearance appearance)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(rect, 8, 8);
    painter.fillPath(path, quinaryFill(appearance));
    QColor border = color(SemanticColor::Label, appearance);
    border.setAlphaF(0.08f);
    QPainterPath inner;
    inner.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(inner);
    painter.restore();
}

SettingsCard::SettingsCard(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this))
{
    layout_->setContentsMargins(12, 0, 12, 0);
    layout_->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// The rows go with the card: they no longer report to it.
SettingsCard::~SettingsCard()
{
    for (QWidget* row : std::as_const(rows_)) {
        disconnect(row, nullptr, this, nullptr);
        row->removeEventFilter(this);
    }
}

void SettingsCard::addRow(QWidget* row)
{
    insertRow(int(rows_.size()), row);
}

void SettingsCard::insertRow(int index, QWidget* row)
{
    row->setParent(this);
    row->setMinimumHeight(qMax(row->minimumHeight(), 28));
    row->installEventFilter(this);
    connect(row, &QObject::destroyed, this, [this](QObject* gone) {
        rows_.removeAll(static_cast<QWidget*>(gone));
        scheduleRelayout();
    });
    rows_.insert(qBound(0, index, int(rows_.size())), row);
    relayout();
}

void SettingsCard::removeRow(QWidget* row)
{
    rows_.removeAll(row);
    if (row) {
        disconnect(row, nullptr, this, nullptr);
        row->removeEventFilter(this);
        layout_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    relayout();
}

QList<QWidget*> SettingsCard::rows() const
{
    return rows_;
}

int SettingsCard::dividerCount() const
{
    int n = 0;
    for (QWidget* d : dividers_)
        if (!d->isHidden())
            ++n;
    return n;
}

bool SettingsCard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
        if (rows_.contains(static_cast<QWidget*>(watched)))
            scheduleRelayout();
    return QWidget::eventFilter(watched, event);
}

void SettingsCard::scheduleRelayout()
{
    // Re-entered from the layout's own changes: one rebuild at a time.
    if (relayoutPending_)
        return;
    relayout();
}

// Dividers stand only between rows that are present: the layout is rebuilt from the rows.
void SettingsCard::relayout()
{
    relayoutPending_ = true;
    while (QLayoutItem* item = layout_->takeAt(0))
        delete item;
    int shown = 0;
    for (QWidget* row : std::as_const(rows_)) {
        if (row->isHidden() && row->testAttribute(Qt::WA_WState_ExplicitShowHide))
            continue;
        if (shown > 0) {
            if (dividers_.size() < shown) {
                auto* line = new Divider(this);
                dividers_.append(line);
            }
            QWidget* divider = dividers_[shown - 1];
            layout_->addWidget(divider);
            divider->show();
        }
        layout_->addSpacing(8);
        layout_->addWidget(row);
        layout_->addSpacing(8);
        ++shown;
    }
    for (int i = qMax(0, shown - 1); i < dividers_.size(); ++i)
        dividers_[i]->hide();
    relayoutPending_ = false;
}

void SettingsCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintSettingsCard(p, QRectF(rect()), appearanceOf(palette()));
}

// ---------------------------------------------------------------------------------------------

SettingsRow::SettingsRow(const QString& title, const std::optional<QString>& detail,
                         const std::optional<QString>& warning, QWidget* control, QWidget* parent)
    : QWidget(parent),
      title_(styledLabel(title, TextStyle::Body, SemanticColor::Label)),
      warning_(styledLabel(QString(), TextStyle::Footnote, SemanticColor::Orange)),
      control_(control)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(24);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    column->addWidget(title_);
    if (detail) {
        detail_ = styledLabel(*detail, TextStyle::Footnote, SemanticColor::SecondaryLabel);
        detail_->setWordWrap(true);
        column->addWidget(detail_);
    }
    warning_->setWordWrap(true);
    column->addWidget(warning_);
    setWarning(warning);
    row->addLayout(column, 1);
    if (control_)
        row->addWidget(control_, 0, Qt::AlignVCenter);
}

void SettingsRow::setWarning(const std::optional<QString>& warning)
{
    warning_->setText(warning.value_or(QString()));
    warning_->setVisible(warning.has_value());
}

// ---------------------------------------------------------------------------------------------

PercentSlider::PercentSlider(Binding<double> value, double low, double high, QWidget* parent)
    : QWidget(parent),
      value_(std::move(value)),
      low_(low),
      high_(high),
      slider_(new QSlider(Qt::Horizontal, this)),
      label_(new QLabel(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    slider_->setFixedWidth(220);
    takeWheelOnlyWithFocus(slider_);
    slider_->setRange(int(std::lround(low * 20)), int(std::lround(high * 20)));
    slider_->setSingleStep(1);
    slider_->setPageStep(1);
    label_->setFont(Style::systemFont(Style::pixelSize(TextStyle::Body), QFont::Normal, FontDesign::Monospaced));
    label_->setFixedWidth(36);
    label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setLabelColor(label_, SemanticColor::SecondaryLabel);
    row->addWidget(slider_);
    row->addWidget(label_);
    connect(slider_, &QSlider::valueChanged, this, [this](int k) {
        // k / 20.0, not k × 0.05: 0.45 reads back as 0.45.
        if (value_.set)
            value_.set(k / 20.0);
        label_->setText(percentText(value_.get(), low_, high_));
    });
    sync();
}

void PercentSlider::sync()
{
    const double v = value_.get();
    const QSignalBlocker block(slider_);
    const double clamped = std::isfinite(v) ? std::clamp(v, low_, high_) : low_;
    slider_->setValue(int(std::lround(clamped * 20)));
    label_->setText(percentText(v, low_, high_));
}

void PercentSlider::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    sync();
}

QString PercentSlider::percentText(double value, double low, double high)
{
    double scaled = value * 100;
    // 2^63 is the first value outside the 64-bit range.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2233720368547758e18) {
        const double v = std::isnan(value) ? low : std::clamp(value, low, high);
        scaled = v * 100;
    }
    return QStringLiteral("%1%").arg(qlonglong(std::llround(scaled)));
}

// ---------------------------------------------------------------------------------------------

void setSymbolIcon(QAbstractButton* button, const QString& symbol, std::optional<SemanticColor> tint)
{
    followAppearance(button, [button, symbol, tint](Appearance a) {
        const QColor c = tint ? color(*tint, a) : button->palette().color(QPalette::ButtonText);
        const double scale = button->devicePixelRatioF();
        button->setIcon(QIcon(QPixmap::fromImage(symbolImage(symbol, 14, c, scale))));
    });
}

void setPlusLabel(QAbstractButton* button, const QString& title)
{
    button->setText(title);
    setSymbolIcon(button, QStringLiteral("plus"));
}

}  // namespace tw
