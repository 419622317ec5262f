#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <atomic>

#include "TestSupport.h"
#include "X11Fixture.h"
#include "platform/common/Logging.h"
#include "platform/x11/Coordinates.h"
#include "platform/x11/X11Screens.h"

namespace tw::x11test {
namespace {

using DesktopTest = X11Test;

TEST_F(DesktopTest, MoveResizeWritesLandWhereAsked)
{
    auto w = helper(QStringLiteral("window"), QStringLiteral("moved"));
    ASSERT_NE(w.window, XCB_NONE);
    auto& ax = platform_->accessibility();
    const AXElement e{w.pid, w.window};
    ASSERT_EQ(ax.setAttribute(e, QLatin1String(AX::Position), Point{300, 200}), AXError::Success);
    ASSERT_EQ(ax.setAttribute(e, QLatin1String(AX::Size), Size{640, 480}), AXError::Success);
    const QRect want(300, 200, 640, 480);
    EXPECT_TRUE(waitFor([&] { return probe_.geometry(*probe_.topLevelOf(w.window)) == want; }))
        << "frame is at " << probe_.geometry(*probe_.topLevelOf(w.window))->x() << ","
        << probe_.geometry(*probe_.topLevelOf(w.window))->y();
    EXPECT_TRUE(waitFor([&] {
        return ax.copyAttribute(e, QLatin1String(AX::Position)).as<Point>() == Point{300, 200} &&
               ax.copyAttribute(e, QLatin1String(AX::Size)).as<Size>() == Size{640, 480};
    })) << "accessibility reads back the same outer frame";
    // The client area is the frame minus the decorations.
    EXPECT_LT(probe_.geometry(w.window)->height(), 480);
    // Gone windows answer the element error, not an X error.
    w.client->process().kill();
    ASSERT_TRUE(waitFor([&] { return !probe_.exists(w.window); }));
    // Qt's reader thread may hand the destruction over a little after a round trip (later still
    // under ThreadSanitizer): wait for it rather than for one settle.
    EXPECT_TRUE(
        waitFor([&] { return ax.copyAttribute(e, QLatin1String(AX::Size)).error == AXError::InvalidUIElement; }));
    EXPECT_EQ(ax.setAttribute(e, QLatin1String(AX::Position), Point{10, 10}), AXError::InvalidUIElement);
}

TEST_F(DesktopTest, TwoMonitorsGiveTwoScreensWithFramesStrutsAndStableIdentity)
{
    ASSERT_EQ(runTool(QStringLiteral("xrandr"), {QStringLiteral("--setmonitor"), QStringLiteral("LEFT"),
                                                 QStringLiteral("1920/508x1080/286+0+0"), QStringLiteral("screen")}),
              0);
    ASSERT_EQ(runTool(QStringLiteral("xrandr"), {QStringLiteral("--setmonitor"), QStringLiteral("RIGHT"),
                                                 QStringLiteral("1920/508x1080/286+1920+0"), QStringLiteral("none")}),
              0);
    struct Cleanup {
        ~Cleanup()
        {
            runTool(QStringLiteral("xrandr"), {QStringLiteral("--delmonitor"), QStringLiteral("RIGHT")});
            runTool(QStringLiteral("xrandr"), {QStringLiteral("--delmonitor"), QStringLiteral("LEFT")});
        }
    } cleanup;
    // A dock 24 px tall along the top of the left monitor only.
    auto dock = startClient(
        QStringLiteral("trayer"),
        {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("left"),
         QStringLiteral("--widthtype"), QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("1920"),
         QStringLiteral("--height"), QStringLiteral("24"), QStringLiteral("--SetDockType"), QStringLiteral("true"),
         QStringLiteral("--SetPartialStrut"), QStringLiteral("true")},
        QString());
    auto& screens = platform_->screens();
    ASSERT_TRUE(waitFor([&] {
        const auto all = screens.screens();
        return all.size() == 2 && all[0].visibleFrame.height < 1080;
    })) << "screens: "
        << screens.screens().size();
    const auto all = screens.screens();
    EXPECT_EQ(all[0].localizedName, QStringLiteral("LEFT"));
    EXPECT_EQ(all[0].frame, (Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(all[1].frame, (Rect{1920, 0, 1920, 1080}));
    EXPECT_EQ(all[0].visibleFrame, (Rect{0, 0, 1920, 1056})) << "the dock's strut, in y-up coordinates";
    EXPECT_EQ(all[1].visibleFrame, all[1].frame) << "the strut spans the left monitor only";
    ASSERT_TRUE(all[0].displayNumber && all[1].displayNumber);
    EXPECT_EQ(*all[0].displayNumber, probe_.atom("LEFT"));
    EXPECT_EQ(*all[1].displayNumber, probe_.atom("RIGHT"));
    const auto uuidLeft = screens.displayUUID(*all[0].displayNumber);
    const auto uuidRight = screens.displayUUID(*all[1].displayNumber);
    ASSERT_TRUE(uuidLeft && uuidRight);
    EXPECT_NE(*uuidLeft, *uuidRight);
    EXPECT_EQ(*uuidLeft, uuidLeft->toUpper());
    EXPECT_EQ(uuidLeft->size(), 36);
    EXPECT_FALSE(screens.displayUUID(12345));
    // The same display after it went away and came back.
    QSignalSpy changed(&screens, &Screens::screenParametersChanged);
    ASSERT_EQ(runTool(QStringLiteral("xrandr"), {QStringLiteral("--delmonitor"), QStringLiteral("RIGHT")}), 0);
    ASSERT_TRUE(waitFor([&] { return screens.screens().size() == 1; }));
    EXPECT_TRUE(waitFor([&] { return changed.count() > 0; }));
    ASSERT_EQ(runTool(QStringLiteral("xrandr"), {QStringLiteral("--setmonitor"), QStringLiteral("RIGHT"),
                                                 QStringLiteral("1920/508x1080/286+1920+0"), QStringLiteral("none")}),
              0);
    ASSERT_TRUE(waitFor([&] { return screens.screens().size() == 2; }));
    EXPECT_EQ(screens.displayUUID(probe_.atom("RIGHT")), uuidRight);
    // The dock, as a top dock exactly as wide as its monitor, reads as the menu bar.
    const auto list = platform_->windowServer().windowList(WindowListOption::OnScreenOnly);
    ASSERT_TRUE(list);
    bool menuBar = false;
    for (const WindowDict& d : *list)
        if (d.ownerPID() == dock.pid)
            menuBar = d.layer() == 24 && d.string(WindowKey::OwnerName) == QStringLiteral("Window Server");
    EXPECT_TRUE(menuBar);
}

TEST_F(DesktopTest, SyntheticTypingReachesTheFrontmostApplication)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("typed.txt"));
    auto term =
        startClient(QStringLiteral("xterm"),
                    {QStringLiteral("-u8"), QStringLiteral("-title"), QStringLiteral("typing"), QStringLiteral("-e"),
                     QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("cat > '%1'").arg(out)},
                    QStringLiteral("typing"));
    ASSERT_NE(term.window, XCB_NONE);
    ASSERT_TRUE(activateAndWait(term.window));
    // A Ctrl still held from the hotkey must not reach the terminal (Ctrl+D would end cat).
    const uint8_t control = 37;
    probe_.fakeKey(control, true);
    // Digits from the keymap, a shifted letter, and characters the keymap lacks.
    const QString text = QStringLiteral("261218 Xλ€ßλΩ d\n");
    platform_->syntheticInput().postUnicodeString(text);
    EXPECT_TRUE(waitFor([&] {
        QFile f(out);
        return f.open(QIODevice::ReadOnly) && QString::fromUtf8(f.readAll()) == text;
    })) <<
        [&] {
            QFile f(out);
            f.open(QIODevice::ReadOnly);
            return f.readAll().toStdString();
        }();
    // The spare keys are unbound again later.
    auto keymapHas = [&](uint32_t keysym) {
        xcb_connection_t* c = probe_.c();
        const xcb_setup_t* setup = xcb_get_setup(c);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        bool found = false;
        if (auto* r = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(count)),
                                                     nullptr)) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
            for (int i = 0; i < xcb_get_keyboard_mapping_keysyms_length(r); ++i)
                found = found || syms[i] == keysym;
            std::free(r);
        }
        return found;
    };
    EXPECT_TRUE(waitFor([&] { return !keymapHas(0x010003bb /* λ */) && !keymapHas(0x20ac /* € */); }, 5000));
}

TEST_F(DesktopTest, LaunchingDesktopEntries)
{
    QTemporaryDir dir;
    auto write = [&](const QString& name, const QString& body) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(body.toUtf8());
        return f.fileName();
    };
    const QString marker = dir.filePath(QStringLiteral("ran"));
    const QString good =
        write(QStringLiteral("good.desktop"),
              QStringLiteral("[Desktop Entry]\nType=Application\nName=Clock\nExec=xclock -title launched-clock\n"));
    const QString missing =
        write(QStringLiteral("missing.desktop"),
              QStringLiteral("[Desktop Entry]\nType=Application\nName=Gone\nExec=/nonexistent/prog %1\n").arg(marker));
    const QString text = write(QStringLiteral("notes.txt"), QStringLiteral("touch %1\n").arg(marker));
    struct Outcome {
        std::atomic<bool> done{false};
        RunningAppPtr app;
        std::optional<OpenError> error;
    };
    auto open = [&](const QString& path) {
        auto result = std::make_shared<Outcome>();
        platform_->workspace().openApplication(path, true, [result](RunningAppPtr app, std::optional<OpenError> e) {
            result->app = app;
            result->error = e;
            result->done = true;
        });
        waitFor([&] { return result->done.load(); });
        return result;
    };
    auto ok = open(good);
    ASSERT_TRUE(ok->done);
    EXPECT_FALSE(ok->error);
    ASSERT_TRUE(ok->app);
    std::optional<xcb_window_t> clock;
    EXPECT_TRUE(waitFor([&] { return bool(clock = probe_.findClient(QStringLiteral("launched-clock"))); }));
    EXPECT_TRUE(waitFor([&] { return ok->app->isFinishedLaunching(); }));
    EXPECT_FALSE(ok->app->isTerminated());
    EXPECT_EQ(ok->app->bundleIdentifier(), QStringLiteral("good"));
    ::kill(pid_t(ok->app->processIdentifier()), SIGTERM);
    EXPECT_TRUE(waitFor([&] { return ok->app->isTerminated(); })) << "terminated by pid and start time";

    for (const QString& bad : {missing, text, dir.filePath(QStringLiteral("absent.desktop"))}) {
        auto r = open(bad);
        ASSERT_TRUE(r->done) << bad.toStdString();
        EXPECT_TRUE(r->error) << bad.toStdString();
        EXPECT_FALSE(r->app);
    }
    EXPECT_FALSE(QFile::exists(marker)) << "nothing ran";
}

// An Exec that quotes a program path holding spaces starts that program; the pre-check for a
// missing program reads the same first word the launch does.
TEST_F(DesktopTest, LaunchesAnEntryWhoseQuotedProgramPathHoldsSpaces)
{
    LogCapture log;
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("ran"));
    const QString script = dir.filePath(QStringLiteral("my prog/run.sh"));
    tw::test::writeFile(script, "#!/bin/sh\ntouch \"$1\"\nexec xclock -title spaced-clock\n");
    ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString entry = dir.filePath(QStringLiteral("spaced.desktop"));
    tw::test::writeFile(entry, QStringLiteral("[Desktop Entry]\nType=Application\nName=Spaced\nExec=\"%1\" %2\n")
                                   .arg(script, marker)
                                   .toUtf8());
    std::atomic<bool> done{false};
    std::optional<OpenError> error;
    RunningAppPtr app;
    platform_->workspace().openApplication(entry, true, [&](RunningAppPtr a, std::optional<OpenError> e) {
        app = a;
        error = e;
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    EXPECT_FALSE(error) << (error ? error->message.toStdString() : std::string()) << "\n"
                        << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(waitFor([&] { return QFile::exists(marker); }));
    EXPECT_TRUE(waitFor([&] { return bool(probe_.findClient(QStringLiteral("spaced-clock"))); }));
    if (app)
        ::kill(pid_t(app->processIdentifier()), SIGTERM);
}

TEST_F(DesktopTest, TrayDocksWhenAHostAppearsAndClicksOpenTheMenu)
{
    LogCapture log;
    auto& tray = x11_->x11Tray();
    bool ran = false;
    tray.setMenu({MenuItem::header(QStringLiteral("Tidewicket")), MenuItem::separator(),
                  MenuItem::button(QStringLiteral("Do It"), [&] { ran = true; })});
    EXPECT_FALSE(tray.isAvailable());
    QSignalSpy available(&tray, &Tray::availabilityChanged);
    auto host = startClient(QStringLiteral("trayer"),
                            {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                             QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                             QStringLiteral("--height"), QStringLiteral("24"), QStringLiteral("--SetDockType"),
                             QStringLiteral("true"), QStringLiteral("--SetPartialStrut"), QStringLiteral("true")},
                            QString());
    ASSERT_TRUE(host.client->running());
    ASSERT_TRUE(waitFor([&] { return available.count() > 0 && tray.isAvailable(); }));
    EXPECT_TRUE(log.contains(QStringLiteral("system tray host appeared")));
    ASSERT_TRUE(waitFor([&] { return !tray.icon()->geometry().isEmpty(); })) << "docked";
    // trayer lays itself out again once the icon docked: click where the icon settled.
    QRect last;
    int same = 0;
    ASSERT_TRUE(waitFor([&] {
        const QRect g = tray.icon()->geometry();
        same = (g == last && !g.isEmpty()) ? same + 1 : 0;
        last = g;
        return same >= 20;
    }));
    for (const char* button : {"1", "3"}) {
        bool opened = false;
        for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
            const QPoint c = tray.icon()->geometry().center();
            ASSERT_EQ(runTool(QStringLiteral("xdotool"),
                              {QStringLiteral("mousemove"), QString::number(c.x()), QString::number(c.y()),
                               QStringLiteral("click"), QString::fromLatin1(button)}),
                      0);
            opened = waitFor([&] { return tray.menu()->isVisible(); }, 2000);
        }
        EXPECT_TRUE(opened) << "button " << button;
        tray.menu()->hide();
        ASSERT_TRUE(waitFor([&] { return !tray.menu()->isVisible(); }));
    }
    // A click on the entry runs its action. Closing the menu handed the keyboard back, and Qt takes
    // that focus change in a moment later, closing any popup open by then (a slow run, under
    // ThreadSanitizer, sees it after the next popup opened): open the menu until it stays open.
    bool open = false;
    for (int attempt = 0; attempt < 3 && !open; ++attempt) {
        tray.menu()->popup(QPoint(100, 100));
        open = !waitFor([&] { return !tray.menu()->isVisible(); }, 500);
    }
    ASSERT_TRUE(open);
    QAction* doIt = nullptr;
    for (QAction* a : tray.menu()->actions())
        if (a->text() == QLatin1String("Do It"))
            doIt = a;
    ASSERT_TRUE(doIt);
    const QPoint at = tray.menu()->mapToGlobal(tray.menu()->actionGeometry(doIt).center());
    ASSERT_EQ(
        runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                            QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")}),
        0);
    EXPECT_TRUE(waitFor([&] { return ran; }));
}

TEST_F(DesktopTest, SettingsWindowIsOneWindowForTheProcess)
{
    int made = 0;
    platform_->tray().setSettingsWindowFactory([&] {
        ++made;
        auto* w = new QWidget;
        w->setWindowTitle(QStringLiteral("Settings"));
        w->resize(500, 400);
        return w;
    });
    EXPECT_TRUE(platform_->application().sendAction(QStringLiteral("showSettingsWindow:")));
    ASSERT_TRUE(waitFor([&] { return bool(probe_.findClient(QStringLiteral("Settings"))); }));
    QWidget* first = platform_->tray().settingsWindow();
    first->close();
    platform_->tray().openSettingsWindow();
    EXPECT_EQ(platform_->tray().settingsWindow(), first);
    EXPECT_EQ(made, 1);
    EXPECT_FALSE(platform_->application().sendAction(QStringLiteral("unknownAction:")));
}

TEST_F(DesktopTest, CompositorIsDetectedAndFollowed)
{
    auto& panels = platform_->panels();
    EXPECT_FALSE(panels.compositorPresent());
    QSignalSpy changed(&panels, &Panels::compositorChanged);
    auto cm = startClient(QStringLiteral("xcompmgr"), {}, QString());
    EXPECT_TRUE(waitFor([&] { return panels.compositorPresent(); }, 5000));
    EXPECT_GE(changed.count(), 1);
    cm.client->process().kill();
    EXPECT_TRUE(waitFor([&] { return !panels.compositorPresent(); }, 5000));
}

// The window manager tells root of every WM_STATE change of our windows (openbox's
// _KDE_WM_CHANGE_STATE); none of them becomes a Qt warning in the user's log.
TEST_F(DesktopTest, TheWindowManagersStateMessagesAboutOurWindowsAreNotLogged)
{
    QtMessageCapture capture;
    x11::X11Context& x = x11_->context();
    const xcb_atom_t changeState = x.atom("_KDE_WM_CHANGE_STATE");
    int seen = 0;
    const int listener = x.addListener([&](xcb_generic_event_t* ev) {
        if ((ev->response_type & 0x7F) == XCB_CLIENT_MESSAGE &&
            reinterpret_cast<xcb_client_message_event_t*>(ev)->type == changeState)
            ++seen;
        return false;
    });
    QWidget window;
    window.setWindowTitle(QStringLiteral("changing state"));
    window.resize(300, 200);
    window.show();
    const bool mapped = waitFor([&] { return seen >= 1; });
    window.showMinimized();
    const bool minimized = waitFor([&] { return seen >= 2; });
    window.showNormal();
    const bool restored = waitFor([&] { return seen >= 3; });
    settle();
    x.removeListener(listener);
    EXPECT_TRUE(mapped && minimized && restored) << "the window manager sent " << seen << " state messages";
    for (const QString& message : std::as_const(capture.messages))
        EXPECT_FALSE(message.contains(QLatin1String("Unhandled client message"))) << message.toStdString();
}

// The image importer starts in the user's pictures folder as XDG user dirs name it, and in the
// home folder when that folder does not exist, never in our working folder.
TEST_F(DesktopTest, AnImageOpenPanelStartsInThePicturesFolderElseHome)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("importing"));
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(waitFor([&] { return bool(probe_.findClient(QStringLiteral("importing"))); }));
    const QString pictures = home_.path() + QStringLiteral("/Bilder");
    ASSERT_TRUE(QDir().mkpath(pictures));
    ASSERT_TRUE(QDir().mkpath(home_.path() + QStringLiteral("/config")));
    for (const auto& [folder, expected] :
         {std::pair{pictures, pictures}, std::pair{home_.path() + QStringLiteral("/Gone"), QDir::homePath()}}) {
        QFile dirs(home_.path() + QStringLiteral("/config/user-dirs.dirs"));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly | QIODevice::Truncate));
        dirs.write(QStringLiteral("XDG_PICTURES_DIR=\"%1\"\n").arg(folder).toUtf8());
        dirs.close();
        OpenPanelConfig config;
        config.title = QStringLiteral("Choose a Wallpaper for Focus Dim");
        config.kind = OpenPanelConfig::Kind::Images;
        bool answered = false;
        platform_->dialogs().openPanel(config, &window, [&](const QStringList&) { answered = true; });
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(waitFor([&] {
            for (QFileDialog* shown : window.findChildren<QFileDialog*>())
                if (shown->isVisible())
                    dialog = shown;
            return dialog != nullptr;
        }));
        EXPECT_EQ(dialog->directory().absolutePath(), QDir(expected).absolutePath()) << folder.toStdString();
        EXPECT_EQ(dialog->windowTitle(), config.title);
        dialog->reject();
        EXPECT_TRUE(waitFor([&] { return answered; }));
        settle();
    }
}

}  // namespace
}  // namespace tw::x11test

namespace tw::x11test {
namespace {

TEST_F(DesktopTest, FileIconsOffTheMainThreadAndTheMainScreen)
{
    QTemporaryDir dir;
    QFile entry(dir.filePath(QStringLiteral("clock.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Clock\nIcon=/nonexistent/icon.png\nExec=xclock\n");
    entry.close();
    std::atomic<bool> done{false};
    QImage icon;
    platform_->dispatch().globalQueue(QualityOfService::UserInitiated).async([&] {
        icon = platform_->workspace().iconForFile(entry.fileName(), 64);
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    EXPECT_FALSE(icon.isNull()) << "the generic icon at worst";
    EXPECT_EQ(icon.size(), QSize(64, 64));

    // The main screen: the one with the active window when no panel of ours has the keyboard.
    auto term = xterm(QStringLiteral("main-screen"));
    ASSERT_TRUE(activateAndWait(term.window));
    const auto main = platform_->screens().mainScreen();
    ASSERT_TRUE(main);
    EXPECT_EQ(main->id, platform_->screens().screens().front().id);
}

}  // namespace
}  // namespace tw::x11test

namespace tw::x11test {
namespace {

TEST_F(DesktopTest, ObserversReportFocusMovesAndResizes)
{
    auto d = helper(QStringLiteral("dialog"), QStringLiteral("observed"));
    ASSERT_NE(d.window, XCB_NONE);
    const auto main = probe_.findClient(QStringLiteral("observed main"));
    ASSERT_TRUE(main);
    ASSERT_TRUE(activateAndWait(*main));
    struct Seen {
        quint64 window;
        QString name;
    };
    QList<Seen> seen;
    auto [error, observer] =
        platform_->accessibility().createObserver(d.pid, [&](const AXElement& e, const QString& n, void*) {
            seen.append({e.window, n});
        });
    ASSERT_EQ(error, AXError::Success);
    const AXElement app = platform_->accessibility().applicationElement(d.pid);
    for (const char* n :
         {AX::FocusedWindowChangedNotification, AX::WindowMovedNotification, AX::WindowResizedNotification})
        ASSERT_EQ(observer->addNotification(app, QString::fromLatin1(n), nullptr), AXError::Success);
    EXPECT_EQ(observer->addNotification(app, QString::fromLatin1(AX::WindowMovedNotification), nullptr),
              AXError::NotificationAlreadyRegistered);
    observer->setRunLoopSourceEnabled(true);
    auto has = [&](quint64 w, const char* n) {
        for (const Seen& s : seen)
            if (s.window == w && s.name == QLatin1String(n))
                return true;
        return false;
    };
    ASSERT_TRUE(activateAndWait(d.window));
    EXPECT_TRUE(waitFor([&] { return has(d.window, AX::FocusedWindowChangedNotification); }));
    const AXElement dialog{d.pid, d.window};
    platform_->accessibility().setAttribute(dialog, QLatin1String(AX::Position), Point{500, 400});
    EXPECT_TRUE(waitFor([&] { return has(d.window, AX::WindowMovedNotification); }));
    platform_->accessibility().setAttribute(dialog, QLatin1String(AX::Size), Size{420, 330});
    EXPECT_TRUE(waitFor([&] { return has(d.window, AX::WindowResizedNotification); }));
    // Off: nothing more arrives.
    observer->setRunLoopSourceEnabled(false);
    seen.clear();
    platform_->accessibility().setAttribute(dialog, QLatin1String(AX::Position), Point{520, 420});
    waitFor([&] { return probe_.geometry(*probe_.topLevelOf(d.window))->topLeft() == QPoint(520, 420); });
    settle();
    EXPECT_TRUE(seen.isEmpty());
}

TEST_F(DesktopTest, AlertOnAWindowIsWindowModalAndAnswersWithTheButtonIndex)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("asking"));
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(waitFor([&] { return bool(probe_.findClient(QStringLiteral("asking"))); }));
    int answer = -1;
    AlertConfig config;
    config.title = QStringLiteral("Quit?");
    config.buttons = {QStringLiteral("Quit"), QStringLiteral("Cancel")};
    platform_->dialogs().alert(config, &window, [&](int b) { answer = b; });
    QMessageBox* box = nullptr;
    ASSERT_TRUE(waitFor([&] {
        box = window.findChild<QMessageBox*>();
        return box && box->isVisible();
    }));
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    for (QAbstractButton* b : box->buttons())
        if (b->text() == QLatin1String("Cancel"))
            b->click();
    EXPECT_TRUE(waitFor([&] { return answer == 1; }));
}

}  // namespace
}  // namespace tw::x11test
