#include <gtest/gtest.h>

#include <QLocale>

#include "platform/sim/SimPlatform.h"
#include "switcher/ShortcutStore.h"
#include "switcher/SwitcherRowList.h"

using namespace tw;

namespace {

DiscoveredApp app(const QString& name, const QString& id = {})
{
    const QString bundle = id.isEmpty() ? QStringLiteral("org.example.") + QString(name).remove(' ') : id;
    return DiscoveredApp{bundle, name, bundle, QStringLiteral("/apps/") + bundle + QStringLiteral(".desktop")};
}

AppShortcut custom(const QString& name, const QString& key = {}, const QString& second = {})
{
    AppShortcut s;
    s.id = QUuid::createUuidV5(QUuid("9d0c7a1e-2222-4000-8000-000000000000"), name + key);
    s.name = name;
    if (!key.isEmpty())
        s.key = key;
    if (!second.isEmpty())
        s.secondKey = second;
    return s;
}

struct Binding {
    QString app, key, second = {};
};

struct Case {
    const char* name;
    QList<DiscoveredApp> apps;  // in discovery order
    QList<AppShortcut> customs;
    QList<Binding> bindings;
    QString filter;
    QString waitingFor;    // empty: idle
    QStringList expected;  // display names; custom rows marked "*"
};

const QString S = QStringLiteral("Tidewicket Settings");

QStringList names(const QList<SwitcherRowKind>& rows)
{
    QStringList out;
    for (const SwitcherRowKind& r : rows)
        out.append(r.type() == SwitcherRowKind::Type::Custom ? r.displayName() + QStringLiteral("*") : r.displayName());
    return out;
}

class GermanLocale {
public:
    GermanLocale() : saved_(QLocale()) { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    ~GermanLocale() { QLocale::setDefault(saved_); }

private:
    QLocale saved_;
};

}  // namespace

TEST(SwitcherRowList, OrderingFilteringPinningAndRanking)
{
    GermanLocale german;  // name order follows the locale: Ä sorts with A
    // clang-format off
    const Case cases[] = {
        {"empty filter: name order, application before an equal custom, settings last",
         {app("Notes"), app("ärger"), app("Zeta"), app("alpha")}, {custom("Notes"), custom("Beta")}, {},
         "", "", {"alpha", "ärger", "Beta*", "Notes", "Notes*", "Zeta", S}},
        {"names match the untrimmed filter: a trailing space keeps Mail out",
         {app("Mail"), app("Maps")}, {}, {}, "mail ", "", {S}},
        {"spaces only: names with the spaces, in name order",
         {app("Big  Space"), app("Plain"), app("A  B")}, {custom("Two  Gaps")}, {}, "  ", "",
         {"A  B", "Big  Space", "Two  Gaps*", S}},
        {"case-insensitive containment", {app("Mail"), app("Notes")}, {}, {}, "MAI", "", {"Mail", S}},
        {"one-character query: a custom key is pinned, a bound app without the letter stays ranked",
         {app("Terminal"), app("Safari"), app("Messages")}, {custom("Shell", "s")}, {{"Terminal", "s"}},
         "s", "", {"Shell*", "Safari", "Messages", "Terminal", S}},
        {"one-character query: without a custom key the bound app is pinned",
         {app("Terminal"), app("Safari")}, {}, {{"Terminal", "s"}}, "s", "", {"Terminal", "Safari", S}},
        {"two customs on the key: the first in store order is pinned",
         {}, {custom("Zsh", "s"), custom("Sage", "s")}, {}, "s", "", {"Zsh*", "Sage*", S}},
        {"two bound apps on the key: the first of the applications is pinned",
         {app("Terminal"), app("Safari"), app("Shell")}, {}, {{"Shell", "s"}, {"Terminal", "s"}}, "s", "",
         {"Terminal", "Safari", "Shell", S}},
        {"custom shortcuts kept by their key alone: the first pinned, the other ranked",
         {app("Safari")}, {custom("Kitty", "s"), custom("Term", "s"), custom("Vim", "x")}, {}, "s", "",
         {"Kitty*", "Safari", "Term*", S}},
        {"the key matches the trimmed query", {app("Terminal")}, {}, {{"Terminal", "s"}}, " S ", "", {"Terminal", S}},
        {"two characters never match keys",
         {app("Safari"), app("Terminal")}, {custom("Sandbox", "s")}, {{"Terminal", "s"}}, "sa", "",
         {"Safari", "Sandbox*", S}},
        {"ranking: start, first word, any word, contains",
         {app("Encoder"), app("Photo Collage"), app("(Co)pilot"), app("Contacts"), app("Mail")}, {}, {}, "co", "",
         {"Contacts", "(Co)pilot", "Photo Collage", "Encoder", S}},
        {"equal ranks by code points, not by locale",
         {app("Ärger Reader"), app("Zeta Reader")}, {}, {}, "re", "", {"Zeta Reader", "Ärger Reader", S}},
        {"code points, not UTF-16 units: supplementary characters after the rest of the BMP",
         {app("x😁"), app("x😀"), app("xｚ")}, {}, {}, "x", "",
         {"xｚ", "x😀", "x😁", S}},
        {"the same pair in the empty filter follows the locale",
         {app("Zeta Reader"), app("Ärger Reader")}, {}, {}, "", "", {"Ärger Reader", "Zeta Reader", S}},
        {"names equal after lower-casing keep their order",
         {app("NOTES")}, {custom("notes")}, {}, "no", "", {"NOTES", "notes*", S}},
        {"a filter that matches nothing leaves the settings row", {app("Mail")}, {custom("Docs")}, {}, "qqq", "", {S}},
        {"waiting: candidates of the first key in name order, no settings row",
         {app("Archive"), app("Atom"), app("Zeta")}, {custom("Atlas", "a"), custom("Anvil", "a", "v"), custom("Beta", "b")},
         {{"Archive", "a", "b"}, {"Atom", "a"}, {"Zeta", "z"}}, "ignored", "a",
         {"Anvil*", "Archive", "Atlas*", "Atom"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimPlatform sim;
        ShortcutStore store(sim);
        store.setShortcuts(c.customs);
        for (const Binding& b : c.bindings) {
            const auto it =
                std::find_if(c.apps.begin(), c.apps.end(), [&](const DiscoveredApp& a) { return a.name == b.app; });
            ASSERT_NE(it, c.apps.end());
            store.setDiscoveredKey(b.key, *it);
            if (!b.second.isEmpty())
                store.setDiscoveredSecondKey(b.second, *it);
        }
        const SwitcherRowList list;
        const ShortcutInputState state =
            c.waitingFor.isEmpty() ? ShortcutInputState::idle() : ShortcutInputState::waitingForSecondKey(c.waitingFor);
        const QList<SwitcherRowKind> rows = list.rows(store, c.apps, c.filter, state);
        EXPECT_EQ(names(rows), c.expected);
        // Every read of the same state gives the same list.
        EXPECT_EQ(names(list.rows(store, c.apps, c.filter, state)), c.expected);
    }
}

// One row list serves a whole showing; every list of applications it is handed is read afresh.
TEST(SwitcherRowList, EachListOfApplicationsIsReadAfresh)
{
    sim::SimPlatform sim;
    ShortcutStore store(sim);
    const SwitcherRowList list;
    const QList<DiscoveredApp> first{app("Mail"), app("Maps")};
    QList<DiscoveredApp> renamed = first;
    renamed[0].name = QStringLiteral("Mango");
    const QList<DiscoveredApp> other{app("Music"), app("Notes")};
    const ShortcutInputState idle = ShortcutInputState::idle();
    EXPECT_EQ(names(list.rows(store, first, "ma", idle)), (QStringList{"Mail", "Maps", S}));
    EXPECT_EQ(names(list.rows(store, renamed, "man", idle)), (QStringList{"Mango", S}));
    EXPECT_EQ(names(list.rows(store, other, "mu", idle)), (QStringList{"Music", S}));
    EXPECT_EQ(names(list.rows(store, first, "ma", idle)), (QStringList{"Mail", "Maps", S}));
}

TEST(SwitcherRowList, RowIdentities)
{
    const DiscoveredApp mail = app("Mail", "org.example.Mail");
    AppShortcut same = custom("Mail");
    same.bundleIdentifier = QStringLiteral("org.example.Mail");
    same.id = QUuid("{6f0e2a33-aaaa-4bbb-8ccc-0123456789ab}");
    EXPECT_EQ(SwitcherRowKind::discovered(mail).id(), "disc:org.example.Mail");
    EXPECT_EQ(SwitcherRowKind::custom(same).id(), "cust:6F0E2A33-AAAA-4BBB-8CCC-0123456789AB");
    EXPECT_EQ(SwitcherRowKind::settings().id(), "settings");
    EXPECT_FALSE(SwitcherRowKind::discovered(mail) == SwitcherRowKind::custom(same));
    EXPECT_EQ(SwitcherRowKind::settings().displayName(), S);
}

TEST(SwitcherRowList, MatchRankAndWords)
{
    struct RankCase {
        const char* name;
        const char* query;
        int rank;
    };
    for (const RankCase& c :
         {RankCase{"Contacts", "co", 0}, RankCase{"(Co)pilot", "co", 1}, RankCase{"Photo Collage", "co", 2},
          RankCase{"Encoder", "co", 3}, RankCase{"Mail", "co", 4}, RankCase{"--", "co", 4},
          RankCase{"Cafe\u0301 Bar", "caf\u00e9", 0}, RankCase{"Le Cafe\u0301", "caf\u00e9", 2},
          RankCase{"Über-App", "app", 2}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SwitcherRowList::matchRank(QString::fromUtf8(c.name), QString::fromUtf8(c.query)), c.rank);
    }
    EXPECT_FALSE(SwitcherRowList::firstWordHasPrefix("...", "a"));
    EXPECT_TRUE(SwitcherRowList::anyWordHasPrefix("one two3four", "two"));
    EXPECT_TRUE(SwitcherRowList::isSingleCharacter("e\u0301"));
    EXPECT_TRUE(SwitcherRowList::isSingleCharacter(QString::fromUtf8("\xF0\x9F\x98\x80")));
    EXPECT_FALSE(SwitcherRowList::isSingleCharacter("ab"));
    EXPECT_FALSE(SwitcherRowList::isSingleCharacter(""));
}
