// Small models for the launcher's tests, written by the tests themselves.
#pragma once

#include <string>

namespace launcher_testing {

// An ASCII STL of a tetrahedron with edges `size` units along x and y and
// `tallness` times that along z: four faces, six edges. Another size gives
// other bytes and, fitted to the screen, the same figure; another tallness
// another figure.
inline std::string tetrahedronStl(int size, int tallness = 1) {
  const std::string s = std::to_string(size);
  const auto facet = [](const std::string& a, const std::string& b, const std::string& c) {
    return "facet normal 0 0 0\nouter loop\nvertex " + a + "\nvertex " + b + "\nvertex " + c + "\nendloop\nendfacet\n";
  };
  const std::string o = "0 0 0", x = s + " 0 0", y = "0 " + s + " 0", z = "0 0 " + std::to_string(size * tallness);
  return "solid tetrahedron\n" + facet(o, y, x) + facet(o, x, z) + facet(o, z, y) + facet(x, y, z) +
         "endsolid tetrahedron\n";
}

}  // namespace launcher_testing
