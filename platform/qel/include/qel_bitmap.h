/* qel_bitmap.h -- fixed-size bitmaps of the host (ids as bit numbers).
 *
 * Bits are numbered from 0; callers that index by id use id - 1.
 */
#ifndef QEL_BITMAP_H
#define QEL_BITMAP_H

#include "qel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qel_bitmap *SE_BITMAP;

/* A bitmap of `bits` cleared bits; flags must be 0. NULL when bits < 0, flags
 * are not 0 or memory runs out. Free with SES_Bitmap_Destroy. */
SE_BITMAP SES_Bitmap_Create(LONG bits, int flags);
void SES_Bitmap_Destroy(SE_BITMAP bm);
/* Returns 0, SE_INVALID_POINTER, or SE_INVALID_PARAM_VALUE out of range. */
int SES_Bitmap_Set(SE_BITMAP bm, LONG bit);
int SES_Bitmap_Clear(SE_BITMAP bm, LONG bit);
/* 1 when set; 0 when clear, out of range or bm is null. */
int SES_Bitmap_Test(SE_BITMAP bm, LONG bit);
/* The first bit at or after `from` whose value is `value` (0 or 1), or -1. */
LONG SES_Bitmap_Scan(SE_BITMAP bm, LONG from, int value);
/* Number of bits (0 for null). */
LONG SES_Bitmap_Size(SE_BITMAP bm);

#ifdef __cplusplus
}
#endif

#endif /* QEL_BITMAP_H */
