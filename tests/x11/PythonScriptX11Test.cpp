#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <functional>

#include "platform/common/Logging.h"
#include "platform/qt/PosixChildProcesses.h"
#include "platform/sim/SimPlatform.h"
#include "switcher/ShortcutStore.h"

// A script shortcut run by the real python3 through the real child-process service: the search
// runs real login shells, and the script sees its folder as working directory and as $PWD.
namespace {

using namespace tw;

class RealProcessDesk : public sim::SimPlatform {
public:
    RealProcessDesk() : processes(SimPlatform::dispatch()) {}
    ~RealProcessDesk() override = default;
    ChildProcesses& childProcesses() override { return processes; }
    x11::PosixChildProcesses processes;
};

bool spinUntil(sim::SimPlatform& sim, const std::function<bool()>& condition, int timeoutMs = 15000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        sim.releaseBackground();
        sim.runPending();
        if (condition())
            return true;
        QThread::msleep(20);
    }
    return condition();
}

}  // namespace

TEST(PythonScriptX11Test, TheRealPython3RunsTheScriptInItsFolder)
{
    if (!QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable())
        GTEST_SKIP() << "no /usr/bin/python3";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A folder and a file name a shell would split or expand.
    const QString folder = dir.filePath(QStringLiteral("my scripts $HOME 'quoted'"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString output = dir.filePath(QStringLiteral("out.txt"));
    const QString script = folder + QStringLiteral("/Write; dir.py");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("import os\n"
                               "with open(%1, 'w') as f:\n"
                               "    f.write(os.getcwd() + '\\n' + os.environ.get('PWD', '') + '\\n')\n")
                    .arg(QStringLiteral("'") + output + QStringLiteral("'"))
                    .toUtf8());
    }

    RealProcessDesk sim;
    ShortcutStore store(sim);
    AppShortcut shortcut;
    shortcut.id = QUuid::createUuid();
    shortcut.name = QStringLiteral("Write dir");
    shortcut.appBookmarkData = Bookmarks::create(script).value_or(QByteArray());
    ASSERT_FALSE(shortcut.appBookmarkData.isEmpty());

    store.activate(shortcut);
    // The search answers through the main queue.
    ASSERT_TRUE(spinUntil(sim, [&] { return store.pythonInterpreterURL.has_value(); })) << "python3 was not found";
    EXPECT_TRUE(QFileInfo(*store.pythonInterpreterURL).isExecutable());
    EXPECT_TRUE(sim.shownAlerts().isEmpty());
    ASSERT_TRUE(store.launchedScripts.contains(shortcut.id));

    // The records go once the process has ended.
    ASSERT_TRUE(spinUntil(sim, [&] { return !store.launchedScripts.contains(shortcut.id); }));
    EXPECT_FALSE(store.scriptProcesses.contains(shortcut.id));

    QFile f(output);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "the script did not run";
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(QFileInfo(lines[0]).canonicalFilePath(), QFileInfo(folder).canonicalFilePath());
    EXPECT_EQ(lines[1], folder);
}

// A login shell whose profile leaves a process in the background that keeps standard output open:
// the shell's own exit with the answer counts, nothing waits for the background process.
TEST(PythonScriptX11Test, ALookupShellThatLeavesABackgroundChildHoldingItsOutputAnswers)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString python = dir.filePath(QStringLiteral("python3"));
    const QString shell = dir.filePath(QStringLiteral("shell"));
    const auto writeExecutable = [](const QString& path, const QByteArray& body) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(body);
        f.close();
        return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    ASSERT_TRUE(writeExecutable(python, "#!/bin/sh\n"));
    ASSERT_TRUE(writeExecutable(shell, "#!/bin/sh\necho '" + QFile::encodeName(python) + "'\nsleep 30 &\nexit 0\n"));

    LogCapture logs;
    RealProcessDesk sim;
    ShortcutStore store(sim);
    EXPECT_EQ(store.pythonPathViaShell(shell), python);

    // The child-process service itself: the exit status and the output, no time-out.
    ProcessConfig config;
    config.executable = shell;
    const ProcessResult result = sim.childProcesses().run(config, 20);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput.trimmed(), QFile::encodeName(python));
    EXPECT_FALSE(logs.contains("timed out"));
}
