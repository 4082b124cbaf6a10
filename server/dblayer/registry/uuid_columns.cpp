// UUID column population: a UUID column added to a registered table that
// holds rows gets one new UUID per row, in the table itself and, for a
// multiversioned table, in its adds table and (with a separate history)
// its history table, where a row of the same row id takes the UUID it
// already has elsewhere. Rows are updated one at a time under the
// connection's auto-commit rule; the caller commits the rest.
// Not here: adding the column (registered_tables.cpp).
#include <string>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_registry.h"
#include "qel_status.h"
#include "qel_string.h"
#include "qel_uuid.h"
#include "registry_internal.h"

namespace {

constexpr int32_t kTable = 0, kAdds = 1, kHistory = 3;

// The quoted names one population works with.
struct S_Names {
  std::u16string table, adds, history, rowid, column;
};

int S_names(DB_ConnectionRecord *conn, const SE_Registration *reg, const SE_WCHAR *column,
            S_Names *n) {
  // the table by its stored names ("Gsq" is not the table GSQ)
  n->table = db_table_sql(reg->owner, reg->table_name);
  if (n->table.empty()) return SE_INVALID_PARAM_VALUE;
  SE_WCHAR name[DB_OWNER_NAME_UNITS + DB_TABLE_NAME_UNITS + 2];
  db_make_adds_table_name(reg->registration_id, reg->owner, name);
  int rc = db_sql_name(conn, name, &n->adds);
  if (rc != SE_SUCCESS) return rc;
  if ((reg->object_flags & DB_REG_MULTIVERSION) && (reg->object_flags & DB_REG_ARCHIVING)) {
    SE_WCHAR history[DB_OWNER_NAME_UNITS + DB_TABLE_NAME_UNITS + 2];
    if ((rc = db_make_history_table_name(conn, reg, history)) != SE_SUCCESS) return rc;
    if ((rc = db_sql_name(conn, history, &n->history)) != SE_SUCCESS) return rc;
  }
  if (db_column_quoted_name(reg->rowid_column, &n->rowid) != SE_SUCCESS ||
      db_column_quoted_name(column, &n->column) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  return SE_SUCCESS;
}

// A failed statement: its error recorded, the transaction rolled back with
// the recorded error kept.
int S_fail(DB_ConnectionRecord *conn, DB_SDA_DEF *sda) {
  dberr(conn, db_sda_oci_error(sda));
  DB_ExtendedErrorRecord kept = conn->xerr;
  db_rollback_ddlsql(conn);
  conn->xerr = kept;
  return SE_DB_IO_ERROR;
}

// The row ids of the target that need a new UUID: in the adds and history
// tables those no earlier target holds. The row-id columns take no null,
// so NOT EXISTS keeps what a NOT IN of the ids would, and the server plans
// it as a hash anti-join however many rows the table holds (a NOT IN list
// is compared row by row once it outgrows the server's hash memory).
std::u16string S_rows_sql(const S_Names &n, int32_t kind) {
  const std::u16string &r = n.rowid;
  if (kind == kTable) return u"SELECT to_char(" + r + u") FROM " + n.table + u" ";
  auto missing_from = [&](const std::u16string &table) {
    return u" NOT EXISTS (Select 1 From " + table + u" e Where e." + r + u" = x." + r + u")";
  };
  if (kind == kAdds)
    return u"SELECT to_char(x." + r + u") FROM " + n.adds + u" x WHERE" + missing_from(n.table) +
           u"  ";
  return u"SELECT to_char(x." + r + u") FROM " + n.history + u" x WHERE" + missing_from(n.table) +
         u" AND" + missing_from(n.adds) + u"  ";
}

int S_populate_uuid_column(DB_ConnectionRecord *conn, const S_Names &n, int32_t kind) {
  SE_UUIDGEN gen = nullptr;
  if (SES_UUID_create_generator(&gen) != 0) return SE_TEXT_ALLOC_FAILED;
  DB_RegistryRows rows;
  int rc = db_registry_read_rows(conn, S_rows_sql(n, kind), {16}, &rows);
  if (rc != SE_SUCCESS || rows.rows.empty()) {
    SES_UUID_free_generator(gen);
    return rc;
  }
  const std::u16string &target = kind == kTable ? n.table : kind == kAdds ? n.adds : n.history;
  std::u16string sql = u"UPDATE " + target + u" SET " + n.column + u" = :uuid_val Where " +
                       n.rowid + u" = :rowid_val ";
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  SE_WCHAR uuid[SES_UUID_STRING_SIZE] = {0};
  int32_t rowid = 0;
  rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc != SE_SUCCESS) {
    DB_ExtendedErrorRecord kept = conn->xerr;
    db_rollback_ddlsql(conn);
    conn->xerr = kept;
  } else if (db_sda_bind_by_name(&sda, ":rowid_val", &rowid, 4, SQLT_INT, nullptr, nullptr) ||
             db_sda_bind_by_name(&sda, ":uuid_val", uuid, sizeof uuid, SQLT_STR, nullptr,
                                 nullptr)) {
    rc = S_fail(conn, &sda);
  }
  for (size_t i = 0; rc == SE_SUCCESS && i < rows.rows.size(); i++) {
    rowid = static_cast<int32_t>(
        std::stol(std::string(rows.rows[i][0].begin(), rows.rows[i][0].end())));
    if ((rc = db_get_uuid(gen, 1, nullptr, uuid)) != SE_SUCCESS) break;
    if (db_sda_execute_stmt(&sda, 1, DB_EXEC_RESET) != SE_SUCCESS) {
      rc = S_fail(conn, &sda);
      break;
    }
    if (db_auto_commit_buffers(conn) && db_commit_ddlsql(conn) != 0) {
      conn->xerr.status = SE_DB_IO_ERROR;
      rc = SE_DB_IO_ERROR;
    }
  }
  db_sda_free(&sda);
  SES_UUID_free_generator(gen);
  return rc;
}

int S_populate_update_uuid_column(DB_ConnectionRecord *conn, const S_Names &n, int32_t kind) {
  const std::u16string &c = n.column, &r = n.rowid;
  std::u16string sql =
      kind == kAdds
          ? u"UPDATE " + n.adds + u" a SET a." + c + u" =          (SELECT b." + c + u" FROM " +
                n.table + u" b WHERE b." + r + u" = a." + r + u")          WHERE a." + r +
                u" in (SELECT " + r + u" FROM " + n.table + u") "
          : u"UPDATE " + n.history + u" h SET h." + c + u" =        (SELECT b." + c +
                u" FROM (SELECT " + c + u"," + r + u" FROM " + n.table + u" UNION SELECT " + c +
                u"," + r + u" FROM " + n.adds + u") b        WHERE b." + r + u" = h." + r +
                u")       WHERE h." + r + u" in (SELECT " + r + u" FROM " + n.table +
                u" UNION ALL SELECT " + r + u" FROM " + n.adds + u") ";
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc != SE_SUCCESS) {
    dberr(conn, db_sda_oci_error(&sda));
    rc = SE_DB_IO_ERROR;
  } else if (db_sda_execute_stmt(&sda, 1, DB_EXEC_RESET) != SE_SUCCESS) {
    rc = S_fail(conn, &sda);
  }
  db_sda_free(&sda);
  return rc;
}

}  // namespace

extern "C" int DB_table_populate_uuid_column(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                             const SE_WCHAR *column) try {
  if (!conn || !reg || !column) return SE_INVALID_POINTER;
  S_Names n;
  int rc = S_names(conn, reg, column, &n);
  if (rc != SE_SUCCESS) return rc;
  if ((rc = S_populate_uuid_column(conn, n, kTable)) != SE_SUCCESS) return rc;
  if (!(reg->object_flags & DB_REG_MULTIVERSION)) return SE_SUCCESS;
  if ((rc = S_populate_update_uuid_column(conn, n, kAdds)) != SE_SUCCESS) return rc;
  if ((rc = S_populate_uuid_column(conn, n, kAdds)) != SE_SUCCESS) return rc;
  if (!(reg->object_flags & DB_REG_ARCHIVING)) return SE_SUCCESS;
  if ((rc = S_populate_update_uuid_column(conn, n, kHistory)) != SE_SUCCESS) return rc;
  return S_populate_uuid_column(conn, n, kHistory);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
