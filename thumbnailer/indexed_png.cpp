/*
 * Moves pictures between palette PNG files and memory as palette indices, with no conversion to
 * colours on the way. Reading unpacks libpng's rows straight into the picture's index array;
 * writing hands libpng pointers into that same kind of array and passes its output through a
 * callback into an atomic file, committed once encoding has succeeded. libpng reports errors by
 * longjmp, so each direction sets its jump target before reading or writing and frees the libpng
 * structs there.
 */
#include "thumbnailer/indexed_png.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/base/atomic_file.h"
#include "platform/base/message_text.h"

namespace thumbnailer {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// 4 bits a pixel as the screen has, unless an index needs more.
int bitDepth(const IndexedPicture& picture) {
  // Both tests matter: a highest index of 15 with 16 colours gives 4 bits, while an index of 16 or
  // a 17th palette entry gives 8, since 4 bits can address only 16 entries.
  const bool small = std::all_of(picture.indices.begin(), picture.indices.end(), [](std::uint8_t i) { return i < 16; });
  return small && picture.palette.size() <= 16 ? 4 : 8;
}

}  // namespace

std::optional<IndexedPicture> readIndexedPng(const std::string& path, std::string& error) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // Covers both failed allocations, as the destroy call accepts a null png.
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    error = path + ": out of memory";
    return std::nullopt;
  }
  // Declared ahead of setjmp, so that a jump back does not skip their destructors.
  IndexedPicture picture;
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    error = path + ": not a readable PNG";
    return std::nullopt;
  }
  png_init_io(png, file.get());
  png_read_info(png, info);
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) {
    png_destroy_read_struct(&png, &info, nullptr);
    error = path + ": not a palette PNG";
    return std::nullopt;
  }
  png_set_packing(png);  // one byte an index, whatever the bit depth
  // Applies the unpacking to the row size: a 4-bit row of 5 pixels takes 3 bytes in the file but 5
  // here, matching the width-sized rows below.
  png_read_update_info(png, info);
  picture.width = static_cast<int>(png_get_image_width(png, info));
  picture.height = static_cast<int>(png_get_image_height(png, info));
  png_colorp colours = nullptr;
  int count = 0;
  // The colours still belong to libpng, so they are copied before the structs are destroyed.
  png_get_PLTE(png, info, &colours, &count);
  for (int i = 0; i < count; ++i) picture.palette.push_back({colours[i].red, colours[i].green, colours[i].blue});
  // Sized once, before row pointers are taken, because a later resize could move the data.
  // Widening first keeps 50000 x 50000 from overflowing int.
  picture.indices.resize(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height));
  for (int y = 0; y < picture.height; ++y)
    rows.push_back(picture.indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width));
  png_read_image(png, rows.data());
  // Reads on to the end chunk, so a file cut off after its pixels is refused too.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return picture;
}

namespace {

// libpng's output goes to the unfinished file; a failed write keeps its
// reason in the file.
void onPngWrite(png_structp png, png_bytep data, png_size_t length) {
  // png_error does not return; it jumps to the setjmp in encode, which then returns false.
  if (!static_cast<platform::AtomicFile*>(png_get_io_ptr(png))->write(data, length)) png_error(png, "write failed");
}

// Must exist: given a null flush function, libpng would use its own, which treats the io pointer
// as a FILE.
void onPngFlush(png_structp) {}

// The libpng part, free of objects with destructors because an error leaves
// it through longjmp. False when libpng gave up.
bool encode(platform::AtomicFile* file, const IndexedPicture& picture, png_color* colours, int colourCount,
            png_bytepp rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, file, onPngWrite, onPngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height),
               bitDepth(picture), PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colours, colourCount);
  png_write_info(png, info);
  // Rows hold one byte a pixel; at depth 4 this packs indices 3 and 10 into the byte 0x3A. The
  // depth must already be set by then.
  png_set_packing(png);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool writeIndexedPng(const std::string& path, const IndexedPicture& picture, std::string& error) {
  std::vector<png_color> colours;
  for (const PaletteEntry& entry : picture.palette) colours.push_back({entry.red, entry.green, entry.blue});
  std::vector<png_bytep> rows;
  // The cast only satisfies libpng's row type; writing does not change the pixels.
  for (int y = 0; y < picture.height; ++y)
    rows.push_back(const_cast<png_bytep>(picture.indices.data()) +
                   static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width));
  // Complete or not at all, by the rule every program writes a named file
  // with; its temporary file is made new, never through a planted link.
  auto file = platform::AtomicFile::begin(path, error);
  if (!file) return false;
  if (!encode(file.get(), picture, colours.data(), static_cast<int>(colours.size()), rows.data())) {
    error = platform::shownValue(path) + ": " +
            (file->failure() != 0 ? std::strerror(file->failure()) : "cannot be written");
    file->abandon();
    return false;
  }
  // Encoding alone is not success, as the commit can still fail and its result is the one
  // returned.
  return file->commit(error);
}

}  // namespace thumbnailer
