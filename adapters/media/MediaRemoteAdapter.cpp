// The media-control adapter. Loaded into a process (perl, by the program) with MR_CMD set to
// "status", "pause" or "play", it acts on the MPRIS players of the session bus and ends the
// process with _exit: status 0, or non-zero with the reason on standard error.
//
//   status  prints "playing=1" when some player reports PlaybackStatus "Playing", else "playing=0"
//   pause   pauses the playing players and records their bus names in a private file
//   play    resumes the recorded players that are still paused, then forgets them
//
// It only talks to a session bus that already exists, never starting one.
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kCallTimeoutMs = 2000;
constexpr unsigned kWatchdogSeconds = 10;  // a bus that never answers the connection
constexpr const char* kPlayerPrefix = "org.mpris.MediaPlayer2.";
constexpr const char* kPlayerPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kRecordName = "org.tidewicket.Tidewicket.media-paused";
constexpr long kMaxRecordBytes = 64 * 1024;  // bus names of the players paused: a few hundred bytes

struct Failure {
    std::string reason;
};

[[noreturn]] void finish(int status, const std::string& error = {})
{
    if (!error.empty())
        std::fprintf(stderr, "%s\n", error.c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}

std::string takeError(GError* error)
{
    std::string text = error && error->message ? error->message : "unknown error";
    if (error)
        g_error_free(error);
    return text;
}

// DBUS_SESSION_BUS_ADDRESS, else the user bus socket; never "autolaunch:".
std::string sessionBusAddress()
{
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
        if (std::strncmp(address, "autolaunch:", 11) == 0)
            throw Failure{"the session bus address asks for an autolaunch, which is not done"};
        return address;
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string socket = std::string(runtime) + "/bus";
        struct stat st {};
        if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
            gchar* escaped = g_dbus_address_escape_value(socket.c_str());
            std::string address = std::string("unix:path=") + escaped;
            g_free(escaped);
            return address;
        }
    }
    throw Failure{"no session bus: DBUS_SESSION_BUS_ADDRESS is not set and $XDG_RUNTIME_DIR/bus does not exist"};
}

GDBusConnection* connect()
{
    GError* error = nullptr;
    GDBusConnection* bus =
        g_dbus_connection_new_for_address_sync(sessionBusAddress().c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, &error);
    if (!bus)
        throw Failure{"cannot connect to the session bus: " + takeError(error)};
    return bus;
}

GVariant* call(GDBusConnection* bus, const char* name, const char* path, const char* interface, const char* method,
               GVariant* parameters, const GVariantType* reply, std::string* error)
{
    GError* e = nullptr;
    GVariant* result = g_dbus_connection_call_sync(bus, name, path, interface, method, parameters, reply,
                                                   G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &e);
    if (!result && error)
        *error = takeError(e);
    else if (!result)
        g_error_free(e);
    return result;
}

std::vector<std::string> players(GDBusConnection* bus)
{
    std::string error;
    GVariant* reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                           nullptr, G_VARIANT_TYPE("(as)"), &error);
    if (!reply)
        throw Failure{"cannot list the bus names: " + error};
    std::vector<std::string> out;
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    const gchar* name = nullptr;
    while (g_variant_iter_next(names, "&s", &name))
        if (g_str_has_prefix(name, kPlayerPrefix))
            out.emplace_back(name);
    g_variant_iter_free(names);
    g_variant_unref(reply);
    return out;
}

// The player's PlaybackStatus, empty when it does not answer.
std::string playbackStatus(GDBusConnection* bus, const std::string& name)
{
    GVariant* reply = call(bus, name.c_str(), kPlayerPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kPlayerInterface, "PlaybackStatus"), G_VARIANT_TYPE("(v)"), nullptr);
    if (!reply)
        return {};
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    std::string status = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "";
    g_variant_unref(value);
    g_variant_unref(reply);
    return status;
}

bool invoke(GDBusConnection* bus, const std::string& name, const char* method, std::string* error)
{
    GVariant* reply = call(bus, name.c_str(), kPlayerPath, kPlayerInterface, method, nullptr, nullptr, error);
    if (!reply)
        return false;
    g_variant_unref(reply);
    return true;
}

std::string recordPath()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        throw Failure{"XDG_RUNTIME_DIR is not set: nowhere to record the paused players"};
    return std::string(runtime) + "/" + kRecordName;
}

// The record, when it is a regular file of at most kMaxRecordBytes; anything else is ignored with
// a line on standard error. Opened without blocking, so a FIFO put there cannot stall the read.
std::set<std::string> readRecord(const std::string& path)
{
    std::set<std::string> names;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return names;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxRecordBytes) {
        ::close(fd);
        std::fprintf(stderr, "ignoring %s: not a regular file of at most %ld bytes\n", path.c_str(), kMaxRecordBytes);
        return names;
    }
    std::string text;
    char buffer[4096];
    for (ssize_t n; text.size() <= size_t(kMaxRecordBytes) && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    ::close(fd);
    if (text.size() > size_t(kMaxRecordBytes)) {
        std::fprintf(stderr, "ignoring %s: larger than %ld bytes\n", path.c_str(), kMaxRecordBytes);
        return names;
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string name = text.substr(start, end - start);
        // Only player names are acted on, whatever the file holds.
        if (g_dbus_is_name(name.c_str()) && g_str_has_prefix(name.c_str(), kPlayerPrefix))
            names.insert(name);
        start = end + 1;
    }
    return names;
}

// Written to a private temporary file, then renamed over the record.
void writeRecord(const std::string& path, const std::set<std::string>& names)
{
    const std::string temporary = path + ".tmp";
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw Failure{"cannot write " + temporary + ": " + std::strerror(errno)};
    std::string text;
    for (const std::string& name : names)
        text += name + "\n";
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        throw Failure{"cannot write " + path + ": " + std::strerror(errno)};
    }
}

int status(GDBusConnection* bus)
{
    bool playing = false;
    for (const std::string& name : players(bus))
        playing = playing || playbackStatus(bus, name) == "Playing";
    std::printf("playing=%d\n", playing ? 1 : 0);
    return 0;
}

int pause(GDBusConnection* bus)
{
    const std::string path = recordPath();
    std::set<std::string> paused = readRecord(path);  // an earlier pause not yet resumed
    std::string errors;
    int attempted = 0, succeeded = 0;
    for (const std::string& name : players(bus)) {
        if (playbackStatus(bus, name) != "Playing")
            continue;
        ++attempted;
        std::string error;
        if (invoke(bus, name, "Pause", &error)) {
            ++succeeded;
            paused.insert(name);
        } else {
            errors += (errors.empty() ? "" : "; ") + name + ": " + error;
        }
    }
    if (!paused.empty())
        writeRecord(path, paused);
    if (attempted > 0 && succeeded == 0)
        throw Failure{"no player paused: " + errors};
    if (!errors.empty())
        std::fprintf(stderr, "%s\n", errors.c_str());
    std::printf("paused=%d\n", succeeded);
    return 0;
}

int play(GDBusConnection* bus)
{
    const std::string path = recordPath();
    int resumed = 0;
    std::string errors;
    for (const std::string& name : readRecord(path)) {
        // One the user paused or stopped since stays as it is, and so does one that has gone.
        if (playbackStatus(bus, name) != "Paused")
            continue;
        std::string error;
        if (invoke(bus, name, "Play", &error))
            ++resumed;
        else
            errors += (errors.empty() ? "" : "; ") + name + ": " + error;
    }
    ::unlink(path.c_str());
    if (!errors.empty())
        std::fprintf(stderr, "%s\n", errors.c_str());
    std::printf("resumed=%d\n", resumed);
    return 0;
}

__attribute__((constructor)) void runCommand()
{
    const char* command = std::getenv("MR_CMD");
    if (!command)
        return;  // loaded without a command: nothing to do
    const std::string cmd = command;
    if (cmd != "status" && cmd != "pause" && cmd != "play")
        finish(2, "unknown command '" + cmd + "' (expected status, pause or play)");
    ::alarm(kWatchdogSeconds);
    try {
        GDBusConnection* bus = connect();
        const int result = cmd == "status" ? status(bus) : cmd == "pause" ? pause(bus) : play(bus);
        finish(result);
    } catch (const Failure& failure) {
        finish(1, failure.reason);
    }
}

}  // namespace
