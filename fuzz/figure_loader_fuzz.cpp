// Any bytes either load as a figure whose list matches its count, or are
// rejected; nothing else may happen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "figure/loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  figure::TextInput input(std::string_view(reinterpret_cast<const char*>(data), size));
  figure::Figure loaded;
  if (figure::loadFigure(loaded, input) != figure::LoadStatus::loaded) return 0;
  long points = 0;
  for (const figure::FigurePoint* p = loaded.firstPoint; p != nullptr; p = p->next) ++points;
  const long expected = loaded.pointCount > 0 ? loaded.pointCount : 0;
  if (points != expected) std::abort();
  return 0;
}
