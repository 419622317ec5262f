// With no picture chosen, the overlays show the desktop's own picture, darkened, on a real X server.

#include <QDir>
#include <QFile>
#include <QImage>

#include "FocusDimX11Support.h"
#include "TestSupport.h"
#include "app/SettingsStore.h"
#include "focusdim/FocusDimmer.h"
#include "focusdim/WallpaperTestSupport.h"

namespace tw::x11test {
namespace {

// $XDG_DATA_DIRS names one data folder holding a desktop-base style package (a link into
// desktop-base/, one image per display size) and an Xfce collection.
class SystemPicturesX11 : public FocusDimFixture {
protected:
    void SetUp() override
    {
        const QString theme = data_.path() + QStringLiteral("/desktop-base/aurora-theme/wallpaper/contents/images");
        test::writeFile(theme + QStringLiteral("/1280x1024.svg"), test::svgBytes(Qt::blue, 128, 102));
        test::writeFile(theme + QStringLiteral("/1920x1080.svg"), test::svgBytes(Qt::red, 192, 108));
        test::writeFile(data_.path() + QStringLiteral("/backgrounds/xfce/zebra.svg"),
                        test::svgBytes(QColor(0, 255, 0), 192, 108));
        QDir().mkpath(data_.path() + QStringLiteral("/wallpapers"));
        ASSERT_TRUE(QFile::link(QStringLiteral("../desktop-base/aurora-theme/wallpaper"),
                                data_.path() + QStringLiteral("/wallpapers/aurora")));
        dirs_.emplace("XDG_DATA_DIRS", data_.path().toLocal8Bit());
        FocusDimFixture::SetUp();
    }

    QTemporaryDir data_;
    std::optional<test::EnvGuard> dirs_;
};

}  // namespace

TEST_F(SystemPicturesX11, WithNothingChosenTheOverlaysShowTheDesktopsPictureDarkened)
{
    SettingsStore& settings = SettingsStore::shared(*platform_);
    ASSERT_TRUE(settings.focusDimEnabled());
    ASSERT_FALSE(settings.focusDimBlackBackground());
    ASSERT_FALSE(settings.focusDimBackgroundImageBookmark());
    const auto active = xterm(QStringLiteral("active"), QStringLiteral("80x24+100+100"));
    ASSERT_TRUE(active.window);
    ASSERT_TRUE(activateAndWait(active.window));
    FocusDimmer::shared(*platform_).refresh();
    settle();
    // The package's image for a 1920 x 1080 monitor, under the overlay's 10 % of black.
    QColor behind;
    EXPECT_TRUE(waitFor([&] {
        settle();
        behind = screenshot(QStringLiteral("system-picture.png")).pixelColor(1500, 800);
        return behind.red() > 200 && behind.red() < 250 && behind.green() < 20 && behind.blue() < 20;
    })) << behind.name().toStdString();
    EXPECT_NE(screenshot(QStringLiteral("system-picture.png")).pixelColor(centreOf(active.window)), behind);
}

}  // namespace tw::x11test
