// The connection ids: the id under which the connection's work runs (its
// own or the active proxy session's), storing the connection's own id, and
// a new id for a proxy session. Proxy sessions themselves are elsewhere.
#include "access_internal.h"
#include "conn_neighbours.h"
#include "db_sqltext.h"
#include "qel_log.h"

extern "C" int32_t db_get_current_qel_id(DB_ConnectionRecord *conn) {
  if (!conn) return 0;
  if (conn->proxy_used != 0 && conn->active_proxy_id > 0) return conn->active_proxy_id;
  return conn->connection_qel_id;
}

extern "C" void db_set_qel_id(DB_ConnectionRecord *conn, int32_t id) {
  if (conn) conn->connection_qel_id = id;
}

extern "C" int32_t db_get_qel_id_for_proxy(DB_ConnectionRecord *conn) {
  int32_t id = DBS_qel_id_get(conn);
  if (id < 0 && conn) {
    const DB_ExtendedErrorRecord &xerr = conn->xerr;
    SES_print_qelerr(db_conn_log(conn), 1,
                     "ERROR in obtaining connection id for proxy.\nError: %d\nDBMS error code: "
                     "%d\n%U\n%U\n",
                     id, xerr.dbms_error, xerr.message, xerr.detail);
  }
  return id;
}
