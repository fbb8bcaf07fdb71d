// The fewest pen strokes that draw every link once: an Euler trail cover
// of each connected part of the graph (Hierholzer's algorithm), so the
// points go to lines rather than to moves.
#pragma once

#include <cstdint>
#include <vector>

#include "figconv/graph.h"

namespace figconv {

struct Step {
  std::uint32_t link = 0;
  bool reversed = false;  // runs from the link's `to` to its `from`
};

struct StrokeSet {
  std::vector<Step> steps;
  std::vector<std::uint32_t> starts;  // junction where each stroke begins
  std::vector<std::uint32_t> ends;    // one past each stroke's last step
  std::size_t pointCount = 0;         // a move per stroke, a line per segment
};

// A part with 2k junctions of odd degree takes k strokes, any other part
// one. Linear in the size of the graph.
StrokeSet coverWithStrokes(const DrawGraph& graph);

}  // namespace figconv
