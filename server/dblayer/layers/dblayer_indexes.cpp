// The mode switches of a layer's grid index table S<layer id>: its two
// indexes dropped before a bulk rebuild of its rows.
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_layers.h"
#include "qel_log.h"
#include "qel_status.h"

namespace {

constexpr int kNoSuchIndex = 1418;

}  // namespace

extern "C" int DB_layer_disable_spix_indices(DB_ConnectionRecord *conn, int32_t layer_id) try {
  if (!conn) return SE_INVALID_POINTER;
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_spix_table_name(conn, nullptr, layer_id, table);
  if (!table[0]) return SE_INVALID_LAYER_STORAGE;
  for (const char *suffix : {"%U_ix1", "%U_ix2"}) {
    std::u16string name = db_wformat(suffix, table);
    int ora = db_execute_ddlsql(conn, db_wformat("DROP INDEX %U", name.c_str()).c_str(), 0, DB_EXEC_RESET);
    if (ora == SE_SUCCESS || ora == kNoSuchIndex) continue;
    SES_print_qelerr(db_conn_log(conn), 0, "DB_layer_disable_spix_indices ExImmed Error (%d)\n", ora);
    conn->xerr.status = ora;
    db_rollback_ddlsql(conn);
    return SE_FAILURE;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
