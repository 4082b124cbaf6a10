// The objects of an ST_Geometry schema beside its types and operators: the
// user-defined aggregates over ST_GEOMETRY (union, intersection, convex
// hull; their implementation types are the script files stgeom_aggr_*.sts
// and .stb of QELHOME/lib) and the database event triggers that follow
// DROP, ALTER and RENAME of user tables into the catalogue tables, and the
// operator qelxmltotext over the XML columns' stored documents. Each is
// made when a dictionary probe finds it missing, so the fresh install and
// every release check run the same code.
// Not here: the catalogue tables themselves (st_metadata.cpp), the
// operators and the index type (st_operators.cpp), srid 0
// (st_spatial_refs.cpp).
//
// Invariants:
//   1. A present STGEOM_AGGR_UNION stands for all three aggregates, a present
//      DB_EV_DROP_ST_METADATA for all three triggers: nothing else is probed.
//   2. The trigger texts name the catalogue's owner "qel" as written; the
//      aggregate functions take and return QEL.st_geometry.
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_setup.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "setup_internal.h"

namespace setup {
namespace {

constexpr int kOracle92 = 12;  // the release code of Oracle 9.2: no event triggers there

// The implementation types, each a declaration and a body file, in load order.
const char *const kAggregateTypes[] = {"stgeom_aggr_union", "stgeom_aggr_intersection",
                                       "stgeom_aggr_convexhull"};

const char *const kAggregateFunctions[] = {
    "CREATE OR REPLACE FUNCTION st_aggr_union (input QEL.st_geometry) return QEL.st_geometry "
    "AGGREGATE USING stgeom_aggr_union;",
    "CREATE OR REPLACE FUNCTION st_aggr_intersection (input QEL.st_geometry) return "
    "QEL.st_geometry AGGREGATE USING stgeom_aggr_intersection;",
    "CREATE OR REPLACE FUNCTION st_aggr_convexhull (input QEL.st_geometry) return QEL.st_geometry "
    "AGGREGATE USING stgeom_aggr_convexhull;",
    "GRANT EXECUTE ON st_aggr_union TO PUBLIC",
    "GRANT EXECUTE ON st_aggr_intersection TO PUBLIC",
    "GRANT EXECUTE ON st_aggr_convexhull TO PUBLIC"};

// A missing catalogue (ORA-00942) is nothing to do: the triggers fire for
// every statement of their kind in the database, on the catalogue's own
// tables too, and must not refuse those. Their statements on the catalogue
// are therefore dynamic, so that the trigger stays valid without it.
constexpr char kPassMissingCatalogue[] =
    "EXCEPTION WHEN OTHERS THEN IF SQLCODE <> -942 THEN RAISE; END IF; END;";

// The catalogue follows the dropped table.
std::string S_drop_trigger() {
  return std::string(
             "CREATE OR REPLACE TRIGGER db_ev_drop_st_metadata AFTER DROP ON DATABASE BEGIN IF  "
             "(ora_dict_obj_type = 'TABLE') THEN EXECUTE IMMEDIATE 'DELETE FROM "
             "qel.st_geometry_columns WHERE owner = :1 AND table_name = :2' USING "
             "ora_dict_obj_owner, ora_dict_obj_name; END IF; ") +
         kPassMissingCatalogue;
}

// The updates that give the catalogue rows of the table (key "table_name")
// or of its column st_cols(i) (key "column_name") the name in st_str: the
// index and partition rows, which refer to the column rows, are parked at
// NULL first.
std::string S_catalogue_moves(const char *key) {
  const bool column = strcmp(key, "column_name") == 0;
  const std::string k = key;
  // The rows being renamed, their binds numbered from n.
  auto rows = [column](int n) {
    std::string w = "owner = :" + std::to_string(n) + " AND table_name = :" + std::to_string(n + 1);
    return column ? w + " AND column_name = :" + std::to_string(n + 2) : w;
  };
  const std::string of =
      std::string("ora_dict_obj_owner, ora_dict_obj_name") + (column ? ", st_cols(i)" : "");
  auto park = [&](const char *table) {
    return std::string("EXECUTE IMMEDIATE 'UPDATE qel.") + table + " SET " + k + " = NULL WHERE " +
           rows(1) + "' USING " + of + "; ";
  };
  auto move = [&](const char *table) {
    return std::string("EXECUTE IMMEDIATE 'UPDATE qel.") + table + " SET " + k +
           " = :1 WHERE owner = :2 " + (column ? "AND table_name = :3 " : "") + "AND " + k +
           " IS NULL' USING st_str, ora_dict_obj_owner" + (column ? ", ora_dict_obj_name" : "") +
           "; ";
  };
  return park("st_geometry_index") + park("st_partition_index") +
         "EXECUTE IMMEDIATE 'UPDATE qel.st_geometry_columns SET " + k + " = :1 WHERE " + rows(2) +
         "' USING st_str, " + of + "; " + move("st_geometry_index") + move("st_partition_index");
}

// The name after `marker` in the upper-cased statement text rename_stmt,
// into st_str, without quotes.
std::string S_name_after(const char *marker) {
  return std::string("pos := INSTR(rename_stmt, '") + marker + "') + " +
         std::to_string(strlen(marker)) +
         "; st_str := SUBSTR(rename_stmt, pos); WHILE SUBSTR(st_str, 1, 1) = ' ' LOOP st_str := "
         "SUBSTR(st_str, 2); END LOOP; IF INSTR(st_str, ' ') > 0 THEN st_str := SUBSTR(st_str, 1, "
         "INSTR(st_str, ' ') - 1); END IF; st_str := REPLACE(RTRIM(st_str, ';'), '\"'); ";
}

// ALTER TABLE of a catalogued table: a dropped catalogued column loses its
// row, a renamed one (RENAME COLUMN c TO d) is renamed in the catalogue,
// and ALTER TABLE t RENAME TO u moves the table's rows as RENAME does.
std::string S_alter_trigger() {
  return "CREATE OR REPLACE TRIGGER db_ev_alter_st_metadata AFTER ALTER ON DATABASE DECLARE "
         "TYPE stCols_T IS TABLE OF VARCHAR2(32); st_cols stCols_T; sql_text ora_name_list_t; "
         "sql_elements BINARY_INTEGER; rename_stmt VARCHAR2(2000); pos NUMBER; "
         "st_str VARCHAR2(32); "
         "BEGIN IF (ora_sysevent = 'ALTER' AND ora_dict_obj_type = 'TABLE') THEN "
         "EXECUTE IMMEDIATE 'SELECT column_name FROM qel.st_geometry_columns WHERE owner = :1 AND "
         "table_name = :2' BULK COLLECT INTO st_cols USING ora_dict_obj_owner, "
         "ora_dict_obj_name; IF st_cols.COUNT = 0 THEN RETURN; END IF; "
         "sql_elements := ora_sql_txt(sql_text); "
         "FOR j IN 1 .. sql_elements LOOP rename_stmt := rename_stmt || UPPER(sql_text(j)); "
         "END LOOP; "
         "FOR i IN 1 .. st_cols.COUNT LOOP "
         "IF ora_is_drop_column(st_cols(i)) = TRUE THEN EXECUTE IMMEDIATE 'DELETE FROM "
         "qel.st_geometry_columns WHERE owner = :1 AND table_name = :2 AND column_name = :3' "
         "USING ora_dict_obj_owner, ora_dict_obj_name, st_cols(i); END IF; "
         "IF ora_is_alter_column(st_cols(i)) = TRUE AND INSTR(rename_stmt, ' RENAME COLUMN ') > "
         "0 THEN " +
         S_name_after(" TO ") + S_catalogue_moves("column_name") +
         "END IF; END LOOP; "
         "IF INSTR(rename_stmt, ' RENAME TO ') > 0 THEN " +
         S_name_after(" RENAME TO ") + S_catalogue_moves("table_name") + "END IF; END IF; " +
         kPassMissingCatalogue;
}

// RENAME old TO new: the catalogue rows follow to the new name, the
// partition catalogue's with them.
std::string S_rename_trigger() {
  return "CREATE OR REPLACE TRIGGER db_ev_rename_st_metadata AFTER RENAME ON DATABASE DECLARE "
         "sql_text ora_name_list_t; sql_elements BINARY_INTEGER; rename_stmt VARCHAR2(2000) "
         "DEFAULT NULL; pos NUMBER; st_str NVARCHAR2(32); "
         "BEGIN IF (ora_sysevent = 'RENAME' AND (ora_dict_obj_type = 'TABLE' OR "
         "ora_dict_obj_type = 'VIEW')) THEN sql_elements := ora_sql_txt(sql_text); "
         "FOR i IN 1 .. sql_elements LOOP rename_stmt := rename_stmt || REPLACE(sql_text(i), "
         "chr(0)); END LOOP; rename_stmt := UPPER(rename_stmt); "
         "pos := INSTR(rename_stmt, ' TO ') + 4; st_str := REPLACE(REPLACE(SUBSTR(rename_stmt, "
         "pos), ' '), '\"'); " +
         S_catalogue_moves("table_name") + "END IF; " + kPassMissingCatalogue;
}

// Whether trigger `name` of the schema is there: 0 (then *found), a
// prepare's status, or -51 with only the log told.
int S_trigger_probe(DB_ConnectionRecord *conn, const char *name, int32_t *found) {
  int rc = S_check_probe(
      conn, widen(std::string("SELECT 1 FROM user_triggers WHERE trigger_name = '") + name + "'"),
      found);
  if (rc == SE_DB_IO_ERROR) {
    SES_print_qelerr(db_conn_log(conn), 0, "db_stgeom_create_event_triggers Error (%d)\n",
                     conn->xerr.dbms_error);
    DB_instance_clear_xerr(conn);
  }
  return rc;
}

// One script file of QELHOME/lib: 0, -79 or its statement's status.
int S_run_lib_file(DB_ConnectionRecord *conn, const std::string &file) {
  std::string path;
  if (!home_path("lib", file.c_str(), &path)) return SE_HOME_FILE_NOT_FOUND;
  int rc = S_execute_sql_file(conn, path.c_str());
  if (rc != 0)
    SES_print_qelerr(db_conn_log(conn), 0, "ST_Geometry: unable to load %s (%d).\n", path.c_str(),
                     rc);
  return rc;
}

}  // namespace

int S_upgrade_ev_triggers(DB_ConnectionRecord *conn) {
  if (conn->dbms_release <= kOracle92) return 0;
  int32_t found = 0;
  int rc = S_trigger_probe(conn, "DB_EV_RENAME_ST_METADATA", &found);
  if (rc != 0) return rc;
  if (found == 1) db_execute_ddlsql(conn, widen(S_rename_trigger()).c_str(), 1, DB_EXEC_PLAIN);
  return 0;
}

// Whether the schema has the aggregates: their union type stands for all
// three. 0 with *found 1 or 0, or the probe's status.
int S_has_aggregates(DB_ConnectionRecord *conn, int32_t *found) {
  return S_check_probe(conn, u"select 1 from user_types where type_name = 'STGEOM_AGGR_UNION'",
                       found);
}

// The aggregates' implementation bodies made again from QELHOME/lib when the
// schema has the aggregates: an installed schema keeps the bodies it was
// made with, and only an upgrade brings them to this release's.
int S_upgrade_aggregate_bodies(DB_ConnectionRecord *conn) {
  int32_t found = 0;
  int rc = S_has_aggregates(conn, &found);
  if (rc != 0 || found == 0) return rc;
  for (const char *type : kAggregateTypes) {
    rc = S_run_lib_file(conn, std::string(type) + ".stb");
    if (rc != 0) return rc;
  }
  return 0;
}

int S_add_aggregate_functions(DB_ConnectionRecord *conn) {
  int32_t found = 0;
  int rc = S_has_aggregates(conn, &found);
  if (rc != 0 || found != 0) return rc;
  for (const char *type : kAggregateTypes)
    for (const char *end : {".sts", ".stb"}) {
      rc = S_run_lib_file(conn, std::string(type) + end);
      if (rc != 0) return rc;
    }
  for (const char *text : kAggregateFunctions)
    db_execute_ddlsql(conn, widen(text).c_str(), 1, DB_EXEC_PLAIN);
  DB_instance_clear_xerr(conn);
  return 0;
}

}  // namespace setup

using namespace setup;

extern "C" int db_stgeom_create_event_triggers(DB_ConnectionRecord *conn, int stop_on_failure) try {
  if (!conn) return SE_INVALID_POINTER;
  if (conn->dbms_release <= kOracle92) return 0;
  int32_t found = 0;
  int rc = S_trigger_probe(conn, "DB_EV_DROP_ST_METADATA", &found);
  if (rc != 0 || found != 0) return rc;
  for (const std::string &text : {S_drop_trigger(), S_alter_trigger(), S_rename_trigger()}) {
    rc = db_execute_ddlsql(conn, widen(text).c_str(), 1, DB_EXEC_PLAIN);
    if (rc != 0 && stop_on_failure) return rc;
  }
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_stgeom_drop_event_triggers(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  for (const char *name :
       {"DB_EV_RENAME_ST_METADATA", "DB_EV_DROP_ST_METADATA", "DB_EV_ALTER_ST_METADATA"})
    db_execute_ddlsql(conn, widen(std::string("DROP TRIGGER ") + name).c_str(), 0, DB_EXEC_PLAIN);
  DB_instance_clear_xerr(conn);
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_qelxml_create_operator(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  int32_t found = 0;
  int rc = S_check_probe(conn, u"select 1 from user_operators where operator_name = 'QELXMLTOTEXT'",
                         &found);
  if (rc != 0 || found != 0) return rc;
  if (db_execute_ddlsql(conn,
                        u"CREATE OR REPLACE OPERATOR qelxmltotext BINDING(BLOB) RETURN CLOB USING "
                        u"QEL.st_geom_util.qelxml_to_text_f",
                        1, DB_EXEC_PLAIN) == 0)
    db_execute_ddlsql(conn, u"GRANT EXECUTE ON qelxmltotext TO PUBLIC WITH GRANT OPTION", 1,
                      DB_EXEC_PLAIN);
  DB_instance_clear_xerr(conn);
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_qelxml_drop_operator(DB_ConnectionRecord *conn) try {
  if (!conn) return;
  db_execute_ddlsql(conn, u"DROP OPERATOR qelxmltotext FORCE", 0, DB_EXEC_PLAIN);
  DB_instance_clear_xerr(conn);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_stgeom_create_misc(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  int rc = S_upgrade_add_srid0(conn);
  return rc != 0 ? rc : S_add_aggregate_functions(conn);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_stgeom_check_features(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  db_stgeom_create_event_triggers(conn, 0);
  DB_instance_clear_xerr(conn);
  return S_add_aggregate_functions(conn);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
