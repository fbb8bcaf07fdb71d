// The browser build has no libpng or giflib: the page itself shows and
// exposes every frame, so the snapshot, pair and recording settings are refused
// with a reason rather than writing nothing.
#include <memory>
#include <string>

#include "platform/files/gif_recorder.h"
#include "platform/files/png_snapshot.h"

namespace platform {

bool writeIndexedPng(const std::string& path, const PlanarScreen&, const std::array<Rgb6, 16>&, std::string& error) {
  error = path + ": the browser build writes no PNG snapshots";
  return false;
}

bool writeIndexedPng(const std::string& path, const LayoutImage&, std::string& error) {
  error = path + ": the browser build writes no PNG pictures";
  return false;
}

bool writeIndexedPngAt(int, const std::string&, const std::string& path, AtomicFile::Name, const PlanarScreen& screen,
                       const std::array<Rgb6, 16>& colours, std::string& error) {
  return writeIndexedPng(path, screen, colours, error);
}

bool writeIndexedPngAt(int, const std::string&, const std::string& path, AtomicFile::Name, const LayoutImage& image,
                       std::string& error) {
  return writeIndexedPng(path, image, error);
}

struct GifRecorder::State {};

std::unique_ptr<GifRecorder> GifRecorder::start(const RecordingSettings& settings, std::string& error) {
  error = "DUOVIEWRECORD: " + settings.path + ": the browser build records no GIF";
  return nullptr;
}

GifRecorder::GifRecorder(std::unique_ptr<State> state) : state_(std::move(state)) {}
GifRecorder::~GifRecorder() = default;
bool GifRecorder::record(const PlanarScreen&, const std::array<Rgb6, 16>&, std::string&) { return false; }
bool GifRecorder::flush(std::string&) { return false; }
std::size_t GifRecorder::screensBehind() const { return 0; }
bool GifRecorder::finish(std::string&) { return false; }

}  // namespace platform
