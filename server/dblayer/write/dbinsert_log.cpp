// Auto-logging of the ids an insert stream writes: a layer log receives
// the new feature ids, any other log the row ids. The log files themselves
// are the log-file subsystem's; until it offers its id-list write, a
// stream with auto-logging on reports that logs are not enabled rather
// than dropping the ids.
// Not here: the row locks of the written rows (dbrowlock_io.cpp).
#include "db_stream.h"
#include "qel_status.h"
#include "write_internal.h"

namespace {
constexpr int32_t kLayerLog = 0x4;
}  // namespace

int S_autolog_ids(DB_StreamRecord *s, const int32_t *fids, int32_t nfids, const int32_t *rowids,
                  int32_t nrowids) {
  if (!s->autolog_on) return 0;
  bool layer_log = s->insert.autolog_flags & kLayerLog;
  bool any = layer_log ? fids && nfids > 0 : rowids && nrowids > 0;
  return any ? SE_LOGS_NOT_ENABLED : 0;
}
