#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace tw {

class Panel;

inline constexpr const char* kBundleIdentifier = "org.tidewicket.Tidewicket";

// This program as an application: activation, identity, quitting, the key window.
class Application : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // No taskbar or pager entry, no main window.
    virtual void setAccessoryActivationPolicy() = 0;
    virtual void activateIgnoringOtherApps() = 0;
    virtual void showAboutPanel() = 0;
    // Queued: the process ends after the current turn of the main queue.
    virtual void terminate() = 0;
    // "showSettingsWindow:" opens the settings window. Returns whether someone handled it.
    virtual bool sendAction(const QString& selector) = 0;

    virtual QString bundleIdentifier() const { return QString::fromLatin1(kBundleIdentifier); }
    virtual QString bundlePath() const = 0;      // the install prefix (the directory holding bin/)
    virtual QString executablePath() const = 0;  // empty when it cannot be known
    virtual QString resourcesPath() const = 0;   // <bundle>/share/tidewicket
    virtual QString version() const = 0;
    virtual QImage icon() const = 0;
    virtual qint64 processIdentifier() const = 0;

    // Starts a new instance of this program. The completion runs on the main queue with an
    // empty error on success.
    virtual void openNewInstance(std::function<void(std::optional<QString> error)> completion) = 0;

    virtual void beep() = 0;

    // Our window that has the keyboard: a key panel or the settings window; nullptr when none.
    virtual QObject* keyWindow() const = 0;

signals:
    void windowBecameKey(QObject* window);
    void windowResignedKey(QObject* window);
};

}  // namespace tw
