/*
 * Draws a stereo frame by walking a figure's linked points in batches, projecting each batch with
 * the AVX2 kernel and then plotting one pass per eye. draw() works out the pens itself where a
 * batch has relative moves and otherwise leaves that to the kernel. The pixels of both eyes are
 * complete before plotPass() draws from them and from the commands the passes share. Callers ask
 * plainFrameAvailable() first, because draw() does not check.
 */
#include "bench/plain_frame.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cstring>

#include "figure/figure.h"
#include "viewer/frame.h"
#include "viewer/trunc16.h"

namespace bench {

namespace {

// Set in ASCII small letters, so clearing it makes 'l' (0x6C) and 'L' (0x4C) compare equal.
constexpr std::uint8_t caseBit = 0x20;

void setMapMask(platform::GraphicsKit& kit, std::uint8_t mask) {
  kit.outportb(platform::sequencerIndexPort, platform::mapMaskIndex);
  kit.outportb(platform::sequencerDataPort, mask);
}

// One pass's points, each run of lines by one linesTo, as the viewer's
// own frame hands them to the kit.
void plotPass(platform::GraphicsKit& kit, std::int16_t colour, std::int16_t& currentColour,
              const platform::KitPoint* screen, const std::int8_t* command, std::size_t count) {
  bool endWritten = false;
  const bool endsStayWritten = kit.getwritemode() == 0;
  const auto lines = [&](std::size_t from, std::size_t to) {
    if (from == to) return;
    if (colour != currentColour) {
      kit.setcolor(colour);
      currentColour = colour;
    }
    // The mask keeps a pass to its own planes, so one eye's lines leave the other's in place; 0x0F
    // afterwards opens all four planes again.
    setMapMask(kit, static_cast<std::uint8_t>(colour));
    kit.linesTo({screen + from, to - from}, endWritten);
    setMapMask(kit, 0x0F);
    endWritten = endsStayWritten;
  };
  std::size_t run = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // Eight commands at a time while they are all lines.
    for (std::uint64_t eight = 0; i + 8 <= count; i += 8) {
      std::memcpy(&eight, command + i, sizeof eight);
      constexpr std::uint64_t bytes = 0x0101010101010101;
      // Zero only if all eight bytes are 'L' or 'l'. A break leaves i at the first of the eight,
      // and the code below takes that one before the next try.
      if (((eight & ~(bytes * caseBit)) ^ (bytes * 'L')) != 0) break;
    }
    if (i == count) break;
    const auto code = static_cast<std::uint8_t>(static_cast<std::uint8_t>(command[i]) & ~caseBit);
    if (code == 'L') continue;
    // Any command but a line closes the open run, which may be empty; only a move then shifts the
    // kit's pen.
    lines(run, i);
    run = i + 1;
    if (code == 'M') {
      kit.moveto(screen[i].x, screen[i].y);
      endWritten = false;
    }
  }
  lines(run, count);
}

}  // namespace

bool plainFrameAvailable() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
}

void PlainFrame::draw(const figure::Figure& figure, const viewer::ViewState& view, viewer::PenPosition& pen,
                      const viewer::ScreenGeometry& geometry, std::int16_t& currentColour,
                      platform::GraphicsKit& kit) {
  kit.cleardevice();
  PlainConstants c{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t k = 0; k < 3; ++k) c.orientation[i][k] = view.orientation[i][k];
  c.magnification = view.magnification;
  c.distance = view.distance;
  const std::int16_t eyes[2] = {viewer::trunc16(view.eyeHalfSeparation), viewer::trunc16(-view.eyeHalfSeparation)};
  for (std::size_t e = 0; e < 2; ++e) {
    c.eyeOffset[e] = eyes[e];
    c.shift[e] = static_cast<float>(eyes[e]) * view.pictureShift / view.distance;
  }
  c.xScale = view.projectionScale * static_cast<float>(geometry.yAspect) / viewer::screenDivisor;
  c.yScale = -view.projectionScale * static_cast<float>(geometry.xAspect) / viewer::screenDivisor;
  c.centreX = geometry.centreX;
  c.centreY = geometry.centreY;

  const std::size_t points = figure.storage.size();
  if (command_.size() < points) {
    command_.resize(points);
    for (auto& eye : screen_) eye.resize(points);
  }
  PlainBatch batch;
  std::size_t stored = 0;
  float at[3] = {static_cast<float>(pen.p[0]), static_cast<float>(pen.p[1]), static_cast<float>(pen.p[2])};
  // The bound on stored keeps the writes within the buffers and also ends a list that loops back
  // on itself.
  for (const figure::FigurePoint* point = figure.firstPoint; point != nullptr && stored < points;) {
    std::size_t count = 0;
    bool anyRelative = false;
    // Runs of points in storage order read as the exact frame reads them,
    // four at a time.
    while (count < PlainBatch::size && point != nullptr && stored + count < points) {
      std::size_t run = 1;
      // A run lasts while each point's next is its neighbour in memory, which lets the loads below
      // index from point.
      while (count + run < PlainBatch::size && stored + count + run < points && point[run - 1].next == point + run)
        ++run;
      std::size_t n = 0;
      for (; n + 4 <= run; n += 4, count += 4) {
        __m128 rows[4];
        for (std::size_t k = 0; k < 4; ++k) rows[k] = _mm_loadu_ps(reinterpret_cast<const float*>(point + n + k));
        _MM_TRANSPOSE4_PS(rows[0], rows[1], rows[2], rows[3]);
        for (std::size_t k = 0; k < 3; ++k) _mm_storeu_ps(batch.input[k] + count, rows[k]);
        // The command is the low byte of the fourth word: the shifts drop the other three bytes
        // and extend its sign.
        const __m128i commands = _mm_srai_epi32(_mm_slli_epi32(_mm_castps_si128(rows[3]), 24), 24);
        // This test must agree with viewer::isRelative() in the loop below, or a command's meaning
        // would depend on which loop read it.
        anyRelative |= _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(commands, _mm_set1_epi32('Z')))) != 0;
        const auto four = static_cast<std::uint32_t>(
            _mm_cvtsi128_si32(_mm_packs_epi16(_mm_packs_epi32(commands, commands), _mm_setzero_si128())));
        std::memcpy(command_.data() + stored + count, &four, sizeof four);
      }
      for (; n < run; ++n, ++count) {
        batch.input[0][count] = point[n].x;
        batch.input[1][count] = point[n].y;
        batch.input[2][count] = point[n].z;
        command_[stored + count] = point[n].command;
        anyRelative |= viewer::isRelative(point[n].command);
      }
      point = point[run - 1].next;
    }
    // A relative move needs the pen before it: those batches walk their
    // pens one point after another.
    batch.pensGiven = anyRelative;
    for (std::size_t n = 0; n < count && anyRelative; ++n)
      for (std::size_t k = 0; k < 3; ++k) {
        const float moved = batch.input[k][n] * c.magnification;
        at[k] = static_cast<float>(viewer::trunc16(viewer::isRelative(command_[stored + n]) ? at[k] + moved : moved));
        // The input now holds pens, which the kernel must not scale again. From a pen at 100 with
        // magnification 10, a relative 2.5 gives 125 and an absolute 2.5 gives 25.
        batch.input[k][n] = at[k];
      }
    // Thirteen points become 16 lanes, and 64 is a multiple of 8, so the padding stays inside the
    // arrays. At least one point was read, so count - 1 is valid.
    batch.count = (count + 7) / 8 * 8;
    for (std::size_t n = count; n < batch.count; ++n)
      for (std::size_t k = 0; k < 3; ++k) batch.input[k][n] = batch.input[k][count - 1];
    // Without relative moves the last point alone fixes the pen, which a later batch or the caller
    // may need.
    if (!anyRelative)
      for (std::size_t k = 0; k < 3; ++k) at[k] = static_cast<float>(viewer::trunc16(batch.input[k][count - 1] * c.magnification));
    plainProjectAvx2(c, batch);
    for (std::size_t e = 0; e < 2; ++e) std::memcpy(screen_[e].data() + stored, batch.screen[e], count * sizeof(platform::KitPoint));
    stored += count;
  }
  for (std::size_t k = 0; k < 3; ++k) pen.p[k] = static_cast<std::int16_t>(at[k]);
  plotPass(kit, 4, currentColour, screen_[0].data(), command_.data(), stored);
  plotPass(kit, 1, currentColour, screen_[1].data(), command_.data(), stored);
}

}  // namespace bench
