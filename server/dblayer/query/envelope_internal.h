// The envelope statement and the stream's envelope cursor of
// query_envelope.cpp, for the subsystem's own modules and tests: not part
// of the subsystem's operations (db_query.h).
#pragma once

#include <string>

#include "db_query.h"

// The aggregate statement of the layer's extent over the construct's tables
// and where clause (null: the whole layer), narrowed to the nfids listed
// feature ids when there are any. 0; -196 for a layer whose storage has no
// envelope statement (SDO_GEOMETRY, none); -66 for a layer name that
// cannot be spliced.
int db_make_envelope_statement(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                               const SE_SQL_CONSTRUCTW *construct, int32_t nfids,
                               const int32_t *fids, std::u16string *sql);

// Runs an envelope statement on the stream's envelope cursor: prepared on
// the stream's first call (the stream's parameter values bound) and run
// again by later calls whatever sql they give. The outputs start empty.
// 0, -12, the prepare's status, -51 on a define failure, a fetch status.
int db_stream_exec_envelope(DB_StreamRecord *stream, const std::u16string &sql,
                            struct KvrShapeEnvelope *env, double *minz, double *maxz);
