#include <gtest/gtest.h>

#include <QApplication>

// Unit test programs run offscreen (ctest sets QT_QPA_PLATFORM); the X11 tests start their own
// servers. Every program sees the source and build folders and a fixed locale.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("TW_SOURCE_DIR"))
        qputenv("TW_SOURCE_DIR", TW_TEST_SOURCE_DIR_FALLBACK);
    if (qEnvironmentVariableIsEmpty("TW_BINARY_DIR"))
        qputenv("TW_BINARY_DIR", TW_TEST_BINARY_DIR_FALLBACK);
    if (qEnvironmentVariableIsEmpty("LC_ALL"))
        qputenv("LC_ALL", "C.UTF-8");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
