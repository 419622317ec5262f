#include <gtest/gtest.h>

#include <QSet>

#include "platform/common/Logging.h"
#include "platform/sim/SimPlatform.h"
#include "windows/WindowDataProvider.h"

using namespace tw;

namespace {

QString attr(const char* name)
{
    return QString::fromLatin1(name);
}

AXResult value(AXValue v)
{
    return {AXError::Success, std::move(v)};
}

AXResult failure(AXError e = AXError::AttributeUnsupported)
{
    return {e, {}};
}

// One running editor; its windows are added by the tests.
class EnumDesk {
public:
    EnumDesk()
    {
        editor = sim.launchApp({QStringLiteral("Editor"), QStringLiteral("org.example.Editor")});
        pid = qint32(editor->processIdentifier());
        sim.runPending();
    }

    AXElement window(const QString& title, const Rect& frame = {100, 100, 400, 300}, bool minimized = false)
    {
        sim::SimWindowConfig config{title, frame};
        config.minimized = minimized;
        return AXElement{pid, sim.addWindow(pid, config)};
    }
    AXElement app() const { return AXElement{pid, 0}; }
    void set(const AXElement& e, const char* attribute, AXResult r) { sim.overrideAXAttribute(e, attr(attribute), r); }

    QStringList titles(const QList<WindowInfo>& list) const
    {
        QStringList out;
        for (const WindowInfo& w : list)
            out << w.title;
        return out;
    }
    QList<WindowInfo> refreshed(const QString& name = QStringLiteral("Editor"))
    {
        WindowDataProvider provider(sim, pid, name);
        provider.refresh();
        return provider.windows();
    }

    LogCapture log;
    sim::SimPlatform sim;
    RunningAppPtr editor;
    qint32 pid = 0;
};

}  // namespace

TEST(WindowEnumeration, TitlesFollowTheChainOfAttributes)
{
    struct Case {
        const char* name;
        std::function<void(EnumDesk&, const AXElement&)> shape;
        QString expected;
    };
    const QList<Case> cases{
        {"title, trimmed",
         [](EnumDesk& d, const AXElement& w) { d.set(w, AX::Title, value(QStringLiteral("  Report \n"))); },
         QStringLiteral("Report")},
        {"blank title: the title element's value",
         [](EnumDesk& d, const AXElement& w) {
             const AXElement label = d.sim.addAXElement(d.pid);
             d.set(w, AX::Title, value(QStringLiteral("   ")));
             d.set(w, AX::TitleUIElement, value(label));
             d.set(label, AX::Value, value(QStringLiteral(" From label ")));
         },
         QStringLiteral("From label")},
        {"document: last component, still percent-encoded",
         [](EnumDesk& d, const AXElement& w) {
             d.set(w, AX::Title, value(QStringLiteral("   ")));
             d.set(w, AX::Document, value(QStringLiteral("file:///a/b%20c.txt")));
         },
         QStringLiteral("b%20c.txt")},
        {"file name, trailing slash ignored",
         [](EnumDesk& d, const AXElement& w) {
             d.set(w, AX::Title, failure(AXError::NoValue));
             d.set(w, AX::Document, value(QString()));
             d.set(w, AX::Filename, value(QStringLiteral("/home/u/projects/")));
         },
         QStringLiteral("projects")},
        {"window list 2 points off in every bound",
         [](EnumDesk& d, const AXElement& w) {
             d.set(w, AX::Title, value(QStringLiteral(" ")));
             d.set(w, AX::Position, value(Point{102, 98}));
             d.set(w, AX::Size, value(Size{402, 298}));
         },
         QStringLiteral("list name")},
        {"2.5 points off: the application name",
         [](EnumDesk& d, const AXElement& w) {
             d.set(w, AX::Title, value(QStringLiteral(" ")));
             d.set(w, AX::Position, value(Point{102.5, 100}));
         },
         QStringLiteral("Caller")},
        {"no frame: nothing matches",
         [](EnumDesk& d, const AXElement& w) {
             d.set(w, AX::Title, value(3.0));
             d.set(w, AX::Size, failure());
         },
         QStringLiteral("Caller")},
    };
    for (const Case& c : cases) {
        EnumDesk d;
        const AXElement w = d.window(QStringLiteral("list name"));
        c.shape(d, w);
        WindowDataProvider provider(d.sim, d.pid, QStringLiteral("Caller"));
        EXPECT_EQ(provider.resolveTitle(w, QStringLiteral("Caller"), d.pid), c.expected) << c.name;
    }
}

TEST(WindowEnumeration, TitlesSplitOnceAtADashAndSwapTheirHalves)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Report.txt \u2014 Editor", "Editor \u2014 Report.txt"},
        {"Doc \u2013 App", "App \u2013 Doc"},
        {"a \u2014 b \u2014 c", "a \u2014 b \u2014 c"},
        {"  \u2014 App", "  \u2014 App"},
        {"x \u2013 y \u2014 z", "z \u2014 x \u2013 y"},
        {" Doc  \u2014  App ", "App \u2014 Doc"},
        {"Doc\u2014App", "Doc\u2014App"},
        {"Doc - App", "Doc - App"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(WindowDataProvider::normalizeTitle(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(WindowEnumeration, AccessibilityListSkipsMinimizedWindowsAndShowsTheCallersName)
{
    EnumDesk d;
    const AXElement a = d.window(QStringLiteral("Report.txt \u2014 Editor"));
    d.window(QStringLiteral("hidden"), {0, 0, 10, 10}, true);
    const AXElement unsure = d.window(QStringLiteral("unsure"));
    d.set(unsure, AX::Minimized, failure(AXError::CannotComplete));
    const AXElement sheet = d.window(QStringLiteral("sheet"));
    d.set(sheet, AX::Role, value(QStringLiteral("AXSheet")));
    const AXElement broken = d.window(QStringLiteral("broken"));
    d.set(broken, AX::Role, failure(AXError::CannotComplete));

    const QList<WindowInfo> list = d.refreshed(QStringLiteral("My Editor"));
    EXPECT_EQ(d.titles(list), (QStringList{"unsure", "Editor \u2014 Report.txt"}));
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[1].id, a.identity());
    EXPECT_EQ(list[1].axElement, a);
    EXPECT_EQ(list[1].appName, QStringLiteral("My Editor"));
    EXPECT_EQ(list[1].pid, d.pid);
    EXPECT_TRUE(d.log.contains(QStringLiteral("[WindowDataProvider] Using 2 AX windows")));
}

TEST(WindowEnumeration, WithoutAWindowListTheTreeIsSearchedFourLevelsDeep)
{
    EnumDesk d;
    d.set(d.app(), AX::Windows, failure(AXError::AttributeUnsupported));
    const AXElement g1 = d.sim.addAXElement(d.pid), g2 = d.sim.addAXElement(d.pid), g3 = d.sim.addAXElement(d.pid),
                    g4 = d.sim.addAXElement(d.pid);
    const AXElement deep4 = d.window(QStringLiteral("four"));
    const AXElement deep5 = d.window(QStringLiteral("five"));
    const AXElement top = d.window(QStringLiteral("top"));
    d.set(g1, AX::Role, value(QStringLiteral("AXGroup")));  // g2 has no role, g3 an unreadable one
    d.set(g3, AX::Role, failure(AXError::CannotComplete));
    d.set(d.app(), AX::Children, value(QList<AXElement>{top, g1}));
    d.set(g1, AX::Children, value(QList<AXElement>{g2}));
    d.set(g2, AX::Children, value(QList<AXElement>{g3}));
    d.set(g3, AX::Children, value(QList<AXElement>{deep4, g4}));
    d.set(g4, AX::Children, value(QList<AXElement>{deep5}));
    // Below a window nothing is looked at.
    d.set(top, AX::Children, value(QList<AXElement>{deep5}));

    EXPECT_EQ(d.titles(d.refreshed()), (QStringList{"top", "four"}));
    EXPECT_TRUE(d.log.contains(QStringLiteral(
        "[fetchWindowsAX] kAXWindows unavailable (status=-25205). AttributeNames(status=0): <private>")));
    EXPECT_TRUE(d.log.contains(QStringLiteral("[fetchWindowsAX] Collected 2 AXWindow elements via fallback")));
}

TEST(WindowEnumeration, AnEmptyWindowListStartsNoSearchAndTheWindowServerListIsUsed)
{
    EnumDesk d;
    const AXElement w = d.window(QStringLiteral("Report.txt \u2014 Editor"));
    d.set(d.app(), AX::Windows, value(QList<AXElement>{}));
    d.set(d.app(), AX::Children, value(QList<AXElement>{w}));

    const QList<WindowInfo> list = d.refreshed(QStringLiteral("Caller"));
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].title, QStringLiteral("Editor \u2014 Report.txt"));
    EXPECT_EQ(list[0].id, qint64(w.window));
    EXPECT_EQ(list[0].appName, QStringLiteral("Editor"));  // the owner's name
    EXPECT_TRUE(list[0].axElement.isApplication());
    EXPECT_FALSE(d.log.contains(QStringLiteral("Falling back to recursive")));
    for (const char* line : {"[fetchWindowsAX] Got 0 raw AX windows via kAXWindows",
                             "[WindowDataProvider] AX empty, falling back to CGWindow...",
                             "[WindowDataProvider] CGWindow returned 1 windows"})
        EXPECT_TRUE(d.log.contains(QString::fromUtf8(line))) << line;
}

TEST(WindowEnumeration, WindowServerEntriesAreDeduplicatedAndNumberlessOnesGetRandomIds)
{
    EnumDesk d;
    d.set(d.app(), AX::Windows, value(QList<AXElement>{}));
    auto entry = [&](std::optional<qint64> number, qint64 pid, std::optional<QString> name) {
        QVariantMap m{{QLatin1String(WindowKey::OwnerPID), pid}, {QLatin1String(WindowKey::OwnerName), "Editor"}};
        if (number)
            m.insert(QLatin1String(WindowKey::Number), *number);
        if (name)
            m.insert(QLatin1String(WindowKey::Name), *name);
        return WindowDict(m);
    };
    d.sim.scriptWindowList(WindowList{
        entry(7, d.pid, QStringLiteral(" A \u2014 B ")),
        entry(7, d.pid, QStringLiteral("duplicate")),
        entry(std::nullopt, d.pid, QStringLiteral("first")),
        entry(std::nullopt, d.pid, std::nullopt),
        entry(8, d.pid + 1, QStringLiteral("another process")),
        WindowDict(QVariantMap{{QLatin1String(WindowKey::Number), 9}, {QLatin1String(WindowKey::Name), "no owner"}}),
    });

    const QList<WindowInfo> list = d.refreshed();
    EXPECT_EQ(d.titles(list), (QStringList{"B \u2014 A", "first", "Editor"}));
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].id, 7);
    EXPECT_GE(list[1].id, 1);
    EXPECT_GE(list[2].id, 1);
    EXPECT_NE(list[1].id, list[2].id);

    // Equal ids are the same window, whatever the titles.
    WindowInfo other = list[0];
    other.title = QStringLiteral("renamed");
    EXPECT_EQ(other, list[0]);
    EXPECT_FALSE(list[1] == list[2]);
}

TEST(WindowEnumeration, WithoutTrustTheRefreshPromptsOnceAndStillListsTheWindowServersWindows)
{
    EnumDesk d;
    d.window(QStringLiteral("plain"));
    d.sim.setAccessibilityTrusted(false);
    const QList<WindowInfo> list = d.refreshed();
    EXPECT_EQ(d.titles(list), QStringList{"plain"});
    EXPECT_EQ(d.sim.accessibilityPromptCount(), 1);

    // Every line is at debug level, with texts kept private.
    const QList<LogRecord> records = d.log.records();
    ASSERT_FALSE(records.isEmpty());
    for (const LogRecord& r : records) {
        EXPECT_EQ(r.category, QStringLiteral("windows"));
        EXPECT_EQ(r.level, LogLevel::Debug) << r.message.toStdString();
    }
    EXPECT_EQ(records.first().message,
              QStringLiteral("[WindowDataProvider] refresh() called for pid:%1 app:<private>").arg(d.pid));
    EXPECT_TRUE(d.log.contains(QStringLiteral("[WindowDataProvider] AXIsProcessTrusted: false")));
    EXPECT_TRUE(d.log.contains(QStringLiteral("[fetchWindowsAX] kAXWindows status: -25211")));
}
