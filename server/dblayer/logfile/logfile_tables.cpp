// Log-file system tables: the per-user catalogue QEL_LOGFILES, the shared
// data table QEL_LOGFILE_DATA with its indexes and the id sequence; their
// probe and creation, the drawing of log-file ids, the splitting of log
// names, the session tag of temporary logs and the data-table name an
// optimizer hint over a log names.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "logfile_internal.h"
#include "qel_log.h"
#include "qel_printf.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

// The failure message of one creation step, with the extended error.
void S_log_ddl_failure(DB_ConnectionRecord *conn, const char *what, int rc,
                       const std::u16string &sql) {
  // The rc passed in is already a mapped status, so the DBMS's own code and text are taken from
  // conn->xerr. Call this straight after the failed statement, before another one can replace that
  // record.
  SES_print_qelerr(
      db_conn_log(conn), 1,
      "Unable to create the %U.%s, error = %d.\nSQL:\n%U\n\nDBMS error code: %d\n%U\n%U\n",
      conn->user_name, what, rc, sql.c_str(), conn->xerr.dbms_error, conn->xerr.message,
      conn->xerr.detail);
}

// A grant of DELETE to the admin user; its failure is logged and ignored.
void S_grant_delete_to_admin(DB_ConnectionRecord *conn, const char16_t *object) {
  // Gives up silently when there is no admin user or the name cannot be quoted, since the grant is
  // an extra that no caller waits for.
  SE_WCHAR admin[34] = {0}, quoted[70] = {0};
  DB_instance_get_admin_user(conn, admin);
  if (!admin[0] || db_quote_identifier(admin, quoted, 70) != SE_SUCCESS) return;
  // Oracle refuses a grant to oneself, and an admin who owns the object needs none.
  if (SES_wstrcmp(admin, conn->user_name) == 0) return;
  int rc = S_execute_immediate(conn, db_wformat("grant delete on %U to %U", object, quoted));
  if (rc != SE_SUCCESS)
    SES_print_qelerr(db_conn_log(conn), 1, "Grant of delete on %U to %U failed (%d).\n", object,
                     quoted, rc);
}

}  // namespace

// The configured admin user, or the schema owner when none is set. The index hint uses this name
// as the owner of pool tables' indexes.
const SE_WCHAR *S_log_admin(DB_ConnectionRecord *conn) {
  return conn->admin_user[0] ? conn->admin_user : conn->schema_owner;
}

// Runs one statement without binds and returns a mapped status. A success is committed at once
// unless the user has a transaction open, in which case a row change such as the UPDATE in
// DB_log_sort stays part of that transaction. A failure commits nothing here.
int S_execute_immediate(DB_ConnectionRecord *conn, const std::u16string &sql) {
  int rc = db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_PLAIN);
  if (rc == 0) {
    db_commit_unless_user_trans(conn);
    return SE_SUCCESS;
  }
  return S_map_oracle_error(rc);
}

// Turns a failed statement's code into a status. Call it only after a failure: 0 is not listed and
// would come back as SE_DB_IO_ERROR.
int S_map_oracle_error(int oracle) {
  switch (oracle) {
    case DB_ORA_NO_TABLE:
      return SE_TABLE_NOEXIST;
    case DB_ORA_NAME_IN_USE:
      return SE_OBJECT_EXISTS;
    case DB_ORA_INSUFFICIENT_PRIVILEGES:
      return SE_LOGS_NOT_ENABLED;
    case DB_ORA_NO_DATA:
      return SE_LOG_NOEXIST;
    case DB_ORA_NO_INDEX:
      return SE_INDEX_NOEXIST;
    default:
      // Negative codes pass through unchanged, so a status that is already a QEL one survives; an
      // unlisted positive DBMS code becomes SE_DB_IO_ERROR.
      return oracle < 0 ? oracle : SE_DB_IO_ERROR;
  }
}

// Tests whether the objects in a SELECT can be reached by preparing and describing it, without
// fetching a row. The failures not forgiven below are logged and all return SE_DB_IO_ERROR, so a
// caller cannot tell a missing table from another error.
int S_table_exists(DB_ConnectionRecord *conn, const std::u16string &sql) {
  if (sql.empty()) return SE_INVALID_PARAM_VALUE;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == SE_SUCCESS) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_DESCRIBE);
  // No data is no failure here: the statement was accepted, which is all the probe asks.
  if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA) {
    ErrorVector e = db_sda_oci_error(&sda);
    // Oracle reports this when the session has not yet drawn a NEXTVAL. The sequence itself was
    // found, so the probe succeeds; without this case, the currval test in S_log_exist_sys_tables
    // would fail on each fresh session.
    if (e.code == DB_ORA_CURRVAL_UNDEFINED)
      rc = SE_SUCCESS;
    else
      dberr(conn, e);
  } else {
    rc = SE_SUCCESS;
  }
  db_sda_free(&sda);
  return rc == SE_SUCCESS ? SE_SUCCESS : SE_DB_IO_ERROR;
}

// Reads the storage settings under the user's own keyword, so user GIS gives LOGFILE_GIS. Finding
// no settings is only a warning at the given level, and the caller goes on with DBMS defaults;
// just a failed read returns an error.
int S_read_user_logfile_config(DB_ConnectionRecord *conn, const char *source, const char *what,
                               int level, DBTUNE_KEYWORD_INFO **config) {
  SE_WCHAR keyword[80];
  SES_wsprintf(keyword, "LOGFILE_%U", conn->user_name);
  int rc = db_read_logfile_config(conn, keyword, config);
  if (rc == SE_SUCCESS && !(*config)->loaded)
    SES_print_qelerr(db_conn_log(conn), level,
                     "Warning: DBTUNE %s does not contain either LOGFILE_DEFAULTS or %U keywords. "
                     "QEL %s will be created using DBMS default values for user '%U'.\n",
                     source, keyword, what, conn->user_name);
  return rc;
}

// Probes the two tables in the user's schema, then the sequence, and answers SE_TABLE_NOEXIST for
// whatever goes wrong. On the way it renews the admin's DELETE grant, but not inside a user
// transaction, because a GRANT is DDL and Oracle would commit that transaction.
int S_log_exist_sys_tables(DB_ConnectionRecord *conn) {
  SE_WCHAR user[DB_LOG_QUOTED_UNITS];
  if (db_quote_identifier(conn->user_name, user, DB_LOG_QUOTED_UNITS) != SE_SUCCESS)
    return SE_TABLE_NOEXIST;
  // One SELECT text serves both tables because each has a logfile_data_id column.
  for (const char *table : {"QEL_logfiles", "QEL_logfile_data"}) {
    std::u16string name = db_wformat("%U.%s", user, table);
    if (S_table_exists(conn, db_wformat("SELECT logfile_data_id FROM %U ", name.c_str())) !=
        SE_SUCCESS)
      return SE_TABLE_NOEXIST;
    // The administrator removes logs of any user: he may delete their rows.
    if (!db_is_user_trans(conn)) S_grant_delete_to_admin(conn, name.c_str());
  }
  // Reading currval draws no id, so the probe leaves the sequence where it was.
  return S_table_exists(conn, u"SELECT qel_logfile_lid_gen.currval FROM DUAL") == SE_SUCCESS
             ? SE_SUCCESS
             : SE_TABLE_NOEXIST;
}

// Creates both indexes of the shared data table, reading the user's settings itself when config is
// null. An index that already exists counts as done; another failure is logged with its SQL and
// ends the loop, so the second index is not tried after the first fails.
int S_log_create_qel_logfile_data_indexes(DB_ConnectionRecord *conn, DBTUNE_KEYWORD_INFO *config) {
  if (!config) {
    int rc = S_read_user_logfile_config(conn, "table", "logfile system table indexes", 1, &config);
    if (rc != SE_SUCCESS) return rc;
  }
  // The first index leads with the data id, so one log's rows, and one id within them, are found
  // without scanning other logs; the second finds a row id across all logs. Neither is unique, so
  // a log may hold the same id twice.
  const struct {
    const char *sql;
    int32_t param;
    const char *what;
  } steps[] = {
      {"CREATE INDEX qel_logfile_data_idx1 ON qel_logfile_data (logfile_data_id, qel_row_id) ",
       kLdIndexDataId, "QEL_LOGFILE_DATA_IDX1 index"},
      {"CREATE INDEX qel_logfile_data_idx2 ON qel_logfile_data (qel_row_id) ", kLdIndexRowid,
       "QEL_LOGFILE_DATA_IDX2 index"},
  };
  for (const auto &step : steps) {
    // The storage text goes directly behind the column list, which is why each SQL text above ends
    // in a space.
    std::u16string sql = db_wformat("%s%U", step.sql, db_get_dbtune_str_param(config, step.param));
    int rc = S_execute_immediate(conn, sql);
    if (rc != SE_SUCCESS && rc != SE_OBJECT_EXISTS) {
      S_log_ddl_failure(conn, step.what, rc, sql);
      return SE_LOG_TABLES_FAILED;
    }
  }
  return SE_SUCCESS;
}

// Builds the catalogue, the data table with its indexes and the sequence, then grants access. An
// object that already exists is accepted and the next step follows. Other creation failures are
// logged in detail, while the caller sees only SE_LOG_TABLES_FAILED.
int S_log_create_sys_tables(DB_ConnectionRecord *conn) {
  SE_WCHAR user[DB_LOG_QUOTED_UNITS];
  int rc = db_quote_identifier(conn->user_name, user, DB_LOG_QUOTED_UNITS);
  if (rc != SE_SUCCESS) return rc;
  DBTUNE_KEYWORD_INFO *config = nullptr;
  rc = S_read_user_logfile_config(conn, "file", "logfile system tables", 1, &config);
  if (rc != SE_SUCCESS) return rc;

  // The text stops after the primary key with its outer parenthesis still open. The primary key
  // must stay last, because one branch below adds a USING INDEX clause to it; both branches then
  // add the unique name constraint and close the parenthesis.
  static const char kColumns[] =
      "CREATE TABLE qel_logfiles (  logfile_name    NVARCHAR2(256) NOT NULL,  logfile_id      "
      "INTEGER NOT NULL,  logfile_data_id INTEGER NOT NULL,  registration_id INTEGER NOT NULL,  "
      "flags           INTEGER NOT NULL,  session_tag     INTEGER NOT NULL,  logfile_data_db    "
      "NVARCHAR2(32),  logfile_data_owner NVARCHAR2(32),  logfile_data_table NVARCHAR2(98),  "
      "column_name        NVARCHAR2(32),   CONSTRAINT qel_logfiles_pk  PRIMARY KEY (logfile_id)";
  // When this setting is empty, the USING INDEX clauses are left out and Oracle places the
  // constraints' indexes by its defaults.
  const SE_WCHAR *indexes = db_get_dbtune_str_param(config, kLfIndexes);
  std::u16string sql =
      indexes[0] ? db_wformat(
                       "%s  USING INDEX %U,  CONSTRAINT qel_logfiles_uk  UNIQUE "
                       "(logfile_name)  USING INDEX %U) %U",
                       kColumns, indexes, indexes, db_get_dbtune_str_param(config, kLfStorage))
                 : db_wformat("%s,  CONSTRAINT qel_logfiles_uk  UNIQUE (logfile_name)) %U",
                              kColumns, db_get_dbtune_str_param(config, kLfStorage));
  rc = S_execute_immediate(conn, sql);
  if (rc != SE_SUCCESS && rc != SE_OBJECT_EXISTS) {
    S_log_ddl_failure(conn, "QEL_LOGFILES table", rc, sql);
    return SE_LOG_TABLES_FAILED;
  }
  // There is no key on this table, so repeated ids are possible, hence the DISTINCT counts and
  // DB_log_sort. The NOT NULL on qel_row_id matters too: the NOT EXISTS in S_write_combination
  // relies on ids never being null.
  sql = db_wformat(
      "CREATE TABLE %U.QEL_logfile_data (  logfile_data_id INTEGER NOT NULL,  qel_row_id      "
      "INTEGER NOT NULL) %U",
      user, db_get_dbtune_str_param(config, kLdStorage));
  rc = S_execute_immediate(conn, sql);
  // The indexes are made only along with a new table; one that already exists is left with the
  // indexes it has.
  if (rc == SE_SUCCESS) {
    rc = S_log_create_qel_logfile_data_indexes(conn, config);
    if (rc != SE_SUCCESS) return rc;
  } else if (rc != SE_OBJECT_EXISTS) {
    S_log_ddl_failure(conn, "QEL_LOGFILE_DATA table", rc, sql);
    return SE_LOG_TABLES_FAILED;
  }
  // With no options, an Oracle sequence starts at 1 and steps by 1, so 0 stays free to mean that
  // no id was drawn.
  sql = u"CREATE SEQUENCE qel_logfile_lid_gen";
  rc = S_execute_immediate(conn, sql);
  if (rc != SE_SUCCESS && rc != SE_OBJECT_EXISTS) {
    S_log_ddl_failure(conn, "SE_LOGFILE_LID_GEN sequence", rc, sql);
    return SE_LOG_TABLES_FAILED;
  }
  // Each object's SELECT to everybody (a failure ends the set-up), the
  // tables' DELETE to the admin user (a failure is logged and passed
  // over); the sequence's grant last: it marks the objects verified, or,
  // answered as already made, ends the set-up without the mark.
  const struct {
    const char16_t *object;
    const char *name;
  } grants[] = {{u"qel_logfiles", "QEL_LOGFILES"},
                {u"qel_logfile_data", "QEL_LOGFILE_DATA"},
                {u"qel_logfile_lid_gen", "QEL_LOGFILE_LID_GEN"}};
  for (const auto &g : grants) {
    rc = S_execute_immediate(conn, db_wformat("GRANT SELECT ON %U TO PUBLIC", g.object));
    // g refers to the array element itself, so comparing addresses finds the sequence's entry.
    bool last = &g == &grants[2];
    if (last && rc == SE_OBJECT_EXISTS) return SE_SUCCESS;
    if (rc != SE_SUCCESS) {
      SES_print_qelerr(db_conn_log(conn), 1,
                       "Unable to GRANT SELECT ON %U.%s TO PUBLIC, error = %d.\nDBMS error code: "
                       "%d\n%U\n%U\n",
                       conn->user_name, g.name, rc, conn->xerr.dbms_error, conn->xerr.message,
                       conn->xerr.detail);
      return SE_LOG_TABLES_FAILED;
    }
    // Oracle has no DELETE privilege on a sequence, so only the two tables get this grant.
    if (!last) S_grant_delete_to_admin(conn, g.object);
  }
  db_set_verified_8xlogs_activesession(conn, 1);
  return SE_SUCCESS;
}

namespace {

// The bind record of the kept id-sequence read: the owner it is prepared
// for, then the id.
struct S_NextIdRecord {
  // Holds the quoted owner the kept statement was prepared for, the same text that
  // S_get_next_logfile_id passes as the slot's key.
  SE_WCHAR key[DB_LOG_SLOT_KEY_UNITS];
  int32_t id;
  sb2 indicator;
};

}  // namespace

// Draws the next id from the given owner's sequence, which need not be the current user's. The id
// is 0 on failure. A rollback does not return a drawn number, so gaps in the ids are normal.
int S_get_next_logfile_id(DB_ConnectionRecord *conn, const SE_WCHAR *owner, int32_t *id) {
  SE_WCHAR quoted[DB_LOG_QUOTED_UNITS];
  *id = 0;
  int rc = db_quote_identifier(owner, quoted, DB_LOG_QUOTED_UNITS);
  if (rc != SE_SUCCESS) return rc;
  // Kept prepared in the connection's slot for the owner last asked.
  std::u16string sql = db_wformat("SELECT %U.qel_logfile_lid_gen.NEXTVAL FROM DUAL", quoted);
  DB_ConnectionCursor *slot = &conn->logfile_id_seq_slot;
  void *record = nullptr;
  rc = S_keyed_slot_prepare(conn, slot, quoted, sql, sizeof(S_NextIdRecord), 1, 0, &record);
  if (rc != SE_SUCCESS) return rc;
  auto *b = static_cast<S_NextIdRecord *>(record);
  b->id = 0;
  int orc =
      db_sda_define_by_pos(&slot->sda, 1, &b->id, 4, SQLT_INT, &b->indicator, nullptr, nullptr);
  if (orc == SE_SUCCESS) orc = db_sda_execute_and_fetch(&slot->sda, 1);
  if (orc != SE_SUCCESS) {
    // The error is copied before the slot is given up, because its code still decides the status
    // returned below.
    ErrorVector e = db_sda_oci_error(&slot->sda);
    dberr(conn, e);
    S_keyed_slot_done(conn, slot, false);
    // A missing sequence or table gets its own status, so a caller can tell an owner without
    // log-file tables from a real database error.
    return e.code == DB_ORA_NO_TABLE || e.code == DB_ORA_NO_SEQUENCE ? SE_TABLE_NOEXIST
                                                                     : SE_DB_IO_ERROR;
  }
  *id = b->indicator == -1 ? 0 : b->id;
  S_keyed_slot_done(conn, slot, true);
  return SE_SUCCESS;
}

// Splits a log name into owner and name by turning at most one separator into a dot and leaving
// the rest to db_parse_table_name. For example, GIS\LOG1 becomes GIS.LOG1, and A,B,C becomes
// A,B.C, since the last occurrence counts. An owner missing from the text comes from default_owner
// or, if that is null or empty, from the connection's user.
int S_parse_logfile_name(DB_ConnectionRecord *conn, const SE_WCHAR *full,
                         const SE_WCHAR *default_owner, SE_WCHAR *owner, SE_WCHAR *name) {
  if (!full || !full[0]) return SE_INVALID_PARAM_VALUE;
  std::u16string text(full);
  const SE_WCHAR *def = default_owner && default_owner[0] ? default_owner : conn->user_name;
  std::u16string def_owner(def);
  size_t at = std::u16string::npos;
  // A default owner that itself holds a backslash, as a domain user's name does, shows that the
  // character can belong to a name, so it is then not taken as a separator.
  if (def_owner.find(u'\\') == std::u16string::npos) at = text.rfind(u'\\');
  // The second test is needed because the position is also unset when a backslash was found but
  // not accepted; such a text is passed on unchanged. Otherwise the first character of this list
  // that occurs wins: A:B,C is split at the comma, giving A:B.C.
  if (at == std::u16string::npos && text.find(u'\\') == std::u16string::npos) {
    for (char16_t c : std::u16string(u"|,:;! ")) {
      if (text.find(c) != std::u16string::npos) {
        at = text.rfind(c);
        break;
      }
    }
  }
  if (at != std::u16string::npos) text[at] = u'.';
  SE_WCHAR database[DB_OWNER_NAME_UNITS];
  db_parse_table_name(conn, text.c_str(), def, database, owner, name);
  return owner[0] && name[0] ? SE_SUCCESS : SE_INVALID_PARAM_VALUE;
}

// Returns the connection's own id when it has one, otherwise a tag made from the process and the
// clock. In the second case each call gives a new tag, so the caller has to keep the one it
// received.
int32_t S_log_get_next_session_id(DB_ConnectionRecord *conn) {
  if (conn->connection_qel_id > 0) return conn->connection_qel_id;
  // The clock and the process. Each tag the process hands out steps one
  // further than the clock alone, so that two connections made in the same
  // second never share a tag, and with it their temporary logs' names, the
  // purge of their logs and their session table.
  static std::atomic<int64_t> handed_out{0};
  // fetch_add returns the old value, so the first tag adds 0. Relaxed order is enough, because
  // only the counter must be distinct and no other data depends on it.
  const int64_t step = handed_out.fetch_add(1, std::memory_order_relaxed);
  // The process fills the upper four digits and the clock the lower four. Process 12345 at second
  // 1700000123 with step 0 gives 2345 * 10000 + 123 = 23450123. The largest value, 99999999, fits
  // an int32_t.
  return static_cast<int32_t>((static_cast<int64_t>(time(nullptr)) + step) % 10000) +
         static_cast<int32_t>(getpid() % 10000) * 10000;
}

// Builds the index name from whatever follows the last underscore of the session table's name: a
// table ending in _23450123 with i = 2 gives qel_logsession_23450123_idx2. A change to the table's
// naming therefore changes the index names too.
void S_session_index_name(DB_ConnectionRecord *conn, int32_t i, SE_WCHAR *out) {
  SE_WCHAR table[DB_LOG_NAME_UNITS];
  db_make_logfile_session_table_name(conn, nullptr, nullptr, table);
  const SE_WCHAR *number = table;
  for (const SE_WCHAR *p = table; *p; ++p)
    if (*p == u'_') number = p + 1;
  SES_wsprintf(out, "qel_logsession_%U_idx%d", number, i);
}

void S_standalone_index_name(DB_ConnectionRecord *conn, SE_WCHAR *out) {
  SE_WCHAR table[DB_LOG_NAME_UNITS];
  db_make_logfile_standalone_table_name(conn, nullptr, nullptr, table);
  // Skips the prefix by its length alone, so the table name must begin with those eleven units; a
  // remainder of 7 gives qel_logdata_7_idx1.
  SES_wsprintf(out, "qel_logdata_%U_idx1", table + SES_wstrlen(u"QEL_logdata"));
}

namespace {

// The kind of a log's data table as the index hints see it.
enum class HintKind { kNone, kSession, kStandalone, kPool, kShared };

// A pool table id outranks the flags: a log flagged as a session log with pool_table_id 5 counts
// as kPool. The shared table is reported only if the connection has both standalone and session
// logs switched off; otherwise an unflagged log is kNone and gets no hint.
HintKind S_hint_kind(DB_ConnectionRecord *conn, const SE_LogFile *log) {
  if ((log->flags & SE_LOG_SESSION_TABLE) && log->pool_table_id < 1) return HintKind::kSession;
  if ((log->flags & SE_LOG_OWN_TABLE) && log->pool_table_id < 1) return HintKind::kStandalone;
  if (log->pool_table_id > 0) return HintKind::kPool;
  if (conn->max_standalone_logs == 0 && conn->allow_session_logfile == 0) return HintKind::kShared;
  return HintKind::kNone;
}

// The unqualified table name and the two index names of the kind.
void S_hint_names(DB_ConnectionRecord *conn, const SE_LogFile *log, SE_WCHAR *table,
                  SE_WCHAR *index1, SE_WCHAR *index2) {
  // Empty names are the answer for kNone, and db_make_logfile_data_index_hint tests for them.
  table[0] = index1[0] = index2[0] = 0;
  switch (S_hint_kind(conn, log)) {
    case HintKind::kSession:
      db_make_logfile_session_table_name(conn, nullptr, nullptr, table);
      S_session_index_name(conn, 1, index1);
      S_session_index_name(conn, 2, index2);
      // Oracle stores unquoted identifiers in upper case, so the generated mixed-case names are
      // raised to match; the pool and shared names are already written that way.
      for (SE_WCHAR *name : {table, index1, index2}) SES_wtoupper(name, DB_LOG_NAME_UNITS, 0);
      break;
    case HintKind::kStandalone:
      db_make_logfile_standalone_table_name(conn, nullptr, nullptr, table);
      S_standalone_index_name(conn, index1);
      for (SE_WCHAR *name : {table, index1}) SES_wtoupper(name, DB_LOG_NAME_UNITS, 0);
      // This kind has a single index, so the second name repeats the first and a request for index
      // 2 still gets a usable name.
      SES_wstrcpy(index2, index1);
      break;
    case HintKind::kPool:
      SES_wsprintf(table, "QEL_LOGPOOL_%d", log->pool_table_id);
      SES_wsprintf(index1, "QEL_LOGPOOL_%d_IDX1", log->pool_table_id);
      SES_wsprintf(index2, "QEL_LOGPOOL_%d_IDX2", log->pool_table_id);
      break;
    case HintKind::kShared:
      SES_wsprintf(table, "QEL_LOGFILE_DATA");
      SES_wsprintf(index1, "QEL_LOGFILE_DATA_IDX1");
      SES_wsprintf(index2, "QEL_LOGFILE_DATA_IDX2");
      break;
    case HintKind::kNone:
      break;
  }
}

}  // namespace

// The buffer must hold DB_LOG_NAME_UNITS units, the limit S_hint_names works to. It is emptied
// before the other arguments are checked, so the caller finds either a name or an empty string.
extern "C" void db_make_logdata_table_for_index_hint(DB_ConnectionRecord *conn,
                                                     const SE_LogFile *log, SE_WCHAR *name) try {
  if (!name) return;
  name[0] = 0;
  if (!conn || !log) return;
  SE_WCHAR index1[DB_LOG_NAME_UNITS], index2[DB_LOG_NAME_UNITS];
  S_hint_names(conn, log, name, index1, index2);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_make_logdata_index_for_index_hint(DB_ConnectionRecord *conn,
                                                     const SE_LogFile *log, int32_t index,
                                                     SE_WCHAR *name) try {
  if (!name) return;
  name[0] = 0;
  if (!conn || !log) return;
  SE_WCHAR table[DB_LOG_NAME_UNITS], index1[DB_LOG_NAME_UNITS], index2[DB_LOG_NAME_UNITS];
  S_hint_names(conn, log, table, index1, index2);
  // Every number other than 1 selects the second index.
  SES_wstrcpy(name, index == 1 ? index1 : index2);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// Builds the INDEX hints for a log's data table, without the comment marks around them. The hint
// stays empty when the kind has no names, a name cannot be built or quoted, or the text is
// unsuitable, so a caller can insert the result as it is.
extern "C" void db_make_logfile_data_index_hint(DB_ConnectionRecord *conn, const SE_LogFile *log,
                                                SE_WCHAR *hint) try {
  if (!hint) return;
  hint[0] = 0;
  if (!conn || !log) return;
  SE_WCHAR table[DB_LOG_NAME_UNITS], index1[DB_LOG_NAME_UNITS], index2[DB_LOG_NAME_UNITS];
  S_hint_names(conn, log, table, index1, index2);
  if (!table[0]) return;
  // Both names are checked identifiers (at most 65 and 32 units), so the
  // hint fits its 512 units and stays inside its comment.
  std::u16string data;
  SE_WCHAR owner[DB_LOG_QUOTED_UNITS];
  HintKind kind = S_hint_kind(conn, log);
  // A pool table's index is qualified with the log admin, since pool tables are his; for the other
  // kinds the log's owner is used.
  if (S_data_table(log, &data) != SE_SUCCESS ||
      db_quote_identifier(kind == HintKind::kPool ? S_log_admin(conn) : log->owner, owner,
                          DB_LOG_QUOTED_UNITS) != SE_SUCCESS)
    return;
  // A standalone table has one index to name, the others two. For pool table 7 the hint names
  // QEL_LOGPOOL_7_IDX1 and QEL_LOGPOOL_7_IDX2, each under the same table.
  std::u16string text = kind == HintKind::kStandalone
                            ? db_wformat("INDEX(%U %U.%U)", data.c_str(), owner, index1)
                            : db_wformat("INDEX(%U %U.%U) INDEX(%U %U.%U)", data.c_str(), owner,
                                         index1, data.c_str(), owner, index2);
  // A quoted name may hold "*/", which would end the hint's comment.
  if (text.size() < DB_LOG_HINT_UNITS && text.find(u"*/") == std::u16string::npos)
    SES_wstrcpy(hint, text.c_str());
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// Grants or revokes SELECT on one object; 0 or the mapped status.
int S_grant_select(DB_ConnectionRecord *conn, bool grant, const SE_WCHAR *object,
                   const SE_WCHAR *grantee) {
  // Both names enter the SQL as given, so callers must pass them already quoted, and the object
  // qualified by its owner.
  std::u16string sql = grant ? db_wformat("GRANT SELECT ON %U TO %U", object, grantee)
                             : db_wformat("REVOKE SELECT ON %U FROM %U", object, grantee);
  return S_execute_immediate(conn, sql);
}

// Grants or revokes in two stages: first the owner's catalogue and id sequence, then the data
// tables of logs open on this connection. It stops at the first error, and what was done before
// stays done, because Oracle commits each GRANT or REVOKE.
int S_log_access(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *grantee,
                 bool grant) {
  int rc = S_log_enter(conn);
  if (rc != SE_SUCCESS) return rc;
  if (!owner || !owner[0] || !grantee || !grantee[0]) return SE_INVALID_PARAM_VALUE;
  SE_WCHAR admin[34] = {0};
  DB_instance_get_admin_user(conn, admin);
  // Only the owner or the admin user may change access, compared without regard to case. An empty
  // admin name is ruled out first so that it cannot match.
  if (SES_wstrcasecmp(conn->user_name, owner) != 0 &&
      (!admin[0] || SES_wstrcasecmp(conn->user_name, admin) != 0))
    return SE_LOGS_NOT_ENABLED;
  SE_WCHAR quoted_owner[DB_LOG_QUOTED_UNITS], quoted_grantee[DB_LOG_QUOTED_UNITS];
  rc = db_quote_identifier(owner, quoted_owner, DB_LOG_QUOTED_UNITS);
  if (rc == SE_SUCCESS) rc = db_quote_identifier(grantee, quoted_grantee, DB_LOG_QUOTED_UNITS);
  if (rc != SE_SUCCESS) return rc;
  for (const char *object : {"qel_logfiles", "qel_logfile_lid_gen"}) {
    rc = S_grant_select(conn, grant, db_wformat("%U.%s", quoted_owner, object).c_str(),
                        quoted_grantee);
    if (rc != SE_SUCCESS && rc != SE_OBJECT_EXISTS) return rc;
  }
  // The data tables of the open logs, each once.
  std::vector<std::u16string> done;
  for (DB_LogFileEntry *e = conn->log_entries; e; e = e->next) {
    // Deleted and closed entries are passed over, and so are logs in pool tables, whose grants are
    // left untouched.
    if (e->deleted || !e->open || e->log.pool_table_id > 0) continue;
    std::u16string table;
    rc = S_data_table(&e->log, &table);
    if (rc != SE_SUCCESS) return rc;
    // Several logs can live in one table, such as the shared one, and then yield the same name;
    // one statement covers them all.
    if (std::find(done.begin(), done.end(), table) != done.end()) continue;
    done.push_back(table);
    rc = S_grant_select(conn, grant, table.c_str(), quoted_grantee);
    if (rc != SE_SUCCESS) return rc;
  }
  return rc;
}

}  // namespace

extern "C" int DB_log_grant_access(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                   const SE_WCHAR *grantee) try {
  return S_log_access(conn, owner, grantee, true);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_log_revoke_access(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                    const SE_WCHAR *grantee) try {
  return S_log_access(conn, owner, grantee, false);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Answers SE_SUCCESS for any connection, even a null one, without a query. The actual probe is
// S_log_exist_sys_tables.
extern "C" int DB_log_system_tables_exist(DB_ConnectionRecord *) try {
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_log_system_tables_create(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  // Clears the extended error first, so that what S_log_ddl_failure prints comes from this call
  // and not from an earlier one.
  DB_instance_clear_xerr(conn);
  return S_log_create_sys_tables(conn);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
