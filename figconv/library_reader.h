// Meshes and line primitives through the Open Asset Import Library: every
// mesh placed by the scene's node transforms, polygons kept whole (not
// triangulated), two-index primitives as lines, points dropped.
#pragma once

#include <string>
#include <string_view>

#include "figconv/model.h"

namespace figconv {

// The file itself, so formats with companion files (.gltf with .bin, .obj
// with .mtl) find them. Throws InputError (line 0) with the library's reason.
Model readWithLibrary(const std::string& path);

// Bytes already in memory (standard input); `extension` names the format.
Model readWithLibraryFromMemory(std::string_view bytes, const std::string& extension);

// Whether the library has a reader for files with this extension (no dot).
bool libraryReadsExtension(const std::string& extension);

}  // namespace figconv
