// A file dropped on the viewer's window that may be a model is converted as
// duoview-open converts it: by duoview-open itself, beside the viewer, run
// for that one file, so that the viewer never carries the model libraries.
#pragma once

#include <string>

namespace platform {

enum class ModelOpening {
  figure,     // no model: load the file as the figure it is named
  converted,  // `figurePath` is the converted figure
  failed,     // `message` says why, in figconv's words
};

// What duoview-open makes of `path`. Without duoview-open beside the
// running program every file is a figure (a model then fails as the
// figure it is not).
ModelOpening openModelFile(const std::string& path, std::string& figurePath, std::string& message);

// The option that has duoview-open only say which figure it would show:
// its path on standard output, or why not on standard error.
inline constexpr const char* figureOfOption = "--figure-of";

}  // namespace platform
