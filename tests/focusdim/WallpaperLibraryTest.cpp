#include <gtest/gtest.h>

#include <cmath>

#include "WallpaperTestSupport.h"
#include "focusdim/wallpapers/WallpaperLibrary.h"
#include "platform/common/Logging.h"
#include "platform/common/PropertyList.h"
#include "platform/sim/SimPlatform.h"

using namespace tw;
using namespace tw::test;
using Kind = SystemWallpaper::Kind;

namespace {

QByteArray sha1Of(const char* text)
{
    return QByteArray::fromHex(text);
}

// Every source of the catalogue under the simulated desktop's root.
struct CatalogueFixture {
    sim::SimPlatform sim;
    SystemFolders folders;
    QString sys, lib;

    CatalogueFixture()
    {
        const QString root = sim.root() + QStringLiteral("/catalogue");
        sys = root + QStringLiteral("/system");
        lib = root + QStringLiteral("/library");
        folders = sim.systemFolders();
        folders.desktopPictures = {sys, lib};
        folders.assetCatalogue = root + QStringLiteral("/catalog.xml");
        folders.installedAssets = root + QStringLiteral("/assets");
        folders.userAssetPictures = root + QStringLiteral("/user-assets");
        folders.systemAssetPictures = root + QStringLiteral("/system-assets");
        sim.setSystemFolders(folders);

        const QByteArray png = pngBytes();
        writeFile(sys + QStringLiteral("/Big Sur Horizon.PNG"), png);
        writeFile(sys + QStringLiteral("/.Hidden.png"), png);
        writeFile(sys + QStringLiteral("/Shared.png"), png);
        writeFile(sys + QStringLiteral("/Graphic 10.png"), png);
        writeFile(sys + QStringLiteral("/Graphic 2.png"), png);
        writeFile(sys + QStringLiteral("/notes.txt"), "text");
        writeFile(lib + QStringLiteral("/Shared.jpg"), png);
        writeFile(lib + QStringLiteral("/Lib Picture.jpg"), png);
        writeFile(sys + QStringLiteral("/Solid Colors/Shared.png"), png);
        writeFile(sys + QStringLiteral("/Solid Colors/Blue.png"), png);
        writeFile(sys + QStringLiteral("/.wallpapers/Sky/Sky.heic"), "heic");
        writeFile(sys + QStringLiteral("/.wallpapers/Sky/Sky Thumbnail.png"), png);
        writeFile(sys + QStringLiteral("/.wallpapers/.Dune/.Dune.png"), png);  // hidden: never an image
        writeFile(sys + QStringLiteral("/.wallpapers/Empty/other.png"), png);

        // Descriptors: XML with an id and a thumbnail path whose Dark file exists, binary without
        // an id, one whose picture is neither installed nor offered, one that does not parse.
        writeFile(sys + QStringLiteral("/thumbs/BSM.png"), png);
        writeFile(sys + QStringLiteral("/thumbs/Big Sur Mountains Dark.heic"), "dark");
        writeFile(sys + QStringLiteral("/BSM.madesktop"),
                  xmlPlist({{"mobileAssetID", "Big Sur Mountains"}, {"thumbnailPath", sys + "/thumbs/BSM.png"}}));
        writeFile(sys + QStringLiteral("/Catalina.madesktop"), binaryPlist({{"other", qlonglong(1)}}));
        writeFile(sys + QStringLiteral("/Mojave.madesktop"), xmlPlist({{"mobileAssetID", "Mojave"}}));
        writeFile(sys + QStringLiteral("/Broken.madesktop"), "not a property list");
        writeFile(sys + QStringLiteral("/Upper.MADESKTOP"), xmlPlist({{"mobileAssetID", "Catalina"}}));
        writeFile(folders.applicationSupport + QStringLiteral("/Tidewicket/Wallpapers/Big Sur Mountains.heic"), "h");

        const QVariantList assets = {
            QVariantMap{{"DesktopPictureID", "Catalina"},
                        {"__BaseURL", "http://assets.example/"},
                        {"__RelativePath", "catalina-http.zip"}},
            QVariantMap{{"DesktopPictureID", "Catalina"},
                        {"__BaseURL", "https://assets.example/"},
                        {"__RelativePath", "catalina.zip"},
                        {"_MeasurementAlgorithm", "MD5"},
                        {"_Measurement", QByteArray(16, 'x')}},
            QVariantMap{{"DesktopPictureID", "Big Sur Mountains"},
                        {"__BaseURL", "https://assets.example/"},
                        {"__RelativePath", "old.zip"},
                        {"_MeasurementAlgorithm", "SHA-1"},
                        {"_Measurement", QByteArray(20, 'a')},
                        {"_DownloadSize", qlonglong(10)}},
            QVariantMap{{"DesktopPictureID", "Big Sur Mountains"},
                        {"__BaseURL", "https://assets.example/a"},
                        {"__RelativePath", "/bsm.zip"},
                        {"_MeasurementAlgorithm", "SHA-1"},
                        {"_Measurement", sha1Of("00112233445566778899aabbccddeeff00112233")},
                        {"_DownloadSize", qlonglong(-5)}},
            QVariantMap{{"DesktopPictureID", "Tahoe"},
                        {"__BaseURL", "HTTPS://assets.example/"},
                        {"__RelativePath", "tahoe.zip"}},
            QVariantMap{{"DesktopPictureID", "../evil"},
                        {"__BaseURL", "https://assets.example/"},
                        {"__RelativePath", "evil.zip"}},
            QVariantMap{{"DesktopPictureID", "NoPath"}, {"__BaseURL", "https://assets.example/"}},
            QVariantMap{},
        };
        writeFile(*folders.assetCatalogue, binaryPlist({{"Assets", assets}}));
    }
};

}  // namespace

// One table for the merged list: which entries, in which order, from which source.
TEST(WallpaperLibraryCatalogue, MergesEverySourceInDisplayOrder)
{
    CatalogueFixture f;
    LogCapture log;
    const QList<SystemWallpaper> list = WallpaperLibrary::available(f.folders);
    const QString own = f.folders.applicationSupport + QStringLiteral("/Tidewicket/Wallpapers");

    struct Row {
        QString id;
        Kind kind;
        std::optional<QString> thumbnail;
        std::optional<QString> local;
        std::optional<QString> url;
    };
    const QList<Row> expected = {
        {"Big Sur Mountains", Kind::nature, f.sys + "/thumbs/Big Sur Mountains Dark.heic",
         own + "/Big Sur Mountains.heic", "https://assets.example/a/bsm.zip"},
        {"Big Sur Horizon", Kind::nature, std::nullopt, f.sys + "/Big Sur Horizon.PNG", std::nullopt},
        {"Catalina", Kind::nature, std::nullopt, std::nullopt, "https://assets.example/catalina.zip"},
        {"Sky", Kind::nature, f.sys + "/.wallpapers/Sky/Sky Thumbnail.png", f.sys + "/.wallpapers/Sky/Sky.heic",
         std::nullopt},
        {"Graphic 2", Kind::graphic, std::nullopt, f.sys + "/Graphic 2.png", std::nullopt},
        {"Graphic 10", Kind::graphic, std::nullopt, f.sys + "/Graphic 10.png", std::nullopt},
        {"Lib Picture", Kind::graphic, std::nullopt, f.lib + "/Lib Picture.jpg", std::nullopt},
        {"Shared", Kind::graphic, std::nullopt, f.sys + "/Shared.png", std::nullopt},
        {"Blue", Kind::color, f.sys + "/Solid Colors/Blue.png", f.sys + "/Solid Colors/Blue.png", std::nullopt},
    };
    ASSERT_EQ(list.size(), expected.size()) << [&] {
        QStringList ids;
        for (const auto& w : list)
            ids << w.id;
        return ids.join(", ").toStdString();
    }();
    for (qsizetype i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].id.toStdString());
        EXPECT_EQ(list[i].id, expected[i].id);
        EXPECT_EQ(list[i].kind, expected[i].kind);
        EXPECT_EQ(list[i].thumbnailURL, expected[i].thumbnail);
        EXPECT_EQ(list[i].localURL, expected[i].local);
        EXPECT_EQ(list[i].remote ? std::optional(list[i].remote->url.toString()) : std::nullopt, expected[i].url);
    }
    // The later duplicate wins, with its signed size and its digest.
    EXPECT_EQ(list[0].remote->size, -5);
    EXPECT_EQ(list[0].remote->sha1, sha1Of("00112233445566778899aabbccddeeff00112233"));
    EXPECT_EQ(list[2].remote->sha1, std::nullopt);  // MD5 is no digest of ours
    EXPECT_EQ(list[2].remote->size, 0);
    EXPECT_FALSE(log.contains(QStringLiteral("wallpaper catalog not available")));
}

TEST(WallpaperLibraryCatalogue, CatalogueAssetsAreCheckedOneByOne)
{
    CatalogueFixture f;
    const auto catalog = WallpaperLibrary::loadCatalog(f.folders);
    EXPECT_EQ(QStringList(catalog.keys()).size(), 2);
    EXPECT_TRUE(catalog.contains(QStringLiteral("Catalina")));
    EXPECT_TRUE(catalog.contains(QStringLiteral("Big Sur Mountains")));
    EXPECT_FALSE(catalog.contains(QStringLiteral("Tahoe")));    // scheme written in capitals
    EXPECT_FALSE(catalog.contains(QStringLiteral("../evil")));  // never a file name
}

TEST(WallpaperLibraryCatalogue, MissingCatalogueIsLoggedOncePerScanAndDropsUninstalledDescriptors)
{
    CatalogueFixture f;
    const QVariantMap asset{
        {"DesktopPictureID", "Catalina"}, {"__BaseURL", "https://assets.example/"}, {"__RelativePath", "catalina.zip"}};
    // No catalogue; not a dictionary; an asset that is not a dictionary before good ones.
    const QList<QByteArray> broken = {QByteArray(), "<plist><array/></plist>",
                                      xmlPlist({{"Assets", QVariantList{"text", asset, asset}}})};
    for (const QByteArray& content : broken) {
        SCOPED_TRACE(content.toStdString());
        if (content.isEmpty())
            f.folders.assetCatalogue.reset();
        else
            writeFile(*(f.folders.assetCatalogue = f.sim.root() + "/bad-catalog.xml"), content);
        LogCapture log;
        const auto list = WallpaperLibrary::available(f.folders);
        EXPECT_EQ(log.messages(QStringLiteral("wallpapers")), QStringList{"wallpaper catalog not available"});
        QStringList ids;
        for (const auto& w : list) {
            ids << w.id;
            EXPECT_FALSE(w.remote);
        }
        EXPECT_TRUE(ids.contains(QStringLiteral("Big Sur Mountains")));  // installed
        EXPECT_FALSE(ids.contains(QStringLiteral("Catalina")));          // only offered
    }
}

TEST(WallpaperLibraryCatalogue, InstalledCopiesAreFoundInFolderOrder)
{
    CatalogueFixture f;
    const QString own = f.folders.applicationSupport + QStringLiteral("/Tidewicket/Wallpapers");
    writeFile(own + QStringLiteral("/Jpeg.jpeg"), "x");
    writeFile(own + QStringLiteral("/Upper.HEIC"), "x");
    writeFile(*f.folders.userAssetPictures + QStringLiteral("/Both.png"), "x");
    writeFile(*f.folders.systemAssetPictures + QStringLiteral("/Both.heic"), "x");
    writeFile(*f.folders.userAssetPictures + QStringLiteral("/Tiff.tiff"), "x");
    writeFile(*f.folders.installedAssets + QStringLiteral("/a.asset/AssetData/Indexed.HEIC"), "x");
    writeFile(*f.folders.installedAssets + QStringLiteral("/b.notasset/AssetData/Skipped.heic"), "x");
    const auto index = WallpaperLibrary::installedAssetIndex(f.folders);
    EXPECT_EQ(QStringList(index.keys()), QStringList{"Indexed"});

    const QList<std::pair<QString, std::optional<QString>>> cases = {
        {"Jpeg", own + "/Jpeg.jpeg"},
        {"Upper", std::nullopt},  // installation writes lower-case extensions
        {"Both", *f.folders.userAssetPictures + "/Both.png"},
        {"Tiff", std::nullopt},  // the system folders hold heic, jpg or png only
        {"Indexed", *f.folders.installedAssets + "/a.asset/AssetData/Indexed.HEIC"},
        {"Nothing", std::nullopt},
    };
    for (const auto& [id, path] : cases)
        EXPECT_EQ(WallpaperLibrary::localAssetURL(id, index, f.folders), path) << id.toStdString();
}

TEST(WallpaperLibraryRules, NatureNames)
{
    const QList<std::pair<const char*, bool>> cases = {{"Sequoia Sunrise", true},  {"Mojave", true},
                                                       {"Big Sur Graphic", false}, {"Big Sur Dusk", true},
                                                       {"The Dunes", true},        {"Thermal", false},
                                                       {"big sur dusk", false},    {"Catalina Sky", true},
                                                       {"Abstract", false},        {"Catalina graphics", false}};
    for (const auto& [name, nature] : cases)
        EXPECT_EQ(WallpaperLibrary::isNatureName(QString::fromUtf8(name)), nature) << name;
}

TEST(WallpaperLibraryRules, DisplayOrder)
{
    auto w = [](const char* id, Kind kind) { return SystemWallpaper{QString::fromUtf8(id), kind, {}, {}, {}}; };
    struct Case {
        SystemWallpaper a, b;
        bool before;
    };
    const QList<Case> cases = {
        {w("Big Sur Night Succulents", Kind::nature), w("Big Sur", Kind::nature), true},
        {w("Catalina", Kind::nature), w("Catalina Sunset", Kind::nature), false},
        {w("Mojave", Kind::nature), w("The Dunes", Kind::nature), true},
        {w("The Dunes", Kind::nature), w("Alpine", Kind::nature), false},
        {w("Graphic 2", Kind::graphic), w("Graphic 10", Kind::graphic), true},
        {w("Zulu", Kind::nature), w("Alpha", Kind::graphic), true},
        {w("Alpha", Kind::color), w("Zulu", Kind::graphic), false},
        {w("Red 2", Kind::color), w("Red 10", Kind::color), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WallpaperLibrary::displayOrder(c.a, c.b), c.before)
            << c.a.id.toStdString() << " / " << c.b.id.toStdString();
}

TEST(WallpaperLibraryRules, Numbers)
{
    const double inf = std::numeric_limits<double>::infinity();
    const QList<std::pair<std::optional<QVariant>, std::optional<double>>> cases = {
        {std::nullopt, std::nullopt},
        {QVariant(qlonglong(3)), 3.0},
        {QVariant(2.9), 2.9},
        {QVariant(true), 1.0},
        {QVariant("2"), 2.0},
        {QVariant("-1.5e2"), -150.0},
        {QVariant(" 2"), std::nullopt},
        {QVariant("2 "), std::nullopt},
        {QVariant("2x"), std::nullopt},
        {QVariant("1e300"), 1e300},
        {QVariant("inf"), inf},
        {QVariant(""), std::nullopt},
        {QVariant(QByteArray("2")), std::nullopt},
        {QVariant(QVariantList{2}), std::nullopt},
    };
    for (const auto& [value, number] : cases)
        EXPECT_EQ(WallpaperLibrary::number(value), number) << (value ? value->toString().toStdString() : "none");
}

TEST(WallpaperLibraryRules, UsableIDs)
{
    for (const QString& id :
         {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("a") + QChar(0)})
        EXPECT_FALSE(WallpaperLibrary::isUsableID(id));
    EXPECT_TRUE(WallpaperLibrary::isUsableID(QStringLiteral("Big Sur Mountains")));
    EXPECT_TRUE(WallpaperLibrary::isUsableID(QStringLiteral("...")));
}

// Reals in either form are read alike under a locale whose decimal separator is a comma.
TEST(WallpaperLibraryRules, PropertyListsKeepRealsAndSignedIntegersUnderAnyLocale)
{
    const QVariantMap dict{{"real", 0.4}, {"negative", qlonglong(-5)}, {"text", "x"}};
    const char* previous = setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    const bool german = setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    for (const QByteArray& bytes : {xmlPlist(dict), binaryPlist(dict)}) {
        const auto parsed = PropertyList::parseDictionary(bytes);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->value("real").toDouble(), 0.4);
        EXPECT_EQ(parsed->value("negative").toLongLong(), -5);
        EXPECT_EQ(parsed->value("text").toString(), "x");
    }
    setlocale(LC_NUMERIC, saved.c_str());
    if (!german)
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
}
