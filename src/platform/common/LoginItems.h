#pragma once

#include <QString>
#include <optional>

namespace tw {

class Workspace;

enum class LoginItemStatus { NotRegistered, Enabled, RequiresApproval, NotFound };

// This program as an XDG autostart entry.
class LoginItems {
public:
    // autostartFolder: $XDG_CONFIG_HOME/autostart; executable: empty when unknown.
    LoginItems(QString autostartFolder, QString executablePath);
    static QString standardAutostartFolder();

    LoginItemStatus status() const;
    // Absent on success, else the error text.
    std::optional<QString> registerItem();
    std::optional<QString> unregisterItem();
    QString entryPath() const;
    // Shows the autostart folder (made when missing) in the file manager, where the user can
    // turn the entry back on.
    void openSettings(Workspace& workspace) const;
    const QString& autostartFolder() const { return folder_; }

private:
    QString folder_;
    QString executable_;
};

}  // namespace tw
