// Weak stand-ins for the DBTUNE and shared-state services the compress mode
// of the transactions calls (declarations: trans_neighbours.h). Until the
// DBTUNE module links its own no rollback segment is configured; until the
// shared state does, no state-mark query exists to release.
#include "trans_neighbours.h"

#include <cstring>

#include "qel_status.h"

#define DB_WEAK __attribute__((weak))

extern "C" {

DB_WEAK int db_read_compress_config(DB_ConnectionRecord *, DB_COMPRESS_CONFIG *config) {
  if (!config) return SE_INVALID_POINTER;
  std::memset(config, 0, sizeof *config);
  return SE_SUCCESS;
}

DB_WEAK int DBS_state_is_marked(DB_ConnectionRecord *, int64_t, int32_t *marked) {
  if (marked) *marked = 0;
  return SE_SUCCESS;
}

}  // extern "C"
