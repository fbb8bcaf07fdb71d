#include "platform/screen/graphics.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/screen/console_font.h"

namespace platform {

namespace {

// The kit's palette after initgraph: the EGA colour values of the 16
// standard colours; entry 6 is brown (20) rather than dark yellow (6).
constexpr std::array<std::uint8_t, 16> defaultPalette{0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

constexpr int textColumns = 80;
constexpr std::uint8_t textForeground = 7;
constexpr std::uint8_t textBackground = 0;

std::array<Rgb6, 256> defaultDac() {
  std::array<Rgb6, 256> dac{};
  for (std::size_t reg = 0; reg < dac.size(); ++reg) dac[reg] = defaultDacRegister(static_cast<std::uint8_t>(reg));
  return dac;
}

// Floor of a / b for b > 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if (a % b != 0 && a < 0) --q;
  return q;
}

// The first t in [lo, hi] for which `holds` is true, when it is false for a
// prefix of the range and true for the rest; hi + 1 when it never holds.
template <typename Predicate>
std::int64_t firstWhere(std::int64_t lo, std::int64_t hi, Predicate holds) {
  std::int64_t end = hi + 1;
  while (lo < end) {
    const std::int64_t mid = lo + (end - lo) / 2;
    if (holds(mid))
      end = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// Steps from `major` to `last` along the major axis, starting at `minor`
// with `remainder` in [0, 2 dMajor), the numerator of the fraction of a
// minor step covered so far; see traceLine.
template <typename Plot>
void walkLine(int major, int last, int minor, int remainder, int dMajor, int dMinor, Plot& plot) {
  const int step = 2 * dMinor;
  const int wrap = 2 * dMajor;
  for (;;) {
    plot(major, minor);
    if (major == last) break;
    ++major;
    remainder += step;
    if (remainder >= wrap) {
      remainder -= wrap;
      ++minor;
    } else if (remainder < 0) {
      remainder += wrap;
      --minor;
    }
  }
}

// Walks one line along its major axis. The line runs from (major0, minor0)
// by dMajor > 0 steps, |dMinor| <= dMajor; at step t it covers the minor
// coordinate minor0 + floor((2 t dMinor + dMajor) / (2 dMajor)), the nearest
// one to the exact line with halves rounded up. The steps outside the screen
// are skipped by solving for them, not by walking them, so a line that is
// mostly off screen costs only its visible pixels. `plot(major, minor)`.
template <typename Plot>
void traceLine(int major0, int minor0, int dMajor, int dMinor, int majorSize, int minorSize, Plot plot) {
  const std::int64_t twiceMajor = 2 * static_cast<std::int64_t>(dMajor);
  const auto minorAt = [&](std::int64_t t) { return minor0 + floorDiv(2 * t * dMinor + dMajor, twiceMajor); };

  const auto inside = [&](std::int64_t minor) { return minor >= 0 && minor < minorSize; };
  const int major1 = major0 + dMajor;
  if (major0 >= 0 && major1 < majorSize && inside(minor0) && inside(minor0 + dMinor)) {
    // Wholly on the screen, the common case: no solving, no division.
    walkLine(major0, major1, minor0, dMajor, dMajor, dMinor, plot);
    return;
  }

  std::int64_t lo = std::max<std::int64_t>(0, -static_cast<std::int64_t>(major0));
  std::int64_t hi = std::min<std::int64_t>(dMajor, static_cast<std::int64_t>(majorSize) - 1 - major0);
  if (lo > hi) return;
  if (!inside(minorAt(lo)) || !inside(minorAt(hi))) {
    // The minor coordinate is monotonic in t, so the visible steps form
    // one range.
    if (dMinor >= 0) {
      lo = firstWhere(
          lo, hi, [&](std::int64_t t) { return minorAt(t) >= 0; });
      hi = firstWhere(lo, hi, [&](std::int64_t t) { return minorAt(t) >= minorSize; }) - 1;
    } else {
      lo = firstWhere(
          lo, hi, [&](std::int64_t t) { return minorAt(t) < minorSize; });
      hi = firstWhere(lo, hi, [&](std::int64_t t) { return minorAt(t) < 0; }) - 1;
    }
    if (lo > hi) return;
  }

  // Incremental form of minorAt: minor0 + q with remainder r in [0, 2 dMajor).
  const std::int64_t start = 2 * lo * dMinor + dMajor;
  const std::int64_t q = floorDiv(start, twiceMajor);
  walkLine(static_cast<int>(major0 + lo), static_cast<int>(major0 + hi), static_cast<int>(minor0 + q),
           static_cast<int>(start - q * twiceMajor), dMajor, dMinor, plot);
}

}  // namespace

Rgb6 egaColour(std::uint8_t value) {
  const auto component = [value](int twoThirdsBit, int oneThirdBit) {
    return static_cast<std::uint8_t>(((value >> twoThirdsBit) & 1) * 42 + ((value >> oneThirdBit) & 1) * 21);
  };
  return Rgb6{component(2, 5), component(1, 4), component(0, 3)};
}

std::uint8_t widenComponent(std::uint8_t component) {
  const unsigned c = component & 63u;
  return static_cast<std::uint8_t>((c * 255u + 31u) / 63u);
}

Rgb6 defaultDacRegister(std::uint8_t reg) { return reg < 64 ? egaColour(reg) : Rgb6{}; }

// --- PlanarScreen ---

void PlanarScreen::resize(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
}

std::uint8_t PlanarScreen::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
}

void PlanarScreen::fill(std::uint8_t value) {
  std::fill(pixels_.begin(), pixels_.end(), static_cast<std::uint8_t>(value & 0x0F));
}

void PlanarScreen::scrollUp(int rows) {
  rows = std::clamp(rows, 0, height_);
  const auto shifted = static_cast<std::ptrdiff_t>(rows) * width_;
  std::copy(pixels_.begin() + shifted, pixels_.end(), pixels_.begin());
  std::fill(pixels_.end() - shifted, pixels_.end(), std::uint8_t{0});
}

// --- GraphicsKit ---

GraphicsKit::GraphicsKit(Adapter adapter) : adapter_(adapter), palette_(defaultPalette), dac_(defaultDac()) {}

int GraphicsKit::registerbgidriver() {
  // The driver is built in; the kit answers with its driver number.
  return vgaDriver;
}

void GraphicsKit::initgraph(int* driver, int* mode, const char* /*driverPath*/) {
  const int requestedDriver = driver != nullptr ? *driver : -1;
  const int requestedMode = mode != nullptr ? *mode : -1;
  int width = 0;
  int height = 0;
  int xAspect = 0;
  if (requestedDriver == vgaDriver && requestedMode == vgaHiMode && adapter_ == Adapter::vga) {
    width = 640;
    height = 480;
    xAspect = 10000;
  } else if (requestedDriver == egaDriver && requestedMode == egaHiMode && adapter_ != Adapter::none) {
    // The EGA mode's pixels are taller than wide.
    width = 640;
    height = 350;
    xAspect = 7750;
  } else {
    result_ = grNotDetected;
    return;
  }
  if (observer_ != nullptr && !observer_->modeOpened(width, height)) {
    result_ = grNotDetected;
    return;
  }

  // A mode set reloads the DAC; the kit then restores its own defaults.
  screen_.resize(width, height);
  screen_.setMapMask(0x0F);
  graphicsOn_ = true;
  result_ = grOk;
  maxX_ = width - 1;
  maxY_ = height - 1;
  xAspect_ = xAspect;
  yAspect_ = 10000;
  writeMode_ = 0;
  colour_ = 15;
  currentX_ = 0;
  currentY_ = 0;
  sequencerIndex_ = 0;
  palette_ = defaultPalette;
  dac_ = defaultDac();
  textColumn_ = 0;
  textRow_ = 0;
}

int GraphicsKit::graphresult() { return std::exchange(result_, grOk); }

int GraphicsKit::getmaxx() const { return maxX_; }

int GraphicsKit::getmaxy() const { return maxY_; }

void GraphicsKit::getaspectratio(int* xAspect, int* yAspect) const {
  if (xAspect != nullptr) *xAspect = xAspect_;
  if (yAspect != nullptr) *yAspect = yAspect_;
}

void GraphicsKit::setwritemode(int mode) {
  // Only the low bit selects: 0 replace, 1 exclusive or.
  writeMode_ = mode & 1;
}

void GraphicsKit::setpalette(int entry, int colour) {
  if (entry < 0 || entry >= static_cast<int>(palette_.size())) return;
  palette_[static_cast<std::size_t>(entry)] = static_cast<std::uint8_t>(colour & 63);
}

void GraphicsKit::cleardevice() {
  screen_.fill(0);
  currentX_ = 0;
  currentY_ = 0;
  textColumn_ = 0;
  textRow_ = 0;
}

void GraphicsKit::setcolor(int colour) { colour_ = colour; }

// The kit's coordinates are 16-bit integers.
void GraphicsKit::moveto(int x, int y) {
  currentX_ = static_cast<std::int16_t>(x);
  currentY_ = static_cast<std::int16_t>(y);
}

void GraphicsKit::lineto(int x, int y) {
  const int endX = static_cast<std::int16_t>(x);
  const int endY = static_cast<std::int16_t>(y);
  if (graphicsOn_) {
    if (std::abs(endX - currentX_) <= 1 && std::abs(endY - currentY_) <= 1) {
      // At most one step each way: the line is its two ends, whichever
      // end it is walked from. Most of a smooth curve's lines are such.
      const auto colour = static_cast<std::uint8_t>(colour_ & 0x0F);
      const WriteOp op = writeMode_ == 0 ? WriteOp::replace : WriteOp::exclusiveOr;
      screen_.writePixel(currentX_, currentY_, colour, op);
      if (endX != currentX_ || endY != currentY_) screen_.writePixel(endX, endY, colour, op);
    } else {
      drawLine(currentX_, currentY_, endX, endY);
    }
    // The kit's line routine leaves all planes enabled.
    screen_.setMapMask(0x0F);
  }
  currentX_ = endX;
  currentY_ = endY;
}

void GraphicsKit::linesTo(std::span<const KitPoint> ends, bool startWritten) {
  const std::uint8_t mask = screen_.mapMask();
  if (!graphicsOn_ || writeMode_ != 0) {
    for (const KitPoint end : ends) {
      screen_.setMapMask(mask);
      lineto(end.x, end.y);
    }
    return;
  }
  if (ends.empty()) return;
  const auto colour = static_cast<std::uint8_t>(colour_ & 0x0F);
  PlanarScreen& screen = screen_;
  const KitPoint start{static_cast<std::int16_t>(currentX_), static_cast<std::int16_t>(currentY_)};
  if (!startWritten) screen.writePixel(start.x, start.y, colour);
  // Replacing writes commute and repeat harmlessly, so the order of the
  // lines does not matter and a line to its own start writes nothing new.
  const auto drawTo = [&](KitPoint from, KitPoint to) {
    if (std::abs(to.x - from.x) <= 1 && std::abs(to.y - from.y) <= 1)
      screen.writePixel(to.x, to.y, colour);
    else
      drawLine(from.x, from.y, to.x, to.y);
  };
  std::size_t n = 0;
#if defined(__SSE2__)
  // Four lines at a time: which end where it started, which are of one
  // step (saturating differences keep |d| <= 1 exact), which ends are on
  // the screen, and the ends' offsets.
  const int width = screen.width();
  const __m128i size = _mm_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(screen.height()) << 16 |
                                                       static_cast<std::uint32_t>(width)));
  const __m128i rowStep = _mm_set1_epi32(width << 16 | 1);
  const __m128i minusOne = _mm_set1_epi16(-1);
  const __m128i two = _mm_set1_epi16(2);
  const __m128i minusTwo = _mm_set1_epi16(-2);
  KitPoint first[4] = {start, ends[0], ends.size() > 1 ? ends[1] : ends[0], ends.size() > 2 ? ends[2] : ends[0]};
  for (; n + 4 <= ends.size(); n += 4) {
    const __m128i to = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ends.data() + n));
    const __m128i from = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n == 0 ? first : ends.data() + n - 1));
    const __m128i step = _mm_subs_epi16(to, from);
    const __m128i small = _mm_and_si128(_mm_cmpgt_epi16(step, minusTwo), _mm_cmplt_epi16(step, two));
    const __m128i inside = _mm_and_si128(_mm_cmpgt_epi16(to, minusOne), _mm_cmplt_epi16(to, size));
    const auto lanes = [](__m128i pairs) {
      return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(pairs, _mm_set1_epi32(-1))));
    };
    const int same = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(to, from)));
    const int oneStep = lanes(small);
    const int onScreen = lanes(inside);
    alignas(16) std::int32_t offset[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(offset), _mm_madd_epi16(to, rowStep));
    for (int write = oneStep & onScreen & ~same; write != 0; write &= write - 1)
      screen.replacePixelAt(static_cast<std::size_t>(offset[__builtin_ctz(static_cast<unsigned>(write))]), colour);
    for (int longer = ~oneStep & 15; longer != 0; longer &= longer - 1) {
      const auto k = n + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(longer)));
      drawLine(k == 0 ? start.x : ends[k - 1].x, k == 0 ? start.y : ends[k - 1].y, ends[k].x, ends[k].y);
    }
  }
#endif
  for (; n < ends.size(); ++n) drawTo(n == 0 ? start : ends[n - 1], ends[n]);
  currentX_ = ends.back().x;
  currentY_ = ends.back().y;
  screen.setMapMask(0x0F);
}

void GraphicsKit::drawLine(int x0, int y0, int x1, int y1) {
  const std::uint8_t colour = static_cast<std::uint8_t>(colour_ & 0x0F);
  const WriteOp op = writeMode_ == 0 ? WriteOp::replace : WriteOp::exclusiveOr;
  PlanarScreen& screen = screen_;
  // Drawn from the end with the smaller major coordinate, so that a line
  // covers the same pixels in either direction.
  if (std::abs(x1 - x0) >= std::abs(y1 - y0)) {
    if (x1 < x0) {
      std::swap(x0, x1);
      std::swap(y0, y1);
    }
    if (x1 == x0) {
      screen.writePixel(x0, y0, colour, op);
      return;
    }
    traceLine(x0, y0, x1 - x0, y1 - y0, screen.width(), screen.height(),
              [&](int x, int y) { screen.writePixel(x, y, colour, op); });
  } else {
    if (y1 < y0) {
      std::swap(x0, x1);
      std::swap(y0, y1);
    }
    traceLine(y0, x0, y1 - y0, x1 - x0, screen.height(), screen.width(),
              [&](int y, int x) { screen.writePixel(x, y, colour, op); });
  }
}

void GraphicsKit::closegraph() {
  if (!graphicsOn_) return;
  graphicsOn_ = false;
  if (observer_ != nullptr) observer_->modeClosed();
}

void GraphicsKit::setDacRegister(std::uint16_t reg, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  if (adapter_ != Adapter::vga) return;
  // The BIOS passes BL to the DAC's 8-bit index register.
  dac_[reg & 0xFF] = Rgb6{static_cast<std::uint8_t>(red & 63), static_cast<std::uint8_t>(green & 63),
                          static_cast<std::uint8_t>(blue & 63)};
}

std::array<Rgb6, 16> GraphicsKit::shownColours() const {
  std::array<Rgb6, 16> shown{};
  for (std::size_t value = 0; value < shown.size(); ++value)
    shown[value] = adapter_ == Adapter::vga ? dac_[palette_[value]] : egaColour(palette_[value]);
  return shown;
}

// --- Console text ---

namespace {

const ConsoleFont& fontFor(const PlanarScreen& screen) {
  return screen.height() >= 480 ? consoleFont16() : consoleFont14();
}

}  // namespace

void GraphicsKit::drawConsoleText(std::string_view text) {
  if (!graphicsOn_) return;
  // The console writes every plane, whatever a line left selected.
  const std::uint8_t savedMask = screen_.mapMask();
  screen_.setMapMask(0x0F);
  for (const char c : text) {
    const auto character = static_cast<std::uint8_t>(c);
    switch (character) {
      case '\n':
        textColumn_ = 0;
        nextTextRow();
        break;
      case '\r':
        textColumn_ = 0;
        break;
      case '\b':
        // Moves back without erasing; line editing echoes "\b \b".
        textColumn_ = std::max(textColumn_ - 1, 0);
        break;
      case '\a':
        break;
      case '\t':
        do {
          drawGlyph(' ');
        } while (textColumn_ % 8 != 0);
        break;
      default:
        drawGlyph(character);
        break;
    }
  }
  screen_.setMapMask(savedMask);
}

GraphicsKit::TextCell GraphicsKit::textCursorCell() const {
  const int height = fontFor(screen_).height;
  return {textColumn_ * 8, textRow_ * height, 8, height};
}

// Draws one character cell at the cursor and moves the cursor on, to the
// next row after the last column.
void GraphicsKit::drawGlyph(std::uint8_t character) {
  const ConsoleFont& font = fontFor(screen_);
  const auto rows = font.cp437Rows(character);
  const int left = textColumn_ * 8;
  const int top = textRow_ * font.height;
  for (int row = 0; row < font.height; ++row) {
    const std::uint8_t bits = rows[static_cast<std::size_t>(row)];
    for (int column = 0; column < 8; ++column) {
      const bool set = (bits & (0x80 >> column)) != 0;
      screen_.writePixel(left + column, top + row, set ? textForeground : textBackground);
    }
  }
  if (++textColumn_ == textColumns) {
    textColumn_ = 0;
    nextTextRow();
  }
}

// Moves the cursor one text row down, scrolling the screen up one row of
// cells when it was on the bottom row.
void GraphicsKit::nextTextRow() {
  const int cellHeight = fontFor(screen_).height;
  const int rows = screen_.height() / cellHeight;
  if (textRow_ + 1 < rows) {
    ++textRow_;
  } else {
    screen_.scrollUp(cellHeight);
    textRow_ = rows - 1;
  }
}

}  // namespace platform
