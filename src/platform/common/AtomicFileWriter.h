#pragma once

#include <sys/types.h>
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace tw {

// The steps of a replacement, in order.
enum class FileWriteStep { Create, Write, Sync, Close, Rename, SyncFolder };

// Tests make one step fail: returns the errno it fails with, or 0 to run it.
using FileWriteFault = std::function<int(FileWriteStep)>;

struct FileWriteError {
    FileWriteStep step;
    int code;         // errno
    QString message;  // a sentence for the log: what failed, where and why
};

// Replaces a file as a whole or not at all. The new contents go to a temporary file in the same
// folder, are written in full and synced, and the temporary file is renamed over the old one,
// then the folder is synced. Any failure before the rename removes the temporary file and leaves
// the old file as it was. A link at `path` is followed: its target is replaced.
class AtomicFileWriter {
public:
    AtomicFileWriter(const QString& path, mode_t mode, FileWriteFault fault = {});
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Each step returns its error; after one the writer does nothing more.
    [[nodiscard]] std::optional<FileWriteError> open();
    [[nodiscard]] std::optional<FileWriteError> write(const char* data, qsizetype size);
    [[nodiscard]] std::optional<FileWriteError> write(const QByteArray& bytes)
    {
        return write(bytes.constData(), bytes.size());
    }
    [[nodiscard]] std::optional<FileWriteError> commit();

    // The file that is replaced (the target of a link at the path given).
    const QString& targetPath() const { return target_; }

private:
    std::optional<FileWriteError> fail(FileWriteStep step, int code);
    int injected(FileWriteStep step) const { return fault_ ? fault_(step) : 0; }
    void discard();

    QString target_;
    mode_t mode_;
    FileWriteFault fault_;
    QByteArray temporary_;  // encoded path of the temporary file while it exists
    int fd_ = -1;
    bool spent_ = false;
};

// The whole replacement for contents held in memory.
[[nodiscard]] std::optional<FileWriteError> writeFileAtomically(const QString& path, const QByteArray& bytes,
                                                                mode_t mode, const FileWriteFault& fault = {});

}  // namespace tw
