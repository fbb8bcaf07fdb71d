// An animated GIF of what the user is shown at every wait for input: the
// screen laid out as the stereo setting says, in the screen's palette,
// looping forever. The file appears under its name only when the run ends
// well; until then it is a temporary file beside it. giflib stays behind
// this header.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/screen/graphics.h"
#include "platform/screen/stereo_layout.h"

namespace platform {

struct RecordingSettings {
  std::string path;
  int delayHundredths = 10;  // how long each frame is shown
  bool skipSame = false;     // a wait that shows what the last one showed adds no frame
  StereoLayout layout = StereoLayout::anaglyph;
  PictureColours colours = PictureColours::neutral;  // of the pictures in a layout of separate pictures
  // Frames are encoded on threads of the recorder's own (one for each
  // processor the process may use, up to three), behind the caller, so
  // that a wait costs a copy of the screen rather than giflib's encoding.
  // False encodes each frame within record(), as is always done for a FIFO
  // or a device. The file's bytes are the same either way.
  bool encodeBehind = true;
};

class GifRecorder {
 public:
  // At most this many screens given to record() wait for their frames'
  // bytes to be written at once (a copy of the screen each); record()
  // waits for room beyond it.
  static constexpr std::size_t maxScreensBehind = 4;

  // Makes the temporary file, so a file that cannot be written is known
  // before anything is drawn. Null with a one-line `error` naming the path.
  static std::unique_ptr<GifRecorder> start(const RecordingSettings& settings, std::string& error);

  // Without finish() the temporary file is removed and nothing appears
  // (frames not yet encoded are dropped).
  ~GifRecorder();
  GifRecorder(const GifRecorder&) = delete;
  GifRecorder& operator=(const GifRecorder&) = delete;

  // Adds what one wait shows: one frame, or for a wiggle one frame per eye
  // (left, then right). Frames of a size other than the first one's are
  // left out: a GIF has one canvas. Writes out the bytes of the frames
  // encoded since the last call. False, with a one-line `error`, once the
  // file cannot be written (a full disk); later calls add nothing. Encoded
  // behind, a frame's bytes are written at a later call (or by finish()),
  // so that is where a failure to write them shows.
  bool record(const PlanarScreen& screen, const std::array<Rgb6, 16>& colours, std::string& error);

  // Waits until every screen given so far is encoded and its bytes written
  // out. False, with `error`, as record().
  bool flush(std::string& error);

  // How many screens given to record() have their frames not yet written
  // out: at most maxScreensBehind, and 0 when each is encoded within
  // record().
  std::size_t screensBehind() const;

  // Ends the GIF and gives it its name. A run that recorded no frame
  // leaves no file. False with a one-line `error` when the file could not
  // be written.
  bool finish(std::string& error);

 private:
  struct State;
  explicit GifRecorder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace platform
