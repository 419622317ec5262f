#pragma once

#include <QStringList>
#include <optional>

#include "settings/MiddleElidedLabel.h"
#include "settings/SettingsBlocks.h"

class QComboBox;
class QPushButton;
class QToolButton;

namespace tw {

class Platform;
class SettingsStore;
class WallpaperRotator;

// One wallpaper line: title over caption, then the choose, file and clear buttons.
class WallpaperRow : public QWidget {
public:
    explicit WallpaperRow(QWidget* parent = nullptr);
    QLabel* titleLabel() const { return title_; }
    MiddleElidedLabel* captionLabel() const { return caption_; }
    QPushButton* chooseButton() const { return choose_; }
    QPushButton* fileButton() const { return file_; }
    QToolButton* clearButton() const { return clear_; }
    std::optional<QString> targetKey() const { return targetKey_; }
    bool rotating() const { return rotating_; }

private:
    friend class WallpaperSection;
    QLabel* title_;
    MiddleElidedLabel* caption_;
    QPushButton* choose_;
    QPushButton* file_;
    QToolButton* clear_;
    std::optional<QString> targetKey_;
    bool rotating_ = false;
};

// The card of the Dimming page's "Wallpaper" section: the picture for all screens, its rotation
// interval, and a picture per display. It keeps no state of its own and re-reads the settings,
// the rotation list and the screen list whenever one of the first two changes.
class WallpaperSection : public SettingsCard {
    Q_OBJECT
public:
    struct IntervalOption {
        qint64 hours;
        QString title;
    };
    static const QList<IntervalOption>& wallpaperRotationOptions();

    WallpaperSection(Platform& platform, SettingsStore& settings, QWidget* parent = nullptr);

    // Reads every value again and updates the rows.
    void rebuild();

    WallpaperRow* allScreensRow() const { return allScreens_; }
    SettingsRow* rotationRow() const { return rotationRow_; }
    QPushButton* changeNowButton() const { return changeNow_; }
    QComboBox* intervalPicker() const { return interval_; }
    QList<WallpaperRow*> displayRows() const { return displayRows_; }

    // "Primary — name", "Secondary — name", "Display 3 — name", ...
    static QString screenLabel(int index, const QString& localizedName);

signals:
    // The choose button: the shell shows the wallpaper picker for this target.
    void wallpaperPickerRequested(std::optional<QString> targetKey, bool forRotation);

private:
    WallpaperRow* makeRow();
    void fill(WallpaperRow* row, const QString& title, bool rotating, const std::optional<QString>& currentFile,
              const std::optional<QString>& targetKey, bool hasChoice);
    QString caption(bool rotating, const std::optional<QString>& currentFile,
                    const std::optional<QString>& targetKey) const;
    void openFileImporter(const std::optional<QString>& targetKey, bool rotating);
    void clearWallpaper(const std::optional<QString>& targetKey, bool rotating);
    void pickInterval(int index);

    Platform& platform_;
    SettingsStore& settings_;
    WallpaperRotator& rotator_;
    WallpaperRow* allScreens_;
    SettingsRow* rotationRow_;
    QPushButton* changeNow_;
    QComboBox* interval_;
    QList<WallpaperRow*> displayRows_;
};

}  // namespace tw
