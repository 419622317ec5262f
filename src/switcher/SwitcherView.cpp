#include "switcher/SwitcherView.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/SettingsWindow.h"
#include "app/SwitcherActivity.h"
#include "platform/common/Drawing.h"
#include "platform/common/Formatting.h"
#include "platform/common/Logging.h"
#include "switcher/AppDiscoveryStore.h"
#include "switcher/AppIconStore.h"
#include "switcher/ShortcutStore.h"
#include "switcher/SwitcherHighlight.h"
#include "switcher/SwitcherKeyRouter.h"
#include "switcher/SwitcherRowViews.h"

namespace tw {

namespace M = SwitcherMetrics;

namespace {

const Logger& switcherLog()
{
    return Logger::get(QStringLiteral("switcher"));
}

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(c.alphaF() * alpha));
    return c;
}

QColor white(double alpha)
{
    return withAlpha(Qt::white, alpha);
}

constexpr double kScrollDuration = 0.25;

// A widget's fixed drawing (rounded shapes, gradients), kept as a pixmap per size, scale and
// state and then copied: the list repaints at every keystroke and everything under it is drawn
// again. A view's first drawing goes straight to the screen, so that showing costs no more.
class CachedDrawing {
public:
    // Copies only the parts of the drawing within `parts` (in widget coordinates) when given:
    // the rest of it is known to be empty.
    template <class Paint>
    void draw(QWidget* widget, int state, Paint paint, const QList<QRect>& parts = {})
    {
        const double scale = widget->devicePixelRatioF();
        const QRectF rect(QPointF(0, 0), QSizeF(widget->size()));
        QPainter p(widget);
        if (pixmap_.isNull() || size_ != widget->size() || scale_ != scale || state_ != state) {
            if (!drawn_) {
                drawn_ = true;
                p.setRenderHint(QPainter::Antialiasing);
                paint(p, rect);
                return;
            }
            size_ = widget->size();
            scale_ = scale;
            state_ = state;
            pixmap_ = QPixmap((QSizeF(size_) * scale).toSize());
            pixmap_.setDevicePixelRatio(scale);
            pixmap_.fill(Qt::transparent);
            QPainter cache(&pixmap_);
            cache.setRenderHint(QPainter::Antialiasing);
            paint(cache, rect);
        }
        if (parts.isEmpty()) {
            p.drawPixmap(0, 0, pixmap_);
            return;
        }
        for (const QRect& part : parts)
            p.drawPixmap(part, pixmap_, QRectF(QPointF(part.topLeft()) * scale, QSizeF(part.size()) * scale));
    }

private:
    QPixmap pixmap_;
    QSize size_;
    double scale_ = 0;
    int state_ = 0;
    bool drawn_ = false;
};

// The card's tint over the visual-effect background. Drawn directly: a vertical gradient is
// cheaper to fill than a copy of it is to blend.
class CardGradient : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 0, height());
        QColor top = QColor::fromRgbF(0.16f, 0.22f, 0.36f, 0.45f);
        QColor bottom = QColor::fromRgbF(0.06f, 0.08f, 0.16f, 0.55f);
        g.setColorAt(0, top);
        g.setColorAt(1, bottom);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), M::cardRadius, M::cardRadius);
        p.fillPath(path, g);
    }
};

// The card's 1-point edge, drawn over everything.
class CardOutline : public QWidget {
public:
    explicit CardOutline(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The line and its rounded corners lie within these bands along the edges.
        const int band = M::cardRadius;
        const int w = width(), h = height();
        const QList<QRect> edges{QRect(0, 0, w, band), QRect(0, h - band, w, band), QRect(0, band, 2, h - 2 * band),
                                 QRect(w - 2, band, 2, h - 2 * band)};
        drawing_.draw(
            this, 0,
            [](QPainter& p, const QRectF& r) {
                p.setPen(QPen(white(0.14), 1.0));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), M::cardRadius - 0.5, M::cardRadius - 0.5);
            },
            edges);
    }

private:
    CachedDrawing drawing_;
};

// The filter bar's rounded background and outline, which follow the field's focus.
class FilterBarFrame : public QWidget {
public:
    using QWidget::QWidget;
    void setFocused(bool focused)
    {
        if (focused == focused_)
            return;
        focused_ = focused;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        drawing_.draw(this, focused_ ? 1 : 0, [focused = focused_](QPainter& p, const QRectF& rect) {
            const double line = focused ? 1.5 : 1.0;
            const QRectF r = rect.adjusted(line / 2, line / 2, -line / 2, -line / 2);
            QPainterPath path;
            path.addRoundedRect(r, 10, 10);
            p.fillPath(path, white(focused ? 0.10 : 0.06));
            p.setPen(
                QPen(focused ? withAlpha(color(SemanticColor::Orange, switcherAppearance), 0.90) : white(0.10), line));
            p.drawPath(path);
        });
    }

private:
    bool focused_ = false;
    CachedDrawing drawing_;
};

class BannerFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        drawing_.draw(this, 0, [](QPainter& p, const QRectF& r) {
            QPainterPath path;
            path.addRoundedRect(r, 10, 10);
            p.fillPath(path, withAlpha(color(SemanticColor::Accent, switcherAppearance), 0.18));
        });
    }

private:
    CachedDrawing drawing_;
};

// The "?" cap of the banner, outlined in the accent colour.
class QuestionCap : public QLabel {
public:
    explicit QuestionCap(QWidget* parent) : QLabel(QStringLiteral("?"), parent)
    {
        setFont(Style::systemFont(Style::pixelSize(TextStyle::Subheadline), QFont::DemiBold, FontDesign::Monospaced));
        setContentsMargins(9, 4, 9, 4);
        setAlignment(Qt::AlignCenter);
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, color(SemanticColor::Label, switcherAppearance));
        setPalette(pal);
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(withAlpha(color(SemanticColor::Accent, switcherAppearance), 0.8), 1.5));
            p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
        }
        QLabel::paintEvent(e);
    }
};

QPixmap symbolPixmap(const QString& name, double size, const QColor& tint, double scale)
{
    QPixmap pm = QPixmap::fromImage(symbolImage(name, size, tint, scale));
    pm.setDevicePixelRatio(scale);
    return pm;
}

}  // namespace

// ---------------------------------------------------------------- construction

SwitcherView::SwitcherView(Platform& platform, ShortcutStore& store, AppDiscoveryStore& discovery,
                           std::shared_ptr<SwitcherKeyRouter> router, std::function<void()> onClose, State initial,
                           QWidget* parent)
    : QWidget(parent),
      platform_(platform),
      store_(store),
      discovery_(discovery),
      icons_(AppIconStore::shared(platform)),
      router_(std::move(router)),
      onClose_(std::move(onClose)),
      filter_(initial.filter),
      searchFocused_(initial.searchFocused),
      selectedIndex_(initial.selectedIndex),
      sessionId_(initial.sessionId),
      inputState_(initial.inputState)
{
    setFixedSize(M::panelWidth, M::panelHeight);
    setAttribute(Qt::WA_TranslucentBackground);
    buildCard();

    auto invalidate = [this] { invalidateRows(); };
    connect(&store_, &ShortcutStore::shortcutsChanged, this, invalidate);
    connect(&store_, &ShortcutStore::discoveredKeyMapChanged, this, invalidate);
    connect(&store_, &ShortcutStore::discoveredSecondKeyMapChanged, this, invalidate);
    connect(&store_, &ShortcutStore::objectWillChange, this, [this] {
        invalidateRows();
        // Clamp once the change has landed.
        if (clampPosted_)
            return;
        clampPosted_ = true;
        platform_.dispatch().async([self = QPointer<SwitcherView>(this)] {
            if (!self)
                return;
            self->clampPosted_ = false;
            self->clampSelection();
        });
    });
    connect(&discovery_, &AppDiscoveryStore::appsChanged, this, invalidate);
    connect(&icons_, &AppIconStore::versionChanged, this, [this] { list_->viewport()->update(); });
    connect(&platform_.panels(), &Panels::compositorChanged, this,
            [this](bool present) { effect_->setCompositorPresent(present); });

    rows();
    updateHeader();
    column_->layout()->activate();
}

SwitcherView::~SwitcherView()
{
    leaveScreen();
}

void SwitcherView::buildCard()
{
    effect_ = new VisualEffectBackground(Material::HudWindow, platform_.panels().compositorPresent(), this);
    effect_->setCornerRadius(M::cardRadius);
    gradient_ = new CardGradient(this);
    gradient_->setAttribute(Qt::WA_TransparentForMouseEvents);

    column_ = new QWidget(this);
    auto* layout = new QVBoxLayout(column_);
    layout->setContentsMargins(M::columnMargin, M::columnMargin, M::columnMargin, M::columnMargin);
    layout->setSpacing(M::columnSpacing);
    layout->addWidget(buildFilterBar());
    layout->addWidget(buildBanner());

    list_ = new QListView(column_);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setAutoFillBackground(false);
    list_->viewport()->setAutoFillBackground(false);
    list_->setAttribute(Qt::WA_TranslucentBackground);
    model_ = new SwitcherRowModel(list_);
    SwitcherRowContext context{[this] { return selectedIndex_; }, [this] { return inputState_; }};
    delegate_ = new SwitcherRowDelegate(platform_, store_, icons_, std::move(context), list_);
    list_->setItemDelegate(delegate_);
    list_->setModel(model_);
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.row() >= 0 && index.row() < model_->rows().size())
            activateRow(model_->rows()[index.row()]);
    });
    layout->addWidget(list_, 1);

    outline_ = new CardOutline(this);
    outline_->raise();
    for (QWidget* w : {static_cast<QWidget*>(effect_), gradient_, column_, outline_})
        w->setGeometry(rect());
}

QWidget* SwitcherView::buildFilterBar()
{
    auto* bar = new FilterBarFrame(column_);
    filterBar_ = bar;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 9, 12, 9);
    row->setSpacing(8);

    glass_ = new QLabel(bar);
    glass_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(glass_, 0, Qt::AlignVCenter);

    field_ = new QLineEdit(bar);
    field_->setFrame(false);
    field_->setFocusPolicy(Qt::ClickFocus);  // never takes the keyboard on its own
    field_->setPlaceholderText(QStringLiteral("Type to filter, press key to switch, Esc to close"));
    field_->setFont(Style::systemFont(14));
    field_->setTextMargins(0, 0, 0, 0);
    field_->setContentsMargins(0, 0, 0, 0);
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette pal = field_->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, color(SemanticColor::Label, switcherAppearance));
    pal.setColor(QPalette::PlaceholderText, color(SemanticColor::TertiaryLabel, switcherAppearance));
    field_->setPalette(pal);
    field_->setText(filter_);
    field_->installEventFilter(this);
    connect(field_, &QLineEdit::textChanged, this, &SwitcherView::onFieldTextChanged);
    row->addWidget(field_, 1);

    hint_ = new KeyCapView(QStringLiteral("f"), false, true, bar);
    row->addWidget(hint_, 0, Qt::AlignVCenter);
    return bar;
}

QWidget* SwitcherView::buildBanner()
{
    auto* banner = new BannerFrame(column_);
    banner_ = banner;
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(12, 9, 12, 9);
    row->setSpacing(8);

    const QFont subheadline = Style::font(TextStyle::Subheadline);
    auto* prompt = new QLabel(QStringLiteral("Press second key"), banner);
    prompt->setFont(subheadline);
    QPalette secondary = prompt->palette();
    secondary.setColor(QPalette::WindowText, color(SemanticColor::SecondaryLabel, switcherAppearance));
    secondary.setColor(QPalette::ButtonText, color(SemanticColor::SecondaryLabel, switcherAppearance));
    prompt->setPalette(secondary);
    row->addWidget(prompt, 0, Qt::AlignVCenter);

    bannerCap_ = new KeyCapView(QString(), true, false, banner);
    row->addWidget(bannerCap_, 0, Qt::AlignVCenter);

    auto* arrow = new QLabel(banner);
    const double scale = devicePixelRatioF();
    arrow->setPixmap(symbolPixmap(QStringLiteral("arrow.right"), Style::pixelSize(TextStyle::Caption),
                                  color(SemanticColor::SecondaryLabel, switcherAppearance), scale));
    row->addWidget(arrow, 0, Qt::AlignVCenter);

    row->addWidget(new QuestionCap(banner), 0, Qt::AlignVCenter);
    row->addStretch(1);

    cancel_ = new QPushButton(QStringLiteral("Cancel"), banner);
    cancel_->setFlat(true);
    cancel_->setFocusPolicy(Qt::NoFocus);
    cancel_->setFont(subheadline);
    cancel_->setCursor(Qt::ArrowCursor);
    cancel_->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; padding: 0px; color: %1; }")
            .arg(color(SemanticColor::SecondaryLabel, switcherAppearance).name(QColor::HexArgb)));
    connect(cancel_, &QPushButton::clicked, this, [this] { setInputState(ShortcutInputState::idle()); });
    row->addWidget(cancel_, 0, Qt::AlignVCenter);
    return banner;
}

void SwitcherView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    for (QWidget* w : {static_cast<QWidget*>(effect_), gradient_, column_, outline_})
        w->setGeometry(rect());
}

void SwitcherView::updateHeader()
{
    const bool idle = inputState_.isIdle();
    filterBar_->setVisible(idle);
    banner_->setVisible(!idle);
    if (!idle)
        bannerCap_->setKey(*inputState_.firstKey);
    static_cast<FilterBarFrame*>(filterBar_)->setFocused(searchFocused_);
    // The glass is drawn again only when its tint changes, not at every keystroke.
    if (headerFocused_ != searchFocused_ || glassScale_ != devicePixelRatioF()) {
        headerFocused_ = searchFocused_;
        glassScale_ = devicePixelRatioF();
        const QColor tint = searchFocused_ ? color(SemanticColor::Orange, switcherAppearance)
                                           : color(SemanticColor::SecondaryLabel, switcherAppearance);
        glass_->setPixmap(symbolPixmap(QStringLiteral("magnifyingglass"), 14, tint, devicePixelRatioF()));
    }
    hint_->setVisible(!searchFocused_ && filter_.isEmpty());
}

// ---------------------------------------------------------------- state

void SwitcherView::setFilter(const QString& text)
{
    if (field_->text() != text)
        field_->setText(text);  // the field reports the change back
    else
        onFieldTextChanged(text);
}

void SwitcherView::onFieldTextChanged(const QString& text)
{
    if (text == filter_)
        return;
    filter_ = text;
    invalidateRows();
    updateHeader();
    handleFilterChange();
}

void SwitcherView::setSearchFocused(bool focused)
{
    if (focused == searchFocused_)
        return;
    searchFocused_ = focused;
    if (focused)
        field_->setFocus(Qt::OtherFocusReason);
    else
        field_->clearFocus();
    updateHeader();
}

void SwitcherView::setSelectedIndex(std::optional<int> index)
{
    if (index == selectedIndex_)
        return;
    selectedIndex_ = index;
    list_->viewport()->update();
    scrollToSelection(index);
}

void SwitcherView::setInputState(const ShortcutInputState& state)
{
    if (state == inputState_)
        return;
    inputState_ = state;
    invalidateRows();
    updateHeader();
    list_->viewport()->update();
    handleInputStateChange();
}

const QList<SwitcherRowKind>& SwitcherView::rows() const
{
    if (rowsDirty_) {
        rows_ = rowList_.rows(store_, discovery_.apps(), filter_, inputState_);
        rowsDirty_ = false;
        // A new list is laid out at once, so that it is drawn in the same frame as the change
        // that caused it (the filter field's new text) rather than one frame later.
        if (model_->setRows(rows_) && list_->isVisible())
            list_->doItemsLayout();
    }
    return rows_;
}

void SwitcherView::invalidateRows()
{
    rowsDirty_ = true;
    if (syncPosted_)
        return;
    // Store changes come in bursts; the list follows once per turn of the main queue.
    syncPosted_ = true;
    platform_.dispatch().async([self = QPointer<SwitcherView>(this)] {
        if (!self)
            return;
        self->syncPosted_ = false;
        self->rows();
    });
}

bool SwitcherView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field_) {
        if (const std::optional<bool> focused = searchFocusAfter(*event))
            setSearchFocused(*focused);
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- appearing and changes

void SwitcherView::scheduleAppear()
{
    if (appearPosted_ || appeared_ || disappeared_)
        return;
    // Like a view coming on screen: after the panel has been ordered front.
    appearPosted_ = true;
    platform_.dispatch().async([self = QPointer<SwitcherView>(this)] {
        if (self && !self->appeared_ && !self->disappeared_)
            self->handleAppear();
    });
}

void SwitcherView::leaveScreen()
{
    if (appeared_ && !disappeared_)
        handleDisappear();
    disappeared_ = true;
}

void SwitcherView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    leaveScreen();
}

void SwitcherView::handleAppear()
{
    appeared_ = true;
    SwitcherActivity::shared(platform_).claim(SwitcherActivity::Kind::app(sessionId_));
    discovery_.refresh();
    setInputState(ShortcutInputState::idle());
    switcherLog().info(QStringLiteral("view: onAppear, registering key handler"));
    router_->setHandler([self = QPointer<SwitcherView>(this)](const KeyEvent& event) -> std::optional<KeyEvent> {
        if (!self)
            return event;
        return self->handleKey(event);
    });
    router_->flush();
    if (!rows().isEmpty())
        setSelectedIndex(0);
}

void SwitcherView::handleDisappear()
{
    disappeared_ = true;
    router_->clearHandler();
    setInputState(ShortcutInputState::idle());
    if (SwitcherActivity* activity = platform_.shared().find<SwitcherActivity>())
        activity->release(SwitcherActivity::Kind::app(sessionId_));
}

void SwitcherView::handleFilterChange()
{
    setInputState(ShortcutInputState::idle());
    selectFirstRow();
}

void SwitcherView::handleInputStateChange()
{
    selectFirstRow();
}

void SwitcherView::clampSelection()
{
    const QList<SwitcherRowKind>& list = rows();
    if (list.isEmpty())
        setSelectedIndex(std::nullopt);
    else
        setSelectedIndex(std::min(int(list.size()) - 1, selectedIndex_.value_or(0)));
}

void SwitcherView::selectFirstRow()
{
    setSelectedIndex(rows().isEmpty() ? std::nullopt : std::optional<int>(0));
}

// ---------------------------------------------------------------- keys

bool SwitcherView::hasSecondKey(const DiscoveredApp& app) const
{
    const std::optional<QString> binding = store_.discoveredBindingKey(app);
    return binding && store_.discoveredSecondKeyMap().contains(*binding);
}

std::optional<KeyEvent> SwitcherView::handleKey(const KeyEvent& event)
{
    if (!SwitcherActivity::shared(platform_).owns(SwitcherActivity::Kind::app(sessionId_))) {
        switcherLog().error(
            QStringLiteral("handler: passthrough '%1' \u2014 mode guard failed (mode is not this session)")
                .arg(loggedKeyText(event)));
        return event;
    }

    switch (event.keyCode) {
        case VirtualKey::Escape:
            if (inputState_.isIdle()) {
                onClose_();
            } else {
                setInputState(ShortcutInputState::idle());
                selectFirstRow();
            }
            return std::nullopt;
        case VirtualKey::UpArrow:
            if (!rows().isEmpty()) {
                setSelectedIndex(movedHighlight(selectedIndex_, -1, int(rows().size())));
                return std::nullopt;
            }
            break;
        case VirtualKey::DownArrow:
            if (!rows().isEmpty()) {
                setSelectedIndex(movedHighlight(selectedIndex_, +1, int(rows().size())));
                return std::nullopt;
            }
            break;
        case VirtualKey::Return:
        case VirtualKey::KeypadEnter:
            if (const std::optional<int> row = highlightedRow(selectedIndex_, rows().size())) {
                openRow(*row);
                return std::nullopt;
            }
            break;
        default:
            break;
    }

    if (searchFocused_) {
        switcherLog().infoPrivate(QStringLiteral("handler: passthrough '%1' (search focused)"), loggedKeyText(event));
        return event;
    }

    if (!event.charactersIgnoringModifiers || !SwitcherRowList::isSingleCharacter(*event.charactersIgnoringModifiers))
        return event;
    const QString key = event.charactersIgnoringModifiers->toLower();

    if (key == QLatin1String("f") && inputState_.isIdle()) {
        setSearchFocused(true);
        return std::nullopt;
    }
    if (!inputState_.isIdle())
        return resolveSecondKey(*inputState_.firstKey, key);
    return resolveFirstKey(key, event);
}

std::optional<KeyEvent> SwitcherView::resolveFirstKey(const QString& key, const KeyEvent& event)
{
    const QList<AppShortcut> customs = store_.customShortcuts(key);
    const QList<DiscoveredApp> apps = store_.discoveredApps(key, discovery_.apps());

    const auto singleCustom =
        std::find_if(customs.begin(), customs.end(), [](const AppShortcut& s) { return !s.secondKey; });
    const auto singleApp =
        std::find_if(apps.begin(), apps.end(), [this](const DiscoveredApp& a) { return lacksSecondKey(a); });
    const bool twoKey =
        std::any_of(customs.begin(), customs.end(), [](const AppShortcut& s) { return s.secondKey.has_value(); }) ||
        std::any_of(apps.begin(), apps.end(), [this](const DiscoveredApp& a) { return hasSecondKey(a); });

    switcherLog().infoPrivate(QStringLiteral("handler: idle key '%1' custom=%2 discovered=%3 twoKey=%4")
                                  .arg(QStringLiteral("%1"), QString::number(customs.size()),
                                       QString::number(apps.size()), Format::boolean(twoKey)),
                              key);

    if (!twoKey && singleCustom != customs.end()) {
        const AppShortcut shortcut = *singleCustom;
        switcherLog().info(QStringLiteral("handler: activating custom '%1'").arg(shortcut.name));
        onClose_();
        activateCustomLater(shortcut);
        return std::nullopt;
    }
    if (!twoKey && singleApp != apps.end()) {
        const DiscoveredApp app = *singleApp;
        switcherLog().info(QStringLiteral("handler: activating discovered '%1'").arg(app.name));
        onClose_();
        activateDiscoveredLater(app);
        return std::nullopt;
    }
    if (twoKey) {
        switcherLog().infoPrivate(QStringLiteral("handler: entering waitingForSecondKey('%1')"), key);
        setInputState(ShortcutInputState::waitingForSecondKey(key));
        selectFirstRow();
        return std::nullopt;
    }
    switcherLog().infoPrivate(QStringLiteral("handler: no shortcut for '%1' \u2014 passthrough (will beep)"), key);
    return event;
}

std::optional<KeyEvent> SwitcherView::resolveSecondKey(const QString& firstKey, const QString& key)
{
    if (const std::optional<AppShortcut> pair = store_.customShortcut(firstKey, key)) {
        onClose_();
        activateCustomLater(*pair);
        return std::nullopt;
    }

    const QList<DiscoveredApp> apps = store_.discoveredApps(firstKey, discovery_.apps());
    for (const DiscoveredApp& app : apps) {
        const std::optional<QString> binding = store_.discoveredBindingKey(app);
        if (!binding)
            continue;
        const auto second = store_.discoveredSecondKeyMap().constFind(*binding);
        if (second != store_.discoveredSecondKeyMap().constEnd() && SwitcherRowList::sameText(*second, key)) {
            const DiscoveredApp chosen = app;
            onClose_();
            activateDiscoveredLater(chosen);
            return std::nullopt;
        }
    }

    for (const AppShortcut& shortcut : store_.customShortcuts(firstKey)) {
        if (!shortcut.secondKey && shortcut.key && SwitcherRowList::sameText(*shortcut.key, key)) {
            const AppShortcut chosen = shortcut;
            onClose_();
            activateCustomLater(chosen);
            return std::nullopt;
        }
    }

    if (!SwitcherRowList::sameText(key, firstKey))
        return std::nullopt;

    for (const DiscoveredApp& app : apps) {
        if (lacksSecondKey(app)) {
            const DiscoveredApp chosen = app;
            onClose_();
            activateDiscoveredLater(chosen);
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- opening rows

void SwitcherView::openRow(int index)
{
    const SwitcherRowKind row = rows()[index];
    switch (row.type()) {
        case SwitcherRowKind::Type::Discovered:
            onClose_();
            activateDiscoveredLater(row.app());
            break;
        case SwitcherRowKind::Type::Custom:
            onClose_();
            activateCustomLater(row.shortcut());
            break;
        case SwitcherRowKind::Type::Settings:
            onClose_();
            openSettingsLater();
            break;
    }
}

void SwitcherView::activateRow(const SwitcherRowKind& clicked)
{
    const SwitcherRowKind row = clicked;
    onClose_();
    switch (row.type()) {
        case SwitcherRowKind::Type::Discovered:
            activateDiscoveredLater(row.app());
            break;
        case SwitcherRowKind::Type::Custom:
            activateCustomLater(row.shortcut());
            break;
        case SwitcherRowKind::Type::Settings:
            // The whole row opens the settings window, after the switcher has let go of the keyboard.
            openSettingsLater();
            break;
    }
}

void SwitcherView::activateCustomLater(const AppShortcut& shortcut)
{
    platform_.dispatch().async([store = QPointer<ShortcutStore>(&store_), shortcut] {
        if (store)
            store->activate(shortcut);
    });
}

void SwitcherView::activateDiscoveredLater(const DiscoveredApp& app)
{
    platform_.dispatch().async([store = QPointer<ShortcutStore>(&store_), app] {
        if (store)
            store->activateDiscoveredApp(app);
    });
}

void SwitcherView::openSettingsLater()
{
    Platform* platform = &platform_;
    platform_.dispatch().async([platform] { SettingsWindow::open(*platform); });
}

// ---------------------------------------------------------------- scrolling

QRect SwitcherView::rowRect(int index) const
{
    column_->layout()->activate();
    if (index < 0 || index >= model_->rowCount())
        return {};
    const QRect visual = list_->visualRect(model_->index(index));
    if (!visual.isValid())
        return {};
    const QRect inView(list_->viewport()->mapTo(this, visual.topLeft()), QSize(visual.width(), M::rowHeight));
    return inView;
}

// From the list's own geometry, which is right before the first layout of its viewport too.
int SwitcherView::viewportHeight() const
{
    column_->layout()->activate();
    return list_->maximumViewportSize().height();
}

int SwitcherView::maxScroll() const
{
    column_->layout()->activate();
    return std::max(0, model_->rowCount() * M::rowPitch - viewportHeight());
}

void SwitcherView::scrollToSelection(std::optional<int> index)
{
    const int count = int(rows().size());
    if (!index || *index < 0 || *index >= count)
        return;
    const int centre = *index * M::rowPitch + M::rowHeight / 2;
    const int max = maxScroll();
    const int target = std::clamp(centre - viewportHeight() / 2, 0, max);
    animateScroll(target);
}

void SwitcherView::animateScroll(int target)
{
    QScrollBar* bar = list_->verticalScrollBar();
    if (bar->maximum() < target)
        bar->setRange(0, maxScroll());
    if (bar->value() == target && !scrollTimer_) {
        return;
    }
    scrollFrom_ = bar->value();
    scrollTarget_ = target;
    scrollStart_ = platform_.dispatch().monotonicNow();
    if (scrollTimer_)
        return;  // the running animation heads for the new target
    scrollTimer_ = platform_.dispatch().every(1.0 / 60.0, 0, [self = QPointer<SwitcherView>(this)] {
        if (!self)
            return;
        QScrollBar* bar = self->list_->verticalScrollBar();
        const double t =
            std::clamp((self->platform_.dispatch().monotonicNow() - self->scrollStart_) / kScrollDuration, 0.0, 1.0);
        const double eased = 1 - (1 - t) * (1 - t) * (1 - t);
        if (bar->maximum() < self->scrollTarget_)
            bar->setRange(0, self->maxScroll());
        bar->setValue(int(std::lround(self->scrollFrom_ + (self->scrollTarget_ - self->scrollFrom_) * eased)));
        if (t >= 1) {
            // Not destroyed from inside its own block: released on the next turn.
            std::shared_ptr<RepeatingTimer> timer(std::move(self->scrollTimer_));
            timer->invalidate();
            self->platform_.dispatch().async([timer] {});
        }
    });
}

}  // namespace tw
