// What the overlays show: the wallpaper chosen per display or for all, darkened, or black.

#include <QDir>
#include <QFile>

#include "FocusDimFixture.h"
#include "focusdim/OverlayBackgroundView.h"
#include "platform/common/Bookmarks.h"

namespace tw::test {
namespace {

class FocusDimAppearance : public FocusDimDesk {
protected:
    // A picture file of that size and colour.
    QString picture(const QString& name, QSize size = {400, 300}, QColor colour = Qt::red)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = sim.root() + QLatin1Char('/') + name + QStringLiteral(".png");
        EXPECT_TRUE(image.save(path));
        return path;
    }
    OverlayBackgroundView* view(quint32 display)
    {
        return qobject_cast<OverlayBackgroundView*>(dimmer().windowsByScreen().at(display)->content());
    }
    QString keyOf(quint64 screenId)
    {
        for (const Screen& s : sim.screens().screens())
            if (s.id == screenId)
                return *settings().screenKey(s);
        return {};
    }
};

TEST_F(FocusDimAppearance, PerDisplayPictureFallsBackToTheAllDisplaysOneThenToBlack)
{
    const QString all = picture(QStringLiteral("all"), {400, 300}, Qt::blue);
    const QString mine = picture(QStringLiteral("mine"), {400, 300}, Qt::green);
    settings().setFocusBackgroundImage(all, std::nullopt, false);
    settings().setFocusBackgroundImage(mine, keyOf(right), false);
    app(QStringLiteral("Editor"), {100, 100, 500, 400});
    ASSERT_EQ(dimmer().windowsByScreen().size(), 2u);
    ASSERT_TRUE(view(1)->image() && view(2)->image());
    EXPECT_EQ(view(1)->image()->pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(view(2)->image()->pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(view(1)->topInset(), 24);
    EXPECT_EQ(view(1)->darkening(), 0.1);
    EXPECT_EQ(settings().perScreenImageURL(keyOf(right)), mine);

    // A removed file falls back; the decoded cache still holds the old image under its key.
    QFile::remove(mine);
    settings().decodedWallpapers.clear();
    dimmer().applyAppearance();
    EXPECT_EQ(view(2)->image()->pixelColor(0, 0), QColor(Qt::blue));
    QFile::remove(all);
    settings().decodedWallpapers.clear();
    dimmer().applyAppearance();
    EXPECT_FALSE(view(2)->image()) << "no default wallpaper installed: black";

    // Black reads no file at all.
    const QString again = picture(QStringLiteral("again"));
    settings().setFocusBackgroundImage(again, std::nullopt, false);
    settings().setFocusDimBlackBackground(true);
    settings().decodedWallpapers.clear();
    dimmer().applyAppearance();
    EXPECT_FALSE(view(1)->image());
    EXPECT_TRUE(settings().decodedWallpapers.isEmpty());
}

TEST_F(FocusDimAppearance, DecodedPicturesAreSizedForTheDisplayAndCachedSixAtMost)
{
    const QString big = picture(QStringLiteral("big"), {4000, 2000});
    const QString small = picture(QStringLiteral("small"), {200, 100});
    // 1000 x 800 at scale 2 needs 2000 x 1600: the longest side becomes 3200.
    auto image = settings().decodedWallpaper(big, 2000, 1600);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(3200, 1600));
    EXPECT_TRUE(settings().decodedWallpapers.contains(QStringLiteral("2000x1600|") + big));
    EXPECT_EQ(settings().decodedWallpaper(small, 2000.9, 1600.2)->size(), QSize(200, 100)) << "never beyond the source";
    EXPECT_TRUE(settings().decodedWallpapers.contains(QStringLiteral("2000x1600|") + small));

    for (int w = 1; w <= 4; ++w)
        settings().decodedWallpaper(small, w * 10, 10);
    EXPECT_EQ(settings().decodedWallpapers.size(), 6);
    settings().decodedWallpaper(small, 99, 10);
    EXPECT_EQ(settings().decodedWallpapers.size(), 1) << "a seventh empties the cache first";

    // Unreadable input gives no image.
    QFile junk(sim.root() + QStringLiteral("/junk.png"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
    junk.close();
    EXPECT_FALSE(settings().decodedWallpaper(junk.fileName(), 100, 100));
    EXPECT_FALSE(settings().decodedWallpaper(sim.root() + QStringLiteral("/missing.png"), 100, 100));
    EXPECT_FALSE(settings().decodedWallpaper(big, 0, 0)) << "under one pixel";
}

TEST_F(FocusDimAppearance, HistoryKeepsTenNewestFirstWithoutDuplicates)
{
    QStringList paths;
    for (int i = 0; i < 12; ++i)
        paths.append(picture(QStringLiteral("p%1").arg(i), {10, 10}));
    for (int i = 0; i < 11; ++i)
        settings().setFocusBackgroundImage(paths[i], std::nullopt, true);
    const auto historyPaths = [&] {
        QStringList out;
        for (const QByteArray& b : settings().wallpaperHistoryBookmarks())
            out.append(Bookmarks::resolve(b) ? Bookmarks::resolve(b)->path : QStringLiteral("?"));
        return out;
    };
    QStringList expected;
    for (int i = 10; i >= 1; --i)
        expected.append(paths[i]);
    EXPECT_EQ(historyPaths(), expected);

    settings().setFocusBackgroundImage(paths[5], std::nullopt, true);
    EXPECT_EQ(historyPaths().first(), paths[5]);
    EXPECT_EQ(historyPaths().size(), 10);
    EXPECT_EQ(historyPaths().count(paths[5]), 1);

    // Entries that no longer resolve drop out at the next addition.
    QFile::remove(paths[9]);
    settings().addToWallpaperHistory(paths[11]);
    EXPECT_FALSE(historyPaths().contains(paths[9]));
    EXPECT_EQ(historyPaths().first(), paths[11]);

    // A picture that cannot be bookmarked changes nothing; no path clears; the flag off keeps the history.
    const auto before = settings().focusDimBackgroundImageBookmark();
    settings().setFocusBackgroundImage(sim.root() + QStringLiteral("/gone.png"), std::nullopt, true);
    EXPECT_EQ(settings().focusDimBackgroundImageBookmark(), before);
    settings().setFocusBackgroundImage(paths[0], QStringLiteral("KEY"), false);
    EXPECT_EQ(historyPaths().first(), paths[11]);
    settings().setFocusBackgroundImage(std::nullopt, QStringLiteral("KEY"), true);
    EXPECT_FALSE(settings().focusDimPerScreenImageBookmarks().contains(QStringLiteral("KEY")));

    EXPECT_EQ(settings().setWallpaperRotation({paths[1], sim.root() + QStringLiteral("/gone.png"), paths[2]}),
              (QStringList{paths[1], paths[2]}));
    EXPECT_EQ(settings().wallpaperRotationBookmarks().size(), 2);
}

TEST_F(FocusDimAppearance, TheViewRepaintsOnlyOnChangeAndDrawsClampedDarkening)
{
    OverlayBackgroundView v;
    v.resize(200, 100);
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    v.update(image, 0.5, 20);
    EXPECT_EQ(v.updateCount(), 1);
    v.update(image, 0.5, 20);
    EXPECT_EQ(v.updateCount(), 1) << "nothing changed";
    v.update(image, 0.25, 20);
    EXPECT_EQ(v.updateCount(), 2);
    EXPECT_EQ(v.grab().toImage().pixelColor(100, 50), QColor(191, 191, 191));

    for (auto [darkening, drawn] : {std::pair{-1.0, 0.0}, {2.0, 1.0}, {std::nan(""), 0.0}, {0.3, 0.3}})
        EXPECT_EQ(OverlayBackgroundView::drawnAlpha(darkening), drawn) << darkening;
    v.update(std::nullopt, 0.1, 0);
    EXPECT_EQ(v.grab().toImage().pixelColor(100, 50), QColor(Qt::black));
}

}  // namespace
}  // namespace tw::test
