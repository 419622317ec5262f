// The Applications and Dimming pages of the settings window on a real X server under openbox,
// with two monitors: the "Choose an app" dialog stacks above the floating settings window, and
// screenshots of both pages in light and dark.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "SettingsX11Support.h"
#include "X11Fixture.h"
#include "app/SettingsStore.h"
#include "app/TidewicketApp.h"
#include "platform/Tray.h"
#include "platform/common/Bookmarks.h"
#include "settings/ApplicationsSettingsTab.h"
#include "settings/DimmingSettingsTab.h"
#include "settings/SettingsView.h"
#include "switcher/AppDiscoveryStore.h"
#include "switcher/ShortcutStore.h"

namespace {

using namespace tw;
using namespace tw::x11test;

class SettingsPagesX11 : public SettingsWindowFixture {
protected:
    void SetUp() override
    {
        for (const char* tool : {"xrandr", "xprop", "import"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        ASSERT_TRUE(twoMonitors());
        // Only the test's own desktop entries.
        qputenv("XDG_DATA_DIRS", (home_.path() + QStringLiteral("/system")).toLocal8Bit());
        X11Test::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        applications = home_.path() + QStringLiteral("/data/applications");
        ASSERT_TRUE(QDir().mkpath(applications));
        for (const auto& [id, name] : {std::pair{"org.example.Calculator", "Calculator"},
                                       {"org.example.Mail", "Mail"},
                                       {"org.example.Notes", "Notes"},
                                       {"org.example.Terminal", "Terminal"},
                                       {"org.example.Writer", "Writer"}})
            writeEntry(QString::fromLatin1(id), QString::fromLatin1(name));
        startApp();
    }

    QString writeEntry(const QString& id, const QString& name, const QString& folder = {})
    {
        const QString path =
            (folder.isEmpty() ? applications : folder) + QLatin1Char('/') + id + QStringLiteral(".desktop");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=true\n").arg(name).toUtf8());
        return path;
    }

    bool scanned()
    {
        AppDiscoveryStore& discovery = AppDiscoveryStore::shared(*platform_);
        discovery.refresh();
        return waitFor([&] { return discovery.hasPublishedScan() && discovery.apps().size() == 5; });
    }

    QString xprop(WId window, const QString& property)
    {
        return toolOutput(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), property});
    }

    void screenshot(const QString& name)
    {
        QTest::qWait(150);
        settle();
        const QString path = saveScreenshot(name);
        EXPECT_TRUE(QFileInfo(path).size() > 0) << path.toStdString();
    }

    QString applications;
};

}  // namespace

TEST_F(SettingsPagesX11, ChooseAnAppStacksAboveTheFloatingSettingsWindow)
{
    ASSERT_TRUE(open(0));
    auto* page = qobject_cast<ApplicationsSettingsTab*>(view->page(0));
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitFor([&] { return xprop(view->winId(), QStringLiteral("_NET_WM_STATE")).contains("ABOVE"); }));

    // The panel runs modally: look at it from inside its loop, then cancel it.
    bool looked = false;
    QTimer::singleShot(0, [&] {
        QFileDialog* dialog = nullptr;
        const bool shown = waitFor([&] {
            dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            return dialog && dialog->isVisible() && stackIndex(xcb_window_t(dialog->winId())) >= 0;
        });
        EXPECT_TRUE(shown) << "no open panel";
        if (dialog) {
            EXPECT_EQ(dialog->windowTitle(), "Choose an app");
            EXPECT_TRUE(xprop(dialog->winId(), QStringLiteral("WM_TRANSIENT_FOR"))
                            .contains(QStringLiteral("0x%1").arg(view->winId(), 0, 16)))
                << xprop(dialog->winId(), QStringLiteral("WM_TRANSIENT_FOR")).toStdString();
            // Above the settings window, which is itself above normal windows.
            EXPECT_TRUE(waitFor([&] {
                settle();
                return stackIndex(xcb_window_t(dialog->winId())) > stackIndex(xcb_window_t(view->winId()));
            })) << stackIndex(xcb_window_t(dialog->winId()))
                << " " << stackIndex(xcb_window_t(view->winId()));
            // Clicking the settings window does not bring it over its dialog.
            probe_.activate(xcb_window_t(view->winId()));
            QTest::qWait(200);
            settle();
            EXPECT_GT(stackIndex(xcb_window_t(dialog->winId())), stackIndex(xcb_window_t(view->winId())));
            looked = true;
            dialog->reject();
        }
    });
    page->addAppButton()->click();
    EXPECT_TRUE(looked);
    settle();
    EXPECT_TRUE(app->shortcutStore().shortcuts().isEmpty());
}

TEST_F(SettingsPagesX11, ScreenshotsOfTheApplicationsAndDimmingPagesInLightAndDark)
{
    ASSERT_TRUE(scanned());
    ShortcutStore& store = app->shortcutStore();
    // A missing binding with two keys, a custom app with one, and a key on an installed app.
    store.setDiscoveredKeyMap({{"org.example.Gone", "q"}, {"org.example.Mail", "m"}});
    store.setDiscoveredSecondKeyMap({{"org.example.Gone", "w"}});
    AppShortcut custom;
    custom.id = QUuid::createUuid();
    custom.name = QStringLiteral("Editor");
    custom.bundleIdentifier = QStringLiteral("org.example.Editor");
    // Outside the applications folders: a custom app that is not also an installed one.
    custom.appBookmarkData =
        Bookmarks::create(writeEntry(QStringLiteral("org.example.Editor"), "Editor", home_.path())).value();
    custom.key = QStringLiteral("e");
    store.setShortcuts({custom});
    store.save();
    settings().setFocusDimEnabled(false);
    ASSERT_EQ(platform_->screens().screens().size(), 2);

    const QPalette light = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkPalette() : light);
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
        if (!view) {
            ASSERT_TRUE(open(0));
        }
        view->tabs()->setCurrentIndex(0);
        auto* apps = qobject_cast<ApplicationsSettingsTab*>(view->page(0));
        ASSERT_TRUE(apps);
        EXPECT_FALSE(apps->missingSection()->isHidden());
        ASSERT_NE(apps->installedRow("org.example.Mail"), nullptr);
        EXPECT_EQ(apps->installedRow("org.example.Mail")->keyField()->firstField()->text(), "m");
        ASSERT_NE(apps->customRow(custom.id), nullptr);
        // The lower sections in view: the custom app and the missing binding.
        apps->ensureWidgetVisible(apps->customList(), 0, 0);
        screenshot(QStringLiteral("applications-") + look);

        view->tabs()->setCurrentIndex(1);
        auto* dimming = qobject_cast<DimmingSettingsTab*>(view->page(1));
        ASSERT_TRUE(dimming);
        screenshot(QStringLiteral("dimming-") + look);
    }
    QApplication::setPalette(light);
}
