#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <cerrno>

#include "TestSupport.h"
#include "platform/common/AtomicFileWriter.h"

using namespace tw;

namespace {

struct AtomicFileWriterTest : ::testing::Test {
    QTemporaryDir dir;
    QString path() const { return dir.filePath("folder/file.txt"); }
    QByteArray bytes(const QString& p) const
    {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("absent");
    }
    // Everything in the file's folder but the file itself: temporary files left behind.
    QStringList strays() const
    {
        QStringList names =
            QDir(QFileInfo(path()).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        names.removeAll(QFileInfo(path()).fileName());
        return names;
    }
};

}  // namespace

// A failure at any step before the rename leaves the old file as it was and nothing beside it.
TEST_F(AtomicFileWriterTest, AFailedStepKeepsTheOldFile)
{
    const struct {
        FileWriteStep step;
        int code;
        const char* message;
        bool replaced;
    } cases[] = {
        {FileWriteStep::Create, EACCES, "cannot create a temporary file beside ", false},
        {FileWriteStep::Write, ENOSPC, "cannot write ", false},
        {FileWriteStep::Sync, EIO, "cannot write ", false},
        {FileWriteStep::Close, EDQUOT, "cannot write ", false},
        {FileWriteStep::Rename, EXDEV, "cannot move the new file to ", false},
        // Past the rename the new file is in place, but the caller hears that it may not last.
        {FileWriteStep::SyncFolder, EIO, "cannot sync the folder of ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        test::writeFile(path(), "old contents");
        const auto error = writeFileAtomically(path(), "new contents", 0600,
                                               [&](FileWriteStep step) { return step == c.step ? c.code : 0; });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->step, c.step);
        EXPECT_EQ(error->code, c.code);
        EXPECT_EQ(error->message, QString(c.message) + path() + ": " + QString::fromLocal8Bit(std::strerror(c.code)));
        EXPECT_EQ(bytes(path()), c.replaced ? "new contents" : "old contents");
        EXPECT_EQ(strays(), QStringList());
    }
}

// A real short write: the file-size cap ends the write part way, as a full disk does.
TEST_F(AtomicFileWriterTest, AWriteCutShortKeepsTheOldFile)
{
    test::writeFile(path(), "old contents");
    std::optional<FileWriteError> error;
    {
        test::FileSizeLimit cap(64);
        error = writeFileAtomically(path(), QByteArray(4096, 'x'), 0600);
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(error->step, FileWriteStep::Write);
    EXPECT_EQ(error->code, EFBIG);
    EXPECT_EQ(bytes(path()), "old contents");
    EXPECT_EQ(strays(), QStringList());

    // Written in pieces through the writer, the same.
    {
        test::FileSizeLimit cap(64);
        AtomicFileWriter writer(path(), 0644);
        ASSERT_EQ(writer.open(), std::nullopt);
        EXPECT_EQ(writer.write(QByteArray(32, 'a')), std::nullopt);
        EXPECT_TRUE(writer.write(QByteArray(64, 'b')));
        EXPECT_TRUE(writer.commit());  // spent: nothing more happens
    }
    EXPECT_EQ(bytes(path()), "old contents");
    EXPECT_EQ(strays(), QStringList());
}

TEST_F(AtomicFileWriterTest, ReplacesWithTheGivenModeAndKeepsALink)
{
    test::writeFile(path(), "old contents");
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0644), 0);
    EXPECT_EQ(writeFileAtomically(path(), "new", 0600), std::nullopt);
    EXPECT_EQ(bytes(path()), "new");
    EXPECT_EQ(test::modeOf(path()), mode_t(0600));
    EXPECT_EQ(strays(), QStringList());

    // A file kept elsewhere and linked here stays linked; its target gets the contents.
    const QString elsewhere = dir.filePath("dotfiles/file.txt");
    test::writeFile(elsewhere, "linked");
    QFile::remove(path());
    ASSERT_TRUE(QFile::link(elsewhere, path()));
    EXPECT_EQ(writeFileAtomically(path(), "through the link", 0644), std::nullopt);
    EXPECT_TRUE(QFileInfo(path()).isSymLink());
    EXPECT_EQ(bytes(elsewhere), "through the link");
    EXPECT_EQ(test::modeOf(elsewhere), mode_t(0644));

    // A missing file is created; an empty one is a file too.
    const QString fresh = dir.filePath("folder/fresh.txt");
    EXPECT_EQ(writeFileAtomically(fresh, QByteArray(), 0600), std::nullopt);
    EXPECT_TRUE(QFileInfo(fresh).isFile());
    EXPECT_EQ(bytes(fresh), QByteArray());
}
