#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QStringList>
#include <QUuid>
#include <optional>

#include "SimKeyPresses.h"
#include "app/SwitcherActivity.h"
#include "platform/common/Bookmarks.h"
#include "platform/common/KeyCodes.h"
#include "platform/sim/SimPlatform.h"
#include "switcher/AppDiscoveryStore.h"
#include "switcher/ShortcutStore.h"
#include "switcher/SwitcherKeyRouter.h"
#include "switcher/SwitcherView.h"
#include "switcher/SwitcherWindowController.h"

namespace tw::test {

// A simulated desktop with installed applications (desktop entries in one folder), custom
// shortcuts pointing at entries elsewhere, and the App Switcher wired to the store.
class SwitcherDesk {
public:
    SwitcherDesk()
    {
        QDir().mkpath(appsFolder());
        QDir().mkpath(customFolder());
        sim.setApplicationFolders({appsFolder()});
        sim.runPending();
    }

    QString appsFolder() const { return sim.root() + QStringLiteral("/applications"); }
    QString customFolder() const { return sim.root() + QStringLiteral("/custom"); }

    static QString writeEntry(const QString& path, const QString& name)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        f.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=/usr/bin/true\n").arg(name).toUtf8());
        return path;
    }

    // An installed application with its binding ("" for none).
    void installed(const QString& id, const QString& name, const QString& key = {}, const QString& second = {})
    {
        const QString path = writeEntry(appsFolder() + QLatin1Char('/') + id + QStringLiteral(".desktop"), name);
        names.insert(path, name);
        pendingBindings.append({id, name, key, second});
    }

    // A custom shortcut; its bookmark points at an entry outside the application folders.
    AppShortcut custom(const QString& name, const QString& key = {}, const QString& second = {})
    {
        const QString path = writeEntry(
            customFolder() + QLatin1Char('/') + QString::number(customCount++) + QStringLiteral(".desktop"), name);
        names.insert(path, name + QStringLiteral(" (custom)"));
        AppShortcut s;
        s.id = QUuid::createUuidV5(QUuid("0b8f3a52-1111-4000-8000-000000000000"), name);
        s.name = name;
        s.appBookmarkData = Bookmarks::create(path).value_or(QByteArray());
        if (!key.isEmpty())
            s.key = key;
        if (!second.isEmpty())
            s.secondKey = second;
        QList<AppShortcut> list = store.shortcuts();
        list.append(s);
        store.setShortcuts(list);
        store.save();
        return s;
    }

    // Publishes the installed applications and gives them their bindings.
    void publish()
    {
        discovery().refresh();
        sim.releaseBackground();
        sim.runPending();
        for (const Binding& b : pendingBindings) {
            const auto it = std::find_if(discovery().apps().begin(), discovery().apps().end(),
                                         [&](const DiscoveredApp& a) { return a.name == b.name; });
            ASSERT_NE(it, discovery().apps().end()) << b.name.toStdString();
            if (!b.key.isEmpty())
                store.setDiscoveredKey(b.key, *it);
            if (!b.second.isEmpty())
                store.setDiscoveredSecondKey(b.second, *it);
        }
        pendingBindings.clear();
        sim.runPending();
    }

    // Shows the switcher and lets its view come on screen.
    void open()
    {
        controller.setStore(&store);
        sim.runPending();
        controller.show();
        sim.runPending();
        sim.releaseBackground();
        sim.runPending();
    }

    void press(const QStringList& keys) { test::pressKeys(sim, keys); }

    // What was opened, by name ("X (custom)" for custom shortcuts), in order.
    QStringList opened() const
    {
        QStringList out;
        for (const QString& url : sim.openedURLs())
            out.append(names.value(url, url));
        return out;
    }

    AppDiscoveryStore& discovery() { return AppDiscoveryStore::shared(sim); }
    SwitcherActivity& activity() { return SwitcherActivity::shared(sim); }
    SwitcherView* view() { return controller.hosting(); }
    bool panelShows() { return controller.window() && controller.window()->isVisible(); }

    QStringList rowNames()
    {
        QStringList out;
        if (view())
            for (const SwitcherRowKind& row : view()->rows())
                out.append(row.displayName());
        return out;
    }

    sim::SimPlatform sim;
    ShortcutStore store{sim};
    SwitcherWindowController controller{sim};
    QHash<QString, QString> names;

private:
    struct Binding {
        QString id, name, key, second;
    };
    QList<Binding> pendingBindings;
    int customCount = 0;
};

}  // namespace tw::test
