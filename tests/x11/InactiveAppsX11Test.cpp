#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>
#include <memory>

#include "InputGrabs.h"
#include "XEnv.h"

// "Close Inactive Apps…" in the real program: an idle xterm is asked to quit through
// WM_DELETE_WINDOW, an excluded one runs on, and focus goes back when the panel closes.
namespace {

using namespace tw::x11test;

constexpr int kWait = 10000;

struct Shown {
    QString id;
    int width = 0, height = 0;
    bool viewable = false;
    bool overrideRedirect = false;
};

class InactiveAppsDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GE(processDisplay().number, 0) << "no X server";
        program = programPath();
        if (program.isEmpty())
            GTEST_SKIP() << "the tidewicket program is not built";
        for (const char* tool : {"trayer", "xdotool", "xwininfo", "xterm"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        ASSERT_TRUE(home.isValid());
    }
    void TearDown() override
    {
        app.reset();
        clients.clear();
    }

    void writeFile(const QString& relative, const QByteArray& text)
    {
        const QString path = home.filePath(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    void desktopEntry(const QString& id)
    {
        writeFile(QStringLiteral("data/applications/%1.desktop").arg(id),
                  QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=xterm -class %1\n"
                                 "StartupWMClass=%1\n")
                      .arg(id)
                      .toUtf8());
    }

    struct Term {
        Client* client = nullptr;
        xcb_window_t window = XCB_NONE;
    };
    Term xterm(const QString& windowClass, const QString& title)
    {
        clients.push_back(std::make_unique<Client>(
            QStringLiteral("xterm"), QStringList{QStringLiteral("-class"), windowClass, QStringLiteral("-title"), title,
                                                 QStringLiteral("-geometry"), QStringLiteral("60x10+80+120")}));
        Term t;
        t.client = clients.back().get();
        if (auto w = t.client->waitForWindow(probe, title))
            t.window = *w;
        return t;
    }

    QString run(const QString& tool, const QStringList& arguments) { return toolOutput(tool, arguments); }

    QList<Shown> ourWindows()
    {
        QList<Shown> out;
        const QStringList ids = run(QStringLiteral("xdotool"),
                                    {QStringLiteral("search"), QStringLiteral("--class"), QStringLiteral("tidewicket")})
                                    .split('\n', Qt::SkipEmptyParts);
        for (const QString& raw : ids) {
            const QString id = raw.trimmed();
            const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
            auto number = [&](const char* label) {
                return QRegularExpression(QString::fromLatin1(label) + QStringLiteral(":\\s*(-?\\d+)"))
                    .match(info)
                    .captured(1)
                    .toInt();
            };
            out.append({id, number("Width"), number("Height"), info.contains(QStringLiteral("IsViewable")),
                        info.contains(QStringLiteral("Override Redirect State: yes"))});
        }
        return out;
    }
    std::optional<Shown> trayIcon()
    {
        for (const Shown& w : ourWindows())
            if (w.viewable && w.width >= 8 && w.width <= 64 && w.height <= 64)
                return w;
        return std::nullopt;
    }
    bool menuOpen()
    {
        for (const Shown& w : ourWindows())
            if (w.viewable && w.overrideRedirect && w.width > 100 && w.height > 200)
                return true;
        return false;
    }
    bool panelShown()
    {
        for (const Shown& w : ourWindows())
            if (w.viewable && !w.overrideRedirect && w.width == 560 && w.height == 460)
                return true;
        return false;
    }
    void keys(const QStringList& names)
    {
        for (const QString& key : names) {
            run(QStringLiteral("xdotool"), {QStringLiteral("key"), key});
            QThread::msleep(80);
        }
    }

    QString program;
    QTemporaryDir home;
    Probe probe;
    InputGrabs grabs;
    std::vector<std::unique_ptr<Client>> clients;
    std::unique_ptr<ProgramRun> app;
};

TEST_F(InactiveAppsDesktop, IdleXtermQuitsPolitelyAndFocusReturns)
{
    desktopEntry(QStringLiteral("tw-idle"));
    desktopEntry(QStringLiteral("tw-kept"));
    // Unused for 3.6 s is inactive; the second program is excluded.
    writeFile(QStringLiteral("config/tidewicket/org.tidewicket.Tidewicket.plist"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\"><dict>\n"
              "<key>tidewicket.settings.inactive.threshold.hours</key><real>0.001</real>\n"
              "<key>tidewicket.settings.inactive.excluded.apps</key><array><string>tw-kept</string></array>\n"
              "</dict></plist>\n");

    clients.push_back(std::make_unique<Client>(
        QStringLiteral("trayer"),
        QStringList{QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                    QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
                    QStringLiteral("28"), QStringLiteral("--SetDockType"), QStringLiteral("true")}));
    const Term idle = xterm(QStringLiteral("tw-idle"), QStringLiteral("idle-xterm"));
    const Term kept = xterm(QStringLiteral("tw-kept"), QStringLiteral("kept-xterm"));
    ASSERT_NE(idle.window, xcb_window_t(XCB_NONE));
    ASSERT_NE(kept.window, xcb_window_t(XCB_NONE));
    probe.activate(kept.window);
    ASSERT_TRUE(waitFor([&] { return probe.activeWindow() == kept.window; }));

    app = std::make_unique<ProgramRun>(home.path());
    ASSERT_TRUE(app->start());
    ASSERT_TRUE(waitFor([&] { return trayIcon().has_value(); }, 15000)) << app->output().toStdString();
    QThread::msleep(4500);  // both xterms are now past the threshold

    // About, Settings, the two switchers, then "Close Inactive Apps…".
    const QString iconId = trayIcon()->id;
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("400")});
    grabs.watchFocus();
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QStringLiteral("--window"), iconId, QStringLiteral("4"), QStringLiteral("4"),
         QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(waitFor([&] { return menuOpen(); }, kWait)) << "the menu did not open";
    // Keys typed before the menu holds the keyboard go to the xterm.
    ASSERT_TRUE(waitFor([&] { return grabs.keyboardTaken(); }, kWait)) << "the menu did not take the keyboard";
    keys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
          QStringLiteral("Down"), QStringLiteral("Return")});
    ASSERT_TRUE(waitFor([&] { return panelShown(); }, kWait)) << "no inactive-apps panel";
    QThread::msleep(300);
    // Kept for a person to look at.
    if (const QString keep = qEnvironmentVariable("TW_X11_SCREENSHOTS"); !keep.isEmpty())
        run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                       QDir(keep).filePath(QStringLiteral("inactive-apps.png"))});

    QElapsedTimer sinceReturn;
    keys({QStringLiteral("Return")});
    sinceReturn.start();
    ASSERT_TRUE(idle.client->process().waitForFinished(kWait)) << "the idle xterm still runs";
    EXPECT_LT(sinceReturn.elapsed(), 1500);
    EXPECT_EQ(idle.client->process().exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(kept.client->running());

    // The excluded xterm is still listed, so the panel stays; Esc closes it.
    QThread::msleep(2000);
    EXPECT_TRUE(panelShown());
    keys({QStringLiteral("Escape")});
    ASSERT_TRUE(waitFor([&] { return !panelShown(); }, kWait));
    EXPECT_TRUE(waitFor([&] { return probe.activeWindow() == kept.window; }, kWait)) << "focus did not come back";
    EXPECT_TRUE(kept.client->running());
}

}  // namespace
