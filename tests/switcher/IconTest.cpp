#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>
#include <latch>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "platform/common/IconTheme.h"
#include "platform/sim/SimPlatform.h"
#include "switcher/AppIconStore.h"

using namespace tw;

namespace {

using test::writeFile;

void writePng(const QString& path, int side, QColor colour)
{
    QDir().mkpath(QFileInfo(path).path());
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(path, "PNG")) << path.toStdString();
}

QByteArray svg(const char* colour)
{
    return QByteArray(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
               "<rect width=\"16\" height=\"16\" fill=\"") +
           colour + "\"/></svg>";
}

const QByteArray kXpm =
    "/* XPM */\nstatic char * pixmap_xpm[] = {\n\"2 2 1 1\",\n\"a c #00FF00\",\n\"aa\",\n\"aa\"};\n";

QRgb centre(const QImage& image)
{
    return image.pixel(image.width() / 2, image.height() / 2);
}

// A current theme ("Fixture") that inherits "Parent", hicolor below both, and a pixmap folder.
class IconThemeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = dir.filePath("icons");
        pixmaps = dir.filePath("pixmaps");
        QDir().mkpath(pixmaps);
        writeFile(base + "/Fixture/index.theme",
                  "[Icon Theme]\nName=Fixture\nInherits=Parent\n"
                  "Directories=16x16/apps,48x48/apps,scalable/apps\n\n"
                  "[16x16/apps]\nSize=16\nType=Fixed\n\n[48x48/apps]\nSize=48\nType=Fixed\n\n"
                  "[scalable/apps]\nSize=48\nMinSize=8\nMaxSize=512\nType=Scalable\n");
        writeFile(base + "/Parent/index.theme",
                  "[Icon Theme]\nName=Parent\nDirectories=32x32/apps\n\n[32x32/apps]\nSize=32\n");
        writeFile(base + "/hicolor/index.theme",
                  "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Threshold\n");
        writePng(base + "/Fixture/16x16/apps/sized.png", 16, Qt::red);
        writePng(base + "/Fixture/48x48/apps/sized.png", 48, Qt::green);
        writePng(base + "/Fixture/48x48/apps/themed.png", 48, Qt::blue);
        writePng(base + "/hicolor/48x48/apps/themed.png", 48, Qt::red);
        writePng(base + "/Parent/32x32/apps/inherited.png", 32, Qt::blue);
        writePng(base + "/hicolor/48x48/apps/fallback.png", 48, Qt::blue);
        writePng(base + "/Fixture/48x48/apps/scaled.png", 48, Qt::red);
        writeFile(base + "/Fixture/scalable/apps/scaled.svg", svg("#0000ff"));
        writeFile(pixmaps + "/pixmap.xpm", kXpm);
        writePng(dir.filePath("absolute.png"), 10, Qt::blue);
    }

    QTemporaryDir dir;
    QString base;
    QString pixmaps;
};

}  // namespace

TEST_F(IconThemeTest, LookupOrder)
{
    IconTheme theme("Fixture", {base}, {pixmaps});
    struct Case {
        const char* name;
        int size;
        std::optional<QString> file;
    };
    const QList<Case> cases{
        {"sized", 16, base + "/Fixture/16x16/apps/sized.png"},
        {"sized", 64, base + "/Fixture/48x48/apps/sized.png"},        // closest size
        {"themed", 48, base + "/Fixture/48x48/apps/themed.png"},      // current theme before hicolor
        {"themed.png", 48, base + "/Fixture/48x48/apps/themed.png"},  // older entries name the file
        {"inherited", 64, base + "/Parent/32x32/apps/inherited.png"},
        {"fallback", 64, base + "/hicolor/48x48/apps/fallback.png"},
        {"scaled", 64, base + "/Fixture/scalable/apps/scaled.svg"},  // an exact match beats a closer size
        {"pixmap", 64, pixmaps + "/pixmap.xpm"},
        {"missing", 64, std::nullopt},
        {"", 64, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(theme.findIcon(c.name, c.size), c.file) << c.name << " " << c.size;
    EXPECT_EQ(theme.findIcon(dir.filePath("absolute.png"), 64), dir.filePath("absolute.png"));
    EXPECT_EQ(theme.findIcon(dir.filePath("gone.png"), 64), std::nullopt);

    // Without a current theme, hicolor answers.
    IconTheme plain(QString(), {base}, {pixmaps});
    EXPECT_EQ(plain.findIcon("themed", 48), base + "/hicolor/48x48/apps/themed.png");
    EXPECT_EQ(plain.findIcon("inherited", 48), std::nullopt);
}

TEST_F(IconThemeTest, LoadsEveryFormatIntoTheRequestedSquare)
{
    IconTheme theme("Fixture", {base}, {pixmaps});
    struct Case {
        const char* name;
        QRgb colour;
    };
    for (const Case& c :
         {Case{"sized", qRgb(0, 255, 0)}, Case{"scaled", qRgb(0, 0, 255)}, Case{"pixmap", qRgb(0, 255, 0)}}) {
        const QImage image = theme.loadIcon(c.name, 64);
        ASSERT_FALSE(image.isNull()) << c.name;
        EXPECT_EQ(image.size(), QSize(64, 64)) << c.name;
        EXPECT_EQ(centre(image) & 0xFFFFFF, c.colour & 0xFFFFFF) << c.name;
    }
    EXPECT_TRUE(theme.loadIcon("missing", 64).isNull());
    EXPECT_TRUE(IconTheme::loadImageFile(dir.filePath("absolute.png") + ".none", 64).isNull());
}

TEST_F(IconThemeTest, FileIconsOfDesktopEntries)
{
    IconTheme theme("Fixture", {base}, {pixmaps});
    writeFile(dir.filePath("apps/known.desktop"), "[Desktop Entry]\nType=Application\nName=K\nIcon=scaled\n");
    writeFile(dir.filePath("apps/unknown.desktop"),
              "[Desktop Entry]\nType=Application\nName=U\nIcon=no-such-icon-anywhere\n");
    writeFile(dir.filePath("apps/garbage.desktop"), "not an entry\n\x01");

    const QImage known = theme.iconForFile(dir.filePath("apps/known.desktop"), 64);
    EXPECT_EQ(known.size(), QSize(64, 64));
    EXPECT_EQ(centre(known) & 0xFFFFFF, 0x0000FFu);

    const QImage generic = theme.genericIcon(64);
    ASSERT_FALSE(generic.isNull());
    EXPECT_EQ(generic.size(), QSize(64, 64));
    // FIFOs are never opened: reading one would block the loading queue.
    for (const char* fifo : {"apps/pipe.desktop", "apps/pipe"})
        ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(fifo)).constData(), 0600), 0) << fifo;
    for (const char* file :
         {"apps/unknown.desktop", "apps/garbage.desktop", "apps/missing.desktop", "apps/pipe.desktop", "apps/pipe"})
        EXPECT_EQ(theme.iconForFile(dir.filePath(file), 64), generic) << file;
}

// One theme serves every loading thread at once: lookups that walk the inherited themes (and
// hicolor, which inherits none) read the shared theme data without writing to it.
TEST_F(IconThemeTest, ServesLookupsFromManyThreadsAtOnce)
{
    for (int round = 0; round < 8; ++round) {
        IconTheme theme("Fixture", {base}, {pixmaps});
        std::latch start(4);
        std::vector<std::thread> threads;
        std::vector<std::optional<QString>> found(4);
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                for (int i = 0; i < 50; ++i)
                    found[t] = theme.findIcon((t + i) % 2 ? "fallback" : "inherited", 64);
            });
        for (std::thread& thread : threads)
            thread.join();
        for (int t = 0; t < 4; ++t)
            EXPECT_EQ(found[t],
                      base + (t % 2 ? "/Parent/32x32/apps/inherited.png" : "/hicolor/48x48/apps/fallback.png"));
    }
}

// xterm ships its icon as SVG only in hicolor's scalable folder (its pixmaps carry a size suffix).
TEST(IconThemeSystemTest, XtermEntryGetsItsSvgIcon)
{
    const QString entry = "/usr/share/applications/debian-xterm.desktop";
    const QString svgFile = "/usr/share/icons/hicolor/scalable/apps/mini.xterm.svg";
    if (!QFile::exists(entry) || !QFile::exists(svgFile))
        GTEST_SKIP() << "xterm is not installed";
    IconTheme theme(QString(), {"/usr/share/icons"}, {"/usr/share/pixmaps"});
    EXPECT_EQ(theme.findIcon("mini.xterm", 64), svgFile);
    const QImage icon = theme.iconForFile(entry, 64);
    EXPECT_EQ(icon.size(), QSize(64, 64));
    EXPECT_NE(icon, theme.genericIcon(64));
    int opaque = 0;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            opaque += qAlpha(icon.pixel(x, y)) > 0;
    EXPECT_GT(opaque, 64 * 64 / 4);
}

TEST(IconThemeSystemTest, UnknownNameGivesTheGenericIcon)
{
    IconTheme theme(QString(), {"/usr/share/icons"}, {"/usr/share/pixmaps"});
    EXPECT_EQ(theme.findIcon("tidewicket-no-such-icon", 64), std::nullopt);
    QTemporaryDir dir;
    const QString path = dir.filePath("x.desktop");
    writeFile(path, "[Desktop Entry]\nType=Application\nName=X\nIcon=tidewicket-no-such-icon\n");
    const QImage icon = theme.iconForFile(path, 64);
    EXPECT_EQ(icon.size(), QSize(64, 64));
    EXPECT_EQ(icon, theme.genericIcon(64));
}

// The cache: one load per key, nothing recorded without a path, one counter for every load.
TEST(AppIconStoreTest, LoadsEachKeyOnceInTheBackground)
{
    sim::SimPlatform sim;
    sim.setHoldBackground(true);
    AppIconStore& store = AppIconStore::shared(sim);
    QSignalSpy versions(&store, &AppIconStore::versionChanged);
    const QString file = sim.root() + "/app.desktop";
    writeFile(file, "[Desktop Entry]\nType=Application\nName=App\nIcon=no-such-icon\n");

    EXPECT_EQ(store.icon("disc:app", std::nullopt), std::nullopt);
    EXPECT_EQ(sim.pendingBackgroundCount(), 0);
    EXPECT_EQ(store.icon("disc:app", file), std::nullopt);
    EXPECT_EQ(store.icon("disc:app", file), std::nullopt);
    EXPECT_EQ(sim.pendingBackgroundCount(), 1);
    const QString customKey = "cust:" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(store.icon(customKey, file), std::nullopt);
    EXPECT_EQ(sim.pendingBackgroundCount(), 2);
    EXPECT_EQ(store.version(), 0);

    sim.releaseBackground();
    sim.runPending();
    EXPECT_EQ(store.version(), 2);
    EXPECT_EQ(versions.count(), 2);
    for (const QString& key : {QString("disc:app"), customKey}) {
        const std::optional<QImage> icon = store.icon(key, std::nullopt);
        ASSERT_TRUE(icon) << key.toStdString();
        EXPECT_EQ(icon->size(), QSize(64, 64));
    }
    // Cached icons are never reloaded.
    EXPECT_TRUE(store.icon("disc:app", file));
    EXPECT_EQ(sim.pendingBackgroundCount(), 0);
    EXPECT_EQ(store.version(), 2);
}
