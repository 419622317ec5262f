#include "Bookmarks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <archive.h>
#include <archive_entry.h>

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

QByteArray withoutTrailingSlashes(QByteArray name)
{
    while (name.endsWith('/'))
        name.chop(1);
    return name;
}

// A member path that stays inside the destination: relative, without "..".
bool isContainedPath(const QByteArray& name)
{
    if (name.isEmpty() || name.startsWith('/'))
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

// Where a relative link target points, seen from the member's folder; false when it leaves.
bool linkStaysInside(const QByteArray& member, const QByteArray& target)
{
    if (target.isEmpty() || target.startsWith('/'))
        return false;
    QList<QByteArray> stack = member.split('/');
    stack.removeLast();  // the link itself
    for (const QByteArray& part : target.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (stack.isEmpty())
                return false;
            stack.removeLast();
        } else {
            stack.append(part);
        }
    }
    return true;
}

bool fail(QString* errorText, const QString& text)
{
    if (errorText)
        *errorText = text;
    return false;
}

// Reads every header before anything is written, so a refused archive leaves nothing behind.
bool validate(const QString& archivePath, QString* errorText, const ZipLimits& limits)
{
    ReadArchive a = openZip(archivePath);
    if (!a)
        return fail(errorText, QStringLiteral("cannot open %1 as a zip archive").arg(archivePath));
    QSet<QByteArray> links;
    QList<QByteArray> names;
    qint64 declared = 0;
    archive_entry* entry = nullptr;
    int r;
    while ((r = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
        const char* rawName = archive_entry_pathname(entry);
        const QByteArray name = withoutTrailingSlashes(rawName ? QByteArray(rawName) : QByteArray());
        const QString shown = QString::fromUtf8(rawName ? rawName : "");
        if (!isContainedPath(name))
            return fail(errorText, QStringLiteral("refusing member \"%1\": it leaves the destination").arg(shown));
        const mode_t type = archive_entry_filetype(entry);
        if (const char* hard = archive_entry_hardlink(entry)) {
            if (!isContainedPath(withoutTrailingSlashes(hard)))
                return fail(errorText,
                            QStringLiteral("refusing link \"%1\": its target leaves the destination").arg(shown));
        } else if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || !linkStaysInside(name, target))
                return fail(errorText,
                            QStringLiteral("refusing link \"%1\": its target leaves the destination").arg(shown));
            links.insert(name);
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return fail(errorText, QStringLiteral("refusing member \"%1\": not a file or folder").arg(shown));
        }
        names.append(name);
        if (limits.maxMembers >= 0 && names.size() > limits.maxMembers)
            return fail(errorText,
                        QStringLiteral("refusing %1: more than %2 members").arg(archivePath).arg(limits.maxMembers));
        declared += std::max<la_int64_t>(archive_entry_size(entry), 0);
        if (limits.maxBytes >= 0 && declared > limits.maxBytes)
            return fail(errorText,
                        QStringLiteral("refusing %1: more than %2 bytes").arg(archivePath).arg(limits.maxBytes));
        archive_read_data_skip(a.get());
    }
    if (r != ARCHIVE_EOF)
        return fail(
            errorText,
            QStringLiteral("cannot read %1: %2").arg(archivePath, QString::fromUtf8(archive_error_string(a.get()))));
    // Nothing is written through a link the archive itself makes.
    for (const QByteArray& name : names) {
        for (qsizetype i = name.indexOf('/'); i > 0; i = name.indexOf('/', i + 1))
            if (links.contains(name.left(i)))
                return fail(errorText,
                            QStringLiteral("refusing member \"%1\": it is below a link").arg(QString::fromUtf8(name)));
    }
    return true;
}

}  // namespace

int unpackZipArchive(const QString& archivePath, const QString& destinationFolder, QString* errorText,
                     const ZipLimits& limits)
{
    if (!validate(archivePath, errorText, limits))
        return 1;
    const QString dest = QDir::cleanPath(QFileInfo(destinationFolder).absoluteFilePath());
    if (!QDir().mkpath(dest)) {
        fail(errorText, QStringLiteral("cannot create %1").arg(dest));
        return 1;
    }
    ReadArchive in = openZip(archivePath);
    if (!in) {
        fail(errorText, QStringLiteral("cannot open %1 as a zip archive").arg(archivePath));
        return 1;
    }
    WriteArchive out(archive_write_disk_new(), archive_write_free);
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    archive_write_disk_set_standard_lookup(out.get());
    const QByteArray prefix = QFile::encodeName(dest) + '/';
    qint64 written = 0;  // sizes in the headers may lie

    archive_entry* entry = nullptr;
    int r;
    while ((r = archive_read_next_header(in.get(), &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
        const QByteArray name = withoutTrailingSlashes(archive_entry_pathname(entry));
        if (isResourceForkMember(name) || !isContainedPath(name)) {
            archive_read_data_skip(in.get());
            continue;
        }
        archive_entry_set_pathname(entry, (prefix + name).constData());
        if (const char* hard = archive_entry_hardlink(entry))
            archive_entry_set_hardlink(entry, (prefix + withoutTrailingSlashes(hard)).constData());
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        if (archive_write_header(out.get(), entry) < ARCHIVE_WARN) {
            fail(errorText,
                 QStringLiteral("cannot write %1: %2")
                     .arg(QString::fromUtf8(prefix + name), QString::fromUtf8(archive_error_string(out.get()))));
            return 1;
        }
        if (archive_entry_size(entry) > 0) {
            const void* buffer;
            size_t size;
            la_int64_t offset;
            int rr;
            while ((rr = archive_read_data_block(in.get(), &buffer, &size, &offset)) == ARCHIVE_OK) {
                written += qint64(size);
                if (limits.maxBytes >= 0 && written > limits.maxBytes) {
                    fail(errorText,
                         QStringLiteral("refusing %1: more than %2 bytes").arg(archivePath).arg(limits.maxBytes));
                    return 1;
                }
                if (archive_write_data_block(out.get(), buffer, size, offset) < ARCHIVE_WARN) {
                    fail(errorText, QString::fromUtf8(archive_error_string(out.get())));
                    return 1;
                }
            }
            if (rr != ARCHIVE_EOF) {
                fail(errorText, QString::fromUtf8(archive_error_string(in.get())));
                return 1;
            }
        }
        if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) {
            fail(errorText, QString::fromUtf8(archive_error_string(out.get())));
            return 1;
        }
    }
    if (r != ARCHIVE_EOF) {
        fail(errorText, QString::fromUtf8(archive_error_string(in.get())));
        return 1;
    }
    if (archive_write_close(out.get()) != ARCHIVE_OK) {
        fail(errorText, QString::fromUtf8(archive_error_string(out.get())));
        return 1;
    }
    return 0;
}

}  // namespace tw
