// The ceiling on statements a connection keeps prepared: a statement used
// once is released again after its use while the connection holds more
// than max_held_cursors (80% of open_cursors); one already reused stays.
// Also the release of log-file slots when they must not stay held, and the
// schema of the dedicated configuration read.
#include <cstdlib>

#include "db_cache.h"
#include "instance_internal.h"
#include "qel_string.h"

namespace {

bool S_over_ceiling(const DB_ConnectionRecord *conn, int32_t hits) {
  return hits == 1 && conn->held_cursors > conn->max_held_cursors;
}

}  // namespace

extern "C" void db_cache_check_max_cursors(DB_ConnectionRecord *conn,
                                           DB_ConnectionCursor **slot_ref) {
  if (!conn || !slot_ref || !*slot_ref) return;
  DB_ConnectionCursor *slot = *slot_ref;
  if (!S_over_ceiling(conn, slot->hits)) return;
  db_sda_free(&slot->sda);
  slot->hits = 0;
  slot->prepared = 0;
  conn->held_cursors--;
}

extern "C" void db_cache_check_max_cursors_by_sda(DB_ConnectionRecord *conn, DB_SDA_DEF *sda,
                                                  int32_t *hits, int32_t *prepared) {
  if (!conn || !sda || !hits || !prepared) return;
  if (!S_over_ceiling(conn, *hits)) return;
  db_sda_free(sda);
  *hits = 0;
  *prepared = 0;
  conn->held_cursors--;
}

extern "C" void db_cache_disable_held_cursor(DB_ConnectionRecord *conn,
                                             DB_ConnectionCursor **slot_ref) {
  if (!conn || !slot_ref || !*slot_ref) return;
  if (!conn->log_cursor_disabled && !conn->proxy_used) return;
  DB_ConnectionCursor *slot = *slot_ref;
  if (slot->prepared) {
    db_sda_free(&slot->sda);
    conn->held_cursors--;
  }
  slot->hits = 0;
  slot->prepared = 0;
  free(slot->bind_buffer);
  slot->bind_buffer = nullptr;
}

extern "C" int db_cache_set_schema_name(DB_ConnectionRecord *conn, const SE_WCHAR *schema) {
  if (!conn || !schema || !schema[0] || conn->cache_schema_name[0]) return SE_SUCCESS;
  S_wcopy(conn->cache_schema_name, 34, schema);
  return SE_SUCCESS;
}
