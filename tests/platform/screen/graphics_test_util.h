// A kit with a mode open, for the drawing tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/screen/graphics.h"

namespace platform::test {

// The driver and mode are taken by value so that initgraph can have their addresses. A failed
// opening is reported, but the kit is still returned.
inline std::unique_ptr<GraphicsKit> openKit(Adapter adapter, int driver, int mode) {
  auto kit = std::make_unique<GraphicsKit>(adapter);
  kit->initgraph(&driver, &mode, "");
  EXPECT_EQ(kit->graphresult(), grOk);
  return kit;
}

inline std::unique_ptr<GraphicsKit> openVga() { return openKit(Adapter::vga, vgaDriver, vgaHiMode); }
inline std::unique_ptr<GraphicsKit> openEga() { return openKit(Adapter::ega, egaDriver, egaHiMode); }

inline void selectPlanes(GraphicsKit& kit, std::uint8_t mask) {
  // The index must go first, since it chooses the register that the data port writes.
  kit.outportb(sequencerIndexPort, mapMaskIndex);
  kit.outportb(sequencerDataPort, mask);
}

}  // namespace platform::test
