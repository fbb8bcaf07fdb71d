// The calibration's arithmetic and keys, without a screen: steps and their
// clamps, the derived overlap, the readable text, the brightness balance,
// what each key does at each step, and the colour file's text.
#include "duocal/calibration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace duocal {
namespace {

using namespace std::string_literals;

TEST(Nulling, AChannelStepIsKeptWithinTheDac) {
  const struct {
    Rgb6 colour;
    Channel channel;
    int delta;
    Rgb6 expected;
  } cases[] = {
      {{42, 0, 0}, Channel::red, 1, {43, 0, 0}},   {{42, 0, 0}, Channel::red, -10, {32, 0, 0}},
      {{42, 0, 0}, Channel::green, 1, {42, 1, 0}},                                             // only the channel named
      {{0, 0, 42}, Channel::blue, -1, {0, 0, 41}}, {{63, 5, 0}, Channel::red, 1, {63, 5, 0}},  // at the top: stays
      {{58, 5, 0}, Channel::red, 10, {63, 5, 0}},   // a large step stops at 63
      {{0, 5, 0}, Channel::red, -1, {0, 5, 0}},     // at the bottom: stays
      {{3, 5, 0}, Channel::green, -10, {3, 0, 0}},  // ... and stops at 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.channel)) + " by " + std::to_string(c.delta));
    EXPECT_EQ(stepChannel(c.colour, c.channel, c.delta), c.expected);
  }
}

TEST(Nulling, TheOverlapIsTheSumClampedAt63) {
  const struct {
    Rgb6 left, right, overlap;
  } cases[] = {
      {{42, 0, 0}, {0, 0, 42}, {42, 0, 42}},    // the viewer's own red and blue
      {{63, 0, 0}, {0, 63, 63}, {63, 63, 63}},  // red and cyan: white
      {{40, 10, 3}, {30, 60, 4}, {63, 63, 7}},  // leaks add up, and clamp
      {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(derivedOverlap(c.left, c.right), c.overlap);
}

TEST(Nulling, TheTextStaysReadableOverTheBackground) {
  const struct {
    Rgb6 text, background, shown;
  } cases[] = {
      {{42, 42, 42}, {0, 0, 0}, {42, 42, 42}},    // as given
      {{42, 42, 42}, {8, 8, 8}, {42, 42, 42}},    // a raised background: still 102 units above
      {{21, 21, 21}, {0, 0, 0}, {21, 21, 21}},    // exactly 63 above: kept
      {{20, 21, 21}, {0, 0, 0}, {42, 42, 42}},    // one less: lifted above the background
      {{30, 30, 30}, {20, 10, 0}, {62, 52, 42}},  // lifted from the background's own colour
      {{0, 0, 0}, {40, 40, 40}, {63, 63, 63}},    // clamped at 63
  };
  for (const auto& c : cases) EXPECT_EQ(readableText(c.text, c.background), c.shown);
}

TEST(Balance, BrightnessKeepsTheHue) {
  const struct {
    Rgb6 colour;
    int delta;
    Rgb6 expected;
  } cases[] = {
      {{42, 0, 0}, 1, {43, 0, 0}},    {{0, 42, 42}, -10, {0, 32, 32}},
      {{63, 48, 0}, -1, {62, 47, 0}},  // 48 * 62 / 63 = 47.2
      {{40, 20, 0}, 10, {50, 25, 0}},  // the ratio kept
      {{40, 21, 0}, 1, {41, 22, 0}},   // 21.5 rounds up
      {{63, 30, 0}, 1, {63, 30, 0}},   // at the top: stays
      {{2, 1, 0}, -10, {1, 1, 0}},     // never black: the hue would be lost
      {{0, 0, 0}, 5, {0, 0, 0}},       // black stays black
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.delta));
    EXPECT_EQ(stepBrightness(c.colour, c.delta), c.expected);
  }
}

// A session's palette after each key, from the viewer's own colours.
TEST(Session, EachKeyAtEachStep) {
  const Palette start{{0, 0, 0}, {42, 0, 0}, {0, 0, 42}, {0, 0, 0}, {42, 42, 42}};
  const struct {
    std::string keys;  // '\r' Enter, '\b' Backspace
    Step step;
    Rgb6 background, left, right;
    Outcome outcome;
  } cases[] = {
      {"", Step::nullLeft, {0, 0, 0}, {42, 0, 0}, {0, 0, 42}, Outcome::goOn},
      {"q", Step::nullLeft, {0, 0, 0}, {43, 0, 0}, {0, 0, 42}, Outcome::goOn},
      {"QA", Step::nullLeft, {0, 0, 0}, {42, 0, 0}, {0, 0, 42}, Outcome::goOn},
      {"wwwedd", Step::nullLeft, {0, 0, 0}, {42, 3, 0}, {0, 0, 42}, Outcome::goOn},  // blue clamps at 0
      {"W", Step::nullLeft, {0, 0, 0}, {42, 10, 0}, {0, 0, 42}, Outcome::goOn},
      {"\re", Step::nullRight, {0, 0, 0}, {42, 0, 0}, {0, 0, 43}, Outcome::goOn},
      {"\rEEs", Step::nullRight, {0, 0, 0}, {42, 0, 0}, {0, 0, 62}, Outcome::goOn},
      {"\r\rqwe", Step::background, {1, 1, 1}, {42, 0, 0}, {0, 0, 42}, Outcome::goOn},
      {"\r\r\rQ", Step::balance, {0, 0, 0}, {52, 0, 0}, {0, 0, 42}, Outcome::goOn},
      {"\r\r\rs", Step::balance, {0, 0, 0}, {42, 0, 0}, {0, 0, 41}, Outcome::goOn},
      {"\r\r\re", Step::balance, {0, 0, 0}, {42, 0, 0}, {0, 0, 42}, Outcome::goOn},  // blue keys: nothing here
      {"\r\r\r\r", Step::finish, {0, 0, 0}, {42, 0, 0}, {0, 0, 42}, Outcome::goOn},
      {"\r\r\r\rq", Step::finish, {0, 0, 0}, {42, 0, 0}, {0, 0, 42}, Outcome::goOn},  // nothing to tune
      {"\r\r\r\r\r", Step::finish, {0, 0, 0}, {42, 0, 0}, {0, 0, 42}, Outcome::write},
      {"\r\b", Step::nullLeft, {0, 0, 0}, {42, 0, 0}, {0, 0, 42}, Outcome::goOn},
      {"\b\bq", Step::nullLeft, {0, 0, 0}, {43, 0, 0}, {0, 0, 42}, Outcome::goOn},  // no step before the first
      {"q\x1b", Step::nullLeft, {0, 0, 0}, {43, 0, 0}, {0, 0, 42}, Outcome::leave},
      {"x1!", Step::nullLeft, {0, 0, 0}, {42, 0, 0}, {0, 0, 42}, Outcome::goOn},  // other keys: nothing
      // An extended key is two codes; its scan code is no key of ours, even
      // where it equals one: 0, 113 is Alt+F10, not q; 0, 13 no Enter.
      {"\0q"s, Step::nullLeft, {0, 0, 0}, {42, 0, 0}, {0, 0, 42}, Outcome::goOn},
      {"\0\rq"s, Step::nullLeft, {0, 0, 0}, {43, 0, 0}, {0, 0, 42}, Outcome::goOn},
  };
  for (const auto& c : cases) {
    const std::string& keys = c.keys;
    SCOPED_TRACE(testing::PrintToString(keys));
    Session session(start);
    Outcome outcome = Outcome::goOn;
    for (const char key : keys) outcome = session.key(static_cast<unsigned char>(key));
    EXPECT_EQ(session.step(), c.step);
    EXPECT_EQ(session.palette().background, c.background);
    EXPECT_EQ(session.palette().left, c.left);
    EXPECT_EQ(session.palette().right, c.right);
    EXPECT_EQ(session.palette().overlap, derivedOverlap(c.left, c.right));
    EXPECT_EQ(outcome, c.outcome);
  }
}

TEST(Session, AClosedWindowLeaves) {
  Session session(Palette{});
  EXPECT_EQ(session.key(-1), Outcome::leave);
}

TEST(Session, TheStartIsCompleted) {
  // A start file's own overlap and an unreadable text give way.
  const Session session(Palette{{0, 0, 0}, {40, 0, 0}, {0, 30, 30}, {1, 2, 3}, {0, 0, 0}});
  EXPECT_EQ(session.palette().overlap, (Rgb6{40, 30, 30}));
  EXPECT_EQ(session.palette().text, (Rgb6{42, 42, 42}));
}

TEST(ColourFile, FifteenNumbersThenTheGlasses) {
  const Palette palette{{1, 2, 3}, {60, 0, 4}, {0, 50, 63}, {60, 50, 63}, {42, 42, 42}};
  EXPECT_EQ(colourFileText(palette, "red/cyan"),
            "1 2 3\n60 0 4\n0 50 63\n60 50 63\n42 42 42\n\n"
            "# red/cyan glasses, calibrated with duocal: background, left picture, right picture, overlap, text\n");
}

TEST(ColourFile, TheGlassesAreFoundInTheComment) {
  const struct {
    const char* text;
    std::optional<std::string> glasses;
  } cases[] = {
      {"0 0 0\n\n# red/cyan glasses: background, left picture (red)\n", "red/cyan"},
      {"# green/magenta glasses, darker: background\n", "green/magenta"},
      {"1 2 3\n# red/blue glasses, calibrated with duocal: background\n", "red/blue"},
      {"# background, left picture (red), right picture (cyan)\n", std::nullopt},  // names none
      {"# glasses: none named\n", std::nullopt},
      {"# sunglasses\n", std::nullopt},
      {"0 0 0 # red/cyan glasses: not a comment line\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(glassesNamedIn(c.text), c.glasses) << c.text;
}

}  // namespace
}  // namespace duocal
