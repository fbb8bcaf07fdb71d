// The points' storage: small and large figures, and growth from one to the
// other, keep every point; a large one starts on a huge page's border.
#include "figure/figure.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace figure {
namespace {

constexpr std::uintptr_t hugePage = std::uintptr_t{2} << 20;

TEST(PointStorage, EverySizeKeepsItsPoints) {
  for (const std::size_t count : {std::size_t{1}, std::size_t{21'000}, std::size_t{21'846}, std::size_t{32'767},
                                  std::size_t{200'000}}) {
    PointStorage points;
    points.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
      points.push_back({static_cast<float>(i), -static_cast<float>(i), 1.0F, static_cast<std::int8_t>(i)});
    if (count * sizeof(FigurePoint) >= hugePage / 4) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(points.data()) % hugePage, 0U) << count;
    }
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_EQ(points[i].x, static_cast<float>(i)) << count;
      ASSERT_EQ(points[i].y, -static_cast<float>(i)) << count;
      ASSERT_EQ(points[i].command, static_cast<std::int8_t>(i)) << count;
    }
  }
}

// Grown a point at a time, the storage moves from the heap to mapped pages
// and between mappings of different sizes; each move keeps the points.
TEST(PointStorage, GrowingPastEveryBorderKeepsThePoints) {
  PointStorage points;
  for (std::size_t i = 0; i < 150'000; ++i) {
    points.push_back({static_cast<float>(i), 0.0F, 0.0F, 'L'});
    if ((i & (i + 1)) == 0) {  // after each doubling
      for (std::size_t j = 0; j <= i; ++j) ASSERT_EQ(points[j].x, static_cast<float>(j)) << i;
    }
  }
  PointStorage moved = std::move(points);
  EXPECT_EQ(moved.size(), 150'000U);
  EXPECT_EQ(moved.back().x, 149'999.0F);
}

}  // namespace
}  // namespace figure
