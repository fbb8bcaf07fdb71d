// figconv: any 3D model, curve or point table as a figure file.
#include "figconv/figconv.h"

int main(int argc, char** argv) { return figconv::figconvMain(argc, argv); }
