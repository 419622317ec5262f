#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace tw {

// The menu-bar icon, stored as its text.
enum class MenuBarIconStyle { Windows, Line };

namespace MenuBarIconStyles {
inline QList<MenuBarIconStyle> allCases()
{
    return {MenuBarIconStyle::Windows, MenuBarIconStyle::Line};
}
inline QString storedText(MenuBarIconStyle style)
{
    return style == MenuBarIconStyle::Line ? QStringLiteral("line") : QStringLiteral("windows");
}
// Exact texts only: "Line" gives nothing.
inline std::optional<MenuBarIconStyle> fromStoredText(const QString& text)
{
    if (text == QLatin1String("windows"))
        return MenuBarIconStyle::Windows;
    if (text == QLatin1String("line"))
        return MenuBarIconStyle::Line;
    return std::nullopt;
}
}  // namespace MenuBarIconStyles

}  // namespace tw
