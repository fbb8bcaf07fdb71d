// Breaks the seam on purpose, for the seam check's own test.
#pragma once

#include <SDL2/SDL.h>
