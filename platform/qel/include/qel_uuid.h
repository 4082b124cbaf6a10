/* qel_uuid.h -- UUID generation and the host's UUID text form.
 *
 * A UUID is 16 bytes (random, version 4). Its text is upper-case hex in the
 * byte order stored, braced and grouped 8-4-4-4-12:
 *   "{0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0}"  (38 characters + terminator).
 */
#ifndef QEL_UUID_H
#define QEL_UUID_H

#include "qel_types.h"

#define SES_UUID_SIZE 16
#define SES_UUID_STRING_SIZE 39   /* text and terminator */
#define SES_UUID_NO_MEMORY (-999) /* the host's allocation failure */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qel_uuidgen *SE_UUIDGEN;

/* A generator (kept for the host's calling convention; generation needs no
 * state). Returns 0, SE_INVALID_POINTER or SES_UUID_NO_MEMORY. */
int SES_UUID_create_generator(SE_UUIDGEN *out);
void SES_UUID_free_generator(SE_UUIDGEN gen);

/* Write count UUIDs (16 bytes each) to out. gen and context may be NULL.
 * Returns 0, SE_INVALID_POINTER or SE_INVALID_PARAM_VALUE (count < 0). */
int SES_UUID_generate(SE_UUIDGEN gen, LONG count, unsigned char *out, void *context);

/* The text form of one UUID into text (SES_UUID_STRING_SIZE bytes).
 * Returns 0 or SE_INVALID_POINTER. */
int SES_UUID_to_string(const unsigned char *uuid, char *text);

#ifdef __cplusplus
}
#endif

#endif /* QEL_UUID_H */
