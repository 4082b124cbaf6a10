// The metadata tables of the ST_Geometry type schema, made in the connected
// schema in a fixed order: coordinate systems, spatial references with their
// srid sequence and trigger, the geometry-column catalogue with its geom_id
// sequence and trigger, its views, the grid types, the index catalogue, the
// units of measure and the partition index; then the public grants and the
// public synonyms of the catalogue views, and the database event triggers
// that follow tables into the catalogue (st_features.cpp). A failed
// creation drops what was made and keeps the failing statement's error.
// Not here: the coordinate-system load (coordref_table.cpp), the type
// family's units (st_installer.cpp).
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_setup.h"
#include "qel_string.h"
#include "setup_internal.h"

namespace setup {
namespace {

// Storage clauses of the tables and their keys when the configuration
// gives none.
constexpr SE_WCHAR kTableClause[] = u"PCTFREE 0 INITRANS 4";
// NOLOGGING keeps redo to a minimum where Oracle allows it. The clause reaches the keys marked %I,
// and also the table ST_PARTITION_INDEX itself, whose entry has clause 2.
constexpr SE_WCHAR kIndexClause[] = u"PCTFREE 0 INITRANS 4 NOLOGGING";

struct MetaStatement {
  const char *text;
  // This clause goes at the very end of the statement and is independent of %I, which takes the
  // index clause whatever the value here. A table with a marked key therefore gets both.
  int clause;       /* 0 none, 1 the table clause appended, 2 the index clause */
  const char *drop; /* what undoes it, or null */
  int may_fail = 0; /* 1: run in mode 3, a failure logged and ignored */
};

// The position of an entry carries meaning. Creation runs from first to last, so a sequence comes
// before the trigger that reads it, SP_GRID_INFO and st_funcs_array before the tables with columns
// of those types, and a referenced table before its foreign keys. S_undo walks the same table
// backwards, which drops ST_GEOMETRY_INDEX and ST_PARTITION_INDEX before ST_GEOMETRY_COLUMNS, and
// that one before ST_SPATIAL_REFERENCES. The opening words of the TG_GCOL_NAME and
// TG_ST_GEOMINDEX_NAME texts are also a search key for S_catalogue_statement, so they cannot be
// reworded on one side alone.
const MetaStatement kCreates[] = {
    {"CREATE TABLE ST_COORDINATE_SYSTEMS (name NVARCHAR2(128), type NVARCHAR2(128), definition "
     "VARCHAR2(2048), organization NVARCHAR2(128), id INTEGER, description NVARCHAR2(256), "
     "CONSTRAINT st_crdsys_pk PRIMARY KEY(id)%I)",
     1, "DROP TABLE ST_COORDINATE_SYSTEMS"},
    {"CREATE OR REPLACE TRIGGER TG_ST_CREF_SYS BEFORE INSERT ON ST_COORDINATE_SYSTEMS FOR EACH "
     "ROW DECLARE buffer   NCHAR(6); BEGIN buffer := substr(:NEW.DEFINITION,1,6); IF buffer = "
     "TO_NCHAR('GEOGCS') THEN :NEW.TYPE := TO_NCHAR('GEOGRAPHIC'); ELSIF buffer = "
     "TO_NCHAR('PROJCS') THEN :NEW.TYPE := TO_NCHAR('PROJECTED'); ELSE :NEW.TYPE := "
     "TO_NCHAR('UNSPECIFIED'); END IF; END;",
     0, "DROP TRIGGER TG_ST_CREF_SYS"},
    {"CREATE SEQUENCE ST_SPREF_SEQ START WITH 300001 INCREMENT BY 1 NOCACHE NOCYCLE", 0,
     "DROP SEQUENCE ST_SPREF_SEQ"},
    {"CREATE TABLE ST_SPATIAL_REFERENCES (sr_name NVARCHAR2(128) NOT NULL, srid INTEGER, "
     "x_offset FLOAT(126) NOT NULL, y_offset FLOAT(126) NOT NULL, xyunits FLOAT(126) NOT NULL, "
     "z_offset FLOAT(126) NOT NULL, z_scale FLOAT(126) NOT NULL, m_offset FLOAT(126) NOT NULL, "
     "m_scale FLOAT(126) NOT NULL, min_x FLOAT(126) NOT NULL, max_x FLOAT(126) NOT NULL, min_y "
     "FLOAT(126) NOT NULL, max_y FLOAT(126) NOT NULL, min_z FLOAT(126), max_z FLOAT(126), min_m "
     "FLOAT(126), max_m FLOAT(126), cs_id INTEGER, cs_name NVARCHAR2(128) NOT NULL, cs_type "
     "NVARCHAR2(128) NOT NULL, organization NVARCHAR2(128), org_coordsys_id INTEGER, definition "
     "VARCHAR2(2048) NOT NULL, description NVARCHAR2(256), CONSTRAINT st_sprefs_pk PRIMARY KEY "
     "(srid)%I)",
     1, "DROP TABLE ST_SPATIAL_REFERENCES"},
    {"CREATE OR REPLACE TRIGGER TG_ST_SPATIAL_REF_SRID BEFORE INSERT OR UPDATE OF SRID ON "
     "ST_SPATIAL_REFERENCES FOR EACH ROW DECLARE CURSOR select_seq IS SELECT ST_SPREF_SEQ.nextval "
     "FROM dual; SEQ_O         NUMBER; INVALID_SEQ   EXCEPTION; BEGIN IF INSERTING THEN OPEN "
     "select_seq; FETCH select_seq INTO SEQ_O; IF select_seq%NOTFOUND THEN RAISE INVALID_SEQ; "
     "ELSE CLOSE select_seq; END IF; :NEW.SRID := SEQ_O; END IF; EXCEPTION WHEN INVALID_SEQ THEN "
     "raise_application_error (-20201,'ST_SPATIAL_REFERENCES sequence ST_SPREF_SEQ not "
     "found.'); CLOSE select_seq; END;",
     0, "DROP TRIGGER TG_ST_SPATIAL_REF_SRID"},
    {"CREATE SEQUENCE ST_GEOM_ID_SEQ START WITH 1 INCREMENT BY 1 NOCACHE NOCYCLE", 0,
     "DROP SEQUENCE ST_GEOM_ID_SEQ"},
    {"CREATE TABLE ST_GEOMETRY_COLUMNS (owner NVARCHAR2(32) DEFAULT USER, table_name "
     "NVARCHAR2(32), column_name NVARCHAR2(32), geometry_type NVARCHAR2(32), properties INTEGER "
     "NULL, srid INTEGER, geom_id INTEGER NOT NULL, CONSTRAINT geom_cols_pk PRIMARY KEY "
     "(owner,table_name,column_name)%I, CONSTRAINT geom_srid_fk1 FOREIGN KEY (srid) REFERENCES "
     "ST_SPATIAL_REFERENCES(srid), CONSTRAINT geom_id_uk UNIQUE (geom_id))",
     1, "DROP TABLE ST_GEOMETRY_COLUMNS"},
    {"CREATE OR REPLACE TRIGGER TG_GCOL_NAME BEFORE INSERT OR UPDATE OF "
     "OWNER,TABLE_NAME,COLUMN_NAME,GEOMETRY_TYPE ON ST_GEOMETRY_COLUMNS FOR EACH ROW DECLARE "
     "CURSOR select_seq IS SELECT ST_GEOM_ID_SEQ.nextval FROM dual; SEQ_O         NUMBER; "
     "INVALID_SEQ   EXCEPTION; BEGIN :NEW.OWNER := UPPER(:NEW.OWNER); :NEW.TABLE_NAME := "
     "UPPER(:NEW.TABLE_NAME); :NEW.COLUMN_NAME := UPPER(:NEW.COLUMN_NAME); :NEW.GEOMETRY_TYPE := "
     "UPPER(:NEW.GEOMETRY_TYPE); IF INSERTING THEN OPEN select_seq; FETCH select_seq INTO SEQ_O; "
     "IF select_seq%NOTFOUND THEN RAISE INVALID_SEQ; ELSE CLOSE select_seq; END IF; :NEW.GEOM_ID "
     ":= SEQ_O; END IF; EXCEPTION WHEN INVALID_SEQ THEN raise_application_error "
     "(-20005,'ST_GEOMETRY_COLUMNS sequence ST_GEOM_ID_SEQ not found.'); CLOSE select_seq; END;",
     0, "DROP TRIGGER TG_GCOL_NAME"},
    {"CREATE VIEW USER_ST_GEOMETRY_COLUMNS_V AS SELECT "
     "table_name,column_name,geometry_type,properties,srid FROM %O.st_geometry_columns WHERE "
     "owner IN (SELECT USER FROM DUAL)",
     0, "DROP VIEW USER_ST_GEOMETRY_COLUMNS_V"},
    {"CREATE VIEW ALL_ST_GEOMETRY_COLUMNS_V AS SELECT "
     "owner,table_name,column_name,geometry_type,properties,srid FROM %O.st_geometry_columns",
     0, "DROP VIEW ALL_ST_GEOMETRY_COLUMNS_V"},
    {"CREATE TYPE SP_GRID_INFO AS OBJECT (grid1 NUMBER, grid2 NUMBER, grid3 NUMBER)", 0,
     "DROP TYPE SP_GRID_INFO"},
    {"CREATE TYPE st_funcs_array IS VARRAY(100) OF VARCHAR2(64)", 0, "DROP TYPE st_funcs_array"},
    {"CREATE TABLE ST_GEOMETRY_INDEX (owner NVARCHAR2(32) DEFAULT USER, table_name "
     "NVARCHAR2(32), column_name NVARCHAR2(32), index_id INTEGER NOT NULL, grid SP_GRID_INFO, "
     "srid INTEGER NOT NULL, commit_int INTEGER DEFAULT 0, version INTEGER DEFAULT 920, status "
     "NVARCHAR2(10) DEFAULT 'ENABLED', index_name NVARCHAR2(30) DEFAULT NULL, uniqueness "
     "VARCHAR2(9) DEFAULT NULL, distinct_keys NUMBER DEFAULT NULL, blevel NUMBER DEFAULT NULL, "
     "leaf_blocks NUMBER DEFAULT NULL, clustering_factor NUMBER DEFAULT NULL, density NUMBER "
     "DEFAULT NULL, num_rows NUMBER DEFAULT NULL, num_nulls NUMBER DEFAULT NULL, sample_size "
     "NUMBER DEFAULT NULL, last_analyzed DATE DEFAULT NULL, user_stats VARCHAR2(3) DEFAULT NULL, "
     "st_funcs st_funcs_array DEFAULT NULL, minx NUMBER NULL, miny NUMBER NULL, maxx NUMBER "
     "NULL, maxy NUMBER NULL, CONSTRAINT st_geom_idx_uk UNIQUE (index_id)%I, CONSTRAINT "
     "st_geom_idx_fk1 FOREIGN KEY (owner,table_name,column_name) REFERENCES ST_GEOMETRY_COLUMNS "
     "(owner,table_name,column_name) ON DELETE CASCADE, CONSTRAINT st_geom_idx_fk2 FOREIGN KEY "
     "(srid) REFERENCES ST_SPATIAL_REFERENCES(srid), CONSTRAINT st_geom_idx_uk2 UNIQUE "
     "(owner,table_name,column_name), CONSTRAINT st_geom_idx_ck1 CHECK(UPPER(status) IN "
     "('ENABLED','DISABLED','LOADING')))",
     1, "DROP TABLE ST_GEOMETRY_INDEX"},
    {"CREATE OR REPLACE TRIGGER TG_ST_GEOMINDEX_NAME BEFORE INSERT OR UPDATE OF "
     "OWNER,TABLE_NAME,COLUMN_NAME,INDEX_ID,STATUS ON ST_GEOMETRY_INDEX FOR EACH ROW DECLARE "
     "CURSOR select_id (in_owner NVARCHAR2,in_table NVARCHAR2,in_col NVARCHAR2) IS SELECT geom_id "
     "FROM %O.st_geometry_columns WHERE owner = in_owner AND table_name = in_table AND "
     "column_name = in_col; GEOM_ID_O         NUMBER; NO_GEOM_MATCH     EXCEPTION; BEGIN "
     ":NEW.OWNER := UPPER(:NEW.OWNER); :NEW.TABLE_NAME  := UPPER(:NEW.TABLE_NAME); "
     ":NEW.COLUMN_NAME := UPPER(:NEW.COLUMN_NAME); :NEW.STATUS      := UPPER(:NEW.STATUS); IF "
     "INSERTING THEN OPEN select_id (:NEW.OWNER,:NEW.TABLE_NAME,:NEW.COLUMN_NAME); FETCH "
     "select_id INTO GEOM_ID_O; IF select_id%NOTFOUND THEN RAISE NO_GEOM_MATCH; ELSE CLOSE "
     "select_id; END IF; :NEW.INDEX_ID := GEOM_ID_O; END IF; EXCEPTION WHEN NO_GEOM_MATCH THEN "
     "raise_application_error (-20002,'ST_GEOMETRY_COLUMNS '||:NEW.OWNER||'.'||:NEW.TABLE_NAME"
     "||'.'||:NEW.COLUMN_NAME||' not found.'); CLOSE select_id; END;",
     0, "DROP TRIGGER TG_ST_GEOMINDEX_NAME"},
    {"CREATE VIEW USER_ST_GEOM_INDEX_V AS SELECT "
     "S.table_name,S.column_name,S.grid,S.srid,S.commit_int,S.version,S.status,S.index_name,"
     "S.uniqueness,S.distinct_keys,S.blevel,S.leaf_blocks,S.clustering_factor,S.density,S.num_"
     "rows,S.num_nulls,S.sample_size,S.last_analyzed,S.user_stats,S.st_funcs FROM "
     "%O.ST_GEOMETRY_INDEX S WHERE S.OWNER IN (SELECT USER FROM DUAL)",
     0, "DROP VIEW USER_ST_GEOM_INDEX_V"},
    {"CREATE TABLE ST_UNITS_OF_MEASURE (UNIT_NAME NVARCHAR2(128) NOT NULL, UNIT_TYPE "
     "NVARCHAR2(128) NOT NULL, CONVERSION_FACTOR FLOAT(126) NOT NULL, DESCRIPTION "
     "NVARCHAR2(256))",
     1, "DROP TABLE ST_UNITS_OF_MEASURE"},
    {"CREATE TABLE ST_PARTITION_INDEX (owner NVARCHAR2(32) DEFAULT USER, table_name "
     "NVARCHAR2(32), column_name NVARCHAR2(32), geom_id INTEGER, partition_name NVARCHAR2(32), "
     "grid SP_GRID_INFO, version INTEGER DEFAULT 101, status NVARCHAR2(10) DEFAULT 'ENABLED', "
     "uniqueness VARCHAR2(9) DEFAULT NULL, distinct_keys NUMBER DEFAULT NULL, blevel NUMBER "
     "DEFAULT NULL, leaf_blocks NUMBER DEFAULT NULL, clustering_factor NUMBER DEFAULT NULL, "
     "density NUMBER DEFAULT NULL, num_rows NUMBER DEFAULT NULL, num_nulls NUMBER DEFAULT NULL, "
     "sample_size NUMBER DEFAULT NULL, last_analyzed DATE DEFAULT NULL, user_stats VARCHAR2(3) "
     "DEFAULT NULL, minx NUMBER DEFAULT NULL, miny NUMBER DEFAULT NULL, maxx NUMBER DEFAULT NULL, "
     "maxy NUMBER DEFAULT NULL, CONSTRAINT st_pi_fk1 FOREIGN KEY (owner,table_name,column_name) "
     "REFERENCES ST_GEOMETRY_COLUMNS (owner,table_name,column_name) ON DELETE CASCADE, "
     "CONSTRAINT st_pi_uk2 UNIQUE (owner,table_name,column_name,partition_name), CONSTRAINT "
     "st_pi_idx_ck1 CHECK(UPPER(status) IN ('ENABLED','DISABLED','LOADING')))",
     2, "DROP TABLE ST_PARTITION_INDEX"},
    {"GRANT SELECT ON %O.ST_COORDINATE_SYSTEMS TO PUBLIC WITH GRANT OPTION", 0, nullptr},
    {"GRANT SELECT ON %O.ST_SPATIAL_REFERENCES TO PUBLIC WITH GRANT OPTION", 0, nullptr},
    {"GRANT SELECT ON %O.ST_GEOMETRY_COLUMNS TO PUBLIC WITH GRANT OPTION", 0, nullptr},
    // The public names of the catalogue views; a synonym left by an earlier
    // install is replaced.
    {"DROP PUBLIC SYNONYM USER_ST_GEOMETRY_COLUMNS", 0, nullptr, 1},
    {"CREATE PUBLIC SYNONYM USER_ST_GEOMETRY_COLUMNS FOR USER_ST_GEOMETRY_COLUMNS_V", 0,
     "DROP PUBLIC SYNONYM USER_ST_GEOMETRY_COLUMNS"},
    {"GRANT SELECT,UPDATE,INSERT,DELETE ON USER_ST_GEOMETRY_COLUMNS TO PUBLIC", 0, nullptr},
    {"DROP PUBLIC SYNONYM ALL_ST_GEOMETRY_COLUMNS", 0, nullptr, 1},
    {"CREATE PUBLIC SYNONYM ALL_ST_GEOMETRY_COLUMNS FOR ALL_ST_GEOMETRY_COLUMNS_V", 0,
     "DROP PUBLIC SYNONYM ALL_ST_GEOMETRY_COLUMNS"},
    {"GRANT SELECT,UPDATE,INSERT,DELETE ON ALL_ST_GEOMETRY_COLUMNS TO PUBLIC", 0, nullptr},
    {"GRANT EXECUTE ON SP_GRID_INFO TO PUBLIC WITH GRANT OPTION", 0, nullptr},
    {"GRANT ALL ON ST_FUNCS_ARRAY TO PUBLIC WITH GRANT OPTION", 0, nullptr},
    {"GRANT SELECT,UPDATE,INSERT,DELETE ON ST_GEOMETRY_INDEX TO PUBLIC", 0, nullptr},
    {"DROP PUBLIC SYNONYM USER_ST_GEOM_INDEX", 0, nullptr, 1},
    {"CREATE PUBLIC SYNONYM USER_ST_GEOM_INDEX FOR USER_ST_GEOM_INDEX_V", 0,
     "DROP PUBLIC SYNONYM USER_ST_GEOM_INDEX"},
    {"GRANT SELECT,UPDATE,INSERT,DELETE ON USER_ST_GEOM_INDEX TO PUBLIC", 0, nullptr},
    {"GRANT SELECT,UPDATE,INSERT,DELETE ON ST_PARTITION_INDEX TO PUBLIC", 0, nullptr},
};

// The storage clauses of one creation.
struct Clauses {
  // Both members hold a pointer and no copy, so the text behind them has to stay alive until the
  // last statement has been formatted.
  const SE_WCHAR *table = kTableClause;
  const SE_WCHAR *index = kIndexClause;
};

// The statement text: %I the key's index clause, %O the schema owner, and
// the table's (or index's) clause after a table.
std::u16string S_statement(DB_ConnectionRecord *conn, const MetaStatement &m,
                           const Clauses &clauses = Clauses()) {
  // With the default clauses, "PRIMARY KEY(id)%I)" and clause 1 become "PRIMARY KEY(id) USING
  // INDEX PCTFREE 0 INITRANS 4 NOLOGGING) PCTFREE 0 INITRANS 4".
  std::u16string out;
  for (const char *p = m.text; *p; p++) {
    if (p[0] == '%' && p[1] == 'I') {
      out += u" USING INDEX ";
      out += clauses.index;
      // Steps over the letter of the mark; the loop's own increment steps over the other
      // character.
      p++;
    } else if (p[0] == '%' && p[1] == 'O') {
      // The owner is written without quotes, so Oracle reads it as an ordinary identifier, folded
      // to upper case.
      out += conn->schema_owner;
      p++;
    } else {
      // The cast keeps a byte above 0x7F from being sign-extended: where char is signed, 0xE9
      // would otherwise become 0xFFE9.
      out.push_back(static_cast<unsigned char>(*p));
    }
  }
  // The separating blank is needed because the table texts end in a closing parenthesis with no
  // space after it.
  if (m.clause) out += u" ";
  if (m.clause == 1) out += clauses.table;
  if (m.clause == 2) out += clauses.index;
  return out;
}

// Undoes the first n creations, last first, keeping the extended error;
// a drop that fails is logged and the undoing goes on. Undoing them all
// takes the event triggers too, first.
void S_undo(DB_ConnectionRecord *conn, size_t n) {
  // The whole record is copied because the drops below run on the same connection and may
  // overwrite it. The caller wants to report the statement that failed first, not a drop that
  // failed while clearing up.
  DB_ExtendedErrorRecord saved = conn->xerr;
  // The full count means that the loop over kCreates had finished, or that a complete removal was
  // asked for; only then can event triggers exist. A failure inside the loop passes at most the
  // last index, which is one less than the count, and so skips this.
  if (n == sizeof kCreates / sizeof kCreates[0]) db_stgeom_drop_event_triggers(conn);
  // The test compares before it decrements, so n = 3 visits entries 2, 1 and 0 and n = 0 visits
  // none. The unsigned n has wrapped round once the loop ends and must not be used after it.
  while (n-- > 0)
    if (kCreates[n].drop)
      db_execute_ddlsql(conn, widen(kCreates[n].drop).c_str(), 1, DB_EXEC_RESET);
  // Puts back the error the connection held on entry, whatever the drops left there.
  conn->xerr = saved;
}

}  // namespace
}  // namespace setup

using namespace setup;

// Treats the whole table as created and undoes it. The result is 0 even when some drops fail, for
// instance because an object is not there, and the connection's extended error stays as it was
// before the call. The connection must not be null. The function-level try turns an exception into
// a status, so that none leaves through the C interface.
extern "C" int db_stgeom_drop_metadata_tables(DB_ConnectionRecord *conn) try {
  S_undo(conn, sizeof kCreates / sizeof kCreates[0]);
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Runs kCreates in order, then makes the event triggers and checks the ancillary types. The index
// of the failing statement is also the number of entries before it, which is just what S_undo
// needs. The status returned is that of the step that failed, and its extended error stays on the
// connection.
extern "C" int db_stgeom_create_metadata_tables(DB_ConnectionRecord *conn,
                                                const SYS_TAB_CONFIG *config) try {
  Clauses clauses;
  // The last argument is the fallback for a configuration that gives no clause, so both pointers
  // end up with usable text.
  clauses.table = db_sys_tab_clause(config, SYS_TAB_B_STORAGE, kTableClause);
  clauses.index = db_sys_tab_clause(config, SYS_TAB_B_INDEX_USER, kIndexClause);
  size_t n = sizeof kCreates / sizeof kCreates[0];
  for (size_t i = 0; i < n; i++) {
    // These entries drop a public synonym that may not exist, as on a first install. The status is
    // ignored, and the error is cleared so that a later reader of the connection does not take it
    // for a failure of the install.
    if (kCreates[i].may_fail) {
      db_execute_ddlsql(conn, S_statement(conn, kCreates[i], clauses).c_str(), 1, DB_EXEC_RESET);
      DB_instance_clear_xerr(conn);
      continue;
    }
    int rc =
        db_execute_ddlsql(conn, S_statement(conn, kCreates[i], clauses).c_str(), 1, DB_EXEC_PLAIN);
    if (rc != 0) {
      // Entry i itself failed and made nothing, so entries i - 1 down to 0 are undone. If the
      // third entry fails, i is 2 and the trigger goes first, then ST_COORDINATE_SYSTEMS.
      S_undo(conn, i);  // only what this call made
      return rc;
    }
  }
  // Recorded only once every required statement has succeeded, and before the event triggers and
  // the type check, which work through this same connection.
  SES_wstrcpy(conn->st_geometry_owner, conn->schema_owner);
  int rc = db_stgeom_create_event_triggers(conn, 1);
  if (rc == 0) rc = S_check_ancillary_types(conn);
  // Passing the full count makes S_undo remove the event triggers first, also when it was their
  // creation that stopped half way or the type check that failed after them.
  if (rc != 0) S_undo(conn, n);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- The geometry id of an older catalogue ------------------------------------
// A catalogue made before ST_GEOMETRY_COLUMNS had its geom_id column gets
// it here: filled from the index ids of ST_GEOMETRY_INDEX, numbered on from
// the largest index id by ST_GEOM_ID_SEQ (which replaces ST_GEOM_INDEX_SEQ),
// with the two naming triggers made again. Each step stops the call at its
// first failure, leaving what was done (every DDL commits).

namespace setup {
namespace {

// The catalogue statement that starts with `prefix` (its text formatted).
std::u16string S_catalogue_statement(DB_ConnectionRecord *conn, const char *prefix) {
  for (const MetaStatement &m : kCreates)
    if (strncmp(m.text, prefix, strlen(prefix)) == 0) return S_statement(conn, m);
  // Reached only when no entry starts with the prefix.
  return u"";
}

// One integer of a query (null: *value 0, *is_null 1); 0, DB_ORA_NO_DATA, the
// prepare's status or -51 recorded.
int S_select_one(DB_ConnectionRecord *conn, const std::u16string &sql, int32_t *value, int *ora) {
  // Prepare, define and fetch form a chain in which each step runs only if the one before it
  // succeeded, while the descriptor is freed at the end in every one of these cases.
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  // OCI sets the indicator to -1 for a null column and leaves the output variable alone, so the
  // null case is settled from this variable after the fetch.
  OCIInd ind = 0;
  *value = 0;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  // The length of 4 bytes matches the int32_t behind value; the two have to change together.
  if (rc == 0 && db_sda_define_by_pos(&sda, 1, value, 4, SQLT_INT, &ind, nullptr, nullptr) != 0) {
    dberr(conn, db_sda_oci_error(&sda));
    rc = SE_DB_IO_ERROR;
  }
  if (rc == 0) {
    // Only this branch writes *ora. After a failed prepare or define it keeps what the caller put
    // there, which is why the callers start it at 0 before they compare it with an Oracle error
    // number.
    rc = db_sda_execute_and_fetch(&sda, 1);
    *ora = rc == 0 ? 0 : rc == DB_ORA_NO_DATA ? DB_ORA_NO_DATA : sda.ora_status;
  }
  db_sda_free(&sda);
  // An aggregate over an empty table still returns one row, with a null in it. max(index_id) of an
  // empty ST_GEOMETRY_INDEX therefore comes back as value 0 with status 0, not as DB_ORA_NO_DATA.
  if (ind == -1) *value = 0;
  return rc;
}

// Numbers every catalogue row without a geom_id from the sequence.
int S_number_rows(DB_ConnectionRecord *conn, const SE_WCHAR *owner) {
  // Reads the rowids in batches of 100 and gives each row its own sequence value. Oracle's read
  // consistency fixes the cursor's rows at the time it was opened, so the updates made between
  // fetches do not disturb the IS NULL selection.
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  // An extended Oracle rowid is 18 characters as text, and the 19th place holds the terminator.
  // The define passes the size of one element in bytes, so that the array fetch puts each rowid in
  // its own row of the buffer.
  SE_WCHAR rowids[100][19] = {};
  int rc = db_sda_prepare_stmt(
      &sda,
      db_wformat("SELECT rowid FROM %U.st_geometry_columns where geom_id IS NULL", owner).c_str());
  if (rc == 0 && db_sda_define_by_pos(&sda, 1, rowids, sizeof rowids[0], SQLT_STR, nullptr, nullptr,
                                      nullptr) != 0) {
    dberr(conn, db_sda_oci_error(&sda));
    rc = SE_DB_IO_ERROR;
  }
  // Rows already handled. The descriptor's rows_processed is used as a running total, so the size
  // of a batch is the difference from this value.
  int32_t seen = 0;
  // The first pass executes the query and fetches, and later passes only fetch; executing again
  // would start the query from its beginning.
  for (bool first = true; rc == 0; first = false) {
    int f = first ? db_sda_execute_and_fetch(&sda, 100) : db_sda_fetch(&sda, 100);
    // DB_ORA_NO_DATA is not an error here, because the fetch that reaches the end can still
    // deliver rows.
    if (f != 0 && f != DB_ORA_NO_DATA) {
      if (f > 0) dberr(conn, db_sda_oci_error(&sda));
      rc = SE_DB_IO_ERROR;
      break;
    }
    // For 250 rows the totals are 100, 200 and 250, which gives batches of 100, 100 and 50.
    int32_t fresh = sda.rows_processed - seen;
    seen = sda.rows_processed;
    for (int32_t i = 0; rc == 0 && i < fresh; i++) {
      int32_t id = 0, ora = 0;
      // Each row draws a separate nextval. A number drawn for an update that then fails is not
      // handed out again, so gaps can occur but duplicates cannot.
      rc = S_select_one(conn, db_wformat("select %U.ST_GEOM_ID_SEQ.nextval from dual", owner), &id,
                        &ora);
      if (rc == 0)
        rc = db_execute_ddlsql(conn,
                               db_wformat("update %U.st_geometry_columns set geom_id = %d where "
                                          "rowid = '%U'",
                                          owner, id, rowids[i])
                                   .c_str(),
                               1, DB_EXEC_PLAIN);
    }
    // A batch of fewer than 100 rows must be the last. When the count is an exact multiple of 100
    // and the end was not yet reported, one more fetch brings 0 fresh rows and ends the loop.
    if (f == DB_ORA_NO_DATA || fresh < 100) break;
  }
  db_sda_free(&sda);
  return rc;
}

// The order of the steps matters: the column has to exist before it is filled, the new sequence
// before the trigger that reads it, and every row needs a number before the column can be made NOT
// NULL.
int S_add_geom_id(DB_ConnectionRecord *conn) {
  const SE_WCHAR *st = db_st_type_owner(conn);
  int32_t max_id = 0, ora = 0;
  int rc = S_select_one(conn, db_wformat("SELECT max(index_id) FROM %U.st_geometry_index", st),
                        &max_id, &ora);
  if (rc != 0 && ora != DB_ORA_INVALID_IDENTIFIER) return rc;
  int32_t first = 1;
  // The sequence has to start beyond the ids copied from the index table. With a largest index id
  // of 57, starting again at 1 would give a new geometry column an id already in use, and the
  // index trigger copies geom_id into index_id, which is unique. With no index ids the start stays
  // at 1. A failure here ends the call before any DDL has run.
  if (max_id >= 1 && rc == 0 && (rc = db_id_after(max_id, &first)) != SE_SUCCESS) return rc;
  const SE_WCHAR *owner = conn->schema_owner;
  // All the texts are built before the first one runs. The update takes each geom_id from the
  // index row with the same owner, table and column; a geometry column without an index gets null
  // from the subquery and is left for S_number_rows.
  const std::u16string steps[] = {
      db_wformat("alter table %U.st_geometry_columns add geom_id integer", owner),
      db_wformat("update %U.st_geometry_columns b set geom_id = (select a.index_id from "
                 "%U.st_geometry_index a where a.owner = b.owner and a.table_name = b.table_name "
                 "and a.column_name = b.column_name) where (b.owner,b.table_name,b.column_name) IN "
                 "(select owner,table_name,column_name from %U.st_geometry_columns)",
                 owner, owner, owner),
      u"drop trigger TG_ST_GEOMINDEX_NAME",
      u"drop trigger TG_GCOL_NAME",
      u"drop sequence ST_GEOM_INDEX_SEQ",
      db_wformat("create sequence ST_GEOM_ID_SEQ START WITH %d INCREMENT BY 1 NOCACHE NOCYCLE",
                 first),
      S_catalogue_statement(conn, "CREATE OR REPLACE TRIGGER TG_GCOL_NAME"),
      S_catalogue_statement(conn, "CREATE OR REPLACE TRIGGER TG_ST_GEOMINDEX_NAME"),
  };
  for (const std::u16string &sql : steps)
    if ((rc = db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_PLAIN)) != 0) return rc;
  // Must come before the last statement, since Oracle refuses NOT NULL on a column that still
  // holds nulls.
  if ((rc = S_number_rows(conn, owner)) != 0) return rc;
  return db_execute_ddlsql(
      conn, db_wformat("alter table %U.st_geometry_columns modify geom_id not null", owner).c_str(),
      1, DB_EXEC_COMMIT);
}

}  // namespace
}  // namespace setup

// Detects an older catalogue by asking for the column itself. Oracle rejects an unknown column
// when it parses the query, so the answer does not depend on the table holding rows.
extern "C" int DB_stgeom_check_metadata(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  int32_t id = 0, ora = 0;
  int rc = S_select_one(conn,
                        db_wformat("SELECT geom_id FROM %U.st_geometry_columns where rownum = 1",
                                   db_st_type_owner(conn)),
                        &id, &ora);
  // No data means that the query was accepted and the table is empty: the column exists and there
  // is nothing to do.
  if (rc == 0 || rc == DB_ORA_NO_DATA) return 0;
  if (ora == DB_ORA_INVALID_IDENTIFIER) {
    // The error was the expected answer to the probe. It is cleared so that it does not outlive a
    // successful upgrade.
    DB_instance_clear_xerr(conn);
    return S_add_geom_id(conn);
  }
  // A positive status is turned into the general database error, while a negative one is already a
  // code of this library and passes unchanged.
  return rc > 0 ? SE_DB_IO_ERROR : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
