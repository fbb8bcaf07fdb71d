// Any bytes, given to one of figconv's own readers (chosen by the first
// byte), either are refused with an InputError or give a model whose
// drawing covers every link exactly once, in strokes that never jump.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "figconv/failure.h"
#include "figconv/graph.h"
#include "figconv/model.h"
#include "figconv/strokes.h"
#include "figconv/text_readers.h"

namespace {

// Every position a face or a line uses; one nothing uses may hold anything.
bool finite(const figconv::Model& model) {
  for (const auto* indices : {&model.faceIndices, &model.lineIndices})
    for (const std::uint32_t index : *indices) {
      const figconv::Vec3 p = model.positions[index];
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
    }
  return true;
}

void checkCover(const figconv::Model& model, const figconv::EdgeChoice& choice) {
  const figconv::DrawGraph graph = figconv::buildGraph(model, choice);
  const figconv::StrokeSet strokes = figconv::coverWithStrokes(graph);
  std::vector<int> used(graph.links.size(), 0);
  std::uint32_t step = 0;
  for (std::size_t s = 0; s < strokes.ends.size(); ++s) {
    std::uint32_t at = strokes.starts[s];
    for (; step < strokes.ends[s]; ++step) {
      const figconv::Link& link = graph.links[strokes.steps[step].link];
      const bool reversed = strokes.steps[step].reversed;
      if ((reversed ? link.to : link.from) != at) std::abort();
      at = reversed ? link.from : link.to;
      ++used[strokes.steps[step].link];
    }
  }
  for (const int count : used)
    if (count != 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  figconv::Model model;
  try {
    switch (data[0] % 4) {
      case 0:
        model = figconv::readVect(text);
        break;
      case 1:
        model = figconv::readColumns(text);
        break;
      case 2:
        model = figconv::readGnuplot(text);
        break;
      default: {
        auto edges = figconv::readPlyEdges(text);
        if (!edges) return 0;
        model = std::move(*edges);
      }
    }
  } catch (const figconv::InputError&) {
    return 0;
  }
  // Our readers refuse what is used and not finite themselves.
  if (!finite(model)) std::abort();
  checkCover(model, {});
  return 0;
}
