// Meshes and line primitives through the Open Asset Import Library: every
// mesh placed by the scene's node transforms, polygons kept whole (not
// triangulated), two-index primitives as lines, points dropped.
//
// The library parses hostile files with deep recursion and unchecked sizes,
// so it runs in a child process of its own, limited in address space, CPU
// time and stack, that hands the model back over a pipe in a plain form of
// ours; a crash or an exhausted limit there is one line here. In the child
// the library opens files through our own I/O system, which lets it read
// the input and regular files beside it or below its directory, nothing
// else (no absolute paths elsewhere, no ".." out, no links out, no devices).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "figconv/model.h"

namespace figconv {

// What the child may use.
struct LibraryLimits {
  std::size_t memoryMegabytes = 4096;  // address space
  unsigned cpuSeconds = 120;
};

// The defaults (4 GiB of address space or the machine's memory if less,
// 120 s), or FIGCONV_MEMORY_MB and FIGCONV_CPU_SECONDS. Throws Failure
// (exit 2) for a value that is not a number in range.
LibraryLimits libraryLimitsFromEnvironment();

struct LibraryModel {
  Model model;
  // Files the model referred to that the library was not let open, as the
  // library named them, each once.
  std::vector<std::string> refused;
};

// How the child hands the faces over: welded there where it can
// (Model::facesWelded: a scan's triangle soup crosses as its shared
// vertices), or as the library gave them, the reference the welded form
// must draw alike.
enum class FaceWelding { inChild, none };

// The file itself, so formats with companion files (.gltf with .bin, .obj
// with .mtl) find them. Throws InputError (line 0) with the library's
// reason, or with what ended the child.
LibraryModel readWithLibrary(const std::string& path, const LibraryLimits& limits,
                             FaceWelding welding = FaceWelding::inChild);

// Bytes already in memory (standard input); `extension` names the format.
// No other file is opened.
LibraryModel readWithLibraryFromMemory(std::string_view bytes, const std::string& extension,
                                       const LibraryLimits& limits);

// "1 referenced file refused: NAME" or "2 referenced files refused: A, B".
std::string refusedFilesText(const std::vector<std::string>& names);

// Whether the library has a reader for files with this extension (no dot).
bool libraryReadsExtension(const std::string& extension);

// Sizes a file declares that it cannot hold, found cheaply before the
// library sees it: a GLB chunk longer than the file, an OFF or PLY count of
// more elements than the bytes left could give. `head` is the file's start
// (a few KiB suffice), `fileSize` its whole length. Throws InputError.
void checkDeclaredSizes(std::string_view head, std::size_t fileSize, const std::string& extension);

}  // namespace figconv
