// loopgen: writes a closed harmonic curve as a figure file.
#include "generator/loopgen.h"

int main(int argc, char** argv) { return generator::loopgenMain(argc, argv); }
