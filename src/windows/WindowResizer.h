#pragma once

#include <QObject>

#include "app/WindowSizePreset.h"

namespace tw {

class Platform;

// Sizes, snaps and moves the focused window of the target application.
class WindowResizer : public QObject {
    Q_OBJECT
public:
    static WindowResizer& shared(Platform& p);
    explicit WindowResizer(Platform& platform, QObject* parent = nullptr);
    ~WindowResizer() override;

    void apply(const WindowSizePreset& preset);
    void snap(bool right);
    void moveToNextScreen();

private:
    Platform& platform_;
};

}  // namespace tw
