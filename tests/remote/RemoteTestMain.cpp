// One QApplication for every test of the remote's logic, on the offscreen
// platform, with the main-thread hand-over wired to its event loop.
//
// The window's tethering manager reads the process settings, so they are set
// here once, before anything reads them: loopback only, a port block of this
// process's own, shortened discovery times and the test password.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <string>

#include "OffscreenScreen.h"
#include "QtMainThreadHandOver.h"
#include "TetherTestSupport.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    setenv("TETHER_LOOPBACK_ONLY", "1", 1);
    setenv("TETHER_PORT_BASE", std::to_string(tavlore::test::ReservePortBase()).c_str(), 1);
    setenv("TETHER_TIME_SCALE", "0.1", 1);
    setenv("TETHER_PASSWORD", tavlore::test::kTestPassword.c_str(), 1);
    tavlore::test::UseFreshConfigFile();
    tavlore::test::UseOffscreenScreen();
    QApplication application(argc, argv);
    InstallQtMainThreadHandOver();
    return RUN_ALL_TESTS();
}
