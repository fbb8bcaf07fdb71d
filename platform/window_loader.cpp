#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/window/window.h"

namespace platform {

namespace {

// The module's place relative to the running program, the same in the
// build tree and in an installation (set by the build).
#ifndef DUOVIEW_WINDOW_MODULE
#error "the build names the window module's place as DUOVIEW_WINDOW_MODULE"
#endif

std::string modulePath() {
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return DUOVIEW_WINDOW_MODULE;
  std::string path(self, static_cast<std::size_t>(length));
  path.erase(path.rfind('/') + 1);
  return path + DUOVIEW_WINDOW_MODULE;
}

// Loaded on the first window and kept for the life of the process: the
// windows it makes run its code until the end.
void* loadModule(std::string& error) {
  static void* module = nullptr;
  static std::string failure;
  if (module == nullptr && failure.empty()) {
    const std::string path = modulePath();
    module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* reason = ::dlerror();
      failure = reason != nullptr ? reason : path + ": cannot be loaded";
    }
  }
  if (module == nullptr) error = "cannot open a window: " + failure;
  return module;
}

template <typename Entry>
Entry moduleEntry(const char* name, std::string& error) {
  void* module = loadModule(error);
  if (module == nullptr) return nullptr;
  const auto entry = reinterpret_cast<Entry>(::dlsym(module, name));
  if (entry == nullptr) error = std::string("cannot open a window: the window module has no ") + name;
  return entry;
}

}  // namespace

std::unique_ptr<Window> openWindow(const GraphicsKit& kit, const std::string& title, int width, int height,
                                   const WindowOptions& options, std::string& error) {
  const auto entry = moduleEntry<OpenWindowEntry>(openWindowEntryName, error);
  if (entry == nullptr) return nullptr;
  return std::unique_ptr<Window>(entry(kit, title, width, height, options, error));
}

bool showMessageWindow(const std::string& title, const std::string& text, std::string& error) {
  const auto entry = moduleEntry<ShowMessageEntry>(showMessageEntryName, error);
  return entry != nullptr && entry(title, text, error);
}

}  // namespace platform
