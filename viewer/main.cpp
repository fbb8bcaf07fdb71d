/*
 * Hands the command line to the viewer and returns its exit code.
 */
#include "viewer/shell.h"

int main(int argc, char** argv) { return viewer::runViewer(argc, argv); }
