#include "windows/WindowDataProvider.h"

#include <QSet>
#include <cmath>
#include <limits>

#include "focusdim/FocusDimmer.h"
#include "platform/common/Formatting.h"
#include "platform/common/Logging.h"
#include "platform/Platform.h"

namespace tw {

namespace {

const Logger& windowsLog()
{
    return Logger::get(QStringLiteral("windows"));
}

QString attr(const char* name)
{
    return QString::fromLatin1(name);
}

QString status(const AXResult& result)
{
    return QString::number(int(result.error));
}

// What a value placeholder prints: the value's description, "nil" when there is none.
QString describe(const AXResult& result)
{
    struct Describe {
        QString operator()(std::monostate) const { return QStringLiteral("nil"); }
        QString operator()(bool v) const { return v ? QStringLiteral("1") : QStringLiteral("0"); }
        QString operator()(double v) const { return Format::number(v); }
        QString operator()(const QString& v) const { return windowsLog().priv(v); }
        QString operator()(Point p) const { return windowsLog().priv(Format::rect({p.x, p.y, 0, 0})); }
        QString operator()(Size z) const { return windowsLog().priv(Format::rect({0, 0, z.width, z.height})); }
        QString operator()(const AXElement& e) const { return QStringLiteral("<AXUIElement %1>").arg(e.identity()); }
        QString operator()(const QList<AXElement>& l) const { return QStringLiteral("(%1 elements)").arg(l.size()); }
    };
    if (!result.ok())
        return QStringLiteral("nil");
    return std::visit(Describe{}, result.value);
}

QString trimmed(const QString& text)
{
    return text.trimmed();
}

// The last path component as a path string gives it: trailing slashes ignored, no decoding.
QString lastPathComponent(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    if (p == QLatin1String("/"))
        return p;
    const qsizetype slash = p.lastIndexOf(u'/');
    return slash < 0 ? p : p.mid(slash + 1);
}

std::optional<QString> swapHalves(const QString& title, const QString& separator)
{
    const QStringList parts = title.split(separator);
    if (parts.size() != 2)
        return std::nullopt;
    const QString first = trimmed(parts[0]), second = trimmed(parts[1]);
    if (first.isEmpty() || second.isEmpty())
        return std::nullopt;
    return second + separator + first;
}

constexpr unsigned kListOptions = WindowListOption::OnScreenOnly | WindowListOption::ExcludeDesktopElements;

}  // namespace

WindowDataProvider::WindowDataProvider(Platform& platform, qint32 targetPid, QString targetAppName, QObject* parent)
    : QObject(parent), platform_(platform), targetPid_(targetPid), targetAppName_(std::move(targetAppName))
{
}

void WindowDataProvider::refresh()
{
    const Logger& log = windowsLog();
    log.debug(QStringLiteral("[WindowDataProvider] refresh() called for pid:%1 app:%2")
                  .arg(targetPid_)
                  .arg(log.priv(targetAppName_)));
    Accessibility& ax = platform_.accessibility();
    const bool trusted = ax.isProcessTrusted(false);
    log.debug(QStringLiteral("[WindowDataProvider] AXIsProcessTrusted: %1").arg(Format::boolean(trusted)));
    if (!trusted)
        ax.isProcessTrusted(true);  // the system's prompt; both lists are tried regardless

    log.debug(QStringLiteral("[WindowDataProvider] Calling fetchWindowsAX..."));
    QList<WindowInfo> found = fetchWindowsAX(targetPid_, targetAppName_);
    log.debug(QStringLiteral("[WindowDataProvider] fetchWindowsAX returned %1 windows").arg(found.size()));
    if (found.isEmpty()) {
        log.debug(QStringLiteral("[WindowDataProvider] AX empty, falling back to CGWindow..."));
        windows_ = fetchWindowsCG(targetPid_);
        log.debug(QStringLiteral("[WindowDataProvider] CGWindow returned %1 windows").arg(windows_.size()));
    } else {
        windows_ = found;
        log.debug(QStringLiteral("[WindowDataProvider] Using %1 AX windows").arg(windows_.size()));
    }
    emit windowsChanged();
}

QList<WindowInfo> WindowDataProvider::fetchWindowsAX(qint32 pid, const QString& appName)
{
    const Logger& log = windowsLog();
    Accessibility& ax = platform_.accessibility();
    log.debug(QStringLiteral("[fetchWindowsAX] Starting for pid:%1 app:%2").arg(pid).arg(log.priv(appName)));
    const AXElement app = ax.applicationElement(pid);
    const AXResult windowsRead = ax.copyAttribute(app, attr(AX::Windows));
    log.debug(QStringLiteral("[fetchWindowsAX] kAXWindows status: %1").arg(status(windowsRead)));

    QList<AXElement> candidates;
    if (const auto list = windowsRead.as<QList<AXElement>>()) {
        log.debug(QStringLiteral("[fetchWindowsAX] Got %1 raw AX windows via kAXWindows").arg(list->size()));
        candidates = *list;  // an empty list starts no search
    } else {
        const auto [namesError, names] = ax.attributeNames(app);
        const QStringList shown = namesError == AXError::Success ? names : QStringList();
        log.debug(QStringLiteral("[fetchWindowsAX] kAXWindows unavailable (status=%1). AttributeNames(status=%2): %3")
                      .arg(status(windowsRead))
                      .arg(int(namesError))
                      .arg(log.priv(QStringLiteral("(%1)").arg(shown.join(QStringLiteral(", "))))));
        log.debug(QStringLiteral("[fetchWindowsAX] Falling back to recursive AX search for windows\u2026"));
        collectWindows(app, candidates, 3);
        log.debug(
            QStringLiteral("[fetchWindowsAX] Collected %1 AXWindow elements via fallback").arg(candidates.size()));
    }

    QList<WindowInfo> out;
    for (const AXElement& element : candidates) {
        const AXResult role = ax.copyAttribute(element, attr(AX::Role));
        if (!role.ok() || role.as<QString>().value_or(QString()) != QLatin1String(AX::WindowRole))
            continue;
        if (ax.copyAttribute(element, attr(AX::Minimized)).as<bool>() == true)
            continue;
        const QString title = normalizeTitle(resolveTitle(element, appName, pid));
        out.append(WindowInfo{element.identity(), title, appName, pid, element});
    }
    return out;
}

void WindowDataProvider::collectWindows(const AXElement& element, QList<AXElement>& into, int depth)
{
    if (depth < 0)
        return;
    Accessibility& ax = platform_.accessibility();
    const auto children = ax.copyAttribute(element, attr(AX::Children)).as<QList<AXElement>>();
    if (!children)
        return;
    for (const AXElement& child : *children) {
        if (ax.copyAttribute(child, attr(AX::Role)).as<QString>() == QLatin1String(AX::WindowRole))
            into.append(child);
        else
            collectWindows(child, into, depth - 1);
    }
}

QString WindowDataProvider::resolveTitle(const AXElement& window, const QString& appName, qint32 pid)
{
    const Logger& log = windowsLog();
    Accessibility& ax = platform_.accessibility();
    log.debug(QStringLiteral("[WindowTitle] Resolving title for window %1 in %2 (pid %3)")
                  .arg(window.identity())
                  .arg(log.priv(appName))
                  .arg(pid));

    const AXResult title = ax.copyAttribute(window, attr(AX::Title));
    log.debug(QStringLiteral("[WindowTitle]   kAXTitle status: %1, value: %2").arg(status(title), describe(title)));
    if (const auto text = title.as<QString>(); text && !trimmed(*text).isEmpty()) {
        log.debug(QStringLiteral("[WindowTitle]   \u2713 Using kAXTitle: '%1'").arg(log.priv(trimmed(*text))));
        return trimmed(*text);
    }

    const AXResult titleElement = ax.copyAttribute(window, attr(AX::TitleUIElement));
    log.debug(QStringLiteral("[WindowTitle]   kAXTitleUIElement status: %1").arg(status(titleElement)));
    if (const auto element = titleElement.as<AXElement>()) {
        const AXResult value = ax.copyAttribute(*element, attr(AX::Value));
        log.debug(
            QStringLiteral("[WindowTitle]     kAXValue status: %1, value: %2").arg(status(value), describe(value)));
        if (const auto text = value.as<QString>(); text && !trimmed(*text).isEmpty()) {
            log.debug(QStringLiteral("[WindowTitle]   \u2713 Using kAXTitleUIElement \u2192 kAXValue: '%1'")
                          .arg(log.priv(trimmed(*text))));
            return trimmed(*text);
        }
    }

    const AXResult document = ax.copyAttribute(window, attr(AX::Document));
    log.debug(
        QStringLiteral("[WindowTitle]   kAXDocument status: %1, value: %2").arg(status(document), describe(document)));
    if (const auto path = document.as<QString>()) {
        if (const QString name = lastPathComponent(*path); !name.isEmpty()) {
            log.debug(QStringLiteral("[WindowTitle]   \u2713 Using kAXDocument (lastPathComponent): '%1'")
                          .arg(log.priv(name)));
            return name;
        }
    }

    const AXResult filename = ax.copyAttribute(window, attr(AX::Filename));
    log.debug(
        QStringLiteral("[WindowTitle]   kAXFilename status: %1, value: %2").arg(status(filename), describe(filename)));
    if (const auto path = filename.as<QString>()) {
        if (const QString name = lastPathComponent(*path); !name.isEmpty()) {
            log.debug(QStringLiteral("[WindowTitle]   \u2713 Using kAXFilename (lastPathComponent): '%1'")
                          .arg(log.priv(name)));
            return name;
        }
    }

    if (const auto name = cgWindowTitle(window, pid); name && !name->isEmpty()) {
        log.debug(QStringLiteral("[WindowTitle]   \u2713 Using CGWindow match: '%1'").arg(log.priv(*name)));
        return *name;
    }

    log.debug(QStringLiteral("[WindowTitle]   \u2717 All methods failed, using appName: '%1'").arg(log.priv(appName)));
    return appName;
}

std::optional<QString> WindowDataProvider::cgWindowTitle(const AXElement& window, qint32 pid)
{
    Accessibility& ax = platform_.accessibility();
    const auto position = ax.copyAttribute(window, attr(AX::Position)).as<Point>();
    const auto size = ax.copyAttribute(window, attr(AX::Size)).as<Size>();
    const std::optional<Rect> frame =
        position && size ? std::optional<Rect>(Rect{position->x, position->y, size->width, size->height})
                         : std::nullopt;

    const std::optional<WindowList> list = platform_.windowServer().windowList(kListOptions);
    if (!list || !frame)
        return std::nullopt;
    auto near = [](double a, double b) { return std::abs(a - b) <= 2; };
    for (const WindowDict& entry : *list) {
        if (entry.ownerPID() != pid)
            continue;
        if (entry.values().value(QLatin1String(WindowKey::Bounds)).typeId() != QMetaType::QVariantMap)
            continue;
        // A missing bound counts as 0.
        auto bound = [&](const char* which) { return entry.boundsValue(which).value_or(0); };
        if (near(bound("X"), frame->x) && near(bound("Y"), frame->y) && near(bound("Width"), frame->width) &&
            near(bound("Height"), frame->height)) {
            if (const auto name = entry.string(WindowKey::Name))
                return name;
        }
    }
    return std::nullopt;
}

QString WindowDataProvider::normalizeTitle(const QString& title)
{
    if (const auto swapped = swapHalves(title, QStringLiteral(" \u2014 ")))
        return *swapped;
    if (const auto swapped = swapHalves(title, QStringLiteral(" \u2013 ")))
        return *swapped;
    return title;
}

QList<WindowInfo> WindowDataProvider::fetchWindowsCG(qint32 pid)
{
    const std::optional<WindowList> list = platform_.windowServer().windowList(kListOptions);
    if (!list)
        return {};
    QList<WindowInfo> out;
    QSet<qint64> used;
    for (const WindowDict& entry : *list) {
        if (entry.ownerPID() != pid)
            continue;
        std::optional<qint64> number = entry.integer(WindowKey::Number);
        // 1 ... 2^63 - 1
        const qint64 id =
            number ? *number
                   : qint64(platform_.dispatch().randomBelow(uint64_t(std::numeric_limits<qint64>::max()))) + 1;
        if (used.contains(id))
            continue;
        used.insert(id);
        const QString owner = entry.string(WindowKey::OwnerName).value_or(QString());
        QString title = normalizeTitle(trimmed(entry.string(WindowKey::Name).value_or(QString())));
        if (title.isEmpty())
            title = owner;
        out.append(WindowInfo{id, title, owner, pid, platform_.accessibility().applicationElement(pid)});
    }
    return out;
}

void WindowDataProvider::raise(Platform& platform, const WindowInfo& window, const AXElement& app)
{
    Accessibility& ax = platform.accessibility();
    ax.performAction(window.axElement, attr(AX::RaiseAction));
    ax.setAttribute(window.axElement, attr(AX::Main), true);
    ax.setAttribute(window.axElement, attr(AX::Focused), true);
    ax.setAttribute(app, attr(AX::FocusedWindow), window.axElement);
    Platform* p = &platform;
    platform.dispatch().async([p] { FocusDimmer::shared(*p).updateOrdering(QStringLiteral("windowsSwitch")); });
}

}  // namespace tw
