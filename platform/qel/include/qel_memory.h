/* qel_memory.h -- the host's block allocator and string arrays.
 *
 * Blocks are zeroed. A string array is one allocation: a table of count
 * pointers (and a final NULL) followed by the count buffers, each `units`
 * long and zeroed; free it with its own free function. Bitmaps are in
 * qel_bitmap.h (included here).
 */
#ifndef QEL_MEMORY_H
#define QEL_MEMORY_H

#include "qel_bitmap.h"
#include "qel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A zeroed block of size bytes, or NULL when memory runs out. The caller
 * frees it with SES_buffer_free. */
void *SES_buffer_alloc(size_t size);
/* Frees a block of SES_buffer_alloc (size is that of the allocation; null
 * is accepted). */
void SES_buffer_free(void *block, size_t size);

/* *out := count buffers of `units` UTF-16 units (or bytes). Returns 0,
 * SE_INVALID_POINTER, SE_INVALID_PARAM_VALUE (negative sizes) or
 * SE_OUT_OF_MEMORY (*out is then NULL). */
int SES_allocate_wstring_array(SE_WCHAR ***out, LONG count, LONG units);
int SES_allocate_string_array(char ***out, LONG count, LONG units);
void SES_free_wstring_array(SE_WCHAR **array);
void SES_free_string_array(char **array);

#ifdef __cplusplus
}
#endif

#endif /* QEL_MEMORY_H */
