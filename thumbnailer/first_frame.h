// The first frame of a figure as the viewer draws it, taken from the viewer
// itself run headless, so that the thumbnail is exactly what the user will
// see first.
#pragma once

#include <chrono>
#include <string>

#include "thumbnailer/indexed_png.h"

namespace thumbnailer {

enum class FrameOutcome {
  rendered,
  notAFigure,  // the viewer read the file and refused it
  cannotOpen,  // the viewer could not open the file
  failed,      // the viewer is missing, failed otherwise or took too long
};

struct FirstFrame {
  FrameOutcome outcome = FrameOutcome::failed;
  IndexedPicture picture;  // when rendered
  std::string error;       // one line, otherwise
};

// Runs `viewer` on `figure` in a fresh temporary directory with only the
// settings it needs (headless, no keys, one snapshot), so that neither a
// colour file lying about nor the caller's settings change the picture. The
// viewer is killed after `limit`. The directory is removed again.
FirstFrame renderFirstFrame(const std::string& viewer, const std::string& figure, std::chrono::milliseconds limit);

// From now on the signals that end the program from outside (hang-up,
// Ctrl-C, quit, termination, a broken pipe, the file size limit) first end
// the viewer's process group, remove the scratch directory and any
// unfinished output file, then end the program as they would have. (The
// viewer also ends by itself when this program dies of SIGKILL.)
void cleanUpAtSignals();

// The viewer installed beside `program` (a path of this program), or the
// plain name, to be looked up on PATH, when there is none.
std::string viewerBeside(const std::string& program);

}  // namespace thumbnailer
