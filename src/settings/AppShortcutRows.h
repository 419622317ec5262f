#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>
#include <functional>
#include <optional>

#include "settings/MiddleElidedLabel.h"
#include "settings/SettingsBlocks.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tw {

class LoginItem;
class Platform;

// A small switch: a checkable pill whose knob slides to the right when on. Only the user's
// click emits `clicked`; setChecked from code emits `toggled` only.
class SwitchToggle : public QAbstractButton {
    Q_OBJECT
public:
    // The accessible name stands in for the hidden label.
    explicit SwitchToggle(const QString& accessibleName, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The two one-character key fields of a row. Every edit is one write of the accepted key; the
// fields then show what the bindings read back, so a write the store refuses reverts at once.
class TwoKeyField : public QWidget {
    Q_OBJECT
public:
    TwoKeyField(Binding<QString> firstKey, Binding<QString> secondKey, QWidget* parent = nullptr);

    // The key a field's text gives: the first character of the trimmed text, lowercased, when it
    // holds a letter, mark or digit.
    static std::optional<QString> acceptedKey(const QString& text);
    void setFirstKey(const QString& text);
    void setSecondKey(const QString& text);
    // Re-reads both bindings; writes nothing.
    void sync();

    QLineEdit* firstField() const { return first_; }
    QLineEdit* secondField() const { return second_; }
    QLabel* arrow() const { return arrow_; }

private:
    static void showText(QLineEdit* field, const QString& text);

    Binding<QString> firstKey_;
    Binding<QString> secondKey_;
    QLineEdit* first_;
    QLabel* arrow_;
    QLineEdit* second_;
};

// What a page hands an application's row. Getters are re-read at every sync.
struct AppShortcutRowModel {
    QString name;
    std::optional<QString> subtitle;
    Binding<bool> noDim;
    Binding<QString> firstKey;
    Binding<QString> secondKey;
    std::function<bool()> canReset;
    std::function<void()> onReset;
    std::function<void()> onRemove;  // empty: no remove button
};

// One application of an AppList: name and subtitle, "No dim", the key fields, reset and remove.
class AppShortcutRow : public QWidget {
    Q_OBJECT
public:
    explicit AppShortcutRow(AppShortcutRowModel model, QWidget* parent = nullptr);
    // Takes new bindings (the same application, or a recycled row) and shows them.
    void setModel(AppShortcutRowModel model);
    // Re-reads every binding; writes nothing.
    void sync();

    QLabel* nameLabel() const { return name_; }
    MiddleElidedLabel* subtitleLabel() const { return subtitle_; }
    QCheckBox* noDimBox() const { return noDim_; }
    TwoKeyField* keyField() const { return keys_; }
    QToolButton* resetButton() const { return reset_; }
    QToolButton* removeButton() const { return remove_; }

private:
    AppShortcutRowModel model_;
    QLabel* name_;
    MiddleElidedLabel* subtitle_;
    QCheckBox* noDim_;
    TwoKeyField* keys_;
    QToolButton* reset_;
    QToolButton* remove_;
};

// A framed list with the column header "App", "No dim", "Shortcut" over a scrolling list of
// fixed height.
class AppList : public QWidget {
    Q_OBJECT
public:
    explicit AppList(int height, QWidget* parent = nullptr);
    // Shows these rows in this order; rows no longer listed are deleted, the others keep their
    // widgets (a focused field stays focused).
    void setRows(const QList<QWidget*>& rows);
    const QList<QWidget*>& rows() const { return rows_; }
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QScrollArea* scroll_;
    QVBoxLayout* rowLayout_;
    QList<QWidget*> rows_;
};

// The column header of an AppList and the divider under it, added to `layout`.
void addAppListHeader(QVBoxLayout* layout, QWidget* owner);
// The row insets inside an AppList: the list's 4 plus the header's 12 − 4, so columns line up.
inline constexpr int kAppListSideInset = 12;
inline constexpr int kAppListEndInset = 4;
inline constexpr int kAppListRowSpacing = 8;

// "Launch Tidewicket at login" with its switch and, while the login item needs approval, the
// warning and the button that opens the autostart folder. Refreshes the login item when shown.
class LaunchAtLoginRow : public SettingsRow {
    Q_OBJECT
public:
    LaunchAtLoginRow(Platform& platform, LoginItem& loginItem, QWidget* parent = nullptr);
    SwitchToggle* toggle() const { return toggle_; }
    QPushButton* openButton() const { return open_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showState();

    Platform& platform_;
    LoginItem& loginItem_;
    SwitchToggle* toggle_;
    QPushButton* open_;
};

}  // namespace tw
