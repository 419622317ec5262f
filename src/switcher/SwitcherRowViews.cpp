#include "switcher/SwitcherRowViews.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "platform/common/Bookmarks.h"
#include "platform/common/Drawing.h"
#include "switcher/AppIconStore.h"
#include "switcher/ShortcutStore.h"

namespace tw {

namespace M = SwitcherMetrics;

namespace {

const QString kArrowSeparator = QStringLiteral(" \u2192 ");

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(c.alphaF() * alpha));
    return c;
}

QColor white(double alpha)
{
    return withAlpha(Qt::white, alpha);
}

void fillRoundedShape(QPainter& p, const QRectF& rect, double radius, const QColor& fill)
{
    if (fill.alpha() == 0)
        return;
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    p.fillPath(path, fill);
}

}  // namespace

QPixmap SymbolCache::pixmap(const QString& name, double pointSize, const QColor& tint, double scale)
{
    const QString key =
        QStringLiteral("%1|%2|%3|%4")
            .arg(name, QString::number(pointSize), QString::number(tint.rgba()), QString::number(scale));
    auto it = cache_.constFind(key);
    if (it != cache_.constEnd())
        return *it;
    QPixmap pm = QPixmap::fromImage(symbolImage(name, pointSize, tint, scale));
    pm.setDevicePixelRatio(scale);
    cache_.insert(key, pm);
    return pm;
}

// ---------------------------------------------------------------- text metrics

SwitcherPaintCache::SwitcherPaintCache()
    : capFont_(SwitcherRowPainting::capFont()),
      rowRegular_(SwitcherRowPainting::rowFont(false)),
      rowBold_(SwitcherRowPainting::rowFont(true)),
      capMetrics_(capFont_),
      rowRegularMetrics_(rowRegular_),
      rowBoldMetrics_(rowBold_),
      capHeight_(capMetrics_.height()),
      rowRegularHeight_(rowRegularMetrics_.height()),
      rowBoldHeight_(rowBoldMetrics_.height())
{
}

double SwitcherPaintCache::measure(QHash<QString, double>& cache, const QString& text, const QFontMetricsF& metrics)
{
    auto it = cache.constFind(text);
    if (it == cache.constEnd())
        it = cache.insert(text, metrics.horizontalAdvance(text));
    return *it;
}

double SwitcherPaintCache::capWidth(const QString& shown)
{
    return measure(capWidths_, shown, capMetrics_);
}

double SwitcherPaintCache::rowWidth(const QString& text, bool highlighted)
{
    return highlighted ? measure(rowBoldWidths_, text, rowBoldMetrics_)
                       : measure(rowRegularWidths_, text, rowRegularMetrics_);
}

void SwitcherPaintCache::fillRounded(QPainter& p, const QRectF& rect, double radius, const QColor& fill)
{
    if (fill.alpha() == 0)
        return;
    // A copy lands on whole pixels only at scale 1 under a whole-pixel translation; elsewhere the
    // shape is drawn.
    const QTransform& world = p.worldTransform();
    const bool copyable = p.device() && p.device()->devicePixelRatioF() == 1.0 &&
                          world.type() <= QTransform::TxTranslate && world.dx() == std::floor(world.dx()) &&
                          world.dy() == std::floor(world.dy());
    if (!copyable) {
        fillRoundedShape(p, rect, radius, fill);
        return;
    }
    const QPointF whole(std::floor(rect.x()), std::floor(rect.y()));
    const QRectF shape(rect.topLeft() - whole, rect.size());
    auto sixtyFourths = [](double v) { return qlonglong(std::lround(v * 64)); };
    const QString key = QStringLiteral("%1,%2,%3,%4,%5,%6")
                            .arg(sixtyFourths(shape.x()))
                            .arg(sixtyFourths(shape.y()))
                            .arg(sixtyFourths(shape.width()))
                            .arg(sixtyFourths(shape.height()))
                            .arg(sixtyFourths(radius))
                            .arg(fill.rgba64());
    auto it = fills_.constFind(key);
    if (it == fills_.constEnd()) {
        QPixmap pm(int(std::ceil(shape.right())), int(std::ceil(shape.bottom())));
        pm.fill(Qt::transparent);
        QPainter cache(&pm);
        cache.setRenderHint(QPainter::Antialiasing);
        fillRoundedShape(cache, shape, radius, fill);
        cache.end();
        it = fills_.insert(key, pm);
    }
    p.drawPixmap(whole, *it);
}

QString SwitcherPaintCache::elidedRowText(const QString& text, bool highlighted, double width)
{
    // A text that fits comes back unchanged; only one that does not needs the eliding.
    if (rowWidth(text, highlighted) <= width)
        return text;
    return (highlighted ? rowBoldMetrics_ : rowRegularMetrics_).elidedText(text, Qt::ElideRight, width);
}

// ---------------------------------------------------------------- painting

namespace SwitcherRowPainting {

QFont capFont()
{
    return Style::systemFont(12, QFont::DemiBold, FontDesign::Monospaced);
}

QFont rowFont(bool highlighted)
{
    return Style::systemFont(14, highlighted ? QFont::Medium : QFont::Normal);
}

static QSizeF capSizeFor(const QString& shown, SwitcherPaintCache& metrics)
{
    return {metrics.capWidth(shown) + 2 * M::capMarginX, metrics.capHeight() + 2 * M::capMarginY};
}

QSizeF keyCapSize(const QString& key, SwitcherPaintCache& metrics)
{
    return capSizeFor(key.toUpper(), metrics);
}

static void paintCapText(QPainter& p, const QRectF& rect, const QString& shown, const QColor& text, const QColor& fill,
                         SwitcherPaintCache& metrics)
{
    metrics.fillRounded(p, rect, M::capRadius, fill);
    p.setFont(metrics.capFont());
    p.setPen(text);
    p.drawText(rect, Qt::AlignCenter, shown);
}

void paintKeyCap(QPainter& p, const QRectF& rect, const QString& key, bool highlighted, bool subtle,
                 SwitcherPaintCache& metrics)
{
    const QColor text = highlighted ? QColor(Qt::white)
                        : subtle    ? color(SemanticColor::SecondaryLabel, switcherAppearance)
                                    : color(SemanticColor::Label, switcherAppearance);
    const QColor fill = highlighted ? color(SemanticColor::Accent, switcherAppearance) : white(subtle ? 0.08 : 0.12);
    paintCapText(p, rect, key.toUpper(), text, fill, metrics);
}

static constexpr double kArrowPointSize = 9;

static QSizeF arrowSize()
{
    return {kArrowPointSize + 2, kArrowPointSize + 2};
}

QSizeF keySequenceSize(const QString& display, SwitcherPaintCache& metrics)
{
    const QStringList parts = display.split(kArrowSeparator);
    double width = 0, height = 0;
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0)
            width += arrowSize().width() + 2 * M::sequenceSpacing;
        const QSizeF cap = capSizeFor(parts[i], metrics);
        width += cap.width();
        height = qMax(height, cap.height());
    }
    return {width, height};
}

void paintKeySequence(QPainter& p, const QRectF& rect, const QString& display, bool selected, SymbolCache& symbols,
                      double scale, SwitcherPaintCache& metrics)
{
    const QStringList parts = display.split(kArrowSeparator);
    const QColor text = selected ? QColor(Qt::white) : withAlpha(color(SemanticColor::Label, switcherAppearance), 0.85);
    const QColor fill = white(selected ? 0.22 : 0.12);
    double x = rect.x();
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            x += M::sequenceSpacing;
            const QSizeF a = arrowSize();
            const QPixmap arrow = symbols.pixmap(QStringLiteral("arrow.right"), kArrowPointSize,
                                                 color(SemanticColor::SecondaryLabel, switcherAppearance), scale);
            const QSizeF pmSize = arrow.deviceIndependentSize();
            const QRectF slot(x, rect.center().y() - a.height() / 2, a.width(), a.height());
            p.drawPixmap(QPointF(slot.center().x() - pmSize.width() / 2, slot.center().y() - pmSize.height() / 2),
                         arrow);
            x += a.width() + M::sequenceSpacing;
        }
        const QSizeF cap = capSizeFor(parts[i], metrics);
        const QRectF capRect(x, rect.center().y() - cap.height() / 2, cap.width(), cap.height());
        paintCapText(p, capRect, parts[i], text, fill, metrics);
        x += cap.width();
    }
}

}  // namespace SwitcherRowPainting

// ---------------------------------------------------------------- KeyCapView

KeyCapView::KeyCapView(const QString& key, bool highlighted, bool subtle, QWidget* parent)
    : QWidget(parent), key_(key), highlighted_(highlighted), subtle_(subtle)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void KeyCapView::setKey(const QString& key)
{
    if (key == key_)
        return;
    key_ = key;
    updateGeometry();
    update();
}

QSize KeyCapView::sizeHint() const
{
    return SwitcherRowPainting::keyCapSize(key_, metrics_).toSize() + QSize(1, 0);
}

void KeyCapView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = SwitcherRowPainting::keyCapSize(key_, metrics_);
    const QRectF rect((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
    SwitcherRowPainting::paintKeyCap(p, rect, key_, highlighted_, subtle_, metrics_);
}

// ---------------------------------------------------------------- model

bool SwitcherRowModel::setRows(const QList<SwitcherRowKind>& rows)
{
    const bool sameRows = rows.size() == rows_.size() && std::equal(rows.begin(), rows.end(), rows_.begin());
    if (sameRows) {
        rows_ = rows;
        if (!rows_.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(rows_.size()) - 1));
        return false;
    }
    beginResetModel();
    rows_ = rows;
    endResetModel();
    return true;
}

int SwitcherRowModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant SwitcherRowModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rows_.size())
        return {};
    if (role == Qt::DisplayRole)
        return rows_[index.row()].displayName();
    if (role == RowIdRole)
        return rows_[index.row()].id();
    return {};
}

// ---------------------------------------------------------------- delegate

SwitcherRowDelegate::SwitcherRowDelegate(Platform& platform, ShortcutStore& store, AppIconStore& icons,
                                         SwitcherRowContext context, QObject* parent)
    : QStyledItemDelegate(parent), platform_(platform), store_(store), icons_(icons), context_(std::move(context))
{
}

QSize SwitcherRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(option.rect.width() > 0 ? option.rect.width() : 1, M::rowPitch);
}

SwitcherRowDelegate::KeyDisplay SwitcherRowDelegate::keyDisplay(const SwitcherRowKind& row,
                                                                const ShortcutInputState& state) const
{
    KeyDisplay out;
    switch (row.type()) {
        case SwitcherRowKind::Type::Discovered:
            if (state.isIdle()) {
                if (const auto display = store_.discoveredKeyDisplay(row.app()))
                    out = {KeyDisplay::Kind::Sequence, *display};
            } else if (const auto binding = store_.discoveredBindingKey(row.app())) {
                auto second = store_.discoveredSecondKeyMap().constFind(*binding);
                if (second != store_.discoveredSecondKeyMap().constEnd())
                    out = {KeyDisplay::Kind::Cap, *second};
                else
                    out = {KeyDisplay::Kind::Cap, store_.discoveredKeyMap().value(*binding)};
            }
            break;
        case SwitcherRowKind::Type::Custom: {
            const AppShortcut& s = row.shortcut();
            if (state.isIdle()) {
                if (s.key) {
                    QString text = s.key->toUpper();
                    if (s.secondKey)
                        text += kArrowSeparator + s.secondKey->toUpper();
                    out = {KeyDisplay::Kind::Sequence, text};
                }
            } else if (s.secondKey) {
                out = {KeyDisplay::Kind::Cap, *s.secondKey};
            } else if (s.key) {
                out = {KeyDisplay::Kind::Cap, *s.key};
            }
            break;
        }
        case SwitcherRowKind::Type::Settings:
            break;
    }
    return out;
}

std::optional<QString> SwitcherRowDelegate::customShortcutPath(const AppShortcut& shortcut) const
{
    if (const auto resolved = Bookmarks::resolve(shortcut.appBookmarkData))
        return resolved->path;
    if (shortcut.bundleIdentifier)
        return platform_.workspace().urlForApplication(*shortcut.bundleIdentifier);
    return std::nullopt;
}

std::optional<QImage> SwitcherRowDelegate::iconImage(const SwitcherRowKind& row) const
{
    switch (row.type()) {
        case SwitcherRowKind::Type::Discovered:
            return icons_.icon(row.id(), row.app().url);
        case SwitcherRowKind::Type::Custom:
            return icons_.icon(row.id(), customShortcutPath(row.shortcut()));
        case SwitcherRowKind::Type::Settings:
            break;
    }
    return std::nullopt;
}

SwitcherRowDelegate::Layout SwitcherRowDelegate::layout(const QRectF& rowRect, const SwitcherRowKind& row,
                                                        const ShortcutInputState& state) const
{
    return layout(rowRect, row, keyDisplay(row, state));
}

SwitcherRowDelegate::Layout SwitcherRowDelegate::layout(const QRectF& rowRect, const SwitcherRowKind& row,
                                                        const KeyDisplay& keys) const
{
    Layout l;
    l.background = QRectF(rowRect.x(), rowRect.y(), rowRect.width(), M::rowHeight);
    const QRectF content = l.background.adjusted(M::rowMarginX, M::rowMarginY, -M::rowMarginX, -M::rowMarginY);
    l.icon = QRectF(content.x(), content.center().y() - M::iconSize / 2.0, M::iconSize, M::iconSize);
    const double labelX = l.icon.right() + M::rowItemSpacing;
    double labelRight = content.right() - M::rowItemSpacing - M::rowMinGap;
    if (keys.kind != KeyDisplay::Kind::None) {
        const QSizeF size = keys.kind == KeyDisplay::Kind::Cap
                                ? SwitcherRowPainting::keyCapSize(keys.text, metrics_)
                                : SwitcherRowPainting::keySequenceSize(keys.text, metrics_);
        l.keys = QRectF(content.right() - size.width(), content.center().y() - size.height() / 2, size.width(),
                        size.height());
        labelRight = l.keys.left() - M::rowItemSpacing - M::rowMinGap - M::rowItemSpacing;
    }
    // Room for the text at its widest (highlighted) weight, so it does not move with the highlight.
    const double natural = metrics_.rowWidth(row.displayName(), true);
    const double width = qMax(0.0, qMin(natural, labelRight - labelX));
    const double textHeight = metrics_.rowHeight(false);
    l.label = QRectF(labelX, content.center().y() - textHeight / 2, width, textHeight);
    return l;
}

QPixmap SwitcherRowDelegate::scaledIcon(const QString& rowKey, const QImage& image, const QSizeF& size,
                                        double scale) const
{
    const QSize pixels = (size * scale).toSize();
    ScaledIcon& entry = scaledIcons_[rowKey];
    if (entry.imageKey == image.cacheKey() && entry.pixels == pixels && !entry.pixmap.isNull())
        return entry.pixmap;
    QPixmap pm = QPixmap::fromImage(image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    pm.setDevicePixelRatio(scale);
    entry = ScaledIcon{image.cacheKey(), pixels, pm};
    return pm;
}

void SwitcherRowDelegate::paintIcon(QPainter& p, const QRectF& rect, const SwitcherRowKind& row, double scale) const
{
    if (row.type() == SwitcherRowKind::Type::Settings) {
        fillRoundedShape(p, rect, M::capRadius, white(0.10));
        const QPixmap gear = symbols_.pixmap(QStringLiteral("gearshape.fill"), 14,
                                             color(SemanticColor::SecondaryLabel, switcherAppearance), scale);
        const QSizeF size = gear.deviceIndependentSize();
        p.drawPixmap(QPointF(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2), gear);
        return;
    }
    if (const std::optional<QImage> image = iconImage(row)) {
        p.drawPixmap(rect.topLeft(), scaledIcon(row.id(), *image, rect.size(), scale));
        return;
    }
    // Still loading: the program's own icon, faded.
    const QImage placeholder = platform_.application().icon();
    if (!placeholder.isNull()) {
        p.save();
        p.setOpacity(0.6);
        p.drawPixmap(rect.topLeft(), scaledIcon(row.id(), placeholder, rect.size(), scale));
        p.restore();
    }
}

void SwitcherRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const SwitcherRowModel*>(index.model());
    if (!model || index.row() < 0 || index.row() >= model->rows().size())
        return;
    const SwitcherRowKind& row = model->rows()[index.row()];
    const std::optional<int> selected = context_.selectedIndex();
    const bool highlighted = selected && *selected == index.row();
    const ShortcutInputState state = context_.inputState();
    const KeyDisplay keys = keyDisplay(row, state);
    const Layout l = layout(option.rect, row, keys);
    const double scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;

    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (highlighted)
        metrics_.fillRounded(p, l.background, M::rowRadius,
                             withAlpha(color(SemanticColor::Accent, switcherAppearance), 0.32));

    paintIcon(p, l.icon, row, scale);

    p.setFont(metrics_.rowFont(highlighted));
    p.setPen(color(SemanticColor::Label, switcherAppearance));
    const QString text = metrics_.elidedRowText(row.displayName(), highlighted, l.label.width());
    p.drawText(l.label.adjusted(0, 0, 1, 0), Qt::AlignLeft | Qt::AlignVCenter, text);

    if (keys.kind == KeyDisplay::Kind::Cap)
        SwitcherRowPainting::paintKeyCap(p, l.keys, keys.text, true, false, metrics_);
    else if (keys.kind == KeyDisplay::Kind::Sequence)
        SwitcherRowPainting::paintKeySequence(p, l.keys, keys.text, highlighted, symbols_, scale, metrics_);
    p.restore();
}

}  // namespace tw
