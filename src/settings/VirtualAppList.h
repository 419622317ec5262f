#pragma once

#include <QHash>
#include <QList>
#include <QWidget>
#include <functional>

#include "settings/AppShortcutRows.h"
#include "switcher/DiscoveredApp.h"

namespace tw {

class RecyclingList;

// An AppList of installed applications that makes rows only for the lines in view: a thousand
// applications cost a dozen rows. A row in view keeps its widgets when the applications are
// handed over again, so a key being typed keeps its field.
class VirtualAppList : public QWidget {
    Q_OBJECT
public:
    using ModelFactory = std::function<AppShortcutRowModel(const DiscoveredApp&)>;

    VirtualAppList(int height, ModelFactory model, QWidget* parent = nullptr);

    // The applications, in order; the rows in view show them again from the stores.
    void setApps(const QList<DiscoveredApp>& apps);
    const QList<DiscoveredApp>& apps() const { return apps_; }
    // The row of an application that has one (in view, or holding the focus); null otherwise.
    AppShortcutRow* row(const QString& appID) const;
    // The rows that show an application, in list order.
    QList<AppShortcutRow*> shownRows() const;
    RecyclingList* lines() const { return lines_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void bind(AppShortcutRow* row, int line);

    ModelFactory model_;
    RecyclingList* lines_;
    QList<DiscoveredApp> apps_;
    // What each row was last given, so a row that shows the same application again keeps its
    // bindings rather than taking new ones in the middle of their own write.
    QHash<const AppShortcutRow*, DiscoveredApp> shown_;
};

}  // namespace tw
