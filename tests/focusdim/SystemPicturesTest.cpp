// The desktops' own pictures: backgrounds/ with its collection folders and the wallpaper packages
// of wallpapers/, in every folder of $XDG_DATA_DIRS.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "WallpaperTestSupport.h"
#include "app/SettingsStore.h"
#include "focusdim/wallpapers/DesktopPictureSource.h"
#include "focusdim/wallpapers/WallpaperLibrary.h"
#include "platform/common/SystemFolders.h"
#include "platform/sim/SimPlatform.h"

using namespace tw;
using namespace tw::test;

namespace {

void link(const QString& target, const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(QFile::link(target, path)) << path.toStdString();
}

// Two data folders as a Debian system fills them: GNOME's and Xfce's collections, desktop-base's
// packages (links into desktop-base/, one of them under two names), a KDE package of its own.
struct DataFolders {
    sim::SimPlatform sim;
    QString local = sim.root() + QStringLiteral("/usr/local/share");
    QString share = sim.root() + QStringLiteral("/usr/share");
    EnvGuard dirs{"XDG_DATA_DIRS", (local + QStringLiteral("::relative/share:") + share + u'/').toLocal8Bit()};
    EnvGuard home{"XDG_DATA_HOME", (sim.root() + QStringLiteral("/home/.local/share")).toLocal8Bit()};

    DataFolders()
    {
        sim.setSystemFolders(SystemFolders::standard());
        const QString backgrounds = share + QStringLiteral("/backgrounds");
        writeFile(backgrounds + QStringLiteral("/gnome/amber-l.svg"), svgBytes(Qt::red, 192, 108));
        writeFile(backgrounds + QStringLiteral("/gnome/blobs-d.webp"), webpBytes(Qt::blue));
        writeFile(backgrounds + QStringLiteral("/gnome/.hidden.png"), pngBytes());
        writeFile(backgrounds + QStringLiteral("/gnome/adwaita-timed.xml"), "<background/>");
        writeFile(backgrounds + QStringLiteral("/gnome/nested/too-deep.png"), pngBytes());
        writeFile(backgrounds + QStringLiteral("/top.jpg"), pngBytes());
        writeFile(backgrounds + QStringLiteral("/xfce/xfce-teal.jpg"), pngBytes());
        writeFile(local + QStringLiteral("/backgrounds/xfce/xfce-teal.png"), pngBytes());
        link(QStringLiteral("."), backgrounds + QStringLiteral("/again"));

        const QString emerald = share + QStringLiteral("/desktop-base/emerald-theme/wallpaper");
        for (const char* size : {"1280x1024", "1920x1080", "3840x2160"})
            writeFile(emerald + QStringLiteral("/contents/images/%1.svg").arg(QLatin1String(size)),
                      svgBytes(Qt::green, 16, 9));
        writeFile(emerald + QStringLiteral("/metadata.json"), "{}");
        const QString wallpapers = share + QStringLiteral("/wallpapers");
        link(QStringLiteral("../desktop-base/emerald-theme/wallpaper"), wallpapers + QStringLiteral("/emerald"));
        link(QStringLiteral("../desktop-base/emerald-theme/wallpaper"),
             wallpapers + QStringLiteral("/emerald_wallpaper"));
        writeFile(wallpapers + QStringLiteral("/waves/contents/images/5120x2880.png"), pngBytes());
        writeFile(wallpapers + QStringLiteral("/waves/contents/images/1440x900.png"), pngBytes());
        writeFile(wallpapers + QStringLiteral("/waves/contents/screenshot.png"), pngBytes());
        writeFile(wallpapers + QStringLiteral("/Empty/contents/images/README"), "none");
        link(QStringLiteral("Ring"), wallpapers + QStringLiteral("/Ring"));
    }
};

}  // namespace

TEST(SystemPictures, CollectionsAndPackagesOfEveryDataFolderAreListedAndOneIsTheDefault)
{
    DataFolders f;
    const QString gnome = f.share + QStringLiteral("/backgrounds/gnome");
    const QList<std::pair<QString, QString>> expected = {
        {"amber-l", gnome + "/amber-l.svg"},
        {"blobs-d", gnome + "/blobs-d.webp"},
        // The 1440 x 900 display: the package's image nearest that size.
        {"emerald", f.share + "/wallpapers/emerald/contents/images/1280x1024.svg"},
        {"top", f.share + "/backgrounds/top.jpg"},
        {"waves", f.share + "/wallpapers/waves/contents/images/1440x900.png"},
        // The first data folder's picture of a name wins.
        {"xfce-teal", f.local + "/backgrounds/xfce/xfce-teal.png"},
    };
    const QList<SystemWallpaper> list =
        WallpaperLibrary::available(f.sim.systemFolders(), WallpaperLibrary::mainDisplayPixels(f.sim));
    QList<std::pair<QString, QString>> found;
    for (const SystemWallpaper& w : list) {
        found.append({w.id, w.localURL.value_or(QString())});
        EXPECT_EQ(w.kind, SystemWallpaper::Kind::graphic) << w.id.toStdString();
        EXPECT_FALSE(w.thumbnailURL || w.remote) << w.id.toStdString();
    }
    EXPECT_EQ(found, expected);

    // Nothing chosen: the overlays show the first of them, the vector picture drawn to cover the
    // display, not at its natural 192 x 108.
    EXPECT_EQ(WallpaperLibrary::defaultWallpaperURL(f.sim).value_or(QString()).toStdString(),
              (gnome + "/amber-l.svg").toStdString());
    SettingsStore& settings = SettingsStore::shared(f.sim);
    ASSERT_FALSE(settings.focusDimBlackBackground());
    const auto image = settings.backgroundImage(f.sim.screens().screens().first());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(1600, 900));
    EXPECT_EQ(image->pixelColor(800, 450), QColor(Qt::red));

    // The picker's previews of both formats.
    const auto webp = WallpaperLibrary::thumbnail(gnome + "/blobs-d.webp", 480);
    ASSERT_TRUE(webp);
    EXPECT_EQ(webp->pixelColor(4, 4), QColor(Qt::blue));
    const auto svg = WallpaperLibrary::thumbnail(gnome + "/amber-l.svg", 480);
    ASSERT_TRUE(svg);
    EXPECT_EQ(svg->size(), QSize(480, 270));
}

TEST(SystemPictures, APackageShowsTheImageNearestTheMainDisplay)
{
    QTemporaryDir dir;
    const QString images = dir.filePath(QStringLiteral("contents/images"));
    for (const char* name : {"1280x1024.svg", "1920x1080.svg", "3840x2160.svg"})
        writeFile(images + u'/' + QLatin1String(name), svgBytes(Qt::green, 16, 9));
    writeFile(images + QStringLiteral("/unsized.png"), pngBytes(Qt::green, 8, 8));  // its size is read
    const struct {
        QSize display;
        const char* expected;
    } cases[] = {
        {{1920, 1080}, "1920x1080.svg"}, {{1440, 900}, "1280x1024.svg"}, {{5120, 2880}, "3840x2160.svg"},
        {{2880, 1800}, "3840x2160.svg"}, {{16, 16}, "unsized.png"},      {{}, "3840x2160.svg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WallpaperLibrary::packageImage(images, c.display), images + u'/' + QLatin1String(c.expected))
            << c.display.width() << "x" << c.display.height();
    EXPECT_EQ(WallpaperLibrary::packageImage(dir.filePath(QStringLiteral("none")), {1920, 1080}), std::nullopt);

    // The size in pixels of the primary display, whatever its scale.
    sim::SimPlatform sim;
    EXPECT_EQ(WallpaperLibrary::mainDisplayPixels(sim), QSize(1440, 900));
    sim.setScreenScale(sim.screens().screens().first().id, 2);
    EXPECT_EQ(WallpaperLibrary::mainDisplayPixels(sim), QSize(2880, 1800));
    sim.clearScreens();
    EXPECT_EQ(WallpaperLibrary::mainDisplayPixels(sim), QSize());
}

TEST(SystemPictures, APackagesImageIsNamedAfterThePackage)
{
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/usr/share/wallpapers/SpaceFun/contents/images/1920x1080.svg", "SpaceFun"},
        {"/home/me/.local/share/wallpapers/Mine/contents/images/mine.v2.png", "Mine"},
        {"/usr/share/desktop-base/emerald-theme/wallpaper/contents/images/1920x1080.svg", "1920x1080"},
        {"/usr/share/wallpapers/SpaceFun/contents/screenshot.png", "screenshot"},
        {"/usr/share/backgrounds/gnome/blobs-d.webp", "blobs-d"},
        {"/home/me/Pictures/Sea.2024.jpg", "Sea.2024"},
        {"contents/images/1920x1080.svg", "1920x1080"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WallpaperLibrary::pictureName(QString::fromUtf8(c.path)), QString::fromUtf8(c.name)) << c.path;
}

TEST(SystemPictures, ScalablePicturesAreDrawnToCoverAndOthersNeverEnlarged)
{
    QTemporaryDir dir;
    const QString svg = dir.filePath(QStringLiteral("wide.svg"));
    writeFile(svg, svgBytes(Qt::red, 160, 90));
    const QString png = dir.filePath(QStringLiteral("small.png"));
    writeFile(png, pngBytes(Qt::red, 160, 90));
    const QString thin = dir.filePath(QStringLiteral("thin.svg"));
    writeFile(thin, svgBytes(Qt::red, 1, 1000));

    const auto vector = DesktopPictureSource::open(svg);
    ASSERT_TRUE(vector);
    EXPECT_TRUE(vector->isScalable());
    EXPECT_EQ(vector->imageCovering(0, QSize(3840, 2160))->size(), QSize(3840, 2160));
    EXPECT_EQ(vector->imageCovering(0, QSize(1920, 1200))->size(), QSize(2134, 1200));
    EXPECT_EQ(vector->imageCovering(0, QSize(80, 45))->size(), QSize(80, 45));
    const auto raster = DesktopPictureSource::open(png);
    ASSERT_TRUE(raster);
    EXPECT_FALSE(raster->isScalable());
    EXPECT_EQ(raster->imageCovering(0, QSize(3840, 2160))->size(), QSize(160, 90));
    // Covering a screen with a sliver would take gigabytes: refused.
    EXPECT_EQ(DesktopPictureSource::open(thin)->imageCovering(0, QSize(3840, 2160)), std::nullopt);
}
