#include "focusdim/wallpapers/WallpaperDownloadPanel.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include <cmath>

#include "focusdim/wallpapers/WallpaperDownloader.h"
#include "platform/Platform.h"

namespace tw {

namespace {
constexpr int kBarSteps = 1000;
}

WallpaperDownloadView::WallpaperDownloadView(Platform& platform, QString wallpaperID, QWidget* parent)
    : VisualEffectBackground(Material::Regular, platform.panels().compositorPresent(), parent),
      wallpaperID_(std::move(wallpaperID)),
      downloader_(WallpaperDownloader::shared(platform)),
      title_(new QLabel(this)),
      bar_(new QProgressBar(this)),
      caption_(new QLabel(this))
{
    setCornerRadius(12);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(int(WallpaperDownloadPanel::padding), int(WallpaperDownloadPanel::padding),
                               int(WallpaperDownloadPanel::padding), int(WallpaperDownloadPanel::padding));
    layout->setSpacing(8);
    title_->setFont(Style::font(TextStyle::Headline));
    caption_->setFont(Style::font(TextStyle::Caption));
    QPalette dimmed = caption_->palette();
    dimmed.setColor(QPalette::WindowText, color(SemanticColor::SecondaryLabel));
    caption_->setPalette(dimmed);
    bar_->setRange(0, kBarSteps);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    for (QWidget* w : {static_cast<QWidget*>(title_), static_cast<QWidget*>(bar_), static_cast<QWidget*>(caption_)}) {
        w->setFixedWidth(int(WallpaperDownloadPanel::contentWidth));
        layout->addWidget(w);
    }
    connect(&downloader_, &WallpaperDownloader::progressChanged, this, &WallpaperDownloadView::refresh);
    connect(&downloader_, &WallpaperDownloader::failedChanged, this, &WallpaperDownloadView::refresh);
    refresh();
}

void WallpaperDownloadView::refresh()
{
    const bool failed = downloader_.failed().contains(wallpaperID_);
    const QString title =
        failed ? QStringLiteral("Couldn't download wallpaper") : QStringLiteral("Downloading wallpaper");
    const QString caption = failed ? QStringLiteral("Tidewicket will try again next time it starts.") : wallpaperID_;
    const auto it = downloader_.progress().find(wallpaperID_);
    const double value = it != downloader_.progress().end() ? *it : (failed ? 0.0 : 1.0);
    if (title_->text() != title)
        title_->setText(title);
    if (caption_->text() != caption)
        caption_->setText(caption);
    const int steps = int(std::lround(std::clamp(value, 0.0, 1.0) * kBarSteps));
    if (bar_->value() != steps)
        bar_->setValue(steps);
}

QString WallpaperDownloadView::titleText() const
{
    return title_->text();
}

QString WallpaperDownloadView::captionText() const
{
    return caption_->text();
}

double WallpaperDownloadView::progressValue() const
{
    return double(bar_->value()) / kBarSteps;
}

WallpaperDownloadPanel& WallpaperDownloadPanel::shared(Platform& p)
{
    return p.shared().get<WallpaperDownloadPanel>([&] { return std::make_unique<WallpaperDownloadPanel>(p); });
}

WallpaperDownloadPanel::WallpaperDownloadPanel(Platform& platform, QObject* parent)
    : QObject(parent), platform_(platform)
{
}

WallpaperDownloadPanel::~WallpaperDownloadPanel() = default;

WallpaperDownloadView* WallpaperDownloadPanel::view() const
{
    return panel_ ? qobject_cast<WallpaperDownloadView*>(panel_->content()) : nullptr;
}

void WallpaperDownloadPanel::show(const QString& wallpaperID)
{
    if (panel_)
        return;
    auto* view = new WallpaperDownloadView(platform_, wallpaperID);
    view->adjustSize();
    const QSize size = view->sizeHint().expandedTo(view->size());

    PanelConfig config;
    config.frame = {0, 0, double(size.width()), double(size.height())};
    config.style = PanelStyle::NonactivatingPanel;
    config.role = PanelRole::Overlay;
    config.level = cardLevel;
    config.collectionBehavior = CollectionBehavior::CanJoinAllSpaces | CollectionBehavior::FullScreenAuxiliary;
    config.hasShadow = true;
    config.opaque = false;
    config.canBecomeKey = false;
    config.hidesOnDeactivate = false;
    std::shared_ptr<Panel> panel = platform_.panels().createPanel(config);
    view->resize(size);
    panel->setContent(view);
    if (auto screen = platform_.screens().mainScreen()) {
        const Rect& visible = screen->visibleFrame;
        panel->setFrameOrigin({visible.midX() - size.width() / 2.0, visible.maxY() - size.height() - topOffset});
    }
    panel->orderFrontRegardless();
    panel_ = std::move(panel);
}

void WallpaperDownloadPanel::hide(double after)
{
    if (!panel_)
        return;
    std::shared_ptr<Panel> shown = panel_;
    QPointer<WallpaperDownloadPanel> self(this);
    platform_.dispatch().after(after, [self, shown] {
        shown->orderOut();
        if (self && self->panel_ == shown)
            self->panel_.reset();
    });
}

}  // namespace tw
