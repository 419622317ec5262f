#include "PermissionsBanner.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/PermissionsMonitor.h"
#include "platform/common/Drawing.h"

namespace tw {

namespace {

// A rounded rectangle filled with a tint behind its content.
class Card : public QWidget {
public:
    Card(QColor fill, QWidget* parent = nullptr) : QWidget(parent), fill_(fill) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, fill_);
    }

private:
    QColor fill_;
};

QColor withOpacity(QColor c, double opacity)
{
    c.setAlphaF(float(opacity));
    return c;
}

QLabel* symbolLabel(const QString& name, SemanticColor tint, TextStyle style)
{
    auto* label = new QLabel;
    const double size = Style::pixelSize(style);
    const double ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    label->setPixmap(QPixmap::fromImage(symbolImage(name, size, color(tint), ratio)));
    label->setObjectName(name);
    return label;
}

QLabel* textLabel(const QString& text, QFont font, std::optional<SemanticColor> tint = std::nullopt)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(true);
    if (tint) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color(*tint));
        label->setPalette(palette);
    }
    return label;
}

QFont weighted(TextStyle style, QFont::Weight weight)
{
    QFont font = Style::font(style);
    font.setWeight(weight);
    return font;
}

// The bordered, prominent button: filled with the accent colour.
QPushButton* prominentButton(const QString& title)
{
    auto* button = new QPushButton(title);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    const QColor accent = color(SemanticColor::Accent);
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; border: none;"
                                         " border-radius: 5px; padding: 3px 10px; }"
                                         "QPushButton:pressed { background-color: %2; }")
                              .arg(accent.name(), accent.darker(120).name()));
    return button;
}

}  // namespace

PermissionsBanner::PermissionsBanner(PermissionsMonitor& permissions, QWidget* parent)
    : QWidget(parent), permissions_(permissions), layout_(new QVBoxLayout(this))
{
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    connect(&permissions_, &PermissionsMonitor::accessibilityGrantedChanged, this, &PermissionsBanner::rebuild);
    connect(&permissions_, &PermissionsMonitor::screenRecordingGrantedChanged, this, &PermissionsBanner::rebuild);
    rebuild();
}

void PermissionsBanner::rebuild()
{
    const bool accessibility = permissions_.accessibilityGranted();
    const bool screenRecording = permissions_.screenRecordingGranted();
    Content content = Content::MissingPermissions;
    if (accessibility && screenRecording)
        content = permissions_.screenRecordingGrantedAtLaunch() ? Content::Nothing : Content::RelaunchNotice;

    // Keep the widgets (and their focus) when what is shown stays the same.
    if (built_ && content == content_ && accessibilityRow_ == !accessibility && screenRecordingRow_ == !screenRecording)
        return;
    built_ = true;
    content_ = content;
    accessibilityRow_ = content == Content::MissingPermissions && !accessibility;
    screenRecordingRow_ = content == Content::MissingPermissions && !screenRecording;

    if (body_) {
        layout_->removeWidget(body_);
        delete body_;
        body_ = nullptr;
    }
    switch (content) {
        case Content::Nothing:
            hiddenByUs_ = true;
            setVisible(false);
            return;
        case Content::MissingPermissions:
            body_ = makeCard();
            break;
        case Content::RelaunchNotice:
            body_ = makeRelaunchNotice();
            break;
    }
    layout_->addWidget(body_);
    if (hiddenByUs_) {
        hiddenByUs_ = false;
        setVisible(true);
    }
}

QWidget* PermissionsBanner::makeCard()
{
    auto* card = new Card(withOpacity(color(SemanticColor::Orange), 0.10));
    card->setObjectName(QStringLiteral("missingPermissions"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(
        symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), SemanticColor::Orange, TextStyle::Subheadline), 0,
        Qt::AlignVCenter);
    header->addWidget(textLabel(QStringLiteral("Tidewicket needs permissions to work"),
                                weighted(TextStyle::Subheadline, QFont::Bold)),
                      1, Qt::AlignVCenter);
    column->addLayout(header);

    if (accessibilityRow_)
        column->addWidget(makePermissionRow(
            QStringLiteral("Accessibility"),
            QStringLiteral("Needed to switch, move and resize windows. In System Settings, enable Tidewicket under "
                           "Accessibility."),
            QStringLiteral("Open Accessibility Settings"), &PermissionsMonitor::openAccessibilitySettings));
    if (screenRecordingRow_)
        column->addWidget(makePermissionRow(
            QStringLiteral("Screen Recording"),
            QStringLiteral("Needed to read window titles for the window switcher and Focus Dim. Tidewicket does not "
                           "record your screen. Takes effect after relaunch."),
            QStringLiteral("Open Screen Recording Settings"), &PermissionsMonitor::openScreenRecordingSettings));
    return card;
}

QWidget* PermissionsBanner::makePermissionRow(const QString& title, const QString& detail, const QString& buttonTitle,
                                              void (PermissionsMonitor::*action)())
{
    auto* row = new QWidget;
    row->setObjectName(title);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    QLabel* mark = symbolLabel(QStringLiteral("xmark.circle.fill"), SemanticColor::Red, TextStyle::Subheadline);
    mark->setContentsMargins(0, 2, 0, 0);
    layout->addWidget(mark, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(textLabel(title, weighted(TextStyle::Subheadline, QFont::DemiBold)));
    texts->addWidget(textLabel(detail, Style::font(TextStyle::Caption), SemanticColor::SecondaryLabel));
    layout->addLayout(texts, 1);

    QPushButton* button = prominentButton(buttonTitle);
    PermissionsMonitor* monitor = &permissions_;
    connect(button, &QPushButton::clicked, this, [monitor, action] { (monitor->*action)(); });
    layout->addWidget(button, 0, Qt::AlignTop);
    return row;
}

QWidget* PermissionsBanner::makeRelaunchNotice()
{
    auto* card = new Card(withOpacity(color(SemanticColor::Blue), 0.08));
    card->setObjectName(QStringLiteral("relaunchNotice"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    row->addWidget(symbolLabel(QStringLiteral("arrow.clockwise.circle.fill"), SemanticColor::Blue, TextStyle::Caption),
                   0, Qt::AlignVCenter);
    row->addWidget(
        textLabel(QStringLiteral("Screen Recording was granted. Relaunch Tidewicket for window titles to appear."),
                  Style::font(TextStyle::Caption)),
        1, Qt::AlignVCenter);
    QPushButton* button = prominentButton(QStringLiteral("Relaunch Now"));
    PermissionsMonitor* monitor = &permissions_;
    connect(button, &QPushButton::clicked, this, [monitor] { monitor->relaunch(); });
    row->addWidget(button, 0, Qt::AlignVCenter);
    return card;
}

}  // namespace tw
