// Any figure in any view, drawn by the frame's batched path on every
// instruction set the processor has and point by point in extended
// precision: the same pixels, pen, current position and colour, frame
// after frame.
//
// Input: eye half separation, picture shift, distance and magnification as
// raw float bits; the start pen (three 16-bit values); a byte whose low
// five bits count the view keys that follow (up to 31) and whose bit 5
// selects exclusive-or writing; then points of three raw floats and a
// command byte each.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "figure/figure.h"
#include "platform/screen/graphics.h"
#include "viewer/batch_projection.h"
#include "viewer/display_setup.h"
#include "viewer/frame.h"
#include "viewer/trunc16.h"
#include "viewer/view_state.h"

namespace {

constexpr std::size_t maxPoints = 4096;

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool has(std::size_t bytes) const { return size_ - at_ >= bytes; }
  template <typename T>
  T take() {
    T value{};
    if (has(sizeof(T))) {
      std::memcpy(&value, data_ + at_, sizeof(T));
      at_ += sizeof(T);
    } else {
      at_ = size_;
    }
    return value;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

struct Viewer {
  platform::GraphicsKit kit{platform::Adapter::vga};
  viewer::ScreenGeometry geometry;
  viewer::ViewState view;
  viewer::PenPosition pen;
  std::int16_t currentColour = 0;

  Viewer() {
    if (!viewer::setUpGraphics(kit, geometry, viewer::ColourFileLocations{"", std::nullopt})) std::abort();
  }
};

void drawPointByPoint(Viewer& v, const figure::Figure& figure) {
  viewer::FrameTarget target{v.view, v.pen, v.geometry, v.currentColour, v.kit};
  v.kit.cleardevice();
  const std::int16_t offsets[2] = {viewer::trunc16(v.view.eyeHalfSeparation),
                                   viewer::trunc16(-v.view.eyeHalfSeparation)};
  for (const int pass : {1, 2}) viewer::seam::drawReferencePass(target, figure, offsets[pass - 1], pass);
}

bool same(const Viewer& a, const Viewer& b) {
  const auto pa = a.kit.screen().pixels();
  const auto pb = b.kit.screen().pixels();
  return pa.size() == pb.size() && std::memcmp(pa.data(), pb.data(), pa.size()) == 0 && a.pen.p == b.pen.p &&
         a.kit.getx() == b.kit.getx() && a.kit.gety() == b.kit.gety() && a.currentColour == b.currentColour &&
         a.kit.getcolor() == b.kit.getcolor() && a.kit.screen().mapMask() == b.kit.screen().mapMask();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Viewer reference;
  static Viewer fast[3];
  Reader in(data, size);
  const auto separation = in.take<float>();
  const auto shift = in.take<float>();
  figure::Figure figure;
  figure.distance = in.take<float>();
  figure.magnification = in.take<float>();
  viewer::PenPosition start;
  for (std::int16_t& p : start.p) p = in.take<std::int16_t>();
  const auto control = in.take<std::uint8_t>();
  std::vector<std::uint8_t> keys;
  for (int k = control & 31; k > 0 && in.has(1); --k) keys.push_back(in.take<std::uint8_t>());
  while (figure.storage.size() < maxPoints && in.has(13)) {
    figure::FigurePoint point;
    point.x = in.take<float>();
    point.y = in.take<float>();
    point.z = in.take<float>();
    point.command = in.take<std::int8_t>();
    figure.storage.push_back(point);
  }
  for (std::size_t i = 0; i + 1 < figure.storage.size(); ++i) figure.storage[i].next = &figure.storage[i + 1];
  figure.firstPoint = figure.storage.empty() ? nullptr : figure.storage.data();
  figure.pointCount = static_cast<std::int16_t>(figure.storage.size());

  const viewer::Lanes lanes[3] = {viewer::Lanes::sse2, viewer::Lanes::avx2, viewer::Lanes::avx512};
  for (Viewer* v : {&reference, &fast[0], &fast[1], &fast[2]}) {
    viewer::initTurnSines(v->view);
    viewer::resetOrientation(v->view);
    viewer::takeFigureView(v->view, figure);
    for (const std::uint8_t key : keys) viewer::applyViewCommand(v->view, key, figure);
    v->view.eyeHalfSeparation = separation;
    v->view.pictureShift = shift;
    v->pen = start;
    v->currentColour = 0;
    v->kit.setcolor(15);
    v->kit.setwritemode((control & 32) != 0 ? 1 : 0);
  }
  for (int frame = 0; frame < 2; ++frame) {
    drawPointByPoint(reference, figure);
    for (std::size_t k = 0; k < 3; ++k) {
      if (!viewer::lanesAvailable(lanes[k])) continue;
      viewer::drawFrame(figure, fast[k].view, fast[k].pen, fast[k].geometry, fast[k].currentColour, fast[k].kit,
                        lanes[k]);
      if (!same(fast[k], reference)) std::abort();
    }
  }
  return 0;
}
