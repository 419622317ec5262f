#include <QApplication>

#include "app/TidewicketApp.h"
#include "platform/Platform.h"
#include "platform/x11/X11Platform.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    std::unique_ptr<tw::Platform> platform = tw::x11::createPlatform();
    if (!platform)
        return 1;

    int status = 0;
    {
        tw::TidewicketApp tidewicket(*platform);
        tidewicket.buildScenes();
        status = app.exec();
        platform->userDefaults().flush();
    }
    platform.reset();
    return status;
}
