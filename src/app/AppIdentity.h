#pragma once

#include <QString>
#include <optional>

#include "platform/Platform.h"

namespace tw {

// Bundle identifiers compare under canonical equivalence; two absent ones are equal.
inline bool sameBundleIdentifier(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (!a || !b)
        return !a && !b;
    return a->normalized(QString::NormalizationForm_C) == b->normalized(QString::NormalizationForm_C);
}

// Whether the application carries this program's bundle identifier.
inline bool isThisProgram(Platform& p, const RunningAppPtr& app)
{
    const QString own = p.application().bundleIdentifier();
    return sameBundleIdentifier(app->bundleIdentifier(), own.isEmpty() ? std::nullopt : std::optional<QString>(own));
}

}  // namespace tw
