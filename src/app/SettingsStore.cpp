#include "app/SettingsStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaType>
#include <cmath>
#include <limits>

#include "platform/Platform.h"
#include "platform/common/Logging.h"

namespace tw {

namespace {

using Stored = std::optional<QVariant>;

const Logger& log()
{
    return Logger::get(QStringLiteral("settings"));
}

bool isInteger(const QVariant& v)
{
    switch (v.metaType().id()) {
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Int:
        case QMetaType::UInt:
            return true;
        default:
            return false;
    }
}

bool isReal(const QVariant& v)
{
    return v.metaType().id() == QMetaType::Double || v.metaType().id() == QMetaType::Float;
}

bool isBool(const QVariant& v)
{
    return v.metaType().id() == QMetaType::Bool;
}

bool isText(const QVariant& v)
{
    return v.metaType().id() == QMetaType::QString;
}

bool isData(const QVariant& v)
{
    return v.metaType().id() == QMetaType::QByteArray;
}

// A boolean, or a number equal to 0 or 1; anything else gives the default.
bool strictBool(const Stored& s, bool fallback)
{
    if (!s)
        return fallback;
    if (isBool(*s))
        return s->toBool();
    if (isInteger(*s) || isReal(*s)) {
        const double d = s->toDouble();
        if (d == 0)
            return false;
        if (d == 1)
            return true;
    }
    return fallback;
}

// The domain's lenient readers, one set for every caller.
bool lenientBool(const Stored& s)
{
    return UserDefaults::lenientBoolOf(s);
}

double number(const Stored& s, double fallback)
{
    if (s && (isReal(*s) || isInteger(*s)))
        return s->toDouble();
    return fallback;
}

qint64 integer(const Stored& s)
{
    return UserDefaults::lenientIntegerOf(s);
}

std::optional<QByteArray> data(const Stored& s)
{
    if (s && isData(*s))
        return s->toByteArray();
    return std::nullopt;
}

// The collections below keep their readable elements; `complete` turns false when a stored
// record was of another type or lost an element, so load() can keep the record aside.
QMap<QString, QByteArray> dataMap(const Stored& s, bool& complete)
{
    if (!s)
        return {};
    if (s->metaType().id() != QMetaType::QVariantMap) {
        complete = false;
        return {};
    }
    QMap<QString, QByteArray> out;
    const QVariantMap map = s->toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (isData(it.value()))
            out.insert(it.key(), it.value().toByteArray());
        else
            complete = false;
    }
    return out;
}

QList<QByteArray> dataList(const Stored& s, bool& complete)
{
    if (!s)
        return {};
    if (s->metaType().id() != QMetaType::QVariantList) {
        complete = false;
        return {};
    }
    QList<QByteArray> out;
    for (const QVariant& v : s->toList()) {
        if (isData(v))
            out.append(v.toByteArray());
        else
            complete = false;
    }
    return out;
}

TextSet textSet(const Stored& s, bool& complete)
{
    if (!s)
        return {};
    if (s->metaType().id() != QMetaType::QVariantList) {
        complete = false;
        return {};
    }
    TextSet out;
    for (const QVariant& v : s->toList()) {
        if (isText(v))
            out.insert(v.toString());
        else
            complete = false;
    }
    return out;
}

std::optional<QString> text(const Stored& s)
{
    if (!s)
        return std::nullopt;
    if (isText(*s))
        return s->toString();
    if (isInteger(*s))
        return QString::number(s->toLongLong());
    if (isReal(*s))
        return QString::number(s->toDouble(), 'g', QLocale::FloatingPointShortest);
    if (isBool(*s))
        return s->toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return std::nullopt;
}

MenuBarIconStyle style(const Stored& s)
{
    if (s && isText(*s) && s->toString() == QLatin1String("line"))
        return MenuBarIconStyle::Line;
    return MenuBarIconStyle::Windows;
}

// Absent (the built-in default) when nothing is stored or the record does not decode; `complete`
// turns false for the latter.
std::optional<HotKeyConfig> hotKey(const Stored& s, bool& complete)
{
    if (!s)
        return std::nullopt;
    const auto bytes = data(s);
    auto decoded = bytes ? HotKeyConfig::decode(*bytes) : std::nullopt;
    if (!decoded)
        complete = false;
    return decoded;
}

QList<WindowSizePreset> presets(const Stored& s, bool& complete)
{
    if (!s)
        return {WindowSizePreset::full()};
    const auto bytes = data(s);
    QJsonParseError error;
    const QJsonDocument doc = bytes ? QJsonDocument::fromJson(*bytes, &error) : QJsonDocument();
    if (!bytes || error.error != QJsonParseError::NoError || !doc.isArray()) {
        complete = false;
        return {WindowSizePreset::full()};
    }
    QList<WindowSizePreset> out;
    for (const QJsonValue& v : doc.array()) {
        if (auto preset = WindowSizePreset::fromJson(v))
            out.append(*preset);
        else
            complete = false;
    }
    if (out.isEmpty() && !complete)
        return {WindowSizePreset::full()};
    return out;
}

QVariantList dataVariants(const QList<QByteArray>& list)
{
    QVariantList out;
    for (const auto& b : list)
        out.append(QVariant(b));
    return out;
}

QVariantList textVariants(const QStringList& list)
{
    QVariantList out;
    for (const auto& t : list)
        out.append(QVariant(t));
    return out;
}

}  // namespace

SettingsStore& SettingsStore::shared(Platform& p)
{
    return p.shared().get<SettingsStore>([&] { return std::make_unique<SettingsStore>(p); });
}

SettingsStore::SettingsStore(Platform& platform, QObject* parent)
    : QObject(parent), platform_(platform), defaults_(platform.userDefaults())
{
    load();
}

SettingsStore::~SettingsStore() = default;

QStringList SettingsStore::obsoleteKeys()
{
    return {QStringLiteral("tidewicket.settings.dim.color"), QStringLiteral("tidewicket.settings.focus.opacity"),
            QStringLiteral("tidewicket.settings.focus.color"), QStringLiteral("tidewicket.settings.hotkey.dockfocus")};
}

QStringList SettingsStore::allKeys()
{
    return {keyEnabled,
            keyOpacity,
            keyFocusEnabled,
            keyFocusDarkening,
            keyFocusImageBookmark,
            keyFocusPerScreenImageBookmarks,
            keyWallpaperHistory,
            keyWallpaperRotation,
            keyWallpaperRotationHours,
            keyFocusExcludedApps,
            keyFocusOtherScreensFully,
            keyFocusBlackBackground,
            keyQuickDimApp,
            keyInactiveExcludedApps,
            keyInactiveThresholdHours,
            keySleepOnLidClose,
            keyMenuBarIconStyle,
            keyHotkeyApp,
            keyHotkeyWindows,
            keyHotkeyQuickDim,
            keyHotkeyClearInactiveScreens,
            keyWindowSizePresets,
            keyHotkeyMoveNextScreen,
            keyHotkeyInsertDate,
            keyHotkeySnapLeft,
            keyHotkeySnapRight};
}

void keepUnreadableRecord(UserDefaults& defaults, const QString& key, const QVariant& stored, const Logger& log)
{
    const QString aside = key + QStringLiteral(".unreadable");
    defaults.set(aside, stored);
    log.error(QStringLiteral("the stored record \"%1\" cannot be read in full; its data is kept under \"%2\"")
                  .arg(key, aside));
}

void SettingsStore::load()
{
    isLoaded_ = false;
    auto get = [this](const QString& key) { return defaults_.object(key); };
    auto partial = [this, get](const QString& key, auto read) {
        bool complete = true;
        auto value = read(get(key), complete);
        if (!complete)
            keepUnreadableRecord(defaults_, key, *get(key), log());
        return value;
    };

    setDimMenuBarEnabled(strictBool(get(keyEnabled), true));
    setDimMenuBarOpacity(number(get(keyOpacity), 0.4));
    setFocusDimEnabled(strictBool(get(keyFocusEnabled), true));
    setFocusDimWallpaperDarkening(number(get(keyFocusDarkening), 0.1));
    setFocusDimBackgroundImageBookmark(data(get(keyFocusImageBookmark)));
    setFocusDimPerScreenImageBookmarks(partial(keyFocusPerScreenImageBookmarks, dataMap));
    setWallpaperHistoryBookmarks(partial(keyWallpaperHistory, dataList));
    setWallpaperRotationBookmarks(partial(keyWallpaperRotation, dataList));
    setWallpaperRotationHours(integer(get(keyWallpaperRotationHours)));
    setFocusDimExcludedApps(partial(keyFocusExcludedApps, textSet));
    setFocusDimOtherScreensFully(strictBool(get(keyFocusOtherScreensFully), false));
    setFocusDimBlackBackground(lenientBool(get(keyFocusBlackBackground)));
    setQuickDimAppID(text(get(keyQuickDimApp)));
    setInactiveAppsExcluded(partial(keyInactiveExcludedApps, textSet));
    setInactiveThresholdHours(number(get(keyInactiveThresholdHours), 48));
    setSleepOnLidCloseEnabled(strictBool(get(keySleepOnLidClose), true));
    setMenuBarIconStyle(style(get(keyMenuBarIconStyle)));
    setAppSwitcherHotKey(partial(keyHotkeyApp, hotKey));
    setWindowsSwitcherHotKey(partial(keyHotkeyWindows, hotKey));
    setQuickDimHotKey(partial(keyHotkeyQuickDim, hotKey));
    setClearInactiveScreensHotKey(partial(keyHotkeyClearInactiveScreens, hotKey));
    setWindowSizePresets(partial(keyWindowSizePresets, presets));
    setMoveToNextScreenHotKey(partial(keyHotkeyMoveNextScreen, hotKey));
    setInsertDateHotKey(partial(keyHotkeyInsertDate, hotKey));
    setSnapLeftHotKey(partial(keyHotkeySnapLeft, hotKey));
    setSnapRightHotKey(partial(keyHotkeySnapRight, hotKey));

    for (const QString& key : obsoleteKeys())
        defaults_.remove(key);
    isLoaded_ = true;
}

void SettingsStore::save()
{
    if (!isLoaded_)
        return;
    auto setOrRemove = [this](const QString& key, const std::optional<QVariant>& value) {
        if (value)
            defaults_.set(key, *value);
        else
            defaults_.remove(key);
    };
    auto hotKeyValue = [](const std::optional<HotKeyConfig>& config) -> std::optional<QVariant> {
        if (!config)
            return std::nullopt;
        return QVariant(config->encoded());
    };
    QVariantMap perScreen;
    for (auto it = focusDimPerScreenImageBookmarks_.cbegin(); it != focusDimPerScreenImageBookmarks_.cend(); ++it)
        perScreen.insert(it.key(), QVariant(it.value()));

    defaults_.set(keyEnabled, QVariant(dimMenuBarEnabled_));
    defaults_.set(keyOpacity, QVariant(dimMenuBarOpacity_));
    defaults_.set(keyFocusEnabled, QVariant(focusDimEnabled_));
    defaults_.set(keyFocusDarkening, QVariant(focusDimWallpaperDarkening_));
    setOrRemove(keyFocusImageBookmark, focusDimBackgroundImageBookmark_
                                           ? std::optional<QVariant>(QVariant(*focusDimBackgroundImageBookmark_))
                                           : std::nullopt);
    defaults_.set(keyFocusPerScreenImageBookmarks, QVariant(perScreen));
    defaults_.set(keyWallpaperHistory, QVariant(dataVariants(wallpaperHistoryBookmarks_)));
    defaults_.set(keyWallpaperRotation, QVariant(dataVariants(wallpaperRotationBookmarks_)));
    defaults_.set(keyWallpaperRotationHours, QVariant(qlonglong(wallpaperRotationHours_)));
    defaults_.set(keyFocusExcludedApps, QVariant(textVariants(focusDimExcludedApps_.sorted())));
    defaults_.set(keyFocusOtherScreensFully, QVariant(focusDimOtherScreensFully_));
    defaults_.set(keyFocusBlackBackground, QVariant(focusDimBlackBackground_));
    setOrRemove(keyQuickDimApp, quickDimAppID_ ? std::optional<QVariant>(QVariant(*quickDimAppID_)) : std::nullopt);
    defaults_.set(keyInactiveExcludedApps, QVariant(textVariants(inactiveAppsExcluded_.sorted())));
    defaults_.set(keyInactiveThresholdHours, QVariant(inactiveThresholdHours_));
    defaults_.set(keySleepOnLidClose, QVariant(sleepOnLidCloseEnabled_));
    defaults_.set(keyMenuBarIconStyle, QVariant(MenuBarIconStyles::storedText(menuBarIconStyle_)));
    setOrRemove(keyHotkeyApp, hotKeyValue(appSwitcherHotKey_));
    setOrRemove(keyHotkeyWindows, hotKeyValue(windowsSwitcherHotKey_));
    setOrRemove(keyHotkeyQuickDim, hotKeyValue(quickDimHotKey_));
    setOrRemove(keyHotkeyClearInactiveScreens, hotKeyValue(clearInactiveScreensHotKey_));
    // A list that cannot be encoded leaves the stored one as it is.
    if (const auto encoded = WindowSizePreset::encodeList(windowSizePresets_))
        defaults_.set(keyWindowSizePresets, QVariant(*encoded));
    setOrRemove(keyHotkeyMoveNextScreen, hotKeyValue(moveToNextScreenHotKey_));
    setOrRemove(keyHotkeyInsertDate, hotKeyValue(insertDateHotKey_));
    setOrRemove(keyHotkeySnapLeft, hotKeyValue(snapLeftHotKey_));
    setOrRemove(keyHotkeySnapRight, hotKeyValue(snapRightHotKey_));
}

bool SettingsStore::isExcludedFromFocusDim(const std::optional<QString>& bundleIdentifier,
                                           const std::optional<QString>& name) const
{
    if (bundleIdentifier && focusDimExcludedApps_.contains(*bundleIdentifier))
        return true;
    return name && focusDimExcludedApps_.contains(*name);
}

TextSet SettingsStore::excludedCopy(const TextSet& set, bool exclude, const QString& identifier)
{
    TextSet copy = set;
    if (exclude)
        copy.insert(identifier);
    else
        copy.remove(identifier);
    return copy;
}

void SettingsStore::setFocusDimExcluded(bool exclude, const QString& identifier)
{
    setFocusDimExcludedApps(excludedCopy(focusDimExcludedApps_, exclude, identifier));
}

void SettingsStore::setInactiveExcluded(bool exclude, const QString& identifier)
{
    setInactiveAppsExcluded(excludedCopy(inactiveAppsExcluded_, exclude, identifier));
}

void SettingsStore::setDimMenuBarEnabled(bool value)
{
    dimMenuBarEnabled_ = value;
    emit dimMenuBarEnabledChanged();
    save();
}

void SettingsStore::setDimMenuBarOpacity(double value)
{
    dimMenuBarOpacity_ = value;
    emit dimMenuBarOpacityChanged();
    save();
}

void SettingsStore::setFocusDimEnabled(bool value)
{
    focusDimEnabled_ = value;
    emit focusDimEnabledChanged();
    save();
}

void SettingsStore::setFocusDimWallpaperDarkening(double value)
{
    focusDimWallpaperDarkening_ = value;
    emit focusDimWallpaperDarkeningChanged();
    save();
}

void SettingsStore::setFocusDimBackgroundImageBookmark(const std::optional<QByteArray>& value)
{
    focusDimBackgroundImageBookmark_ = value;
    emit focusDimBackgroundImageBookmarkChanged();
    save();
}

void SettingsStore::setFocusDimPerScreenImageBookmarks(const QMap<QString, QByteArray>& value)
{
    focusDimPerScreenImageBookmarks_ = value;
    emit focusDimPerScreenImageBookmarksChanged();
    save();
}

void SettingsStore::setWallpaperHistoryBookmarks(const QList<QByteArray>& value)
{
    wallpaperHistoryBookmarks_ = value;
    emit wallpaperHistoryBookmarksChanged();
    save();
}

void SettingsStore::setWallpaperRotationBookmarks(const QList<QByteArray>& value)
{
    wallpaperRotationBookmarks_ = value;
    emit wallpaperRotationBookmarksChanged();
    save();
}

void SettingsStore::setWallpaperRotationHours(qint64 value)
{
    wallpaperRotationHours_ = value;
    emit wallpaperRotationHoursChanged();
    save();
}

void SettingsStore::setFocusDimExcludedApps(const TextSet& value)
{
    focusDimExcludedApps_ = value;
    emit focusDimExcludedAppsChanged();
    save();
}

void SettingsStore::setFocusDimOtherScreensFully(bool value)
{
    focusDimOtherScreensFully_ = value;
    emit focusDimOtherScreensFullyChanged();
    save();
}

void SettingsStore::setFocusDimBlackBackground(bool value)
{
    focusDimBlackBackground_ = value;
    emit focusDimBlackBackgroundChanged();
    save();
}

void SettingsStore::setQuickDimAppID(const std::optional<QString>& value)
{
    quickDimAppID_ = value;
    emit quickDimAppIDChanged();
    save();
}

void SettingsStore::setInactiveAppsExcluded(const TextSet& value)
{
    inactiveAppsExcluded_ = value;
    emit inactiveAppsExcludedChanged();
    save();
}

void SettingsStore::setInactiveThresholdHours(double value)
{
    inactiveThresholdHours_ = value;
    emit inactiveThresholdHoursChanged();
    save();
}

void SettingsStore::setSleepOnLidCloseEnabled(bool value)
{
    sleepOnLidCloseEnabled_ = value;
    emit sleepOnLidCloseEnabledChanged();
    save();
}

void SettingsStore::setMenuBarIconStyle(MenuBarIconStyle value)
{
    menuBarIconStyle_ = value;
    emit menuBarIconStyleChanged();
    save();
}

void SettingsStore::setAppSwitcherHotKey(const std::optional<HotKeyConfig>& value)
{
    appSwitcherHotKey_ = value;
    emit appSwitcherHotKeyChanged();
    save();
}

void SettingsStore::setWindowsSwitcherHotKey(const std::optional<HotKeyConfig>& value)
{
    windowsSwitcherHotKey_ = value;
    emit windowsSwitcherHotKeyChanged();
    save();
}

void SettingsStore::setQuickDimHotKey(const std::optional<HotKeyConfig>& value)
{
    quickDimHotKey_ = value;
    emit quickDimHotKeyChanged();
    save();
}

void SettingsStore::setClearInactiveScreensHotKey(const std::optional<HotKeyConfig>& value)
{
    clearInactiveScreensHotKey_ = value;
    emit clearInactiveScreensHotKeyChanged();
    save();
}

void SettingsStore::setWindowSizePresets(const QList<WindowSizePreset>& value)
{
    windowSizePresets_ = value;
    emit windowSizePresetsChanged();
    save();
}

void SettingsStore::setMoveToNextScreenHotKey(const std::optional<HotKeyConfig>& value)
{
    moveToNextScreenHotKey_ = value;
    emit moveToNextScreenHotKeyChanged();
    save();
}

void SettingsStore::setInsertDateHotKey(const std::optional<HotKeyConfig>& value)
{
    insertDateHotKey_ = value;
    emit insertDateHotKeyChanged();
    save();
}

void SettingsStore::setSnapLeftHotKey(const std::optional<HotKeyConfig>& value)
{
    snapLeftHotKey_ = value;
    emit snapLeftHotKeyChanged();
    save();
}

void SettingsStore::setSnapRightHotKey(const std::optional<HotKeyConfig>& value)
{
    snapRightHotKey_ = value;
    emit snapRightHotKeyChanged();
    save();
}

}  // namespace tw
