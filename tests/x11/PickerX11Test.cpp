#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>

#include "FifoSupport.h"
#include "SettingsX11Support.h"
#include "X11Fixture.h"
#include "app/SettingsStore.h"
#include "app/TidewicketApp.h"
#include "focusdim/WallpaperTestSupport.h"
#include "focusdim/wallpapers/WallpaperDownloader.h"
#include "focusdim/wallpapers/WallpaperRotator.h"
#include "platform/qt/QtDispatch.h"
#include "platform/sim/SimPlatform.h"
#include "settings/SettingsView.h"
#include "settings/WallpaperPickerView.h"

// The wallpaper picker sheet over the settings window on a real X server under openbox.
namespace tw::x11test {
namespace {

// A picture that reads as a landscape in a thumbnail: a sky-to-ground gradient.
QString landscape(const QString& path, QColor sky, QColor ground)
{
    QImage image(960, 600, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, 600);
    g.setColorAt(0, sky);
    g.setColorAt(0.6, sky.lighter(130));
    g.setColorAt(0.61, ground);
    g.setColorAt(1, ground.darker(160));
    p.fillRect(image.rect(), g);
    p.end();
    QDir().mkpath(QFileInfo(path).path());
    image.save(path);
    return path;
}

class PickerX11 : public SettingsWindowFixture {
protected:
    void SetUp() override
    {
        X11Test::SetUp();
        if (HasFatalFailure())
            return;
        if (QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty())
            GTEST_SKIP() << "import is not installed";
        startApp();
        const QString folder = home_.path() + QStringLiteral("/Pictures");
        const QList<std::tuple<const char*, QColor, QColor>> pictures = {
            {"Harbour.png", QColor(70, 130, 200), QColor(40, 70, 110)},
            {"Meadow.png", QColor(120, 180, 230), QColor(70, 140, 60)},
            {"Dunes.png", QColor(240, 180, 120), QColor(190, 130, 70)},
            {"Night Lake.png", QColor(25, 30, 70), QColor(10, 20, 40)},
            {"Glacier.png", QColor(190, 220, 240), QColor(230, 240, 250)},
        };
        for (const auto& [name, sky, ground] : pictures)
            files.append(landscape(folder + u'/' + QString::fromLatin1(name), sky, ground));
        // The history holds the newest first.
        for (auto it = files.rbegin(); it != files.rend(); ++it)
            settings().addToWallpaperHistory(*it);
    }

    bool openSettings() { return open(1) && isActive(view); }

    WallpaperPickerView* openPicker(bool rotation)
    {
        view->openWallpaperPicker(std::nullopt, rotation);
        WallpaperPickerView* picker = view->wallpaperPicker();
        if (!picker || !QTest::qWaitForWindowExposed(picker))
            return nullptr;
        // The thumbnails are made on the pool and drawn when they are in.
        waitFor([&] {
            settle();
            for (WallpaperTile* t : picker->tiles(QStringLiteral("Recent")))
                if (!t->image())
                    return false;
            return true;
        });
        settle();
        return picker;
    }

    QStringList files;
};

TEST_F(PickerX11, ThePickerStaysAboveTheFloatingSettingsWindow)
{
    const Started other = xterm(QStringLiteral("Other"));
    ASSERT_TRUE(other.window);
    ASSERT_TRUE(openSettings());
    WallpaperPickerView* picker = openPicker(false);
    ASSERT_TRUE(picker);
    const auto pickerWindow = xcb_window_t(picker->winId());
    const auto settingsWindow = xcb_window_t(view->winId());
    EXPECT_TRUE(waitFor([&] { return stackIndex(pickerWindow) > stackIndex(settingsWindow); }))
        << stackIndex(pickerWindow) << " " << stackIndex(settingsWindow);
    EXPECT_TRUE(toolOutput(QStringLiteral("xprop"),
                           {QStringLiteral("-id"), QString::number(pickerWindow), QStringLiteral("WM_TRANSIENT_FOR")})
                    .contains(QString::number(settingsWindow, 16)));

    // Another application in front: the settings window floats above it, the sheet above both.
    ASSERT_TRUE(activateAndWait(other.window));
    settle();
    EXPECT_TRUE(waitFor([&] {
        return stackIndex(pickerWindow) > stackIndex(settingsWindow) &&
               stackIndex(settingsWindow) > stackIndex(other.window);
    })) << stackIndex(pickerWindow)
        << " " << stackIndex(settingsWindow) << " " << stackIndex(other.window);

    // Escape in the sheet closes it and leaves the settings window in place.
    probe_.activate(pickerWindow);
    ASSERT_TRUE(waitFor([&] { return probe_.activeWindow() == pickerWindow; }));
    settle();
    probe_.fakeKey(9, true);
    probe_.fakeKey(9, false);
    EXPECT_TRUE(waitFor([&] {
        settle();
        return !view->wallpaperPicker();
    }));
    EXPECT_TRUE(view->isVisible());
}

TEST_F(PickerX11, ScreenshotsOfTheSheetInLightAndDark)
{
    // Focus Dim off: the shots show the sheet over the settings window alone.
    settings().setFocusDimEnabled(false);
    settings().setWallpaperRotationHours(3);
    WallpaperRotator::shared(*platform_).setURLs({files[1], files[3]});
    const QPalette light = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkPalette() : light);
        if (!view) {
            ASSERT_TRUE(openSettings());
        }

        WallpaperPickerView* picker = openPicker(true);
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->sectionTitles(), QStringList({"Chosen", "Recent"}));
        EXPECT_EQ(picker->tiles("Chosen").size(), 2);
        QTest::qWait(100);
        settle();
        saveScreenshot(dark ? QStringLiteral("picker-dark") : QStringLiteral("picker-light"));
        picker->closeButton()->click();
        settle();
        ASSERT_FALSE(view->wallpaperPicker());
    }
    QApplication::setPalette(light);
    EXPECT_TRUE(QFileInfo::exists(screenshotFolder() + QStringLiteral("/picker-dark.png")));
}

// A FIFO in the history: its tile stays empty, and no pool thread is left waiting on it.
TEST_F(PickerX11, AFifoInTheHistoryHoldsNoThread)
{
    const QString fifo = home_.path() + QStringLiteral("/Pictures/Fifo.png");
    test::makeFifo(fifo);
    settings().addToWallpaperHistory(fifo);
    ASSERT_TRUE(openSettings());
    view->openWallpaperPicker(std::nullopt, false);
    WallpaperPickerView* picker = view->wallpaperPicker();
    ASSERT_TRUE(picker && QTest::qWaitForWindowExposed(picker));
    const QList<WallpaperTile*> recent = picker->tiles(QStringLiteral("Recent"));
    ASSERT_EQ(recent.size(), files.size() + 1);
    EXPECT_TRUE(waitFor([&] {
        settle();
        return std::all_of(recent.begin() + 1, recent.end(), [](WallpaperTile* t) { return t->image().has_value(); });
    }));
    auto& dispatch = static_cast<x11::QtDispatch&>(platform_->dispatch());
    const bool drained = dispatch.waitForBackground(std::chrono::seconds(30));
    EXPECT_TRUE(drained) << "a thumbnail read waits on the FIFO";
    // Lets a read that waits go, so the test still ends.
    while (!drained && !dispatch.waitForBackground(std::chrono::milliseconds(100))) {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    settle();
    EXPECT_EQ(recent.first()->content().previewURL, fifo);
    EXPECT_FALSE(recent.first()->image());
}

// X11 has no catalogue to download from, so a download in progress is shown on the simulated
// desktop, drawn into an image.
TEST_F(PickerX11, ADownloadingTileDrawnFromTheSimulatedDesktop)
{
    sim::SimPlatform sim;
    SystemFolders folders = sim.systemFolders();
    const QString root = sim.root() + QStringLiteral("/pictures");
    folders.desktopPictures = {root + QStringLiteral("/system"), root + QStringLiteral("/library")};
    folders.assetCatalogue = root + QStringLiteral("/catalog.xml");
    sim.setSystemFolders(folders);
    const QString sys = folders.desktopPictures[0];
    landscape(sys + QStringLiteral("/Big Sur Horizon.png"), QColor(250, 170, 120), QColor(60, 80, 120));
    landscape(sys + QStringLiteral("/Abstract.png"), QColor(200, 80, 160), QColor(90, 40, 140));
    landscape(sys + QStringLiteral("/Solid Colors/Teal.png"), QColor(0, 128, 128), QColor(0, 128, 128));
    QVariantList assets;
    for (const QString& id :
         {QStringLiteral("Catalina Clouds"), QStringLiteral("Catalina Coast"), QStringLiteral("Catalina Evening")}) {
        test::writeFile(sys + u'/' + id + QStringLiteral(".madesktop"), test::xmlPlist({{"mobileAssetID", id}}));
        const QString file = QString(id).replace(u' ', u'-') + QStringLiteral(".zip");
        assets.append(QVariantMap{{"DesktopPictureID", id},
                                  {"__BaseURL", "https://assets.example/"},
                                  {"__RelativePath", file},
                                  {"_DownloadSize", qlonglong(id.endsWith(u'g') ? 14'200'000 : 9'800'000)}});
        sim.scriptDownload(QUrl(QStringLiteral("https://assets.example/") + file), {{0.5}, 404, {}, std::nullopt});
    }
    test::writeFile(*folders.assetCatalogue, test::xmlPlist({{"Assets", assets}}));
    for (const QString& f : files.mid(0, 2))
        SettingsStore::shared(sim).addToWallpaperHistory(f);

    const QPalette light = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkPalette() : light);
        WallpaperPickerView picker(
            sim, {files[1], files[0]}, false, [](const QString&) {}, [] {});
        picker.show();
        sim.runPending();
        QCoreApplication::processEvents();
        sim.runPending();
        const QList<WallpaperTile*> nature = picker.tiles(QStringLiteral("Nature"));
        ASSERT_EQ(nature.size(), 4);
        // Clouds failed once and offers a retry; Coast is on its way; Evening shows its size.
        if (!dark) {
            QTest::mouseClick(nature[1], Qt::LeftButton);
            sim.runPending();
        }
        // Held, the download has started and not yet reported any progress.
        sim.setHoldBackground(true);
        QTest::mouseClick(nature[2], Qt::LeftButton);
        QCoreApplication::processEvents();
        ASSERT_TRUE(nature[2]->content().progress);
        EXPECT_EQ(nature[1]->badgeText(), "Retry");
        EXPECT_EQ(nature[3]->badgeText(), "14.2 MB");
        const QImage image = picker.grab().toImage();
        image.save(screenshotFolder() +
                   (dark ? QStringLiteral("/picker-download-dark.png") : QStringLiteral("/picker-download-light.png")));
        picker.hide();
        sim.setHoldBackground(false);
        sim.runPending();
    }
    QApplication::setPalette(light);
}

}  // namespace
}  // namespace tw::x11test
