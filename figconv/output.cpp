#include "figconv/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "figconv/failure.h"
#include "figure/written_form.h"

namespace figconv {

namespace {

// The viewer turns coordinate times magnification, both as floats, into a
// 16-bit pen position by truncation; the float product is exact in double.
bool fitsPen(double coordinate, double magnification) {
  const double pen = static_cast<double>(static_cast<float>(coordinate)) * static_cast<float>(magnification);
  return std::fabs(pen) < 32768;
}

void appendReal(std::string& out, double value) {
  char text[32];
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
    if (point.command == 'L' && !kept.empty() && rounded(kept.back().position) == rounded(point.position)) continue;
    // A move that no line follows.
    if (point.command == 'M' && !kept.empty() && kept.back().command == 'M') kept.pop_back();
    kept.push_back(point);
  }
  if (!kept.empty() && kept.back().command == 'M') kept.pop_back();
  return kept;
}

void writeFileWhole(const std::string& path, std::string_view bytes) {
  const std::filesystem::path target(path);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  std::string temporary = (folder / ".figconv-XXXXXX").string();
  auto fail = [&](const std::string& what) -> void {
    throw Failure(exitUnreadable, "cannot write " + path + ": " + what);
  };
  const int fd = mkstemp(temporary.data());
  if (fd < 0) fail(std::strerror(errno));
  // mkstemp makes the file private; a figure gets the usual mode.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  std::size_t written = 0;
  int error = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    fail(std::strerror(error));
  }
}

}  // namespace figconv
