#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "SettingsFixture.h"
#include "focusdim/WallpaperTestSupport.h"
#include "focusdim/wallpapers/WallpaperDownloader.h"
#include "focusdim/wallpapers/WallpaperRotator.h"
#include "platform/common/Bookmarks.h"
#include "settings/DimmingSettingsTab.h"
#include "settings/WallpaperPickerView.h"
#include "settings/WallpaperSection.h"

namespace tw::test {
namespace {

const QString kClouds = QStringLiteral("Catalina Clouds");
const QString kCoast = QStringLiteral("Catalina Coast");
const QString kScreen = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001");

QUrl archiveURL(const QString& id)
{
    return QUrl(QStringLiteral("https://assets.example/") + QString(id).replace(u' ', u'-') + QStringLiteral(".zip"));
}

// The settings window over a desktop whose catalogue lists local pictures of every kind and three
// that must be downloaded (one without a size), with two files in the wallpaper history.
class WallpaperPickerTest : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        const QString root = sim.root() + QStringLiteral("/pictures");
        SystemFolders folders = sim.systemFolders();
        folders.desktopPictures = {root + QStringLiteral("/system"), root + QStringLiteral("/library")};
        folders.assetCatalogue = root + QStringLiteral("/catalog.xml");
        sim.setSystemFolders(folders);
        const QString sys = folders.desktopPictures[0];
        writeFile(sys + QStringLiteral("/Big Sur Horizon.png"), pngBytes(Qt::darkBlue));
        writeFile(sys + QStringLiteral("/Abstract.png"), pngBytes(Qt::magenta));
        writeFile(sys + QStringLiteral("/Solid Colors/Blue.png"), pngBytes(Qt::blue));
        QVariantList assets;
        for (const auto& [id, size] : {std::pair{kClouds, qlonglong(2'400'000)}, std::pair{kCoast, qlonglong(51'000)},
                                       std::pair{QStringLiteral("Flow"), qlonglong(-1)}}) {
            writeFile(sys + u'/' + id + QStringLiteral(".madesktop"), xmlPlist({{"mobileAssetID", id}}));
            QVariantMap asset{{"DesktopPictureID", id},
                              {"__BaseURL", "https://assets.example/"},
                              {"__RelativePath", archiveURL(id).fileName()}};
            if (size >= 0)
                asset.insert("_DownloadSize", size);
            assets.append(asset);
            scriptArchive(id);
        }
        writeFile(*folders.assetCatalogue, xmlPlist({{"Assets", assets}}));

        lake = picture("Lake.png", Qt::green);
        sea = picture("Sea.png", Qt::cyan);
        settings().addToWallpaperHistory(lake);
        settings().addToWallpaperHistory(sea);  // newest first
    }

    QString picture(const QString& name, QColor color)
    {
        const QString path = sim.root() + QStringLiteral("/mine/") + name;
        writeFile(path, pngBytes(color));
        return path;
    }
    void scriptArchive(const QString& id, int status = 200)
    {
        const QByteArray zip =
            zipBytes(sim.root() + QStringLiteral("/scratch"), {{QStringLiteral("AssetData/picture.png"), pngBytes()}});
        sim.scriptDownload(archiveURL(id), {{0.5, 1.0}, status, zip, std::nullopt});
    }
    QString installedPath(const QString& id) const
    {
        return sim.systemFolders().applicationSupport + QStringLiteral("/Tidewicket/Wallpapers/") + id +
               QStringLiteral(".png");
    }

    // Opens the sheet the way the wallpaper card asks for it, and lets the catalogue and the
    // thumbnails load unless the test holds the background queue.
    WallpaperPickerView* openPicker(std::optional<QString> target = std::nullopt, bool rotation = false)
    {
        if (!view)
            open(1);
        view->openWallpaperPicker(target, rotation);
        WallpaperPickerView* picker = view->wallpaperPicker();
        if (!picker)
            return nullptr;
        (void)QTest::qWaitForWindowExposed(picker);
        settle();
        return picker;
    }
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            sim.runPending();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void finishDownloads()
    {
        sim.releaseBackground();
        settle();
    }

    static WallpaperTile* tile(WallpaperPickerView* picker, const QString& section, const QString& title)
    {
        for (WallpaperTile* t : picker->tiles(section))
            if (t->content().title == title)
                return t;
        return nullptr;
    }
    static QStringList titles(WallpaperPickerView* picker, const QString& section)
    {
        QStringList list;
        for (WallpaperTile* t : picker->tiles(section))
            list << t->content().title;
        return list;
    }
    void tap(WallpaperPickerView* picker, const QString& section, const QString& title)
    {
        WallpaperTile* t = tile(picker, section, title);
        ASSERT_TRUE(t) << section.toStdString() << " / " << title.toStdString();
        QTest::mouseClick(t, Qt::LeftButton, {}, t->rect().center());
        settle();
    }
    std::optional<QString> allScreensPicture()
    {
        const auto bookmark = settings().focusDimBackgroundImageBookmark();
        const auto resolved = bookmark ? Bookmarks::resolve(*bookmark) : std::nullopt;
        return resolved ? std::optional(resolved->path) : std::nullopt;
    }

    WallpaperRotator& rotator() { return WallpaperRotator::shared(sim); }
    WallpaperDownloader& downloader() { return WallpaperDownloader::shared(sim); }

    QString lake, sea;
};

TEST_F(WallpaperPickerTest, SectionsKeepTheirOrderAndShowOnlyWithPictures)
{
    sim.setHoldBackground(true);
    WallpaperPickerView* picker = openPicker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->size(), QSize(820, 620));
    EXPECT_TRUE(picker->isModal());
    EXPECT_EQ(picker->windowModality(), Qt::WindowModal);
    EXPECT_EQ(picker->titleLabel()->text(), "Choose Wallpaper");
    EXPECT_EQ(picker->closeButton()->text(), "Close");
    EXPECT_FALSE(picker->closeButton()->isDefault());
    // Before the catalogue is in, only the history shows, and no tile is marked ↓.
    EXPECT_EQ(picker->sectionTitles(), QStringList{"Recent"});
    EXPECT_EQ(titles(picker, "Recent"), QStringList({"Sea", "Lake"}));
    EXPECT_TRUE(picker->footnoteLabel()->isHidden());

    sim.setHoldBackground(false);
    finishDownloads();
    EXPECT_FALSE(picker->footnoteLabel()->isHidden());
    EXPECT_EQ(picker->footnoteLabel()->text(), "Wallpapers marked with ↓ are downloaded when you choose them.");
    EXPECT_EQ(picker->sectionTitles(), QStringList({"Recent", "Nature", "Graphics", "Colors"}));
    EXPECT_EQ(titles(picker, "Nature"), QStringList({"Big Sur Horizon", kClouds, kCoast}));
    EXPECT_EQ(titles(picker, "Graphics"), QStringList({"Abstract", "Flow"}));
    EXPECT_EQ(titles(picker, "Colors"), QStringList{"Blue"});

    // Local pictures get a thumbnail and no badge; downloads show their size, zero included.
    WallpaperTile* horizon = tile(picker, "Nature", "Big Sur Horizon");
    ASSERT_TRUE(horizon->image());
    EXPECT_LE(std::max(horizon->image()->width(), horizon->image()->height()), 480);
    EXPECT_EQ(horizon->badgeText(), "");
    EXPECT_EQ(horizon->toolTip(), "Big Sur Horizon");
    EXPECT_FALSE(horizon->content().isChosen);
    WallpaperTile* clouds = tile(picker, "Nature", kClouds);
    EXPECT_EQ(clouds->badgeText(), "2.4 MB");
    EXPECT_EQ(clouds->toolTip(), "Download (2.4 MB) and use it");
    EXPECT_FALSE(clouds->image());  // nothing to preview before the download
    EXPECT_EQ(tile(picker, "Graphics", "Flow")->badgeText(), "Zero KB");
    ASSERT_TRUE(tile(picker, "Recent", "Sea")->image());

    // A kind without pictures has no section; a history entry that no longer resolves is left out.
    view->wallpaperPicker()->closeButton()->click();
    settle();
    QDir(sim.systemFolders().desktopPictures[0] + QStringLiteral("/Solid Colors")).removeRecursively();
    QFile::remove(lake);
    picker = openPicker();
    sim.releaseBackground();
    settle();
    EXPECT_EQ(picker->sectionTitles(), QStringList({"Recent", "Nature", "Graphics"}));
    EXPECT_EQ(titles(picker, "Recent"), QStringList{"Sea"});
    EXPECT_EQ(settings().wallpaperHistoryBookmarks().size(), 2);  // the stored history is kept
}

TEST_F(WallpaperPickerTest, RotationModeChoosesTheSetAndShowsItFirst)
{
    settings().setWallpaperRotationHours(3);
    WallpaperPickerView* picker = openPicker(std::nullopt, true);
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->titleLabel()->text(), "Choose Wallpapers");
    EXPECT_EQ(picker->closeButton()->text(), "Done");
    EXPECT_TRUE(picker->closeButton()->isDefault());
    EXPECT_EQ(picker->footnoteLabel()->text(),
              "Click wallpapers to add them or take them out. Ones marked with ↓ are downloaded first.");
    EXPECT_EQ(picker->sectionTitles(), QStringList({"Recent", "Nature", "Graphics", "Colors"}));
    EXPECT_EQ(tile(picker, "Recent", "Sea")->content().isChosen, false);
    EXPECT_EQ(tile(picker, "Nature", kClouds)->content().isChosen, false);  // not local: never chosen

    tap(picker, "Recent", "Sea");
    tap(picker, "Nature", "Big Sur Horizon");
    EXPECT_EQ(rotator().urls().size(), 2);
    EXPECT_EQ(picker->sectionTitles(), QStringList({"Chosen", "Recent", "Nature", "Graphics", "Colors"}));
    EXPECT_EQ(titles(picker, "Chosen"), QStringList({"Sea", "Big Sur Horizon"}));
    for (WallpaperTile* t : picker->tiles("Chosen"))
        EXPECT_EQ(t->content().isChosen, true);
    EXPECT_EQ(tile(picker, "Recent", "Sea")->content().isChosen, true);
    EXPECT_EQ(tile(picker, "Nature", "Big Sur Horizon")->content().isChosen, true);
    EXPECT_EQ(view->wallpaperPicker(), picker);  // a tap picks nothing here

    // A tap in "Chosen" takes the picture out again, from its own tile.
    tap(picker, "Chosen", "Sea");
    tap(picker, "Nature", "Big Sur Horizon");
    EXPECT_TRUE(rotator().urls().isEmpty());
    EXPECT_EQ(picker->sectionTitles().first(), "Recent");

    // Return presses "Done".
    QTest::keyClick(picker, Qt::Key_Return);
    settle();
    EXPECT_FALSE(view->wallpaperPicker());
}

TEST_F(WallpaperPickerTest, APickSetsTheTargetsWallpaperAndClosesTheSheet)
{
    struct Case {
        const char* what;
        std::optional<QString> target;
    };
    for (const Case& c : {Case{"all screens", std::nullopt}, Case{"one display", kScreen}}) {
        SCOPED_TRACE(c.what);
        QPointer<WallpaperPickerView> picker = openPicker(c.target);
        ASSERT_TRUE(picker);
        tap(picker, "Nature", "Big Sur Horizon");
        EXPECT_FALSE(view->wallpaperPicker());
        EXPECT_FALSE(picker);  // deleted
        const QString horizon = sim.systemFolders().desktopPictures[0] + QStringLiteral("/Big Sur Horizon.png");
        if (c.target) {
            EXPECT_EQ(settings().perScreenImageURL(*c.target), horizon);
        } else {
            EXPECT_EQ(allScreensPicture(), horizon);
        }
        // Recorded in the history, newest first.
        EXPECT_EQ(Bookmarks::resolve(settings().wallpaperHistoryBookmarks().first())->path, horizon);
    }
}

TEST_F(WallpaperPickerTest, EscapeAndCloseWriteNothingAndReturnDoesNotPick)
{
    WallpaperPickerView* picker = openPicker();
    ASSERT_TRUE(picker);
    const QVariantMap before = sim.userDefaults().dictionaryRepresentation();
    QTest::keyClick(picker, Qt::Key_Return);
    settle();
    EXPECT_EQ(view->wallpaperPicker(), picker);  // "Close" has no key
    QTest::keyClick(picker, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(view->wallpaperPicker());
    picker = openPicker();
    picker->closeButton()->click();
    settle();
    EXPECT_FALSE(view->wallpaperPicker());
    EXPECT_EQ(sim.userDefaults().dictionaryRepresentation(), before);

    // Closing the settings window takes its sheet along.
    picker = openPicker();
    view->hide();
    settle();
    EXPECT_FALSE(view->wallpaperPicker());
}

TEST_F(WallpaperPickerTest, TheCardsChooseButtonOpensTheSheetForItsRow)
{
    settings().setFocusDimEnabled(true);
    open(1);
    auto* page = qobject_cast<DimmingSettingsTab*>(view->page(1));
    ASSERT_TRUE(page);
    auto* card = qobject_cast<WallpaperSection*>(page->wallpaperCard());
    ASSERT_TRUE(card);
    ASSERT_FALSE(card->displayRows().isEmpty());
    const std::optional<QString> key = card->displayRows().first()->targetKey();
    card->displayRows().first()->chooseButton()->click();
    settle();
    ASSERT_TRUE(view->wallpaperPicker());
    EXPECT_EQ(view->wallpaperTargetKey(), key);
    EXPECT_FALSE(view->pickingForRotation());
    EXPECT_TRUE(view->wallpaperPicker()->isVisible());

    // A second request while the sheet shows keeps that sheet and its target.
    WallpaperPickerView* first = view->wallpaperPicker();
    view->openWallpaperPicker(std::nullopt, true);
    settle();
    EXPECT_EQ(view->wallpaperPicker(), first);
    EXPECT_EQ(view->wallpaperTargetKey(), key);
    EXPECT_FALSE(first->rotating());
}

TEST_F(WallpaperPickerTest, OnlyTheLastTappedDownloadIsAppliedAndTapsWaitForTheProgress)
{
    WallpaperPickerView* picker = openPicker();
    ASSERT_TRUE(picker);
    sim.setHoldBackground(true);
    tap(picker, "Nature", kClouds);
    WallpaperTile* clouds = tile(picker, "Nature", kClouds);
    EXPECT_EQ(clouds->content().progress, 0.0);
    EXPECT_EQ(clouds->badgeText(), "");  // the progress bar stands in for the size
    EXPECT_EQ(downloader().pendingSelection, kClouds);
    tap(picker, "Nature", kCoast);
    EXPECT_EQ(downloader().pendingSelection, kCoast);
    tap(picker, "Nature", kClouds);  // still downloading: ignored
    EXPECT_EQ(downloader().pendingSelection, kCoast);
    EXPECT_EQ(sim.requestedDownloads().size(), 2);

    // Clouds ends first and only becomes a local picture; Coast ends and is picked.
    sim.releaseBackground();
    settle();
    EXPECT_TRUE(QFileInfo::exists(installedPath(kClouds)));
    EXPECT_EQ(allScreensPicture(), installedPath(kCoast));
    EXPECT_FALSE(view->wallpaperPicker());
    EXPECT_FALSE(downloader().pendingSelection);
}

TEST_F(WallpaperPickerTest, ADownloadFinishedInTheOpenSheetTurnsItsTileLocal)
{
    settings().setWallpaperRotationHours(1);
    WallpaperPickerView* picker = openPicker(std::nullopt, true);
    ASSERT_TRUE(picker);
    tap(picker, "Nature", kClouds);
    EXPECT_EQ(rotator().urls(), QStringList{installedPath(kClouds)});
    WallpaperTile* clouds = tile(picker, "Nature", kClouds);
    EXPECT_FALSE(clouds->content().downloadSize);
    EXPECT_FALSE(clouds->content().progress);
    EXPECT_EQ(clouds->content().isChosen, true);
    EXPECT_EQ(clouds->content().previewURL, installedPath(kClouds));
    EXPECT_TRUE(clouds->image());
    // A later tap uses the file: it leaves the rotation without a new download.
    tap(picker, "Nature", kClouds);
    EXPECT_TRUE(rotator().urls().isEmpty());
    EXPECT_EQ(sim.requestedDownloads().size(), 1);
}

TEST_F(WallpaperPickerTest, ADownloadEndingAfterTheSheetClosedIsInstalledAndOnlyJoinsARotation)
{
    for (const bool rotation : {false, true}) {
        SCOPED_TRACE(rotation ? "rotation" : "single pick");
        if (rotation)
            settings().setWallpaperRotationHours(3);
        WallpaperPickerView* picker = openPicker(std::nullopt, rotation);
        ASSERT_TRUE(picker);
        sim.setHoldBackground(true);
        tap(picker, "Nature", kCoast);
        picker->closeButton()->click();
        settle();
        EXPECT_FALSE(view->wallpaperPicker());
        EXPECT_FALSE(downloader().pendingSelection);
        sim.releaseBackground();
        sim.setHoldBackground(false);
        settle();
        EXPECT_TRUE(QFileInfo::exists(installedPath(kCoast)));
        if (rotation)
            EXPECT_EQ(rotator().urls(), QStringList{installedPath(kCoast)});
        else
            EXPECT_FALSE(settings().focusDimBackgroundImageBookmark());
        QFile::remove(installedPath(kCoast));
    }
}

// Where nothing can be downloaded, as on Linux desktops, the footnotes do not speak of downloads.
TEST_F(WallpaperPickerTest, FootnotesMentionDownloadsOnlyWithTilesMarkedForOne)
{
    SystemFolders folders = sim.systemFolders();
    QFile::remove(*folders.assetCatalogue);
    for (const QString& id : {kClouds, kCoast, QStringLiteral("Flow")})
        QFile::remove(folders.desktopPictures[0] + u'/' + id + QStringLiteral(".madesktop"));
    for (const bool rotation : {false, true}) {
        WallpaperPickerView* picker = openPicker(std::nullopt, rotation);
        ASSERT_TRUE(picker);
        ASSERT_FALSE(picker->tiles("Nature").isEmpty());
        for (const QString& section : picker->sectionTitles())
            for (WallpaperTile* t : picker->tiles(section))
                EXPECT_FALSE(t->content().downloadSize) << t->content().title.toStdString();
        if (rotation) {
            EXPECT_FALSE(picker->footnoteLabel()->isHidden());
            EXPECT_EQ(picker->footnoteLabel()->text(), "Click wallpapers to add them or take them out.");
        } else {
            EXPECT_TRUE(picker->footnoteLabel()->isHidden());
        }
        picker->closeButton()->click();
        settle();
    }
}

TEST_F(WallpaperPickerTest, RetryAfterAFailedDownloadStillAppliesIt)
{
    scriptArchive(kClouds, 404);
    WallpaperPickerView* picker = openPicker();
    ASSERT_TRUE(picker);
    tap(picker, "Nature", kClouds);
    WallpaperTile* clouds = tile(picker, "Nature", kClouds);
    ASSERT_TRUE(clouds);
    EXPECT_TRUE(clouds->content().failed);
    EXPECT_EQ(clouds->badgeText(), "Retry");
    EXPECT_EQ(clouds->toolTip(), "Download (2.4 MB) and use it");
    EXPECT_EQ(downloader().pendingSelection, kClouds);
    EXPECT_EQ(view->wallpaperPicker(), picker);

    scriptArchive(kClouds);
    tap(picker, "Nature", kClouds);
    EXPECT_EQ(allScreensPicture(), installedPath(kClouds));
    EXPECT_FALSE(view->wallpaperPicker());
}

TEST_F(WallpaperPickerTest, AThumbnailArrivingAfterTheSheetIsGoneIsDropped)
{
    sim.setHoldBackground(true);
    QPointer<WallpaperPickerView> picker = openPicker();
    ASSERT_TRUE(picker);
    sim.releaseBackground();  // the catalogue and the recent files' thumbnails
    settle();
    ASSERT_TRUE(tile(picker, "Nature", "Big Sur Horizon"));
    picker->grab();  // drawn: the tiles ask for their thumbnails
    ASSERT_GT(sim.pendingBackgroundCount(), 0);
    EXPECT_FALSE(tile(picker, "Nature", "Big Sur Horizon")->image());
    picker->closeButton()->click();
    settle();
    ASSERT_FALSE(picker);
    sim.releaseBackground();
    settle();
    EXPECT_EQ(sim.pendingBackgroundCount(), 0);
}

}  // namespace
}  // namespace tw::test
