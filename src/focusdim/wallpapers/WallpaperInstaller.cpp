// Checking, unpacking and installing one downloaded wallpaper archive.

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <ftw.h>

#include <cstdio>

#include "focusdim/wallpapers/WallpaperLibrary.h"
#include "platform/common/Bookmarks.h"
#include "platform/common/SystemFolders.h"

namespace tw::WallpaperLibrary {

namespace {

constexpr qint64 kChunk = 1 << 20;

InstallFailure failure(InstallError e)
{
    return {e, {}};
}

InstallFailure failure(const QString& text)
{
    return {std::nullopt, text};
}

// Removes a folder with everything in it, by the names' bytes: an archive's member names need not
// be text in any encoding, and QDir skips the names it cannot decode.
void removeTree(const QString& path)
{
    const auto removeOne = [](const char* name, const struct stat*, int, struct FTW*) {
        ::remove(name);
        return 0;
    };
    ::nftw(QFile::encodeName(path).constData(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
}

// Removes the unpacking folder on every way out.
class TemporaryFolder {
public:
    explicit TemporaryFolder(QString path) : path_(std::move(path)) {}
    ~TemporaryFolder() { removeTree(path_); }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const QString& path() const { return path_; }

private:
    QString path_;
};

std::optional<InstallFailure> checkDigest(const QString& file, const QByteArray& expected)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return failure(in.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (;;) {
        const QByteArray chunk = in.read(kChunk);
        if (chunk.isEmpty()) {
            if (in.error() != QFileDevice::NoError)
                return failure(in.errorString());
            break;
        }
        hash.addData(chunk);
    }
    if (hash.result() != expected)
        return failure(InstallError::checksumMismatch);
    return std::nullopt;
}

// The first image of the unpacked "AssetData" that is a regular file, not a link.
std::optional<QFileInfo> pickImage(const QString& folder)
{
    QDir dir(folder);
    QStringList names =
        dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
    std::sort(names.begin(), names.end());
    for (const QString& name : names) {
        const QFileInfo info(folder + u'/' + name);
        if (!imageExtensions().contains(info.suffix().toLower()))
            continue;
        if (info.isSymLink() || !info.isFile())
            continue;
        return info;
    }
    return std::nullopt;
}

// Copies the image into place through a temporary file beside it, so a failure at any step
// leaves the old file as it was.
std::optional<InstallFailure> replaceFile(const QString& image, const QString& destination,
                                          const InstallOptions& options)
{
    QFile in(image);
    if (!in.open(QIODevice::ReadOnly))
        return failure(in.errorString());
    AtomicFileWriter out(destination, 0644, options.fault);
    if (const auto failed = out.open())
        return failure(failed->message);
    for (;;) {
        const QByteArray chunk = in.read(kChunk);
        if (chunk.isEmpty()) {
            if (in.error() != QFileDevice::NoError)
                return failure(in.errorString());
            break;
        }
        if (const auto failed = out.write(chunk))
            return failure(failed->message);
    }
    if (const auto failed = out.commit())
        return failure(failed->message);
    return std::nullopt;
}

}  // namespace

QString errorName(InstallError error)
{
    switch (error) {
        case InstallError::checksumMismatch:
            return QStringLiteral("checksumMismatch");
        case InstallError::unzipFailed:
            return QStringLiteral("unzipFailed");
        case InstallError::noImage:
            return QStringLiteral("noImage");
    }
    return {};
}

std::variant<QString, InstallFailure> install(const QString& file, const QString& id,
                                              const std::optional<QByteArray>& sha1, const SystemFolders& folders,
                                              const InstallOptions& options)
{
    if (!isUsableID(id))
        return failure(QStringLiteral("the wallpaper id cannot name a file"));
    if (sha1)
        if (auto failed = checkDigest(file, *sha1))
            return *failed;

    const TemporaryFolder t(folders.temporary + QStringLiteral("/wallpaper-") +
                            QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    QString unpackError;
    if (unpackZipArchive(file, t.path(), &unpackError, {options.maxUnpackedBytes, options.maxMembers}) != 0)
        return failure(InstallError::unzipFailed);
    const auto image = pickImage(t.path() + QStringLiteral("/AssetData"));
    if (!image)
        return failure(InstallError::noImage);

    const QString folder = installFolder(folders);
    if (!QDir().mkpath(folder))
        return failure(QStringLiteral("cannot create %1").arg(folder));
    const QString destination = folder + u'/' + id + u'.' + image->suffix().toLower();
    if (auto failed = replaceFile(image->filePath(), destination, options))
        return *failed;
    return destination;
}

}  // namespace tw::WallpaperLibrary
