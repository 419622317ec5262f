#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "app/HotKeyConfig.h"
#include "app/MenuBarIconStyle.h"
#include "app/TextSet.h"
#include "app/WindowSizePreset.h"

namespace tw {

class Logger;
class Platform;
class UserDefaults;
struct Screen;

// A stored record read only in part: kept as it was under "<key>.unreadable", with one error in
// `log`, before the next save writes its readable part over it.
void keepUnreadableRecord(UserDefaults& defaults, const QString& key, const QVariant& stored, const Logger& log);

// Every user setting, each under its own user-defaults key. Loaded once on first use; every
// assignment stores the value, announces it and saves every setting again. Main thread only.
class SettingsStore : public QObject {
    Q_OBJECT
public:
    static SettingsStore& shared(Platform& p);
    explicit SettingsStore(Platform& platform, QObject* parent = nullptr);
    ~SettingsStore() override;

    // Defaults keys, in load and save order.
    static inline const QString keyEnabled = QStringLiteral("tidewicket.settings.dim.enabled");
    static inline const QString keyOpacity = QStringLiteral("tidewicket.settings.dim.opacity");
    static inline const QString keyFocusEnabled = QStringLiteral("tidewicket.settings.focus.enabled");
    static inline const QString keyFocusDarkening = QStringLiteral("tidewicket.settings.focus.darken");
    static inline const QString keyFocusImageBookmark = QStringLiteral("tidewicket.settings.focus.image.bookmark");
    static inline const QString keyFocusPerScreenImageBookmarks =
        QStringLiteral("tidewicket.settings.focus.image.perscreen.bookmarks");
    static inline const QString keyWallpaperHistory = QStringLiteral("tidewicket.settings.wallpaper.history");
    static inline const QString keyWallpaperRotation =
        QStringLiteral("tidewicket.settings.wallpaper.rotation.bookmarks");
    static inline const QString keyWallpaperRotationHours =
        QStringLiteral("tidewicket.settings.wallpaper.rotation.hours");
    static inline const QString keyFocusExcludedApps = QStringLiteral("tidewicket.settings.focus.excluded.apps");
    static inline const QString keyFocusOtherScreensFully =
        QStringLiteral("tidewicket.settings.focus.otherscreens.full");
    static inline const QString keyFocusBlackBackground = QStringLiteral("tidewicket.settings.focus.blackbackground");
    static inline const QString keyQuickDimApp = QStringLiteral("tidewicket.settings.focus.quickdim.app");
    static inline const QString keyInactiveExcludedApps = QStringLiteral("tidewicket.settings.inactive.excluded.apps");
    static inline const QString keyInactiveThresholdHours =
        QStringLiteral("tidewicket.settings.inactive.threshold.hours");
    static inline const QString keySleepOnLidClose = QStringLiteral("tidewicket.settings.lidsleep.enabled");
    static inline const QString keyMenuBarIconStyle = QStringLiteral("tidewicket.settings.menubar.iconStyle");
    static inline const QString keyHotkeyApp = QStringLiteral("tidewicket.settings.hotkey.app");
    static inline const QString keyHotkeyWindows = QStringLiteral("tidewicket.settings.hotkey.windows");
    static inline const QString keyHotkeyQuickDim = QStringLiteral("tidewicket.settings.hotkey.quickdim");
    static inline const QString keyHotkeyClearInactiveScreens =
        QStringLiteral("tidewicket.settings.hotkey.clearinactivescreens");
    static inline const QString keyWindowSizePresets = QStringLiteral("tidewicket.settings.window.sizes");
    static inline const QString keyHotkeyMoveNextScreen = QStringLiteral("tidewicket.settings.hotkey.movenextscreen");
    static inline const QString keyHotkeyInsertDate = QStringLiteral("tidewicket.settings.hotkey.insertdate");
    static inline const QString keyHotkeySnapLeft = QStringLiteral("tidewicket.settings.hotkey.snapleft");
    static inline const QString keyHotkeySnapRight = QStringLiteral("tidewicket.settings.hotkey.snapright");
    // Removed at every start.
    static QStringList obsoleteKeys();
    static QStringList allKeys();

    bool dimMenuBarEnabled() const { return dimMenuBarEnabled_; }
    void setDimMenuBarEnabled(bool value);
    double dimMenuBarOpacity() const { return dimMenuBarOpacity_; }
    void setDimMenuBarOpacity(double value);
    bool focusDimEnabled() const { return focusDimEnabled_; }
    void setFocusDimEnabled(bool value);
    double focusDimWallpaperDarkening() const { return focusDimWallpaperDarkening_; }
    void setFocusDimWallpaperDarkening(double value);
    std::optional<QByteArray> focusDimBackgroundImageBookmark() const { return focusDimBackgroundImageBookmark_; }
    void setFocusDimBackgroundImageBookmark(const std::optional<QByteArray>& value);
    QMap<QString, QByteArray> focusDimPerScreenImageBookmarks() const { return focusDimPerScreenImageBookmarks_; }
    void setFocusDimPerScreenImageBookmarks(const QMap<QString, QByteArray>& value);
    QList<QByteArray> wallpaperHistoryBookmarks() const { return wallpaperHistoryBookmarks_; }
    void setWallpaperHistoryBookmarks(const QList<QByteArray>& value);
    QList<QByteArray> wallpaperRotationBookmarks() const { return wallpaperRotationBookmarks_; }
    void setWallpaperRotationBookmarks(const QList<QByteArray>& value);
    qint64 wallpaperRotationHours() const { return wallpaperRotationHours_; }
    void setWallpaperRotationHours(qint64 value);
    TextSet focusDimExcludedApps() const { return focusDimExcludedApps_; }
    void setFocusDimExcludedApps(const TextSet& value);
    bool focusDimOtherScreensFully() const { return focusDimOtherScreensFully_; }
    void setFocusDimOtherScreensFully(bool value);
    bool focusDimBlackBackground() const { return focusDimBlackBackground_; }
    void setFocusDimBlackBackground(bool value);
    std::optional<QString> quickDimAppID() const { return quickDimAppID_; }
    void setQuickDimAppID(const std::optional<QString>& value);
    TextSet inactiveAppsExcluded() const { return inactiveAppsExcluded_; }
    void setInactiveAppsExcluded(const TextSet& value);
    double inactiveThresholdHours() const { return inactiveThresholdHours_; }
    void setInactiveThresholdHours(double value);
    bool sleepOnLidCloseEnabled() const { return sleepOnLidCloseEnabled_; }
    void setSleepOnLidCloseEnabled(bool value);
    MenuBarIconStyle menuBarIconStyle() const { return menuBarIconStyle_; }
    void setMenuBarIconStyle(MenuBarIconStyle value);
    std::optional<HotKeyConfig> appSwitcherHotKey() const { return appSwitcherHotKey_; }
    void setAppSwitcherHotKey(const std::optional<HotKeyConfig>& value);
    std::optional<HotKeyConfig> windowsSwitcherHotKey() const { return windowsSwitcherHotKey_; }
    void setWindowsSwitcherHotKey(const std::optional<HotKeyConfig>& value);
    std::optional<HotKeyConfig> quickDimHotKey() const { return quickDimHotKey_; }
    void setQuickDimHotKey(const std::optional<HotKeyConfig>& value);
    std::optional<HotKeyConfig> clearInactiveScreensHotKey() const { return clearInactiveScreensHotKey_; }
    void setClearInactiveScreensHotKey(const std::optional<HotKeyConfig>& value);
    QList<WindowSizePreset> windowSizePresets() const { return windowSizePresets_; }
    void setWindowSizePresets(const QList<WindowSizePreset>& value);
    std::optional<HotKeyConfig> moveToNextScreenHotKey() const { return moveToNextScreenHotKey_; }
    void setMoveToNextScreenHotKey(const std::optional<HotKeyConfig>& value);
    std::optional<HotKeyConfig> insertDateHotKey() const { return insertDateHotKey_; }
    void setInsertDateHotKey(const std::optional<HotKeyConfig>& value);
    std::optional<HotKeyConfig> snapLeftHotKey() const { return snapLeftHotKey_; }
    void setSnapLeftHotKey(const std::optional<HotKeyConfig>& value);
    std::optional<HotKeyConfig> snapRightHotKey() const { return snapRightHotKey_; }
    void setSnapRightHotKey(const std::optional<HotKeyConfig>& value);

    // Writes every setting (nothing before loading has finished).
    void save();
    bool isLoaded() const { return isLoaded_; }

    // True when the identifier, else the name, is in focusDimExcludedApps.
    bool isExcludedFromFocusDim(const std::optional<QString>& bundleIdentifier,
                                const std::optional<QString>& name) const;
    void setFocusDimExcluded(bool exclude, const QString& identifier);
    void setInactiveExcluded(bool exclude, const QString& identifier);

    // Wallpaper operations; defined with the wallpaper code (focusdim/wallpapers).
    std::optional<QImage> backgroundImage(const Screen& screen);
    std::optional<QString> screenKey(const Screen& screen) const;
    std::optional<QImage> decodedWallpaper(const QString& path, double pixelWidth, double pixelHeight);
    void setFocusBackgroundImage(const std::optional<QString>& path, const std::optional<QString>& screenKey,
                                 bool addToHistory);
    void addToWallpaperHistory(const QString& path);
    bool bookmarkResolvesElsewhere(const QByteArray& bookmark, const QString& path) const;
    std::optional<QString> perScreenImageURL(const QString& screenKey) const;
    QStringList setWallpaperRotation(const QStringList& paths);

    // Decoded wallpapers by cache key (used by decodedWallpaper).
    QHash<QString, QImage> decodedWallpapers;

    Platform& platform() const { return platform_; }

signals:
    void dimMenuBarEnabledChanged();
    void dimMenuBarOpacityChanged();
    void focusDimEnabledChanged();
    void focusDimWallpaperDarkeningChanged();
    void focusDimBackgroundImageBookmarkChanged();
    void focusDimPerScreenImageBookmarksChanged();
    void wallpaperHistoryBookmarksChanged();
    void wallpaperRotationBookmarksChanged();
    void wallpaperRotationHoursChanged();
    void focusDimExcludedAppsChanged();
    void focusDimOtherScreensFullyChanged();
    void focusDimBlackBackgroundChanged();
    void quickDimAppIDChanged();
    void inactiveAppsExcludedChanged();
    void inactiveThresholdHoursChanged();
    void sleepOnLidCloseEnabledChanged();
    void menuBarIconStyleChanged();
    void appSwitcherHotKeyChanged();
    void windowsSwitcherHotKeyChanged();
    void quickDimHotKeyChanged();
    void clearInactiveScreensHotKeyChanged();
    void windowSizePresetsChanged();
    void moveToNextScreenHotKeyChanged();
    void insertDateHotKeyChanged();
    void snapLeftHotKeyChanged();
    void snapRightHotKeyChanged();

private:
    void load();
    static TextSet excludedCopy(const TextSet& set, bool exclude, const QString& identifier);

    Platform& platform_;
    UserDefaults& defaults_;
    bool isLoaded_ = false;

    bool dimMenuBarEnabled_ = true;
    double dimMenuBarOpacity_ = 0.4;
    bool focusDimEnabled_ = true;
    double focusDimWallpaperDarkening_ = 0.1;
    std::optional<QByteArray> focusDimBackgroundImageBookmark_;
    QMap<QString, QByteArray> focusDimPerScreenImageBookmarks_;
    QList<QByteArray> wallpaperHistoryBookmarks_;
    QList<QByteArray> wallpaperRotationBookmarks_;
    qint64 wallpaperRotationHours_ = 0;
    TextSet focusDimExcludedApps_;
    bool focusDimOtherScreensFully_ = false;
    bool focusDimBlackBackground_ = false;
    std::optional<QString> quickDimAppID_;
    TextSet inactiveAppsExcluded_;
    double inactiveThresholdHours_ = 48;
    bool sleepOnLidCloseEnabled_ = true;
    MenuBarIconStyle menuBarIconStyle_ = MenuBarIconStyle::Windows;
    std::optional<HotKeyConfig> appSwitcherHotKey_;
    std::optional<HotKeyConfig> windowsSwitcherHotKey_;
    std::optional<HotKeyConfig> quickDimHotKey_;
    std::optional<HotKeyConfig> clearInactiveScreensHotKey_;
    QList<WindowSizePreset> windowSizePresets_{WindowSizePreset::full()};
    std::optional<HotKeyConfig> moveToNextScreenHotKey_;
    std::optional<HotKeyConfig> insertDateHotKey_;
    std::optional<HotKeyConfig> snapLeftHotKey_;
    std::optional<HotKeyConfig> snapRightHotKey_;
};

}  // namespace tw
