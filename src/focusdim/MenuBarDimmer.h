#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <memory>
#include <vector>

#include "platform/Geometry.h"
#include "platform/Panels.h"

namespace tw {

class Platform;

// The single owner of the menu-bar panels: one translucent black, click-through strip over the
// menu bar of every display that has one.
class MenuBarDimmer : public QObject {
    Q_OBJECT
public:
    static MenuBarDimmer& shared(Platform& p);
    explicit MenuBarDimmer(Platform& platform, QObject* parent = nullptr);
    ~MenuBarDimmer() override;

    // Re-reads the two menu-bar settings and applies them.
    void applyFromSettings();
    void apply(double opacity);
    void removeAll();
    // After an activation: brings the strips forward again, or rebuilds them when the displays changed.
    void reassert();

    // The menu-bar rectangles of all screens, in screen-list order; screens without a menu bar left out.
    QList<Rect> desiredRects() const;
    const std::vector<std::unique_ptr<Panel>>& windows() const { return windows_; }

private:
    bool framesMatch(const QList<Rect>& desired) const;

    Platform& platform_;
    std::vector<std::unique_ptr<Panel>> windows_;
    QMetaObject::Connection screenObserver_;
    QMetaObject::Connection activationObserver_;
    QMetaObject::Connection compositorObserver_;
    bool loggedNoCompositor_ = false;
};

}  // namespace tw
