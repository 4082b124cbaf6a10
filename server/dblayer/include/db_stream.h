/* db_stream.h -- DB_StreamRecord, the per-stream context.
 *
 * Created by the stream init and released by the stream close or free; the
 * caller frees its memory. This header holds the fields the statement layer
 * and the error records use; the stream module completes the record.
 */
#ifndef DB_STREAM_H
#define DB_STREAM_H

#include <stdint.h>

#include "db_error.h"

struct DB_ConnectionRecord;

typedef struct DB_StreamRecord {
  DB_ExtendedErrorRecord extended_error;
  int32_t dbms_release;                 /* the connection's release index */
  struct DB_ConnectionRecord *connection;
} DB_StreamRecord;

#endif /* DB_STREAM_H */
