#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "platform/sim/SimPlatform.h"

using namespace tw;
using tw::sim::SimPlatform;

namespace {

// A settings window whose focused field keeps the keys it gets.
struct KeyField : QLineEdit {
    QList<std::pair<int, Qt::KeyboardModifiers>> keys;
    void keyPressEvent(QKeyEvent* e) override { keys.append({e->key(), e->modifiers()}); }
};

struct Opened {
    explicit Opened(SimPlatform& sim)
    {
        sim.tray().setSettingsWindowFactory([this] {
            auto* w = new QWidget;
            field = new KeyField;
            (new QVBoxLayout(w))->addWidget(field);
            w->resize(900, 500);
            return w;
        });
        sim.application().activateIgnoringOtherApps();
        sim.runPending();
        sim.tray().openSettingsWindow();
        window = sim.tray().settingsWindow();
        window->show();
        window->activateWindow();
        (void)QTest::qWaitForWindowActive(window);
        field->setFocus();
    }
    ~Opened() { delete window; }
    QWidget* window = nullptr;
    KeyField* field = nullptr;
};

}  // namespace

TEST(SimSettingsWindow, WhileARecorderCapturesOurHotKeyIsTypedIntoTheKeyWindow)
{
    SimPlatform sim;
    int fired = 0;
    sim.hotKeys().installHandler([&](HotKeyID) { ++fired; });
    std::shared_ptr<HotKeyRef> ref;
    ASSERT_EQ(sim.hotKeys().registerHotKey(49, 0x100, {HotKeyID{0x515A484B, 1}}, ref), HotKeyStatus::NoErr);
    Opened opened(sim);

    sim.hotKeys().setRecorderCapturing(true);
    sim.pressHotKey(49, 0x100);
    EXPECT_EQ(fired, 0);
    ASSERT_EQ(opened.field->keys.size(), 1);
    EXPECT_EQ(opened.field->keys[0].first, Qt::Key_Space);
    EXPECT_EQ(opened.field->keys[0].second, Qt::MetaModifier);

    sim.hotKeys().setRecorderCapturing(false);
    sim.pressHotKey(49, 0x100);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(opened.field->keys.size(), 1);
}

TEST(SimSettingsWindow, FrameAndClientRectInScreenCoordinatesMoveWithTheWidget)
{
    SimPlatform sim;
    EXPECT_FALSE(sim.tray().settingsWindowFrame());
    Opened opened(sim);
    const auto frame = sim.tray().settingsWindowFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 900);
    EXPECT_EQ(sim.tray().settingsWindowContentRect(), frame);

    const Rect next{100, 200, 950, 640};
    sim.tray().setSettingsWindowFrame(next);
    EXPECT_EQ(sim.tray().settingsWindowFrame(), next);
    EXPECT_EQ(opened.window->size(), QSize(950, 640));
    // Screen coordinates grow upwards: the widget's top sits at the screen height minus the frame's top.
    const Screen screen = sim.screens().screens().first();
    EXPECT_EQ(opened.window->geometry().y(), int(screen.frame.maxY() - next.maxY()));
}
