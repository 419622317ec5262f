#include "platform/common/Bookmarks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace tw {

// ---------------------------------------------------------------------------------------------
// Bookmarks: "TWBM", a version byte, then the absolute path in UTF-8.

namespace {
const QByteArray kMagic("TWBM");
constexpr char kVersion = 1;
}  // namespace

std::optional<QByteArray> Bookmarks::create(const QString& path, bool)
{
    if (path.isEmpty())
        return std::nullopt;
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    QByteArray data = kMagic;
    data += kVersion;
    data += QDir::cleanPath(info.absoluteFilePath()).toUtf8();
    return data;
}

std::optional<ResolvedBookmark> Bookmarks::resolve(const QByteArray& data)
{
    if (data.size() <= kMagic.size() + 1 || !data.startsWith(kMagic) || data[kMagic.size()] != kVersion)
        return std::nullopt;
    const QByteArray raw = data.mid(kMagic.size() + 1);
    if (raw.contains('\0'))
        return std::nullopt;
    const QString path = QString::fromUtf8(raw);
    if (!QDir::isAbsolutePath(path) || path.toUtf8() != raw)
        return std::nullopt;
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return ResolvedBookmark{path, false};
}

// ---------------------------------------------------------------------------------------------
// Zip archives

namespace {

using ReadArchive = std::unique_ptr<struct archive, decltype(&archive_read_free)>;
using WriteArchive = std::unique_ptr<struct archive, decltype(&archive_write_free)>;

ReadArchive openZip(const QString& path)
{
    ReadArchive a(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(a.get());
    if (archive_read_open_filename(a.get(), QFile::encodeName(path).constData(), 1 << 16) != ARCHIVE_OK)
        return ReadArchive(nullptr, archive_read_free);
    return a;
}

using Parts = QList<QByteArray>;

// The components of a member path or link target, without empty and "." ones ("./x", "a//b").
Parts partsOf(const QByteArray& path)
{
    Parts out;
    for (const QByteArray& part : path.split('/'))
        if (!part.isEmpty() && part != ".")
            out.append(part);
    return out;
}

// A member path that stays inside the destination: relative, without "..".
bool isContainedPath(const QByteArray& name)
{
    if (name.startsWith('/'))
        return false;
    for (const QByteArray& part : name.split('/'))
        if (part == "..")
            return false;
    return true;
}

// Resource forks that the original tool folds into the files it writes, never as files.
bool isResourceForkMember(const QByteArray& name)
{
    return name == "__MACOSX" || name.startsWith("__MACOSX/");
}

using Links = QHash<QByteArray, QByteArray>;  // member path (normalised) -> link target

// Where `path` (components from the destination, ".." allowed) lands once every link of the
// archive on the way is followed, as the file system will follow them; absent when it leaves
// the destination or the links loop.
std::optional<Parts> resolveInside(const Parts& path, const Links& links, int depth = 0)
{
    if (depth > 40)
        return std::nullopt;
    Parts out;
    for (const QByteArray& part : path) {
        if (part == "..") {
            if (out.isEmpty())
                return std::nullopt;
            out.removeLast();
            continue;
        }
        out.append(part);
        const auto link = links.constFind(out.join('/'));
        if (link == links.cend())
            continue;
        if (link->startsWith('/'))
            return std::nullopt;
        Parts target = out;
        target.removeLast();  // relative to the link's folder
        target += partsOf(*link);
        const auto resolved = resolveInside(target, links, depth + 1);
        if (!resolved)
            return std::nullopt;
        out = *resolved;
    }
    return out;
}

bool fail(QString* errorText, const QString& text)
{
    if (errorText)
        *errorText = text;
    return false;
}

// Reads every header before anything is written, so a refused archive leaves nothing behind.
// Links are followed as they come and again once all are known, since a later link can change
// where an earlier one points.
bool validate(const QString& archivePath, QString* errorText, const ZipLimits& limits)
{
    ReadArchive a = openZip(archivePath);
    if (!a)
        return fail(errorText, QStringLiteral("cannot open %1 as a zip archive").arg(archivePath));
    Links links;
    QList<QByteArray> names;
    qint64 declared = 0;
    archive_entry* entry = nullptr;
    int r;
    auto linkLeaves = [](const QString& shown, QString* errorText) {
        return fail(errorText, QStringLiteral("refusing link \"%1\": its target leaves the destination").arg(shown));
    };
    while ((r = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
        const char* rawName = archive_entry_pathname(entry);
        const QByteArray raw = rawName ? QByteArray(rawName) : QByteArray();
        const QByteArray name = partsOf(raw).join('/');
        const QString shown = QString::fromUtf8(raw);
        const mode_t type = archive_entry_filetype(entry);
        if (!isContainedPath(raw) || (name.isEmpty() && type != AE_IFDIR))
            return fail(errorText, QStringLiteral("refusing member \"%1\": it leaves the destination").arg(shown));
        if (const char* hard = archive_entry_hardlink(entry)) {
            if (!isContainedPath(hard) || partsOf(hard).isEmpty() || !resolveInside(partsOf(hard), links))
                return linkLeaves(shown, errorText);
        } else if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || !*target || target[0] == '/')
                return linkLeaves(shown, errorText);
            Parts from = partsOf(name);
            from.removeLast();
            if (!resolveInside(from + partsOf(target), links))
                return linkLeaves(shown, errorText);
            links.insert(name, target);
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return fail(errorText, QStringLiteral("refusing member \"%1\": not a file or folder").arg(shown));
        }
        if (!name.isEmpty())
            names.append(name);
        if (limits.maxMembers >= 0 && names.size() > limits.maxMembers)
            return fail(errorText, QStringLiteral("refusing %1: more than %2 members")
                                       .arg(archivePath, QString::number(limits.maxMembers)));
        declared += std::max<la_int64_t>(archive_entry_size(entry), 0);
        if (limits.maxBytes >= 0 && declared > limits.maxBytes)
            return fail(
                errorText,
                QStringLiteral("refusing %1: more than %2 bytes").arg(archivePath, QString::number(limits.maxBytes)));
        archive_read_data_skip(a.get());
    }
    if (r != ARCHIVE_EOF)
        return fail(
            errorText,
            QStringLiteral("cannot read %1: %2").arg(archivePath, QString::fromUtf8(archive_error_string(a.get()))));
    for (auto it = links.cbegin(); it != links.cend(); ++it) {
        Parts from = partsOf(it.key());
        from.removeLast();
        if (!resolveInside(from + partsOf(it.value()), links))
            return linkLeaves(QString::fromUtf8(it.key()), errorText);
    }
    // Nothing is written through a link the archive itself makes, nor in a link's place.
    QSet<QByteArray> seen;
    for (const QByteArray& name : names) {
        for (qsizetype i = name.indexOf('/'); i > 0; i = name.indexOf('/', i + 1))
            if (links.contains(name.left(i)))
                return fail(errorText,
                            QStringLiteral("refusing member \"%1\": it is below a link").arg(QString::fromUtf8(name)));
        if (seen.contains(name) && links.contains(name))
            return fail(errorText,
                        QStringLiteral("refusing member \"%1\": it replaces a link").arg(QString::fromUtf8(name)));
        seen.insert(name);
    }
    return true;
}

// Removes what an unpacking that failed half way wrote, newest first.
void removeWritten(const QList<QByteArray>& written)
{
    for (auto it = written.crbegin(); it != written.crend(); ++it) {
        if (::unlink(it->constData()) != 0)
            ::rmdir(it->constData());
    }
}

}  // namespace

int unpackZipArchive(const QString& archivePath, const QString& destinationFolder, QString* errorText,
                     const ZipLimits& limits)
{
    if (!validate(archivePath, errorText, limits))
        return 1;
    const QString dest = QDir::cleanPath(QFileInfo(destinationFolder).absoluteFilePath());
    QList<QByteArray> written;  // what this call created, to remove when it fails
    {
        QStringList missing;
        for (QString f = dest; !QFileInfo(f).exists() && !QFileInfo(f).isSymLink() && f != QLatin1String("/");
             f = QFileInfo(f).path())
            missing.prepend(f);
        if (!QDir().mkpath(dest)) {
            fail(errorText, QStringLiteral("cannot create %1").arg(dest));
            return 1;
        }
        for (const QString& f : missing)
            written.append(QFile::encodeName(f));
    }
    auto failed = [&](const QString& text) {
        fail(errorText, text);
        removeWritten(written);
        return 1;
    };
    ReadArchive in = openZip(archivePath);
    if (!in)
        return failed(QStringLiteral("cannot open %1 as a zip archive").arg(archivePath));
    WriteArchive out(archive_write_disk_new(), archive_write_free);
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    archive_write_disk_set_standard_lookup(out.get());
    const QByteArray prefix = QFile::encodeName(dest) + '/';
    qint64 unpackedBytes = 0;  // sizes in the headers may lie

    archive_entry* entry = nullptr;
    int r;
    while ((r = archive_read_next_header(in.get(), &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
        const QByteArray raw = archive_entry_pathname(entry);
        const QByteArray name = partsOf(raw).join('/');
        if (name.isEmpty() || isResourceForkMember(name) || !isContainedPath(raw)) {
            archive_read_data_skip(in.get());
            continue;
        }
        const QByteArray path = prefix + name;
        // The member and the folders the writer makes for it, to remove should a later one fail.
        QList<QByteArray> created;
        struct stat st {};
        for (QByteArray p = path; p.size() > prefix.size() && ::lstat(p.constData(), &st) != 0;
             p = p.left(p.lastIndexOf('/')))
            created.prepend(p);
        archive_entry_set_pathname(entry, path.constData());
        if (const char* hard = archive_entry_hardlink(entry))
            archive_entry_set_hardlink(entry, (prefix + partsOf(hard).join('/')).constData());
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        if (archive_write_header(out.get(), entry) < ARCHIVE_WARN)
            return failed(QStringLiteral("cannot write %1: %2")
                              .arg(QString::fromUtf8(path), QString::fromUtf8(archive_error_string(out.get()))));
        written += created;
        if (archive_entry_size(entry) > 0) {
            const void* buffer;
            size_t size;
            la_int64_t offset;
            int rr;
            while ((rr = archive_read_data_block(in.get(), &buffer, &size, &offset)) == ARCHIVE_OK) {
                unpackedBytes += qint64(size);
                if (limits.maxBytes >= 0 && unpackedBytes > limits.maxBytes)
                    return failed(QStringLiteral("refusing %1: more than %2 bytes")
                                      .arg(archivePath, QString::number(limits.maxBytes)));
                if (archive_write_data_block(out.get(), buffer, size, offset) < ARCHIVE_WARN)
                    return failed(QString::fromUtf8(archive_error_string(out.get())));
            }
            if (rr != ARCHIVE_EOF)
                return failed(QString::fromUtf8(archive_error_string(in.get())));
        }
        if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN)
            return failed(QString::fromUtf8(archive_error_string(out.get())));
    }
    if (r != ARCHIVE_EOF)
        return failed(QString::fromUtf8(archive_error_string(in.get())));
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        return failed(QString::fromUtf8(archive_error_string(out.get())));
    return 0;
}

}  // namespace tw
