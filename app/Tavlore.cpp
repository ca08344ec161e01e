// Program entry of Tavlore, the remote control for an image viewer. The
// command line takes --help and --version only (app/CommandLine.cpp).
#include "Startup.h"

int main(int argc, char** argv)
{
    return RunTavlore(argc, argv);
}
