#include "viewer/frame.h"

#include <algorithm>
#include <array>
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

// A pass's points drawn in list order. A line to where the pass's previous
// line ended would write that one pixel again, in the same plane and
// colour; with pixels replaced (write mode 0, the viewer's own) that
// changes nothing, so it is left out.
class PassPlotter {
 public:
  PassPlotter(FrameTarget& target, int pass)
      : target_(target), pass_(pass), repeatsChangeNothing_(target.kit.getwritemode() == 0) {}

  // `count` points with their commands. Which points draw or move is
  // settled first without branches (most lines of a smooth curve end where
  // the one before did, unpredictably), then the kit is called for those.
  void plot(const ScreenPoint* screen, const std::int8_t* command, std::size_t count) {
    constexpr std::size_t chunk = 64;
    for (std::size_t from = 0; from < count; from += chunk) {
      const std::size_t to = std::min(count, from + chunk);
      if (repeatsChangeNothing_ && allLines(command + from, to - from)) {
        plotLines(screen, from, to);
        continue;
      }
      std::uint8_t taken[chunk];
      std::size_t takenCount = 0;
      unsigned lineEndsHere = lineEndsHere_ ? 1U : 0U;
      const unsigned repeats = repeatsChangeNothing_ ? 1U : 0U;
      ScreenPoint end = end_;
      for (std::size_t i = from; i < to; ++i) {
        const auto code = static_cast<std::uint8_t>(static_cast<std::uint8_t>(command[i]) & ~caseBit);
        const unsigned line = code == 'L' ? 1U : 0U;
        const unsigned move = code == 'M' ? 1U : 0U;
        const unsigned same = (screen[i].x == end.x) & (screen[i].y == end.y);
        taken[takenCount] = static_cast<std::uint8_t>(i - from);
        takenCount += (line & ~(lineEndsHere & same)) | move;
        lineEndsHere = (lineEndsHere & ~(line | move)) | (line & repeats);
        end = line != 0 ? screen[i] : end;
      }
      lineEndsHere_ = lineEndsHere != 0;
      end_ = end;
      for (std::size_t k = 0; k < takenCount; ++k) {
        const std::size_t i = from + taken[k];
        plotScreenPoint(target_, screen[i], command[i], pass_);
      }
    }
  }

 private:
  static bool allLines(const std::int8_t* command, std::size_t count) {
    unsigned other = 0;
    for (std::size_t i = 0; i < count; ++i)
      other |= (static_cast<std::uint8_t>(command[i]) & ~caseBit) ^ static_cast<unsigned>('L');
    return other == 0;
  }

  static std::uint32_t bits(ScreenPoint p) {
    return static_cast<std::uint32_t>(static_cast<std::uint16_t>(p.x)) |
           static_cast<std::uint32_t>(static_cast<std::uint16_t>(p.y)) << 16;
  }

  // Lines only: each is drawn unless it ends where the one before did.
  void plotLines(const ScreenPoint* screen, std::size_t from, std::size_t to) {
    std::uint64_t drawn = 0;
    std::uint32_t before = lineEndsHere_ ? bits(end_) : ~bits(screen[from]);
    for (std::size_t i = from; i < to; ++i) {
      const std::uint32_t here = bits(screen[i]);
      drawn |= static_cast<std::uint64_t>(here != before) << (i - from);
      before = here;
    }
    for (; drawn != 0; drawn &= drawn - 1)
      plotScreenPoint(target_, screen[from + static_cast<std::size_t>(__builtin_ctzll(drawn))], 'L', pass_);
    lineEndsHere_ = true;
    end_ = screen[to - 1];
  }

  FrameTarget& target_;
  int pass_;
  bool repeatsChangeNothing_;
  bool lineEndsHere_ = false;
  ScreenPoint end_;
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
  penMemory.restart();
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
