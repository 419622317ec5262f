#include "settings/WallpaperPickerView.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "focusdim/wallpapers/WallpaperDownloader.h"
#include "focusdim/wallpapers/WallpaperLibrary.h"
#include "focusdim/wallpapers/WallpaperRotator.h"
#include "platform/Platform.h"
#include "settings/SettingsBlocks.h"

namespace tw {

WallpaperTileGrid::WallpaperTileGrid(QWidget* parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WallpaperTileGrid::setTiles(const QList<WallpaperTile*>& tiles)
{
    tiles_ = tiles;
    for (WallpaperTile* tile : tiles_) {
        if (tile->parentWidget() != this)
            tile->setParent(this);
        tile->show();
    }
    updateGeometry();
    layoutTiles();
}

int WallpaperTileGrid::heightForWidth(int) const
{
    const auto rows = int((tiles_.size() + columns - 1) / columns);
    return rows == 0 ? 0 : rows * WallpaperTile::tileHeight() + (rows - 1) * spacing;
}

QSize WallpaperTileGrid::sizeHint() const
{
    return QSize(columns * 160 + (columns - 1) * spacing, heightForWidth(0));
}

void WallpaperTileGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutTiles();
}

void WallpaperTileGrid::layoutTiles()
{
    const double column = std::max(10.0, double(width() - (columns - 1) * spacing) / columns);
    const int height = WallpaperTile::tileHeight();
    for (int i = 0; i < tiles_.size(); ++i) {
        const int row = i / columns, col = i % columns;
        const int x = int(std::lround(col * (column + spacing)));
        const int right = int(std::lround(col * (column + spacing) + column));
        tiles_[i]->setGeometry(x, row * (height + spacing), right - x, height);
    }
}

// ---------------------------------------------------------------------------------------------

struct WallpaperPickerView::Section {
    QString title;
    QWidget* box = nullptr;
    WallpaperTileGrid* grid = nullptr;
    QHash<QString, WallpaperTile*> tilesByKey;
};

WallpaperPickerView::WallpaperPickerView(Platform& platform, QStringList recents, bool rotating,
                                         std::function<void(const QString&)> onPick, std::function<void()> onClose,
                                         QWidget* parent)
    : QDialog(parent),
      platform_(platform),
      recents_(std::move(recents)),
      rotating_(rotating),
      onPick_(std::move(onPick)),
      onClose_(std::move(onClose)),
      downloader_(WallpaperDownloader::shared(platform)),
      rotator_(WallpaperRotator::shared(platform))
{
    setWindowTitle(rotating_ ? tr("Choose Wallpapers") : tr("Choose Wallpaper"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetWidth, sheetHeight);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    title_ = styledLabel(rotating_ ? tr("Choose Wallpapers") : tr("Choose Wallpaper"), TextStyle::Headline,
                         SemanticColor::Label);
    closeButton_ = new QPushButton(rotating_ ? tr("Done") : tr("Close"));
    // Return presses "Done"; "Close" has no key of its own.
    closeButton_->setAutoDefault(false);
    closeButton_->setDefault(rotating_);
    header->addWidget(title_, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(closeButton_, 0, Qt::AlignVCenter);
    column->addLayout(header);
    connect(closeButton_, &QPushButton::clicked, this, [this] { reject(); });

    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);
    QFont sectionFont = Style::font(TextStyle::Subheadline);
    sectionFont.setBold(true);
    for (const QString& title : {tr("Chosen"), tr("Recent"), tr("Nature"), tr("Graphics"), tr("Colors")}) {
        auto* section = new Section;
        section->title = title;
        section->box = new QWidget;
        auto* box = new QVBoxLayout(section->box);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(8);
        QLabel* label = styledLabel(title, TextStyle::Subheadline, SemanticColor::Label);
        label->setFont(sectionFont);
        box->addWidget(label);
        section->grid = new WallpaperTileGrid;
        box->addWidget(section->grid);
        section->box->hide();
        stack->addWidget(section->box);
        sections_.append(section);
    }
    stack->addStretch(1);
    content->setAutoFillBackground(false);
    scroll_->setWidget(content);
    scroll_->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);

    footnote_ = styledLabel(footnoteText(rotating_, false), TextStyle::Footnote, SemanticColor::SecondaryLabel);
    footnote_->setWordWrap(true);
    footnote_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    column->addWidget(footnote_);

    connect(&rotator_, &WallpaperRotator::urlsChanged, this, &WallpaperPickerView::rebuild);
    connect(&downloader_, &WallpaperDownloader::progressChanged, this, &WallpaperPickerView::rebuild);
    connect(&downloader_, &WallpaperDownloader::failedChanged, this, &WallpaperPickerView::rebuild);
    rebuild();
}

WallpaperPickerView::~WallpaperPickerView()
{
    qDeleteAll(sections_);
}

QStringList WallpaperPickerView::sectionTitles() const
{
    QStringList titles;
    for (const Section* s : sections_)
        if (!s->box->isHidden())
            titles << s->title;
    return titles;
}

QList<WallpaperTile*> WallpaperPickerView::tiles(const QString& sectionTitle) const
{
    for (const Section* s : sections_)
        if (s->title == sectionTitle && !s->box->isHidden())
            return s->grid->tiles();
    return {};
}

void WallpaperPickerView::reject()
{
    if (onClose_)
        onClose_();
    else
        QDialog::reject();
}

void WallpaperPickerView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!catalogueRequested_) {
        catalogueRequested_ = true;
        loadCatalogue();
    }
}

void WallpaperPickerView::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // Going away: a download that ends later is installed but no longer applied.
    if (!event->spontaneous())
        downloader_.pendingSelection.reset();
}

void WallpaperPickerView::loadCatalogue()
{
    Dispatch& dispatch = platform_.dispatch();
    const SystemFolders folders = platform_.systemFolders();
    const QSize display = WallpaperLibrary::mainDisplayPixels(platform_);
    QPointer<WallpaperPickerView> self(this);
    dispatch.globalQueue(QualityOfService::UserInitiated).async([&dispatch, self, folders, display] {
        QList<SystemWallpaper> list = WallpaperLibrary::available(folders, display);
        dispatch.async([self, list = std::move(list)] {
            if (!self)
                return;
            self->wallpapers_ = list;
            self->rebuild();
        });
    });
}

bool WallpaperPickerView::inRotation(const QString& url) const
{
    return rotator_.paths().contains(WallpaperRotator::resolvedPath(url));
}

WallpaperPickerView::Item WallpaperPickerView::fileItem(const QString& url, bool chosenSection) const
{
    Item item;
    item.key = url;
    item.content.title = WallpaperLibrary::pictureName(url);
    item.content.previewURL = url;
    if (chosenSection)
        item.content.isChosen = true;
    else if (rotating_)
        item.content.isChosen = inRotation(url);
    WallpaperRotator& rotator = rotator_;
    if (rotating_)
        item.onTap = [&rotator, url] { rotator.toggle(url); };
    else
        item.onTap = [pick = onPick_, url] { pick(url); };
    return item;
}

WallpaperPickerView::Item WallpaperPickerView::systemItem(const SystemWallpaper& w)
{
    Item item;
    item.key = w.id;
    item.content.title = w.id;
    item.content.previewURL = w.thumbnailURL ? w.thumbnailURL : w.localURL;
    if (!w.localURL && w.remote)
        item.content.downloadSize = w.remote->size;
    if (auto it = downloader_.progress().find(w.id); it != downloader_.progress().end())
        item.content.progress = *it;
    item.content.failed = downloader_.failed().contains(w.id);
    if (rotating_)
        item.content.isChosen = w.localURL && inRotation(*w.localURL);
    // The tap works on the picture as listed when it happens, so a finished download is used.
    QPointer<WallpaperPickerView> self(this);
    const QString id = w.id;
    item.onTap = [self, id] {
        if (!self)
            return;
        for (const SystemWallpaper& current : self->wallpapers_)
            if (current.id == id) {
                self->tapSystemWallpaper(current);
                return;
            }
    };
    return item;
}

void WallpaperPickerView::tapSystemWallpaper(const SystemWallpaper& w)
{
    if (w.localURL) {
        if (rotating_)
            rotator_.toggle(*w.localURL);
        else if (onPick_)
            onPick_(*w.localURL);
        return;
    }
    if (!rotating_)
        downloader_.pendingSelection = w.id;
    // The completion outlives the sheet: a picture downloaded for rotation still joins the list,
    // and a pick still reaches the caller while it is the pending one.
    QPointer<WallpaperPickerView> self(this);
    WallpaperDownloader& downloader = downloader_;
    WallpaperRotator& rotator = rotator_;
    downloader_.download(
        w, [self, &downloader, &rotator, id = w.id, rotating = rotating_, pick = onPick_](std::optional<QString> url) {
            if (!url)
                return;
            if (self)
                self->installed(id, *url);
            if (rotating) {
                rotator.add({*url});
            } else if (downloader.pendingSelection == id) {
                downloader.pendingSelection.reset();
                if (pick)
                    pick(*url);
            }
        });
}

void WallpaperPickerView::installed(const QString& id, const QString& url)
{
    for (SystemWallpaper& w : wallpapers_)
        if (w.id == id) {
            w.localURL = url;
            break;
        }
    rebuild();
}

void WallpaperPickerView::rebuild()
{
    QList<Item> chosen, recent, nature, graphics, colors;
    if (rotating_)
        for (const QString& url : rotator_.urls())
            chosen.append(fileItem(url, true));
    for (const QString& url : recents_)
        recent.append(fileItem(url, false));
    for (const SystemWallpaper& w : wallpapers_) {
        switch (w.kind) {
            case SystemWallpaper::Kind::nature:
                nature.append(systemItem(w));
                break;
            case SystemWallpaper::Kind::graphic:
                graphics.append(systemItem(w));
                break;
            case SystemWallpaper::Kind::color:
                colors.append(systemItem(w));
                break;
        }
    }
    const QList<QList<Item>*> lists{&chosen, &recent, &nature, &graphics, &colors};
    bool anyDownload = false;
    for (const QList<Item>* list : lists)
        for (const Item& item : *list)
            anyDownload = anyDownload || item.content.downloadSize.has_value();
    for (int i = 0; i < sections_.size(); ++i)
        fillSection(*sections_[i], *lists[i]);
    const QString footnote = footnoteText(rotating_, anyDownload);
    if (footnote_->text() != footnote)
        footnote_->setText(footnote);
    footnote_->setVisible(!footnote.isEmpty());
}

QString WallpaperPickerView::footnoteText(bool rotating, bool anyDownload)
{
    // Downloads are mentioned only while a tile is marked with ↓.
    if (rotating)
        return anyDownload ? tr("Click wallpapers to add them or take them out. Ones marked with ↓ are downloaded "
                                "first.")
                           : tr("Click wallpapers to add them or take them out.");
    return anyDownload ? tr("Wallpapers marked with ↓ are downloaded when you choose them.") : QString();
}

void WallpaperPickerView::fillSection(Section& section, const QList<Item>& items)
{
    // Tiles are kept by key, so a thumbnail already made survives a change of the lists.
    QHash<QString, WallpaperTile*> kept;
    QList<WallpaperTile*> ordered;
    QHash<QString, int> seen;
    for (const Item& item : items) {
        // A list that names one file twice still gets a tile for each.
        const int n = seen[item.key]++;
        const QString key = n == 0 ? item.key : item.key + QStringLiteral("\n%1").arg(n);
        WallpaperTile* tile = section.tilesByKey.take(key);
        if (!tile)
            tile = new WallpaperTile(platform_);
        tile->setContent(item.content);
        tile->setOnTap(item.onTap);
        kept.insert(key, tile);
        ordered.append(tile);
    }
    // A tile that goes may be the one being tapped: it is deleted once its event is over.
    for (WallpaperTile* gone : std::as_const(section.tilesByKey)) {
        gone->hide();
        gone->setOnTap({});
        gone->deleteLater();
    }
    section.tilesByKey = kept;
    section.grid->setTiles(ordered);
    section.box->setVisible(!ordered.isEmpty());
}

}  // namespace tw
