#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>

#include "X11Fixture.h"
#include "platform/common/KeyCodes.h"
#include "platform/x11/X11ServerModel.h"

#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

namespace tw::x11test {
namespace {

using HotKeyTest = X11Test;
using PanelTest = X11Test;

constexpr uint32_t kSpace = 49, kM = 46, kA = 0;

int xdotool(const QStringList& args)
{
    return runTool(QStringLiteral("xdotool"), args);
}

TEST_F(HotKeyTest, PressReachesTheHandlerOnceAndAHeldKeyOnce)
{
    QList<uint32_t> fired;
    auto& hk = platform_->hotKeys();
    hk.installHandler([&](HotKeyID id) { fired.append(id.id); });
    std::shared_ptr<HotKeyRef> ref;
    ASSERT_EQ(hk.registerHotKey(kSpace, CarbonModifier::Command, {fourCharCode("QZHK"), 1}, ref), HotKeyStatus::NoErr);
    ASSERT_EQ(xdotool({QStringLiteral("key"), QStringLiteral("super+space")}), 0);
    ASSERT_TRUE(waitFor([&] { return fired.size() == 1; }));
    EXPECT_EQ(fired, QList<uint32_t>{1});

    // Held: the server repeats the key; only the first press counts.
    fired.clear();
    ASSERT_EQ(xdotool({QStringLiteral("keydown"), QStringLiteral("super+space")}), 0);
    const bool repeated = waitFor([&] { return x11_->x11HotKeys().repeatsIgnored() >= 3; }, 4000);
    ASSERT_EQ(
        xdotool({QStringLiteral("keyup"), QStringLiteral("space"), QStringLiteral("keyup"), QStringLiteral("super")}),
        0);
    settle();
    EXPECT_TRUE(repeated) << "the server sent no repeats";
    EXPECT_EQ(fired.size(), 1);
}

TEST_F(HotKeyTest, RefusalsAndDuplicates)
{
    auto& hk = platform_->hotKeys();
    std::shared_ptr<HotKeyRef> ref, again, other, invalid;
    // Held by another client (the probe): refused.
    const uint8_t m = *KeyCodes::xKeycode(kM);
    ASSERT_TRUE(probe_.grabKey(m, XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT));
    EXPECT_EQ(hk.registerHotKey(kM, CarbonModifier::Command | CarbonModifier::Shift, {1, 1}, other),
              HotKeyStatus::EventHotKeyExists);
    // Already ours: refused, the first stays.
    ASSERT_EQ(hk.registerHotKey(kA, CarbonModifier::Command | CarbonModifier::Option, {1, 2}, ref),
              HotKeyStatus::NoErr);
    EXPECT_EQ(hk.registerHotKey(kA, CarbonModifier::Command | CarbonModifier::Option, {1, 3}, again),
              HotKeyStatus::EventHotKeyExists);
    // No X key for the code.
    EXPECT_EQ(hk.registerHotKey(0x7F, CarbonModifier::Command, {1, 4}, invalid), HotKeyStatus::EventHotKeyInvalid);
    // The refused combination left no partial grab behind: the probe still holds its own, and
    // our registered one is exclusive against the probe.
    EXPECT_FALSE(probe_.grabKey(*KeyCodes::xKeycode(kA), XCB_MOD_MASK_4 | XCB_MOD_MASK_1));
    EXPECT_FALSE(probe_.grabKey(*KeyCodes::xKeycode(kA), XCB_MOD_MASK_4 | XCB_MOD_MASK_1 | XCB_MOD_MASK_LOCK))
        << "the lock-key variants are grabbed too";
}

TEST_F(HotKeyTest, ReRegistrationInOneTurnKeepsTheGrab)
{
    auto& hk = platform_->hotKeys();
    std::shared_ptr<HotKeyRef> ref;
    ASSERT_EQ(hk.registerHotKey(kA, CarbonModifier::Control | CarbonModifier::Option, {1, 1}, ref),
              HotKeyStatus::NoErr);
    ASSERT_EQ(hk.unregisterHotKey(ref), HotKeyStatus::NoErr);
    std::shared_ptr<HotKeyRef> ref2;
    ASSERT_EQ(hk.registerHotKey(kA, CarbonModifier::Control | CarbonModifier::Option, {1, 1}, ref2),
              HotKeyStatus::NoErr);
    settle();  // the turn ends
    EXPECT_FALSE(probe_.grabKey(*KeyCodes::xKeycode(kA), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1)) << "still ours";
    ASSERT_EQ(hk.unregisterHotKey(ref2), HotKeyStatus::NoErr);
    EXPECT_TRUE(waitFor([&] { return probe_.grabKey(*KeyCodes::xKeycode(kA), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1); }))
        << "released at the end of the turn";
}

// An opaque black overlay, as Focus Dim's.
std::unique_ptr<Panel> blackOverlay(Platform& p, const Rect& frame)
{
    PanelConfig config;
    config.frame = frame;
    config.role = PanelRole::Overlay;
    config.opaque = true;
    config.backgroundColor = Qt::black;
    return p.panels().createPanel(config);
}

// A panel with a filter field, as the switchers have.
struct FieldPanel {
    std::unique_ptr<Panel> panel;
    QLineEdit* field = nullptr;
};

FieldPanel makeKeyPanel(Platform& p, PanelRole role)
{
    PanelConfig config;
    config.frame = {200, 300, 400, 200};
    config.role = role;
    config.canBecomeKey = true;
    config.ignoresMouseEvents = false;
    config.opaque = true;
    config.backgroundColor = Qt::darkGray;
    FieldPanel fp;
    fp.panel = p.panels().createPanel(config);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    fp.field = new QLineEdit;
    layout->addWidget(fp.field);
    fp.panel->setContent(content);
    fp.field->setFocus();
    return fp;
}

// Keys are read in the active layout group: with us,ru and Russian active, the A key is 'ф'.
TEST_F(PanelTest, KeysFollowTheActiveLayoutGroup)
{
    if (runTool(QStringLiteral("setxkbmap"), {"-display", qEnvironmentVariable("DISPLAY"), "-layout", "us,ru"}) != 0)
        GTEST_SKIP() << "setxkbmap cannot set us,ru";
    auto& keys = x11_->keys();
    ASSERT_TRUE(waitFor([&] {
        settle();
        return keys.fromX(38, 0x2000, 0, false, 0).charactersIgnoringModifiers == QString::fromUtf8("ф");
    })) << keys.fromX(38, 0x2000, 0, false, 0).charactersIgnoringModifiers->toStdString();
    constexpr uint8_t kA = 38;
    const struct {
        uint16_t state;
        const char* characters;
        const char* ignoringModifiers;
    } cases[] = {
        {0, "a", "a"},
        {XCB_MOD_MASK_SHIFT, "A", "A"},
        {0x2000, "ф", "ф"},
        {0x2000 | XCB_MOD_MASK_SHIFT, "Ф", "Ф"},
        {0x2000 | XCB_MOD_MASK_CONTROL, "ф", "ф"},
    };
    for (const auto& c : cases) {
        const KeyEvent e = keys.fromX(kA, c.state, 0, false, 0);
        EXPECT_EQ(e.characters, QString::fromUtf8(c.characters)) << c.state;
        EXPECT_EQ(e.charactersIgnoringModifiers, QString::fromUtf8(c.ignoringModifiers)) << c.state;
    }
    runTool(QStringLiteral("setxkbmap"), {"-display", qEnvironmentVariable("DISPLAY"), "-layout", "us"});
}

// What keys type, for naming them, follows a new layout and a switch of the locked layout group.
TEST_F(PanelTest, KeyboardLayoutFollowsTheKeymapAndTheLockedGroup)
{
    const QString display = qEnvironmentVariable("DISPLAY");
    KeyboardLayout& layout = platform_->keyboardLayout();
    QSignalSpy changed(&layout, &KeyboardLayout::layoutChanged);
    constexpr uint32_t kLeftOf1 = 10, kZ = 6, kReturn = 36, kF1 = 122;
    const auto showsLeftOf1 = [&](const QString& text) {
        return waitFor([&] {
            settle();
            return layout.keyText(kLeftOf1) == text;
        });
    };
    if (runTool(QStringLiteral("setxkbmap"), {"-display", display, "-layout", "de"}) != 0)
        GTEST_SKIP() << "setxkbmap cannot set de";
    EXPECT_TRUE(showsLeftOf1(QStringLiteral("^"))) << layout.keyText(kLeftOf1).toStdString();
    EXPECT_GT(changed.count(), 0);
    EXPECT_EQ(layout.keyText(kZ), "y");
    EXPECT_EQ(layout.keyText(kReturn), "\r");
    EXPECT_EQ(layout.keyText(kF1), "");

    ASSERT_EQ(runTool(QStringLiteral("setxkbmap"), {"-display", display, "-layout", "us,de"}), 0);
    EXPECT_TRUE(showsLeftOf1(QStringLiteral("`"))) << layout.keyText(kLeftOf1).toStdString();
    // Another client switches to the second layout of the keymap.
    xcb_connection_t* c = probe_.c();
    xcb_discard_reply(c, xcb_xkb_use_extension(c, 1, 0).sequence);
    changed.clear();
    xcb_xkb_latch_lock_state(c, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, 1, 0, 0, 0);
    xcb_flush(c);
    EXPECT_TRUE(showsLeftOf1(QStringLiteral("^"))) << layout.keyText(kLeftOf1).toStdString();
    EXPECT_GT(changed.count(), 0);
    EXPECT_EQ(layout.keyText(kZ), "y");
    runTool(QStringLiteral("setxkbmap"), {"-display", display, "-layout", "us"});
    EXPECT_TRUE(waitFor([&] {
        settle();
        return layout.keyText(kLeftOf1) == QStringLiteral("`");
    }));
}

// A panel movable by its background follows a drag that starts on its background, and its frame
// says where it went (the switcher centres it again on the next show).
TEST_F(PanelTest, APanelMovableByItsBackgroundIsDragged)
{
    PanelConfig config;
    config.frame = {200, 300, 400, 200};
    config.role = PanelRole::KeyPanel;
    config.canBecomeKey = true;
    config.ignoresMouseEvents = false;
    config.opaque = true;
    config.backgroundColor = Qt::darkGray;
    config.movableByBackground = true;
    auto panel = platform_->panels().createPanel(config);
    panel->setContent(new QWidget);
    panel->makeKeyAndOrderFront();
    const xcb_window_t ours = xcb_window_t(panel->windowNumber());
    ASSERT_TRUE(waitFor([&] { return probe_.geometry(ours).has_value(); }));
    const QRect before = *probe_.geometry(ours);
    const Rect frame = panel->frame();
    const QPoint grab = before.topLeft() + QPoint(20, 20);
    ASSERT_EQ(xdotool({"mousemove", QString::number(grab.x()), QString::number(grab.y()), "mousedown", "1"}), 0);
    ASSERT_EQ(xdotool({"mousemove", QString::number(grab.x() + 60), QString::number(grab.y() + 30)}), 0);
    ASSERT_EQ(xdotool({"mousemove", QString::number(grab.x() + 120), QString::number(grab.y() + 60), "mouseup", "1"}),
              0);
    ASSERT_TRUE(waitFor([&] {
        settle();
        const auto g = probe_.geometry(ours);
        return g && g->topLeft() == before.topLeft() + QPoint(120, 60);
    })) << "the panel did not follow the drag";
    EXPECT_EQ(panel->frame().width, frame.width);
    EXPECT_EQ(panel->frame().height, frame.height);
    EXPECT_EQ(std::abs(panel->frame().x - frame.x), 120);
    EXPECT_EQ(std::abs(panel->frame().y - frame.y), 60);
}

TEST_F(PanelTest, KeyPanelTakesTypedKeysWhileThePreviousApplicationStaysFrontmost)
{
    auto term = xterm(QStringLiteral("key-prev"));
    ASSERT_NE(term.window, XCB_NONE);
    ASSERT_TRUE(activateAndWait(term.window));
    ASSERT_TRUE(waitFor([&] {
        auto app = platform_->workspace().frontmostApplication();
        return app && app->processIdentifier() == term.pid;
    }));
    QSignalSpy activations(&platform_->workspace(), &Workspace::didActivateApplication);
    auto fp = makeKeyPanel(*platform_, PanelRole::KeyPanel);
    fp.panel->makeKeyAndOrderFront();
    EXPECT_TRUE(fp.panel->isKeyWindow());
    ASSERT_EQ(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), QStringLiteral("abc")}),
              0);
    EXPECT_TRUE(waitFor([&] { return fp.field->text() == QLatin1String("abc"); })) << fp.field->text().toStdString();
    EXPECT_EQ(probe_.activeWindow(), term.window);
    EXPECT_EQ(platform_->workspace().frontmostApplication()->processIdentifier(), term.pid);
    fp.panel->orderOut();
    settle();
    EXPECT_EQ(activations.count(), 0);
    EXPECT_EQ(probe_.activeWindow(), term.window);
}

TEST_F(PanelTest, RolledTypingAfterTheHotKeyReachesTheLocalMonitor)
{
    auto term = xterm(QStringLiteral("rolled"));
    ASSERT_TRUE(activateAndWait(term.window));
    auto fp = makeKeyPanel(*platform_, PanelRole::KeyPanel);
    QStringList seen;
    MonitorTokenPtr token;
    platform_->hotKeys().installHandler([&](HotKeyID) {
        // What the switcher does: show on the main queue, then watch keys.
        platform_->dispatch().async([&] {
            fp.panel->makeKeyAndOrderFront(x11_->x11HotKeys().lastHotKeyTime());
            token =
                platform_->eventMonitors().addLocalKeyDownMonitor([&](const KeyEvent& e) -> std::optional<KeyEvent> {
                    seen.append(e.charactersIgnoringModifiers.value_or(QString()));
                    return std::nullopt;
                });
        });
    });
    std::shared_ptr<HotKeyRef> ref;
    ASSERT_EQ(platform_->hotKeys().registerHotKey(kSpace, CarbonModifier::Command, {1, 1}, ref), HotKeyStatus::NoErr);
    ASSERT_EQ(xdotool({QStringLiteral("keydown"), QStringLiteral("super"), QStringLiteral("keydown"),
                       QStringLiteral("space"), QStringLiteral("key"), QStringLiteral("m"), QStringLiteral("keyup"),
                       QStringLiteral("space"), QStringLiteral("keyup"), QStringLiteral("super")}),
              0);
    EXPECT_TRUE(waitFor([&] { return seen.contains(QStringLiteral("m")); })) << seen.join(',').toStdString();
    EXPECT_EQ(seen.count(QStringLiteral("m")), 1);
    if (token)
        platform_->eventMonitors().removeMonitor(token);
}

TEST_F(PanelTest, OverlayOrderedBelowAWindowStaysThereWhenAnotherIsClicked)
{
    auto t1 = xterm(QStringLiteral("below-1"), QStringLiteral("60x20+100+100"));
    auto t2 = xterm(QStringLiteral("below-2"), QStringLiteral("60x20+900+100"));
    ASSERT_NE(t1.window, XCB_NONE);
    ASSERT_NE(t2.window, XCB_NONE);
    ASSERT_TRUE(activateAndWait(t1.window));
    auto overlay = blackOverlay(*platform_, {0, 0, 1920, 1080});
    overlay->orderBelow(t1.window);
    const xcb_window_t ours = xcb_window_t(overlay->windowNumber());
    const xcb_window_t frame1 = *probe_.topLevelOf(t1.window);
    auto directlyBelow = [&] {
        const auto v = probe_.viewableBottomToTop();
        auto it = std::find(v.begin(), v.end(), frame1);
        return it != v.begin() && it != v.end() && *(it - 1) == ours;
    };
    ASSERT_TRUE(waitFor(directlyBelow));
    // A click on the other window raises it; ours keeps its place below the first.
    const QRect g2 = *probe_.geometry(t2.window);
    ASSERT_EQ(xdotool({QStringLiteral("mousemove"), QString::number(g2.center().x()), QString::number(g2.center().y()),
                       QStringLiteral("click"), QStringLiteral("1")}),
              0);
    ASSERT_TRUE(waitFor([&] { return probe_.activeWindow() == t2.window; }));
    settle();
    EXPECT_TRUE(directlyBelow());
    const auto v = probe_.viewableBottomToTop();
    EXPECT_GT(std::find(v.begin(), v.end(), *probe_.topLevelOf(t2.window)) - v.begin(),
              std::find(v.begin(), v.end(), frame1) - v.begin());
    EXPECT_LE(static_cast<tw::x11::X11Panel*>(overlay.get())->reassertCount(), 4);
}

// The window a panel is ordered against may be gone on the server before the request gets
// there: the refusal is the panel's to handle, no error for Qt to log, and the next order works.
TEST_F(PanelTest, OrderingAgainstAWindowThatJustVanishedIsNoError)
{
    auto t1 = xterm(QStringLiteral("vanish-1"), QStringLiteral("60x20+100+100"));
    ASSERT_NE(t1.window, XCB_NONE);
    ASSERT_TRUE(activateAndWait(t1.window));
    auto overlay = blackOverlay(*platform_, {0, 0, 800, 600});
    auto* panel = static_cast<tw::x11::X11Panel*>(overlay.get());
    overlay->orderBelow(t1.window);
    const xcb_window_t ours = xcb_window_t(overlay->windowNumber());
    const xcb_window_t frame1 = *probe_.topLevelOf(t1.window);
    const auto neighbour = [&](int offset) {
        const auto v = probe_.viewableBottomToTop();
        auto it = std::find(v.begin(), v.end(), frame1);
        const auto at = it - v.begin() + offset;
        return it != v.end() && at >= 0 && at < qsizetype(v.size()) ? v[size_t(at)] : XCB_NONE;
    };
    ASSERT_TRUE(waitFor([&] { return neighbour(-1) == ours; }));

    // A window of another client that the model has seen, destroyed on the server before our
    // request: nothing of ours has read the destruction yet.
    const xcb_window_t gone = xcb_generate_id(probe_.c());
    const uint32_t overrideRedirect = 1;
    xcb_create_window(probe_.c(), XCB_COPY_FROM_PARENT, gone, probe_.root(), 1000, 700, 50, 50, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    xcb_map_window(probe_.c(), gone);
    xcb_flush(probe_.c());
    auto& model = x11_->context().model();
    ASSERT_TRUE(waitFor([&] { return model.isMappedRootChild(gone); }));
    xcb_destroy_window(probe_.c(), gone);
    std::free(xcb_get_input_focus_reply(probe_.c(), xcb_get_input_focus(probe_.c()), nullptr));

    QtMessageCapture qt;
    overlay->orderAbove(gone);
    EXPECT_EQ(panel->relativeWindow(), gone);
    ASSERT_TRUE(waitFor([&] { return panel->relativeWindow() == 0; })) << "the refusal was not seen";
    settle();
    EXPECT_EQ(qt.messages.filter(QStringLiteral("XCB error")), QStringList());

    overlay->orderAbove(t1.window);
    EXPECT_TRUE(waitFor([&] { return neighbour(1) == ours; }));
}

// What the server holds as the window's opacity (_NET_WM_WINDOW_OPACITY, 0xFFFFFFFF is opaque).
std::optional<double> serverOpacity(Probe& probe, xcb_window_t w)
{
    auto* reply = xcb_get_property_reply(
        probe.c(), xcb_get_property(probe.c(), 0, w, probe.atom("_NET_WM_WINDOW_OPACITY"), XCB_ATOM_CARDINAL, 0, 1),
        nullptr);
    std::optional<double> opacity;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
        opacity = *static_cast<uint32_t*>(xcb_get_property_value(reply)) / double(0xFFFFFFFFu);
    std::free(reply);
    return opacity;
}

TEST_F(PanelTest, SettingAlphaDuringAFadeEndsTheFade)
{
    PanelConfig config;
    config.frame = {100, 100, 300, 200};
    config.role = PanelRole::Overlay;
    config.opaque = true;
    config.backgroundColor = Qt::darkGray;
    auto a = platform_->panels().createPanel(config);
    auto b = platform_->panels().createPanel(config);
    a->orderFront();
    b->orderFront();
    settle();
    int completions = 0;
    platform_->panels().animateAlpha({a.get(), b.get()}, 0, 0.4, [&] { ++completions; });
    waitFor([] { return false; }, 100);
    EXPECT_LT(a->alpha(), 1) << "the fade is under way";
    a->setAlpha(1);
    // Well past the end of the fade: the panel whose alpha was set keeps it, the other one faded.
    waitFor([] { return false; }, 700);
    EXPECT_EQ(a->alpha(), 1);
    EXPECT_EQ(b->alpha(), 0);
    EXPECT_EQ(completions, 1) << "the completion runs all the same";
    settle();
    const auto opacity = serverOpacity(probe_, xcb_window_t(a->windowNumber()));
    ASSERT_TRUE(opacity);
    EXPECT_NEAR(*opacity, 1, 1e-6);

    // A later fade takes over from an earlier one; the earlier one's end leaves the panel alone.
    int first = 0, second = 0;
    platform_->panels().animateAlpha({b.get()}, 1, 0.6, [&] { ++first; });
    waitFor([] { return false; }, 100);
    platform_->panels().animateAlpha({b.get()}, 0.25, 0.1, [&] { ++second; });
    EXPECT_TRUE(waitFor([&] { return first == 1; }, 2000));
    EXPECT_EQ(second, 1);
    EXPECT_EQ(b->alpha(), 0.25);
}

}  // namespace
}  // namespace tw::x11test

namespace tw::x11test {
namespace {

TEST_F(PanelTest, ManagedPanelActivationIsHiddenAndFocusReturnsUnlessSomethingWasActivated)
{
    auto t1 = xterm(QStringLiteral("win-1"), QStringLiteral("60x20+100+100"));
    auto t2 = xterm(QStringLiteral("win-2"), QStringLiteral("60x20+900+100"));
    ASSERT_TRUE(activateAndWait(t1.window));
    QList<qint64> notices;
    QObject::connect(&platform_->workspace(), &Workspace::didActivateApplication,
                     [&](const RunningAppPtr& app) { notices.append(app->processIdentifier()); });
    auto fp = makeKeyPanel(*platform_, PanelRole::Window);
    const xcb_window_t panelWindow = xcb_window_t(fp.panel->windowNumber());
    fp.panel->makeKeyAndOrderFront();
    ASSERT_TRUE(waitFor([&] { return probe_.activeWindow() == panelWindow; })) << "the window manager focuses it";
    settle();
    EXPECT_EQ(platform_->workspace().frontmostApplication()->processIdentifier(), t1.pid);
    ASSERT_EQ(runTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("xy")}), 0);
    EXPECT_TRUE(waitFor([&] { return fp.field->text() == QLatin1String("xy"); }));
    fp.panel->orderOut();
    EXPECT_TRUE(waitFor([&] { return probe_.activeWindow() == t1.window; })) << "focus goes back";
    settle();
    EXPECT_TRUE(notices.isEmpty());

    // Closed in the same turn as an activation of another window: that one wins.
    fp.panel->makeKeyAndOrderFront();
    ASSERT_TRUE(waitFor([&] { return probe_.activeWindow() == panelWindow; }));
    fp.panel->orderOut();
    platform_->workspace().runningApplication(t2.pid)->activate(false);
    EXPECT_TRUE(waitFor([&] { return probe_.activeWindow() == t2.window; }));
    settle();
    EXPECT_EQ(probe_.activeWindow(), t2.window);
    EXPECT_EQ(notices, QList<qint64>{t2.pid});
}

TEST_F(PanelTest, EscapeAndUnhandledKeysOfAKeyPanel)
{
    auto term = xterm(QStringLiteral("esc"));
    ASSERT_TRUE(activateAndWait(term.window));
    auto fp = makeKeyPanel(*platform_, PanelRole::KeyPanel);
    int escapes = 0;
    QList<uint16_t> unhandled;
    fp.panel->onEscape = [&] { ++escapes; };
    fp.panel->onUnhandledKey = [&](const KeyEvent& e) {
        unhandled.append(e.keyCode);
        return true;
    };
    fp.panel->makeKeyAndOrderFront();
    ASSERT_EQ(
        runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape"), QStringLiteral("Up")}), 0);
    EXPECT_TRUE(waitFor([&] { return escapes == 1 && !unhandled.isEmpty(); }));
    EXPECT_EQ(unhandled, QList<uint16_t>{VirtualKey::UpArrow});
}

TEST_F(PanelTest, GlobalMonitorsSeeOtherApplicationsKeysAndClicks)
{
    auto term = xterm(QStringLiteral("global"), QStringLiteral("60x20+100+100"));
    ASSERT_TRUE(activateAndWait(term.window));
    QList<KeyEvent> keys;
    QList<MouseEvent> clicks;
    auto k = platform_->eventMonitors().addGlobalKeyDownMonitor([&](const KeyEvent& e) { keys.append(e); });
    auto m = platform_->eventMonitors().addGlobalLeftMouseDownMonitor([&](const MouseEvent& e) { clicks.append(e); });
    ASSERT_TRUE(k && m);
    ASSERT_EQ(runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("shift+q")}), 0);
    EXPECT_TRUE(waitFor([&] { return !keys.isEmpty(); }));
    ASSERT_FALSE(keys.isEmpty());
    EXPECT_EQ(keys.front().keyCode, 12);
    EXPECT_EQ(keys.front().charactersIgnoringModifiers, QStringLiteral("Q"));
    EXPECT_TRUE(keys.front().modifierFlags & EventModifier::Shift);
    ASSERT_EQ(runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("300"),
                                                  QStringLiteral("200"), QStringLiteral("click"), QStringLiteral("1")}),
              0);
    EXPECT_TRUE(waitFor([&] { return !clicks.isEmpty(); }));
    ASSERT_FALSE(clicks.isEmpty());
    // One 3840 x 1080 monitor: screen coordinates flip y.
    EXPECT_EQ(clicks.front().location, (Point{300, 1080 - 200}));
    platform_->eventMonitors().removeMonitor(k);
    platform_->eventMonitors().removeMonitor(m);
}

}  // namespace
}  // namespace tw::x11test
