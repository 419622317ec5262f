#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStyleHints>
#include <QTemporaryDir>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

#include "FifoSupport.h"
#include "InputGrabs.h"
#include "TestSupport.h"
#include "XEnv.h"
#include "platform/common/Bookmarks.h"
#include "platform/common/PropertyList.h"

// The program's tray extra on a real X server: docking, its menu, and its actions.
namespace {

using namespace tw::x11test;

// Each step runs xwininfo and xdotool: allow it some time.
constexpr int kWait = 10000;

struct WindowInfo {
    QString id;
    int x = 0, y = 0, width = 0, height = 0;
    bool viewable = false;
    bool overrideRedirect = false;  // popups: menus
};

class TrayDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GE(processDisplay().number, 0) << "no X server";
        program = programPath();
        if (program.isEmpty())
            GTEST_SKIP() << "the tidewicket program is not built";
        for (const char* tool : {"trayer", "xdotool", "xwininfo", "import"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        ASSERT_TRUE(home.isValid());
        app = std::make_unique<ProgramRun>(home.path());
    }

    void TearDown() override
    {
        // What the program said tells why a step failed: a sanitizer's report, a crash, an error.
        if (HasFailure() && app)
            std::cerr << "the program's output:\n" << app->output().toStdString() << std::endl;
        app.reset();
        trayer.reset();
    }

    void startTrayHost()
    {
        trayer = std::make_unique<Client>(
            QStringLiteral("trayer"),
            QStringList{QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                        QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                        QStringLiteral("--height"), QStringLiteral("28"), QStringLiteral("--SetDockType"),
                        QStringLiteral("true"), QStringLiteral("--transparent"), QStringLiteral("false")});
        ASSERT_TRUE(trayer->running());
        ASSERT_TRUE(waitFor([&] { return trayHostOwnsSelection(); }, kWait))
            << "trayer did not take the tray selection";
    }

    // Whether a tray host holds the system-tray selection of screen 0.
    bool trayHostOwnsSelection()
    {
        xcb_connection_t* c = probe.c();
        auto* owner =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, probe.atom("_NET_SYSTEM_TRAY_S0")), nullptr);
        const bool owned = owner && owner->owner != XCB_NONE;
        std::free(owner);
        return owned;
    }

    void startProgram() { ASSERT_TRUE(app->start()); }

    bool programRunning() { return app->process().state() != QProcess::NotRunning; }

    // Waits for what the program does; a program that has ended (a crash, a sanitizer's report)
    // does nothing more, so the wait ends at once.
    bool waitForProgram(const std::function<bool()>& condition, int timeoutMs = kWait)
    {
        return waitFor([&] { return condition() || !programRunning(); }, timeoutMs) && condition();
    }

    QString run(const QString& tool, const QStringList& arguments) { return toolOutput(tool, arguments); }

    WindowInfo info(const QString& id)
    {
        const QString out = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
        auto number = [&](const char* label) {
            const QRegularExpression re(QString::fromLatin1(label) + QStringLiteral(":\\s*(-?\\d+)"));
            return re.match(out).captured(1).toInt();
        };
        WindowInfo w;
        w.id = id;
        w.x = number("Absolute upper-left X");
        w.y = number("Absolute upper-left Y");
        w.width = number("Width");
        w.height = number("Height");
        w.viewable = out.contains(QStringLiteral("IsViewable"));
        w.overrideRedirect = out.contains(QStringLiteral("Override Redirect State: yes"));
        return w;
    }

    QList<WindowInfo> windowsOfClass(const QString& windowClass)
    {
        QList<WindowInfo> out;
        const QStringList ids =
            run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--class"), windowClass})
                .split('\n', Qt::SkipEmptyParts);
        for (const QString& id : ids)
            out << info(id.trimmed());
        return out;
    }

    // The program's docked icon: a small viewable window of ours inside the tray host's strip.
    std::optional<WindowInfo> trayIcon()
    {
        for (const WindowInfo& w : windowsOfClass(QStringLiteral("tidewicket")))
            if (w.viewable && w.width <= 64 && w.height <= 64 && w.width >= 8 && w.y < 40)
                return w;
        return std::nullopt;
    }

    // A popup of ours larger than the icon: the menu.
    std::optional<WindowInfo> openMenu()
    {
        for (const WindowInfo& w : windowsOfClass(QStringLiteral("tidewicket")))
            // The focus overlays are override-redirect windows too, as large as their monitors.
            if (w.viewable && w.overrideRedirect && w.width > 100 && w.width < 1000 && w.height > 200)
                return w;
        return std::nullopt;
    }

    QImage screenshot(const QString& name)
    {
        const QString path = home.filePath(name);
        run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
        // Kept for a person to look at when a run fails.
        if (const QString keep = qEnvironmentVariable("TW_X11_SCREENSHOTS"); !keep.isEmpty())
            QFile::copy(path, QDir(keep).filePath(name));
        return QImage(path);
    }

    void clickIcon(const WindowInfo& icon)
    {
        // A menu that is still closing would take the click.
        ASSERT_TRUE(waitFor([&] { return !openMenu().has_value() && grabs.nobodyGrabs(); }, kWait))
            << "the last menu did not let go of the pointer and the keyboard";
        // A second press within the double-click interval would be a double click, which the icon
        // does not answer with the menu.
        if (lastClick.isValid()) {
            const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
            waitFor([&] { return lastClick.elapsed() > interval + 50; }, interval + 1000);
        }
        grabs.watchFocus();
        // Away first: "--sync" waits for the pointer to move, forever when it is already there.
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("400")});
        run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(icon.x + icon.width / 2),
             QString::number(icon.y + icon.height / 2), QStringLiteral("click"), QStringLiteral("1")});
        lastClick.start();
    }

    // Clicks the icon; the menu is open once it is viewable and has taken the keyboard.
    void openMenuFrom(const WindowInfo& icon)
    {
        clickIcon(icon);
        ASSERT_TRUE(waitForProgram([&] { return openMenu().has_value(); })) << "the menu did not open";
        ASSERT_TRUE(waitForProgram([&] { return grabs.keyboardTaken(); })) << "the menu did not take the keyboard";
        menu = openMenu();
        ASSERT_TRUE(menu.has_value()) << "the menu closed again";
    }

    // What the server shows of a window.
    QByteArray pixels(const WindowInfo& w)
    {
        xcb_connection_t* c = probe.c();
        auto* image = xcb_get_image_reply(c,
                                          xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_window_t(w.id.toUInt()), 0, 0,
                                                        uint16_t(w.width), uint16_t(w.height), ~0u),
                                          nullptr);
        QByteArray out;
        if (image)
            out =
                QByteArray(reinterpret_cast<const char*>(xcb_get_image_data(image)), xcb_get_image_data_length(image));
        std::free(image);
        return out;
    }

    // Keys for the open menu. Each arrow has been handled once the highlight it moves shows; the
    // last key may close the menu, and the caller waits for what it does.
    void keys(const QStringList& names)
    {
        ASSERT_TRUE(menu.has_value());
        for (const QString& key : names) {
            const bool moves = key == QLatin1String("Up") || key == QLatin1String("Down");
            const QByteArray before = moves ? pixels(*menu) : QByteArray();
            run(QStringLiteral("xdotool"), {QStringLiteral("key"), key});
            // An image that cannot be read (the menu has gone) is no move.
            if (moves) {
                ASSERT_TRUE(waitForProgram([&] {
                    const QByteArray now = pixels(*menu);
                    return !now.isEmpty() && now != before;
                })) << key.toStdString()
                    << " did not move the highlight";
            }
        }
    }

    // Opens the menu from the icon and picks an item by keyboard.
    void choose(const QStringList& keyNames)
    {
        std::optional<WindowInfo> icon = trayIcon();
        ASSERT_TRUE(icon.has_value());
        openMenuFrom(*icon);
        keys(keyNames);
    }

    QString program;
    QTemporaryDir home;
    Probe probe;
    std::unique_ptr<Client> trayer;
    std::unique_ptr<ProgramRun> app;
    InputGrabs grabs;
    QElapsedTimer lastClick;
    std::optional<WindowInfo> menu;  // the one open now
};

TEST_F(TrayDesktop, IconDocksAndTheMenuActs)
{
    startTrayHost();
    startProgram();
    ASSERT_TRUE(waitForProgram([&] { return trayIcon().has_value(); }, 15000))
        << "no icon docked: " << app->output().toStdString();
    const WindowInfo icon = *trayIcon();

    // The icon is drawn: its pixels are not all the tray's background.
    auto inkedPixels = [&] {
        const QImage shot = screenshot(QStringLiteral("docked.png"));
        if (shot.isNull())
            return 0;
        const QImage pixels = shot.copy(icon.x, icon.y, icon.width, icon.height);
        const QRgb background = pixels.pixel(0, 0);
        int inked = 0;
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = 0; x < pixels.width(); ++x)
                inked += qGray(pixels.pixel(x, y)) != qGray(background) ? 1 : 0;
        return inked;
    };
    EXPECT_TRUE(waitForProgram([&] { return inkedPixels() > 20; })) << "the icon shows nothing";

    // A click opens the menu.
    openMenuFrom(icon);
    screenshot(QStringLiteral("menu.png"));
    keys({QStringLiteral("Escape")});
    ASSERT_TRUE(waitForProgram([&] { return !openMenu().has_value(); }));

    // "Settings" (About, then Settings: the update check is off without a feed).
    choose({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
    std::optional<WindowInfo> settings;
    ASSERT_TRUE(waitForProgram([&] {
        for (const WindowInfo& w : windowsOfClass(QStringLiteral("tidewicket")))
            if (w.viewable && !w.overrideRedirect && w.width >= 300 && w.height >= 200)
                settings = w;
        return settings.has_value();
    })) << "no settings window";
    // The window manager activates it on its own time: a menu opened before that may lose the
    // keyboard to it.
    const auto settingsWindow = xcb_window_t(settings->id.toUInt());
    EXPECT_TRUE(waitForProgram([&] { return probe.activeWindow() == settingsWindow; }))
        << "the settings window was not activated";
    screenshot(QStringLiteral("settings.png"));

    // "Launch at Login", the third item from the bottom, writes the autostart entry.
    const QString entry = home.filePath(QStringLiteral("config/autostart/org.tidewicket.Tidewicket.desktop"));
    EXPECT_FALSE(QFile::exists(entry));
    choose({QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Return")});
    ASSERT_TRUE(waitForProgram([&] { return QFile::exists(entry); })) << "no autostart entry";
    QFile f(entry);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains(program));

    // "Quit Tidewicket", the last item, ends the program: its exit is waited for like every other
    // step, as a slow run (ThreadSanitizer) takes longer to save and stop.
    choose({QStringLiteral("Up"), QStringLiteral("Return")});
    EXPECT_TRUE(waitFor([&] { return !programRunning(); }, kWait)) << "still running";
    EXPECT_EQ(app->process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app->process().exitCode(), 0) << app->output().toStdString();
}

// A FIFO as the Focus Dim picture and in the wallpaper history: the program starts and answers
// (its icon docks, its menu opens), and "Quit Tidewicket" ends it.
TEST_F(TrayDesktop, AFifoAsThePictureHoldsNeitherTheStartNorTheQuit)
{
    const QString fifo = home.filePath(QStringLiteral("Pictures/Fifo.heic"));
    tw::test::makeFifo(fifo);
    const auto bookmark = tw::Bookmarks::create(fifo);
    ASSERT_TRUE(bookmark);
    tw::test::writeFile(home.filePath(QStringLiteral("config/tidewicket/org.tidewicket.Tidewicket.plist")),
                        tw::PropertyList::toXml({{"tidewicket.settings.focus.image.bookmark", *bookmark},
                                                 {"tidewicket.settings.wallpaper.history", QVariantList{*bookmark}}}));
    startTrayHost();
    startProgram();
    ASSERT_TRUE(waitFor([&] { return trayIcon().has_value(); }, 15000))
        << "no icon docked: " << app->output().toStdString();
    choose({QStringLiteral("Up"), QStringLiteral("Return")});
    EXPECT_TRUE(app->process().waitForFinished(10000)) << "still running";
    EXPECT_EQ(app->process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app->process().exitCode(), 0) << app->output().toStdString();
}

}  // namespace
