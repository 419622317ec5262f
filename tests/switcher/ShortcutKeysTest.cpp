#include <gtest/gtest.h>

#include <QSignalSpy>

#include "ShortcutStoreFixtures.h"
#include "platform/sim/SimPlatform.h"
#include "switcher/ShortcutStore.h"

using namespace tw;
using namespace tw::test;
using KeyMap = ShortcutStore::KeyMap;

namespace {

class ShortcutKeysTest : public ::testing::Test {
protected:
    // Counts the writes to the user defaults, so a refused change can be told from an accepted one.
    int writes()
    {
        sim.runPending();
        return changes.count();
    }
    const AppShortcut& stored(const QString& name)
    {
        for (const AppShortcut& s : store.shortcuts())
            if (s.name == name)
                return s;
        static const AppShortcut none;
        ADD_FAILURE() << "no shortcut " << name.toStdString();
        return none;
    }

    sim::SimPlatform sim;
    ShortcutStore store{sim};
    QSignalSpy changes{&sim.userDefaults(), &UserDefaults::changed};
};

}  // namespace

// First keys may be shared; a pair belongs to one shortcut or binding only.
TEST_F(ShortcutKeysTest, SharedFirstKeysAndUniquePairs)
{
    const DiscoveredApp mail = app("Mail", QString("org.mail"));
    store.setShortcuts({shortcut("One", "a"), shortcut("Two", "a"), shortcut("Three")});
    store.setDiscoveredKey("A", mail);
    EXPECT_EQ(store.discoveredKeyMap(), (KeyMap{{"org.mail", "a"}}));

    store.setSecondKey("B", stored("One"));
    EXPECT_EQ(stored("One").secondKey, QString("b"));

    // Refused silently: nothing changes and nothing is written.
    int before = writes();
    store.setSecondKey("b", stored("Two"));
    store.setDiscoveredSecondKey("b", mail);
    EXPECT_EQ(writes(), before);
    EXPECT_EQ(stored("Two").secondKey, std::nullopt);
    EXPECT_TRUE(store.discoveredSecondKeyMap().isEmpty());

    // A binding's pair blocks a custom shortcut too.
    store.setDiscoveredSecondKey("c", mail);
    EXPECT_EQ(store.discoveredSecondKeyMap(), (KeyMap{{"org.mail", "c"}}));
    before = writes();
    store.setSecondKey("c", stored("Two"));
    EXPECT_EQ(writes(), before);
    EXPECT_EQ(stored("Two").secondKey, std::nullopt);

    // The same pair again on its owner succeeds: it passes itself over.
    store.setSecondKey("b", stored("One"));
    store.setDiscoveredSecondKey("C", mail);
    EXPECT_EQ(stored("One").secondKey, QString("b"));
    EXPECT_EQ(store.discoveredSecondKeyMap(), (KeyMap{{"org.mail", "c"}}));

    // A second key needs a first key.
    store.setSecondKey("x", stored("Three"));
    store.setDiscoveredSecondKey("x", app("Unbound", QString("org.unbound")));
    EXPECT_EQ(stored("Three").secondKey, std::nullopt);
    EXPECT_FALSE(store.discoveredSecondKeyMap().contains("org.unbound"));

    EXPECT_TRUE(store.isSequenceInUse("A", "B"));
    EXPECT_FALSE(store.isSequenceInUse("a", "b", stored("One").id));
    EXPECT_FALSE(store.isSequenceInUse("a", "c", std::nullopt, QString("org.mail")));
    EXPECT_FALSE(store.isSequenceInUse("a", "z"));
}

TEST_F(ShortcutKeysTest, ChangingAFirstKeyKeepsTheSecondUntested)
{
    store.setShortcuts({shortcut("One", "a", "b"), shortcut("Two", "c", "b")});
    store.setKey("C", stored("One"));
    EXPECT_EQ(stored("One").key, QString("c"));
    EXPECT_EQ(stored("One").secondKey, QString("b"));
    EXPECT_EQ(store.customShortcuts("c").size(), 2);
    EXPECT_EQ(store.customShortcut("c", "b")->name, "One");  // the first in order

    // White space clears both keys; an unknown shortcut changes nothing.
    store.setKey(" \n", stored("One"));
    EXPECT_EQ(stored("One").key, std::nullopt);
    EXPECT_EQ(stored("One").secondKey, std::nullopt);
    const int before = writes();
    store.setKey("q", shortcut("Stranger"));
    store.setSecondKey("q", shortcut("Stranger"));
    EXPECT_EQ(writes(), before);

    // Clearing a second key.
    store.setSecondKey(std::nullopt, stored("Two"));
    EXPECT_EQ(stored("Two").secondKey, std::nullopt);
    EXPECT_EQ(stored("Two").key, QString("c"));

    // What was set is what the next store loads.
    ShortcutStore reloaded(sim);
    EXPECT_EQ(reloaded.shortcuts(), store.shortcuts());
}

// A binding under the app's name stays there for its second key and moves with a new first key.
TEST_F(ShortcutKeysTest, LegacyBindingUnderTheName)
{
    const DiscoveredApp editor = app("Editor", QString("org.ed"));
    store.setDiscoveredKeyMap({{"Editor", "e"}});
    QSignalSpy announced(&store, &ShortcutStore::objectWillChange);

    EXPECT_EQ(ShortcutStore::bindingLookupKeys(editor), (QStringList{"org.ed", "Editor"}));
    EXPECT_EQ(store.discoveredBindingKey(editor), QString("Editor"));
    store.setDiscoveredSecondKey("d", editor);
    EXPECT_EQ(store.discoveredSecondKeyMap(), (KeyMap{{"Editor", "d"}}));
    EXPECT_EQ(store.discoveredKeyDisplay(editor), QString::fromUtf8("E \u2192 D"));

    store.setDiscoveredKey("f", editor);
    EXPECT_EQ(store.discoveredKeyMap(), (KeyMap{{"org.ed", "f"}}));
    EXPECT_EQ(store.discoveredSecondKeyMap(), (KeyMap{{"org.ed", "d"}}));
    EXPECT_EQ(store.discoveredBindingKey(editor), QString("org.ed"));
    EXPECT_GE(announced.count(), 2);

    // No key clears the binding, first and second.
    store.setDiscoveredKey(QString("   "), editor);
    EXPECT_TRUE(store.discoveredKeyMap().isEmpty());
    EXPECT_TRUE(store.discoveredSecondKeyMap().isEmpty());
    EXPECT_EQ(store.discoveredKeyDisplay(editor), std::nullopt);

    // An app without a bundle identifier is bound under its name.
    const DiscoveredApp plain = app("Plain", {});
    store.setDiscoveredKey("p", plain);
    EXPECT_EQ(store.discoveredKeyMap(), (KeyMap{{"Plain", "p"}}));
}

TEST_F(ShortcutKeysTest, LookupsByOneAndTwoKeys)
{
    const QList<DiscoveredApp> apps{app("Alpha", QString("org.alpha")), app("Beta", QString("org.beta")),
                                    app("Gamma", {}), app("Delta", QString("org.delta"))};
    store.setDiscoveredKeyMap({{"org.alpha", "a"}, {"Gamma", "a"}, {"org.delta", "d"}, {"Beta", "a"}});
    store.setDiscoveredSecondKeyMap({{"org.alpha", "l"}});
    store.setShortcuts({shortcut("One", "a", "b"), shortcut("Two", "d"), shortcut("Three", "a")});

    auto names = [](const QList<DiscoveredApp>& list) {
        QStringList out;
        for (const DiscoveredApp& a : list)
            out << a.name;
        return out;
    };
    // In list order; a legacy binding under the name counts; upper-case keys find lower-case ones.
    EXPECT_EQ(names(store.discoveredApps("A", apps)), (QStringList{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(names(store.discoveredApps("d", apps)), (QStringList{"Delta"}));
    EXPECT_TRUE(store.discoveredApps("z", apps).isEmpty());

    EXPECT_EQ(store.customShortcut("A", "B")->name, "One");
    EXPECT_EQ(store.customShortcut("a", "c"), std::nullopt);
    QStringList custom;
    for (const AppShortcut& s : store.customShortcuts("a"))
        custom << s.name;
    EXPECT_EQ(custom, (QStringList{"One", "Three"}));

    EXPECT_EQ(store.discoveredKeyDisplay(apps[0]), QString::fromUtf8("A \u2192 L"));
    EXPECT_EQ(store.discoveredKeyDisplay(apps[3]), QString("D"));
    EXPECT_TRUE(store.isKeyInUse("D"));
    EXPECT_FALSE(store.isKeyInUse("l"));  // second keys are not looked at
}

// Keys and ids compare under canonical equivalence; upper-casing uses the full mapping.
TEST_F(ShortcutKeysTest, UnicodeKeys)
{
    const QString composed = QString::fromUtf8("\u00e9");
    const QString decomposed = QString::fromUtf8("e\u0301");
    const DiscoveredApp cafe = app(QString::fromUtf8("Caf\u00e9"), {});
    store.setDiscoveredKeyMap({{QString::fromUtf8("Cafe\u0301"), decomposed}, {"org.s", QString::fromUtf8("\u00df")}});

    EXPECT_EQ(store.discoveredBindingKey(cafe), QString::fromUtf8("Cafe\u0301"));
    EXPECT_EQ(store.discoveredApps(composed, {cafe}).size(), 1);
    EXPECT_TRUE(store.isKeyInUse(QString::fromUtf8("\u00c9")));
    EXPECT_EQ(store.discoveredKeyDisplay(app("S", QString("org.s"))), QString("SS"));

    store.setShortcuts({shortcut("One", composed, "x")});
    EXPECT_TRUE(store.customShortcut(decomposed, "X"));
    EXPECT_TRUE(store.isSequenceInUse(decomposed, "x"));
}

// An id stored as given wins over an equivalent one; among equivalent ids the first in map order
// is found; every new map is looked up afresh.
TEST_F(ShortcutKeysTest, BindingIdsUnderCanonicalEquivalence)
{
    const QString composedName = QString::fromUtf8("Caf\u00e9"), decomposedName = QString::fromUtf8("Cafe\u0301");
    const DiscoveredApp composed = app(composedName, {}), decomposed = app(decomposedName, {});
    const DiscoveredApp angstrom = app(QString::fromUtf8("\u00c5"), {});
    const DiscoveredApp editor = app("Editor", QString("org.ed"));

    store.setDiscoveredKeyMap({{"org.ed", "e"}});
    EXPECT_EQ(store.discoveredBindingKey(editor), QString("org.ed"));
    EXPECT_EQ(store.discoveredBindingKey(composed), std::nullopt);

    store.setDiscoveredKeyMap({{decomposedName, "d"}, {composedName, "c"}});
    EXPECT_EQ(store.discoveredBindingKey(editor), std::nullopt);
    EXPECT_EQ(store.discoveredBindingKey(composed), composedName);
    EXPECT_EQ(store.discoveredBindingKey(decomposed), decomposedName);

    // Two spellings of the same letter, neither the composed one.
    store.setDiscoveredKeyMap({{QString::fromUtf8("\u212b"), "k"}, {QString::fromUtf8("A\u030a"), "a"}});
    EXPECT_EQ(store.discoveredBindingKey(angstrom), QString::fromUtf8("A\u030a"));
    EXPECT_EQ(store.discoveredApps("a", {angstrom}).size(), 1);

    store.setDiscoveredKeyMap({{decomposedName, "c"}});
    store.setDiscoveredSecondKeyMap({{composedName, "x"}});
    EXPECT_EQ(store.discoveredKeyDisplay(composed), QString::fromUtf8("C \u2192 X"));
    store.setDiscoveredSecondKeyMap({});
    EXPECT_EQ(store.discoveredKeyDisplay(composed), QString("C"));
    store.setDiscoveredSecondKey("y", composed);
    EXPECT_EQ(store.discoveredSecondKeyMap(), (KeyMap{{decomposedName, "y"}}));
    EXPECT_EQ(store.discoveredKeyDisplay(decomposed), QString::fromUtf8("C \u2192 Y"));
}
