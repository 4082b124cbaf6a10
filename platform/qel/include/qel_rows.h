/* qel_rows.h -- the value buffers of one described row (STREAM_ROW), which
 * the host allocates for a stream and the library releases with the stream.
 */
#ifndef QEL_ROWS_H
#define QEL_ROWS_H

struct STREAM_ROW;

#ifdef __cplusplus
extern "C" {
#endif

/* Frees the value buffers of a row (not the row record itself); a null row
 * is ignored. */
void SES_free_row_pointers(struct STREAM_ROW *row);

#ifdef __cplusplus
}
#endif

#endif /* QEL_ROWS_H */
