#include "settings/HotkeyControl.h"

#include <QHBoxLayout>
#include <QKeyEvent>

#include "app/KeyNames.h"
#include "platform/HotKeys.h"
#include "platform/KeyEvent.h"
#include "platform/KeyboardLayout.h"
#include "platform/common/KeyCodes.h"

namespace tw {

namespace {

uint32_t carbonMask(uint64_t flags)
{
    uint32_t mask = 0;
    if (flags & EventModifier::Command)
        mask |= CarbonModifier::Command;
    if (flags & EventModifier::Option)
        mask |= CarbonModifier::Option;
    if (flags & EventModifier::Shift)
        mask |= CarbonModifier::Shift;
    if (flags & EventModifier::Control)
        mask |= CarbonModifier::Control;
    return mask;
}

}  // namespace

HotkeyCaptureTextField::HotkeyCaptureTextField(QWidget* parent) : QLineEdit(parent)
{
    setReadOnly(true);
    setFocusPolicy(Qt::ClickFocus);
    setContextMenuPolicy(Qt::NoContextMenu);
}

bool HotkeyCaptureTextField::handleKeyEvent(const QKeyEvent& event)
{
    if (KeyCodes::isQtModifierKey(event.key()))
        return false;
    const std::optional<KeyCodes::QtKeyPress> press = KeyCodes::fromQtKeyEvent(event);
    if (!press || KeyCodes::isModifierKey(press->keyCode))
        return false;
    if (press->keyCode == VirtualKey::Delete || press->keyCode == VirtualKey::Escape) {
        if (onClear)
            onClear();
        return true;
    }
    const HotKeyConfig config{press->keyCode, carbonMask(press->modifierFlags)};
    if (onCapture)
        onCapture(config, HotkeyControl::displayString(config, keyboardLayout));
    return true;
}

bool HotkeyCaptureTextField::event(QEvent* e)
{
    if (hasFocus()) {
        // Shortcuts and focus keys are ours while recording.
        if (e->type() == QEvent::ShortcutOverride) {
            e->accept();
            return true;
        }
        if (e->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(e);
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
                handleKeyEvent(*key);
                e->accept();
                return true;
            }
        }
    }
    return QLineEdit::event(e);
}

void HotkeyCaptureTextField::keyPressEvent(QKeyEvent* event)
{
    if (handleKeyEvent(*event))
        event->accept();
    else
        event->ignore();
}

void HotkeyCaptureTextField::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    QLineEdit::mousePressEvent(event);
}

void HotkeyCaptureTextField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    if (capturing_)
        return;
    capturing_ = true;
    if (onStartCapture)
        onStartCapture();
}

// Losing activation keeps recording (the field keeps its window's focus); anything else ends it.
void HotkeyCaptureTextField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (event->reason() == Qt::ActiveWindowFocusReason && isVisible() && window()->focusWidget() == this)
        return;
    if (!capturing_)
        return;
    capturing_ = false;
    if (onEndCapture)
        onEndCapture();
}

void HotkeyCaptureTextField::hideEvent(QHideEvent* event)
{
    QLineEdit::hideEvent(event);
    if (!capturing_)
        return;
    capturing_ = false;
    if (hasFocus() || window()->focusWidget() == this)
        clearFocus();
    if (onEndCapture)
        onEndCapture();
}

// ---------------------------------------------------------------------------------------------

QString HotkeyControl::displayString(const std::optional<HotKeyConfig>& config, const KeyboardLayout* layout)
{
    if (!config)
        return {};
    QStringList parts;
    if (config->modifiers & CarbonModifier::Control)
        parts << QStringLiteral("Ctrl");
    if (config->modifiers & CarbonModifier::Option)
        parts << QStringLiteral("Alt");
    if (config->modifiers & CarbonModifier::Shift)
        parts << QStringLiteral("Shift");
    if (config->modifiers & CarbonModifier::Command)
        parts << QStringLiteral("Super");
    parts << keyName(config->keyCode, layout);
    return parts.join(QLatin1Char('+'));
}

HotkeyControl::HotkeyControl(Binding<std::optional<HotKeyConfig>> value, HotKeyConfig defaultHotKey,
                             Binding<bool> isCapturing, HotKeys* hotKeys, const KeyboardLayout* layout, QWidget* parent)
    : HotkeyControl(std::move(value), QString(), std::move(isCapturing), hotKeys, layout, parent)
{
    defaultHotKey_ = defaultHotKey;
    refresh();
}

QString HotkeyControl::placeholder() const
{
    if (defaultHotKey_)
        return tr("Default: %1").arg(displayString(defaultHotKey_, layout_));
    return placeholder_;
}

HotkeyControl::HotkeyControl(Binding<std::optional<HotKeyConfig>> value, QString placeholder, Binding<bool> isCapturing,
                             HotKeys* hotKeys, const KeyboardLayout* layout, QWidget* parent)
    : QWidget(parent),
      value_(std::move(value)),
      placeholder_(std::move(placeholder)),
      isCapturing_(std::move(isCapturing)),
      hotKeys_(hotKeys),
      layout_(layout),
      field_(new HotkeyCaptureTextField(this)),
      button_(new QPushButton(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    field_->setFixedWidth(180);
    // A button that took focus would end recording before its click lands.
    button_->setFocusPolicy(Qt::NoFocus);
    button_->setMinimumWidth(40);
    row->addWidget(field_);
    row->addWidget(button_);

    field_->keyboardLayout = layout_;
    field_->onCapture = [this](const HotKeyConfig& config, const QString& text) {
        value_.set(config);
        field_->setText(text);
    };
    field_->onClear = [this] {
        value_.set(std::nullopt);
        field_->setText(QString());
    };
    field_->onStartCapture = [this] {
        if (hotKeys_)
            hotKeys_->setRecorderCapturing(true);
        isCapturing_.set(true);
        applyCaptureStyle(true);
        refresh();
    };
    field_->onEndCapture = [this] {
        if (hotKeys_)
            hotKeys_->setRecorderCapturing(false);
        isCapturing_.set(false);
        applyCaptureStyle(false);
        refresh();
    };
    connect(button_, &QPushButton::clicked, this, [this] {
        if (isCapturing_.get()) {
            isCapturing_.set(false);
            refresh();
        } else {
            value_.set(std::nullopt);
            refresh();
        }
    });
    followAppearance(this, [this](Appearance) { applyCaptureStyle(recordingStyle_); });
    if (layout_)
        connect(layout_, &KeyboardLayout::layoutChanged, this, &HotkeyControl::refresh);
    refresh();
}

void HotkeyControl::refresh()
{
    const bool capturing = isCapturing_.get();
    const std::optional<HotKeyConfig> value = value_.get();
    const QString text = displayString(value, layout_);
    if (field_->text() != text)
        field_->setText(text);
    applyCaptureStyle(capturing);
    button_->setText(capturing ? tr("Done") : tr("Clear"));
    button_->setEnabled(capturing || value.has_value());
    // "Done": the field gives up its focus, which ends recording.
    if (!capturing && field_->hasFocus())
        field_->clearFocus();
}

void HotkeyControl::applyCaptureStyle(bool recording)
{
    recordingStyle_ = recording;
    field_->setPlaceholderText(recording ? tr("Press keys…") : placeholder());
    if (!recording) {
        field_->setStyleSheet(QString());
        return;
    }
    const Appearance a = appearanceOf(palette());
    const QColor accent = color(SemanticColor::Accent, a);
    QColor tint = accent;
    tint.setAlphaF(0.15f);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: rgba(%1, %2, %3, %4); border: 1px solid %5; "
                                         "border-radius: 6px; padding: 2px 4px; }")
                              .arg(tint.red())
                              .arg(tint.green())
                              .arg(tint.blue())
                              .arg(tint.alphaF(), 0, 'f', 2)
                              .arg(accent.name()));
}

}  // namespace tw
