// The window module's single entry point: the SDL window behind the
// platform's Window interface.
#include "platform/window/sdl_window.h"
#include "platform/window/window.h"

namespace platform {

namespace {

// Hands each Window call on to an SdlWindow it owns, and exports two functions that the loader
// finds with dlsym: one opens such a window, the other shows a message. SdlWindow does not derive
// from Window, so this adapter supplies the virtual methods. After the one lookup, the program's
// calls reach the SDL code through them, with no further symbols needed.
class ModuleWindow final : public Window {
 public:
  // `window` must not be null: the methods below use it unchecked, and duoview_open_window returns
  // before this on a failed open.
  explicit ModuleWindow(std::unique_ptr<SdlWindow> window) : window_(std::move(window)) {}
  void present() override { window_->present(); }
  int waitKeyCode() override { return window_->waitKeyCode(); }
  void pollEvents() override { window_->pollEvents(); }
  bool closed() const override { return window_->closed(); }
  void setLineMode(bool on) override { window_->setLineMode(on); }
  void setPointerKeys(bool on) override { window_->setPointerKeys(on); }
  void setTitle(const std::string& title) override { window_->setTitle(title); }
  void onScreenshotKey(std::function<void()> handler) override { window_->onScreenshotKey(std::move(handler)); }
  void showNotice(const std::string& line, int milliseconds) override { window_->showNotice(line, milliseconds); }
  void onFileDropped(std::function<void(const std::string&)> handler) override {
    window_->onFileDropped(std::move(handler));
  }
  void interruptWaits(bool on, int descriptor) override { window_->interruptWaits(on, descriptor); }

 private:
  std::unique_ptr<SdlWindow> window_;
};

}  // namespace

}  // namespace platform

// extern "C" keeps the name unmangled, so that it matches openWindowEntryName; default visibility
// keeps it exported even where the build hides symbols.
extern "C" __attribute__((visibility("default"))) platform::Window* duoview_open_window(
    const platform::GraphicsKit& kit, const std::string& title, int width, int height,
    const platform::WindowOptions& options, std::string& error) {
  // Checked at build time against the type the loader casts to.
  [[maybe_unused]] constexpr platform::OpenWindowEntry checked = &duoview_open_window;
  (void)height;  // both modes are shown as the same 4:3 picture
  auto window = platform::SdlWindow::open(kit, title, width, options, error);
  if (!window) return nullptr;
  // Ownership passes to the caller as a raw pointer; openWindow puts it straight into a
  // unique_ptr, whose delete reaches ModuleWindow through Window's virtual destructor.
  return new platform::ModuleWindow(std::move(window));
}

// The name must stay equal to showMessageEntryName, or the lookup fails at run time, not at build
// time.
extern "C" __attribute__((visibility("default"))) bool duoview_show_message(const std::string& title,
                                                                            const std::string& text,
                                                                            std::string& error) {
  [[maybe_unused]] constexpr platform::ShowMessageEntry checked = &duoview_show_message;
  return platform::SdlWindow::showMessage(title, text, error);
}
