/*
 * Passes the command line on unchanged; launcherMain's result becomes the exit code.
 */
#include "launcher/launcher.h"

int main(int argc, char** argv) { return launcher::launcherMain(argc, argv); }
