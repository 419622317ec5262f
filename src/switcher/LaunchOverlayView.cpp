#include "LaunchOverlayView.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

#include "LaunchOverlayModel.h"
#include "platform/common/Drawing.h"

namespace tw {

namespace {
constexpr int spokes = 12;

QColor whiteAt(double opacity)
{
    QColor c(Qt::white);
    c.setAlphaF(opacity);
    return c;
}
}  // namespace

LaunchOverlaySpinner::LaunchOverlaySpinner(Platform& platform, ControlSize size, QWidget* parent)
    : QWidget(parent), platform_(platform), size_(size)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
}

LaunchOverlaySpinner::~LaunchOverlaySpinner()
{
    stop();
}

QSize LaunchOverlaySpinner::sizeHint() const
{
    return size_ == ControlSize::Small ? QSize(16, 16) : QSize(32, 32);
}

void LaunchOverlaySpinner::showEvent(QShowEvent*)
{
    if (timer_)
        return;
    QPointer<LaunchOverlaySpinner> self(this);
    timer_ = platform_.dispatch().every(1.0 / spokes, 0, [self] {
        if (!self)
            return;
        self->phase_ = (self->phase_ + 1) % spokes;
        self->update();
    });
}

void LaunchOverlaySpinner::hideEvent(QHideEvent*)
{
    stop();
}

void LaunchOverlaySpinner::stop()
{
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
}

void LaunchOverlaySpinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QPointF c = r.center();
    const double outer = r.width() / 2;
    const double inner = outer * 0.45;
    QPen pen;
    pen.setWidthF(size_ == ControlSize::Small ? 1.6 : 2.8);
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < spokes; ++i) {
        // The spoke at the current phase is brightest; the trail fades behind it.
        const int age = (phase_ - i + spokes) % spokes;
        pen.setColor(whiteAt(0.9 - 0.7 * age / double(spokes - 1)));
        p.setPen(pen);
        const double a = 2 * M_PI * i / spokes - M_PI / 2;
        p.drawLine(QPointF(c.x() + inner * std::cos(a), c.y() + inner * std::sin(a)),
                   QPointF(c.x() + outer * std::cos(a), c.y() + outer * std::sin(a)));
    }
}

LaunchOverlayView::LaunchOverlayView(Platform& platform, LaunchOverlayModel* model, QWidget* parent)
    : QWidget(parent), model_(model)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Dark appearance for the whole card, whatever the desktop's palette.
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::Text, Qt::white);
    setPalette(pal);

    content_ = new QWidget(this);
    content_->setAttribute(Qt::WA_TranslucentBackground);
    layout_ = new QVBoxLayout(content_);
    layout_->setContentsMargins(inset, inset, inset, inset);
    layout_->setSpacing(spacing);

    iconLabel_ = new QLabel(content_);
    iconLabel_->setFixedSize(iconSide, iconSide);
    iconLabel_->setScaledContents(true);
    smallSpinner_ = new LaunchOverlaySpinner(platform, LaunchOverlaySpinner::ControlSize::Small, content_);
    largeSpinner_ = new LaunchOverlaySpinner(platform, LaunchOverlaySpinner::ControlSize::Large, content_);

    messageLabel_ = new QLabel(content_);
    QFont font = Style::font(TextStyle::Headline);
    font =
        Style::systemFont(Style::pixelSize(TextStyle::Headline), QFont::Weight(font.weight()), FontDesign::Monospaced);
    messageLabel_->setFont(font);
    QPalette textPalette = messageLabel_->palette();
    textPalette.setColor(QPalette::WindowText, whiteAt(0.9));
    messageLabel_->setPalette(textPalette);
    messageLabel_->setWordWrap(false);
    messageLabel_->setTextFormat(Qt::PlainText);
    messageLabel_->setAlignment(Qt::AlignCenter);
    // One line; a text wider than the card is cut at its end with "…" (see showMessage).
    messageLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    layout_->addWidget(iconLabel_, 0, Qt::AlignHCenter);
    layout_->addWidget(smallSpinner_, 0, Qt::AlignHCenter);
    layout_->addWidget(largeSpinner_, 0, Qt::AlignHCenter);
    layout_->addWidget(messageLabel_);

    if (model_) {
        connect(model_, &LaunchOverlayModel::messageChanged, this, &LaunchOverlayView::updateMessage);
        connect(model_, &LaunchOverlayModel::iconChanged, this, &LaunchOverlayView::updateIcon);
        connect(model_, &LaunchOverlayModel::cardWidthChanged, this, &LaunchOverlayView::updateWidth);
    }
    updateIcon();
    updateMessage();
    updateWidth();
}

void LaunchOverlayView::setOpaqueCard(bool opaque)
{
    opaqueCard_ = opaque;
    setAttribute(Qt::WA_TranslucentBackground, !opaque);
    update();
}

void LaunchOverlayView::updateIcon()
{
    const bool hasIcon = model_ && model_->icon() && !model_->icon()->isNull();
    if (hasIcon)
        iconLabel_->setPixmap(QPixmap::fromImage(*model_->icon()));
    else
        iconLabel_->clear();
    iconLabel_->setVisible(hasIcon);
    smallSpinner_->setVisible(hasIcon);
    largeSpinner_->setVisible(!hasIcon);
    placeContent();
}

void LaunchOverlayView::updateMessage()
{
    showMessage();
}

// Centred text that does not fit would lose both ends: keep its start and end it with "…".
void LaunchOverlayView::showMessage()
{
    QString text = model_ ? model_->message() : QString();
    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    const QMargins margins = layout_->contentsMargins();
    const int available = content_->width() - margins.left() - margins.right();
    const QString shown = messageLabel_->fontMetrics().elidedText(text, Qt::ElideRight, std::max(available, 0));
    if (messageLabel_->text() != shown)
        messageLabel_->setText(shown);
}

void LaunchOverlayView::updateWidth()
{
    placeContent();
    update();
}

QRectF LaunchOverlayView::cardRect() const
{
    if (opaqueCard_)
        return QRectF(rect());
    return QRectF(content_->geometry());
}

void LaunchOverlayView::placeContent()
{
    const int width = model_ ? int(std::lround(model_->cardWidth())) : int(LaunchOverlayModel::defaultCardWidth);
    layout_->activate();
    const int height = layout_->sizeHint().height();
    // The card is as wide as the model says and as tall as its content, centred in the panel.
    const int x = (this->width() - width) / 2;
    const int y = (this->height() - height) / 2;
    content_->setGeometry(x, y, width, height);
    showMessage();
    update();
}

void LaunchOverlayView::resizeEvent(QResizeEvent*)
{
    placeContent();
}

void LaunchOverlayView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    if (opaqueCard_) {
        // Black at 0.65 over the dark material, flattened: nothing shows through without a compositor.
        p.fillRect(card, QColor(24, 24, 26));
        p.setPen(QPen(QColor(60, 60, 62), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(card.adjusted(0.5, 0.5, -0.5, -0.5));
        return;
    }
    QPainterPath path;
    path.addRoundedRect(card, cornerRadius, cornerRadius);
    // Ultra-thin dark material, then black at 0.65 in front of it.
    QColor material(40, 40, 44);
    material.setAlphaF(0.35);
    p.fillPath(path, material);
    QColor black(Qt::black);
    black.setAlphaF(0.65);
    p.fillPath(path, black);
    // The border, stroked inside the edge.
    QPainterPath border;
    border.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
    p.setPen(QPen(whiteAt(0.12), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(border);
}

}  // namespace tw
