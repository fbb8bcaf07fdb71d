// Breaks the seam on purpose, through a header of another folder, for the
// seam check's own test.
#include "other/platform_header_with_png.h"
