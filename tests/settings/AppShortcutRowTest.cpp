#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QToolButton>

#include "ApplicationsFixture.h"

namespace tw::test {
namespace {

class AppShortcutRowTest : public ApplicationsFixture {
protected:
    // One custom app with the given keys, its row shown.
    AppShortcutRow& rowWith(std::optional<QString> key, std::optional<QString> secondKey)
    {
        shortcut = custom(QStringLiteral("Notes"), QStringLiteral("org.example.Notes"), key, secondKey);
        store.setShortcuts({shortcut});
        open();
        AppShortcutRow* row = page->customRow(shortcut.id);
        EXPECT_NE(row, nullptr);
        return *row;
    }

    AppShortcut stored() const { return store.shortcuts().at(0); }

    AppShortcut shortcut;
};

enum class Input { Type, Paste, KeyEvent };

struct KeyCase {
    const char* name;
    std::optional<QString> key, secondKey;  // stored before
    Input input;
    QString text;  // replaces the field's whole text
    std::optional<QString> expectedKey, expectedSecondKey;
    QString shown;  // the first field's text afterwards
};

TEST_F(AppShortcutRowTest, FirstFieldKeyRules)
{
    const std::optional<QString> none;
    const QString a = QStringLiteral("a"), b = QStringLiteral("b");
    const KeyCase cases[] = {
        {"upper case", none, none, Input::Type, "A", "a", none, "a"},
        {"blanks around", none, none, Input::Paste, " b ", "b", none, "b"},
        {"three letters", none, none, Input::Paste, "xyz", "x", none, "x"},
        {"digit", none, none, Input::Type, "7", "7", none, "7"},
        {"accented", none, none, Input::KeyEvent, QStringLiteral("é"), QStringLiteral("é"), none, QStringLiteral("é")},
        {"hyphen", a, b, Input::Type, "-", none, none, ""},
        {"only blanks", a, b, Input::Paste, "   ", none, none, ""},
        {"emoji", a, b, Input::KeyEvent, QStringLiteral("😀"), none, none, ""},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        page.reset();
        AppShortcutRow& row = rowWith(c.key, c.secondKey);
        QLineEdit* first = row.keyField()->firstField();
        first->setFocus();
        first->selectAll();
        switch (c.input) {
            case Input::Type:
                QTest::keyClicks(first, c.text);
                break;
            case Input::Paste:
                QApplication::clipboard()->setText(c.text);
                first->paste();
                break;
            case Input::KeyEvent:
                QTest::sendKeyEvent(QTest::Click, first, Qt::Key_unknown, c.text, Qt::NoModifier);
                break;
        }
        EXPECT_EQ(stored().key, c.expectedKey);
        EXPECT_EQ(stored().secondKey, c.expectedSecondKey);
        EXPECT_EQ(first->text(), c.shown);
        EXPECT_EQ(row.keyField()->secondField()->isVisible(), !c.shown.isEmpty());
        EXPECT_EQ(row.keyField()->arrow()->isVisible(), !c.shown.isEmpty());
    }
}

TEST_F(AppShortcutRowTest, FirstCharacterWinsAndDeletingClearsBoth)
{
    AppShortcutRow& row = rowWith(std::nullopt, std::nullopt);
    QLineEdit* first = row.keyField()->firstField();
    first->setFocus();
    QTest::keyClicks(first, QStringLiteral("ab"));
    EXPECT_EQ(first->text(), "a");
    EXPECT_EQ(stored().key, QString("a"));
    ASSERT_TRUE(row.keyField()->secondField()->isVisible());

    QTest::keyClicks(row.keyField()->secondField(), QStringLiteral("w"));
    EXPECT_EQ(stored().secondKey, QString("w"));

    first->setFocus();
    first->end(false);
    QTest::keyClick(first, Qt::Key_Backspace);
    EXPECT_EQ(stored().key, std::nullopt);
    EXPECT_EQ(stored().secondKey, std::nullopt);
    EXPECT_FALSE(row.keyField()->secondField()->isVisible());
    EXPECT_FALSE(row.resetButton()->isEnabled());
}

TEST_F(AppShortcutRowTest, SecondFieldRefusalClearsOnlyIt)
{
    AppShortcutRow& row = rowWith(QStringLiteral("a"), QStringLiteral("b"));
    QLineEdit* second = row.keyField()->secondField();
    second->setFocus();
    second->selectAll();
    QTest::keyClicks(second, QStringLiteral("?"));
    EXPECT_EQ(stored().key, QString("a"));
    EXPECT_EQ(stored().secondKey, std::nullopt);
    EXPECT_EQ(second->text(), "");
    EXPECT_TRUE(second->isVisible());
}

TEST_F(AppShortcutRowTest, SecondFieldHiddenWithOnlyASecondKey)
{
    AppShortcutRow& row = rowWith(std::nullopt, QStringLiteral("b"));
    EXPECT_FALSE(row.keyField()->secondField()->isVisible());
    EXPECT_FALSE(row.keyField()->arrow()->isVisible());
    // Only a second key still counts for reset.
    EXPECT_TRUE(row.resetButton()->isEnabled());
}

TEST_F(AppShortcutRowTest, ButtonsAndSubtitle)
{
    AppShortcutRow& row = rowWith(QStringLiteral("n"), std::nullopt);
    EXPECT_TRUE(row.removeButton()->isVisible());
    EXPECT_TRUE(row.subtitleLabel()->isVisible());
    EXPECT_EQ(row.subtitleLabel()->fullText(), "org.example.Notes");
    row.resetButton()->click();
    EXPECT_EQ(stored().key, std::nullopt);
    EXPECT_FALSE(row.resetButton()->isEnabled());

    // Installed apps have no remove button and no second line.
    writeEntry(QStringLiteral("org.example.Mail"), QStringLiteral("Mail"));
    scan();
    AppShortcutRow* mail = page->installedRow(QStringLiteral("org.example.Mail"));
    ASSERT_NE(mail, nullptr);
    EXPECT_FALSE(mail->removeButton()->isVisible());
    EXPECT_FALSE(mail->subtitleLabel()->isVisible());
    EXPECT_FALSE(mail->resetButton()->isEnabled());
    QTest::keyClicks(mail->keyField()->firstField(), QStringLiteral("M"));
    EXPECT_EQ(store.discoveredKeyMap().value("org.example.Mail"), "m");
    EXPECT_TRUE(mail->resetButton()->isEnabled());
    mail->resetButton()->click();
    EXPECT_TRUE(store.discoveredKeyMap().isEmpty());
}

}  // namespace
}  // namespace tw::test
