#include "XEnv.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QThread>
#include <QVBoxLayout>
#include <cstdlib>
#include <cstring>

namespace tw::x11test {

namespace {

// The pid of the test process, taken before anything is started.
const pid_t testProcess = ::getpid();

// In a freshly forked child: end with the test process, whichever way it ends (a sanitizer's
// abort, a crash). The signal comes when the forking thread ends, so start children from the
// main thread. A parent that ended before prctl took effect sends nothing: check it is still there.
void dieWithParent(pid_t parent)
{
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent)
        _exit(127);
}

// `env` holds "NAME=value" entries added to the program's environment.
pid_t spawnProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {})
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Before main: one thread, so a plain fork is safe.
    const pid_t parent = ::getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;  // -1 when it failed
    dieWithParent(parent);
    for (const std::string& kv : env) {
        const size_t eq = kv.find('=');
        setenv(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str(), 1);
    }
    const int in = open("/dev/null", O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0)
        _exit(127);
    execvp(args[0], args.data());
    _exit(127);
}

// Starts a program that reports on a descriptor it is given (the argument "{fd}") with one line:
// Xvfb its display number, dbus-daemon its address. That line, empty when none came in time.
std::string startAndReadLine(std::vector<std::string> argv, pid_t* pid)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    // The write end must survive exec: no CLOEXEC on it.
    for (std::string& a : argv)
        if (a == "{fd}")
            a = std::to_string(fds[1]);
    *pid = spawnProcess(argv);
    close(fds[1]);
    std::string line;
    char buf[256];
    pollfd p{fds[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && line.size() < 4096 && poll(&p, 1, 10000) > 0) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        line.append(buf, size_t(n));
    }
    close(fds[0]);
    return line.substr(0, line.find('\n'));
}

bool waitForWindowManager(int display, int timeoutMs)
{
    const std::string name = ":" + std::to_string(display);
    xcb_connection_t* c = xcb_connect(name.c_str(), nullptr);
    if (xcb_connection_has_error(c))
        return false;
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* ar = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 24, "_NET_SUPPORTING_WM_CHECK"), nullptr);
    const xcb_atom_t check = ar ? ar->atom : XCB_NONE;
    std::free(ar);
    QElapsedTimer t;
    t.start();
    bool ok = false;
    while (t.elapsed() < timeoutMs) {
        auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
        if (r) {
            ok = xcb_get_property_value_length(r) == 4;
            std::free(r);
        }
        if (ok)
            break;
        usleep(10000);
    }
    xcb_disconnect(c);
    return ok;
}

// Started from a static initialiser: before main creates the QApplication.
struct ProcessServer {
    Display display;
    pid_t xvfb = -1;
    pid_t wm = -1;
    pid_t busDaemon = -1;

    ProcessServer()
    {
        if (const char* helper = std::getenv("TW_X11_HELPER"); helper && *helper)
            runHelper(helper);  // never returns
        if (listingOnly())
            return;
        if (std::getenv("TW_X11_USE_DISPLAY")) {
            display.number = std::atoi(std::getenv("TW_X11_USE_DISPLAY"));
            setenv("DISPLAY", (":" + std::to_string(display.number)).c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            return;
        }
        const std::string number = startAndReadLine(
            {"Xvfb", "-displayfd", "{fd}", "-noreset", "-nolisten", "tcp", "-screen", "0", "3840x1080x24"}, &xvfb);
        if (number.empty()) {
            std::fprintf(stderr, "test_x11: Xvfb did not start\n");
            return;
        }
        display.number = std::atoi(number.c_str());
        const std::string name = ":" + std::to_string(display.number);
        setenv("DISPLAY", name.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        // openbox is the reference; TW_X11_WM picks another manager for a subset of the checks.
        const char* manager = std::getenv("TW_X11_WM");
        if (manager && std::string(manager) == "xfwm4") {
            // xfwm4 reads its settings over a session bus: give it one of its own, started here
            // so that it too ends with this process.
            const std::string bus =
                startAndReadLine({"dbus-daemon", "--session", "--nofork", "--print-address", "{fd}"}, &busDaemon);
            wm =
                spawnProcess({"xfwm4", "--compositor=off", "--sm-client-disable"}, {"DBUS_SESSION_BUS_ADDRESS=" + bus});
        } else {
            wm = spawnProcess({"openbox", "--sm-disable", "--config-file", openboxConfig()});
        }
        if (!waitForWindowManager(display.number, 10000))
            std::fprintf(stderr, "test_x11: openbox did not start on %s\n", name.c_str());
    }
    ~ProcessServer()
    {
        for (pid_t pid : {wm, busDaemon, xvfb}) {
            if (pid <= 0)
                continue;
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

    // The private desktop's configuration: the stock one holds Ctrl+Alt+Left and Right, which
    // are the program's snap hotkeys.
    static std::string openboxConfig()
    {
        const char* source = std::getenv("TW_SOURCE_DIR");
        return std::string(source && *source ? source : TW_TEST_SOURCE_DIR_FALLBACK) + "/scripts/openbox-rc.xml";
    }

    // Test discovery only lists the tests: no server needed.
    static bool listingOnly()
    {
        FILE* f = std::fopen("/proc/self/cmdline", "rb");
        if (!f)
            return false;
        char buf[4096];
        const size_t n = std::fread(buf, 1, sizeof buf, f);
        std::fclose(f);
        const std::string cmdline(buf, n);
        return cmdline.find("--gtest_list_tests") != std::string::npos;
    }

    [[noreturn]] static void runHelper(const char* kind)
    {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "tw-x11-helper";
        static char* argv[] = {name, nullptr};
        const QString title = QString::fromLocal8Bit(std::getenv("TW_X11_HELPER_TITLE"));
        int status = 0;
        {
            QApplication app(argc, argv);
            const QString k = QString::fromLatin1(kind);
            QWidget main;
            main.setWindowTitle(k == QLatin1String("dialog") ? title + QStringLiteral(" main") : title);
            main.resize(400, 300);
            auto* layout = new QVBoxLayout(&main);
            layout->addWidget(new QLabel(title));
            std::unique_ptr<QDialog> dialog;
            // "two": a second plain window; what is typed into either shows in its title.
            std::unique_ptr<QWidget> second;
            if (k == QLatin1String("two")) {
                second = std::make_unique<QWidget>();
                second->setWindowTitle(title + QStringLiteral(" 2"));
                second->resize(400, 300);
                second->move(700, 100);
                auto* secondLayout = new QVBoxLayout(second.get());
                for (QWidget* w : {&main, second.get()}) {
                    auto* field = new QLineEdit(w);
                    (w == &main ? layout : secondLayout)->addWidget(field);
                    const QString base = w->windowTitle();
                    QObject::connect(field, &QLineEdit::textChanged, w, [w, base](const QString& text) {
                        w->setWindowTitle(base + QStringLiteral(" [") + text + QStringLiteral("]"));
                    });
                }
                second->show();
            }
            // "pair": two windows of one process, "<title> 1" and "<title> 2". More on demand, one
            // line on its standard input each: "third" maps "<title> 3", "dialog" a dialog of
            // window 1 ("<title> dialog"), "above" a window kept above the others ("<title> above").
            std::unique_ptr<QSocketNotifier> commands;
            std::vector<std::unique_ptr<QWidget>> onDemand;
            QByteArray pending;
            if (k == QLatin1String("pair")) {
                main.setWindowTitle(title + QStringLiteral(" 1"));
                second = std::make_unique<QWidget>();
                second->setWindowTitle(title + QStringLiteral(" 2"));
                second->resize(400, 300);
                second->move(700, 100);
                second->show();
                commands = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
                QObject::connect(commands.get(), &QSocketNotifier::activated, [&] {
                    char buf[256];
                    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
                    if (n <= 0) {
                        commands->setEnabled(false);
                        return;
                    }
                    pending.append(buf, qsizetype(n));
                    for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1)) {
                        const QByteArray command = pending.left(end).trimmed();
                        std::unique_ptr<QWidget> w;
                        if (command == "third") {
                            w = std::make_unique<QWidget>();
                            w->setWindowTitle(title + QStringLiteral(" 3"));
                            w->setGeometry(1300, 100, 400, 300);
                        } else if (command == "dialog") {
                            // Over the right half of window 1 and out past its edge.
                            auto d = std::make_unique<QDialog>(&main);
                            d->setWindowTitle(title + QStringLiteral(" dialog"));
                            d->setGeometry(main.x() + 250, main.y() + 150, 300, 200);
                            w = std::move(d);
                        } else if (command == "above") {
                            w = std::make_unique<QWidget>();
                            w->setWindowTitle(title + QStringLiteral(" above"));
                            w->setWindowFlag(Qt::WindowStaysOnTopHint);
                            w->setGeometry(400, 550, 300, 200);
                        }
                        if (w) {
                            w->show();
                            onDemand.push_back(std::move(w));
                        }
                    }
                });
            }
            // "many": TW_X11_HELPER_COUNT plain windows in all, titled `title` and `title` + " n".
            std::vector<std::unique_ptr<QWidget>> more;
            if (k == QLatin1String("many")) {
                const int count = std::max(
                    1, std::atoi(std::getenv("TW_X11_HELPER_COUNT") ? std::getenv("TW_X11_HELPER_COUNT") : "1"));
                for (int n = 2; n <= count; ++n) {
                    more.push_back(std::make_unique<QWidget>());
                    more.back()->setWindowTitle(title + QStringLiteral(" %1").arg(n));
                    more.back()->resize(300, 200);
                    more.back()->move(40 * (n % 20), 30 * (n % 20));
                    more.back()->show();
                }
            }
            if (k == QLatin1String("fullscreen")) {
                main.showFullScreen();
            } else if (k == QLatin1String("floating")) {
                main.setWindowFlag(Qt::WindowStaysOnTopHint);
                main.show();
            } else if (k == QLatin1String("dock")) {
                // A dock (a panel of the desktop) in the middle of the screen, typed before it maps.
                main.setGeometry(200, 250, 700, 120);
                const auto window = xcb_window_t(main.winId());
                auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
                xcb_connection_t* c = x11->connection();
                auto atom = [c](const char* name) {
                    auto* r =
                        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
                    const xcb_atom_t a = r ? r->atom : XCB_NONE;
                    std::free(r);
                    return a;
                };
                const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                                    &dock);
                main.show();
            } else {
                main.move(100, 100);
                main.show();
            }
            if (k == QLatin1String("dialog")) {
                dialog = std::make_unique<QDialog>(&main);
                dialog->setWindowTitle(title);
                dialog->resize(300, 200);
                dialog->show();
                QObject::connect(dialog.get(), &QDialog::finished, &app, &QCoreApplication::quit);
            }
            status = app.exec();
        }
        std::_Exit(status);
    }
};

ProcessServer& server()
{
    static ProcessServer s;
    return s;
}

// Started at load time, before main.
const bool serverStarted = (server(), true);

}  // namespace

void dieWithTestProcess(QProcess& process)
{
    process.setChildProcessModifier([] { dieWithParent(testProcess); });
}

const Display& processDisplay()
{
    return server().display;
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
#if defined(__SANITIZE_THREAD__)
    timeoutMs *= 4;  // everything runs several times slower under ThreadSanitizer
#endif
    QElapsedTimer t;
    t.start();
    while (true) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (condition())
            return true;
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::msleep(2);
    }
}

namespace {

class MarkerFilter : public QAbstractNativeEventFilter {
public:
    MarkerFilter(xcb_window_t root, xcb_atom_t atom) : root_(root), atom_(atom) {}
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* ev = static_cast<const xcb_generic_event_t*>(message);
        if ((ev->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
            const auto* pn = reinterpret_cast<const xcb_property_notify_event_t*>(ev);
            if (pn->window == root_ && pn->atom == atom_)
                seen = true;
        }
        return false;
    }
    bool seen = false;

private:
    xcb_window_t root_;
    xcb_atom_t atom_;
};

}  // namespace

void settleQtConnection(xcb_connection_t* c, xcb_window_t root)
{
    static constexpr char kName[] = "_TW_TEST_SETTLE";
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kName - 1, kName), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    if (atom != XCB_NONE) {
        MarkerFilter filter(root, atom);
        QCoreApplication::instance()->installNativeEventFilter(&filter);
        const uint32_t value = 1;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom, XCB_ATOM_CARDINAL, 32, 1, &value);
        xcb_flush(c);
        if (!waitFor([&] { return filter.seen; }, 20000))
            std::fprintf(stderr, "test_x11: the settle marker never came through the Qt connection\n");
        QCoreApplication::instance()->removeNativeEventFilter(&filter);
    }
    // Work the events queued may queue more.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents();
    }
}

// ---------------------------------------------------------------------------------------------

Probe::Probe()
{
    c_ = xcb_connect(processDisplay().name().toLatin1().constData(), nullptr);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
}

Probe::~Probe()
{
    xcb_disconnect(c_);
}

xcb_atom_t Probe::atom(const char* name)
{
    // An atom never changes on a server: one round trip per name.
    if (auto it = atoms_.find(name); it != atoms_.end())
        return it->second;
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_NONE;
    std::free(r);
    if (a != XCB_NONE)
        atoms_.emplace(name, a);
    return a;
}

std::vector<xcb_window_t> Probe::clientList()
{
    std::vector<xcb_window_t> out;
    auto* r = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, root_, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 4096), nullptr);
    if (r) {
        auto* v = static_cast<xcb_window_t*>(xcb_get_property_value(r));
        out.assign(v, v + xcb_get_property_value_length(r) / 4);
        std::free(r);
    }
    return out;
}

std::vector<xcb_window_t> Probe::stackingBottomToTop()
{
    std::vector<xcb_window_t> out;
    if (auto* r = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr)) {
        const xcb_window_t* ch = xcb_query_tree_children(r);
        out.assign(ch, ch + xcb_query_tree_children_length(r));
        std::free(r);
    }
    return out;
}

std::vector<xcb_window_t> Probe::viewableBottomToTop()
{
    std::vector<xcb_window_t> out;
    for (xcb_window_t w : stackingBottomToTop()) {
        if (auto* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr)) {
            if (a->map_state == XCB_MAP_STATE_VIEWABLE)
                out.push_back(w);
            std::free(a);
        }
    }
    return out;
}

xcb_window_t Probe::activeWindow()
{
    xcb_window_t w = XCB_NONE;
    auto* r = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, root_, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr);
    if (r) {
        if (xcb_get_property_value_length(r) == 4)
            w = *static_cast<xcb_window_t*>(xcb_get_property_value(r));
        std::free(r);
    }
    return w;
}

std::optional<QString> Probe::wmName(xcb_window_t w)
{
    for (xcb_atom_t a : {atom("_NET_WM_NAME"), xcb_atom_t(XCB_ATOM_WM_NAME)}) {
        auto* r =
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, a, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
        if (!r)
            continue;
        const int len = xcb_get_property_value_length(r);
        QString s = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r)), len);
        const bool has = r->type != XCB_NONE;
        std::free(r);
        if (has)
            return s;
    }
    return std::nullopt;
}

std::optional<QRect> Probe::geometry(xcb_window_t w)
{
    auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
    if (!g)
        return std::nullopt;
    QRect r(g->x, g->y, g->width, g->height);
    std::free(g);
    if (auto* t = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 0, 0), nullptr)) {
        r.moveTo(t->dst_x, t->dst_y);
        std::free(t);
    }
    return r;
}

std::optional<xcb_window_t> Probe::topLevelOf(xcb_window_t w)
{
    xcb_window_t cur = w;
    for (int i = 0; i < 16; ++i) {
        auto* r = xcb_query_tree_reply(c_, xcb_query_tree(c_, cur), nullptr);
        if (!r)
            return std::nullopt;
        const xcb_window_t parent = r->parent;
        std::free(r);
        if (parent == root_)
            return cur;
        cur = parent;
    }
    return std::nullopt;
}

bool Probe::exists(xcb_window_t w)
{
    auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
    std::free(g);
    return g != nullptr;
}

std::optional<xcb_window_t> Probe::findClient(const QString& title)
{
    for (xcb_window_t w : clientList())
        if (wmName(w) == title)
            return w;
    return std::nullopt;
}

bool Probe::grabKey(uint8_t keycode, uint16_t mods)
{
    xcb_generic_error_t* e = xcb_request_check(
        c_, xcb_grab_key_checked(c_, 1, root_, mods, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    std::free(e);
    return e == nullptr;
}

bool Probe::heldElsewhere(uint8_t keycode, uint16_t mods)
{
    xcb_generic_error_t* e = xcb_request_check(
        c_, xcb_grab_key_checked(c_, 1, root_, mods, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    if (e) {
        const bool access = e->error_code == XCB_ACCESS;
        std::free(e);
        return access;
    }
    xcb_ungrab_key(c_, keycode, root_, mods);
    xcb_flush(c_);
    return false;
}

uint16_t Probe::modifierMaskOf(xcb_keysym_t keysym)
{
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c_);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    uint16_t mask = 0;
    auto* reply = xcb_get_modifier_mapping_reply(c_, xcb_get_modifier_mapping(c_), nullptr);
    if (codes && reply) {
        const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(reply);
        for (int mod = 0; mod < 8; ++mod)
            for (int i = 0; i < reply->keycodes_per_modifier; ++i)
                for (xcb_keycode_t* k = codes; *k; ++k)
                    if (map[mod * reply->keycodes_per_modifier + i] == *k)
                        mask |= uint16_t(1 << mod);
    }
    std::free(reply);
    std::free(codes);
    xcb_key_symbols_free(symbols);
    return mask;
}

void Probe::fakeKey(uint8_t keycode, bool press)
{
    xcb_test_fake_input(c_, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // The server has taken the key once a reply comes: a request of another connection that
    // reads the keyboard (the program's own query of held keys) sees it.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

void Probe::activate(xcb_window_t w)
{
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = atom("_NET_ACTIVE_WINDOW");
    ev.data.data32[0] = 2;
    xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c_);
}

void Probe::changeState(xcb_window_t w, bool add, const char* state, const char* second)
{
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = atom("_NET_WM_STATE");
    ev.data.data32[0] = add ? 1 : 0;
    ev.data.data32[1] = atom(state);
    ev.data.data32[2] = second ? atom(second) : 0;
    ev.data.data32[3] = 2;  // a pager or tool, not the application itself
    xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c_);
}

// ---------------------------------------------------------------------------------------------

Client::Client(const QString& program, const QStringList& args, const QStringList& extraEnv)
    : process_(std::make_unique<QProcess>())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& kv : extraEnv) {
        const int eq = int(kv.indexOf(QLatin1Char('=')));
        env.insert(kv.left(eq), kv.mid(eq + 1));
    }
    process_->setProcessEnvironment(env);
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->setStandardOutputFile(QProcess::nullDevice());
    dieWithTestProcess(*process_);
    process_->start(program, args);
    process_->waitForStarted(5000);
}

Client::~Client()
{
    if (process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(3000);
    }
}

qint64 Client::pid() const
{
    return process_->processId();
}

bool Client::running() const
{
    return process_->state() == QProcess::Running;
}

std::optional<xcb_window_t> Client::waitForWindow(Probe& probe, const QString& title, int timeoutMs)
{
    std::optional<xcb_window_t> found;
    waitFor(
        [&] {
            found = probe.findClient(title);
            if (!found)
                return false;
            // Mapped and framed by the window manager.
            auto top = probe.topLevelOf(*found);
            if (!top)
                return false;
            const auto viewable = probe.viewableBottomToTop();
            return std::find(viewable.begin(), viewable.end(), *top) != viewable.end();
        },
        timeoutMs);
    return found;
}

std::unique_ptr<Client> startQtHelper(const QString& kind, const QString& title)
{
    return std::make_unique<Client>(
        QCoreApplication::applicationFilePath(), QStringList{},
        QStringList{QStringLiteral("TW_X11_HELPER=") + kind, QStringLiteral("TW_X11_HELPER_TITLE=") + title,
                    QStringLiteral("TW_X11_USE_DISPLAY=%1").arg(processDisplay().number)});
}

namespace {

// State and parent from /proc/<pid>/stat; false when there is no such process.
bool readStat(qint64 pid, char* state, qint64* parent)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 2 || fields[0].isEmpty())
        return false;
    *state = fields[0][0];
    *parent = fields[1].toLongLong();
    return true;
}

}  // namespace

bool processAlive(qint64 pid)
{
    char state = 0;
    qint64 parent = 0;
    return readStat(pid, &state, &parent) && state != 'Z';
}

QSet<qint64> liveChildren()
{
    QSet<qint64> out;
    for (const QString& e : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = e.toLongLong(&ok);
        char state = 0;
        qint64 parent = 0;
        if (ok && readStat(pid, &state, &parent) && state != 'Z' && parent == qint64(::getpid()))
            out.insert(pid);
    }
    return out;
}

QString programPath()
{
    const QString binaryDir = qEnvironmentVariable("TW_BINARY_DIR");
    if (binaryDir.isEmpty())
        return {};
    const QString path = QDir(binaryDir).filePath(QStringLiteral("bin/tidewicket"));
    return QFileInfo(path).isExecutable() ? QFileInfo(path).canonicalFilePath() : QString();
}

ProgramRun::ProgramRun(const QString& home, const QStringList& extraEnv) : process_(std::make_unique<QProcess>())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    // As a user starts it: Qt picks xcb from DISPLAY.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    for (const QString& kv : extraEnv) {
        const int eq = int(kv.indexOf(QLatin1Char('=')));
        env.insert(kv.left(eq), kv.mid(eq + 1));
    }
    process_->setProcessEnvironment(env);
    process_->setProcessChannelMode(QProcess::MergedChannels);
    dieWithTestProcess(*process_);
}

ProgramRun::~ProgramRun()
{
    stop();
}

bool ProgramRun::start(const QStringList& arguments)
{
    const QString program = programPath();
    if (program.isEmpty())
        return false;
    process_->start(program, arguments);
    return process_->waitForStarted(5000);
}

void ProgramRun::stop()
{
    if (process_->state() == QProcess::NotRunning)
        return;
    process_->terminate();
    if (!process_->waitForFinished(3000)) {
        process_->kill();
        process_->waitForFinished(3000);
    }
}

QString ProgramRun::output()
{
    if (process_->state() != QProcess::NotRunning)
        process_->waitForReadyRead(10);
    log_ += QString::fromLocal8Bit(process_->readAll());
    return log_;
}

bool ProgramRun::waitForLog(const QString& text, int timeoutMs, qsizetype from)
{
    return waitFor([&] { return output().indexOf(text, from) >= 0; }, timeoutMs);
}

namespace {

// Its exit status (-1 not started, -2 timed out, -3 crashed) and, when `output` is given, what it
// printed.
int runToEnd(const QString& program, const QStringList& args, int timeoutMs, QString* output)
{
    QProcess p;
    p.setProcessChannelMode(output ? QProcess::ForwardedErrorChannel : QProcess::ForwardedChannels);
    dieWithTestProcess(p);
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return -1;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return -2;
    }
    if (output)
        *output = QString::fromLocal8Bit(p.readAllStandardOutput());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -3;
}

}  // namespace

int runTool(const QString& program, const QStringList& args, int timeoutMs)
{
    return runToEnd(program, args, timeoutMs, nullptr);
}

QString toolOutput(const QString& program, const QStringList& args, int timeoutMs)
{
    QString out;
    runToEnd(program, args, timeoutMs, &out);
    return out;
}

}  // namespace tw::x11test
