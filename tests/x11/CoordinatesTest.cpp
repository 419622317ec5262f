#include <gtest/gtest.h>

#include <QProcess>

#include "X11Fixture.h"
#include "platform/x11/Coordinates.h"
#include "platform/x11/X11Screens.h"

namespace tw::x11test {
namespace {

using tw::x11::CoordinateSpace;

TEST(CoordinateSpaceTest, PrimaryAwayFromTheRootOriginAtScaleTwo)
{
    // Primary on the right of a 3840 x 1080 root; two pixels per point.
    const CoordinateSpace s(QRect(1920, 0, 1920, 1080), 2, {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1920, 1080)});
    EXPECT_EQ(s.primaryHeight(), 540);
    struct Case {
        QRect root;
        Rect window;
        Rect screen;
    } cases[] = {
        {QRect(1920, 0, 1920, 1080), {0, 0, 960, 540}, {0, 0, 960, 540}},
        {QRect(0, 0, 1920, 1080), {-960, 0, 960, 540}, {-960, 0, 960, 540}},
        {QRect(2120, 280, 800, 600), {100, 140, 400, 300}, {100, 100, 400, 300}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(s.windowFromRoot(c.root), c.window);
        EXPECT_EQ(s.screenFromRoot(c.root), c.screen);
        EXPECT_EQ(s.rootFromWindow(c.window), c.root);
        EXPECT_EQ(s.rootFromScreen(c.screen), c.root);
    }
    EXPECT_EQ(s.screenPointFromRoot(QPointF(1920, 1080)), (Point{0, 0})) << "bottom left of the primary";
    // Qt keeps each screen's native origin and scales from it.
    EXPECT_EQ(s.qtFromRoot(QRect(2120, 280, 800, 600)), QRect(2020, 140, 400, 300));
    EXPECT_EQ(s.qtFromRoot(QRect(100, 100, 200, 200)), QRect(50, 50, 100, 100));
    EXPECT_EQ(s.rootFromQt(QRect(2020, 140, 400, 300)), QRect(2120, 280, 800, 600));
}

TEST(WorkAreaTest, StrutsShrinkTheMonitorsTheyTouch)
{
    const QSize root(3840, 1080);
    const QRect left(0, 0, 1920, 1080), right(1920, 0, 1920, 1080);
    // Partial top strut of 24 px over the left monitor; a bottom one of 30 px over the right one.
    const std::vector<uint32_t> top{0, 0, 24, 0, 0, 0, 0, 0, 0, 1919, 0, 0};
    const std::vector<uint32_t> bottom{0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 1920, 3839};
    EXPECT_EQ(x11::workArea(left, root, {top, bottom}), QRect(0, 24, 1920, 1056));
    EXPECT_EQ(x11::workArea(right, root, {top, bottom}), QRect(1920, 0, 1920, 1050));
    // A full-length strut (4 values) touches both.
    const std::vector<uint32_t> legacy{50, 0, 0, 0};
    EXPECT_EQ(x11::workArea(left, root, {legacy}), QRect(50, 0, 1870, 1080));
    EXPECT_EQ(x11::workArea(right, root, {legacy}), right);
}

TEST(DisplayUUIDTest, NameBasedUpperCaseFromEdidElseName)
{
    const QString byName = x11::displayUUIDFor({}, QStringLiteral("LEFT"));
    EXPECT_EQ(byName, x11::displayUUIDFor({}, QStringLiteral("LEFT")));
    EXPECT_NE(byName, x11::displayUUIDFor({}, QStringLiteral("RIGHT")));
    EXPECT_EQ(byName, byName.toUpper());
    EXPECT_EQ(byName.size(), 36);
    EXPECT_EQ(byName[14], QLatin1Char('5')) << "version 5";
    const QByteArray edid("\x00\xff\xff\xff\xff\xff\xff\x00 some monitor", 22);
    EXPECT_NE(x11::displayUUIDFor(edid, QStringLiteral("LEFT")), byName);
}

// Run in a child with QT_SCALE_FACTOR=2 by the test below.
TEST(ScaledDesktop, PanelsAndTheWindowListUseDeviceIndependentPixels)
{
    if (qEnvironmentVariable("TW_X11_SCALED") != QLatin1String("1"))
        GTEST_SKIP() << "runs inside ScaleFactorTwo";
    auto platform = x11::createPlatform();
    ASSERT_TRUE(platform);
    Probe probe;
    const auto screens = platform->screens().screens();
    ASSERT_EQ(screens.size(), 2);
    EXPECT_EQ(screens[0].localizedName, QStringLiteral("RIGHT")) << "primary first";
    EXPECT_EQ(screens[0].frame, (Rect{0, 0, 960, 540}));
    EXPECT_EQ(screens[1].frame, (Rect{-960, 0, 960, 540}));
    EXPECT_EQ(screens[0].backingScaleFactor, 2);
    PanelConfig config;
    config.frame = {100, 100, 400, 300};
    config.opaque = true;
    auto panel = platform->panels().createPanel(config);
    panel->orderFront();
    const xcb_window_t w = xcb_window_t(panel->windowNumber());
    EXPECT_TRUE(waitFor([&] { return probe.geometry(w) == QRect(2120, 280, 800, 600); }))
        << probe.geometry(w)->x() << "," << probe.geometry(w)->y() << " " << probe.geometry(w)->width();
    // The window list learns of the map from its events, which may come in after the geometry.
    std::optional<Rect> bounds;
    waitFor([&] {
        bounds.reset();
        if (const auto list = platform->windowServer().windowList(WindowListOption::OnScreenOnly))
            for (const WindowDict& d : *list)
                if (d.number32() == w)
                    bounds = d.bounds();
        return bounds == Rect{100, 140, 400, 300};
    });
    ASSERT_TRUE(bounds) << "the panel is in the window list";
    EXPECT_EQ(*bounds, (Rect{100, 140, 400, 300}));
}

TEST(ScaledDesktopHost, ScaleFactorTwo)
{
    ASSERT_GE(processDisplay().number, 0);
    auto xrandr = [](QStringList args) { return runTool(QStringLiteral("xrandr"), args); };
    ASSERT_EQ(xrandr({QStringLiteral("--setmonitor"), QStringLiteral("LEFT"), QStringLiteral("1920/508x1080/286+0+0"),
                      QStringLiteral("screen")}),
              0);
    ASSERT_EQ(xrandr({QStringLiteral("--setmonitor"), QStringLiteral("*RIGHT"),
                      QStringLiteral("1920/508x1080/286+1920+0"), QStringLiteral("none")}),
              0);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    env.insert(QStringLiteral("TW_X11_SCALED"), QStringLiteral("1"));
    env.insert(QStringLiteral("TW_X11_USE_DISPLAY"), QString::number(processDisplay().number));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    dieWithTestProcess(child);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ScaledDesktop.PanelsAndTheWindowListUseDeviceIndependentPixels")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    xrandr({QStringLiteral("--delmonitor"), QStringLiteral("RIGHT")});
    xrandr({QStringLiteral("--delmonitor"), QStringLiteral("LEFT")});
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

}  // namespace
}  // namespace tw::x11test

namespace tw::x11test {
namespace {

// Overlay stacking, key panels and activation once more under xfwm4, in a child process with a
// server of its own.
TEST(OtherWindowManager, XfwmSubset)
{
    expectPassUnderXfwm(QStringLiteral("PanelTest.KeyPanelTakesTypedKeys*:PanelTest.OverlayOrderedBelow*:"
                                       "Backends/Contract.OneActivationNotice*/x11"),
                        3, 120000);
}

}  // namespace
}  // namespace tw::x11test
