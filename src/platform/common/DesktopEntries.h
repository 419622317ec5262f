#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>

namespace tw {

// What a desktop entry says about the application it stands for (the "bundle").
struct DesktopEntry {
    QString path;                        // the .desktop file (symlinks not resolved)
    QString desktopId;                   // XDG id without ".desktop" ("sub-name" in a sub-folder)
    std::optional<QString> displayName;  // localized Name
    std::optional<QString> name;         // plain Name
    std::optional<QString> iconName;     // Icon: a theme name or an absolute path
    QString type;                        // Type
    bool noDisplay = false;
    bool hidden = false;
    QStringList onlyShowIn;
    QStringList notShowIn;
    std::optional<QString> startupWMClass;
    std::optional<QString> exec;
    std::optional<QString> tryExec;
    // TryExec names a program that is not on PATH, or a path that is no executable file: the
    // application is not installed, and readers leave the entry out.
    bool tryExecMissing = false;

    // Whether a user would see it in a menu on the given desktops ($XDG_CURRENT_DESKTOP).
    bool isShownOn(const QStringList& currentDesktops) const;
    // The program Exec starts (its first word by the shell's quoting rules); empty when none.
    QString program() const;
};

// The program an Exec value starts: its first word by the shell's quoting rules, "%%" read as '%'
// (a quoted path may hold spaces); empty when there is none.
QString execProgram(const QString& exec);

// Reads XDG desktop entries (GLib's key-file rules). The same code runs in both backends; only
// the folders differ.
class DesktopEntries {
public:
    explicit DesktopEntries(QStringList applicationFolders, QStringList currentDesktops = {});

    // Roots in priority order: user's first.
    const QStringList& applicationFolders() const { return folders_; }
    const QStringList& currentDesktops() const { return desktops_; }

    // No real entry comes near this; a larger file is refused unread.
    static constexpr qint64 kMaxEntryBytes = 1024 * 1024;

    // Reads one entry; absent when the file is not a desktop entry at all (or not a regular file,
    // or over kMaxEntryBytes).
    std::optional<DesktopEntry> read(const QString& path) const;
    // The desktop-file id of a path below one of the roots, else the file name without ".desktop".
    QString desktopIdForPath(const QString& path) const;
    // Finds the entry for an id in the roots, first root wins.
    std::optional<DesktopEntry> findById(const QString& desktopId) const;

    // Folders from the environment: $XDG_DATA_HOME/applications, then each $XDG_DATA_DIRS entry.
    static QStringList standardApplicationFolders();
    static QStringList currentDesktopsFromEnvironment();

    // Entry files read so far, by this reader and its copies (tests).
    quint64 readCount() const { return reads_->load(); }

private:
    QStringList folders_;
    QStringList desktops_;
    std::shared_ptr<std::atomic<quint64>> reads_ = std::make_shared<std::atomic<quint64>>(0);
};

}  // namespace tw
