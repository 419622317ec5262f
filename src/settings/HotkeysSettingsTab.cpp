#include "settings/HotkeysSettingsTab.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "app/HotKeyManager.h"
#include "app/SettingsStore.h"
#include "platform/Platform.h"
#include "settings/HotkeyControl.h"

namespace tw {

Binding<std::optional<HotKeyConfig>> hotKeyBinding(SettingsStore& settings,
                                                   std::optional<HotKeyConfig> (SettingsStore::*get)() const,
                                                   void (SettingsStore::*set)(const std::optional<HotKeyConfig>&))
{
    return {[&settings, get] { return (settings.*get)(); },
            [&settings, set](const std::optional<HotKeyConfig>& v) { (settings.*set)(v); }};
}

// ---------------------------------------------------------------------------------------------

WarningBanner::WarningBanner(QWidget* parent)
    : QWidget(parent), icon_(new QLabel(this)), text_(styledLabel(QString(), TextStyle::Callout, SemanticColor::Label))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    followAppearance(icon_, [this](Appearance a) {
        const QImage image =
            symbolImage(QStringLiteral("exclamationmark.triangle.fill"), Style::pixelSize(TextStyle::Callout),
                        color(SemanticColor::Orange, a), devicePixelRatioF());
        icon_->setPixmap(QPixmap::fromImage(image));
    });
    text_->setWordWrap(true);
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    row->addWidget(icon_, 0, Qt::AlignTop);
    row->addWidget(text_, 1, Qt::AlignTop);
}

void WarningBanner::setText(const QString& text)
{
    text_->setText(text);
}

QString WarningBanner::text() const
{
    return text_->text();
}

void WarningBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    QColor fill = color(SemanticColor::Orange, appearanceOf(palette()));
    fill.setAlphaF(0.1f);
    p.fillPath(path, fill);
}

// ---------------------------------------------------------------------------------------------

QString HotkeysSettingsTab::bannerText(const QStringList& names)
{
    return tr("These hotkeys could not be registered, most likely because another app already uses the same "
              "combination: %1. Record a different combination or free it up in the other app.")
        .arg(names.join(QStringLiteral(", ")));
}

HotkeysSettingsTab::HotkeysSettingsTab(Platform& platform, SettingsStore& settings, HotKeyManager& hotKeys,
                                       QWidget* parent)
    : SettingsPage(false, parent), settings_(settings), hotKeys_(hotKeys), banner_(new WarningBanner)
{
    addContent(banner_);

    auto flag = [this](bool HotkeysSettingsTab::*member) {
        return Binding<bool>{[this, member] { return this->*member; },
                             [this, member](const bool& v) { this->*member = v; }};
    };
    appRecorder_ = new HotkeyControl(
        hotKeyBinding(settings, &SettingsStore::appSwitcherHotKey, &SettingsStore::setAppSwitcherHotKey),
        HotKeyManager::appSwitcherDefault, flag(&HotkeysSettingsTab::capturingApp_), &platform.hotKeys(),
        &platform.keyboardLayout());
    windowsRecorder_ = new HotkeyControl(
        hotKeyBinding(settings, &SettingsStore::windowsSwitcherHotKey, &SettingsStore::setWindowsSwitcherHotKey),
        HotKeyManager::windowSwitcherDefault, flag(&HotkeysSettingsTab::capturingWindows_), &platform.hotKeys(),
        &platform.keyboardLayout());
    appRow_ =
        new SettingsRow(tr("App Switcher"), tr("Opens the App Switcher. Use single-key shortcuts to activate apps."),
                        std::nullopt, appRecorder_);
    windowsRow_ = new SettingsRow(tr("Window Switcher"),
                                  tr("Lists the windows of the app that was active before Tidewicket. The default "
                                     "is Super with the key left of 1, above Tab."),
                                  std::nullopt, windowsRecorder_);
    auto* card = new SettingsCard;
    card->addRow(appRow_);
    card->addRow(windowsRow_);
    addContent(new SettingsSection(tr("Global Hotkeys"),
                                   tr("Click a field and press a key combination. Delete or Escape clears it while "
                                      "recording; a cleared hotkey uses its default."),
                                   nullptr, card));

    connect(&hotKeys_, &HotKeyManager::failedRegistrationsChanged, this, [this] { refresh(); });
    connect(&settings_, &SettingsStore::appSwitcherHotKeyChanged, this, [this] { refresh(); });
    connect(&settings_, &SettingsStore::windowsSwitcherHotKeyChanged, this, [this] { refresh(); });
    refresh();
}

void HotkeysSettingsTab::refresh()
{
    const QStringList failed = hotKeys_.failedRegistrations();
    banner_->setText(bannerText(failed));
    banner_->setVisible(!failed.isEmpty());
    appRecorder_->refresh();
    windowsRecorder_->refresh();
}

}  // namespace tw
