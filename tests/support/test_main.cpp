#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

// Every test program runs inside a Qt application on the offscreen platform,
// so Qt objects (timers, event loops, widgets) behave as in the program.
int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
