/* row_buffers.h -- opening and releasing the connection's row-buffer pools
 * (C++ only; used by the statement caches).
 */
#ifndef ROW_BUFFERS_H
#define ROW_BUFFERS_H

#include "db_connection.h"
#include "db_stream.h"

/* Zero-filled heads of the four pools and the open flags; 0 or -12 (heads
 * allocated so far stay for the release). */
int S_row_buffers_create(DB_ConnectionRecord *conn);
/* Free every node of one pool with what it owns. The attribute and
 * spatial-index releases answer the nodes freed, the feature and spatial
 * ones the nodes that were in use. */
int S_attribute_buffers_free(DB_ConnectionRecord *conn);
int S_feature_buffers_free(DB_ConnectionRecord *conn);
int S_spatial_index_buffers_free(DB_ConnectionRecord *conn);
int S_spatial_buffers_free(DB_ConnectionRecord *conn);

/* Claims the row buffers of a new spatial cursor node for the stream (the
 * spatial buffer for SDO layers, else feature and spatial-index buffers;
 * an attribute buffer when the stream fetches attributes) and records them
 * in the node; 0 or the claim's status. */
int S_set_buffer_info(DB_StreamRecord *stream, DB_SpatialCursorNode *node);
/* The same for a new difference cursor node of a stream with a layer. */
int S_diff_set_buffer_info(DB_StreamRecord *stream, DB_DiffCursorNode *node);

#endif /* ROW_BUFFERS_H */
