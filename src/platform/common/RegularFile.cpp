#include "platform/common/RegularFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace tw {

namespace {

RegularFileRead failed(RegularFileRead::Status status, QString error)
{
    RegularFileRead r;
    r.status = status;
    r.error = std::move(error);
    return r;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

RegularFileRead readRegularFile(const QString& path, qint64 maxBytes)
{
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK: opening a FIFO with no writer must not wait; the type is checked on the open
    // descriptor, so a file swapped in between cannot slip past.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return failed(RegularFileRead::Status::Missing, QString());
        return failed(RegularFileRead::Status::Unreadable,
                      QStringLiteral("cannot open %1: %2").arg(path, errnoText(error)));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return failed(RegularFileRead::Status::Unreadable,
                      QStringLiteral("cannot open %1: %2").arg(path, errnoText(errno)));
    if (!S_ISREG(st.st_mode))
        return failed(RegularFileRead::Status::NotRegular, QStringLiteral("%1 is not a regular file").arg(path));
    if (st.st_size > maxBytes)
        return failed(RegularFileRead::Status::TooLarge,
                      QStringLiteral("%1 is larger than %2 bytes").arg(path, QString::number(maxBytes)));

    RegularFileRead r;
    r.bytes.reserve(qsizetype(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failed(RegularFileRead::Status::Unreadable,
                          QStringLiteral("cannot read %1: %2").arg(path, errnoText(errno)));
        if (n == 0)
            break;
        // The file may grow while it is read.
        if (r.bytes.size() + n > maxBytes)
            return failed(RegularFileRead::Status::TooLarge,
                          QStringLiteral("%1 is larger than %2 bytes").arg(path, QString::number(maxBytes)));
        r.bytes.append(buffer, qsizetype(n));
    }
    r.status = RegularFileRead::Status::Read;
    return r;
}

}  // namespace tw
