#include "settings/SettingsView.h"

#include <QHideEvent>
#include <QPointer>
#include <QStackedLayout>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>

#include "app/PermissionsMonitor.h"
#include "app/SettingsStore.h"
#include "focusdim/FocusDimmer.h"
#include "platform/Application.h"
#include "platform/Dispatch.h"
#include "platform/Platform.h"
#include "platform/Screens.h"
#include "platform/Tray.h"
#include "settings/ApplicationsSettingsTab.h"
#include "settings/DimmingSettingsTab.h"
#include "settings/HotkeysSettingsTab.h"
#include "settings/ResizingSettingsTab.h"
#include "settings/SettingsBlocks.h"
#include "settings/WallpaperPickerView.h"
#include "settings/WallpaperSection.h"

namespace tw {

namespace {

constexpr int kTabCount = 4;

}  // namespace

SettingsView::SettingsView(Platform& platform, ShortcutStore& shortcutStore, SettingsStore& settingsStore,
                           HotKeyManager& hotKeyManager, QWidget* parent)
    : QWidget(parent),
      platform_(platform),
      shortcutStore_(shortcutStore),
      settingsStore_(settingsStore),
      hotKeyManager_(hotKeyManager),
      tabs_(new QTabWidget(this))
{
    setWindowTitle(tr("Settings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tabs_->setDocumentMode(true);
    tabs_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(tabs_);
    pages_.fill(nullptr, kTabCount);
    factories_.resize(kTabCount);
    // A page is made when its tab first shows; until then the tab holds an empty stand-in.
    for (const QString& title : {tr("Applications"), tr("Dimming"), tr("Hotkeys"), tr("Window Resizing")}) {
        auto* holder = new QWidget;
        auto* stack = new QStackedLayout(holder);
        stack->setContentsMargins(0, 0, 0, 0);
        tabs_->addTab(holder, title);
    }
    setMinimumSize(900, 400);
    resize(900, 560);
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) { currentTabChanged(index); });
    // A window manager frames the window a moment after its first show: the fit waits for that.
    connect(&platform_.tray(), &Tray::settingsWindowFramed, this, [this] { autoSizeWindowIfNeeded(); });
}

SettingsView::~SettingsView() = default;

SettingsPage* SettingsView::page(int index) const
{
    return index >= 0 && index < pages_.size() ? pages_[index] : nullptr;
}

void SettingsView::setPageFactory(int index, std::function<SettingsPage*()> factory)
{
    if (index >= 0 && index < factories_.size())
        factories_[index] = std::move(factory);
}

SettingsPage* SettingsView::makePage(int index)
{
    if (factories_[index])
        return factories_[index]();
    switch (index) {
        case 0:
            return new ApplicationsSettingsTab(platform_, shortcutStore_, settingsStore_);
        case 1: {
            auto* wallpapers = new WallpaperSection(platform_, settingsStore_);
            connect(wallpapers, &WallpaperSection::wallpaperPickerRequested, this, &SettingsView::openWallpaperPicker);
            return new DimmingSettingsTab(platform_, settingsStore_, wallpapers);
        }
        case 2:
            return new HotkeysSettingsTab(platform_, settingsStore_, hotKeyManager_);
        default:
            return new ResizingSettingsTab(platform_, settingsStore_);
    }
}

void SettingsView::ensurePage(int index)
{
    if (index < 0 || index >= kTabCount || pages_[index])
        return;
    SettingsPage* page = makePage(index);
    pages_[index] = page;
    static_cast<QStackedLayout*>(tabs_->widget(index)->layout())->addWidget(page);
    connect(page, &SettingsPage::contentHeightChanged, this, [this, index](double h) {
        if (tabs_->currentIndex() == index)
            contentHeightChanged(h);
    });
}

// Only the current tab reports: a page that does not measure reports 0, which never fits.
void SettingsView::currentTabChanged(int index)
{
    ensurePage(index);
    if (SettingsPage* p = page(index))
        contentHeightChanged(p->contentHeight());
}

void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    ensurePage(tabs_->currentIndex());
    platform_.application().activateIgnoringOtherApps();
    PermissionsMonitor::shared(platform_).refresh();
    if (settingsWindowCaptured_)
        return;
    // The window is known on the next turn, once the tray has placed it.
    platform_.dispatch().async([self = QPointer<SettingsView>(this)] {
        if (!self)
            return;
        self->settingsWindowCaptured_ = true;
        if (SettingsPage* p = self->page(self->tabs_->currentIndex()))
            self->generalContentHeight_ = p->contentHeight();
        self->autoSizeWindowIfNeeded();
    });
}

void SettingsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The sheet belongs to the window: closing the window closes it too.
    if (!event->spontaneous())
        closeWallpaperPicker();
}

void SettingsView::contentHeightChanged(double height)
{
    generalContentHeight_ = height;
    autoSizeWindowIfNeeded();
}

void SettingsView::autoSizeWindowIfNeeded()
{
    if (didAutoSize_ || generalContentHeight_ <= 0 || !settingsWindowCaptured_)
        return;
    Tray& tray = platform_.tray();
    const std::optional<Rect> frame = tray.settingsWindowFrame();
    const std::optional<Rect> content = tray.settingsWindowContentRect();
    if (!frame || !content)
        return;
    // The window's screen: the one holding the frame's centre, else the main screen.
    std::optional<Screen> screen;
    const QList<Screen> screens = platform_.screens().screens();
    for (const Screen& s : screens)
        if (s.frame.contains(Point{frame->midX(), frame->midY()})) {
            screen = s;
            break;
        }
    if (!screen)
        screen = platform_.screens().mainScreen();
    if (!screen)
        return;
    didAutoSize_ = true;
    const Rect visible = screen->visibleFrame;
    const double target = std::min(generalContentHeight_ + 60, visible.height * 0.93);
    const double delta = target - content->height;
    if (std::fabs(delta) <= 1)
        return;
    // Screen coordinates grow upwards: the top edge stays where it was.
    Rect next = *frame;
    next.height = frame->height + delta;
    next.y = frame->y - delta;
    if (next.maxY() > visible.maxY())
        next.y = visible.maxY() - next.height;
    if (next.y < visible.y)
        next.y = visible.y;
    tray.setSettingsWindowFrame(next);
}

void SettingsView::openWallpaperPicker(const std::optional<QString>& targetKey, bool forRotation)
{
    // The sheet showing keeps the target it was opened for.
    if (picker_) {
        picker_->raise();
        return;
    }
    wallpaperTargetKey_ = targetKey;
    pickingForRotation_ = forRotation;
    // Resolved afresh at each opening; a bookmark that no longer resolves is left out.
    QStringList recents;
    for (const QByteArray& bookmark : settingsStore_.wallpaperHistoryBookmarks())
        if (const auto resolved = Bookmarks::resolve(bookmark)) {
            Bookmarks::startAccessing(resolved->path);
            recents.append(resolved->path);
        }
    // A download's pick can come after the sheet has gone; this view stays for the process.
    QPointer<SettingsView> self(this);
    picker_ = new WallpaperPickerView(
        platform_, recents, forRotation,
        [self](const QString& url) {
            if (self)
                self->pickWallpaper(url);
        },
        [self] {
            if (self)
                self->closeWallpaperPicker();
        },
        this);
    picker_->show();
}

WallpaperPickerView* SettingsView::wallpaperPicker() const
{
    return picker_;
}

void SettingsView::pickWallpaper(const QString& url)
{
    settingsStore_.setFocusBackgroundImage(url, wallpaperTargetKey_, true);
    FocusDimmer::shared(platform_).applyAppearance();
    closeWallpaperPicker();
}

void SettingsView::closeWallpaperPicker()
{
    if (!picker_)
        return;
    WallpaperPickerView* picker = picker_;
    picker_ = nullptr;
    picker->hide();
    picker->deleteLater();
}

}  // namespace tw
