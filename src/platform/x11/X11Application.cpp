#include "X11Application.h"

#include "InstanceLock.h"

#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPainter>
#include <QWidget>

#include "X11Panels.h"
#include "X11Tray.h"

namespace tw::x11 {

X11Application::X11Application(Dispatch& dispatch, ChildProcesses& processes, X11Tray& tray, X11Panels& panels)
    : dispatch_(dispatch), processes_(processes), tray_(tray), panels_(panels), pid_(::getpid())
{
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        QWidget* settings = tray_.settingsWindow();
        if (!settings)
            return;
        const bool had = old && old->window() == settings;
        const bool has = now && now->window() == settings;
        if (had != has)
            keyChanged(settings, has);
    });
}

void X11Application::keyChanged(QObject* window, bool becameKey)
{
    if (becameKey)
        Q_EMIT windowBecameKey(window);
    else
        Q_EMIT windowResignedKey(window);
}

void X11Application::activateIgnoringOtherApps()
{
    if (QWidget* settings = tray_.settingsWindow(); settings && settings->isVisible()) {
        settings->raise();
        settings->activateWindow();
    }
}

void X11Application::showAboutPanel()
{
    auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("About Tidewicket"),
                                QStringLiteral("Tidewicket\nVersion %1").arg(version()), QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIconPixmap(QPixmap::fromImage(icon()));
    box->open();
}

void X11Application::terminate()
{
    Q_EMIT terminationRequested();
    dispatch_.async([] { QCoreApplication::quit(); });
}

bool X11Application::sendAction(const QString& selector)
{
    if (selector == QLatin1String("showSettingsWindow:") && tray_.hasSettingsFactory()) {
        tray_.openSettingsWindow();
        return true;
    }
    return false;
}

QString X11Application::runningExecutablePath()
{
    const QString path = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return path.isEmpty() ? QCoreApplication::applicationFilePath() : path;
}

// The program is bin/tidewicket of its bundle, also when the running executable is another one
// of the bundle's programs (a test program beside it).
QString X11Application::executablePath() const
{
    const QString running = runningExecutablePath();
    if (running.isEmpty())
        return {};
    if (QFileInfo(running).fileName() == QLatin1String(kExecutableName))
        return running;
    return bundlePath() + QStringLiteral("/bin/") + QLatin1String(kExecutableName);
}

QString X11Application::bundlePath() const
{
    QDir dir(QFileInfo(runningExecutablePath()).absolutePath());
    dir.cdUp();
    return dir.absolutePath();
}

QString X11Application::resourcesPath() const
{
    return bundlePath() + QStringLiteral("/share/tidewicket");
}

QString X11Application::version() const
{
    return QStringLiteral(TW_VERSION);
}

// Made once: rows still loading their icon paint this one on every frame.
QImage X11Application::icon() const
{
    std::call_once(iconOnce_, [this] {
        for (const char* name : {"/icons/tidewicket.png", "/icons/AppIcon.png", "/AppIcon.png"}) {
            QImage img(resourcesPath() + QLatin1String(name));
            if (!img.isNull()) {
                icon_ = img;
                return;
            }
        }
        QImage img(128, 128, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(40, 90, 160));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(8, 8, 112, 112), 24, 24);
        icon_ = img;
    });
    return icon_;
}

qint64 X11Application::processIdentifier() const
{
    return pid_;
}

void X11Application::openNewInstance(std::function<void(std::optional<QString> error)> completion)
{
    ProcessConfig config;
    config.executable = executablePath();
    config.arguments = {QString::fromLatin1(kRelaunchedArgument)};  // it waits for this one to quit
    config.captureOutput = false;
    std::optional<QString> error;
    if (config.executable.isEmpty()) {
        error = QStringLiteral("the program's executable is not known");
    } else {
        auto result = processes_.spawnDetached(config);
        if (auto* text = std::get_if<QString>(&result))
            error = *text;
    }
    dispatch_.async([completion, error] {
        if (completion)
            completion(error);
    });
}

void X11Application::beep()
{
    QApplication::beep();
}

QObject* X11Application::keyWindow() const
{
    if (X11Panel* p = panels_.keyPanel())
        return p;
    if (QWidget* settings = tray_.settingsWindow(); settings && settings->isActiveWindow())
        return settings;
    return nullptr;
}

}  // namespace tw::x11
