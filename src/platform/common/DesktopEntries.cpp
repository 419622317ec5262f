#include "platform/common/DesktopEntries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <glib.h>

#include "platform/common/Logging.h"
#include "platform/common/RegularFile.h"
#include "platform/common/SystemFolders.h"

namespace tw {

namespace {

constexpr const char* kGroup = "Desktop Entry";

QString takeString(gchar* s)
{
    QString out = QString::fromUtf8(s);
    g_free(s);
    return out;
}

std::optional<QString> optionalString(GKeyFile* kf, const char* key)
{
    if (!g_key_file_has_key(kf, kGroup, key, nullptr))
        return std::nullopt;
    gchar* s = g_key_file_get_string(kf, kGroup, key, nullptr);
    if (!s)
        return std::nullopt;
    return takeString(s);
}

std::optional<QString> localeString(GKeyFile* kf, const char* key)
{
    if (!g_key_file_has_key(kf, kGroup, key, nullptr))
        return std::nullopt;
    gchar* s = g_key_file_get_locale_string(kf, kGroup, key, nullptr, nullptr);
    if (!s)
        return std::nullopt;
    return takeString(s);
}

bool boolean(GKeyFile* kf, const char* key)
{
    return g_key_file_get_boolean(kf, kGroup, key, nullptr) != FALSE;
}

QStringList stringList(GKeyFile* kf, const char* key)
{
    QStringList out;
    gchar** list = g_key_file_get_string_list(kf, kGroup, key, nullptr, nullptr);
    if (!list)
        return out;
    for (gchar** p = list; *p; ++p)
        if (**p)
            out.append(QString::fromUtf8(*p));
    g_strfreev(list);
    return out;
}

QString withoutSuffix(QString name)
{
    if (name.endsWith(QLatin1String(".desktop")))
        name.chop(8);
    return name;
}

// The file for an id below one root: "a-b-c" may be a-b-c.desktop, a/b-c.desktop, a-b/c.desktop
// or a/b/c.desktop. Symlinked folders are not descended.
std::optional<QString> fileForId(const QString& dir, const QString& id)
{
    const QString direct = dir + u'/' + id + QStringLiteral(".desktop");
    const QFileInfo directInfo(direct);
    if (directInfo.isFile())
        return direct;
    for (qsizetype i = id.indexOf(u'-'); i > 0; i = id.indexOf(u'-', i + 1)) {
        const QFileInfo sub(dir + u'/' + id.left(i));
        if (sub.isDir() && !sub.isSymLink()) {
            if (auto found = fileForId(sub.filePath(), id.mid(i + 1)))
                return found;
        }
    }
    return std::nullopt;
}

}  // namespace

bool DesktopEntry::isShownOn(const QStringList& currentDesktops) const
{
    if (noDisplay || hidden || tryExecMissing)
        return false;
    for (const QString& desktop : currentDesktops) {
        if (onlyShowIn.contains(desktop))
            return true;
        if (notShowIn.contains(desktop))
            return false;
    }
    return onlyShowIn.isEmpty();
}

QString DesktopEntry::program() const
{
    return exec ? execProgram(*exec) : QString();
}

QString execProgram(const QString& exec)
{
    gchar** argv = nullptr;
    QString out;
    if (g_shell_parse_argv(exec.toUtf8().constData(), nullptr, &argv, nullptr) && argv && argv[0])
        out = QString::fromUtf8(argv[0]).replace(QStringLiteral("%%"), QStringLiteral("%"));
    g_strfreev(argv);
    return out;
}

DesktopEntries::DesktopEntries(QStringList applicationFolders, QStringList currentDesktops)
    : folders_(std::move(applicationFolders)), desktops_(std::move(currentDesktops))
{
    for (QString& f : folders_)
        f = QDir::cleanPath(f);
}

std::optional<DesktopEntry> DesktopEntries::read(const QString& path) const
{
    // A pipe or device named like an entry would block the read for good; a huge file costs
    // many times its size in memory.
    reads_->fetch_add(1, std::memory_order_relaxed);
    const RegularFileRead file = readRegularFile(path, kMaxEntryBytes);
    if (!file.ok()) {
        if (file.status == RegularFileRead::Status::TooLarge)
            Logger::get(QStringLiteral("workspace")).error(QStringLiteral("desktop entry refused: %1").arg(file.error));
        return std::nullopt;
    }
    GKeyFile* kf = g_key_file_new();
    GError* error = nullptr;
    const bool loaded =
        g_key_file_load_from_data(kf, file.bytes.constData(), gsize(file.bytes.size()), G_KEY_FILE_NONE, &error);
    if (error)
        g_error_free(error);
    if (!loaded || !g_key_file_has_group(kf, kGroup)) {
        g_key_file_free(kf);
        return std::nullopt;
    }

    DesktopEntry e;
    e.path = path;
    e.desktopId = desktopIdForPath(path);
    e.displayName = localeString(kf, "Name");
    e.name = optionalString(kf, "Name");
    e.iconName = localeString(kf, "Icon");
    e.type = optionalString(kf, "Type").value_or(QString());
    e.noDisplay = boolean(kf, "NoDisplay");
    e.hidden = boolean(kf, "Hidden");
    e.onlyShowIn = stringList(kf, "OnlyShowIn");
    e.notShowIn = stringList(kf, "NotShowIn");
    e.startupWMClass = optionalString(kf, "StartupWMClass");
    e.exec = optionalString(kf, "Exec");
    e.tryExec = optionalString(kf, "TryExec");
    if (e.tryExec && !e.tryExec->isEmpty()) {
        // GLib's own test: a bare name is looked up on PATH, a path must be an executable file.
        gchar* found = g_find_program_in_path(QFile::encodeName(*e.tryExec).constData());
        e.tryExecMissing = found == nullptr;
        g_free(found);
    }
    g_key_file_free(kf);
    return e;
}

QString DesktopEntries::desktopIdForPath(const QString& path) const
{
    const QString clean = QDir::cleanPath(path);
    for (const QString& root : folders_) {
        const QString prefix = root.endsWith(u'/') ? root : root + u'/';
        if (clean.startsWith(prefix)) {
            QString relative = clean.mid(prefix.size());
            relative.replace(u'/', u'-');
            return withoutSuffix(relative);
        }
    }
    return withoutSuffix(QFileInfo(clean).fileName());
}

std::optional<DesktopEntry> DesktopEntries::findById(const QString& desktopId) const
{
    QString id = withoutSuffix(desktopId);
    if (id.isEmpty() || id.contains(u'/'))
        return std::nullopt;
    for (const QString& root : folders_) {
        if (auto file = fileForId(root, id)) {
            if (auto entry = read(*file))
                return entry;
        }
    }
    return std::nullopt;
}

QStringList DesktopEntries::standardApplicationFolders()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    QStringList roots{QDir::cleanPath(dataHome)};
    roots += SystemFolders::dataDirs();

    QStringList out;
    for (const QString& r : roots) {
        const QString folder = r + QStringLiteral("/applications");
        if (!out.contains(folder))
            out.append(folder);
    }
    return out;
}

QStringList DesktopEntries::currentDesktopsFromEnvironment()
{
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts);
}

}  // namespace tw
