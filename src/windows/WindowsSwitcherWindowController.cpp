#include "windows/WindowsSwitcherWindowController.h"

#include "platform/Platform.h"
#include "platform/common/Logging.h"
#include "switcher/SwitcherPanel.h"
#include "windows/WindowDataProvider.h"
#include "windows/WindowsSwitcherView.h"

namespace tw {

namespace {

const Logger& windowsLog()
{
    return Logger::get(QStringLiteral("windows"));
}

}  // namespace

WindowsSwitcherWindowController::WindowsSwitcherWindowController(Platform& platform, QObject* parent)
    : QObject(parent), platform_(platform)
{
    // The panel's window is made and painted once, hidden, at start-up, so that the first
    // showing costs no more than any other.
    platform_.dispatch().async([self = QPointer<WindowsSwitcherWindowController>(this)] {
        if (!self || self->window_)
            return;
        self->createPanel();
        auto provider = std::make_shared<WindowDataProvider>(self->platform_, 0, QString());
        WindowsSwitcherView warmup(self->platform_, provider, nullptr, [] {});
        (void)warmup.grab();
    });
}

WindowsSwitcherWindowController::~WindowsSwitcherWindowController() = default;

WindowsSwitcherView* WindowsSwitcherWindowController::hosting() const
{
    return hosting_.data();
}

void WindowsSwitcherWindowController::createPanel()
{
    window_ = platform_.panels().createPanel(
        switcherPanelConfig(WindowsSwitcherView::width, WindowsSwitcherView::height, /*darkAppearance=*/false));
    QPointer<WindowsSwitcherWindowController> weak(this);
    window_->onEscape = [weak] {
        if (weak)
            weak->close();
    };
}

void WindowsSwitcherWindowController::show(int32_t pid, const QString& appName)
{
    const Logger& log = windowsLog();
    log.debug(QStringLiteral("[WindowsSwitcherController] show() called with pid:%1 name:%2")
                  .arg(pid)
                  .arg(log.priv(appName)));

    auto provider = std::make_shared<WindowDataProvider>(platform_, pid, appName);
    provider->refresh();

    QPointer<WindowsSwitcherWindowController> weak(this);
    auto* view = new WindowsSwitcherView(platform_, provider, platform_.workspace().runningApplication(pid), [weak] {
        if (weak)
            weak->close();
    });

    if (!window_)
        createPanel();
    // Replacing the content ends the previous showing.
    QPointer<WindowsSwitcherView> previous = hosting_;
    hosting_ = view;
    window_->setContent(view);
    if (previous && previous != view) {
        previous->handleDisappear();
        previous->hide();
        previous->deleteLater();
    }

    if (!orderFrontCentred(*window_, platform_.screens()))
        return;
    // In the same turn: keys typed right after the hotkey wait behind the show and find the
    // monitor installed.
    view->handleAppear();
}

void WindowsSwitcherWindowController::close()
{
    if (window_)
        window_->orderOut();
    if (hosting_)
        hosting_->handleDisappear();
}

}  // namespace tw
