// Writes the planar screen as an indexed-colour PNG: pixel index = pixel
// value, 16 palette entries from the colours shown. libpng stays behind
// this header.
#pragma once

#include <array>
#include <string>

#include "platform/base/atomic_file.h"
#include "platform/screen/graphics.h"
#include "platform/screen/stereo_layout.h"

namespace platform {

// Writes `screen` to `path` (created or replaced whole, see atomic_file.h) as
// a palette PNG of bit depth 4, each 6-bit component of `colours` widened by
// widenComponent.
// On failure returns false with a one-line `error` naming the path.
bool writeIndexedPng(const std::string& path, const PlanarScreen& screen, const std::array<Rgb6, 16>& colours,
                     std::string& error);

// The same for a laid-out picture, in its own palette.
bool writeIndexedPng(const std::string& path, const LayoutImage& image, std::string& error);

// Both for `name` inside the directory open as `directoryFd`; `path` is
// what the error calls it, `whose` says whose the name is (see atomic_file.h).
bool writeIndexedPngAt(int directoryFd, const std::string& name, const std::string& path, AtomicFile::Name whose,
                       const PlanarScreen& screen, const std::array<Rgb6, 16>& colours, std::string& error);
bool writeIndexedPngAt(int directoryFd, const std::string& name, const std::string& path, AtomicFile::Name whose,
                       const LayoutImage& image, std::string& error);

}  // namespace platform
