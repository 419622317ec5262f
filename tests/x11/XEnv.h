#pragma once

#include <xcb/xcb.h>

#include <QByteArray>
#include <QProcess>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tw::x11test {

// The X server of this test process: Xvfb (-displayfd, -noreset, one 3840x1080 screen) and
// openbox, started before the QApplication so that Qt connects to it. ctest runs every test in a
// process of its own, so every test gets a fresh server.
struct Display {
    int number = -1;
    QString name() const { return QStringLiteral(":%1").arg(number); }
};
const Display& processDisplay();

// Polls until `condition` holds, running the Qt event loop meanwhile. False on timeout.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000);

// Everything the server sent this process's Qt connection `c` until now has been through the
// native event filters, and what that queued on the main queue ran. A round trip is not enough:
// Qt's reader thread may not have handed the events before the reply to the main thread yet, so a
// marker property is changed on root and waited for as it comes through.
void settleQtConnection(xcb_connection_t* c, xcb_window_t root);

// A connection of the test's own, to read the server's state back and to act as another client.
class Probe {
public:
    Probe();
    ~Probe();
    xcb_connection_t* c() const { return c_; }
    xcb_window_t root() const { return root_; }
    xcb_atom_t atom(const char* name);

    std::vector<xcb_window_t> clientList();
    std::vector<xcb_window_t> stackingBottomToTop();  // root's children
    std::vector<xcb_window_t> viewableBottomToTop();
    xcb_window_t activeWindow();
    std::optional<QString> wmName(xcb_window_t w);
    std::optional<QRect> geometry(xcb_window_t w);  // relative to root
    std::optional<xcb_window_t> topLevelOf(xcb_window_t w);
    bool exists(xcb_window_t w);
    // The managed client whose WM_NAME or _NET_WM_NAME is `title`.
    std::optional<xcb_window_t> findClient(const QString& title);
    bool grabKey(uint8_t keycode, uint16_t mods);
    // Whether another client holds this exact combination: a grab of ours is refused with
    // BadAccess. A grab that succeeds is released again at once.
    bool heldElsewhere(uint8_t keycode, uint16_t mods);
    // The modifier bits the keymap gives that keysym (Super_L: Mod4 on Xvfb).
    uint16_t modifierMaskOf(xcb_keysym_t keysym);
    void fakeKey(uint8_t keycode, bool press);
    void activate(xcb_window_t w);
    // Asks the window manager to add or remove one or two _NET_WM_STATE atoms on a client.
    void changeState(xcb_window_t w, bool add, const char* state, const char* second = nullptr);

private:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    std::map<std::string, xcb_atom_t, std::less<>> atoms_;
};

// A client program of the test, killed at the end.
class Client {
public:
    Client(const QString& program, const QStringList& args, const QStringList& extraEnv = {});
    ~Client();
    qint64 pid() const;
    bool running() const;
    // Waits for its managed window with that title.
    std::optional<xcb_window_t> waitForWindow(Probe& probe, const QString& title, int timeoutMs = 8000);
    QProcess& process() { return *process_; }

private:
    std::unique_ptr<QProcess> process_;
};

// This test program as a small Qt client: kind "window", "dialog", "fullscreen", "floating" or
// "two" (two plain windows, the second titled `title` + " 2", each with a field whose text shows
// in its window's title as " [text]"),
// "pair" (two windows of one process, titled "<title> 1" and "<title> 2"; a line "third",
// "dialog" or "above" written to its standard input maps one more, see runHelper),
// or "dock" (a 700 x 120 dock at 200,250).
std::unique_ptr<Client> startQtHelper(const QString& kind, const QString& title);

// The process, once started, is sent SIGTERM when this test process ends, also by a crash or an
// abort. Start it from the main thread.
void dieWithTestProcess(QProcess& process);

// Whether the process exists and has not ended (a zombie has).
bool processAlive(qint64 pid);
// Live processes whose parent is this test process.
QSet<qint64> liveChildren();

// The tidewicket program of this build (TW_BINARY_DIR/bin/tidewicket); empty when not built.
QString programPath();

// The tidewicket program on the process's X server, kept in the folders below `home` (HOME,
// XDG_CONFIG_HOME home/config, XDG_DATA_HOME home/data, XDG_CACHE_HOME home/cache) plus
// `extraEnv` ("NAME=value"). Its standard output and error are read together as its log. Ended
// when destroyed: terminated, killed after 3 s.
class ProgramRun {
public:
    explicit ProgramRun(const QString& home, const QStringList& extraEnv = {});
    ~ProgramRun();
    bool start(const QStringList& arguments = {});
    void stop();
    // Everything it has written so far.
    QString output();
    bool waitForLog(const QString& text, int timeoutMs = 15000, qsizetype from = 0);
    QProcess& process() { return *process_; }

private:
    std::unique_ptr<QProcess> process_;
    QString log_;
};

// Runs a command to its end (xdotool, xrandr, ...); returns its exit status.
int runTool(const QString& program, const QStringList& args, int timeoutMs = 10000);
// The same, for what it prints (empty when it does not finish in time).
QString toolOutput(const QString& program, const QStringList& args, int timeoutMs = 10000);

}  // namespace tw::x11test
