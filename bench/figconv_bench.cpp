// figconv against the import library's own reading of the same file, on a
// generated sphere of 200,000 triangles written as binary STL and as OBJ;
// the same at scan sizes (1M and 4M triangles, the BM_Scale rows, left out
// of the CTest run for their minutes); and the chaining and fitting alone
// over sizes, to show them linear in the number of edges.
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <assimp/Importer.hpp>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "figconv/failure.h"
#include "figconv/figconv.h"
#include "figconv/graph.h"
#include "figconv/output.h"
#include "figconv/placement.h"
#include "figconv/strokes.h"

namespace {

using figconv::Vec3;

// A latitude-longitude sphere: fans at the poles, quads cut in two
// between, 2 * slices * (stacks - 1) triangles in all.
figconv::Model sphere(int slices, int stacks) {
  figconv::Model model;
  model.addPosition({0, 0, 1});
  for (int stack = 1; stack < stacks; ++stack) {
    const double polar = std::numbers::pi * stack / stacks;
    for (int slice = 0; slice < slices; ++slice) {
      const double azimuth = 2 * std::numbers::pi * slice / slices;
      model.addPosition({std::sin(polar) * std::cos(azimuth), std::sin(polar) * std::sin(azimuth), std::cos(polar)});
    }
  }
  const auto south = model.addPosition({0, 0, -1});
  auto ring = [&](int stack, int slice) {
    return static_cast<std::uint32_t>(1 + (stack - 1) * slices + slice % slices);
  };
  auto triangle = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    model.faceIndices.insert(model.faceIndices.end(), {a, b, c});
    model.endFace();
  };
  for (int slice = 0; slice < slices; ++slice) {
    triangle(0, ring(1, slice), ring(1, slice + 1));
    triangle(south, ring(stacks - 1, slice + 1), ring(stacks - 1, slice));
  }
  for (int stack = 1; stack + 1 < stacks; ++stack)
    for (int slice = 0; slice < slices; ++slice) {
      triangle(ring(stack, slice), ring(stack + 1, slice), ring(stack + 1, slice + 1));
      triangle(ring(stack, slice), ring(stack + 1, slice + 1), ring(stack, slice + 1));
    }
  return model;
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

template <typename T>
void append(std::string& out, T value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  out.append(bytes, sizeof value);
}

std::string binaryStl(const figconv::Model& model) {
  std::string bytes(80, ' ');
  append(bytes, static_cast<std::uint32_t>(model.faceCount()));
  for (std::size_t f = 0; f < model.faceCount(); ++f) {
    const auto face = model.face(f);
    const Vec3 n = figconv::cross(model.positions[face[1]] - model.positions[face[0]],
                                  model.positions[face[2]] - model.positions[face[0]]);
    for (const double c : {n.x, n.y, n.z}) append(bytes, static_cast<float>(c));
    for (const std::uint32_t i : face)
      for (const double c : {model.positions[i].x, model.positions[i].y, model.positions[i].z})
        append(bytes, static_cast<float>(c));
    append(bytes, std::uint16_t{0});
  }
  return bytes;
}

std::string objText(const figconv::Model& model) {
  std::string text;
  char line[128];
  for (const Vec3 p : model.positions)
    text.append(line, static_cast<std::size_t>(std::snprintf(line, sizeof line, "v %.7g %.7g %.7g\n", p.x, p.y, p.z)));
  for (std::size_t f = 0; f < model.faceCount(); ++f) {
    const auto face = model.face(f);
    text.append(line, static_cast<std::size_t>(
                          std::snprintf(line, sizeof line, "f %u %u %u\n", face[0] + 1, face[1] + 1, face[2] + 1)));
  }
  return text;
}

// The two files, made once per run in a fresh folder.
struct BenchFiles {
  std::string folder;
  std::string stl;
  std::string obj;
  BenchFiles() {
    char name[] = "/tmp/figconv-bench-XXXXXX";
    folder = mkdtemp(name);
    const figconv::Model model = sphere(400, 251);
    stl = folder + "/sphere.stl";
    obj = folder + "/sphere.obj";
    writeBytes(stl, binaryStl(model));
    writeBytes(obj, objText(model));
  }
  ~BenchFiles() { std::filesystem::remove_all(folder); }
};

const BenchFiles& files() {
  static const BenchFiles made;
  return made;
}

const std::string& pathOf(const benchmark::State& state) { return state.range(0) == 0 ? files().stl : files().obj; }

void BM_LibraryImport(benchmark::State& state) {
  const std::string& path = pathOf(state);
  for (auto _ : state) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, 0);
    if (scene == nullptr || scene->mMeshes[0]->mNumFaces != 200000) state.SkipWithError("import failed");
    benchmark::DoNotOptimize(scene);
  }
  state.SetLabel(state.range(0) == 0 ? "binary STL" : "OBJ");
}
BENCHMARK(BM_LibraryImport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Everything figconv does with --edges all: the 300,000 edges are chained
// into strokes and counted, and the count is too large (exit 3).
void BM_FigconvAllEdges(benchmark::State& state) {
  figconv::Settings settings;
  settings.input = pathOf(state);
  settings.output = files().folder + "/out.fig";
  settings.edges = figconv::EdgeChoice{figconv::EdgeSelection::all};
  for (auto _ : state) {
    try {
      figconv::convert(settings);
      state.SkipWithError("the figure should not fit");
    } catch (const figconv::Failure& failure) {
      if (failure.exitCode() != figconv::exitTooLarge) state.SkipWithError(failure.what());
    }
  }
  state.SetLabel(state.range(0) == 0 ? "binary STL" : "OBJ");
}
BENCHMARK(BM_FigconvAllEdges)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The whole conversion with --max-points 32767, the figure file written.
void BM_FigconvSimplifiedToFit(benchmark::State& state) {
  figconv::Settings settings;
  settings.input = pathOf(state);
  settings.output = files().folder + "/out.fig";
  settings.maxPoints = figconv::largestPointCount;
  for (auto _ : state) {
    const figconv::Conversion conversion = figconv::convert(settings);
    figconv::writeFileWhole(conversion.outputPath, conversion.figureText);
  }
  state.SetLabel(state.range(0) == 0 ? "binary STL" : "OBJ");
}
BENCHMARK(BM_FigconvSimplifiedToFit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The whole conversion with the defaults: feature edges tried, then the
// sphere simplified until duoview's first frame is readable, each try
// drawn by the viewer's frame code; the figure file written.
void BM_FigconvReadableDefault(benchmark::State& state) {
  figconv::Settings settings;
  settings.input = pathOf(state);
  settings.output = files().folder + "/out.fig";
  for (auto _ : state) {
    const figconv::Conversion conversion = figconv::convert(settings);
    figconv::writeFileWhole(conversion.outputPath, conversion.figureText);
  }
  state.SetLabel(state.range(0) == 0 ? "binary STL" : "OBJ");
}
BENCHMARK(BM_FigconvReadableDefault)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Scan-sized spheres, made on first use and kept for the run: range(0)
// is the millions of triangles (1 or 4), range(1) the format as above.
struct ScaleFiles {
  std::string folder, stl, obj;
  std::size_t faces = 0;
  explicit ScaleFiles(int millions) {
    char name[] = "/tmp/figconv-bench-XXXXXX";
    folder = mkdtemp(name);
    // 2 * slices * (stacks - 1) triangles: 1000 x 501 is 1,000,000.
    const int slices = 1000 * (millions == 4 ? 2 : 1);
    const figconv::Model model = sphere(slices, slices / 2 + 1);
    faces = model.faceCount();
    stl = folder + "/sphere.stl";
    obj = folder + "/sphere.obj";
    writeBytes(stl, binaryStl(model));
    writeBytes(obj, objText(model));
  }
  ~ScaleFiles() { std::filesystem::remove_all(folder); }
};

const ScaleFiles& scaleFiles(const benchmark::State& state) {
  static std::map<int, std::unique_ptr<ScaleFiles>> made;
  const int millions = static_cast<int>(state.range(0));
  auto& files = made[millions];
  if (!files) files = std::make_unique<ScaleFiles>(millions);
  return *files;
}

const std::string& scalePath(const benchmark::State& state) {
  return state.range(1) == 0 ? scaleFiles(state).stl : scaleFiles(state).obj;
}

void scaleLabel(benchmark::State& state) {
  state.SetLabel(std::to_string(state.range(0)) + "M faces, " + (state.range(1) == 0 ? "binary STL" : "OBJ"));
}

void scaleArgs(benchmark::internal::Benchmark* bench) {
  for (const int millions : {1, 4})
    for (const int format : {0, 1}) bench->Args({millions, format});
  bench->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
}

void BM_ScaleLibraryImport(benchmark::State& state) {
  const std::string& path = scalePath(state);
  const std::size_t faces = scaleFiles(state).faces;
  for (auto _ : state) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, 0);
    if (scene == nullptr || scene->mMeshes[0]->mNumFaces != faces) state.SkipWithError("import failed");
    benchmark::DoNotOptimize(scene);
  }
  scaleLabel(state);
}
BENCHMARK(BM_ScaleLibraryImport)->Apply(scaleArgs);

// The plain conversion: read, weld, every edge chained and counted; far
// too many points, so it stops with exit code 3.
void BM_ScalePlain(benchmark::State& state) {
  figconv::Settings settings;
  settings.input = scalePath(state);
  settings.output = scaleFiles(state).folder + "/out.fig";
  settings.edges = figconv::EdgeChoice{figconv::EdgeSelection::all};
  for (auto _ : state) {
    try {
      figconv::convert(settings);
      state.SkipWithError("the figure should not fit");
    } catch (const figconv::Failure& failure) {
      if (failure.exitCode() != figconv::exitTooLarge) state.SkipWithError(failure.what());
    }
  }
  scaleLabel(state);
}
BENCHMARK(BM_ScalePlain)->Apply(scaleArgs);

// --max-points 32767 end to end, the figure file written.
void BM_ScaleMaxPoints(benchmark::State& state) {
  figconv::Settings settings;
  settings.input = scalePath(state);
  settings.output = scaleFiles(state).folder + "/out.fig";
  settings.maxPoints = figconv::largestPointCount;
  for (auto _ : state) {
    const figconv::Conversion conversion = figconv::convert(settings);
    figconv::writeFileWhole(conversion.outputPath, conversion.figureText);
  }
  scaleLabel(state);
}
BENCHMARK(BM_ScaleMaxPoints)->Apply(scaleArgs);

// The defaults (--detail auto) end to end, the figure file written.
void BM_ScaleReadableDefault(benchmark::State& state) {
  figconv::Settings settings;
  settings.input = scalePath(state);
  settings.output = scaleFiles(state).folder + "/out.fig";
  for (auto _ : state) {
    const figconv::Conversion conversion = figconv::convert(settings);
    figconv::writeFileWhole(conversion.outputPath, conversion.figureText);
  }
  scaleLabel(state);
}
BENCHMARK(BM_ScaleReadableDefault)->Apply(scaleArgs);

// Welding, edges, strokes and the bounding sphere, in memory, by size; the
// complexity fit reports how the time grows with the number of edges.
void BM_ChainAndFit(benchmark::State& state) {
  const int slices = static_cast<int>(state.range(0));
  const figconv::Model model = sphere(slices, slices / 2 + 1);
  std::size_t edges = 0;
  for (auto _ : state) {
    const figconv::DrawGraph graph = figconv::buildGraph(model, {});
    const figconv::StrokeSet strokes = figconv::coverWithStrokes(graph);
    const figconv::Sphere bounds = figconv::boundingSphere(graph.junctions);
    benchmark::DoNotOptimize(strokes.pointCount);
    benchmark::DoNotOptimize(bounds.radius);
    edges = graph.segmentCount;
  }
  state.SetComplexityN(static_cast<benchmark::IterationCount>(edges));
  state.counters["edges"] = static_cast<double>(edges);
}
BENCHMARK(BM_ChainAndFit)
    ->RangeMultiplier(2)
    ->Range(100, 1600)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
