// figconv's whole conversion on any bytes: the first line names the format
// (an extension: obj, stl, gltf, dae, csv, ...), the rest is the file. The
// import library runs as figconv runs it, in its limited child process; the
// conversion either refuses the file with a Failure or gives a figure of at
// most 32767 points. Seeds: a small model of every format the tests write.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "figconv/failure.h"
#include "figconv/figconv.h"

namespace {

std::string scratch;

}  // namespace

// Under the sanitizers the child cannot have its address space limited
// (their shadow memory is most of it): an allocation past the limit fails
// instead, as it would there, rather than reach the fuzzer's own limit.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=1024"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The child's limits, small enough for many runs a second.
  ::setenv("FIGCONV_MEMORY_MB", "1024", 1);
  ::setenv("FIGCONV_CPU_SECONDS", "3", 1);
  char pattern[] = "/tmp/figconv-fuzz.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) std::abort();
  scratch = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t lineEnd = bytes.find('\n');
  if (lineEnd == std::string_view::npos || lineEnd == 0 || lineEnd > 8) return 0;
  const std::string extension(bytes.substr(0, lineEnd));
  for (const char c : extension)
    if (!(c >= 'a' && c <= 'z') && !(c >= '0' && c <= '9')) return 0;
  const std::string path = scratch + "/model." + extension;
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data() + lineEnd + 1,
                                                                static_cast<std::streamsize>(size - lineEnd - 1));
  figconv::Settings settings;
  settings.input = path;
  settings.output = scratch + "/model.fig";
  try {
    const figconv::Conversion conversion = figconv::convert(settings);
    // Header, count, then the points: never more than the format holds.
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = conversion.figureText.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    if (lines < 3 || lines - 3 > figconv::largestPointCount) std::abort();
  } catch (const figconv::Failure&) {
  }
  ::unlink(path.c_str());
  return 0;
}
