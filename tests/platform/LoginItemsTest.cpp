#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "TestSupport.h"
#include "platform/common/LoginItems.h"

using namespace tw;

namespace {

struct LoginItemsTest : ::testing::Test {
    QTemporaryDir dir;
    QString folder() const { return dir.filePath("config/autostart"); }
    QString exe() const { return dir.filePath("My Apps/bin/tide$wicket"); }
    void writeEntry(const QByteArray& body)
    {
        QDir().mkpath(folder());
        QFile f(folder() + "/org.tidewicket.Tidewicket.desktop");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body);
    }
};

}  // namespace

TEST_F(LoginItemsTest, StatusOfTheAutostartEntry)
{
    LoginItems items(folder(), exe());
    EXPECT_EQ(items.entryPath(), folder() + "/org.tidewicket.Tidewicket.desktop");
    EXPECT_EQ(items.status(), LoginItemStatus::NotRegistered);

    const QByteArray ours = "Exec=\"" + exe().toUtf8().replace("$", "\\\\$") + "\"\n";
    struct Case {
        QByteArray body;
        LoginItemStatus status;
    };
    const Case cases[] = {
        {"[Desktop Entry]\nType=Application\n" + ours, LoginItemStatus::Enabled},
        {"[Desktop Entry]\n" + ours + "X-GNOME-Autostart-enabled=true\nHidden=false\n", LoginItemStatus::Enabled},
        {"[Desktop Entry]\n" + ours + "Hidden=true\n", LoginItemStatus::RequiresApproval},
        {"[Desktop Entry]\n" + ours + "X-GNOME-Autostart-enabled=false\n", LoginItemStatus::RequiresApproval},
        {"[Desktop Entry]\nExec=/usr/bin/other-program --flag\n", LoginItemStatus::NotRegistered},
        {"[Desktop Entry]\nExec=/usr/bin/other-program\nHidden=true\n", LoginItemStatus::NotRegistered},
        {"[Desktop Entry]\nType=Application\n", LoginItemStatus::NotRegistered},
        {"[Desktop Entry]\nExec=\"unterminated\n", LoginItemStatus::NotRegistered},
        {"not a key file\n", LoginItemStatus::NotRegistered},
    };
    for (const Case& c : cases) {
        writeEntry(c.body);
        EXPECT_EQ(items.status(), c.status) << c.body.constData();
    }
    EXPECT_EQ(LoginItems(folder(), QString()).status(), LoginItemStatus::NotFound);
}

TEST_F(LoginItemsTest, RegisterWritesAnEnabledEntryAndUnregisterRemovesIt)
{
    LoginItems items(folder(), exe());
    writeEntry("[Desktop Entry]\nExec=/usr/bin/whatever\nHidden=true\n");
    EXPECT_EQ(items.registerItem(), std::nullopt);
    EXPECT_EQ(items.status(), LoginItemStatus::Enabled);
    QFile f(items.entryPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("Type=Application")) << text.constData();
    EXPECT_FALSE(text.contains("Hidden=true")) << text.constData();
    f.close();

    EXPECT_EQ(items.unregisterItem(), std::nullopt);
    EXPECT_FALSE(QFile::exists(items.entryPath()));
    EXPECT_EQ(items.status(), LoginItemStatus::NotRegistered);
    EXPECT_EQ(items.unregisterItem(), std::nullopt);  // nothing to remove is not an error

    EXPECT_TRUE(LoginItems(folder(), QString()).registerItem().has_value());
}

TEST_F(LoginItemsTest, ProgramsNamedByPathLookupAndFailedWrites)
{
    const QString bin = dir.filePath("bin");
    QDir().mkpath(bin);
    QFile exeFile(bin + "/tidewicket");
    ASSERT_TRUE(exeFile.open(QIODevice::WriteOnly));
    exeFile.close();
    exeFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.toUtf8() + ":/usr/bin");
    writeEntry("[Desktop Entry]\nExec=tidewicket\n");
    EXPECT_EQ(LoginItems(folder(), bin + "/tidewicket").status(), LoginItemStatus::Enabled);
    qputenv("PATH", oldPath);

    // The autostart folder cannot be made: a file stands in its place.
    QFile blocker(dir.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LoginItems blocked(dir.filePath("blocked/autostart"), exe());
    const auto error = blocked.registerItem();
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->isEmpty());
    EXPECT_EQ(blocked.status(), LoginItemStatus::NotRegistered);
}

// A disk that fills up while the entry is written leaves the old entry whole and says why.
TEST_F(LoginItemsTest, AFailedWriteKeepsTheOldEntry)
{
    const QByteArray old = "[Desktop Entry]\nType=Application\nExec=/usr/bin/whatever\nHidden=true\n";
    writeEntry(old);
    LoginItems items(folder(), exe());
    std::optional<QString> error;
    {
        test::FileSizeLimit full(16);
        error = items.registerItem();
    }
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->startsWith("cannot write " + items.entryPath() + ": ")) << qPrintable(*error);
    QFile f(items.entryPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), old);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{"org.tidewicket.Tidewicket.desktop"});
}
