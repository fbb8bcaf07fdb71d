// The window of the browser build: the page's canvas shows the screen, the
// page's key events (page.js) give the PC key codes the desktop window gives
// (pc_keyboard.h) and its mouse handlers the same view keys. The command loop blocks as on the desktop:
// each wait hands control back to the browser (ASYNCIFY) until a key is
// queued or a timed change (the text cursor, a wiggle) is due.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/console_codes.h"
#include "platform/display_loss.h"
#include "platform/screen/pc_keyboard.h"
#include "platform/screen/picture_scaling.h"
#include "platform/screen/stereo_layout.h"
#include "platform/web/dom_keys.h"
#include "platform/window/window.h"

// The page's side (page.js); Module.page is the page object of this session.
// clang-format off
EM_JS(void, duoview_page_show, (const std::uint32_t* pixels, int width, int height), {
  Module["page"].show(HEAPU8.subarray(pixels, pixels + width * height * 4), width, height);
});
EM_JS(void, duoview_page_presenting, (), { Module["page"].presenting(); });
EM_JS(int, duoview_page_canvas_width, (), { return Module["page"].canvasSize()[0]; });
EM_JS(int, duoview_page_canvas_height, (), { return Module["page"].canvasSize()[1]; });
EM_JS(void, duoview_page_drag_step, (int canvasPixels), { Module["page"].setDragStep(canvasPixels); });
EM_JS(void, duoview_page_open, (int across, int down), { Module["page"].opened(across, down); });
// The next input the page holds: -1 none; 0 a code (in flags[0]); 1 a key,
// its DOM code and key as text and its modifiers as bits of flags[0].
EM_JS(int, duoview_page_take, (char* code, int codeSize, char* key, int keySize, int* flags), {
  const item = Module["page"].take();
  if (!item) return -1;
  if (typeof item === "number") {
    HEAP32[flags >> 2] = item;
    return 0;
  }
  stringToUTF8(item.code, code, codeSize);
  stringToUTF8(item.key, key, keySize);
  HEAP32[flags >> 2] = (item.shift ? 1 : 0) | (item.ctrl ? 2 : 0) | (item.alt ? 4 : 0) | (item.altGraph ? 8 : 0);
  return 1;
});
EM_JS(void, duoview_page_full_screen, (), { Module["page"].fullScreen(); });
EM_JS(int, duoview_page_closed, (), { return Module["page"].isClosed() ? 1 : 0; });
EM_JS(int, duoview_page_resized, (), { return Module["page"].takeResized() ? 1 : 0; });
EM_JS(void, duoview_page_modes, (int lineMode, int pointerKeys), {
  Module["page"].setModes(lineMode != 0, pointerKeys != 0);
});
EM_JS(void, duoview_page_title, (const char* title), { Module["page"].setTitle(UTF8ToString(title)); });
EM_ASYNC_JS(void, duoview_page_wait, (int milliseconds), { await Module["page"].waitInput(milliseconds); });
// clang-format on

namespace platform {

namespace {

// As in the desktop window: the text cursor's underline and blink, and a
// wiggle's change of picture.
constexpr int cursorLines = 2;
constexpr std::uint8_t cursorValue = 7;
constexpr double blinkMilliseconds = 267;
constexpr double wiggleMilliseconds = 167;

class WebWindow final : public Window {
 public:
  WebWindow(const GraphicsKit& kit, const WindowOptions& options) : kit_(kit), options_(options) {
    duoview_page_open(picturesAcross(options.stereo), picturesDown(options.stereo));
    wiggleChangedAt_ = emscripten_get_now();
    duoview_page_modes(0, 1);
  }

  void present() override {
    duoview_page_presenting();
    presentDue_ = false;
    const bool interlaced =
        options_.stereo == StereoLayout::rowInterlaced || options_.stereo == StereoLayout::columnInterlaced;
    // Interlaced, each eye's picture is scaled whole and the canvas's rows
    // or columns alternate between them, as in the desktop window.
    composeLayout(interlaced ? StereoLayout::left : options_.stereo, kit_.screen(), kit_.shownColours(),
                  options_.colours, wiggleEye_, shown_);
    const int canvasWidth = std::max(1, duoview_page_canvas_width());
    const int canvasHeight = std::max(1, duoview_page_canvas_height());
    if (canvasWidth != layout_.windowWidth || canvasHeight != layout_.windowHeight || shown_.width != shownWidth_ ||
        shown_.height != shownHeight_) {
      shownWidth_ = shown_.width;
      shownHeight_ = shown_.height;
      layout_ = layoutPicture(options_.scale, shown_.width, shown_.height, shown_.picturesAcross, shown_.picturesDown,
                              canvasWidth, canvasHeight);
      canvas_.assign(static_cast<std::size_t>(canvasWidth) * static_cast<std::size_t>(canvasHeight), 0);
      // A drag gives a key for each 10 screen pixels, at any scale.
      if (shownWidth_ > 0) duoview_page_drag_step(std::max(1, layout_.width * 10 / shownWidth_));
    }
    if (shownWidth_ == 0) return;
    // Canvas pixels are R, G, B, A bytes in memory order.
    std::array<std::uint32_t, 16> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i)
      colours[i] = 0xFF000000U | static_cast<std::uint32_t>(widenComponent(shown_.palette[i].blue)) << 16 |
                   static_cast<std::uint32_t>(widenComponent(shown_.palette[i].green)) << 8 |
                   widenComponent(shown_.palette[i].red);
    // The cursor marks the text of the one screen, where the layout keeps
    // every pixel in its place.
    const auto mark = shown_.screenPlaces ? cursorMark() : std::nullopt;
    composePicture(layout_, shown_.pixels, shownWidth_, colours, 0xFF000000U, mark, canvas_.data(),
                   layout_.windowWidth);
    if (interlaced) {
      composeLayout(StereoLayout::right, kit_.screen(), kit_.shownColours(), options_.colours, wiggleEye_, otherEye_);
      otherCanvas_.resize(canvas_.size());
      composePicture(layout_, otherEye_.pixels, shownWidth_, colours, 0xFF000000U, mark, otherCanvas_.data(),
                     layout_.windowWidth);
      const auto width = static_cast<std::size_t>(layout_.windowWidth);
      const bool byRows = options_.stereo == StereoLayout::rowInterlaced;
      for (std::size_t y = 0; y < static_cast<std::size_t>(layout_.windowHeight); ++y)
        for (std::size_t x = 0; x < width; ++x)
          if ((byRows ? y : x) % 2 == 1) canvas_[y * width + x] = otherCanvas_[y * width + x];
    }
    duoview_page_show(canvas_.data(), layout_.windowWidth, layout_.windowHeight);
  }

  int waitKeyCode() override {
    for (;;) {
      if (const int code = takeCode(); code >= 0) return code;
      if (closed()) return windowClosed;
      const double wait = timedChanges();
      if (presentDue_) present();
      duoview_page_wait(wait < 0 ? -1 : static_cast<int>(std::max(1.0, wait)));
    }
  }

  void pollEvents() override {
    timedChanges();
    if (presentDue_) present();
  }

  bool closed() const override { return duoview_page_closed() != 0; }

  void setLineMode(bool on) override {
    if (lineMode_ == on) return;
    lineMode_ = on;
    cursorShown_ = false;
    nextBlink_ = emscripten_get_now();
    if (!on) presentDue_ = true;
    duoview_page_modes(lineMode_ ? 1 : 0, pointerKeys_ ? 1 : 0);
  }

  void setPointerKeys(bool on) override {
    pointerKeys_ = on;
    duoview_page_modes(lineMode_ ? 1 : 0, pointerKeys_ ? 1 : 0);
  }

  void setTitle(const std::string& title) override { duoview_page_title(title.c_str()); }

  // A browser saves a picture of the page itself; there is no file system
  // of the user's to write one into.
  void onScreenshotKey(std::function<void()>) override {}

  // The page has no files dropped on it to open and no file of its own to
  // watch, so no notice is ever due and no wait is interrupted.
  void showNotice(const std::string&, int) override {}
  void onFileDropped(std::function<void(const std::string&)>) override {}
  void interruptWaits(bool, int) override {}

 private:
  // The next code of the keys and mouse moves the page holds, or -1.
  int takeCode() {
    while (codes_.empty()) {
      char code[32] = {};
      char key[32] = {};
      int flags = 0;
      const int kind = duoview_page_take(code, sizeof code, key, sizeof key, &flags);
      if (kind < 0) return -1;
      if (kind == 0) {
        codes_.push_back(flags);
        continue;
      }
      const DomKey event{code, key, (flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0};
      const KeyResult result = pcKeyCodes(desktopKeyFromDom(event), lineMode_);
      for (int i = 0; i < result.count; ++i) codes_.push_back(result.codes[static_cast<std::size_t>(i)]);
      if (const auto typed = typedCharacter(event, result)) codes_.push_back(static_cast<unsigned char>(*typed));
      if (result.action == KeyAction::toggleFullScreen) duoview_page_full_screen();
    }
    const int code = codes_.front();
    codes_.pop_front();
    return code;
  }

  std::optional<ScreenMark> cursorMark() const {
    if (!lineMode_ || !cursorShown_) return std::nullopt;
    const GraphicsKit::TextCell cell = kit_.textCursorCell();
    return ScreenMark{cell.x, cell.y + cell.height - cursorLines, cell.width, cursorLines, cursorValue};
  }

  // Blinks the cursor and changes a wiggle's picture when their time has
  // come, and marks a resized canvas for presenting; returns the
  // milliseconds until the next such change, or -1 when none is due.
  double timedChanges() {
    const double now = emscripten_get_now();
    double wait = -1;
    if (duoview_page_resized() != 0) presentDue_ = true;
    if (lineMode_) {
      if (now >= nextBlink_) {
        cursorShown_ = !cursorShown_;
        nextBlink_ = now + blinkMilliseconds;
        presentDue_ = true;
      }
      wait = nextBlink_ - now;
    }
    if (options_.stereo == StereoLayout::wiggle) {
      if (now - wiggleChangedAt_ >= wiggleMilliseconds) {
        wiggleEye_ = wiggleEye_ == Eye::left ? Eye::right : Eye::left;
        wiggleChangedAt_ = now;
        presentDue_ = true;
      }
      const double untilWiggle = wiggleChangedAt_ + wiggleMilliseconds - now;
      wait = wait < 0 ? untilWiggle : std::min(wait, untilWiggle);
    }
    return wait;
  }

  const GraphicsKit& kit_;
  const WindowOptions options_;
  LayoutImage shown_;
  LayoutImage otherEye_;                    // the right eye's picture, interlaced
  std::vector<std::uint32_t> otherCanvas_;  // ... scaled to the canvas
  PictureLayout layout_;
  std::vector<std::uint32_t> canvas_;
  std::deque<int> codes_;  // of a key taken and not yet read
  int shownWidth_ = 0;
  int shownHeight_ = 0;
  Eye wiggleEye_ = Eye::left;
  double wiggleChangedAt_ = 0;
  bool presentDue_ = true;
  bool lineMode_ = false;
  bool pointerKeys_ = true;
  bool cursorShown_ = false;
  double nextBlink_ = 0;
};

}  // namespace

std::unique_ptr<Window> openWindow(const GraphicsKit& kit, const std::string& title, int, int,
                                   const WindowOptions& options, std::string&) {
  auto window = std::make_unique<WebWindow>(kit, options);
  window->setTitle(title);
  return window;
}

// A page has no display connection to lose.
void endCleanlyWhenTheDisplayIsLost() {}

}  // namespace platform
