#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

#include "platform/Platform.h"

namespace tw {

class ShortcutStore;
class SwitcherKeyRouter;
class SwitcherView;

// Shows and hides the App Switcher: one key panel, reused for the life of the process, whose
// content is a new SwitcherView for every showing. One instance, owned by the application.
class SwitcherWindowController : public QObject {
    Q_OBJECT
public:
    explicit SwitcherWindowController(Platform& platform, QObject* parent = nullptr);
    ~SwitcherWindowController() override;

    // Handed over once while the application wires its parts; show() does nothing before.
    void setStore(ShortcutStore* store);
    ShortcutStore* store() const { return store_; }

    void show();
    void close();

    // The current showing's pieces (null when none), for the view and for tests.
    Panel* window() const { return window_.get(); }
    SwitcherView* hosting() const;
    SwitcherKeyRouter* router() const { return router_.get(); }
    bool hasKeyMonitor() const { return keyMonitor_ != nullptr; }

private:
    void createPanel();
    void warmUp();

    Platform& platform_;
    std::unique_ptr<Panel> window_;
    QPointer<SwitcherView> hosting_;
    ShortcutStore* store_ = nullptr;
    MonitorTokenPtr keyMonitor_;
    std::shared_ptr<SwitcherKeyRouter> router_;
    QMetaObject::Connection warmUpConnection_;
    bool warmedUp_ = false;
};

}  // namespace tw
