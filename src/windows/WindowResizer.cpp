#include "windows/WindowResizer.h"

#include <algorithm>
#include <cmath>

#include "app/AppIdentity.h"
#include "app/FocusTracker.h"
#include "focusdim/FocusDimmer.h"
#include "platform/common/Formatting.h"
#include "platform/common/Logging.h"
#include "platform/Platform.h"

namespace tw {

namespace {

const Logger& resizeLog()
{
    return Logger::get(QStringLiteral("resize"));
}

QString attr(const char* name)
{
    return QString::fromLatin1(name);
}

// Halves away from zero, unlike qRound (which rounds -12.5 to -12 and returns an int).
double roundHalfAway(double v)
{
    return std::round(v);
}

double clampUnit(double v)
{
    if (v <= 0)
        return 0;
    return v > 1 ? 1 : v;
}

}  // namespace

WindowResizer& WindowResizer::shared(Platform& p)
{
    return p.shared().get<WindowResizer>([&] { return std::make_unique<WindowResizer>(p); });
}

WindowResizer::WindowResizer(Platform& platform, QObject* parent) : QObject(parent), platform_(platform) {}
WindowResizer::~WindowResizer() = default;

Rect WindowResizer::axRect(const Rect& rect) const
{
    const QList<Screen> screens = platform_.screens().screens();
    const double maxY = screens.isEmpty() ? 0 : screens.first().frame.maxY();
    return {rect.x, maxY - (rect.y + rect.height), rect.width, rect.height};
}

std::optional<AXElement> WindowResizer::focusedWindow(const AXElement& app)
{
    Accessibility& ax = platform_.accessibility();
    if (const auto focused = ax.copyAttribute(app, attr(AX::FocusedWindow)).as<AXElement>())
        return focused;
    if (const auto windows = ax.copyAttribute(app, attr(AX::Windows)).as<QList<AXElement>>();
        windows && !windows->isEmpty())
        return windows->first();
    return std::nullopt;
}

std::optional<Rect> WindowResizer::axFrame(const AXElement& window)
{
    Accessibility& ax = platform_.accessibility();
    const auto position = ax.copyAttribute(window, attr(AX::Position)).as<Point>();
    const auto size = ax.copyAttribute(window, attr(AX::Size)).as<Size>();
    if (!position || !size)
        return std::nullopt;
    return Rect{position->x, position->y, size->width, size->height};
}

std::optional<WindowResizer::FocusedWindowContext> WindowResizer::focusedWindowContext()
{
    if (!platform_.accessibility().isProcessTrusted(false)) {
        resizeLog().error(QStringLiteral("accessibility not granted"));
        return std::nullopt;
    }

    RunningAppPtr target = platform_.workspace().frontmostApplication();
    const QString own = platform_.application().bundleIdentifier();
    const std::optional<QString> ownId = own.isEmpty() ? std::nullopt : std::optional<QString>(own);
    if (sameBundleIdentifier(target ? target->bundleIdentifier() : std::nullopt, ownId))
        target = FocusTracker::shared(platform_).lastNonSelf();
    if (!target)
        return std::nullopt;

    const QString name = target->localizedName().value_or(QStringLiteral("?"));
    // A quit application's pid may already belong to another process: never act on it.
    if (target->isTerminated()) {
        resizeLog().error(QStringLiteral("no focused window for %1").arg(name));
        return std::nullopt;
    }
    const AXElement app = platform_.accessibility().applicationElement(target->processIdentifier());
    const std::optional<AXElement> window = focusedWindow(app);
    if (!window) {
        resizeLog().error(QStringLiteral("no focused window for %1").arg(name));
        return std::nullopt;
    }
    const std::optional<Rect> frame = axFrame(*window);
    if (!frame)
        return std::nullopt;

    const Point centre{frame->midX(), frame->midY()};
    const QList<Screen> screens = platform_.screens().screens();
    std::optional<Screen> screen;
    for (const Screen& s : screens) {
        if (axRect(s.frame).contains(centre)) {
            screen = s;
            break;
        }
    }
    if (!screen) {
        for (const Screen& s : screens) {
            if (axRect(s.frame).intersects(*frame)) {
                screen = s;
                break;
            }
        }
    }
    if (!screen)
        screen = platform_.screens().mainScreen();
    if (!screen)
        return std::nullopt;
    return FocusedWindowContext{app, *window, *frame, *screen};
}

void WindowResizer::apply(const WindowSizePreset& preset)
{
    const auto width = WindowSizePreset::parseDimension(preset.width);
    const auto height = width ? WindowSizePreset::parseDimension(preset.height) : std::nullopt;
    if (!width || !height) {
        resizeLog().error(QStringLiteral("apply: preset '%1' has invalid size '%2' x '%3'")
                              .arg(preset.name, preset.width, preset.height));
        return;
    }
    const std::optional<FocusedWindowContext> context = focusedWindowContext();
    if (!context)
        return;

    const Rect visible = axRect(context->screen.visibleFrame);
    auto extent = [](const WindowSizePreset::Dimension& d, double available) {
        // Points are capped to what is available, never rounded.
        if (d.kind == WindowSizePreset::Dimension::Kind::Points)
            return std::min(available, d.value);
        return roundHalfAway(available * d.value);
    };
    const double w = extent(*width, visible.width);
    const double h = extent(*height, visible.height);
    const Rect target{roundHalfAway(visible.midX() - w * 0.5), roundHalfAway(visible.midY() - h * 0.5), w, h};

    resizeLog().info(QStringLiteral("apply: '%1' \u2192 %2").arg(preset.name, Format::rect(target)));
    setFrame(context->window, context->axApp, target);
}

void WindowResizer::snap(bool right)
{
    const std::optional<FocusedWindowContext> context = focusedWindowContext();
    if (!context)
        return;
    const Rect visible = axRect(context->screen.visibleFrame);
    const double width = std::floor(visible.width * 0.5);
    const Rect target{right ? visible.maxX() - width : visible.minX(), visible.minY(), width, visible.height};

    resizeLog().info(QStringLiteral("snap: %1 \u2192 %2")
                         .arg(right ? QStringLiteral("right") : QStringLiteral("left"), Format::rect(target)));
    setFrame(context->window, context->axApp, target);
}

void WindowResizer::moveToNextScreen()
{
    const QList<Screen> screens = platform_.screens().screens();
    if (screens.size() < 2)
        return;
    const std::optional<FocusedWindowContext> context = focusedWindowContext();
    if (!context)
        return;
    const qsizetype index = screens.indexOf(context->screen);
    if (index < 0)
        return;
    const Screen& destination = screens[(index + 1) % screens.size()];

    const Rect s = axRect(context->screen.visibleFrame);
    const Rect d = axRect(destination.visibleFrame);
    const Rect& w = context->frame;

    const double width = std::min(d.width, w.width);
    const double height = std::min(d.height, w.height);
    const double rx = w.width < s.width ? clampUnit((w.minX() - s.minX()) / (s.width - w.width)) : 0.5;
    const double ry = w.height < s.height ? clampUnit((w.minY() - s.minY()) / (s.height - w.height)) : 0.5;
    const Rect target{roundHalfAway(d.minX() + rx * std::max(d.width - width, 0.0)),
                      roundHalfAway(d.minY() + ry * std::max(d.height - height, 0.0)), width, height};

    resizeLog().info(
        QStringLiteral("moveToNextScreen: \u2192 %1 %2").arg(destination.localizedName, Format::rect(target)));
    setFrame(context->window, context->axApp, target);
    FocusDimmer::shared(platform_).coverScreenAfterWindowMoved(context->screen);
}

void WindowResizer::setFrame(const AXElement& window, const AXElement& app, const Rect& rect)
{
    // Enhanced user interface makes some applications animate and drop frame writes.
    if (boolAttribute(app)) {
        platform_.accessibility().setAttribute(app, attr(enhancedUIAttribute), false);
        writePositionAndSize(window, rect);
        writePositionAndSize(window, rect);
        platform_.accessibility().setAttribute(app, attr(enhancedUIAttribute), true);
        return;
    }
    // Twice: a window that moves onto another display may clamp its size to the old one first.
    writePositionAndSize(window, rect);
    writePositionAndSize(window, rect);
}

void WindowResizer::writePositionAndSize(const AXElement& window, const Rect& rect)
{
    Accessibility& ax = platform_.accessibility();
    ax.setAttribute(window, attr(AX::Position), rect.origin());
    ax.setAttribute(window, attr(AX::Size), rect.size());
}

bool WindowResizer::boolAttribute(const AXElement& element)
{
    return platform_.accessibility().copyAttribute(element, attr(enhancedUIAttribute)).as<bool>().value_or(false);
}

}  // namespace tw
