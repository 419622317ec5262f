#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QMargins>
#include <QStringList>
#include <functional>

namespace tw {

// A scrolling list of equally tall lines that keeps widgets only for the lines in view and hands
// them out again as the view scrolls. Every line has a key: a line that stays in view keeps its
// widget when the lines change, and so does the line holding the keyboard focus, in view or not,
// so a field being typed in keeps its focus and text.
//
// Tab and Shift+Tab move through the lines in their order (Qt's focus chain would follow the
// order the widgets were made in), scrolling the next line into view.
class RecyclingList : public QAbstractScrollArea {
    Q_OBJECT
public:
    struct Config {
        int lineHeight = 24;
        int spacing = 0;
        QMargins margins;
        // Makes a widget for a line (parented to the viewport).
        std::function<QWidget*(QWidget* parent)> make;
        // Shows line `line` in `widget`: called for every line in view whenever the lines change
        // or scroll, with the widget the line already had when it had one.
        std::function<void(QWidget* widget, int line)> bind;
    };

    // `height`: the list's fixed height.
    RecyclingList(int height, Config config, QWidget* parent = nullptr);

    // The lines, by key; rebinds the lines in view.
    void setKeys(const QStringList& keys);
    int lineCount() const { return int(keys_.size()); }
    int pitch() const { return config_.lineHeight + config_.spacing; }

    // The widget of the line with that key when it has one (in view, or holding the focus).
    QWidget* widgetForKey(const QString& key) const { return bound_.value(key); }
    // The line a widget shows, or -1.
    int lineOf(const QWidget* widget) const;
    // The widgets with a line, in line order.
    QList<QWidget*> boundWidgets() const;
    // Every line widget made so far, bound or idle.
    int widgetCount() const { return int(bound_.size() + idle_.size()); }
    // The first and last line at least partly in view; -1 when there is none.
    int firstLineInView() const;
    int lastLineInView() const;
    // Scrolls as little as needed to show the whole line.
    void ensureLineVisible(int line);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    int viewportHeight() const;
    int lineTop(int line) const;
    void updateScrollBar();
    void layoutLines();
    QWidget* takeIdleWidget();
    QWidget* lineWidgetContaining(const QWidget* w) const;
    QList<QWidget*> tabStops(QWidget* lineWidget) const;
    bool focusLine(int line, bool first);
    bool focusOutside(bool next);

    int height_;
    Config config_;
    QStringList keys_;
    QHash<QString, int> lineOfKey_;
    QHash<QString, QWidget*> bound_;
    QHash<const QWidget*, QString> keyOfWidget_;
    QList<QWidget*> idle_;
    bool laying_ = false;
};

}  // namespace tw
