#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "app/LoginItem.h"
#include "platform/common/Logging.h"
#include "platform/sim/SimPlatform.h"

using namespace tw;

namespace {

class LoginItemTest : public ::testing::Test {
protected:
    sim::SimPlatform sim;
    LogCapture logs;

    QString entryPath() { return sim.loginItems().entryPath(); }
    void appendToEntry(const QByteArray& line)
    {
        QFile f(entryPath());
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(line);
    }
    // A plain file where the autostart folder should be: nothing can be written there.
    void blockAutostartFolder()
    {
        const QString folder = sim.loginItems().autostartFolder();
        QDir().rmdir(folder);
        QDir().mkpath(QFileInfo(folder).path());
        QFile f(folder);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
};

TEST_F(LoginItemTest, StartsUnregisteredAndFollowsChanges)
{
    LoginItem& item = LoginItem::shared(sim);
    EXPECT_FALSE(item.isEnabled());
    EXPECT_FALSE(item.requiresApproval());

    item.setEnabled(true);
    EXPECT_TRUE(item.isEnabled());
    EXPECT_FALSE(item.requiresApproval());
    EXPECT_TRUE(QFile::exists(entryPath()));
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("info login: launch at login enabled")));

    item.setEnabled(false);
    EXPECT_FALSE(item.isEnabled());
    EXPECT_FALSE(QFile::exists(entryPath()));
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("info login: launch at login disabled")));
}

TEST_F(LoginItemTest, FailedRegistrationIsLoggedAndLeavesTheItemOff)
{
    blockAutostartFolder();
    LoginItem& item = LoginItem::shared(sim);
    QSignalSpy enabled(&item, &LoginItem::isEnabledChanged);

    item.setEnabled(true);

    EXPECT_FALSE(item.isEnabled());
    ASSERT_EQ(enabled.count(), 1);
    EXPECT_FALSE(enabled.at(0).at(0).toBool());
    const QStringList errors = logs.messages(QStringLiteral("login"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("launch at login change failed: "))) << errors.first();
    EXPECT_TRUE(logs.lines().first().startsWith(QStringLiteral("error login:")));
}

TEST_F(LoginItemTest, EntrySwitchedOffByTheUserRequiresApproval)
{
    for (const QByteArray& line : {QByteArray("Hidden=true\n"), QByteArray("X-GNOME-Autostart-enabled=false\n")}) {
        ASSERT_FALSE(sim.loginItems().registerItem().has_value());
        appendToEntry(line);
        LoginItem item(sim);
        EXPECT_FALSE(item.isEnabled()) << line.constData();
        EXPECT_TRUE(item.requiresApproval()) << line.constData();

        // Switching it on again writes an enabled entry over the hidden one.
        item.setEnabled(true);
        EXPECT_TRUE(item.isEnabled());
        EXPECT_FALSE(item.requiresApproval());
        ASSERT_FALSE(sim.loginItems().unregisterItem().has_value());
    }
}

TEST_F(LoginItemTest, UnregisteringWhatIsNotRegisteredEndsWithBothFlagsOff)
{
    LoginItem& item = LoginItem::shared(sim);
    item.setEnabled(false);
    EXPECT_FALSE(item.isEnabled());
    EXPECT_FALSE(item.requiresApproval());
    EXPECT_EQ(logs.messages(QStringLiteral("login")).size(), 1);
}

TEST_F(LoginItemTest, RefreshAnnouncesBothFlagsEvenWhenUnchanged)
{
    LoginItem& item = LoginItem::shared(sim);
    QSignalSpy enabled(&item, &LoginItem::isEnabledChanged);
    QSignalSpy approval(&item, &LoginItem::requiresApprovalChanged);
    item.refresh();
    item.refresh();
    EXPECT_EQ(enabled.count(), 2);
    EXPECT_EQ(approval.count(), 2);
}

}  // namespace
