#include "settings/WallpaperSection.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/SettingsStore.h"
#include "focusdim/FocusDimmer.h"
#include "focusdim/wallpapers/WallpaperLibrary.h"
#include "focusdim/wallpapers/WallpaperRotator.h"
#include "platform/Platform.h"
#include "platform/Screens.h"
#include "platform/Tray.h"
#include "platform/common/Bookmarks.h"

namespace tw {

WallpaperRow::WallpaperRow(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    title_ = styledLabel(QString(), TextStyle::Body, SemanticColor::Label, this);
    caption_ = new MiddleElidedLabel(this);
    caption_->setFont(Style::font(TextStyle::Caption));
    setLabelColor(caption_, SemanticColor::SecondaryLabel);
    column->addWidget(title_);
    column->addWidget(caption_);
    layout->addLayout(column, 1);

    choose_ = new QPushButton(this);
    file_ = new QPushButton(this);
    clear_ = new QToolButton(this);
    clear_->setAutoRaise(true);
    clear_->setCursor(Qt::ArrowCursor);
    setSymbolIcon(clear_, QStringLiteral("xmark.circle.fill"), SemanticColor::SecondaryLabel);
    // Hidden without a choice, but still holding its place so the other buttons stay put.
    QSizePolicy policy = clear_->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    clear_->setSizePolicy(policy);
    layout->addWidget(choose_);
    layout->addWidget(file_);
    layout->addWidget(clear_);
}

const QList<WallpaperSection::IntervalOption>& WallpaperSection::wallpaperRotationOptions()
{
    static const QList<IntervalOption> options{
        {0, QStringLiteral("Never")},        {1, QStringLiteral("Every hour")},  {3, QStringLiteral("Every 3 hours")},
        {12, QStringLiteral("Twice a day")}, {24, QStringLiteral("Once a day")},
    };
    return options;
}

QString WallpaperSection::screenLabel(int index, const QString& localizedName)
{
    QString position;
    if (index == 0)
        position = QStringLiteral("Primary");
    else if (index == 1)
        position = QStringLiteral("Secondary");
    else
        position = QStringLiteral("Display %1").arg(index + 1);
    return position + QStringLiteral(" \u2014 ") + localizedName;
}

WallpaperSection::WallpaperSection(Platform& platform, SettingsStore& settings, QWidget* parent)
    : SettingsCard(parent), platform_(platform), settings_(settings), rotator_(WallpaperRotator::shared(platform))
{
    allScreens_ = makeRow();
    addRow(allScreens_);

    auto* controls = new QWidget;
    auto* controlsLayout = new QHBoxLayout(controls);
    controlsLayout->setContentsMargins(0, 0, 0, 0);
    controlsLayout->setSpacing(8);
    changeNow_ = new QPushButton(QStringLiteral("Change Now"), controls);
    interval_ = new QComboBox(controls);
    interval_->setAccessibleName(QStringLiteral("Change All Screens wallpaper"));
    interval_->setFixedWidth(150);
    takeWheelOnlyWithFocus(interval_);
    for (const IntervalOption& option : wallpaperRotationOptions())
        interval_->addItem(option.title, QVariant::fromValue(option.hours));
    controlsLayout->addWidget(changeNow_);
    controlsLayout->addWidget(interval_);
    rotationRow_ = new SettingsRow(QStringLiteral("Change All Screens wallpaper"),
                                   QStringLiteral("Switches to another of the wallpapers you choose, at random."),
                                   std::nullopt, controls);
    addRow(rotationRow_);

    connect(changeNow_, &QPushButton::clicked, this, [this] { rotator_.advance(); });
    // activated comes from the user only, so showing or syncing the picker never counts as a change.
    connect(interval_, &QComboBox::activated, this, &WallpaperSection::pickInterval);

    connect(&settings_, &SettingsStore::focusDimBackgroundImageBookmarkChanged, this, &WallpaperSection::rebuild);
    connect(&settings_, &SettingsStore::focusDimPerScreenImageBookmarksChanged, this, &WallpaperSection::rebuild);
    connect(&settings_, &SettingsStore::wallpaperRotationHoursChanged, this, &WallpaperSection::rebuild);
    connect(&rotator_, &WallpaperRotator::urlsChanged, this, &WallpaperSection::rebuild);
    rebuild();
}

WallpaperRow* WallpaperSection::makeRow()
{
    auto* row = new WallpaperRow;
    // Each action uses the target and the rotating form the row had at its last rebuild.
    connect(row->choose_, &QPushButton::clicked, this,
            [this, row] { emit wallpaperPickerRequested(row->targetKey_, row->rotating_); });
    connect(row->file_, &QPushButton::clicked, this,
            [this, row] { openFileImporter(row->targetKey_, row->rotating_); });
    connect(row->clear_, &QToolButton::clicked, this, [this, row] { clearWallpaper(row->targetKey_, row->rotating_); });
    return row;
}

void WallpaperSection::rebuild()
{
    const qint64 hours = settings_.wallpaperRotationHours();
    const bool rotating = hours > 0;

    // The picture for all screens.
    std::optional<QString> allFile;
    const std::optional<QByteArray> allBookmark = settings_.focusDimBackgroundImageBookmark();
    if (allBookmark) {
        if (const auto resolved = Bookmarks::resolve(*allBookmark)) {
            Bookmarks::startAccessing(resolved->path);
            Bookmarks::stopAccessing(resolved->path);
            allFile = resolved->path;
        }
    }
    // A stale bookmark still counts as a choice, so it can be cleared.
    const bool allHasChoice = rotating ? !rotator_.urls().isEmpty() : allBookmark.has_value();
    fill(allScreens_, QStringLiteral("All Screens (default)"), rotating, allFile, std::nullopt, allHasChoice);

    changeNow_->setVisible(hours >= 1);
    changeNow_->setEnabled(rotator_.isActive());
    int selected = -1;
    for (int i = 0; i < interval_->count(); ++i)
        if (interval_->itemData(i).toLongLong() == hours)
            selected = i;
    interval_->setCurrentIndex(selected);

    // One row per display with a key; a keyless display still counts for the later labels.
    struct DisplayLine {
        QString title;
        QString key;
    };
    QList<DisplayLine> lines;
    const QList<Screen> screens = platform_.screens().screens();
    for (int i = 0; i < screens.size(); ++i)
        if (const auto key = settings_.screenKey(screens[i]))
            lines.append({screenLabel(i, screens[i].localizedName), *key});
    while (displayRows_.size() > lines.size())
        removeRow(displayRows_.takeLast());
    while (displayRows_.size() < lines.size()) {
        displayRows_.append(makeRow());
        addRow(displayRows_.last());
    }
    const QMap<QString, QByteArray> perScreen = settings_.focusDimPerScreenImageBookmarks();
    for (int i = 0; i < lines.size(); ++i)
        fill(displayRows_[i], lines[i].title, false, settings_.perScreenImageURL(lines[i].key), lines[i].key,
             perScreen.contains(lines[i].key));
}

void WallpaperSection::fill(WallpaperRow* row, const QString& title, bool rotating,
                            const std::optional<QString>& currentFile, const std::optional<QString>& targetKey,
                            bool hasChoice)
{
    row->targetKey_ = targetKey;
    row->rotating_ = rotating;
    row->title_->setText(title);
    row->caption_->setFullText(caption(rotating, currentFile, targetKey));
    // Only a caption that is the file's own name carries its path; a rotating row's never is.
    const bool captionIsFile = currentFile && !rotating;
    row->caption_->setToolTip(captionIsFile ? *currentFile : QString());
    row->choose_->setText(rotating ? QStringLiteral("Choose Wallpapers…") : QStringLiteral("Choose Wallpaper…"));
    row->file_->setText(rotating ? QStringLiteral("Add Files…") : QStringLiteral("Choose File…"));
    row->clear_->setToolTip(rotating ? QStringLiteral("Clear these wallpapers")
                                     : QStringLiteral("Clear this wallpaper"));
    row->clear_->setVisible(hasChoice);
    row->clear_->setEnabled(hasChoice);
}

QString WallpaperSection::caption(bool rotating, const std::optional<QString>& currentFile,
                                  const std::optional<QString>& targetKey) const
{
    const qsizetype count = rotator_.urls().size();
    if (rotating && count < 2)
        return QStringLiteral("Choose two or more wallpapers to change between");
    if (rotating && currentFile)
        return WallpaperLibrary::pictureName(*currentFile) + QStringLiteral(", one of ") + QString::number(count);
    if (currentFile)
        return WallpaperLibrary::pictureName(*currentFile);
    if (!targetKey) {
        if (const auto fallback = WallpaperLibrary::defaultWallpaperURL(platform_))
            return WallpaperLibrary::pictureName(*fallback) + QStringLiteral(" (default)");
        return QStringLiteral("Black (default)");
    }
    return QStringLiteral("Same as All Screens");
}

void WallpaperSection::openFileImporter(const std::optional<QString>& targetKey, bool rotating)
{
    OpenPanelConfig config;
    config.kind = OpenPanelConfig::Kind::Images;
    config.multipleSelection = rotating;
    config.title = rotating ? QStringLiteral("Add Wallpapers to Change Between")
                            : QStringLiteral("Choose a Wallpaper for Focus Dim");
    // The settings store and the rotator live for the process, so the answer needs nothing of this card.
    Platform& platform = platform_;
    SettingsStore& settings = settings_;
    platform_.dialogs().openPanel(config, window(), [&platform, &settings, targetKey, rotating](QStringList paths) {
        if (rotating) {
            if (!paths.isEmpty())
                WallpaperRotator::shared(platform).add(paths);
            return;
        }
        if (paths.isEmpty())
            return;
        settings.setFocusBackgroundImage(paths.first(), targetKey, true);
        FocusDimmer::shared(platform).applyAppearance();
    });
}

void WallpaperSection::clearWallpaper(const std::optional<QString>& targetKey, bool rotating)
{
    if (rotating) {
        rotator_.setURLs({});
        settings_.setFocusBackgroundImage(std::nullopt, std::nullopt, false);
    } else {
        settings_.setFocusBackgroundImage(std::nullopt, targetKey, true);
    }
    FocusDimmer::shared(platform_).applyAppearance();
}

void WallpaperSection::pickInterval(int index)
{
    if (index < 0)
        return;
    const qint64 hours = interval_->itemData(index).toLongLong();
    if (hours == settings_.wallpaperRotationHours())
        return;
    settings_.setWallpaperRotationHours(hours);
    rotator_.rotationHoursChanged();
    rebuild();
}

}  // namespace tw
