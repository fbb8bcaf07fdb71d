// std::bit_cast, which the C++ library of Debian's Emscripten lacks.
#pragma once

namespace figure {

template <typename To, typename From>
requires(sizeof(To) == sizeof(From)) constexpr To bitCast(const From& from) { return __builtin_bit_cast(To, from); }

}  // namespace figure
