#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

#include "LaunchOverlayModel.h"
#include "LaunchOverlayView.h"
#include "platform/Platform.h"

namespace tw {

// The overlay shown while an application or a script starts: a click-through panel that dims the
// main screen and, above it, a card with the item's icon, a spinner and one line of text. One
// instance for the process; both panels are made on first show and reused. Escape, here or in
// any other application, hides it.
class LaunchOverlayController : public QObject {
    Q_OBJECT
public:
    static constexpr int dimLevel = 25;
    static constexpr int cardLevel = dimLevel + 1;
    static constexpr double cardHeight = 200;
    static constexpr double minCardWidth = 280;
    static constexpr double maxCardWidth = 600;
    static constexpr double cardTextPadding = 56;
    static constexpr double fadeDuration = 0.35;

    static LaunchOverlayController& shared(Platform& p)
    {
        return p.shared().get<LaunchOverlayController>([&] { return std::make_unique<LaunchOverlayController>(p); });
    }

    explicit LaunchOverlayController(Platform& platform, QObject* parent = nullptr);
    ~LaunchOverlayController() override;

    void show(const QString& message, std::optional<QImage> icon);
    void hide();

    // The card's width for a message: its measured width plus padding, kept within the bounds.
    static double cardWidthFor(const QString& message);

    // The card (null until the first show), the dimming panel (null until a show with a
    // compositing manager) and the card's view.
    Panel* window() const { return window_.get(); }
    Panel* dimWindow() const { return dimWindow_.get(); }
    LaunchOverlayView* hosting() const { return hosting_; }
    LaunchOverlayModel& model() { return model_; }
    bool hasLocalMonitor() const { return localMonitor_ != nullptr; }
    bool hasGlobalMonitor() const { return globalMonitor_ != nullptr; }
    bool isFadingOut() const { return isFadingOut_; }

private:
    void installMonitors();
    void removeMonitors();
    void createDimWindow();
    void createCard();

    Platform& platform_;
    std::unique_ptr<Panel> window_;
    std::unique_ptr<Panel> dimWindow_;
    QPointer<LaunchOverlayView> hosting_;
    LaunchOverlayModel model_;
    MonitorTokenPtr localMonitor_;
    MonitorTokenPtr globalMonitor_;
    bool isFadingOut_ = false;
};

}  // namespace tw
