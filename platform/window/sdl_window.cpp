#include "platform/window/sdl_window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/console_codes.h"
#include "platform/screen/console_font.h"
#include "platform/screen/pc_keyboard.h"
#include "platform/screen/picture_scaling.h"
#include "platform/screen/stereo_layout.h"

namespace platform {

namespace {

// Where an SDL key sits, in the keyboard's own terms (see pc_keyboard.h).
KeyPlace keyPlace(SDL_Scancode key, int& number) {
  number = 0;
  if (key >= SDL_SCANCODE_A && key <= SDL_SCANCODE_Z) {
    number = key - SDL_SCANCODE_A;
    return KeyPlace::letter;
  }
  if (key >= SDL_SCANCODE_1 && key <= SDL_SCANCODE_0) {
    number = (key - SDL_SCANCODE_1 + 1) % 10;
    return KeyPlace::digit;
  }
  if (key >= SDL_SCANCODE_F1 && key <= SDL_SCANCODE_F12) {
    number = key - SDL_SCANCODE_F1 + 1;
    return KeyPlace::function;
  }
  if (key >= SDL_SCANCODE_KP_1 && key <= SDL_SCANCODE_KP_9) {
    number = key - SDL_SCANCODE_KP_1 + 1;
    return KeyPlace::keypad;
  }
  if ((key >= SDL_SCANCODE_LCTRL && key <= SDL_SCANCODE_RGUI) || key == SDL_SCANCODE_MODE ||
      key == SDL_SCANCODE_CAPSLOCK || key == SDL_SCANCODE_NUMLOCKCLEAR || key == SDL_SCANCODE_SCROLLLOCK)
    return KeyPlace::modifier;
  switch (key) {
    case SDL_SCANCODE_KP_0:
      return KeyPlace::keypad;
    case SDL_SCANCODE_KP_PERIOD:
      return KeyPlace::keypadPoint;
    case SDL_SCANCODE_HOME:
      return KeyPlace::home;
    case SDL_SCANCODE_UP:
      return KeyPlace::up;
    case SDL_SCANCODE_PAGEUP:
      return KeyPlace::pageUp;
    case SDL_SCANCODE_LEFT:
      return KeyPlace::left;
    case SDL_SCANCODE_RIGHT:
      return KeyPlace::right;
    case SDL_SCANCODE_END:
      return KeyPlace::end;
    case SDL_SCANCODE_DOWN:
      return KeyPlace::down;
    case SDL_SCANCODE_PAGEDOWN:
      return KeyPlace::pageDown;
    case SDL_SCANCODE_INSERT:
      return KeyPlace::insert;
    case SDL_SCANCODE_DELETE:
      return KeyPlace::deleteKey;
    case SDL_SCANCODE_MINUS:
      return KeyPlace::minus;
    case SDL_SCANCODE_EQUALS:
      return KeyPlace::equals;
    case SDL_SCANCODE_LEFTBRACKET:
      return KeyPlace::leftBracket;
    case SDL_SCANCODE_BACKSLASH:
      return KeyPlace::backslash;
    case SDL_SCANCODE_RIGHTBRACKET:
      return KeyPlace::rightBracket;
    case SDL_SCANCODE_SPACE:
      return KeyPlace::space;
    case SDL_SCANCODE_RETURN:
      return KeyPlace::enter;
    case SDL_SCANCODE_KP_ENTER:
      return KeyPlace::keypadEnter;
    case SDL_SCANCODE_ESCAPE:
      return KeyPlace::escape;
    case SDL_SCANCODE_BACKSPACE:
      return KeyPlace::backspace;
    case SDL_SCANCODE_TAB:
      return KeyPlace::tab;
    case SDL_SCANCODE_PRINTSCREEN:
      return KeyPlace::printScreen;
    default:
      return KeyPlace::other;
  }
}

// An SDL key event as the keyboard's DesktopKey.
DesktopKey desktopKey(const SDL_Keysym& key) {
  DesktopKey press;
  press.place = keyPlace(key.scancode, press.number);
  // SDL's key code is the character for the keys that type ASCII.
  if (key.sym > 0 && key.sym < 128) press.character = static_cast<char>(key.sym);
  press.shift = (key.mod & KMOD_SHIFT) != 0;
  press.ctrl = (key.mod & KMOD_CTRL) != 0;
  press.leftAlt = (key.mod & KMOD_LALT) != 0;
  press.rightAlt = (key.mod & KMOD_RALT) != 0;
  return press;
}

constexpr int dragStepScreenPixels = 10;  // drag motion per generated key

// The text cursor: the two lowest lines of the cell in the text colour,
// on and off about every quarter second like the BIOS's.
constexpr int cursorLines = 2;
constexpr std::uint8_t cursorValue = 7;
constexpr Uint32 blinkMilliseconds = 267;
// Off X, a timed wait (a blinking cursor, a wiggle) naps this long between
// looks at the events.
constexpr int pollMilliseconds = 5;

#include "platform/window/window_icon_data.inc"

// A notice: one line of the console font over the bottom of the picture,
// light on a dark band, at the picture's whole scale of a 480-line screen.
constexpr std::uint8_t noticeText = 255, noticeBand = 32;
constexpr int noticeScreenLines = 480;
constexpr int noticeMarginCells = 1;  // a character's width of band at each end

// The glyph of each byte: printable ASCII as it is, anything else '?'.
std::span<const std::uint8_t> noticeGlyph(unsigned char byte) {
  const ConsoleFont& font = consoleFont16();
  return font.rows(font.glyphFor(byte >= ' ' && byte < 127 ? byte : '?'));
}

void drawNotice(const std::string& line, const PictureLayout& layout, std::uint32_t text, std::uint32_t band,
                std::uint32_t* pixels, int pitch) {
  const ConsoleFont& font = consoleFont16();
  const int scale = std::max(1, layout.height / noticeScreenLines);
  const int cellWidth = 8 * scale;
  const int bandHeight = (font.height + 4) * scale;
  if (layout.width < cellWidth * (2 * noticeMarginCells + 1) || layout.height < bandHeight) return;
  const int top = layout.top + layout.height - bandHeight;
  for (int y = top; y < top + bandHeight; ++y)
    std::fill_n(pixels + static_cast<std::ptrdiff_t>(y) * pitch + layout.left, layout.width, band);
  const auto fits = static_cast<std::size_t>(layout.width / cellWidth - 2 * noticeMarginCells);
  const std::size_t shown = std::min(line.size(), fits);
  for (std::size_t i = 0; i < shown; ++i) {
    const auto rows = noticeGlyph(static_cast<unsigned char>(line[i]));
    const int left = layout.left + (static_cast<int>(i) + noticeMarginCells) * cellWidth;
    for (int row = 0; row < font.height; ++row)
      for (int column = 0; column < 8; ++column) {
        if ((rows[static_cast<std::size_t>(row)] & (0x80 >> column)) == 0) continue;
        for (int dy = 0; dy < scale; ++dy)
          std::fill_n(
              pixels + static_cast<std::ptrdiff_t>(top + (2 + row) * scale + dy) * pitch + left + column * scale, scale,
              text);
      }
  }
}

// The sooner of two waits in milliseconds, -1 standing for none.
int soonerWait(int a, int b) { return a < 0 ? b : b < 0 ? a : std::min(a, b); }

// The same picture as the installed icon, for desktops that take the icon
// from the window rather than from the launcher.
void setWindowIcon(SDL_Window* window) {
  SDL_Surface* icon =
      SDL_CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char*>(windowIconPixels), windowIconSize, windowIconSize,
                                         32, windowIconSize * 4, SDL_PIXELFORMAT_RGBA32);
  if (icon == nullptr) return;
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

// SDL's video start opens the X input method in the user's locale, and in
// a UTF-8 locale that parses its whole compose table, the largest part of
// opening the window. We take ASCII only, which the C locale gives alike.
bool startVideo() {
  const char* userLocale = std::getenv("LC_ALL");
  const std::optional<std::string> saved =
      userLocale != nullptr ? std::optional<std::string>(userLocale) : std::nullopt;
  ::setenv("LC_ALL", "C", 1);
  const bool started = SDL_Init(SDL_INIT_VIDEO) == 0;
  if (saved)
    ::setenv("LC_ALL", saved->c_str(), 1);
  else
    ::unsetenv("LC_ALL");
  return started;
}

}  // namespace

// A wiggle shows each eye's picture this long: about 6 changes a second.
constexpr Uint32 wiggleMilliseconds = 167;

struct SdlWindow::State {
  const GraphicsKit& kit;
  const WindowOptions options;
  LayoutImage shown;           // what the last present composed
  Eye wiggleEye = Eye::left;   // the picture a wiggle shows now
  Uint32 wiggleChangedAt = 0;  // SDL ticks at the last change
  SDL_Window* window = nullptr;
  PictureLayout layout;   // for the window's and the screen's size now
  std::deque<int> codes;  // keys typed and not yet read
  bool closed = false;
  bool presentDue = false;  // exposed or resized since the last present
  bool dropText = false;    // the key just handled also sends text we must not take
  bool lineMode = false;
  bool pointerKeys = true;  // the mouse gives keys (not at the help screen)
  bool fullScreen = false;
  SDL_Rect restored{};       // the window's place before full screen
  bool cursorShown = false;  // the blinking text cursor's phase
  Uint32 nextBlink = 0;      // when it changes next, in SDL ticks
  int dragRemainderX = 0;    // motion of the drag not yet given as keys, window pixels
  int dragRemainderY = 0;
  std::function<void()> screenshotRequested;
  int xConnection = -1;  // the X server's socket, when the window is on X
  std::string notice;    // the line shown over the picture, until noticeEnds
  Uint32 noticeEnds = 0;
  std::function<void(const std::string&)> fileDropped;
  bool firstOfDrop = true;   // the next dropped file starts a drop
  bool dropArrived = false;  // a drop was handed over since the last interrupted wait
  bool interrupting = false;
  int wakeDescriptor = -1;

  State(const GraphicsKit& shownKit, const WindowOptions& chosen) : kit(shownKit), options(chosen) {}

  ~State() {
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_Quit();
  }

  // Full screen as a borderless window over the whole display, and back to
  // where and how large the window was. SDL's own desktop full screen needs
  // a window manager that honours it; without one SDL presents for a size
  // the window never gets.
  void toggleFullScreen() {
    if (!fullScreen) {
      SDL_Rect bounds;
      const int display = SDL_GetWindowDisplayIndex(window);
      if (SDL_GetDisplayBounds(std::max(display, 0), &bounds) != 0) return;
      SDL_GetWindowPosition(window, &restored.x, &restored.y);
      SDL_GetWindowSize(window, &restored.w, &restored.h);
      SDL_SetWindowBordered(window, SDL_FALSE);
      SDL_SetWindowPosition(window, bounds.x, bounds.y);
      SDL_SetWindowSize(window, bounds.w, bounds.h);
    } else {
      SDL_SetWindowBordered(window, SDL_TRUE);
      SDL_SetWindowSize(window, restored.w, restored.h);
      SDL_SetWindowPosition(window, restored.x, restored.y);
    }
    fullScreen = !fullScreen;
    presentDue = true;
    wholeDue = true;
  }

  // A key as the console read delivers it from the 84-key PC keyboard.
  void keyDown(const SDL_Keysym& key) {
    const KeyResult result = pcKeyCodes(desktopKey(key), lineMode);
    codes.insert(codes.end(), result.codes.begin(), result.codes.begin() + result.count);
    dropText = result.dropText;
    if (result.action == KeyAction::toggleFullScreen) toggleFullScreen();
    if (result.action == KeyAction::screenshot && screenshotRequested) screenshotRequested();
  }

  // Printable characters as the layout types them; only ASCII reaches the
  // console.
  void text(const char* utf8) {
    for (const char* c = utf8; *c != '\0'; ++c) {
      const auto byte = static_cast<unsigned char>(*c);
      if (byte >= ' ' && byte < 127) codes.push_back(byte);
    }
  }

  // One step of drag motion, in window pixels: 10 screen pixels at the
  // window's scale, so a drag across the whole picture gives 64 keys at any
  // window size.
  int dragStep() const { return std::max(1, layout.width * dragStepScreenPixels / std::max(1, shownWidth)); }

  // Motion of a drag as keys, one per whole step; the rest waits for more.
  void dragKeys(int& remainder, int motion, int positiveKey, int negativeKey) {
    remainder += motion;
    const int step = dragStep();
    while (remainder >= step) {
      codes.push_back(positiveKey);
      remainder -= step;
    }
    while (remainder <= -step) {
      codes.push_back(negativeKey);
      remainder += step;
    }
  }

  bool mouseGivesKeys() const { return options.mouse && pointerKeys && !lineMode; }

  void mouse(const SDL_Event& event) {
    if (!mouseGivesKeys()) {
      dragRemainderX = dragRemainderY = 0;
      return;
    }
    switch (event.type) {
      case SDL_MOUSEBUTTONDOWN:
        dragRemainderX = dragRemainderY = 0;
        if (event.button.button == SDL_BUTTON_LEFT && event.button.clicks == 2) codes.push_back('7');
        break;
      case SDL_MOUSEMOTION:
        if ((event.motion.state & SDL_BUTTON_LMASK) != 0) {
          dragKeys(dragRemainderX, event.motion.xrel, '6', '4');
          dragKeys(dragRemainderY, event.motion.yrel, '2', '8');
        } else if ((event.motion.state & SDL_BUTTON_RMASK) != 0) {
          dragKeys(dragRemainderX, event.motion.xrel, '3', '9');
        }
        break;
      case SDL_MOUSEWHEEL: {
        const int notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        for (int i = 0; i < notches; ++i) codes.push_back('*');
        for (int i = 0; i > notches; --i) codes.push_back('/');
        break;
      }
      default:
        break;
    }
  }

  // Of the files of one drop, the first is opened; the rest are ignored.
  void drop(const SDL_Event& event) {
    if (event.type == SDL_DROPBEGIN) {
      firstOfDrop = true;
    } else if (event.type == SDL_DROPCOMPLETE) {
      firstOfDrop = true;
    } else if (event.type == SDL_DROPFILE && event.drop.file != nullptr) {
      const std::string path(event.drop.file);
      SDL_free(event.drop.file);
      if (!firstOfDrop) return;
      firstOfDrop = false;
      dropArrived = true;
      if (fileDropped) fileDropped(path);
    } else if (event.type == SDL_DROPTEXT) {
      SDL_free(event.drop.file);
    }
  }

  // Milliseconds until the notice goes, or -1 when none shows; a notice
  // whose time is up is taken off at once.
  int untilNoticeEnds() {
    if (notice.empty()) return -1;
    const auto left = static_cast<Sint32>(noticeEnds - SDL_GetTicks());
    if (left > 0) return left;
    notice.clear();
    presentDue = true;
    wholeDue = true;
    return 0;
  }

  bool wakeDescriptorReady() const {
    if (wakeDescriptor < 0) return false;
    pollfd watch{wakeDescriptor, POLLIN, 0};
    return ::poll(&watch, 1, 0) > 0;
  }

  void handle(const SDL_Event& event) {
    if (event.type == SDL_DROPBEGIN || event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT ||
        event.type == SDL_DROPCOMPLETE) {
      drop(event);
      return;
    }
    if (event.type == SDL_TEXTINPUT) {
      if (dropText)
        dropText = false;
      else
        text(event.text.text);
      return;
    }
    // SDL sends a key's text right after the key itself.
    dropText = false;
    switch (event.type) {
      case SDL_QUIT:
        closed = true;
        break;
      case SDL_KEYDOWN:
        keyDown(event.key.keysym);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEMOTION:
      case SDL_MOUSEWHEEL:
        mouse(event);
        break;
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          case SDL_WINDOWEVENT_RESIZED:
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_RESTORED:
            presentDue = true;
            wholeDue = true;
            break;
          default:
            break;
        }
        break;
      default:
        break;
    }
  }

  // The blinking cursor of an answer being typed, an underline in the
  // text cell as the BIOS showed it; only ever in the presented picture.
  std::optional<ScreenMark> cursorMark() const {
    if (!lineMode || !cursorShown) return std::nullopt;
    const GraphicsKit::TextCell cell = kit.textCursorCell();
    return ScreenMark{cell.x, cell.y + cell.height - cursorLines, cell.width, cursorLines, cursorValue};
  }

  // Milliseconds until the cursor changes, or -1 when none blinks.
  int blinkWait() {
    if (!lineMode) return -1;
    const Uint32 now = SDL_GetTicks();
    if (static_cast<Sint32>(nextBlink - now) <= 0) {
      cursorShown = !cursorShown;
      nextBlink = now + blinkMilliseconds;
      presentDue = true;
      return 0;
    }
    return static_cast<int>(nextBlink - now);
  }

  // A wiggle's next picture once its time has come; true when it changed.
  bool wiggleOn() {
    if (options.stereo != StereoLayout::wiggle || SDL_GetTicks() - wiggleChangedAt < wiggleMilliseconds) return false;
    wiggleEye = wiggleEye == Eye::left ? Eye::right : Eye::left;
    wiggleChangedAt = SDL_GetTicks();
    return true;
  }

  // How long until a wiggle changes its picture, for a wait; -1 waits for
  // events only.
  int untilWiggle() const {
    if (options.stereo != StereoLayout::wiggle) return -1;
    const Uint32 shownFor = SDL_GetTicks() - wiggleChangedAt;
    return shownFor >= wiggleMilliseconds ? 0 : static_cast<int>(wiggleMilliseconds - shownFor);
  }

  // Everything the window shows is composed here, from the kit's screen:
  // the stereo layout, the scaling for the window's size, the colours, the
  // cursor.
  void present() {
    presentDue = false;
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) return;
    const bool interlaced =
        options.stereo == StereoLayout::rowInterlaced || options.stereo == StereoLayout::columnInterlaced;
    // Interlaced, each eye's picture is scaled whole and the window's own
    // rows or columns alternate between them, so that in full screen they
    // are the display's, as a passive monitor's filters need.
    composeLayout(interlaced ? StereoLayout::left : options.stereo, kit.screen(), kit.shownColours(), options.colours,
                  wiggleEye, shown);
    if (layout.windowWidth != surface->w || layout.windowHeight != surface->h || shownWidth != shown.width ||
        shownHeight != shown.height) {
      shownWidth = shown.width;
      shownHeight = shown.height;
      layout = layoutPicture(options.scale, shown.width, shown.height, shown.picturesAcross, shown.picturesDown,
                             surface->w, surface->h);
      wholeDue = true;
    }
    // The screen stays 4-bit; colours are applied only here.
    std::array<std::uint32_t, 16> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i)
      colours[i] = SDL_MapRGB(surface->format, widenComponent(shown.palette[i].red),
                              widenComponent(shown.palette[i].green), widenComponent(shown.palette[i].blue));
    const std::uint32_t black = SDL_MapRGB(surface->format, 0, 0, 0);
    if (surface->format->BytesPerPixel != 4 || shownWidth == 0) return;
    // The cursor marks the text of the one screen; a layout of two
    // pictures shows the text in each, so only the plain layouts get it.
    const auto mark = shown.screenPlaces ? cursorMark() : std::nullopt;
    if (interlaced) {
      presentInterlaced(surface, colours, black, mark);
      return;
    }
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    // The window keeps what it showed: only the part made of changed
    // screen pixels is composed and sent again.
    std::optional<PictureRegion> only;
    // A notice lies over the picture: while one shows, it is drawn whole.
    if (!notice.empty()) wholeDue = true;
    if (!wholeDue && mark == presentedMark && shown.palette == presentedPalette &&
        shown.pixels.size() == presented.size()) {
      const auto changed = changedScreenPixels();
      if (!changed) {
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        return;
      }
      only = *changed;
    }
    composePicture(layout, shown.pixels, shownWidth, colours, black, mark, static_cast<std::uint32_t*>(surface->pixels),
                   surface->pitch / 4, only);
    if (!notice.empty())
      drawNotice(notice, layout, SDL_MapRGB(surface->format, noticeText, noticeText, noticeText),
                 SDL_MapRGB(surface->format, noticeBand, noticeBand, noticeBand),
                 static_cast<std::uint32_t*>(surface->pixels), surface->pitch / 4);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (only) {
      const SDL_Rect part{layout.left + only->left, layout.top + only->top, only->width, only->height};
      SDL_UpdateWindowSurfaceRects(window, &part, 1);
    } else {
      SDL_UpdateWindowSurface(window);
    }
    presented = shown.pixels;
    presentedPalette = shown.palette;
    presentedMark = mark;
    wholeDue = false;
  }

  // The left picture (in `shown`) and the right one, each scaled to the
  // whole window, woven together by the window's rows or columns: even
  // ones the left's. Drawn whole every time.
  void presentInterlaced(SDL_Surface* surface, const std::array<std::uint32_t, 16>& colours, std::uint32_t black,
                         const std::optional<ScreenMark>& mark) {
    composeLayout(StereoLayout::right, kit.screen(), kit.shownColours(), options.colours, wiggleEye, otherEye);
    const auto size = static_cast<std::size_t>(layout.windowWidth) * static_cast<std::size_t>(layout.windowHeight);
    leftScaled.resize(size);
    rightScaled.resize(size);
    composePicture(layout, shown.pixels, shownWidth, colours, black, mark, leftScaled.data(), layout.windowWidth);
    composePicture(layout, otherEye.pixels, shownWidth, colours, black, mark, rightScaled.data(), layout.windowWidth);
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    const auto width = static_cast<std::size_t>(layout.windowWidth);
    const bool byRows = options.stereo == StereoLayout::rowInterlaced;
    for (std::size_t y = 0; y < static_cast<std::size_t>(layout.windowHeight); ++y) {
      auto* out = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
                                                   y * static_cast<std::size_t>(surface->pitch));
      const std::uint32_t* left = leftScaled.data() + y * width;
      const std::uint32_t* right = rightScaled.data() + y * width;
      if (byRows)
        std::memcpy(out, y % 2 == 0 ? left : right, width * sizeof(std::uint32_t));
      else
        for (std::size_t x = 0; x < width; ++x) out[x] = x % 2 == 0 ? left[x] : right[x];
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(window);
    wholeDue = false;
  }

  // The picture's region made of the screen pixels that differ from the
  // last ones presented; nothing when none does.
  std::optional<PictureRegion> changedScreenPixels() const {
    const auto width = static_cast<std::size_t>(shownWidth);
    int firstRow = -1;
    int lastRow = -1;
    std::size_t firstColumn = width;
    std::size_t lastColumn = 0;
    for (int y = 0; y < shownHeight; ++y) {
      const std::uint8_t* now = shown.pixels.data() + static_cast<std::size_t>(y) * width;
      const std::uint8_t* before = presented.data() + static_cast<std::size_t>(y) * width;
      if (std::memcmp(now, before, width) == 0) continue;
      if (firstRow < 0) firstRow = y;
      lastRow = y;
      std::size_t left = 0;
      while (now[left] == before[left]) ++left;
      std::size_t right = width - 1;
      while (now[right] == before[right]) --right;
      firstColumn = std::min(firstColumn, left);
      lastColumn = std::max(lastColumn, right);
    }
    if (firstRow < 0) return std::nullopt;
    return changedRegion(layout, static_cast<int>(firstColumn), static_cast<int>(lastColumn), firstRow, lastRow);
  }

  int shownWidth = 0;
  int shownHeight = 0;
  bool wholeDue = true;                   // the window must be drawn whole at the next present
  std::vector<std::uint8_t> presented;    // the pixel values it shows now
  LayoutImage otherEye;                   // interlaced: the right picture, beside `shown`'s left
  std::vector<std::uint32_t> leftScaled;  // ... and each scaled to the window
  std::vector<std::uint32_t> rightScaled;
  std::array<Rgb6, 16> presentedPalette{};
  std::optional<ScreenMark> presentedMark;
};

namespace {

// The hints every use of SDL here starts with.
void setHints() {
  // Ctrl-C in the terminal keeps its usual meaning instead of becoming a
  // window close.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // We scale into the window's own pixels: no GL context to create (the
  // slowest part of opening a window) and the same pixels everywhere.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // Only drivers that show something on a screen: without a display SDL
  // would fall back to its offscreen driver and "show" the picture nowhere.
  // Wayland is tried only where a compositor is announced, so that its
  // library does not complain on standard error. SDL_VIDEODRIVER overrides.
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER,
                          std::getenv("WAYLAND_DISPLAY") != nullptr ? "x11,wayland,KMSDRM" : "x11,KMSDRM",
                          SDL_HINT_DEFAULT);
}

}  // namespace

bool SdlWindow::showMessage(const std::string& title, const std::string& text, std::string& error) {
  setHints();
  if (!startVideo()) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    SDL_Quit();
    return false;
  }
  const bool shown = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr) == 0;
  if (!shown) error = std::string("cannot open a window: ") + SDL_GetError();
  SDL_Quit();
  return shown;
}

std::unique_ptr<SdlWindow> SdlWindow::open(const GraphicsKit& kit, const std::string& title, int width,
                                           const WindowOptions& options, std::string& error) {
  setHints();
  if (!startVideo()) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    SDL_Quit();
    return nullptr;
  }
  auto state = std::make_unique<State>(kit, options);
  // Both modes fill a 4:3 picture as the monitors of the time did; a
  // layout places one or two such pictures across or down.
  const int pictureWidth = width * picturesAcross(options.stereo);
  const int pictureHeight = width * 3 / 4 * picturesDown(options.stereo);

  SDL_Rect desktop{0, 0, pictureWidth, pictureHeight};
  if (SDL_GetDisplayUsableBounds(0, &desktop) != 0) {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) desktop = {0, 0, mode.w, mode.h};
  }
  int windowWidth = pictureWidth;
  int windowHeight = pictureHeight;
  const int scale = std::min(desktop.w / pictureWidth, desktop.h / pictureHeight);
  if (scale >= 1) {
    windowWidth *= scale;
    windowHeight *= scale;
  } else if (desktop.w > 0 && desktop.h > 0) {
    // A desktop smaller than the picture: the largest 4:3 window that fits.
    windowWidth = std::min(desktop.w, desktop.h * 4 / 3);
    windowHeight = windowWidth * 3 / 4;
  }

  state->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, windowWidth,
                                   windowHeight, SDL_WINDOW_RESIZABLE);
  if (state->window != nullptr) setWindowIcon(state->window);
  if (state->window == nullptr || SDL_GetWindowSurface(state->window) == nullptr) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    return nullptr;
  }
  SDL_SysWMinfo system;
  SDL_VERSION(&system.version);
  if (SDL_GetWindowWMInfo(state->window, &system) == SDL_TRUE && system.subsystem == SDL_SYSWM_X11)
    state->xConnection = ConnectionNumber(system.info.x11.display);
  state->wiggleChangedAt = SDL_GetTicks();
  SDL_StartTextInput();
  return std::unique_ptr<SdlWindow>(new SdlWindow(std::move(state)));
}

SdlWindow::SdlWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}

SdlWindow::~SdlWindow() = default;

void SdlWindow::present() { state_->present(); }

int SdlWindow::waitKeyCode() {
  State& s = *state_;
  for (;;) {
    if (!s.codes.empty()) {
      const int code = s.codes.front();
      s.codes.pop_front();
      return code;
    }
    if (s.closed) return windowClosed;
    if (s.interrupting && (s.dropArrived || s.wakeDescriptorReady())) {
      s.dropArrived = false;
      return figureRequested;
    }
    const int blinkWait = s.blinkWait();
    const int noticeWait = s.untilNoticeEnds();
    if (s.wiggleOn() || s.presentDue) s.present();
    const int wiggleWait = s.untilWiggle();
    // The soonest of them, -1 (none) only when none runs.
    const int blink = soonerWait(soonerWait(blinkWait, wiggleWait), noticeWait);
    const int wake = s.interrupting ? s.wakeDescriptor : -1;
    SDL_Event event;
    if (SDL_PollEvent(&event) != 0) {
      s.handle(event);
      continue;
    }
    // SDL_PollEvent stops at a marker of its own without reading further,
    // and what our handling made Xlib read from the connection meanwhile
    // waits in Xlib's queue, where the socket no longer shows it.
    SDL_PumpEvents();
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE) continue;
    // On X we wait on the connection ourselves: SDL's own wait wakes
    // itself through a second connection, and the wake-up for the last key
    // can reach the server after the window is destroyed at exit, which X
    // reports as a fatal error.
    if (s.xConnection >= 0) {
      std::array<pollfd, 2> watch{pollfd{s.xConnection, POLLIN, 0}, pollfd{wake, POLLIN, 0}};
      ::poll(watch.data(), wake >= 0 ? 2 : 1, blink);
    } else if (blink >= 0 || wake >= 0) {
      SDL_Delay(static_cast<Uint32>(blink < 0 ? pollMilliseconds : std::clamp(blink, 1, pollMilliseconds)));
    } else if (SDL_WaitEvent(&event) != 0) {
      s.handle(event);
    } else {
      s.closed = true;  // the event queue itself failed: nothing more can come from the user
    }
  }
}

void SdlWindow::pollEvents() {
  State& s = *state_;
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) s.handle(event);
  s.blinkWait();
  s.untilNoticeEnds();
  if (s.wiggleOn() || s.presentDue) s.present();
}

bool SdlWindow::closed() const { return state_->closed; }

void SdlWindow::setLineMode(bool on) {
  State& s = *state_;
  if (s.lineMode == on) return;
  s.lineMode = on;
  // The cursor shows at once when typing starts, and goes with the answer.
  s.cursorShown = false;
  s.nextBlink = SDL_GetTicks();
  if (!on) s.presentDue = true;
}

void SdlWindow::setPointerKeys(bool on) { state_->pointerKeys = on; }

void SdlWindow::setTitle(const std::string& title) { SDL_SetWindowTitle(state_->window, title.c_str()); }

void SdlWindow::onScreenshotKey(std::function<void()> handler) { state_->screenshotRequested = std::move(handler); }

void SdlWindow::showNotice(const std::string& line, int milliseconds) {
  State& s = *state_;
  s.notice = line;
  s.noticeEnds = SDL_GetTicks() + static_cast<Uint32>(std::max(milliseconds, 1));
  s.presentDue = true;
  s.wholeDue = true;
}

void SdlWindow::onFileDropped(std::function<void(const std::string&)> handler) {
  state_->fileDropped = std::move(handler);
}

void SdlWindow::interruptWaits(bool on, int descriptor) {
  State& s = *state_;
  s.interrupting = on;
  s.wakeDescriptor = descriptor;
  if (!on) s.dropArrived = false;
}

}  // namespace platform
