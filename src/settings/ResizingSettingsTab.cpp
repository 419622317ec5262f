#include "settings/ResizingSettingsTab.h"

#include <QAction>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>

#include "app/HotKeyManager.h"
#include "app/SettingsStore.h"
#include "platform/Platform.h"
#include "settings/HotkeyControl.h"
#include "settings/HotkeysSettingsTab.h"

namespace tw {

DimensionField::DimensionField(const QString& label, Binding<QString> text, QWidget* parent)
    : QWidget(parent), label_(label), text_(std::move(text)), edit_(new QLineEdit(this)), warning_(nullptr)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(styledLabel(label, TextStyle::Body, SemanticColor::SecondaryLabel));
    edit_->setPlaceholderText(label);
    edit_->setFixedWidth(64);
    edit_->setToolTip(tr("\"full\", a fraction of the available space like .95, or pixels like 1440"));
    warning_ = new QAction(this);
    warning_->setToolTip(warningHelp());
    edit_->addAction(warning_, QLineEdit::TrailingPosition);
    followAppearance(edit_, [this](Appearance a) {
        warning_->setIcon(QIcon(QPixmap::fromImage(symbolImage(QStringLiteral("exclamationmark.triangle.fill"),
                                                               Style::pixelSize(TextStyle::Caption),
                                                               color(SemanticColor::Orange, a), devicePixelRatioF()))));
        refresh();
    });
    row->addWidget(edit_);
    connect(edit_, &QLineEdit::textEdited, this, [this](const QString& t) {
        text_.set(t);
        refresh();
    });
    refresh();
}

QString DimensionField::warningHelp() const
{
    return tr("Not a valid %1. Use \"full\", a fraction like .95, or pixels like 1440.").arg(label_.toLower());
}

void DimensionField::refresh()
{
    const QString text = text_.get();
    if (edit_->text() != text)
        edit_->setText(text);
    const bool invalid = !WindowSizePreset::parseDimension(text).has_value();
    warning_->setVisible(invalid);
    invalid_ = invalid;
    QPalette p = edit_->palette();
    const Appearance a = appearanceOf(palette());
    p.setColor(QPalette::Text, invalid ? textColor(SemanticColor::Red, a) : palette().color(QPalette::WindowText));
    edit_->setPalette(p);
}

// ---------------------------------------------------------------------------------------------

PresetRow::PresetRow(SettingsStore& settings, const QUuid& id, std::optional<QUuid>& capturingPresetID,
                     HotKeys* hotKeys, const KeyboardLayout* layout, std::function<void()> capturingChanged,
                     QWidget* parent)
    : QWidget(parent), settings_(settings), id_(id), name_(new QLineEdit(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    name_->setPlaceholderText(tr("Name"));
    name_->setFixedWidth(180);
    connect(name_, &QLineEdit::textEdited, this,
            [this](const QString& t) { write([&t](WindowSizePreset& p) { p.name = t; }); });
    width_ = new DimensionField(tr("Width"),
                                {[this] { return read().width; },
                                 [this](const QString& t) { write([&t](WindowSizePreset& p) { p.width = t; }); }});
    height_ = new DimensionField(tr("Height"),
                                 {[this] { return read().height; },
                                  [this](const QString& t) { write([&t](WindowSizePreset& p) { p.height = t; }); }});
    recorder_ = new HotkeyControl(
        {[this] { return read().hotKey; },
         [this](const std::optional<HotKeyConfig>& k) { write([&k](WindowSizePreset& p) { p.hotKey = k; }); }},
        tr("Record hotkey…"),
        {[&capturingPresetID, id] { return capturingPresetID == id; },
         [&capturingPresetID, id, capturingChanged](const bool& on) {
             if (on)
                 capturingPresetID = id;
             else
                 capturingPresetID.reset();
             if (capturingChanged)
                 capturingChanged();
         }},
        hotKeys, layout);
    remove_ = new QToolButton(this);
    remove_->setAutoRaise(true);
    remove_->setFocusPolicy(Qt::NoFocus);
    remove_->setToolTip(tr("Remove this size"));
    setSymbolIcon(remove_, QStringLiteral("trash"), SemanticColor::Red);
    connect(remove_, &QToolButton::clicked, this, [this] { ResizingSettingsTab::removePreset(settings_, id_); });
    row->addWidget(name_);
    row->addWidget(width_);
    row->addWidget(height_);
    row->addStretch(1);
    row->addWidget(recorder_);
    row->addWidget(remove_);
    refresh();
}

WindowSizePreset PresetRow::read() const
{
    for (const WindowSizePreset& p : settings_.windowSizePresets())
        if (p.id == id_)
            return p;
    return {};  // just removed: a blank preset
}

void PresetRow::write(const std::function<void(WindowSizePreset&)>& change)
{
    QList<WindowSizePreset> presets = settings_.windowSizePresets();
    for (WindowSizePreset& p : presets) {
        if (p.id != id_)
            continue;
        change(p);
        settings_.setWindowSizePresets(presets);
        return;
    }
}

void PresetRow::refresh()
{
    const QString name = read().name;
    if (name_->text() != name)
        name_->setText(name);
    width_->refresh();
    height_->refresh();
    recorder_->refresh();
}

// ---------------------------------------------------------------------------------------------

void ResizingSettingsTab::addPreset(SettingsStore& settings)
{
    QList<WindowSizePreset> presets = settings.windowSizePresets();
    WindowSizePreset p;
    p.id = QUuid::createUuid();
    p.name = QStringLiteral("New Size");
    p.width = QStringLiteral(".8");
    p.height = QStringLiteral(".8");
    presets.append(p);
    settings.setWindowSizePresets(presets);
}

void ResizingSettingsTab::removePreset(SettingsStore& settings, const QUuid& id)
{
    QList<WindowSizePreset> presets = settings.windowSizePresets();
    presets.removeIf([&id](const WindowSizePreset& p) { return p.id == id; });
    settings.setWindowSizePresets(presets);
}

ResizingSettingsTab::ResizingSettingsTab(Platform& platform, SettingsStore& settings, QWidget* parent)
    : SettingsPage(false, parent),
      platform_(platform),
      settings_(settings),
      add_(new QPushButton),
      empty_(styledLabel(tr("No window sizes yet."), TextStyle::Body, SemanticColor::SecondaryLabel)),
      presets_(new SettingsCard)
{
    setPlusLabel(add_, tr("Add Size"));
    add_->setFocusPolicy(Qt::NoFocus);
    connect(add_, &QPushButton::clicked, this, [this] { addPreset(settings_); });
    presets_->addRow(empty_);
    addContent(new SettingsSection(
        tr("Window Sizes"),
        tr("Each hotkey resizes the focused window of the frontmost app and centers it on its screen. Width and height "
           "are each either a fraction of the screen's available space (\"full\", \"1\", \".95\") or an absolute size "
           "in pixels (\"1440\"). Mixing is fine, e.g. width 1440 with height .9."),
        add_, presets_));

    auto flag = [this](bool ResizingSettingsTab::*member) {
        return Binding<bool>{[this, member] { return this->*member; },
                             [this, member](const bool& v) {
                                 this->*member = v;
                                 refreshRecorders();
                             }};
    };
    HotKeys* hotKeys = &platform_.hotKeys();
    const KeyboardLayout* layout = &platform_.keyboardLayout();
    snapLeft_ = new HotkeyControl(
        hotKeyBinding(settings, &SettingsStore::snapLeftHotKey, &SettingsStore::setSnapLeftHotKey),
        HotKeyManager::snapLeftDefault, flag(&ResizingSettingsTab::capturingSnapLeft_), hotKeys, layout);
    snapRight_ = new HotkeyControl(
        hotKeyBinding(settings, &SettingsStore::snapRightHotKey, &SettingsStore::setSnapRightHotKey),
        HotKeyManager::snapRightDefault, flag(&ResizingSettingsTab::capturingSnapRight_), hotKeys, layout);
    auto* snapCard = new SettingsCard;
    snapCard->addRow(new SettingsRow(tr("Left half"), std::nullopt, std::nullopt, snapLeft_));
    snapCard->addRow(new SettingsRow(tr("Right half"), std::nullopt, std::nullopt, snapRight_));
    addContent(new SettingsSection(tr("Snap to Half"),
                                   tr("Resizes the focused window to fill the left or right half of its screen. "
                                      "Clearing a hotkey restores the default."),
                                   nullptr, snapCard));

    move_ = new HotkeyControl(
        hotKeyBinding(settings, &SettingsStore::moveToNextScreenHotKey, &SettingsStore::setMoveToNextScreenHotKey),
        tr("Record hotkey…"), flag(&ResizingSettingsTab::capturingMoveToNextScreen_), hotKeys, layout);
    auto* moveCard = new SettingsCard;
    moveCard->addRow(new SettingsRow(tr("Move to next display"), std::nullopt, std::nullopt, move_));
    addContent(new SettingsSection(tr("Move Between Displays"),
                                   tr("Moves the focused window to the next display, cycling through displays. The "
                                      "window keeps its size (shrunk only if it doesn't fit) and its relative "
                                      "position on the screen."),
                                   nullptr, moveCard));

    connect(&settings_, &SettingsStore::windowSizePresetsChanged, this, [this] { syncRows(); });
    connect(&settings_, &SettingsStore::snapLeftHotKeyChanged, this, [this] { refreshRecorders(); });
    connect(&settings_, &SettingsStore::snapRightHotKeyChanged, this, [this] { refreshRecorders(); });
    connect(&settings_, &SettingsStore::moveToNextScreenHotKeyChanged, this, [this] { refreshRecorders(); });
    syncRows();
}

// Rows are keyed by id and occurrence: while the keys stay the same the rows stay (a field being
// typed in keeps its focus and cursor); otherwise they are made again.
void ResizingSettingsTab::syncRows()
{
    const QList<WindowSizePreset> presets = settings_.windowSizePresets();
    QList<QUuid> ids;
    for (const WindowSizePreset& p : presets)
        ids.append(p.id);
    QList<QUuid> current;
    for (PresetRow* r : rows_)
        current.append(r->id());
    empty_->setVisible(presets.isEmpty());
    if (ids == current) {
        for (PresetRow* r : rows_)
            r->refresh();
        return;
    }
    for (PresetRow* r : rows_)
        presets_->removeRow(r);
    rows_.clear();
    for (const QUuid& id : ids) {
        auto* row =
            new PresetRow(settings_, id, capturingPresetID_, &platform_.hotKeys(), &platform_.keyboardLayout(), [this] {
                for (PresetRow* r : rows_)
                    r->recorder()->refresh();
            });
        rows_.append(row);
        presets_->addRow(row);
    }
}

void ResizingSettingsTab::refreshRecorders()
{
    snapLeft_->refresh();
    snapRight_->refresh();
    move_->refresh();
}

}  // namespace tw
