#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>

#include <cerrno>

#include "WallpaperTestSupport.h"
#include "focusdim/wallpapers/WallpaperDownloader.h"
#include "focusdim/wallpapers/WallpaperLibrary.h"
#include "platform/common/AtomicFileWriter.h"
#include "platform/common/Logging.h"
#include "platform/sim/SimPlatform.h"

using namespace tw;
using namespace tw::test;

namespace {

const QUrl kURL(QStringLiteral("https://assets.example/bsm.zip"));
const QString kID = QStringLiteral("Big Sur Mountains");

struct DownloadFixture {
    sim::SimPlatform sim;
    LogCapture log;
    QString own = sim.systemFolders().applicationSupport + QStringLiteral("/Tidewicket/Wallpapers");

    QByteArray archive(const QByteArray& image = "image-bytes", const QString& name = QStringLiteral("Picture.HEIC"))
    {
        return zipBytes(sim.root() + QStringLiteral("/scratch"), {{QStringLiteral("AssetData/readme.txt"), "text"},
                                                                  {QStringLiteral("AssetData/") + name, image}});
    }
    SystemWallpaper wallpaper(const QByteArray& body, std::optional<QByteArray> sha1, int status = 200,
                              QList<double> progress = {0.5, 1.0})
    {
        sim.scriptDownload(kURL, {progress, status, body, std::nullopt});
        return {kID, SystemWallpaper::Kind::nature, std::nullopt, std::nullopt,
                SystemWallpaper::Remote{kURL, std::move(sha1), body.size()}};
    }
    QStringList unpackFolders() const
    {
        return QDir(sim.systemFolders().temporary).entryList({QStringLiteral("wallpaper-*")}, QDir::AllEntries);
    }
    QStringList installed() const { return QDir(own).entryList(QDir::Files | QDir::Hidden); }
};

QByteArray sha1(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

}  // namespace

TEST(WallpaperDownloader, InstallsTheVerifiedImageAndResetsTheDefaultFirst)
{
    DownloadFixture f;
    const QByteArray zip = f.archive();
    auto& downloader = WallpaperDownloader::shared(f.sim);
    auto& cache = DefaultWallpaperCache::shared(f.sim);
    cache.store(std::nullopt);

    QList<std::optional<QString>> results;
    bool cacheResetFirst = false;
    downloader.download(f.wallpaper(zip, sha1(zip)), [&](std::optional<QString> path) {
        cacheResetFirst = !cache.isComputed();
        results.append(path);
    });
    EXPECT_EQ(downloader.progress().value(kID, -1), 0.0);  // entered before the call returns
    f.sim.runPending();

    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0], f.own + QStringLiteral("/Big Sur Mountains.heic"));
    EXPECT_EQ(readFile(*results[0]), "image-bytes");
    EXPECT_TRUE(cacheResetFirst);
    EXPECT_TRUE(downloader.progress().isEmpty());
    EXPECT_TRUE(downloader.failed().isEmpty());
    EXPECT_TRUE(f.unpackFolders().isEmpty());
    EXPECT_TRUE(f.log.contains(
        QStringLiteral("info wallpapers: downloading wallpaper 'Big Sur Mountains' (%1 bytes)").arg(zip.size())));

    // Again with a new image: the same path, replaced.
    const QByteArray second = f.archive("new-bytes", QStringLiteral("x.heic"));
    downloader.download(f.wallpaper(second, std::nullopt), [&](std::optional<QString> path) { results.append(path); });
    f.sim.runPending();
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(readFile(*results[1]), "new-bytes");
    EXPECT_EQ(f.installed(), QStringList{"Big Sur Mountains.heic"});
}

TEST(WallpaperDownloader, ProgressPublishesRisesOfAHundredth)
{
    DownloadFixture f;
    auto& downloader = WallpaperDownloader::shared(f.sim);
    QList<double> published;
    QObject::connect(&downloader, &WallpaperDownloader::progressChanged,
                     [&] { published.append(downloader.progress().value(kID, -1)); });
    const QByteArray zip = f.archive();
    downloader.download(f.wallpaper(zip, std::nullopt, 200, {0.004, 0.009, 0.012, 0.011}), [](auto) {});
    f.sim.runPending();
    EXPECT_EQ(published, (QList<double>{0.0, 0.012, -1}));
}

TEST(WallpaperDownloader, FailuresAreLoggedRecordedAndLeaveNothingBehind)
{
    struct Case {
        const char* what;
        int status;
        bool badDigest;
        std::optional<QString> transportError;
        QString logged;
    };
    const QList<Case> cases = {
        {"digest differs", 200, true, std::nullopt,
         "installing wallpaper 'Big Sur Mountains' failed: checksumMismatch"},
        {"not modified", 304, false, std::nullopt, "downloading wallpaper 'Big Sur Mountains' failed: HTTP error"},
        {"partial", 206, false, std::nullopt, "downloading wallpaper 'Big Sur Mountains' failed: HTTP error"},
        {"not found", 404, false, std::nullopt, "downloading wallpaper 'Big Sur Mountains' failed: HTTP error"},
        {"offline", 0, false, QStringLiteral("The network is down."),
         "downloading wallpaper 'Big Sur Mountains' failed: The network is down."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DownloadFixture f;
        auto& downloader = WallpaperDownloader::shared(f.sim);
        const QByteArray zip = f.archive();
        SystemWallpaper w = f.wallpaper(zip, c.badDigest ? QByteArray(20, '\0') : sha1(zip), c.status);
        if (c.transportError)
            f.sim.scriptDownload(kURL, {{}, 0, {}, c.transportError});
        QList<std::optional<QString>> results;
        downloader.download(w, [&](std::optional<QString> path) { results.append(path); });
        f.sim.runPending();
        EXPECT_EQ(results, QList<std::optional<QString>>{std::nullopt});
        EXPECT_TRUE(f.log.contains(QStringLiteral("error wallpapers: ") + c.logged))
            << f.log.lines().join("\n").toStdString();
        EXPECT_TRUE(downloader.failed().contains(kID));
        EXPECT_TRUE(downloader.progress().isEmpty());
        EXPECT_TRUE(f.installed().isEmpty());
        EXPECT_TRUE(f.unpackFolders().isEmpty());

        // A new download takes the id out of the failures and starts at 0.
        downloader.download(f.wallpaper(zip, std::nullopt), [](auto) {});
        EXPECT_FALSE(downloader.failed().contains(kID));
        EXPECT_EQ(downloader.progress().value(kID, -1), 0.0);
        f.sim.runPending();
    }
}

TEST(WallpaperDownloader, TheStartLineKeepsTheIDAsItIs)
{
    DownloadFixture f;
    const QString id = QStringLiteral("Sale 50%1");
    f.sim.scriptDownload(kURL, {{1.0}, 404, {}, std::nullopt});
    WallpaperDownloader::shared(f.sim).download(
        {id, SystemWallpaper::Kind::graphic, std::nullopt, std::nullopt, SystemWallpaper::Remote{kURL, {}, 1234}},
        [](auto) {});
    f.sim.runPending();
    EXPECT_EQ(f.log.messages(QStringLiteral("wallpapers")),
              QStringList({"downloading wallpaper 'Sale 50%1' (1234 bytes)",
                           "downloading wallpaper 'Sale 50%1' failed: HTTP error"}));
}

TEST(WallpaperDownloader, RefusedCallsNeverComplete)
{
    DownloadFixture f;
    auto& downloader = WallpaperDownloader::shared(f.sim);
    const QByteArray zip = f.archive();
    int first = 0, second = 0, remoteless = 0;
    downloader.download(f.wallpaper(zip, std::nullopt), [&](auto) { ++first; });
    downloader.download(f.wallpaper(zip, std::nullopt), [&](auto) { ++second; });
    SystemWallpaper local{QStringLiteral("Local"), SystemWallpaper::Kind::graphic, {}, {}, std::nullopt};
    downloader.download(local, [&](auto) { ++remoteless; });
    EXPECT_FALSE(downloader.progress().contains(QStringLiteral("Local")));
    f.sim.runPending();
    f.sim.advance(60);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(remoteless, 0);
    EXPECT_EQ(f.sim.requestedDownloads().size(), 1);
}

// The copy is written in full and synced before it replaces the old file; a failure at any step
// keeps the old file and leaves no copy beside it.
TEST(WallpaperDownloader, AFailedCopyOrRenameKeepsTheOldFile)
{
    const struct {
        FileWriteStep step;
        int code;
        const char* logged;
    } cases[] = {
        {FileWriteStep::Write, ENOSPC, "failed: cannot write "},
        {FileWriteStep::Sync, EIO, "failed: cannot write "},
        {FileWriteStep::Close, EDQUOT, "failed: cannot write "},
        {FileWriteStep::Rename, EXDEV, "failed: cannot move"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        DownloadFixture f;
        writeFile(f.own + QStringLiteral("/Big Sur Mountains.heic"), "old");
        auto& downloader = WallpaperDownloader::shared(f.sim);
        downloader.installOptions.fault = [&](FileWriteStep step) { return step == c.step ? c.code : 0; };
        std::optional<std::optional<QString>> result;
        downloader.download(f.wallpaper(f.archive(), std::nullopt), [&](std::optional<QString> p) { result = p; });
        f.sim.runPending();
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, std::nullopt);
        EXPECT_EQ(readFile(f.own + QStringLiteral("/Big Sur Mountains.heic")), "old");
        EXPECT_EQ(f.installed(), QStringList{"Big Sur Mountains.heic"});  // no copy left beside it
        EXPECT_TRUE(f.unpackFolders().isEmpty());
        EXPECT_TRUE(f.log.contains(QStringLiteral("installing wallpaper 'Big Sur Mountains' ") + c.logged))
            << qPrintable(f.log.lines().join('\n'));
    }

    // Unhindered, every step runs, the sync before the rename.
    DownloadFixture f;
    auto& downloader = WallpaperDownloader::shared(f.sim);
    QList<FileWriteStep> steps;
    downloader.installOptions.fault = [&](FileWriteStep step) {
        if (steps.isEmpty() || steps.last() != step)
            steps.append(step);
        return 0;
    };
    std::optional<std::optional<QString>> result;
    downloader.download(f.wallpaper(f.archive(), std::nullopt), [&](std::optional<QString> p) { result = p; });
    f.sim.runPending();
    ASSERT_TRUE(result && *result);
    EXPECT_EQ(readFile(**result), "image-bytes");
    EXPECT_EQ(steps, (QList<FileWriteStep>{FileWriteStep::Create, FileWriteStep::Write, FileWriteStep::Sync,
                                           FileWriteStep::Close, FileWriteStep::Rename, FileWriteStep::SyncFolder}));
}

// Archives that must not install, straight through the installer.
TEST(WallpaperInstaller, CraftedArchives)
{
    sim::SimPlatform sim;
    const SystemFolders& folders = sim.systemFolders();
    const QString scratch = sim.root() + QStringLiteral("/scratch");
    using WallpaperLibrary::InstallError;
    struct Case {
        const char* what;
        QList<ZipMember> members;
        std::optional<InstallError> error;
    };
    const QList<Case> cases = {
        {"member leaving the folder", {{"../x.heic", "x"}, {"AssetData/a.heic", "a"}}, InstallError::unzipFailed},
        {"link pointing out",
         {{"AssetData/a.heic", {}, QStringLiteral("../../../etc/passwd")}},
         InstallError::unzipFailed},
        {"link inside the folder",
         {{"AssetData/real.txt", "x"}, {"AssetData/a.heic", {}, QStringLiteral("real.txt")}},
         InstallError::noImage},
        {"over the size cap", {{"AssetData/big.heic", QByteArray(10 << 20, 'b')}}, InstallError::unzipFailed},
        {"over the member cap",
         {{"AssetData/1.txt", "1"}, {"AssetData/2.txt", "2"}, {"AssetData/3.txt", "3"}, {"AssetData/a.heic", "a"}},
         InstallError::unzipFailed},
        {"no AssetData", {{"Other/a.heic", "a"}}, InstallError::noImage},
        {"text only", {{"AssetData/a.txt", "a"}}, InstallError::noImage},
        {"names that are not UTF-8",
         {{{}, "x", std::nullopt, "AssetData/\xff\xfe/inner.txt"}, {{}, "y", std::nullopt, "AssetData/caf\xe9.txt"}},
         InstallError::noImage},
    };
    WallpaperLibrary::InstallOptions caps;
    caps.maxUnpackedBytes = 1 << 20;
    caps.maxMembers = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString zip = scratch + QStringLiteral("/crafted.zip");
        QDir().mkpath(scratch);
        ASSERT_TRUE(makeZip(zip, c.members));
        auto result = WallpaperLibrary::install(zip, kID, std::nullopt, folders, caps);
        ASSERT_TRUE(std::holds_alternative<WallpaperLibrary::InstallFailure>(result));
        EXPECT_EQ(std::get<WallpaperLibrary::InstallFailure>(result).error, c.error);
        EXPECT_TRUE(QDir(folders.temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(sim.root() + QStringLiteral("/x.heic")));
        EXPECT_FALSE(
            QFileInfo::exists(WallpaperLibrary::installFolder(folders) + QStringLiteral("/Big Sur Mountains.heic")));
    }
    // Ids that cannot name a file are refused before anything is read.
    const QString zip = scratch + QStringLiteral("/good.zip");
    makeZip(zip, {{"AssetData/a.heic", "a"}});
    for (const QString& id : {QStringLiteral(".."), QStringLiteral("a/b"), QString()})
        EXPECT_TRUE(std::holds_alternative<WallpaperLibrary::InstallFailure>(
            WallpaperLibrary::install(zip, id, std::nullopt, folders)));
    EXPECT_TRUE(std::holds_alternative<QString>(WallpaperLibrary::install(zip, kID, std::nullopt, folders)));
}
