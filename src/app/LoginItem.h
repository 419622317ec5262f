#pragma once

#include <QObject>

namespace tw {

class Platform;

// Launch at login. The platform's record of the login item is the only state; the two flags
// mirror what the last refresh read back.
class LoginItem : public QObject {
    Q_OBJECT
public:
    explicit LoginItem(Platform& platform, QObject* parent = nullptr);
    static LoginItem& shared(Platform& p);

    bool isEnabled() const { return isEnabled_; }
    bool requiresApproval() const { return requiresApproval_; }

    // Reads the status and assigns both flags (announced every time).
    void refresh();
    // Registers (on) or unregisters (off), then refreshes whatever the outcome.
    void setEnabled(bool on);

signals:
    void isEnabledChanged(bool isEnabled);
    void requiresApprovalChanged(bool requiresApproval);

private:
    Platform& platform_;
    bool isEnabled_ = false;
    bool requiresApproval_ = false;
};

}  // namespace tw
