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
OpenWindowEntry loadModule(std::string& error) {
  static OpenWindowEntry entry = nullptr;
  static std::string failure;
  if (entry == nullptr && failure.empty()) {
    const std::string path = modulePath();
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module != nullptr) entry = reinterpret_cast<OpenWindowEntry>(::dlsym(module, openWindowEntryName));
    if (entry == nullptr) {
      const char* reason = ::dlerror();
      failure = reason != nullptr ? reason : path + ": no window entry";
    }
  }
  if (entry == nullptr) error = "cannot open a window: " + failure;
  return entry;
}

}  // namespace

std::unique_ptr<Window> openWindow(const GraphicsKit& kit, const std::string& title, int width, int height,
                                   const WindowOptions& options, std::string& error) {
  const OpenWindowEntry entry = loadModule(error);
  if (entry == nullptr) return nullptr;
  return std::unique_ptr<Window>(entry(kit, title, width, height, options, error));
}

}  // namespace platform
