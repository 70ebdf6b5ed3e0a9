// Umbrella for the Microsoft C runtime's extensions the product uses (_aligned_malloc). On
// Windows it is the CRT's own header; elsewhere the same names over the C library.
#pragma once

#ifdef _WIN32
#include <malloc.h>
#else
#include <cstddef>
#include <cstdlib>

// Memory aligned to `alignment` (a power of two), or null; freed only with _aligned_free.
inline void* _aligned_malloc(std::size_t size, std::size_t alignment) {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  return std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
}

inline void _aligned_free(void* block) { std::free(block); }
#endif
