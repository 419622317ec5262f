#include "platform/qt/PosixChildProcesses.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace tw::x11 {

// Standard primitives rather than Qt's: ThreadSanitizer sees a wait on them release the lock.
struct PosixChildProcesses::ChildState {
    qint64 pid = 0;
    std::mutex mutex;
    std::condition_variable exited;
    bool done = false;
    int status = 0;  // raw wait status
    std::vector<std::function<void(int)>> watchers;
};

namespace {

int exitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return WTERMSIG(status);
    return -1;
}

double nowSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

class PosixChild : public ChildProcess {
public:
    PosixChild(std::shared_ptr<PosixChildProcesses::ChildState> state, int out, int err)
        : state_(std::move(state)), out_(out), err_(err)
    {
    }
    ~PosixChild() override
    {
        if (out_ >= 0)
            ::close(out_);
        if (err_ >= 0)
            ::close(err_);
    }
    qint64 processIdentifier() const override { return state_->pid; }
    void kill() override
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->done)
            ::kill(pid_t(state_->pid), SIGKILL);
    }
    ProcessResult waitForExit(double timeoutSeconds) override
    {
        ProcessResult r;
        r.started = true;
        const double deadline = timeoutSeconds >= 0 ? nowSeconds() + timeoutSeconds : -1;
        bool killed = false;
        double drainUntil = -1;  // after a kill, grandchildren may keep the pipes open
        double exitSeenAt = -1;
        while (out_ >= 0 || err_ >= 0) {
            pollfd fds[2];
            int n = 0;
            if (out_ >= 0)
                fds[n++] = {out_, POLLIN, 0};
            if (err_ >= 0)
                fds[n++] = {err_, POLLIN, 0};
            int waitMs = exitSeenAt >= 0 ? 10 : 200;
            const double now = nowSeconds();
            if (deadline >= 0 && !killed)
                waitMs = std::max(0, std::min(waitMs, int((deadline - now) * 1000) + 1));
            const int ready = ::poll(fds, nfds_t(n), waitMs);
            if (ready < 0 && errno != EINTR)
                break;
            for (int i = 0; i < n && ready > 0; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char buf[16384];
                const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
                int& fd = fds[i].fd == out_ ? out_ : err_;
                QByteArray& sink = fds[i].fd == out_ ? r.standardOutput : r.standardError;
                if (got > 0) {
                    sink.append(buf, int(got));
                } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                    ::close(fd);
                    fd = -1;
                }
            }
            if (!killed && deadline >= 0 && nowSeconds() >= deadline) {
                kill();
                killed = true;
                r.timedOut = true;
                drainUntil = nowSeconds() + 1.0;
            }
            if (drainUntil >= 0 && nowSeconds() >= drainUntil)
                break;
            // The child has exited, so what it wrote is in the pipes already; a process it left in
            // the background may hold them open for good. Stop once they are quiet instead of at
            // their end (a short grace bounds a writer that never pauses).
            if (!killed) {
                bool done = false;
                {
                    std::lock_guard lock(state_->mutex);
                    done = state_->done;
                }
                if (done && exitSeenAt < 0)
                    exitSeenAt = nowSeconds();
                else if (done && (ready == 0 || nowSeconds() - exitSeenAt > 0.5))
                    break;
            }
        }
        std::unique_lock lock(state_->mutex);
        while (!state_->done) {
            if (!killed && deadline >= 0) {
                const double left = deadline - nowSeconds();
                if (left <= 0 || state_->exited.wait_for(lock, std::chrono::milliseconds(qint64(left * 1000) + 1)) ==
                                     std::cv_status::timeout) {
                    if (!state_->done) {
                        ::kill(pid_t(state_->pid), SIGKILL);
                        killed = true;
                        r.timedOut = true;
                    }
                }
            } else {
                state_->exited.wait(lock);
            }
        }
        r.crashed = WIFSIGNALED(state_->status);
        r.exitStatus = exitCodeOf(state_->status);
        return r;
    }

private:
    std::shared_ptr<PosixChildProcesses::ChildState> state_;
    int out_;
    int err_;
};

std::vector<QByteArray> environmentFor(const ProcessConfig& config)
{
    std::vector<QByteArray> env;
    if (config.environment) {
        const QStringList list = config.environment->toStringList();
        for (const QString& s : list)
            env.push_back(s.toLocal8Bit());
    } else {
        for (char** e = environ; e && *e; ++e)
            env.emplace_back(*e);
    }
    return env;
}

}  // namespace

PosixChildProcesses::PosixChildProcesses(Dispatch& dispatch)
    : dispatch_(dispatch),
      exits_(std::make_shared<ExitQueue>()),
      mutex_(std::make_shared<QMutex>()),
      children_(std::make_shared<std::map<qint64, std::weak_ptr<ChildState>>>())
{
    exits_->queue = dispatch.serialQueue(QStringLiteral("child exits"));
}

PosixChildProcesses::~PosixChildProcesses()
{
    std::shared_ptr<Queue> queue;
    {
        QMutexLocker lock(&exits_->mutex);
        queue.swap(exits_->queue);
    }
    // The last holder waits for what was posted (this one, unless a reaper is posting now).
    queue.reset();
}

void PosixChildProcesses::ExitQueue::post(Block block)
{
    QMutexLocker lock(&mutex);
    if (queue)
        queue->async(std::move(block));
}

std::shared_ptr<PosixChildProcesses::ChildState> PosixChildProcesses::spawn(const ProcessConfig& config, bool detached,
                                                                            int* outFd, int* errFd, QString* error,
                                                                            std::function<void(int)> onExit)
{
    const QByteArray exe = QFile::encodeName(config.executable);
    std::vector<QByteArray> args{exe};
    for (const QString& a : config.arguments)
        args.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> env = environmentFor(config);
    std::vector<char*> envp;
    for (QByteArray& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    const bool capture = config.captureOutput && !detached;
    if (capture && (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            if (fd >= 0)
                ::close(fd);
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (config.closeStdin)
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (capture) {
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    } else if (detached && config.captureOutput) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    QByteArray cwd;
    if (config.workingDirectory) {
        cwd = QFile::encodeName(*config.workingDirectory);
        posix_spawn_file_actions_addchdir_np(&actions, cwd.constData());
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (detached)
        flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);

    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, exe.constData(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (capture) {
        ::close(outPipe[1]);
        ::close(errPipe[1]);
    }
    if (rc != 0) {
        *error = QString::fromLocal8Bit(std::strerror(rc));
        if (capture) {
            ::close(outPipe[0]);
            ::close(errPipe[0]);
        }
        return nullptr;
    }
    if (outFd)
        *outFd = capture ? outPipe[0] : -1;
    if (errFd)
        *errFd = capture ? errPipe[0] : -1;

    auto state = std::make_shared<ChildState>();
    state->pid = pid;
    if (onExit)
        state->watchers.push_back(std::move(onExit));  // before the reaper can see the exit
    {
        QMutexLocker lock(mutex_.get());
        std::erase_if(*children_, [](const auto& entry) { return entry.second.expired(); });
        (*children_)[pid] = state;
    }
    // One reaper per child: it collects the status whoever waits, and runs the watchers.
    std::thread([state, exits = exits_] {
        int status = 0;
        while (::waitpid(pid_t(state->pid), &status, 0) < 0 && errno == EINTR) {
        }
        std::vector<std::function<void(int)>> watchers;
        {
            std::lock_guard lock(state->mutex);
            state->done = true;
            state->status = status;
            watchers.swap(state->watchers);
            state->exited.notify_all();
        }
        // The entry stays while someone holds the child: a watch asked for after the exit still
        // finds its status.
        const int code = exitCodeOf(status);
        for (auto& w : watchers)
            exits->post([w, code] { w(code); });
    }).detach();
    return state;
}

std::variant<std::unique_ptr<ChildProcess>, QString> PosixChildProcesses::launch(const ProcessConfig& config)
{
    QString error;
    int out = -1, err = -1;
    auto state = spawn(config, false, &out, &err, &error);
    if (!state)
        return error;
    return std::unique_ptr<ChildProcess>(std::make_unique<PosixChild>(state, out, err));
}

std::variant<qint64, QString> PosixChildProcesses::spawnDetached(const ProcessConfig& config,
                                                                 std::function<void(int)> onExit)
{
    QString error;
    auto state = spawn(config, true, nullptr, nullptr, &error, std::move(onExit));
    if (!state)
        return error;
    return state->pid;
}

bool PosixChildProcesses::watchExit(qint64 pid, std::function<void(int exitStatus)> onExit)
{
    std::shared_ptr<ChildState> state;
    {
        QMutexLocker lock(mutex_.get());
        auto it = children_->find(pid);
        if (it != children_->end())
            state = it->second.lock();
    }
    if (state) {
        std::lock_guard lock(state->mutex);
        if (!state->done) {
            state->watchers.push_back(std::move(onExit));
            return true;
        }
        const int code = exitCodeOf(state->status);
        dispatch_.globalQueue(QualityOfService::Utility).async([onExit, code] { onExit(code); });
        return true;
    }
    // Not ours: follow it through a pidfd; its status is not ours to read.
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd < 0)
        return false;
    std::thread([fd, onExit, exits = exits_] {
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
        ::close(fd);
        exits->post([onExit] { onExit(-1); });
    }).detach();
    return true;
}

QProcessEnvironment PosixChildProcesses::processEnvironment() const
{
    return QProcessEnvironment::systemEnvironment();
}

bool PosixChildProcesses::isExecutableFile(const QString& path) const
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

QString PosixChildProcesses::homeDirectory() const
{
    return QDir::homePath();
}

}  // namespace tw::x11
