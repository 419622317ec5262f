#include "LaunchOverlayController.h"

#include <cmath>

#include "LaunchOverlayView.h"
#include "platform/common/Drawing.h"

namespace tw {

namespace {
const QColor opaqueCardColor(24, 24, 26);

// Both panels are borderless, click-through overlays that never take the keyboard (the defaults),
// shown on every workspace.
PanelConfig overlayPanel(int level)
{
    PanelConfig config;
    config.level = level;
    config.collectionBehavior = CollectionBehavior::CanJoinAllSpaces;
    return config;
}
}  // namespace

LaunchOverlayController::LaunchOverlayController(Platform& platform, QObject* parent)
    : QObject(parent), platform_(platform)
{
}

LaunchOverlayController::~LaunchOverlayController()
{
    removeMonitors();
}

double LaunchOverlayController::cardWidthFor(const QString& message)
{
    const QFont font =
        Style::systemFont(Style::pixelSize(TextStyle::Headline), QFont::DemiBold, FontDesign::Monospaced);
    const double width = std::ceil(Style::textWidth(message, font)) + cardTextPadding;
    return std::min(std::max(width, minCardWidth), maxCardWidth);
}

void LaunchOverlayController::createDimWindow()
{
    PanelConfig config = overlayPanel(dimLevel);
    QColor dim(Qt::black);
    dim.setAlphaF(0.5);
    config.backgroundColor = dim;
    dimWindow_ = platform_.panels().createPanel(config);
}

void LaunchOverlayController::createCard()
{
    PanelConfig config = overlayPanel(cardLevel);
    config.frame = {0, 0, minCardWidth, cardHeight};
    config.hasShadow = true;
    config.darkAppearance = true;
    window_ = platform_.panels().createPanel(config);
    auto* view = new LaunchOverlayView(platform_, &model_);
    hosting_ = view;
    window_->setContent(view);
}

void LaunchOverlayController::show(const QString& message, std::optional<QImage> icon)
{
    model_.setMessage(message);
    model_.setIcon(std::move(icon));
    model_.setCardWidth(cardWidthFor(message));

    // The dimming panel needs translucency; without a compositing manager it would paint the
    // screen black, so then the card shows alone and opaque.
    const bool translucent = platform_.panels().compositorPresent();
    if (translucent && !dimWindow_)
        createDimWindow();
    if (!window_)
        createCard();
    window_->setOpaque(!translucent);
    window_->setBackgroundColor(translucent ? QColor(Qt::transparent) : opaqueCardColor);
    if (hosting_)
        hosting_->setOpaqueCard(!translucent);

    isFadingOut_ = false;
    window_->setAlpha(1);
    if (dimWindow_)
        dimWindow_->setAlpha(1);

    if (const std::optional<Screen> screen = platform_.screens().mainScreen()) {
        if (dimWindow_) {
            if (translucent) {
                dimWindow_->setFrame(screen->frame);
                dimWindow_->orderFront();
            } else {
                dimWindow_->orderOut();
            }
        }
        const double width = model_.cardWidth();
        const double height = window_->frame().height;
        const Rect visible = screen->visibleFrame;
        window_->setFrame({visible.midX() - width / 2, visible.midY() - height / 2, width, height});
        window_->orderFront();
    }
    installMonitors();
}

void LaunchOverlayController::hide()
{
    removeMonitors();
    if (isFadingOut_ || !window_ || !window_->isVisible())
        return;
    isFadingOut_ = true;
    QList<Panel*> panels{window_.get()};
    if (dimWindow_)
        panels.append(dimWindow_.get());
    QPointer<LaunchOverlayController> self(this);
    platform_.panels().animateAlpha(panels, 0, fadeDuration, [self] {
        if (!self)
            return;
        // A show during the fade cleared the flag: the panels stay. A backend may let the
        // interrupted fade run on to 0, so full opacity is set again here.
        if (!self->isFadingOut_) {
            self->window_->setAlpha(1);
            if (self->dimWindow_)
                self->dimWindow_->setAlpha(1);
            return;
        }
        self->isFadingOut_ = false;
        self->window_->orderOut();
        if (self->dimWindow_)
            self->dimWindow_->orderOut();
        self->window_->setAlpha(1);
        if (self->dimWindow_)
            self->dimWindow_->setAlpha(1);
    });
}

void LaunchOverlayController::installMonitors()
{
    QPointer<LaunchOverlayController> self(this);
    EventMonitors& monitors = platform_.eventMonitors();
    if (!localMonitor_) {
        localMonitor_ = monitors.addLocalKeyDownMonitor([self](const KeyEvent& event) -> std::optional<KeyEvent> {
            if (event.keyCode != VirtualKey::Escape)
                return event;
            if (self)
                self->hide();
            return std::nullopt;
        });
    }
    if (!globalMonitor_) {
        globalMonitor_ = monitors.addGlobalKeyDownMonitor([self](const KeyEvent& event) {
            if (event.keyCode == VirtualKey::Escape && self)
                self->hide();
        });
    }
}

void LaunchOverlayController::removeMonitors()
{
    EventMonitors& monitors = platform_.eventMonitors();
    if (localMonitor_) {
        monitors.removeMonitor(localMonitor_);
        localMonitor_.reset();
    }
    if (globalMonitor_) {
        monitors.removeMonitor(globalMonitor_);
        globalMonitor_.reset();
    }
}

}  // namespace tw
