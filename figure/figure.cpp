#include "figure/figure.h"

#include <new>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>

#include <cstdint>
#endif

namespace figure {

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
namespace {

constexpr std::size_t hugePage = std::size_t{2} << 20;
// From here on a huge page is worth its zeroing: a quarter of one, about
// 21,800 points (the largest figure takes 768 KiB).
constexpr std::size_t hugeFrom = hugePage / 4;

std::size_t mappedBytes(std::size_t bytes) { return (bytes + hugePage - 1) / hugePage * hugePage; }

}  // namespace

void* allocatePointBytes(std::size_t bytes) {
  if (bytes < hugeFrom) return ::operator new(bytes);
  // Mapped with a huge page's worth to spare, then cut to the aligned part.
  const std::size_t size = mappedBytes(bytes);
  void* const mapped = ::mmap(nullptr, size + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + hugePage - 1) & ~(std::uintptr_t{hugePage} - 1);
  if (aligned > start) ::munmap(mapped, aligned - start);
  if (const std::uintptr_t tail = start + hugePage - aligned; tail > 0)
    ::munmap(reinterpret_cast<void*>(aligned + size), tail);
  void* const at = reinterpret_cast<void*>(aligned);
  // Only advice: without huge pages the mapping takes small ones.
  ::madvise(at, size, MADV_HUGEPAGE);
  return at;
}

void releasePointBytes(void* at, std::size_t bytes) {
  if (bytes < hugeFrom) {
    ::operator delete(at);
    return;
  }
  ::munmap(at, mappedBytes(bytes));
}
#else
void* allocatePointBytes(std::size_t bytes) { return ::operator new(bytes); }
void releasePointBytes(void* at, std::size_t) { ::operator delete(at); }
#endif

}  // namespace figure
