#include <gtest/gtest.h>

#include <QProcess>
#include <QTimeZone>

#include "WallpaperTestSupport.h"
#include "app/SettingsStore.h"
#include "focusdim/wallpapers/WallpaperRotator.h"
#include "platform/common/Bookmarks.h"
#include "platform/sim/SimPlatform.h"

using namespace tw;
using namespace tw::test;

namespace {

struct RotationFixture {
    sim::SimPlatform sim;
    SettingsStore& settings = SettingsStore::shared(sim);
    WallpaperRotator& rotator = WallpaperRotator::shared(sim);
    QString a = picture("a.png"), b = picture("b.png"), c = picture("c.png");

    QString picture(const char* name)
    {
        const QString path = sim.root() + QStringLiteral("/pictures/") + QString::fromLatin1(name);
        writeFile(path, pngBytes());
        return path;
    }
    std::optional<QString> background() const
    {
        const auto bookmark = settings.focusDimBackgroundImageBookmark();
        if (!bookmark)
            return std::nullopt;
        const auto r = Bookmarks::resolve(*bookmark);
        return r ? std::optional(r->path) : std::nullopt;
    }
    void setBackground(const QString& path) { settings.setFocusDimBackgroundImageBookmark(Bookmarks::create(path)); }
    std::optional<QVariant> lastChange() { return sim.userDefaults().object(WallpaperRotator::lastChangeKey); }
};

}  // namespace

TEST(WallpaperRotator, ChangesAfterTheFullIntervalOnTheTimer)
{
    RotationFixture f;
    f.settings.setWallpaperRotationHours(3);
    f.setBackground(f.a);
    f.rotator.setURLs({f.a, f.b});
    EXPECT_EQ(f.background(), f.a);  // already in the list: kept
    f.sim.userDefaults().set(WallpaperRotator::lastChangeKey, f.sim.dispatch().now());
    const QDateTime set = f.sim.dispatch().now();

    f.rotator.start();
    EXPECT_EQ(f.background(), f.a);
    f.sim.advance(2 * 3600 + 59 * 60);
    EXPECT_EQ(f.background(), f.a);
    f.sim.advance(60);  // the check at 3 h
    EXPECT_EQ(f.background(), f.b);
    EXPECT_EQ(f.lastChange()->toDateTime(), set.addSecs(3 * 3600));
}

TEST(WallpaperRotator, MissingMalformedOrFutureLastChangeIsDue)
{
    for (const std::optional<QVariant>& stored :
         {std::optional<QVariant>(), std::optional<QVariant>(QVariant("yesterday")),
          std::optional<QVariant>(QVariant(QDateTime(QDate(2030, 1, 1), QTime(0, 0), QTimeZone::utc())))}) {
        RotationFixture f;
        f.settings.setWallpaperRotationHours(1);
        f.setBackground(f.a);
        f.rotator.setURLs({f.a, f.b});
        if (stored)
            f.sim.userDefaults().set(WallpaperRotator::lastChangeKey, *stored);
        else
            f.sim.userDefaults().remove(WallpaperRotator::lastChangeKey);
        f.rotator.start();
        EXPECT_EQ(f.background(), f.b);
        EXPECT_EQ(f.lastChange()->toDateTime(), f.sim.dispatch().now());
    }
}

TEST(WallpaperRotator, AdvancePicksAnotherExistingPicture)
{
    RotationFixture f;
    const QString link = f.sim.root() + QStringLiteral("/pictures/link-to-a.png");
    ASSERT_TRUE(QFile::link(f.a, link));
    f.setBackground(f.a);
    f.rotator.setURLs({f.a, link, f.b});  // interval 0: nothing changes here
    EXPECT_EQ(f.background(), f.a);
    EXPECT_FALSE(f.rotator.isActive());
    for (int i = 0; i < 10; ++i) {
        f.setBackground(f.a);
        f.rotator.advance();  // with rotation off too
        EXPECT_EQ(f.background(), f.b);
    }
    f.setBackground(f.a);
    QFile::remove(f.b);
    f.rotator.advance();
    EXPECT_EQ(f.background(), f.a);
}

TEST(WallpaperRotator, ListEditsStoreBookmarksAndReplaceABackgroundOutsideTheList)
{
    RotationFixture f;
    const QString link = f.sim.root() + QStringLiteral("/pictures/link-to-a.png");
    ASSERT_TRUE(QFile::link(f.a, link));
    const QString gone = f.sim.root() + QStringLiteral("/pictures/gone.png");
    f.rotator.setURLs({f.a, gone, link});
    EXPECT_EQ(f.rotator.urls(), (QStringList{f.a, link}));  // what cannot be bookmarked is dropped
    EXPECT_EQ(f.settings.wallpaperRotationBookmarks().size(), 2);
    EXPECT_EQ(f.rotator.paths(), QSet<QString>{f.a});

    f.rotator.add({f.a, f.b});
    EXPECT_EQ(f.rotator.urls(), (QStringList{f.a, link, f.b}));
    f.rotator.toggle(link);  // removes every entry that is the same picture
    EXPECT_EQ(f.rotator.urls(), QStringList{f.b});
    EXPECT_EQ(f.background(), std::nullopt);  // interval 0: untouched

    f.settings.setWallpaperRotationHours(1);
    f.setBackground(f.c);
    f.rotator.toggle(f.a);
    EXPECT_EQ(f.rotator.urls(), (QStringList{f.b, f.a}));
    EXPECT_TRUE(f.background() == f.a || f.background() == f.b);

    // Restarting reads the stored list back.
    WallpaperRotator fresh(f.sim);
    fresh.start();
    EXPECT_EQ(fresh.urls(), (QStringList{f.b, f.a}));
}

TEST(WallpaperRotator, ChoosingAnIntervalSeedsTheList)
{
    {
        RotationFixture f;
        f.setBackground(f.c);
        f.settings.setWallpaperRotationHours(1);
        f.rotator.rotationHoursChanged();
        EXPECT_EQ(f.rotator.urls(), QStringList{f.c});
        EXPECT_FALSE(f.rotator.isActive());
        EXPECT_EQ(f.lastChange()->toDateTime(), f.sim.dispatch().now());
    }
    {
        RotationFixture f;  // no background chosen: the default wallpaper
        const QString system = f.sim.systemFolders().desktopPictures[0] + QStringLiteral("/Big Sur Horizon.png");
        writeFile(system, pngBytes());
        f.settings.setWallpaperRotationHours(1);
        f.rotator.rotationHoursChanged();
        EXPECT_EQ(f.rotator.urls(), QStringList{system});
        EXPECT_EQ(f.background(), system);
    }
    {
        RotationFixture f;
        f.settings.setWallpaperRotationHours(0);
        f.rotator.rotationHoursChanged();
        EXPECT_TRUE(f.rotator.urls().isEmpty());
        EXPECT_FALSE(f.lastChange());
    }
}

TEST(WallpaperRotator, APictureThatCannotBeBookmarkedKeepsTheCurrentOne)
{
    RotationFixture f;
    f.setBackground(f.a);
    f.rotator.apply(f.sim.root() + QStringLiteral("/pictures/missing.png"));
    EXPECT_EQ(f.background(), f.a);
}

// The clock reads 13:07:03.456; the file holds 13:07:03, which every property-list reader takes.
TEST(WallpaperRotator, TheLastChangeIsStoredInWholeSeconds)
{
    RotationFixture f;
    f.sim.setNow(QDateTime(QDate(2027, 1, 4), QTime(13, 7, 3, 456), QTimeZone::utc()));
    f.setBackground(f.a);
    f.settings.setWallpaperRotationHours(1);
    f.rotator.rotationHoursChanged();
    const QDateTime whole(QDate(2027, 1, 4), QTime(13, 7, 3), QTimeZone::utc());
    EXPECT_EQ(f.lastChange()->toDateTime(), whole);
    f.rotator.apply(f.b);
    EXPECT_EQ(f.lastChange()->toDateTime(), whole);
    ASSERT_TRUE(f.sim.userDefaults().flush());

    const char* script =
        "import plistlib, sys\n"
        "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
        "print(d[sys.argv[2]].isoformat())\n";
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"), QString::fromLatin1(script),
              f.sim.root() + QStringLiteral("/config/tidewicket/org.tidewicket.Tidewicket.plist"),
              WallpaperRotator::lastChangeKey});
    ASSERT_TRUE(py.waitForFinished(30000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().constData();
    EXPECT_EQ(py.readAllStandardOutput().trimmed(), "2027-01-04T13:07:03");
}
