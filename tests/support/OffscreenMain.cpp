/*
 * Hands the whole run to the shared offscreen Qt and GoogleTest setup.
 */
#include "support/OffscreenTestMain.h"

int main(int argc, char** argv)
{
    return RunOffscreenTests(argc, argv);
}
