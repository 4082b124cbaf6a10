/* qel_deflate.h -- the host's deflate and inflate streams.
 *
 * Stored data carries this encoding (the body of stored XML documents after
 * their 8-byte header): a zlib stream of the whole input, written and read
 * in one call each. A state is made once and reused for any number of
 * buffers; the caller ends it.
 */
#ifndef QEL_DEFLATE_H
#define QEL_DEFLATE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SES_DeflateState SES_DeflateState;

/* 0 with *state made, or -12. */
int SES_deflate_init(SES_DeflateState **state);
/* Compresses in_len bytes into out (capacity out_cap); *out_len the bytes
 * written. 0; -1 when the output does not fit or the stream fails. */
int SES_deflate(SES_DeflateState *state, const unsigned char *in, size_t in_len, unsigned char *out,
                size_t out_cap, size_t *out_len);
void SES_deflate_end(SES_DeflateState *state);

int SES_inflate_init(SES_DeflateState **state);
/* Restores a stream of SES_deflate into out (capacity out_cap); 0, or -1
 * for a damaged stream or one that does not fit. */
int SES_inflate(SES_DeflateState *state, const unsigned char *in, size_t in_len, unsigned char *out,
                size_t out_cap, size_t *out_len);
void SES_inflate_end(SES_DeflateState *state);

#ifdef __cplusplus
}
#endif

#endif /* QEL_DEFLATE_H */
