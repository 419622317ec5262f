#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <future>

#include "FifoSupport.h"
#include "TestSupport.h"
#include "platform/common/DesktopEntries.h"
#include "platform/common/IconTheme.h"
#include "platform/common/LoginItems.h"
#include "platform/common/RegularFile.h"

using namespace tw;

namespace {

using test::EnvGuard;
using test::expectPrompt;
using test::makeFifo;
using test::writeFile;

}  // namespace

TEST(RegularFile, ReadsOnlyRegularFilesWithinTheLimit)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("small"), "12345");
    makeFifo(dir.filePath("fifo"));
    ASSERT_TRUE(QFile::link(dir.filePath("small"), dir.filePath("link")));
    const struct {
        const char* name;
        qint64 limit;
        RegularFileRead::Status status;
    } cases[] = {
        {"small", 5, RegularFileRead::Status::Read},        {"link", 5, RegularFileRead::Status::Read},
        {"small", 4, RegularFileRead::Status::TooLarge},    {"fifo", 100, RegularFileRead::Status::NotRegular},
        {"", 100, RegularFileRead::Status::NotRegular},  // the folder itself
        {"missing", 100, RegularFileRead::Status::Missing}, {"small/below", 100, RegularFileRead::Status::Missing},
    };
    for (const auto& c : cases) {
        const RegularFileRead r = readRegularFile(dir.filePath(c.name), c.limit);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(RegularFile::open(dir.filePath(c.name), c.limit).status(), c.status) << c.name;
        EXPECT_EQ(r.error.isEmpty(),
                  c.status == RegularFileRead::Status::Read || c.status == RegularFileRead::Status::Missing)
            << c.name;
    }
    EXPECT_EQ(readRegularFile(dir.filePath("link"), 5).bytes, "12345");
    const RegularFile open = RegularFile::open(dir.filePath("link"), 5);
    ASSERT_TRUE(open.isOpen());
    EXPECT_EQ(open.size(), 5);
    char part[4] = {};
    EXPECT_EQ(open.readAt(3, part, 4), 2);  // short at the end
    EXPECT_EQ(QByteArray(part, 2), "45");
    EXPECT_EQ(::access("/dev/zero", R_OK), 0);
    EXPECT_EQ(readRegularFile("/dev/zero", 100).status, RegularFileRead::Status::NotRegular);
}

// A FIFO in the user's folders where a settings file is expected: every reader returns at once.
TEST(HostileFiles, FifosInTheUsersFoldersDoNotBlock)
{
    QTemporaryDir dir;
    const QString config = dir.filePath("config");
    EnvGuard configHome("XDG_CONFIG_HOME", QFile::encodeName(config));
    EnvGuard desktop("XDG_CURRENT_DESKTOP", "KDE");

    makeFifo(config + "/autostart/org.tidewicket.Tidewicket.desktop");
    expectPrompt("the autostart entry", config + "/autostart/org.tidewicket.Tidewicket.desktop", [&] {
        EXPECT_EQ(LoginItems(config + "/autostart", "/usr/bin/tidewicket").status(), LoginItemStatus::NotRegistered);
    });

    makeFifo(config + "/kdeglobals");
    makeFifo(config + "/gtk-3.0/settings.ini");
    expectPrompt("the theme settings", config + "/kdeglobals", [] { IconTheme::currentThemeName(); });

    const QString icons = dir.filePath("icons");
    makeFifo(icons + "/Fifo/index.theme");
    writeFile(icons + "/hicolor/index.theme", "[Icon Theme]\nDirectories=48\n[48]\nSize=48\n");
    expectPrompt("index.theme", icons + "/Fifo/index.theme",
                 [&] { EXPECT_EQ(IconTheme("Fifo", {icons}, {}).findIcon("anything", 48), std::nullopt); });

    makeFifo(dir.filePath("apps/fifo.desktop"));
    expectPrompt("a desktop entry", dir.filePath("apps/fifo.desktop"),
                 [&] { EXPECT_FALSE(DesktopEntries({dir.filePath("apps")}).read(dir.filePath("apps/fifo.desktop"))); });
}

TEST(HostileFiles, OversizedDesktopEntryIsRefused)
{
    QTemporaryDir dir;
    const QByteArray head = "[Desktop Entry]\nType=Application\nName=Big\nExec=big\n";
    writeFile(dir.filePath("ok.desktop"), head + "X-Pad=" + QByteArray(1000 * 1000, 'a') + "\n");
    writeFile(dir.filePath("big.desktop"), head + "X-Pad=" + QByteArray(1024 * 1024, 'a') + "\n");
    DesktopEntries entries({dir.path()});
    EXPECT_TRUE(entries.read(dir.filePath("ok.desktop")));
    EXPECT_FALSE(entries.read(dir.filePath("big.desktop")));
}

// Numbers in a theme index are range-checked before any arithmetic (UBSan reports an overflow).
TEST(HostileFiles, IconThemeNumbersOutOfRangeAreIgnored)
{
    QTemporaryDir dir;
    const QString icons = dir.filePath("icons");
    writeFile(icons + "/Odd/index.theme",
              "[Icon Theme]\nDirectories=huge,scaled,negative,wide,ok\n"
              "[huge]\nSize=2147483647\nScale=2\n"
              "[scaled]\nSize=48\nScale=2147483647\nType=Fixed\n"
              "[negative]\nSize=-2147483648\nThreshold=2147483647\n"
              "[wide]\nSize=48\nMinSize=-2147483648\nMaxSize=2147483647\nType=Scalable\n"
              "[ok]\nSize=32\nType=Fixed\n");
    for (const char* d : {"huge", "scaled", "negative", "wide", "ok"})
        writeFile(icons + "/Odd/" + d + "/app.png", "not read");
    IconTheme theme("Odd", {icons}, {});
    for (int size : {16, 48, 1 << 20}) {
        const auto found = theme.findIcon("app", size);
        ASSERT_TRUE(found) << size;
        // The bounded "wide" folder is kept as Size=48 and matches exactly; no folder with an
        // absurd number wins by overflow.
        EXPECT_TRUE(found->endsWith("/ok/app.png") || found->endsWith("/wide/app.png")) << found->toStdString();
    }
    EXPECT_TRUE(theme.findIcon("app", 48)->endsWith("/wide/app.png"));
}
