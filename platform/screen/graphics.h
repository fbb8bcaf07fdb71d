// The graphics adapter and graphics kit the viewer draws through: a 16-colour
// planar screen with the sequencer's Map Mask, a 16-entry palette over the
// DAC colour registers, and the kit's calls with the results the viewer
// relies on. No SDL and no libpng here: presenting the screen is done
// elsewhere in this library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace platform {

// Which adapter the emulated machine has.
enum class Adapter {
  vga,   // both the 640 x 480 and the 640 x 350 mode open
  ega,   // only the 640 x 350 mode opens; no DAC
  none,  // no graphics mode opens
};

// One DAC colour register: 6-bit components, 0..63.
struct Rgb6 {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb6&, const Rgb6&) = default;
};

// One 6-bit DAC component as an 8-bit one for presenting: round(c * 255 / 63).
std::uint8_t widenComponent(std::uint8_t component);

// Kit driver and mode numbers.
inline constexpr int egaDriver = 3;
inline constexpr int egaHiMode = 1;  // 640 x 350, 16 colours
inline constexpr int vgaDriver = 9;
inline constexpr int vgaHiMode = 2;  // 640 x 480, 16 colours

// Kit result codes.
inline constexpr int grOk = 0;
inline constexpr int grNotDetected = -2;

// Ports of the EGA/VGA sequencer.
inline constexpr unsigned sequencerIndexPort = 0x3C4;
inline constexpr unsigned sequencerDataPort = 0x3C5;
inline constexpr std::uint8_t mapMaskIndex = 0x02;

// The 64 colours of an EGA colour value (6 bits, rgbRGB: bit 0 blue 2/3,
// bit 1 green 2/3, bit 2 red 2/3, bit 3 blue 1/3, bit 4 green 1/3, bit 5 red
// 1/3 of full intensity), in DAC units. Bits above the low six are ignored.
Rgb6 egaColour(std::uint8_t value);

// What a DAC register holds after a mode set: registers 0..63 the 64 EGA
// colours, the others black.
Rgb6 defaultDacRegister(std::uint8_t reg);

// A position in the kit's 16-bit coordinates.
struct KitPoint {
  std::int16_t x = 0;
  std::int16_t y = 0;
};

// How a write combines the colour with the planes it may change.
enum class WriteOp {
  replace,      // write mode 0: the enabled planes take the colour's bits
  exclusiveOr,  // write mode 1: the enabled planes are flipped where the colour has a 1
};

// Four bit planes, kept as one byte per pixel holding the 4-bit value
// (bit k = plane k).
class PlanarScreen {
 public:
  void resize(int width, int height);
  int width() const { return width_; }
  int height() const { return height_; }
  std::uint8_t pixel(int x, int y) const;
  std::span<const std::uint8_t> pixels() const { return pixels_; }

  // Map Mask register: bit k set enables writes into plane k.
  void setMapMask(std::uint8_t mask) { mapMask_ = mask & 0x0F; }
  std::uint8_t mapMask() const { return mapMask_; }

  // The one pixel write: in every plane the Map Mask enables, the pixel
  // takes the colour's bit (or, with exclusiveOr, flips where the colour's
  // bit is 1); the other planes keep theirs. Off-screen coordinates are
  // ignored. Inline, as lines call it for every pixel.
  void writePixel(int x, int y, std::uint8_t colour) { writePixel(x, y, colour, WriteOp::replace); }
  void writePixel(int x, int y, std::uint8_t colour, WriteOp op) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
    if (op == WriteOp::replace) return replacePixelAt(at, colour);
    pixels_[at] = static_cast<std::uint8_t>(pixels_[at] ^ (colour & mapMask_));
  }
  // The replacing write of the pixel at y * width + x, one on the screen.
  void replacePixelAt(std::size_t at, std::uint8_t colour) {
    pixels_[at] = static_cast<std::uint8_t>((pixels_[at] & ~mapMask_) | (colour & mapMask_));
  }

  // Every pixel becomes `value` in all four planes, whatever the Map Mask.
  void fill(std::uint8_t value);

  // Moves the whole picture up by `rows` pixel rows; the rows that come in
  // at the bottom are 0.
  void scrollUp(int rows);

 private:
  int width_ = 0;
  int height_ = 0;
  // Sequencer register 02h, Map Mask: one write-enable bit per plane,
  //   bit 0 plane 0 (blue), bit 1 plane 1 (green), bit 2 plane 2 (red),
  //   bit 3 plane 3 (intensity); bits 4..7 are not implemented and read 0.
  std::uint8_t mapMask_ = 0x0F;
  std::vector<std::uint8_t> pixels_;
};

// Told when a graphics mode is opened or closed, so that a display can
// show the screen. `modeOpened` returning false makes the mode fail.
class ScreenObserver {
 public:
  virtual ~ScreenObserver() = default;
  virtual bool modeOpened(int width, int height) = 0;
  virtual void modeClosed() = 0;
};

class GraphicsKit {
 public:
  explicit GraphicsKit(Adapter adapter);

  void setObserver(ScreenObserver* observer) { observer_ = observer; }

  // --- Graphics kit calls ---
  int registerbgidriver();
  void initgraph(int* driver, int* mode, const char* driverPath);
  int graphresult();  // result of the last initgraph; reading it resets it to grOk
  int getmaxx() const;
  int getmaxy() const;
  void getaspectratio(int* xAspect, int* yAspect) const;
  void setwritemode(int mode);
  int getwritemode() const { return writeMode_; }
  void setpalette(int entry, int colour);
  void cleardevice();
  void setcolor(int colour);
  int getcolor() const { return colour_; }
  void moveto(int x, int y);
  void lineto(int x, int y);
  // lineto to each of `ends` in turn, the Map Mask set back to its value at
  // the call before each: the same pixels, current position and Map Mask.
  // `startWritten` says that writing the current position's pixel would
  // change nothing (it is the end of a line drawn in the same colour and
  // Map Mask, nothing written there since).
  //
  // Why fewer writes give the same planes, in write mode 0: a pixel
  // written again in the same colour and Map Mask keeps what the first
  // write gave it. A line of at most one step each way is its two ends
  // (lineto), and its start is the end of the line before, or for the first
  // line the current position: after the first line only the end needs
  // writing. In exclusive-or mode every write counts, and each line is
  // drawn whole.
  void linesTo(std::span<const KitPoint> ends, bool startWritten);
  int getx() const { return currentX_; }
  int gety() const { return currentY_; }
  void closegraph();

  // --- Hardware ---
  // Port output; the sequencer index/data pair sets the Map Mask.
  void outportb(unsigned port, std::uint8_t value) {
    if (port == sequencerIndexPort)
      sequencerIndex_ = value;
    else if (port == sequencerDataPort && sequencerIndex_ == mapMaskIndex)
      screen_.setMapMask(value);
  }
  // Video BIOS INT 10h, AX = 1010h: set one DAC register (BX = reg,
  // DH = red, CH = green, CL = blue). Keeps the low 6 bits of each; does
  // nothing on an adapter without a DAC.
  void setDacRegister(std::uint16_t reg, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

  // --- Console text over the graphics screen ---
  // Draws text at the text cursor as the BIOS teletype did: each byte a
  // code page 437 character in pixel value 7 on 0 over its whole cell, in
  // all planes whatever the Map Mask; 80 columns, with an 8 x 16 font (480
  // lines) or 8 x 14 (350 lines). "\n" goes to column 0 of the next row,
  // "\r" to column 0, "\b" one column back without erasing, "\t" to the next
  // multiple of 8 columns, "\a" nowhere; a row that reaches column 80 goes
  // on in the next, and text reaching below the bottom row scrolls the
  // screen up one text row. The cursor goes home when the screen is cleared
  // or a mode opens. Does nothing while no graphics mode is open.
  void drawConsoleText(std::string_view text);

  // --- For presenting ---
  bool inGraphicsMode() const { return graphicsOn_; }
  const PlanarScreen& screen() const { return screen_; }
  PlanarScreen& screen() { return screen_; }
  // The colour that each of the 16 pixel values shows now.
  std::array<Rgb6, 16> shownColours() const;

  // Where the next console character goes, in screen pixels: the cell's
  // top left corner and size. For a cursor drawn by the presentation only.
  struct TextCell {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
  };
  TextCell textCursorCell() const;

 private:
  Adapter adapter_;
  ScreenObserver* observer_ = nullptr;
  PlanarScreen screen_;
  bool graphicsOn_ = false;
  int result_ = grOk;
  int maxX_ = 0;
  int maxY_ = 0;
  int xAspect_ = 10000;
  int yAspect_ = 10000;
  int writeMode_ = 0;
  int colour_ = 15;
  int currentX_ = 0;
  int currentY_ = 0;
  unsigned sequencerIndex_ = 0;             // last value written to port 3C4h
  std::array<std::uint8_t, 16> palette_{};  // pixel value -> DAC register
  std::array<Rgb6, 256> dac_{};
  int textColumn_ = 0;
  int textRow_ = 0;

  void drawLine(int x0, int y0, int x1, int y1);
  void drawGlyph(std::uint8_t character);
  void nextTextRow();
};

}  // namespace platform
