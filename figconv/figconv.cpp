/*
 * Converts one model, curve or table into a figure and runs the command line around that.
 * figconvMain turns the arguments into Settings, calls convert and writes only after it has
 * returned, so a failed conversion touches no output. convert settles the format, has readModel
 * read the input, chooses between dots and strokes, then turns, scales and formats the points.
 * Points stay in the input's own axes until that last stage, and two callbacks map between them
 * and the viewer's view. Errors travel as Failure with an exit code, and readModel turns the
 * parsers' InputError into one.
 */
#include "figconv/figconv.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "figconv/dots.h"
#include "figconv/failure.h"
#include "figconv/first_frame.h"
#include "figconv/library_reader.h"
#include "figconv/output.h"
#include "figconv/placement.h"
#include "figconv/readable.h"
#include "figconv/reduce.h"
#include "figconv/strokes.h"
#include "figconv/text_readers.h"
#include "platform/base/atomic_file.h"

#ifndef FIGCONV_VERSION
// Must be a string literal, because --version joins it to "figconv " by placing the literals side
// by side.
#define FIGCONV_VERSION "unknown"
#endif

namespace figconv {

namespace {

enum class Reader { library, vect, columns, gnuplot };

// What a format name decides: the parser, the name passed on to the library, and the up axis used
// unless the settings give another.
struct InputFormat {
  Reader reader = Reader::library;
  std::string name;  // the library's extension for it
  UpAxis up = UpAxis::y;
};

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Expects a name without its dot, in any case. The built-in readers' names are matched first, so
// the library is not asked about them; nothing is returned when neither side reads the format.
std::optional<InputFormat> formatNamed(const std::string& given) {
  const std::string name = lowered(given);
  // Our own readers' data is x y z with z up, as a plotting program has it.
  if (name == "vect") return InputFormat{Reader::vect, name, UpAxis::z};
  if (name == "csv" || name == "tsv" || name == "txt" || name == "xyz")
    return InputFormat{Reader::columns, name, UpAxis::z};
  if (name == "gnuplot" || name == "dat" || name == "gp") return InputFormat{Reader::gnuplot, name, UpAxis::z};
  if (!libraryReadsExtension(name)) return std::nullopt;
  // 3D printing (STL), 3ds Max and Blender work with z up; the library's
  // other formats, and meshes in general, with y up.
  const bool zUp = name == "stl" || name == "3ds" || name == "blend";
  return InputFormat{Reader::library, name, zUp ? UpAxis::z : UpAxis::y};
}

std::string extensionOf(const std::string& path) {
  // Looks at the last path component only, so a dot in a folder's name does not count.
  // "part.old.stl" gives "stl", while "part" and ".stl" give an empty string.
  const std::string file = std::filesystem::path(path).filename().string();
  const std::size_t dot = file.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : file.substr(dot + 1);
}

std::string shownName(const std::string& path) { return path == "-" ? "standard input" : path; }

// Stops at the end of the data and at a read error alike, so the caller has to ask ferror which of
// the two it was.
std::string readAll(std::FILE* file) {
  std::string bytes;
  char buffer[1 << 16];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  return bytes;
}

std::string readInputBytes(const std::string& path) {
  if (path == "-") {
    std::string bytes = readAll(stdin);
    if (std::ferror(stdin)) throw Failure(exitUnreadable, "standard input: " + std::string(std::strerror(errno)));
    return bytes;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw Failure(exitUnreadable, path + ": " + std::strerror(errno));
  std::string bytes = readAll(file);
  const bool failed = std::ferror(file) != 0;
  // Saved before fclose, which may change errno.
  const int error = errno;
  std::fclose(file);
  if (failed) throw Failure(exitUnreadable, path + ": " + std::strerror(error));
  return bytes;
}

// Joins positions and polylines; faces of `from` are not copied. With 10 positions and 4 line
// indices already in `to`, an index of 2 becomes 12 and a line end of 3 becomes 7.
void appendModel(Model& to, const Model& from) {
  const auto offset = static_cast<std::uint32_t>(to.positions.size());
  to.positions.insert(to.positions.end(), from.positions.begin(), from.positions.end());
  // Taken before the loop below lengthens lineIndices, as the line ends count from the old length.
  const auto lineOffset = static_cast<std::uint32_t>(to.lineIndices.size());
  for (const std::uint32_t index : from.lineIndices) to.lineIndices.push_back(offset + index);
  for (const std::uint32_t end : from.lineEnds) to.lineEnds.push_back(lineOffset + end);
}

// Only a file of bytes is read: a FIFO, a device or a socket could block
// forever or never end (/dev/zero), and only standard input may be one.
void refuseSpecialInput(const std::string& path) {
  struct stat info {};
  if (path == "-" || ::stat(path.c_str(), &info) != 0) return;  // opening it says why
  // Directories are let through because readModel has a message of its own for them.
  if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) return;
  throw Failure(exitUnreadable, path + ": not a regular file (a FIFO, device or socket is read only as - on "
                                       "standard input)");
}

// The file's first bytes and its size, for the library formats' cheap checks.
void checkLibraryInput(const std::string& path, std::string_view bytes, const std::string& extension) {
  // Standard input is already in memory, so its first 64 KiB and its full length are at hand.
  if (path == "-") {
    checkDeclaredSizes(bytes.substr(0, 1 << 16), bytes.size(), extension);
    return;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A file that cannot be opened or read here just goes unchecked; no error is raised at this
  // point.
  if (fd < 0) return;
  struct stat info {};
  std::string head(1 << 16, '\0');
  // The type is asked again on the open descriptor, since the path could name something else by
  // now. st_size is used further down only when n is not negative, which implies that fstat
  // succeeded.
  const ssize_t n = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? ::pread(fd, head.data(), head.size(), 0) : -1;
  ::close(fd);
  if (n < 0) return;
  // Shortens the zero-filled buffer to what was read, so the check does not take padding for file
  // content.
  head.resize(static_cast<std::size_t>(n));
  checkDeclaredSizes(head, static_cast<std::size_t>(info.st_size), extension);
}

// Picks the parser and returns its model. `refused` is set only on the library path; the other
// readers leave it as it was. An InputError from any stage inside the try block leaves as a
// Failure that names the input.
Model readModel(const std::string& path, const InputFormat& format, bool columnsAsPoints,
                std::vector<std::string>& refused) {
  refuseSpecialInput(path);
  const bool fromStdin = path == "-";
  // The library opens a named file itself, so bytes are read here only for the built-in readers,
  // for standard input and for PLY, whose edges are parsed separately.
  const bool needsBytes = fromStdin || format.reader != Reader::library || format.name == "ply";
  const std::string bytes = needsBytes ? readInputBytes(path) : std::string();
  // Eight bytes are enough for the glTF test further down: four of magic and four of version.
  std::string head = bytes.substr(0, 8);
  if (!needsBytes) {
    // The library opens the file itself; say why when it cannot.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw Failure(exitUnreadable, path + ": " + std::strerror(errno));
    char start[8];
    // A file shorter than eight bytes gives a shorter head, which the size test below then passes
    // over.
    head.assign(start, std::fread(start, 1, sizeof start, file));
    std::fclose(file);
  }
  try {
    if (format.reader != Reader::library && bytes.empty()) throw InputError(0, "the file is empty");
    switch (format.reader) {
      case Reader::vect:
        return readVect(bytes);
      case Reader::columns:
        return columnsAsPoints ? readColumnPoints(bytes) : readColumns(bytes);
      case Reader::gnuplot:
        return readGnuplot(bytes);
      case Reader::library:
        break;
    }
    // Needed although the file could be opened, because fopen can succeed in reading mode on a
    // directory.
    if (std::filesystem::is_directory(path)) throw InputError(0, "is a directory");
    // A binary glTF's magic and little-endian version; the library finds
    // no reader for version 1 and would only say that.
    if (format.reader == Reader::library && head.size() == 8 && head.starts_with("glTF") &&
        head.substr(4) == std::string("\1\0\0\0", 4))
      throw InputError(0, "glTF 1.0 is not supported (only 2.0)");
    // The library drops PLY edge elements; they are read here, first, as
    // that also checks the file is whole.
    const std::optional<Model> plyEdges = format.name == "ply" ? readPlyEdges(bytes) : std::nullopt;
    // The check returns nothing, so it can only object by throwing; it has to come before the
    // library starts on the data.
    checkLibraryInput(path, bytes, format.name);
    const LibraryLimits limits = libraryLimitsFromEnvironment();
    LibraryModel read = fromStdin ? readWithLibraryFromMemory(bytes, format.name, limits)
                                  : readWithLibrary(path, limits);
    refused = std::move(read.refused);
    Model model = std::move(read.model);
    // Appended after the library's own positions, because the edge indices count from the start of
    // their own list and are shifted by the number already there.
    if (plyEdges) appendModel(model, *plyEdges);
    return model;
  } catch (const InputError& error) {
    const std::string where = error.line() > 0 ? ":" + std::to_string(error.line()) : "";
    throw Failure(exitUnreadable, shownName(path) + where + ": " + error.what());
  }
}

// The figure goes beside its input, "parts/a.stl" to "parts/a.fig", and a conversion from standard
// input goes to standard output.
std::string defaultOutput(const std::string& input) {
  if (input == "-") return "-";
  std::filesystem::path path(input);
  path.replace_extension(".fig");
  return path.string();
}

// The hint names only what was not tried already.
std::string tooManyPointsMessage(const std::string& name, std::size_t needed, const EdgeChoice& edges) {
  const bool featureTried = edges.selection == EdgeSelection::feature;
  return name + ": the figure needs " + withThousands(needed) + " points, more than the " +
         withThousands(largestPointCount) + " a figure file holds; try " +
         (featureTried ? "" : "--edges feature, or ") + "--max-points N to simplify it";
}

// 5 as "5th", 22 as "22nd".
std::string ordinal(std::size_t n) {
  // The last two digits are looked at first because 11, 12 and 13 take "th": 112 gives "112th",
  // but 122 gives "122nd".
  const std::size_t lastTwo = n % 100;
  const std::size_t last = n % 10;
  const char* suffix = lastTwo >= 11 && lastTwo <= 13 ? "th"
                       : last == 1                    ? "st"
                       : last == 2                    ? "nd"
                       : last == 3                    ? "rd"
                                                      : "th";
  return withThousands(n) + suffix;
}

// A vertex nothing uses is ignored whatever it holds, in every format.
void requireFiniteUsed(const Model& model, const std::string& name) {
  // Positions are looked up unchecked, so the indices must already be below the number of
  // positions.
  for (const auto* indices : {&model.faceIndices, &model.lineIndices})
    for (const std::uint32_t index : *indices) {
      const Vec3 p = model.positions[index];
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
        throw Failure(exitUnreadable, name + ": coordinate is not a finite number");
    }
}

}  // namespace

std::string withThousands(std::size_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits left are a multiple of three. For 1234567 that is before the
    // 2, with six left, and before the 5, with three left, giving 1,234,567. The test on i stops
    // 123 from starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::optional<EdgeChoice> parseEdgeChoice(const std::string& text) {
  if (text == "all") return EdgeChoice{EdgeSelection::all};
  if (text == "boundary") return EdgeChoice{EdgeSelection::boundary};
  // The bare word leaves the angle at EdgeChoice's own default.
  if (text == "feature") return EdgeChoice{EdgeSelection::feature};
  const std::string prefix = "feature=";
  if (!text.starts_with(prefix)) return std::nullopt;
  const ParsedNumber degrees = parseNumber(std::string_view(text).substr(prefix.size()));
  // Both ends are allowed, 0 and 180. Text after the equals sign that is not a number is refused
  // here as well.
  if (degrees.kind != NumberKind::number || degrees.value < 0 || degrees.value > 180) return std::nullopt;
  return EdgeChoice{EdgeSelection::feature, degrees.value};
}

// Judges by the name alone; the file is not opened and need not exist.
bool readsFormatOf(const std::string& path) {
  const std::string extension = extensionOf(path);
  return !extension.empty() && formatNamed(extension).has_value();
}

const char* version() { return FIGCONV_VERSION; }

// Does the whole conversion in memory and writes nothing: the caller gets the text, its
// destination and a summary. Failures are thrown with the input's name in the message where one
// applies.
Conversion convert(const Settings& settings) {
  const std::string name = shownName(settings.input);
  std::optional<InputFormat> format;
  // A format that is given wins over the extension, so a wrongly named file can still be read.
  if (settings.format) {
    format = formatNamed(*settings.format);
    if (!format) throw Failure(exitUsage, "unknown format \"" + *settings.format + "\"");
  } else {
    if (settings.input == "-") throw Failure(exitUsage, "standard input needs --format NAME");
    const std::string extension = extensionOf(settings.input);
    format = extension.empty() ? std::nullopt : formatNamed(extension);
    if (!format)
      throw Failure(exitUsage,
                    "cannot tell the format of " + settings.input + " from its name; give it with --format NAME");
  }

  Conversion conversion;
  conversion.outputPath = settings.output.value_or(defaultOutput(settings.input));
  if (settings.input != "-" && conversion.outputPath != "-") {
    std::error_code error;
    // Compares the files and not the spelling, so a link or a roundabout path to the input is
    // caught too. An output that does not exist yet sets `error` and gives false, which lets the
    // conversion go on.
    if (std::filesystem::equivalent(settings.input, conversion.outputPath, error))
      throw Failure(exitUsage, "the output " + conversion.outputPath + " would replace the input");
  }

  // Columns of x y z are one polyline unless dots are asked for; each row
  // is a point then.
  const bool columnsAsDots = settings.as == Shape::dots && format->reader == Reader::columns;
  std::vector<std::string> refused;
  Model model = readModel(settings.input, *format, columnsAsDots, refused);
  // Taken while the model is whole; the stroke branches below move it away.
  const bool pointsOnly = model.faceCount() == 0 && model.lineCount() == 0;
  // A points-only mesh file is a cloud, unless edges were asked for.
  const bool dots =
      settings.as ? *settings.as == Shape::dots
                  : pointsOnly && !model.positions.empty() && format->reader == Reader::library && !settings.edges;
  // The user's axis comes first, then the format's.
  const UpAxis up = settings.up.value_or(format->up);
  // The first frame the viewer shows of points placed as the default fits
  // them: readability is judged at the size the figure fills the screen.
  const FrameOfPoints frameOf = [&](const std::vector<PlacedPoint>& inputPoints) {
    // Works on a copy, because the caller may try several drawings and still needs its points in
    // input axes.
    std::vector<PlacedPoint> points = inputPoints;
    std::vector<Vec3> positions;
    positions.reserve(points.size());
    for (PlacedPoint& point : points) {
      point.position = turnedUp(point.position, up);
      positions.push_back(point.position);
    }
    // No scale is passed and centring stays on, so --scale and --no-center do not affect the
    // judgement.
    const Placement fit = placementFor(positions, settings.distance, settings.magnification, std::nullopt, false);
    for (PlacedPoint& point : points) point.position = (point.position - fit.centre) * fit.scale;
    // Follows the same rule as the final writing step, so that the frame measured is the one the
    // figure will show. Dots are exempt because they are themselves lines of zero length and would
    // vanish.
    if (!settings.reals && !dots) points = withoutZeroLengthLines(points);
    return measureFirstFrame(points, settings.distance, settings.magnification, settings.reals);
  };

  // Finds where the viewer's eye stands in the input's own coordinates, by undoing the placement
  // that frameOf applies.
  const EyeOfPoints eyeOf = [&](const std::vector<PlacedPoint>& inputPoints) {
    std::vector<Vec3> positions;
    positions.reserve(inputPoints.size());
    for (const PlacedPoint& point : inputPoints) positions.push_back(turnedUp(point.position, up));
    const Placement fit = placementFor(positions, settings.distance, settings.magnification, std::nullopt, false);
    // The pen is the coordinate times the magnification; the eyes stand
    // the distance in front of the pen's origin.
    const Vec3 eye{0, -static_cast<double>(settings.distance) / settings.magnification, 0};
    // Placing computes (p - centre) * scale, so the inverse is centre + q / scale, followed by
    // turning the axes back. With distance 5000, magnification 2 and scale 10, the eye is 2500
    // figure units in front, which is 250 input units from the centre.
    return turnedBack(fit.centre + eye * (1 / fit.scale), up);
  };

  std::string summaryMiddle;  // between the input's counts and the output
  std::vector<PlacedPoint> points;
  // Counted now, for the summary, because the model is moved away in the stroke branches.
  const std::size_t faceCount = model.faceCount();
  const std::size_t lineCount = model.lineCount();
  std::string source;
  if (faceCount > 0) source = withThousands(faceCount) + (faceCount == 1 ? " face" : " faces");
  if (lineCount > 0)
    source += (source.empty() ? "" : ", ") + withThousands(lineCount) + (lineCount == 1 ? " line" : " lines");

  if (dots) {
    const Cloud cloud = cloudOf(model);
    if (cloud.points.empty()) throw Failure(exitUnreadable, name + ": no finite points to draw");
    // A dot costs two points, a move and a line, so the point budget allows half as many dots.
    const std::size_t dotBudget = settings.maxPoints.value_or(largestPointCount) / 2;
    // The smallest step that meets the budget. The loop below widens it by about a quarter at a
    // time: 8, 10, 12, 15. Below 4 the quarter rounds away, and the + 1 is what moves it on, from
    // 1 to 2 to 3. It ends at the latest when the step reaches the number of points, which leaves
    // one dot.
    std::size_t every = everyForBudget(cloud.points.size(), dotBudget);
    // Without a budget of the user's, fewer dots until the frame is readable.
    if (!settings.maxPoints)
      while (every < cloud.points.size() && !readableFrame(frameOf(dotPoints(cloud.points, every))))
        every = std::max(every + 1, every * 5 / 4);
    points = dotPoints(cloud.points, every);
    // For a file of points only this counts the stored positions, repeats included; otherwise it
    // is the distinct finite points plus those skipped.
    const std::size_t total = pointsOnly ? model.positions.size() : cloud.points.size() + cloud.notFinite;
    if (source.empty()) source = withThousands(total) + (total == 1 ? " point" : " points");
    if (cloud.notFinite > 0) source += " (" + withThousands(cloud.notFinite) + " not finite, skipped)";
    summaryMiddle = " -> dots, " + withThousands(points.size() / 2) + " of " + withThousands(cloud.points.size()) +
                    " kept" + (every > 1 ? " (every " + ordinal(every) + ")" : "") + " -> " +
                    withThousands(points.size()) + " points";
  } else {
    // Strokes need all their corners, so one coordinate that is not finite ends the conversion
    // here, whereas dots skip such points and report how many.
    requireFiniteUsed(model, name);
    if (pointsOnly) throw Failure(exitUnreadable, name + ": no faces or lines to draw");
    if (!settings.edges && !settings.maxPoints) {
      ReadableDrawing choice = readableDrawing(std::move(model), largestPointCount, frameOf, eyeOf);
      // A reference into `choice`, so it is good only inside this block; strokePoints returns the
      // points that outlive it.
      const Drawing& drawing = choice.drawing;
      points = strokePoints(drawing);
      summaryMiddle = " -> " + (choice.chosen.empty() ? "" : choice.chosen + ", ") +
                      withThousands(drawing.graph.segmentCount) +
                      (drawing.graph.segmentCount == 1 ? " edge" : " edges");
    } else {
      // With --max-points alone the default EdgeChoice applies.
      const EdgeChoice edges = settings.edges.value_or(EdgeChoice{});
      // The simplifier, if it follows, takes the graph's weld rather than
      // welding again.
      const auto shared = std::make_shared<const Model>(std::move(model));
      // Filled only when a budget is given, since the reducer, its one user, cannot run without
      // one.
      FaceCorners corners;
      Drawing drawing =
          drawingOf(shared, settings.maxPoints ? buildGraph(*shared, edges, corners) : buildGraph(*shared, edges));
      // Noted before any reduction replaces the drawing, so that the summary can show both counts.
      const std::size_t edgeCount = drawing.graph.segmentCount;
      // Without a budget the limit equals largestPointCount, and anything above that is thrown out
      // just below. The simplifying block is therefore entered only with --max-points.
      const std::size_t limit = settings.maxPoints.value_or(largestPointCount);
      std::optional<std::size_t> reducedEdges;
      if (drawing.strokes.pointCount > largestPointCount && !settings.maxPoints)
        throw Failure(exitTooLarge, tooManyPointsMessage(name, drawing.strokes.pointCount, edges));
      if (drawing.strokes.pointCount > limit) {
        // Taken before the loop overwrites `drawing`: the tries all start from the full model, so
        // `fraction` keeps meaning a share of the original.
        const std::shared_ptr<const Model> original = drawing.model;
        const Reducer reducer(*original, drawing.graph.junctions, corners);
        corners = {};
        // The first guess assumes that points shrink in proportion: a limit of 10000 for 40000
        // points gives 0.25.
        double fraction = static_cast<double>(limit) / static_cast<double>(drawing.strokes.pointCount);
        std::size_t smallest = drawing.strokes.pointCount;
        bool fits = false;
        // Each try aims by the last one's overshoot; simplifying is not exactly
        // proportional, so a few tries may be needed.
        for (int attempt = 0; attempt < 12 && !fits; ++attempt) {
          drawing = drawingOf(reducer.reduced(fraction), edges);
          // Kept for the error message, as a later try need not give the fewest points.
          smallest = std::min(smallest, drawing.strokes.pointCount);
          fits = drawing.strokes.pointCount <= limit;
          // If 0.25 gave 12500 points against a limit of 10000, the next fraction is 0.25 * 0.97 *
          // 0.8 = 0.194. The 0.97 aims slightly under the limit so that the tries do not creep
          // towards it from above. The test avoids dividing by zero when nothing is left.
          if (drawing.strokes.pointCount > 0)
            fraction *= 0.97 * static_cast<double>(limit) / static_cast<double>(drawing.strokes.pointCount);
        }
        if (!fits)
          throw Failure(exitTooLarge, name + ": cannot simplify the figure to " + withThousands(limit) +
                                          " points; the fewest reached were " + withThousands(smallest));
        reducedEdges = drawing.graph.segmentCount;
      }
      points = strokePoints(drawing);
      summaryMiddle = " -> " + withThousands(edgeCount) + (edgeCount == 1 ? " edge" : " edges");
      if (reducedEdges) summaryMiddle += ", simplified to " + withThousands(*reducedEdges);
    }
  }

  // From here on the points leave the input's axes, the same way for dots and strokes.
  std::vector<Vec3> positions;
  positions.reserve(points.size());
  for (PlacedPoint& point : points) {
    point.position = turnedUp(point.position, up);
    positions.push_back(point.position);
  }
  // Unlike in frameOf, the user's scale and centring choice count here.
  const Placement placement =
      placementFor(positions, settings.distance, settings.magnification, settings.scale, settings.noCenter);
  // Coordinates can be finite one by one and still span more than a double can hold, which shows
  // up as a scale that is not finite.
  if (!std::isfinite(placement.scale)) throw Failure(exitUnreadable, name + ": coordinates too large to measure");
  for (PlacedPoint& point : points) point.position = (point.position - placement.centre) * placement.scale;
  if (!dots) {
    // Chosen drawings only: with --edges or --max-points every segment asked
    // for is written.
    if (!settings.reals && !settings.edges && !settings.maxPoints) points = withoutZeroLengthLines(points);
    // A stroke begins with exactly one move, so the moves are counted, after zero-length lines
    // have gone.
    const auto strokesLeft = static_cast<std::size_t>(
        std::count_if(points.begin(), points.end(), [](const PlacedPoint& p) { return p.command == 'M'; }));
    summaryMiddle += " -> " + withThousands(strokesLeft) + (strokesLeft == 1 ? " stroke, " : " strokes, ") +
                     withThousands(points.size()) + " points";
  }
  try {
    conversion.figureText = figureText(points, settings.distance, settings.magnification, settings.reals);
  } catch (const Failure& failure) {
    // figureText does not know the input, so its message gets the name here while its exit code is
    // kept.
    throw Failure(failure.exitCode(), name + ": " + failure.what());
  }

  // Reads for instance "figconv: a.stl: 12 faces -> 18 edges -> 5 strokes, 23 points -> a.fig".
  conversion.summary = "figconv: " + name + ": " + source + summaryMiddle + " -> " +
                       (conversion.outputPath == "-" ? "standard output" : conversion.outputPath);
  // What the model named outside its own folder was left out; say so.
  if (!refused.empty()) conversion.summary += " (" + refusedFilesText(refused) + ")";
  conversion.summary += "\n";
  return conversion;
}

namespace {

// Options into settings; throws CLI11's errors for the caller to report.
Settings parseSettings(int argc, char** argv, CLI::App& app) {
  // Option text is first collected in locals and copied into the optional settings only when the
  // option was given, so that convert can tell an absent option from one set to its default.
  Settings settings;
  std::string output, format, edges, as, detail = "auto", up;
  std::size_t maxPoints = 0;
  double scale = 1;
  app.add_option("INPUT", settings.input, "model, curve or table to convert; - for standard input (needs --format)")
      ->required();
  app.add_option("-o,--output", output, "figure file to write; - for standard output (default: INPUT with .fig)")
      ->type_name("FILE");
  app.add_option("--format", format,
                 "input format instead of the extension's: obj, ply, off, stl, gltf, glb, dae, 3ds, ... "
                 "(any the Open Asset Import Library reads), vect, csv (columns x y z), gnuplot")
      ->type_name("NAME");
  app.add_option("--detail", detail,
                 "auto: draw what keeps the viewer's first frame readable (every edge, feature edges or a "
                 "simplified mesh; the default); full: what --edges and --max-points say, every edge by "
                 "default, and exit 3 when it does not fit")
      ->type_name("HOW")
      ->check(CLI::IsMember({"auto", "full"}));
  app.add_option("--edges", edges,
                 "which edges of the faces to draw: all, boundary (edges of one face only), or "
                 "feature[=DEGREES] (boundary edges and creases sharper than DEGREES, default 30); "
                 "lines are always drawn (default: chosen per model so that the first frame is readable)")
      ->type_name("WHICH")
      ->check([](const std::string& value) {
        // Uses the parser that converts the value later, so whatever passes here is sure to
        // convert.
        return parseEdgeChoice(value) ? std::string() : "expected all, boundary, feature or feature=DEGREES (0 to 180)";
      });
  app.add_option("--as", as,
                 "draw the input as lines (its edges and polylines) or as dots (each point one pixel, thinned "
                 "evenly to fit) (default: dots for a mesh file of points only, else lines)")
      ->type_name("SHAPE")
      ->check(CLI::IsMember({"lines", "dots"}));
  app.add_option("--max-points", maxPoints,
                 "simplify meshes and thin polylines until the figure has at most N points (2 to 32767)")
      ->type_name("N")
      ->check(CLI::Range(std::size_t{2}, largestPointCount));
  app.add_option("--up", up,
                 "input axis that points up: x, y or z (default: y for meshes, z for STL, 3DS and "
                 "our own formats)")
      ->type_name("AXIS")
      ->check(CLI::IsMember({"x", "y", "z"}));
  app.add_option("--distance", settings.distance, "viewing distance written into the figure, in 0.1 mm")
      ->type_name("D")
      ->check(CLI::Range(1, INT32_MAX))
      ->capture_default_str();
  app.add_option("--magnification", settings.magnification, "magnification written into the figure")
      ->type_name("S")
      ->check([](const std::string& value) {
        double number = 0;
        // The viewer keeps it as a float: zero or infinite there would flatten or lose the figure.
        return CLI::detail::lexical_cast(value, number) && number >= FLT_MIN && number <= FLT_MAX
                   ? std::string()
                   : "expected a positive number from 1.2e-38 to 3.4e38";
      })
      ->capture_default_str();
  app.add_flag("--reals", settings.reals, "write coordinates in full precision instead of as integers");
  app.add_option("--scale", scale, "figure units per input unit, instead of filling the screen")
      ->type_name("S")
      ->check([](const std::string& value) {
        double number = 0;
        return CLI::detail::lexical_cast(value, number) && std::isfinite(number) && number > 0
                   ? std::string()
                   : "expected a positive number";
      });
  app.add_flag("--no-center", settings.noCenter, "keep the input's origin instead of centring the figure");
  app.set_version_flag("--version", "figconv " FIGCONV_VERSION);
  app.footer(
      "The figure is centred and scaled to fill about 80% of the viewer's screen at the written distance.\n"
      "By default (--detail auto) every edge is drawn if the viewer's first frame stays readable (at most 35%\n"
      "of the picture's bounding box lit), else feature edges or a simplified mesh that is; points only as dots.\n"
      "Exit codes: 0 written, 1 input unreadable or output unwritable, 2 usage error, 3 the figure needs\n"
      "more than 32767 points with --edges and no --max-points (or a coordinate leaves the 16-bit range).\n"
      "Example: figconv part.stl && duoview part.fig");
  // Throws for --help and --version as well as for mistakes, so the lines below run only for a
  // command line that asks for a conversion.
  app.parse(argc, argv);

  if (app.count("--output")) settings.output = output;
  if (app.count("--format")) settings.format = format;
  // The readable choice decides the edges and the points itself.
  if (app.count("--detail") && detail == "auto" && (app.count("--edges") || app.count("--max-points")))
    throw CLI::ValidationError("--detail",
                               "auto chooses the edges and points itself; leave out --edges and --max-points");
  // Dereferenced without a test because the option's check has already refused text that does not
  // parse.
  if (app.count("--edges")) settings.edges = *parseEdgeChoice(edges);
  // A value in `edges` is what turns off the automatic choice in convert. It also stops a mesh
  // file of points only from becoming dots unless --as dots is given.
  if (detail == "full" && !settings.edges) settings.edges = EdgeChoice{EdgeSelection::all};
  if (app.count("--as")) settings.as = as == "dots" ? Shape::dots : Shape::lines;
  if (app.count("--max-points")) settings.maxPoints = maxPoints;
  // Empty when --up was not given, which leaves the axis to the format. The check admits x, y and
  // z alone, so the last branch means z.
  if (!up.empty()) settings.up = up == "x" ? UpAxis::x : up == "y" ? UpAxis::y : UpAxis::z;
  if (app.count("--scale")) settings.scale = scale;
  return settings;
}

}  // namespace

// Returns the exit code for all outcomes handled here; messages go to standard error, apart from
// the help and version text that CLI11 prints.
int figconvMain(int argc, char** argv) {
  // A kill, a hang-up or a file size limit mid-write leaves no temporary
  // file; a closed output pipe is a write error to report, not a death.
  platform::removeUnfinishedFilesAtSignals();
  ::signal(SIGPIPE, SIG_IGN);
  CLI::App app{"figconv: turns a 3D model, curve or point table into a figure file for duoview.", "figconv"};
  Settings settings;
  try {
    settings = parseSettings(argc, argv, app);
  } catch (const CLI::Success& success) {
    // Help and version requests arrive as Success, a kind of ParseError, so this handler must
    // stand before the general one or they would end as usage errors.
    return app.exit(success);
  } catch (const CLI::ParseError& error) {
    std::cerr << "figconv: " << error.what() << "\nRun 'figconv --help' for the options.\n";
    return exitUsage;
  }
  try {
    // The text is complete before anything is written, so an input that fails halfway leaves an
    // earlier figure untouched.
    const Conversion conversion = convert(settings);
    if (conversion.outputPath == "-") {
      writeStandardOutput(conversion.figureText);
    } else {
      writeFileWhole(conversion.outputPath, conversion.figureText);
    }
    // Goes to standard error, because standard output may be carrying the figure, and comes after
    // the write, so it is not printed for a figure that failed to be written.
    std::cerr << conversion.summary;
    return 0;
  } catch (const Failure& failure) {
    std::cerr << "figconv: " << failure.what() << "\n";
    // Only mistakes in the command line get the hint; the options would not help with a broken
    // file.
    if (failure.exitCode() == exitUsage) std::cerr << "Run 'figconv --help' for the options.\n";
    return failure.exitCode();
  } catch (const std::bad_alloc&) {
    // Running out of memory is reported in one line with the input's name, under the same code as
    // input that cannot be read.
    std::cerr << "figconv: " << (settings.input == "-" ? "standard input" : settings.input)
              << ": not enough memory to convert this file\n";
    return exitUnreadable;
  }
}

}  // namespace figconv
