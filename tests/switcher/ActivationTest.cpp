#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "platform/common/Logging.h"
#include "platform/sim/SimPlatform.h"
#include "switcher/LaunchOverlayController.h"
#include "switcher/ShortcutStore.h"

using namespace tw;
using tw::sim::SimAppConfig;
using tw::sim::SimWindowConfig;

namespace {

const QString kEllipsis = QString(QChar(0x2026));

class ActivationTest : public ::testing::Test {
protected:
    ActivationTest()
    {
        sim.setCompositorPresent(true);
        QDir().mkpath(appsFolder());
        sim.setApplicationFolders({appsFolder()});
        QObject::connect(&overlay().model(), &LaunchOverlayModel::messageChanged,
                         [this] { messages.append(overlay().model().message()); });
    }

    QString appsFolder() const { return sim.root() + QStringLiteral("/applications"); }

    // A desktop entry on disk, so that bookmarks of it resolve.
    QString writeEntry(const QString& id, const QString& name)
    {
        const QString path = appsFolder() + QLatin1Char('/') + id + QStringLiteral(".desktop");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n").arg(name, id).toUtf8());
        return path;
    }

    AppShortcut shortcutFor(const QString& name, std::optional<QString> bundleIdentifier, const QString& path)
    {
        AppShortcut s;
        s.id = QUuid::createUuid();
        s.name = name;
        s.bundleIdentifier = std::move(bundleIdentifier);
        s.appBookmarkData = Bookmarks::create(path).value_or(QByteArray());
        return s;
    }

    LaunchOverlayController& overlay() { return LaunchOverlayController::shared(sim); }
    bool overlayShows() { return overlay().window() && overlay().window()->isVisible() && !overlay().isFadingOut(); }

    RunningAppPtr appWithBundle(const QString& bundleIdentifier)
    {
        const auto apps = sim.workspace().runningApplications(bundleIdentifier);
        return apps.isEmpty() ? nullptr : apps.first();
    }

    sim::SimPlatform sim;
    LogCapture logs;
    ShortcutStore store{sim};
    QStringList messages;
};

}  // namespace

TEST_F(ActivationTest, ARunningRegularInstanceIsActivatedWithAllItsWindows)
{
    struct Case {
        const char* name;
        bool custom;
    };
    for (const Case& c : {Case{"custom shortcut", true}, Case{"installed application", false}}) {
        SCOPED_TRACE(c.name);
        sim::SimPlatform desk;
        ShortcutStore s(desk);
        LogCapture capture;
        // An accessory instance listed first is passed over; of two regular ones the first wins.
        const RunningAppPtr accessory = desk.launchApp(
            {QStringLiteral("Mail"), QStringLiteral("org.example.Mail"), std::nullopt, ActivationPolicy::Accessory});
        const RunningAppPtr first = desk.launchApp({QStringLiteral("Mail"), QStringLiteral("org.example.Mail")});
        const RunningAppPtr second = desk.launchApp({QStringLiteral("Mail"), QStringLiteral("org.example.Mail")});
        const RunningAppPtr other = desk.launchApp({QStringLiteral("Notes"), QStringLiteral("org.example.Notes")});
        const quint64 w1 = desk.addWindow(first->processIdentifier(), {QStringLiteral("Inbox"), {100, 100, 600, 400}});
        const quint64 w2 = desk.addWindow(first->processIdentifier(), {QStringLiteral("Draft"), {150, 150, 600, 400}});
        desk.addWindow(second->processIdentifier(), {QStringLiteral("Other inbox"), {200, 200, 600, 400}});
        const quint64 notes = desk.addWindow(other->processIdentifier(), {QStringLiteral("Notes"), {0, 0, 900, 700}});
        desk.focusWindow(notes);
        desk.runPending();

        if (c.custom) {
            AppShortcut shortcut;
            shortcut.id = QUuid::createUuid();
            shortcut.name = QStringLiteral("Mail");
            shortcut.bundleIdentifier = QStringLiteral("org.example.Mail");
            s.activate(shortcut);
        } else {
            s.activateDiscoveredApp({QStringLiteral("org.example.Mail"), QStringLiteral("Mail"),
                                     QStringLiteral("org.example.Mail"), QStringLiteral("/nowhere/mail.desktop")});
        }
        desk.runPending();

        EXPECT_EQ(desk.frontmostPid(), first->processIdentifier());
        const QList<quint64> stack = desk.stackingFrontToBack();
        EXPECT_LT(stack.indexOf(w1), stack.indexOf(notes));
        EXPECT_LT(stack.indexOf(w2), stack.indexOf(notes));
        EXPECT_TRUE(desk.openedURLs().isEmpty());
        EXPECT_EQ(LaunchOverlayController::shared(desk).window(), nullptr);
        const QStringList lines = capture.messages(QStringLiteral("switcher"));
        if (c.custom)
            EXPECT_EQ(lines, QStringList{QStringLiteral("activate: 'Mail' via running instance")});
        else
            EXPECT_TRUE(lines.isEmpty());
    }
}

TEST_F(ActivationTest, AnInstanceThatIsNotRegularCountsAsNotRunning)
{
    const QString path = writeEntry(QStringLiteral("org.example.Mail"), QStringLiteral("Mail"));
    for (ActivationPolicy policy : {ActivationPolicy::Accessory, ActivationPolicy::Prohibited}) {
        for (bool custom : {true, false}) {
            sim::SimPlatform desk;
            desk.setCompositorPresent(true);
            ShortcutStore s(desk);
            desk.launchApp({QStringLiteral("Mail"), QStringLiteral("org.example.Mail"), std::nullopt, policy});
            if (custom) {
                AppShortcut shortcut = shortcutFor(QStringLiteral("Mail"), QStringLiteral("org.example.Mail"), path);
                s.activate(shortcut);
            } else {
                s.activateDiscoveredApp({QStringLiteral("org.example.Mail"), QStringLiteral("Mail"),
                                         QStringLiteral("org.example.Mail"), path});
            }
            EXPECT_EQ(desk.openedURLs(), QStringList{path});
            LaunchOverlayController& o = LaunchOverlayController::shared(desk);
            ASSERT_NE(o.window(), nullptr);
            EXPECT_TRUE(o.window()->isVisible());
            EXPECT_EQ(o.model().message(), QStringLiteral("Launching Mail") + kEllipsis);
        }
    }
}

TEST_F(ActivationTest, LaunchShowsTheOverlaySequenceAndHidesOnceAWindowIsOnScreen)
{
    const QString path = writeEntry(QStringLiteral("org.example.Mail"), QStringLiteral("Mail"));
    SimAppConfig config{QStringLiteral("Mail"), QStringLiteral("org.example.Mail"), path};
    config.finishedLaunching = false;
    sim.setOpenResult(path, config);

    store.activateDiscoveredApp(
        {QStringLiteral("org.example.Mail"), QStringLiteral("Mail"), QStringLiteral("org.example.Mail"), path});
    EXPECT_TRUE(overlayShows());
    EXPECT_EQ(messages, QStringList{QStringLiteral("Launching Mail") + kEllipsis});

    sim.runPending();
    EXPECT_EQ(sim.openedURLs(), QStringList{path});
    EXPECT_EQ(messages.value(1), QStringLiteral("Starting Mail") + kEllipsis);
    const RunningAppPtr launched = appWithBundle(QStringLiteral("org.example.Mail"));
    ASSERT_NE(launched, nullptr);

    sim.advance(1);
    EXPECT_EQ(messages.size(), 2);
    sim.finishLaunching(launched->processIdentifier());
    sim.advance(0.3);
    EXPECT_EQ(messages.value(2), QStringLiteral("Opening window") + kEllipsis);
    sim.advance(2);
    EXPECT_EQ(messages.size(), 3) << "Opening window is posted once";
    EXPECT_TRUE(overlayShows());

    sim.addWindow(launched->processIdentifier(), {QStringLiteral("Inbox"), {100, 100, 800, 600}});
    sim.advance(0.3);
    EXPECT_TRUE(overlay().isFadingOut());
    sim.advance(0.4);
    EXPECT_FALSE(overlay().window()->isVisible());
}

TEST_F(ActivationTest, LaunchWithoutAUsableWindowHidesTwentySecondsAfterTheOpenCompleted)
{
    const QString path = writeEntry(QStringLiteral("org.example.Tiny"), QStringLiteral("Tiny"));
    sim.setOpenResult(path, SimAppConfig{QStringLiteral("Tiny"), QStringLiteral("org.example.Tiny"), path});
    const AppShortcut shortcut = shortcutFor(QStringLiteral("Tiny"), QStringLiteral("org.example.Tiny"), path);

    store.activate(shortcut);
    sim.runPending();  // the open completes now
    const RunningAppPtr launched = appWithBundle(QStringLiteral("org.example.Tiny"));
    ASSERT_NE(launched, nullptr);
    sim.addWindow(launched->processIdentifier(), {QStringLiteral("1x1"), {10, 10, 1, 1}});
    SimWindowConfig hidden{QStringLiteral("Off screen"), {10, 10, 500, 500}};
    hidden.onScreen = false;
    sim.addWindow(launched->processIdentifier(), hidden);

    sim.advance(19.9);
    EXPECT_TRUE(overlayShows());
    EXPECT_EQ(messages.last(), QStringLiteral("Opening window") + kEllipsis);
    sim.advance(0.2);
    EXPECT_TRUE(overlay().isFadingOut());
    sim.advance(0.4);
    EXPECT_FALSE(overlay().window()->isVisible());
}

TEST_F(ActivationTest, AMissingBookmarkFallsBackToTheBundleIdentifierWithoutOverlay)
{
    const QString path = writeEntry(QStringLiteral("org.example.Mail"), QStringLiteral("Mail"));
    const QString gone = writeEntry(QStringLiteral("old.Mail"), QStringLiteral("Mail"));
    AppShortcut shortcut = shortcutFor(QStringLiteral("Mail"), QStringLiteral("org.example.Mail"), gone);
    ASSERT_FALSE(shortcut.appBookmarkData.isEmpty());
    QFile::remove(gone);
    sim.setOpenResult(path, SimAppConfig{QStringLiteral("Mail"), QStringLiteral("org.example.Mail"), path});
    ASSERT_EQ(sim.workspace().urlForApplication(QStringLiteral("org.example.Mail")), path);

    store.activate(shortcut);
    sim.advance(1);
    EXPECT_EQ(sim.openedURLs(), QStringList{path});
    EXPECT_EQ(overlay().window(), nullptr);
    EXPECT_TRUE(logs.lines().contains(
        QStringLiteral("error switcher: activate: 'Mail' FAILED — bookmark did not resolve and app is not running. "
                       "Falling back to bundle id lookup.")));

    // Without a bundle identifier, or one the workspace does not know, nothing else happens.
    for (const std::optional<QString>& id : {std::optional<QString>(), std::optional<QString>(QStringLiteral("x.y"))}) {
        logs.clear();
        shortcut.bundleIdentifier = id;
        store.activate(shortcut);
        sim.advance(1);
        EXPECT_EQ(sim.openedURLs().size(), 1);
        EXPECT_EQ(logs.lines().size(), 1);
    }
}

TEST_F(ActivationTest, AnOpenThatFailsWithoutAnApplicationHidesTheOverlayAtOnce)
{
    struct Case {
        const char* name;
        QString error;
    };
    const QString notAnEntry = sim.root() + QStringLiteral("/notes.txt");
    QFile(notAnEntry).open(QIODevice::WriteOnly);
    const QString missingProgram = writeEntry(QStringLiteral("org.example.Gone"), QStringLiteral("Gone"));
    sim.setOpenResult(notAnEntry, std::nullopt, QStringLiteral("not a desktop entry"));
    sim.setOpenResult(missingProgram, std::nullopt, QStringLiteral("program 'gone' not found"));

    for (const QString& path : {notAnEntry, missingProgram}) {
        SCOPED_TRACE(path.toStdString());
        logs.clear();
        messages.clear();
        const int appsBefore = sim.workspace().runningApplications().size();
        store.activate(shortcutFor(QStringLiteral("Broken"), std::nullopt, path));
        EXPECT_TRUE(overlayShows());
        sim.runPending();
        EXPECT_TRUE(overlay().isFadingOut());
        sim.advance(0.4);
        EXPECT_FALSE(overlay().window()->isVisible());
        EXPECT_EQ(messages, QStringList{QStringLiteral("Launching Broken") + kEllipsis});
        EXPECT_EQ(sim.workspace().runningApplications().size(), appsBefore);
        const QStringList lines = logs.lines();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines.first().startsWith(QStringLiteral("error switcher: activate: 'Broken' FAILED to open: ")))
            << lines.first().toStdString();
    }
}

TEST_F(ActivationTest, EscapeDuringTheLaunchIsNotUndoneByLaterStatus)
{
    const QString path = writeEntry(QStringLiteral("org.example.Mail"), QStringLiteral("Mail"));
    SimAppConfig config{QStringLiteral("Mail"), QStringLiteral("org.example.Mail"), path};
    config.finishedLaunching = false;
    sim.setOpenResult(path, config);
    // The open completes only after the overlay has faded out.
    sim.setHoldBackground(true);

    store.activateDiscoveredApp(
        {QStringLiteral("org.example.Mail"), QStringLiteral("Mail"), QStringLiteral("org.example.Mail"), path});
    sim.pressKeyInOtherApp(VirtualKey::Escape);
    sim.advance(0.5);
    ASSERT_FALSE(overlay().window()->isVisible());
    sim.setHoldBackground(false);
    sim.releaseBackground();
    sim.runPending();
    const RunningAppPtr launched = appWithBundle(QStringLiteral("org.example.Mail"));
    ASSERT_NE(launched, nullptr);
    sim.finishLaunching(launched->processIdentifier());
    sim.advance(1);
    sim.addWindow(launched->processIdentifier(), {QStringLiteral("Inbox"), {100, 100, 800, 600}});
    sim.advance(1);
    EXPECT_FALSE(overlay().window()->isVisible());
    EXPECT_EQ(messages, QStringList{QStringLiteral("Launching Mail") + kEllipsis});
}

TEST_F(ActivationTest, AWindowOfTheEntryCountsWhenTheLauncherWasOnlyAWrapper)
{
    // The shortcut has no bundle identifier; the process handed over is a wrapper script whose
    // program, another process, carries the entry's identifier.
    const QString path = writeEntry(QStringLiteral("org.example.Wrapped"), QStringLiteral("Wrapped"));
    sim.setOpenResult(path, SimAppConfig{QStringLiteral("wrapper"), QStringLiteral("org.example.Wrapped"), path,
                                       ActivationPolicy::Prohibited});
    store.activate(shortcutFor(QStringLiteral("Wrapped"), std::nullopt, path));
    sim.runPending();
    const RunningAppPtr real = sim.launchApp({QStringLiteral("Wrapped"), QStringLiteral("org.example.Wrapped")});
    sim.addWindow(real->processIdentifier(), {QStringLiteral("Main"), {0, 0, 400, 300}});
    sim.advance(0.3);
    EXPECT_TRUE(overlay().isFadingOut());
}

namespace {

// A window server that returns a fixed list, for the window-list test's reading of entries.
class FixedWindowServer : public WindowServer {
public:
    std::optional<WindowList> windowList(unsigned) const override { return list; }
    std::optional<WindowList> list;
};

class FixedListPlatform : public sim::SimPlatform {
public:
    WindowServer& windowServer() override { return server; }
    FixedWindowServer server;
};

WindowDict entry(QVariant owner, std::optional<QVariant> bounds)
{
    QVariantMap m{{QString::fromLatin1(WindowKey::OwnerPID), owner}};
    if (bounds)
        m.insert(QString::fromLatin1(WindowKey::Bounds), *bounds);
    return WindowDict(m);
}

QVariantMap box(std::optional<double> w, std::optional<double> h)
{
    QVariantMap m{{QStringLiteral("X"), 0.0}, {QStringLiteral("Y"), 0.0}};
    if (w)
        m.insert(QStringLiteral("Width"), *w);
    if (h)
        m.insert(QStringLiteral("Height"), *h);
    return m;
}

}  // namespace

TEST(ActivationWindowListTest, ReadsEachEntryOfTheProcess)
{
    struct Case {
        const char* name;
        std::optional<WindowList> list;
        bool expected;
    };
    const qint32 pid = 4242;
    const QList<Case> cases{
        {"no list", std::nullopt, false},
        {"empty list", WindowList{}, false},
        {"2 x 2 window", WindowList{entry(pid, box(2, 2))}, true},
        {"1 x 1 window", WindowList{entry(pid, box(1, 1))}, false},
        {"wide but flat", WindowList{entry(pid, box(500, 1))}, false},
        {"missing width", WindowList{entry(pid, box(std::nullopt, 300))}, false},
        {"missing height, then a good one", WindowList{entry(pid, box(300, std::nullopt)), entry(pid, box(3, 3))},
         true},
        {"bounds missing", WindowList{entry(pid, std::nullopt)}, true},
        {"bounds not numbers", WindowList{entry(pid, QVariantMap{{QStringLiteral("Width"), QStringLiteral("big")}})},
         true},
        {"bounds not a map", WindowList{entry(pid, QStringLiteral("0,0,10,10"))}, true},
        {"empty bounds skipped", WindowList{entry(pid, QVariantMap{})}, false},
        {"other process", WindowList{entry(pid + 1, box(800, 600))}, false},
        {"owner not a number", WindowList{entry(QStringLiteral("4242"), box(800, 600))}, false},
        {"owner beyond 32 bits", WindowList{entry(qint64(pid) + (qint64(1) << 32), box(800, 600))}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixedListPlatform platform;
        platform.server.list = c.list;
        ShortcutStore store(platform);
        EXPECT_EQ(store.processHasWindow(pid), c.expected);
    }
}
