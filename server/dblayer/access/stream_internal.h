/* stream_internal.h -- helpers shared by the stream record modules (C++
 * only): the record's reset values, which creation and release both apply.
 */
#ifndef STREAM_INTERNAL_H
#define STREAM_INTERNAL_H

#include "db_access.h"

/* The grid search window: both extremes 0x7fffffff with -1 beside each,
 * the pointers cleared. */
void S_stream_reset_search_envelope(DB_StreamRecord *stream);
/* Every entry of the two position maps -1. */
void S_stream_reset_position_maps(DB_StreamRecord *stream);
/* z and m ranges empty: minima 9.999e35, maxima -9.999e35. */
void S_stream_reset_zm_range(DB_StreamRecord *stream);
/* The insert-feature counters: [1] -1, [3] 1, the others 0. */
void S_stream_reset_insert_counters(DB_StreamRecord *stream);
/* Releases a layer record the stream made itself (layer id -1) with its
 * coordinate reference; a cached layer is only unlinked. */
void S_stream_release_own_layer(DB_StreamRecord *stream);
/* Whether the record keeps the invariants of a created stream (listed in
 * stream_record.cpp): checked by assert at creation and at each close, so
 * debug builds stop where a path left the record broken. */
bool db_stream_is_sound(const DB_StreamRecord *stream);

#endif /* STREAM_INTERNAL_H */
