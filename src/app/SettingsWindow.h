#pragma once

#include <functional>

namespace tw {

class Platform;
class Tray;

// Brings up the settings window from anywhere in the program.
class SettingsWindow {
public:
    static SettingsWindow& shared(Platform& p);
    explicit SettingsWindow(Platform& platform) : platform_(platform) {}

    // Activates the program and opens the settings window: through the captured open action,
    // else with the "showSettingsWindow:" action. Main thread.
    static void open(Platform& p);

    // Replaces the captured open action.
    void storeOpenAction(std::function<void()> action) { openAction_ = std::move(action); }
    bool hasOpenAction() const { return bool(openAction_); }

    // Captures the tray's open-settings action when its label is first shown.
    class Bridge {
    public:
        static void attach(Platform& p, Tray& tray);
    };

private:
    void openNow();

    Platform& platform_;
    std::function<void()> openAction_;
};

}  // namespace tw
