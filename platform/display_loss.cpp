#include "platform/display_loss.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/base/atomic_file.h"
#include "platform/base/message_text.h"

namespace platform {

namespace {

// The X library's handler types, without its headers: the library is the
// one the window module's SDL has loaded.
using IoErrorHandler = int (*)(void* display);
using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler handler);

constexpr int exitEnvironment = 4;

// Made once, before any loss, so the handler only writes it.
std::string lostMessage;

extern "C" int onLostDisplay(void*) {
  removeUnfinishedFiles();
  static_cast<void>(::write(STDERR_FILENO, lostMessage.data(), lostMessage.size()));
  // Returning would let the library exit with 1.
  _exit(exitEnvironment);
}

}  // namespace

void endCleanlyWhenTheDisplayIsLost() {
  void* x11 = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (x11 == nullptr) return;
  const auto setHandler = reinterpret_cast<SetIoErrorHandler>(::dlsym(x11, "XSetIOErrorHandler"));
  if (setHandler != nullptr) {
    const char* display = std::getenv("DISPLAY");
    lostMessage = "duoview: lost the connection to the window system (display " +
                  shownValue(display != nullptr ? display : "") + ")\n";
    setHandler(onLostDisplay);
  }
  // The library stays loaded by the window module; this reference does not keep it.
  ::dlclose(x11);
}

}  // namespace platform
