#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include "platform/common/Bookmarks.h"

using namespace tw;

namespace {

struct Member {
    QByteArray name;
    QByteArray content;  // regular files
    QByteArray symlink;  // when set: a symbolic link to this
    bool directory = false;
};

Member fileMember(QByteArray name, QByteArray content)
{
    return {std::move(name), std::move(content), {}, false};
}
Member symlinkMember(QByteArray name, QByteArray target)
{
    return {std::move(name), {}, std::move(target), false};
}
Member folderMember(QByteArray name)
{
    return {std::move(name), {}, {}, true};
}

// Writes a zip archive with exactly the members given, however they are named.
void writeZip(const QString& path, const QList<Member>& members)
{
    struct archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    ASSERT_EQ(archive_write_open_filename(a, QFile::encodeName(path).constData()), ARCHIVE_OK);
    for (const Member& m : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.constData());
        if (!m.symlink.isEmpty()) {
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_symlink(e, m.symlink.constData());
            archive_entry_set_perm(e, 0777);
        } else if (m.directory) {
            archive_entry_set_filetype(e, AE_IFDIR);
            archive_entry_set_perm(e, 0755);
        } else {
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_perm(e, 0644);
            archive_entry_set_size(e, m.content.size());
        }
        ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK) << m.name.constData();
        if (!m.content.isEmpty())
            archive_write_data(a, m.content.constData(), size_t(m.content.size()));
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every path below a folder, relative, sorted.
QStringList listing(const QString& folder)
{
    QStringList out;
    QDir d(folder);
    for (const QFileInfo& i : d.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden)) {
        out.append(i.fileName());
        if (i.isDir() && !i.isSymLink())
            for (const QString& sub : listing(i.filePath()))
                out.append(i.fileName() + '/' + sub);
    }
    out.sort();
    return out;
}

}  // namespace

TEST(Bookmarks, RecordTheAbsolutePathAndResolveWhileTheFileExists)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("picture.heic");
    EXPECT_FALSE(Bookmarks::create(file));  // no such file yet
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    const QString relative = QDir::current().relativeFilePath(file);
    auto data = Bookmarks::create(relative);
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->startsWith("TWBM"));
    auto resolved = Bookmarks::resolve(*data);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->path, QFileInfo(file).absoluteFilePath());
    EXPECT_FALSE(resolved->stale);

    for (const QByteArray& bad :
         {QByteArray(), QByteArray("TWBM"), QByteArray("bookmark"), QByteArray("TWBM\x02") + file.toUtf8(),
          QByteArray("TWBM\x01relative/path"), QByteArray("TWBM\x01") + file.toUtf8() + QByteArray("\0x", 2)})
        EXPECT_FALSE(Bookmarks::resolve(bad)) << bad.constData();

    QFile::remove(file);
    EXPECT_FALSE(Bookmarks::resolve(*data));
}

TEST(Unzip, UnpacksFoldersFilesAndLinksThatStayInside)
{
    QTemporaryDir dir;
    const QString zip = dir.filePath("wallpaper.zip");
    writeZip(zip, {
                      folderMember("Pictures/"),
                      fileMember("Pictures/Big Sur.heic", "image bytes"),
                      symlinkMember("Pictures/alias.heic", "Big Sur.heic"),
                      symlinkMember("Pictures/self", "."),
                      fileMember("readme.txt", "hello"),
                      fileMember("__MACOSX/Pictures/._Big Sur.heic", "fork"),
                  });
    const QString dest = dir.filePath("out/Wallpapers");
    QString error;
    ASSERT_EQ(unpackZipArchive(zip, dest, &error), 0) << qPrintable(error);
    EXPECT_EQ(listing(dest),
              (QStringList{"Pictures", "Pictures/Big Sur.heic", "Pictures/alias.heic", "Pictures/self", "readme.txt"}));
    EXPECT_EQ(readFile(dest + "/Pictures/Big Sur.heic"), QByteArray("image bytes"));
    EXPECT_EQ(readFile(dest + "/Pictures/alias.heic"), QByteArray("image bytes"));
    EXPECT_TRUE(QFileInfo(dest + "/Pictures/alias.heic").isSymLink());
}

TEST(Unzip, RefusesMembersThatLeaveTheFolderAndWritesNothing)
{
    QTemporaryDir dir;
    const QString outside = dir.filePath("outside");
    QDir().mkpath(outside);
    struct Case {
        const char* what;
        QList<Member> members;
    };
    const QList<Case> cases{
        {"absolute path", {fileMember("ok.txt", "x"), fileMember((outside + "/evil").toUtf8(), "x")}},
        {"dot-dot member", {fileMember("ok.txt", "x"), fileMember("../evil", "x")}},
        {"dot-dot inside", {fileMember("a/../../evil", "x")}},
        {"symlink to /etc", {fileMember("ok.txt", "x"), symlinkMember("etc", "/etc")}},
        {"symlink upwards", {symlinkMember("sub/up", "../../outside")}},
        {"write through a link", {symlinkMember("sub", "."), fileMember("sub/file", "x")}},
        {"a chain of links", {symlinkMember("a/b/u", "../.."), symlinkMember("v", "a/b/u/..")}},
        {"a chain whose first link comes last", {symlinkMember("v", "a/b/u/.."), symlinkMember("a/b/u", "../..")}},
        {"a looping chain", {symlinkMember("p", "q/x"), symlinkMember("q", "p")}},
        {"a dotted name below a link", {symlinkMember("sub", "."), fileMember("./sub/file", "x")}},
        {"a dotted link name", {symlinkMember("./sub", "."), fileMember("sub/file", "x")}},
        {"a folder in a link's place", {symlinkMember("sub", "."), folderMember("sub/")}},
        // Refused only while writing: what was written before is removed again.
        {"a file where a folder must go", {folderMember("keep/"), fileMember("f", "x"), fileMember("f/g", "y")}},
    };
    for (const Case& c : cases) {
        const QString zip = dir.filePath("crafted.zip");
        QFile::remove(zip);
        writeZip(zip, c.members);
        const QString dest = dir.filePath("dest");
        QDir(dest).removeRecursively();
        QString error;
        EXPECT_EQ(unpackZipArchive(zip, dest, &error), 1) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
        EXPECT_TRUE(listing(dest).isEmpty()) << c.what << ": " << qPrintable(listing(dest).join(' '));
        EXPECT_TRUE(listing(outside).isEmpty()) << c.what;
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("evil"))) << c.what;
    }

    QFile notZip(dir.filePath("not.zip"));
    ASSERT_TRUE(notZip.open(QIODevice::WriteOnly));
    notZip.write("this is not an archive");
    notZip.close();
    EXPECT_EQ(unpackZipArchive(notZip.fileName(), dir.filePath("d2")), 1);
    EXPECT_EQ(unpackZipArchive(dir.filePath("missing.zip"), dir.filePath("d3")), 1);
}
