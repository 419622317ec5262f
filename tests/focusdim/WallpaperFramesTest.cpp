#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "WallpaperTestSupport.h"
#include "app/SettingsStore.h"
#include "focusdim/wallpapers/DesktopPictureSource.h"
#include "focusdim/wallpapers/WallpaperLibrary.h"
#include "platform/sim/SimPlatform.h"

using namespace tw;
using namespace tw::test;

namespace {

// A source with a frame count and first-frame tags, nothing to decode.
class FakeSource : public DesktopPictureSource {
public:
    FakeSource(int count, std::optional<QList<DesktopPictureTag>> tags) : count_(count), tags_(std::move(tags)) {}
    int count() const override { return count_; }
    std::optional<QList<DesktopPictureTag>> metadata() const override
    {
        ++metadataReads;
        return tags_;
    }
    std::optional<QImage> image(int, std::optional<int>) const override { return std::nullopt; }
    std::optional<QSize> frameSize(int) const override { return std::nullopt; }
    mutable int metadataReads = 0;

private:
    int count_;
    std::optional<QList<DesktopPictureTag>> tags_;
};

QString b64(const QVariantMap& dict, bool binary = false)
{
    return QString::fromLatin1((binary ? binaryPlist(dict) : xmlPlist(dict)).toBase64());
}

DesktopPictureTag tag(const char* name, const QVariantMap& dict, bool binary = false)
{
    return {QStringLiteral("apple_desktop"), QString::fromLatin1(name), b64(dict, binary)};
}

QVariantMap solar(const QVariantList& entries)
{
    return {{"si", entries}};
}

}  // namespace

TEST(WallpaperFrames, DarkFrameIndexOverTagLists)
{
    const QVariantMap aprThree{{"d", qlonglong(3)}, {"l", qlonglong(0)}};
    const QVariantMap apOne{{"ap", QVariantMap{{"d", qlonglong(1)}}},
                            {"si", QVariantList{QVariantMap{{"a", -90.0}, {"i", qlonglong(2)}}}}};
    struct Case {
        const char* what;
        int count;
        QList<DesktopPictureTag> tags;
        int expected;
    };
    const QList<Case> cases = {
        {"apr", 4, {tag("apr", aprThree)}, 3},
        {"apr out of range, nothing after", 3, {tag("apr", aprThree)}, 0},
        {"apr out of range, next tag", 3, {tag("apr", aprThree), tag("h24", apOne)}, 1},
        {"ap wins over si", 4, {tag("solar", apOne, true)}, 1},
        {"lowest altitude; none counts as 0",
         4,
         {tag("solar", solar({QVariantMap{{"a", 10.0}, {"i", qlonglong(1)}}, QVariantMap{{"i", qlonglong(2)}},
                              QVariantMap{{"a", 5.0}, {"i", qlonglong(3)}}}))},
         2},
        {"equal altitudes keep the earlier",
         4,
         {tag("solar",
              solar({QVariantMap{{"a", -5.0}, {"i", qlonglong(1)}}, QVariantMap{{"a", -5.0}, {"i", qlonglong(2)}}}))},
         1},
        {"time nearest midnight",
         4,
         {tag("h24",
              {{"ti", QVariantList{QVariantMap{{"t", 0.95}, {"i", qlonglong(1)}},
                                   QVariantMap{{"t", 0.02}, {"i", qlonglong(3)}}, QVariantMap{{"i", qlonglong(2)}}}}})},
         3},
        {"index as a string", 4, {tag("apr", {{"d", "2"}})}, 2},
        {"index truncated", 4, {tag("apr", {{"d", 2.9}})}, 2},
        {"negative index skipped", 4, {tag("apr", {{"d", qlonglong(-1)}}), tag("apr", {{"d", qlonglong(1)}})}, 1},
        {"infinite index skipped", 4, {tag("apr", {{"d", "inf"}}), tag("apr", {{"d", qlonglong(1)}})}, 1},
        {"huge index skipped", 4, {tag("apr", {{"d", 1e300}}), tag("apr", {{"d", qlonglong(1)}})}, 1},
        {"not a number skipped", 4, {tag("apr", {{"d", "two"}}), tag("apr", {{"d", qlonglong(1)}})}, 1},
        {"solar without i falls back to time",
         4,
         {tag("x", {{"si", QVariantList{QVariantMap{{"a", 1.0}}}},
                    {"ti", QVariantList{QVariantMap{{"t", 0.0}, {"i", qlonglong(2)}}}}})},
         2},
        {"solar out of range does not fall back",
         4,
         {tag("x", {{"si", QVariantList{QVariantMap{{"a", 1.0}, {"i", qlonglong(9)}}}},
                    {"ti", QVariantList{QVariantMap{{"t", 0.0}, {"i", qlonglong(2)}}}}})},
         0},
        {"other prefix skipped", 4, {{QStringLiteral("other"), QStringLiteral("apr"), b64(aprThree)}}, 0},
        {"white space in Base64 skipped",
         4,
         {{QStringLiteral("apple_desktop"), QStringLiteral("apr"), b64(aprThree).insert(4, u' ')},
          tag("apr", {{"d", qlonglong(1)}})},
         1},
        {"value that is no text skipped",
         4,
         {{QStringLiteral("apple_desktop"), QStringLiteral("apr"), std::nullopt}, tag("apr", {{"d", qlonglong(2)}})},
         2},
        {"no tags", 4, {}, 0},
    };
    for (const Case& c : cases) {
        FakeSource source(c.count, c.tags);
        EXPECT_EQ(WallpaperLibrary::darkFrameIndex(source), c.expected) << c.what;
    }
}

TEST(WallpaperFrames, SingleFrameReadsNoMetadata)
{
    FakeSource source(1, QList<DesktopPictureTag>{tag("apr", {{"d", qlonglong(0)}})});
    EXPECT_EQ(WallpaperLibrary::darkFrameIndex(source), 0);
    EXPECT_EQ(source.metadataReads, 0);
}

TEST(WallpaperFrames, XmpTagsInDocumentOrder)
{
    const QByteArray xmp =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description xmlns:apple_desktop=\"http://ns.apple.com/namespace/1.0/\" xmlns:o=\"urn:o\" "
        "apple_desktop:apr=\"AAA=\" o:x=\"1\">"
        "<apple_desktop:solar>QkJC</apple_desktop:solar>"
        "<apple_desktop:list><rdf:Seq/></apple_desktop:list>"
        "</rdf:Description></rdf:RDF></x:xmpmeta>";
    const auto tags = xmpTags(xmp, QStringLiteral("apple_desktop"));
    ASSERT_EQ(tags.size(), 3);
    EXPECT_EQ(tags[0].name, "apr");
    EXPECT_EQ(tags[0].text, "AAA=");
    EXPECT_EQ(tags[1].name, "solar");
    EXPECT_EQ(tags[1].text, "QkJC");
    EXPECT_EQ(tags[2].name, "list");
    EXPECT_EQ(tags[2].text, std::nullopt);
}

// A four-frame HEIC whose XMP names frame 2 (black) as the dark one.
TEST(WallpaperFrames, HeicThumbnailShowsTheDarkFrame)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dynamic.heic"));
    const QByteArray apr = xmlPlist({{"d", qlonglong(2)}, {"l", qlonglong(0)}}).toBase64();
    ASSERT_TRUE(makeHeic(path, {Qt::white, Qt::red, Qt::black, Qt::blue}, desktopXmp({{"apr", apr}}), 128, 96));

    const auto source = DesktopPictureSource::open(path);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->count(), 4);
    EXPECT_EQ(WallpaperLibrary::darkFrameIndex(*source), 2);

    const auto thumb = WallpaperLibrary::thumbnail(path, 48);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->size(), QSize(48, 36));
    const QColor centre = thumb->pixelColor(24, 18);
    EXPECT_LT(centre.red() + centre.green() + centre.blue(), 60);

    // Far smaller: averaged in blocks first, then scaled.
    const auto small = WallpaperLibrary::thumbnail(path, 16);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), QSize(16, 12));
    EXPECT_LT(qGray(small->pixel(8, 6)), 20);

    // Without a maximum the frame keeps its size; a frame that does not exist gives nothing.
    EXPECT_EQ(source->image(0, std::nullopt)->size(), QSize(128, 96));
    EXPECT_FALSE(source->image(4, std::nullopt));

    // Covering a screen: the shorter side reaches the screen's, the picture is never enlarged.
    EXPECT_EQ(source->frameSize(2), QSize(128, 96));
    EXPECT_EQ(source->imageCovering(2, QSize(40, 24))->size(), QSize(40, 30));
    EXPECT_EQ(source->imageCovering(2, QSize(30, 60))->size(), QSize(80, 60));
    EXPECT_EQ(source->imageCovering(2, QSize(1000, 1000))->size(), QSize(128, 96));
}

// Two-frame HEICs whose "apr" list is binary and holds NULs in a text and a key: read like any
// other list by the thumbnail and by the Focus Dim background.
TEST(WallpaperFrames, BinaryMetadataWithNulsIsRead)
{
    sim::SimPlatform sim;
    SettingsStore& settings = SettingsStore::shared(sim);
    const Screen screen = sim.screens().screens().first();
    const QString nul = QString(QChar(0x100)) + QChar(0) + QLatin1Char('x');
    const struct {
        const char* name;
        QVariantMap apr;
        int dark;
    } rows[] = {
        {"text.heic", {{"d", nul}}, 0},
        {"index.heic", {{"d", qlonglong(1)}, {QString(QChar(0)), nul}}, 1},
    };
    for (const auto& row : rows) {
        const QString path = sim.root() + QStringLiteral("/") + QString::fromLatin1(row.name);
        ASSERT_TRUE(makeHeic(path, {Qt::white, Qt::black}, desktopXmp({{"apr", binaryPlist(row.apr).toBase64()}})));
        const auto source = DesktopPictureSource::open(path);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->count(), 2);
        EXPECT_EQ(WallpaperLibrary::darkFrameIndex(*source), row.dark) << row.name;

        const int expectedGray = row.dark == 0 ? 255 : 0;
        const auto thumb = WallpaperLibrary::thumbnail(path, 16);
        ASSERT_TRUE(thumb) << row.name;
        EXPECT_NEAR(qGray(thumb->pixel(8, 8)), expectedGray, 40) << row.name;

        settings.setFocusBackgroundImage(path, std::nullopt, false);
        const auto background = settings.backgroundImage(screen);
        ASSERT_TRUE(background) << row.name;
        EXPECT_NEAR(qGray(background->pixel(background->width() / 2, background->height() / 2)), expectedGray, 40)
            << row.name;
    }
}

TEST(WallpaperFrames, OtherFormatsAndFailures)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("picture.heic"));  // told by content, not by name
    writeFile(png, pngBytes(Qt::green, 200, 100));
    const auto thumb = WallpaperLibrary::thumbnail(png, 50);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->size(), QSize(50, 25));
    EXPECT_EQ(thumb->pixelColor(10, 10), QColor(Qt::green));

    writeFile(dir.filePath(QStringLiteral("junk.png")), "not an image");
    EXPECT_FALSE(WallpaperLibrary::thumbnail(dir.filePath(QStringLiteral("junk.png")), 50));
    EXPECT_FALSE(WallpaperLibrary::thumbnail(dir.filePath(QStringLiteral("missing.png")), 50));
}

// A JPEG whose EXIF orientation turns it upright by 90 degrees.
TEST(WallpaperFrames, ThumbnailsAreTurnedUpright)
{
    QTemporaryDir dir;
    QImage image(80, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QString path = dir.filePath(QStringLiteral("turned.jpg"));
    ASSERT_TRUE(image.save(path, "JPEG"));
    // Insert an APP1 EXIF segment with orientation 6 after the SOI marker.
    QByteArray bytes = readFile(path);
    const QByteArray exif = QByteArray::fromHex(
        "FFE10022457869660000"
        "4D4D002A00000008"
        "0001"
        "011200030000000100060000"
        "00000000");
    bytes.insert(2, exif);
    writeFile(path, bytes);
    const auto thumb = WallpaperLibrary::thumbnail(path, 20);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->size(), QSize(10, 20));
}
