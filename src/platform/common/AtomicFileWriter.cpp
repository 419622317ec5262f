#include "platform/common/AtomicFileWriter.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tw {

namespace {

// The file a link at `path` ends at, so that replacing keeps the link (as QSaveFile did).
QString resolvedTarget(const QString& path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? path : info.absoluteFilePath();
}

// ".<name>.XXXXXX" in the target's folder, short enough for any file system.
QByteArray temporaryTemplate(const QString& target)
{
    const QFileInfo info(target);
    QByteArray name = QFile::encodeName(info.fileName());
    constexpr qsizetype kMaxName = 200;
    if (name.size() > kMaxName)
        name.truncate(kMaxName);
    return QFile::encodeName(info.absolutePath()) + "/." + name + ".XXXXXX";
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(const QString& path, mode_t mode, FileWriteFault fault)
    : target_(resolvedTarget(path)), mode_(mode), fault_(std::move(fault))
{
}

AtomicFileWriter::~AtomicFileWriter()
{
    discard();
}

void AtomicFileWriter::discard()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!temporary_.isEmpty())
        ::unlink(temporary_.constData());
    temporary_.clear();
}

std::optional<FileWriteError> AtomicFileWriter::fail(FileWriteStep step, int code)
{
    discard();
    spent_ = true;
    const QString why = QString::fromLocal8Bit(std::strerror(code));
    QString message;
    switch (step) {
        case FileWriteStep::Create:
            message = QStringLiteral("cannot create a temporary file beside %1: %2").arg(target_, why);
            break;
        case FileWriteStep::Write:
        case FileWriteStep::Sync:
        case FileWriteStep::Close:
            message = QStringLiteral("cannot write %1: %2").arg(target_, why);
            break;
        case FileWriteStep::Rename:
            message = QStringLiteral("cannot move the new file to %1: %2").arg(target_, why);
            break;
        case FileWriteStep::SyncFolder:
            message = QStringLiteral("cannot sync the folder of %1: %2").arg(target_, why);
            break;
    }
    return FileWriteError{step, code, message};
}

std::optional<FileWriteError> AtomicFileWriter::open()
{
    if (spent_ || fd_ >= 0)
        return fail(FileWriteStep::Create, EBADF);
    if (const int e = injected(FileWriteStep::Create))
        return fail(FileWriteStep::Create, e);
    QByteArray name = temporaryTemplate(target_);
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(FileWriteStep::Create, errno);
    fd_ = fd;
    temporary_ = name;
    if (::fchmod(fd_, mode_) != 0)
        return fail(FileWriteStep::Create, errno);
    return std::nullopt;
}

std::optional<FileWriteError> AtomicFileWriter::write(const char* data, qsizetype size)
{
    if (spent_ || fd_ < 0)
        return fail(FileWriteStep::Write, EBADF);
    if (const int e = injected(FileWriteStep::Write))
        return fail(FileWriteStep::Write, e);
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(FileWriteStep::Write, errno);
        if (n == 0)
            return fail(FileWriteStep::Write, ENOSPC);
        data += n;
        size -= n;
    }
    return std::nullopt;
}

std::optional<FileWriteError> AtomicFileWriter::commit()
{
    if (spent_ || fd_ < 0)
        return fail(FileWriteStep::Sync, EBADF);
    // Written space can still run out when it is flushed (delayed allocation, network folders).
    if (const int e = injected(FileWriteStep::Sync))
        return fail(FileWriteStep::Sync, e);
    if (::fsync(fd_) != 0)
        return fail(FileWriteStep::Sync, errno);
    if (const int e = injected(FileWriteStep::Close))
        return fail(FileWriteStep::Close, e);
    const int fd = fd_;
    fd_ = -1;
    // The descriptor is gone after close() whatever it returns; EINTR loses no data once synced.
    if (::close(fd) != 0 && errno != EINTR)
        return fail(FileWriteStep::Close, errno);
    if (const int e = injected(FileWriteStep::Rename))
        return fail(FileWriteStep::Rename, e);
    const QByteArray target = QFile::encodeName(target_);
    if (::rename(temporary_.constData(), target.constData()) != 0)
        return fail(FileWriteStep::Rename, errno);
    temporary_.clear();
    spent_ = true;

    // The rename itself reaches the disk only with its folder.
    if (const int e = injected(FileWriteStep::SyncFolder))
        return fail(FileWriteStep::SyncFolder, e);
    const QByteArray folder = QFile::encodeName(QFileInfo(target_).absolutePath());
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return fail(FileWriteStep::SyncFolder, errno);
    const int synced = ::fsync(dir);
    const int syncError = errno;
    ::close(dir);
    // Some file systems cannot sync a folder at all; there is nothing more to do there.
    if (synced != 0 && syncError != EINVAL && syncError != ENOTSUP)
        return fail(FileWriteStep::SyncFolder, syncError);
    return std::nullopt;
}

std::optional<FileWriteError> writeFileAtomically(const QString& path, const QByteArray& bytes, mode_t mode,
                                                  const FileWriteFault& fault)
{
    AtomicFileWriter writer(path, mode, fault);
    if (auto e = writer.open())
        return e;
    if (auto e = writer.write(bytes))
        return e;
    return writer.commit();
}

}  // namespace tw
