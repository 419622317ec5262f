#include "windows/WindowsSwitcherView.h"

#include <QAbstractListModel>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/SwitcherActivity.h"
#include "platform/common/Drawing.h"
#include "platform/common/Logging.h"
#include "switcher/SwitcherHighlight.h"
#include "switcher/SwitcherRowList.h"

namespace tw {

namespace {

constexpr Material kMaterial = Material::Popover;
constexpr Appearance kAppearance = materialAppearance(kMaterial);
constexpr int kRowHeight = 30;  // 6 + one line + 6
constexpr int kRowSpacing = 8;

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(c.alphaF() * alpha));
    return c;
}

SwitcherActivity::Kind kindOf(const QUuid& session)
{
    return SwitcherActivity::Kind::windows(session);
}

// The decimal digit of a one-character text, ASCII only.
std::optional<int> digit(const QString& key)
{
    if (key.size() != 1 || key[0] < u'0' || key[0] > u'9')
        return std::nullopt;
    return key[0].unicode() - u'0';
}

// The search row: a rounded thin-material bar behind the glass and the field.
class SearchRow : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(path, withAlpha(Qt::black, 0.05));
    }
};

}  // namespace

// The rows as a list model: the list builds only the rows it shows.
class WindowRowModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    void setRows(const QList<WindowInfo>& rows)
    {
        beginResetModel();
        rows_ = rows;
        endResetModel();
    }
    const QList<WindowInfo>& rows() const { return rows_; }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= rows_.size())
            return {};
        if (role == Qt::DisplayRole)
            return rows_[index.row()].title;
        if (role == Qt::UserRole)
            return rows_[index.row()].appName;
        return {};
    }

private:
    QList<WindowInfo> rows_;
};

namespace {

class WindowRowDelegate : public QStyledItemDelegate {
public:
    WindowRowDelegate(std::function<std::optional<int>()> selected, QObject* parent)
        : QStyledItemDelegate(parent), selected_(std::move(selected))
    {
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {option.rect.width(), kRowHeight};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = selected_() == index.row();
        const QRectF r = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(r, 6, 6);
        const QColor accent = color(SemanticColor::Accent, kAppearance);
        if (selected)
            p->fillPath(path, withAlpha(accent, 0.2));
        p->setPen(QPen(selected ? accent : withAlpha(color(SemanticColor::SecondaryLabel, kAppearance), 0.3), 1));
        p->drawPath(path);

        const QRect inner = option.rect.adjusted(8, 6, -8, -6);
        const QFont caption = Style::font(TextStyle::Caption);
        const QString appName = index.data(Qt::UserRole).toString();
        const int appWidth = QFontMetrics(caption).horizontalAdvance(appName);
        p->setFont(caption);
        p->setPen(color(SemanticColor::SecondaryLabel, kAppearance));
        p->drawText(inner, Qt::AlignRight | Qt::AlignVCenter, appName);

        const QFont body = Style::font(TextStyle::Body);
        p->setFont(body);
        p->setPen(color(SemanticColor::Label, kAppearance));
        const QRect titleRect = inner.adjusted(0, 0, -(appWidth + 8), 0);
        const QString title =
            QFontMetrics(body).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, titleRect.width());
        p->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, title);
        p->restore();
    }

private:
    std::function<std::optional<int>()> selected_;
};

}  // namespace

WindowsSwitcherView::WindowsSwitcherView(Platform& platform, std::shared_ptr<WindowDataProvider> provider,
                                         RunningAppPtr app, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent),
      platform_(platform),
      provider_(std::move(provider)),
      app_(std::move(app)),
      onClose_(std::move(onClose))
{
    setFixedSize(width, height);
    setAttribute(Qt::WA_TranslucentBackground);

    effect_ = new VisualEffectBackground(kMaterial, platform_.panels().compositorPresent(), this);
    effect_->setCornerRadius(10);
    connect(&platform_.panels(), &Panels::compositorChanged, this,
            [this](bool present) { effect_->setCompositorPresent(present); });

    column_ = new QWidget(this);
    auto* layout = new QVBoxLayout(column_);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* search = new SearchRow(column_);
    auto* row = new QHBoxLayout(search);
    row->setContentsMargins(10, 10, 10, 10);
    auto* glass = new QLabel(search);
    QPixmap glassImage = QPixmap::fromImage(symbolImage(
        QStringLiteral("magnifyingglass"), 14, color(SemanticColor::SecondaryLabel, kAppearance), devicePixelRatioF()));
    glassImage.setDevicePixelRatio(devicePixelRatioF());
    glass->setPixmap(glassImage);
    row->addWidget(glass, 0, Qt::AlignVCenter);
    field_ = new QLineEdit(search);
    field_->setFrame(false);
    field_->setFocusPolicy(Qt::ClickFocus);  // the keyboard goes to the field only by "i" or a click
    field_->setPlaceholderText(QStringLiteral("Filter windows, Enter to activate, Esc to close"));
    QPalette pal = onMaterial(field_->palette(), kMaterial);
    pal.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(pal);
    field_->installEventFilter(this);
    connect(field_, &QLineEdit::textChanged, this, &WindowsSwitcherView::onFieldTextChanged);
    row->addWidget(field_, 1);
    layout->addWidget(search);

    list_ = new QListView(column_);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setUniformItemSizes(true);
    list_->setSpacing(kRowSpacing / 2);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setAutoFillBackground(false);
    list_->viewport()->setAutoFillBackground(false);
    model_ = new WindowRowModel(list_);
    list_->setItemDelegate(new WindowRowDelegate([this] { return selectedIndex_; }, list_));
    list_->setModel(model_);
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.row() >= 0 && index.row() < filtered_.size()) {
            const WindowInfo chosen = filtered_[index.row()];
            activate(chosen);
            onClose_();
        }
    });
    layout->addWidget(list_, 1);

    for (QWidget* w : {static_cast<QWidget*>(effect_), column_})
        w->setGeometry(rect());

    filtered_ = filteredWindows();
    model_->setRows(filtered_);
}

WindowsSwitcherView::~WindowsSwitcherView()
{
    handleDisappear();
}

void WindowsSwitcherView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    for (QWidget* w : {static_cast<QWidget*>(effect_), column_})
        w->setGeometry(rect());
}

QList<WindowInfo> WindowsSwitcherView::filteredWindows() const
{
    const QList<WindowInfo>& all = provider_->windows();
    if (filter_.isEmpty())
        return all;
    QList<WindowInfo> out;
    for (const WindowInfo& w : all)
        if (SwitcherRowList::localizedContains(w.title, filter_))
            out.append(w);
    return out;
}

void WindowsSwitcherView::setFilter(const QString& text)
{
    if (field_->text() != text)
        field_->setText(text);  // reported back through textChanged
}

void WindowsSwitcherView::onFieldTextChanged(const QString& text)
{
    if (text == filter_)
        return;
    filter_ = text;
    filtered_ = filteredWindows();
    model_->setRows(filtered_);
    // The selection follows without its change being skipped when it stays 0.
    selectedIndex_.reset();
    setSelectedIndex(filtered_.isEmpty() ? std::nullopt : std::optional<int>(0));
}

void WindowsSwitcherView::setSearchFocused(bool focused)
{
    if (focused == searchFocused_)
        return;
    searchFocused_ = focused;
    if (focused)
        field_->setFocus(Qt::OtherFocusReason);
    else
        field_->clearFocus();
}

bool WindowsSwitcherView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field_) {
        if (const std::optional<bool> focused = searchFocusAfter(*event))
            setSearchFocused(*focused);
    }
    return QWidget::eventFilter(watched, event);
}

void WindowsSwitcherView::setSelectedIndex(std::optional<int> index)
{
    if (index == selectedIndex_)
        return;
    selectedIndex_ = index;
    list_->viewport()->update();
    if (index && *index >= 0 && *index < filtered_.size())
        scrollToCentre(*index);
}

// Eases the list towards the offset that centres the row, as the default animation does.
void WindowsSwitcherView::scrollToCentre(int index)
{
    // From the rows' fixed pitch and the list's own geometry, which hold before its first layout.
    column_->layout()->activate();
    QScrollBar* bar = list_->verticalScrollBar();
    const int pitch = kRowHeight + kRowSpacing;
    const int viewport = list_->maximumViewportSize().height();
    const int maximum = std::max(0, int(filtered_.size()) * pitch - viewport);
    const int centre = kRowSpacing / 2 + index * pitch + kRowHeight / 2;
    const int target = std::clamp(centre - viewport / 2, 0, maximum);
    if (bar->maximum() < target)
        bar->setRange(0, maximum);
    if (target == bar->value() && !scrollTimer_)
        return;
    scrollFrom_ = bar->value();
    scrollTarget_ = target;
    scrollStart_ = platform_.dispatch().monotonicNow();
    if (scrollTimer_)
        return;  // the running animation heads for the new target
    scrollTimer_ = platform_.dispatch().every(1.0 / 60.0, 0, [self = QPointer<WindowsSwitcherView>(this)] {
        if (!self)
            return;
        constexpr double kDuration = 0.25;
        const double t =
            std::clamp((self->platform_.dispatch().monotonicNow() - self->scrollStart_) / kDuration, 0.0, 1.0);
        const double eased = 1 - (1 - t) * (1 - t) * (1 - t);
        self->list_->verticalScrollBar()->setValue(
            int(std::lround(self->scrollFrom_ + (self->scrollTarget_ - self->scrollFrom_) * eased)));
        if (t >= 1) {
            // Not destroyed from inside its own block: released on the next turn.
            std::shared_ptr<RepeatingTimer> timer(std::move(self->scrollTimer_));
            timer->invalidate();
            self->platform_.dispatch().async([timer] {});
        }
    });
}

void WindowsSwitcherView::handleAppear()
{
    if (appeared_ || disappeared_)
        return;
    appeared_ = true;
    setSearchFocused(false);
    SwitcherActivity::shared(platform_).claim(kindOf(sessionId_));
    QPointer<WindowsSwitcherView> self(this);
    localMonitor_ =
        platform_.eventMonitors().addLocalKeyDownMonitor([self](const KeyEvent& event) -> std::optional<KeyEvent> {
            if (!self)
                return event;
            return self->handleKey(event);
        });
    if (!filtered_.isEmpty())
        setSelectedIndex(0);
}

void WindowsSwitcherView::handleDisappear()
{
    if (!appeared_ || disappeared_) {
        disappeared_ = true;
        return;
    }
    disappeared_ = true;
    if (localMonitor_) {
        platform_.eventMonitors().removeMonitor(localMonitor_);
        localMonitor_.reset();
    }
    if (SwitcherActivity* activity = platform_.shared().find<SwitcherActivity>())
        activity->release(kindOf(sessionId_));
}

std::optional<KeyEvent> WindowsSwitcherView::moveSelection(int delta, const KeyEvent& event)
{
    if (filtered_.isEmpty())
        return event;
    setSelectedIndex(movedHighlight(selectedIndex_, delta, int(filtered_.size())));
    return std::nullopt;
}

std::optional<KeyEvent> WindowsSwitcherView::handleKey(const KeyEvent& event)
{
    if (!SwitcherActivity::shared(platform_).owns(kindOf(sessionId_)))
        return event;
    if (event.keyCode == VirtualKey::Escape) {
        onClose_();
        return std::nullopt;
    }
    if (!searchFocused_ && event.charactersIgnoringModifiers) {
        const QString key = event.charactersIgnoringModifiers->toLower();
        if (SwitcherRowList::isSingleCharacter(key)) {
            if (key == QLatin1String("j") && !filtered_.isEmpty())
                return moveSelection(+1, event);
            if (key == QLatin1String("k") && !filtered_.isEmpty())
                return moveSelection(-1, event);
            if (key == QLatin1String("i")) {
                setSearchFocused(true);
                return std::nullopt;
            }
            if (const std::optional<int> d = digit(key)) {
                const int index = *d == 0 ? 9 : *d - 1;
                if (index < filtered_.size()) {
                    choose(index);
                    return std::nullopt;
                }
            }
        }
    }
    switch (event.keyCode) {
        case VirtualKey::UpArrow:
            return moveSelection(-1, event);
        case VirtualKey::DownArrow:
            return moveSelection(+1, event);
        case VirtualKey::Return:
        case VirtualKey::KeypadEnter:
            if (const std::optional<int> row = highlightedRow(selectedIndex_, filtered_.size())) {
                choose(*row);
                return std::nullopt;
            }
            return event;
        default:
            return event;
    }
}

void WindowsSwitcherView::choose(int index)
{
    const WindowInfo chosen = filtered_[index];
    activate(chosen);
    onClose_();
}

void WindowsSwitcherView::activate(const WindowInfo& window)
{
    Accessibility& ax = platform_.accessibility();
    if (!ax.isProcessTrusted(false))
        ax.isProcessTrusted(true);
    const bool trusted = ax.isProcessTrusted(false);
    // The application found at show: a pid that has been reused since belongs to another process.
    if (!app_ || app_->isTerminated())
        return;
    if (!trusted) {
        app_->activate(true);
        return;
    }
    app_->activate(false);
    const AXElement appElement = ax.applicationElement(window.pid);
    Platform* platform = &platform_;
    platform_.dispatch().after(
        0.05, [platform, window, appElement] { WindowDataProvider::raise(*platform, window, appElement); });
}

}  // namespace tw
