#include "platform/common/LoginItems.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <glib.h>

#include "platform/Workspace.h"
#include "platform/common/AtomicFileWriter.h"
#include "platform/common/DesktopEntries.h"
#include "platform/common/RegularFile.h"

namespace tw {

namespace {

constexpr const char* kGroup = "Desktop Entry";

// One Exec argument, quoted by the desktop-entry rules when it holds a reserved character;
// '%' is doubled so it is not read as a field code.
QString execArgument(const QString& arg)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = arg.isEmpty();
    for (QChar c : arg)
        needsQuotes = needsQuotes || reserved.contains(c);
    QString out;
    if (needsQuotes) {
        out += u'"';
        for (QChar c : arg) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                out += u'\\';
            out += c;
        }
        out += u'"';
    } else {
        out = arg;
    }
    out.replace(u'%', QStringLiteral("%%"));
    return out;
}

// The program an Exec line starts, as an absolute path when it can be found.
QString programOf(const QString& exec)
{
    QString program = execProgram(exec);
    if (program.isEmpty())
        return {};
    if (!program.contains(u'/')) {
        gchar* found = g_find_program_in_path(program.toUtf8().constData());
        if (!found)
            return {};
        program = QString::fromUtf8(found);
        g_free(found);
    }
    return program;
}

bool samePath(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    if (QDir::cleanPath(a) == QDir::cleanPath(b))
        return true;
    const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
    return !ca.isEmpty() && ca == cb;
}

}  // namespace

LoginItems::LoginItems(QString autostartFolder, QString executablePath)
    : folder_(std::move(autostartFolder)), executable_(std::move(executablePath))
{
}

QString LoginItems::standardAutostartFolder()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(config) + QStringLiteral("/autostart");
}

QString LoginItems::entryPath() const
{
    return folder_ + QStringLiteral("/org.tidewicket.Tidewicket.desktop");
}

void LoginItems::openSettings(Workspace& workspace) const
{
    QDir().mkpath(folder_);
    workspace.openURL(QUrl::fromLocalFile(folder_).toString());
}

LoginItemStatus LoginItems::status() const
{
    if (executable_.isEmpty())
        return LoginItemStatus::NotFound;
    // The entry is in the user's folder: a FIFO or a huge file there must not stall the read.
    const RegularFileRead entry = readRegularFile(entryPath(), DesktopEntries::kMaxEntryBytes);
    if (!entry.ok())
        return LoginItemStatus::NotRegistered;
    GKeyFile* kf = g_key_file_new();
    if (!g_key_file_load_from_data(kf, entry.bytes.constData(), gsize(entry.bytes.size()), G_KEY_FILE_NONE, nullptr) ||
        !g_key_file_has_group(kf, kGroup)) {
        g_key_file_free(kf);
        return LoginItemStatus::NotRegistered;
    }
    gchar* exec = g_key_file_get_string(kf, kGroup, "Exec", nullptr);
    const QString program = exec ? programOf(QString::fromUtf8(exec)) : QString();
    g_free(exec);
    const bool hidden = g_key_file_get_boolean(kf, kGroup, "Hidden", nullptr);
    GError* error = nullptr;
    const bool enabled = g_key_file_get_boolean(kf, kGroup, "X-GNOME-Autostart-enabled", &error);
    const bool switchedOff = !error && !enabled;
    if (error)
        g_error_free(error);
    g_key_file_free(kf);

    if (!samePath(program, executable_))
        return LoginItemStatus::NotRegistered;
    if (hidden || switchedOff)
        return LoginItemStatus::RequiresApproval;
    return LoginItemStatus::Enabled;
}

std::optional<QString> LoginItems::registerItem()
{
    if (executable_.isEmpty())
        return QStringLiteral("The location of this program is unknown.");
    if (!QDir().mkpath(folder_))
        return QStringLiteral("Cannot create the folder %1.").arg(folder_);

    GKeyFile* kf = g_key_file_new();
    g_key_file_set_string(kf, kGroup, "Type", "Application");
    g_key_file_set_string(kf, kGroup, "Name", "Tidewicket");
    g_key_file_set_string(kf, kGroup, "Exec", execArgument(executable_).toUtf8().constData());
    g_key_file_set_boolean(kf, kGroup, "X-GNOME-Autostart-enabled", TRUE);
    gsize length = 0;
    gchar* data = g_key_file_to_data(kf, &length, nullptr);
    const QByteArray bytes(data, qsizetype(length));
    g_free(data);
    g_key_file_free(kf);

    if (const auto failed = writeFileAtomically(entryPath(), bytes, 0644))
        return failed->message;
    return std::nullopt;
}

std::optional<QString> LoginItems::unregisterItem()
{
    QFile file(entryPath());
    if (!QFileInfo::exists(entryPath()) && !QFileInfo(entryPath()).isSymLink())
        return std::nullopt;
    if (!file.remove())
        return QStringLiteral("Cannot remove %1: %2").arg(entryPath(), file.errorString());
    return std::nullopt;
}

}  // namespace tw
