// The viewer's command loop fed with a random key stream and random prompt
// answers on a small figure: it never crashes, and every screen it shows
// holds only the background, the two pictures, their overlap and text.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "figure/loader.h"
#include "platform/platform.h"
#include "viewer/shell.h"

namespace {

// Absolute and relative points, a point behind the eyes and one with a
// command that draws nothing.
constexpr std::string_view smallFigure =
    "3000 1.5 9\n"
    "-400 0 -400 M 400 0 -400 L 400 0 400 L -400 0 400 L -400 0 -400 L\n"
    "0 -2999 0 L 100 100 100 l 50 -50 0 m 0 0 -300 X\n";

const figure::Figure& loadedFigure() {
  static figure::Figure loaded;
  static const bool ready = [] {
    figure::TextInput input(smallFigure);
    return figure::loadFigure(loaded, input) == figure::LoadStatus::loaded;
  }();
  if (!ready) std::abort();
  return loaded;
}

// Replaces standard input with `bytes`.
void feedStandardInput(std::string_view bytes) {
  const int fd = memfd_create("answers", 0);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  lseek(fd, 0, SEEK_SET);
  dup2(fd, 0);
  close(fd);
}

// Whether every pixel is background, a picture, their overlap or text.
// Kept out of the coverage instrumentation (and so never inlined into code
// that has it): checked at every frame, its loop over the whole screen
// would otherwise take most of the fuzzer's time and teach it nothing
// about the viewer.
__attribute__((no_sanitize("coverage"), noinline)) bool onlyPictureAndTextValues(const std::uint8_t* pixels,
                                                                                 std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t value = pixels[i];
    if (value != 0 && value != 1 && value != 4 && value != 5 && value != 7) return false;
  }
  return true;
}

}  // namespace

// The prompts and the help text would only flood the fuzzer's terminal.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // First byte: how many of the following bytes are keys (at most 63, so a
  // run stays short); the rest is standard input for the prompts.
  if (size == 0) return 0;
  const std::size_t keyCount = std::min<std::size_t>(data[0] % 64, size - 1);
  const std::string keys(reinterpret_cast<const char*>(data + 1), keyCount);
  feedStandardInput(std::string_view(reinterpret_cast<const char*>(data + 1 + keyCount), size - 1 - keyCount));

  // The keys live in a memory file reached through its /proc name, so no
  // file is left behind in the temporary directory.
  static const int keyFd = memfd_create("keys", 0);
  static const std::string keyFile = "/proc/self/fd/" + std::to_string(keyFd);
  if (keyFd < 0 || ftruncate(keyFd, 0) != 0 ||
      pwrite(keyFd, keys.data(), keys.size(), 0) != static_cast<ssize_t>(keys.size()))
    std::abort();

  platform::Settings settings;
  settings.display = platform::DisplayKind::headless;
  settings.keysFile = keyFile;
  std::string error;
  auto machine = platform::Platform::create(settings, error);
  if (!machine) std::abort();
  machine->setWaitObserver([](const platform::GraphicsKit& kit) {
    if (!onlyPictureAndTextValues(kit.screen().pixels().data(), kit.screen().pixels().size())) std::abort();
  });
  if (viewer::runSession(*machine, loadedFigure()) != viewer::exitNormal) std::abort();
  return 0;
}
