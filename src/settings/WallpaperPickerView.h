#pragma once

#include <QDialog>
#include <QHash>
#include <QList>
#include <QStringList>
#include <functional>
#include <optional>

#include "focusdim/wallpapers/SystemWallpaper.h"
#include "settings/WallpaperTile.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace tw {

class Platform;
class WallpaperDownloader;
class WallpaperRotator;

// Tiles in four equal columns, 12 apart, rows 12 apart.
class WallpaperTileGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int columns = 4;
    static constexpr int spacing = 12;

    explicit WallpaperTileGrid(QWidget* parent = nullptr);
    // The tiles in order; the grid takes them as children and lays them out.
    void setTiles(const QList<WallpaperTile*>& tiles);
    const QList<WallpaperTile*>& tiles() const { return tiles_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutTiles();

    QList<WallpaperTile*> tiles_;
};

// The sheet in which the user picks the overlay's wallpaper from recent files and the system's
// pictures, or, in rotation mode, chooses the set that rotation changes between. Pictures that are
// not on this computer yet are downloaded from their tile. What a pick does is the caller's.
class WallpaperPickerView : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 820;
    static constexpr int sheetHeight = 620;

    // recents: the wallpaper history, newest first, already resolved.
    WallpaperPickerView(Platform& platform, QStringList recents, bool rotating,
                        std::function<void(const QString& url)> onPick, std::function<void()> onClose,
                        QWidget* parent = nullptr);
    ~WallpaperPickerView() override;

    bool rotating() const { return rotating_; }
    const QStringList& recents() const { return recents_; }
    // The catalogue as loaded for this showing; empty until the load ends.
    const QList<SystemWallpaper>& wallpapers() const { return wallpapers_; }

    QLabel* titleLabel() const { return title_; }
    QPushButton* closeButton() const { return closeButton_; }
    QLabel* footnoteLabel() const { return footnote_; }
    // The footnote under the tiles; empty when there is nothing to say.
    static QString footnoteText(bool rotating, bool anyDownload);
    QScrollArea* scrollArea() const { return scroll_; }
    // The titles of the sections shown, in order.
    QStringList sectionTitles() const;
    // The tiles of a section, in order; empty for a section not shown.
    QList<WallpaperTile*> tiles(const QString& sectionTitle) const;

    void tapSystemWallpaper(const SystemWallpaper& wallpaper);
    // Escape, the title bar's close button and the header's button all close through onClose.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Section;
    struct Item {
        QString key;
        WallpaperTile::Content content;
        std::function<void()> onTap;
    };

    void loadCatalogue();
    void rebuild();
    void fillSection(Section& section, const QList<Item>& items);
    Item fileItem(const QString& url, bool chosenSection) const;
    Item systemItem(const SystemWallpaper& wallpaper);
    bool inRotation(const QString& url) const;
    // A download of the picker's ended: the picture is local from now on.
    void installed(const QString& id, const QString& url);

    Platform& platform_;
    QStringList recents_;
    bool rotating_;
    std::function<void(const QString&)> onPick_;
    std::function<void()> onClose_;
    WallpaperDownloader& downloader_;
    WallpaperRotator& rotator_;
    QList<SystemWallpaper> wallpapers_;
    bool catalogueRequested_ = false;

    QLabel* title_;
    QPushButton* closeButton_;
    QScrollArea* scroll_;
    QLabel* footnote_;
    QList<Section*> sections_;
};

}  // namespace tw
