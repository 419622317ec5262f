#pragma once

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

}  // namespace tw
