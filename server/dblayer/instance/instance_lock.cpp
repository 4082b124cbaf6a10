// The exclusive repository lock: the VERSION table locked without waiting,
// held until the transaction ends. Shared instance state in its shared
// mode coordinates otherwise, and then nothing is locked here.
#include "instance_internal.h"

extern "C" int DB_instance_lock(DB_ConnectionRecord *conn) {
  if (!conn) return SE_INVALID_POINTER;
  if (conn->host_block.shared_state_mode) return SE_SUCCESS;
  int ora = db_execute_ddlsql(conn, u"LOCK TABLE VERSION IN EXCLUSIVE MODE NOWAIT", 0, DB_EXEC_PLAIN);
  if (ora == 0) return SE_SUCCESS;
  if (ora == 942 || ora == 1403) return SE_FAILURE;
  db_commit_ddlsql(conn);
  return ora == 54 ? SE_LOCK_CONFLICT : SE_DB_IO_ERROR;
}
