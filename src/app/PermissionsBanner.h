#pragma once

#include <QWidget>

class QVBoxLayout;

namespace tw {

class PermissionsMonitor;

// Tells the user which permissions are missing, with a button for each, or asks for the
// relaunch a Screen Recording grant needs. Takes no space while there is nothing to say.
class PermissionsBanner : public QWidget {
    Q_OBJECT
public:
    enum class Content { Nothing, MissingPermissions, RelaunchNotice };

    explicit PermissionsBanner(PermissionsMonitor& permissions, QWidget* parent = nullptr);

    Content content() const { return content_; }

private:
    void rebuild();
    QWidget* makeCard();
    QWidget* makeRelaunchNotice();
    QWidget* makePermissionRow(const QString& title, const QString& detail, const QString& buttonTitle,
                               void (PermissionsMonitor::*action)());

    PermissionsMonitor& permissions_;
    QVBoxLayout* layout_;
    QWidget* body_ = nullptr;
    Content content_ = Content::Nothing;
    bool accessibilityRow_ = false;
    bool screenRecordingRow_ = false;
    bool built_ = false;
    bool hiddenByUs_ = false;
};

}  // namespace tw
