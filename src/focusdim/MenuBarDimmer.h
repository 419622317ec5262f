#pragma once

#include <QObject>

namespace tw {

class Platform;

// The single owner of the menu-bar panels.
class MenuBarDimmer : public QObject {
    Q_OBJECT
public:
    static MenuBarDimmer& shared(Platform& p);
    explicit MenuBarDimmer(Platform& platform, QObject* parent = nullptr);
    ~MenuBarDimmer() override;

    // Re-reads the two menu-bar settings and applies them.
    void applyFromSettings();

private:
    Platform& platform_;
};

}  // namespace tw
