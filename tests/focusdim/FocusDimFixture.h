#pragma once

#include <gtest/gtest.h>

#include <QStringList>
#include <optional>

#include "app/SettingsStore.h"
#include "focusdim/FocusDimmer.h"
#include "platform/common/Formatting.h"
#include "platform/common/Logging.h"
#include "platform/sim/SimPlatform.h"

namespace tw::test {

// A simulated desktop with two displays side by side (1 LEFT, 2 RIGHT, 1000 x 800 each, menu bars
// of 24 pt) and the "focusdim" log captured.
class Desk {
public:
    Desk()
    {
        sim.clearScreens();
        left = sim.addScreen({0, 0, 1000, 800}, {0, 0, 1000, 776}, 1, QStringLiteral("LEFT"));
        right = sim.addScreen({1000, 0, 1000, 800}, {1000, 0, 1000, 776}, 2, QStringLiteral("RIGHT"));
        sim.runPending();
        dimmer();  // observing from the start, as the program's start-up makes it
    }

    FocusDimmer& dimmer() { return FocusDimmer::shared(sim); }
    SettingsStore& settings() { return SettingsStore::shared(sim); }

    // An application with one window (window coordinates), made active.
    struct App {
        qint64 pid = 0;
        quint64 window = 0;
    };
    App app(const QString& name, const Rect& frame, int layer = 0)
    {
        sim::SimAppConfig config;
        config.name = name;
        config.bundleIdentifier = QStringLiteral("org.example.") + name;
        App a;
        a.pid = sim.launchApp(config)->processIdentifier();
        a.window = sim.addWindow(a.pid, {name, frame, layer});
        sim.focusWindow(a.window);
        sim.runPending();
        return a;
    }

    // A hand-built window-list entry.
    static WindowDict win(std::optional<quint32> number, std::optional<qint32> pid, const Rect& bounds,
                          std::optional<qint64> layer = 0, std::optional<bool> onScreen = std::nullopt)
    {
        QVariantMap m;
        if (number)
            m.insert(QLatin1String(WindowKey::Number), qlonglong(*number));
        if (pid)
            m.insert(QLatin1String(WindowKey::OwnerPID), qlonglong(*pid));
        if (layer)
            m.insert(QLatin1String(WindowKey::Layer), qlonglong(*layer));
        if (onScreen)
            m.insert(QLatin1String(WindowKey::IsOnscreen), *onScreen);
        m.insert(QLatin1String(WindowKey::Bounds), QVariantMap{{QStringLiteral("X"), bounds.x},
                                                               {QStringLiteral("Y"), bounds.y},
                                                               {QStringLiteral("Width"), bounds.width},
                                                               {QStringLiteral("Height"), bounds.height}});
        return WindowDict(m);
    }

    QStringList focusLines() const { return logs.messages(QStringLiteral("focusdim")); }
    int countLines(const QString& part) const
    {
        int n = 0;
        for (const QString& line : focusLines())
            n += line.contains(part) ? 1 : 0;
        return n;
    }

    // Where the display's overlay stands: the window directly above it, 0 when it is in front of
    // every window (the display covered), -1 without an overlay.
    quint64 above(quint32 display)
    {
        const auto& panels = dimmer().windowsByScreen();
        auto it = panels.find(display);
        if (it == panels.end())
            return quint64(-1);
        const QList<quint64> stack = sim.stackingFrontToBack();
        const qsizetype i = stack.indexOf(it->second->windowNumber());
        return i <= 0 ? 0 : stack[i - 1];
    }
    // One ordering pass with the log cleared before.
    void pass(const char* source = "test")
    {
        logs.clear();
        dimmer().updateOrdering(QString::fromLatin1(source));
    }

    LogCapture logs;
    sim::SimPlatform sim;
    quint64 left = 0, right = 0;
    quint64 secondWindow = 0;  // set by a case that adds one
};

class FocusDimDesk : public ::testing::Test, public Desk {};

}  // namespace tw::test
