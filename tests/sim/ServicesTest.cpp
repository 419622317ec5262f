#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QWidget>

#include "platform/sim/SimPlatform.h"

using namespace tw;
using tw::sim::ScriptedDownload;
using tw::sim::ScriptedProcess;
using tw::sim::SimAppConfig;
using tw::sim::SimPlatform;

namespace {

ProcessConfig config(const QString& executable, QStringList arguments = {})
{
    ProcessConfig s;
    s.executable = executable;
    s.arguments = std::move(arguments);
    return s;
}

TEST(SimProcesses, ScriptedRunsTakeVirtualTimeAndTimeOut)
{
    SimPlatform sim;
    ScriptedProcess perl;
    perl.standardOutput = "playing\n";
    perl.exitStatus = 3;
    perl.duration = 2;
    ProcessConfig seen;
    perl.onRun = [&](const ProcessConfig& s) { seen = s; };
    sim.scriptProcess("/usr/bin/perl", perl);

    ProcessConfig request = config("/usr/bin/perl", {"-e", "1"});
    request.workingDirectory = sim.root();
    request.environment = sim.childProcesses().processEnvironment();
    ProcessResult r = sim.childProcesses().run(request, 5);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 3);
    EXPECT_EQ(r.standardOutput, "playing\n");
    EXPECT_DOUBLE_EQ(sim.dispatch().monotonicNow(), 2);
    EXPECT_EQ(seen.arguments, (QStringList{"-e", "1"}));
    EXPECT_EQ(seen.workingDirectory, sim.root());
    EXPECT_EQ(seen.environment->value("HOME"), sim.homeDirectory());

    r = sim.childProcesses().run(config("/usr/bin/perl"), 0.5);
    EXPECT_TRUE(r.timedOut);
    EXPECT_DOUBLE_EQ(sim.dispatch().monotonicNow(), 2.5);

    r = sim.childProcesses().run(config("/usr/bin/ditto"), 5);
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.startError, "No such file or directory");
    EXPECT_EQ(sim.launchedProcesses().size(), 3);
    EXPECT_TRUE(sim.childProcesses().isExecutableFile("/usr/bin/perl"));
    EXPECT_FALSE(sim.childProcesses().isExecutableFile("/usr/bin/ditto-not-here"));
}

TEST(SimProcesses, DetachedProcessesReportTheirExitOnABackgroundQueue)
{
    SimPlatform sim;
    ScriptedProcess python;
    python.duration = 10;
    python.exitStatus = 1;
    sim.scriptProcess("/usr/bin/python3", python);
    auto first = sim.childProcesses().spawnDetached(config("/usr/bin/python3", {"a.py"}));
    auto second = sim.childProcesses().spawnDetached(config("/usr/bin/python3", {"b.py"}));
    ASSERT_TRUE(std::holds_alternative<qint64>(first));
    const qint64 a = std::get<qint64>(first), b = std::get<qint64>(second);
    QStringList exits;
    bool onMain = true;
    EXPECT_TRUE(sim.childProcesses().watchExit(a, [&](int status) {
        exits << QString("a %1").arg(status);
        onMain = sim.dispatch().isMainThread();
    }));
    EXPECT_TRUE(sim.childProcesses().watchExit(b, [&](int status) { exits << QString("b %1").arg(status); }));
    EXPECT_FALSE(sim.childProcesses().watchExit(424242, [](int) {}));

    sim.finishDetachedProcess(b, 0);
    sim.runPending();
    EXPECT_EQ(exits, QStringList{"b 0"});
    sim.advance(9);
    EXPECT_EQ(exits.size(), 1);
    sim.advance(1);
    EXPECT_EQ(exits, (QStringList{"b 0", "a 1"}));
    EXPECT_FALSE(onMain);
    EXPECT_EQ(std::get<QString>(sim.childProcesses().spawnDetached(config("/bin/nothing"))),
              "No such file or directory");
}

TEST(SimProcesses, LaunchedProcessesEndByThemselvesOrWhenKilled)
{
    SimPlatform sim;
    ScriptedProcess shell;
    shell.duration = 4;
    shell.standardOutput = "/usr/bin/python3\n";
    sim.scriptProcess("/bin/bash", shell);
    auto launched = sim.childProcesses().launch(config("/bin/bash", {"-lc", "command -v python3"}));
    auto& process = std::get<std::unique_ptr<ChildProcess>>(launched);
    QList<int> exits;
    EXPECT_TRUE(sim.childProcesses().watchExit(process->processIdentifier(), [&](int s) { exits << s; }));
    sim.advance(3.9);
    EXPECT_TRUE(exits.isEmpty());
    sim.advance(0.1);
    EXPECT_EQ(exits, QList<int>{0});
    const ProcessResult done = process->waitForExit(1);  // already over: no time passes
    EXPECT_EQ(done.standardOutput, "/usr/bin/python3\n");
    EXPECT_DOUBLE_EQ(sim.dispatch().monotonicNow(), 4);

    auto second = std::get<std::unique_ptr<ChildProcess>>(sim.childProcesses().launch(config("/bin/bash")));
    second->kill();
    const ProcessResult killed = second->waitForExit();
    EXPECT_TRUE(killed.crashed);
    EXPECT_FALSE(killed.timedOut);
    EXPECT_DOUBLE_EQ(sim.dispatch().monotonicNow(), 4);
}

TEST(SimDownloads, ProgressFileAndStatusThenTheFileIsRemoved)
{
    SimPlatform sim;
    const QUrl url("https://example.org/a.zip");
    ScriptedDownload script;
    script.progress = {0.25, 0.75, 1.0};
    script.body = "PK\x03\x04zip";
    sim.scriptDownload(url, script);
    QList<double> progress;
    QString file;
    QByteArray contents;
    int status = 0;
    sim.setHoldBackground(true);
    sim.downloads().download(
        url, [&](double p) { progress << p; },
        [&](const DownloadResult& r) {
            file = r.temporaryFile.value_or(QString());
            status = r.httpStatus;
            QFile f(file);
            if (f.open(QIODevice::ReadOnly))
                contents = f.readAll();
        });
    sim.runPending();
    EXPECT_TRUE(progress.isEmpty());
    sim.releaseBackground();
    EXPECT_EQ(progress, (QList<double>{0.25, 0.75, 1.0}));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(contents, script.body);
    EXPECT_FALSE(file.isEmpty());
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(sim.requestedDownloads(), QList<QUrl>{url});
}

TEST(SimDownloads, FailuresAndCancellation)
{
    SimPlatform sim;
    const QUrl broken("https://example.org/broken.zip");
    ScriptedDownload failing;
    failing.error = "The network connection was lost.";
    sim.scriptDownload(broken, failing);
    QStringList errors;
    auto record = [&](const DownloadResult& r) {
        EXPECT_FALSE(r.temporaryFile);
        errors << r.error.value_or("none");
    };
    sim.downloads().download(broken, nullptr, record);
    sim.downloads().download(QUrl("https://example.org/unscripted"), nullptr, record);
    sim.scriptDownload(QUrl("https://example.org/ok"), {});
    auto task = sim.downloads().download(QUrl("https://example.org/ok"), nullptr, record);
    task->cancel();
    sim.runPending();
    EXPECT_EQ(errors,
              (QStringList{"The network connection was lost.", "Could not connect to the server.", "cancelled"}));
}

TEST(SimDownloads, FetchKeepsTheBodyWithinItsLimit)
{
    SimPlatform sim;
    const QUrl url("https://example.org/feed.json");
    ScriptedDownload script;
    script.body = QByteArray(100, 'x');
    sim.scriptDownload(url, script);
    QList<std::tuple<int, QByteArray, QString>> answers;
    auto record = [&](int status, QByteArray body, std::optional<QString> error) {
        answers.append({status, body, error.value_or(QStringLiteral("none"))});
    };
    sim.downloads().fetch(url, 100, record);
    sim.downloads().fetch(url, 99, record);
    sim.runPending();
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers[0], std::make_tuple(200, script.body, QStringLiteral("none")));
    EXPECT_EQ(answers[1], std::make_tuple(200, QByteArray(), tooLargeError(99)));
}

TEST(SimDialogs, AnswersAreQueuedAndDefaultsCancel)
{
    SimPlatform sim;
    QList<int> buttons;
    QList<QStringList> chosen;
    sim.answerNextAlert(1);
    AlertConfig alert;
    alert.title = "Quit?";
    alert.buttons = {"Quit", "Cancel"};
    sim.dialogs().alert(alert, nullptr, [&](int b) { buttons << b; });
    sim.dialogs().alert(alert, nullptr, [&](int b) { buttons << b; });
    sim.answerNextOpenPanel({"/apps/a.desktop"});
    sim.dialogs().openPanel({}, nullptr, [&](QStringList p) { chosen << p; });
    EXPECT_TRUE(buttons.isEmpty());
    sim.runPending();
    EXPECT_EQ(buttons, (QList<int>{1, 0}));
    EXPECT_EQ(chosen, (QList<QStringList>{{"/apps/a.desktop"}}));
    EXPECT_TRUE(sim.dialogs().runOpenPanel({}, nullptr).isEmpty());
    EXPECT_EQ(sim.shownAlerts().size(), 2);
    EXPECT_EQ(sim.shownAlerts()[0].title, "Quit?");
    EXPECT_EQ(sim.shownOpenPanels().size(), 2);
}

TEST(SimWorkspace, OpenApplicationLaunchesDesktopEntriesAndFailsOtherwise)
{
    SimPlatform sim;
    const QString folder = sim.root() + "/apps";
    QDir().mkpath(folder);
    QFile entry(folder + "/org.example.Viewer.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer\n");
    entry.close();
    sim.setApplicationFolders({folder});
    EXPECT_EQ(sim.workspace().urlForApplication("org.example.Viewer"), entry.fileName());

    QStringList launched;
    QObject::connect(&sim.workspace(), &Workspace::didLaunchApplication,
                     [&](RunningAppPtr app) { launched << *app->bundleIdentifier(); });
    RunningAppPtr opened;
    std::optional<OpenError> error;
    bool onMain = true;
    sim.workspace().openApplication(entry.fileName(), true, [&](RunningAppPtr app, std::optional<OpenError> e) {
        opened = app;
        error = e;
        onMain = sim.dispatch().isMainThread();
    });
    sim.runPending();
    ASSERT_TRUE(opened);
    EXPECT_FALSE(error);
    EXPECT_FALSE(onMain);
    EXPECT_EQ(opened->localizedName(), "Viewer");
    EXPECT_EQ(launched, QStringList{"org.example.Viewer"});
    EXPECT_EQ(sim.frontmostPid(), opened->processIdentifier());

    sim.workspace().openApplication(sim.root() + "/elsewhere.desktop", true,
                                    [&](RunningAppPtr app, std::optional<OpenError> e) {
                                        opened = app;
                                        error = e;
                                    });
    sim.setOpenResult("/opt/Special.desktop", SimAppConfig{"Special", QString("org.example.Special")});
    RunningAppPtr special;
    sim.workspace().openApplication("/opt/Special.desktop", false,
                                    [&](RunningAppPtr app, std::optional<OpenError>) { special = app; });
    sim.runPending();
    EXPECT_FALSE(opened);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "The application cannot be opened.");
    ASSERT_TRUE(special);
    EXPECT_EQ(special->bundleIdentifier(), "org.example.Special");
    EXPECT_EQ(sim.openedURLs().size(), 3);
}

TEST(SimApplicationServices, DefaultsUpdaterTrayAndSettingsWindow)
{
    SimPlatform sim;
    EXPECT_TRUE(sim.userDefaults().filePath().startsWith(sim.root()));
    EXPECT_FALSE(sim.updater().automaticallyChecksForUpdates());
    sim.updater().setAutomaticallyChecksForUpdates(true);
    EXPECT_EQ(sim.userDefaults().boolValue("tidewicket.updater.automaticallyChecks"), true);
    sim.updater().checkForUpdates();
    sim.setUpdaterCanCheck(false);
    sim.updater().checkForUpdates();
    EXPECT_EQ(sim.updateCheckCount(), 1);

    int toggled = 0;
    sim.tray().setMenu({MenuItem::button("Settings…", [] {}),
                        MenuItem::submenu("Focus Dim", {MenuItem::toggle("Enabled", false, [&] { ++toggled; }),
                                                        MenuItem::button(
                                                            "Off", [&] { ++toggled; }, false)})});
    EXPECT_TRUE(sim.triggerMenuItem({"Focus Dim", "Enabled"}));
    EXPECT_FALSE(sim.triggerMenuItem({"Focus Dim", "Off"})) << "disabled";
    EXPECT_FALSE(sim.triggerMenuItem({"Nothing"}));
    EXPECT_EQ(toggled, 1);

    int made = 0;
    sim.tray().setSettingsWindowFactory([&] {
        ++made;
        auto* w = new QWidget;
        w->setWindowTitle("Settings");
        return w;
    });
    QObject* key = nullptr;
    QObject::connect(&sim.application(), &Application::windowBecameKey, [&](QObject* w) { key = w; });
    sim.application().activateIgnoringOtherApps();
    EXPECT_TRUE(sim.application().sendAction("showSettingsWindow:"));
    EXPECT_FALSE(sim.application().sendAction("orderFrontStandardAboutPanel:"));
    sim.tray().openSettingsWindow();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(sim.settingsWindowOpenCount(), 2);
    EXPECT_EQ(sim.application().keyWindow(), sim.tray().settingsWindow());
    EXPECT_EQ(key, sim.tray().settingsWindow());
    sim.setMenuBarHidden(sim.screens().screens().front().id, true);
    EXPECT_EQ(sim.windowServer().windowList(0)->first().string(WindowKey::Name), "Settings");

    std::optional<QString> instanceError = QString("unset");
    sim.setNewInstanceResult(QString("failed"));
    sim.application().openNewInstance([&](std::optional<QString> e) { instanceError = e; });
    sim.runPending();
    EXPECT_EQ(instanceError, "failed");
    EXPECT_EQ(sim.newInstanceCount(), 1);
}

}  // namespace
