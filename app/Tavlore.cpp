// Program entry of Tavlore, the remote control for an image viewer. The
// command line is not read.
#include "Startup.h"

int main(int argc, char** argv)
{
    return RunTavlore(argc, argv);
}
