// What the simulated desktop and the X11 backend must agree on, written once over a small driver
// and run against both.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

#include "XEnv.h"
#include "platform/KeyCodes.h"
#include "platform/sim/SimPlatform.h"
#include "platform/x11/X11Platform.h"
#include "platform/x11/X11PlatformImpl.h"

namespace tw::x11test {
namespace {

enum class Kind { Normal, Dialog, FullScreen, Floating };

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
};

class SimDriver : public Driver {
public:
    Platform& platform() override { return sim_; }
    Opened open(Kind kind, const QString& title) override
    {
        sim::SimAppSpec app;
        app.name = title;
        app.bundleIdentifier = QStringLiteral("org.example.") + title;
        auto running = sim_.launchApp(app);
        sim::SimWindowSpec w;
        w.title = title;
        w.frame = {100.0 + 40 * count_, 100.0 + 30 * count_, 500, 300};
        ++count_;
        if (kind == Kind::Floating)
            w.layer = 3;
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

private:
    sim::SimPlatform sim_;
    int count_ = 0;
};

class X11Driver : public Driver {
public:
    X11Driver()
    {
        qputenv("XDG_CONFIG_HOME", (home_.path() + QStringLiteral("/config")).toLocal8Bit());
        platform_ = x11::createPlatform();
    }
    ~X11Driver() override
    {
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
        xcb_connection_t* c = static_cast<x11::X11Platform&>(*platform_).context().connection();
        for (int i = 0; i < 3; ++i) {
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QCoreApplication::sendPostedEvents();
        }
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

private:
    QTemporaryDir home_;
    Probe probe_;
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

    PanelSpec config;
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
    EXPECT_EQ(driver_->focusedWindow(), a.window) << "focus is given back";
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

INSTANTIATE_TEST_SUITE_P(Backends, Contract, ::testing::Values("sim", "x11"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace tw::x11test
