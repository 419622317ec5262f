#pragma once

#include <QObject>
#include <QString>
#include <memory>

namespace tw {

class Platform;
class Panel;

// Shows the Window Switcher for one application's windows. Owned by the application.
class WindowsSwitcherWindowController : public QObject {
    Q_OBJECT
public:
    explicit WindowsSwitcherWindowController(Platform& platform, QObject* parent = nullptr);
    ~WindowsSwitcherWindowController() override;

    void show(int32_t pid, const QString& appName);

    Panel* window() const { return window_.get(); }

private:
    Platform& platform_;
    std::unique_ptr<Panel> window_;
};

}  // namespace tw
