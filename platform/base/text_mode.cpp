#include "platform/base/text_mode.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

TextModeReader::TextModeReader(int fd, std::size_t chunkSize)
    : fd_(fd), chunkSize_(chunkSize), read_(new char[chunkSize]), buffer_(new char[chunkSize]) {}

TextModeReader::TextModeReader(std::string_view bytes) : buffer_(new char[bytes.size()]) {
  filterChunk(bytes.data(), bytes.size());
}

namespace {

// Copies [from, last) to `to` without its carriage returns; returns the end
// of what it wrote, and counts the line ends it copied into `lineEnds`, in
// the same pass (for place(), which is rarely asked).
char* dropCarriageReturns(const char* from, const char* last, char* to, std::size_t& lineEnds) {
  std::size_t count = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: the block is stored whole, then the bytes after
  // each carriage return again over it, one place further back for each.
  // The loads reach up to 32 bytes ahead and the stores 31 beyond `to`,
  // which stays behind `from`; the last bytes are left to the loop below.
  // Line ends are counted in sixteen byte counters, each taking at most 255
  // blocks before they are summed.
  const __m128i carriageReturn = _mm_set1_epi8('\r');
  const __m128i lineEnd = _mm_set1_epi8('\n');
  while (last - from >= 32) {
    __m128i counters = _mm_setzero_si128();
    for (int blocks = 0; blocks < 255 && last - from >= 32; ++blocks, from += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
      counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(block, lineEnd));
      auto returns = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, carriageReturn)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), block);
      int dropped = 0;
      for (; returns != 0; returns &= returns - 1) {
        const int at = __builtin_ctz(returns);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at - dropped),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at + 1)));
        ++dropped;
      }
      to += 16 - dropped;
    }
    const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; from < last; ++from) {
    *to = *from;
    to += *from != '\r' ? 1 : 0;
    count += *from == '\n' ? 1 : 0;
  }
  lineEnds = count;
  return to;
}

}  // namespace

void TextModeReader::filterChunk(const char* from, std::size_t count) {
  position_ = 0;
  end_ = 0;
  chunkLineEnds_ = 0;
  if (count == 0) return;  // an empty buffer may have no storage to search
  const char* last = from + count;
  if (const auto* stop = static_cast<const char*>(std::memchr(from, ctrlZCode, count)); stop != nullptr) {
    last = stop;
    fd_ = -1;  // the input ends here, whatever follows
  }
  end_ = static_cast<std::size_t>(dropCarriageReturns(from, last, buffer_.get(), chunkLineEnds_) - buffer_.get());
}

void TextModeReader::countPassedChunk() {
  const char* const first = buffer_.get();
  const char* const last = first + end_;
  const std::size_t lineEnds = chunkLineEnds_;
  if (lineEnds == 0) {
    passedLineBytes_ += end_;
  } else {
    passedLines_ += lineEnds;
    passedLineBytes_ = static_cast<std::size_t>(
        last - std::find(std::make_reverse_iterator(last), std::make_reverse_iterator(first), '\n').base());
  }
  position_ = end_ = 0;
  chunkLineEnds_ = 0;
}

TextModeReader::Place TextModeReader::place() const {
  const char* const first = buffer_.get();
  const auto here = first + static_cast<std::ptrdiff_t>(position_);
  const auto lineEnds = static_cast<std::size_t>(std::count(first, here, '\n'));
  if (lineEnds == 0) return {passedLines_ + 1, passedLineBytes_ + position_ + 1};
  const auto lineStart = std::find(std::make_reverse_iterator(here), std::make_reverse_iterator(first), '\n').base();
  return {passedLines_ + lineEnds + 1, static_cast<std::size_t>(here - lineStart) + 1};
}

int TextModeReader::refill() {
  countPassedChunk();
  while (fd_ >= 0) {
    if (wait_ && !wait_(fd_)) return gaveUp;
    const ssize_t count = ::read(fd_, read_.get(), chunkSize_);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      if (count < 0) readError_ = errno;
      fd_ = -1;
      break;
    }
    filterChunk(read_.get(), static_cast<std::size_t>(count));
    if (end_ > 0) return 0;
  }
  position_ = end_ = 0;
  return endOfInput;
}

}  // namespace platform
