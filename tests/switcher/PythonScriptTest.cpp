#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>

#include "platform/common/Logging.h"
#include "platform/sim/SimPlatform.h"
#include "switcher/LaunchOverlayController.h"
#include "switcher/ShortcutStore.h"

using namespace tw;

namespace {

const QString kEllipsis = QString(QChar(0x2026));

// The simulated desktop's child processes, with this program's environment and the executable
// files on disk under the test's control.
class ControlledProcesses : public ChildProcesses {
public:
    explicit ControlledProcesses(ChildProcesses& inner) : inner_(inner) { environment = inner.processEnvironment(); }

    std::variant<std::unique_ptr<ChildProcess>, QString> launch(const ProcessConfig& config) override
    {
        return inner_.launch(config);
    }
    ProcessResult run(const ProcessConfig& config, double timeoutSeconds) override
    {
        timeouts.append(timeoutSeconds);
        return inner_.run(config, timeoutSeconds);
    }
    std::variant<qint64, QString> spawnDetached(const ProcessConfig& config, std::function<void(int)> onExit) override
    {
        handlersAtStart += onExit ? 1 : 0;
        closedStdin.append(config.closeStdin);
        std::variant<qint64, QString> started = inner_.spawnDetached(config, std::move(onExit));
        if (onDetached && std::holds_alternative<qint64>(started))
            onDetached(std::get<qint64>(started));
        return started;
    }
    bool watchExit(qint64 pid, std::function<void(int)> onExit) override
    {
        ++watchesAfterStart;
        return inner_.watchExit(pid, std::move(onExit));
    }
    QProcessEnvironment processEnvironment() const override { return environment; }
    bool isExecutableFile(const QString& path) const override { return executables.contains(path); }
    QString homeDirectory() const override { return inner_.homeDirectory(); }

    QProcessEnvironment environment;
    QSet<QString> executables;
    QList<double> timeouts;
    std::function<void(qint64 pid)> onDetached;
    int handlersAtStart = 0;
    int watchesAfterStart = 0;
    QList<bool> closedStdin;

private:
    ChildProcesses& inner_;
};

class ScriptDesk : public sim::SimPlatform {
public:
    ScriptDesk() : processes(SimPlatform::childProcesses()) {}
    ChildProcesses& childProcesses() override { return processes; }
    ControlledProcesses processes;
};

const QString kPython = QStringLiteral("/opt/python/bin/python3");

// What the interpreter search hands its caller, once the background queue and the main queue ran;
// absent while no answer came.
std::optional<std::optional<QString>> interpreterOf(ShortcutStore& store, sim::SimPlatform& desk)
{
    std::optional<std::optional<QString>> answer;
    store.pythonInterpreter([&answer](const std::optional<QString>& found) { answer = found; });
    desk.releaseBackground();
    desk.runPending();
    return answer;
}

class PythonScriptTest : public ::testing::Test {
protected:
    PythonScriptTest()
    {
        sim.setCompositorPresent(true);
        sim.processes.environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/fish"));
        QDir().mkpath(scriptsFolder());
        scriptPath = scriptsFolder() + QStringLiteral("/Tidy Up.py");
        writeFile(scriptPath);
        shortcut.id = QUuid::createUuid();
        shortcut.name = QStringLiteral("Tidy Up");
        shortcut.appBookmarkData = Bookmarks::create(scriptPath).value_or(QByteArray());
        EXPECT_FALSE(shortcut.appBookmarkData.isEmpty());
    }

    QString scriptsFolder() const { return sim.root() + QStringLiteral("/my scripts"); }

    static void writeFile(const QString& path)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("print('hello')\n");
    }

    // A lookup command that prints `output` and exits with `status`.
    void scriptLookup(const QString& executable, const QByteArray& output, int status = 0)
    {
        sim::ScriptedProcess p;
        p.standardOutput = output;
        p.exitStatus = status;
        sim.scriptProcess(executable, p);
    }

    // An interpreter that starts and keeps running until the test ends it.
    void installInterpreter(const QString& path = kPython)
    {
        sim::ScriptedProcess p;
        p.duration = 3600;
        sim.scriptProcess(path, p);
        sim.processes.executables.insert(path);
    }

    QStringList launchedExecutables() const
    {
        QStringList out;
        for (const ProcessConfig& config : sim.launchedProcesses())
            out.append(config.executable);
        return out;
    }

    LaunchOverlayController& overlay() { return LaunchOverlayController::shared(sim); }

    ScriptDesk sim;
    LogCapture logs;
    ShortcutStore store{sim};
    QString scriptPath;
    AppShortcut shortcut;
};

const QStringList kShellArguments{QStringLiteral("-l"), QStringLiteral("-c"), QStringLiteral("which python3")};
const QStringList kEnvArguments{QStringLiteral("which"), QStringLiteral("python3")};

}  // namespace

TEST_F(PythonScriptTest, TheSearchAsksLoginShellsThenEnvThenFixedPaths)
{
    const QStringList lookups{QStringLiteral("/bin/fish"), QStringLiteral("/bin/zsh"), QStringLiteral("/bin/bash"),
                              QStringLiteral("/usr/bin/env")};
    // Each lookup before the winner fails in its own way: a non-zero exit, no output, a path that
    // is not an executable file, bytes that are not UTF-8.
    const QList<std::pair<QByteArray, int>> failures{
        {kPython.toUtf8() + "\n", 1}, {" \n", 0}, {"/nonexistent/python3\n", 0}, {"\xff\xfe/python3", 0}};
    struct Case {
        const char* name;
        int winner;  // index into lookups; 4: none of them
        QStringList fixedOnDisk;
        std::optional<QString> expected;
    };
    const QList<Case> cases{
        {"$SHELL", 0, {}, kPython},
        {"zsh", 1, {}, kPython},
        {"bash", 2, {}, kPython},
        {"env", 3, {}, kPython},
        {"second fixed path",
         4,
         {QStringLiteral("/opt/homebrew/bin/python3"), QStringLiteral("/usr/bin/python3")},
         QStringLiteral("/opt/homebrew/bin/python3")},
        {"last fixed path",
         4,
         {QStringLiteral("/Library/Frameworks/Python.framework/Versions/Current/bin/python3")},
         QStringLiteral("/Library/Frameworks/Python.framework/Versions/Current/bin/python3")},
        {"nothing", 4, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptDesk desk;
        desk.processes.environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/fish"));
        desk.processes.executables.insert(kPython);
        for (const QString& path : c.fixedOnDisk)
            desk.processes.executables.insert(path);
        ShortcutStore s(desk);
        for (int i = 0; i < lookups.size(); ++i) {
            sim::ScriptedProcess p;
            if (i < c.winner) {
                p.standardOutput = failures[i].first;
                p.exitStatus = failures[i].second;
            } else if (i == c.winner) {
                p.standardOutput = "  " + kPython.toUtf8() + "\n";
            }
            desk.scriptProcess(lookups[i], p);
        }

        const auto answer = interpreterOf(s, desk);
        ASSERT_TRUE(answer) << "answered";
        EXPECT_EQ(*answer, c.expected);
        EXPECT_EQ(s.pythonInterpreterURL, c.expected);
        const QList<ProcessConfig> ran = desk.launchedProcesses();
        ASSERT_EQ(ran.size(), std::min(c.winner + 1, 4));
        for (int i = 0; i < ran.size(); ++i) {
            EXPECT_EQ(ran[i].executable, lookups[i]);
            EXPECT_EQ(ran[i].arguments, i < 3 ? kShellArguments : kEnvArguments);
            EXPECT_FALSE(ran[i].environment.has_value()) << "lookups run in this program's environment";
        }
        for (double t : desk.processes.timeouts)
            EXPECT_EQ(t, 5);

        // A found interpreter is kept and nothing is asked again; after a failed search the next
        // call searches again.
        interpreterOf(s, desk);
        EXPECT_EQ(desk.launchedProcesses().size(), c.expected ? ran.size() : 2 * ran.size());
    }
}

TEST_F(PythonScriptTest, WithoutAShellVariableTheSearchStartsWithZsh)
{
    for (bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "empty" : "unset");
        ScriptDesk desk;
        desk.processes.environment.remove(QStringLiteral("SHELL"));
        if (empty)
            desk.processes.environment.insert(QStringLiteral("SHELL"), QString());
        ShortcutStore s(desk);
        EXPECT_EQ(s.locatePythonInterpreter(), std::nullopt);
        QStringList ran;
        for (const ProcessConfig& config : desk.launchedProcesses())
            ran.append(config.executable);
        EXPECT_EQ(ran, (QStringList{QStringLiteral("/bin/zsh"), QStringLiteral("/bin/bash"),
                                    QStringLiteral("/usr/bin/env")}));
    }
}

TEST_F(PythonScriptTest, ALookupThatHangsIsKilledAfterFiveSecondsAndSkipped)
{
    sim.processes.executables.insert(kPython);
    sim::ScriptedProcess slow;
    slow.standardOutput = kPython.toUtf8();
    slow.duration = 60;
    sim.scriptProcess(QStringLiteral("/bin/fish"), slow);
    scriptLookup(QStringLiteral("/bin/zsh"), "/opt/python/bin/python3\n");

    const double before = sim.dispatch().monotonicNow();
    EXPECT_EQ(interpreterOf(store, sim), kPython);
    EXPECT_NEAR(sim.dispatch().monotonicNow() - before, 5, 1e-9);
    EXPECT_EQ(launchedExecutables(), (QStringList{QStringLiteral("/bin/fish"), QStringLiteral("/bin/zsh")}));
    EXPECT_TRUE(logs.lines().contains(
        QStringLiteral("error switcher: python3 lookup: '/bin/fish -l -c which python3' timed out after 5 s and "
                       "was killed")))
        << logs.lines().join(QLatin1Char('\n')).toStdString();
}

// The search leaves the main thread: nothing is looked up or shown until the background queue
// ran, presses meanwhile wait for the same search, and a store gone by then is not called back.
TEST_F(PythonScriptTest, TheSearchRunsInTheBackgroundAndAnswersEveryWaitingPress)
{
    installInterpreter();
    scriptLookup(QStringLiteral("/bin/fish"), kPython.toUtf8() + "\n");
    sim.setHoldBackground(true);
    store.activate(shortcut);
    store.activate(shortcut);
    EXPECT_TRUE(sim.launchedProcesses().isEmpty());
    EXPECT_EQ(sim.pendingBackgroundCount(), 1) << "one search for both presses";
    EXPECT_EQ(overlay().window(), nullptr);
    EXPECT_FALSE(store.pythonInterpreterURL.has_value());

    sim.releaseBackground();
    sim.runPending();
    EXPECT_EQ(store.pythonInterpreterURL, kPython);
    EXPECT_EQ(launchedExecutables(), (QStringList{QStringLiteral("/bin/fish"), kPython, kPython}));
    ASSERT_TRUE(store.launchedScripts.contains(shortcut.id));
    EXPECT_EQ(overlay().model().message(), QStringLiteral("Starting Tidy Up") + kEllipsis);

    // Cached: the next press starts the script in the same turn.
    store.launchedScripts.clear();
    store.scriptProcesses.clear();
    store.activate(shortcut);
    EXPECT_EQ(sim.launchedProcesses().size(), 4);

    ScriptDesk desk;
    desk.scriptProcess(QStringLiteral("/bin/fish"), {});
    desk.setHoldBackground(true);
    bool called = false;
    {
        ShortcutStore gone(desk);
        gone.pythonInterpreter([&called](const std::optional<QString>&) { called = true; });
    }
    desk.releaseBackground();
    desk.runPending();
    EXPECT_FALSE(called);
}

TEST_F(PythonScriptTest, NoInterpreterShowsTheAlertAndNothingElse)
{
    store.activate(shortcut);
    sim.advance(1);
    ASSERT_EQ(sim.shownAlerts().size(), 1);
    const AlertConfig alert = sim.shownAlerts().first();
    EXPECT_EQ(alert.title, QStringLiteral("Unable to Run Python Script"));
    EXPECT_EQ(alert.informativeText,
              QStringLiteral("Tidewicket could not locate a python3 interpreter. Install Python 3 or ensure it is "
                             "available in your login shell PATH."));
    EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("OK")});
    EXPECT_EQ(alert.style, AlertConfig::Style::Warning);
    EXPECT_EQ(overlay().window(), nullptr);
    EXPECT_TRUE(store.launchedScripts.isEmpty());
    EXPECT_TRUE(store.scriptProcesses.isEmpty());
    EXPECT_FALSE(store.pythonInterpreterURL.has_value());
}

TEST_F(PythonScriptTest, AScriptRunsWithItsPathAsOneArgumentInItsFolder)
{
    installInterpreter();
    // Characters a shell would act on mean nothing here; a capitalised extension is a script too.
    const QString odd = scriptsFolder() + QStringLiteral("/Clean; rm -rf $HOME 'x'.PY");
    writeFile(odd);
    shortcut.appBookmarkData = *Bookmarks::create(odd);
    sim.processes.environment.insert(QStringLiteral("PWD"), QStringLiteral("/somewhere/else"));
    scriptLookup(QStringLiteral("/bin/fish"), kPython.toUtf8() + "\n");

    store.activate(shortcut);
    sim.runPending();
    const QList<ProcessConfig> ran = sim.launchedProcesses();
    ASSERT_EQ(ran.size(), 2) << "the login shell's lookup, then the script";
    const ProcessConfig config = ran.last();
    EXPECT_EQ(config.executable, kPython);
    EXPECT_EQ(config.arguments, QStringList{odd});
    EXPECT_EQ(config.workingDirectory, scriptsFolder());
    ASSERT_TRUE(config.environment.has_value());
    // This program's own environment, with PWD naming the script's folder.
    QProcessEnvironment expected = sim.processes.environment;
    expected.insert(QStringLiteral("PWD"), scriptsFolder());
    EXPECT_EQ(*config.environment, expected);
    EXPECT_FALSE(config.captureOutput);

    EXPECT_EQ(overlay().model().message(), QStringLiteral("Starting Tidy Up") + kEllipsis);
    EXPECT_TRUE(overlay().window()->isVisible());
    ASSERT_TRUE(store.launchedScripts.contains(shortcut.id));
    ASSERT_TRUE(store.scriptProcesses.contains(shortcut.id));
    EXPECT_EQ(store.launchedScripts.value(shortcut.id).pid,
              store.scriptProcesses.value(shortcut.id)->processIdentifier());
    EXPECT_EQ(store.launchedScripts.value(shortcut.id).launchedAt, sim.dispatch().now());

    // The overlay goes 0.5 s after the start, whatever the script does.
    sim.advance(0.45);
    EXPECT_FALSE(overlay().isFadingOut());
    sim.advance(0.1);
    EXPECT_TRUE(overlay().isFadingOut());
}

TEST_F(PythonScriptTest, AnEndedOrUnlistedScriptRunsAgainAndOnlyItsOwnEndClearsTheRecords)
{
    installInterpreter();
    store.pythonInterpreterURL = kPython;
    store.activate(shortcut);
    const qint64 first = store.launchedScripts.value(shortcut.id).pid;
    sim.advance(1);

    // Still running but not known as an application: the records are dropped and it starts again.
    store.activate(shortcut);
    ASSERT_EQ(sim.launchedProcesses().size(), 2);
    const qint64 second = store.launchedScripts.value(shortcut.id).pid;
    EXPECT_NE(second, first);

    // The older copy ending leaves the newer records alone.
    sim.finishDetachedProcess(first, 0);
    sim.advance(0.1);
    EXPECT_EQ(store.launchedScripts.value(shortcut.id).pid, second);
    EXPECT_TRUE(store.scriptProcesses.contains(shortcut.id));

    // The newer one ending removes both records, so the next press starts it again.
    sim.finishDetachedProcess(second, 0);
    sim.advance(0.1);
    EXPECT_FALSE(store.launchedScripts.contains(shortcut.id));
    EXPECT_FALSE(store.scriptProcesses.contains(shortcut.id));

    // Each run keeps this program's standard input, and its end handler was given with the start,
    // so no exit can slip by before it is attached.
    EXPECT_EQ(sim.processes.handlersAtStart, 2);
    EXPECT_EQ(sim.processes.watchesAfterStart, 0);
    EXPECT_EQ(sim.processes.closedStdin, (QList<bool>{false, false}));

    store.activate(shortcut);
    EXPECT_EQ(sim.launchedProcesses().size(), 3);
    // A script that ends the moment it starts still clears its records.
    sim.processes.onDetached = [this](qint64 pid) { sim.finishDetachedProcess(pid, 0); };
    store.activate(shortcut);
    sim.advance(0.1);
    EXPECT_FALSE(store.launchedScripts.contains(shortcut.id));
}

TEST_F(PythonScriptTest, ARecordedScriptThatTheWorkspaceListsIsBroughtForwardInsteadOfRun)
{
    const RunningAppPtr notes = sim.launchApp({QStringLiteral("Notes"), QStringLiteral("org.example.Notes")});
    const RunningAppPtr tool = sim.launchApp({QStringLiteral("python3"), std::nullopt});
    sim.addWindow(tool->processIdentifier(), {QStringLiteral("Tool"), {50, 50, 300, 200}});
    sim.focusWindow(sim.addWindow(notes->processIdentifier(), {QStringLiteral("Notes"), {0, 0, 500, 500}}));
    sim.runPending();
    ASSERT_EQ(sim.frontmostPid(), notes->processIdentifier());
    store.launchedScripts.insert(shortcut.id, {qint32(tool->processIdentifier()), sim.dispatch().now()});

    store.activate(shortcut);
    sim.runPending();
    EXPECT_EQ(sim.frontmostPid(), tool->processIdentifier());
    EXPECT_TRUE(sim.launchedProcesses().isEmpty());
    EXPECT_TRUE(store.launchedScripts.contains(shortcut.id));

    // Once that process has terminated the record is stale: the script runs again.
    installInterpreter();
    store.pythonInterpreterURL = kPython;
    sim.terminateApp(tool->processIdentifier());
    sim.runPending();
    store.activate(shortcut);
    EXPECT_EQ(launchedExecutables(), QStringList{kPython});
}

TEST_F(PythonScriptTest, TheScriptsProcessIsTriedForAboutASecond)
{
    const RunningAppPtr notes = sim.launchApp({QStringLiteral("Notes"), QStringLiteral("org.example.Notes")});
    const RunningAppPtr tool = sim.launchApp({QStringLiteral("python3"), std::nullopt});
    sim.addWindow(tool->processIdentifier(), {QStringLiteral("Tool"), {50, 50, 300, 200}});
    sim.focusWindow(sim.addWindow(notes->processIdentifier(), {QStringLiteral("Notes"), {0, 0, 500, 500}}));
    sim.runPending();

    store.activateScriptProcess(qint32(tool->processIdentifier()), 5);
    sim.runPending();
    EXPECT_EQ(sim.frontmostPid(), tool->processIdentifier());

    // No attempts left: nothing happens.
    sim.activateApp(notes->processIdentifier());
    sim.runPending();
    store.activateScriptProcess(qint32(tool->processIdentifier()), 0);
    sim.advance(2);
    EXPECT_EQ(sim.frontmostPid(), notes->processIdentifier());
}

TEST_F(PythonScriptTest, AnInterpreterThatFailsToStartIsReportedAndForgotten)
{
    store.pythonInterpreterURL = kPython;
    sim::ScriptedProcess broken;
    broken.failsToStart = true;
    broken.startError = QStringLiteral("No such file or directory");
    sim.scriptProcess(kPython, broken);

    store.activate(shortcut);
    EXPECT_FALSE(store.pythonInterpreterURL.has_value());
    EXPECT_TRUE(store.launchedScripts.isEmpty());
    EXPECT_TRUE(store.scriptProcesses.isEmpty());
    EXPECT_TRUE(sim.shownAlerts().isEmpty()) << "reported from the main queue";
    sim.runPending();
    ASSERT_EQ(sim.shownAlerts().size(), 1);
    EXPECT_EQ(sim.shownAlerts().first().title, QStringLiteral("Unable to Run Python Script"));
    EXPECT_EQ(sim.shownAlerts().first().informativeText,
              QStringLiteral("Failed to launch Tidy Up: No such file or directory"));
    EXPECT_TRUE(overlay().isFadingOut());

    // The next run searches again and finds the interpreter that works.
    const QString other = QStringLiteral("/usr/local/bin/python3");
    installInterpreter(other);
    scriptLookup(QStringLiteral("/bin/fish"), other.toUtf8() + "\n");
    store.activate(shortcut);
    sim.runPending();
    EXPECT_EQ(store.pythonInterpreterURL, other);
    EXPECT_EQ(sim.launchedProcesses().last().executable, other);
    EXPECT_TRUE(store.launchedScripts.contains(shortcut.id));
}

namespace {

// The simulated workspace, except that the script's process becomes known as an application only
// when the test says so; every lookup of that process is timed.
class LateAppWorkspace : public Workspace {
public:
    LateAppWorkspace(Workspace& inner, Dispatch& dispatch) : inner_(inner), dispatch_(dispatch) {}

    QList<RunningAppPtr> runningApplications() const override { return inner_.runningApplications(); }
    RunningAppPtr runningApplication(qint64 pid) const override
    {
        if (pid != scriptPid)
            return inner_.runningApplication(pid);
        lookups.append(dispatch_.monotonicNow());
        return scriptApp;
    }
    RunningAppPtr frontmostApplication() const override { return inner_.frontmostApplication(); }
    std::optional<QString> urlForApplication(const QString& id) const override { return inner_.urlForApplication(id); }
    void openApplication(const QString& url, bool activates, OpenCompletion completion) override
    {
        inner_.openApplication(url, activates, std::move(completion));
    }
    void openURL(const QString& url) override { inner_.openURL(url); }
    QImage iconForFile(const QString& path, int side) const override { return inner_.iconForFile(path, side); }

    qint64 scriptPid = -1;
    RunningAppPtr scriptApp;
    mutable QList<double> lookups;

private:
    Workspace& inner_;
    Dispatch& dispatch_;
};

class LateAppDesk : public ScriptDesk {
public:
    LateAppDesk() : late(SimPlatform::workspace(), SimPlatform::dispatch()) {}
    Workspace& workspace() override { return late; }
    LateAppWorkspace late;
};

}  // namespace

TEST(PythonScriptActivationTest, TheScriptsProcessIsLookedForFiveMoreTimesAtAFifthOfASecond)
{
    struct Case {
        const char* name;
        std::optional<double> knownAt;  // seconds after the start
        QList<double> expectedLookups;
        bool activated;
    };
    const QList<Case> cases{
        {"never known", std::nullopt, {0, 0.2, 0.4, 0.6, 0.8, 1.0}, false},
        {"known at 0.5 s", 0.5, {0, 0.2, 0.4, 0.6}, true},
        {"known just before the last try", 0.95, {0, 0.2, 0.4, 0.6, 0.8, 1.0}, true},
        {"known after the last try", 1.05, {0, 0.2, 0.4, 0.6, 0.8, 1.0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LateAppDesk desk;
        QTemporaryDir dir;
        const QString script = dir.filePath(QStringLiteral("tool.py"));
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        sim::ScriptedProcess running;
        running.duration = 3600;
        desk.scriptProcess(kPython, running);
        desk.processes.executables.insert(kPython);
        ShortcutStore store(desk);
        store.pythonInterpreterURL = kPython;
        AppShortcut shortcut;
        shortcut.id = QUuid::createUuid();
        shortcut.name = QStringLiteral("Tool");
        shortcut.appBookmarkData = Bookmarks::create(script).value_or(QByteArray());

        const RunningAppPtr notes = desk.launchApp({QStringLiteral("Notes"), QStringLiteral("org.example.Notes")});
        desk.focusWindow(desk.addWindow(notes->processIdentifier(), {QStringLiteral("Notes"), {0, 0, 500, 500}}));
        // The application the script's process turns out to be.
        const RunningAppPtr tool = desk.launchApp({QStringLiteral("Tool"), std::nullopt});
        desk.addWindow(tool->processIdentifier(), {QStringLiteral("Tool"), {50, 50, 300, 200}});
        desk.runPending();
        desk.processes.onDetached = [&desk](qint64 pid) { desk.late.scriptPid = pid; };

        const double start = desk.dispatch().monotonicNow();
        store.activate(shortcut);
        ASSERT_EQ(store.launchedScripts.value(shortcut.id).pid, desk.late.scriptPid);
        if (c.knownAt) {
            desk.advance(*c.knownAt);
            desk.late.scriptApp = tool;
        }
        desk.advance(3);

        QList<double> offsets;
        for (double t : desk.late.lookups)
            offsets.append(std::round((t - start) * 1000) / 1000);
        EXPECT_EQ(offsets, c.expectedLookups);
        EXPECT_EQ(desk.frontmostPid() == tool->processIdentifier(), c.activated);
    }
}
