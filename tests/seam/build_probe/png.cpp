// Breaks the seam on purpose: the build must refuse it.
#include <png.h>
