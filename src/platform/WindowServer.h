#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "Geometry.h"

namespace tw {

namespace WindowKey {
inline constexpr const char* Number = "kCGWindowNumber";
inline constexpr const char* OwnerPID = "kCGWindowOwnerPID";
inline constexpr const char* OwnerName = "kCGWindowOwnerName";
inline constexpr const char* Name = "kCGWindowName";
inline constexpr const char* Bounds = "kCGWindowBounds";  // map with X, Y, Width, Height
inline constexpr const char* Layer = "kCGWindowLayer";
inline constexpr const char* IsOnscreen = "kCGWindowIsOnscreen";
inline constexpr const char* Alpha = "kCGWindowAlpha";
// Our own key: true for a window maximized both ways and not full screen, so the full-screen heuristics
// pass over it (a maximized window on a monitor without a panel fills that monitor).
inline constexpr const char* IsMaximized = "twWindowIsMaximized";
}  // namespace WindowKey

// One entry of the window list. Each key reads as absent when missing or of another type.
class WindowDict {
public:
    WindowDict() = default;
    explicit WindowDict(QVariantMap values);

    std::optional<qint64> integer(const char* key) const;  // integral numbers only
    std::optional<double> number(const char* key) const;   // any number
    std::optional<QString> string(const char* key) const;
    std::optional<bool> boolean(const char* key) const;

    std::optional<quint32> number32() const;  // kCGWindowNumber as unsigned 32 bits
    std::optional<qint32> ownerPID() const;   // as signed 32 bits
    std::optional<qint64> layer() const;
    std::optional<bool> isOnscreen() const { return boolean(WindowKey::IsOnscreen); }
    // Each of X, Y, Width, Height; all four present for full bounds.
    std::optional<double> boundsValue(const char* which) const;
    std::optional<Rect> bounds() const;  // window coordinates; only when all four are present

    const QVariantMap& values() const { return values_; }
    // What is changed through it is read from the map from then on.
    QVariantMap& values()
    {
        read_ = false;
        return values_;
    }

private:
    // The keys the window-list queries test on every window, read from the map once: one list is
    // searched many times over. Never written after construction, so a list is safe to read from
    // any thread.
    struct Facts {
        std::optional<qint64> number, ownerPID, layer;
        std::optional<bool> onscreen, maximized;
        std::optional<Rect> bounds;
    };
    static Facts read(const QVariantMap& values);

    QVariantMap values_;
    Facts facts_;
    bool read_ = false;
};

using WindowList = QList<WindowDict>;

namespace WindowListOption {
constexpr unsigned OnScreenOnly = 1;
constexpr unsigned ExcludeDesktopElements = 16;
}  // namespace WindowListOption

enum class WindowLevelKey { Normal, Floating, Dock, MainMenu, Status, PopUpMenu, ScreenSaver };

class WindowServer {
public:
    virtual ~WindowServer() = default;
    // Front to back. Absent when no list can be had.
    virtual std::optional<WindowList> windowList(unsigned options) const = 0;
    static int windowLevel(WindowLevelKey key);
};

inline int WindowServer::windowLevel(WindowLevelKey key)
{
    switch (key) {
        case WindowLevelKey::Normal:
            return 0;
        case WindowLevelKey::Floating:
            return 3;
        case WindowLevelKey::Dock:
            return 20;
        case WindowLevelKey::MainMenu:
            return 24;
        case WindowLevelKey::Status:
            return 25;
        case WindowLevelKey::PopUpMenu:
            return 101;
        case WindowLevelKey::ScreenSaver:
            return 1000;
    }
    return 0;
}

}  // namespace tw
