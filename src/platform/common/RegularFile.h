#pragma once

#include <QByteArray>
#include <QString>

namespace tw {

// The contents of a file from the user's folders, read only when it is a regular file: a FIFO or
// a device there would block the read for ever, or never end.
struct RegularFileRead {
    enum class Status { Read, Missing, NotRegular, TooLarge, Unreadable };
    Status status = Status::Missing;
    QByteArray bytes;  // when Read
    QString error;     // why not, for a log line (empty when Read or Missing)

    bool ok() const { return status == Status::Read; }
};

// Reads `path` (following links) when it is a regular file of at most `maxBytes`.
RegularFileRead readRegularFile(const QString& path, qint64 maxBytes);

// A regular file of at most a given size, opened for reading, for readers that take a
// descriptor and read only the parts they need. Opening never waits on a FIFO or a device.
class RegularFile {
public:
    using Status = RegularFileRead::Status;

    // Opens `path` (following links); status() says Read when it is open.
    static RegularFile open(const QString& path, qint64 maxBytes);

    RegularFile() = default;
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    bool isOpen() const { return fd_ >= 0; }
    Status status() const { return status_; }
    const QString& error() const { return error_; }  // empty when open or missing
    int descriptor() const { return fd_; }
    qint64 size() const { return size_; }  // at the open
    // Reads up to `length` bytes at `offset` without moving a shared position; the count read
    // (short at the end of the file), or -1 on an error.
    qint64 readAt(qint64 offset, char* data, qint64 length) const;

private:
    Status status_ = Status::Missing;
    QString error_;
    int fd_ = -1;
    qint64 size_ = 0;
};

}  // namespace tw
