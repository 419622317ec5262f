#include "windows/InactiveAppsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/AppIdentity.h"
#include "app/SettingsStore.h"
#include "platform/common/Drawing.h"
#include "platform/common/Formatting.h"
#include "switcher/AppIconStore.h"
#include "windows/AppUsageTracker.h"

namespace tw {

namespace {

// 2^63: whole numbers of hours from here on, either way, do not fit the label's integer.
constexpr double wholeHoursLimit = 9223372036854775808.0;
constexpr Material kMaterial = Material::Popover;

// Text on the material, in its label colour whatever the application's palette.
QLabel* materialLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setPalette(onMaterial(label->palette(), kMaterial));
    return label;
}

QLabel* secondaryLabel(const QString& text, TextStyle style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(Style::font(style));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color(SemanticColor::SecondaryLabel, materialAppearance(kMaterial)));
    label->setPalette(palette);
    return label;
}

}  // namespace

const QList<InactiveAppsView::ThresholdChoice>& InactiveAppsView::thresholdChoices()
{
    static const QList<ThresholdChoice> choices{
        {QStringLiteral("12 hours"), 12}, {QStringLiteral("24 hours"), 24}, {QStringLiteral("48 hours"), 48},
        {QStringLiteral("3 days"), 72},   {QStringLiteral("1 week"), 168},
    };
    return choices;
}

// ---------------------------------------------------------------- row

InactiveAppRow::InactiveAppRow(const InactiveAppItem& item, const QImage& icon, const QString& lastUsedText,
                               QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(10);

    check_ = new QCheckBox(this);
    check_->setAccessibleName(InactiveAppsView::displayName(item.app));
    connect(check_, &QCheckBox::toggled, this, &InactiveAppRow::checkToggled);
    layout->addWidget(check_, 0, Qt::AlignVCenter);

    icon_ = new QLabel(this);
    icon_->setFixedSize(24, 24);
    setIcon(icon);
    layout->addWidget(icon_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(materialLabel(InactiveAppsView::displayName(item.app), this));
    lastUsed_ = secondaryLabel(lastUsedText, TextStyle::Caption, this);
    texts->addWidget(lastUsed_);
    layout->addLayout(texts);
    layout->addStretch(1);

    excludedLabel_ = secondaryLabel(QStringLiteral("Excluded"), TextStyle::Caption, this);
    layout->addWidget(excludedLabel_, 0, Qt::AlignVCenter);

    button_ = new QPushButton(this);
    button_->setFont(Style::font(TextStyle::Caption));
    button_->setAutoDefault(false);
    connect(button_, &QPushButton::clicked, this, [this] { emit exclusionClicked(excluded_); });
    layout->addWidget(button_, 0, Qt::AlignVCenter);

    setState(false, false);
}

void InactiveAppRow::setIcon(const QImage& icon)
{
    if (icon.isNull())
        return;
    const qreal dpr = devicePixelRatioF();
    QPixmap pixmap =
        QPixmap::fromImage(icon.scaled(QSize(24, 24) * dpr, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(dpr);
    icon_->setPixmap(pixmap);
    hasIcon_ = true;
}

void InactiveAppRow::setState(bool checked, bool excluded)
{
    if (check_->isChecked() != checked) {
        const QSignalBlocker blocker(check_);
        check_->setChecked(checked);
    }
    const bool changed = excluded != excluded_ || button_->text().isEmpty();
    excluded_ = excluded;
    if (!changed)
        return;
    excludedLabel_->setVisible(excluded);
    button_->setText(excluded ? QStringLiteral("Include") : QStringLiteral("Exclude"));
    if (excluded) {
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(0.6);
        setGraphicsEffect(effect);
    } else {
        setGraphicsEffect(nullptr);
    }
}

void InactiveAppRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor stroke = color(SemanticColor::SecondaryLabel);
    stroke.setAlphaF(float(stroke.alphaF() * 0.3));
    painter.setPen(QPen(stroke, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

// ---------------------------------------------------------------- view

InactiveAppsView::InactiveAppsView(Platform& platform, SettingsStore& settings, std::function<void()> onClose,
                                   QWidget* parent)
    : QWidget(parent), platform_(platform), settings_(settings), onClose_(std::move(onClose))
{
    setFixedSize(560, 460);
    effect_ = new VisualEffectBackground(kMaterial, platform_.panels().compositorPresent(), this);
    effect_->lower();
    connect(&platform_.panels(), &Panels::compositorChanged, effect_, &VisualEffectBackground::setCompositorPresent);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* title = materialLabel(QStringLiteral("Inactive Apps"), this);
    title->setFont(Style::font(TextStyle::Headline));
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(materialLabel(QStringLiteral("Unused for"), this));
    picker_ = new QComboBox(this);
    picker_->setAccessibleName(QStringLiteral("Unused for"));
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const ThresholdChoice& choice : thresholdChoices())
        picker_->addItem(choice.label, choice.hours);
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= thresholdChoices().size())
            return;
        settings_.setInactiveThresholdHours(thresholdChoices()[index].hours);  // saves
        reload();
    });
    header->addWidget(picker_);
    column->addLayout(header);

    body_ = new QStackedWidget(this);
    auto* empty = new QWidget(body_);
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setSpacing(8);
    emptyLayout->addStretch(1);
    auto* mark = new QLabel(empty);
    const double markSize = Style::pixelSize(TextStyle::LargeTitle);
    const qreal dpr = devicePixelRatioF();
    QPixmap markPixmap =
        QPixmap::fromImage(symbolImage(QStringLiteral("checkmark.circle"), markSize,
                                       color(SemanticColor::SecondaryLabel, materialAppearance(kMaterial)), dpr));
    markPixmap.setDevicePixelRatio(dpr);
    mark->setPixmap(markPixmap);
    mark->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(mark);
    emptyText_ = secondaryLabel(QString(), TextStyle::Body, empty);
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyText_);
    emptyLayout->addStretch(1);
    body_->addWidget(empty);

    auto* scroll = new QScrollArea(body_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    rowsHost_ = new QWidget;
    rowsLayout_ = new QVBoxLayout(rowsHost_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(8);
    rowsLayout_->addStretch(1);
    scroll->setWidget(rowsHost_);
    rowsHost_->setAutoFillBackground(false);  // setWidget turned it on: the rows lie on the material
    body_->addWidget(scroll);
    column->addWidget(body_, 1);

    auto* footer = new QHBoxLayout;
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton_->setAutoDefault(false);
    // Closing removes this view: leave the button's click handling first.
    connect(cancelButton_, &QPushButton::clicked, this, [this] {
        platform_.dispatch().async([self = QPointer<InactiveAppsView>(this)] {
            if (self && self->onClose_)
                self->onClose_();
        });
    });
    footer->addWidget(cancelButton_);
    footer->addStretch(1);
    closeButton_ = new QPushButton(this);
    closeButton_->setAutoDefault(false);
    closeButton_->setDefault(true);
    connect(closeButton_, &QPushButton::clicked, this, [this] { closeChecked(); });
    footer->addWidget(closeButton_);
    column->addLayout(footer);

    connect(&settings_, &SettingsStore::inactiveThresholdHoursChanged, this, [this] {
        selectThresholdInPicker();
        updateTexts();
    });
    connect(&settings_, &SettingsStore::inactiveAppsExcludedChanged, this, [this] { updateRows(); });
    connect(&AppIconStore::shared(platform_), &AppIconStore::versionChanged, this, [this] { refreshIcons(); });

    selectThresholdInPicker();
    updateTexts();
}

InactiveAppsView::~InactiveAppsView()
{
    // The delayed refresh belongs to this showing.
    if (refresh_)
        refresh_->cancel();
}

QString InactiveAppsView::exclusionKey(const RunningAppPtr& app)
{
    if (auto id = app->bundleIdentifier(); id && !id->isEmpty())
        return *id;
    if (auto name = app->localizedName(); name && !name->isEmpty())
        return *name;
    return QStringLiteral("Unknown");
}

QString InactiveAppsView::displayName(const RunningAppPtr& app)
{
    if (auto name = app->localizedName(); name && !name->isEmpty())
        return *name;
    if (auto id = app->bundleIdentifier(); id && !id->isEmpty())
        return *id;
    return QStringLiteral("Unknown");
}

bool InactiveAppsView::isUsableThreshold(double hours)
{
    // Checked before any conversion: a double out of the integer's range converts to nothing defined.
    return std::isfinite(hours) && hours > -wholeHoursLimit && hours < wholeHoursLimit;
}

QString InactiveAppsView::thresholdLabel(double hours)
{
    for (const ThresholdChoice& choice : thresholdChoices())
        if (choice.hours == hours)
            return choice.label;
    if (!isUsableThreshold(hours))
        return QStringLiteral("an unknown number of hours");
    return QString::number(qint64(std::trunc(hours))) + QStringLiteral(" hours");
}

QString InactiveAppsView::thresholdLabel() const
{
    return thresholdLabel(settings_.inactiveThresholdHours());
}

QList<InactiveAppItem> InactiveAppsView::inactiveItems(double hours) const
{
    // Nothing has been unused for longer than a threshold without a number of hours; a huge
    // negative one would list, and tick, every application.
    if (!isUsableThreshold(hours))
        return {};
    const double cutoffMs = double(platform_.dispatch().now().toMSecsSinceEpoch()) - hours * 3600 * 1000;
    const AppUsageTracker& tracker = AppUsageTracker::shared(platform_);
    QList<InactiveAppItem> out;
    for (const RunningAppPtr& app : platform_.workspace().runningApplications()) {
        if (app->activationPolicy() != ActivationPolicy::Regular || app->isTerminated())
            continue;
        if (app->bundleIdentifier() && isThisProgram(platform_, app))
            continue;
        if (builtInExcludedBundleIDs.contains(app->bundleIdentifier().value_or(QString())))
            continue;
        const QDateTime used = tracker.lastUsed(app);
        if (double(used.toMSecsSinceEpoch()) < cutoffMs)
            out.append({app, used});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const InactiveAppItem& a, const InactiveAppItem& b) { return a.lastUsed < b.lastUsed; });
    return out;
}

void InactiveAppsView::reload()
{
    items_ = inactiveItems(settings_.inactiveThresholdHours());
    const TextSet excluded = settings_.inactiveAppsExcluded();
    checked_.clear();
    for (const InactiveAppItem& item : items_)
        if (!excluded.contains(exclusionKey(item.app)))
            checked_.insert(item.id());
    rebuildRows();
    updateTexts();
}

QString InactiveAppsView::closeButtonTitle() const
{
    if (isClosing_)
        return QStringLiteral("Closing…");
    const qsizetype n = checked_.size();
    if (n == 1)
        return QStringLiteral("Close 1 App");
    return QStringLiteral("Close ") + QString::number(n) + QStringLiteral(" Apps");
}

void InactiveAppsView::toggleExcluded(const RunningAppPtr& app, bool excludedNow)
{
    const QString key = exclusionKey(app);
    settings_.setInactiveExcluded(!excludedNow, key);  // saves
    if (excludedNow)
        checked_.insert(app->processIdentifier());
    else
        checked_.remove(app->processIdentifier());
    updateRows();
    updateTexts();
}

void InactiveAppsView::setChecked(qint64 pid, bool on)
{
    if (on)
        checked_.insert(pid);
    else
        checked_.remove(pid);
    updateRows();
    updateTexts();
}

void InactiveAppsView::closeChecked()
{
    isClosing_ = true;
    updateTexts();
    // The items' own handles: a pid looked up again could name a newer process by now.
    for (const InactiveAppItem& item : items_)
        if (checked_.contains(item.id()))
            item.app->terminate();

    if (refresh_)
        refresh_->cancel();
    QPointer<InactiveAppsView> self(this);
    refresh_ = std::make_shared<WorkItem>([self] {
        if (!self)
            return;
        self->isClosing_ = false;
        self->reload();
        if (self->items_.isEmpty() && self->onClose_)
            self->onClose_();  // may delete this view: nothing after it
    });
    platform_.dispatch().after(refreshDelay, refresh_);
}

bool InactiveAppsView::showsEmptyBody() const
{
    return body_->currentIndex() == 0;
}

InactiveAppRow* InactiveAppsView::row(qint64 pid) const
{
    for (int i = 0; i < items_.size() && i < rows_.size(); ++i)
        if (items_[i].id() == pid)
            return rows_[i];
    return nullptr;
}

// Icons of installed applications come from the shared icon store, which loads them off the main
// thread once per process; a row shows none until its icon is there. Others are read once per showing.
QImage InactiveAppsView::iconFor(const RunningAppPtr& app)
{
    if (const auto id = app->bundleIdentifier(); id && app->bundleURL())
        return AppIconStore::shared(platform_).icon(QStringLiteral("disc:") + *id, app->bundleURL()).value_or(QImage());
    auto it = icons_.constFind(app->identity());
    if (it == icons_.cend())
        it = icons_.insert(app->identity(), app->icon());
    return it.value();
}

void InactiveAppsView::refreshIcons()
{
    for (int i = 0; i < items_.size() && i < rows_.size(); ++i)
        if (!rows_[i]->hasIcon())
            rows_[i]->setIcon(iconFor(items_[i].app));
}

void InactiveAppsView::rebuildRows()
{
    // The focus must not go with the rows (nothing would have it, and Return would reach no
    // widget): the view itself takes it, and its Return presses the close button.
    if (QWidget* focus = focusWidget(); focus && rowsHost_->isAncestorOf(focus))
        setFocus(Qt::OtherFocusReason);
    for (InactiveAppRow* row : std::as_const(rows_))
        delete row;
    rows_.clear();
    const QDateTime now = platform_.dispatch().now();
    for (const InactiveAppItem& item : std::as_const(items_)) {
        auto* row =
            new InactiveAppRow(item, iconFor(item.app),
                               QStringLiteral("Last used ") + Format::relativeDate(item.lastUsed, now), rowsHost_);
        const qint64 pid = item.id();
        connect(row, &InactiveAppRow::checkToggled, this, [this, pid](bool on) { setChecked(pid, on); });
        const RunningAppPtr app = item.app;
        connect(row, &InactiveAppRow::exclusionClicked, this,
                [this, app](bool excludedNow) { toggleExcluded(app, excludedNow); });
        rowsLayout_->insertWidget(rowsLayout_->count() - 1, row);
        rows_.append(row);
    }
    updateRows();
    body_->setCurrentIndex(items_.isEmpty() ? 0 : 1);
}

void InactiveAppsView::updateRows()
{
    const TextSet excluded = settings_.inactiveAppsExcluded();
    for (int i = 0; i < items_.size() && i < rows_.size(); ++i)
        rows_[i]->setState(checked_.contains(items_[i].id()), excluded.contains(exclusionKey(items_[i].app)));
}

void InactiveAppsView::updateTexts()
{
    const QString title = closeButtonTitle();
    if (closeButton_->text() != title)
        closeButton_->setText(title);
    closeButton_->setEnabled(!checked_.isEmpty() && !isClosing_);
    const QString empty = QStringLiteral("No apps have been inactive for ") + thresholdLabel() + QStringLiteral(".");
    if (emptyText_->text() != empty)
        emptyText_->setText(empty);
}

void InactiveAppsView::selectThresholdInPicker()
{
    const double hours = settings_.inactiveThresholdHours();
    int index = -1;
    for (int i = 0; i < thresholdChoices().size(); ++i)
        if (thresholdChoices()[i].hours == hours)
            index = i;
    const QSignalBlocker blocker(picker_);
    picker_->setCurrentIndex(index);
}

void InactiveAppsView::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && closeButton_->isEnabled()) {
        closeButton_->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void InactiveAppsView::resizeEvent(QResizeEvent* event)
{
    effect_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

}  // namespace tw
