#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "Geometry.h"

namespace tw {

// The original platform's accessibility error codes; logs keep the numbers.
enum class AXError : int {
    Success = 0,
    Failure = -25200,
    IllegalArgument = -25201,
    InvalidUIElement = -25202,
    InvalidUIElementObserver = -25203,
    CannotComplete = -25204,
    AttributeUnsupported = -25205,
    ActionUnsupported = -25206,
    NotificationUnsupported = -25207,
    NotImplemented = -25208,
    NotificationAlreadyRegistered = -25209,
    NotificationNotRegistered = -25210,
    APIDisabled = -25211,
    NoValue = -25212,
    ParameterizedAttributeUnsupported = -25213,
    NotEnoughPrecision = -25214,
};

namespace AX {
inline constexpr const char* FocusedWindow = "AXFocusedWindow";
inline constexpr const char* Windows = "AXWindows";
inline constexpr const char* Children = "AXChildren";
inline constexpr const char* Role = "AXRole";
inline constexpr const char* Subrole = "AXSubrole";
inline constexpr const char* Minimized = "AXMinimized";
inline constexpr const char* Title = "AXTitle";
inline constexpr const char* TitleUIElement = "AXTitleUIElement";
inline constexpr const char* Value = "AXValue";
inline constexpr const char* Document = "AXDocument";
inline constexpr const char* Filename = "AXFilename";
inline constexpr const char* Position = "AXPosition";
inline constexpr const char* Size = "AXSize";
inline constexpr const char* Main = "AXMain";
inline constexpr const char* Focused = "AXFocused";
inline constexpr const char* FullScreen = "AXFullScreen";
inline constexpr const char* EnhancedUserInterface = "AXEnhancedUserInterface";
inline constexpr const char* RaiseAction = "AXRaise";
// notifications
inline constexpr const char* FocusedWindowChangedNotification = "AXFocusedWindowChanged";
inline constexpr const char* WindowCreatedNotification = "AXWindowCreated";
inline constexpr const char* WindowMovedNotification = "AXWindowMoved";
inline constexpr const char* WindowResizedNotification = "AXWindowResized";
inline constexpr const char* MainWindowChangedNotification = "AXMainWindowChanged";
// roles
inline constexpr const char* ApplicationRole = "AXApplication";
inline constexpr const char* WindowRole = "AXWindow";
inline constexpr const char* SheetRole = "AXSheet";
inline constexpr const char* StandardWindowSubrole = "AXStandardWindow";
inline constexpr const char* DialogSubrole = "AXDialog";
inline constexpr const char* SystemDialogSubrole = "AXSystemDialog";
inline constexpr const char* FloatingWindowSubrole = "AXFloatingWindow";
}  // namespace AX

// An element: an application (window == 0) or one of its windows. Cheap to copy.
struct AXElement {
    qint64 pid = 0;
    quint64 window = 0;  // backend's window id (the client window on X11)
    bool isApplication() const { return window == 0; }
    // Identity for logs and maps.
    qint64 identity() const { return window ? qint64(window) : -pid; }
    friend bool operator==(const AXElement&, const AXElement&) = default;
};

using AXValue = std::variant<std::monostate, bool, double, QString, Point, Size, AXElement, QList<AXElement>>;

struct AXResult {
    AXError error = AXError::Success;
    AXValue value;
    bool ok() const { return error == AXError::Success; }
    template <class T>
    std::optional<T> as() const
    {
        if (!ok())
            return std::nullopt;
        if (const T* v = std::get_if<T>(&value))
            return *v;
        return std::nullopt;
    }
};

// Delivers notifications on the main run loop while its source is enabled.
class AXObserver {
public:
    using Callback = std::function<void(const AXElement& element, const QString& notification, void* refcon)>;
    virtual ~AXObserver() = default;
    virtual AXError addNotification(const AXElement& element, const QString& notification, void* refcon) = 0;
    virtual AXError removeNotification(const AXElement& element, const QString& notification) = 0;
    virtual void setRunLoopSourceEnabled(bool enabled) = 0;
};

class Accessibility {
public:
    virtual ~Accessibility() = default;
    // With prompt the system's prompt appears when not trusted.
    virtual bool isProcessTrusted(bool prompt) = 0;
    AXElement applicationElement(qint64 pid) const { return AXElement{pid, 0}; }

    virtual AXResult copyAttribute(const AXElement& element, const QString& attribute) = 0;
    virtual AXError setAttribute(const AXElement& element, const QString& attribute, const AXValue& value) = 0;
    virtual AXError performAction(const AXElement& element, const QString& action) = 0;
    virtual std::pair<AXError, QStringList> attributeNames(const AXElement& element) = 0;

    virtual std::pair<AXError, std::unique_ptr<AXObserver>> createObserver(qint64 pid,
                                                                           AXObserver::Callback callback) = 0;
};

}  // namespace tw
