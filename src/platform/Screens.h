#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "Geometry.h"

namespace tw {

// A display, as a value snapshot. `id` is stable for the life of the display within the process
// and gives screens their identity.
struct Screen {
    quint64 id = 0;
    Rect frame;         // screen coordinates
    Rect visibleFrame;  // minus docks and panels along its edges
    double backingScaleFactor = 1;
    QString localizedName;
    std::optional<quint32> displayNumber;  // "NSScreenNumber"
    double safeAreaTopInset = 0;

    bool operator==(const Screen& o) const { return id == o.id; }
};

class Screens : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Primary first. May be empty.
    virtual QList<Screen> screens() const = 0;
    // The screen holding the key window, else the active window's centre, else the primary.
    virtual std::optional<Screen> mainScreen() const = 0;
    // Upper-case 8-4-4-4-12 text; absent when the display is unknown.
    virtual std::optional<QString> displayUUID(quint32 displayNumber) const = 0;

signals:
    void screenParametersChanged();
};

}  // namespace tw
