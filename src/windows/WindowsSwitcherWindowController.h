#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

namespace tw {

class Platform;
class Panel;
class WindowsSwitcherView;

// Shows the Window Switcher for one application's windows: one key panel, made once and reused,
// whose content is a new list and view for every showing. Owned by the application.
class WindowsSwitcherWindowController : public QObject {
    Q_OBJECT
public:
    explicit WindowsSwitcherWindowController(Platform& platform, QObject* parent = nullptr);
    ~WindowsSwitcherWindowController() override;

    void show(int32_t pid, const QString& appName);
    // Orders the panel out and ends the showing (its key monitor goes, the keyboard is given back).
    void close();

    Panel* window() const { return window_.get(); }
    WindowsSwitcherView* hosting() const;

private:
    void createPanel();

    Platform& platform_;
    std::unique_ptr<Panel> window_;
    QPointer<WindowsSwitcherView> hosting_;
};

}  // namespace tw
