// What every reader produces: positions, polygons and polylines, in the
// input's own units and axes.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace figconv {

struct Vec3 {
  double x = 0;
  double y = 0;
  double z = 0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline bool operator==(Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double length(Vec3 a) { return std::sqrt(dot(a, a)); }

// Which input axis points up; figure space has z up.
enum class UpAxis { x, y, z };

struct Model {
  std::vector<Vec3> positions;
  // Polygons one after another: face i is faceIndices[faceEnds[i-1] .. faceEnds[i]).
  std::vector<std::uint32_t> faceIndices;
  std::vector<std::uint32_t> faceEnds;
  // Polylines likewise; a closed one repeats its first index at its end.
  std::vector<std::uint32_t> lineIndices;
  std::vector<std::uint32_t> lineEnds;
  // The faces' corners already welded (see weldedFaces in graph.h): equal
  // finite positions are one index, -0 is 0, and the faces number their
  // positions 0, 1, 2, ... in the order they first meet them. Positions
  // after the faces' own (a line's) are as read.
  bool facesWelded = false;

  std::size_t faceCount() const { return faceEnds.size(); }
  std::size_t lineCount() const { return lineEnds.size(); }
  std::span<const std::uint32_t> face(std::size_t i) const { return part(faceIndices, faceEnds, i); }
  std::span<const std::uint32_t> line(std::size_t i) const { return part(lineIndices, lineEnds, i); }

  std::uint32_t addPosition(Vec3 p) {
    positions.push_back(p);
    return static_cast<std::uint32_t>(positions.size() - 1);
  }
  void endFace() { faceEnds.push_back(static_cast<std::uint32_t>(faceIndices.size())); }
  void endLine() { lineEnds.push_back(static_cast<std::uint32_t>(lineIndices.size())); }

 private:
  static std::span<const std::uint32_t> part(const std::vector<std::uint32_t>& indices,
                                             const std::vector<std::uint32_t>& ends, std::size_t i) {
    const std::uint32_t begin = i == 0 ? 0 : ends[i - 1];
    return {indices.data() + begin, ends[i] - begin};
  }
};

}  // namespace figconv
