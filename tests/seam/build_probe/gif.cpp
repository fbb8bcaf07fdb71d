// Breaks the seam on purpose: the build must refuse it.
#include <gif_lib.h>
