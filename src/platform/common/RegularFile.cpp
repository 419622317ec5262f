#include "platform/common/RegularFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <utility>

namespace tw {

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString tooLarge(const QString& path, qint64 maxBytes)
{
    return QStringLiteral("%1 is larger than %2 bytes").arg(path, QString::number(maxBytes));
}

}  // namespace

RegularFile RegularFile::open(const QString& path, qint64 maxBytes)
{
    RegularFile f;
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK: opening a FIFO with no writer must not wait; the type is checked on the open
    // descriptor, so a file swapped in between cannot slip past.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return f;
        f.status_ = Status::Unreadable;
        f.error_ = QStringLiteral("cannot open %1: %2").arg(path, errnoText(error));
        return f;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        f.status_ = Status::Unreadable;
        f.error_ = QStringLiteral("cannot open %1: %2").arg(path, errnoText(errno));
    } else if (!S_ISREG(st.st_mode)) {
        f.status_ = Status::NotRegular;
        f.error_ = QStringLiteral("%1 is not a regular file").arg(path);
    } else if (st.st_size > maxBytes) {
        f.status_ = Status::TooLarge;
        f.error_ = tooLarge(path, maxBytes);
    } else {
        f.status_ = Status::Read;
        f.fd_ = fd;
        f.size_ = qint64(st.st_size);
        return f;
    }
    ::close(fd);
    return f;
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : status_(other.status_), error_(std::move(other.error_)), fd_(std::exchange(other.fd_, -1)), size_(other.size_)
{
}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        status_ = other.status_;
        error_ = std::move(other.error_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
    }
    return *this;
}

RegularFile::~RegularFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

qint64 RegularFile::readAt(qint64 offset, char* data, qint64 length) const
{
    if (fd_ < 0 || offset < 0 || length < 0)
        return -1;
    qint64 done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd_, data + done, size_t(length - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

RegularFileRead readRegularFile(const QString& path, qint64 maxBytes)
{
    RegularFileRead r;
    const RegularFile file = RegularFile::open(path, maxBytes);
    if (!file.isOpen()) {
        r.status = file.status();
        r.error = file.error();
        return r;
    }
    auto failed = [&](RegularFileRead::Status status, QString error) {
        RegularFileRead f;
        f.status = status;
        f.error = std::move(error);
        return f;
    };
    r.bytes.reserve(qsizetype(file.size()));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.descriptor(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failed(RegularFileRead::Status::Unreadable,
                          QStringLiteral("cannot read %1: %2").arg(path, errnoText(errno)));
        if (n == 0)
            break;
        // The file may grow while it is read.
        if (r.bytes.size() + n > maxBytes)
            return failed(RegularFileRead::Status::TooLarge, tooLarge(path, maxBytes));
        r.bytes.append(buffer, qsizetype(n));
    }
    r.status = RegularFileRead::Status::Read;
    return r;
}

}  // namespace tw
