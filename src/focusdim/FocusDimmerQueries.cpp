// The front-window tests and per-display target queries of the focus overlays. None of them keeps
// state: each works on the window list and the display table its caller fetched for one pass.

#include <cmath>

#include "app/AppIdentity.h"
#include "app/SettingsStore.h"
#include "focusdim/FocusDimmer.h"
#include "platform/Platform.h"
#include "platform/common/Logging.h"
#include "switcher/AppDiscoveryStore.h"

namespace tw {

namespace {

constexpr unsigned kWindowListOptions = WindowListOption::OnScreenOnly | WindowListOption::ExcludeDesktopElements;

bool isOnScreen(const WindowDict& w)
{
    return w.isOnscreen().value_or(true);
}

bool hasLayerZero(const WindowDict& w)
{
    const auto layer = w.layer();
    return !layer || *layer == 0;
}

// A window maximized both ways fills its monitor when no panel takes room there; that is not full screen.
bool isMaximized(const WindowDict& w)
{
    return w.boolean(WindowKey::IsMaximized).value_or(false);
}

Rect flipped(const Rect& windowRect, double H)
{
    return {windowRect.x, H - windowRect.y - windowRect.height, windowRect.width, windowRect.height};
}

// On screen, layer 0 and at least 50 x 50 pt: returns its bounds.
std::optional<Rect> ordinaryBounds(const WindowDict& w)
{
    if (!isOnScreen(w) || !hasLayerZero(w))
        return std::nullopt;
    auto b = w.bounds();
    if (!b || b->width < 50 || b->height < 50)
        return std::nullopt;
    return b;
}

QString num(qint64 n)
{
    return QString::number(n);
}

}  // namespace

// ---------------------------------------------------------------- display table

void DisplayTable::insert(quint32 display, const Rect& frame)
{
    for (auto& entry : entries_) {
        if (entry.first == display) {
            entry.second = frame;
            return;
        }
    }
    entries_.append({display, frame});
}

std::optional<Rect> DisplayTable::frame(quint32 display) const
{
    for (const auto& entry : entries_)
        if (entry.first == display)
            return entry.second;
    return std::nullopt;
}

// ---------------------------------------------------------------- helpers

QList<Screen> FocusDimmer::screenList() const
{
    return passScreens_ ? *passScreens_ : platform_.screens().screens();
}

std::optional<qint32> FocusDimmer::ownPid() const
{
    return qint32(platform_.application().processIdentifier());
}

double FocusDimmer::screenHeightH() const
{
    const QList<Screen> screens = screenList();
    return screens.isEmpty() ? 0 : screens.front().frame.height;
}

std::optional<quint32> FocusDimmer::bestDisplay(const Rect& screenRect, const DisplayTable& displays,
                                                const std::map<quint32, quint32>* excluding) const
{
    double bestArea = 0;
    std::optional<quint32> best;
    for (const auto& [display, frame] : displays.entries()) {
        if (excluding && excluding->count(display))
            continue;
        const Rect i = screenRect.intersected(frame);
        const double area = i.width * i.height;
        if (area > bestArea) {
            bestArea = area;
            best = display;
        }
    }
    return best;
}

std::optional<AXElement> FocusDimmer::focusedWindowElement(qint64 pid) const
{
    Accessibility& ax = platform_.accessibility();
    return ax.copyAttribute(ax.applicationElement(pid), QLatin1String(AX::FocusedWindow)).as<AXElement>();
}

// ---------------------------------------------------------------- front-window tests

bool FocusDimmer::isFrontAppExcluded() const
{
    const RunningAppPtr front = platform_.workspace().frontmostApplication();
    if (!front)
        return false;
    return SettingsStore::shared(platform_).isExcludedFromFocusDim(front->bundleIdentifier(), front->localizedName());
}

int FocusDimmer::focusedWindowLayer(qint32 pid, const WindowList& list) const
{
    Accessibility& ax = platform_.accessibility();
    if (!ax.isProcessTrusted(false))
        return 0;
    const auto window = focusedWindowElement(pid);
    if (!window)
        return 0;
    const auto position = ax.copyAttribute(*window, QLatin1String(AX::Position)).as<Point>();
    const auto size = ax.copyAttribute(*window, QLatin1String(AX::Size)).as<Size>();
    if (!position || !size || list.isEmpty())
        return 0;
    const WindowDict* match = nullptr;
    for (const WindowDict& w : list) {
        const auto b = w.bounds();
        if (w.ownerPID() != pid || !b)
            continue;
        if (std::abs(b->x - position->x) < 10 && std::abs(b->y - position->y) < 10 &&
            std::abs(b->width - size->width) < 10 && std::abs(b->height - size->height) < 10) {
            match = &w;
            break;
        }
    }
    if (!match) {
        for (const WindowDict& w : list) {
            const auto b = w.bounds();
            if (w.ownerPID() != pid || !b)
                continue;
            if (std::abs(b->width - size->width) < 10 && std::abs(b->height - size->height) < 10) {
                match = &w;
                break;
            }
        }
    }
    if (!match)
        return 0;
    return int(match->layer().value_or(0));
}

bool FocusDimmer::isFrontAppFocusedWindowFloating() const
{
    const RunningAppPtr front = platform_.workspace().frontmostApplication();
    if (!front || isThisProgram(platform_, front))
        return false;
    const auto list = platform_.windowServer().windowList(kWindowListOptions);
    if (!list)
        return false;
    const int layer = focusedWindowLayer(qint32(front->processIdentifier()), *list);
    return layer >= 1 && layer <= 19;
}

bool FocusDimmer::isFocusedWindowDialogOrSheet(qint32 pid) const
{
    Accessibility& ax = platform_.accessibility();
    if (!ax.isProcessTrusted(false))
        return false;
    const auto window = focusedWindowElement(pid);
    if (!window)
        return false;
    const auto role = ax.copyAttribute(*window, QLatin1String(AX::Role)).as<QString>();
    if (role != QLatin1String(AX::SheetRole)) {
        const auto subrole = ax.copyAttribute(*window, QLatin1String(AX::Subrole)).as<QString>();
        if (!subrole ||
            (*subrole != QLatin1String(AX::DialogSubrole) && *subrole != QLatin1String(AX::SystemDialogSubrole)))
            return false;
    }
    const auto position = ax.copyAttribute(*window, QLatin1String(AX::Position)).as<Point>();
    const auto size = ax.copyAttribute(*window, QLatin1String(AX::Size)).as<Size>();
    if (!position || !size)
        return true;  // an unmeasurable sheet or dialog counts as one
    const double w = size->width, h = size->height;
    const Point centre{position->x + w * 0.5, screenHeightH() - (position->y + h * 0.5)};
    std::optional<Screen> screen;
    const QList<Screen> screens = screenList();
    for (const Screen& s : screens) {
        if (s.frame.contains(centre)) {
            screen = s;
            break;
        }
    }
    if (!screen)
        screen = platform_.screens().mainScreen();
    if (!screen)
        return true;
    const double sw = screen->frame.width, sh = screen->frame.height;
    if (!(sw > 0) || !(sh > 0))
        return true;
    return (w * h) / (sw * sh) < 0.5;
}

bool FocusDimmer::isAXWindowScreenSized(const AXElement& window) const
{
    const auto size = platform_.accessibility().copyAttribute(window, QLatin1String(AX::Size)).as<Size>();
    if (!size)
        return true;
    const QList<Screen> screens = screenList();
    for (const Screen& s : screens)
        if (std::abs(size->width - s.frame.width) <= 50 && std::abs(size->height - s.frame.height) <= 50)
            return true;
    return false;
}

bool FocusDimmer::isRectScreenSized(const Rect& r) const
{
    return fillsAScreen(r, screenList());
}

// The screen list is read once per test, not once per window.
bool FocusDimmer::fillsAScreen(const Rect& r, const QList<Screen>& screens)
{
    for (const Screen& s : screens) {
        const Rect& f = s.frame;
        if (std::abs(r.x - f.x) > 3 || std::abs(r.y - f.y) > 3)
            continue;
        if (std::abs(r.width - f.width) <= 3 && std::abs(r.height - f.height) <= 3)
            return true;
        if (std::max(r.width * r.height, 1.0) / std::max(f.width * f.height, 1.0) >= 0.98)
            return true;
    }
    return false;
}

// The accessibility half of both full-screen tests: the focused window says it is full screen
// and is about the size of a screen.
bool FocusDimmer::focusedWindowIsFullScreen(qint64 pid, const char* prefix) const
{
    Accessibility& ax = platform_.accessibility();
    if (!ax.isProcessTrusted(false))
        return false;
    const auto window = focusedWindowElement(pid);
    if (!window)
        return false;
    const auto fullScreen = ax.copyAttribute(*window, QLatin1String(AX::FullScreen)).as<bool>();
    if (!fullScreen || !*fullScreen)
        return false;
    const QString name = QLatin1String(prefix);
    if (isAXWindowScreenSized(*window)) {
        if (name == QLatin1String("isFrontAppFullScreen"))
            debug(
                [&] { return QStringLiteral("isFrontAppFullScreen: AX reports fullscreen=true for pid=") + num(pid); });
        else
            debug([&] { return QStringLiteral("isAnyFullScreenPresent: AX reports focused window is fullscreen"); });
        return true;
    }
    debug([&] {
        return name +
               QStringLiteral(": AX reports fullscreen but window is not screen-sized (PiP/floating?) - ignoring");
    });
    return false;
}

bool FocusDimmer::isFrontAppFullScreen(const WindowList& list) const
{
    const RunningAppPtr front = platform_.workspace().frontmostApplication();
    if (!front || isThisProgram(platform_, front))
        return false;
    const qint32 pid = qint32(front->processIdentifier());
    if (focusedWindowIsFullScreen(pid, "isFrontAppFullScreen"))
        return true;
    const QList<Screen> screens = screenList();
    const double H = screens.isEmpty() ? 0 : screens.front().frame.height;
    for (const WindowDict& w : list) {
        if (w.ownerPID() != pid || !isOnScreen(w) || !hasLayerZero(w) || isMaximized(w))
            continue;
        const auto b = w.bounds();
        if (b && fillsAScreen(flipped(*b, H), screens)) {
            debug([&] {
                return QStringLiteral("isFrontAppFullScreen: CG heuristic reports fullscreen for pid=") + num(pid);
            });
            return true;
        }
    }
    return false;
}

bool FocusDimmer::isAnyFullScreenPresent(const WindowList& list) const
{
    const RunningAppPtr front = platform_.workspace().frontmostApplication();
    if (front && !isThisProgram(platform_, front) &&
        focusedWindowIsFullScreen(front->processIdentifier(), "isAnyFullScreenPresent"))
        return true;
    const QList<Screen> screens = screenList();
    const double H = screens.isEmpty() ? 0 : screens.front().frame.height;
    const auto own = ownPid();
    for (const WindowDict& w : list) {
        if (!isOnScreen(w) || !hasLayerZero(w) || isMaximized(w))
            continue;
        const auto owner = w.ownerPID();
        if (owner && owner == own)
            continue;
        const auto b = w.bounds();
        if (b && fillsAScreen(flipped(*b, H), screens)) {
            debug([&] { return QStringLiteral("isAnyFullScreenPresent: CG heuristic found fullscreen window"); });
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- per-display targets

DisplayTable FocusDimmer::screenFramesByDisplayID() const
{
    DisplayTable table;
    const QList<Screen> screens = screenList();
    table.reserve(screens.size());
    for (const Screen& s : screens)
        if (s.displayNumber)
            table.insert(*s.displayNumber, s.frame);
    return table;
}

DisplayTargets FocusDimmer::frontmostWindowNumbersPerScreen(const WindowList& list, qint32 pid,
                                                            const DisplayTable& displays) const
{
    DisplayTargets result;
    if (list.isEmpty())
        return result;
    const double H = screenHeightH();
    const auto full = [&] { return qsizetype(result.size()) >= displays.size(); };
    for (const WindowDict& w : list) {
        if (full())
            break;
        const auto number = w.number32();
        const auto b = ordinaryBounds(w);
        if (w.ownerPID() != pid || !b || !number)
            continue;
        if (auto display = bestDisplay(flipped(*b, H), displays, &result)) {
            result[*display] = *number;
            debug([&] {
                return QStringLiteral("frontmostWindowNumbersPerScreen: screen %1 -> window %2")
                    .arg(*display)
                    .arg(*number);
            });
        }
    }
    if (full())
        return result;
    for (const WindowDict& w : list) {
        const auto number = w.number32();
        const auto layer = w.layer();
        const auto b = w.bounds();
        if (w.ownerPID() != pid || !isOnScreen(w) || !layer || *layer == 0 || *layer >= 20 || !number || !b)
            continue;
        if (auto display = bestDisplay(flipped(*b, H), displays, &result)) {
            result[*display] = *number;
            debug([&] {
                return QStringLiteral(
                           "frontmostWindowNumbersPerScreen: (floating fallback) screen %1 -> window %2 layer=%3")
                    .arg(*display)
                    .arg(*number)
                    .arg(*layer);
            });
            if (full())
                return result;
        }
    }
    return result;
}

std::optional<quint32> FocusDimmer::focusedScreenID(const WindowList& list, qint32 pid,
                                                    const DisplayTable& displays) const
{
    const double H = screenHeightH();
    for (const WindowDict& w : list) {
        const auto b = ordinaryBounds(w);
        if (w.ownerPID() != pid || !b)
            continue;
        if (auto display = bestDisplay(flipped(*b, H), displays, nullptr))
            return display;
    }
    return std::nullopt;
}

std::optional<quint32> FocusDimmer::topmostWindowOnScreen(quint32 display, const WindowList& list,
                                                          const DisplayTable& displays) const
{
    if (displays.isEmpty() || !displays.contains(display))
        return std::nullopt;
    const auto own = ownPid();
    const double H = screenHeightH();
    for (const WindowDict& w : list) {
        const auto owner = w.ownerPID();
        const auto number = w.number32();
        const auto b = ordinaryBounds(w);
        if (!owner || owner == own || !number || !b)
            continue;
        if (bestDisplay(flipped(*b, H), displays, nullptr) == display)
            return number;
    }
    return std::nullopt;
}

bool FocusDimmer::isWindowStillOnScreen(quint32 window, const WindowList& list, quint32 display,
                                        const DisplayTable& displays) const
{
    const auto frame = displays.frame(display);
    if (!frame)
        return false;
    const double H = screenHeightH();
    for (const WindowDict& w : list) {
        const auto b = w.bounds();
        if (w.number32() != window || !isOnScreen(w) || !b)
            continue;
        if (flipped(*b, H).intersects(*frame))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- the quick-dim application

namespace {
const DiscoveredApp* discoveredApp(Platform& p, const QString& id)
{
    for (const DiscoveredApp& app : AppDiscoveryStore::shared(p).apps())
        if (app.id == id)
            return &app;
    return nullptr;
}
}  // namespace

bool FocusDimmer::isQuickDimApp(const RunningAppPtr& app) const
{
    const auto id = SettingsStore::shared(platform_).quickDimAppID();
    if (!app || !id)
        return false;
    const auto bundle = app->bundleIdentifier();
    if (bundle && *bundle == *id)
        return true;
    const DiscoveredApp* entry = discoveredApp(platform_, *id);
    if (!entry)
        return false;
    if (entry->bundleIdentifier)
        return bundle && *bundle == *entry->bundleIdentifier;
    const auto url = app->bundleURL();
    return url && *url == entry->url;
}

void FocusDimmer::activateQuickDimApp()
{
    const auto id = SettingsStore::shared(platform_).quickDimAppID();
    if (!id) {
        debug([&] { return QStringLiteral("activateQuickDimApp: no app configured"); });
        return;
    }
    const DiscoveredApp* entry = discoveredApp(platform_, *id);
    std::optional<QString> bundle = entry ? entry->bundleIdentifier : std::optional<QString>(*id);
    if (bundle) {
        const QList<RunningAppPtr> running = platform_.workspace().runningApplications(*bundle);
        if (!running.isEmpty()) {
            running.front()->activate(true);
            return;
        }
    }
    if (!entry) {
        debug([&] { return QStringLiteral("activateQuickDimApp: app '") + *id + QStringLiteral("' not found"); });
        return;
    }
    platform_.workspace().openApplication(entry->url, true, {});
}

}  // namespace tw
