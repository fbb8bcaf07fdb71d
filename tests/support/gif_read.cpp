/*
 * Loads a whole GIF with giflib and turns each saved image into a full-canvas picture of palette
 * indices. Frames are built in file order, because a partial frame starts from the indices of the
 * one before and draws its rectangle over them. That holds only while both share equal palettes
 * and the earlier frame stays in place, so other files are refused through `error`. One overload
 * returns nothing on refusal; the other wraps it and turns the message into a test failure.
 */
#include "tests/support/gif_read.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>

namespace testing_support {

namespace {

struct GifCloser {
  void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};

// Wants an 11-byte application block directly followed by a 3-byte continuation: 1, then the
// repeat count, low byte first. Bytes 1,0,0 match; 1,5,0 is a finite count and does not.
bool isLoopForever(const SavedImage& image, int index) {
  const ExtensionBlock* blocks = image.ExtensionBlocks;
  // The length is tested before memcmp reads 11 bytes, and the last test keeps blocks[index + 1]
  // inside the array.
  if (blocks[index].Function != APPLICATION_EXT_FUNC_CODE || blocks[index].ByteCount != 11 ||
      std::memcmp(blocks[index].Bytes, "NETSCAPE2.0", 11) != 0 || index + 1 >= image.ExtensionBlockCount)
    return false;
  const ExtensionBlock& data = blocks[index + 1];
  return data.Function == CONTINUE_EXT_FUNC_CODE && data.ByteCount == 3 && data.Bytes[0] == 1 && data.Bytes[1] == 0 &&
         data.Bytes[2] == 0;
}

}  // namespace

std::optional<DecodedGif> readGif(const std::string& path, std::string& error) {
  int openError = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpenFileName(path.c_str(), &openError));
  if (!gif) {
    error = path + ": " + GifErrorString(openError);
    return std::nullopt;
  }
  if (DGifSlurp(gif.get()) == GIF_ERROR) {
    error = path + ": " + GifErrorString(gif->Error);
    return std::nullopt;
  }
  DecodedGif decoded;
  decoded.width = gif->SWidth;
  decoded.height = gif->SHeight;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& saved = gif->SavedImages[i];
    const GifImageDesc& desc = saved.ImageDesc;
    const std::string which = path + ": frame " + std::to_string(i + 1);
    const bool whole = desc.Left == 0 && desc.Top == 0 && desc.Width == decoded.width && desc.Height == decoded.height;
    // Keeps the row copies below inside the canvas: at width 640, left 600 with width 41 ends at
    // 641 and is refused.
    if (desc.Left < 0 || desc.Top < 0 || desc.Width < 1 || desc.Height < 1 ||
        desc.Left + desc.Width > decoded.width || desc.Top + desc.Height > decoded.height) {
      error = which + " reaches beyond the canvas";
      return std::nullopt;
    }
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    if (map == nullptr) {
      error = which + " has no colour table";
      return std::nullopt;
    }
    GifFrame frame;
    for (int c = 0; c < map->ColorCount; ++c)
      frame.image.palette.push_back({map->Colors[c].Red, map->Colors[c].Green, map->Colors[c].Blue});
    // The first frame has nothing to build on, so it must be whole; testing empty() first also
    // guards back().
    if (!whole && (decoded.frames.empty() || decoded.frames.back().image.palette != frame.image.palette)) {
      error = which + " does not cover the canvas";
      return std::nullopt;
    }
    frame.left = desc.Left;
    frame.top = desc.Top;
    frame.width = desc.Width;
    frame.height = desc.Height;
    frame.image.width = decoded.width;
    frame.image.height = decoded.height;
    frame.image.bitDepth = map->BitsPerPixel;
    if (whole)
      frame.image.indices.assign(saved.RasterBits, saved.RasterBits + static_cast<std::size_t>(desc.Width) *
                                                                          static_cast<std::size_t>(desc.Height));
    else
      frame.image.indices = decoded.frames.back().image.indices;
    // Row y starts at (top + y) * canvas width + left: on a canvas 10 wide, row 1 of a rectangle
    // at left 3, top 2 goes to index 33.
    for (int y = 0; y < desc.Height && !whole; ++y)
      std::memcpy(frame.image.indices.data() +
                      static_cast<std::size_t>(desc.Top + y) * static_cast<std::size_t>(decoded.width) +
                      static_cast<std::size_t>(desc.Left),
                  saved.RasterBits + static_cast<std::size_t>(y) * desc.Width, static_cast<std::size_t>(desc.Width));
    GraphicsControlBlock control{};
    // Without a control block both fields keep their -1, which also passes the disposal test
    // below.
    if (DGifSavedExtensionToGCB(gif.get(), i, &control) == GIF_OK) {
      frame.delayHundredths = control.DelayTime;
      frame.disposal = control.DisposalMode;
    }
    // The last frame may have any disposal, since nothing is drawn after it.
    if (frame.disposal > DISPOSE_DO_NOT && i + 1 < gif->ImageCount) {
      error = which + " is not left in place for the next";
      return std::nullopt;
    }
    for (int b = 0; b < saved.ExtensionBlockCount; ++b)
      if (isLoopForever(saved, b)) decoded.loopsForever = true;
    decoded.frames.push_back(std::move(frame));
  }
  return decoded;
}

DecodedGif readGif(const std::string& path) {
  std::string error;
  auto decoded = readGif(path, error);
  if (!decoded) {
    // This does not end the test: the caller goes on with a zero-sized result that has no frames.
    ADD_FAILURE() << error;
    return {};
  }
  return std::move(*decoded);
}

}  // namespace testing_support
