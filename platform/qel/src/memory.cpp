/* memory.cpp -- zeroed blocks and single-allocation string arrays. */
#include "qel_memory.h"
#include "qel_status.h"

#include <cstdint>
#include <cstdlib>

namespace {

/* One allocation: count + 1 pointers, then count buffers of `bytes` each. */
int S_allocate_array(void ***out, LONG count, LONG units, size_t unit_size) {
  if (out == nullptr) return SE_INVALID_POINTER;
  *out = nullptr;
  // Negative counts are refused before the casts to size_t, which would turn them into huge sizes.
  if (count < 0 || units < 0) return SE_INVALID_PARAM_VALUE;
  const size_t bytes = size_t(units) * unit_size;
  const size_t table = (size_t(count) + 1) * sizeof(void *);
  /* No object can exceed PTRDIFF_MAX bytes: refuse before asking. */
  if (bytes != 0 && size_t(count) > (size_t(PTRDIFF_MAX) - table) / bytes) return SE_OUT_OF_MEMORY;
  // calloc's zeros leave the buffers empty and the extra last pointer null, which ends the table.
  // With 8-byte pointers, count 2 and 10 two-byte units, the table takes 24 bytes and the buffers
  // start at 24 and 44.
  auto *block = static_cast<char *>(std::calloc(1, table + size_t(count) * bytes));
  if (!block) return SE_OUT_OF_MEMORY;
  auto **ptrs = reinterpret_cast<void **>(block);
  for (LONG i = 0; i < count; i++) ptrs[i] = block + table + size_t(i) * bytes;
  *out = ptrs;
  return SE_SUCCESS;
}

}  // namespace

extern "C" {

// A request for 0 bytes becomes 1, so a null result means failure.
void *SES_buffer_alloc(size_t size) { return std::calloc(1, size ? size : 1); }

void SES_buffer_free(void *block, size_t) { std::free(block); }

// units must include room for each string's terminator, as none is added.
int SES_allocate_wstring_array(SE_WCHAR ***out, LONG count, LONG units) {
  return S_allocate_array(reinterpret_cast<void ***>(out), count, units, sizeof(SE_WCHAR));
}

int SES_allocate_string_array(char ***out, LONG count, LONG units) {
  return S_allocate_array(reinterpret_cast<void ***>(out), count, units, 1);
}

// Table and strings share one block, so this single free releases both; the strings must not be
// freed one by one.
void SES_free_wstring_array(SE_WCHAR **array) { std::free(array); }

void SES_free_string_array(char **array) { std::free(array); }

}  // extern "C"
