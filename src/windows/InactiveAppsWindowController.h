#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

#include "windows/InactiveAppsView.h"

namespace tw {

class Platform;
class Panel;

// Shows the inactive-apps panel. Owned by the application; the panel is made on the first
// showing and kept, each showing gets a new view.
class InactiveAppsWindowController : public QObject {
    Q_OBJECT
public:
    explicit InactiveAppsWindowController(Platform& platform, QObject* parent = nullptr);
    ~InactiveAppsWindowController() override;

    void show();
    // Orders the panel out and ends the view.
    void close();

    Panel* window() const { return window_.get(); }
    InactiveAppsView* view() const { return view_.data(); }

private:
    void createPanel();

    Platform& platform_;
    std::unique_ptr<Panel> window_;
    QPointer<InactiveAppsView> view_;
};

}  // namespace tw
