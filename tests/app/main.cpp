#include <QApplication>

#include <gtest/gtest.h>

// The window tests need a QApplication; they run on the offscreen platform
// unless the caller chose another (ctest sets it too, but the test listing
// at build time does not).
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
