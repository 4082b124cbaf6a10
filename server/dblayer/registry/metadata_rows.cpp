// METADATA rows: free-form named properties of database objects (tables,
// locators) written through the schema owner's metadata_util package
// (insert, update, delete by ids, delete by a condition on one table's
// rows) and read by record id or as a scan in record-id order on one
// statement descriptor of the process.
// Not here: the locators those rows describe (locators.cpp).
//
// Invariants:
//   1. Values are binds. A host condition reaches a statement only after
//      db_check_condition has accepted it as one piece of SQL.
//   2. The scan descriptor is one for the process: a first call abandons
//      any scan still open; -4 or a failure releases it.
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <mutex>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"

namespace {

constexpr char kSelectList[] =
    "SELECT record_id, object_name, object_owner, object_type, class_name, property, prop_value, "
    "description, creation_date";
constexpr int32_t kObjectTypeTable = 1;

// NULL indicators of the four optional texts and the DATE of one row.
struct S_RowExtras {
  sb2 ind[4];
  unsigned char date[7];
};

std::u16string S_table(DB_ConnectionRecord *conn) {
  SE_WCHAR name[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_qelmetadata_table_name(conn, name);
  return name;
}

// Defines the nine columns into r and x; 0 or the Oracle error number.
int S_define_row(DB_SDA_DEF *sda, SE_MetadataRecord *r, S_RowExtras *x) {
  memset(x, 0, sizeof *x);
  auto text = [&](ub4 pos, SE_WCHAR *buf, sb4 bytes, sb2 *ind) {
    return db_sda_define_by_pos(sda, pos, buf, bytes, SQLT_STR, ind, nullptr, nullptr);
  };
  return db_sda_define_by_pos(sda, 1, &r->record_id, 4, SQLT_INT, nullptr, nullptr, nullptr) ||
         text(2, r->object_name, sizeof r->object_name, nullptr) ||
         text(3, r->object_owner, sizeof r->object_owner, nullptr) ||
         db_sda_define_by_pos(sda, 4, &r->object_type, 4, SQLT_INT, nullptr, nullptr, nullptr) ||
         text(5, r->class_name, sizeof r->class_name, &x->ind[0]) ||
         text(6, r->property, sizeof r->property, &x->ind[1]) ||
         text(7, r->prop_value, sizeof r->prop_value, &x->ind[2]) ||
         text(8, r->description, sizeof r->description, &x->ind[3]) ||
         db_sda_define_by_pos(sda, 9, x->date, 7, SQLT_DAT, nullptr, nullptr, nullptr);
}

// NULL texts become empty; the DATE becomes seconds of local time.
void S_finish_row(SE_MetadataRecord *r, const S_RowExtras &x) {
  SE_WCHAR *texts[] = {r->class_name, r->property, r->prop_value, r->description};
  for (int i = 0; i < 4; i++)
    if (x.ind[i] == -1) texts[i][0] = 0;
  struct tm tm;
  db_dbms_to_qel_date(x.date, &tm);
  r->creation_date = static_cast<int32_t>(mktime(&tm));
}

// The process's scan.
struct S_Scan {
  std::mutex lock;
  bool open = false;
  DB_SDA_DEF sda;
  S_RowExtras extras;
};

S_Scan &S_scan() {
  static S_Scan scan;
  return scan;
}

void S_close_scan(S_Scan &scan) {
  if (scan.open) db_sda_free(&scan.sda);
  scan.open = false;
}

// One row of the open scan into r: 0, -4 at the end (scan released), -51.
int S_scan_row(DB_ConnectionRecord *conn, S_Scan &scan, SE_MetadataRecord *r, bool first) {
  memset(r, 0, sizeof *r);
  int rc = S_define_row(&scan.sda, r, &scan.extras);
  if (rc == 0) rc = first ? db_sda_execute_and_fetch(&scan.sda, 1) : db_sda_fetch(&scan.sda, 1);
  if (rc == SE_SUCCESS) {
    S_finish_row(r, scan.extras);
    return SE_SUCCESS;
  }
  if (rc > 0 && rc != DB_ORA_NO_DATA) dberr(conn, db_sda_oci_error(&scan.sda));
  S_close_scan(scan);
  return rc == DB_ORA_NO_DATA ? SE_FINISHED : rc < 0 && rc != SE_DB_IO_ERROR ? rc : SE_DB_IO_ERROR;
}

}  // namespace

extern "C" int DB_metadata_get_info_by_id(DB_ConnectionRecord *conn, int32_t record_id,
                                          SE_MetadataRecord *out) try {
  if (!conn || !out) return SE_INVALID_POINTER;
  db_clear_qel_error(conn);
  SE_MetadataRecord r{};
  S_RowExtras x{};
  int32_t id = record_id;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 1;
  sda.ndfn_cols = 9;
  std::u16string sql =
      db_wformat("%s FROM %U WHERE record_id = :record_id", kSelectList, S_table(conn).c_str());
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == SE_SUCCESS) {
    rc = db_sda_bind_by_name(&sda, ":record_id", &id, 4, SQLT_INT, nullptr, nullptr) ||
         S_define_row(&sda, &r, &x);
    if (rc == 0) rc = db_sda_execute_and_fetch(&sda, 1);
    if (rc > 0 && rc != DB_ORA_NO_DATA) {
      SES_print_qelerr(db_conn_log(conn), 0, "S_metadata_get_info OCI Execute/Fetch error (%d).\n",
                       rc);
      dberr(conn, db_sda_oci_error(&sda));
    }
  }
  db_sda_free(&sda);
  // No row is no record: the caller's is left as it was.
  if (rc == DB_ORA_NO_DATA) return SE_ROW_NOEXIST;
  if (rc != SE_SUCCESS) return rc < 0 ? rc : SE_DB_IO_ERROR;
  S_finish_row(&r, x);
  *out = r;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_metadata_first(DB_ConnectionRecord *conn, SE_MetadataRecord *out,
                                 const SE_WCHAR *where, const SE_WCHAR *table) try {
  if (!conn || !out) return SE_INVALID_POINTER;
  std::u16string sql = db_wformat("%s FROM %U", kSelectList, S_table(conn).c_str());
  SE_WCHAR owner[DB_OWNER_NAME_UNITS] = {0}, name[DB_TABLE_NAME_UNITS] = {0};
  bool by_table = false;
  if (!db_is_string_empty(where)) {
    std::u16string condition;
    if (int rc = db_condition_sql(where, &condition); rc != SE_SUCCESS)
      return db_host_text_status(rc, SE_INVALID_PARAM_VALUE);
    sql += u" WHERE " + condition;
  } else if (table && table[0]) {
    db_parse_table_name(conn, table, conn->user_name, nullptr, owner, name);
    if (!name[0]) return SE_INVALID_PARAM_VALUE;
    db_strip_delimiters(owner);
    db_strip_delimiters(name);
    sql += u" WHERE object_name = :object_name AND object_owner = :object_owner";
    by_table = true;
  }
  sql += u" ORDER BY record_id";
  S_Scan &scan = S_scan();
  std::lock_guard<std::mutex> hold(scan.lock);
  S_close_scan(scan);
  db_sda_init(conn, &scan.sda);
  scan.sda.nbind_cols = by_table ? 2 : 0;
  scan.sda.ndfn_cols = 9;
  scan.open = true;
  int rc = db_sda_prepare_stmt(&scan.sda, sql.c_str());
  if (rc == SE_SUCCESS && by_table)
    rc = db_bind_wtext(&scan.sda, ":object_name", name) ||
                 db_bind_wtext(&scan.sda, ":object_owner", owner)
             ? SE_DB_IO_ERROR
             : SE_SUCCESS;
  if (rc != SE_SUCCESS) {
    S_close_scan(scan);
    return rc;
  }
  // The bound texts live on this frame: the first fetch runs here.
  return S_scan_row(conn, scan, out, true);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_metadata_next(DB_ConnectionRecord *conn, SE_MetadataRecord *out) try {
  if (!conn || !out) return SE_INVALID_POINTER;
  S_Scan &scan = S_scan();
  std::lock_guard<std::mutex> hold(scan.lock);
  if (!scan.open) return SE_FINISHED;
  return S_scan_row(conn, scan, out, false);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

/* ---- Writers --------------------------------------------------------------------- */

namespace {

struct S_MetadataBinds {
  const SE_MetadataRecord *rec;
  bool insert;
  int32_t record_id, object_type;
  DB_TextBind texts[6];
};

int S_bind_metadata(DB_SDA_DEF *sda, void *context) {
  auto *b = static_cast<S_MetadataBinds *>(context);
  const SE_MetadataRecord *r = b->rec;
  b->record_id = r->record_id;
  b->object_type = r->object_type;
  int rc = db_sda_bind_by_name(sda, ":record_id", &b->record_id, 4, SQLT_INT, nullptr, nullptr) ||
           db_bind_text_copy(sda, ":class_name", r->class_name, false, &b->texts[0]) ||
           db_bind_text_copy(sda, ":property", r->property, false, &b->texts[1]) ||
           db_bind_text_copy(sda, ":prop_value", r->prop_value, false, &b->texts[2]) ||
           db_bind_text_copy(sda, ":description", r->description, false, &b->texts[3]);
  if (rc != 0 || !b->insert) return rc;
  return db_bind_text_copy(sda, ":object_name", r->object_name, false, &b->texts[4]) ||
         db_bind_text_copy(sda, ":object_owner", r->object_owner, false, &b->texts[5]) ||
         db_sda_bind_by_name(sda, ":object_type", &b->object_type, 4, SQLT_INT, nullptr, nullptr);
}

std::u16string S_block(DB_ConnectionRecord *conn, const char *body) {
  const SE_WCHAR *o = conn->schema_owner;
  return db_wformat(body, o, o, o);
}

// The failure message of a metadata_util procedure.
std::u16string S_message(DB_ConnectionRecord *conn, const char *name) {
  return db_wformat("Error executing stored procedure %U.metadata_util.%s", conn->schema_owner,
                    name);
}

int S_run_status(DB_ConnectionRecord *conn, const char *body, const char *name,
                 DB_PackageBinder bind, void *context) {
  return db_package_run(conn, S_block(conn, body).c_str(), S_message(conn, name).c_str(), bind,
                        context, 24, DB_EXEC_PLAIN);
}

constexpr char kInsert[] =
    "DECLARE md_record  %U.metadata_util.metadata_record_t; BEGIN /* Korvex plsql */ "
    "md_record.record_id := :record_id; md_record.object_name := :object_name; "
    "md_record.object_owner := :object_owner; md_record.object_type := :object_type; "
    "md_record.class_name := :class_name; md_record.description := :description; "
    "md_record.property := :property; md_record.prop_value := :prop_value; "
    "md_record.creation_date := SYSDATE; %U.metadata_util.insert_metadata (md_record); "
    ":sql_code := %U.qel_util.SE_SUCCESS; EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; "
    ":error_string := SQLERRM; END;";
constexpr char kUpdate[] =
    "DECLARE md_record  %U.metadata_util.metadata_record_t; BEGIN /* Korvex plsql */ "
    "md_record.record_id := :record_id; md_record.class_name := :class_name; "
    "md_record.property := :property; md_record.prop_value := :prop_value; "
    "md_record.description := :description; md_record.creation_date := SYSDATE; "
    "%U.metadata_util.update_metadata (md_record); :sql_code := %U.qel_util.SE_SUCCESS; "
    "EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; :error_string := SQLERRM; END;";
constexpr char kDelete[] =
    "BEGIN /* Korvex plsql */ %U.metadata_util.delete_metadata(:record_list); :sql_code := "
    "%U.qel_util.SE_SUCCESS; EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; :error_string := "
    "SQLERRM; END;";

struct S_IdList {
  std::vector<int32_t> ids;
  std::vector<sb2> ind;
  std::vector<ub2> len, rcode;
  ub4 current;
};

int S_bind_ids(DB_SDA_DEF *sda, void *context) {
  auto *b = static_cast<S_IdList *>(context);
  size_t n = b->ids.size();
  b->ind.assign(n, 0);
  b->len.assign(n, 4);
  b->rcode.assign(n, 0);
  b->current = static_cast<ub4>(n);
  return db_sda_bind_array_by_name(sda, ":record_list", b->ids.data(), 4, SQLT_INT, b->ind.data(),
                                   b->len.data(), static_cast<ub4>(n), &b->current, 0,
                                   b->rcode.data());
}

}  // namespace

extern "C" int DB_sp_metadata_def_insert(DB_ConnectionRecord *conn,
                                         const SE_MetadataRecord *records, int32_t count) try {
  if (!conn || (count > 0 && !records)) return SE_INVALID_POINTER;
  for (int32_t i = 0; i < count; i++) {
    S_MetadataBinds b{};
    b.rec = &records[i];
    b.insert = true;
    int rc = S_run_status(conn, kInsert, "insert_metadata", S_bind_metadata, &b);
    if (rc != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_sp_metadata_def_update(DB_ConnectionRecord *conn,
                                         const SE_MetadataRecord *record) try {
  if (!conn || !record) return SE_INVALID_POINTER;
  S_MetadataBinds b{};
  b.rec = record;
  return S_run_status(conn, kUpdate, "update_metadata", S_bind_metadata, &b);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_sp_metadata_def_delete(DB_ConnectionRecord *conn, int32_t count,
                                         const int32_t *ids) try {
  if (!conn || (count > 0 && !ids)) return SE_INVALID_POINTER;
  if (count <= 0) return SE_SUCCESS;
  S_IdList b{};
  b.ids.assign(ids, ids + count);
  return S_run_status(conn, kDelete, "delete_metadata", S_bind_ids, &b);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// The errors with which the server refuses to compile a select: a syntax
// error, an unknown name or a type that does not fit.
constexpr int kNotCompiled[] = {DB_ORA_INVALID_SQL_STATEMENT,
                                DB_ORA_INVALID_IDENTIFIER,
                                DB_ORA_MISSING_KEYWORD,
                                DB_ORA_MISSING_LEFT_PARENTHESIS,
                                DB_ORA_MISSING_RIGHT_PARENTHESIS,
                                DB_ORA_INVALID_ARGUMENT_COUNT,
                                DB_ORA_INVALID_CHARACTER,
                                DB_ORA_MISSING_COMMA,
                                DB_ORA_AMBIGUOUS_COLUMN,
                                DB_ORA_INVALID_RELATIONAL_OPERATOR,
                                DB_ORA_UNEXPECTED_END,
                                DB_ORA_INCONSISTENT_DATATYPES,
                                DB_ORA_NOT_PROPERLY_ENDED,
                                DB_ORA_GROUP_FUNCTION_NOT_ALLOWED,
                                DB_ORA_MISSING_EXPRESSION,
                                DB_ORA_NO_TABLE,
                                DB_ORA_IDENTIFIER_TOO_LONG,
                                DB_ORA_ILLEGAL_LONG,
                                DB_ORA_PLSQL_COMPILE};

bool S_not_compiled(int32_t ora) {
  for (int code : kNotCompiled)
    if (code == ora) return true;
  return false;
}

// The ids of the table-type rows of owner.table that meet the condition
// (none: all of them). -42 when the condition does not compile, its Oracle
// error kept; any other failure (a lost session, a missing METADATA table,
// a condition that fails while it runs) is -51 with the Oracle error
// recorded.
int S_ids_where(DB_ConnectionRecord *conn, const SE_Registration *reg, const SE_WCHAR *condition,
                std::vector<int32_t> *ids) {
  std::u16string base = db_wformat("SELECT m.record_id FROM %U m WHERE m.object_type = %d",
                                   S_table(conn).c_str(), kObjectTypeTable),
                 tail = u" AND m.object_owner = :object_owner AND m.object_name = :object_name";
  std::u16string sql = condition ? base + db_wformat(" AND (%U)", condition) + tail : base + tail;
  int rc = db_registry_select_ints(conn, sql, reg->owner, reg->table_name, ids);
  if (rc == SE_SUCCESS || rc == SE_OUT_OF_MEMORY) return rc;
  // The statement layer's own mapping (-37, -409, ...) gives way to -51:
  // the Oracle error in the extended error tells the caller the rest.
  int status = SE_DB_IO_ERROR;
  std::vector<int32_t> unused;
  // The same select without the condition tells the condition's fault from
  // the table's (a missing METADATA table is no fault of the condition).
  if (condition && S_not_compiled(conn->xerr.dbms_error) &&
      db_registry_select_ints(conn, base + tail, reg->owner, reg->table_name, &unused) ==
          SE_SUCCESS)
    status = SE_INVALID_SQL;
  conn->xerr.status = status;
  return status;
}

}  // namespace

extern "C" int DB_sp_metadata_def_delete_by_where(DB_ConnectionRecord *conn,
                                                  const SE_Registration *reg,
                                                  const SE_WCHAR *where) try {
  if (!conn || !reg) return SE_INVALID_POINTER;
  db_clear_qel_error(conn);
  const SE_WCHAR *condition = where && where[0] ? db_leftjust_where_clause(where) : nullptr;
  if (condition && db_is_string_empty(condition)) condition = nullptr;
  if (int rc = condition ? db_check_condition(condition) : SE_SUCCESS; rc != SE_SUCCESS)
    return db_host_text_status(rc, SE_INVALID_SQL);
  std::vector<int32_t> ids;
  int rc = S_ids_where(conn, reg, condition, &ids);
  if (rc != SE_SUCCESS) return rc;
  return DB_sp_metadata_def_delete(conn, static_cast<int32_t>(ids.size()), ids.data());
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
