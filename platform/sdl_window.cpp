#include "platform/sdl_window.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>

#include "platform/console_codes.h"

namespace platform {

namespace {

// Set-1 scan codes of the PC keyboard that the console reports after a 0.
constexpr int scanHome = 71, scanUp = 72, scanPageUp = 73, scanLeft = 75, scanKeypadCentre = 76, scanRight = 77,
              scanEnd = 79, scanDown = 80, scanPageDown = 81, scanInsert = 82, scanDelete = 83;

// Set-1 scan codes of the letter keys, by position (SDL_SCANCODE_A .. Z).
constexpr std::array<std::uint8_t, 26> letterScanCodes = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // a .. m
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // n .. z
};

// The BIOS gives Alt with the digit row 120 (Alt-1) .. 129 (Alt-0).
constexpr int altDigitBase = 120;

// Function keys: plain, Shift, Ctrl and Alt each have their own codes.
struct FunctionKeyCodes {
  int plain, shift, ctrl, alt;
};
constexpr FunctionKeyCodes f1ToF10{59, 84, 94, 104};  // add 0..9
constexpr FunctionKeyCodes f11{133, 135, 137, 139};
constexpr FunctionKeyCodes f12{134, 136, 138, 140};

// A keypad digit or point by its scan code, whatever NumLock says.
int keypadScanCode(SDL_Scancode key) {
  switch (key) {
    case SDL_SCANCODE_KP_7:
      return scanHome;
    case SDL_SCANCODE_KP_8:
      return scanUp;
    case SDL_SCANCODE_KP_9:
      return scanPageUp;
    case SDL_SCANCODE_KP_4:
      return scanLeft;
    case SDL_SCANCODE_KP_5:
      return scanKeypadCentre;
    case SDL_SCANCODE_KP_6:
      return scanRight;
    case SDL_SCANCODE_KP_1:
      return scanEnd;
    case SDL_SCANCODE_KP_2:
      return scanDown;
    case SDL_SCANCODE_KP_3:
      return scanPageDown;
    case SDL_SCANCODE_KP_0:
      return scanInsert;
    case SDL_SCANCODE_KP_PERIOD:
      return scanDelete;
    default:
      return 0;
  }
}

int cursorBlockScanCode(SDL_Scancode key) {
  switch (key) {
    case SDL_SCANCODE_HOME:
      return scanHome;
    case SDL_SCANCODE_UP:
      return scanUp;
    case SDL_SCANCODE_PAGEUP:
      return scanPageUp;
    case SDL_SCANCODE_LEFT:
      return scanLeft;
    case SDL_SCANCODE_RIGHT:
      return scanRight;
    case SDL_SCANCODE_END:
      return scanEnd;
    case SDL_SCANCODE_DOWN:
      return scanDown;
    case SDL_SCANCODE_PAGEDOWN:
      return scanPageDown;
    case SDL_SCANCODE_INSERT:
      return scanInsert;
    case SDL_SCANCODE_DELETE:
      return scanDelete;
    default:
      return 0;
  }
}

int functionKeyScanCode(SDL_Scancode key, Uint16 mods) {
  const FunctionKeyCodes* codes = nullptr;
  int offset = 0;
  if (key >= SDL_SCANCODE_F1 && key <= SDL_SCANCODE_F10) {
    codes = &f1ToF10;
    offset = key - SDL_SCANCODE_F1;
  } else if (key == SDL_SCANCODE_F11) {
    codes = &f11;
  } else if (key == SDL_SCANCODE_F12) {
    codes = &f12;
  } else {
    return 0;
  }
  if (mods & KMOD_ALT) return codes->alt + offset;
  if (mods & KMOD_CTRL) return codes->ctrl + offset;
  if (mods & KMOD_SHIFT) return codes->shift + offset;
  return codes->plain + offset;
}

#include "platform/window_icon_data.inc"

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

}  // namespace

// A wiggle shows each eye's picture this long: about 6 changes a second.
constexpr Uint32 wiggleMilliseconds = 167;

struct SdlWindow::State {
  const GraphicsKit& kit;
  StereoLayout layout = StereoLayout::anaglyph;
  LayoutImage shown;           // what the last present composed
  Eye wiggleEye = Eye::left;   // the picture a wiggle shows now
  Uint32 wiggleChangedAt = 0;  // SDL ticks at the last change
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int textureWidth = 0;
  int textureHeight = 0;
  int logicalWidth = 0;
  int logicalHeight = 0;
  std::deque<int> codes;  // keys typed and not yet read
  bool closed = false;
  bool presentDue = false;  // exposed or resized since the last present
  bool dropText = false;    // the key just handled also sends text we must not take
  bool lineMode = false;

  explicit State(const GraphicsKit& shownKit) : kit(shownKit) {}

  ~State() {
    if (texture != nullptr) SDL_DestroyTexture(texture);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_Quit();
  }

  // Integer scaling only while the window holds the picture at least once;
  // below that SDL would crop, so the picture scales down instead.
  void updateScaling() {
    int width = 0;
    int height = 0;
    SDL_GetRendererOutputSize(renderer, &width, &height);
    const bool atLeastOnce = width >= logicalWidth && height >= logicalHeight;
    SDL_RenderSetIntegerScale(renderer, atLeastOnce ? SDL_TRUE : SDL_FALSE);
  }

  void extended(int scanCode) {
    codes.push_back(0);
    codes.push_back(scanCode);
  }

  void keyDown(const SDL_Keysym& key) {
    const Uint16 mods = key.mod;
    const bool ctrl = (mods & KMOD_CTRL) != 0 && (mods & KMOD_RALT) == 0;  // not AltGr
    const bool alt = (mods & KMOD_LALT) != 0 && !ctrl;
    if (const int scan = keypadScanCode(key.scancode); scan != 0 && !lineMode) {
      extended(scan);
      dropText = true;
      return;
    }
    if (const int scan = cursorBlockScanCode(key.scancode); scan != 0) {
      extended(scan);
      return;
    }
    if (const int scan = functionKeyScanCode(key.scancode, mods); scan != 0) {
      extended(scan);
      return;
    }
    switch (key.scancode) {
      case SDL_SCANCODE_RETURN:
      case SDL_SCANCODE_KP_ENTER:
        codes.push_back(enterCode);
        return;
      case SDL_SCANCODE_ESCAPE:
        codes.push_back(escapeCode);
        return;
      case SDL_SCANCODE_BACKSPACE:
        codes.push_back(backspaceCode);
        return;
      case SDL_SCANCODE_TAB:
        codes.push_back('\t');
        return;
      default:
        break;
    }
    if (ctrl && key.sym >= SDLK_a && key.sym <= SDLK_z) {
      codes.push_back(key.sym - SDLK_a + 1);
      dropText = true;
      return;
    }
    // A layout without Latin letters: the letter printed at that position.
    if (ctrl && key.scancode >= SDL_SCANCODE_A && key.scancode <= SDL_SCANCODE_Z) {
      codes.push_back(key.scancode - SDL_SCANCODE_A + 1);
      dropText = true;
      return;
    }
    if (alt && key.scancode >= SDL_SCANCODE_A && key.scancode <= SDL_SCANCODE_Z) {
      extended(letterScanCodes[key.scancode - SDL_SCANCODE_A]);
      dropText = true;
      return;
    }
    if (alt && key.scancode >= SDL_SCANCODE_1 && key.scancode <= SDL_SCANCODE_0) {
      extended(altDigitBase + (key.scancode - SDL_SCANCODE_1));
      dropText = true;
    }
  }

  // Printable characters as the layout types them; only ASCII reaches the
  // console.
  void text(const char* utf8) {
    for (const char* c = utf8; *c != '\0'; ++c) {
      const auto byte = static_cast<unsigned char>(*c);
      if (byte >= ' ' && byte < 127) codes.push_back(byte);
    }
  }

  void handle(const SDL_Event& event) {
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
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          case SDL_WINDOWEVENT_RESIZED:
            updateScaling();
            presentDue = true;
            break;
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_RESTORED:
            presentDue = true;
            break;
          default:
            break;
        }
        break;
      default:
        break;
    }
  }

  // A wiggle's next picture once its time has come; true when it changed.
  bool wiggleOn() {
    if (layout != StereoLayout::wiggle || SDL_GetTicks() - wiggleChangedAt < wiggleMilliseconds) return false;
    wiggleEye = wiggleEye == Eye::left ? Eye::right : Eye::left;
    wiggleChangedAt = SDL_GetTicks();
    return true;
  }

  // How long until a wiggle changes its picture, for a wait; -1 waits for
  // events only.
  int untilWiggle() const {
    if (layout != StereoLayout::wiggle) return -1;
    const Uint32 shownFor = SDL_GetTicks() - wiggleChangedAt;
    return shownFor >= wiggleMilliseconds ? 0 : static_cast<int>(wiggleMilliseconds - shownFor);
  }

  void present() {
    presentDue = false;
    composeLayout(layout, kit.screen(), kit.shownColours(), wiggleEye, shown);
    if (shown.width != textureWidth || shown.height != textureHeight) {
      if (texture != nullptr) SDL_DestroyTexture(texture);
      texture =
          SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, shown.width, shown.height);
      textureWidth = texture != nullptr ? shown.width : 0;
      textureHeight = texture != nullptr ? shown.height : 0;
    }
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    void* target = nullptr;
    int pitch = 0;
    if (texture != nullptr && SDL_LockTexture(texture, nullptr, &target, &pitch) == 0) {
      // The screen stays 4-bit; colours are applied only here.
      std::array<Uint32, 16> argb{};
      const auto& colours = shown.palette;
      const auto to8 = [](std::uint8_t c6) { return static_cast<Uint32>(widenComponent(c6)); };
      for (std::size_t i = 0; i < argb.size(); ++i)
        argb[i] = 0xFF000000u | to8(colours[i].red) << 16 | to8(colours[i].green) << 8 | to8(colours[i].blue);
      const auto& pixels = shown.pixels;
      const auto width = static_cast<std::size_t>(textureWidth);
      for (int y = 0; y < textureHeight; ++y) {
        auto* row = reinterpret_cast<Uint32*>(static_cast<std::uint8_t*>(target) + y * pitch);
        const std::uint8_t* source = pixels.data() + static_cast<std::size_t>(y) * width;
        for (std::size_t x = 0; x < width; ++x) row[x] = argb[source[x] & 0x0F];
      }
      SDL_UnlockTexture(texture);
      // The destination is the whole logical area: the 350-line mode is
      // stretched to 4:3 as an EGA monitor showed it.
      SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    }
    SDL_RenderPresent(renderer);
  }
};

std::unique_ptr<SdlWindow> SdlWindow::open(const GraphicsKit& kit, const std::string& title, int width, int height,
                                           StereoLayout layout, std::string& error) {
  // Ctrl-C in the terminal keeps its usual meaning instead of becoming a
  // window close.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // Only drivers that show something on a screen: without a display SDL
  // would fall back to its offscreen driver and "show" the picture nowhere.
  // Wayland is tried only where a compositor is announced, so that its
  // library does not complain on standard error. SDL_VIDEODRIVER overrides.
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER,
                          std::getenv("WAYLAND_DISPLAY") != nullptr ? "x11,wayland,KMSDRM" : "x11,KMSDRM",
                          SDL_HINT_DEFAULT);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    SDL_Quit();
    return nullptr;
  }
  auto state = std::make_unique<State>(kit);
  state->layout = layout;
  // Both modes fill a 4:3 picture as the monitors of the time did; a
  // layout places one or two such pictures across or down.
  state->logicalWidth = width * picturesAcross(layout);
  state->logicalHeight = width * 3 / 4 * picturesDown(layout);

  SDL_Rect desktop{0, 0, state->logicalWidth, state->logicalHeight};
  if (SDL_GetDisplayUsableBounds(0, &desktop) != 0) {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) desktop = {0, 0, mode.w, mode.h};
  }
  int windowWidth = state->logicalWidth;
  int windowHeight = state->logicalHeight;
  const int scale = std::min(desktop.w / state->logicalWidth, desktop.h / state->logicalHeight);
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
  if (state->window != nullptr) state->renderer = SDL_CreateRenderer(state->window, -1, 0);
  if (state->renderer == nullptr) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    return nullptr;
  }
  const int textureWidth = width * picturesAcross(layout);
  const int textureHeight = height * picturesDown(layout);
  state->texture = SDL_CreateTexture(state->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                     textureWidth, textureHeight);
  if (state->texture == nullptr) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    return nullptr;
  }
  state->textureWidth = textureWidth;
  state->textureHeight = textureHeight;
  state->wiggleChangedAt = SDL_GetTicks();
  SDL_RenderSetLogicalSize(state->renderer, state->logicalWidth, state->logicalHeight);
  state->updateScaling();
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
    if (s.wiggleOn() || s.presentDue) s.present();
    SDL_Event event;
    const int wiggleWait = s.untilWiggle();
    if (wiggleWait >= 0) {
      if (SDL_WaitEventTimeout(&event, wiggleWait) != 0) s.handle(event);
      continue;
    }
    if (SDL_WaitEvent(&event) == 0) {
      // The event queue itself failed: nothing more can come from the user.
      s.closed = true;
      continue;
    }
    s.handle(event);
  }
}

void SdlWindow::pollEvents() {
  State& s = *state_;
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) s.handle(event);
  if (s.wiggleOn() || s.presentDue) s.present();
}

bool SdlWindow::closed() const { return state_->closed; }

void SdlWindow::setLineMode(bool on) { state_->lineMode = on; }

}  // namespace platform
