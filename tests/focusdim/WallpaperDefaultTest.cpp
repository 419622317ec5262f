#include <gtest/gtest.h>

#include <QCryptographicHash>

#include "WallpaperTestSupport.h"
#include "app/SettingsStore.h"
#include "focusdim/FocusDimmer.h"
#include "focusdim/wallpapers/WallpaperDownloadPanel.h"
#include "focusdim/wallpapers/WallpaperDownloader.h"
#include "focusdim/wallpapers/WallpaperLibrary.h"
#include "platform/sim/SimInternal.h"
#include "platform/sim/SimPlatform.h"

using namespace tw;
using namespace tw::test;

namespace {

const QUrl kURL(QStringLiteral("https://assets.example/bsm.zip"));
const QString kID = QStringLiteral("Big Sur Mountains");

// The default picture offered by the catalogue through a descriptor, not installed.
struct OfferedDefault {
    sim::SimPlatform sim;
    SystemFolders folders = sim.systemFolders();

    explicit OfferedDefault(int status = 200)
    {
        const QString root = sim.root();
        folders.assetCatalogue = root + QStringLiteral("/catalog.xml");
        sim.setSystemFolders(folders);
        writeFile(folders.desktopPictures[0] + QStringLiteral("/BSM.madesktop"), xmlPlist({{"mobileAssetID", kID}}));
        writeFile(*folders.assetCatalogue,
                  xmlPlist({{"Assets", QVariantList{QVariantMap{{"DesktopPictureID", kID},
                                                                {"__BaseURL", "https://assets.example/"},
                                                                {"__RelativePath", "bsm.zip"},
                                                                {"_DownloadSize", qlonglong(1234)}}}}}));
        const QByteArray zip = zipBytes(root + QStringLiteral("/scratch"), {{"AssetData/BSM.heic", "image"}});
        sim.scriptDownload(kURL, {{0.5, 1.0}, status, zip, std::nullopt});
    }
};

}  // namespace

TEST(WallpaperDefault, ChoosesThePreferredThenNatureThenFirst)
{
    struct Case {
        const char* what;
        QStringList files;  // in the system pictures folder
        std::optional<QString> expected;
    };
    const QList<Case> cases = {
        {"preferred", {"Abstract.png", "Big Sur Horizon.png", "Big Sur Mountains.jpg"}, "Big Sur Mountains.jpg"},
        {"first nature", {"Abstract.png", "Catalina.png", "Big Sur Horizon.png"}, "Big Sur Horizon.png"},
        {"graphic before colour", {"Zebra.png", "Solid Colors/Aqua.png"}, "Zebra.png"},
        {"colour only", {"Solid Colors/Aqua.png"}, "Solid Colors/Aqua.png"},
        {"nothing", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        sim::SimPlatform sim;
        const QString folder = sim.systemFolders().desktopPictures[0];
        for (const QString& f : c.files)
            writeFile(folder + u'/' + f, pngBytes());
        EXPECT_EQ(WallpaperLibrary::defaultWallpaperURL(sim),
                  c.expected ? std::optional(folder + u'/' + *c.expected) : std::nullopt)
            << c.what;
    }
}

TEST(WallpaperDefault, FetchInstallsOnceAndTheNextReadFindsIt)
{
    OfferedDefault f;
    EXPECT_EQ(WallpaperLibrary::defaultWallpaperURL(f.sim), std::nullopt);  // computed: nothing
    QStringList started;
    QList<bool> finished;
    auto onStart = [&](const QString& id) { started << id; };
    auto onFinish = [&](bool ok) { finished << ok; };
    // Launch and Focus Dim switched on, one right after the other.
    WallpaperLibrary::ensureDefaultWallpaper(f.sim, onStart, onFinish);
    WallpaperLibrary::ensureDefaultWallpaper(f.sim, onStart, onFinish);
    EXPECT_TRUE(started.isEmpty());  // the scan runs off the main thread
    f.sim.runPending();
    f.sim.runPending();
    EXPECT_EQ(started, QStringList{kID});
    EXPECT_EQ(finished, QList<bool>{true});
    EXPECT_EQ(f.sim.requestedDownloads().size(), 1);
    const QString installed = WallpaperLibrary::installFolder(f.folders) + QStringLiteral("/Big Sur Mountains.heic");
    EXPECT_EQ(WallpaperLibrary::defaultWallpaperURL(f.sim), installed);

    // Installed now: a later fetch calls neither hook.
    WallpaperLibrary::ensureDefaultWallpaper(f.sim, onStart, onFinish);
    f.sim.runPending();
    f.sim.runPending();
    EXPECT_EQ(started.size(), 1);
    EXPECT_EQ(finished.size(), 1);
}

TEST(WallpaperDefault, FailedFetchReportsFalseAndTheNextOneTriesAgain)
{
    OfferedDefault f(404);
    QList<bool> finished;
    for (int attempt = 0; attempt < 2; ++attempt) {
        WallpaperLibrary::ensureDefaultWallpaper(f.sim, nullptr, [&](bool ok) { finished << ok; });
        f.sim.runPending();
        f.sim.runPending();
    }
    EXPECT_EQ(finished, (QList<bool>{false, false}));
    EXPECT_EQ(f.sim.requestedDownloads().size(), 2);
    EXPECT_TRUE(WallpaperDownloader::shared(f.sim).failed().contains(kID));
}

TEST(WallpaperDefault, NoCatalogueNoRequest)
{
    sim::SimPlatform sim;  // the Linux folders: no catalogue at all
    bool called = false;
    WallpaperLibrary::ensureDefaultWallpaper(
        sim, [&](auto) { called = true; }, [&](bool) { called = true; });
    sim.runPending();
    sim.advance(10);
    EXPECT_FALSE(called);
    EXPECT_TRUE(sim.requestedDownloads().isEmpty());
}

// The card as the dimmer's hooks drive it: shown at the start, hidden after the end.
TEST(WallpaperDownloadCard, FollowsTheDownloadAndHides)
{
    for (const int status : {200, 500}) {
        SCOPED_TRACE(status);
        OfferedDefault f(status);
        auto& card = WallpaperDownloadPanel::shared(f.sim);
        WallpaperLibrary::ensureDefaultWallpaper(
            f.sim, [&](const QString& id) { card.show(id); }, [&](bool ok) { card.hide(ok ? 0.4 : 3.0); });
        f.sim.setHoldBackground(true);
        f.sim.runPending();  // the scan
        f.sim.releaseBackground();
        ASSERT_TRUE(card.panel());
        auto* view = card.view();
        ASSERT_TRUE(view);
        EXPECT_EQ(view->titleText(), "Downloading wallpaper");
        EXPECT_EQ(view->captionText(), "Big Sur Mountains");
        EXPECT_EQ(view->progressValue(), 0.0);

        auto* sim = dynamic_cast<sim::detail::SimPanel*>(card.panel());
        ASSERT_TRUE(sim);
        EXPECT_EQ(sim->level(), 25);
        EXPECT_EQ(sim->config().collectionBehavior, 257u);
        EXPECT_EQ(sim->config().style, 128u);
        EXPECT_TRUE(sim->config().hasShadow);
        EXPECT_FALSE(sim->canTakeKey());
        const Rect frame = card.panel()->frame();
        EXPECT_EQ(frame.width, 332);
        EXPECT_EQ(frame.x, 720 - frame.width / 2);
        EXPECT_EQ(frame.y, 876 - frame.height - 60);
        EXPECT_TRUE(card.panel()->isVisible());

        f.sim.releaseBackground();  // the transfer and its installation
        f.sim.runPending();
        const bool ok = status == 200;
        EXPECT_EQ(view->titleText(), ok ? "Downloading wallpaper" : "Couldn't download wallpaper");
        EXPECT_EQ(view->captionText(), ok ? "Big Sur Mountains" : "Tidewicket will try again next time it starts.");
        EXPECT_EQ(view->progressValue(), ok ? 1.0 : 0.0);

        Panel* shown = card.panel();
        f.sim.advance(ok ? 0.39 : 2.99);
        EXPECT_TRUE(shown->isVisible());
        f.sim.advance(0.02);
        EXPECT_FALSE(card.panel());
    }
}

TEST(WallpaperDownloadCard, SecondShowIsIgnoredAndAnOldHideLeavesANewCard)
{
    sim::SimPlatform sim;
    auto& card = WallpaperDownloadPanel::shared(sim);
    card.hide(1.0);  // nothing shown: nothing scheduled
    card.show(QStringLiteral("One"));
    Panel* first = card.panel();
    card.show(QStringLiteral("Two"));
    EXPECT_EQ(card.panel(), first);
    EXPECT_EQ(card.view()->captionText(), "One");

    card.hide(1.0);
    card.hide(2.0);
    sim.advance(1.0);
    EXPECT_FALSE(card.panel());
    card.show(QStringLiteral("Three"));
    Panel* second = card.panel();
    sim.advance(1.0);  // the second hide was for the first card
    EXPECT_EQ(card.panel(), second);
    EXPECT_TRUE(second->isVisible());
}

TEST(WallpaperDefault, FocusDimFetchesOnlyWithoutAnAllScreensPictureAndHidesTheCard)
{
    struct Case {
        const char* what;
        int status;
        bool allScreensPicture;
        bool fetched;
        double cardStays;  // seconds the card stays after the end
    };
    const Case cases[] = {
        {"installed", 200, false, true, 0.4},
        {"failed", 404, false, true, 3.0},
        {"a picture for all screens", 200, true, false, 0},
    };
    for (const Case& c : cases) {
        OfferedDefault f(c.status);
        SettingsStore& settings = SettingsStore::shared(f.sim);
        settings.setFocusDimEnabled(true);
        if (c.allScreensPicture) {
            const QString picture = f.sim.root() + QStringLiteral("/mine.png");
            writeFile(picture, pngBytes());
            settings.setFocusBackgroundImage(picture, std::nullopt, false);
        }
        FocusDimmer::shared(f.sim).ensureDefaultBackground();
        f.sim.runPending();
        f.sim.runPending();
        EXPECT_EQ(f.sim.requestedDownloads().size(), c.fetched ? 1 : 0) << c.what;
        WallpaperDownloadPanel& card = WallpaperDownloadPanel::shared(f.sim);
        if (!c.fetched) {
            EXPECT_FALSE(card.panel()) << c.what;
            continue;
        }
        ASSERT_TRUE(card.panel()) << c.what;
        f.sim.advance(c.cardStays - 0.02);
        EXPECT_TRUE(card.panel()) << c.what;
        f.sim.advance(0.04);
        EXPECT_FALSE(card.panel()) << c.what;
    }
}
