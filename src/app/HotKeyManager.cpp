#include "app/HotKeyManager.h"

#include <QPointer>

#include "app/AppIdentity.h"
#include "app/FocusTracker.h"
#include "app/SettingsStore.h"
#include "platform/Platform.h"
#include "platform/common/Logging.h"

namespace tw {

namespace {

const Logger& log()
{
    return Logger::get(QStringLiteral("hotkeys"));
}

}  // namespace

static_assert(HotKeyManager::signature == fourCharCode("QZHK"));

HotKeyManager::HotKeyManager(Platform& platform, QObject* parent) : QObject(parent), platform_(platform) {}

HotKeyManager::~HotKeyManager()
{
    unregisterAll();
    if (eventHandlerInstalled_)
        platform_.hotKeys().removeHandler();
}

HotKeyAction HotKeyManager::actionForHotKeyID(uint32_t id)
{
    static constexpr uint8_t table[10] = {0, 1, 8, 2, 8, 3, 4, 5, 6, 7};
    if (id >= 1 && id <= 10)
        return HotKeyAction(table[id - 1]);
    return HotKeyAction::None;
}

void HotKeyManager::installEventHandler()
{
    if (eventHandlerInstalled_)
        return;
    QPointer<HotKeyManager> self(this);
    const int status = platform_.hotKeys().installHandler([self, this](HotKeyID hotKeyID) {
        if (!self)
            return;
        const uint32_t id = hotKeyID.id;
        platform_.dispatch().async([self, id] {
            if (self)
                self->handleHotKey(id);
        });
    });
    if (status != HotKeyStatus::NoErr) {
        log().error(QStringLiteral("InstallEventHandler failed: %1").arg(status));
        return;
    }
    eventHandlerInstalled_ = true;
}

void HotKeyManager::unregisterAll()
{
    for (const auto& ref : registeredRefs_)
        platform_.hotKeys().unregisterHotKey(ref);
    registeredRefs_.clear();
    resizePresetIDsByHotKeyID_.clear();
}

void HotKeyManager::registerHotKey(const QString& name, const std::optional<HotKeyConfig>& config,
                                   const std::optional<HotKeyConfig>& fallback, uint32_t id)
{
    const std::optional<HotKeyConfig> chosen = config ? config : fallback;
    if (!chosen)
        return;
    std::shared_ptr<HotKeyRef> ref;
    const int status =
        platform_.hotKeys().registerHotKey(chosen->keyCode, chosen->modifiers, HotKeyID{signature, id}, ref);
    if (status == HotKeyStatus::NoErr && ref) {
        registeredRefs_.push_back(std::move(ref));
        return;
    }
    // One substitution pass: a preset name may itself contain "%2" and the like.
    log().error(
        QStringLiteral("register '%1' failed: %2 (keyCode=%3 modifiers=%4)")
            .arg(name, QString::number(status), QString::number(chosen->keyCode), QString::number(chosen->modifiers)));
    pendingFailures_.append(name);
}

void HotKeyManager::registerAll(const SettingsStore& settings)
{
    unregisterAll();
    installEventHandler();
    pendingFailures_.clear();

    registerHotKey(QStringLiteral("App Switcher"), settings.appSwitcherHotKey(), appSwitcherDefault, 1);
    registerHotKey(QStringLiteral("Window Switcher"), settings.windowsSwitcherHotKey(), windowSwitcherDefault, 2);
    registerHotKey(QStringLiteral("Move to Next Display"), settings.moveToNextScreenHotKey(), std::nullopt, 7);
    registerHotKey(QStringLiteral("Snap Left"), settings.snapLeftHotKey(), snapLeftDefault, 9);
    registerHotKey(QStringLiteral("Snap Right"), settings.snapRightHotKey(), snapRightDefault, 10);

    uint32_t nextID = resizeHotKeyBaseID;
    for (const WindowSizePreset& preset : settings.windowSizePresets()) {
        if (!preset.hotKey)
            continue;
        const auto before = registeredRefs_.size();
        registerHotKey(QStringLiteral("Window Size '%1'").arg(preset.name), preset.hotKey, std::nullopt, nextID);
        if (registeredRefs_.size() > before)
            resizePresetIDsByHotKeyID_.insert(nextID, preset.id);
        ++nextID;
    }

    const QStringList failures = std::exchange(pendingFailures_, {});
    if (failures != failedRegistrations_) {
        failedRegistrations_ = failures;
        emit failedRegistrationsChanged();
    }
}

void HotKeyManager::handleHotKey(uint32_t id)
{
    if (id >= resizeHotKeyBaseID) {
        const auto it = resizePresetIDsByHotKeyID_.constFind(id);
        if (it != resizePresetIDsByHotKeyID_.constEnd() && onResizeHotKeyPressed)
            onResizeHotKeyPressed(*it);
        return;
    }
    auto run = [](const std::function<void()>& f) {
        if (f)
            f();
    };
    switch (actionForHotKeyID(id)) {
        case HotKeyAction::AppSwitcher:
            run(onHotKeyPressed);
            break;
        case HotKeyAction::WindowSwitcher:
            windowsSwitcherPressed();
            break;
        case HotKeyAction::QuickDim:
            run(onQuickDimHotKeyPressed);
            break;
        case HotKeyAction::ClearInactiveScreens:
            run(onClearInactiveScreensHotKeyPressed);
            break;
        case HotKeyAction::MoveToNextScreen:
            run(onMoveToNextScreenHotKeyPressed);
            break;
        case HotKeyAction::InsertDate:
            run(onInsertDateHotKeyPressed);
            break;
        case HotKeyAction::SnapLeft:
            run(onSnapLeftHotKeyPressed);
            break;
        case HotKeyAction::SnapRight:
            run(onSnapRightHotKeyPressed);
            break;
        case HotKeyAction::None:
            break;
    }
}

// The application that was active before this program, else the frontmost one unless it is us.
void HotKeyManager::windowsSwitcherPressed()
{
    RunningAppPtr target = FocusTracker::shared(platform_).lastNonSelf();
    if (!target || isThisProgram(platform_, target) || target->isTerminated()) {
        target = platform_.workspace().frontmostApplication();
        if (!target || isThisProgram(platform_, target))
            return;
    }
    if (onWindowsHotKeyPressed)
        onWindowsHotKeyPressed(int32_t(target->processIdentifier()), target->localizedName().value_or(QString()));
}

}  // namespace tw
