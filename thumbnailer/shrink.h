// Shrinking a screen picture for a thumbnail.
#pragma once

#include "thumbnailer/indexed_png.h"

namespace thumbnailer {

// The picture scaled so that its longer side is `size` pixels (never
// enlarged), the shorter side in proportion and rounded to nearest. Each
// pixel is the bitwise OR of the indices of the block of source pixels it
// covers: a pixel index is the screen's plane bits, so a one-pixel line of
// either eye survives and where the eyes' lines meet both bits show, which
// averaging would dim to the background. Source pixel (x, y) goes to
// (x * width / source width, y * height / source height) rounded down, so
// the blocks split the source evenly. The palette is kept.
IndexedPicture shrinkByOr(const IndexedPicture& source, int size);

}  // namespace thumbnailer
