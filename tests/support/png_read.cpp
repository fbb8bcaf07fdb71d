/*
 * Reads PNG files in two ways: palette images through libpng's row interface, which keeps the
 * stored indices, and any PNG through its simplified interface as RGBA. In the first way a libpng
 * error jumps back into decode, so the message, header values and pixel buffers belong to
 * readIndexedPng, which builds the IndexedImage from them only after success. The overloads
 * without an `error` argument report failures to the running test.
 */
#include "tests/support/png_read.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <utility>

namespace testing_support {

namespace {

// A fixed array, so the error handler allocates nothing before it jumps; longer messages are cut
// to 199 characters.
struct PngFailure {
  char message[200] = {};
};

// libpng requires that an error handler does not return, so the text is stored first and control
// then goes to the setjmp in decode.
[[noreturn]] void onPngError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// What the libpng part hands back; plain data, so that longjmp skips no
// destructor.
struct Decoded {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colourType = 0;
  int paletteSize = 0;
  png_color palette[256] = {};
};

// The storage lives with the caller: what is sized after the header has
// been read must not be a local of the function that longjmp returns to.
bool decode(std::FILE* file, Decoded& out, std::vector<png_byte>& pixels, std::vector<png_bytep>& rows,
            PngFailure& failure) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, onPngError, onPngWarning);
  if (png == nullptr) {
    std::snprintf(failure.message, sizeof failure.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(failure.message, sizeof failure.message, "out of memory");
    return false;
  }
  // Gives 0 on the direct call and 1 after an error in any libpng call below. `png` and `info` are
  // not changed in between, so their values still hold after the jump, and failure.message is
  // already filled.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  // Read before packing is asked for, so this is the depth in the file and not the 8 bits a pixel
  // takes in memory.
  out.bitDepth = png_get_bit_depth(png, info);
  out.colourType = png_get_color_type(png, info);
  if (out.colourType != PNG_COLOR_TYPE_PALETTE) {
    std::snprintf(failure.message, sizeof failure.message, "not a palette image (colour type %d)", out.colourType);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_colorp palette = nullptr;
  int paletteSize = 0;
  // The palette pointer refers to storage owned by libpng, so the entries are copied out before
  // the read structure is destroyed.
  if (png_get_PLTE(png, info, &palette, &paletteSize) != 0) {
    out.paletteSize = paletteSize;
    for (int i = 0; i < paletteSize && i < 256; ++i) out.palette[i] = palette[i];
  }
  png_set_packing(png);  // one byte a pixel whatever the bit depth
  // Makes the packing take effect before rows are read. A 4-bit row of 640 pixels then fills 640
  // bytes instead of 320, which is what the buffer is sized for.
  png_read_update_info(png, info);
  pixels.assign(static_cast<std::size_t>(out.width) * out.height, 0);
  rows.resize(out.height);
  // `pixels` must not be resized after this, or the row pointers would dangle.
  for (png_uint_32 y = 0; y < out.height; ++y) rows[y] = pixels.data() + static_cast<std::size_t>(y) * out.width;
  png_read_image(png, rows.data());
  // Reads the chunks after the pixels too, so a file cut short there fails as well.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

std::optional<IndexedImage> readIndexedPng(const std::string& path, std::string& error) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    error = "cannot open " + path;
    return std::nullopt;
  }
  Decoded decoded;
  std::vector<png_byte> pixels;
  std::vector<png_bytep> rows;
  PngFailure failure;
  if (!decode(file.get(), decoded, pixels, rows, failure)) {
    error = path + ": " + failure.message;
    return std::nullopt;
  }
  IndexedImage image;
  image.width = static_cast<int>(decoded.width);
  image.height = static_cast<int>(decoded.height);
  image.bitDepth = decoded.bitDepth;
  image.indices.assign(pixels.begin(), pixels.end());
  for (int i = 0; i < decoded.paletteSize; ++i)
    image.palette.push_back(Rgb8{decoded.palette[i].red, decoded.palette[i].green, decoded.palette[i].blue});
  return image;
}

IndexedImage readIndexedPng(const std::string& path) {
  std::string error;
  auto image = readIndexedPng(path, error);
  if (!image) {
    ADD_FAILURE() << error;
    return IndexedImage{};
  }
  return std::move(*image);
}

RgbaImage readRgbaPng(const std::string& path) {
  // The simplified interface needs a zeroed structure with its version set before the first call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  RgbaImage result;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    ADD_FAILURE() << path << ": " << image.message;
    return result;
  }
  // The size macro works from the format, so this comes first: RGBA takes 4 bytes a pixel,
  // 1,228,800 for 640 x 480.
  image.format = PNG_FORMAT_RGBA;
  result.rgba.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, result.rgba.data(), 0, nullptr) == 0) {
    ADD_FAILURE() << path << ": " << image.message;
    // Returns a fresh image, because result.rgba has already been sized and may be partly filled.
    return {};
  }
  result.width = static_cast<int>(image.width);
  result.height = static_cast<int>(image.height);
  return result;
}

}  // namespace testing_support
