#include "switcher/SwitcherWindowController.h"

#include <QPainter>
#include <QWidget>
#include <cmath>

#include "app/SwitcherActivity.h"
#include "platform/common/Formatting.h"
#include "platform/common/Logging.h"
#include "switcher/AppDiscoveryStore.h"
#include "switcher/AppIconStore.h"
#include "switcher/ShortcutStore.h"
#include "switcher/SwitcherKeyRouter.h"
#include "switcher/SwitcherPanel.h"
#include "switcher/SwitcherRowViews.h"
#include "switcher/SwitcherView.h"

namespace tw {

namespace {

// Rows whose icons the warm-up decodes: about what the first showing displays.
constexpr qsizetype kWarmIcons = 12;

const Logger& switcherLog()
{
    return Logger::get(QStringLiteral("switcher"));
}

}  // namespace

SwitcherWindowController::SwitcherWindowController(Platform& platform, QObject* parent)
    : QObject(parent), platform_(platform)
{
}

// An installed monitor stays; its callback finds no controller and passes every key on.
SwitcherWindowController::~SwitcherWindowController() = default;

SwitcherView* SwitcherWindowController::hosting() const
{
    return hosting_.data();
}

void SwitcherWindowController::setStore(ShortcutStore* store)
{
    store_ = store;
    if (!store_)
        return;
    // The first showing after start-up costs no more than the later ones: once the first scan
    // is in, the panel's window is made and a view painted once, hidden.
    AppDiscoveryStore& discovery = AppDiscoveryStore::shared(platform_);
    if (!discovery.apps().isEmpty()) {
        platform_.dispatch().async([self = QPointer<SwitcherWindowController>(this)] {
            if (self)
                self->warmUp();
        });
    } else {
        warmUpConnection_ = connect(&discovery, &AppDiscoveryStore::appsChanged, this, [this] { warmUp(); });
    }
}

void SwitcherWindowController::warmUp()
{
    disconnect(warmUpConnection_);
    if (warmedUp_ || !store_)
        return;
    warmedUp_ = true;
    if (!window_)
        createPanel();
    AppDiscoveryStore& discovery = AppDiscoveryStore::shared(platform_);
    // The icons of the first rows are decoded now (which also loads the image plugins).
    AppIconStore& icons = AppIconStore::shared(platform_);
    const QList<DiscoveredApp> apps = discovery.apps();
    for (qsizetype i = 0; i < std::min<qsizetype>(apps.size(), kWarmIcons); ++i)
        icons.icon(QStringLiteral("disc:") + apps[i].id, apps[i].url);
    auto view = std::make_unique<SwitcherView>(
        platform_, *store_, discovery, std::make_shared<SwitcherKeyRouter>(), [] {}, SwitcherView::State{});
    view->resize(SwitcherMetrics::panelWidth, SwitcherMetrics::panelHeight);
    (void)view->grab();
    // Every kind of row: the view shows installed applications and the settings row; a custom
    // shortcut's key label is drawn here, as its row would.
    QImage scratch(SwitcherMetrics::panelWidth, 64, QImage::Format_ARGB32_Premultiplied);
    scratch.fill(Qt::transparent);
    QPainter painter(&scratch);
    SwitcherPaintCache metrics;
    SymbolCache symbols;
    SwitcherRowPainting::paintKeySequence(painter, QRectF(0, 0, 120, 28), QStringLiteral("A \u2192 B"), false, symbols,
                                          1, metrics);
    SwitcherRowPainting::paintKeyCap(painter, QRectF(130, 0, 28, 28), QStringLiteral("A"), true, false, metrics);
}

void SwitcherWindowController::createPanel()
{
    window_ = platform_.panels().createPanel(
        switcherPanelConfig(SwitcherMetrics::panelWidth, SwitcherMetrics::panelHeight, /*darkAppearance=*/true));
    Panel* panel = window_.get();
    QPointer<SwitcherWindowController> weak(this);
    panel->onEscape = [weak] {
        if (weak)
            weak->close();
    };
    panel->onUnhandledKey = [](const KeyEvent& event) {
        switcherLog().error(QStringLiteral("panel: unhandled keyDown '%1' fell through to panel (this is the beep)")
                                .arg(loggedKeyText(event)));
        return false;
    };
    connect(panel, &Panel::becameKey, this, [] { switcherLog().info(QStringLiteral("panel: became key window")); });
    connect(panel, &Panel::resignedKey, this, [] { switcherLog().info(QStringLiteral("panel: resigned key window")); });
}

void SwitcherWindowController::show()
{
    if (!store_)
        return;
    Dispatch& dispatch = platform_.dispatch();
    const double start = dispatch.monotonicNow();
    auto elapsed = [&] { return QString::number(qint64(std::trunc((dispatch.monotonicNow() - start) * 1000))); };

    switcherLog().info(QStringLiteral("show: begin (axTrusted=%1)")
                           .arg(Format::boolean(platform_.permissions().isAccessibilityTrusted(false))));

    AppDiscoveryStore& discovery = AppDiscoveryStore::shared(platform_);
    store_->migrateLegacyDiscoveredBindings(discovery.apps());
    switcherLog().info(QStringLiteral("show: migration done (+%1 ms)").arg(elapsed()));

    router_ = std::make_shared<SwitcherKeyRouter>();

    if (!keyMonitor_) {
        QPointer<SwitcherWindowController> weak(this);
        keyMonitor_ =
            platform_.eventMonitors().addLocalKeyDownMonitor([weak](const KeyEvent& event) -> std::optional<KeyEvent> {
                if (!weak)
                    return event;
                // Held for the call: the handler may close the switcher, which drops the router.
                const std::shared_ptr<SwitcherKeyRouter> router = weak->router_;
                if (!router)
                    return event;
                return router->route(event);
            });
    }
    switcherLog().info(QStringLiteral("show: monitor ready (+%1 ms)").arg(elapsed()));

    QPointer<SwitcherWindowController> weak(this);
    SwitcherView::State state;
    state.sessionId = QUuid::createUuid();
    auto view = std::make_unique<SwitcherView>(
        platform_, *store_, discovery, router_,
        [weak] {
            if (weak)
                weak->close();
        },
        state);
    switcherLog().info(QStringLiteral("show: view struct made (+%1 ms)").arg(elapsed()));

    hosting_ = view.get();
    switcherLog().info(QStringLiteral("show: hosting view built (+%1 ms)").arg(elapsed()));

    if (!window_)
        createPanel();
    // Replacing the content ends the previous view's showing.
    QPointer<QWidget> previous = window_->content();
    window_->setContent(view.release());
    if (previous && previous != window_->content()) {
        previous->hide();
        previous->deleteLater();
    }
    switcherLog().info(QStringLiteral("show: window content set (+%1 ms)").arg(elapsed()));

    if (!orderFrontCentred(*window_, platform_.screens()))
        return;
    if (hosting_)
        hosting_->scheduleAppear();

    const RunningAppPtr frontmost = platform_.workspace().frontmostApplication();
    const QString frontName =
        frontmost && frontmost->localizedName() ? *frontmost->localizedName() : QStringLiteral("?");
    switcherLog().info(QStringLiteral("show: ordered front (+%1 ms total, frontmost=%2, isKey=%3, shortcuts=%4)")
                           .arg(elapsed(), frontName, Format::boolean(window_->isKeyWindow()),
                                QString::number(store_->shortcuts().size())));
}

void SwitcherWindowController::close()
{
    switcherLog().info(QStringLiteral("close: removing monitor, hiding panel"));
    if (keyMonitor_) {
        platform_.eventMonitors().removeMonitor(keyMonitor_);
        keyMonitor_.reset();
    }
    router_.reset();
    if (window_)
        window_->orderOut();
    if (hosting_)
        hosting_->leaveScreen();
    SwitcherActivity::shared(platform_).clear();
}

}  // namespace tw
