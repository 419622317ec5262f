#include <gtest/gtest.h>

#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <future>

#include "X11Fixture.h"
#include "platform/Accessibility.h"
#include "platform/Screens.h"
#include "platform/WindowServer.h"

namespace tw::x11test {
namespace {

// Queries answer from the events the connection receives: they cost no request when nothing
// changed, and a change is seen by the next query once its event is handled.
class ServerModelTest : public X11Test {
protected:
    xcb_connection_t* ours() { return x11_->context().connection(); }

    // Requests the platform's connection sent while `f` ran.
    unsigned requestsDuring(const std::function<void()>& f)
    {
        const unsigned before = xcb_no_operation(ours()).sequence;
        f();
        return xcb_no_operation(ours()).sequence - before - 1;
    }

    // A window of another client, outside the window manager's care, shown at `r`.
    xcb_window_t unmanagedWindow(const QRect& r, const char* name)
    {
        xcb_connection_t* c = probe_.c();
        const xcb_window_t w = xcb_generate_id(c);
        const uint32_t values[] = {0x336699, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, probe_.root(), int16_t(r.x()), int16_t(r.y()),
                          uint16_t(r.width()), uint16_t(r.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        setName(w, name);
        xcb_map_window(c, w);
        roundTrip();
        return w;
    }
    void setName(xcb_window_t w, const char* name)
    {
        xcb_change_property(probe_.c(), XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            uint32_t(std::strlen(name)), name);
        roundTrip();
    }
    // The server has done what the probe asked.
    void roundTrip() { std::free(xcb_get_input_focus_reply(probe_.c(), xcb_get_input_focus(probe_.c()), nullptr)); }

    std::optional<WindowDict> entry(xcb_window_t w)
    {
        auto list = platform_->windowServer().windowList(0);
        if (list)
            for (const WindowDict& d : *list)
                if (d.number32() == w)
                    return d;
        return std::nullopt;
    }
    std::vector<uint32_t> netState(xcb_window_t w)
    {
        std::vector<uint32_t> out;
        xcb_connection_t* c = probe_.c();
        if (auto* r = xcb_get_property_reply(
                c, xcb_get_property(c, 0, w, probe_.atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64), nullptr)) {
            auto* v = static_cast<uint32_t*>(xcb_get_property_value(r));
            out.assign(v, v + xcb_get_property_value_length(r) / 4);
            std::free(r);
        }
        return out;
    }
};

TEST_F(ServerModelTest, RepeatedQueriesMakeNoRequests)
{
    auto a = xterm(QStringLiteral("model-a"));
    ASSERT_NE(a.window, XCB_NONE);
    settle();
    WindowServer& ws = platform_->windowServer();
    Screens& screens = platform_->screens();
    const AXElement element{a.pid, a.window};
    // The first calls may collect what the start-up asked for.
    (void)ws.windowList(0);
    (void)screens.mainScreen();
    (void)platform_->accessibility().copyAttribute(element, QLatin1String(AX::Position));

    std::optional<WindowList> list;
    EXPECT_EQ(requestsDuring([&] { list = ws.windowList(0); }), 0u);
    ASSERT_TRUE(list);
    EXPECT_TRUE(entry(a.window));
    EXPECT_EQ(requestsDuring([&] { (void)ws.windowList(WindowListOption::OnScreenOnly); }), 0u);
    EXPECT_EQ(requestsDuring([&] { (void)screens.screens(); }), 0u);
    EXPECT_EQ(requestsDuring([&] { (void)screens.mainScreen(); }), 0u);
    AXResult position;
    EXPECT_EQ(requestsDuring(
                  [&] { position = platform_->accessibility().copyAttribute(element, QLatin1String(AX::Position)); }),
              0u);
    EXPECT_EQ(position.error, AXError::Success);
}

TEST_F(ServerModelTest, ChangesShowInTheNextQuery)
{
    auto a = xterm(QStringLiteral("model-title"));
    ASSERT_NE(a.window, XCB_NONE);
    const xcb_window_t other = unmanagedWindow(QRect(50, 60, 200, 100), "model-unmanaged");
    settle();
    ASSERT_TRUE(entry(a.window));
    auto before = entry(other);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->string(WindowKey::Name), QStringLiteral("model-unmanaged"));
    EXPECT_EQ(*before->bounds(), (Rect{50, 60, 200, 100}));

    // A title another client sets.
    setName(a.window, "model-renamed");
    settle();
    EXPECT_EQ(entry(a.window)->string(WindowKey::Name), QStringLiteral("model-renamed"));

    // A move and a resize.
    const uint32_t geometry[] = {400, 300, 250, 120};
    xcb_configure_window(probe_.c(), other,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         geometry);
    roundTrip();
    settle();
    EXPECT_EQ(*entry(other)->bounds(), (Rect{400, 300, 250, 120}));

    // Restacked above everything, then below everything: the order follows the server's.
    auto order = [&] {
        std::vector<xcb_window_t> got;
        const WindowList list = *platform_->windowServer().windowList(0);
        for (const WindowDict& d : list)
            if (d.number32() == other || d.number32() == a.window)
                got.push_back(*d.number32());
        return got;
    };
    const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(probe_.c(), other, XCB_CONFIG_WINDOW_STACK_MODE, above);
    roundTrip();
    settle();
    EXPECT_EQ(order(), (std::vector<xcb_window_t>{other, a.window}));
    const uint32_t below[] = {XCB_STACK_MODE_BELOW};
    xcb_configure_window(probe_.c(), other, XCB_CONFIG_WINDOW_STACK_MODE, below);
    roundTrip();
    settle();
    EXPECT_EQ(order(), (std::vector<xcb_window_t>{a.window, other}));

    // Hidden, then gone.
    xcb_unmap_window(probe_.c(), other);
    roundTrip();
    settle();
    EXPECT_FALSE(entry(other)) << "an unmapped override-redirect window is no window of the list";
    xcb_map_window(probe_.c(), other);
    roundTrip();
    settle();
    EXPECT_TRUE(entry(other));
    xcb_destroy_window(probe_.c(), other);
    roundTrip();
    settle();
    EXPECT_FALSE(entry(other));

    // The whole order agrees with the server's, bottom to top.
    std::vector<xcb_window_t> tops;
    const WindowList list = *platform_->windowServer().windowList(0);
    for (const WindowDict& d : list)
        if (auto top = probe_.topLevelOf(*d.number32()))
            tops.insert(tops.begin(), *top);
    std::vector<xcb_window_t> viewable;
    for (xcb_window_t w : probe_.viewableBottomToTop())
        if (std::find(tops.begin(), tops.end(), w) != tops.end())
            viewable.push_back(w);
    EXPECT_EQ(tops, viewable);
}

// The list is built once per change; a new name for an application shows in the next one too.
TEST_F(ServerModelTest, ARenamedApplicationShowsInTheNextQuery)
{
    auto a = xterm(QStringLiteral("model-owner"));
    ASSERT_NE(a.window, XCB_NONE);
    settle();
    ASSERT_TRUE(waitFor([&] { return entry(a.window).has_value(); }));
    auto app = x11_->x11Workspace().appFor(a.pid);
    ASSERT_TRUE(app);
    const QString before = entry(a.window)->string(WindowKey::OwnerName).value_or(QString());
    EXPECT_FALSE(before.isEmpty());

    auto info = app->info();
    info.localizedName = QStringLiteral("Renamed Terminal");
    app->setInfo(info);
    EXPECT_EQ(entry(a.window)->string(WindowKey::OwnerName), QStringLiteral("Renamed Terminal"));
    EXPECT_EQ(requestsDuring([&] { (void)entry(a.window); }), 0u);

    info.localizedName = before;
    app->setInfo(info);
    EXPECT_EQ(entry(a.window)->string(WindowKey::OwnerName), before);
}

// An application's windows are read again when the stacking changes, and what changed in them
// since shows, while a restack that changes nothing about them leaves the applications as they are.
TEST_F(ServerModelTest, AWindowThatLeavesTheTaskbarMakesItsApplicationAnAccessoryAtTheNextRestack)
{
    auto a = xterm(QStringLiteral("model-skip-a"), QStringLiteral("40x10+100+100"));
    auto b = xterm(QStringLiteral("model-skip-b"), QStringLiteral("40x10+700+100"));
    ASSERT_NE(a.window, XCB_NONE);
    ASSERT_NE(b.window, XCB_NONE);
    auto& workspace = x11_->x11Workspace();
    ASSERT_TRUE(waitFor([&] { return workspace.appFor(a.pid) != nullptr; }));
    ASSERT_TRUE(activateAndWait(b.window));
    ASSERT_TRUE(activateAndWait(a.window));
    EXPECT_EQ(workspace.appFor(a.pid)->activationPolicy(), ActivationPolicy::Regular);

    probe_.changeState(a.window, true, "_NET_WM_STATE_SKIP_TASKBAR");
    ASSERT_TRUE(activateAndWait(b.window));
    EXPECT_TRUE(waitFor([&] { return workspace.appFor(a.pid)->activationPolicy() == ActivationPolicy::Accessory; }));
    EXPECT_EQ(workspace.appFor(b.pid)->activationPolicy(), ActivationPolicy::Regular);
}

// Qt folds a queued ConfigureNotify into a later one for the same event window: root's copies
// of two siblings' moves arrive as one.
TEST_F(ServerModelTest, MovesOfSiblingsInOneBurstAllShow)
{
    auto a = xterm(QStringLiteral("model-burst"));
    ASSERT_NE(a.window, XCB_NONE);
    const xcb_window_t other = unmanagedWindow(QRect(50, 60, 200, 100), "model-burst-unmanaged");
    settle();
    const auto frame = probe_.topLevelOf(a.window);
    ASSERT_TRUE(frame);
    ASSERT_TRUE(waitFor([&] { return entry(a.window) && entry(other); }));

    const uint32_t frameAt[] = {300, 250};
    xcb_configure_window(probe_.c(), *frame, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, frameAt);
    const uint32_t otherAt[] = {700, 500, 150, 90};
    xcb_configure_window(probe_.c(), other,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         otherAt);
    roundTrip();
    settle();
    const auto frameNow = probe_.geometry(*frame);
    ASSERT_TRUE(frameNow);
    ASSERT_EQ(frameNow->topLeft(), QPoint(300, 250)) << "the window manager kept the frame where it was put";
    // Qt's reader thread may hand the events over a little later than the round trip: wait for
    // them, not for a re-read (the model asks for no geometry it was told).
    const auto bothMoved = [&] {
        const auto moved = entry(a.window);
        const auto unmanaged = entry(other);
        return moved && unmanaged && *unmanaged->bounds() == (Rect{700, 500, 150, 90}) && moved->bounds()->x == 300 &&
               moved->bounds()->y == 250;
    };
    EXPECT_TRUE(waitFor(bothMoved, 3000));
    EXPECT_EQ(requestsDuring([&] { EXPECT_TRUE(bothMoved()); }), 0u);
}

// A window sized right after its creation, before the model could ask for its own events (as
// xfwm4 does with a new frame), and a sibling configured after it: root's copy of the first
// configure is folded away.
TEST_F(ServerModelTest, AWindowConfiguredRightAfterItsCreationShowsWhereItWent)
{
    const xcb_window_t other = unmanagedWindow(QRect(50, 60, 200, 100), "model-new-sibling");
    ASSERT_TRUE(waitFor([&] { return entry(other).has_value(); }));

    xcb_connection_t* c = probe_.c();
    const xcb_window_t w = xcb_generate_id(c);
    const uint32_t values[] = {0x993366, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, probe_.root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    const uint32_t where[] = {400, 300, 220, 160};
    const uint32_t all = XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
    xcb_configure_window(c, w, all, where);
    const uint32_t otherAt[] = {700, 500, 150, 90};
    xcb_configure_window(c, other, all, otherAt);
    xcb_map_window(c, w);
    setName(w, "model-new");
    settle();
    EXPECT_TRUE(waitFor([&] {
        const auto e = entry(w);
        return e && e->bounds() && *e->bounds() == (Rect{400, 300, 220, 160});
    })) << "the model kept the size the window was created with";
}

TEST_F(ServerModelTest, MaximizedKeyOnlyForBothDirectionsAndNotFullScreen)
{
    auto a = xterm(QStringLiteral("model-max"));
    ASSERT_NE(a.window, XCB_NONE);
    settle();
    EXPECT_FALSE(entry(a.window)->boolean(WindowKey::IsMaximized).has_value());
    auto has = [&](const char* name) {
        const auto s = netState(a.window);
        return std::find(s.begin(), s.end(), probe_.atom(name)) != s.end();
    };

    probe_.changeState(a.window, true, "_NET_WM_STATE_MAXIMIZED_VERT");
    ASSERT_TRUE(waitFor([&] { return has("_NET_WM_STATE_MAXIMIZED_VERT"); }));
    settle();
    EXPECT_FALSE(entry(a.window)->boolean(WindowKey::IsMaximized).has_value()) << "one direction only";

    probe_.changeState(a.window, true, "_NET_WM_STATE_MAXIMIZED_HORZ");
    ASSERT_TRUE(waitFor([&] { return has("_NET_WM_STATE_MAXIMIZED_HORZ"); }));
    settle();
    EXPECT_EQ(entry(a.window)->boolean(WindowKey::IsMaximized), std::optional<bool>(true));

    probe_.changeState(a.window, true, "_NET_WM_STATE_FULLSCREEN");
    ASSERT_TRUE(waitFor([&] { return has("_NET_WM_STATE_FULLSCREEN"); }));
    settle();
    EXPECT_FALSE(entry(a.window)->boolean(WindowKey::IsMaximized).has_value()) << "full screen is not maximized";
}

TEST_F(ServerModelTest, MonitorChangesShowInTheNextQuery)
{
    runTool(QStringLiteral("xrandr"), {QStringLiteral("--delmonitor"), QStringLiteral("LEFT")});
    runTool(QStringLiteral("xrandr"), {QStringLiteral("--delmonitor"), QStringLiteral("RIGHT")});
    settle();
    ASSERT_EQ(runTool(QStringLiteral("xrandr"), {QStringLiteral("--setmonitor"), QStringLiteral("LEFT"),
                                                 QStringLiteral("1920/508x1080/286+0+0"), QStringLiteral("screen")}),
              0);
    ASSERT_EQ(runTool(QStringLiteral("xrandr"), {QStringLiteral("--setmonitor"), QStringLiteral("RIGHT"),
                                                 QStringLiteral("1920/508x1080/286+1920+0"), QStringLiteral("none")}),
              0);
    settle();
    const QList<Screen> two = platform_->screens().screens();
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(requestsDuring([&] { (void)platform_->screens().screens(); }), 0u);
    ASSERT_EQ(runTool(QStringLiteral("xrandr"), {QStringLiteral("--delmonitor"), QStringLiteral("RIGHT")}), 0);
    settle();
    EXPECT_EQ(platform_->screens().screens().size(), 1);
}

// A listener that runs a nested event loop (what a modal dialog does) must not leave the others
// deaf while it runs.
TEST_F(ServerModelTest, NestedEventLoopStillDeliversToListeners)
{
    tw::x11::X11Context& x = x11_->context();
    const xcb_atom_t outer = x.atom("TW_TEST_OUTER");
    const xcb_atom_t inner = x.atom("TW_TEST_INNER");
    bool innerSeen = false;
    bool nested = false;
    auto isProperty = [&](xcb_generic_event_t* ev, xcb_atom_t atom) {
        return (ev->response_type & 0x7F) == XCB_PROPERTY_NOTIFY &&
               reinterpret_cast<xcb_property_notify_event_t*>(ev)->atom == atom;
    };
    const int a = x.addListener([&](xcb_generic_event_t* ev) {
        if (!isProperty(ev, outer) || nested)
            return false;
        nested = true;
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (innerSeen)
                loop.quit();
        });
        poll.start(5);
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        // Another client changes a second property while this loop runs.
        xcb_change_property(probe_.c(), XCB_PROP_MODE_REPLACE, probe_.root(), inner, XCB_ATOM_STRING, 8, 1, "i");
        xcb_flush(probe_.c());
        loop.exec();
        return false;
    });
    const int b = x.addListener([&](xcb_generic_event_t* ev) {
        if (isProperty(ev, inner))
            innerSeen = true;
        return false;
    });
    xcb_change_property(probe_.c(), XCB_PROP_MODE_REPLACE, probe_.root(), outer, XCB_ATOM_STRING, 8, 1, "o");
    xcb_flush(probe_.c());
    EXPECT_TRUE(waitFor([&] { return nested; }));
    EXPECT_TRUE(innerSeen) << "the inner event reached the other listener while the nested loop ran";
    x.removeListener(a);
    x.removeListener(b);
}

}  // namespace
}  // namespace tw::x11test

namespace tw::x11test {
namespace {

// Work still running in the background when the platform goes finishes while the services it
// reaches exist, and what it posts afterwards is refused.
TEST(PlatformTeardown, BackgroundWorkFinishesBeforeServicesGo)
{
    ASSERT_GE(processDisplay().number, 0);
    auto platform = tw::x11::createPlatform();
    ASSERT_TRUE(platform);
    std::atomic<bool> started{false}, finished{false}, postedRan{false};
    Platform* p = platform.get();
    p->dispatch().globalQueue(QualityOfService::UserInitiated).async([&, p] {
        started = true;
        QThread::msleep(200);
        // Reaches the workspace while the platform's destructor waits for us.
        (void)p->workspace().runningApplications();
        p->dispatch().async([&] { postedRan = true; });
        p->dispatch().globalQueue(QualityOfService::Utility).async([&] { postedRan = true; });
        finished = true;
    });
    while (!started)
        QThread::msleep(1);
    platform.reset();
    EXPECT_TRUE(finished);
    QCoreApplication::processEvents();
    EXPECT_FALSE(postedRan);
}

// Work that never ends (a read stuck in the kernel) does not hold the program's end for ever:
// the wait for it gives up after its bound.
TEST(PlatformTeardown, TheWaitForStuckWorkIsBounded)
{
    ASSERT_GE(processDisplay().number, 0);
    auto platform = tw::x11::createPlatform();
    ASSERT_TRUE(platform);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> started{false};
    platform->dispatch().globalQueue(QualityOfService::Utility).async([&, released] {
        started = true;
        released.wait();
    });
    while (!started)
        QThread::msleep(1);
    EXPECT_FALSE(tw::x11::finishBackground(*platform, std::chrono::milliseconds(50)));
    release.set_value();
    EXPECT_TRUE(tw::x11::finishBackground(*platform, std::chrono::minutes(1)));
    platform.reset();
}

}  // namespace
}  // namespace tw::x11test
