#pragma once

#include <QObject>
#include <optional>

#include "app/WindowSizePreset.h"
#include "platform/Accessibility.h"
#include "platform/Geometry.h"
#include "platform/Screens.h"

namespace tw {

class Platform;

// Sizes, snaps and moves the focused window of the target application, through the
// accessibility interface and the screen list. Every action starts from a fresh context.
class WindowResizer : public QObject {
    Q_OBJECT
public:
    static constexpr const char* enhancedUIAttribute = "AXEnhancedUserInterface";

    static WindowResizer& shared(Platform& p);
    explicit WindowResizer(Platform& platform, QObject* parent = nullptr);
    ~WindowResizer() override;

    void apply(const WindowSizePreset& preset);
    void snap(bool right);
    void moveToNextScreen();

    // Between screen coordinates and accessibility coordinates (the same map both ways).
    Rect axRect(const Rect& rect) const;

private:
    struct FocusedWindowContext {
        AXElement axApp;
        AXElement window;
        Rect frame;
        Screen screen;
    };

    std::optional<FocusedWindowContext> focusedWindowContext();
    std::optional<AXElement> focusedWindow(const AXElement& app);
    std::optional<Rect> axFrame(const AXElement& window);
    void setFrame(const AXElement& window, const AXElement& app, const Rect& rect);
    void writePositionAndSize(const AXElement& window, const Rect& rect);
    bool boolAttribute(const AXElement& element);

    Platform& platform_;
};

}  // namespace tw
