#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>

#include "XEnv.h"
#include "platform/x11/X11Processes.h"

namespace tw::x11test {
namespace {

// A live process's start is read from /proc once; once the process exits it reads as ended
// (a zombie already), and its pid is read anew.
TEST(ProcessTable, ReadsEachLiveProcessOnceAndSeesItEnd)
{
    int reads = 0;
    x11::ProcessTable table([&](qint64 pid) {
        ++reads;
        return x11::processStart(pid);
    });
    const pid_t child = ::fork();
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    const std::optional<x11::ProcessStart> started = x11::processStart(child);
    ASSERT_TRUE(started);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(table.start(child), started->ticks);
        ASSERT_FALSE(table.ended(child, started->ticks));
    }
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(table.ended(child, started->ticks + 1)) << "another start is another process";

    ::kill(child, SIGKILL);
    // Asked over and over without a pause, as a pass asks: the exit is still seen.
    QElapsedTimer asking;
    asking.start();
    bool ended = false;
    while (!(ended = table.ended(child, started->ticks)) && asking.elapsed() < 10000) {
    }
    EXPECT_TRUE(ended) << "ended while a zombie";
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const int beforeReaped = reads;
    EXPECT_FALSE(table.start(child));
    EXPECT_GT(reads, beforeReaped) << "a pid whose process ended is read again";
}

// An answer is kept for a while, but not past an exit the workspace was told of (a pidfd became
// readable): after recheck() the next question polls again.
TEST(ProcessTable, AfterARecheckAnExitIsSeenAtOnce)
{
    x11::ProcessTable table;
    const pid_t child = ::fork();
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    const std::optional<quint64> ticks = table.start(child);
    ASSERT_TRUE(ticks);
    ::kill(child, SIGKILL);
    QElapsedTimer waiting;
    waiting.start();
    while (!x11::processStart(child).value_or(x11::ProcessStart{0, true}).zombie && waiting.elapsed() < 10000) {
    }
    table.recheck();
    EXPECT_TRUE(table.ended(child, *ticks));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
}

}  // namespace
}  // namespace tw::x11test
