#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>

#include "X11Fixture.h"
#include "platform/common/Logging.h"
#include "switcher/LaunchOverlayController.h"
#include "switcher/ShortcutStore.h"

// Activating and launching applications through their desktop entries on a real X server.
namespace {

using namespace tw;
using namespace tw::x11test;

class ActivationX11 : public X11Test {
protected:
    void SetUp() override
    {
        // The test's own entries, in the user's applications folder, which comes first.
        applications = home_.path() + QStringLiteral("/data/applications");
        ASSERT_TRUE(QDir().mkpath(applications));
        writeEntry(QStringLiteral("tw-xclock"), QStringLiteral("XClock"), QStringLiteral("xclock"),
                   QStringLiteral("XClock"));
        writeEntry(QStringLiteral("tw-missing"), QStringLiteral("Missing"),
                   QStringLiteral("tw-program-that-is-not-installed"), QStringLiteral("Missing"));
        X11Test::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        store = std::make_unique<ShortcutStore>(*platform_);
    }

    void TearDown() override
    {
        store.reset();
        for (qint64 pid : launched)
            ::kill(pid_t(pid), SIGTERM);
        X11Test::TearDown();
    }

    void writeEntry(const QString& id, const QString& name, const QString& exec, const QString& wmClass)
    {
        QFile f(applications + QLatin1Char('/') + id + QStringLiteral(".desktop"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nStartupWMClass=%3\n")
                    .arg(name, exec, wmClass)
                    .toUtf8());
    }

    DiscoveredApp entry(const QString& id, const QString& name)
    {
        return {id, name, id, applications + QLatin1Char('/') + id + QStringLiteral(".desktop")};
    }

    // On-screen windows of a process, as the window list gives them.
    int windowsOf(qint64 pid)
    {
        int n = 0;
        const auto list = platform_->windowServer().windowList(WindowListOption::OnScreenOnly |
                                                               WindowListOption::ExcludeDesktopElements);
        if (list)
            for (const WindowDict& w : *list)
                if (w.ownerPID() == pid)
                    ++n;
        return n;
    }

    // What the backend sees, for failure messages.
    std::string describe()
    {
        QStringList out;
        for (const RunningAppPtr& app : platform_->workspace().runningApplications())
            out.append(QStringLiteral("app pid=%1 id=%2")
                           .arg(app->processIdentifier())
                           .arg(app->bundleIdentifier().value_or(QStringLiteral("-"))));
        return out.join(QLatin1Char('\n')).toStdString();
    }

    LaunchOverlayController& overlay() { return LaunchOverlayController::shared(*platform_); }
    bool overlayShows() { return overlay().window() && overlay().window()->isVisible(); }

    QString applications;
    std::unique_ptr<ShortcutStore> store;
    QList<qint64> launched;
};

}  // namespace

TEST_F(ActivationX11, ChoosingAnEntryThatIsNotRunningStartsItAndTheOverlayHidesOnceItsWindowMaps)
{
    ASSERT_TRUE(platform_->workspace().runningApplications(QStringLiteral("tw-xclock")).isEmpty());
    store->activateDiscoveredApp(entry(QStringLiteral("tw-xclock"), QStringLiteral("XClock")));
    EXPECT_TRUE(overlayShows());
    EXPECT_EQ(overlay().model().message(), QStringLiteral("Launching XClock…"));

    qint64 pid = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            for (const RunningAppPtr& app : platform_->workspace().runningApplications(QStringLiteral("tw-xclock")))
                if (windowsOf(app->processIdentifier()) > 0)
                    pid = app->processIdentifier();
            return pid != 0;
        },
        15000))
        << "no xclock window appeared\n"
        << describe();
    launched.append(pid);
    QElapsedTimer sinceMapped;
    sinceMapped.start();
    // Checked every 0.25 s, then faded over 0.35 s: long before the 20 s deadline.
    ASSERT_TRUE(waitFor([&] { return !overlayShows(); }, 5000)) << "the overlay stayed up";
    EXPECT_LT(sinceMapped.elapsed(), 3000);
    EXPECT_EQ(platform_->workspace().runningApplications(QStringLiteral("tw-xclock")).size(), 1);
}

TEST_F(ActivationX11, ChoosingARunningApplicationRaisesItWithoutASecondCopy)
{
    const Started xterm = this->xterm(QStringLiteral("activation-xterm"));
    ASSERT_NE(xterm.window, xcb_window_t(XCB_NONE));
    const Started other = helper(QStringLiteral("window"), QStringLiteral("activation-other"));
    ASSERT_NE(other.window, xcb_window_t(XCB_NONE));
    ASSERT_TRUE(activateAndWait(other.window));
    settle();

    // The installed application as discovery lists it: the entry the backend knows xterm by.
    RunningAppPtr running = platform_->workspace().runningApplication(xterm.pid);
    ASSERT_TRUE(running && running->bundleIdentifier()) << describe();
    const QString id = *running->bundleIdentifier();
    const std::optional<QString> url = platform_->workspace().urlForApplication(id);
    ASSERT_TRUE(url) << id.toStdString();
    ASSERT_EQ(platform_->workspace().runningApplications(id).size(), 1) << describe();
    const QSet<qint64> before = liveChildren();

    store->activateDiscoveredApp({id, QStringLiteral("XTerm"), id, *url});
    ASSERT_TRUE(waitFor([&] { return probe_.activeWindow() == xterm.window; }, 5000)) << "xterm was not made active";
    settle();
    RunningAppPtr front = platform_->workspace().frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->processIdentifier(), xterm.pid);

    // Time for a second copy to appear, had one been started.
    waitFor([] { return false; }, 1000);
    EXPECT_EQ(platform_->workspace().runningApplications(id).size(), 1);
    EXPECT_EQ(liveChildren(), before);
    EXPECT_EQ(overlay().window(), nullptr) << "no overlay for a running application";
}

TEST_F(ActivationX11, AnEntryWhoseProgramIsMissingRunsNothingAndLeavesNoOverlay)
{
    LogCapture logs;
    const QSet<qint64> before = liveChildren();
    const size_t clientsBefore = probe_.clientList().size();
    store->activateDiscoveredApp(entry(QStringLiteral("tw-missing"), QStringLiteral("Missing")));
    EXPECT_TRUE(overlayShows());
    // Hidden at once when the open fails, not at the 20 s deadline.
    ASSERT_TRUE(waitFor([&] { return !overlayShows(); }, 3000)) << "the overlay stayed up";
    waitFor([] { return false; }, 500);
    EXPECT_EQ(liveChildren(), before);
    EXPECT_EQ(probe_.clientList().size(), clientsBefore);
    EXPECT_TRUE(platform_->workspace().runningApplications(QStringLiteral("tw-missing")).isEmpty());
    bool logged = false;
    for (const QString& line : logs.lines())
        if (line.startsWith(QStringLiteral("error switcher: activate: 'Missing' FAILED to open: ")))
            logged = true;
    EXPECT_TRUE(logged) << logs.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(ActivationX11, UnderACompositingManagerTheOverlayDimsTheMainScreen)
{
    // Without one, the card shows alone: a translucent panel would paint the screen black.
    ASSERT_FALSE(platform_->panels().compositorPresent());
    overlay().show(QStringLiteral("Launching XClock…"), std::nullopt);
    settle();
    EXPECT_TRUE(overlayShows());
    EXPECT_EQ(overlay().dimWindow(), nullptr);
    overlay().hide();
    ASSERT_TRUE(waitFor([&] { return !overlayShows(); }, 3000));

    clients_.push_back(std::make_unique<Client>(QStringLiteral("xcompmgr"), QStringList{}));
    ASSERT_TRUE(waitFor([&] { return platform_->panels().compositorPresent(); }, 5000)) << "no compositor seen";
    overlay().show(QStringLiteral("Launching XClock…"), std::nullopt);
    settle();
    ASSERT_NE(overlay().dimWindow(), nullptr);
    EXPECT_TRUE(overlay().dimWindow()->isVisible());
    const std::optional<Screen> screen = platform_->screens().mainScreen();
    ASSERT_TRUE(screen);
    EXPECT_EQ(overlay().dimWindow()->frame(), screen->frame);
    // The card is above the dimming panel.
    const auto list = platform_->windowServer().windowList(WindowListOption::OnScreenOnly);
    ASSERT_TRUE(list);
    int card = -1, dim = -1;
    for (int i = 0; i < list->size(); ++i) {
        if (list->at(i).number32() == overlay().window()->windowNumber())
            card = i;
        if (list->at(i).number32() == overlay().dimWindow()->windowNumber())
            dim = i;
    }
    ASSERT_GE(card, 0);
    ASSERT_GE(dim, 0);
    EXPECT_LT(card, dim);
    overlay().hide();
    ASSERT_TRUE(waitFor([&] { return !overlayShows() && !overlay().dimWindow()->isVisible(); }, 3000));
}

TEST_F(ActivationX11, AShowDuringTheFadeOutLeavesTheOverlayAtFullOpacity)
{
    overlay().show(QStringLiteral("Launching XClock…"), std::nullopt);
    settle();
    ASSERT_TRUE(overlayShows());
    overlay().hide();
    waitFor([] { return false; }, 100);
    overlay().show(QStringLiteral("Launching XTerm…"), std::nullopt);
    // Well past the end of the fade that was interrupted.
    waitFor([] { return false; }, 800);
    EXPECT_TRUE(overlayShows());
    EXPECT_EQ(overlay().window()->alpha(), 1);
    EXPECT_FALSE(overlay().isFadingOut());
    overlay().hide();
    ASSERT_TRUE(waitFor([&] { return !overlayShows(); }, 3000));
    EXPECT_EQ(overlay().window()->alpha(), 1) << "ready at full opacity for the next show";
}
