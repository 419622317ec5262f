#pragma once

#include <QObject>
#include <memory>

namespace tw {

class Platform;
class Panel;

// Shows the inactive-apps panel. Owned by the application.
class InactiveAppsWindowController : public QObject {
    Q_OBJECT
public:
    explicit InactiveAppsWindowController(Platform& platform, QObject* parent = nullptr);
    ~InactiveAppsWindowController() override;

    void show();

    Panel* window() const { return window_.get(); }

private:
    Platform& platform_;
    std::unique_ptr<Panel> window_;
};

}  // namespace tw
