#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "settings/HotkeyControl.h"

using namespace tw;

namespace {

// One recorder (and a second beside it) in a shown, active window.
struct Recorders {
    Recorders()
    {
        auto* layout = new QVBoxLayout(&window);
        first = new HotkeyControl(
            {[this] { return value; }, [this](const std::optional<HotKeyConfig>& v) { value = v; }}, "Default: ⌘ Space",
            {[this] { return capturing; }, [this](const bool& v) { capturing = v; }}, nullptr);
        second = new HotkeyControl(
            {[this] { return other; }, [this](const std::optional<HotKeyConfig>& v) { other = v; }}, "Record hotkey…",
            {[this] { return capturingOther; }, [this](const bool& v) { capturingOther = v; }}, nullptr);
        layout->addWidget(new QLineEdit);
        layout->addWidget(first);
        layout->addWidget(second);
        window.show();
        window.activateWindow();
        (void)QTest::qWaitForWindowActive(&window);
    }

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
    EXPECT_EQ(r.first->field()->placeholderText(), "Default: ⌘ Space");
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
        {Qt::Key_K, Qt::MetaModifier | Qt::ShiftModifier, HotKeyConfig{40, 0x300}, "⌘ ⇧ K"},
        {Qt::Key_Left, Qt::ControlModifier | Qt::AltModifier, HotKeyConfig{123, 0x1800}, "⌥ ⌃ ←"},
        {Qt::Key_A, Qt::NoModifier, HotKeyConfig{0, 0}, "A"},
        {Qt::Key_QuoteLeft, Qt::MetaModifier, HotKeyConfig{10, 0x100}, "⌘ §"},
        {Qt::Key_F13, Qt::NoModifier, HotKeyConfig{105, 0}, "KeyCode 105"},
        {Qt::Key_Delete, Qt::NoModifier, HotKeyConfig{117, 0}, "⌦"},
        {Qt::Key_Backtab, Qt::ShiftModifier, HotKeyConfig{48, 0x200}, "⇧ ⇥"},
        {Qt::Key_Tab, Qt::NoModifier, HotKeyConfig{48, 0}, "⇥"},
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
    EXPECT_EQ(r.first->field()->text(), "⌘ Space");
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
