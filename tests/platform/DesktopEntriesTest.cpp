#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "TestSupport.h"
#include "platform/common/DesktopEntries.h"

using namespace tw;

namespace {

using test::EnvGuard;

QString fixture(const QString& name)
{
    return test::sourceDir() + QStringLiteral("/tests/platform/fixtures/") + name;
}

}  // namespace

TEST(DesktopEntries, ReadsEntriesWithTheirIdsAndLocalizedNames)
{
    EnvGuard lang("LANGUAGE", "de");
    DesktopEntries entries({fixture("user-applications"), fixture("system-applications")});

    auto editor = entries.read(fixture("user-applications/editor.desktop"));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->desktopId, QStringLiteral("editor"));
    EXPECT_EQ(editor->displayName, QStringLiteral("Bearbeiter"));
    EXPECT_EQ(editor->name, QStringLiteral("Editor"));
    EXPECT_EQ(editor->iconName, QStringLiteral("accessories-text-editor"));
    EXPECT_EQ(editor->type, QStringLiteral("Application"));
    EXPECT_EQ(editor->exec, QStringLiteral("editor %F"));
    EXPECT_EQ(editor->tryExec, QStringLiteral("editor"));
    EXPECT_EQ(editor->startupWMClass, QStringLiteral("EditorMain"));
    EXPECT_EQ(editor->onlyShowIn, (QStringList{"GNOME", "XFCE"}));
    EXPECT_FALSE(editor->noDisplay);

    auto konsole = entries.read(fixture("user-applications/kde/konsole.desktop"));
    ASSERT_TRUE(konsole);
    EXPECT_EQ(konsole->desktopId, QStringLiteral("kde-konsole"));
    EXPECT_EQ(konsole->displayName, QStringLiteral("Konsole"));  // no translation: the plain name
    EXPECT_EQ(konsole->iconName, QStringLiteral("/opt/konsole/icon.png"));
    EXPECT_FALSE(konsole->startupWMClass);

    EXPECT_FALSE(entries.read(fixture("user-applications/broken.desktop")));
    EXPECT_FALSE(entries.read(fixture("user-applications/other-group.desktop")));
    EXPECT_FALSE(entries.read(fixture("user-applications/missing.desktop")));

    // Outside every root the id is the file name.
    EXPECT_EQ(entries.desktopIdForPath(QStringLiteral("/elsewhere/sub/Thing.desktop")), QStringLiteral("Thing"));
}

TEST(DesktopEntries, FindByIdFirstRootWinsAndSubfoldersMakeDashedIds)
{
    DesktopEntries entries({fixture("user-applications"), fixture("system-applications")});
    EXPECT_EQ(entries.findById("editor")->name, QStringLiteral("Editor"));
    EXPECT_EQ(entries.findById("editor.desktop")->name, QStringLiteral("Editor"));
    // kde/konsole.desktop in the user's root comes before kde-konsole.desktop in the system's.
    EXPECT_EQ(entries.findById("kde-konsole")->name, QStringLiteral("Konsole"));
    EXPECT_EQ(entries.findById("calculator")->hidden, true);  // found, so it masks nothing below
    EXPECT_FALSE(entries.findById("broken"));
    EXPECT_FALSE(entries.findById("nothing"));
    EXPECT_FALSE(entries.findById("../system-applications/editor"));
}

TEST(DesktopEntries, SymlinkedEntriesAreFollowedSymlinkedFoldersAreNot)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("apps");
    QDir().mkpath(root);
    ASSERT_TRUE(QFile::link(fixture("user-applications/editor.desktop"), root + "/linked.desktop"));
    ASSERT_TRUE(QFile::link(fixture("user-applications/kde"), root + "/kde"));
    DesktopEntries entries({root});
    auto linked = entries.findById("linked");
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->name, QStringLiteral("Editor"));
    EXPECT_EQ(linked->path, root + "/linked.desktop");
    EXPECT_FALSE(entries.findById("kde-konsole"));

    // A pipe named like an entry is not read (the read would wait for a writer for ever).
    const QString pipe = root + "/pipe.desktop";
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_FALSE(entries.read(pipe));
    EXPECT_FALSE(entries.findById("pipe"));
}

TEST(DesktopEntries, ShownOnCurrentDesktops)
{
    DesktopEntry e;
    struct Case {
        QStringList only, notIn, current;
        bool noDisplay, hidden, shown;
    };
    const Case cases[] = {
        {{}, {}, {}, false, false, true},
        {{}, {}, {"GNOME"}, true, false, false},
        {{}, {}, {"GNOME"}, false, true, false},
        {{"GNOME", "XFCE"}, {}, {"XFCE"}, false, false, true},
        {{"GNOME"}, {}, {"KDE"}, false, false, false},
        {{"GNOME"}, {}, {}, false, false, false},
        {{}, {"GNOME"}, {"ubuntu", "GNOME"}, false, false, false},
        {{}, {"GNOME"}, {"KDE"}, false, false, true},
        // The first current desktop that either list names decides.
        {{"Unity"}, {"GNOME"}, {"Unity", "GNOME"}, false, false, true},
        {{"Unity"}, {"GNOME"}, {"GNOME", "Unity"}, false, false, false},
    };
    for (const Case& c : cases) {
        e.onlyShowIn = c.only;
        e.notShowIn = c.notIn;
        e.noDisplay = c.noDisplay;
        e.hidden = c.hidden;
        EXPECT_EQ(e.isShownOn(c.current), c.shown)
            << qPrintable(c.only.join(',') + " / " + c.notIn.join(',') + " / " + c.current.join(':'));
    }
}

TEST(DesktopEntries, StandardFoldersFromTheEnvironment)
{
    {
        EnvGuard home("XDG_DATA_HOME", "/home/u/data");
        EnvGuard dirs("XDG_DATA_DIRS", "/opt/share::relative:/usr/share/");
        EnvGuard desk("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
        EXPECT_EQ(DesktopEntries::standardApplicationFolders(),
                  (QStringList{"/home/u/data/applications", "/opt/share/applications", "/usr/share/applications"}));
        EXPECT_EQ(DesktopEntries::currentDesktopsFromEnvironment(), (QStringList{"ubuntu", "GNOME"}));
    }
    EnvGuard home("XDG_DATA_HOME", "");
    EnvGuard dirs("XDG_DATA_DIRS", "");
    EXPECT_EQ(DesktopEntries::standardApplicationFolders(),
              (QStringList{QDir::homePath() + "/.local/share/applications", "/usr/local/share/applications",
                           "/usr/share/applications"}));
}

// TryExec as desktop-entry readers take it: a bare name is looked up on PATH, a path must be an
// executable file; an entry whose program is not there is left out.
TEST(DesktopEntries, TryExecHidesEntriesWhoseProgramIsMissing)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    const QString tool = root + "/tool", data = root + "/data";
    for (const QString& path : {tool, data}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
    }
    ASSERT_TRUE(QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QDir().mkpath(root + "/folder");
    EnvGuard path("PATH", QFile::encodeName(root) + ":/usr/bin:/bin");
    struct Case {
        const char* tryExec;  // null: no TryExec line
        bool missing;
    };
    const Case cases[] = {
        {nullptr, false},
        {"", false},
        {"sh", false},
        {"tool", false},  // found on PATH
        {"tidewicket-no-such-program", true},
        {"data", true},  // on PATH but not executable
        {"folder", true},
    };
    DesktopEntries entries({root});
    for (const Case& c : cases) {
        QByteArray body = "[Desktop Entry]\nType=Application\nName=T\nExec=x\n";
        if (c.tryExec)
            body += QByteArray("TryExec=") + c.tryExec + "\n";
        const QString file = root + "/t.desktop";
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(body);
        f.close();
        const auto e = entries.read(file);
        ASSERT_TRUE(e) << (c.tryExec ? c.tryExec : "(none)");
        EXPECT_EQ(e->tryExecMissing, c.missing) << (c.tryExec ? c.tryExec : "(none)");
        EXPECT_EQ(e->isShownOn({}), !c.missing) << (c.tryExec ? c.tryExec : "(none)");
    }
    // Absolute paths: executable or not, and a folder.
    const struct {
        QString path;
        bool missing;
    } absolute[] = {{tool, false}, {data, true}, {root + "/folder", true}, {root + "/absent", true}};
    for (const auto& a : absolute) {
        const QString file = root + "/abs.desktop";
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[Desktop Entry]\nType=Application\nName=A\nExec=x\nTryExec=" + QFile::encodeName(a.path) + "\n");
        f.close();
        EXPECT_EQ(entries.read(file)->tryExecMissing, a.missing) << a.path.toStdString();
    }
}
