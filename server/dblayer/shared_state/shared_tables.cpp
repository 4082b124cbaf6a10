// The database objects the server processes of one instance share: the
// four lock tables, process_information, the two change-time tables and
// the instance-wide id generators. Made, checked and brought up to date
// here at install, upgrade and start-up time; the privilege checks of the
// shared-state packages and the library's release texts live here too.
// Rows are written by the process-information, lock and change-time
// modules, never here (apart from the change-time seed rows).
#include <unistd.h>

#include <cstring>

#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "qel_log.h"
#include "qel_printf.h"
#include "qel_status.h"
#include "qel_string.h"
#include "shared_state_internal.h"

namespace {

// Used by S_create_index when no index clause is configured. It starts without a blank because the
// CREATE INDEX format already puts one before it.
const char kIndexStorage[] =
    "PCTFREE 5 INITRANS 2 STORAGE (FREELISTS 4 INITIAL 40K                              NEXT "
    "40K MINEXTENTS 1 MAXEXTENTS 200 PCTINCREASE 0)";
// Same clause as kLockStorage4 but with INITRANS 2 instead of 4; INITRANS is the number of
// transaction slots Oracle reserves in each new block, so it bounds how many sessions can change
// one block without the block having to grow its slot list.
const char kLockStorage2[] =
    "  PCTFREE 5 INITRANS 2 STORAGE (FREELISTS 4   INITIAL 40K NEXT 40K MINEXTENTS 1   "
    "MAXEXTENTS 200 PCTINCREASE 0)";
const char kLockStorage4[] =
    "  PCTFREE 5 INITRANS 4 STORAGE (FREELISTS 4   INITIAL 40K NEXT 40K MINEXTENTS 1   "
    "MAXEXTENTS 200 PCTINCREASE 0)";
const char kTableStorage[] =
    " PCTFREE 5 PCTUSED 90 INITRANS 1 STORAGE (FREELISTS 4       INITIAL 40K NEXT 40K "
    "MINEXTENTS 1 MAXEXTENTS 200 PCTINCREASE 0)";
// Storage of the index behind a primary key. S_create_sql puts it after USING INDEX and before the
// parenthesis that closes the column list, so it must stay free of a closing parenthesis of its
// own beyond the STORAGE one.
const char kKeyIndexStorage[] =
    " PCTFREE 5 INITRANS 2 STORAGE (FREELISTS 4 INITIAL 40K               NEXT 40K "
    "MINEXTENTS 1 MAXEXTENTS 200 PCTINCREASE 0)";

// The text stops after a comma with the column list still open. S_create_sql adds the primary key
// constraint, its index storage and the closing parenthesis, so this is not a statement that can
// run alone.
const char kPinfoColumns[] =
    "CREATE TABLE process_information   (qel_id          INTEGER NOT NULL,   server_id       "
    "INTEGER NOT NULL,   audsid          INTEGER NOT NULL,   start_time      DATE NOT NULL,   "
    "rcount          INTEGER NOT NULL,   wcount          INTEGER NOT NULL,   opcount         "
    "INTEGER NOT NULL,   numlocks        INTEGER NOT NULL,   fb_partial      INTEGER NOT NULL,   "
    "fb_count        INTEGER NOT NULL,   fb_fcount       INTEGER NOT NULL,   fb_kbytes       "
    "INTEGER NOT NULL,   owner           NVARCHAR2(30) NOT NULL,   direct_connect  VARCHAR2(1) "
    "NOT NULL,   sysname         NVARCHAR2(32) NOT NULL,   nodename        NVARCHAR2(256) NOT "
    "NULL,   xdr_needed      VARCHAR2(1) NOT NULL,   proxy_yn        VARCHAR2(1),   "
    "parent_qel_id   INTEGER,";
const char kLineagesColumns[] =
    "CREATE TABLE lineages_modified   (lineage_name        INTEGER NOT NULL,   "
    "time_last_modified  DATE NOT NULL,";

// One secondary index: name, table as the statement names it, columns.
struct S_Index {
  // A null name marks an unused entry and ends the walk over a table's indexes in S_create_table.
  const char *name;
  const char *table;
  const char *columns;
};

// One shared table: the upper-case name, the column list of its CREATE
// (for the keyed tables the text up to the key constraint), the fixed
// storage, the storage when the configuration was read but leaves the
// table clause empty (null: the fixed one), its indexes (the first of
// process_information may fail), the grant and the seed rows.
struct S_Table {
  const char *name;
  const char *create;
  const char *fixed_storage;
  const char *unset_storage;
  // True when the create text is left open for a primary key; S_create_sql then has to close it.
  // Setting it on a table whose text is already complete would give a statement with one
  // parenthesis too many.
  bool keyed;
  // Unused entries are zero-filled, so their names are null. Used entries must come first because
  // the creation loop stops at the first null name.
  S_Index indexes[2];
  const char *grant;
  bool seeded;
};

// The seven table names that get a row in qel_tables_modified. S_existing_table compares the row
// count with a literal 7, so a name added or removed here needs that number changed too; otherwise
// each setup run would drop and refill the table.
const char *const kSeeds[] = {"LAYERS",         "TABLE_REGISTRY",  "STATES",
                              "RASTER_COLUMNS", "QEL_XML_COLUMNS", "HISTORICAL_ARCHIVES",
                              "QEL_ARCHIVES"};

// The order carries meaning. The values index kTables, the four lock tables must stay below
// kProcessInfo because the existence check uses that comparison to pick the tables with a
// lock_time column, and S_probe_lock_time indexes its own name list with the first four.
enum {
  kLayerLocks,
  kStateLocks,
  kTableLocks,
  kObjectLocks,
  kProcessInfo,
  kTablesModified,
  kLineagesModified,
  kTableCount
};

// Entries must stand in the order of the enum above, since code picks them by its values. S_tables
// also creates and checks the tables in this order and stops at the first failure.
const S_Table kTables[kTableCount] = {
    {"LAYER_LOCKS",
     "CREATE TABLE layer_locks   (qel_id     INTEGER NOT NULL,   layer_id   INTEGER NOT NULL,   "
     "autolock   CHAR(1) NOT NULL,   lock_type  CHAR(1) NOT NULL,   lock_time  DATE DEFAULT "
     "SYSDATE NOT NULL,   minx       INTEGER,   miny       INTEGER,   maxx       INTEGER,   maxy "
     "      INTEGER)",
     kLockStorage2,
     nullptr,
     false,
     {},
     "GRANT SELECT ON layer_locks TO PUBLIC",
     false},
    {"STATE_LOCKS",
     "CREATE TABLE state_locks   (qel_id     INTEGER NOT NULL,   state_id   INTEGER NOT NULL,   "
     "autolock   CHAR(1) NOT NULL,   lock_type  CHAR(1) NOT NULL,   lock_time  DATE DEFAULT "
     "SYSDATE NOT NULL)",
     kLockStorage4,
     nullptr,
     false,
     {},
     "GRANT SELECT ON state_locks TO PUBLIC",
     false},
    {"TABLE_LOCKS",
     "CREATE TABLE table_locks   (qel_id            INTEGER NOT NULL,   registration_id   INTEGER "
     "NOT NULL,   lock_type         NCHAR(1) NOT NULL,   lock_time         DATE DEFAULT SYSDATE "
     "NOT NULL)",
     kLockStorage4,
     nullptr,
     false,
     {{"table_locks_idx1", "TABLE_LOCKS", "qel_id,registration_id"}},
     "GRANT SELECT ON table_locks TO PUBLIC",
     false},
    {"OBJECT_LOCKS",
     "CREATE TABLE object_locks   (qel_id           INTEGER NOT NULL,   object_id        INTEGER "
     "NOT NULL,   object_type      INTEGER NOT NULL,   application_id   INTEGER NOT NULL,   "
     "autolock         CHAR(1) NOT NULL,   lock_type        CHAR(1) NOT NULL,   lock_time  DATE "
     "DEFAULT SYSDATE NOT NULL)",
     kLockStorage4,
     nullptr,
     false,
     {},
     "GRANT SELECT ON object_locks TO PUBLIC",
     false},
    {"PROCESS_INFORMATION",
     kPinfoColumns,
     kTableStorage,
     nullptr,
     true,
     {{"process_idx1", "PROCESS_INFORMATION", "owner"},
      {"process_idx2", "process_information", "server_id"}},
     "GRANT SELECT ON process_information TO PUBLIC",
     false},
    {"QEL_TABLES_MODIFIED",
     "CREATE TABLE qel_tables_modified   (table_name          NVARCHAR2(32) NOT NULL,   "
     "time_last_modified  DATE NOT NULL)",
     kLockStorage4,
     nullptr,
     false,
     {{"qel_tables_mod_idx1", "qel_tables_modified", "table_name,time_last_modified"}},
     "GRANT SELECT, UPDATE ON qel_tables_modified  TO PUBLIC",
     true},
    {"LINEAGES_MODIFIED",
     kLineagesColumns,
     kLockStorage4,
     kTableStorage,
     true,
     {{"lineages_mod_idx1", "lineages_modified", "time_last_modified"}},
     "GRANT SELECT ON lineages_modified TO PUBLIC",
     false},
};

// Returns the configured clause, or null when there is no configuration, its format is below 100,
// or the clause is empty. Null tells the callers to use their built-in storage text, so a null
// config is valid input for the creators.
const SE_WCHAR *S_clause(const SYS_TAB_CONFIG *config, int member) {
  if (!config || config->format < 100 || !config->clause[member][0]) return nullptr;
  return config->clause[member];
}

// The CREATE statement of a table with the configured or the fixed clauses.
const SE_WCHAR *S_create_sql(DB_ConnectionRecord *conn, const S_Table &t,
                             const SYS_TAB_CONFIG *config) {
  // The result lies in the text buffer S_sql owns, so it must be executed before the next S_sql
  // call on this connection.
  const SE_WCHAR *table = S_clause(config, SYS_TAB_B_STORAGE);
  const SE_WCHAR *index = S_clause(config, SYS_TAB_B_INDEX_USER);
  // For lineages_modified the fallback depends on why no table clause was found: a null config or
  // a format below 100 gives kLockStorage4, while a format of 100 or more with an empty clause
  // gives kTableStorage. The other tables have no unset_storage and get their fixed text in both
  // cases.
  const char *fixed =
      config && config->format >= 100 && t.unset_storage ? t.unset_storage : t.fixed_storage;
  if (!t.keyed) {
    if (table) return S_sql(conn, "%s %U", t.create, table);
    return S_sql(conn, "%s %s", t.create, fixed);
  }
  // Tells the two keyed tables apart by address, which works because t refers to the element of
  // kTables itself; passing a copy of the entry would select the lineages key for both.
  const char *key = &t == &kTables[kProcessInfo]
                        ? "CONSTRAINT process_pk PRIMARY KEY  (qel_id) USING INDEX "
                        : " CONSTRAINT lineages_mod_pk PRIMARY KEY  (lineage_name) USING INDEX ";
  // Four forms are needed because a configured clause is wide text and takes %U, while the
  // built-in clauses are narrow text and take %s. The index clause goes inside the column list
  // with the key, the table clause after it.
  if (index && table) return S_sql(conn, "%s%s%U) %U", t.create, key, index, table);
  if (index) return S_sql(conn, "%s%s%U) %s", t.create, key, index, fixed);
  if (table) return S_sql(conn, "%s%s%s) %U", t.create, key, kKeyIndexStorage, table);
  return S_sql(conn, "%s%s%s) %s", t.create, key, kKeyIndexStorage, fixed);
}

// CREATE INDEX with the configured or default index storage; -63 when the
// index or an index on the same columns exists.
int S_create_index(DB_ConnectionRecord *conn, const S_Index &ix, const SYS_TAB_CONFIG *config) {
  const SE_WCHAR *clause = S_clause(config, SYS_TAB_B_INDEX_USER);
  const SE_WCHAR *sql =
      clause ? S_sql(conn, "CREATE INDEX %s ON %s (%s) %U", ix.name, ix.table, ix.columns, clause)
             : S_sql(conn, "CREATE INDEX %s ON %s (%s) %s", ix.name, ix.table, ix.columns,
                     kIndexStorage);
  // Positive results here are Oracle error numbers. The two that mean the index is already there
  // are picked out first, other positive ones become SE_DB_IO_ERROR, and zero or negative statuses
  // pass through unchanged, so callers never see a raw Oracle number.
  int rc = db_execute_ddlsql(conn, sql, 0, DB_EXEC_RESET);
  if (rc == DB_ORA_NAME_IN_USE || rc == DB_ORA_COLUMNS_INDEXED) return SE_INDEX_EXISTS;
  return rc > 0 ? SE_DB_IO_ERROR : rc;
}

int S_exec(DB_ConnectionRecord *conn, const SE_WCHAR *sql, int mode) {
  return db_execute_ddlsql(conn, sql, 1, mode);
}

// Runs CREATE TABLE, then indexes, seed rows and the grant, each step only if the earlier ones
// succeeded. Nothing already made is undone on failure. The value of which must be a valid index
// into kTables; it is not checked.
int S_create_table(DB_ConnectionRecord *conn, int which, const SYS_TAB_CONFIG *config) {
  if (!conn) return SE_INVALID_POINTER;
  const S_Table &t = kTables[which];
  int rc = S_exec(conn, S_create_sql(conn, t, config), DB_EXEC_RESET);
  for (const S_Index &ix : t.indexes) {
    if (rc != SE_SUCCESS || !ix.name) break;
    // For a table made a moment ago an index that already exists counts as a failure, and
    // SE_INDEX_EXISTS ends the creation. S_index_logged treats the same status as success because
    // it works on tables that were there before.
    int made = S_create_index(conn, ix, config);
    // process_information goes on without its owner index.
    if (!(which == kProcessInfo && ix.name == t.indexes[0].name)) rc = made;
  }
  // A table that is not seeded leaves this loop on its first pass. Each row is inserted with
  // DB_EXEC_COMMIT, so a failure at the third name leaves the first two rows in place; the next
  // setup run then counts 2 instead of 7 and rebuilds the table.
  for (const char *seed : kSeeds) {
    if (rc != SE_SUCCESS || !t.seeded) break;
    rc = S_exec(conn, S_sql(conn, "INSERT INTO qel_tables_modified VALUES ('%s',SYSDATE)", seed),
                DB_EXEC_COMMIT);
  }
  if (rc == SE_SUCCESS) rc = S_exec(conn, S_sql(conn, "%s", t.grant), DB_EXEC_COMMIT);
  return rc;
}

// Adds the lock_time column and may be repeated: if the column is there already, the recorded
// error is cleared and the call succeeds. The default lets Oracle add a NOT NULL column to a table
// that holds rows; those rows get the time of the upgrade.
int S_upgrade_lock_table(DB_ConnectionRecord *conn, const char *table) {
  if (!conn) return SE_INVALID_POINTER;
  int rc =
      db_execute_ddlsql(conn,
                        S_sql(conn, "ALTER TABLE %U.%s ADD lock_time DATE DEFAULT SYSDATE NOT NULL",
                              conn->schema_owner, table),
                        0, DB_EXEC_RESET);
  if (rc == DB_ORA_COLUMN_EXISTS) {
    db_clear_qel_error(conn);
    return SE_SUCCESS;
  }
  return rc > 0 ? SE_DB_IO_ERROR : rc;
}

// Adds the connection's last database error to its log. Callers first write their own line saying
// which object failed, then this one, before another statement can replace the error record.
void S_log_xerr(DB_ConnectionRecord *conn) {
  DB_ExtendedErrorRecord x = DB_instance_get_xerr(conn);
  SES_print_qelerr(conn->errlog, 0, "DBMS error code: %d\n%U\n%U\n", x.dbms_error, x.message,
                   x.detail);
}

// ---- Generators -------------------------------------------------------------

struct S_Generator {
  const char *sequence;
  const char *table;  // null: the connection generator
  // The column whose highest value decides where a new sequence starts.
  const char *column;
  const char *label;  // of the messages
  bool master_only;   // qualified with QEL, made only in QEL's schema
};

// The first entry is special: S_generators reports its failure as SE_FAILURE and that of later
// ones with their own status, so reordering changes what callers get back.
const S_Generator kGenerators[] = {
    {"LAYER_ID_GENERATOR", "LAYERS", "LAYER_ID", "LAYERS", false},
    {"TABLE_ID_GENERATOR", "TABLE_REGISTRY", "REGISTRATION_ID", "REGISTRY", false},
    {"RASTERCOLUMN_ID_GENERATOR", "RASTER_COLUMNS", "RASTERCOLUMN_ID", "RASTER COLUMN", false},
    {"VERSION_ID_GENERATOR", "VERSIONS", "VERSION_ID", "VERSION", false},
    {"METADATA_ID_GENERATOR", "METADATA", "RECORD_ID", "METADATA", false},
    {"LOCATOR_ID_GENERATOR", "LOCATORS", "LOCATOR_ID", "LOCATOR", false},
    {"CONNECTION_ID_GENERATOR", nullptr, nullptr, "CONNECTION", false},
    {"INSTANCE_ID_GENERATOR", "INSTANCES", "INSTANCE_ID", "INSTANCES", true},
};

// Compares without regard to case, so a schema owner stored as qel or QEL both count as the master
// schema.
bool S_is_master(DB_ConnectionRecord *conn) {
  return SES_wa_strcasecmp(conn->schema_owner, "QEL") == 0;
}

// The out buffer must hold DB_TABLE_NAME_UNITS units. For schema owner GIS the layer sequence
// becomes GIS.LAYER_ID_GENERATOR, while the instance generator is named QEL.INSTANCE_ID_GENERATOR.
void S_qualify(DB_ConnectionRecord *conn, const S_Generator &g, const char *name, SE_WCHAR *out) {
  if (g.master_only)
    SES_wsnprintf(out, DB_TABLE_NAME_UNITS, "QEL.%s", name);
  else
    SES_wsnprintf(out, DB_TABLE_NAME_UNITS, "%U.%s", conn->schema_owner, name);
}

// Leaves an existing sequence as it is, so setup can run again without moving its position. Only
// SE_SEQUENCE_NOEXIST leads to a create; success and other errors are returned at once.
int S_make_generator(DB_ConnectionRecord *conn, const S_Generator &g) {
  SE_WCHAR name[DB_TABLE_NAME_UNITS];
  S_qualify(conn, g, g.sequence, name);
  int rc = DBS_sequence_exists(conn, name);
  if (rc != SE_SEQUENCE_NOEXIST) return rc;
  int32_t max = 0;
  // The source table has to exist by now, because a failure to read its maximum ends the creation.
  // Ids already in use are skipped this way: a highest LAYER_ID of 41 makes the new sequence start
  // at 42. Without a table max stays 0 and the sequence starts at 1.
  if (g.table) {
    SE_WCHAR table[DB_TABLE_NAME_UNITS], column[40];
    S_qualify(conn, g, g.table, table);
    SES_wsnprintf(column, 40, "%s", g.column);
    rc = DBS_table_get_max_id(conn, table, column, &max);
    if (rc != SE_SUCCESS) return rc;
  }
  // The cast comes before the addition, so a maximum of 2147483647 gives 2147483648 in unsigned
  // arithmetic instead of overflowing a signed integer.
  rc = DBS_sequence_create(conn, name, static_cast<uint32_t>(max) + 1, 1, 2147483647u,
                           g.table ? 0 : 1, DBS_NOCACHE);
  // The create grants SELECT to PUBLIC on every sequence it makes.
  return rc;
}

// One walk serves both setup and start-up: with create set it makes what is missing, without it a
// missing sequence is an error. The first failure is logged with the database error and ends the
// walk.
int S_generators(DB_ConnectionRecord *conn, bool create) {
  for (const S_Generator &g : kGenerators) {
    // Other schemas skip the instance generator, in creation as well as in the check, since it
    // belongs to the QEL schema.
    if (g.master_only && !S_is_master(conn)) continue;
    int rc;
    if (create) {
      rc = S_make_generator(conn, g);
    } else {
      SE_WCHAR name[DB_TABLE_NAME_UNITS];
      if (std::strcmp(g.sequence, "METADATA_ID_GENERATOR") == 0)
        SES_wsnprintf(name, DB_TABLE_NAME_UNITS, "%s", g.sequence);
      else
        S_qualify(conn, g, g.sequence, name);
      rc = DBS_sequence_exists(conn, name);
      if (rc == SE_SEQUENCE_NOEXIST) {
        S_print_setup_err(g.sequence, conn->errlog);
        // A missing sequence is handed on as SE_TABLE_NOEXIST, the same status a missing shared
        // table gives, so callers of the existence check see one code for an instance that is not
        // set up.
        rc = SE_TABLE_NOEXIST;
      }
    }
    if (rc == SE_SUCCESS) continue;
    DB_ExtendedErrorRecord x = DB_instance_get_xerr(conn);
    SES_print_qelerr(
        conn->errlog, 0,
        create ? "ERROR in creating %s sequence.\nError: %d\nDBMS error code: %d\n%U\n%U\n"
               : "%s sequence not found.\nError: %d\nDBMS error code: %d\n%U\n%U\n",
        g.label, rc, x.dbms_error, x.message, x.detail);
    return &g == &kGenerators[0] ? SE_FAILURE : rc;
  }
  return SE_SUCCESS;
}

// ---- Tables of an existing schema -------------------------------------------

int S_index_logged(DB_ConnectionRecord *conn, const S_Index &ix, const SYS_TAB_CONFIG *config,
                   const char *label) {
  // Makes an index on a table that was already there. Finding it in place is the normal case on a
  // repeated setup and counts as success; other failures are logged here, so callers need not log
  // them.
  int rc = S_create_index(conn, ix, config);
  if (rc == SE_INDEX_EXISTS) return SE_SUCCESS;
  if (rc != SE_SUCCESS)
    SES_print_qelerr(conn->errlog, 0, "ERROR in creating index on  %s.\nError: %d\n", label, rc);
  return rc;
}

// Checks a lock table by asking for its lock_time column and adds the column when it is absent.
// The value of which must be one of the four lock tables, as it indexes kLower. Both failure paths
// log their own message before the status is returned.
int S_probe_lock_time(DB_ConnectionRecord *conn, int which, const SE_WCHAR *qualified) {
  int rc = db_table_exists(conn, "lock_time", qualified);
  if (rc == SE_ATTR_NOEXIST) {
    static const char *const kLower[] = {"layer_locks", "state_locks", "table_locks",
                                         "object_locks"};
    rc = S_upgrade_lock_table(conn, kLower[which]);
    if (rc != SE_SUCCESS)
      SES_print_qelerr(conn->errlog, 0, "ERROR in upgrading %U.\nError: %d\n", qualified, rc);
  } else if (rc != SE_SUCCESS) {
    SES_print_qelerr(conn->errlog, 0, "ERROR in testing %s's existence.\nError: %d\n",
                     kTables[which].name, rc);
  }
  return rc;
}

// Brings one table that already exists up to date. The any_rows flag is set but never cleared
// here, so it gathers the answer over all tables; rows in the two change-time tables do not count,
// because the purge it triggers concerns locks and processes.
int S_existing_table(DB_ConnectionRecord *conn, int which, const SE_WCHAR *qualified, int32_t rows,
                     const SYS_TAB_CONFIG *config, bool *any_rows) {
  const S_Table &t = kTables[which];
  switch (which) {
    case kLayerLocks:
    case kStateLocks:
    case kObjectLocks:
    case kTableLocks: {
      if (which == kTableLocks) {
        int rc = S_index_logged(conn, t.indexes[0], config, t.name);
        if (rc != SE_SUCCESS) return rc;
      }
      int rc = S_probe_lock_time(conn, which, qualified);
      if (rc == SE_SUCCESS && rows != 0) *any_rows = true;
      return rc;
    }
    case kProcessInfo: {
      if (rows != 0) *any_rows = true;
      int rc = DBS_process_information_table_exists(conn);
      // A missing column is repaired in place, and the result of the upgrade replaces the status,
      // so the test below covers both a failed check and a failed upgrade.
      if (rc == SE_ATTR_NOEXIST) rc = DBS_process_information_table_upgrade(conn);
      if (rc != SE_SUCCESS) {
        SES_print_qelerr(conn->errlog, 0, "ERROR in altering %s.\nError: %d\n", t.name, rc);
        return rc;
      }
      // The status of the owner index is dropped on purpose, matching S_create_table, which also
      // carries on without it. The server_id index below decides the result.
      S_index_logged(conn, t.indexes[0], config, t.name);
      return S_index_logged(conn, t.indexes[1], config, t.name);
    }
    case kTablesModified:
      // Any count other than the seven seed rows means the table is not in the expected state, so
      // it is rebuilt and all change times restart at the current time. The result of the drop is
      // not looked at; if it fails, the CREATE that follows reports the problem.
      if (rows != 7) {
        S_exec(conn, S_sql(conn, "DROP TABLE %U", qualified), DB_EXEC_RESET);
        return S_create_table(conn, which, config);
      }
      return S_index_logged(conn, t.indexes[0], config, t.name);
    default:
      return S_index_logged(conn, t.indexes[0], config, t.name);
  }
}

// Uses the row count as the existence test, which also yields the number S_existing_table needs.
// The first table that fails ends the walk, and tables handled before it keep their changes.
int S_tables(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config, bool *any_rows) {
  for (int which = 0; which < kTableCount; which++) {
    SE_WCHAR qualified[DB_TABLE_NAME_UNITS];
    SES_wsnprintf(qualified, DB_TABLE_NAME_UNITS, "%U.%s", conn->schema_owner, kTables[which].name);
    int32_t rows = 0;
    int rc = DBS_table_get_row_count(conn, qualified, &rows);
    // A missing table can show up in two ways: as its own status, or as a general I/O error whose
    // Oracle number says the table does not exist. Both must lead to creation, or a first
    // installation would stop here.
    if (rc == SE_TABLE_NOEXIST ||
        (rc == SE_DB_IO_ERROR && conn->xerr.dbms_error == DB_ORA_NO_TABLE)) {
      rc = S_create_table(conn, which, config);
      if (rc != SE_SUCCESS)
        SES_print_qelerr(conn->errlog, 0, "ERROR in creating %s.\nError: %d\n", kTables[which].name,
                         rc);
    } else if (rc != SE_SUCCESS) {
      SES_print_qelerr(conn->errlog, 0, "ERROR in testing %s's existence.\nError: %d\n",
                       kTables[which].name, rc);
    } else {
      // This path writes its own messages, so none is added here; the database error below is
      // logged for all three paths.
      rc = S_existing_table(conn, which, qualified, rows, config, any_rows);
    }
    if (rc != SE_SUCCESS) {
      S_log_xerr(conn);
      return rc;
    }
  }
  return SE_SUCCESS;
}

// ---- Privileges ---------------------------------------------------------------

struct S_PackageFunction {
  const char *package;
  const char *function;
};

// Each entry names something that can be assigned to an integer, because the test block stores it
// in a 4-byte integer bind. The number of entries is passed separately by
// DBS_system_privileges_check.
const S_PackageFunction kSharedPackages[] = {
    {"DBMS_PIPE", "maxwait"}, {"DBMS_LOCK", "maxwait"}, {"DBMS_UTILITY", "current_instance"}};
// DBMS_CRYPTO must stay last: users who are not administrators are tested against the first four
// entries only.
const S_PackageFunction kStgeomPackages[] = {{"DBMS_UTILITY", "current_instance"},
                                             {"DBMS_SQL", "v7"},
                                             {"DBMS_LOB", "call"},
                                             {"UTL_RAW", "machine_endian"},
                                             {"DBMS_CRYPTO", "hash_md5"}};

// Runs the test block of one entry: 0, SE_PACKAGE_NOT_VISIBLE (not visible), -51, or the
// positive prepare status marker 1 (prepare failed otherwise).
int S_test_block(DB_ConnectionRecord *conn, const S_PackageFunction &p, bool stgeom,
                 int *prepare_status) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 1;
  int rc = db_sda_prepare_stmt(
      &sda,
      S_sql(conn, "BEGIN /* Korvex plsql */ :fetched_value := %s.%s; END;", p.package, p.function));
  if (rc != SE_SUCCESS) {
    // The Oracle number is read before db_sda_free, since it is kept in the statement record that
    // is being released.
    int ora = sda.ora_status;
    db_sda_free(&sda);
    *prepare_status = rc;
    return stgeom && ora == DB_ORA_PLSQL_COMPILE ? SE_PACKAGE_NOT_VISIBLE : SE_SUCCESS;
  }
  *prepare_status = SE_SUCCESS;
  int32_t value = 0;
  rc = db_sda_bind_by_name(&sda, ":fetched_value", &value, 4, SQLT_INT, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
  int ora = rc == 0 ? 0 : sda.ora_status;
  // Oracle reports an unknown package, or one the user may not execute, as a PL/SQL compile error.
  // That is an expected answer of this test, so the recorded error is cleared and the caller gets
  // the package name instead.
  if (rc != 0 && ora == DB_ORA_PLSQL_COMPILE) {
    db_clear_qel_error(conn);
    db_sda_free(&sda);
    return SE_PACKAGE_NOT_VISIBLE;
  }
  if (rc != 0) {
    // The error has to be taken from the statement before it is freed below. Just positive
    // statuses are recorded here, and the caller receives SE_DB_IO_ERROR whatever the cause was.
    if (rc > 0) dberr(conn, db_sda_oci_error(&sda));
    SES_print_qelerr(conn->errlog, 0, "DBS_system_privileges_check OCI Execute error (%d).\n", ora);
    rc = SE_DB_IO_ERROR;
  }
  db_sda_free(&sda);
  return rc;
}

// The administrator must hold the privilege directly: a stored procedure
// does not see privileges granted through a role.
int S_test_direct_grant(DB_ConnectionRecord *conn, const S_PackageFunction &p) {
  // The process id keeps servers on one host from replacing each other's test procedure; process
  // 4711 uses QEL4711_TEST.
  int pid = static_cast<int>(getpid());
  int rc = db_execute_ddlsql(
      conn,
      S_sql(conn,
            "CREATE OR REPLACE PROCEDURE QEL%d_TEST AS /* Test EXECUTE Access to %s.%s */ pvalue  "
            "INTEGER; BEGIN /* Korvex plsql */ pvalue := %s.%s; END;",
            pid, p.package, p.function, p.package, p.function),
      0, DB_EXEC_RESET);
  // The drop runs whether or not the create worked, because Oracle can leave an invalid procedure
  // behind when its body does not compile. Its own result is ignored and errors of both statements
  // are cleared; the answer rests on the create alone.
  db_execute_ddlsql(conn, S_sql(conn, "DROP PROCEDURE QEL%d_TEST", pid), 0, DB_EXEC_RESET);
  db_clear_qel_error(conn);
  return rc == SE_SUCCESS ? SE_SUCCESS : SE_PACKAGE_NOT_GRANTED;
}

int S_privileges_check(DB_ConnectionRecord *conn, const S_PackageFunction *list, int n, bool stgeom,
                       char *package) {
  // The package buffer must have room for the longest name in the lists, DBMS_UTILITY, which takes
  // 13 bytes with its terminator. It is written only when a package is not visible or not granted
  // and left untouched otherwise.
  if (!conn || !package) return SE_INVALID_POINTER;
  SE_WCHAR user[DB_OWNER_NAME_UNITS * 2] = {0};
  DB_instance_get_current_user(conn, user);
  bool admin = DB_instance_user_is_qel_admin(conn, user) != 0;
  if (stgeom && !admin) n = 4;
  int last_prepare = SE_SUCCESS;
  for (int i = 0; i < n; i++) {
    int rc = S_test_block(conn, list[i], stgeom, &last_prepare);
    // An administrator must pass both tests. A prepare failure that S_test_block reports through
    // last_prepare with a success status therefore still meets the stored procedure test.
    if (rc == SE_SUCCESS && admin) rc = S_test_direct_grant(conn, list[i]);
    if (rc == SE_PACKAGE_NOT_GRANTED || rc == SE_PACKAGE_NOT_VISIBLE) {
      std::strcpy(package, list[i].package);
      return rc;
    }
    if (rc != SE_SUCCESS) return rc;
  }
  // Users who are not administrators have no second test, so they get the prepare status of the
  // last package tested.
  return admin ? SE_SUCCESS : last_prepare;
}

}  // namespace

// ---- Exported ------------------------------------------------------------------

extern "C" int DBS_layer_locks_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config) try {
  // The creators differ only in the table they select. The null check on the connection sits in
  // S_create_table, and the catch turns C++ exceptions into a status so that none leaves a
  // function with C linkage.
  return S_create_table(conn, kLayerLocks, config);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
extern "C" int DBS_state_locks_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config) try {
  return S_create_table(conn, kStateLocks, config);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
extern "C" int DBS_table_locks_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config) try {
  return S_create_table(conn, kTableLocks, config);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
extern "C" int DBS_object_locks_create(DB_ConnectionRecord *conn,
                                       const SYS_TAB_CONFIG *config) try {
  return S_create_table(conn, kObjectLocks, config);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
extern "C" int DBS_process_information_create(DB_ConnectionRecord *conn,
                                              const SYS_TAB_CONFIG *config) try {
  return S_create_table(conn, kProcessInfo, config);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
extern "C" int DBS_tables_modified_create(DB_ConnectionRecord *conn,
                                          const SYS_TAB_CONFIG *config) try {
  return S_create_table(conn, kTablesModified, config);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
extern "C" int DBS_lineages_modified_create(DB_ConnectionRecord *conn,
                                            const SYS_TAB_CONFIG *config) try {
  return S_create_table(conn, kLineagesModified, config);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The four upgrade entries may be called on a table that already has lock_time;
// S_upgrade_lock_table reports success then.
extern "C" int DBS_layer_locks_table_upgrade(DB_ConnectionRecord *conn) try {
  return S_upgrade_lock_table(conn, "layer_locks");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
extern "C" int DBS_state_locks_table_upgrade(DB_ConnectionRecord *conn) try {
  return S_upgrade_lock_table(conn, "state_locks");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
extern "C" int DBS_table_locks_table_upgrade(DB_ConnectionRecord *conn) try {
  return S_upgrade_lock_table(conn, "table_locks");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
extern "C" int DBS_object_locks_table_upgrade(DB_ConnectionRecord *conn) try {
  return S_upgrade_lock_table(conn, "object_locks");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Sets up or updates the whole shared state: sequences first, then tables. It can be run again on
// a complete schema, since both steps accept what already exists.
extern "C" int DB_instance_shared_memory_create(DB_ConnectionRecord *conn,
                                                const SYS_TAB_CONFIG *config) try {
  if (!conn) return SE_INVALID_POINTER;
  int rc = S_generators(conn, true);
  if (rc != SE_SUCCESS) return rc;
  bool any_rows = false;
  rc = S_tables(conn, config, &any_rows);
  if (rc != SE_SUCCESS) return rc;
  // Rows found in the lock tables or process_information may belong to processes that are gone, so
  // a purge follows. A failed purge is logged but does not fail the setup, because the objects
  // themselves are in place.
  if (any_rows) {
    int purge = DBS_shared_tables_purge_unused(conn);
    if (purge != SE_SUCCESS) {
      DB_ExtendedErrorRecord x = DB_instance_get_xerr(conn);
      SES_print_qelerr(conn->errlog, 0,
                       "Error %d in purge unused shared entries.\nDBMS error code: %d\n%U\n%U\n",
                       purge, x.dbms_error, x.message, x.detail);
    }
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The check made without creating anything: sequences, then each table, ending at the first
// problem. The one change it may make is to upgrade process_information when a column is missing.
extern "C" int DB_instance_shared_memory_exists(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  int rc = S_generators(conn, false);
  if (rc != SE_SUCCESS) return rc;
  for (int which = 0; which < kTableCount; which++) {
    SE_WCHAR qualified[DB_TABLE_NAME_UNITS];
    const char *name = kTables[which].name;
    SES_wsnprintf(qualified, DB_TABLE_NAME_UNITS, "%U.%s", conn->schema_owner, name);
    bool logged_test = true;
    if (which == kProcessInfo) {
      rc = DBS_process_information_table_exists(conn);
      // Worked out before the upgrade overwrites rc. If the check itself found a missing column, a
      // later failure comes from the upgrade, and the message about testing existence would be
      // misleading.
      logged_test = rc != SE_ATTR_NOEXIST && rc != SE_SUCCESS;
      if (rc == SE_ATTR_NOEXIST) rc = DBS_process_information_table_upgrade(conn);
    } else {
      // Lock tables are probed for lock_time, so one without that column fails here and is
      // reported as a setup error; adding the column is left to DB_instance_shared_memory_create.
      // The change-time tables are probed with an asterisk, which names no particular column.
      rc = db_table_exists(conn, which < kProcessInfo ? "lock_time" : "*", qualified);
    }
    if (rc == SE_TABLE_NOEXIST || (which < kProcessInfo && rc == SE_ATTR_NOEXIST))
      S_print_setup_err(name, conn->errlog);
    if (rc != SE_SUCCESS && logged_test)
      SES_print_qelerr(conn->errlog, 0, "ERROR in testing %s's existence.\nError: %d\n", name, rc);
    if (rc != SE_SUCCESS) {
      S_log_xerr(conn);
      return rc;
    }
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DBS_user_purge_recyclebin(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  // In Oracle this empties the recycle bin of the connected user only, where dropped tables stay
  // until they are purged.
  return S_exec(conn, u"PURGE RECYCLEBIN", DB_EXEC_PLAIN);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DBS_system_privileges_check(DB_ConnectionRecord *conn, char *package) try {
  // The count must equal the length of kSharedPackages, as the check walks the list by this
  // number.
  return S_privileges_check(conn, kSharedPackages, 3, false, package);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DBS_stgeom_setup_privileges_check(DB_ConnectionRecord *conn, char *package) try {
  return S_privileges_check(conn, kStgeomPackages, 5, true, package);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
