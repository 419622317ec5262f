#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include "app/SettingsStore.h"
#include "focusdim/wallpapers/WallpaperLibrary.h"
#include "focusdim/wallpapers/WallpaperRotator.h"
#include "platform/common/Bookmarks.h"
#include "platform/sim/SimPlatform.h"
#include "settings/WallpaperSection.h"

using namespace tw;

namespace {

struct SectionFixture {
    sim::SimPlatform sim;
    SettingsStore& settings = SettingsStore::shared(sim);
    WallpaperRotator& rotator = WallpaperRotator::shared(sim);

    explicit SectionFixture(std::optional<QString> defaultPicture = std::nullopt)
    {
        sim.clearScreens();
        addScreen(1, QStringLiteral("Built-in"), QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001"));
        DefaultWallpaperCache::shared(sim).store(defaultPicture ? std::optional(picture(*defaultPicture))
                                                                : std::nullopt);
    }
    void addScreen(quint32 number, const QString& name, std::optional<QString> uuid)
    {
        const double x = 2000.0 * number;
        sim.addScreen({x, 0, 1920, 1080}, {x, 0, 1920, 1050}, number, name);
        sim.setDisplayUUID(number, uuid);
    }
    QString picture(const QString& name)
    {
        const QString path = sim.root() + QStringLiteral("/pictures/") + name;
        QDir().mkpath(sim.root() + QStringLiteral("/pictures"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("picture");
        return path;
    }
    std::optional<QString> allScreensPicture() const
    {
        const auto bookmark = settings.focusDimBackgroundImageBookmark();
        const auto resolved = bookmark ? Bookmarks::resolve(*bookmark) : std::nullopt;
        return resolved ? std::optional(resolved->path) : std::nullopt;
    }
    std::unique_ptr<WallpaperSection> section()
    {
        auto s = std::make_unique<WallpaperSection>(sim, settings);
        s->resize(700, 400);
        s->show();
        return s;
    }
};

// What a user reads in a wallpaper row.
struct RowLook {
    QString title, caption, choose, file;
    bool clearShown;
    QString clearHelp;
};

RowLook look(WallpaperRow* row)
{
    return {row->titleLabel()->text(),
            row->captionLabel()->fullText(),
            row->chooseButton()->text(),
            row->fileButton()->text(),
            row->clearButton()->isVisible() && row->clearButton()->isEnabled(),
            row->clearButton()->toolTip()};
}

void expectLook(WallpaperRow* row, const RowLook& want)
{
    const RowLook got = look(row);
    EXPECT_EQ(got.title, want.title);
    EXPECT_EQ(got.caption, want.caption);
    EXPECT_EQ(got.choose, want.choose);
    EXPECT_EQ(got.file, want.file);
    EXPECT_EQ(got.clearShown, want.clearShown);
    EXPECT_EQ(got.clearHelp, want.clearHelp);
}

const QString all = QStringLiteral("All Screens (default)");

}  // namespace

TEST(WallpaperSection, AllScreensCaptionsOutsideRotation)
{
    {  // nothing chosen: the default picture's name; without one, black
        SectionFixture f(QStringLiteral("Big Sur Mountains.heic"));
        auto s = f.section();
        expectLook(s->allScreensRow(), {all, "Big Sur Mountains (default)", "Choose Wallpaper…", "Choose File…", false,
                                        "Clear this wallpaper"});
        EXPECT_FALSE(s->allScreensRow()->clearButton()->isEnabled());
        EXPECT_FALSE(s->changeNowButton()->isVisible());
        EXPECT_EQ(s->intervalPicker()->currentText(), "Never");
    }
    {
        SectionFixture f;
        auto s = f.section();
        EXPECT_EQ(s->allScreensRow()->captionLabel()->fullText(), "Black (default)");
    }
    {  // a chosen file: its name, the full path as help
        SectionFixture f(QStringLiteral("Big Sur Mountains.heic"));
        const QString sea = f.picture("Sea.heic");
        f.settings.setFocusDimBackgroundImageBookmark(Bookmarks::create(sea));
        auto s = f.section();
        expectLook(s->allScreensRow(), {all, "Sea", "Choose Wallpaper…", "Choose File…", true, "Clear this wallpaper"});
        EXPECT_EQ(s->allScreensRow()->captionLabel()->toolTip(), sea);
    }
    {  // a bookmark whose file is gone reads as none but can still be cleared
        SectionFixture f(QStringLiteral("Big Sur Mountains.heic"));
        const QString gone = f.picture("Gone.png");
        f.settings.setFocusDimBackgroundImageBookmark(Bookmarks::create(gone));
        QFile::remove(gone);
        auto s = f.section();
        expectLook(s->allScreensRow(), {all, "Big Sur Mountains (default)", "Choose Wallpaper…", "Choose File…", true,
                                        "Clear this wallpaper"});
        s->allScreensRow()->clearButton()->click();
        EXPECT_FALSE(f.settings.focusDimBackgroundImageBookmark());
        EXPECT_FALSE(s->allScreensRow()->clearButton()->isVisible());
    }
}

// A wallpaper package's image is named like "1920x1080.svg": the caption names its package.
TEST(WallpaperSection, APackagesImageIsCaptionedWithThePackagesName)
{
    SectionFixture f;
    const QString image = f.sim.root() + QStringLiteral("/share/wallpapers/SpaceFun/contents/images/1920x1080.svg");
    QDir().mkpath(QFileInfo(image).path());
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<svg/>");
    file.close();
    DefaultWallpaperCache::shared(f.sim).store(image);
    EXPECT_EQ(f.section()->allScreensRow()->captionLabel()->fullText(), "SpaceFun (default)");
    f.settings.setFocusDimBackgroundImageBookmark(Bookmarks::create(image));
    EXPECT_EQ(f.section()->allScreensRow()->captionLabel()->fullText(), "SpaceFun");
}

TEST(WallpaperSection, RotatingForm)
{
    {  // one picture in the list is not enough to rotate; the caption is no file's and has no help
        SectionFixture f;
        f.settings.setWallpaperRotationHours(3);
        const QString one = f.picture("One.png");
        f.rotator.setURLs({one});
        f.settings.setFocusDimBackgroundImageBookmark(Bookmarks::create(one));
        auto s = f.section();
        expectLook(s->allScreensRow(), {all, "Choose two or more wallpapers to change between", "Choose Wallpapers…",
                                        "Add Files…", true, "Clear these wallpapers"});
        EXPECT_EQ(s->allScreensRow()->captionLabel()->toolTip(), "");
        EXPECT_TRUE(s->changeNowButton()->isVisible());
        EXPECT_FALSE(s->changeNowButton()->isEnabled());
        EXPECT_EQ(s->intervalPicker()->currentText(), "Every 3 hours");
    }
    {
        SectionFixture f;
        f.settings.setWallpaperRotationHours(1);
        const QString dunes = f.picture("Dunes.jpg");
        f.rotator.setURLs({f.picture("Sea.png"), dunes, f.picture("Lake.png")});
        f.settings.setFocusDimBackgroundImageBookmark(Bookmarks::create(dunes));
        auto s = f.section();
        EXPECT_EQ(s->allScreensRow()->captionLabel()->fullText(), "Dunes, one of 3");
        EXPECT_EQ(s->allScreensRow()->captionLabel()->toolTip(), "");
        EXPECT_TRUE(s->changeNowButton()->isEnabled());
        s->changeNowButton()->click();
        EXPECT_NE(f.allScreensPicture(), dunes);
        EXPECT_NE(s->allScreensRow()->captionLabel()->fullText(), "Dunes, one of 3");
    }
}

TEST(WallpaperSection, IntervalPickerShowsStoredValueAndStoresOnlyTheUsersPick)
{
    struct Case {
        qint64 stored;
        int index;
        bool rotating, changeNow;
    };
    for (const Case& c :
         {Case{0, 0, false, false}, Case{12, 3, true, true}, Case{2, -1, true, true}, Case{-1, -1, false, false}}) {
        SCOPED_TRACE(c.stored);
        SectionFixture f;
        f.settings.setWallpaperRotationHours(c.stored);
        auto s = f.section();
        EXPECT_EQ(s->intervalPicker()->currentIndex(), c.index);
        EXPECT_EQ(s->allScreensRow()->rotating(), c.rotating);
        EXPECT_EQ(s->changeNowButton()->isVisible(), c.changeNow);
    }

    SectionFixture f;
    auto s = f.section();
    EXPECT_FALSE(f.sim.userDefaults().object(SettingsStore::keyWallpaperRotationHours));  // showing writes nothing
    EXPECT_EQ(s->intervalPicker()->width(), 150);
    QStringList titles;
    for (int i = 0; i < s->intervalPicker()->count(); ++i)
        titles << s->intervalPicker()->itemText(i);
    EXPECT_EQ(titles, QStringList({"Never", "Every hour", "Every 3 hours", "Twice a day", "Once a day"}));

    s->intervalPicker()->setCurrentIndex(4);
    emit s->intervalPicker()->activated(4);
    EXPECT_EQ(f.settings.wallpaperRotationHours(), 24);
    EXPECT_EQ(f.sim.userDefaults().object(SettingsStore::keyWallpaperRotationHours)->toLongLong(), 24);
    EXPECT_TRUE(s->allScreensRow()->rotating());
    EXPECT_EQ(s->allScreensRow()->fileButton()->text(), "Add Files…");
    EXPECT_TRUE(s->changeNowButton()->isVisible());

    s->intervalPicker()->setCurrentIndex(0);
    emit s->intervalPicker()->activated(0);
    EXPECT_EQ(f.settings.wallpaperRotationHours(), 0);
    EXPECT_FALSE(s->allScreensRow()->rotating());
    EXPECT_FALSE(s->changeNowButton()->isVisible());
}

TEST(WallpaperSection, ClearingInRotationEmptiesTheListButKeepsTheInterval)
{
    SectionFixture f;
    f.settings.setWallpaperRotationHours(3);
    const QString a = f.picture("A.png");
    f.rotator.setURLs({a, f.picture("B.png")});
    f.settings.setFocusDimBackgroundImageBookmark(Bookmarks::create(a));
    auto s = f.section();
    s->allScreensRow()->clearButton()->click();
    EXPECT_TRUE(f.rotator.urls().isEmpty());
    EXPECT_FALSE(f.settings.focusDimBackgroundImageBookmark());
    EXPECT_EQ(f.settings.wallpaperRotationHours(), 3);
    expectLook(s->allScreensRow(), {all, "Choose two or more wallpapers to change between", "Choose Wallpapers…",
                                    "Add Files…", false, "Clear these wallpapers"});
}

TEST(WallpaperSection, DisplayRowsFollowTheScreenListAndItsKeys)
{
    SectionFixture f;
    f.addScreen(2, QStringLiteral("Keyless"), std::nullopt);
    f.addScreen(3, QStringLiteral("Studio"), QStringLiteral("AAAAAAAA-0000-0000-0000-000000000003"));
    f.addScreen(4, QStringLiteral("Side"), QStringLiteral("AAAAAAAA-0000-0000-0000-000000000004"));
    auto s = f.section();
    QStringList titles;
    for (WallpaperRow* row : s->displayRows())
        titles << row->titleLabel()->text();
    EXPECT_EQ(titles, QStringList({"Primary — Built-in", "Display 3 — Studio", "Display 4 — Side"}));
    EXPECT_EQ(s->rows().indexOf(s->displayRows().first()), 2);  // below the rotation row
    EXPECT_EQ(WallpaperSection::screenLabel(1, "Tv"), "Secondary — Tv");

    WallpaperRow* studio = s->displayRows()[1];
    expectLook(studio, {"Display 3 — Studio", "Same as All Screens", "Choose Wallpaper…", "Choose File…", false,
                        "Clear this wallpaper"});

    QSignalSpy picker(s.get(), &WallpaperSection::wallpaperPickerRequested);
    studio->chooseButton()->click();
    ASSERT_EQ(picker.size(), 1);
    EXPECT_EQ(picker[0][0].value<std::optional<QString>>(), "AAAAAAAA-0000-0000-0000-000000000003");
    EXPECT_FALSE(picker[0][1].toBool());

    // A file for two displays; clearing one leaves the other.
    const QString lake = f.picture("Lake.png");
    f.settings.setFocusBackgroundImage(f.picture("Side.png"), "AAAAAAAA-0000-0000-0000-000000000004", true);
    f.sim.answerNextOpenPanel({lake});
    studio->fileButton()->click();
    f.sim.runPending();
    expectLook(studio,
               {"Display 3 — Studio", "Lake", "Choose Wallpaper…", "Choose File…", true, "Clear this wallpaper"});
    EXPECT_FALSE(f.settings.focusDimBackgroundImageBookmark());
    studio->clearButton()->click();
    EXPECT_EQ(f.settings.focusDimPerScreenImageBookmarks().keys(),
              QStringList({"AAAAAAAA-0000-0000-0000-000000000004"}));
    EXPECT_EQ(studio->captionLabel()->fullText(), "Same as All Screens");
}

TEST(WallpaperSection, FileImporter)
{
    {  // one image for all screens
        SectionFixture f;
        auto s = f.section();
        const QString sea = f.picture("Sea.png");
        f.sim.answerNextOpenPanel({sea});
        s->allScreensRow()->fileButton()->click();
        f.sim.runPending();
        ASSERT_EQ(f.sim.shownOpenPanels().size(), 1);
        EXPECT_EQ(f.sim.shownOpenPanels()[0].kind, OpenPanelConfig::Kind::Images);
        EXPECT_FALSE(f.sim.shownOpenPanels()[0].multipleSelection);
        EXPECT_EQ(f.sim.shownOpenPanels()[0].title, "Choose a Wallpaper for Focus Dim");
        EXPECT_EQ(f.allScreensPicture(), sea);
        EXPECT_EQ(s->allScreensRow()->captionLabel()->fullText(), "Sea");
    }
    {  // rotating: every image chosen joins the list
        SectionFixture f;
        f.settings.setWallpaperRotationHours(1);
        auto s = f.section();
        const QStringList chosen{f.picture("A.png"), f.picture("B.png")};
        f.sim.answerNextOpenPanel(chosen);
        s->allScreensRow()->fileButton()->click();
        f.sim.runPending();
        EXPECT_TRUE(f.sim.shownOpenPanels()[0].multipleSelection);
        EXPECT_EQ(f.sim.shownOpenPanels()[0].title, "Add Wallpapers to Change Between");
        EXPECT_EQ(f.rotator.urls().size(), 2);
        EXPECT_TRUE(s->changeNowButton()->isEnabled());
    }
    for (const qint64 hours : {0, 1}) {  // cancelled: nothing written
        SectionFixture f;
        f.settings.setWallpaperRotationHours(hours);
        auto s = f.section();
        const QVariantMap before = f.sim.userDefaults().dictionaryRepresentation();
        s->allScreensRow()->fileButton()->click();
        f.sim.runPending();
        EXPECT_EQ(f.sim.userDefaults().dictionaryRepresentation(), before);
        EXPECT_TRUE(f.rotator.urls().isEmpty());
    }
}
