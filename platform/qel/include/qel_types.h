/* qel_types.h -- fixed-size types of the host core library's C interface.
 *
 * SE_WCHAR is one UTF-16 code unit; LONG is the host's 32-bit signed integer
 * (not the platform's `long`, which is 64-bit here); SE_INT64 its 64-bit one.
 * Status codes live in qel_status.h, not here.
 */
#ifndef QEL_TYPES_H
#define QEL_TYPES_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

typedef char16_t SE_WCHAR;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int64_t SE_INT64;
typedef uint64_t SE_UINT64;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#endif /* QEL_TYPES_H */
