// The loader over small fixture files (one per accepted or rejected case)
// read through a real file, plus what it reads and what it leaves alone.
#include "figure/loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "figure/fields.h"
#include "figure/written_form.h"

namespace figure {
namespace {

struct Point {
  float x, y, z;
  std::int8_t command;
};

struct FixtureCase {
  const char* file;
  LoadStatus status;
  std::int16_t pointCount = 0;
  float distance = 0;
  float magnification = 0;
  std::vector<Point> points = {};
};

std::vector<Point> listedPoints(const Figure& figure) {
  std::vector<Point> points;
  for (const FigurePoint* p = figure.firstPoint; p != nullptr; p = p->next)
    points.push_back({p->x, p->y, p->z, p->command});
  return points;
}

class LoaderFixtureTest : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(LoaderFixtureTest, LoadsOrRejectsTheFile) {
  const FixtureCase& c = GetParam();
  std::FILE* file = std::fopen((std::string(FIGURE_FIXTURE_DIR) + "/" + c.file).c_str(), "rb");
  ASSERT_NE(file, nullptr) << c.file;
  TextInput input(file);
  Figure figure;
  const LoadStatus status = loadFigure(figure, input);
  std::fclose(file);
  ASSERT_EQ(status, c.status) << c.file;
  if (status != LoadStatus::loaded) return;
  EXPECT_EQ(figure.pointCount, c.pointCount);
  EXPECT_EQ(figure.distance, c.distance);
  EXPECT_EQ(figure.magnification, c.magnification);
  const auto points = listedPoints(figure);
  ASSERT_EQ(points.size(), c.points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(points[i].x, c.points[i].x) << "point " << i;
    EXPECT_EQ(points[i].y, c.points[i].y) << "point " << i;
    EXPECT_EQ(points[i].z, c.points[i].z) << "point " << i;
    EXPECT_EQ(points[i].command, c.points[i].command) << "point " << i;
  }
}

constexpr float largest = std::numeric_limits<float>::max();
const std::vector<Point> twoPoints = {{0, 0, 0, 'M'}, {100, 0, 0, 'L'}};

INSTANTIATE_TEST_SUITE_P(
    Accepted, LoaderFixtureTest,
    ::testing::Values(
        // Line structure means nothing; the last byte may be the command.
        FixtureCase{"one_line.fig", LoadStatus::loaded, 2, 5000, 1, twoPoints},
        FixtureCase{"crlf_lines.fig", LoadStatus::loaded, 2, 5000, 1, twoPoints},
        FixtureCase{"lf_lines.fig", LoadStatus::loaded, 2, 5000, 1, twoPoints},
        // The generator's own form, and the real-field variants.
        FixtureCase{"written_form.fig",
                    LoadStatus::loaded,
                    3,
                    10000,
                    2,
                    {{71, -100, -71, 'L'}, {12.5F, -0.5F, 1000, 'm'}, {largest, -largest, 0, 'l'}}},
        // "3.7": the count is 3 and ".7" is the first x.
        FixtureCase{
            "count_real.fig", LoadStatus::loaded, 3, 100, 2, {{0.7F, 0, 0, 'M'}, {1, 1, 1, 'L'}, {2, 2, 2, 'L'}}},
        // "08": a lone 0, so nothing is read at all.
        FixtureCase{"count_lone_zero.fig", LoadStatus::loaded, 0, 100, 2, {}},
        FixtureCase{"count_octal.fig",
                    LoadStatus::loaded,
                    8,
                    100,
                    2,
                    {{1, 0, 0, 'M'},
                     {2, 0, 0, 'L'},
                     {3, 0, 0, 'L'},
                     {4, 0, 0, 'L'},
                     {5, 0, 0, 'L'},
                     {6, 0, 0, 'L'},
                     {7, 0, 0, 'L'},
                     {8, 0, 0, 'L'}}},
        FixtureCase{"count_zero.fig", LoadStatus::loaded, 0, -250, -1.5F, {}},
        FixtureCase{"count_negative.fig", LoadStatus::loaded, -3, 100, 2, {}},
        // Any command byte is stored unchanged.
        FixtureCase{"odd_commands.fig",
                    LoadStatus::loaded,
                    5,
                    1,
                    1,
                    {{0, 0, 0, '5'}, {0, 0, 0, -128}, {0, 0, 0, -1}, {0, 0, 0, 'E'}, {0, 0, 0, '~'}}},
        // Whatever follows the n-th point is never looked at.
        FixtureCase{"trailing_text.fig", LoadStatus::loaded, 1, 1, 2, {{1, 2, 3, 'L'}}},
        FixtureCase{"ctrl_z_after_end.fig", LoadStatus::loaded, 1, 1, 1, {{1, 2, 3, 'L'}}}));

INSTANTIATE_TEST_SUITE_P(Rejected, LoaderFixtureTest,
                         ::testing::Values(FixtureCase{"empty.fig", LoadStatus::invalidFormat},
                                           FixtureCase{"header_short.fig", LoadStatus::invalidFormat},
                                           FixtureCase{"count_word.fig", LoadStatus::invalidFormat},
                                           FixtureCase{"count_hex_empty.fig", LoadStatus::invalidFormat},
                                           FixtureCase{"magnification_inf.fig", LoadStatus::invalidFormat},
                                           FixtureCase{"too_few_points.fig", LoadStatus::invalidFormat},
                                           FixtureCase{"word_coordinate.fig", LoadStatus::invalidFormat},
                                           FixtureCase{"missing_command.fig", LoadStatus::invalidFormat},
                                           // The letter right after the digits starts an exponent.
                                           FixtureCase{"exponent_letter.fig", LoadStatus::invalidFormat},
                                           FixtureCase{"exponent_letter_lower.fig", LoadStatus::invalidFormat},
                                           FixtureCase{"ctrl_z_inside.fig", LoadStatus::invalidFormat}));

TEST(Loader, ReadsNothingAfterTheLastPoint) {
  TextInput input("1 1 2 0 0 0 M 1 1 1 Lxyz");
  Figure figure;
  ASSERT_EQ(loadFigure(figure, input), LoadStatus::loaded);
  EXPECT_EQ(input.get(), 'x') << "the byte after the last command is still unread";
}

TEST(Loader, EmptyFigureHasNoFirstPoint) {
  TextInput input("5 6 0 1 2 3 L");
  Figure figure;
  ASSERT_EQ(loadFigure(figure, input), LoadStatus::loaded);
  EXPECT_EQ(figure.firstPoint, nullptr);
  EXPECT_EQ(input.peek(), ' ');
}

TEST(Loader, FailedLoadLeavesTheFigureAsItWas) {
  Figure figure;
  TextInput good("7 3 1 4 5 6 L");
  ASSERT_EQ(loadFigure(figure, good), LoadStatus::loaded);
  TextInput bad("9 9 2 1 1 1 M 2 2");
  EXPECT_EQ(loadFigure(figure, bad), LoadStatus::invalidFormat);
  EXPECT_EQ(figure.distance, 7);
  EXPECT_EQ(figure.magnification, 3);
  EXPECT_EQ(figure.pointCount, 1);
  ASSERT_NE(figure.firstPoint, nullptr);
  EXPECT_EQ(figure.firstPoint->x, 4);
  EXPECT_EQ(figure.firstPoint->next, nullptr);
}

TEST(Loader, LinksSurviveMovingTheFigure) {
  TextInput input("1 1 3 1 0 0 M 2 0 0 L 3 0 0 L");
  Figure loaded;
  ASSERT_EQ(loadFigure(loaded, input), LoadStatus::loaded);
  const Figure moved = std::move(loaded);
  std::vector<float> xs;
  for (const FigurePoint* p = moved.firstPoint; p != nullptr; p = p->next) xs.push_back(p->x);
  EXPECT_EQ(xs, (std::vector<float>{1, 2, 3}));
}

// The list runs through the points in storage order and ends at the last,
// whatever its links held before.
TEST(LinkPoints, ChainsTheStoredPointsInOrder) {
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
    Figure figure;
    FigurePoint stale;
    figure.firstPoint = &stale;
    figure.storage.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      figure.storage[i].x = static_cast<float>(i + 1);
      figure.storage[i].next = &stale;
    }
    linkPoints(figure);
    std::vector<float> xs;
    for (const FigurePoint* p = figure.firstPoint; p != nullptr && xs.size() <= count; p = p->next) xs.push_back(p->x);
    std::vector<float> expected;
    for (std::size_t i = 0; i < count; ++i) expected.push_back(static_cast<float>(i + 1));
    EXPECT_EQ(xs, expected) << count;
  }
}

TEST(ReadFigurePoint, ReadsFourFieldsOrFails) {
  TextInput input("1.5 -2 3e1 L  4 5");
  const auto point = readFigurePoint(input);
  ASSERT_TRUE(point.has_value());
  EXPECT_EQ(point->x, 1.5F);
  EXPECT_EQ(point->y, -2.0F);
  EXPECT_EQ(point->z, 30.0F);
  EXPECT_EQ(point->command, 'L');
  EXPECT_EQ(point->next, nullptr);
  EXPECT_FALSE(readFigurePoint(input).has_value()) << "4 5 and then the end: no point";
}

// Whatever the bytes, a load either fails or gives exactly max(n, 0) linked
// points. The inputs are mostly well-formed points with junk mixed in, so
// that many of them get far.
TEST(Loader, ArbitraryInputsGiveAConsistentFigureOrFail) {
  const char* numbers[] = {"1", "-2", "3.5", ".5", "1e2", "-0", "7.", "+4E-1"};
  const char* commands[] = {"L", "m", "\xff", "5", "\x01"};
  const char* junk[] = {".", "e", "E5", "\x1a", "+", "", "3E", "-.", "0x1"};
  const char* separators[] = {" ", "\n", "\r\n", "\t", "  "};
  std::mt19937 random(99);
  const auto pick = [&random](const auto& table) { return table[random() % std::size(table)]; };
  int loadedWithPoints = 0;
  for (int round = 0; round < 5'000; ++round) {
    const int count = static_cast<int>(random() % 9) - 2;
    std::string bytes = std::to_string(random() % 200) + " 1 " + std::to_string(count);
    const int written = std::max(count, 0) + static_cast<int>(random() % 3) - 1;
    for (int field = 0; field < 4 * written; ++field) {
      bytes += pick(separators);
      bytes += random() % 16 == 0 ? pick(junk) : field % 4 == 3 ? pick(commands) : pick(numbers);
    }
    TextInput input(bytes);
    Figure figure;
    if (loadFigure(figure, input) != LoadStatus::loaded) {
      EXPECT_EQ(figure.firstPoint, nullptr) << "a failed load leaves the new figure empty";
      continue;
    }
    std::size_t points = 0;
    for (const FigurePoint* p = figure.firstPoint; p != nullptr; p = p->next) ++points;
    ASSERT_EQ(points, static_cast<std::size_t>(std::max<int>(figure.pointCount, 0))) << bytes;
    if (points > 0) ++loadedWithPoints;
  }
  EXPECT_GT(loadedWithPoints, 500) << "the inputs must often get through whole points";
}

// The largest figure, as the generator writes it, through a real file
// bigger than one read chunk.
TEST(Loader, LoadsTheLargestWrittenFigure) {
  constexpr int count = 32767;
  std::string text;
  appendIntegerLine(text, 10000);
  appendRealLine(text, 2.0);
  appendIntegerLine(text, count);
  for (int i = 0; i < count; ++i) appendPointLine(text, i, -i, i % 1000, i == 0 ? 'M' : 'L');
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::fwrite(text.data(), 1, text.size(), file);
  std::rewind(file);
  TextInput input(file);
  Figure figure;
  ASSERT_EQ(loadFigure(figure, input), LoadStatus::loaded);
  std::fclose(file);
  EXPECT_EQ(figure.pointCount, count);
  EXPECT_EQ(figure.magnification, 2.0F);
  int i = 0;
  for (const FigurePoint* p = figure.firstPoint; p != nullptr; p = p->next, ++i) {
    ASSERT_EQ(p->x, static_cast<float>(i));
    ASSERT_EQ(p->y, static_cast<float>(-i));
    ASSERT_EQ(p->z, static_cast<float>(i % 1000));
    ASSERT_EQ(p->command, i == 0 ? 'M' : 'L');
  }
  EXPECT_EQ(i, count);
}

// Point lines of every form, with the file's read chunk ending anywhere in
// them: each loads to the same point as when read whole.
TEST(Loader, PointLinesCutByTheChunkBorderLoadAsWhole) {
  const struct {
    std::string line;
    Point point;
  } cases[] = {
      {"-12 345 -6789 L\n", {-12, 345, -6789, 'L'}},
      {"1234567 -1234567 0 M\n", {1234567, -1234567, 0, 'M'}},
      {"  +7\t-0  3\n\n m ", {7, -0.0F, 3, 'm'}},
      {"1.5 2 3e1 L\n", {1.5F, 2, 30, 'L'}},
      {"12345678 1 1 L\n", {12345678, 1, 1, 'L'}},
      {"1 2 3 5\n", {1, 2, 3, '5'}},
      {"4 5 6 \xff\n", {4, 5, 6, -1}},
  };
  for (const auto& c : cases) {
    for (std::size_t cut = 0; cut <= c.line.size(); ++cut) {
      // A header and a first point fill the chunk up to `cut` bytes before
      // the end; the line under test follows, then one more point.
      std::string text = "1 1 3\n0 0 0 M";
      text.append(TextInput::chunkSize - text.size() - cut, ' ');
      text += "\n" + c.line + " 9 9 9 L";
      std::FILE* file = std::tmpfile();
      ASSERT_NE(file, nullptr);
      ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
      std::rewind(file);
      TextInput input(file);
      Figure figure;
      const LoadStatus status = loadFigure(figure, input);
      std::fclose(file);
      ASSERT_EQ(status, LoadStatus::loaded) << c.line << " cut " << cut;
      const auto points = listedPoints(figure);
      ASSERT_EQ(points.size(), 3U);
      const Point& p = points[1];
      EXPECT_EQ(p.x, c.point.x) << c.line << " cut " << cut;
      EXPECT_EQ(p.y, c.point.y) << c.line << " cut " << cut;
      EXPECT_EQ(std::signbit(p.y), std::signbit(c.point.y)) << c.line << " cut " << cut;
      EXPECT_EQ(p.z, c.point.z) << c.line << " cut " << cut;
      EXPECT_EQ(p.command, c.point.command) << c.line << " cut " << cut;
      EXPECT_EQ(points[2].x, 9.0F) << c.line << " cut " << cut;
      EXPECT_EQ(points[2].command, 'L') << c.line << " cut " << cut;
    }
  }
}


// The points of `text` read by the field readers alone, one field at a
// time, as a reference; none when a field fails.
std::optional<std::vector<Point>> pointsFieldByField(const std::string& text) {
  TextInput input(text);
  if (!readRealField(input) || !readRealField(input)) return std::nullopt;
  const auto count = readIntegerField(input);
  if (!count) return std::nullopt;
  std::vector<Point> points;
  for (int i = 0; i < *count; ++i) {
    const auto x = readRealField(input);
    const auto y = x ? readRealField(input) : std::nullopt;
    const auto z = y ? readRealField(input) : std::nullopt;
    const auto command = z ? readCommandField(input) : std::nullopt;
    if (!command) return std::nullopt;
    points.push_back({*x, *y, *z, *command});
  }
  return points;
}

// Runs of common point lines are read several lines at a time, from
// windows of the buffered bytes. Each line of a table (common ones, ones
// just past the common form, malformed ones) stands among common lines at
// every place of such a window, after a line of every length: the loader
// reads the same points, bit for bit, as the field readers one field at a
// time, and fails where they fail.
TEST(Loader, EveryLineAtEveryPlaceOfARunLoadsAsFieldByField) {
  const std::string lines[] = {
      "-12 345 -6789 L",
      "1234567 -1234567 0 M",
      "0001234 0000000 -0000001 L",
      "12345678 1 1 L",
      "00000001 1 1 L",
      "1 2 3.5 L",
      "1 2 3e1 L",
      "1 2 3E1L",
      "1.5 2 3 L",
      "1 2. 3 L",
      "1 2 .5 L",
      "+7 -0 +0 m",
      "1 2 3L",
      "1-2+3 L",
      "1 2 3 5",
      "1 2 3 -",
      "1 2 3 .",
      "1 2 3 e",
      "4 5 6 \xff",
      std::string("4 5 6 \0", 7),
      "\t1\v2\f3\tL",
      "1                    2                    3 L",
      "1 2 3                                             L",
      "                                               1 2 3 L",
      "                                            1234567 2 3 L",
      "1 2                                         3456789 L",
      "- 1 2 3 L",
      "+-1 2 3 L",
      "1 2 x L",
      "1 2 3e L",
      "1 2",
  };
  int compared = 0;
  for (const std::string& line : lines) {
    for (int before = 0; before < 48; ++before) {
      // A header, common lines, a line of `before` more bytes than the
      // shortest, the line under test, and enough common lines after it
      // that a window reaches past it.
      std::string text = "10000 1 24\n";
      for (int i = 0; i < 3; ++i) text += "1 2 3 L\n";
      text += "-4";
      text.append(static_cast<std::size_t>(before) + 1, ' ');
      text += "5 6 L\n";
      text += line;
      text += '\n';
      for (int i = 0; i < 19; ++i) text += std::to_string(i * 37) + " -" + std::to_string(i) + " 99 l\n";
      const auto expected = pointsFieldByField(text);
      TextInput input(text);
      Figure figure;
      const LoadStatus status = loadFigure(figure, input);
      ASSERT_EQ(status == LoadStatus::loaded, expected.has_value()) << line << " after " << before;
      if (!expected) continue;
      const auto points = listedPoints(figure);
      ASSERT_EQ(points.size(), expected->size()) << line << " after " << before;
      for (std::size_t i = 0; i < points.size(); ++i) {
        const float got[3] = {points[i].x, points[i].y, points[i].z};
        const float want[3] = {(*expected)[i].x, (*expected)[i].y, (*expected)[i].z};
        ASSERT_EQ(std::memcmp(got, want, sizeof got), 0) << line << " after " << before << " point " << i;
        ASSERT_EQ(points[i].command, (*expected)[i].command) << line << " after " << before << " point " << i;
      }
      ++compared;
    }
  }
  EXPECT_GT(compared, 48 * 15);
}

// The same over long random texts of mostly common lines with others mixed
// in, the way a written figure with a few odd lines reads.
TEST(Loader, RandomRunsOfLinesLoadAsFieldByField) {
  std::mt19937 random(2718);
  const auto integer = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  const char* odd[] = {"2.5", "1e3", "12345678", "+0", "-0", "007", "9999999", "-9999999"};
  const char spaces[] = {' ', ' ', ' ', '\t', '\n', '\r'};
  for (int round = 0; round < 30; ++round) {
    const int count = 2000;
    std::string text = "10000 1.5 " + std::to_string(count) + "\r\n";
    for (int i = 0; i < count; ++i) {
      for (int field = 0; field < 3; ++field) {
        const int gap = integer(0, 20) == 0 ? integer(1, 30) : 1;
        // The first byte of a gap is never a carriage return, which vanishes.
        for (int n = 0; n < gap; ++n) text += spaces[integer(0, n == 0 ? 4 : 5)];
        text += integer(0, 30) == 0 ? odd[integer(0, 7)] : std::to_string(integer(-1500, 1500));
      }
      text += integer(0, 40) == 0 ? "L" : " L";
      text += integer(0, 1) == 0 ? "\r\n" : "\n";
    }
    const auto expected = pointsFieldByField(text);
    ASSERT_TRUE(expected.has_value());
    TextInput input(text);
    Figure figure;
    ASSERT_EQ(loadFigure(figure, input), LoadStatus::loaded) << "round " << round;
    const auto points = listedPoints(figure);
    ASSERT_EQ(points.size(), expected->size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      const float got[3] = {points[i].x, points[i].y, points[i].z};
      const float want[3] = {(*expected)[i].x, (*expected)[i].y, (*expected)[i].z};
      ASSERT_EQ(std::memcmp(got, want, sizeof got), 0) << "round " << round << " point " << i;
      ASSERT_EQ(points[i].command, (*expected)[i].command) << "round " << round << " point " << i;
    }
  }
}

}  // namespace
}  // namespace figure
