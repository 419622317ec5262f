#pragma once

// FIFOs where a reader expects a file: a read that would block is caught and let go.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <functional>
#include <future>

namespace tw::test {

inline void makeFifo(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << path.toStdString();
}

// Runs `read` with a FIFO at `fifo`; a read that blocks fails the test and is then let go by
// opening the FIFO's other end (as often as it opens the FIFO again), so the test program
// still ends.
inline void expectPrompt(const char* what, const QString& fifo, const std::function<void()>& read)
{
    auto done = std::async(std::launch::async, read);
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
        return;
    ADD_FAILURE() << what << " blocked on the FIFO " << fifo.toStdString();
    do {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    } while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready);
}

}  // namespace tw::test
