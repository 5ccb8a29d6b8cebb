#include <QApplication>

#include <gtest/gtest.h>

// Qt's offscreen platform keeps its screen objects past the end of main, which
// LeakSanitizer reports as a leak of the whole program (and fails the test
// listing at build time). The window tests therefore run without leak
// detection, as ctest runs every test.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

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
