#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <optional>

#include "XEnv.h"

namespace tw::x11test {

// The real program started on the test's X server with a private home; Super's modifier mask for
// its hotkeys.
class ProgramHomeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GE(processDisplay().number, 0) << "no X server";
        if (programPath().isEmpty())
            GTEST_SKIP() << "the tidewicket program is not built";
        ASSERT_TRUE(home.isValid());
        superMask = probe.modifierMaskOf(0xffeb);  // Super_L
        ASSERT_NE(superMask, 0);
    }

    QString defaultsPath() const { return home.filePath("config/tidewicket/org.tidewicket.Tidewicket.plist"); }
    // The settings file as the program left it; none when there is none.
    std::optional<QByteArray> defaultsFile() const
    {
        QFile f(defaultsPath());
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        return f.readAll();
    }

    QTemporaryDir home;
    Probe probe;
    uint16_t superMask = 0;
};

}  // namespace tw::x11test
