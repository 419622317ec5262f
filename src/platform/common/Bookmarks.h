#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace tw {

struct ResolvedBookmark {
    QString path;
    bool stale = false;
};

// Bookmarks of files: a small versioned record holding the absolute path.
class Bookmarks {
public:
    // Absent when the file does not exist.
    static std::optional<QByteArray> create(const QString& path, bool securityScope = true);
    // Absent when the record is unreadable or the file is gone.
    static std::optional<ResolvedBookmark> resolve(const QByteArray& data);
    static bool startAccessing(const QString&) { return true; }
    static void stopAccessing(const QString&) {}
};

// Caps on what one archive may unpack to; negative means no cap.
struct ZipLimits {
    qint64 maxBytes = -1;
    int maxMembers = -1;
};

// Unpacks a zip archive as `ditto -x -k` did; returns its exit status (0 on success). Absolute
// paths, ".." members and links that leave the folder are refused, and so is an archive over
// the limits.
int unpackZipArchive(const QString& archivePath, const QString& destinationFolder, QString* errorText = nullptr,
                     const ZipLimits& limits = {});

}  // namespace tw
