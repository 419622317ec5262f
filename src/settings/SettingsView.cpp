#include "settings/SettingsView.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tw {

SettingsView::SettingsView(Platform& platform, ShortcutStore& shortcutStore, SettingsStore& settingsStore,
                           HotKeyManager& hotKeyManager, QWidget* parent)
    : QWidget(parent),
      platform_(platform),
      shortcutStore_(shortcutStore),
      settingsStore_(settingsStore),
      hotKeyManager_(hotKeyManager)
{
    // Placeholder until the settings pages exist.
    setWindowTitle(QStringLiteral("Settings"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Tidewicket"), this));
    resize(640, 480);
}

SettingsView::~SettingsView() = default;

}  // namespace tw
