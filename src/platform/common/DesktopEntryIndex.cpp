#include "platform/common/DesktopEntryIndex.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPointer>

namespace tw {

namespace {

const QString kEntrySuffix = QStringLiteral("desktop");

// Hidden files are skipped; name order, so every build lists alike.
QFileInfoList listFolder(const QString& folder)
{
    QDir dir(folder);
    if (!dir.exists())
        return {};
    return dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

DesktopEntrySnapshot::Folder folderFrom(const DesktopEntries& entries, const QString& path, int depth,
                                        const QFileInfoList& listing)
{
    DesktopEntrySnapshot::Folder folder;
    folder.path = path;
    folder.depth = depth;
    const QDir dir(path);
    for (const QFileInfo& info : listing) {
        // Exactly the extension: "X.DESKTOP" is not an entry.
        if (info.suffix() != kEntrySuffix)
            continue;
        DesktopEntrySnapshot::File file;
        file.path = dir.filePath(info.fileName());
        file.baseName = info.completeBaseName();
        if (info.isFile())
            file.entry = entries.read(file.path);
        folder.files.append(std::move(file));
    }
    return folder;
}

bool usable(const DesktopEntry& entry)
{
    return entry.type == QLatin1String("Application") && !entry.tryExecMissing;
}

}  // namespace

DesktopEntrySnapshot::Folder DesktopEntrySnapshot::readFolder(const DesktopEntries& entries, const QString& path,
                                                              int depth)
{
    return folderFrom(entries, path, depth, listFolder(path));
}

std::shared_ptr<const DesktopEntrySnapshot> DesktopEntrySnapshot::build(const DesktopEntries& entries,
                                                                        quint64 generation)
{
    auto snapshot = std::make_shared<DesktopEntrySnapshot>();
    snapshot->generation_ = generation;
    snapshot->currentDesktops_ = entries.currentDesktops();
    for (const QString& rootPath : entries.applicationFolders()) {
        QElapsedTimer timer;
        timer.start();
        Root root;
        root.path = rootPath;
        // Breadth first: the root, then every folder of one level in name order before the next.
        QList<std::pair<QString, int>> pending{{rootPath, 0}};
        for (qsizetype i = 0; i < pending.size(); ++i) {
            const auto [path, depth] = pending[i];
            const QFileInfoList listing = listFolder(path);
            root.folders.append(folderFrom(entries, path, depth, listing));
            // Symlinked folders are not descended (nor can they make a loop).
            for (const QFileInfo& info : listing)
                if (info.isDir() && !info.isSymLink())
                    pending.append({QDir(path).filePath(info.fileName()), depth + 1});
        }
        root.elapsedMs = timer.elapsed();
        snapshot->roots_.append(std::move(root));
    }
    snapshot->index();
    return snapshot;
}

void DesktopEntrySnapshot::index()
{
    // Roots in priority order: the first file holding an id owns it, usable or not.
    for (const Root& root : std::as_const(roots_))
        for (const Folder& folder : root.folders)
            for (const File& file : folder.files) {
                if (!file.entry)
                    continue;
                const QString id = file.entry->desktopId.toLower();
                if (byId_.contains(id))
                    continue;
                const DesktopEntry* entry = usable(*file.entry) ? &*file.entry : nullptr;
                byId_.insert(id, entry);
                if (entry && entry->startupWMClass && !entry->startupWMClass->isEmpty()) {
                    if (!byWmClass_.contains(*entry->startupWMClass))
                        byWmClass_.insert(*entry->startupWMClass, entry);
                    const QString lower = entry->startupWMClass->toLower();
                    if (!byWmClassLower_.contains(lower))
                        byWmClassLower_.insert(lower, entry);
                }
            }
}

std::optional<DesktopEntry> DesktopEntrySnapshot::entryForId(const QString& id) const
{
    QString key = id.toLower();
    if (key.endsWith(QLatin1String(".desktop")))
        key.chop(8);
    if (const DesktopEntry* entry = byId_.value(key))
        return *entry;
    return std::nullopt;
}

std::optional<DesktopEntry> DesktopEntrySnapshot::entryForStartupWMClass(const QString& wmClass,
                                                                         Qt::CaseSensitivity cs) const
{
    if (wmClass.isEmpty())
        return std::nullopt;
    const DesktopEntry* entry =
        cs == Qt::CaseSensitive ? byWmClass_.value(wmClass) : byWmClassLower_.value(wmClass.toLower());
    if (entry)
        return *entry;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------

DesktopEntryIndex::DesktopEntryIndex(Dispatch& dispatch, DesktopEntries entries)
    : dispatch_(dispatch), state_(std::make_shared<State>(std::move(entries)))
{
}

DesktopEntryIndex::~DesktopEntryIndex() = default;

DesktopEntryIndex::SnapshotPtr DesktopEntryIndex::current()
{
    State& s = *state_;
    {
        QMutexLocker lock(&s.mutex);
        if (s.snapshot)
            return s.snapshot;
    }
    QMutexLocker building(&s.buildMutex);
    quint64 generation = 0;
    std::optional<DesktopEntries> entries;
    {
        QMutexLocker lock(&s.mutex);
        if (s.snapshot)
            return s.snapshot;  // built while this caller waited
        generation = s.generation;
        entries = s.entries;
    }
    SnapshotPtr built = DesktopEntrySnapshot::build(*entries, generation);
    QMutexLocker lock(&s.mutex);
    ++s.builds;
    // Folders replaced meanwhile: this caller still gets what it asked for, later ones build anew.
    if (!s.snapshot && generation == s.generation)
        s.snapshot = built;
    return built;
}

DesktopEntryIndex::SnapshotPtr DesktopEntryIndex::ready() const
{
    QMutexLocker lock(&state_->mutex);
    return state_->snapshot;
}

void DesktopEntryIndex::warmUp()
{
    QPointer<DesktopEntryIndex> self(this);
    Dispatch& dispatch = dispatch_;
    dispatch_.globalQueue(QualityOfService::Utility).async([this, self, &dispatch] {
        current();
        dispatch.async([self] {
            if (self)
                Q_EMIT self->available();
        });
    });
}

void DesktopEntryIndex::invalidate()
{
    {
        QMutexLocker lock(&state_->mutex);
        ++state_->generation;
        // Nothing built yet: the first query reads the folders as they are then.
        if (!state_->snapshot)
            return;
    }
    if (!rebuildRunning_)
        startRebuild();
}

void DesktopEntryIndex::startRebuild()
{
    rebuildRunning_ = true;
    QPointer<DesktopEntryIndex> self(this);
    Dispatch& dispatch = dispatch_;
    dispatch_.globalQueue(QualityOfService::Utility).async([self, &dispatch, state = state_] {
        // What the folders are when the build starts, so changes reported before it need no other.
        quint64 generation = 0;
        std::optional<DesktopEntries> entries;
        {
            QMutexLocker lock(&state->mutex);
            generation = state->generation;
            entries = state->entries;
        }
        SnapshotPtr built = DesktopEntrySnapshot::build(*entries, generation);
        dispatch.async([self, built] {
            if (self)
                self->rebuildFinished(built);
        });
    });
}

void DesktopEntryIndex::rebuildFinished(const SnapshotPtr& built)
{
    rebuildRunning_ = false;
    bool swapped = false, again = false;
    {
        QMutexLocker lock(&state_->mutex);
        ++state_->builds;
        if (!state_->snapshot)
            return;  // other folders altogether: the next query builds
        if (built->generation() == state_->generation) {
            state_->snapshot = built;
            swapped = true;
        } else {
            again = true;  // changed while it read
        }
    }
    if (again)
        startRebuild();
    if (swapped)
        Q_EMIT changed();
}

void DesktopEntryIndex::setEntries(DesktopEntries entries)
{
    QMutexLocker lock(&state_->mutex);
    state_->entries = std::move(entries);
    state_->snapshot.reset();
    ++state_->generation;
}

quint64 DesktopEntryIndex::buildCount() const
{
    QMutexLocker lock(&state_->mutex);
    return state_->builds;
}

}  // namespace tw
