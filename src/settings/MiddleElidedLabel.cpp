#include "settings/MiddleElidedLabel.h"

namespace tw {

MiddleElidedLabel::MiddleElidedLabel(QWidget* parent) : QLabel(parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // It shows data (file and app names): never read as markup.
    setTextFormat(Qt::PlainText);
}

void MiddleElidedLabel::setFullText(const QString& text)
{
    fullText_ = text;
    elide();
}

QSize MiddleElidedLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

void MiddleElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void MiddleElidedLabel::elide()
{
    // Before the first layout the width is unknown: show the whole text.
    const int width = contentsRect().width();
    const QString shown =
        width > 0 && isVisible() ? fontMetrics().elidedText(fullText_, Qt::ElideMiddle, width) : fullText_;
    if (shown != text())
        setText(shown);
}

}  // namespace tw
