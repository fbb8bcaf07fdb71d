/*
 * Turns pen moves and lines into figure text and delivers finished bytes to a file or to standard
 * output. The text states the point count ahead of the points, so dropping zero-length lines has
 * to come before formatting. Each coordinate is checked before it is appended and a bad one
 * throws, so the caller gets a complete figure or none. Both writers report a system error as a
 * Failure.
 */
#include "figconv/output.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "figconv/failure.h"
#include "figure/written_form.h"
#include "platform/base/atomic_file.h"
#include "platform/base/message_text.h"

namespace figconv {

namespace {

// The viewer turns coordinate times magnification, both as floats, into a
// 16-bit pen position by truncation; the float product is exact in double.
bool fitsPen(double coordinate, double magnification) {
  // Narrowing first matters at the edge: 327.68 becomes about 327.67999 as a float, so times 100
  // it stays just below 32768 and fits.
  const double pen = static_cast<double>(static_cast<float>(coordinate)) * static_cast<float>(magnification);
  // A NaN compares false here and is refused too.
  return std::fabs(pen) < 32768;
}

void appendReal(std::string& out, double value) {
  char text[32];
  // Adding 0.0 turns -0.0 into 0.0, so no "-0" is written. The shortest round-trip form of a
  // double fits in 32 characters.
  const auto result = std::to_chars(text, text + sizeof text, value + 0.0);
  out.append(text, result.ptr);
}

std::string penRangeMessage(double coordinate, double magnification) {
  char text[160];
  std::snprintf(text, sizeof text,
                "a coordinate of %.6g times the magnification %.6g leaves the viewer's 16-bit range "
                "(-32768 to 32767); use a smaller --scale or --magnification",
                coordinate, magnification);
  return text;
}

}  // namespace

std::string figureText(const std::vector<PlacedPoint>& points, std::int32_t distance, double magnification,
                       bool reals) {
  std::string text;
  text.reserve(64 + points.size() * (reals ? 64 : 24));
  figure::appendIntegerLine(text, distance);
  figure::appendRealLine(text, magnification);
  figure::appendIntegerLine(text, static_cast<std::int32_t>(points.size()));
  for (const PlacedPoint& point : points) {
    const double coordinates[3] = {point.position.x, point.position.y, point.position.z};
    if (reals) {
      for (const double value : coordinates) {
        if (!fitsPen(value, magnification)) throw Failure(exitTooLarge, penRangeMessage(value, magnification));
        appendReal(text, value);
        text += ' ';
      }
      text += point.command;
      text += figure::writtenLineEnd;
      continue;
    }
    std::int32_t rounded[3];
    for (int i = 0; i < 3; ++i) {
      // nearbyint rounds halves to even in the default rounding mode.
      const double value = std::nearbyint(coordinates[i]);
      if (!fitsPen(value, magnification)) throw Failure(exitTooLarge, penRangeMessage(value, magnification));
      // A tiny magnification can ask for coordinates beyond any integer field.
      if (std::fabs(value) > 2147483647.0) {
        char message[160];
        std::snprintf(message, sizeof message,
                      "a coordinate of %.6g is too large to write as an integer; use --reals or a larger "
                      "--magnification",
                      value);
        throw Failure(exitTooLarge, message);
      }
      // Converting a double outside the integer's range would be undefined, hence the check before
      // it.
      rounded[i] = static_cast<std::int32_t>(value);
    }
    figure::appendPointLine(text, rounded[0], rounded[1], rounded[2], point.command);
  }
  return text;
}

std::vector<PlacedPoint> withoutZeroLengthLines(const std::vector<PlacedPoint>& points) {
  auto rounded = [](Vec3 p) { return Vec3{std::nearbyint(p.x), std::nearbyint(p.y), std::nearbyint(p.z)}; };
  std::vector<PlacedPoint> kept;
  kept.reserve(points.size());
  for (const PlacedPoint& point : points) {
    // Compared with the last point kept, not the last one seen, so short steps add up: after a
    // move to x = 0, a line to 0.4 is dropped, but one to 0.8 rounds to 1 and stays.
    if (point.command == 'L' && !kept.empty() && rounded(kept.back().position) == rounded(point.position)) continue;
    // A move that no line follows.
    if (point.command == 'M' && !kept.empty() && kept.back().command == 'M') kept.pop_back();
    kept.push_back(point);
  }
  if (!kept.empty() && kept.back().command == 'M') kept.pop_back();
  return kept;
}

void writeFileWhole(const std::string& path, std::string_view bytes) {
  std::string error;
  auto file = platform::AtomicFile::begin(path, error);
  if (!file || !file->write(bytes.data(), bytes.size()) || !file->commit(error)) {
    // The write call takes no error string, so its reason is fetched from the file.
    if (file && error.empty()) error = platform::shownValue(path) + ": " + std::strerror(file->failure());
    throw Failure(exitUnreadable, "cannot write " + error);
  }
}

void writeStandardOutput(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // A return of zero sets no errno, so ENOSPC is reported instead of a stale value.
    if (written <= 0)
      throw Failure(exitUnreadable,
                    std::string("cannot write standard output: ") + std::strerror(written < 0 ? errno : ENOSPC));
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace figconv
