#include "figconv/figconv.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "figconv/failure.h"
#include "figconv/library_reader.h"
#include "figconv/output.h"
#include "figconv/placement.h"
#include "figconv/reduce.h"
#include "figconv/strokes.h"
#include "figconv/text_readers.h"

#ifndef FIGCONV_VERSION
#define FIGCONV_VERSION "unknown"
#endif

namespace figconv {

namespace {

enum class Reader { library, vect, columns, gnuplot };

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
  const std::string file = std::filesystem::path(path).filename().string();
  const std::size_t dot = file.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : file.substr(dot + 1);
}

std::string shownName(const std::string& path) { return path == "-" ? "standard input" : path; }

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
  const int error = errno;
  std::fclose(file);
  if (failed) throw Failure(exitUnreadable, path + ": " + std::strerror(error));
  return bytes;
}

void appendModel(Model& to, const Model& from) {
  const auto offset = static_cast<std::uint32_t>(to.positions.size());
  to.positions.insert(to.positions.end(), from.positions.begin(), from.positions.end());
  const auto lineOffset = static_cast<std::uint32_t>(to.lineIndices.size());
  for (const std::uint32_t index : from.lineIndices) to.lineIndices.push_back(offset + index);
  for (const std::uint32_t end : from.lineEnds) to.lineEnds.push_back(lineOffset + end);
}

Model readModel(const std::string& path, const InputFormat& format) {
  const bool fromStdin = path == "-";
  const bool needsBytes = fromStdin || format.reader != Reader::library || format.name == "ply";
  const std::string bytes = needsBytes ? readInputBytes(path) : std::string();
  if (!needsBytes) {
    // The library opens the file itself; say why when it cannot.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw Failure(exitUnreadable, path + ": " + std::strerror(errno));
    std::fclose(file);
  }
  try {
    if (format.reader != Reader::library && bytes.empty()) throw InputError(0, "the file is empty");
    switch (format.reader) {
      case Reader::vect:
        return readVect(bytes);
      case Reader::columns:
        return readColumns(bytes);
      case Reader::gnuplot:
        return readGnuplot(bytes);
      case Reader::library:
        break;
    }
    if (std::filesystem::is_directory(path)) throw InputError(0, "is a directory");
    // The library drops PLY edge elements; they are read here, first, as
    // that also checks the file is whole.
    const std::optional<Model> plyEdges = format.name == "ply" ? readPlyEdges(bytes) : std::nullopt;
    Model model = fromStdin ? readWithLibraryFromMemory(bytes, format.name) : readWithLibrary(path);
    if (plyEdges) appendModel(model, *plyEdges);
    return model;
  } catch (const InputError& error) {
    const std::string where = error.line() > 0 ? ":" + std::to_string(error.line()) : "";
    throw Failure(exitUnreadable, shownName(path) + where + ": " + error.what());
  }
}

struct Drawing {
  Model model;  // what the graph refers to
  DrawGraph graph;
  StrokeSet strokes;
};

Drawing drawingOf(Model model, const EdgeChoice& edges) {
  Drawing drawing{std::move(model), {}, {}};
  drawing.graph = buildGraph(drawing.model, edges);
  drawing.strokes = coverWithStrokes(drawing.graph);
  return drawing;
}

std::vector<PlacedPoint> strokePoints(const Drawing& drawing) {
  std::vector<PlacedPoint> points;
  points.reserve(drawing.strokes.pointCount);
  const DrawGraph& graph = drawing.graph;
  std::uint32_t step = 0;
  for (std::size_t s = 0; s < drawing.strokes.ends.size(); ++s) {
    points.push_back({graph.junctions[drawing.strokes.starts[s]], 'M'});
    for (; step < drawing.strokes.ends[s]; ++step) {
      const Step& along = drawing.strokes.steps[step];
      const Link& link = graph.links[along.link];
      if (link.begin == noPolyline) {
        points.push_back({graph.junctions[along.reversed ? link.from : link.to], 'L'});
        continue;
      }
      // The polyline's first point is where the pen already is.
      const std::size_t count = link.end - link.begin;
      for (std::size_t i = 1; i < count; ++i) {
        const std::size_t at = along.reversed ? link.end - 1 - i : link.begin + i;
        points.push_back({drawing.model.positions[graph.polylinePoints[at]], 'L'});
      }
    }
  }
  return points;
}

std::string defaultOutput(const std::string& input) {
  if (input == "-") return "-";
  std::filesystem::path path(input);
  path.replace_extension(".fig");
  return path.string();
}

std::string tooManyPointsMessage(const std::string& name, std::size_t needed) {
  return name + ": the figure needs " + withThousands(needed) + " points, more than the " +
         withThousands(largestPointCount) +
         " a figure file holds; try --edges feature, or --max-points N to simplify it";
}

}  // namespace

std::string withThousands(std::size_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::optional<EdgeChoice> parseEdgeChoice(const std::string& text) {
  if (text == "all") return EdgeChoice{EdgeSelection::all};
  if (text == "boundary") return EdgeChoice{EdgeSelection::boundary};
  if (text == "feature") return EdgeChoice{EdgeSelection::feature};
  const std::string prefix = "feature=";
  if (!text.starts_with(prefix)) return std::nullopt;
  const ParsedNumber degrees = parseNumber(std::string_view(text).substr(prefix.size()));
  if (degrees.kind != NumberKind::number || degrees.value < 0 || degrees.value > 180) return std::nullopt;
  return EdgeChoice{EdgeSelection::feature, degrees.value};
}

Conversion convert(const Settings& settings) {
  const std::string name = shownName(settings.input);
  std::optional<InputFormat> format;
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
    if (std::filesystem::equivalent(settings.input, conversion.outputPath, error))
      throw Failure(exitUsage, "the output " + conversion.outputPath + " would replace the input");
  }

  Model model = readModel(settings.input, *format);
  for (const Vec3 p : model.positions)
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
      throw Failure(exitUnreadable, name + ": coordinate is not a finite number");
  if (model.faceCount() == 0 && model.lineCount() == 0)
    throw Failure(exitUnreadable, name + ": no faces or lines to draw");
  const std::size_t faceCount = model.faceCount();
  const std::size_t lineCount = model.lineCount();

  Drawing drawing = drawingOf(std::move(model), settings.edges);
  const std::size_t edgeCount = drawing.graph.segmentCount;
  const std::size_t limit = settings.maxPoints.value_or(largestPointCount);
  std::optional<std::size_t> reducedEdges;
  if (drawing.strokes.pointCount > largestPointCount && !settings.maxPoints)
    throw Failure(exitTooLarge, tooManyPointsMessage(name, drawing.strokes.pointCount));
  if (drawing.strokes.pointCount > limit) {
    const Model original = std::move(drawing.model);
    const Reducer reducer(original);
    double fraction = static_cast<double>(limit) / static_cast<double>(drawing.strokes.pointCount);
    std::size_t smallest = drawing.strokes.pointCount;
    bool fits = false;
    // Each try aims by the last one's overshoot; simplifying is not exactly
    // proportional, so a few tries may be needed.
    for (int attempt = 0; attempt < 12 && !fits; ++attempt) {
      drawing = drawingOf(reducer.reduced(fraction), settings.edges);
      smallest = std::min(smallest, drawing.strokes.pointCount);
      fits = drawing.strokes.pointCount <= limit;
      if (drawing.strokes.pointCount > 0)
        fraction *= 0.97 * static_cast<double>(limit) / static_cast<double>(drawing.strokes.pointCount);
    }
    if (!fits)
      throw Failure(exitTooLarge, name + ": cannot simplify the figure to " + withThousands(limit) +
                                      " points; the fewest reached were " + withThousands(smallest));
    reducedEdges = drawing.graph.segmentCount;
  }

  std::vector<PlacedPoint> points = strokePoints(drawing);
  const UpAxis up = settings.up.value_or(format->up);
  std::vector<Vec3> positions;
  positions.reserve(points.size());
  for (PlacedPoint& point : points) {
    point.position = turnedUp(point.position, up);
    positions.push_back(point.position);
  }
  const Placement placement =
      placementFor(positions, settings.distance, settings.magnification, settings.scale, settings.noCenter);
  if (!std::isfinite(placement.scale)) throw Failure(exitUnreadable, name + ": coordinates too large to measure");
  for (PlacedPoint& point : points) point.position = (point.position - placement.centre) * placement.scale;
  try {
    conversion.figureText = figureText(points, settings.distance, settings.magnification, settings.reals);
  } catch (const Failure& failure) {
    throw Failure(failure.exitCode(), name + ": " + failure.what());
  }

  std::string source;
  if (faceCount > 0) source = withThousands(faceCount) + (faceCount == 1 ? " face" : " faces");
  if (lineCount > 0)
    source += (source.empty() ? "" : ", ") + withThousands(lineCount) + (lineCount == 1 ? " line" : " lines");
  conversion.summary =
      "figconv: " + name + ": " + source + " -> " + withThousands(edgeCount) + (edgeCount == 1 ? " edge" : " edges");
  if (reducedEdges) conversion.summary += ", simplified to " + withThousands(*reducedEdges);
  conversion.summary += " -> " + withThousands(drawing.strokes.ends.size()) +
                        (drawing.strokes.ends.size() == 1 ? " stroke, " : " strokes, ") + withThousands(points.size()) +
                        " points -> " + (conversion.outputPath == "-" ? "standard output" : conversion.outputPath) +
                        "\n";
  return conversion;
}

namespace {

// Options into settings; throws CLI11's errors for the caller to report.
Settings parseSettings(int argc, char** argv, CLI::App& app) {
  Settings settings;
  std::string output, format, edges = "all", up;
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
  app.add_option("--edges", edges,
                 "which edges of the faces to draw: all, boundary (edges of one face only), or "
                 "feature[=DEGREES] (boundary edges and creases sharper than DEGREES, default 30); "
                 "lines are always drawn")
      ->type_name("WHICH")
      ->check([](const std::string& value) {
        return parseEdgeChoice(value) ? std::string() : "expected all, boundary, feature or feature=DEGREES (0 to 180)";
      });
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
      "Exit codes: 0 written, 1 input unreadable or output unwritable, 2 usage error,\n"
      "3 the figure needs more than 32767 points (or leaves the 16-bit range) and no --max-points was given.\n"
      "Example: figconv part.stl && duoview part.fig");
  app.parse(argc, argv);

  if (app.count("--output")) settings.output = output;
  if (app.count("--format")) settings.format = format;
  settings.edges = *parseEdgeChoice(edges);
  if (app.count("--max-points")) settings.maxPoints = maxPoints;
  if (!up.empty()) settings.up = up == "x" ? UpAxis::x : up == "y" ? UpAxis::y : UpAxis::z;
  if (app.count("--scale")) settings.scale = scale;
  return settings;
}

}  // namespace

int figconvMain(int argc, char** argv) {
  CLI::App app{"figconv: turns a 3D model, curve or point table into a figure file for duoview.", "figconv"};
  Settings settings;
  try {
    settings = parseSettings(argc, argv, app);
  } catch (const CLI::Success& success) {
    return app.exit(success);
  } catch (const CLI::ParseError& error) {
    std::cerr << "figconv: " << error.what() << "\nRun 'figconv --help' for the options.\n";
    return exitUsage;
  }
  try {
    const Conversion conversion = convert(settings);
    if (conversion.outputPath == "-") {
      std::fwrite(conversion.figureText.data(), 1, conversion.figureText.size(), stdout);
      if (std::fflush(stdout) != 0) throw Failure(exitUnreadable, "cannot write standard output");
    } else {
      writeFileWhole(conversion.outputPath, conversion.figureText);
    }
    std::cerr << conversion.summary;
    return 0;
  } catch (const Failure& failure) {
    std::cerr << "figconv: " << failure.what() << "\n";
    if (failure.exitCode() == exitUsage) std::cerr << "Run 'figconv --help' for the options.\n";
    return failure.exitCode();
  }
}

}  // namespace figconv
