#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "TestSupport.h"
#include "platform/common/IconTheme.h"

using namespace tw;

namespace {

using test::EnvGuard;

}  // namespace

// KDE's kdeglobals by key-file rules: the [Icons] group only, comments, spaces around the value,
// escapes, later keys over earlier ones; a file that is no key file or says nothing gives no theme.
TEST(IconThemeSettings, KdeGlobalsAsAKeyFile)
{
    QTemporaryDir dir;
    EnvGuard configHome("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    EnvGuard desktop("XDG_CURRENT_DESKTOP", "KDE");
    // GNOME's schema, where installed, is asked after KDE's file on a KDE desktop.
    const struct {
        const char* text;
        const char* theme;  // null: kdeglobals names none
    } cases[] = {
        {"[Icons]\nTheme=breeze\n", "breeze"},
        {"# comment\n[General]\nTheme=wrong\n\n[Icons]\nTheme =  Papirus Dark  \n", "Papirus Dark"},
        {"[Icons]\nTheme=first\nTheme=second\n", "second"},
        {"[Icons]\nTheme=Tab\\sand\\tSpace\n", "Tab and\tSpace"},
        {"[General]\nTheme=wrong\n", nullptr},
        {"[Icons]\nTheme=\n", nullptr},
        {"Theme=outside\n[Icons]\n", nullptr},
    };
    for (const auto& c : cases) {
        QFile f(dir.filePath("kdeglobals"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.text);
        f.close();
        const QString theme = IconTheme::currentThemeName();
        if (c.theme)
            EXPECT_EQ(theme, QString::fromUtf8(c.theme)) << c.text;
        else
            EXPECT_TRUE(theme != QStringLiteral("wrong") && theme != QStringLiteral("outside")) << c.text;
    }
}
