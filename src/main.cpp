#include <QApplication>

#include <chrono>
#include <cstdlib>

#include "app/TidewicketApp.h"
#include "platform/Platform.h"
#include "platform/common/Logging.h"
#include "platform/qt/QuitSignals.h"
#include "platform/qt/SessionBus.h"
#include "platform/x11/InstanceLock.h"
#include "platform/x11/X11Platform.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // From the first moment: a signal to end (a session that ends, Ctrl+C) quits as the menu does,
    // settings saved.
    tw::x11::QuitSignals quitSignals;

    // Before the defaults, the tray or any grab: a second instance on this display leaves all alone.
    const tw::Logger& log = tw::Logger::get(QStringLiteral("app"));
    const QString display = qEnvironmentVariable("DISPLAY");
    const bool relaunched = QApplication::arguments().contains(QLatin1String(tw::x11::kRelaunchedArgument));
    tw::x11::InstanceLock instance;
    QString lockError;
    switch (instance.acquire(display, relaunched ? std::chrono::seconds(10) : std::chrono::seconds(0), &lockError)) {
        case tw::x11::InstanceLock::Result::Acquired:
            break;
        case tw::x11::InstanceLock::Result::HeldElsewhere:
            log.info(QStringLiteral("Tidewicket is already running on display %1; this instance exits").arg(display));
            return 0;
        case tw::x11::InstanceLock::Result::Unavailable:
            log.error(QStringLiteral("cannot tell whether Tidewicket already runs: %1").arg(lockError));
            break;
    }

    // Before anything opens the session bus: when it goes away, the program stays.
    const tw::x11::SessionBus sessionBus;
    std::unique_ptr<tw::Platform> platform = tw::x11::createPlatform();
    if (!platform)
        return 1;
    QObject::connect(&quitSignals, &tw::x11::QuitSignals::received, &app, [&log, &platform](int signal) {
        log.info(QStringLiteral("%1 received: quitting").arg(tw::x11::QuitSignals::name(signal)));
        platform->application().terminate();
    });

    int status = 0;
    {
        tw::TidewicketApp tidewicket(*platform);
        tidewicket.buildScenes();
        status = app.exec();
        platform->userDefaults().flush();
    }
    // A background read stuck in the kernel must not keep the program from quitting: past the
    // bound it leaves at once, without tearing down the services that work may still reach.
    if (!tw::x11::finishBackground(*platform, std::chrono::milliseconds(1500))) {
        log.error(QStringLiteral("background work still runs at quit; leaving without waiting for it"));
        platform->userDefaults().flush();
        std::_Exit(status);
    }
    platform.reset();
    return status;
}
