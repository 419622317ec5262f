#pragma once

#include <QImage>
#include <functional>
#include <mutex>

#include "platform/Application.h"
#include "platform/ChildProcesses.h"
#include "platform/Dispatch.h"

namespace tw::x11 {

class X11Tray;
class X11Panels;

class X11Application : public Application {
    Q_OBJECT
public:
    static constexpr const char* kExecutableName = "tidewicket";

    X11Application(Dispatch& dispatch, ChildProcesses& processes, X11Tray& tray, X11Panels& panels);

    void setAccessoryActivationPolicy() override {}
    void activateIgnoringOtherApps() override;
    void showAboutPanel() override;
    void terminate() override;
    bool sendAction(const QString& selector) override;
    QString bundlePath() const override;
    QString executablePath() const override;
    QString resourcesPath() const override;
    QString version() const override;
    QImage icon() const override;
    qint64 processIdentifier() const override;
    void openNewInstance(std::function<void(std::optional<QString> error)> completion) override;
    void beep() override;
    QObject* keyWindow() const override;

    // Reports a change of the key window (panels and the settings window).
    void keyChanged(QObject* window, bool becameKey);

signals:
    // terminate() was called; the quit follows on the main queue.
    void terminationRequested();

private:
    static QString runningExecutablePath();

    Dispatch& dispatch_;
    ChildProcesses& processes_;
    X11Tray& tray_;
    X11Panels& panels_;
    mutable std::once_flag iconOnce_;
    mutable QImage icon_;
    const qint64 pid_;  // asked on every Focus Dim pass: no system call each time
};

}  // namespace tw::x11
