// Decodes an animated GIF with giflib for tests that check recordings by
// their frames' pixel indices, colours and timing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/support/png_read.h"

namespace testing_support {

struct GifFrame {
  // The canvas as the frame leaves it (its rectangle drawn over what the
  // frame before left) and the colours the frame's pixels index (its
  // local table, else the global one).
  IndexedImage image;
  int left = 0;  // the rectangle the frame's own pixels cover
  int top = 0;
  int width = 0;
  int height = 0;
  int delayHundredths = -1;  // from the frame's graphics control block; -1 without one
  int disposal = -1;
};

struct DecodedGif {
  int width = 0;  // the canvas
  int height = 0;
  bool loopsForever = false;  // a NETSCAPE2.0 block with repeat count 0
  std::vector<GifFrame> frames;
};

// Reads `path`; nothing, with a one-line `error`, when giflib cannot read
// it, the first frame does not cover the whole canvas, a frame reaches
// beyond it, a frame that leaves the canvas in other colours than the one
// before does not cover it (its pixels would show in two tables), or a
// frame is disposed of otherwise than left in place.
std::optional<DecodedGif> readGif(const std::string& path, std::string& error);

// The same for tests that expect a good file: failures are reported here.
DecodedGif readGif(const std::string& path);

}  // namespace testing_support
