#include "viewer/frame.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "figure/exact_arithmetic.h"
#include "figure/figure.h"
#include "viewer/batch_projection.h"
#include "viewer/trunc16.h"

namespace viewer {

namespace {

constexpr std::uint8_t caseBit = 0x20;  // cleared, it makes "l" "L" and "m" "M"
constexpr std::uint8_t allPlanes = 0x0F;

std::int16_t passColour(int pass) { return pass == 1 ? 4 : 1; }

// The colour number doubles as the Map Mask: bit k enables plane k.
void setMapMask(platform::GraphicsKit& kit, std::uint8_t mask) {
  kit.outportb(platform::sequencerIndexPort, platform::mapMaskIndex);
  kit.outportb(platform::sequencerDataPort, mask);
}

std::int16_t mapCoordinate(std::int16_t scale, float value, std::int16_t centre) {
  using ld = figure::Extended;
  const float mapped = static_cast<float>(
      static_cast<ld>(scale) * static_cast<ld>(value) / static_cast<ld>(screenDivisor) + static_cast<ld>(centre));
  return trunc16(mapped);
}

}  // namespace

ScreenPoint mapToScreen(PicturePoint p, const ScreenGeometry& geometry) {
  return {mapCoordinate(geometry.yAspect, p.x, geometry.centreX),
          mapCoordinate(geometry.xAspect, p.y, geometry.centreY)};
}

void plotScreenPoint(FrameTarget& target, ScreenPoint screen, std::int8_t command, int pass) {
  const auto code = static_cast<std::uint8_t>(static_cast<std::uint8_t>(command) & ~caseBit);
  if (code == 'L') {
    const std::int16_t colour = passColour(pass);
    if (colour != target.currentColour) {
      target.kit.setcolor(colour);
      target.currentColour = colour;
    }
    setMapMask(target.kit, static_cast<std::uint8_t>(colour));
    target.kit.lineto(screen.x, screen.y);
    setMapMask(target.kit, allPlanes);
  } else if (code == 'M') {
    target.kit.moveto(screen.x, screen.y);
  }
}

void plotPicturePoint(FrameTarget& target, PicturePoint p, std::int8_t command, int pass) {
  plotScreenPoint(target, mapToScreen(p, target.geometry), command, pass);
}

void seam::drawReferencePass(FrameTarget& target, const figure::Figure& figure, std::int16_t eyeOffset, int pass) {
  for (const figure::FigurePoint* point = figure.firstPoint; point != nullptr; point = point->next)
    plotPicturePoint(target, projectPoint(*point, eyeOffset, target.view, target.pen), point->command, pass);
}

namespace {

// A pass's points drawn in list order, each run of lines by one call of
// the kit (GraphicsKit::linesTo). With pixels replaced (write mode 0, the
// viewer's own) a line's end, once written, keeps the pass's colour in its
// plane until the pass ends (every write of the pass sets that one plane's
// bit), so a run that follows a line of the pass starts on a written pixel.
class PassPlotter {
 public:
  PassPlotter(FrameTarget& target, int pass)
      : target_(target), colour_(passColour(pass)), endsStayWritten_(target.kit.getwritemode() == 0) {}

  // `count` points with their commands: "L"/"l" lines, "M"/"m" moves, any
  // other command nothing.
  void plot(const ScreenPoint* screen, const std::int8_t* command, std::size_t count) {
    std::size_t run = 0;  // where the current run of lines starts
    for (std::size_t i = 0; i < count; ++i) {
      while (i + 8 <= count && eightLines(command + i)) i += 8;
      if (i == count) break;
      const auto code = static_cast<std::uint8_t>(static_cast<std::uint8_t>(command[i]) & ~caseBit);
      if (code == 'L') continue;
      drawLines(screen + run, i - run);
      run = i + 1;
      if (code == 'M') {
        target_.kit.moveto(screen[i].x, screen[i].y);
        lineEndWritten_ = false;
      }
    }
    drawLines(screen + run, count - run);
  }

 private:
  // Whether the eight commands from `command` on are all lines, "L" or "l".
  static bool eightLines(const std::int8_t* command) {
    std::uint64_t eight;
    std::memcpy(&eight, command, sizeof eight);
    constexpr std::uint64_t bytes = 0x0101010101010101;
    return ((eight & ~(bytes * caseBit)) ^ (bytes * 'L')) == 0;
  }

  void drawLines(const ScreenPoint* ends, std::size_t count) {
    if (count == 0) return;
    if (colour_ != target_.currentColour) {
      target_.kit.setcolor(colour_);
      target_.currentColour = colour_;
    }
    setMapMask(target_.kit, static_cast<std::uint8_t>(colour_));
    target_.kit.linesTo({ends, count}, lineEndWritten_);
    setMapMask(target_.kit, allPlanes);
    lineEndWritten_ = endsStayWritten_;
  }

  FrameTarget& target_;
  std::int16_t colour_;
  bool endsStayWritten_;
  bool lineEndWritten_ = false;  // the current position is the end of a line of this pass, still written
};

// The second pass's pixels and commands from the first absolute point on,
// made during the first pass. Kept from frame to frame, so that a frame
// allocates nothing once it has grown to the figure.
struct SecondPass {
  std::vector<ScreenPoint> screen;
  std::vector<std::int8_t> command;
};
thread_local SecondPass secondPassStore;
// The shared pens of the last frame drawn, for the next.
thread_local PenMemory penMemoryStore;

}  // namespace

void drawFrame(const figure::Figure& figure, const ViewState& view, PenPosition& pen, const ScreenGeometry& geometry,
               std::int16_t& currentColour, platform::GraphicsKit& kit) {
  drawFrame(figure, view, pen, geometry, currentColour, kit, bestLanes());
}

// The passes draw through ScreenProjector (batch_projection.h), which
// computes in double precision and keeps a pixel only where it has proved
// it equal to the reference pass's extended-precision one, recomputing the
// others that way; the frames are the same bit for bit. A batch at a time,
// so that the processor overlaps the arithmetic of consecutive points; the
// drawing keeps the list order.
void drawFrame(const figure::Figure& figure, const ViewState& view, PenPosition& pen, const ScreenGeometry& geometry,
               std::int16_t& currentColour, platform::GraphicsKit& kit, Lanes lanes) {
  FrameTarget target{view, pen, geometry, currentColour, kit};
  kit.cleardevice();
  const std::int16_t left = trunc16(view.eyeHalfSeparation);
  // The float is negated before it is converted.
  const std::int16_t right = trunc16(-view.eyeHalfSeparation);

  // From the first absolute point on both passes see the same pens (fact
  // 10 of batch_projection.h), so the first pass walks them and turns them for both eyes. Pixels do not
  // depend on the order of the passes' lines (each pass writes its own
  // plane), only on what each pass draws from where.
  const figure::FigurePoint* shared = figure.firstPoint;
  while (shared != nullptr && isRelative(shared->command)) shared = shared->next;

  SecondPass& secondPass = secondPassStore;
  ScreenProjector::Batch batch;
  const ScreenProjector bothEyes(view, left, right, geometry, lanes);
  PassPlotter first(target, 1);
  const figure::FigurePoint* point = figure.firstPoint;
  while (point != shared) {
    point = bothEyes.projectBatch(point, pen, batch, shared);
    first.plot(batch.screen.data(), batch.command.data(), batch.count);
  }
  std::size_t stored = 0;
  PenMemory& penMemory = penMemoryStore;
  penMemory.restart(figure.storage.size() / ScreenProjector::batchSize + 1);
  // Room for the figure at once, rather than copied as it grows.
  if (secondPass.screen.size() < figure.storage.size()) {
    secondPass.screen.resize(figure.storage.size());
    secondPass.command.resize(figure.storage.size());
  }
  while (point != nullptr) {
    point = bothEyes.projectBatchForBothEyes(point, pen, batch, &penMemory);
    first.plot(batch.screen.data(), batch.command.data(), batch.count);
    if (secondPass.screen.size() < stored + batch.count) {
      const std::size_t size = std::max(2 * secondPass.screen.size(), stored + 1024);
      secondPass.screen.resize(size);
      secondPass.command.resize(size);
    }
    std::copy_n(batch.secondScreen.begin(), batch.count,
                secondPass.screen.begin() + static_cast<std::ptrdiff_t>(stored));
    std::copy_n(batch.command.begin(), batch.count, secondPass.command.begin() + static_cast<std::ptrdiff_t>(stored));
    stored += batch.count;
  }
  const PenPosition afterFirstPass = pen;

  const ScreenProjector rightEye(view, right, geometry, lanes);
  PassPlotter second(target, 2);
  point = figure.firstPoint;
  while (point != shared) {
    point = rightEye.projectBatch(point, pen, batch, shared);
    second.plot(batch.screen.data(), batch.command.data(), batch.count);
  }
  second.plot(secondPass.screen.data(), secondPass.command.data(), stored);
  // The second pass walked its pens only up to `shared`, the rest being the
  // first pass's: so the frame ends on the first pass's last pen.
  if (shared != nullptr) pen = afterFirstPass;
}

}  // namespace viewer
