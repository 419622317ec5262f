// Pictures and picture catalogues that are not what they claim: FIFOs, devices, files that lie
// about their size.

#include <gtest/gtest.h>

#include "FifoSupport.h"
#include "WallpaperTestSupport.h"
#include "app/SettingsStore.h"
#include "focusdim/wallpapers/DesktopPictureSource.h"
#include "focusdim/wallpapers/HeifCodedSizes.h"
#include "focusdim/wallpapers/WallpaperLibrary.h"
#include "platform/common/Logging.h"
#include "platform/common/RegularFile.h"
#include "platform/sim/SimPlatform.h"

using namespace tw;
using namespace tw::test;

// Every reader of a picture or of a catalogue returns at once when it finds a FIFO, and reads
// nothing from a device.
TEST(HostilePictures, FifosAndDevicesAreRefusedWithoutWaiting)
{
    sim::SimPlatform sim;
    const QString fifo = sim.root() + QStringLiteral("/pictures/Fifo.heic");
    makeFifo(fifo);
    SettingsStore& settings = SettingsStore::shared(sim);
    const Screen screen = sim.screens().screens().first();
    const auto key = settings.screenKey(screen);
    ASSERT_TRUE(key);
    LogCapture log;

    expectPrompt("opening the picture", fifo, [&] { EXPECT_FALSE(DesktopPictureSource::open(fifo)); });
    expectPrompt("a thumbnail", fifo, [&] { EXPECT_FALSE(WallpaperLibrary::thumbnail(fifo, 480)); });
    for (const std::optional<QString>& target : {std::optional<QString>(), std::optional<QString>(*key)}) {
        settings.setFocusBackgroundImage(fifo, target, true);
        settings.decodedWallpapers.clear();
        expectPrompt(target ? "the display's own picture" : "the Focus Dim picture", fifo,
                     [&] { EXPECT_FALSE(settings.backgroundImage(screen)); });
        settings.setFocusBackgroundImage(std::nullopt, target, false);
    }
    EXPECT_TRUE(log.contains(QStringLiteral("picture refused: ") + fifo + QStringLiteral(" is not a regular file")))
        << log.lines().join(u'\n').toStdString();
    EXPECT_FALSE(DesktopPictureSource::open(QStringLiteral("/dev/zero")));

    // The catalogue, and a descriptor in the system folder.
    SystemFolders folders = sim.systemFolders();
    folders.assetCatalogue = sim.root() + QStringLiteral("/catalog.plist");
    makeFifo(*folders.assetCatalogue);
    expectPrompt("the catalogue", *folders.assetCatalogue,
                 [&] { EXPECT_TRUE(WallpaperLibrary::loadCatalog(folders).isEmpty()); });
    folders.assetCatalogue.reset();
    const QString system = sim.root() + QStringLiteral("/system-pictures");
    folders.desktopPictures = {system};
    makeFifo(system + QStringLiteral("/Fifo.madesktop"));
    writeFile(system + QStringLiteral("/Plain.png"), pngBytes());
    expectPrompt("a descriptor", system + QStringLiteral("/Fifo.madesktop"), [&] {
        const auto list = WallpaperLibrary::available(folders);
        ASSERT_EQ(list.size(), 1);
        EXPECT_EQ(list[0].id, "Plain");
    });
}

namespace {

// `bytes` with the first `from` replaced by `to` (of the same length).
QByteArray patched(QByteArray bytes, const QByteArray& from, const QByteArray& to)
{
    const qsizetype at = bytes.indexOf(from);
    EXPECT_GE(at, 0) << from.toHex().toStdString();
    if (at >= 0)
        bytes.replace(at, from.size(), to);
    return bytes;
}

// Made with libheif from a plain 8448 x 16384 picture, its 'ispe' then set to 64 x 48.
QString fixture(const QString& name)
{
    return qEnvironmentVariable("TW_SOURCE_DIR", QStringLiteral(TW_TEST_SOURCE_DIR_FALLBACK)) +
           QStringLiteral("/tests/focusdim/fixtures/") + name;
}

QByteArray be32(quint32 v)
{
    return QByteArray::fromHex(QByteArray::number(v, 16).rightJustified(8, '0'));
}

}  // namespace

// What a HEIC declares is checked against what it codes before anything is decoded: a file that
// would make the decoder allocate more than it declares, or more than the limit, is refused
// with a log line. Encoded pictures of any size still open.
TEST(HostilePictures, HeicCodedSizesAreCheckedBeforeDecoding)
{
    sim::SimPlatform sim;
    const QString dir = sim.root();
    struct Legit {
        int width, height;
    };
    // Even, odd (libheif wraps those in a one-tile grid that crops) and tall.
    for (const Legit& l : {Legit{64, 48}, Legit{100, 75}, Legit{101, 77}, Legit{24, 500}}) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(l.width).arg(l.height).toStdString());
        const QString path = dir + QStringLiteral("/legit-%1x%2.heic").arg(l.width).arg(l.height);
        ASSERT_TRUE(makeHeic(path, {Qt::green}, {}, l.width, l.height));
        const auto source = DesktopPictureSource::open(path);
        ASSERT_TRUE(source);
        const auto image = source->image(0, std::nullopt);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), QSize(l.width, l.height));
    }
    // AV1 pictures too, where an encoder is there to make one.
    if (heif_have_encoder_for_format(heif_compression_AV1)) {
        const QString path = dir + QStringLiteral("/legit.avif");
        ASSERT_TRUE(makeHeic(path, {Qt::green}, {}, 100, 75, std::nullopt, heif_compression_AV1));
        const auto source = DesktopPictureSource::open(path);
        ASSERT_TRUE(source);
        const auto image = source->image(0, std::nullopt);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), QSize(100, 75));
    }

    const QString small = dir + QStringLiteral("/legit-64x48.heic");
    const QString odd = dir + QStringLiteral("/legit-100x75.heic");
    // The limit counts three bytes a pixel, as the decoding does for a picture without alpha;
    // libheif codes this picture as one 64 x 64 tile.
    const RegularFile file = RegularFile::open(small, 1 << 20);
    EXPECT_EQ(heifRefusal(file, 64 * 64 * 3), std::nullopt);
    EXPECT_EQ(heifRefusal(file, 64 * 64 * 3 - 1), QStringLiteral("image 1 codes 64 x 64, more than 12287 bytes"));
    const QByteArray ispe64x48 = "ispe" + be32(0) + be32(64) + be32(48);
    // The grid that crops the odd picture: version, flags, one row, one column, 100 x 75.
    const QByteArray grid100x75 = QByteArray::fromHex("00000000") + QByteArray::fromHex("0064004b");
    struct Hostile {
        const char* what;
        QByteArray bytes;
        QString logged;  // empty: refused without a reason of ours (libheif's own checks)
    };
    const QList<Hostile> cases = {
        {"declares 64 x 48, codes 8448 x 16384",
         readFile(fixture(QStringLiteral("declared-64x48-coded-8448x16384.heic"))),
         "declares 64 x 48 but codes 8448 x 16384"},
        // libheif stores the picture as a one-tile grid: its size first, then the tile's.
        {"a grid declaring more than its canvas",
         patched(readFile(small), ispe64x48, "ispe" + be32(0) + be32(128) + be32(96)),
         "declares 128 x 96 but its canvas is 64 x 48"},
        {"a tile declaring more than it codes",
         patched(readFile(odd), "ispe" + be32(0) + be32(100) + be32(76), "ispe" + be32(0) + be32(200) + be32(152)),
         "declares 200 x 152 but codes 100 x 76"},
        {"a grid whose canvas is larger than declared",
         patched(readFile(odd), grid100x75, QByteArray::fromHex("0000000010001000")),
         "declares 100 x 75 but its canvas is 4096 x 4096"},
        {"cut short", readFile(small).left(200), {}},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.bytes.isEmpty());
        const QString path = dir + QStringLiteral("/hostile.heic");
        writeFile(path, c.bytes);
        LogCapture log;
        EXPECT_FALSE(DesktopPictureSource::open(path));
        EXPECT_FALSE(WallpaperLibrary::thumbnail(path, 480));
        if (!c.logged.isEmpty()) {
            EXPECT_TRUE(
                log.contains(QStringLiteral("error wallpapers: picture refused: ") + path + QStringLiteral(": ")))
                << log.lines().join(u'\n').toStdString();
            EXPECT_TRUE(log.contains(c.logged)) << log.lines().join(u'\n').toStdString();
        }
    }
}

// A picker tile of a HEIC shows the file's own thumbnail of the dark frame, when it has one.
TEST(HostilePictures, HeicThumbnailsUseTheFilesOwnThumbnail)
{
    sim::SimPlatform sim;
    const QString path = sim.root() + QStringLiteral("/with-thumbnail.heic");
    const QByteArray apr = xmlPlist({{"d", qlonglong(1)}, {"l", qlonglong(0)}}).toBase64();
    ASSERT_TRUE(
        makeHeic(path, {Qt::white, Qt::black}, desktopXmp({{"apr", apr}}), 256, 192, HeicThumbnail{1, Qt::green, 64}));
    const auto thumb = WallpaperLibrary::thumbnail(path, 480);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->size(), QSize(64, 48));  // never enlarged
    const QColor centre = thumb->pixelColor(32, 24);
    EXPECT_GT(centre.green(), 200) << centre.name().toStdString();
    EXPECT_LT(centre.red(), 60) << centre.name().toStdString();
    // Smaller than the thumbnail: scaled down from it.
    EXPECT_EQ(WallpaperLibrary::thumbnail(path, 32)->size(), QSize(32, 24));
    // The overlay's picture is the frame itself.
    const auto source = DesktopPictureSource::open(path);
    ASSERT_TRUE(source);
    EXPECT_LT(qGray(source->image(1, std::nullopt)->pixel(128, 96)), 20);
}

// The box reader meets damaged files: every byte changed in turn, and sizes cut short, never read
// outside what it was given (ASan) and never loop.
TEST(HostilePictures, DamagedHeicBoxesAreReadSafely)
{
    sim::SimPlatform sim;
    const QString legit = sim.root() + QStringLiteral("/legit.heic");
    ASSERT_TRUE(makeHeic(legit, {Qt::green, Qt::blue}, desktopXmp({{"apr", "AAAA"}}), 100, 75));
    const QByteArray bytes = readFile(legit);
    const QString path = sim.root() + QStringLiteral("/damaged.heic");
    int refused = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        for (const char value : {'\x00', '\xff', char(bytes[i] ^ 0x01)}) {
            QByteArray damaged = bytes;
            damaged[i] = value;
            writeFile(path, damaged);
            const RegularFile file = RegularFile::open(path, 1 << 20);
            refused += heifRefusal(file, DesktopPictureSource::allocationLimit) ? 1 : 0;
        }
    }
    for (qsizetype length = 0; length < bytes.size(); length += 7) {
        writeFile(path, bytes.left(length));
        const RegularFile file = RegularFile::open(path, 1 << 20);
        EXPECT_TRUE(heifRefusal(file, DesktopPictureSource::allocationLimit)) << length;
    }
    EXPECT_GT(refused, 0);
}
