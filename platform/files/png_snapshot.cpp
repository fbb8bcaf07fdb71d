#include "platform/files/png_snapshot.h"

#include <fcntl.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/base/atomic_file.h"
#include "platform/base/message_text.h"

namespace platform {

namespace {

// What libpng's error callback leaves for the caller before it jumps back.
struct PngFailure {
  char message[200] = {};
};

[[noreturn]] void onPngError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// libpng's output goes to the unfinished file; a failed write keeps its
// reason in the file, which the caller reports.
void onPngWrite(png_structp png, png_bytep data, png_size_t length) {
  if (!static_cast<AtomicFile*>(png_get_io_ptr(png))->write(data, length)) png_error(png, "write failed");
}

void onPngFlush(png_structp) {}

// One row of `width` pixel values, two pixels a byte, the left one in the
// high nibble.
void packRow(const std::uint8_t* source, int width, png_bytep row) {
  const std::size_t pairs = static_cast<std::size_t>(width) / 2;
  for (std::size_t i = 0; i < pairs; ++i)
    row[i] = static_cast<png_byte>((source[2 * i] & 0x0F) << 4 | (source[2 * i + 1] & 0x0F));
  if (width % 2 != 0) row[pairs] = static_cast<png_byte>((source[2 * pairs] & 0x0F) << 4);
}

// The libpng part, kept free of objects with destructors because an error
// leaves it through longjmp. Returns false with `failure` filled in.
bool encode(AtomicFile* file, int width, int height, const std::uint8_t* pixels, png_bytep row, const png_color* palette,
            PngFailure& failure) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, onPngError, onPngWarning);
  if (png == nullptr) {
    std::snprintf(failure.message, sizeof failure.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(failure.message, sizeof failure.message, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, file, onPngWrite, onPngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 4, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Run-length matching only: the screen is long runs of one value, which it
  // finds at a fraction of the default search's cost for nearly the same size.
  png_set_compression_strategy(png, Z_RLE);
  // Runs only ever look one byte back, so a small window and hash table
  // do as well, in a tenth of the memory (a window much smaller than this
  // costs time again, in the table's sliding).
  png_set_compression_window_bits(png, 12);
  png_set_compression_mem_level(png, 4);
  png_set_PLTE(png, info, palette, 16);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    packRow(pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width), width, row);
    png_write_row(png, row);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// `width` x `height` pixel values, row by row, as a palette PNG, under
// `name` in the directory open as `directoryFd`; `path` is what the error
// calls it.
bool writePixels(int directoryFd, const std::string& name, const std::string& path, AtomicFile::Name whose, int width,
                 int height, const std::uint8_t* pixels, const std::array<Rgb6, 16>& colours, std::string& error) {
  if (width <= 0 || height <= 0) {
    error = "cannot write " + shownValue(path) + ": the screen is empty";
    return false;
  }

  // Rows are packed one at a time as libpng takes them: a picture-sized
  // copy would be fresh pages, and those cost more than the packing.
  std::vector<png_byte> row((static_cast<std::size_t>(width) + 1) / 2);
  std::array<png_color, 16> palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) {
    palette[i] =
        png_color{widenComponent(colours[i].red), widenComponent(colours[i].green), widenComponent(colours[i].blue)};
  }

  // Complete or not at all: a full disk or a kill leaves no half image. A
  // link planted under a name of our own is replaced, never followed.
  std::string reason;
  auto file = AtomicFile::beginAt(directoryFd, name, path, whose, reason);
  if (!file) {
    error = "cannot write " + reason;
    return false;
  }
  PngFailure failure;
  if (!encode(file.get(), width, height, pixels, row.data(), palette.data(), failure)) {
    error = "cannot write " + shownValue(path) + ": " +
            (file->failure() != 0 ? std::strerror(file->failure()) : failure.message);
    file->abandon();
    return false;
  }
  if (!file->commit(reason)) {
    error = "cannot write " + reason;
    return false;
  }
  return true;
}

}  // namespace

bool writeIndexedPng(const std::string& path, const PlanarScreen& screen, const std::array<Rgb6, 16>& colours,
                     std::string& error) {
  return writePixels(AT_FDCWD, path, path, AtomicFile::Name::given, screen.width(), screen.height(),
                     screen.pixels().data(), colours, error);
}

bool writeIndexedPngAt(int directoryFd, const std::string& name, const std::string& path, AtomicFile::Name whose,
                       const PlanarScreen& screen, const std::array<Rgb6, 16>& colours, std::string& error) {
  return writePixels(directoryFd, name, path, whose, screen.width(), screen.height(), screen.pixels().data(), colours,
                     error);
}

bool writeIndexedPngAt(int directoryFd, const std::string& name, const std::string& path, AtomicFile::Name whose,
                       const LayoutImage& image, std::string& error) {
  if (image.width > 0 && image.height > 0 &&
      image.pixels.size() < static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
    error = "cannot write " + shownValue(path) + ": the picture is incomplete";
    return false;
  }
  return writePixels(directoryFd, name, path, whose, image.width, image.height, image.pixels.data(), image.palette,
                     error);
}

bool writeIndexedPng(const std::string& path, const LayoutImage& image, std::string& error) {
  return writeIndexedPngAt(AT_FDCWD, path, path, AtomicFile::Name::given, image, error);
}

}  // namespace platform
