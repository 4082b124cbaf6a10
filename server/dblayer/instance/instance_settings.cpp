// What a connection takes over from the server configuration at start
// (DB_instance_init), the instance status kept as the STATUS row of
// SERVER_CONFIG, and the highest ids of VERSIONS, METADATA and LOCATORS.
// Reading and writing SERVER_CONFIG as a whole is server_config.cpp.
#include <cstdlib>

#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "instance_internal.h"
#include "qel_printf.h"
#include "qel_string.h"
#include "system_table_ddl.h"

namespace {
constexpr int kStatusBufferBytes = 1028;
// Used when the connection has no repository, whatever size the configuration asks for.
constexpr int32_t kDefaultLayerCache = 500;

// Target of the status query's one defined column. It lives in the slot's heap buffer because the
// prepared statement keeps its address and writes through it on later fetches.
struct StatusBinds {
  int32_t value;
  sb2 indicator;
};

// The status query in a slot (the dedicated one for the master schema).
int S_prepare_status(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot) {
  // The buffer is made once per slot and kept; a slot whose earlier prepare failed uses the same
  // one again.
  if (!slot->bind_buffer) slot->bind_buffer = calloc(1, kStatusBufferBytes);
  if (!slot->bind_buffer) return SE_OUT_OF_MEMORY;
  SES_wsprintf(conn->cursor_sql_text,
               "SELECT num_prop_value FROM  %U.server_config WHERE prop_name = :prop_name",
               conn->schema_owner);
  db_sda_init(conn, &slot->sda);
  slot->sda.nbind_cols = 1;
  slot->sda.ndfn_cols = 1;
  int rc = db_sda_prepare_stmt(&slot->sda, conn->cursor_sql_text);
  if (rc != SE_SUCCESS) return rc;
  auto *b = static_cast<StatusBinds *>(slot->bind_buffer);
  if (db_sda_define_by_pos(&slot->sda, 1, &b->value, 4, SQLT_INT, &b->indicator, nullptr,
                           nullptr) != 0) {
    // The error is read out of the statement, so it has to be recorded before the statement is
    // freed.
    dberr(conn, db_sda_oci_error(&slot->sda));
    db_sda_free(&slot->sda);
    return SE_DB_IO_ERROR;
  }
  // Set last, after both the parse and the define have worked. DB_instance_get_status goes by this
  // flag when it decides whether to prepare and how to release its own slot.
  slot->prepared = 1;
  conn->held_cursors++;
  return SE_SUCCESS;
}

// Turns the row, or the reason there is none, into a status: a stored 2 gives 2, a NULL or a
// missing row gives 1, a lost connection gives 3, all with SE_SUCCESS. A missing table and other
// errors return a failure and leave *status untouched.
int S_fetch_status(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot, int32_t *status) {
  auto *b = static_cast<StatusBinds *>(slot->bind_buffer);
  b->indicator = 0;
  static const SE_WCHAR kName[] = u"STATUS";
  // The length is in bytes without the terminator: STATUS is 6 UTF-16 units, so 12.
  int rc = db_sda_bind_by_name(&slot->sda, ":prop_name", const_cast<SE_WCHAR *>(kName), 12,
                               SQLT_CHR, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&slot->sda, 0, DB_EXEC_PLAIN);
  if (rc == 0) rc = db_sda_fetch(&slot->sda, 1);
  if (rc == 0 || rc == DB_ORA_TRUNCATED) {
    *status = b->indicator == -1 ? 1 : b->value;
    return SE_SUCCESS;
  }
  if (rc == DB_ORA_NO_DATA || rc == DB_ORA_NULL_FETCHED) {
    // Having no row is a normal answer here, so the error the fetch left behind is cleared before
    // the caller can see it.
    DB_instance_clear_xerr(conn);
    *status = 1;
    return SE_SUCCESS;
  }
  if (rc == SE_CONNECTION_LOST) {
    *status = 3;
    return SE_SUCCESS;
  }
  if (rc == DB_ORA_NO_TABLE || rc == SE_TABLE_NOEXIST) return SE_TABLE_NOEXIST;
  SES_print_qelerr(db_conn_log(conn), 0, "Error ORA-%d in DB_instance_get_status(), SQL: %U\n", rc,
                   conn->cursor_sql_text);
  // A positive code is an Oracle error, whose text is still in the statement.
  if (rc > 0) dberr(conn, db_sda_oci_error(&slot->sda));
  return SE_DB_IO_ERROR;
}

// One MAX(id) of a repository table.
int S_max_id(DB_ConnectionRecord *conn, const char *column, const char *table, int32_t *id) {
  if (!conn || !id) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  *id = 0;
  // The column and table names go into the text unchecked, so they must be fixed names like those
  // the three callers below pass.
  std::u16string sql = db_wformat("SELECT MAX(%s) FROM  %U.%s", column, conn->schema_owner, table);
  DB_ScopedSda sda(conn, 0, 1);
  int32_t value = 0;
  sb2 indicator = 0;
  int rc = db_sda_prepare_stmt(sda, sql.c_str());
  if (rc == SE_SUCCESS)
    rc = db_sda_define_by_pos(sda, 1, &value, 4, SQLT_INT, &indicator, nullptr, nullptr);
  if (rc == SE_SUCCESS) rc = db_sda_execute_stmt(sda, 0, DB_EXEC_PLAIN);
  if (rc == SE_SUCCESS) rc = db_sda_fetch(sda, 1);
  int status = SE_SUCCESS;
  if (rc == 0) {
    // MAX over an empty table returns one row holding NULL. The indicator is then -1 and *id keeps
    // the 0 set above.
    if (indicator != -1) *id = value;
  } else if (rc == DB_ORA_NO_DATA || rc == DB_ORA_NULL_FETCHED) {
    DB_instance_clear_xerr(conn);
  } else if (rc == DB_ORA_NO_TABLE || rc == SE_TABLE_NOEXIST) {
    status = SE_TABLE_NOEXIST;
  } else {
    if (rc > 0) dberr(conn, db_sda_oci_error(sda));
    status = SE_DB_IO_ERROR;
  }
  return status;
}

// The layers cache, made by its owner through the connection's slot.
int S_create_layer_cache(DB_ConnectionRecord *conn, int32_t size) {
  // With a repository, a size of 0 means no cache and 200 means 200. Without one, both give
  // kDefaultLayerCache.
  if (size == 0 && conn->repository_present) return SE_SUCCESS;
  const int32_t n = size != 0 && conn->repository_present ? size : kDefaultLayerCache;
  return db_connection_serve(DB_CONNECTION_LAYERS_CACHE_CREATE, conn, n);
}

}  // namespace

extern "C" int DB_instance_init(DB_ConnectionRecord **conn_ref, DB_ServerConfigRecord *config) try {
  if (!conn_ref || !*conn_ref || !config) return SE_INVALID_POINTER;
  DB_ConnectionRecord *conn = *conn_ref;
  // The connection keeps the pointer and copies nothing here, so the record must live as long as
  // the connection uses it.
  conn->server_config = config;
  conn->host_block.autocommit_threshold = config->AUTOCOMMIT;
  if (config->AUTOCOMMIT != 0) {
    // A failure here, or in the layer cache step below, returns at once: fields already set stay
    // set and the later ones keep their old values.
    int rc = DB_trans_set_autocommit(conn, config->AUTOCOMMIT);
    if (rc != SE_SUCCESS) return rc;
  }
  conn->host_block.state_caching = config->STATECACHING;
  conn->host_block.shared_state_mode =
      db_instance_shared_state_services()->shared_info(29) == 2 ? 1 : 0;
  // Reads repository_present, which must therefore be settled before this function is called.
  int rc = S_create_layer_cache(conn, config->layer_cache_size);
  if (rc != SE_SUCCESS) return rc;
  conn->precision10 = config->PRECISION10;
  conn->layers_only_count = config->skip_layer_discovery;
  conn->disable_dc = config->DISABLEDC;
  // For release 10 and later the field is left as it was.
  if (conn->dbms_release < 10) conn->detect_8x_null_shape = config->DETECT8XNULLSHAPE;
  conn->max_standalone_logs = config->MAXSTANDALONELOGS;
  conn->allow_session_logfile = config->ALLOWSESSIONLOGFILE;
  conn->hold_log_pool_tables = config->HOLDLOGPOOLTABLES;
  conn->logfile_pool_size = config->LOGFILEPOOLSIZE;
  conn->last_tlm_refresh = 0;
  conn->trim_locking_type = config->TRIMLOCKINGTYPE;
  conn->max_grids_per_feature = config->MAXGRIDSPERFEAT;
  conn->max_connections = config->CONNECTIONS;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_get_status(DB_ConnectionRecord *conn, int32_t *status) try {
  if (!conn || !status) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  DB_ConnectionCursor own{};
  bool master = SES_wstrcasecmp(conn->schema_owner, u"QEL") == 0;
  // The master schema's statement stays prepared in the connection from call to call. For another
  // schema the slot is on the stack and has to be dismantled before returning.
  DB_ConnectionCursor *slot = master ? &conn->status_query_slot : &own;
  int rc = slot->prepared ? SE_SUCCESS : S_prepare_status(conn, slot);
  if (rc == SE_SUCCESS) {
    slot->hits++;
    rc = S_fetch_status(conn, slot, status);
  }
  if (!master) {
    if (own.prepared)
      db_cache_slot_forget(conn, &own);
    else
      db_sda_free(&own.sda);  // a failed prepare leaves its statement to free
    // Freed after the statement, because the statement's define points into this buffer.
    free(own.bind_buffer);
  } else if (rc == SE_SUCCESS) {
    // This path leaves a cursor held after the call, so the limit is checked here. The stack slot
    // is already gone.
    db_cache_check_max_cursors(conn, &slot);
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_set_status(DB_ConnectionRecord *conn, int32_t status) try {
  if (!conn) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  std::u16string sql = db_wformat(
      "UPDATE %U.server_config SET num_prop_value = :num_prop_value  WHERE prop_name = 'STATUS'",
      conn->schema_owner);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 1;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  // Bound by address: the value is read from the parameter itself at execution, so both must
  // happen within this call.
  if (rc == SE_SUCCESS)
    rc = db_sda_bind_by_name(&sda, ":num_prop_value", &status, 4, SQLT_INT, nullptr, nullptr);
  if (rc == SE_SUCCESS) rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_COMMIT);
  // Both the statement's status and its error text have to be taken before db_sda_free. Testing
  // ora_status as well as rc catches a missing table reported either way.
  bool missing = sda.ora_status == DB_ORA_NO_TABLE || rc == SE_TABLE_NOEXIST;
  if (rc > 0) dberr(conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  if (rc == SE_SUCCESS) return SE_SUCCESS;
  if (missing) {
    SES_print_qelerr(
        db_conn_log(conn), 0,
        "DB_instance_set_status() OCI Parse Error (%d)\nSERVER_CONFIG table does not exist.\n",
        DB_ORA_NO_TABLE);
    return SE_RELEASE_TOO_OLD;
  }
  return SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_get_max_version_id(DB_ConnectionRecord *conn, int32_t *id) try {
  return S_max_id(conn, "version_id", "versions", id);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
extern "C" int DB_instance_get_max_metadata_id(DB_ConnectionRecord *conn, int32_t *id) try {
  return S_max_id(conn, "record_id", "metadata", id);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
extern "C" int DB_instance_get_max_locator_id(DB_ConnectionRecord *conn, int32_t *id) try {
  return S_max_id(conn, "locator_id", "locators", id);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
