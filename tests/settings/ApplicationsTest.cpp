#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "ApplicationsFixture.h"
#include "app/LoginItem.h"
#include "settings/AppShortcutRows.h"

namespace tw::test {
namespace {

QStringList rowNames(const AppList* list)
{
    QStringList names;
    for (QWidget* w : list->rows())
        names.append(static_cast<AppShortcutRow*>(w)->nameLabel()->text());
    return names;
}

// The names the rows in view show, in order.
QStringList rowNames(const VirtualAppList* list)
{
    QStringList names;
    for (AppShortcutRow* row : list->shownRows())
        names.append(row->nameLabel()->text());
    return names;
}

QList<QWidget*> visibleRows(SettingsCard* card)
{
    return card->rows();
}

class ApplicationsTest : public ApplicationsFixture {};

TEST_F(ApplicationsTest, FilterKeepsDiscoveryOrderAndLeavesOtherListsAlone)
{
    writeEntry("org.example.Bitter", "Bitter Sweet");
    writeEntry("org.example.Notes", "Notes");
    writeEntry("org.example.Terminal", "Terminal");
    writeEntry("org.example.Writer", "Writer");
    store.setShortcuts({custom("Zed"), custom("Vim")});
    store.setDiscoveredKeyMap({{"gone.app", "g"}});
    scan();
    open();
    EXPECT_EQ(rowNames(page->installedList()), QStringList({"Bitter Sweet", "Notes", "Terminal", "Writer"}));

    const struct {
        QString filter;
        QStringList kept;
    } cases[] = {
        {"ter", {"Bitter Sweet", "Terminal", "Writer"}},
        {"TER", {"Bitter Sweet", "Terminal", "Writer"}},
        {"ter ", {"Bitter Sweet"}},
        {"", {"Bitter Sweet", "Notes", "Terminal", "Writer"}},
        {"nothing", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter.toStdString());
        page->filterField()->setText(c.filter);
        EXPECT_EQ(rowNames(page->installedList()), c.kept);
        EXPECT_EQ(rowNames(page->customList()), QStringList({"Zed", "Vim"}));
        EXPECT_EQ(visibleRows(page->missingCard()).size(), 1);
    }
}

TEST_F(ApplicationsTest, RowsKeepTheirWidgetsAcrossAnnouncements)
{
    writeEntry("org.example.Mail", "Mail");
    writeEntry("org.example.Notes", "Notes");
    scan();
    open();
    AppShortcutRow* mail = page->installedRow("org.example.Mail");
    QLineEdit* field = mail->keyField()->firstField();
    field->setFocus();
    QTest::keyClicks(field, "m");
    store.setDiscoveredKeyMap(store.discoveredKeyMap());  // some other announcement
    EXPECT_EQ(page->installedRow("org.example.Mail"), mail);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->text(), "m");
}

TEST_F(ApplicationsTest, RefusedPairRevertsToTheStoredKey)
{
    AppShortcut first = custom("Alpha", std::nullopt, "q", "w");
    AppShortcut second = custom("Beta", std::nullopt, "q");
    store.setShortcuts({first, second});
    open();
    QLineEdit* field = page->customRow(second.id)->keyField()->secondField();
    ASSERT_TRUE(field->isVisible());
    QTest::keyClicks(field, "w");
    EXPECT_EQ(store.shortcuts()[1].secondKey, std::nullopt);
    EXPECT_EQ(field->text(), "");

    // Shared first keys are fine; so is another second key.
    QTest::keyClicks(field, "e");
    EXPECT_EQ(store.shortcuts()[1].secondKey, QString("e"));
}

TEST_F(ApplicationsTest, MissingBindingsShowAndTrashRemovesBothKeys)
{
    writeEntry("org.example.Mail", "Mail");
    store.setDiscoveredKeyMap({{"org.example.Mail", "m"}, {"old.app", "q"}});
    store.setDiscoveredSecondKeyMap({{"old.app", "w"}});
    open();
    // No scan published yet: every binding would look missing.
    EXPECT_TRUE(page->missingSection()->isHidden());

    scan();
    ASSERT_FALSE(page->missingSection()->isHidden());
    QList<QWidget*> rows = visibleRows(page->missingCard());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->findChild<QLabel*>("keys")->text(), "Q → W");
    EXPECT_EQ(ApplicationsSettingsTab::orphanKeysText({"x", "q", std::nullopt}), "Q");

    rows[0]->findChild<QToolButton*>()->click();
    EXPECT_FALSE(store.discoveredKeyMap().contains("old.app"));
    EXPECT_FALSE(store.discoveredSecondKeyMap().contains("old.app"));
    EXPECT_TRUE(store.discoveredKeyMap().contains("org.example.Mail"));
    ShortcutStore reloaded(sim);
    EXPECT_FALSE(reloaded.discoveredKeyMap().contains("old.app"));
    EXPECT_TRUE(page->missingSection()->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(ApplicationsTest, NoDimBinding)
{
    writeEntry("org.example.Mail", "Mail");
    scan();
    const struct {
        const char* name;
        TextSet stored;
        bool ticked;
    } cases[] = {
        {"bundle id", TextSet({"org.example.Mail"}), true},
        {"none", TextSet(), false},
        {"name of an app with a bundle id", TextSet({"Mail"}), true},
        {"both", TextSet({"Mail", "org.example.Mail", "Other"}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page.reset();
        settings().setFocusDimExcludedApps(c.stored);
        open();
        QCheckBox* box = page->installedRow("org.example.Mail")->noDimBox();
        EXPECT_EQ(box->isChecked(), c.ticked);
        box->click();
        EXPECT_EQ(box->isChecked(), !c.ticked);
        const TextSet now = settings().focusDimExcludedApps();
        if (c.ticked) {
            EXPECT_FALSE(now.contains("Mail"));
            EXPECT_FALSE(now.contains("org.example.Mail"));
        } else {
            EXPECT_TRUE(now.contains("org.example.Mail"));
        }
    }

    // A custom app without a bundle identifier is excluded by its name.
    page.reset();
    settings().setFocusDimExcludedApps({});
    AppShortcut tool = custom("Tool");
    store.setShortcuts({tool});
    open();
    page->customRow(tool.id)->noDimBox()->click();
    EXPECT_TRUE(settings().focusDimExcludedApps().contains("Tool"));
}

TEST_F(ApplicationsTest, AddAppAndRemoveIt)
{
    const QString path = writeEntry("org.example.Zed", "Zed");
    open();
    sim.answerNextOpenPanel({});
    page->addAppButton()->click();
    EXPECT_TRUE(store.shortcuts().isEmpty());

    sim.answerNextOpenPanel({path});
    page->addAppButton()->click();
    ASSERT_EQ(sim.shownOpenPanels().size(), 2);
    EXPECT_EQ(sim.shownOpenPanels()[1].title, "Choose an app");
    ASSERT_EQ(store.shortcuts().size(), 1);
    EXPECT_EQ(rowNames(page->customList()), QStringList({"Zed"}));

    AppShortcutRow* row = page->customRow(store.shortcuts()[0].id);
    ASSERT_NE(row, nullptr);
    row->removeButton()->click();
    EXPECT_TRUE(store.shortcuts().isEmpty());
    EXPECT_TRUE(page->customList()->rows().isEmpty());
    EXPECT_TRUE(ShortcutStore(sim).shortcuts().isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(ApplicationsTest, LaunchAtLoginSwitch)
{
    open();
    LaunchAtLoginRow* row = page->launchAtLoginRow();
    const QString entry = sim.loginItems().entryPath();
    EXPECT_FALSE(row->toggle()->isChecked());
    EXPECT_TRUE(row->openButton()->isHidden());

    row->toggle()->click();
    EXPECT_TRUE(QFile::exists(entry));
    EXPECT_TRUE(row->toggle()->isChecked());

    // The user turns the entry off elsewhere; the row catches up when it is next shown.
    QFile f(entry);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("Hidden=true\n");
    f.close();
    row->hide();
    row->show();
    EXPECT_FALSE(row->toggle()->isChecked());
    EXPECT_FALSE(row->openButton()->isHidden());
    EXPECT_FALSE(row->warningLabel()->isHidden());
    row->openButton()->click();
    ASSERT_FALSE(sim.openedURLs().isEmpty());
    EXPECT_EQ(sim.openedURLs().last(), QUrl::fromLocalFile(sim.loginItems().autostartFolder()).toString());

    // Switching it on again writes a fresh entry and the notice goes.
    row->toggle()->click();
    EXPECT_TRUE(row->toggle()->isChecked());
    EXPECT_TRUE(row->openButton()->isHidden());
    EXPECT_TRUE(row->warningLabel()->isHidden());

    row->toggle()->click();
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(row->toggle()->isChecked());
}

}  // namespace
}  // namespace tw::test

namespace tw::test {
namespace {

TEST_F(ApplicationsTest, UpdateCheckSwitchSetsThePreferenceAtOnce)
{
    open();
    const bool before = sim.updater().automaticallyChecksForUpdates();
    EXPECT_EQ(page->updateToggle()->isChecked(), before);
    page->updateToggle()->click();
    EXPECT_EQ(sim.updater().automaticallyChecksForUpdates(), !before);
    EXPECT_EQ(page->updateToggle()->isChecked(), !before);
}

}  // namespace
}  // namespace tw::test
