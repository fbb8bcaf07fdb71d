// Breaks the seam on purpose: the build must refuse it.
#include <SDL2/SDL.h>
