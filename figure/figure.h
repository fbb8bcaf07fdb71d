// The loaded figure: header values and the points in file order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace figure {

struct FigurePoint {
  float x = 0.0F;
  float y = 0.0F;
  float z = 0.0F;
  std::int8_t command = 0;      // pen command byte, stored as read
  FigurePoint* next = nullptr;  // following point in file order; null for the last
};

// Where a figure's points live. A large figure's points take a 2 MiB
// huge page where the system gives one, so that loading the largest
// figure meets one fresh page instead of nearly two hundred, each of
// which cost more than reading its points; smaller ones, and every
// allocation where there are no huge pages, come from the heap as usual.
void* allocatePointBytes(std::size_t bytes);
void releasePointBytes(void* at, std::size_t bytes);

template <typename T>
struct PointAllocator {
  using value_type = T;
  PointAllocator() = default;
  template <typename U>
  PointAllocator(const PointAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(allocatePointBytes(n * sizeof(T))); }
  void deallocate(T* at, std::size_t n) noexcept { releasePointBytes(at, n * sizeof(T)); }
  template <typename U>
  bool operator==(const PointAllocator<U>&) const noexcept {
    return true;
  }
};

using PointStorage = std::vector<FigurePoint, PointAllocator<FigurePoint>>;

struct Figure {
  std::int16_t pointCount = 0;
  FigurePoint* firstPoint = nullptr;  // null for an empty figure
  float distance = 0.0F;
  float magnification = 0.0F;

  // Backing store of the list: one allocation for all points, linked in
  // file order through `next`. Never changed after loading, so the links
  // stay valid for the life of the figure.
  PointStorage storage;

  Figure() = default;
  Figure(const Figure&) = delete;  // the links point into `storage`
  Figure& operator=(const Figure&) = delete;
  Figure(Figure&&) noexcept = default;  // a moved vector keeps its elements in place
  Figure& operator=(Figure&&) noexcept = default;
};

// Links the points in `storage` in order through `next` and points
// `firstPoint` at the first (null when there is none); `pointCount` is left
// to the caller. Called once `storage` has stopped growing, so no link
// dangles.
inline void linkPoints(Figure& figure) {
  PointStorage& points = figure.storage;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) points[i].next = &points[i + 1];
  if (!points.empty()) points.back().next = nullptr;
  figure.firstPoint = points.empty() ? nullptr : points.data();
}

}  // namespace figure
