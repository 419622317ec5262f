#include "windows/AppUsageTracker.h"

#include <QMetaType>
#include <QTimeZone>
#include <QVariantMap>
#include <cmath>

#include "app/SettingsStore.h"
#include "platform/Platform.h"
#include "platform/common/Logging.h"

namespace tw {

namespace {

// Integers and reals; booleans, strings and dates are not numbers here.
std::optional<double> numberValue(const QVariant& v)
{
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Double:
            return v.toDouble();
        default:
            return std::nullopt;
    }
}

QDateTime dateFromSeconds(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000)), QTimeZone::utc());
}

double secondsOf(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch()) / 1000;
}

}  // namespace

AppUsageTracker& AppUsageTracker::shared(Platform& p)
{
    return p.shared().get<AppUsageTracker>([&] { return std::make_unique<AppUsageTracker>(p); });
}

AppUsageTracker::AppUsageTracker(Platform& platform, QObject* parent) : QObject(parent), platform_(platform)
{
    load();
}

AppUsageTracker::~AppUsageTracker() = default;

void AppUsageTracker::load()
{
    UserDefaults& defaults = platform_.userDefaults();
    if (const auto stored = defaults.object(lastActivatedKey)) {
        bool complete = stored->typeId() == QMetaType::QVariantMap;
        const QVariantMap map = stored->toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (const auto seconds = numberValue(*it))
                lastActivated_.insert(it.key(), dateFromSeconds(*seconds));
            else
                complete = false;
        }
        // The next save writes the readable entries over the record: keep it as it was first.
        if (!complete)
            keepUnreadableRecord(defaults, lastActivatedKey, *stored, Logger::get(QStringLiteral("windows")));
    }

    const auto since = defaults.object(trackingSinceKey);
    if (const auto seconds = since ? numberValue(*since) : std::nullopt) {
        trackingSince_ = dateFromSeconds(*seconds);
    } else {
        trackingSince_ = platform_.dispatch().now();
        defaults.set(trackingSinceKey, QVariant(secondsOf(trackingSince_)));
    }
}

void AppUsageTracker::start()
{
    if (started_)
        return;
    started_ = true;
    Workspace& workspace = platform_.workspace();
    connect(&workspace, &Workspace::didActivateApplication, this,
            [this](const RunningAppPtr& app) { recordActivation(app); });
    connect(&workspace, &Workspace::didTerminateApplication, this, [this](const RunningAppPtr& app) {
        if (app)
            activatedProcesses_.remove(app->identity());
    });
    if (const RunningAppPtr front = workspace.frontmostApplication())
        recordActivation(front);
}

void AppUsageTracker::recordActivation(const RunningAppPtr& app)
{
    if (!app)
        return;
    const QDateTime now = platform_.dispatch().now();
    activatedProcesses_.insert(app->identity(), now);
    const auto bundleId = app->bundleIdentifier();
    if (!bundleId)
        return;
    lastActivated_.insert(*bundleId, now);
    save();
}

void AppUsageTracker::save()
{
    const double cutoff = secondsOf(platform_.dispatch().now()) - pruneAfter;
    QVariantMap map;
    for (auto it = lastActivated_.begin(); it != lastActivated_.end();) {
        const double seconds = secondsOf(it.value());
        if (seconds > cutoff) {
            map.insert(it.key(), QVariant(seconds));
            ++it;
        } else {
            it = lastActivated_.erase(it);
        }
    }
    platform_.userDefaults().set(lastActivatedKey, QVariant(map));
}

QDateTime AppUsageTracker::lastUsed(const RunningAppPtr& app) const
{
    if (!app)
        return trackingSince_;
    std::optional<QDateTime> launch = app->launchDate();
    if (launch && !launch->isValid())
        launch.reset();
    std::optional<QDateTime> used;
    if (const auto bundleId = app->bundleIdentifier()) {
        if (auto it = lastActivated_.constFind(*bundleId); it != lastActivated_.cend())
            used = it.value();
    } else if (auto it = activatedProcesses_.constFind(app->identity()); it != activatedProcesses_.cend()) {
        // Not stored (no key to store it under), but a use all the same.
        used = it.value();
    }
    if (used)
        return launch && *launch > *used ? *launch : *used;
    return launch ? *launch : trackingSince_;
}

}  // namespace tw
