#include "figconv/strokes.h"

#include <algorithm>

namespace figconv {

namespace {

constexpr std::uint32_t noLink = UINT32_MAX;

// The graph with one extra junction joined to every odd one by a virtual
// link: every degree is then even, and an Euler circuit through the extra
// junction, cut at its virtual links, is the cover of the parts with odd
// junctions.
class CoverWalk {
 public:
  explicit CoverWalk(const DrawGraph& graph) : realLinks_(static_cast<std::uint32_t>(graph.links.size())) {
    const auto junctions = static_cast<std::uint32_t>(graph.junctions.size());
    virtualJunction_ = junctions;
    std::vector<std::uint32_t> degree(junctions + 1, 0);
    for (const Link& link : graph.links) {
      from_.push_back(link.from);
      to_.push_back(link.to);
      ++degree[link.from];
      ++degree[link.to];
    }
    for (std::uint32_t j = 0; j < junctions; ++j) {
      if (degree[j] % 2 == 0) continue;
      from_.push_back(virtualJunction_);
      to_.push_back(j);
      ++degree[j];
      ++degree[virtualJunction_];
    }
    first_.assign(junctions + 2, 0);
    for (std::uint32_t j = 0; j <= junctions; ++j) first_[j + 1] = first_[j] + degree[j];
    adjacent_.resize(first_.back());
    std::vector<std::uint32_t> fill(first_.begin(), first_.end() - 1);
    for (std::uint32_t link = 0; link < from_.size(); ++link) {
      adjacent_[fill[from_[link]]++] = link;
      // A loop appears once in its junction's list but counts twice in its degree.
      if (to_[link] != from_[link])
        adjacent_[fill[to_[link]]++] = link;
      else
        adjacent_[fill[to_[link]]++] = noLink;
    }
    next_.assign(first_.begin(), first_.end() - 1);
    used_.assign(from_.size(), false);
  }

  std::uint32_t virtualJunction() const { return virtualJunction_; }
  std::uint32_t junctionCount() const { return virtualJunction_; }
  bool isVirtual(std::uint32_t link) const { return link >= realLinks_; }
  std::uint32_t from(std::uint32_t link) const { return from_[link]; }
  std::uint32_t to(std::uint32_t link) const { return to_[link]; }

  bool hasUnused(std::uint32_t junction) {
    skipUsed(junction);
    return next_[junction] < first_[junction + 1];
  }

  // Hierholzer's circuit from `start` over the unused links it reaches.
  std::vector<Step> circuit(std::uint32_t start) {
    struct Arrival {
      std::uint32_t junction;
      Step step;
    };
    std::vector<Arrival> stack{{start, {noLink, false}}};
    std::vector<Step> reversedCircuit;
    while (!stack.empty()) {
      const std::uint32_t junction = stack.back().junction;
      skipUsed(junction);
      if (next_[junction] < first_[junction + 1]) {
        const std::uint32_t link = adjacent_[next_[junction]++];
        used_[link] = true;
        const bool reversed = from_[link] != junction;
        stack.push_back({reversed ? from_[link] : to_[link], {link, reversed}});
      } else {
        if (stack.back().step.link != noLink) reversedCircuit.push_back(stack.back().step);
        stack.pop_back();
      }
    }
    std::reverse(reversedCircuit.begin(), reversedCircuit.end());
    return reversedCircuit;
  }

 private:
  void skipUsed(std::uint32_t junction) {
    std::uint32_t& next = next_[junction];
    while (next < first_[junction + 1] && (adjacent_[next] == noLink || used_[adjacent_[next]])) ++next;
  }

  std::uint32_t realLinks_;
  std::uint32_t virtualJunction_ = 0;
  std::vector<std::uint32_t> from_, to_;
  std::vector<std::uint32_t> first_, adjacent_, next_;
  std::vector<bool> used_;
};

std::size_t segmentsOf(const Link& link) { return link.begin == noPolyline ? 1 : link.end - link.begin - 1; }

}  // namespace

StrokeSet coverWithStrokes(const DrawGraph& graph) {
  StrokeSet strokes;
  CoverWalk walk(graph);
  auto addStep = [&](Step step) {
    strokes.steps.push_back(step);
    strokes.pointCount += segmentsOf(graph.links[step.link]);
  };
  auto endStroke = [&] {
    strokes.ends.push_back(static_cast<std::uint32_t>(strokes.steps.size()));
    ++strokes.pointCount;
  };

  // Trails between odd junctions, cut out of the circuit through the
  // virtual junction.
  bool inStroke = false;
  for (const Step step : walk.circuit(walk.virtualJunction())) {
    if (walk.isVirtual(step.link)) {
      if (inStroke) endStroke();
      inStroke = false;
      continue;
    }
    if (!inStroke) strokes.starts.push_back(step.reversed ? walk.to(step.link) : walk.from(step.link));
    inStroke = true;
    addStep(step);
  }
  if (inStroke) endStroke();

  // Parts whose junctions all have even degree: one closed stroke each.
  for (std::uint32_t junction = 0; junction < walk.junctionCount(); ++junction) {
    if (!walk.hasUnused(junction)) continue;
    strokes.starts.push_back(junction);
    for (const Step step : walk.circuit(junction)) addStep(step);
    endStroke();
  }
  return strokes;
}

}  // namespace figconv
