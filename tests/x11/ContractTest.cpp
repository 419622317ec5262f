// What the simulated desktop and the X11 backend must agree on, written once over a small driver
// and run against both.

#include <gtest/gtest.h>

#include <signal.h>

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <atomic>
#include <memory>

#include "XEnv.h"
#include "platform/common/KeyCodes.h"
#include "platform/sim/SimPlatform.h"
#include "platform/x11/X11Platform.h"
#include "platform/x11/X11PlatformImpl.h"

namespace tw::x11test {
namespace {

enum class Kind { Normal, Dialog, FullScreen, Floating, Dock };
// How a window leaves the screen.
enum class Away { Minimized, OtherDesktop };

struct Opened {
    qint64 pid = 0;
    quint64 window = 0;
};

class Driver {
public:
    virtual ~Driver() = default;
    virtual Platform& platform() = 0;
    // A new application with one window of that kind and title (for a dialog: the dialog).
    virtual Opened open(Kind kind, const QString& title) = 0;
    // The user brings the window forward; returns once it is the active one.
    virtual void activate(const Opened& o) = 0;
    // Lets pending events and queued work run.
    virtual void settle() = 0;
    virtual quint64 focusedWindow() = 0;
    // Another program holds the combination.
    virtual void holdElsewhere(uint32_t keyCode, uint32_t modifiers) = 0;
    // Waits until the application was asked to quit (and, on X11, did).
    virtual bool quitWasRequested(const Opened& o) = 0;
    virtual void putAway(const Opened& o, Away how) = 0;
    // Makes this program the active application (a window of ours takes the focus).
    virtual void activateOurselves() = 0;
    // Lets events and queued work run until the condition holds (or a while has passed).
    virtual bool eventually(const std::function<bool()>& condition) = 0;
    // Waits for a window with that title from a program the platform started (X11 only).
    virtual void waitForTitle(const QString& title) = 0;
};

class SimDriver : public Driver {
public:
    Platform& platform() override { return sim_; }
    Opened open(Kind kind, const QString& title) override
    {
        sim::SimAppConfig app;
        app.name = title;
        app.bundleIdentifier = QStringLiteral("org.example.") + title;
        auto running = sim_.launchApp(app);
        sim::SimWindowConfig w;
        w.title = title;
        w.frame = {100.0 + 40 * count_, 100.0 + 30 * count_, 500, 300};
        ++count_;
        if (kind == Kind::Floating)
            w.layer = 3;
        if (kind == Kind::Dock) {
            w.layer = 20;
            w.frame = {200, 250, 700, 120};
        }
        if (kind == Kind::Dialog)
            w.subrole = QString::fromLatin1(AX::DialogSubrole);
        if (kind == Kind::FullScreen) {
            w.fullScreen = true;
            w.frame = {0, 0, 1440, 900};
        }
        const quint64 n = sim_.addWindow(running->processIdentifier(), w);
        sim_.runPending();
        return {running->processIdentifier(), n};
    }
    void activate(const Opened& o) override
    {
        sim_.focusWindow(o.window);
        sim_.runPending();
    }
    void settle() override { sim_.runPending(); }
    quint64 focusedWindow() override { return sim_.focusedWindow().value_or(0); }
    void holdElsewhere(uint32_t keyCode, uint32_t modifiers) override { sim_.refuseHotKey(keyCode, modifiers); }
    bool quitWasRequested(const Opened& o) override
    {
        sim_.runPending();
        return sim_.quitRequests().contains(o.pid);
    }
    void putAway(const Opened& o, Away how) override
    {
        if (how == Away::Minimized)
            sim_.setWindowMinimized(o.window, true);
        else
            sim_.setWindowOnScreen(o.window, false);
        sim_.runPending();
    }
    void activateOurselves() override
    {
        for (const RunningAppPtr& app : sim_.workspace().runningApplications())
            if (app->bundleIdentifier() == QStringLiteral("org.tidewicket.Tidewicket"))
                sim_.activateApp(app->processIdentifier());
        sim_.runPending();
    }
    bool eventually(const std::function<bool()>& condition) override
    {
        sim_.runPending();
        return condition();
    }
    void waitForTitle(const QString&) override {}

private:
    sim::SimPlatform sim_;
    int count_ = 0;
};

class X11Driver : public Driver {
public:
    X11Driver()
    {
        qputenv("XDG_CONFIG_HOME", (home_.path() + QStringLiteral("/config")).toLocal8Bit());
        // No desktop entries of the system: a window is matched to the entries a test writes.
        qputenv("XDG_DATA_HOME", (home_.path() + QStringLiteral("/data")).toLocal8Bit());
        qputenv("XDG_DATA_DIRS", (home_.path() + QStringLiteral("/system")).toLocal8Bit());
        platform_ = x11::createPlatform();
    }
    ~X11Driver() override
    {
        ours_.reset();
        platform_.reset();
        clients_.clear();
    }
    bool ok() const { return platform_ != nullptr; }
    Platform& platform() override { return *platform_; }
    Opened open(Kind kind, const QString& title) override
    {
        switch (kind) {
            case Kind::Normal:
                // xterm names its window by WM_NAME only: the title falls back to it.
                clients_.push_back(std::make_unique<Client>(
                    QStringLiteral("xterm"), QStringList{QStringLiteral("-title"), title, QStringLiteral("-geometry"),
                                                         QStringLiteral("60x20+%1+%2")
                                                             .arg(100 + 40 * clients_.size())
                                                             .arg(100 + 30 * clients_.size())}));
                break;
            case Kind::Dialog:
                clients_.push_back(startQtHelper(QStringLiteral("dialog"), title));
                break;
            case Kind::FullScreen:
                clients_.push_back(startQtHelper(QStringLiteral("fullscreen"), title));
                break;
            case Kind::Floating:
                clients_.push_back(startQtHelper(QStringLiteral("floating"), title));
                break;
            case Kind::Dock:
                clients_.push_back(startQtHelper(QStringLiteral("dock"), title));
                break;
        }
        Opened o;
        o.pid = clients_.back()->pid();
        if (auto w = clients_.back()->waitForWindow(probe_, title))
            o.window = *w;
        // What the window manager did with it reaches our connection too.
        settle();
        return o;
    }
    void activate(const Opened& o) override
    {
        probe_.activate(xcb_window_t(o.window));
        waitFor([&] { return probe_.activeWindow() == o.window; });
        settle();
    }
    void settle() override
    {
        auto& x = static_cast<x11::X11Platform&>(*platform_).context();
        settleQtConnection(x.connection(), x.root());
    }
    quint64 focusedWindow() override { return probe_.activeWindow(); }
    void holdElsewhere(uint32_t keyCode, uint32_t modifiers) override
    {
        uint16_t mods = 0;
        if (modifiers & CarbonModifier::Command)
            mods |= XCB_MOD_MASK_4;
        if (modifiers & CarbonModifier::Shift)
            mods |= XCB_MOD_MASK_SHIFT;
        if (modifiers & CarbonModifier::Option)
            mods |= XCB_MOD_MASK_1;
        if (modifiers & CarbonModifier::Control)
            mods |= XCB_MOD_MASK_CONTROL;
        probe_.grabKey(*KeyCodes::xKeycode(keyCode), mods);
    }
    bool quitWasRequested(const Opened& o) override
    {
        for (auto& c : clients_)
            if (c->pid() == o.pid)
                return waitFor([&] { return !c->running(); });
        return false;
    }
    void putAway(const Opened& o, Away how) override
    {
        const auto frame = probe_.topLevelOf(xcb_window_t(o.window));
        const QString id = QString::number(o.window);
        if (how == Away::Minimized)
            runTool(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), id});
        else
            runTool(QStringLiteral("xdotool"), {QStringLiteral("set_desktop_for_window"), id, QStringLiteral("1")});
        waitFor([&] {
            const auto viewable = probe_.viewableBottomToTop();
            return frame && std::find(viewable.begin(), viewable.end(), *frame) == viewable.end();
        });
        settle();
    }
    void activateOurselves() override
    {
        if (!ours_) {
            ours_ = std::make_unique<QWidget>();
            ours_->setWindowTitle(QStringLiteral("tw-contract-ours"));
            ours_->resize(200, 100);
            ours_->show();
            waitFor([&] { return probe_.findClient(QStringLiteral("tw-contract-ours")).has_value(); });
        }
        probe_.activate(xcb_window_t(ours_->winId()));
        waitFor([&] {
            const RunningAppPtr front = platform_->workspace().frontmostApplication();
            return front && front->processIdentifier() == QCoreApplication::applicationPid();
        });
        settle();
    }
    bool eventually(const std::function<bool()>& condition) override
    {
        settle();
        return waitFor(condition, 5000);
    }
    void waitForTitle(const QString& title) override
    {
        waitFor([&] { return probe_.findClient(title).has_value(); }, 8000);
        settle();
    }

private:
    QTemporaryDir home_;
    Probe probe_;
    std::unique_ptr<QWidget> ours_;
    std::unique_ptr<Platform> platform_;
    std::vector<std::unique_ptr<Client>> clients_;
};

class Contract : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        if (QLatin1String(GetParam()) == QLatin1String("sim")) {
            driver_ = std::make_unique<SimDriver>();
        } else {
            ASSERT_GE(processDisplay().number, 0);
            auto x = std::make_unique<X11Driver>();
            ASSERT_TRUE(x->ok());
            driver_ = std::move(x);
        }
    }
    void TearDown() override { driver_.reset(); }
    Platform& p() { return driver_->platform(); }
    std::unique_ptr<Driver> driver_;
};

int indexOf(const WindowList& list, quint64 w)
{
    for (int i = 0; i < list.size(); ++i)
        if (list[i].number32() == w)
            return i;
    return -1;
}

TEST_P(Contract, WindowListIsFrontToBackWithLayers)
{
    const Opened a = driver_->open(Kind::Normal, QStringLiteral("order-a"));
    const Opened b = driver_->open(Kind::Normal, QStringLiteral("order-b"));
    const Opened f = driver_->open(Kind::Floating, QStringLiteral("order-f"));
    ASSERT_TRUE(a.window && b.window && f.window);
    driver_->activate(a);
    driver_->activate(b);
    const auto list = p().windowServer().windowList(WindowListOption::OnScreenOnly);
    ASSERT_TRUE(list);
    const int ia = indexOf(*list, a.window), ib = indexOf(*list, b.window), iff = indexOf(*list, f.window);
    ASSERT_TRUE(ia >= 0 && ib >= 0 && iff >= 0);
    EXPECT_LT(iff, ib) << "floating windows stay in front";
    EXPECT_LT(ib, ia) << "the active window is in front of the one before";
    EXPECT_EQ((*list)[iff].layer(), 3);
    EXPECT_EQ((*list)[ib].layer(), 0);
    EXPECT_EQ((*list)[ia].ownerPID(), a.pid);
    EXPECT_EQ((*list)[ia].string(WindowKey::Name), QStringLiteral("order-a"));
}

TEST_P(Contract, OneActivationNoticePerChangeAndNoneForKeyPanels)
{
    const Opened a = driver_->open(Kind::Normal, QStringLiteral("act-a"));
    const Opened b = driver_->open(Kind::Normal, QStringLiteral("act-b"));
    ASSERT_TRUE(a.window && b.window);
    driver_->activate(a);
    QList<qint64> notices;
    QObject::connect(&p().workspace(), &Workspace::didActivateApplication,
                     [&](const RunningAppPtr& app) { notices.append(app ? app->processIdentifier() : 0); });
    driver_->activate(b);
    driver_->activate(b);
    driver_->activate(a);
    EXPECT_EQ(notices, (QList<qint64>{b.pid, a.pid}));

    PanelConfig config;
    config.frame = {300, 300, 400, 240};
    config.role = PanelRole::KeyPanel;
    config.canBecomeKey = true;
    config.ignoresMouseEvents = false;
    config.opaque = true;
    auto panel = p().panels().createPanel(config);
    panel->makeKeyAndOrderFront();
    driver_->settle();
    EXPECT_TRUE(panel->isKeyWindow());
    EXPECT_EQ(p().workspace().frontmostApplication()->processIdentifier(), a.pid);
    panel->orderOut();
    driver_->settle();
    EXPECT_EQ(notices, (QList<qint64>{b.pid, a.pid})) << "no notice for the key panel";
    EXPECT_EQ(p().workspace().frontmostApplication()->processIdentifier(), a.pid);
    // The window manager's record of the focus, which it may touch as the panel goes.
    EXPECT_TRUE(driver_->eventually([&] { return driver_->focusedWindow() == a.window; }))
        << "focus is given back: " << driver_->focusedWindow() << " is active, not " << a.window;
}

TEST_P(Contract, HotKeyRefusalsAndDuplicates)
{
    auto& hk = p().hotKeys();
    std::shared_ptr<HotKeyRef> first, duplicate, held;
    EXPECT_EQ(hk.registerHotKey(0, CarbonModifier::Command | CarbonModifier::Option, {1, 1}, first),
              HotKeyStatus::NoErr);
    EXPECT_EQ(hk.registerHotKey(0, CarbonModifier::Command | CarbonModifier::Option, {1, 2}, duplicate),
              HotKeyStatus::EventHotKeyExists);
    driver_->holdElsewhere(46, CarbonModifier::Command | CarbonModifier::Shift);
    EXPECT_EQ(hk.registerHotKey(46, CarbonModifier::Command | CarbonModifier::Shift, {1, 3}, held),
              HotKeyStatus::EventHotKeyExists);
    EXPECT_EQ(hk.unregisterHotKey(first), HotKeyStatus::NoErr);
}

TEST_P(Contract, AccessibilityReads)
{
    const Opened normal = driver_->open(Kind::Normal, QStringLiteral("ax-normal"));
    const Opened dialog = driver_->open(Kind::Dialog, QStringLiteral("ax-dialog"));
    const Opened full = driver_->open(Kind::FullScreen, QStringLiteral("ax-full"));
    ASSERT_TRUE(normal.window && dialog.window && full.window);
    auto& ax = p().accessibility();
    const AXElement n{normal.pid, normal.window}, d{dialog.pid, dialog.window}, f{full.pid, full.window};
    EXPECT_EQ(ax.copyAttribute(n, QLatin1String(AX::Title)).as<QString>(), QStringLiteral("ax-normal"));
    EXPECT_EQ(ax.copyAttribute(n, QLatin1String(AX::Role)).as<QString>(), QString::fromLatin1(AX::WindowRole));
    EXPECT_EQ(ax.copyAttribute(n, QLatin1String(AX::Subrole)).as<QString>(),
              QString::fromLatin1(AX::StandardWindowSubrole));
    EXPECT_EQ(ax.copyAttribute(d, QLatin1String(AX::Subrole)).as<QString>(), QString::fromLatin1(AX::DialogSubrole));
    EXPECT_EQ(ax.copyAttribute(f, QLatin1String(AX::FullScreen)).as<bool>(), true);
    EXPECT_EQ(ax.copyAttribute(n, QLatin1String(AX::FullScreen)).as<bool>(), false);
    driver_->activate(normal);
    EXPECT_EQ(ax.copyAttribute(ax.applicationElement(normal.pid), QLatin1String(AX::FocusedWindow)).as<AXElement>(), n);
    EXPECT_EQ(ax.copyAttribute(n, QLatin1String(AX::TitleUIElement)).error, AXError::AttributeUnsupported);
    EXPECT_EQ(ax.copyAttribute(AXElement{normal.pid, 0x7FFFFF0}, QLatin1String(AX::Title)).error,
              AXError::InvalidUIElement);
}

TEST_P(Contract, PoliteQuit)
{
    const Opened a = driver_->open(Kind::Normal, QStringLiteral("quit-a"));
    ASSERT_TRUE(a.window);
    driver_->settle();
    RunningAppPtr app = p().workspace().runningApplication(a.pid);
    ASSERT_TRUE(app);
    EXPECT_TRUE(app->terminate());
    EXPECT_TRUE(driver_->quitWasRequested(a));
}

std::unique_ptr<Panel> overlayPanel(Platform& p, int level, bool hidesOnDeactivate = false)
{
    PanelConfig config;
    config.frame = {150, 300, 500, 300};
    config.level = level;
    config.opaque = true;
    config.backgroundColor = Qt::darkGray;
    config.hidesOnDeactivate = hidesOnDeactivate;
    return p.panels().createPanel(config);
}

TEST_P(Contract, OrderFrontKeepsAPanelWithinItsLevel)
{
    const Opened a = driver_->open(Kind::Normal, QStringLiteral("level-a"));
    const Opened f = driver_->open(Kind::Floating, QStringLiteral("level-f"));
    const Opened d = driver_->open(Kind::Dock, QStringLiteral("level-dock"));
    ASSERT_TRUE(a.window && f.window && d.window);
    driver_->activate(a);
    auto high = overlayPanel(p(), 101);  // a switcher-like panel of ours above every layer
    high->orderFront();
    auto panel = overlayPanel(p(), 0);
    const quint64 n = panel->windowNumber();

    struct Row {
        int level;
        std::vector<quint64> inFront, behind;  // windows in front of the panel, behind it
    };
    const Row rows[] = {
        {0, {f.window, d.window, high->windowNumber()}, {a.window}},
        {3, {d.window, high->windowNumber()}, {a.window, f.window}},
        {25, {high->windowNumber()}, {a.window, f.window, d.window}},
        {0, {f.window, d.window, high->windowNumber()}, {a.window}},
    };
    bool first = true;
    for (const Row& row : rows) {
        // The first row orders front; the others change the level of the visible panel.
        if (first)
            panel->orderFront();
        else
            panel->setLevel(row.level);
        first = false;
        // Our own restack comes back as events: wait for the order, then say what is off.
        driver_->eventually([&] {
            const auto l = p().windowServer().windowList(WindowListOption::OnScreenOnly);
            if (!l || indexOf(*l, n) < 0)
                return false;
            const int at = indexOf(*l, n);
            for (quint64 w : row.inFront)
                if (indexOf(*l, w) >= at)
                    return false;
            for (quint64 w : row.behind)
                if (indexOf(*l, w) <= at)
                    return false;
            return true;
        });
        const auto list = p().windowServer().windowList(WindowListOption::OnScreenOnly);
        ASSERT_TRUE(list);
        const int ip = indexOf(*list, n);
        ASSERT_GE(ip, 0) << "level " << row.level;
        for (quint64 w : row.inFront)
            EXPECT_LT(indexOf(*list, w), ip) << "level " << row.level << ": window " << w << " stays in front";
        for (quint64 w : row.behind)
            EXPECT_GT(indexOf(*list, w), ip) << "level " << row.level << ": window " << w << " stays behind";
    }
}

TEST_P(Contract, OrderBelowAWindowNotOnScreenPutsThePanelAtTheFrontOfItsLevel)
{
    const Opened a = driver_->open(Kind::Normal, QStringLiteral("below-a"));
    const Opened m = driver_->open(Kind::Normal, QStringLiteral("below-min"));
    const Opened o = driver_->open(Kind::Normal, QStringLiteral("below-away"));
    const Opened f = driver_->open(Kind::Floating, QStringLiteral("below-f"));
    ASSERT_TRUE(a.window && m.window && o.window && f.window);
    driver_->activate(a);
    driver_->putAway(m, Away::Minimized);
    driver_->putAway(o, Away::OtherDesktop);

    const std::pair<quint64, const char*> targets[] = {
        {m.window, "minimized"}, {o.window, "on another desktop"}, {0x7FFFFF0, "missing"}};
    for (const auto& [target, what] : targets) {
        auto panel = overlayPanel(p(), 0);
        panel->orderBelow(target);
        driver_->settle();
        EXPECT_TRUE(panel->isVisible()) << what;
        // Our map and restack come back as events: the order is read once it has settled.
        driver_->eventually([&] {
            const auto l = p().windowServer().windowList(WindowListOption::OnScreenOnly);
            if (!l)
                return false;
            const int i = indexOf(*l, panel->windowNumber());
            return i >= 0 && i < indexOf(*l, a.window) && i > indexOf(*l, f.window);
        });
        const auto list = p().windowServer().windowList(WindowListOption::OnScreenOnly);
        ASSERT_TRUE(list);
        const int ip = indexOf(*list, panel->windowNumber());
        EXPECT_GE(ip, 0) << what;
        EXPECT_LT(ip, indexOf(*list, a.window)) << what << ": in front of its level";
        EXPECT_GT(ip, indexOf(*list, f.window)) << what << ": behind the floating window";
    }

    // A window on screen: directly below it, once our own map and restack have come back.
    auto panel = overlayPanel(p(), 0);
    panel->orderBelow(a.window);
    driver_->settle();
    const auto directlyBelow = [&] {
        const auto list = p().windowServer().windowList(WindowListOption::OnScreenOnly);
        return list && indexOf(*list, panel->windowNumber()) >= 0 &&
               indexOf(*list, panel->windowNumber()) == indexOf(*list, a.window) + 1;
    };
    EXPECT_TRUE(driver_->eventually(directlyBelow));
}

TEST_P(Contract, APanelThatHidesOnDeactivateFollowsOurActivation)
{
    const Opened a = driver_->open(Kind::Normal, QStringLiteral("deact-a"));
    ASSERT_TRUE(a.window);
    driver_->activateOurselves();
    auto hiding = overlayPanel(p(), 0, true);
    auto staying = overlayPanel(p(), 0, false);
    hiding->orderFront();
    staying->orderFront();
    driver_->settle();
    EXPECT_TRUE(hiding->isVisible());

    driver_->activate(a);
    EXPECT_TRUE(driver_->eventually([&] { return !hiding->isVisible(); })) << "hidden while another app is active";
    EXPECT_TRUE(staying->isVisible());

    driver_->activateOurselves();
    EXPECT_TRUE(driver_->eventually([&] { return hiding->isVisible(); })) << "back when we are active";
    EXPECT_TRUE(staying->isVisible());

    // Ordered out by the program: it stays out when we come back.
    driver_->activate(a);
    EXPECT_TRUE(driver_->eventually([&] { return !hiding->isVisible(); }));
    hiding->orderOut();
    driver_->activateOurselves();
    driver_->settle();
    EXPECT_FALSE(hiding->isVisible());
}

TEST_P(Contract, OpenApplication)
{
    QTemporaryDir outside;  // not one of the application folders
    auto write = [&](const char* name, const QByteArray& text) {
        QFile f(outside.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    };
    const QString entry = write("tw-open.desktop",
                                "[Desktop Entry]\nType=Application\nName=Open Test\n"
                                "Name[de]=Offener Test\nExec=xterm -title tw-open-term\n");
    const QString missing =
        write("tw-missing.desktop", "[Desktop Entry]\nType=Application\nName=Missing\nExec=/nonexistent/tw-program\n");
    const QByteArray language = qgetenv("LANGUAGE");
    qputenv("LANGUAGE", "de");

    struct Result {
        std::atomic<bool> done{false};
        RunningAppPtr app;
        std::optional<OpenError> error;
    };
    auto open = [&](const QString& path, bool activates) {
        auto r = std::make_shared<Result>();
        p().workspace().openApplication(path, activates, [r](RunningAppPtr app, std::optional<OpenError> error) {
            r->app = std::move(app);
            r->error = std::move(error);
            r->done = true;
        });
        EXPECT_TRUE(driver_->eventually([&] { return r->done.load(); })) << path.toStdString();
        return r;
    };

    const Opened a = driver_->open(Kind::Normal, QStringLiteral("open-a"));
    ASSERT_TRUE(a.window);
    driver_->activate(a);

    const auto failed = open(missing, true);
    EXPECT_FALSE(failed->app);
    EXPECT_TRUE(failed->error) << "a missing program is an error";

    const auto launched = open(entry, true);
    ASSERT_TRUE(launched->app) << (launched->error ? launched->error->message.toStdString() : std::string());
    EXPECT_FALSE(launched->error);
    const qint64 pid = launched->app->processIdentifier();
    EXPECT_EQ(launched->app->localizedName(), QStringLiteral("Offener Test")) << "the localised Name";
    driver_->waitForTitle(QStringLiteral("tw-open-term"));
    driver_->activate(a);
    EXPECT_EQ(launched->app->localizedName(), QStringLiteral("Offener Test"));

    // Running already: handed back, not started again; activated only when asked.
    const auto quiet = open(entry, false);
    ASSERT_TRUE(quiet->app);
    EXPECT_EQ(quiet->app->processIdentifier(), pid);
    driver_->settle();
    EXPECT_EQ(p().workspace().frontmostApplication()->processIdentifier(), a.pid);
    const auto loud = open(entry, true);
    ASSERT_TRUE(loud->app);
    EXPECT_EQ(loud->app->processIdentifier(), pid);
    EXPECT_TRUE(driver_->eventually([&] {
        const RunningAppPtr front = p().workspace().frontmostApplication();
        return front && front->processIdentifier() == pid;
    }));
    int fromEntry = 0;
    for (const RunningAppPtr& app : p().workspace().runningApplications())
        if (!app->isTerminated() && app->bundleURL() == entry)
            ++fromEntry;
    EXPECT_EQ(fromEntry, 1);

    if (QLatin1String(GetParam()) == QLatin1String("x11"))
        ::kill(pid_t(pid), SIGTERM);
    if (language.isNull())
        qunsetenv("LANGUAGE");
    else
        qputenv("LANGUAGE", language);
}

INSTANTIATE_TEST_SUITE_P(Backends, Contract, ::testing::Values("sim", "x11"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace tw::x11test
