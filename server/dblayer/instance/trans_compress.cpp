// The compress mode of the transactions: while the state tree is being
// compressed the connection's transactions use the rollback segment DBTUNE
// names (COMPRESS_ROLLBACK_SEGMENT of DEFAULTS); leaving the mode deletes
// the lineages no state uses any more and switches the segment off.
// Not here: the segment switch itself (access/transaction.cpp), the
// compression (versioning).
#include "db_trans.h"
#include "instance_internal.h"
#include "trans_neighbours.h"

namespace {

// The schema owner is spliced into the statement, so only a plain
// identifier is accepted; otherwise the clean-up is skipped.
void S_delete_unused_lineages(DB_ConnectionRecord *conn) {
  const SE_WCHAR *owner = conn->schema_owner;
  if (!S_is_identifier_part(owner)) return;
  std::u16string sql = S_wformat(
      "DELETE FROM %U.state_lineages l WHERE  l.lineage_name NOT IN (SELECT /*+ USE_HASH (s) */ "
      "lineage_name FROM   %U.states s) OR l.lineage_id NOT IN (SELECT /*+ USE_HASH (s) */ "
      "state_id FROM   %U.states s)",
      owner, owner, owner);
  db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_COMMIT);
}

}  // namespace

extern "C" int DB_trans_set_compress_mode(DB_ConnectionRecord *conn, int on) {
  if (!conn) return SE_INVALID_POINTER;
  if (on) {
    DB_COMPRESS_CONFIG config;
    int rc = db_read_compress_config(conn, &config);
    if (rc != SE_SUCCESS) return rc;
    db_transaction_set_rollback_segment(conn, config.rollback_segment, config.set);
    return SE_SUCCESS;
  }
  S_delete_unused_lineages(conn);
  int32_t marked = 0;
  DBS_state_is_marked(conn, -1, &marked);
  db_transaction_set_rollback_segment(conn, u"", 0);
  return SE_SUCCESS;
}
