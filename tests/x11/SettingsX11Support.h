#pragma once

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPalette>
#include <QString>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "X11Fixture.h"
#include "app/SettingsStore.h"
#include "app/TidewicketApp.h"
#include "platform/Tray.h"
#include "settings/SettingsView.h"

namespace tw::x11test {

// Shots of the settings window kept for a person to look at: <build>/screenshots.
inline QString screenshotFolder()
{
    const QString dir = QStringLiteral(TW_TEST_BINARY_DIR_FALLBACK) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

// The whole screen as <name>.png in screenshotFolder() (<name>-<manager>.png when the test runs
// again under another window manager, at the same time as the first run); returns the file's
// path. The shot is put in place in one step, so a reader never sees half a file.
inline QString saveScreenshot(const QString& name)
{
    const QString wm = qEnvironmentVariable("TW_X11_WM");
    const QString path =
        screenshotFolder() + u'/' + name + (wm.isEmpty() ? QString() : u'-' + wm) + QStringLiteral(".png");
    const QString staging =
        screenshotFolder() + QStringLiteral("/.%1-%2.png").arg(name).arg(QCoreApplication::applicationPid());
    toolOutput(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-display"),
                                          processDisplay().name(), staging});
    std::rename(QFile::encodeName(staging).constData(), QFile::encodeName(path).constData());
    return path;
}

// A dark look for the whole application, disabled and placeholder text included.
inline QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(40, 40, 40));
    p.setColor(QPalette::WindowText, QColor(230, 230, 230));
    p.setColor(QPalette::Base, QColor(28, 28, 28));
    p.setColor(QPalette::Text, QColor(230, 230, 230));
    p.setColor(QPalette::Button, QColor(60, 60, 60));
    p.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    p.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::Text, QPalette::WindowText})
        p.setColor(QPalette::Disabled, role, QColor(110, 110, 110));
    return p;
}

// Relative luminance, for the readability of text against its background.
inline double luminance(const QColor& c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// `top` blended over an opaque `bottom` by its alpha.
inline QColor over(const QColor& top, const QColor& bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// Luminance contrast ratio of (possibly translucent) text over its background, 1 to 21.
inline double contrast(const QColor& text, const QColor& background)
{
    const double a = luminance(over(text, background)) + 0.05;
    const double b = luminance(background) + 0.05;
    return std::max(a, b) / std::min(a, b);
}

// The whole application on the test's server, and its settings window once opened.
class SettingsWindowFixture : public X11Test {
protected:
    void startApp()
    {
        app = std::make_unique<TidewicketApp>(*platform_);
        app->buildScenes();
        settle();
    }
    void TearDown() override
    {
        if (view)
            view->hide();
        app.reset();
        X11Test::TearDown();
    }

    // The settings window on `tab` (-1: the one it shows), given a moment to become active.
    SettingsView* open(int tab = -1)
    {
        platform_->tray().openSettingsWindow();
        view = qobject_cast<SettingsView*>(platform_->tray().settingsWindow());
        if (!view)
            return nullptr;
        if (tab >= 0)
            view->tabs()->setCurrentIndex(tab);
        (void)QTest::qWaitForWindowExposed(view);
        waitFor([&] { return isActive(view); }, 3000);
        settle();
        return view;
    }
    bool isActive(const QWidget* w) { return probe_.activeWindow() == xcb_window_t(w->winId()); }

    // Position in root's stacking order of the frame around a client window; -1 when not there.
    int stackIndex(xcb_window_t client)
    {
        const auto frame = probe_.topLevelOf(client);
        const std::vector<xcb_window_t> order = probe_.stackingBottomToTop();
        const auto at = frame ? std::find(order.begin(), order.end(), *frame) : order.end();
        return at == order.end() ? -1 : int(at - order.begin());
    }

    SettingsStore& settings() { return SettingsStore::shared(*platform_); }

    std::unique_ptr<TidewicketApp> app;
    SettingsView* view = nullptr;
};

}  // namespace tw::x11test
