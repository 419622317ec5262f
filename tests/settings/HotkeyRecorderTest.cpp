#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "platform/sim/SimPlatform.h"
#include "settings/HotkeyControl.h"

using namespace tw;

namespace {

// One recorder (and a second beside it) in a shown, active window.
struct Recorders {
    Recorders()
    {
        auto* layout = new QVBoxLayout(&window);
        first = new HotkeyControl(
            {[this] { return value; }, [this](const std::optional<HotKeyConfig>& v) { value = v; }},
            HotKeyConfig{49, 0x100}, {[this] { return capturing; }, [this](const bool& v) { capturing = v; }}, nullptr,
            &sim.keyboardLayout());
        second = new HotkeyControl(
            {[this] { return other; }, [this](const std::optional<HotKeyConfig>& v) { other = v; }}, "Record hotkey…",
            {[this] { return capturingOther; }, [this](const bool& v) { capturingOther = v; }}, nullptr,
            &sim.keyboardLayout());
        layout->addWidget(new QLineEdit);
        layout->addWidget(first);
        layout->addWidget(second);
        window.show();
        window.activateWindow();
        (void)QTest::qWaitForWindowActive(&window);
    }

    sim::SimPlatform sim;
    QWidget window;
    HotkeyControl* first;
    HotkeyControl* second;
    std::optional<HotKeyConfig> value;
    std::optional<HotKeyConfig> other;
    bool capturing = false;
    bool capturingOther = false;
};

}  // namespace

TEST(HotkeyRecorder, IdleWithoutValueShowsThePlaceholderAndClearIsDisabled)
{
    Recorders r;
    EXPECT_EQ(r.first->field()->text(), "");
    EXPECT_EQ(r.first->field()->placeholderText(), "Default: Super+Space");
    EXPECT_EQ(r.first->button()->text(), "Clear");
    EXPECT_FALSE(r.first->button()->isEnabled());
    // Only a click starts recording: the window's initial focus never does.
    EXPECT_FALSE(r.first->field()->hasFocus());
    EXPECT_FALSE(r.capturing);
}

TEST(HotkeyRecorder, RecordsEveryKeyAndClearsOnDeleteOrEscape)
{
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::optional<HotKeyConfig> stored;
        const char* text;
    } cases[] = {
        {Qt::Key_K, Qt::MetaModifier | Qt::ShiftModifier, HotKeyConfig{40, 0x300}, "Shift+Super+K"},
        {Qt::Key_Left, Qt::ControlModifier | Qt::AltModifier, HotKeyConfig{123, 0x1800}, "Ctrl+Alt+Left"},
        {Qt::Key_A, Qt::NoModifier, HotKeyConfig{0, 0}, "A"},
        {Qt::Key_QuoteLeft, Qt::MetaModifier, HotKeyConfig{10, 0x100}, "Super+`"},
        {Qt::Key_F13, Qt::NoModifier, HotKeyConfig{105, 0}, "KeyCode 105"},
        {Qt::Key_Delete, Qt::NoModifier, HotKeyConfig{117, 0}, "Delete"},
        {Qt::Key_Backtab, Qt::ShiftModifier, HotKeyConfig{48, 0x200}, "Shift+Tab"},
        {Qt::Key_Tab, Qt::NoModifier, HotKeyConfig{48, 0}, "Tab"},
        {Qt::Key_Enter, Qt::KeypadModifier, HotKeyConfig{76, 0}, nullptr},
        {Qt::Key_Backspace, Qt::ShiftModifier, std::nullopt, ""},
        {Qt::Key_Escape, Qt::AltModifier, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        Recorders r;
        r.value = HotKeyConfig{1, 0x100};
        r.first->refresh();
        QTest::mouseClick(r.first->field(), Qt::LeftButton);
        ASSERT_TRUE(r.capturing);
        EXPECT_EQ(r.first->button()->text(), "Done");
        EXPECT_EQ(r.first->field()->placeholderText(), "Press keys…");
        EXPECT_TRUE(r.first->isRecordingStyle());
        QTest::keyClick(r.first->field(), Qt::Key(c.key), c.modifiers);
        EXPECT_EQ(r.value, c.stored) << c.key;
        if (c.text) {
            EXPECT_EQ(r.first->field()->text(), QString::fromUtf8(c.text)) << c.key;
        }
        // Tab and Backtab are recorded, never moving the focus on.
        EXPECT_TRUE(r.first->field()->hasFocus()) << c.key;
        EXPECT_TRUE(r.capturing) << c.key;
    }
}

TEST(HotkeyRecorder, ModifiersAloneRecordNothingAndALaterPressReplaces)
{
    Recorders r;
    QTest::mouseClick(r.first->field(), Qt::LeftButton);
    QTest::keyClick(r.first->field(), Qt::Key_Shift, Qt::ShiftModifier);
    QTest::keyClick(r.first->field(), Qt::Key_Meta, Qt::MetaModifier);
    EXPECT_EQ(r.value, std::nullopt);
    QTest::keyClick(r.first->field(), Qt::Key_1, Qt::MetaModifier);
    QTest::keyClick(r.first->field(), Qt::Key_2, Qt::MetaModifier);
    EXPECT_EQ(r.value, (HotKeyConfig{19, 0x100}));
}

TEST(HotkeyRecorder, DoneKeepsTheValueClearRemovesItAndASecondRecorderEndsTheFirst)
{
    Recorders r;
    QTest::mouseClick(r.first->field(), Qt::LeftButton);
    QTest::keyClick(r.first->field(), Qt::Key_Space, Qt::MetaModifier);
    QTest::mouseClick(r.first->button(), Qt::LeftButton);
    EXPECT_FALSE(r.capturing);
    EXPECT_FALSE(r.first->field()->hasFocus());
    EXPECT_EQ(r.value, (HotKeyConfig{49, 0x100}));
    EXPECT_EQ(r.first->field()->text(), "Super+Space");
    EXPECT_EQ(r.first->button()->text(), "Clear");
    EXPECT_FALSE(r.first->isRecordingStyle());

    QTest::mouseClick(r.first->field(), Qt::LeftButton);
    EXPECT_TRUE(r.capturing);
    QTest::mouseClick(r.second->field(), Qt::LeftButton);
    EXPECT_FALSE(r.capturing);
    EXPECT_TRUE(r.capturingOther);
    QTest::mouseClick(r.second->button(), Qt::LeftButton);  // "Done"
    EXPECT_FALSE(r.capturingOther);

    QTest::mouseClick(r.first->button(), Qt::LeftButton);  // "Clear"
    EXPECT_EQ(r.value, std::nullopt);
    EXPECT_EQ(r.first->field()->text(), "");
    EXPECT_FALSE(r.first->button()->isEnabled());
}

TEST(HotkeyRecorder, HidingTheWindowEndsRecording)
{
    Recorders r;
    QTest::mouseClick(r.first->field(), Qt::LeftButton);
    ASSERT_TRUE(r.capturing);
    r.window.hide();
    EXPECT_FALSE(r.capturing);
}

// Combinations read as Linux desktops write them, with each key named as the layout in use types
// it, and follow a change of layout.
TEST(HotkeyRecorder, CombinationsInLinuxWordsOnTheActiveLayout)
{
    const struct {
        uint32_t keyCode;
        uint32_t modifiers;
        const char* us;
        const char* german;
    } cases[] = {
        {49, 0x100, "Super+Space", "Super+Space"},
        {10, 0x100, "Super+`", "Super+^"},
        {123, 0x1800, "Ctrl+Alt+Left", "Ctrl+Alt+Left"},
        {124, 0x1800, "Ctrl+Alt+Right", "Ctrl+Alt+Right"},
        {0, 0x1000 | 0x800 | 0x200 | 0x100, "Ctrl+Alt+Shift+Super+A", "Ctrl+Alt+Shift+Super+A"},
        {6, 0x100, "Super+Z", "Super+Y"},
        {16, 0x200 | 0x1000, "Ctrl+Shift+Y", "Ctrl+Shift+Z"},
        {27, 0x1000, "Ctrl+-", "Ctrl+ß"},
        {24, 0x800, "Alt+=", "Alt+´"},
        {41, 0, ";", "Ö"},
        {42, 0x100, "Super+\\", "Super+#"},
        {50, 0x100, "Super+<", "Super+<"},
        {18, 0x100, "Super+1", "Super+1"},
        {36, 0x100, "Super+Return", "Super+Return"},
        {48, 0x200, "Shift+Tab", "Shift+Tab"},
        {51, 0, "Backspace", "Backspace"},
        {53, 0x1000, "Ctrl+Esc", "Ctrl+Esc"},
        {76, 0, "Enter", "Enter"},
        {117, 0x800, "Alt+Delete", "Alt+Delete"},
        {115, 0, "Home", "Home"},
        {119, 0, "End", "End"},
        {116, 0, "Page Up", "Page Up"},
        {121, 0, "Page Down", "Page Down"},
        {125, 0x100, "Super+Down", "Super+Down"},
        {126, 0x100, "Super+Up", "Super+Up"},
        {122, 0x100, "Super+F1", "Super+F1"},
        {83, 0, "KeyCode 83", "KeyCode 83"},  // keypad 1: what it types depends on Num Lock
        {52, 0x100, "Super+KeyCode 52", "Super+KeyCode 52"},
        {0, 0x4000, "A", "A"},  // bits other than the four are not shown
    };
    sim::SimPlatform sim;
    const KeyboardLayout* layout = &sim.keyboardLayout();
    for (const auto& c : cases)
        EXPECT_EQ(HotkeyControl::displayString(HotKeyConfig{c.keyCode, c.modifiers}, layout), QString::fromUtf8(c.us))
            << c.keyCode;
    EXPECT_EQ(HotkeyControl::displayString(std::nullopt, layout), "");

    // A recorder on screen follows the change.
    std::optional<HotKeyConfig> value = HotKeyConfig{6, 0x100};
    bool capturing = false;
    HotkeyControl recorder({[&] { return value; }, [&](const std::optional<HotKeyConfig>& v) { value = v; }},
                           HotKeyConfig{10, 0x100}, {[&] { return capturing; }, [&](const bool& v) { capturing = v; }},
                           nullptr, layout);
    EXPECT_EQ(recorder.field()->text(), "Super+Z");
    EXPECT_EQ(recorder.field()->placeholderText(), "Default: Super+`");
    sim.setKeyboardLayout(QStringLiteral("de"));
    sim.runPending();
    EXPECT_EQ(recorder.field()->text(), "Super+Y");
    EXPECT_EQ(recorder.field()->placeholderText(), "Default: Super+^");
    for (const auto& c : cases)
        EXPECT_EQ(HotkeyControl::displayString(HotKeyConfig{c.keyCode, c.modifiers}, layout),
                  QString::fromUtf8(c.german))
            << c.keyCode;

    // Without a layout, the table's names.
    EXPECT_EQ(HotkeyControl::displayString(HotKeyConfig{10, 0x100}, nullptr), "Super+§");
    EXPECT_EQ(HotkeyControl::displayString(HotKeyConfig{0, 0x100}, nullptr), "Super+A");
}
