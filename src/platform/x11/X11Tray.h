#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "Coordinates.h"
#include "platform/Application.h"
#include "platform/Dispatch.h"
#include "platform/Tray.h"

class QMenu;
class QSystemTrayIcon;

namespace tw::x11 {

class X11Context;

// Builds a QMenu from the menu model; actions run on the main queue after the menu closed.
void fillMenu(QMenu* menu, const QList<MenuItem>& items, Dispatch& dispatch);

class X11Tray : public Tray {
    Q_OBJECT
public:
    X11Tray(Dispatch& dispatch, X11Context& x);
    ~X11Tray() override;

    void setMenu(const QList<MenuItem>& items) override;
    void setLabelImage(const QImage& image) override;
    void setLabelText(const QString& text) override;
    bool isAvailable() const override;
    void setSettingsWindowFactory(std::function<QWidget*()> factory) override { factory_ = std::move(factory); }
    void openSettingsWindow() override;
    QWidget* settingsWindow() const override { return settings_; }
    std::optional<Rect> settingsWindowFrame() const override;
    std::optional<Rect> settingsWindowContentRect() const override;
    void setSettingsWindowFrame(const Rect& frame) override;
    // Root pixels to screen coordinates, for the settings window's geometry.
    void setCoordinateSpace(std::function<CoordinateSpace()> space) { space_ = std::move(space); }

    bool hasSettingsFactory() const { return bool(factory_); }
    QMenu* menu() const { return menu_; }
    QSystemTrayIcon* icon() const { return icon_; }

private:
    void checkAvailability();
    // Waits for the window manager to frame and place the settings window after its first show.
    void awaitFrame();
    void checkFramed();
    void frameKnown();

    Dispatch& dispatch_;
    X11Context& x_;
    QSystemTrayIcon* icon_ = nullptr;
    QMenu* menu_ = nullptr;
    QTimer* poll_ = nullptr;
    bool available_ = false;
    bool labelShown_ = false;
    std::function<QWidget*()> factory_;
    QPointer<QWidget> settings_;
    std::function<CoordinateSpace()> space_;
    // The frame is read only once the window manager framed the window (or stopped being waited for).
    bool framed_ = true;
    bool frameCheckPending_ = false;
    QTimer* frameWait_ = nullptr;
    int frameListener_ = 0;
};

class X11Dialogs : public Dialogs {
public:
    explicit X11Dialogs(Dispatch& dispatch) : dispatch_(dispatch) {}
    void alert(const AlertConfig& config, QWidget* window, std::function<void(int button)> completion) override;
    void openPanel(const OpenPanelConfig& config, QWidget* window,
                   std::function<void(QStringList paths)> completion) override;
    QStringList runOpenPanel(const OpenPanelConfig& config, QWidget* window) override;

private:
    Dispatch& dispatch_;
};

}  // namespace tw::x11
