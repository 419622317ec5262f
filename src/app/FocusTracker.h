#pragma once

#include <QObject>

#include "platform/Workspace.h"

namespace tw {

class Platform;

// Remembers the last activated application other than this program, from its creation on.
class FocusTracker : public QObject {
    Q_OBJECT
public:
    static FocusTracker& shared(Platform& p);
    explicit FocusTracker(Platform& platform, QObject* parent = nullptr);

    // May have terminated since; readers check.
    RunningAppPtr lastNonSelf() const { return lastNonSelf_; }

private:
    void handleActivation(const RunningAppPtr& app);

    Platform& platform_;
    RunningAppPtr lastNonSelf_;
};

}  // namespace tw
