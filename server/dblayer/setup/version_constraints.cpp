// The foreign keys that tie the versioning tables and the adds and deletes
// tables of every multiversioned table to STATES: checking, enabling,
// disabling and creating them, the delta-RI flag procedure that tells a
// connection whether new adds and deletes tables get their keys, and the
// administrative entry point that enforces or disables the whole family.
// Rows that stop a key from validating are removed by the recoveries of
// version_recovery.cpp, and the key is tried again.
//
// The family, each key referencing owner.STATES (STATE_ID):
//   STATES_FK           STATES (PARENT_STATE_ID)          no recovery
//   STATES_LINEAGE_FK   STATE_LINEAGES (LINEAGE_ID)       cascade, recovery
//   STATES_MVTABLES_FK  MVTABLES_MODIFIED (STATE_ID)      cascade, recovery
//   STATES_VERSIONS_FK  VERSIONS (STATE_ID)               no recovery
//   A<id>_STATES_FK     A<id> (QEL_STATE_ID)              recovery
//   D<id>_STATES_FK1/2  D<id> (DELETED_AT / QEL_STATE_ID) recovery
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_logfile.h"
#include "db_ora_errors.h"
#include "db_raster.h"
#include "db_registry.h"
#include "db_setup.h"
#include "db_versioning.h"
#include "db_xml.h"
#include "qel_convert.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "setup_internal.h"

namespace setup {
namespace {
// Brings the foreign keys on STATES into force, switches them off or reports how they stand, by
// reading ALL_CONSTRAINTS and issuing ALTER TABLE. A Key value describes each constraint, and the
// enforce, disable and diagnose walks take the keys one by one, stopping at the first failure;
// keys already changed by then stay changed. One prepared dictionary query, held by the context,
// serves the successive checks and is released when the walk returns. A successful enforce ends by
// storing a flag as the body of a database procedure, which S_create_deltas_with_RI later reads
// for a connection. Registration lookups lent to the recoveries go through S_RI_connection, which
// S_enforce sets before anything else.
constexpr int kOraParentKeyNotFound = 2298;

constexpr const char16_t kStates[] = u"STATES";
constexpr const char16_t kStateLineages[] = u"STATE_LINEAGES";
constexpr const char16_t kMvtablesModified[] = u"MVTABLES_MODIFIED";
constexpr const char16_t kVersions[] = u"VERSIONS";
constexpr const char16_t kStateId[] = u"STATE_ID";
constexpr const char16_t kParentStateId[] = u"PARENT_STATE_ID";
constexpr const char16_t kLineageId[] = u"LINEAGE_ID";
constexpr const char16_t kVersionsIndex[] = u"VERSIONS_STATEID_IX";
constexpr const char16_t kStatesFk[] = u"STATES_FK";
constexpr const char16_t kLineageFk[] = u"STATES_LINEAGE_FK";
constexpr const char16_t kMvtablesFk[] = u"STATES_MVTABLES_FK";
constexpr const char16_t kVersionsFk[] = u"STATES_VERSIONS_FK";

// Must be text that can follow the column list of a CREATE INDEX, because S_index_create appends
// the storage clause there as it stands.
const SE_WCHAR kDefaultVersionsIndexStorage[] =
    u" INITRANS 4 STORAGE (FREELISTS 4 INITIAL 128K NEXT 128K MINEXTENTS 1 MAXEXTENTS 200)";

// The connection whose registrations the callbacks lent by the enforce
// operation look up.
DB_ConnectionRecord *S_RI_connection = nullptr;

SE_ERRLOG S_log(const S_ConstraintContext *ctx) { return db_conn_log(ctx->conn); }

// A name into a bind buffer of units characters (cut, always terminated).
void S_copy_name(SE_WCHAR *out, size_t units, const SE_WCHAR *name) {
  // A null name gives an empty string. The last unit is cleared after the copy as well, so a name
  // of units or more characters still ends inside the buffer. Needs units to be at least 1.
  out[0] = 0;
  if (name) SES_wstrncpy(out, name, units - 1);
  out[units - 1] = 0;
}

// Prepares the ALL_CONSTRAINTS lookup once and ties it to the buffers of the context. Later checks
// only refill owner, table and constraint and execute again, so the context must stay where it is
// for as long as the statement is in use.
int S_prepare_constraint_query(S_ConstraintContext *ctx) {
  DB_SDA_DEF *sda = &ctx->query->sda;
  // A holder already set up for this connection keeps its descriptor; only one that belongs to no
  // connection or to another is initialized here.
  if (sda->connection != ctx->conn) db_sda_init(ctx->conn, sda);
  sda->nbind_cols = 3;
  sda->ndfn_cols = 2;
  int rc = db_sda_prepare_stmt(
      sda,
      u"SELECT status,validated FROM   all_constraints WHERE  owner = :table_owner AND "
      u"constraint_name = :constraint_name AND table_name = :table_name");
  if (rc != SE_SUCCESS) return rc;
  // Set before the defines and binds, not after them: S_constraint_exists uses it to tell a failed
  // bind, where a statement exists and must be freed, from a failed prepare.
  ctx->query->prepared = 1;
  int ora = db_sda_define_by_pos(sda, 1, ctx->status, sizeof ctx->status, SQLT_STR, nullptr,
                                 nullptr, nullptr);
  if (ora == 0)
    ora = db_sda_define_by_pos(sda, 2, ctx->validated, sizeof ctx->validated, SQLT_STR, nullptr,
                               nullptr, nullptr);
  if (ora == 0)
    ora = db_sda_bind_by_name(sda, ":table_owner", ctx->owner, sizeof ctx->owner, SQLT_STR, nullptr,
                              nullptr);
  if (ora == 0)
    ora = db_sda_bind_by_name(sda, ":constraint_name", ctx->constraint, sizeof ctx->constraint,
                              SQLT_STR, nullptr, nullptr);
  if (ora == 0)
    ora = db_sda_bind_by_name(sda, ":table_name", ctx->table, sizeof ctx->table, SQLT_STR, nullptr,
                              nullptr);
  // Define and bind errors are folded into SE_DB_IO_ERROR; the Oracle error itself is still held
  // by the descriptor, where S_query_failed picks it up.
  return ora == 0 ? SE_SUCCESS : SE_DB_IO_ERROR;
}

// The statement of a failed check is freed so that the next check prepares
// it again.
int S_query_failed(S_ConstraintContext *ctx) {
  // The error is read from the descriptor, so it has to be reported before the descriptor is
  // freed.
  dberr(ctx->conn, db_sda_oci_error(&ctx->query->sda));
  db_sda_free(&ctx->query->sda);
  ctx->query->prepared = 0;
  return SE_DB_IO_ERROR;
}

}  // namespace

// ---- One constraint ----------------------------------------------------------

int S_constraint_exists(S_ConstraintContext *ctx, const SE_WCHAR *table_owner,
                        const SE_WCHAR *table, const SE_WCHAR *constraint) {
  // The names go into the context's own buffers because the prepared statement is bound to those
  // addresses. The owner also loses its delimiters, since the dictionary view is compared with the
  // bare name.
  S_copy_name(ctx->owner, std::size(ctx->owner), table_owner);
  db_strip_delimiters(ctx->owner);
  S_copy_name(ctx->table, std::size(ctx->table), table);
  S_copy_name(ctx->constraint, std::size(ctx->constraint), constraint);
  if (!ctx->query->prepared) {
    int rc = S_prepare_constraint_query(ctx);
    // Prepared is set only once the prepare itself has worked, so this branch covers a failed
    // define or bind. A failed prepare returns its own code on the next line and leaves the flag
    // at 0, so the next check starts over.
    if (rc == SE_DB_IO_ERROR && ctx->query->prepared) return S_query_failed(ctx);
    if (rc != SE_SUCCESS) return rc;
  }
  // Cleared so that the values of the previous key cannot be taken for those of this one.
  ctx->status[0] = ctx->validated[0] = 0;
  int rc = db_sda_execute_and_fetch(&ctx->query->sda, 1);
  // No row means that this owner has no such constraint on this table. It is an ordinary answer,
  // so the statement stays prepared for the next check.
  if (rc == DB_ORA_NO_DATA) return SE_CONSTRAINT_ABSENT;
  if (rc != SE_SUCCESS) return S_query_failed(ctx);
  // Both columns count: a key that is ENABLED but NOT VALIDATED guards new rows while old ones may
  // still break it, so it is reported as disabled and S_enforce_key will validate it. Only an
  // enabled and validated key gives SE_SUCCESS.
  if (std::u16string_view(ctx->status) == u"DISABLED" ||
      std::u16string_view(ctx->validated) == u"NOT VALIDATED")
    return SE_CONSTRAINT_DISABLED;
  return SE_SUCCESS;
}

// VALIDATE makes Oracle check the rows already in the table. A row without its parent state gives
// SE_CONSTRAINT_VIOLATED, the code on which S_enforce_key starts a recovery; a key that does not
// exist gives SE_CONSTRAINT_ABSENT, and other errors pass through unchanged.
int S_constraint_enable(S_ConstraintContext *ctx, const SE_WCHAR *table_owner,
                        const SE_WCHAR *table, const SE_WCHAR *constraint) {
  std::u16string sql =
      db_wformat("ALTER TABLE %U.%U ENABLE VALIDATE CONSTRAINT %U", table_owner, table, constraint);
  int rc = db_execute_ddlsql(ctx->conn, sql.c_str(), 0, DB_EXEC_RESET);
  if (rc == DB_ORA_NO_CONSTRAINT) return SE_CONSTRAINT_ABSENT;
  if (rc == kOraParentKeyNotFound) return SE_CONSTRAINT_VIOLATED;
  return rc;
}

// Leaves the key defined but no longer checked, so a later enforce can enable it again.
// SE_CONSTRAINT_ABSENT lets the caller decide whether a key that is not there matters;
// S_disable_family takes it as success.
int S_constraint_disable(S_ConstraintContext *ctx, const SE_WCHAR *table_owner,
                         const SE_WCHAR *table, const SE_WCHAR *constraint) {
  std::u16string sql =
      db_wformat("ALTER TABLE %U.%U DISABLE CONSTRAINT %U", table_owner, table, constraint);
  int rc = db_execute_ddlsql(ctx->conn, sql.c_str(), 0, DB_EXEC_RESET);
  return rc == DB_ORA_NO_CONSTRAINT_TO_DISABLE ? SE_CONSTRAINT_ABSENT : rc;
}

// Adds the key in its default state, enabled and validated, so existing rows are checked at once
// and an orphan gives SE_CONSTRAINT_VIOLATED without the key being added. With cascade set,
// deleting a state also deletes the rows that reference it; otherwise Oracle refuses to delete a
// state still referenced.
int S_constraint_create(S_ConstraintContext *ctx, const SE_WCHAR *table_owner,
                        const SE_WCHAR *table, const SE_WCHAR *column, const SE_WCHAR *ref_owner,
                        const SE_WCHAR *ref_table, const SE_WCHAR *ref_column,
                        const SE_WCHAR *constraint, int cascade) {
  std::u16string sql =
      db_wformat("ALTER TABLE %U.%U ADD CONSTRAINT %U FOREIGN KEY (%U) REFERENCES %U.%U (%U)",
                 table_owner, table, constraint, column, ref_owner, ref_table, ref_column);
  if (cascade) sql += u" ON DELETE CASCADE";
  int rc = db_execute_ddlsql(ctx->conn, sql.c_str(), 0, DB_EXEC_RESET);
  if (rc == DB_ORA_NO_TABLE) return SE_TABLE_NOEXIST;
  if (rc == kOraParentKeyNotFound) return SE_CONSTRAINT_VIOLATED;
  return rc;
}

// Looks only in the indexes of the connected user, as USER_IND_COLUMNS does, and needs table,
// column and index name to match together. An index of another name on the same column therefore
// counts as not existing.
int S_index_exists(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_WCHAR *column,
                   const SE_WCHAR *index) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 3;
  sda.ndfn_cols = 1;
  SE_WCHAR names[3][DB_TABLE_NAME_UNITS];
  S_copy_name(names[0], std::size(names[0]), table);
  S_copy_name(names[1], std::size(names[1]), column);
  S_copy_name(names[2], std::size(names[2]), index);
  int32_t count = 0;
  int rc = db_sda_prepare_stmt(
      &sda,
      u"SELECT COUNT(*) FROM   user_ind_columns WHERE  table_name = :table_name AND column_name = "
      u":column_name AND index_name = :index_name");
  // From here ora carries the state of the whole chain: 0 goes on, anything else skips the
  // remaining steps. The -1 marks a failed prepare and keeps it apart from the positive Oracle
  // codes, which alone are passed to dberr below.
  int ora = rc == SE_SUCCESS ? 0 : -1;
  if (ora == 0) ora = db_sda_define_by_pos(&sda, 1, &count, 4, SQLT_INT, nullptr, nullptr, nullptr);
  const char *binds[3] = {":table_name", ":column_name", ":index_name"};
  for (int i = 0; i < 3 && ora == 0; i++)
    ora =
        db_sda_bind_by_name(&sda, binds[i], names[i], sizeof names[i], SQLT_STR, nullptr, nullptr);
  // COUNT(*) returns a row even when nothing matches, so a lack of the index shows as count 0 and
  // not as an end of data.
  if (ora == 0) ora = db_sda_execute_and_fetch(&sda, 1);
  if (ora != 0) {
    if (ora > 0) dberr(conn, db_sda_oci_error(&sda));
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  db_sda_free(&sda);
  return count < 1 ? SE_INDEX_NOEXIST : SE_SUCCESS;
}

// A null storage adds nothing after the column list. The table and index names carry no owner, so
// both are resolved in the current schema, the one S_index_exists looks in.
int S_index_create(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_WCHAR *column,
                   const SE_WCHAR *index, const SE_WCHAR *storage) {
  std::u16string sql =
      db_wformat("CREATE INDEX %U ON %U (%U) %U", index, table, column, storage ? storage : u"");
  int rc = db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_RESET);
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "S_index_create:Error creating index (%d)Error: << %U >>\nSql:  %U",
                     conn->xerr.dbms_error, conn->xerr.message, sql.c_str());
    // The Oracle error number is preferred to the return code when there is one, so callers can
    // receive a raw database number here and not only an SE_ status.
    return conn->xerr.dbms_error ? conn->xerr.dbms_error : rc;
  }
  return SE_SUCCESS;
}

// ---- The delta-RI flag procedure --------------------------------------------

int S_set_version_constraints_flag(S_ConstraintContext *ctx, const SE_WCHAR *name, int value) {
  std::u16string sql = db_wformat(
      "CREATE OR REPLACE PROCEDURE %U (flag_value  OUT  NUMBER) IS BEGIN flag_value := "
      "qel_util.%s; END %U;",
      name, value ? "C_true" : "C_false", name);
  int rc = db_execute_ddlsql(ctx->conn, sql.c_str(), 0, DB_EXEC_RESET);
  if (rc != SE_SUCCESS) return rc;
  // Other users run the procedure when they ask for the flag, so it is granted to PUBLIC. If the
  // grant fails the procedure already exists with its new value, and the error is still returned.
  sql = db_wformat("GRANT EXECUTE ON %U TO PUBLIC WITH GRANT OPTION", name);
  return db_execute_ddlsql(ctx->conn, sql.c_str(), 1, DB_EXEC_RESET);
}

// Dropping a procedure that is not there counts as success, so disabling twice in a row gives the
// same result. Afterwards the flag reads as absent, which is a state of its own and not the value
// 0.
int S_remove_version_constraints_flag(S_ConstraintContext *ctx, const SE_WCHAR *name) {
  std::u16string sql = db_wformat("DROP PROCEDURE %U", name);
  int rc = db_execute_ddlsql(ctx->conn, sql.c_str(), 0, DB_EXEC_RESET);
  return rc == DB_ORA_NO_OBJECT ? SE_SUCCESS : rc;
}

// Runs the flag procedure of the schema owner through an anonymous block and receives its OUT
// argument in *value. Gives SE_CONSTRAINT_FLAG_ABSENT when the block does not compile, which
// S_create_deltas_with_RI treats differently from a flag of 0.
int S_get_version_constraints_flag(S_ConstraintContext *ctx, const SE_WCHAR *name, int32_t *value) {
  DB_SDA_DEF sda;
  db_sda_init(ctx->conn, &sda);
  sda.nbind_cols = 2;
  std::u16string sql = db_wformat("BEGIN /* Korvex plsql */ %U.%U (:flag_value); END;",
                                  ctx->conn->schema_owner, name);
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc != SE_SUCCESS) {
    // The code is taken before db_sda_free, because the error belongs to the descriptor being
    // freed.
    bool missing = db_sda_oci_error(&sda).code == DB_ORA_PLSQL_COMPILE;
    db_sda_free(&sda);
    return missing ? SE_CONSTRAINT_FLAG_ABSENT : rc;
  }
  *value = 0;
  int ora =
      db_sda_bind_by_name(&sda, ":flag_value", value, sizeof *value, SQLT_INT, nullptr, nullptr);
  if (ora == 0) db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
  // Success needs both the bind and the execution to have worked; the outcome of the execution is
  // read from ora_status and not from a return value.
  if (ora == 0 && sda.ora_status == 0) {
    db_sda_free(&sda);
    return SE_SUCCESS;
  }
  // A call of a procedure that is not there fails to compile: that is
  // the procedure's absence, not a failure of the database.
  bool missing =
      ctx->conn->xerr.dbms_error == DB_ORA_PLSQL_COMPILE || sda.ora_status == DB_ORA_PLSQL_COMPILE;
  // An absent procedure is an expected answer and is not reported as a database error.
  if (!missing) dberr(ctx->conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  return missing ? SE_CONSTRAINT_FLAG_ABSENT : SE_DB_IO_ERROR;
}

// ---- Shared routines of the repair tools ----------------------------------------

void S_connection_print_extended_error(DB_ConnectionRecord *conn, FILE *out) {
  if (!conn || !conn->xerr.message[0]) return;
  SES_print_qelerr(db_conn_log(conn), 0, "EXTENDED ERROR:\n  %U\n", conn->xerr.message);
  if (conn->xerr.detail[0]) SES_print_qelerr(db_conn_log(conn), 0, "  %U\n", conn->xerr.detail);
  if (out) {
    fprintf(out, "EXTENDED ERROR:\n  %s\n", narrow(conn->xerr.message).c_str());
    if (conn->xerr.detail[0]) fprintf(out, "  %s\n", narrow(conn->xerr.detail).c_str());
  }
}

// Runs one statement and reduces its outcome to a few statuses. A nonexistent table and a lack of
// privileges are returned without any message, so the caller can treat them as answers; every
// other failure is logged with the statement and failure_text and comes back as SE_DB_IO_ERROR.
// The rows argument may be null; on failure it holds 0.
int S_execute_sql(DB_ConnectionRecord *conn, const SE_WCHAR *sql, int mode,
                  const SE_WCHAR *failure_text, FILE *out, int32_t *rows) {
  if (rows) *rows = 0;
  int rc = db_execute_ddlsql(conn, sql, 0, mode);
  if (rc == SE_SUCCESS) {
    if (rows) *rows = conn->ddl_rows_processed;
    return SE_SUCCESS;
  }
  if (rc == DB_ORA_NO_TABLE) return SE_TABLE_NOEXIST;
  if (rc == DB_ORA_INSUFFICIENT_PRIVILEGES) return SE_NO_PERMISSIONS;
  SES_print_qelerr(db_conn_log(conn), 0,
                   "S_execute_sql (\"%U\") Execute Immediate error (%d).\n%U\n", sql, rc,
                   failure_text ? failure_text : u"");
  if (out)
    fprintf(out, "S_execute_sql (\"%s\") Execute Immediate error (%d).\n%s\n", narrow(sql).c_str(),
            rc, failure_text ? narrow(failure_text).c_str() : "");
  S_connection_print_extended_error(conn, out);
  return SE_DB_IO_ERROR;
}

// Reports a key whose violating rows have no recovery. The table word and the explanation come
// from the word and text of the Key, so both must be filled in for such a key.
void S_contact_VANU(DB_ConnectionRecord *conn, const char *table_word, const char *text) {
  SES_print_qelerr(db_conn_log(conn), 0,
                   "Error in enabling referential integrity for the %U.%s table,\n%s\nPlease "
                   "contact VANU Technical Support for assistance or review the\ndocumentation "
                   "for additional information on how to proceed.\n",
                   conn->schema_owner, table_word, text);
}

// The adds and deletes tables belong to the owners of their registrations, so altering them from
// one connection takes the system privilege. The quotes are part of the argument: the name is
// passed as an SQL literal.
int S_check_constraint_privileges(DB_ConnectionRecord *conn) {
  int32_t count = 0;
  int rc = S_count_system_privileges(conn, "'ALTER ANY TABLE'", &count);
  if (rc != SE_SUCCESS) return rc;
  return count == 1 ? SE_SUCCESS : SE_NO_PERMISSIONS;
}

// A table in another schema may reference STATES only if its owner holds the REFERENCES privilege
// on the column. S_enforce therefore calls this before it creates any adds or deletes key.
int S_grant_constraint_privileges_on_states(DB_ConnectionRecord *conn) {
  std::u16string sql = db_wformat("GRANT REFERENCES (%U) ON %U TO PUBLIC", kStateId, kStates);
  std::u16string failure = db_wformat("Unable to grant references privilege on %U.%U.%U",
                                      conn->schema_owner, kStates, kStateId);
  int32_t rows = 0;
  return S_execute_sql(conn, sql.c_str(), DB_EXEC_COMMIT, failure.c_str(), nullptr, &rows);
}

// ---- Deleted-object logs of the recoveries ---------------------------------------

int S_shape_create_deleted_logfile_by_sql(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                          const SE_WCHAR *table, const SE_WCHAR *condition,
                                          SE_LogFile *log, int32_t *count) {
  *count = 0;
  // The log is opened first because opening it fills in the flags and column name that decide
  // below what is selected.
  int32_t descriptor = 0;
  int rc = db_open_delete_features_logfile(conn, reg, table, log, &descriptor);
  if (rc != SE_SUCCESS) return rc;
  std::u16string column, where;
  if (log->flags & 2) {  // shapes in the row: the row ids are logged
    column = reg->rowid_column;
    where = condition;
  } else {
    // The condition is joined with AND as it stands, so one with an OR at its top level must bring
    // its own parentheses. Rows with a null shape column have nothing to log and are left out.
    column = log->column_name;
    where = db_wformat("%U AND %U IS NOT NULL", condition, log->column_name);
  }
  // The rows are those of the table given (the adds table): the open log
  // names the registered table as its own.
  rc =
      db_log_add_user_ids_by_query(conn, descriptor, column.c_str(), nullptr, table, where.c_str());
  if (rc != SE_SUCCESS) {
    // Closing and deleting the log may overwrite the connection's error, so the one from the query
    // is saved first and put back; the caller sees why the logging failed, not how the cleanup
    // went.
    DB_ExtendedErrorRecord saved = conn->xerr;
    DB_log_close(conn, descriptor);
    DB_log_delete(conn, log->name);
    conn->xerr = saved;
    return rc;
  }
  // The log is counted only after it has been closed. If either step fails the log is deleted
  // without another close, and the caller gets no log to clean up.
  if ((rc = DB_log_close(conn, descriptor)) == SE_SUCCESS &&
      (rc = DB_log_count(conn, log, count)) == SE_SUCCESS)
    return SE_SUCCESS;
  S_delete_log_keeping_error(conn, log);
  return rc;
}

int S_raster_create_deleted_logfile_by_sql(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                           const SE_WCHAR *adds_table, const SE_WCHAR *condition,
                                           SE_LogFile *log, int32_t *count) {
  *count = 0;
  // Zeroed so that an empty name after a failure shows that no log was made; the last lines delete
  // the log only when it has a name.
  memset(log, 0, sizeof *log);
  // The rasters are those the adds rows themselves hold: the log is made
  // over the adds table, of the states of its rows that meet the
  // condition (the business table has no state column to select by).
  std::u16string states = db_wformat("SELECT QEL_STATE_ID FROM %U WHERE %U", adds_table, condition);
  int rc = db_raster_create_deleted_logfile_by_state(conn, reg, adds_table, states.c_str(), log);
  if (rc == SE_SUCCESS && (rc = DB_log_count(conn, log, count)) == SE_SUCCESS) return SE_SUCCESS;
  if (log->name[0]) S_delete_log_keeping_error(conn, log);
  return rc;
}

// Deletes a log during cleanup while keeping the connection's extended error, so the failure that
// led to the cleanup stays the one reported. The result of the delete is ignored for the same
// reason.
void S_delete_log_keeping_error(DB_ConnectionRecord *conn, const SE_LogFile *log) {
  DB_ExtendedErrorRecord saved = conn->xerr;
  DB_log_delete(conn, log->name);
  conn->xerr = saved;
}

// Deletes the XML logs and frees both arrays. Resetting the pointers and the count makes a second
// call harmless, which matters because drop_all may run after remove_orphan_docs has already
// emptied them.
void S_DeadRowLogs::drop_xml() {
  for (int32_t i = 0; i < xml_count; i++) S_delete_log_keeping_error(conn, &xml_logs[i]);
  free(xml_columns);
  free(xml_logs);
  xml_columns = nullptr;
  xml_logs = nullptr;
  xml_count = 0;
}

// Removes the rasters named in the raster log and then the log itself. With raster_ids at 0 only
// the log goes. On an error have_raster stays set, so a later drop_all still deletes the log.
int S_DeadRowLogs::remove_orphan_rasters(const SE_Registration *reg, const SE_WCHAR *business) {
  SE_RasterColumnRecord column{};
  int rc = DB_rastercolumn_get_info_by_name(conn, nullptr, business, nullptr, nullptr, &column);
  if (rc == SE_SUCCESS && raster_ids > 0)
    rc = db_rastercolumn_delete_orphan_rasters_by_log(conn, reg, &column, &raster, 1);
  if (rc != SE_SUCCESS) return rc;
  have_raster = false;
  DB_log_delete(conn, raster.name);
  return SE_SUCCESS;
}

int S_DeadRowLogs::remove_orphan_docs(const SE_Registration *reg, const char *who) {
  if (xml_count == 0) return SE_SUCCESS;
  // On failure the logs and arrays are left in place for drop_all or drop_xml. They are released
  // below only once the documents are gone.
  int rc = db_xml_delete_orphan_docs_by_log(conn, reg, xml_count, xml_columns, xml_logs, 1);
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0, "%s(): Error removing orphan xml docs, result = %d.\n",
                     who, rc);
    return rc;
  }
  // The documents are already removed here, so a log that cannot be deleted is only noted and the
  // call still succeeds.
  for (int32_t i = 0; i < xml_count; i++)
    if (DB_log_delete(conn, xml_logs[i].name) != SE_SUCCESS)
      SES_print_qelerr(db_conn_log(conn), 0, "%s(): Error deleting xml logfile %s.\n", who,
                       narrow(xml_logs[i].name).c_str());
  free(xml_logs);
  free(xml_columns);
  xml_logs = nullptr;
  xml_columns = nullptr;
  xml_count = 0;
  return SE_SUCCESS;
}

// Cleans up whatever logs are still held, in any state of the work. The flags are cleared so that
// a repeated call deletes nothing twice, and the connection's error survives each delete.
void S_DeadRowLogs::drop_all() {
  if (have_shape) S_delete_log_keeping_error(conn, &shape);
  if (have_raster) S_delete_log_keeping_error(conn, &raster);
  have_shape = have_raster = false;
  drop_xml();
}

namespace {

// ---- The family --------------------------------------------------------------

// One key of the family as the patterns work on it.
struct Key {
  // The referencing side only. The referenced side is the same for all keys and is filled in by
  // S_create.
  std::u16string table_owner, table, column, name;
  bool cascade;
  // The recovery when rows violate it; null: none (the report word/text).
  int (*recover)(S_ConstraintContext *, const SE_Registration *);
  // Borrowed, and null for the versioning tables. It points to the registration record of the
  // running scan, so a Key must not be kept beyond the step of the scan that built it.
  const SE_Registration *reg;
  // Used only for a key without recovery, by S_contact_VANU; null in the others.
  const char *word, *text;
};

int S_exists(S_ConstraintContext *ctx, const Key &k) {
  return S_constraint_exists(ctx, k.table_owner.c_str(), k.table.c_str(), k.name.c_str());
}
int S_enable(S_ConstraintContext *ctx, const Key &k) {
  return S_constraint_enable(ctx, k.table_owner.c_str(), k.table.c_str(), k.name.c_str());
}
int S_disable(S_ConstraintContext *ctx, const Key &k) {
  return S_constraint_disable(ctx, k.table_owner.c_str(), k.table.c_str(), k.name.c_str());
}
// The referenced column is always STATE_ID of STATES in the connection's schema, even when the
// referencing table belongs to another owner.
int S_create(S_ConstraintContext *ctx, const Key &k) {
  return S_constraint_create(ctx, k.table_owner.c_str(), k.table.c_str(), k.column.c_str(),
                             ctx->conn->schema_owner, kStates, kStateId, k.name.c_str(), k.cascade);
}

// Puts one key in force: enabled when it is there, else created. Rows that
// break it are removed by its recovery and it is tried again; a key without
// recovery is reported and the enforce stops with -1.
int S_enforce_key(S_ConstraintContext *ctx, const Key &k) {
  int rc = S_exists(ctx, k);
  // A key already in force costs one dictionary query and no DDL, so running the enforce again on
  // a sound instance changes none of its keys.
  if (rc == SE_SUCCESS) return SE_SUCCESS;
  // Any other status means that the check itself failed. Nothing is altered when the standing of
  // the key is unknown.
  if (rc != SE_CONSTRAINT_ABSENT && rc != SE_CONSTRAINT_DISABLED) return rc;
  if (rc == SE_CONSTRAINT_DISABLED) {
    rc = S_enable(ctx, k);
    if (rc == SE_SUCCESS) return SE_SUCCESS;
    if (rc == SE_CONSTRAINT_VIOLATED) {
      if (!k.recover)
        S_contact_VANU(ctx->conn, k.word, k.text);
      else if (k.recover(ctx, k.reg) == SE_SUCCESS && S_enable(ctx, k) == SE_SUCCESS)
        return SE_SUCCESS;
    }
  }
  rc = S_create(ctx, k);
  // Only violating rows lead on to a recovery; success and every other error are final here.
  if (rc != SE_CONSTRAINT_VIOLATED) return rc;
  if (!k.recover) {
    S_contact_VANU(ctx->conn, k.word, k.text);
    return SE_FAILURE;
  }
  if ((rc = k.recover(ctx, k.reg)) != SE_SUCCESS) return rc;
  // Tried once more and no further. If rows still break the key after the recovery,
  // SE_CONSTRAINT_VIOLATED goes back to the caller instead of another round.
  return S_create(ctx, k);
}

Key S_states_key(const S_ConstraintContext *ctx) {
  return {ctx->conn->schema_owner,
          kStates,
          kParentStateId,
          kStatesFk,
          false,
          nullptr,
          nullptr,
          "States",
          "States referencing nonexistent states found."};
}
Key S_lineage_key(const S_ConstraintContext *ctx) {
  return {ctx->conn->schema_owner,
          kStateLineages,
          kLineageId,
          kLineageFk,
          true,
          [](S_ConstraintContext *c, const SE_Registration *) {
            return S_states_lineage_constraint_recovery(c);
          },
          nullptr,
          nullptr,
          nullptr};
}
Key S_mvtables_key(const S_ConstraintContext *ctx) {
  return {ctx->conn->schema_owner,
          kMvtablesModified,
          kStateId,
          kMvtablesFk,
          true,
          [](S_ConstraintContext *c, const SE_Registration *) {
            return S_states_mvtables_constraint_recovery(c);
          },
          nullptr,
          nullptr,
          nullptr};
}
Key S_versions_key(const S_ConstraintContext *ctx) {
  return {ctx->conn->schema_owner,
          kVersions,
          kStateId,
          kVersionsFk,
          false,
          nullptr,
          nullptr,
          "Versions",
          "Versions referencing nonexistent states found."};
}
// Builds the key of one adds table from its registration: id 42 gives the constraint
// A42_STATES_FK, under the owner of the registered table and not the schema owner. The table name
// buffer is local, but the Key copies it into its own string.
Key S_adds_key(const SE_Registration *reg) {
  SE_WCHAR adds[DB_TABLE_NAME_UNITS];
  db_make_adds_table_name(reg->registration_id, nullptr, adds);
  return {reg->owner,
          adds,
          u"QEL_STATE_ID",
          db_wformat("A%d_STATES_FK", reg->registration_id),
          false,
          S_states_adds_constraint_recovery,
          reg,
          nullptr,
          nullptr};
}
// A deletes table has two references to STATES, chosen by which: for id 42, 1 gives D42_STATES_FK1
// on DELETED_AT and any other value, in practice 2, gives D42_STATES_FK2 on QEL_STATE_ID. Both
// share one recovery.
Key S_deletes_key(const SE_Registration *reg, int which) {
  SE_WCHAR deletes[DB_TABLE_NAME_UNITS];
  db_make_deletes_table_name(reg->registration_id, nullptr, deletes);
  return {reg->owner,
          deletes,
          which == 1 ? u"DELETED_AT" : u"QEL_STATE_ID",
          db_wformat("D%d_STATES_FK%d", reg->registration_id, which),
          false,
          S_states_deletes_constraint_recovery,
          reg,
          nullptr,
          nullptr};
}

// Frees the dictionary query if a check has prepared it. Clearing the flag makes a second call do
// nothing and lets a later check prepare it anew.
void S_release(S_ConstraintContext *ctx) {
  if (ctx->query->prepared) db_sda_free(&ctx->query->sda);
  ctx->query->prepared = 0;
}

int S_registration_scan_failed(S_ConstraintContext *ctx, int status) {
  SES_print_qelerr(S_log(ctx), 0, "Create Constraints: Registration Scan failed with error %d\n",
                   status);
  if (status == SE_DB_IO_ERROR) S_connection_print_extended_error(ctx->conn, nullptr);
  return status;
}

// Runs before any key is touched, so a connection without the privilege is turned away with
// nothing altered. Only that case is explained in the log; an error of the count itself is just
// returned.
int S_privileges_checked(S_ConstraintContext *ctx) {
  int rc = S_check_constraint_privileges(ctx->conn);
  if (rc == SE_NO_PERMISSIONS)
    SES_print_qelerr(S_log(ctx), 0,
                     "This operation requires the ALTER ANY TABLE privilege which\nthis "
                     "connection lacks.\n");
  return rc;
}

// Brings the versioning tables' keys into force first, then, unless leave_deltas is set, those of
// every multiversioned table, and writes the flag last. A failure on the way returns at once and
// leaves the flag as it was, so it turns to 1 only after every key has succeeded.
int S_enforce(S_ConstraintContext *ctx, const SYS_TAB_CONFIG *config, int32_t leave_deltas) {
  DB_ConnectionRecord *conn = ctx->conn;
  // Set before the callback is lent, because S_RI_registration_get_by_name refuses every lookup
  // while this is null.
  S_RI_connection = conn;
  S_LentCallbacks lent(conn, S_CLEAN_REGISTRATION, S_RI_registration_get_by_name);
  int rc = S_privileges_checked(ctx);
  if (rc != SE_SUCCESS) return rc;
  int32_t layers = 0;
  if ((rc = DB_instance_get_layer_count(conn, &layers)) != SE_SUCCESS) {
    SES_print_qelerr(S_log(ctx), 0, "Error %d in getting layer count for instance.\n", rc);
    return rc;
  }
  // Integer division drops the remainder and 10 is added, so there is always room beyond the
  // layers counted: 0 layers give 10, 12 give 20 and 15 give 25.
  int32_t cache_size = layers / 5 * 5 + 10;
  if ((rc = db_layers_cache_create(conn, cache_size)) != SE_SUCCESS) {
    SES_print_qelerr(S_log(ctx), 0,
                     "Error %d when trying to create layer cache for %d layers (rounded up).\n", rc,
                     cache_size);
    return rc;
  }
  if ((rc = S_enforce_key(ctx, S_states_key(ctx))) != SE_SUCCESS) return rc;
  if ((rc = S_enforce_key(ctx, S_lineage_key(ctx))) != SE_SUCCESS) return rc;
  if ((rc = S_enforce_key(ctx, S_mvtables_key(ctx))) != SE_SUCCESS) return rc;
  // VERSIONS gets its index on STATE_ID before its key. Without an index on the referencing column
  // Oracle has to scan the child table, and lock it, when a parent state is deleted.
  rc = S_index_exists(conn, kVersions, kStateId, kVersionsIndex);
  if (rc == SE_INDEX_NOEXIST) {
    rc = S_index_create(
        conn, kVersions, kStateId, kVersionsIndex,
        db_sys_tab_clause(config, SYS_TAB_VERSIONS_INDEX, kDefaultVersionsIndexStorage));
  }
  if (rc != SE_SUCCESS) return rc;
  if ((rc = S_enforce_key(ctx, S_versions_key(ctx))) != SE_SUCCESS) return rc;
  // Stops here with the flag at 0: existing adds and deletes keys are neither checked nor altered,
  // and connections learn that new tables are to go without them.
  if (leave_deltas) return S_set_version_constraints_flag(ctx, S_DELTA_RI_FLAG_PROCEDURE, 0);
  if ((rc = S_grant_constraint_privileges_on_states(conn)) != SE_SUCCESS) return rc;
  SE_Registration reg;
  int scan;
  // A first of 1 starts the scan and 0 continues it. The loop also ends on an error, so the status
  // is examined afterwards: only SE_FINISHED means that every registration was seen.
  for (int32_t first = 1; (scan = DB_registration_scan(conn, first, &reg)) == SE_SUCCESS;
       first = 0) {
    // Tables without this bit have no adds and deletes tables to constrain.
    if (!(reg.object_flags & 0x8)) continue;
    if ((rc = S_enforce_key(ctx, S_adds_key(&reg))) != SE_SUCCESS ||
        (rc = S_enforce_key(ctx, S_deletes_key(&reg, 1))) != SE_SUCCESS ||
        (rc = S_enforce_key(ctx, S_deletes_key(&reg, 2))) != SE_SUCCESS)
      return rc;
  }
  if (scan != SE_FINISHED) return S_registration_scan_failed(ctx, scan);
  return S_set_version_constraints_flag(ctx, S_DELTA_RI_FLAG_PROCEDURE, 1);
}

// Calls each for every key of the family: the versioning tables' keys, then
// the adds and deletes keys of each multiversioned table; the first failure
// ends the walk and is returned. *scan: how the registration scan ended.
int S_each_key(S_ConstraintContext *ctx, const std::function<int(const Key &)> &each, int *scan) {
  int rc = SE_SUCCESS;
  *scan = SE_FINISHED;
  for (const Key &k :
       {S_states_key(ctx), S_lineage_key(ctx), S_mvtables_key(ctx), S_versions_key(ctx)})
    if ((rc = each(k)) != SE_SUCCESS) return rc;
  SE_Registration reg;
  for (int32_t first = 1; (*scan = DB_registration_scan(ctx->conn, first, &reg)) == SE_SUCCESS;
       first = 0) {
    if (!(reg.object_flags & 0x8)) continue;
    // The three keys point into reg, which the next scan step overwrites, so each must finish with
    // a key before it returns.
    for (const Key &k : {S_adds_key(&reg), S_deletes_key(&reg, 1), S_deletes_key(&reg, 2)})
      if ((rc = each(k)) != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
}

int S_disable_family(S_ConstraintContext *ctx) {
  int rc = S_privileges_checked(ctx);
  if (rc != SE_SUCCESS) return rc;
  int scan = SE_FINISHED;
  rc = S_each_key(
      ctx,
      [ctx](const Key &k) {
        int r = S_disable(ctx, k);
        // A key that was never created is as good as disabled, so the walk goes on past it.
        return r == SE_CONSTRAINT_ABSENT ? SE_SUCCESS : r;
      },
      &scan);
  if (rc != SE_SUCCESS) return rc;
  if (scan != SE_FINISHED) S_registration_scan_failed(ctx, scan);
  return S_remove_version_constraints_flag(ctx, S_DELTA_RI_FLAG_PROCEDURE);
}

// One key as it stands, for the diagnosis: a disabled or unvalidated key
// is a problem (one line to out); a missing one is only counted.
struct S_KeyCounts {
  // Together these cover every key that could be checked: S_diagnose_key raises exactly one of
  // them for each.
  int32_t in_force = 0, absent = 0, broken = 0;
};

int S_diagnose_key(S_ConstraintContext *ctx, const Key &k, FILE *out, S_KeyCounts *n) {
  int rc = S_exists(ctx, k);
  if (rc == SE_SUCCESS) {
    n->in_force++;
  } else if (rc == SE_CONSTRAINT_ABSENT) {
    // Not a problem in itself: an instance where the keys were never enforced, or where the deltas
    // were left out, has absent keys by choice.
    n->absent++;
  } else if (rc == SE_CONSTRAINT_DISABLED) {
    n->broken++;
    std::string name = narrow(k.name.c_str()), owner = narrow(k.table_owner.c_str()),
                table = narrow(k.table.c_str());
    fprintf(out, "Constraint %s on %s.%s is disabled or not validated.\n", name.c_str(),
            owner.c_str(), table.c_str());
    SES_print_qelerr(S_log(ctx), 0,
                     "Diagnose Constraints: Constraint %U on %U.%U is disabled or not validated.\n",
                     k.name.c_str(), k.table_owner.c_str(), k.table.c_str());
  } else {
    // The check itself failed, so the key falls under none of the counts, and the error ends the
    // walk in S_each_key.
    return rc;
  }
  return SE_SUCCESS;
}

// Changes nothing in the database. The summary line is printed only after a complete walk, so
// counts from a broken one are not shown. With 9 keys in force and 1 absent the result is
// SE_SUCCESS; a single broken key makes it SE_PROBLEMS_FOUND.
int S_diagnose_family(S_ConstraintContext *ctx, FILE *out) {
  S_KeyCounts n;
  int scan = SE_FINISHED;
  int rc = S_each_key(
      ctx, [&](const Key &k) { return S_diagnose_key(ctx, k, out, &n); }, &scan);
  if (rc != SE_SUCCESS) return rc;
  if (scan != SE_FINISHED) return S_registration_scan_failed(ctx, scan);
  fprintf(out, "Version constraints: %d in force, %d absent, %d disabled or not validated.\n",
          n.in_force, n.absent, n.broken);
  return n.broken ? SE_PROBLEMS_FOUND : SE_SUCCESS;
}

}  // namespace
}  // namespace setup

using namespace setup;

// Needs both the connection and the output stream. As with the other entry points here, the catch
// keeps C++ exceptions from crossing the C interface and turns them into a status.
extern "C" int DB_instance_diagnose_version_constraints(DB_ConnectionRecord *conn, FILE *out) try {
  if (!conn || !out) return SE_INVALID_POINTER;
  DB_StatementHolder query{};
  db_sda_init(conn, &query.sda);
  S_ConstraintContext ctx{};
  ctx.conn = conn;
  ctx.query = &query;
  int rc = S_diagnose_family(&ctx, out);
  S_release(&ctx);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Ignores the handle it is called with and looks the table up on S_RI_connection. That is why
// S_enforce has to set the connection before it lends this callback.
extern "C" int S_RI_registration_get_by_name(void *, const SE_WCHAR *table,
                                             SE_Registration *reg) try {
  if (!table || !reg || !S_RI_connection) return SE_INVALID_PARAM_VALUE;
  return DBS_registration_get_by_name(S_RI_connection, table, reg);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Same arrangement as the lookup by name. The id is passed on unexamined, so only a null record or
// the lack of a connection is refused here.
extern "C" int S_RI_registration_get_by_id(void *, int32_t id, SE_Registration *reg) try {
  if (!reg || !S_RI_connection) return SE_INVALID_PARAM_VALUE;
  return DBS_registration_get_by_id(S_RI_connection, id, reg);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Tells whether new adds and deletes tables should get their keys. STATES_FK speaks for the whole
// family: if it is absent or disabled the answer is 0 without asking for the flag. If it is in
// force the flag decides, and an absent flag counts as 1. The holder must already be initialized
// with its connection, and its statement is left prepared for the caller to free.
extern "C" int S_create_deltas_with_RI(DB_StatementHolder *holder, int32_t *delta_ri_enabled) try {
  if (!holder || !delta_ri_enabled || !holder->sda.connection) return SE_INVALID_POINTER;
  *delta_ri_enabled = 0;
  S_ConstraintContext ctx{};
  ctx.conn = holder->sda.connection;
  ctx.query = holder;
  int rc = S_constraint_exists(&ctx, ctx.conn->schema_owner, kStates, kStatesFk);
  if (rc == SE_CONSTRAINT_ABSENT || rc == SE_CONSTRAINT_DISABLED) return SE_SUCCESS;
  if (rc != SE_SUCCESS) return rc;
  rc = S_get_version_constraints_flag(&ctx, S_DELTA_RI_FLAG_PROCEDURE, delta_ri_enabled);
  if (rc == SE_CONSTRAINT_FLAG_ABSENT) {
    *delta_ri_enabled = 1;
    return SE_SUCCESS;
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Sets up a context with a query of its own for one enforce run. S_release follows on success and
// on an error status alike, because S_enforce returns early from many places with the query still
// prepared.
extern "C" int DB_instance_enforce_version_constraints(DB_ConnectionRecord *conn,
                                                       const SYS_TAB_CONFIG *config,
                                                       int32_t leave_deltas) try {
  if (!conn) return SE_INVALID_POINTER;
  DB_StatementHolder query{};
  db_sda_init(conn, &query.sda);
  S_ConstraintContext ctx{};
  ctx.conn = conn;
  ctx.query = &query;
  int rc = S_enforce(&ctx, config, leave_deltas);
  S_release(&ctx);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Disables the keys without dropping them and removes the flag procedure, so
// DB_instance_enforce_version_constraints can later enable the same constraints again.
extern "C" int DB_instance_disable_version_constraints(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  DB_StatementHolder query{};
  db_sda_init(conn, &query.sda);
  S_ConstraintContext ctx{};
  ctx.conn = conn;
  ctx.query = &query;
  int rc = S_disable_family(&ctx);
  S_release(&ctx);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Opens a connection, enforces or disables the family according to enforce, and closes the
// connection again on each path after a successful open. When enforce is 0, leave_deltas has no
// effect.
extern "C" int DB_version_constraints_enforce(const SE_WCHAR *service, const char *dbms_name,
                                              const SE_WCHAR *block_text, const SE_WCHAR *database,
                                              const SE_WCHAR *admin_user,
                                              const SE_WCHAR *login_user, const SE_WCHAR *password,
                                              const SE_WCHAR *home, SE_ERRLOG errlog,
                                              int32_t enforce, int32_t leave_deltas) try {
  DB_ConnectionRecord *conn = nullptr;
  (void)block_text;  // the host's text; the named fields of the block keep its place
  int rc = S_open_tool_connection(S_OPEN_TOOL, service, dbms_name, database, admin_user, login_user,
                                  password, home, errlog, &conn);
  if (rc != SE_SUCCESS) return rc;
  if (enforce) {
    // Needed for the enforce only: its recoveries write the ids of the rows they remove to
    // logfiles, whereas disabling removes no rows.
    if ((rc = DB_log_init(conn)) != SE_SUCCESS) {
      print_conn_error(conn, rc, "Unable to initialize logfile handling", errlog);
      DB_instance_close(conn);
      return rc;
    }
    auto *config = static_cast<SYS_TAB_CONFIG *>(calloc(1, sizeof(SYS_TAB_CONFIG)));
    if (!config) {
      DB_instance_close(conn);
      return SE_OUT_OF_MEMORY;
    }
    // A failed read is only a warning and the enforce goes ahead. The block was zeroed by calloc,
    // so it holds no stray pointers or text where the read left it unfilled.
    int read = DB_read_system_tab_storage_config(conn, u"DATA_DICTIONARY", config);
    if (read != SE_SUCCESS)
      SES_print_qelerr(
          errlog, 1, "Warning: Unable to read system storage parameters from dbtune (%d)\n", read);
    rc = DB_instance_enforce_version_constraints(conn, config, leave_deltas);
    if (rc != SE_SUCCESS)
      print_conn_error(conn, rc, "Error in enabling referential integrity constraints", errlog);
    free(config);
  } else {
    rc = DB_instance_disable_version_constraints(conn);
    if (rc != SE_SUCCESS)
      print_conn_error(conn, rc, "Error disabling versioning referential integrity.\n", errlog);
  }
  DB_instance_close(conn);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Does no work and takes no connection; callers get the same status every time.
extern "C" int DB_instance_update_table_stats(void) { return SE_NOT_SUPPORTED_FOR_OBJECT; }

namespace {

// The connection open reads whether deltas keep their keys to STATES
// through its slot, on a statement of its own.
int S_read_delta_ri(DB_ConnectionRecord *conn, int32_t) {
  DB_StatementHolder holder{};
  db_sda_init(conn, &holder.sda);
  int rc = S_create_deltas_with_RI(&holder, &conn->delta_ri_enabled);
  // The statement is bound to buffers of a context that ended with S_create_deltas_with_RI, so it
  // can only be freed here, not executed again. When the prepare failed there is nothing to free.
  if (holder.prepared) db_sda_free(&holder.sda);
  return rc;
}
// Exists for its initializer, which enters the function in the slot during static initialization,
// before main runs. The value itself is not read, hence maybe_unused.
[[maybe_unused]] const int kServiceFilled =
    db_connection_set_service(DB_CONNECTION_OPEN_DELTA_RI, S_read_delta_ri);

}  // namespace
