#include "figconv/strokes.h"

#include <algorithm>
#include <span>

namespace figconv {

namespace {

constexpr std::uint32_t noLink = UINT32_MAX;

// The graph with one extra junction joined to every odd one by a virtual
// link: every degree is then even, and an Euler circuit through the extra
// junction, cut at its virtual links, is the cover of the parts with odd
// junctions.
class CoverWalk {
 public:
  explicit CoverWalk(const DrawGraph& graph)
      : links_(graph.links), realLinks_(static_cast<std::uint32_t>(graph.links.size())) {
    const auto junctions = static_cast<std::uint32_t>(graph.junctions.size());
    virtualJunction_ = junctions;
    // Degrees, then each junction's list of links in link order: `first_`
    // is the degree first and the lists' starts after; the lists are filled
    // from their ends with the links taken last to first, which leaves
    // `next_` at their starts.
    first_.assign(junctions + 2, 0);
    for (const Link& link : links_) {
      ++first_[link.from];
      ++first_[link.to];
    }
    for (std::uint32_t j = 0; j < junctions; ++j) {
      if (first_[j] % 2 == 0) continue;
      oddJunctions_.push_back(j);
      ++first_[j];
      ++first_[virtualJunction_];
    }
    std::uint32_t total = 0;
    for (std::uint32_t j = 0; j <= junctions + 1; ++j) {
      total += first_[j];
      first_[j] = total;  // one past the end of j's list for now
    }
    const auto linkCount = static_cast<std::uint32_t>(realLinks_ + oddJunctions_.size());
    adjacent_.resize(total);
    next_.assign(first_.begin(), first_.end() - 1);
    for (std::uint32_t link = linkCount; link-- > 0;) {
      // A loop appears once in its junction's list but counts twice in its degree.
      adjacent_[--next_[to(link)]] = to(link) != from(link) ? link : noLink;
      adjacent_[--next_[from(link)]] = link;
    }
    // The lists' starts, with one more for the end of the last.
    std::copy(next_.begin(), next_.end(), first_.begin());
    first_[junctions + 1] = total;
    used_.assign(linkCount, false);
  }

  std::uint32_t virtualJunction() const { return virtualJunction_; }
  std::uint32_t junctionCount() const { return virtualJunction_; }
  bool isVirtual(std::uint32_t link) const { return link >= realLinks_; }
  std::uint32_t from(std::uint32_t link) const { return link < realLinks_ ? links_[link].from : virtualJunction_; }
  std::uint32_t to(std::uint32_t link) const {
    return link < realLinks_ ? links_[link].to : oddJunctions_[link - realLinks_];
  }

  bool hasUnused(std::uint32_t junction) {
    skipUsed(junction);
    return next_[junction] < first_[junction + 1];
  }

  std::size_t linkCount() const { return used_.size(); }

  // Hierholzer's circuit from `start` over the unused links it reaches, in
  // order, made in `buffer` from `begin` on and returned as its part there.
  // The steps taken and the steps done share that space from its two ends:
  // a link is on the stack or done, never both, so they never meet, and
  // the space left needs to be no more than a step for each unused link.
  std::span<const Step> circuit(std::uint32_t start, std::vector<Step>& buffer, std::size_t begin) {
    std::size_t taken = begin;
    std::size_t done = buffer.size();
    std::uint32_t junction = start;
    for (;;) {
      skipUsed(junction);
      if (next_[junction] < first_[junction + 1]) {
        const std::uint32_t link = adjacent_[next_[junction]++];
        used_[link] = true;
        const bool reversed = from(link) != junction;
        buffer[taken++] = {link, reversed};
        junction = reversed ? from(link) : to(link);
        continue;
      }
      if (taken == begin) break;
      // The last step of what is left is the circuit's next from its end.
      buffer[--done] = buffer[--taken];
      junction = taken == begin ? start : arrivedAt(buffer[taken - 1]);
    }
    return {buffer.data() + done, buffer.size() - done};
  }

 private:
  std::uint32_t arrivedAt(Step step) const { return step.reversed ? from(step.link) : to(step.link); }

  void skipUsed(std::uint32_t junction) {
    std::uint32_t& next = next_[junction];
    while (next < first_[junction + 1] && (adjacent_[next] == noLink || used_[adjacent_[next]])) ++next;
  }

  const std::vector<Link>& links_;
  std::uint32_t realLinks_;
  std::uint32_t virtualJunction_ = 0;
  std::vector<std::uint32_t> oddJunctions_;  // the far end of each virtual link
  std::vector<std::uint32_t> first_, adjacent_, next_;
  std::vector<bool> used_;
};

std::size_t segmentsOf(const Link& link) { return link.begin == noPolyline ? 1 : link.end - link.begin - 1; }

}  // namespace

StrokeSet coverWithStrokes(const DrawGraph& graph) {
  StrokeSet strokes;
  CoverWalk walk(graph);
  // The steps are written over the circuits' working space, which starts
  // where they end: the step written is never ahead of the one read.
  strokes.steps.resize(walk.linkCount());
  std::size_t written = 0;
  auto addStep = [&](Step step) {
    strokes.steps[written++] = step;
    strokes.pointCount += segmentsOf(graph.links[step.link]);
  };
  auto endStroke = [&] {
    strokes.ends.push_back(static_cast<std::uint32_t>(written));
    ++strokes.pointCount;
  };

  // Trails between odd junctions, cut out of the circuit through the
  // virtual junction.
  bool inStroke = false;
  for (const Step step : walk.circuit(walk.virtualJunction(), strokes.steps, written)) {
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
    for (const Step step : walk.circuit(junction, strokes.steps, written)) addStep(step);
    endStroke();
  }
  strokes.steps.resize(written);
  return strokes;
}

}  // namespace figconv
