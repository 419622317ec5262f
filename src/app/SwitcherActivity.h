#pragma once

#include <QUuid>
#include <optional>

namespace tw {

class Platform;

// Which switcher showing owns the keyboard. Main thread only.
class SwitcherActivity {
public:
    struct Kind {
        enum class Switcher { App, Windows };
        Switcher switcher = Switcher::App;
        QUuid showing;
        static Kind app(const QUuid& id) { return {Switcher::App, id}; }
        static Kind windows(const QUuid& id) { return {Switcher::Windows, id}; }
        friend bool operator==(const Kind&, const Kind&) = default;
    };

    static SwitcherActivity& shared(Platform& p);
    explicit SwitcherActivity(Platform&) {}

    std::optional<Kind> mode;

    // A view that is shown takes the keyboard.
    void claim(const Kind& kind) { mode = kind; }
    // A view that goes away gives it back only while it still owns it.
    void release(const Kind& kind)
    {
        if (owns(kind))
            mode.reset();
    }
    // Closing the App Switcher panel clears it whoever owns it.
    void clear() { mode.reset(); }
    // A key handler acts only while its own showing owns the keyboard.
    bool owns(const Kind& kind) const { return mode && *mode == kind; }
};

}  // namespace tw
