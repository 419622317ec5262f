#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "TestSupport.h"
#include "platform/common/DesktopEntryIndex.h"

using namespace tw;

namespace {

using test::writeFile;

QByteArray app(const QByteArray& name, const QByteArray& extra = {})
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=/bin/true\n" + extra;
}

}  // namespace

// The lookups the workspace matches windows with: ids from every depth, the first root holding an id
// owning it (also when that copy is unusable), StartupWMClass exact before case-insensitive.
TEST(DesktopEntryIndex, LookupsByIdAndStartupWMClass)
{
    QTemporaryDir dir;
    const QString user = dir.path() + "/user", system = dir.path() + "/system";
    writeFile(user + "/org.example.Editor.desktop", app("Editor User", "StartupWMClass=Editor\n"));
    writeFile(system + "/org.example.Editor.desktop", app("Editor System", "StartupWMClass=EditorSys\n"));
    writeFile(user + "/gone.desktop", app("Gone", "TryExec=tidewicket-no-such-program\n"));
    writeFile(system + "/gone.desktop", app("Gone System"));
    writeFile(system + "/link.desktop", "[Desktop Entry]\nType=Link\nName=L\nURL=https://example.org\n");
    writeFile(system + "/vendor/deep/tool.desktop", app("Deep Tool", "StartupWMClass=deeptool\n"));
    writeFile(system + "/Term.desktop", app("Term", "StartupWMClass=XTerm\n"));
    writeFile(system + "/term-lower.desktop", app("Term Lower", "StartupWMClass=xterm\n"));

    const auto snap = DesktopEntrySnapshot::build(DesktopEntries({user, system}));
    const struct {
        const char* id;
        const char* name;  // null: none
    } ids[] = {
        {"org.example.Editor", "Editor User"},
        {"ORG.EXAMPLE.EDITOR.desktop", "Editor User"},
        {"gone", nullptr},
        {"link", nullptr},
        {"vendor-deep-tool", "Deep Tool"},
        {"missing", nullptr},
    };
    for (const auto& c : ids) {
        const auto e = snap->entryForId(c.id);
        EXPECT_EQ(e ? e->name : std::nullopt, c.name ? std::optional<QString>(c.name) : std::nullopt) << c.id;
    }
    EXPECT_EQ(snap->entryForStartupWMClass("XTerm", Qt::CaseSensitive)->name, "Term");
    EXPECT_EQ(snap->entryForStartupWMClass("xterm", Qt::CaseSensitive)->name, "Term Lower");
    EXPECT_EQ(snap->entryForStartupWMClass("DEEPTOOL", Qt::CaseInsensitive)->name, "Deep Tool");
    // The user's copy of the editor hides the system's, StartupWMClass included.
    EXPECT_FALSE(snap->entryForStartupWMClass("EditorSys", Qt::CaseInsensitive));
    EXPECT_FALSE(snap->entryForStartupWMClass("", Qt::CaseInsensitive));

    ASSERT_EQ(snap->roots().size(), 2);
    QStringList folders;
    for (const auto& f : snap->roots()[1].folders)
        folders << QDir(system).relativeFilePath(f.path) + ":" + QString::number(f.depth);
    EXPECT_EQ(folders, (QStringList{".:0", "vendor:1", "vendor/deep:2"}));
}

namespace {

// Main-queue and background blocks kept until the test runs them.
struct Inline : Dispatch {
    std::vector<Block> main, background;
    struct Q : Queue {
        Inline* d;
        void async(Block b) override { d->background.push_back(std::move(b)); }
        QString label() const override { return "q"; }
    } q;
    Inline() { q.d = this; }
    void async(Block b) override { main.push_back(std::move(b)); }
    void after(double, Block) override {}
    void after(double, WorkItemPtr) override {}
    std::unique_ptr<RepeatingTimer> every(double, double, Block) override { return nullptr; }
    Queue& globalQueue(QualityOfService) override { return q; }
    std::shared_ptr<Queue> serialQueue(const QString&) override { return nullptr; }
    bool isMainThread() const override { return true; }
    double monotonicNow() const override { return 0; }
    QDateTime now() const override { return {}; }
    QTimeZone timeZone() const override { return QTimeZone::utc(); }
    uint64_t randomBelow(uint64_t) override { return 0; }
    void run(std::vector<Block>& blocks)
    {
        auto taken = std::move(blocks);
        blocks.clear();
        for (Block& b : taken)
            b();
    }
};

}  // namespace

// A build that started before a change is not swapped in; one more build follows it.
TEST(DesktopEntryIndex, AChangeWhileABuildReadsMakesOneMore)
{
    QTemporaryDir dir;
    writeFile(dir.path() + "/a.desktop", app("A"));
    Inline dispatch;
    DesktopEntryIndex index(dispatch, DesktopEntries({dir.path()}));
    int changes = 0;
    QObject::connect(&index, &DesktopEntryIndex::changed, [&] { ++changes; });
    ASSERT_TRUE(index.current()->entryForId("a"));

    writeFile(dir.path() + "/b.desktop", app("B"));
    index.invalidate();
    index.invalidate();  // before the build started: no other is needed
    ASSERT_EQ(dispatch.background.size(), 1u);
    dispatch.run(dispatch.background);  // reads a and b
    writeFile(dir.path() + "/c.desktop", app("C"));
    index.invalidate();  // after the build read: its result is out of date
    dispatch.run(dispatch.main);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(index.current()->entryForId("b"));
    ASSERT_EQ(dispatch.background.size(), 1u);
    dispatch.run(dispatch.background);
    dispatch.run(dispatch.main);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(index.current()->entryForId("c"));
    EXPECT_EQ(index.buildCount(), 3u);
}

// Start-up does not wait for the first build: `ready` answers none at once while the warm-up reads,
// and `available` tells the main thread when the snapshot is there.
TEST(DesktopEntryIndex, ReadyNeverWaitsAndAvailableFollowsTheWarmUp)
{
    QTemporaryDir dir;
    writeFile(dir.path() + "/a.desktop", app("A"));
    Inline dispatch;
    DesktopEntryIndex index(dispatch, DesktopEntries({dir.path()}));
    int available = 0, changes = 0;
    QObject::connect(&index, &DesktopEntryIndex::available, [&] { ++available; });
    QObject::connect(&index, &DesktopEntryIndex::changed, [&] { ++changes; });
    index.warmUp();
    EXPECT_FALSE(index.ready());
    EXPECT_EQ(index.buildCount(), 0u) << "asking built nothing";
    dispatch.run(dispatch.background);
    EXPECT_EQ(available, 0) << "told on the main thread";
    dispatch.run(dispatch.main);
    EXPECT_EQ(available, 1);
    EXPECT_EQ(changes, 0);
    ASSERT_TRUE(index.ready());
    EXPECT_TRUE(index.ready()->entryForId("a"));
    EXPECT_EQ(index.buildCount(), 1u);
}
