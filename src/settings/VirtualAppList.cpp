#include "settings/VirtualAppList.h"

#include <QPainter>
#include <QVBoxLayout>

#include "settings/RecyclingList.h"

namespace tw {

namespace {

bool sameRecord(const DiscoveredApp& a, const DiscoveredApp& b)
{
    return a.id == b.id && a.name == b.name && a.bundleIdentifier == b.bundleIdentifier && a.url == b.url;
}

// Every installed row has one line (no subtitle), so one measured row gives every line's height.
int rowHeight()
{
    AppShortcutRow probe{AppShortcutRowModel{}};
    return probe.sizeHint().height();
}

}  // namespace

VirtualAppList::VirtualAppList(int height, ModelFactory model, QWidget* parent)
    : QWidget(parent), model_(std::move(model))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    addAppListHeader(layout, this);

    RecyclingList::Config config;
    config.lineHeight = rowHeight();
    config.spacing = kAppListRowSpacing;
    config.margins = QMargins(kAppListSideInset, kAppListEndInset, kAppListSideInset, kAppListEndInset);
    config.make = [](QWidget* parent) { return new AppShortcutRow(AppShortcutRowModel{}, parent); };
    config.bind = [this](QWidget* w, int line) { bind(static_cast<AppShortcutRow*>(w), line); };
    lines_ = new RecyclingList(height, std::move(config), this);
    layout->addWidget(lines_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void VirtualAppList::setApps(const QList<DiscoveredApp>& apps)
{
    apps_ = apps;
    QStringList keys;
    keys.reserve(apps_.size());
    for (const DiscoveredApp& app : apps_)
        keys.append(app.id);
    lines_->setKeys(keys);
}

void VirtualAppList::bind(AppShortcutRow* row, int line)
{
    const DiscoveredApp& app = apps_[line];
    const auto shown = shown_.constFind(row);
    if (shown != shown_.cend() && sameRecord(*shown, app)) {
        row->sync();
        return;
    }
    shown_.insert(row, app);
    row->setModel(model_(app));
}

AppShortcutRow* VirtualAppList::row(const QString& appID) const
{
    return static_cast<AppShortcutRow*>(lines_->widgetForKey(appID));
}

QList<AppShortcutRow*> VirtualAppList::shownRows() const
{
    QList<AppShortcutRow*> rows;
    for (QWidget* w : lines_->boundWidgets())
        rows.append(static_cast<AppShortcutRow*>(w));
    return rows;
}

void VirtualAppList::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintSettingsCard(p, QRectF(rect()), appearanceOf(palette()));
}

}  // namespace tw
