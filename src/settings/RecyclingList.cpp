#include "settings/RecyclingList.h"

#include <QApplication>
#include <QFocusEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

namespace tw {

namespace {

const char* const kTabStop = "twRecyclingTabStop";

bool canTakeTabFocus(const QWidget* w)
{
    return w->isVisible() && w->isEnabled();
}

// The scroll views around `w` show it too (the settings page scrolls as a whole).
void ensureVisibleInAncestors(QWidget* w)
{
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p))
            area->ensureWidgetVisible(w);
}

}  // namespace

RecyclingList::RecyclingList(int height, Config config, QWidget* parent)
    : QAbstractScrollArea(parent), height_(height), config_(std::move(config))
{
    setFrameShape(QFrame::NoFrame);
    setFixedHeight(height);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    // Tab stops on the list itself hand the focus on to its first or last line.
    setFocusPolicy(Qt::TabFocus);
    verticalScrollBar()->setSingleStep(std::max(1, pitch()));
}

void RecyclingList::setKeys(const QStringList& keys)
{
    keys_ = keys;
    lineOfKey_.clear();
    for (int i = 0; i < keys_.size(); ++i) {
        // A repeated key gets a line of its own.
        if (lineOfKey_.contains(keys_[i]))
            keys_[i] += QChar(0) + QString::number(i);
        lineOfKey_.insert(keys_[i], i);
    }
    updateScrollBar();
    layoutLines();
}

int RecyclingList::lineOf(const QWidget* widget) const
{
    const auto k = keyOfWidget_.constFind(widget);
    return k == keyOfWidget_.cend() ? -1 : lineOfKey_.value(*k, -1);
}

QList<QWidget*> RecyclingList::boundWidgets() const
{
    QList<QWidget*> widgets = bound_.values();
    std::sort(widgets.begin(), widgets.end(), [this](QWidget* a, QWidget* b) { return lineOf(a) < lineOf(b); });
    return widgets;
}

int RecyclingList::viewportHeight() const
{
    // The list's height is fixed and it has no frame or horizontal bar, so this holds before the
    // first layout too.
    return height_;
}

int RecyclingList::lineTop(int line) const
{
    return config_.margins.top() + line * pitch();
}

int RecyclingList::firstLineInView() const
{
    if (keys_.isEmpty())
        return -1;
    const int offset = verticalScrollBar()->value() - config_.margins.top();
    const int line = std::clamp(offset / std::max(1, pitch()), 0, int(keys_.size()) - 1);
    // Skip a line whose widget has scrolled away and left only its spacing in view.
    return lineTop(line) + config_.lineHeight <= verticalScrollBar()->value() && line + 1 < keys_.size() ? line + 1
                                                                                                         : line;
}

int RecyclingList::lastLineInView() const
{
    if (keys_.isEmpty())
        return -1;
    const int bottom = verticalScrollBar()->value() + viewportHeight() - 1 - config_.margins.top();
    return std::clamp(bottom / std::max(1, pitch()), 0, int(keys_.size()) - 1);
}

void RecyclingList::ensureLineVisible(int line)
{
    if (line < 0 || line >= keys_.size())
        return;
    const int top = lineTop(line);
    const int bottom = top + config_.lineHeight;
    QScrollBar* bar = verticalScrollBar();
    if (top - config_.margins.top() < bar->value())
        bar->setValue(top - config_.margins.top());
    else if (bottom + config_.margins.bottom() > bar->value() + viewportHeight())
        bar->setValue(bottom + config_.margins.bottom() - viewportHeight());
    layoutLines();
}

void RecyclingList::updateScrollBar()
{
    const int content = keys_.isEmpty() ? 0
                                        : config_.margins.top() + int(keys_.size()) * pitch() - config_.spacing +
                                              config_.margins.bottom();
    QScrollBar* bar = verticalScrollBar();
    const QSignalBlocker blocker(bar);
    bar->setRange(0, std::max(0, content - viewportHeight()));
    bar->setPageStep(viewportHeight());
}

void RecyclingList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBar();
    layoutLines();
}

void RecyclingList::scrollContentsBy(int, int)
{
    layoutLines();
}

void RecyclingList::layoutLines()
{
    if (laying_)
        return;
    laying_ = true;
    // The line holding the focus keeps its widget wherever it is, as long as it is listed; the
    // window's focus widget counts while another window is active, since it gets the focus back.
    QString focusKey;
    if (QWidget* holder = lineWidgetContaining(window()->focusWidget()))
        focusKey = keyOfWidget_.value(holder);

    QList<int> wanted;
    const int first = firstLineInView(), last = lastLineInView();
    for (int line = first; line >= 0 && line <= last; ++line)
        wanted.append(line);
    const int focusLine = lineOfKey_.value(focusKey, -1);
    if (focusLine >= 0 && (focusLine < first || focusLine > last))
        wanted.append(focusLine);

    QHash<QString, QWidget*> kept;
    for (int line : std::as_const(wanted))
        if (QWidget* w = bound_.take(keys_[line]))
            kept.insert(keys_[line], w);
    for (QWidget* w : std::as_const(bound_)) {
        // Unlisted first: hiding a focused widget hands the focus on through this list.
        keyOfWidget_.remove(w);
        w->hide();
        idle_.append(w);
    }
    bound_ = kept;

    // Lines take the list's whole width, so their columns stay under the header's when the scroll
    // bar shows; it covers the right inset.
    const int width = contentsRect().width() - config_.margins.left() - config_.margins.right();
    const int offset = verticalScrollBar()->value();
    for (int line : std::as_const(wanted)) {
        const QString& key = keys_[line];
        QWidget* w = bound_.value(key);
        if (!w) {
            w = takeIdleWidget();
            bound_.insert(key, w);
            keyOfWidget_.insert(w, key);
        }
        if (config_.bind)
            config_.bind(w, line);
        w->setGeometry(config_.margins.left(), lineTop(line) - offset, std::max(0, width), config_.lineHeight);
        w->show();
    }
    laying_ = false;
}

QWidget* RecyclingList::takeIdleWidget()
{
    if (!idle_.isEmpty())
        return idle_.takeLast();
    QWidget* w = config_.make ? config_.make(viewport()) : new QWidget;
    w->setParent(viewport());
    // The list orders Tab through its lines itself; left in the focus chain, the widgets would
    // be visited in the order they were made.
    QList<QWidget*> all = w->findChildren<QWidget*>();
    all.prepend(w);
    for (QWidget* child : std::as_const(all))
        if (child->focusPolicy() & Qt::TabFocus) {
            child->setProperty(kTabStop, true);
            child->setFocusPolicy(Qt::FocusPolicy(child->focusPolicy() & ~Qt::TabFocus));
        }
    return w;
}

QWidget* RecyclingList::lineWidgetContaining(const QWidget* w) const
{
    for (; w; w = w->parentWidget()) {
        if (w->parentWidget() == viewport())
            return keyOfWidget_.contains(w) ? const_cast<QWidget*>(w) : nullptr;
        if (w == this)
            return nullptr;
    }
    return nullptr;
}

QList<QWidget*> RecyclingList::tabStops(QWidget* lineWidget) const
{
    QList<QWidget*> stops;
    QList<QWidget*> all = lineWidget->findChildren<QWidget*>();
    all.prepend(lineWidget);
    for (QWidget* w : std::as_const(all))
        if (w->property(kTabStop).toBool() && canTakeTabFocus(w))
            stops.append(w);
    return stops;
}

bool RecyclingList::focusLine(int line, bool first)
{
    ensureLineVisible(line);
    QWidget* w = widgetForKey(keys_.value(line));
    if (!w)
        return false;
    const QList<QWidget*> stops = tabStops(w);
    if (stops.isEmpty())
        return false;
    QWidget* target = first ? stops.first() : stops.last();
    target->setFocus(first ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    ensureVisibleInAncestors(target);
    return true;
}

bool RecyclingList::focusOutside(bool next)
{
    // The widgets before and after the list in the window's order; ours are skipped wherever
    // they sit in the chain.
    for (QWidget* w = next ? nextInFocusChain() : previousInFocusChain(); w && w != this;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
        if (isAncestorOf(w) || !(w->focusPolicy() & Qt::TabFocus) || !canTakeTabFocus(w) || w->focusProxy())
            continue;
        w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        ensureVisibleInAncestors(w);
        return true;
    }
    return false;
}

bool RecyclingList::focusNextPrevChild(bool next)
{
    QWidget* focus = QApplication::focusWidget();
    QWidget* holder = lineWidgetContaining(focus);
    if (!holder)
        return focusOutside(next);
    const QList<QWidget*> stops = tabStops(holder);
    const qsizetype at = stops.indexOf(focus);
    if (next && at >= 0 && at + 1 < stops.size()) {
        stops[at + 1]->setFocus(Qt::TabFocusReason);
        return true;
    }
    if (!next && at > 0) {
        stops[at - 1]->setFocus(Qt::BacktabFocusReason);
        return true;
    }
    for (int line = lineOf(holder) + (next ? 1 : -1); line >= 0 && line < keys_.size(); line += next ? 1 : -1)
        if (focusLine(line, next))
            return true;
    return focusOutside(next);
}

void RecyclingList::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    const bool forward = event->reason() != Qt::BacktabFocusReason;
    if (event->reason() != Qt::TabFocusReason && event->reason() != Qt::BacktabFocusReason)
        return;
    const int line = forward ? firstLineInView() : lastLineInView();
    if (line < 0 || !focusLine(line, forward))
        focusOutside(forward);
}

}  // namespace tw
