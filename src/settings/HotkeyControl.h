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
    // `hotKeys` hears while recording goes on, so our own global hotkeys reach the field.
    HotkeyControl(Binding<std::optional<HotKeyConfig>> value, QString placeholder, Binding<bool> isCapturing,
                  HotKeys* hotKeys, QWidget* parent = nullptr);

    // The glyphs ⌘ ⌥ ⇧ ⌃ of the mask, in that order, then the key's name, joined by blanks.
    static QString displayString(const std::optional<HotKeyConfig>& config);

    // Re-reads the value and the recording flag (update view).
    void refresh();
    HotkeyCaptureTextField* field() const { return field_; }
    QPushButton* button() const { return button_; }
    bool isRecordingStyle() const { return recordingStyle_; }

private:
    void applyCaptureStyle(bool recording);

    Binding<std::optional<HotKeyConfig>> value_;
    QString placeholder_;
    Binding<bool> isCapturing_;
    HotKeys* hotKeys_;
    HotkeyCaptureTextField* field_;
    QPushButton* button_;
    bool recordingStyle_ = false;
};

}  // namespace tw
