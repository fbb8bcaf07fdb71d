// duoview-open: what a file manager runs for a figure or a model. A figure
// is opened as duoview opens it; a model (any file whose name says a format
// figconv reads) is converted first, in this process, into the cache, and
// the viewer shows the cached figure under the model's name. Files dropped
// on its window, and the watched file, are opened the same way.
#pragma once

#include <string>

namespace launcher {

inline constexpr int exitUsage = 2;  // as figconv's

int launcherMain(int argc, char** argv);

}  // namespace launcher
