/*
 * Looks for the optional colour file in two places and reads its numbers one by one, the first
 * failed read ending all reading.
 */
#include "viewer/colour_file.h"

#include <cstdlib>

#include "figure/fields.h"
#include "figure/text_input.h"

namespace viewer {

namespace {

std::FILE* openRegularFile(const std::string& path) {
  return path.empty() ? nullptr : figure::openTextFile(path.c_str());
}

}  // namespace

std::optional<std::int16_t> ColourStream::readNumber() {
  // Nothing more is taken from the input, so numbers after a broken one cannot shift into the
  // wrong colour component.
  if (failed_) return std::nullopt;
  const auto value = figure::readIntegerField(input_);
  if (!value) failed_ = true;
  return value;
}

ColourFileLocations colourFileLocationsFromEnvironment() {
  ColourFileLocations locations;
  if (const char* value = std::getenv("DUOVIEWCOLORS")) locations.environmentValue = value;
  return locations;
}

std::FILE* openColourFile(const ColourFileLocations& locations) {
  // A local file that does not open falls through to the environment's path.
  if (std::FILE* local = openRegularFile(locations.localFile)) return local;
  if (!locations.environmentValue) return nullptr;
  return openRegularFile(*locations.environmentValue);
}

}  // namespace viewer
