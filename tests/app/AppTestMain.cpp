// One QApplication for every in-process test of the application shell; error
// messages are captured instead of shown in a modal box.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <string>

#include "OffscreenScreen.h"
#include "TetherTestSupport.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The main window enables its tethering manager when shown: keep it on
    // loopback, on a port block of this process's own (the programs these
    // tests start inherit the same settings).
    setenv("TETHER_LOOPBACK_ONLY", "1", 1);
    setenv("TETHER_PORT_BASE", std::to_string(tavlore::test::ReservePortBase()).c_str(), 1);
    tavlore::test::UseFreshConfigFile();
    tavlore::test::UseOffscreenScreen();
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
