/* nv_archive.cpp -- non-versioned archiving of a registered table: the
 * date columns roz_from_date and roz_to_date and the version number
 * roz_archive_oid in the table itself, the sequence and trigger that
 * number new versions, the indexes that keep one current row per object,
 * and the archives row. Enabling turns the table's rows into the first
 * versions; disabling throws the history away and removes it all.
 *
 * Invariants of an archiving table n:
 *   1. exactly one row per object id has roz_to_date at the open-ended
 *      date 9999-12-31 23:59:59 (unique index roz_ct2_<n>);
 *   2. roz_archive_oid is unique over the table (roz_ct3_<n>);
 *   3. the user's unique indexes and constraints end with ROZ_TO_DATE,
 *      and so does the UUID_<n> index of a registered UUID column.
 * Enabling and disabling run DDL, which commits: inside the host's user
 * transaction both are refused (-288) before any change, as is the edit
 * view's making and dropping.
 * The edit view is nv_view.cpp's; the unique-index rewriting is
 * nv_unique_indexes.cpp's.
 */
#include <string.h>

#include <string>
#include <vector>

#include "archive_internal.h"
#include "db_archive.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "db_shared_state.h"
#include "qel_date.h"
#include "qel_log.h"
#include "qel_status.h"

namespace {

// The quoted names of a registration's table that the statements splice.
struct TableNames {
  SE_WCHAR owner[DB_OWNER_NAME_UNITS + 2] = {};
  std::u16string qualified; /* owner.table */
  SE_WCHAR rowid_column[DB_COLUMN_NAME_UNITS + 2] = {};
  SE_WCHAR rowid_index[DB_QUALIFIED_NAME_UNITS] = {}; /* owner.R<n>_QEL_ROWID_UK */
  std::u16string plain;                               /* owner.table as stored */
  int32_t id = 0;
};

int S_names(const SE_Registration *reg, TableNames *n) {
  int rc = db_quote_identifier(reg->owner, n->owner, DB_OWNER_NAME_UNITS + 2);
  if (rc == SE_SUCCESS) rc = db_quote_table_name(reg->owner, reg->table_name, &n->qualified);
  if (rc == SE_SUCCESS && reg->rowid_column[0])
    rc = db_quote_identifier(reg->rowid_column, n->rowid_column, DB_COLUMN_NAME_UNITS + 2);
  db_make_business_rowid_index_name(reg->registration_id, n->owner, n->rowid_index);
  SE_WCHAR plain[DB_QUALIFIED_NAME_UNITS] = {};
  DB_table_make_name(nullptr, reg->owner, reg->table_name, plain);
  n->plain = plain;
  n->id = reg->registration_id;
  return rc;
}

// One statement with logging, in the plain mode; its host status.
int S_ddl(DB_ConnectionRecord *conn, const std::u16string &sql) {
  return db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_PLAIN);
}

// Runs sql once with the 7-byte DATE bound as name; 0, the prepare's
// status, or -51 (logged through log_failure with the Oracle error, and
// recorded on the connection).
int S_execute_with_date(DB_ConnectionRecord *conn, const std::u16string &sql, const char *name,
                        unsigned char *date,
                        void (*log_failure)(DB_ConnectionRecord *, const ErrorVector &)) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 1;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  int orc = db_sda_bind_by_name(&sda, name, date, DB_DATE_BYTES, SQLT_DAT, nullptr, nullptr);
  rc = orc == 0 ? db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN) : SE_DB_IO_ERROR;
  if (rc == SE_SUCCESS || rc == DB_ORA_NO_DATA) {
    rc = SE_SUCCESS;
  } else {
    ErrorVector e = db_sda_oci_error(&sda);
    log_failure(conn, e);
    if (e.code) dberr(conn, e);
    rc = SE_DB_IO_ERROR;
  }
  db_sda_free(&sda);
  return rc;
}

// The moment (0: now) as a DATE into roz_from_date of every row; the
// moment used goes to *used.
int S_update_table_from_date(DB_ConnectionRecord *conn, const TableNames &n, int64_t moment,
                             int64_t *used) {
  time_t t = moment ? static_cast<time_t>(moment) : time(nullptr);
  *used = t;
  struct tm tm;
  SES_gmtime(&t, &tm);
  unsigned char date[DB_DATE_BYTES];
  db_qel_date_to_dbms(&tm, date);
  return S_execute_with_date(
      conn, db_wformat("UPDATE %U SET roz_from_date = :roz_from_date ", n.qualified.c_str()),
      ":roz_from_date", date, [](DB_ConnectionRecord *c, const ErrorVector &e) {
        SES_print_qelerr(db_conn_log(c), 0,
                         "S_nv_archive_update_table_from_date OCI Bind/Execute Error (%d).\n",
                         e.code);
      });
}

// Numbers the rows 1 to the row count; the count goes to *rows.
int S_update_table(DB_ConnectionRecord *conn, const TableNames &n, int32_t *rows) {
  int rc = S_ddl(conn, db_wformat("update %U set roz_archive_oid = rownum", n.qualified.c_str()));
  *rows = conn->ddl_rows_processed;
  return rc == DB_ORA_NO_DATA ? SE_SUCCESS : rc;
}

std::u16string S_trigger_name(const TableNames &n) {
  return db_wformat("%U.roz_archive_tr%d", n.owner, n.id);
}

int S_add_trigger(DB_ConnectionRecord *conn, const TableNames &n) {
  int32_t release = 0;
  db_get_dbms_release(conn, &release);
  const char *fmt =
      release >= 15
          ? "CREATE OR REPLACE TRIGGER %U BEFORE INSERT ON %U FOR EACH ROW DECLARE BEGIN IF "
            ":NEW.roz_archive_oid IS NULL THEN :NEW.roz_archive_oid := %U.sync_id_seq_%d.NEXTVAL; "
            "END IF; EXCEPTION WHEN OTHERS THEN RAISE; END;"
          : "CREATE OR REPLACE TRIGGER %U BEFORE INSERT ON %U FOR EACH ROW DECLARE BEGIN IF "
            ":NEW.roz_archive_oid IS NULL THEN SELECT %U.sync_id_seq_%d.NEXTVAL INTO "
            ":NEW.roz_archive_oid FROM DUAL; END IF; EXCEPTION WHEN OTHERS THEN RAISE; END;";
  return db_execute_ddlsql(
      conn, db_wformat(fmt, S_trigger_name(n).c_str(), n.qualified.c_str(), n.owner, n.id).c_str(),
      1, DB_EXEC_COMMIT);
}

const char16_t *const kArchiveColumns[] = {u"ROZ_FROM_DATE", u"ROZ_TO_DATE", u"ROZ_ARCHIVE_OID"};

// Removes the archive columns (with their COLUMN_REGISTRY rows), sequence,
// trigger and row-id index and the edit view. stop: the first failure ends
// it with its status; otherwise every step runs and the result is 0.
int S_remove_archive_fields(DB_ConnectionRecord *conn, const SE_Registration *reg,
                            const TableNames &n, bool stop) {
  // The edit view goes first: a database that keeps a view valid refuses
  // to drop the columns it reads.
  db_nv_archive_delete_view(conn, reg);
  const std::u16string steps[] = {
      db_wformat("ALTER TABLE %U DROP COLUMN roz_from_date", n.qualified.c_str()),
      db_wformat("ALTER TABLE %U DROP COLUMN roz_to_date", n.qualified.c_str()),
      db_wformat("ALTER TABLE %U DROP COLUMN roz_archive_oid", n.qualified.c_str()),
      db_wformat("DROP SEQUENCE %U.sync_id_seq_%d ", n.owner, n.id),
      db_wformat("DROP TRIGGER %U", S_trigger_name(n).c_str()),
      db_wformat("DROP INDEX %U", n.rowid_index)};
  for (const std::u16string &sql : steps) {
    int rc = S_ddl(conn, sql);
    if (stop && rc != SE_SUCCESS) return rc;
  }
  for (const char16_t *column : kArchiveColumns) {
    SE_RegisteredColumnRecord col{};
    db_wcopy(col.owner, DB_OWNER_NAME_UNITS, reg->owner);
    db_wcopy(col.table_name, DB_TABLE_NAME_UNITS, reg->table_name);
    db_wcopy(col.column_name, DB_COLUMN_NAME_CAPACITY, column);
    int rc = DB_column_registry_def_delete(conn, &col);
    if (stop && rc != SE_SUCCESS) return rc;
  }
  db_describe_cache_remove_reg_id(&conn->describe_cache, n.id);
  return SE_SUCCESS;
}

// The registered UUID columns (column flag 0x100) of the table, from the
// host's column list or COLUMN_REGISTRY. 0 or the read's status.
int S_uuid_columns(DB_ConnectionRecord *conn, const TableNames &n,
                   std::vector<std::u16string> *columns) {
  SE_RegisteredColumnRecord *cols = nullptr;
  int16_t count = 0;
  int32_t from_host = 0;
  int rc = db_registered_columns_read(conn, n.plain.c_str(), &cols, &count, &from_host);
  if (rc != SE_SUCCESS) return rc;
  for (int16_t i = 0; i < count; i++) {
    if (!(cols[i].object_flags & DB_REGCOL_GLOBALID)) continue;
    SE_WCHAR quoted[DB_COLUMN_NAME_UNITS + 2];
    rc = db_quote_identifier(cols[i].column_name, quoted, DB_COLUMN_NAME_UNITS + 2);
    if (rc != SE_SUCCESS) break;
    columns->push_back(quoted);
  }
  db_registered_columns_release(conn, cols, count, from_host);
  return rc;
}

// The UUID_<n> index of each UUID column made again: unique over the
// column and ROZ_TO_DATE while archiving (add set), plain on the column
// otherwise. While archiving failures are ignored; otherwise a drop that
// answers other than 0, -64 or -37, or a failing create, ends it.
int S_uuid_indexes(DB_ConnectionRecord *conn, const TableNames &n,
                   const std::vector<std::u16string> &columns, bool add) {
  for (const std::u16string &column : columns) {
    int rc = S_ddl(conn, db_wformat("drop index %U.UUID_%d", n.owner, n.id));
    if (!add && rc != SE_SUCCESS && rc != SE_INDEX_NOEXIST && rc != SE_TABLE_NOEXIST) return rc;
    rc = S_ddl(conn, add ? db_wformat("create unique index %U.UUID_%d on %U(%U,%U) ", n.owner, n.id,
                                      n.qualified.c_str(), column.c_str(), u"ROZ_TO_DATE")
                         : db_wformat("create index %U.UUID_%d on %U(%U) ", n.owner, n.id,
                                      n.qualified.c_str(), column.c_str()));
    if (!add && rc != SE_SUCCESS) return rc;
  }
  DB_instance_clear_xerr(conn);
  return SE_SUCCESS;
}

// Whether the table already keeps history: versions closed by its edits.
// Such a table is archiving: enabling it again would drop those versions
// with the archive columns (the clearing below), and is refused (-218)
// before anything changes. A table without the to-date column (not
// archiving, or an enabling that stopped before the column) has none;
// another failure of the count is the answer.
int S_check_no_history(DB_ConnectionRecord *conn, const TableNames &n) {
  int32_t closed = 0;
  int rc = db_execute_select_int(
      conn,
      db_wformat("SELECT COUNT(*) FROM %U WHERE roz_to_date != TO_TIMESTAMP('9999-12-31 "
                 "23:59:59','YYYY-MM-DD HH24:MI:SS')",
                 n.qualified.c_str())
          .c_str(),
      &closed);
  if (rc == SE_SUCCESS) return closed > 0 ? SE_ARCHIVE_EXISTS : SE_SUCCESS;
  if (conn->xerr.dbms_error != DB_ORA_INVALID_IDENTIFIER && rc != SE_ATTR_NOEXIST) return rc;
  DB_instance_clear_xerr(conn);
  return SE_SUCCESS;
}

// What an earlier, failed enabling left behind goes first. The user's
// unique keys it had already rebuilt lose ROZ_TO_DATE before that column
// goes: a column's drop takes every index and key over it with it.
void S_enable_check(DB_ConnectionRecord *conn, const SE_Registration *reg, const TableNames &n) {
  DB_ExtendedErrorRecord saved = conn->xerr;
  db_nv_archive_maintain_unique_indexes(conn, reg->owner, reg->table_name, 0);
  S_remove_archive_fields(conn, reg, n, false);
  DB_sp_archive_def_delete(conn, n.id);
  conn->xerr = saved;
}

// Steps of enabling after the columns: numbering, sequence, trigger and
// indexes. 0 or the failing step's status.
int S_enable_objects(DB_ConnectionRecord *conn, const TableNames &n, int64_t moment,
                     int64_t *used) {
  int rc = S_ddl(conn, db_wformat("lock table %U in exclusive mode", n.qualified.c_str()));
  if (rc == SE_SUCCESS) rc = S_update_table_from_date(conn, n, moment, used);
  int32_t rows = 0;
  if (rc == SE_SUCCESS) rc = S_update_table(conn, n, &rows);
  if (rc == SE_SUCCESS)
    rc = S_ddl(conn, db_wformat("CREATE SEQUENCE %U.sync_id_seq_%d START WITH %d INCREMENT BY 1 "
                                "NOCACHE NOCYCLE",
                                n.owner, n.id, rows + 1));
  if (rc == SE_SUCCESS) rc = S_add_trigger(conn, n);
  const std::u16string q = n.qualified;
  const std::u16string steps[] = {
      db_wformat("alter table %U modify(%U integer not null)", q.c_str(), u"ROZ_ARCHIVE_OID"),
      db_wformat("create index %U.roz_ct1_%d on %U (roz_from_date,roz_to_date)", n.owner, n.id,
                 q.c_str()),
      db_wformat("create unique index %U.roz_ct2_%d on %U (%U,roz_to_date)", n.owner, n.id,
                 q.c_str(), n.rowid_column),
      db_wformat("create unique index %U.roz_ct3_%d on %U (roz_archive_oid)", n.owner, n.id,
                 q.c_str()),
      db_wformat("create index %U on %U (%U)", n.rowid_index, q.c_str(), n.rowid_column)};
  for (const std::u16string &sql : steps)
    if (rc == SE_SUCCESS) rc = S_ddl(conn, sql);
  return rc;
}

// The archives row, the registration's archiving bit and the registry's
// change time; their results are not the operation's.
void S_record_archive(DB_ConnectionRecord *conn, const SE_Registration *reg, int64_t moment) {
  SE_ArchiveInfo names{};
  db_wcopy(names.from_date_column, DB_COLUMN_NAME_UNITS, u"ROZ_FROM_DATE");
  db_wcopy(names.to_date_column, DB_COLUMN_NAME_UNITS, u"ROZ_TO_DATE");
  DB_sp_archive_def_insert(conn, reg->registration_id, reg->registration_id, moment, &names);
  db_describe_cache_remove_reg_id(&conn->describe_cache, reg->registration_id);
  SE_Registration copy = *reg;
  copy.object_flags |= DB_REG_ARCHIVING;
  DB_sp_registry_def_update(conn, &copy);
  db_archive_stamp_registry(conn);
}

}  // namespace

void db_archive_stamp_registry(DB_ConnectionRecord *conn) {
  time_t now = 0;
  DB_dbms_current_time(conn, &now);
  std::u16string table = db_wformat("%U.%s", conn->schema_owner, "TABLE_REGISTRY");
  DBS_table_time_last_modified_set(conn, table.c_str(), now);
}

int S_execute_ddlsql(DB_ConnectionRecord *conn, const std::u16string &sql, int mode,
                     const std::u16string &error_text) {
  int rc = db_execute_ddlsql(conn, sql.c_str(), 0, mode);
  switch (rc) {
    case 0:
    case SE_NO_PERMISSIONS:
    case SE_TABLE_NOEXIST:
    case SE_ATTR_NOEXIST:
    case SE_INVALID_SQL:
    case SE_OBJECT_EXISTS:
    case SE_SET_TRANSACTION_NOT_FIRST:
    case DB_ORA_KEY_REFERENCED:
    case DB_ORA_INDEX_ENFORCES_KEY:
      return rc;
    case DB_ORA_NO_TABLE:
      return SE_TABLE_NOEXIST;
    case DB_ORA_INSUFFICIENT_PRIVILEGES:
      return SE_NO_PERMISSIONS;
    default:
      break;
  }
  SES_print_qelerr(db_conn_log(conn), 0,
                   "S_execute_ddlsql (\"%U\") Execute Immediate error (%d).\n%U\n", sql.c_str(), rc,
                   error_text.c_str());
  conn->xerr.status = SE_DB_IO_ERROR;
  db_wcopy(conn->xerr.detail, DB_ERROR_DETAIL_UNITS, error_text.c_str());
  return SE_DB_IO_ERROR;
}

extern "C" {

int S_nv_archive_enable(DB_ConnectionRecord *conn, const SE_Registration *reg, int64_t moment) try {
  if (!conn || !reg) return SE_INVALID_POINTER;
  int rc = db_refuse_ddl_in_user_trans(conn, "S_nv_archive_enable");
  if (rc != SE_SUCCESS) return rc;
  TableNames n;
  rc = S_names(reg, &n);
  if (rc == SE_SUCCESS) rc = db_nv_archive_check_foreign_keys(conn, reg->owner, reg->table_name);
  if (rc == SE_SUCCESS) rc = S_check_no_history(conn, n);
  if (rc != SE_SUCCESS) return rc;
  S_enable_check(conn, reg, n);
  rc = S_ddl(conn, db_wformat("alter table %U add (roz_from_date timestamp(6) default "
                              "sys_extract_utc(systimestamp) not null,roz_to_date timestamp(6) "
                              "default to_timestamp('12.31.9999 23:59:59.000000','mm.dd.yyyy "
                              "HH24:MI:SS.FF6') not null, roz_archive_oid integer)",
                              n.qualified.c_str()));
  int64_t used = 0;
  if (rc == SE_SUCCESS) rc = S_enable_objects(conn, n, moment, &used);
  if (rc == SE_SUCCESS)
    rc = db_nv_archive_maintain_unique_indexes(conn, reg->owner, reg->table_name, 1);
  std::vector<std::u16string> uuid;
  if (rc == SE_SUCCESS) rc = S_uuid_columns(conn, n, &uuid);
  if (rc == SE_SUCCESS) rc = S_uuid_indexes(conn, n, uuid, true);
  if (rc != SE_SUCCESS) return rc;
  S_record_archive(conn, reg, used);
  SE_Registration copy = *reg;
  copy.object_flags |= DB_REG_ARCHIVING;
  db_nv_archive_create_view(conn, &copy);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int S_nv_archive_disable(DB_ConnectionRecord *conn, int32_t registration_id) try {
  if (!conn) return SE_INVALID_POINTER;
  int rc = db_refuse_ddl_in_user_trans(conn, "S_nv_archive_disable");
  if (rc != SE_SUCCESS) return rc;
  // The host's registration, when it looks them up itself.
  SE_Registration reg{};
  rc = db_archive_registration_by_id(conn, registration_id, &reg);
  if (rc != SE_SUCCESS) return rc;
  TableNames n;
  if ((rc = S_names(&reg, &n)) != SE_SUCCESS) return rc;
  // The UUID columns are read before anything changes.
  std::vector<std::u16string> uuid;
  if ((rc = S_uuid_columns(conn, n, &uuid)) != SE_SUCCESS ||
      (rc = db_nv_archive_check_foreign_keys(conn, reg.owner, reg.table_name)) != SE_SUCCESS)
    return rc;
  rc = db_archive_delete_history_rows(conn, n.qualified);
  if (rc == SE_SUCCESS)
    rc = db_nv_archive_maintain_unique_indexes(conn, reg.owner, reg.table_name, 0);
  if (rc == SE_SUCCESS) rc = S_remove_archive_fields(conn, &reg, n, true);
  if (rc == SE_SUCCESS) rc = S_uuid_indexes(conn, n, uuid, false);
  if (rc != SE_SUCCESS) return rc;
  return S_ddl(conn, db_wformat("CREATE UNIQUE INDEX %U ON %U (%U)", n.rowid_index,
                                n.qualified.c_str(), n.rowid_column));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

int db_archive_delete_history_rows(DB_ConnectionRecord *conn, const std::u16string &table) {
  unsigned char max_date[DB_DATE_BYTES];
  db_archive_max_dbms_date(max_date);
  return S_execute_with_date(
      conn, db_wformat("DELETE FROM %U WHERE roz_to_date != :max_date", table.c_str()), ":max_date",
      max_date, [](DB_ConnectionRecord *c, const ErrorVector &e) {
        SES_print_qelerr(db_conn_log(c), 0,
                         "S_nv_archive_disable - Error deleting archive rows (%d) (%U)", e.code,
                         e.message);
      });
}
