#include <QLocale>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>

#include "SettingsFixture.h"
#include "app/HotKeyManager.h"
#include "platform/common/UserDefaults.h"
#include "settings/HotkeyControl.h"
#include "settings/HotkeysSettingsTab.h"
#include "settings/ResizingSettingsTab.h"
#include "switcher/SwitcherWindowController.h"

using namespace tw;
using tw::test::SettingsFixture;

namespace {

constexpr int kHotkeys = 2;
constexpr int kResizing = 3;

}  // namespace

// ---------------------------------------------------------------- Hotkeys page and routing

using HotkeysPage = SettingsFixture;

TEST_F(HotkeysPage, RecordingTakesOurOwnHotKeyAndDoneGivesItBack)
{
    open(kHotkeys);
    auto* page = qobject_cast<HotkeysSettingsTab*>(view->page(kHotkeys));
    ASSERT_TRUE(page);
    EXPECT_TRUE(sim.registeredHotKeys().contains({49, 0x100}));
    EXPECT_FALSE(page->appSwitcherRecorder()->field()->hasFocus());  // opening the tab starts nothing

    QTest::mouseClick(page->appSwitcherRecorder()->field(), Qt::LeftButton);
    ASSERT_TRUE(page->appSwitcherRecorder()->field()->hasFocus());
    ASSERT_EQ(QApplication::focusWidget(), page->appSwitcherRecorder()->field());
    ASSERT_EQ(view->focusWidget(), page->appSwitcherRecorder()->field());
    sim.pressHotKey(49, 0x100);
    sim.runPending();
    EXPECT_EQ(settings().appSwitcherHotKey(), (HotKeyConfig{49, 0x100}));
    EXPECT_EQ(sim.userDefaults().dataValue(SettingsStore::keyHotkeyApp).value_or(QByteArray("absent")),
              (HotKeyConfig{49, 0x100}.encoded()));
    EXPECT_EQ(page->appSwitcherRecorder()->field()->text(), "Super+Space");
    EXPECT_FALSE(app->switcherController().hasKeyMonitor());
    ASSERT_EQ(page->appSwitcherRecorder()->button()->text(), "Done");
    ASSERT_TRUE(page->appSwitcherRecorder()->field()->hasFocus());

    QTest::mouseClick(page->appSwitcherRecorder()->button(), Qt::LeftButton);  // "Done"
    EXPECT_EQ(settings().appSwitcherHotKey(), (HotKeyConfig{49, 0x100}));
    sim.pressHotKey(49, 0x100);
    sim.runPending();
    EXPECT_TRUE(app->switcherController().hasKeyMonitor());
}

// What the rows say is true on a PC keyboard, and the defaults follow the keyboard layout.
TEST_F(HotkeysPage, DefaultsInLinuxWordsAndNoWarningOnTheRows)
{
    open(kHotkeys);
    auto* page = qobject_cast<HotkeysSettingsTab*>(view->page(kHotkeys));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->appSwitcherRecorder()->field()->placeholderText(), "Default: Super+Space");
    EXPECT_EQ(page->windowSwitcherRecorder()->field()->placeholderText(), "Default: Super+`");
    EXPECT_EQ(page->windowSwitcherRow()->detailLabel()->text(),
              "Lists the windows of the app that was active before Tidewicket. The default is Super with the key "
              "left of 1, above Tab.");
    QLabel* warning = page->appSwitcherRow()->warningLabel();
    EXPECT_TRUE(warning->isHidden());
    EXPECT_TRUE(page->windowSwitcherRow()->warningLabel()->isHidden());

    sim.setKeyboardLayout(QStringLiteral("de"));
    sim.runPending();
    EXPECT_EQ(page->windowSwitcherRecorder()->field()->placeholderText(), "Default: Super+^");

    settings().setAppSwitcherHotKey(HotKeyConfig{49, 0x100});
    EXPECT_TRUE(warning->isHidden());
    QTest::mouseClick(page->appSwitcherRecorder()->button(), Qt::LeftButton);  // "Clear"
    EXPECT_TRUE(warning->isHidden());
    EXPECT_FALSE(sim.userDefaults().object(SettingsStore::keyHotkeyApp).has_value());
}

TEST_F(HotkeysPage, BannerNamesTheRefusedHotKeysUntilACleanPass)
{
    open(kHotkeys);
    auto* page = qobject_cast<HotkeysSettingsTab*>(view->page(kHotkeys));
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->banner()->isHidden());

    sim.refuseHotKey(49, 0x100);
    sim.refuseHotKey(10, 0x100);
    app->hotKeyManager().registerAll(settings());
    sim.runPending();
    EXPECT_FALSE(page->banner()->isHidden());
    EXPECT_EQ(page->banner()->text(),
              "These hotkeys could not be registered, most likely because another app already uses the same "
              "combination: App Switcher, Window Switcher. Record a different combination or free it up in the "
              "other app.");

    settings().setAppSwitcherHotKey(HotKeyConfig{0, 0x100});
    settings().setWindowsSwitcherHotKey(HotKeyConfig{1, 0x100});
    app->hotKeyManager().registerAll(settings());
    sim.runPending();
    EXPECT_TRUE(page->banner()->isHidden());
}

// ---------------------------------------------------------------- Window Resizing page

using ResizingPage = SettingsFixture;

TEST_F(ResizingPage, AddEditAndRemoveSizes)
{
    settings().setWindowSizePresets({});
    open(kResizing);
    auto* page = qobject_cast<ResizingSettingsTab*>(view->page(kResizing));
    ASSERT_TRUE(page);
    EXPECT_EQ(sim.userDefaults().dataValue(SettingsStore::keyWindowSizePresets).value_or(QByteArray("absent")),
              QByteArray("[]"));
    EXPECT_FALSE(page->emptyLabel()->isHidden());

    QTest::mouseClick(page->addButton(), Qt::LeftButton);
    ASSERT_EQ(page->presetRows().size(), 1);
    EXPECT_TRUE(page->emptyLabel()->isHidden());
    PresetRow* row = page->presetRows().first();
    EXPECT_EQ(row->nameEdit()->text(), "New Size");
    EXPECT_EQ(row->widthField()->edit()->text(), ".8");
    EXPECT_EQ(row->heightField()->edit()->text(), ".8");
    EXPECT_EQ(row->recorder()->field()->text(), "");

    // Each keystroke stores; the field keeps its focus and cursor.
    row->nameEdit()->setFocus();
    row->nameEdit()->setCursorPosition(3);
    QTest::keyClicks(row->nameEdit(), "ab");
    EXPECT_TRUE(row->nameEdit()->hasFocus());
    EXPECT_EQ(row->nameEdit()->cursorPosition(), 5);
    EXPECT_EQ(settings().windowSizePresets().first().name, "Newab Size");
    EXPECT_EQ(page->presetRows().first(), row);

    // The last one removed stores an empty list, kept after a reload.
    QTest::mouseClick(row->removeButton(), Qt::LeftButton);
    EXPECT_TRUE(settings().windowSizePresets().isEmpty());
    EXPECT_EQ(sim.userDefaults().dataValue(SettingsStore::keyWindowSizePresets).value_or(QByteArray("absent")),
              QByteArray("[]"));
    EXPECT_FALSE(page->emptyLabel()->isHidden());
    SettingsStore reloaded(sim);
    EXPECT_TRUE(reloaded.windowSizePresets().isEmpty());
}

TEST_F(ResizingPage, InvalidSizesAreStoredAndShownRed)
{
    WindowSizePreset p{QUuid::createUuid(), "Half", ".5", ".5", std::nullopt};
    settings().setWindowSizePresets({p});
    open(kResizing);
    auto* page = qobject_cast<ResizingSettingsTab*>(view->page(kResizing));
    ASSERT_TRUE(page);
    DimensionField* width = page->presetRows().first()->widthField();
    EXPECT_TRUE(width->warningHelp().startsWith("Not a valid width"));

    const struct {
        const char* text;
        bool valid;
    } cases[] = {{"50", true},    {".95", true}, {"1", true}, {" FULL ", true}, {"40", false},
                 {"49.9", false}, {"0", false},  {"", false}, {"0,8", false}};
    for (const auto& c : cases) {
        width->edit()->setFocus();
        width->edit()->selectAll();
        if (*c.text)
            QTest::keyClicks(width->edit(), c.text);
        else
            QTest::keyClick(width->edit(), Qt::Key_Backspace);
        EXPECT_EQ(settings().windowSizePresets().first().width, QString::fromUtf8(c.text));
        EXPECT_EQ(width->showsInvalid(), !c.valid) << c.text;
        EXPECT_EQ(width->edit()->palette().color(QPalette::Text) == textColor(SemanticColor::Red, Appearance::Light),
                  !c.valid)
            << c.text;
    }
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    width->edit()->selectAll();
    QTest::keyClicks(width->edit(), ".8");
    EXPECT_FALSE(width->showsInvalid());
    QLocale::setDefault(QLocale::c());
}

TEST_F(ResizingPage, TwoPresetsWithOneIdShowTheFirstAndRemoveTogether)
{
    const QUuid id = QUuid::createUuid();
    settings().setWindowSizePresets({{id, "First", ".5", ".5", std::nullopt}, {id, "Second", "1", "1", std::nullopt}});
    open(kResizing);
    auto* page = qobject_cast<ResizingSettingsTab*>(view->page(kResizing));
    ASSERT_TRUE(page);
    ASSERT_EQ(page->presetRows().size(), 2);
    EXPECT_EQ(page->presetRows()[1]->nameEdit()->text(), "First");
    page->presetRows()[1]->nameEdit()->setFocus();
    QTest::keyClicks(page->presetRows()[1]->nameEdit(), "!");
    EXPECT_EQ(settings().windowSizePresets()[0].name, "First!");
    EXPECT_EQ(settings().windowSizePresets()[1].name, "Second");
    QTest::mouseClick(page->presetRows()[0]->removeButton(), Qt::LeftButton);
    EXPECT_TRUE(settings().windowSizePresets().isEmpty());
}

TEST_F(ResizingPage, ClearingASnapHotKeyRegistersTheDefaultAgain)
{
    settings().setSnapLeftHotKey(HotKeyConfig{0, 0x1800});
    open(kResizing);
    auto* page = qobject_cast<ResizingSettingsTab*>(view->page(kResizing));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->snapLeftRecorder()->field()->text(), "Ctrl+Alt+A");
    EXPECT_EQ(page->snapLeftRecorder()->field()->placeholderText(), "Default: Ctrl+Alt+Left");
    EXPECT_EQ(page->snapRightRecorder()->field()->placeholderText(), "Default: Ctrl+Alt+Right");
    EXPECT_EQ(page->moveRecorder()->field()->placeholderText(), "Record hotkey…");
    QTest::mouseClick(page->snapLeftRecorder()->button(), Qt::LeftButton);
    sim.runPending();
    EXPECT_EQ(settings().snapLeftHotKey(), std::nullopt);
    EXPECT_TRUE(sim.registeredHotKeys().contains({123, 0x1800}));
}

// ---------------------------------------------------------------- shell

using Shell = SettingsFixture;

TEST_F(Shell, FourTabsTheFirstSelectedAndAMinimumSize)
{
    open();
    ASSERT_EQ(view->tabs()->count(), 4);
    const QStringList titles{view->tabs()->tabText(0), view->tabs()->tabText(1), view->tabs()->tabText(2),
                             view->tabs()->tabText(3)};
    EXPECT_EQ(titles, (QStringList{"Applications", "Dimming", "Hotkeys", "Window Resizing"}));
    EXPECT_EQ(view->tabs()->currentIndex(), 0);
    EXPECT_EQ(view->minimumSize(), QSize(900, 400));
    EXPECT_FALSE(view->page(2));  // made when its tab first shows
    view->tabs()->setCurrentIndex(2);
    EXPECT_TRUE(view->page(2));
}

namespace {

// A page of a fixed padded height.
class FixedPage : public SettingsPage {
public:
    explicit FixedPage(int height) : SettingsPage(true)
    {
        auto* w = new QWidget;
        w->setFixedHeight(height - 40);
        addContent(w);
    }
};

}  // namespace

TEST_F(Shell, FitsOnceToTheApplicationsPageNotBeforeItsTabShows)
{
    sim.tray().openSettingsWindow();
    view = qobject_cast<SettingsView*>(sim.tray().settingsWindow());
    ASSERT_TRUE(view);
    view->setPageFactory(0, [] { return new FixedPage(300); });
    view->tabs()->setCurrentIndex(2);
    open();
    EXPECT_FALSE(view->didAutoSize());
    const Rect before = *sim.tray().settingsWindowFrame();

    view->tabs()->setCurrentIndex(0);
    sim.runPending();
    ASSERT_TRUE(view->didAutoSize());
    const Rect after = *sim.tray().settingsWindowFrame();
    EXPECT_NEAR(sim.tray().settingsWindowContentRect()->height, 360, 1);
    EXPECT_NEAR(after.maxY(), before.maxY(), 1);  // the top is kept

    // Once per process.
    view->tabs()->setCurrentIndex(1);
    view->tabs()->setCurrentIndex(0);
    sim.runPending();
    EXPECT_EQ(*sim.tray().settingsWindowFrame(), after);
}

TEST_F(Shell, ATallPageIsCappedAndMovedDownIntoTheVisibleFrame)
{
    sim.tray().openSettingsWindow();
    view = qobject_cast<SettingsView*>(sim.tray().settingsWindow());
    ASSERT_TRUE(view);
    view->setPageFactory(0, [] { return new FixedPage(5000); });
    open();
    ASSERT_TRUE(view->didAutoSize());
    const Screen screen = sim.screens().screens().first();
    const Rect frame = *sim.tray().settingsWindowFrame();
    EXPECT_NEAR(frame.height, screen.visibleFrame.height * 0.93, 1);
    EXPECT_LE(frame.maxY(), screen.visibleFrame.maxY() + 0.5);
    EXPECT_GE(frame.y, screen.visibleFrame.y - 0.5);
}

TEST_F(Shell, AWindowWithinAPointOfTheTargetIsLeftAndNeverFittedLater)
{
    SettingsWindow::open(sim);
    view = qobject_cast<SettingsView*>(sim.tray().settingsWindow());
    ASSERT_TRUE(view);
    const double content = sim.tray().settingsWindowContentRect()->height;
    view->setPageFactory(0, [content] { return new FixedPage(int(content) - 60); });
    open();
    const Rect before = *sim.tray().settingsWindowFrame();
    EXPECT_TRUE(view->didAutoSize());
    view->tabs()->setCurrentIndex(1);
    view->tabs()->setCurrentIndex(0);
    sim.runPending();
    EXPECT_EQ(*sim.tray().settingsWindowFrame(), before);
}

TEST_F(Shell, AGrownTopAboveTheVisibleFrameMovesDownToIt)
{
    SettingsWindow::open(sim);
    view = qobject_cast<SettingsView*>(sim.tray().settingsWindow());
    ASSERT_TRUE(view);
    view->setPageFactory(0, [] { return new FixedPage(700); });
    view->tabs()->setCurrentIndex(2);
    open();
    const Rect visible = sim.screens().screens().first().visibleFrame;
    // The window's top reaches 20 points above the visible frame.
    sim.tray().setSettingsWindowFrame({100, visible.maxY() + 20 - 500, 900, 500});
    view->tabs()->setCurrentIndex(0);
    sim.runPending();
    ASSERT_TRUE(view->didAutoSize());
    const Rect frame = *sim.tray().settingsWindowFrame();
    EXPECT_NEAR(frame.height, std::min(760.0, visible.height * 0.93), 1);
    EXPECT_NEAR(frame.maxY(), visible.maxY(), 0.5);
    EXPECT_GE(frame.y, visible.y - 0.5);
}
