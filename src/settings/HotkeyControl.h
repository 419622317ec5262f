#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/HotKeyConfig.h"
#include "settings/SettingsBlocks.h"

namespace tw {

class HotKeys;
class KeyboardLayout;

// The text field that records: it records while it has its window's focus, and turns each key
// press into a hotkey. It takes focus by click only and hands every key to the recorder,
// Tab and shortcuts included.
class HotkeyCaptureTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit HotkeyCaptureTextField(QWidget* parent = nullptr);

    std::function<void(const HotKeyConfig&, const QString&)> onCapture;
    std::function<void()> onClear;
    std::function<void()> onStartCapture;
    std::function<void()> onEndCapture;
    // Names the keys of the display text that onCapture gets.
    const KeyboardLayout* keyboardLayout = nullptr;

    // Delete or Escape clears; modifiers alone and keys without a code do nothing; any other key
    // records. Returns whether the key was taken.
    bool handleKeyEvent(const QKeyEvent& event);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool capturing_ = false;
};

// The hotkey recorder: the capture field and a "Clear" / "Done" button.
class HotkeyControl : public QWidget {
    Q_OBJECT
public:
    // `hotKeys` hears while recording goes on, so our own global hotkeys reach the field; keys are
    // named on `layout`, and the texts follow its changes.
    HotkeyControl(Binding<std::optional<HotKeyConfig>> value, QString placeholder, Binding<bool> isCapturing,
                  HotKeys* hotKeys, const KeyboardLayout* layout, QWidget* parent = nullptr);
    // A recorder whose empty field reads "Default: " and the default combination.
    HotkeyControl(Binding<std::optional<HotKeyConfig>> value, HotKeyConfig defaultHotKey, Binding<bool> isCapturing,
                  HotKeys* hotKeys, const KeyboardLayout* layout, QWidget* parent = nullptr);

    // As Linux desktops write a combination: the modifiers of the mask in the order Ctrl, Alt,
    // Shift, Super, then the key's name, joined by "+" ("Ctrl+Alt+Left", "Super+Space").
    static QString displayString(const std::optional<HotKeyConfig>& config, const KeyboardLayout* layout);
    // The text shown while no hotkey is stored and none is being recorded.
    QString placeholder() const;

    // Re-reads the value and the recording flag (update view).
    void refresh();
    HotkeyCaptureTextField* field() const { return field_; }
    QPushButton* button() const { return button_; }
    bool isRecordingStyle() const { return recordingStyle_; }

private:
    void applyCaptureStyle(bool recording);

    Binding<std::optional<HotKeyConfig>> value_;
    QString placeholder_;
    std::optional<HotKeyConfig> defaultHotKey_;
    Binding<bool> isCapturing_;
    HotKeys* hotKeys_;
    const KeyboardLayout* layout_;
    HotkeyCaptureTextField* field_;
    QPushButton* button_;
    bool recordingStyle_ = false;
};

}  // namespace tw
