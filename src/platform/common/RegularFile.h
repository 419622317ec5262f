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

}  // namespace tw
