#pragma once

#include <QLineEdit>
#include <QUuid>
#include <QWidget>
#include <optional>

#include "app/WindowSizePreset.h"
#include "settings/SettingsBlocks.h"

class QAction;
class QPushButton;
class QToolButton;

namespace tw {

class HotKeys;
class KeyboardLayout;
class HotkeyControl;
class Platform;
class SettingsStore;

// A width or height text: its label, and a field that turns red with a warning icon while the
// text is not a valid size. Invalid text is kept as typed.
class DimensionField : public QWidget {
    Q_OBJECT
public:
    DimensionField(const QString& label, Binding<QString> text, QWidget* parent = nullptr);
    void refresh();
    QLineEdit* edit() const { return edit_; }
    bool showsInvalid() const { return invalid_; }
    QString warningHelp() const;

private:
    QString label_;
    Binding<QString> text_;
    QLineEdit* edit_;
    QAction* warning_;
    bool invalid_ = false;
};

// One preset's line: name, width, height, hotkey and remove. Addressed by the preset's id.
class PresetRow : public QWidget {
    Q_OBJECT
public:
    PresetRow(SettingsStore& settings, const QUuid& id, std::optional<QUuid>& capturingPresetID, HotKeys* hotKeys,
              const KeyboardLayout* layout, std::function<void()> capturingChanged, QWidget* parent = nullptr);
    void refresh();
    const QUuid& id() const { return id_; }
    QLineEdit* nameEdit() const { return name_; }
    DimensionField* widthField() const { return width_; }
    DimensionField* heightField() const { return height_; }
    HotkeyControl* recorder() const { return recorder_; }
    QToolButton* removeButton() const { return remove_; }

private:
    WindowSizePreset read() const;
    void write(const std::function<void(WindowSizePreset&)>& change);

    SettingsStore& settings_;
    QUuid id_;
    QLineEdit* name_;
    DimensionField* width_;
    DimensionField* height_;
    HotkeyControl* recorder_;
    QToolButton* remove_;
};

// The "Window Resizing" tab: window-size presets, the snap hotkeys and the move hotkey.
class ResizingSettingsTab : public SettingsPage {
    Q_OBJECT
public:
    ResizingSettingsTab(Platform& platform, SettingsStore& settings, QWidget* parent = nullptr);

    QPushButton* addButton() const { return add_; }
    QLabel* emptyLabel() const { return empty_; }
    SettingsCard* presetCard() const { return presets_; }
    QList<PresetRow*> presetRows() const { return rows_; }
    HotkeyControl* snapLeftRecorder() const { return snapLeft_; }
    HotkeyControl* snapRightRecorder() const { return snapRight_; }
    HotkeyControl* moveRecorder() const { return move_; }

    static void addPreset(SettingsStore& settings);
    static void removePreset(SettingsStore& settings, const QUuid& id);

private:
    void syncRows();
    void refreshRecorders();

    Platform& platform_;
    SettingsStore& settings_;
    std::optional<QUuid> capturingPresetID_;
    bool capturingMoveToNextScreen_ = false;
    bool capturingSnapLeft_ = false;
    bool capturingSnapRight_ = false;
    QPushButton* add_;
    QLabel* empty_;
    SettingsCard* presets_;
    QList<PresetRow*> rows_;
    HotkeyControl* snapLeft_ = nullptr;
    HotkeyControl* snapRight_ = nullptr;
    HotkeyControl* move_ = nullptr;
};

}  // namespace tw
