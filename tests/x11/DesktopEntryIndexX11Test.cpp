#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "X11Fixture.h"

namespace tw::x11test {
namespace {

using EntryIndexX11 = X11Test;

bool writeEntry(const QString& path, const QByteArray& body)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(body);
    return true;
}

// GIO's monitor reports entries added and removed through Qt's event loop; windows are matched
// to entries from the index, so window lists and lookups read no entry file.
TEST_F(EntryIndexX11, WindowsAreMatchedFromTheIndexThatFollowsTheMonitor)
{
    const QString apps = home_.filePath(QStringLiteral("data/applications"));
    ASSERT_TRUE(QDir().mkpath(apps));
    DesktopEntryIndex& index = platform_->desktopEntryIndex();
    Workspace& workspace = platform_->workspace();
    ASSERT_TRUE(index.current());  // built before the change, so only the monitor can bring it
    QSignalSpy changed(&index, &DesktopEntryIndex::changed);

    const QString path = apps + QStringLiteral("/org.example.Term.desktop");
    ASSERT_TRUE(writeEntry(path,
                           "[Desktop Entry]\nType=Application\nName=Example Term\nExec=xterm\n"
                           "StartupWMClass=XTerm\n"));
    ASSERT_TRUE(waitFor([&] { return changed.count() > 0; }, 10000)) << "the monitor reported the new entry";
    EXPECT_EQ(workspace.urlForApplication(QStringLiteral("org.example.Term")), path);

    const Started term = xterm(QStringLiteral("indexed-term"));
    ASSERT_NE(term.window, XCB_NONE);
    RunningAppPtr app;
    ASSERT_TRUE(waitFor([&] {
        app = workspace.runningApplication(term.pid);
        return app && app->bundleIdentifier() == QStringLiteral("org.example.Term");
    }));
    EXPECT_EQ(app->localizedName(), QStringLiteral("Example Term"));
    EXPECT_EQ(app->bundleURL(), path);

    const quint64 reads = platform_->desktopEntries().readCount();
    bool named = false;
    for (int i = 0; i < 50; ++i) {
        workspace.urlForApplication(QStringLiteral("org.example.Term"));
        workspace.runningApplications();
        const std::optional<WindowList> list = platform_->windowServer().windowList(WindowListOption::OnScreenOnly);
        ASSERT_TRUE(list);
        for (const WindowDict& w : *list)
            if (w.integer(WindowKey::Number) == qlonglong(term.window))
                named = w.string(WindowKey::OwnerName) == QStringLiteral("Example Term");
        settle();
    }
    EXPECT_TRUE(named);
    EXPECT_EQ(platform_->desktopEntries().readCount(), reads) << "no entry file read per query";

    const int before = changed.count();
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(waitFor([&] { return changed.count() > before; }, 10000)) << "the monitor reported the removal";
    EXPECT_FALSE(workspace.urlForApplication(QStringLiteral("org.example.Term")));
}

}  // namespace
}  // namespace tw::x11test
