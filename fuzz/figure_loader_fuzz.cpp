// Any bytes either load as a figure whose list matches its count, or are
// rejected; nothing else may happen. Whatever they are, the loader (which
// reads runs of common point lines at once) reads the same points, bit for
// bit, and fails where the field readers fail, read one field at a time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "figure/fields.h"
#include "figure/loader.h"

namespace {

// The loaded figure's points against the field readers' on the same bytes.
bool sameAsFieldByField(std::string_view bytes, const figure::Figure* loaded) {
  figure::TextInput input(bytes);
  if (!figure::readRealField(input) || !figure::readRealField(input)) return loaded == nullptr;
  const auto count = figure::readIntegerField(input);
  if (!count) return loaded == nullptr;
  const figure::FigurePoint* point = loaded != nullptr ? loaded->firstPoint : nullptr;
  for (int i = 0; i < *count; ++i) {
    const auto x = figure::readRealField(input);
    const auto y = x ? figure::readRealField(input) : std::nullopt;
    const auto z = y ? figure::readRealField(input) : std::nullopt;
    const auto command = z ? figure::readCommandField(input) : std::nullopt;
    if (!command) return loaded == nullptr;
    if (loaded == nullptr) continue;  // it must fail further on
    if (point == nullptr) return false;
    const float read[3] = {*x, *y, *z};
    const float kept[3] = {point->x, point->y, point->z};
    if (std::memcmp(read, kept, sizeof read) != 0 || point->command != *command) return false;
    point = point->next;
  }
  return loaded != nullptr && point == nullptr;  // a failed load where every point reads is a fault too
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  figure::TextInput input(bytes);
  figure::Figure loaded;
  const bool ok = figure::loadFigure(loaded, input) == figure::LoadStatus::loaded;
  if (!sameAsFieldByField(bytes, ok ? &loaded : nullptr)) std::abort();
  if (!ok) return 0;
  long points = 0;
  for (const figure::FigurePoint* p = loaded.firstPoint; p != nullptr; p = p->next) ++points;
  const long expected = loaded.pointCount > 0 ? loaded.pointCount : 0;
  if (points != expected) std::abort();
  return 0;
}
