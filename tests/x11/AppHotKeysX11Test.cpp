#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>
#include <functional>

// The program's global hotkeys on a real X server, checked from a second X client.
namespace {

bool waitFor(const std::function<bool()>& condition, int timeoutMs = 15000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (condition())
            return true;
        QThread::msleep(50);
    }
    return condition();
}

// X keycodes of the default combinations (PC keyboard positions).
constexpr xcb_keycode_t kSpace = 65;
constexpr xcb_keycode_t kLeftOfOne = 49;
constexpr xcb_keycode_t kLeft = 113;
constexpr xcb_keycode_t kRight = 114;
constexpr uint16_t kControl = XCB_MOD_MASK_CONTROL;

class HotKeyDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The program is built beside this test, in bin/.
        const QString binaryDir = qEnvironmentVariable("TW_BINARY_DIR");
        program = binaryDir.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/tidewicket")
                                      : QDir(binaryDir).filePath(QStringLiteral("bin/tidewicket"));
        if (!QFile::exists(program))
            GTEST_SKIP() << "the tidewicket program is not built";
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        ASSERT_TRUE(home.isValid());

        xvfb.setProgram(QStringLiteral("Xvfb"));
        xvfb.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                           QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                           QStringLiteral("tcp")});
        xvfb.setStandardErrorFile(QProcess::nullDevice());
        xvfb.start();
        ASSERT_TRUE(xvfb.waitForStarted());
        ASSERT_TRUE(waitFor([&] { return xvfb.canReadLine() || xvfb.waitForReadyRead(100); }));
        display = QStringLiteral(":") + QString::fromLatin1(xvfb.readLine()).trimmed();

        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));

        openbox.setProcessEnvironment(env);
        openbox.setStandardOutputFile(QProcess::nullDevice());
        openbox.setStandardErrorFile(QProcess::nullDevice());
        // openbox's stock key bindings take Ctrl+Alt+Left and Right; this configuration has none.
        const QString rc = home.filePath(QStringLiteral("openbox-rc.xml"));
        QFile rcFile(rc);
        ASSERT_TRUE(rcFile.open(QIODevice::WriteOnly));
        rcFile.write(
            "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">"
            "<keyboard></keyboard><mouse></mouse></openbox_config>\n");
        rcFile.close();
        openbox.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable"), QStringLiteral("--config-file"), rc});
        ASSERT_TRUE(openbox.waitForStarted());
        ASSERT_TRUE(waitFor([&] { return run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id"); }));

        connection = xcb_connect(display.toLatin1().constData(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(connection));
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        superMask = modifierMaskOf(0xffeb);  // Super_L
        altMask = modifierMaskOf(0xffe9);    // Alt_L
        numLockMask = modifierMaskOf(0xff7f);
        ASSERT_NE(superMask, 0);
        ASSERT_NE(altMask, 0);
    }

    void TearDown() override
    {
        if (connection)
            xcb_disconnect(connection);
        for (QProcess* p : {&app, &openbox, &xvfb}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(3000)) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
    }

    QString run(const char* tool, const QStringList& arguments)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QString::fromLatin1(tool), arguments);
        if (!p.waitForFinished(10000))
            return {};
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }

    void startProgram()
    {
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(program, {});
        ASSERT_TRUE(app.waitForStarted());
    }

    // Probing a combination takes it for a moment, so probe only once the program has registered its
    // hotkeys: the permission step at 0.5 s comes well after that.
    void waitUntilStarted()
    {
        ASSERT_TRUE(waitFor([&] { return output().contains(QStringLiteral("info permissions: launch status")); }))
            << output().toStdString();
    }

    // Everything the program has written so far.
    QString output()
    {
        app.waitForReadyRead(20);
        log += QString::fromLocal8Bit(app.readAll());
        return log;
    }

    uint16_t modifierMaskOf(xcb_keysym_t keysym)
    {
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
        uint16_t mask = 0;
        auto* reply = xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
        if (codes && reply) {
            const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(reply);
            for (int mod = 0; mod < 8; ++mod)
                for (int i = 0; i < reply->keycodes_per_modifier; ++i)
                    for (xcb_keycode_t* c = codes; *c; ++c)
                        if (map[mod * reply->keycodes_per_modifier + i] == *c)
                            mask |= uint16_t(1 << mod);
        }
        free(reply);
        free(codes);
        xcb_key_symbols_free(symbols);
        return mask;
    }

    // Whether another client holds this exact combination: our own grab is refused with BadAccess.
    bool heldElsewhere(xcb_keycode_t key, uint16_t modifiers)
    {
        xcb_generic_error_t* error = xcb_request_check(
            connection,
            xcb_grab_key_checked(connection, 1, root, modifiers, key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (error) {
            const bool access = error->error_code == XCB_ACCESS;
            free(error);
            return access;
        }
        xcb_ungrab_key(connection, key, root, modifiers);
        xcb_flush(connection);
        return false;
    }

    QList<uint16_t> lockVariants(uint16_t modifiers) const
    {
        return {modifiers, uint16_t(modifiers | XCB_MOD_MASK_LOCK), uint16_t(modifiers | numLockMask),
                uint16_t(modifiers | XCB_MOD_MASK_LOCK | numLockMask)};
    }

    bool heldWithEveryLockVariant(xcb_keycode_t key, uint16_t modifiers)
    {
        for (uint16_t m : lockVariants(modifiers))
            if (!heldElsewhere(key, m))
                return false;
        return true;
    }

    QString program;
    QTemporaryDir home;
    QString display;
    QProcessEnvironment env;
    QProcess xvfb, openbox, app;
    QString log;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    uint16_t superMask = 0, altMask = 0, numLockMask = 0;
};

}  // namespace

TEST_F(HotKeyDesktop, HoldsTheDefaultHotKeysAndSuperSpaceOpensTheAppSwitcher)
{
    ASSERT_NE(numLockMask, 0) << "the keymap has no NumLock modifier";
    // Nobody holds them before the program starts.
    ASSERT_FALSE(heldElsewhere(kSpace, superMask));
    ASSERT_FALSE(heldElsewhere(kLeft, kControl | altMask));
    ASSERT_FALSE(heldElsewhere(kRight, kControl | altMask));
    startProgram();
    ASSERT_TRUE(waitFor([&] { return heldWithEveryLockVariant(kSpace, superMask); })) << output().toStdString();
    EXPECT_TRUE(heldWithEveryLockVariant(kLeftOfOne, superMask));
    EXPECT_TRUE(heldWithEveryLockVariant(kLeft, kControl | altMask)) << output().toStdString();
    EXPECT_TRUE(heldWithEveryLockVariant(kRight, kControl | altMask));
    // Nothing else of the kind: move to next display has no default.
    EXPECT_FALSE(heldElsewhere(kSpace, kControl | altMask));
    EXPECT_FALSE(output().contains(QStringLiteral("error hotkeys")));

    run("xdotool", {"key", "super+space"});
    EXPECT_TRUE(waitFor([&] { return output().contains(QStringLiteral("info switcher: show: begin")); }))
        << output().toStdString();
    EXPECT_TRUE(waitFor([&] { return output().contains(QStringLiteral("info switcher: panel: became key window")); }))
        << output().toStdString();
}

TEST_F(HotKeyDesktop, ACombinationHeldByAnotherClientIsRefusedAndLogged)
{
    // This test's client takes Super+Space first.
    xcb_generic_error_t* error = xcb_request_check(
        connection,
        xcb_grab_key_checked(connection, 1, root, superMask, kSpace, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    ASSERT_EQ(error, nullptr);
    xcb_flush(connection);

    startProgram();
    ASSERT_TRUE(waitFor([&] {
        return output().contains(QStringLiteral(
            "tidewicket error hotkeys: register 'App Switcher' failed: -9878 (keyCode=49 modifiers=256)"));
    })) << output().toStdString();
    waitUntilStarted();
    // The others are registered as usual.
    EXPECT_TRUE(heldWithEveryLockVariant(kLeftOfOne, superMask));
    EXPECT_TRUE(heldWithEveryLockVariant(kLeft, kControl | altMask)) << output().toStdString();
    EXPECT_TRUE(heldWithEveryLockVariant(kRight, kControl | altMask));
    // Each registration run refuses the App Switcher alone.
    for (const QString& line : output().split(u'\n')) {
        if (line.contains(QStringLiteral("error hotkeys"))) {
            EXPECT_TRUE(line.contains(QStringLiteral("register 'App Switcher' failed: -9878"))) << line.toStdString();
        }
    }
}
