#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Dispatch.h"
#include "platform/common/DesktopEntries.h"

namespace tw {

// Every desktop entry below the application folders, read once. Immutable: a change of the
// folders makes a new snapshot, so readers on any thread keep a consistent one.
class DesktopEntrySnapshot {
public:
    DesktopEntrySnapshot() = default;
    DesktopEntrySnapshot(const DesktopEntrySnapshot&) = delete;  // the lookups point into it
    DesktopEntrySnapshot& operator=(const DesktopEntrySnapshot&) = delete;

    struct File {
        QString path;      // folder + file name, symlinks not resolved
        QString baseName;  // the file name without ".desktop"
        // Read only when it is a regular file (a FIFO would block the read); absent when not an entry.
        std::optional<DesktopEntry> entry;
    };
    // The files named "*.desktop" directly inside one folder, in name order.
    struct Folder {
        QString path;
        int depth = 0;  // 0 for a root
        QList<File> files;
    };
    struct Root {
        QString path;
        QList<Folder> folders;  // the root, then its sub-folders breadth first, each level in name order
        qint64 elapsedMs = 0;   // time spent listing and reading it
    };

    // Lists and reads the folders of `entries` (hidden files skipped, symlinked folders not descended).
    static std::shared_ptr<const DesktopEntrySnapshot> build(const DesktopEntries& entries, quint64 generation = 0);
    // One folder, without descending.
    static Folder readFolder(const DesktopEntries& entries, const QString& path, int depth = 0);

    quint64 generation() const { return generation_; }
    const QList<Root>& roots() const { return roots_; }
    const QStringList& currentDesktops() const { return currentDesktops_; }

    // The application entry with a desktop id (case-insensitive, ".desktop" optional). The first root
    // holding the id decides; an entry that is no application or whose TryExec program is missing
    // stands for none, as desktop-entry readers treat it.
    std::optional<DesktopEntry> entryForId(const QString& id) const;
    // The first application entry whose StartupWMClass is `wmClass`.
    std::optional<DesktopEntry> entryForStartupWMClass(const QString& wmClass, Qt::CaseSensitivity cs) const;

private:
    void index();

    quint64 generation_ = 0;
    QList<Root> roots_;
    QStringList currentDesktops_;
    QHash<QString, const DesktopEntry*> byId_;  // lower-case id; null where the owner is unusable
    QHash<QString, const DesktopEntry*> byWmClass_;
    QHash<QString, const DesktopEntry*> byWmClassLower_;
};

// The desktop entries of one platform, shared by discovery and the workspace. Built in the
// background and swapped in whole; rebuilt when the backend reports a change of the folders
// (never by a query).
class DesktopEntryIndex : public QObject {
    Q_OBJECT
public:
    using SnapshotPtr = std::shared_ptr<const DesktopEntrySnapshot>;

    DesktopEntryIndex(Dispatch& dispatch, DesktopEntries entries);
    ~DesktopEntryIndex() override;

    // Any thread. The last snapshot swapped in. Before the first one exists, builds it on the
    // calling thread (or waits for the build that runs).
    SnapshotPtr current();
    // Any thread. The snapshot swapped in, or none while the first one is being built; never waits.
    SnapshotPtr ready() const;
    // Starts the first build on a background queue, so the first query need not wait for it;
    // `available` follows on the main thread once it is there.
    void warmUp();
    // Main thread: the folders changed. Builds again in the background; readers keep the old
    // snapshot until the new one is swapped in and `changed` is emitted. Calls before the build
    // starts need no other; a call while it reads makes one more.
    void invalidate();
    // Main thread: other folders altogether. The old snapshot is dropped at once.
    void setEntries(DesktopEntries entries);

    // How many snapshots have been built (tests).
    quint64 buildCount() const;

Q_SIGNALS:
    // Main thread, after a rebuilt snapshot was swapped in.
    void changed();
    // Main thread, once the warm-up's first snapshot exists (a reader that found none with
    // `ready` reads again).
    void available();

private:
    // Shared with the builds in flight, which may outlive the index.
    struct State {
        explicit State(DesktopEntries e) : entries(std::move(e)) {}
        QMutex mutex;       // guards the fields below
        QMutex buildMutex;  // one first build at a time
        DesktopEntries entries;
        SnapshotPtr snapshot;
        quint64 generation = 1;  // bumped by every change of the folders
        quint64 builds = 0;
    };
    void startRebuild();
    void rebuildFinished(const SnapshotPtr& built);

    Dispatch& dispatch_;
    std::shared_ptr<State> state_;
    bool rebuildRunning_ = false;  // main thread
};

}  // namespace tw
