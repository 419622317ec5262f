#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>
#include <memory>

#include "XEnv.h"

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
        waitFor([&] { return !openMenu().has_value(); }, kWait);
        // Away first: "--sync" waits for the pointer to move, forever when it is already there.
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("400")});
        run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(icon.x + icon.width / 2),
             QString::number(icon.y + icon.height / 2), QStringLiteral("click"), QStringLiteral("1")});
    }

    void keys(const QStringList& names)
    {
        for (const QString& key : names) {
            run(QStringLiteral("xdotool"), {QStringLiteral("key"), key});
            QThread::msleep(80);
        }
    }

    // Opens the menu from the icon and picks an item by keyboard.
    void choose(const QStringList& keyNames)
    {
        std::optional<WindowInfo> icon = trayIcon();
        ASSERT_TRUE(icon.has_value());
        clickIcon(*icon);
        ASSERT_TRUE(waitFor([&] { return openMenu().has_value(); }, kWait)) << "the menu did not open";
        QThread::msleep(300);  // until it has the keyboard
        keys(keyNames);
    }

    QString program;
    QTemporaryDir home;
    Probe probe;
    std::unique_ptr<Client> trayer;
    std::unique_ptr<ProgramRun> app;
};

TEST_F(TrayDesktop, IconDocksAndTheMenuActs)
{
    startTrayHost();
    startProgram();
    ASSERT_TRUE(waitFor([&] { return trayIcon().has_value(); }, 15000))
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
    EXPECT_TRUE(waitFor([&] { return inkedPixels() > 20; }, kWait)) << "the icon shows nothing";

    // A click opens the menu.
    clickIcon(icon);
    ASSERT_TRUE(waitFor([&] { return openMenu().has_value(); }, kWait)) << "the menu did not open";
    screenshot(QStringLiteral("menu.png"));
    keys({QStringLiteral("Escape")});
    ASSERT_TRUE(waitFor([&] { return !openMenu().has_value(); }, kWait));

    // "Settings" (About, then Settings: the update check is off without a feed).
    choose({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
    ASSERT_TRUE(waitFor(
        [&] {
            for (const WindowInfo& w : windowsOfClass(QStringLiteral("tidewicket")))
                if (w.viewable && !w.overrideRedirect && w.width >= 300 && w.height >= 200)
                    return true;
            return false;
        },
        kWait))
        << "no settings window";
    screenshot(QStringLiteral("settings.png"));

    // "Launch at Login", the third item from the bottom, writes the autostart entry.
    const QString entry = home.filePath(QStringLiteral("config/autostart/org.tidewicket.Tidewicket.desktop"));
    EXPECT_FALSE(QFile::exists(entry));
    choose({QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Return")});
    ASSERT_TRUE(waitFor([&] { return QFile::exists(entry); }, kWait)) << "no autostart entry";
    QFile f(entry);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains(program));

    // "Quit Tidewicket", the last item, ends the program.
    choose({QStringLiteral("Up"), QStringLiteral("Return")});
    EXPECT_TRUE(app->process().waitForFinished(10000)) << "still running";
    EXPECT_EQ(app->process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app->process().exitCode(), 0) << app->output().toStdString();
}

}  // namespace
