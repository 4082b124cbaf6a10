// Registration lookups: one TABLE_REGISTRY row into the host's registration
// record, by owner and table name or by registration id; the host's own
// registration and registered-column callbacks. Row-id ranges of
// registered tables are this module's too; the writers of TABLE_REGISTRY
// live in the registry package calls, not here.
//
// Invariants:
//   1. Each lookup keeps its select prepared in its own slot of the
//      connection (registry_by_name_slot, registry_by_id_slot); the slot's
//      bind_buffer is a LookupBuffer, allocated on first use and freed by
//      the connection's close.
//   2. Owner, table and id are bound values, never part of the SQL text.
//   3. The caller's record is cleared before the execute; only a found row
//      writes the marker, and it is written last.
#include <cstdlib>
#include <cstring>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "qel_log.h"
#include "qel_printf.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"

namespace {

constexpr int kOwnerBytes = DB_OWNER_NAME_UNITS * 2;
constexpr int kTableBytes = DB_TABLE_NAME_UNITS * 2;
constexpr int kDescriptionBytes = 64 * 2;
constexpr int kKeywordBytes = 32 * 2;

// One fetched row with its indicators, and the bind values of the lookup.
struct LookupBuffer {
  int32_t registration_id;
  SE_WCHAR table_name[DB_TABLE_NAME_UNITS];
  SE_WCHAR owner[DB_OWNER_NAME_UNITS];
  SE_WCHAR rowid_column[DB_COLUMN_NAME_UNITS];
  SE_WCHAR description[64];
  int32_t object_flags;
  int32_t registration_date;
  SE_WCHAR config_keyword[32];
  int32_t minimum_id;
  SE_WCHAR imv_view_name[DB_TABLE_NAME_UNITS];
  sb2 rowid_ind, description_ind, keyword_ind, minimum_ind, view_ind;
  SE_WCHAR bind_owner[DB_OWNER_NAME_UNITS];
  SE_WCHAR bind_table[DB_TABLE_NAME_UNITS];
  int32_t bind_id;
};

// Comment, schema owner and where clause.
const char *const kSelect =
    "SELECT /* VANU %s */ registration_id,table_name,owner,       "
    "rowid_column,description,object_flags,       "
    "registration_date,config_keyword,       minimum_id,imv_view_name FROM  %U.table_registry %s";

SE_ERRLOG S_log(DB_ConnectionRecord *conn) { return conn->errlog; }

// The ten output columns in select-list order (S_bind_table_reg_cols).
int S_bind_table_reg_cols(DB_SDA_DEF *sda, LookupBuffer *b) {
  struct Define {
    void *value;
    sb4 size;
    ub2 type;
    sb2 *ind;
  } const defines[] = {
      {&b->registration_id, 4, SQLT_INT, nullptr},
      {b->table_name, kTableBytes, SQLT_STR, nullptr},
      {b->owner, kOwnerBytes, SQLT_STR, nullptr},
      {b->rowid_column, kOwnerBytes, SQLT_STR, &b->rowid_ind},
      {b->description, kDescriptionBytes, SQLT_STR, &b->description_ind},
      {&b->object_flags, 4, SQLT_INT, nullptr},
      {&b->registration_date, 4, SQLT_INT, nullptr},
      {b->config_keyword, kKeywordBytes, SQLT_STR, &b->keyword_ind},
      {&b->minimum_id, 4, SQLT_INT, &b->minimum_ind},
      {b->imv_view_name, kTableBytes, SQLT_STR, &b->view_ind},
  };
  ub4 pos = 1;
  for (const Define &d : defines) {
    int rc = db_sda_define_by_pos(sda, pos++, d.value, d.size, d.type, d.ind, nullptr, nullptr);
    if (rc != 0) return rc;
  }
  return 0;
}

// A slot whose statement cannot be used again: freed and unprepared, as the
// statement ceiling releases one.
void S_release_slot(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot) {
  db_sda_free(&slot->sda);
  slot->prepared = 0;
  if (conn->held_cursors > 0) conn->held_cursors--;
}

// Step 1 and 2 of both lookups: the statement prepared once per connection.
int S_prepare_slot(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot, const char *comment,
                   const char *where) {
  if (!slot->prepared)
    SES_wsnprintf(conn->cursor_sql_text, sizeof conn->cursor_sql_text / sizeof(SE_WCHAR), kSelect,
                  comment, conn->schema_owner, where);
  return db_cache_slot_prepare(conn, slot, sizeof(LookupBuffer), conn->cursor_sql_text, 10, 2);
}

void S_mark_trace(DB_ConnectionRecord *conn) {
  if (conn->session_trace && conn->session_trace->level == 2) conn->session_trace->sql_type = 1;
}

// Step 8: the record from the fetched row.
void S_fill_record(DB_ConnectionRecord *conn, const LookupBuffer &b, SE_Registration *reg) {
  reg->registration_id = b.registration_id;
  SES_wsnprintf(reg->owner, DB_OWNER_NAME_UNITS, "%U", b.owner);
  SES_wsnprintf(reg->table_name, DB_TABLE_NAME_UNITS, "%U", b.table_name);
  if (b.rowid_ind != -1)
    SES_wsnprintf(reg->rowid_column, DB_COLUMN_NAME_UNITS, "%U", b.rowid_column);
  if (b.description_ind != -1) SES_wsnprintf(reg->description, 64, "%U", b.description);
  reg->object_flags = b.object_flags;
  reg->registration_date = b.registration_date;
  if (b.keyword_ind != -1) SES_wsnprintf(reg->config_keyword, 32, "%U", b.config_keyword);
  reg->minimum_id = b.minimum_ind == -1 ? 1u : static_cast<uint32_t>(b.minimum_id);
  if (b.view_ind != -1 && b.imv_view_name[0]) {
    int32_t is_view = 0, object_id = 0;
    if (db_oci_verify_table_existence(conn, b.owner, b.imv_view_name, &is_view, &object_id) == 0 &&
        is_view)
      SES_wsnprintf(reg->imv_view_name, DB_TABLE_NAME_UNITS, "%U", b.imv_view_name);
  }
  memcpy(reg->marker, "ReG", 4);
}

// Steps 6 to 9, shared by both lookups once the binds are in place.
int S_execute_lookup(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot, SE_Registration *reg,
                     const char *failure_log, const SE_WCHAR *sql) {
  memset(reg, 0, sizeof *reg);
  // A missing TABLE_REGISTRY is an answer (-37), not a failure to log.
  int rc = db_sda_execute_and_fetch_expecting(&slot->sda, 1, DB_ORA_NO_TABLE);
  if (rc == SE_TABLE_NOEXIST) return rc;
  if (rc == DB_ORA_NO_DATA) return SE_REGISTRATION_NOEXIST;
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(S_log(conn), 0, failure_log, sql);
    return rc > 0 ? SE_DB_IO_ERROR : rc;
  }
  S_fill_record(conn, *static_cast<LookupBuffer *>(slot->bind_buffer), reg);
  DB_ConnectionCursor *ref = slot;
  db_cache_check_max_cursors(conn, &ref);
  return SE_SUCCESS;
}

int S_define_failed(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot) {
  dberr(conn, db_sda_oci_error(&slot->sda));
  S_release_slot(conn, slot);
  return SE_DB_IO_ERROR;
}

int S_query_registry_table_by_name(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                   const SE_WCHAR *owner, SE_Registration *reg) {
  DB_ConnectionCursor *slot = &conn->registry_by_name_slot;
  int rc = S_prepare_slot(conn, slot, "DAD_6", "WHERE owner = :owner AND table_name = :table_name");
  if (rc != SE_SUCCESS) return rc;
  S_mark_trace(conn);
  LookupBuffer *b = static_cast<LookupBuffer *>(slot->bind_buffer);
  if (S_bind_table_reg_cols(&slot->sda, b) != 0) return S_define_failed(conn, slot);
  SES_wsnprintf(b->bind_owner, DB_OWNER_NAME_UNITS, "%U", owner);
  SES_wsnprintf(b->bind_table, DB_TABLE_NAME_UNITS, "%U", table);
  sb4 owner_bytes = static_cast<sb4>(SES_wstrlen(b->bind_owner) * 2);
  sb4 table_bytes = static_cast<sb4>(SES_wstrlen(b->bind_table) * 2);
  rc = db_sda_bind_by_name(&slot->sda, ":owner", b->bind_owner, owner_bytes, SQLT_CHR, nullptr,
                           nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(&slot->sda, ":table_name", b->bind_table, table_bytes, SQLT_CHR,
                             nullptr, nullptr);
  if (rc != 0) {
    dberr(conn, db_sda_oci_error(&slot->sda));
    return SE_DB_IO_ERROR;
  }
  return S_execute_lookup(conn, slot, reg, "Error in S_query_registry_table_by_name() \n", nullptr);
}

int S_query_registry_table_by_id(DB_ConnectionRecord *conn, int32_t id, SE_Registration *reg) {
  DB_ConnectionCursor *slot = &conn->registry_by_id_slot;
  int rc = S_prepare_slot(conn, slot, "DAD_7", "WHERE registration_id = :id");
  if (rc != SE_SUCCESS) return rc;
  S_mark_trace(conn);
  LookupBuffer *b = static_cast<LookupBuffer *>(slot->bind_buffer);
  b->bind_id = id;
  if (S_bind_table_reg_cols(&slot->sda, b) != 0 ||
      db_sda_bind_by_name(&slot->sda, ":id", &b->bind_id, 4, SQLT_INT, nullptr, nullptr) != 0)
    return S_define_failed(conn, slot);
  return S_execute_lookup(conn, slot, reg, "Error in S_query_registry_table_by_id(), SQL: %U\n",
                          slot->sda.sql_text);
}

}  // namespace

extern "C" int DBS_registration_get_by_name(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                                            SE_Registration *reg) try {
  if (!conn || !name || !reg) return SE_INVALID_POINTER;
  // Each part as the registry stores it: a part in double quotes keeps its
  // case. A part too long for a registry name is none (it would be cut).
  std::u16string owner, table;
  db_table_stored_parts(conn, name, conn->user_name, &owner, &table);
  if (owner.size() >= DB_OWNER_NAME_UNITS || table.size() >= DB_TABLE_NAME_UNITS)
    owner = table = u"";
  return S_query_registry_table_by_name(conn, table.c_str(), owner.c_str(), reg);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DBS_registration_get_by_id(DB_ConnectionRecord *conn, int32_t registration_id,
                                          SE_Registration *reg) try {
  if (!conn || !reg) return SE_INVALID_POINTER;
  return S_query_registry_table_by_id(conn, registration_id, reg);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_registration_get_by_name(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                           SE_Registration *reg) try {
  if (!conn || !conn->host_block.host_registration_cb) return SE_FAILURE;
  return conn->host_block.host_registration_cb(conn->host_block.host_context, table, reg);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_get_reg_cols_list(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                    SE_RegisteredColumnRecord **cols, int16_t *count) try {
  if (!conn || !table || !cols || !count) return SE_INVALID_POINTER;
  *cols = nullptr;
  *count = 0;
  const DB_HostBlock &host = conn->host_block;
  if (!host.host_column_defs_cb) return SE_FAILURE;
  void *list = nullptr;
  int rc = host.host_column_defs_cb(host.host_context, table, &list, count);
  *cols = static_cast<SE_RegisteredColumnRecord *>(list);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_free_reg_cols_list(DB_ConnectionRecord *conn, SE_RegisteredColumnRecord *cols,
                                      int16_t count) try {
  if (conn && cols && conn->host_block.host_free_column_defs_cb)
    conn->host_block.host_free_column_defs_cb(conn->host_block.host_context, count, cols);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}
