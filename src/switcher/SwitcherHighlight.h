#pragma once

#include <QEvent>
#include <QFocusEvent>
#include <QtGlobal>
#include <algorithm>
#include <optional>

namespace tw {

// The highlight of a switcher's list after Up (`step` -1) or Down (+1) in a list of `count` rows,
// not empty: with nothing highlighted either key highlights the first row; it stops at the ends.
inline int movedHighlight(std::optional<int> highlight, int step, int count)
{
    if (step < 0)
        return std::max(highlight.value_or(0) - 1, 0);
    return std::min(highlight.value_or(-1) + 1, count - 1);
}

// The row Return opens: the highlighted one while the highlight lies within the `count` rows.
inline std::optional<int> highlightedRow(std::optional<int> highlight, qsizetype count)
{
    if (highlight && *highlight >= 0 && *highlight < count)
        return highlight;
    return std::nullopt;
}

// Whether a switcher's filter field has the keyboard after `event` on it: it follows the field's
// real focus both ways (a click in it gives it the keyboard), except that the panel losing the
// keyboard keeps the field's focus for when it comes back. Nothing for other events.
inline std::optional<bool> searchFocusAfter(const QEvent& event)
{
    if (event.type() == QEvent::FocusIn)
        return true;
    if (event.type() == QEvent::FocusOut) {
        const auto reason = static_cast<const QFocusEvent&>(event).reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            return false;
    }
    return std::nullopt;
}

}  // namespace tw
