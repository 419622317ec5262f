// Pictures and picture catalogues that are not what they claim: FIFOs, devices, files that lie
// about their size.

#include <gtest/gtest.h>

#include "FifoSupport.h"
#include "WallpaperTestSupport.h"
#include "app/SettingsStore.h"
#include "focusdim/wallpapers/DesktopPictureSource.h"
#include "focusdim/wallpapers/WallpaperLibrary.h"
#include "platform/common/Logging.h"
#include "platform/sim/SimPlatform.h"

using namespace tw;
using namespace tw::test;

// Every reader of a picture or of a catalogue returns at once when it finds a FIFO, and reads
// nothing from a device.
TEST(HostilePictures, FifosAndDevicesAreRefusedWithoutWaiting)
{
    sim::SimPlatform sim;
    const QString fifo = sim.root() + QStringLiteral("/pictures/Fifo.heic");
    makeFifo(fifo);
    SettingsStore& settings = SettingsStore::shared(sim);
    const Screen screen = sim.screens().screens().first();
    const auto key = settings.screenKey(screen);
    ASSERT_TRUE(key);
    LogCapture log;

    expectPrompt("opening the picture", fifo, [&] { EXPECT_FALSE(DesktopPictureSource::open(fifo)); });
    expectPrompt("a thumbnail", fifo, [&] { EXPECT_FALSE(WallpaperLibrary::thumbnail(fifo, 480)); });
    for (const std::optional<QString>& target : {std::optional<QString>(), std::optional<QString>(*key)}) {
        settings.setFocusBackgroundImage(fifo, target, true);
        settings.decodedWallpapers.clear();
        expectPrompt(target ? "the display's own picture" : "the Focus Dim picture", fifo,
                     [&] { EXPECT_FALSE(settings.backgroundImage(screen)); });
        settings.setFocusBackgroundImage(std::nullopt, target, false);
    }
    EXPECT_TRUE(log.contains(QStringLiteral("picture refused: ") + fifo + QStringLiteral(" is not a regular file")))
        << log.lines().join(u'\n').toStdString();
    EXPECT_FALSE(DesktopPictureSource::open(QStringLiteral("/dev/zero")));

    // The catalogue, and a descriptor in the system folder.
    SystemFolders folders = sim.systemFolders();
    folders.assetCatalogue = sim.root() + QStringLiteral("/catalog.plist");
    makeFifo(*folders.assetCatalogue);
    expectPrompt("the catalogue", *folders.assetCatalogue,
                 [&] { EXPECT_TRUE(WallpaperLibrary::loadCatalog(folders).isEmpty()); });
    folders.assetCatalogue.reset();
    const QString system = sim.root() + QStringLiteral("/system-pictures");
    folders.desktopPictures = {system};
    makeFifo(system + QStringLiteral("/Fifo.madesktop"));
    writeFile(system + QStringLiteral("/Plain.png"), pngBytes());
    expectPrompt("a descriptor", system + QStringLiteral("/Fifo.madesktop"), [&] {
        const auto list = WallpaperLibrary::available(folders);
        ASSERT_EQ(list.size(), 1);
        EXPECT_EQ(list[0].id, "Plain");
    });
}
