// The temporary log files of a connection that ever used a proxy: those of
// every session of the connection (the primary's and each proxy's) are
// released, each under its own connection id and owner.
#include "db_access.h"
#include "db_guard.h"
#include "db_host_records.h"
#include "db_logfile.h"
#include "logfile_internal.h"

extern "C" {

int db_purge_logfiles_for_proxies(DB_ConnectionRecord *conn) try {
  if (!conn || !conn->proxy_used || !conn->host_block.host_pinfo_by_id_cb) return SE_SUCCESS;
  for (DB_OCI_SESSION_Record *r = &conn->primary_session; r; r = r->next) {
    bool proxy = r->connection_info.cred_kind == DB_CRED_PROXY;
    int32_t id = proxy ? r->qel_id : conn->connection_qel_id;
    pinfo_record_t *p = nullptr;
    if (conn->host_block.host_pinfo_by_id_cb(conn->host_block.host_context, id, &p) != 0 || !p)
      continue;
    int rc = db_release_temp_logfiles_user(conn, p->qel_id, p->owner);
    if (rc != SE_SUCCESS)
      SES_print_qelerr(db_conn_log(conn), 1, "Error(%d) purging temp logfiles for qel_id %d %U \n",
                       rc, p->qel_id, p->owner);
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
