// Stands for a header outside the checked folders that brings libpng in.
#pragma once

#include <png.h>
