#include "focusdim/MenuBarDimmer.h"

#include "app/SettingsStore.h"
#include "focusdim/MenuBarHeight.h"
#include "focusdim/OverlayBackgroundView.h"
#include "platform/Platform.h"
#include "platform/common/Logging.h"

namespace tw {

namespace {
QColor stripColor(double opacity)
{
    return QColor::fromRgbF(0, 0, 0, float(OverlayBackgroundView::drawnAlpha(opacity)));
}
}  // namespace

MenuBarDimmer& MenuBarDimmer::shared(Platform& p)
{
    return p.shared().get<MenuBarDimmer>([&] { return std::make_unique<MenuBarDimmer>(p); });
}

MenuBarDimmer::MenuBarDimmer(Platform& platform, QObject* parent) : QObject(parent), platform_(platform)
{
    screenObserver_ =
        connect(&platform_.screens(), &Screens::screenParametersChanged, this, [this] { applyFromSettings(); });
    activationObserver_ =
        connect(&platform_.workspace(), &Workspace::didActivateApplication, this, [this] { reassert(); });
    // Translucent strips show only with a compositing manager: follow it coming and going.
    compositorObserver_ = connect(&platform_.panels(), &Panels::compositorChanged, this, [this] {
        loggedNoCompositor_ = false;
        applyFromSettings();
    });
}

MenuBarDimmer::~MenuBarDimmer()
{
    disconnect(screenObserver_);
    disconnect(activationObserver_);
    disconnect(compositorObserver_);
    removeAll();
}

void MenuBarDimmer::applyFromSettings()
{
    SettingsStore& settings = SettingsStore::shared(platform_);
    if (settings.dimMenuBarEnabled())
        apply(settings.dimMenuBarOpacity());
    else
        removeAll();
}

QList<Rect> MenuBarDimmer::desiredRects() const
{
    QList<Rect> out;
    const QList<Screen> screens = platform_.screens().screens();
    const auto list = platform_.windowServer().windowList(WindowListOption::OnScreenOnly);
    for (const Screen& s : screens) {
        const double h = menuBarHeight(s, screens, list);
        if (h > 0)
            out.append(Rect{s.frame.minX(), s.frame.maxY() - h, s.frame.width, h});
    }
    return out;
}

bool MenuBarDimmer::framesMatch(const QList<Rect>& desired) const
{
    if (qsizetype(windows_.size()) != desired.size())
        return false;
    for (size_t i = 0; i < windows_.size(); ++i)
        if (!(windows_[i]->frame() == desired[qsizetype(i)]))
            return false;
    return true;
}

void MenuBarDimmer::apply(double opacity)
{
    if (!platform_.panels().compositorPresent()) {
        if (!loggedNoCompositor_) {
            Logger::get(QStringLiteral("focusdim"))
                .info(QStringLiteral("menu-bar strips need a compositing manager; none shown"));
            loggedNoCompositor_ = true;
        }
        removeAll();
        return;
    }
    const QList<Rect> desired = desiredRects();
    if (!windows_.empty() && framesMatch(desired)) {
        const QColor colour = stripColor(opacity);
        for (auto& panel : windows_) {
            panel->setBackgroundColor(colour);
            if (!panel->isVisible())
                panel->orderFrontRegardless();
        }
        return;
    }
    removeAll();
    for (const Rect& rect : desired) {
        PanelConfig config;
        config.frame = rect;
        config.style = PanelStyle::Borderless;
        config.role = PanelRole::Overlay;
        config.opaque = false;
        config.backgroundColor = stripColor(opacity);
        config.level = WindowServer::windowLevel(WindowLevelKey::Status) + 1;
        config.collectionBehavior = CollectionBehavior::CanJoinAllSpaces;
        config.ignoresMouseEvents = true;
        config.hidesOnDeactivate = false;
        config.hasShadow = false;
        auto panel = platform_.panels().createPanel(config);
        panel->orderFrontRegardless();
        windows_.push_back(std::move(panel));
    }
}

void MenuBarDimmer::removeAll()
{
    for (auto& panel : windows_)
        panel->orderOut();
    windows_.clear();
}

void MenuBarDimmer::reassert()
{
    if (!SettingsStore::shared(platform_).dimMenuBarEnabled())
        return;
    if (!framesMatch(desiredRects()) || windows_.empty()) {
        applyFromSettings();
        return;
    }
    for (auto& panel : windows_)
        panel->orderFrontRegardless();
}

}  // namespace tw
