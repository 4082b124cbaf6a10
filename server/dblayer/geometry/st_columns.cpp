// The ST_GEOMETRY column catalogue (ST_GEOMETRY_COLUMNS): the installed type
// release of a connection, a column's srid and properties, registering,
// renaming and removing a column, and tying a new layer's repository srid
// to the ST srid its column is registered with.
// Not here: the spatial references themselves (st_sprefs.cpp).
#include <cstdlib>
#include <cstring>

#include <algorithm>

#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "db_shared_state.h"
#include "kvr_coordref.h"
#include "qel_log.h"
#include "qel_status.h"
#include "st_internal.h"

namespace {

using namespace stgeom;

// S_is_registered compares select_gcol's result with this value alone: any other result counts as
// registered.
constexpr int kNotRegistered = -20002;

// Binds the caller's copy of a text: a block's binds may be written back
// after the execute, so the caller's own (possibly constant) text is not
// bound itself. The copy must live until the statement is freed.
int S_bind_text(DB_SDA_DEF *sda, const char *name, std::u16string *copy) {
  // The length is in bytes and takes in the terminator that SQLT_STR reads up to: u"QEL" has 3
  // units, so (3 + 1) * 2 = 8 bytes are bound.
  return db_sda_bind_by_name(sda, name, copy->data(), sb4((copy->size() + 1) * 2), SQLT_STR,
                             nullptr, nullptr);
}
// The variable's address is bound, not its value, so v must stay alive and in place until the
// statement has run. Callers pass locals or by-value parameters that outlive the execute.
int S_bind_int(DB_SDA_DEF *sda, const char *name, int32_t *v) {
  return db_sda_bind_by_name(sda, name, v, 4, SQLT_INT, nullptr, nullptr);
}

// Copies of a column's owner, table and column names for the binds.
struct ColumnNames {
  std::u16string owner, table, column;
  // Build the object outside the bind lambda, before run_block: the binds point into these
  // strings, so they have to last as long as the statement.
  ColumnNames(const SE_WCHAR *o, const SE_WCHAR *t, const SE_WCHAR *c)
      : owner(o), table(t), column(c) {}
};

// Fits only blocks whose placeholders are spelled :owner, :table_name and :spatial_column. Blocks
// with other spellings, such as :old_table or :owner_name, bind the strings one by one. The first
// bind that fails stops the chain and its status is returned.
int S_bind_column(DB_SDA_DEF *sda, ColumnNames *n) {
  int rc = S_bind_text(sda, ":owner", &n->owner);
  if (rc == 0) rc = S_bind_text(sda, ":table_name", &n->table);
  if (rc == 0) rc = S_bind_text(sda, ":spatial_column", &n->column);
  return rc;
}

// The names of a column the catalogue keeps as of type ST_GEOMETRY, for the
// blocks that write its catalogue row.
struct GeometryColumnNames : ColumnNames {
  using ColumnNames::ColumnNames;
  std::u16string geom_type = u"ST_GEOMETRY";
};

// Makes four binds in all. Callers add their own and pass the total to run_block: 4 + 1 for the
// five-argument insert, 4 + 2 for db_stgeom_register_column.
int S_bind_geometry_column(DB_SDA_DEF *sda, GeometryColumnNames *n) {
  int rc = S_bind_column(sda, n);
  if (rc == 0) rc = S_bind_text(sda, ":geom_type", &n->geom_type);
  return rc;
}

// Logs a failed bind of a catalogue block and records it; -51.
int S_bind_failed(DB_SDA_DEF *sda, const char *label) {
  SES_print_qelerr(db_conn_log(sda->connection), 0, "%s OCI bind error (%d).\n", label,
                   sda->ora_status);
  return record_failure(sda);
}

}  // namespace

// Finds the release by searching the type's source text in ALL_TYPE_VERSIONS for the line that
// mentions C_Type_Release and parsing the number after it. The owner is compared as given while
// the type name is upper-cased in the query, so the owner must be passed in its stored case. Once
// the pointers are checked, *release is 0 on every failure.
extern "C" int db_stgeom_read_type_release(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                           const SE_WCHAR *type_name, const char *label,
                                           uint32_t *release) try {
  if (!conn || !owner || !type_name || !label || !release) return SE_INVALID_POINTER;
  *release = 0;
  // The LIKE wildcards go in as %s arguments because a bare percent sign in the format would start
  // a conversion. The finished pattern reads '%C_Type_Release%'.
  std::u16string sql = db_wformat(
      "select text from ALL_TYPE_VERSIONS where owner = :owner and type_name = upper(:type_name) "
      "and text like '%sC_Type_Release%s'",
      "%", "%");
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  sda.ndfn_cols = 1;
  SE_WCHAR text[128] = {};
  std::u16string owner_copy = owner, type_copy = type_name;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str()) == 0 ? 0 : SE_DB_IO_ERROR;
  if (rc == 0) {
    rc = S_bind_text(&sda, ":owner", &owner_copy);
    if (rc == 0) rc = S_bind_text(&sda, ":type_name", &type_copy);
    if (rc == 0)
      rc = db_sda_define_by_pos(&sda, 1, text, sizeof text, SQLT_STR, nullptr, nullptr, nullptr);
    // Only positive statuses are bind or define errors that have OCI details to log. A negative
    // one skips this block and is returned unchanged, since the execute below runs only on 0.
    if (rc > 0) {
      ErrorVector e = db_sda_oci_error(&sda);
      SES_print_qelerr(db_conn_log(conn), 0, "Error bind/define (%d)\nMsg: %U\n", e.code,
                       e.message);
      rc = SE_DB_IO_ERROR;
    }
  }
  // Any failure to execute or fetch ends as SE_TYPE_NOT_INSTALLED. No row and a PL/SQL compile
  // error are expected answers and stay quiet; other Oracle errors are also logged and handed to
  // dberr before the status is replaced.
  if (rc == 0 && (rc = db_sda_execute_and_fetch(&sda, 1)) != 0) {
    int ora = rc == DB_ORA_NO_DATA ? DB_ORA_NO_DATA : sda.ora_status;
    if (ora != DB_ORA_NO_DATA && ora != DB_ORA_PLSQL_COMPILE) {
      SES_print_qelerr(db_conn_log(conn), 0, "%s OCI Execute error (%d).\n", label, ora);
      dberr(conn, db_sda_oci_error(&sda));
    }
    rc = SE_TYPE_NOT_INSTALLED;
  }
  // Freed on success and failure alike, and before the parsing below, which needs only the local
  // text buffer.
  db_sda_free(&sda);
  if (rc != 0) return rc;
  // The number one character after the name, leading blanks skipped.
  const char *line = TOASTR(conn, text, 1);
  const char *at = line ? strstr(line, "C_Type_Release") : nullptr;
  // The parse skips one character after the name, so that character must exist or the read would
  // start past the terminator. With "C_Type_Release 1007;" the blank is skipped and strtoul reads
  // 1007, stopping at the semicolon.
  if (!at || !at[strlen("C_Type_Release")]) return SE_DB_IO_ERROR;
  *release = uint32_t(strtoul(at + strlen("C_Type_Release") + 1, nullptr, 10));
  return 0;
} catch (...) {
  // Exceptions, for instance bad_alloc from the string copies, are turned into a status here so
  // that none leaves through the C interface. The other entry points end the same way.
  return db_entry_failed(__func__, SE_FAILURE);
}

// Caches what it learns on the connection: owner and release on success, an empty owner when the
// type is not installed. After any other failure the cached fields keep their earlier values.
extern "C" int db_stgeom_get_release(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  uint32_t release = 0;
  int rc =
      db_stgeom_read_type_release(conn, u"QEL", u"ST_GEOMETRY", "db_stgeom_get_release", &release);
  if (rc == SE_TYPE_NOT_INSTALLED) conn->st_geometry_owner[0] = 0;
  if (rc != 0) return rc;
  SES_wstrcpy(conn->st_geometry_owner, u"QEL");
  // Only the low 16 bits are kept: a stored 66543 (0x103EF) becomes 1007 (0x3EF).
  conn->st_geometry_release = int32_t(release & 0xffff);
  // Releases below 1007 are marked in the flags: 1006 sets the bit, 1007 leaves the flags as they
  // are.
  if (conn->st_geometry_release < 1007) conn->st_geometry_flags |= 0x10;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// A column without a catalogue row is not an error: the call returns 0 with DB_SRID_NONE and
// properties 0. A NULL in either column gives the same defaults, so a caller cannot tell an
// uncatalogued column from one whose values are NULL. On a real failure the outputs are left
// untouched.
extern "C" int db_stgeom_get_srid_from_geom_cols(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                                 const SE_WCHAR *table, const SE_WCHAR *column,
                                                 int32_t *srid, int32_t *properties) try {
  if (!conn || !owner || !table || !column || !srid || !properties) return SE_INVALID_POINTER;
  // The schema name is formatted into the text because an identifier cannot be a bind variable;
  // the three names are values and are bound. The query upper-cases them, so callers may pass them
  // in any case.
  std::u16string sql = db_wformat(
      "select srid, properties from %U.ST_GEOMETRY_COLUMNS where owner = upper(:owner_name) and "
      "table_name = upper(:table_name) and column_name = upper(:spatial_column)",
      db_st_type_owner(conn));
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 3;
  sda.ndfn_cols = 2;
  int32_t s = DB_SRID_NONE, p = 0;
  // OCI sets an indicator to -1 when the fetched column is NULL. Each column has its own, so a
  // NULL srid does not hide valid properties, or the other way round.
  OCIInd s_ind = 0, p_ind = 0;
  ColumnNames names(owner, table, column);
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == 0) {
    rc = S_bind_text(&sda, ":owner_name", &names.owner);
    if (rc == 0) rc = S_bind_text(&sda, ":table_name", &names.table);
    if (rc == 0) rc = S_bind_text(&sda, ":spatial_column", &names.column);
    if (rc == 0) rc = db_sda_define_by_pos(&sda, 1, &s, 4, SQLT_INT, &s_ind, nullptr, nullptr);
    if (rc == 0) rc = db_sda_define_by_pos(&sda, 2, &p, 4, SQLT_INT, &p_ind, nullptr, nullptr);
    // The failure has to be recorded while the descriptor still exists, hence before db_sda_free.
    if (rc > 0) rc = record_failure(&sda);
    if (rc == 0) rc = db_sda_execute_and_fetch(&sda, 1);
  }
  db_sda_free(&sda);
  // No row must be handled before the general error return, which would otherwise pass it on as a
  // failure.
  if (rc == DB_ORA_NO_DATA) {
    *srid = DB_SRID_NONE;
    *properties = 0;
    return 0;
  }
  if (rc != 0) return rc;
  *srid = s_ind == -1 ? DB_SRID_NONE : s;
  *properties = p_ind == -1 ? 0 : p;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The catalogue row is written in the caller's transaction: the block does
// not commit it (nor what the caller did before it).
extern "C" int db_stgeom_register_column(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                         const SE_WCHAR *table, const SE_WCHAR *column,
                                         int32_t srid, int32_t properties) try {
  if (!conn || !owner || !table || !column) return SE_INVALID_POINTER;
  // The block asks select_gcol first and inserts only on ST_TABLE_NOEXIST, so registering a column
  // twice does not insert a second row. The binds are copied into PL/SQL variables, and whatever
  // select_gcol may write into its arguments is not copied back to the caller.
  std::u16string sql =
      u"DECLARE owner              QEL.st_geom_cols_util.gc_owner_t; table_name         "
      u"QEL.st_geom_cols_util.gc_table_t; spatial_column     QEL.st_geom_cols_util.gc_column_t; "
      u"srid               QEL.st_geom_cols_util.gc_srid_t; geom_type          nvarchar2(32); "
      u"properties         number; ret                number; BEGIN ret := "
      u"QEL.st_type_util.SE_SUCCESS; owner          := :owner; table_name     := :table_name; "
      u"spatial_column := :spatial_column; srid           := :srid; geom_type      := "
      u":geom_type; properties     := :properties; ret := QEL.st_geom_cols_util.select_gcol "
      u"(owner,table_name,spatial_column,geom_type,properties,srid); IF (ret = "
      u"QEL.st_type_util.ST_TABLE_NOEXIST) THEN QEL.st_geom_cols_util.insert_gcol "
      u"(owner,table_name,spatial_column,geom_type,properties,srid); END IF; :sql_code := "
      u"QEL.st_type_util.SE_SUCCESS; EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; "
      u":error_string := SQLERRM; END;";
  GeometryColumnNames names(owner, table, column);
  // The count of 6 covers the binds made in the lambda: three names, geom_type, properties and
  // srid. :sql_code and :error_string are not bound here and not counted. Keep the count in step
  // when a placeholder is added.
  return run_block(
      conn, sql, 6,
      [&](DB_SDA_DEF *sda) {
        int rc = S_bind_geometry_column(sda, &names);
        if (rc == 0) rc = S_bind_int(sda, ":properties", &properties);
        if (rc == 0) rc = S_bind_int(sda, ":srid", &srid);
        // A positive status is a bind error that still has to be logged and recorded; 0 and
        // negative statuses go back to run_block as they are.
        return rc > 0 ? S_bind_failed(sda, "db_stgeom_register_column()") : rc;
      },
      true, u"");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The row to change is looked up by the names in the layer record, so call this while
// layer->table_name still holds the old name. The record itself is not altered; taking over the
// new name is left to the caller.
extern "C" int db_stgeom_rename_metadata(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                                         const SE_WCHAR *new_table) try {
  if (!conn || !layer || !new_table) return SE_INVALID_POINTER;
  std::u16string sql = db_wformat(
      "BEGIN /* Korvex plsql */ %U.st_geom_cols_util.update_gcol_table(:owner,:old_table, "
      ":colname, :new_table); :sql_code := QEL.qel_util.SE_SUCCESS; EXCEPTION WHEN OTHERS THEN "
      ":sql_code := SQLCODE; :error_string := SQLERRM; END;",
      db_st_type_owner(conn));
  ColumnNames names(layer->owner, layer->table_name, layer->spatial_column);
  std::u16string renamed = new_table;
  int rc = run_block(
      conn, sql, 4,
      [&](DB_SDA_DEF *sda) {
        int r = S_bind_text(sda, ":owner", &names.owner);
        if (r == 0) r = S_bind_text(sda, ":old_table", &names.table);
        if (r == 0) r = S_bind_text(sda, ":colname", &names.column);
        if (r == 0) r = S_bind_text(sda, ":new_table", &renamed);
        return r > 0 ? record_failure(sda) : r;
      },
      false, u"Error executing stored procedure qel.st_geom_cols_util.update_gcol_table");
  // Nothing to rename (the package's no-data code 100) is success.
  if (rc == SE_DB_IO_ERROR && conn->xerr.dbms_error == 100) {
    // The error record still holds the 100 at this point, so it is cleared together with turning
    // the status into 0; otherwise a successful call would leave an error behind on the
    // connection.
    DB_instance_clear_xerr(conn);
    return 0;
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Unlike the rename, no database error is turned into success here: whatever run_block reports
// goes back to the caller.
extern "C" int db_stgeom_remove_geom_col_metadata(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                                  const SE_WCHAR *table,
                                                  const SE_WCHAR *column) try {
  if (!conn || !owner || !table || !column) return SE_INVALID_POINTER;
  std::u16string sql = db_wformat(
      "BEGIN /* Korvex plsql */ %U.st_geom_cols_util.delete_st_geom_metadata(:owner,:table, "
      ":column); :sql_code := QEL.qel_util.SE_SUCCESS; EXCEPTION WHEN OTHERS THEN :sql_code := "
      "SQLCODE; :error_string := SQLERRM; END;",
      db_st_type_owner(conn));
  ColumnNames names(owner, table, column);
  return run_block(
      conn, sql, 3,
      [&](DB_SDA_DEF *sda) {
        int r = S_bind_text(sda, ":owner", &names.owner);
        if (r == 0) r = S_bind_text(sda, ":table", &names.table);
        if (r == 0) r = S_bind_text(sda, ":column", &names.column);
        return r > 0 ? record_failure(sda) : r;
      },
      false, u"Error executing stored procedure qel.st_geom_cols_util.delete_st_geom_metadata");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// Whether the layer's column is catalogued (the select_gcol question).
int S_is_registered(DB_ConnectionRecord *conn, SE_LayerRecord *layer, bool *registered) {
  // The result comes back through :ret, while :sql_code tells whether the block itself ran. An
  // absent row is therefore a normal answer and not a failure.
  std::u16string sql =
      u"DECLARE owner              QEL.st_geom_cols_util.gc_owner_t; table_name         "
      u"QEL.st_geom_cols_util.gc_table_t; spatial_column     QEL.st_geom_cols_util.gc_column_t; "
      u"srid               QEL.st_geom_cols_util.gc_srid_t; geom_type          nvarchar2(32); "
      u"properties         number; BEGIN table_name         := :table_name; owner              "
      u":= :owner; spatial_column     := :spatial_column; srid               := :srid; "
      u"geom_type          := :geom_type; properties         := :properties; :ret := "
      u"QEL.st_geom_cols_util.select_gcol "
      u"(owner,table_name,spatial_column,geom_type,properties,srid); :sql_code := "
      u"QEL.qel_util.SE_SUCCESS; EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; :error_string "
      u":= SQLERRM; END;";
  // A writable array with the same 32-character size as the block's nvarchar2(32) variable. It is
  // bound at its full size of 64 bytes, not just the length of the text.
  SE_WCHAR geom_type[32] = u"ST_GEOMETRY";
  int32_t properties = 0, srid = -1, ret = 0;
  ColumnNames names(layer->owner, layer->table_name, layer->spatial_column);
  int rc = run_block(
      conn, sql, 7,
      [&](DB_SDA_DEF *sda) {
        int r = S_bind_column(sda, &names);
        if (r == 0)
          r = db_sda_bind_by_name(sda, ":geom_type", geom_type, sizeof geom_type, SQLT_STR, nullptr,
                                  nullptr);
        if (r == 0) r = S_bind_int(sda, ":properties", &properties);
        if (r == 0) r = S_bind_int(sda, ":srid", &srid);
        if (r == 0) r = S_bind_int(sda, ":ret", &ret);
        return r > 0 ? S_bind_failed(sda, "db_stgeom_get_srid()") : r;
      },
      true, u"");
  *registered = ret != kNotRegistered;
  // The flag means something only when this status is 0. After a failed block ret may still hold
  // its initial 0, which reads as registered, so callers must test the status first, as
  // db_stgeom_add_metadata does.
  return rc;
}

// One srid of a query over SPATIAL_REFERENCES and ST_SPATIAL_REFERENCES
// (the repository schema owner its "%U") bound with :srid_in; DB_ORA_NO_DATA when
// there is none.
int S_srid_of(DB_ConnectionRecord *conn, const char *fmt, int32_t srid_in, int32_t *out) {
  // The format must contain exactly one %U, since schema_owner is the only argument supplied.
  std::u16string sql = db_wformat(fmt, conn->schema_owner);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 1;
  sda.ndfn_cols = 1;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == 0) {
    rc = S_bind_int(&sda, ":srid_in", &srid_in);
    if (rc == 0) rc = db_sda_define_by_pos(&sda, 1, out, 4, SQLT_INT, nullptr, nullptr, nullptr);
    if (rc > 0) rc = S_bind_failed(&sda, "db_stgeom_get_srid()");
    // One row is fetched. If several references match, the first one delivered is used, and the
    // queries passed in set no order.
    if (rc == 0) rc = db_sda_execute_and_fetch(&sda, 1);
  }
  db_sda_free(&sda);
  return rc;
}

// The ST srid linked to a repository srid.
int S_linked_st_srid(DB_ConnectionRecord *conn, int32_t repo_srid, int32_t *st_srid) {
  // The link is auth_srid alone. If repository srid 5 has auth_srid 4326 and an ST reference 4326
  // exists, asking for 5 gives 4326. S_linked_repository_srid runs the same join in the other
  // direction.
  return S_srid_of(conn,
                   "select b.srid from %U.spatial_references a, qel.st_spatial_references b "
                   "where a.srid = :srid_in and a.auth_srid = b.srid",
                   repo_srid, st_srid);
}

// Catalogues the layer's column with srid through the five-argument insert,
// its geometry type held in a variable of type geom_type_decl; the block's
// status.
int S_insert_column_row(DB_ConnectionRecord *conn, SE_LayerRecord *layer, int32_t srid,
                        const char *geom_type_decl) {
  // geom_type_decl is pasted into the PL/SQL text and is not bound, so it must be a type name
  // fixed in the code; the callers pass "nvarchar2(32)" and "varchar2(32)". This insert takes no
  // properties, unlike the six-argument one in db_stgeom_register_column.
  std::u16string sql = db_wformat(
      "DECLARE owner              QEL.st_geom_cols_util.gc_owner_t; table_name         "
      "QEL.st_geom_cols_util.gc_table_t; spatial_column     QEL.st_geom_cols_util.gc_column_t; "
      "srid               QEL.st_geom_cols_util.gc_srid_t; geom_type          %s; "
      "BEGIN table_name         := :table_name; owner              := :owner; spatial_column   "
      "  := :spatial_column; srid               := :srid; geom_type          := :geom_type; "
      "QEL.st_geom_cols_util.insert_gcol (owner,table_name,spatial_column,geom_type,srid); "
      ":sql_code := QEL.qel_util.SE_SUCCESS; EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; "
      ":error_string := SQLERRM; END;",
      geom_type_decl);
  GeometryColumnNames names(layer->owner, layer->table_name, layer->spatial_column);
  return run_block(
      conn, sql, 5,
      [&](DB_SDA_DEF *sda) {
        int r = S_bind_geometry_column(sda, &names);
        if (r == 0) r = S_bind_int(sda, ":srid", &srid);
        return r > 0 ? S_bind_failed(sda, "db_stgeom_get_srid()") : r;
      },
      true, u"");
}

}  // namespace

// Makes sure the layer's column has a catalogue row, leaving an existing one alone. The srid for a
// new row is worked out from the layer's coordref, which must therefore be set, whereas
// db_stgeom_verify_st_srid takes it from the column's own values.
extern "C" int db_stgeom_add_metadata(DB_ConnectionRecord *conn, SE_LayerRecord *layer) try {
  if (!conn || !layer || !layer->coordref) return SE_INVALID_POINTER;
  bool registered = false;
  int rc = S_is_registered(conn, layer, &registered);
  if (rc != 0) return rc;
  if (registered) return 0;
  int32_t st_srid = 0;
  rc = S_linked_st_srid(conn, layer->coordref->srid, &st_srid);
  // Only a missing link leads to the lookup by the layer's authority; any other error ends the
  // call before something is inserted.
  if (rc == DB_ORA_NO_DATA) rc = db_stgeom_get_auth_srid(conn, layer, &st_srid);
  if (rc != 0) return rc;
  return S_insert_column_row(conn, layer, st_srid, "nvarchar2(32)");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// The one ST srid the layer's column values carry; -255 with the text of
// the error record when there is none.
int S_validated_srid(DB_ConnectionRecord *conn, SE_LayerRecord *layer, int32_t *srid) {
  const SE_WCHAR *o = db_st_type_owner(conn);
  std::u16string sql = db_wformat(
      "DECLARE owner              %U.st_geom_cols_util.gc_owner_t; table_name         "
      "%U.st_geom_cols_util.gc_table_t; spatial_column     %U.st_geom_cols_util.gc_column_t; "
      "BEGIN table_name         := :table_name; owner              := :owner; spatial_column     "
      ":= :spatial_column; %U.st_geom_util.validate_geom_srid "
      "(owner,table_name,spatial_column,:srid_out); :sql_code := QEL.qel_util.SE_SUCCESS; "
      "EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; :error_string := SQLERRM; END;",
      o, o, o, o);
  ColumnNames names(layer->owner, layer->table_name, layer->spatial_column);
  *srid = -1;
  // The block writes straight into *srid, which was set to -1 beforehand. A value that is still -1
  // after a successful block therefore means that no usable srid was found.
  int rc = run_block(
      conn, sql, 4,
      [&](DB_SDA_DEF *sda) {
        int r = S_bind_column(sda, &names);
        if (r == 0) r = S_bind_int(sda, ":srid_out", srid);
        return r > 0 ? S_bind_failed(sda, "db_stgeom_get_srid()") : r;
      },
      true, u"");
  if (rc == 0 && *srid == -1) {
    // The block succeeded in this case, so there is no database error to report; the status and
    // text are filled in by hand to give the caller a reason.
    conn->xerr.status = SE_SPATIALREF_NOEXIST;
    db_wcopy(conn->xerr.detail, DB_ERROR_DETAIL_UNITS, u"The ST_GEOMETRY.srid is invalid.");
    return SE_SPATIALREF_NOEXIST;
  }
  return rc;
}

// Catalogues the column with the five-argument insert; registered already
// (-20001) is no failure.
int S_register_validated(DB_ConnectionRecord *conn, SE_LayerRecord *layer, int32_t srid) {
  int rc = S_insert_column_row(conn, layer, srid, "varchar2(32)");
  // Both tests are needed: the status says the block failed in the database, and the Oracle code
  // separates an existing row from other failures, which are still returned.
  if (rc == SE_DB_IO_ERROR && conn->xerr.dbms_error == -20001) {
    DB_instance_clear_xerr(conn);
    return 0;
  }
  return rc;
}

// The layer's repository srid into LAYERS.
int S_update_layer_srid(DB_ConnectionRecord *conn, SE_LayerRecord *layer) {
  // Writes the srid found in layer->coordref, so the caller must store the new value there first.
  // The package is taken from the repository schema, not from the owner of the ST types.
  std::u16string sql = db_wformat(
      "BEGIN /* Korvex plsql */ %U.layers_util.update_layer_srid (:layer_id,:srid); :sql_code := "
      "%U.qel_util.SE_SUCCESS; EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; :error_string := "
      "SQLERRM; END;",
      conn->schema_owner, conn->schema_owner);
  // Copies serve as bind targets, so a write-back after the execute cannot change the layer
  // record.
  int32_t id = layer->layer_id, srid = layer->coordref->srid;
  return run_block(
      conn, sql, 2,
      [&](DB_SDA_DEF *sda) {
        int r = S_bind_int(sda, ":layer_id", &id);
        if (r == 0) r = S_bind_int(sda, ":srid", &srid);
        return r > 0 ? record_failure(sda) : r;
      },
      false,
      db_wformat("Error executing stored procedure %U.layers_util.update_layers_srid",
                 conn->schema_owner));
}

// A repository srid already tied to the ST srid.
int S_linked_repository_srid(DB_ConnectionRecord *conn, int32_t st_srid, int32_t *repo) {
  // With the link 5 to 4326 from the forward query, asking for ST srid 4326 gives repository srid
  // 5.
  return S_srid_of(conn,
                   "select a.srid from %U.spatial_references a, qel.st_spatial_references b "
                   "where a.auth_srid = b.srid and b.srid = :srid_in",
                   st_srid, repo);
}

// The repository srid of the ST reference, tied to it: the equal row of
// SPATIAL_REFERENCES, made in the caller's transaction when there is none.
int S_found_or_made_repository_srid(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                                    int32_t st_srid, int32_t *repo) {
  int32_t cs_id = 0;
  // Filled by the lookup in a fixed order: v[0] to v[2] go to the XY setter, v[3] and v[4] to Z,
  // v[5] and v[6] to M.
  double v[7] = {};
  char definition[2048] = {};
  int rc = db_stgeom_get_cref_properties_by_srid(conn, st_srid, &cs_id, v, definition);
  // The srid comes from the column's validated values, so a reference missing at this point is
  // reported as a database error and not as SE_SPATIALREF_NOEXIST.
  if (rc != 0) return rc == SE_SPATIALREF_NOEXIST ? SE_DB_IO_ERROR : rc;
  KvrCoordRefRecord *c = nullptr;
  if ((rc = KvrCoordRefCreate(&c)) != 0) return SES_map_shape_error_to_qel(rc);
  KvrCoordRefSetXY(c, v[0], v[1], v[2]);
  KvrCoordRefSetZ(c, v[3], v[4]);
  KvrCoordRefSetM(c, v[5], v[6]);
  c->object_flags = 1;
  // At least 1024 bytes are allocated, more if the text needs it: 100 characters get 1024 bytes,
  // 2000 characters get 2001. The strcpy below relies on this size including the terminator.
  c->description = static_cast<char *>(calloc(1, std::max<size_t>(1024, strlen(definition) + 1)));
  if (!c->description) {
    KvrCoordRefFree(c);
    return SE_OUT_OF_MEMORY;
  }
  strcpy(c->description, definition);
  // The column is an ST_GEOMETRY one whatever the record's flags say: the
  // row is tied to the column's ST srid under the ST_GEOMETRY authority.
  SE_LayerRecord st = *layer;
  // The flag is set on a shallow copy, so the caller's layer keeps its own eflags. Pointer members
  // are still shared with the original, which must outlive the call.
  st.eflags |= DB_STORAGE_ST_GEOMETRY;
  rc = db_sp_get_srid(conn, c, repo, st_srid, &st);
  // The coordref was only needed for the lookup and is released whether or not db_sp_get_srid
  // succeeded.
  KvrCoordRefFree(c);
  return rc;
}

}  // namespace

// Works from the data to the repository: the srid carried by the column's values is validated, the
// column is catalogued with it, and then the matching repository srid is found or made and stored
// in both the layer record and LAYERS. Each step needs the result of the one before, and the first
// failure ends the call.
extern "C" int db_stgeom_verify_st_srid(DB_ConnectionRecord *conn, SE_LayerRecord *layer) try {
  if (!conn || !layer || !layer->coordref) return SE_INVALID_POINTER;
  int32_t st_srid = -1, repo = 0;
  int rc = S_validated_srid(conn, layer, &st_srid);
  if (rc == 0) rc = S_register_validated(conn, layer, st_srid);
  if (rc != 0) return rc;
  rc = S_linked_repository_srid(conn, st_srid, &repo);
  if (rc == 0) {
    // Must come before S_update_layer_srid, which reads the srid from the record. If that update
    // fails, the record in memory already holds the new value.
    layer->coordref->srid = repo;
    if ((rc = S_update_layer_srid(conn, layer)) != 0) return rc;
    // The modification time of LAYERS is stamped with the database's clock, not the local one, and
    // only after the update has succeeded.
    time_t now = 0;
    DB_dbms_current_time(conn, &now);
    std::u16string layers = db_wformat("%U.%s", conn->schema_owner, "LAYERS");
    DBS_table_time_last_modified_set(conn, layers.c_str(), now);
    return 0;
  }
  // Only a missing link leads to finding or making a repository reference. On any other error the
  // lookup itself failed, and going on could make a row although a linked one exists.
  if (rc != DB_ORA_NO_DATA) return rc;
  if ((rc = S_found_or_made_repository_srid(conn, layer, st_srid, &repo)) != 0) return rc;
  layer->coordref->srid = repo;
  return S_update_layer_srid(conn, layer);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// The connection open reads the ST_Geometry owner and release through its slot.
int S_read_release(DB_ConnectionRecord *conn, int32_t) { return db_stgeom_get_release(conn); }
// The initialiser is what matters: it puts S_read_release into the connection-open slot during
// static initialisation. The constant is never read, hence maybe_unused, but removing it would
// leave the slot without this function. S_read_release ignores its second parameter, which is
// there to match the slot's signature.
[[maybe_unused]] const int kServiceFilled =
    db_connection_set_service(DB_CONNECTION_OPEN_ST_GEOMETRY, S_read_release);

}  // namespace
