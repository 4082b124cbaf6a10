// Oracle's geometry metadata of SDO_GEOMETRY columns: one row per table
// and column in USER_SDO_GEOM_METADATA (ALL_SDO_GEOM_METADATA for another
// owner's table; the repository's own SDO_GEOM_METADATA before release
// index 7), read, built from a layer and its DBTUNE keyword, written and
// deleted; whether a column's metadata says it carries measures; the view
// test of a table. Every name and value reaches the SQL as a bind or as
// db_quote_identifier gives it.
// Not here: the copies to the adds and history tables that shadow a
// layer's table, which read the layer (the layers subsystem).
//
// Invariants:
//   1. A record handed to the insert has two to four dimensions; its srid
//      is written NULL when 0 or less.
//   2. A missing row is -300, never an error in the extended error.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "kvr_coordref.h"
#include "qel_log.h"
#include "qel_printf.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"

namespace {
constexpr int32_t kReleaseOwnTable = 7; /* below: SDO_GEOM_METADATA */
constexpr int32_t kReleaseSrid = 8;     /* from here on: the srid column */
// From this index on, db_sqltype_get_sdo_metadata gives a geodetic layer the coarser default
// tolerance; below it such a layer keeps the fine one.
constexpr int32_t kReleaseTolerance = 10;
constexpr int32_t kGeodeticMask = 0x2;
// Marks a keyword bound or tolerance as not given. Zero cannot do that, since 0 is a valid bound.
constexpr double kUnset = -1.0;
// The largest 32-bit signed integer, taken as the highest stored coordinate. Divided by a
// reference's units it gives the width of the range: 1000 units give 2147483.647.
constexpr double kFullRange = 2147483647.0;

// A positive release is taken as it is, and 0 or less means "ask the connection". When asking
// fails, the value kept in the connection record is used, so callers get no error to handle.
int32_t S_release(DB_ConnectionRecord *conn, int32_t release) {
  if (release > 0) return release;
  int32_t asked = 0;
  return db_get_dbms_release(conn, &asked) == SE_SUCCESS ? asked : conn->dbms_release;
}

// Below index 7 the answer is the same whatever own says. The insert and the delete pass true, so
// from index 7 on they write through the USER_ view.
const char16_t *S_source(int32_t release, bool own) {
  if (release < kReleaseOwnTable) return u"SDO_GEOM_METADATA";
  return own ? u"USER_SDO_GEOM_METADATA" : u"ALL_SDO_GEOM_METADATA";
}

// A length in bytes without the terminator, as the SQLT_CHR binds here need it: a four-letter name
// gives 8.
sb4 S_bytes(const SE_WCHAR *text) { return static_cast<sb4>(SES_wstrlen(text) * sizeof(SE_WCHAR)); }

// A name as stored: without the double quotes a caller may have put around
// it, its case kept.
std::u16string S_stored(const SE_WCHAR *name) {
  std::u16string stored(name);
  db_strip_delimiters(stored.data());
  // Stripping works inside the buffer and leaves the string's size as it was. Cutting back to the
  // terminator makes "Gsq" with its quotes, 5 units, a string of 3; otherwise the comparison with
  // the session user and the bind length would count the leftover units.
  stored.resize(SES_wstrlen(stored.c_str()));
  return stored;
}

// Takes the length from the string's size, so the text must already be trimmed, as S_stored does.
// The string's own buffer is handed over, and the caller keeps it in place until the statement has
// run.
int S_bind_text(DB_SDA_DEF *sda, const char *name, std::u16string *text) {
  return db_sda_bind_by_name(sda, name, text->data(),
                             static_cast<sb4>(text->size() * sizeof(SE_WCHAR)), SQLT_CHR, nullptr,
                             nullptr);
}

// The rows of one read: a row per dimension, at most four.
struct DimRows {
  // One array per selected column: index i in each array belongs to the fetched row i, and so to
  // one dimension.
  SE_WCHAR table[DB_SDO_METADATA_DIMS][DB_TABLE_NAME_UNITS];
  SE_WCHAR column[DB_SDO_METADATA_DIMS][DB_COLUMN_NAME_UNITS];
  int32_t srid[DB_SDO_METADATA_DIMS];
  // Indicators as Oracle sets them: -1 means the value was NULL and the buffer beside it must not
  // be read.
  sb2 srid_null[DB_SDO_METADATA_DIMS];
  SE_WCHAR name[DB_SDO_METADATA_DIMS][64];
  sb2 name_null[DB_SDO_METADATA_DIMS];
  // The first index is the kind of value (0 lower bound, 1 upper bound, 2 tolerance), the second
  // the row. This keeps the values of one column next to each other, as an array define with a
  // step of 8 bytes needs.
  double bound[3][DB_SDO_METADATA_DIMS];
  sb2 bound_null[3][DB_SDO_METADATA_DIMS];
};

// The positions must follow the select list of db_sqltype_select_sdo_geom_metadata: table, column,
// srid, dimension name, then the three numbers. The first failing define stops the rest and its
// code is returned.
int S_define_rows(DB_SDA_DEF *sda, DimRows *r) {
  int rc = db_sda_define_array_by_pos(sda, 1, r->table, sizeof r->table[0], SQLT_STR, nullptr,
                                      nullptr, sizeof r->table[0], nullptr);
  if (rc == 0)
    rc = db_sda_define_array_by_pos(sda, 2, r->column, sizeof r->column[0], SQLT_STR, nullptr,
                                    nullptr, sizeof r->column[0], nullptr);
  if (rc == 0)
    rc =
        db_sda_define_array_by_pos(sda, 3, r->srid, 4, SQLT_INT, r->srid_null, nullptr, 4, nullptr);
  if (rc == 0)
    rc = db_sda_define_array_by_pos(sda, 4, r->name, sizeof r->name[0], SQLT_STR, r->name_null,
                                    nullptr, sizeof r->name[0], nullptr);
  // k of 0, 1 and 2 gives positions 5, 6 and 7: lower bound, upper bound and tolerance.
  for (int k = 0; k < 3 && rc == 0; k++)
    rc = db_sda_define_array_by_pos(sda, static_cast<ub4>(5 + k), r->bound[k], 8, SQLT_FLT,
                                    r->bound_null[k], nullptr, 8, nullptr);
  return rc;
}

// Expects a zeroed record and at least one row. The owner is copied as the caller wrote it, quotes
// included, while the table and column names come from the database.
void S_fill_record(const DimRows &r, int rows, const SE_WCHAR *owner,
                   DB_SdoGeomMetadataRecord *out) {
  db_wcopy(out->owner, DB_OWNER_NAME_UNITS, owner);
  // The join repeats the table, the column and the srid in each dimension's row, so row 0 is
  // enough for them.
  db_wcopy(out->table_name, DB_TABLE_NAME_UNITS, r.table[0]);
  db_wcopy(out->column_name, DB_COLUMN_NAME_UNITS, r.column[0]);
  out->srid = r.srid_null[0] == -1 ? 0 : r.srid[0];
  out->dim_count = rows;
  for (int i = 0; i < rows; i++) {
    DB_SdoDimension &d = out->dims[i];
    // A NULL name leaves the zeroed field, which reads as an empty name.
    if (r.name_null[i] != -1) db_wcopy(d.name, 64, r.name[i]);
    double *values[3] = {&d.lower_bound, &d.upper_bound, &d.tolerance};
    for (int k = 0; k < 3; k++) *values[k] = r.bound_null[k][i] == -1 ? 0.0 : r.bound[k][i];
  }
}

}  // namespace

// Creates the repository's own table, used below release index 7. It has no srid column, which
// fits S_insert_text leaving the srid out below index 8.
extern "C" int db_sqltype_create_sdo_geom_metadata(DB_ConnectionRecord *conn) try {
  std::u16string sql =
      db_wformat("%s%s%s%s", "CREATE TABLE sdo_geom_metadata ", "(table_name NVARCHAR2(32), ",
                 "column_name NVARCHAR2(32), ", "diminfo MDSYS.SDO_DIM_ARRAY)");
  int rc = db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_RESET);
  // A table that is already there counts as success, so the call can be repeated.
  if (rc == SE_SUCCESS || rc == DB_ORA_NAME_IN_USE) return SE_SUCCESS;
  SES_print_qelerr(db_conn_log(conn), 0, "Error creating SDO_GEOM_METATADATA table\n");
  return rc;
} catch (...) {
  // Building the SQL text can throw, and an exception must not reach a C caller. Each extern "C"
  // function here therefore ends in such a handler, with the result to fall back on.
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_sqltype_select_sdo_geom_metadata(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                                   const SE_WCHAR *table, const SE_WCHAR *column,
                                                   int32_t release,
                                                   DB_SdoGeomMetadataRecord *out) try {
  if (!conn || !owner || !table || !column || !out) return SE_INVALID_POINTER;
  db_clear_qel_error(conn);
  // Cleared before any work, so that a failed read leaves an empty record and S_fill_record can
  // skip NULL names.
  memset(out, 0, sizeof *out);
  SE_WCHAR user[DB_OWNER_NAME_UNITS * 2] = {};
  DB_instance_get_current_user(conn, user);
  // The rows hold the names as the catalogue stores them (the library
  // writes a layer's stored names), so each is compared as stored: "Gsq"
  // finds the row of the table "Gsq", never that of "GSQ". A name given
  // in double quotes (as the session user is kept when it needs them)
  // counts without them: no stored name holds a quote.
  std::u16string stripped = S_stored(owner), stored_table = S_stored(table),
                 stored_column = S_stored(column);
  release = S_release(conn, release);
  // Decides three things that must agree: the source, the owner condition in the text and the
  // owner bind. Below index 7 the table has no owner column, so any owner counts as the session's
  // own.
  bool own = stripped == S_stored(user) || release < kReleaseOwnTable;
  // TABLE(m.diminfo) unfolds the dimension array into one row per dimension. Where there is no
  // srid column, a literal NULL holds the third position, so the defines stay the same for every
  // release.
  std::u16string sql = db_wformat(
      "SELECT m.table_name, m.column_name, %s, d.sdo_dimname, d.sdo_lb, d.sdo_ub, "
      "d.sdo_tolerance FROM %U m, TABLE(m.diminfo) d WHERE %sm.table_name = :table_name "
      "AND m.column_name = :column_name",
      release >= kReleaseSrid ? "m.srid" : "NULL", S_source(release, own),
      own ? "" : "m.owner = :owner_name AND ");
  auto rows = std::make_unique<DimRows>();
  memset(rows.get(), 0, sizeof(DimRows));
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 3;
  sda.ndfn_cols = 7;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  rc = S_define_rows(&sda, rows.get());
  // Bound only when the text has the placeholder; Oracle refuses a bind to a name the statement
  // lacks.
  if (rc == 0 && !own) rc = S_bind_text(&sda, ":owner_name", &stripped);
  if (rc == 0) rc = S_bind_text(&sda, ":table_name", &stored_table);
  if (rc == 0) rc = S_bind_text(&sda, ":column_name", &stored_column);
  if (rc != 0) {
    SES_print_qelerr(db_conn_log(conn), 0, "db_sqltype_select_sdo_geom_metadata Bind Error (%d)\n",
                     rc);
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  // Asks for four rows at once. A table with two dimensions delivers two rows together with the
  // no-data status, which is the normal end of the fetch and not a failure.
  rc = db_sda_execute_and_fetch(&sda, DB_SDO_METADATA_DIMS);
  // Read before the free, which ends the use of the descriptor.
  int fetched = sda.rows_processed;
  db_sda_free(&sda);
  // The row count decides when the status is no-data: two rows are a result, none is a missing
  // row. Any other failure of the fetch also returns SE_NO_SDO_METADATA, but is logged first.
  if ((rc != SE_SUCCESS && rc != DB_ORA_NO_DATA) || fetched == 0) {
    if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA)
      SES_print_qelerr(db_conn_log(conn), 0,
                       "Table %U column %U does not exist in the local SDO_GEOM_METADATA table\n",
                       table, column);
    out->srid = 0;
    return SE_NO_SDO_METADATA;
  }
  S_fill_record(*rows, fetched, owner, out);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// "INSERT INTO <source> (<columns>) VALUES (...)" for the record's
// dimensions; positions are bound in order, the numbers only name them.
std::u16string S_insert_text(int32_t release, int32_t dims) {
  // For release index 8 and two dimensions the values are :1,:2,:3 for table, column and srid,
  // then :4 to :7 and :8 to :11 for the two elements, 11 in all. Without the srid the elements
  // start at :3 and the last is :10.
  bool srid = release >= kReleaseSrid;
  std::u16string values = srid ? u":1,:2,:3,MDSYS.SDO_DIM_ARRAY(" : u":1,:2,MDSYS.SDO_DIM_ARRAY(";
  int next = srid ? 4 : 3;
  for (int32_t i = 0; i < dims; i++, next += 4)
    values += db_wformat("%sMDSYS.SDO_DIM_ELEMENT(:%d,:%d,:%d,:%d)", i ? "," : "", next, next + 1,
                         next + 2, next + 3);
  values += u")";
  return db_wformat("INSERT INTO %U (%s) VALUES (%U)", S_source(release, true),
                    srid ? "table_name,column_name,srid,diminfo" : "table_name,column_name,diminfo",
                    values.c_str());
}

}  // namespace

extern "C" int db_sqltype_insert_sdo_geom_metadata(DB_ConnectionRecord *conn,
                                                   const DB_SdoGeomMetadataRecord *rec,
                                                   int32_t release) try {
  if (!conn || !rec) return SE_INVALID_POINTER;
  // The lower limit is x and y; the upper one is the size of dims, which the bind loop indexes.
  if (rec->dim_count < 2 || rec->dim_count > DB_SDO_METADATA_DIMS) return SE_INVALID_PARAM_VALUE;
  release = S_release(conn, release);
  // The binds take writable pointers and the caller's record is const, so they point into this
  // copy, which lives until the statement has run.
  DB_SdoGeomMetadataRecord copy = *rec;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  // Four values per dimension plus table, column and srid: 11 for two dimensions, 19 for four.
  sda.nbind_cols = 4 * copy.dim_count + 3;
  int rc = db_sda_prepare_stmt(&sda, S_insert_text(release, copy.dim_count).c_str());
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  // An indicator of -1 makes Oracle store NULL, whatever number the srid field holds.
  sb2 srid_null = copy.srid > 0 ? 0 : -1;
  ub4 pos = 1;
  // From here on pos has to advance in the order in which S_insert_text writes its placeholders.
  rc = db_sda_bind_by_pos(&sda, pos++, copy.table_name, S_bytes(copy.table_name), SQLT_CHR, nullptr,
                          nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_pos(&sda, pos++, copy.column_name, S_bytes(copy.column_name), SQLT_CHR,
                            nullptr, nullptr);
  // The same release test as in S_insert_text. If the two differed, every later bind would land
  // one position off.
  if (rc == 0 && release >= kReleaseSrid)
    rc = db_sda_bind_by_pos(&sda, pos++, &copy.srid, 4, SQLT_INT, &srid_null, nullptr);
  for (int32_t i = 0; i < copy.dim_count && rc == 0; i++) {
    DB_SdoDimension &d = copy.dims[i];
    rc = db_sda_bind_by_pos(&sda, pos++, d.name, S_bytes(d.name), SQLT_CHR, nullptr, nullptr);
    double *values[3] = {&d.lower_bound, &d.upper_bound, &d.tolerance};
    for (int k = 0; k < 3 && rc == 0; k++)
      rc = db_sda_bind_by_pos(&sda, pos++, values[k], 8, SQLT_FLT, nullptr, nullptr);
  }
  if (rc != 0) {
    SES_print_qelerr(db_conn_log(conn), 0, "db_sqltype_insert_sdo_geom_metadata Bind Error (%d)\n",
                     rc);
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
  db_sda_free(&sda);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The owner is not used: the delete goes to the session user's own metadata. The names are
// compared as given, so they must come in their stored form, without quotes.
extern "C" int db_sqltype_delete_sdo_geom_metadata(DB_ConnectionRecord *conn, const SE_WCHAR *,
                                                   const SE_WCHAR *table, const SE_WCHAR *column,
                                                   int32_t release) try {
  if (!conn || !table || !column) return SE_INVALID_POINTER;
  release = S_release(conn, release);
  std::u16string sql =
      db_wformat("DELETE FROM %U WHERE table_name = :table_name AND column_name = :column_name",
                 S_source(release, true));
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  // Binds only after a good prepare. A failed prepare keeps its own code and falls through to the
  // single free at the end.
  if (rc == SE_SUCCESS && (db_sda_bind_by_name(&sda, ":table_name", const_cast<SE_WCHAR *>(table),
                                               S_bytes(table), SQLT_CHR, nullptr, nullptr) != 0 ||
                           db_sda_bind_by_name(&sda, ":column_name", const_cast<SE_WCHAR *>(column),
                                               S_bytes(column), SQLT_CHR, nullptr, nullptr) != 0)) {
    dberr(conn, db_sda_oci_error(&sda));
    rc = SE_DB_IO_ERROR;
  }
  if (rc == SE_SUCCESS) {
    rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
    // Nothing to delete is success, and so is a missing metadata table. The update relies on this
    // when it writes a row for the first time.
    if (rc == DB_ORA_NO_DATA || (rc != SE_SUCCESS && sda.ora_status == DB_ORA_NO_TABLE))
      rc = SE_SUCCESS;
    // Prefers Oracle's own error number to the general status, so the caller can tell the causes
    // apart.
    if (rc != SE_SUCCESS && sda.ora_status > 0) rc = sda.ora_status;
  }
  db_sda_free(&sda);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Replaces the row by deleting and inserting it, which works whether or not one existed. The
// insert checks the dimension count only after the delete has run, so pass a record that already
// has two to four dimensions.
extern "C" int db_sqltype_update_sdo_geom_metadata(DB_ConnectionRecord *conn,
                                                   const DB_SdoGeomMetadataRecord *rec,
                                                   int32_t release) try {
  if (!conn || !rec) return SE_INVALID_POINTER;
  int rc = db_sqltype_delete_sdo_geom_metadata(conn, rec->owner, rec->table_name, rec->column_name,
                                               release);
  if (rc != SE_SUCCESS) return rc;
  return db_sqltype_insert_sdo_geom_metadata(conn, rec, release);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- Building a layer's row ---------------------------------------------------

namespace {

// S_default_xy fills this by position, so the order minx, maxx, miny, maxy must stay.
struct XYRange {
  double minx, maxx, miny, maxy;
};

// The xy range from the layer's extent (source 0) or its reference's full
// range; a geodetic layer's extent is the whole globe.
XYRange S_default_xy(const SE_LayerRecord *layer, int32_t extent_source, bool geodetic) {
  XYRange r{layer->minx, layer->maxx, layer->miny, layer->maxy};
  const KvrCoordRefRecord *c = layer->coordref;
  // Without a reference, or with units of 0 that could not be divided by, the layer's extent stays
  // even when the full range was asked for.
  if (extent_source != 0 && c && c->xyunits > 0) {
    r.minx = c->falsex;
    r.miny = c->falsey;
    bool wide = c->xyunits > 1.0;
    // With falsex -400 and 1000 units the upper end is -400 + 2147483.647 = 2147083.647. With
    // units of 1 or less and an origin above 1 the end is held at 2147483647: falsex 500 and 1
    // unit would otherwise give 2147484147. The y axis works the same way with its own origin.
    r.maxx = wide || c->falsex <= 1.0 ? c->falsex + kFullRange / c->xyunits : kFullRange;
    r.maxy = wide || c->falsey <= 1.0 ? c->falsey + kFullRange / c->xyunits : kFullRange;
  }
  // Comes last so that it overrides both sources of the range.
  if (geodetic) r = XYRange{-180.0, 180.0, -90.0, 90.0};
  return r;
}

// One dimension from the keyword's settings over the defaults; a geodetic
// layer keeps the globe's bounds whatever the keyword says.
void S_dimension(const DB_SDO_DIMENSION &kw, const char16_t *default_name, double low, double high,
                 double tolerance, bool globe, DB_SdoDimension *out) {
  db_wcopy(out->name, 64, kw.name[0] ? kw.name : default_name);
  out->lower_bound = globe ? low : (kw.lower != kUnset ? kw.lower : low);
  out->upper_bound = globe ? high : (kw.upper != kUnset ? kw.upper : high);
  // Unlike the bounds, the tolerance of the keyword also counts for a geodetic layer.
  out->tolerance = kw.tolerance != kUnset ? kw.tolerance : tolerance;
}

// The srid of the row: the keyword's (validated) or the connection's for
// the reference. 0 with none.
int S_metadata_srid(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                    const DB_SDO_LAYER_CONFIG &sdo, int32_t *srid) {
  *srid = -1;
  // A srid in the keyword wins over the layer's reference, and if it fails validation that error
  // is returned without trying the reference.
  if (sdo.srid > 0) return db_sqltype_validate_spatial_ref_text(conn, layer, sdo.srid, srid);
  int32_t valid = 0;
  // A failed lookup is not an error: the srid stays -1, which the tests for "above 0" here and in
  // the insert treat as none.
  if (layer->coordref && DB_connection_get_valid_srid(conn, 4, layer->coordref, &valid) == 0 &&
      valid > 0)
    *srid = valid;
  return SE_SUCCESS;
}

}  // namespace

// Builds the record in memory and writes no metadata row. The order matters: the srid decides
// whether the layer is geodetic, and that decides the bounds and the default tolerance.
extern "C" int db_sqltype_get_sdo_metadata(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                                           const DBTUNE_KEYWORD_INFO *keyword,
                                           int32_t extent_source,
                                           DB_SdoGeomMetadataRecord *out) try {
  if (!conn || !layer || !out) return SE_INVALID_POINTER;
  memset(out, 0, sizeof *out);
  db_wcopy(out->owner, DB_OWNER_NAME_UNITS, layer->owner);
  db_wcopy(out->table_name, DB_TABLE_NAME_UNITS, layer->table_name);
  db_wcopy(out->column_name, DB_COLUMN_NAME_UNITS, layer->spatial_column);
  DB_SDO_LAYER_CONFIG sdo;
  memset(&sdo, 0, sizeof sdo);
  // The memset left zeros, which would pass for real settings. They become "not given" before the
  // keyword is read, and stay so without a keyword.
  for (DB_SDO_DIMENSION &d : sdo.dims) d.lower = d.upper = d.tolerance = kUnset;
  if (keyword && keyword->params) {
    int rc = db_get_sdo_layer_config(keyword, &sdo);
    if (rc != SE_SUCCESS) return rc;
  }
  int rc = S_metadata_srid(conn, layer, sdo, &out->srid);
  if (rc != SE_SUCCESS) return rc;
  bool geodetic = false;
  // Only an answer of exactly 1 counts, so an error code from the test leaves the layer
  // non-geodetic.
  if (out->srid > 0 && db_is_srid_geodetic(conn, out->srid) == 1) {
    geodetic = true;
    // Changes the caller's layer record too. The bit is only set here, never cleared.
    layer->layer_mask |= kGeodeticMask;
  }
  XYRange xy = S_default_xy(layer, extent_source, geodetic);
  // Tells the caller that the keyword gave all four x and y bounds; three of them are not enough,
  // and z and m do not count.
  out->keyword_bounds = sdo.dims[0].lower != kUnset && sdo.dims[0].upper != kUnset &&
                        sdo.dims[1].lower != kUnset && sdo.dims[1].upper != kUnset;
  int32_t release = S_release(conn, 0);
  // No srid gives 5e-07 at any release. A geodetic srid gives 5e-07 at index 9 and 0.001 at index
  // 10, and any other srid gives 0.001.
  bool fine = out->srid <= 0 || (release < kReleaseTolerance && geodetic);
  double tolerance = fine ? 5e-07 : 0.001;
  S_dimension(sdo.dims[0], u"X", xy.minx, xy.maxx, tolerance, geodetic, &out->dims[0]);
  S_dimension(sdo.dims[1], u"Y", xy.miny, xy.maxy, tolerance, geodetic, &out->dims[1]);
  out->dim_count = 2;
  const KvrCoordRefRecord *c = layer->coordref;
  if (layer->eflags & DB_LAYER_HAS_Z) {
    // With falsez -100 and 1000 units the range is -100 to 2147383.647. Without a reference both
    // ends are 0 unless the keyword sets them.
    double low = c ? c->falsez : 0.0, high = c && c->zunits > 0 ? low + kFullRange / c->zunits : 0;
    // The globe's bounds hold for x and y only, so z and m follow the keyword even on a geodetic
    // layer.
    S_dimension(sdo.dims[2], u"DEFAULT_3D", low, high, tolerance, false, &out->dims[2]);
    out->dim_count = 3;
  }
  if (layer->eflags & DB_LAYER_HAS_M) {
    // The measure takes the next free place: index 2 without z, 3 with it. The keyword's settings
    // are read at the same index, so its third dimension describes m when the layer has no z.
    int32_t k = out->dim_count;
    double low = c ? c->falsem : 0.0, high = c && c->munits > 0 ? low + kFullRange / c->munits : 0;
    S_dimension(sdo.dims[k], u"M", low, high, tolerance, false, &out->dims[k]);
    out->dim_count = k + 1;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Answers 1 when both x and y have no name and no value above 0, as in a zeroed record. Further
// dimensions are not looked at, and a null record answers 0.
extern "C" int db_layer_is_sdo_diminfo_null(const DB_SdoGeomMetadataRecord *rec) try {
  if (!rec) return 0;
  for (int i = 0; i < 2; i++) {
    const DB_SdoDimension &d = rec->dims[i];
    // A NaN is "above 0": the comparisons below fail for it.
    if (d.name[0] || !(d.lower_bound <= 0) || !(d.upper_bound <= 0) || !(d.tolerance <= 0))
      return 0;
  }
  return 1;
} catch (...) {
  return db_entry_failed(__func__, 0);
}

extern "C" int db_is_sdo_measured_layer(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                        const SE_WCHAR *table, const SE_WCHAR *column,
                                        int32_t gtype) try {
  // These geometry types answer the question without a database read; for any other the metadata
  // decides.
  static const int32_t kMeasured[] = {3301, 3302, 3303, 3305, 3306, 3307};
  for (int32_t g : kMeasured)
    if (gtype == g) return 1;
  DB_SdoGeomMetadataRecord md;
  int rc = db_sqltype_select_sdo_geom_metadata(conn, owner, table, column, 0, &md);
  // A missing row means "not measured". Other failures return their error code, so a caller must
  // compare with 1 and not just test for nonzero.
  if (rc == SE_NO_SDO_METADATA) return 0;
  if (rc != SE_SUCCESS) return rc;
  // Looks for a third dimension named "M", the default name db_sqltype_get_sdo_metadata gives a
  // measure. The count is checked first, since a missing dimension has only zeroed fields.
  return md.dim_count >= 3 && SES_wa_strcmp(md.dims[2].name, "M") == 0 ? 1 : 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- Views and coordinate systems ---------------------------------------------

extern "C" int db_is_object_view(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                 const SE_WCHAR *name) try {
  if (!conn || !owner || !name) return 0;
  // Two units more than an owner name, for the quotes that are still there when it is copied.
  SE_WCHAR stripped[DB_OWNER_NAME_UNITS + 2];
  db_wcopy(stripped, DB_OWNER_NAME_UNITS + 2, owner);
  // Only the owner loses its quotes. The view name is bound as given and must be in its stored
  // form.
  db_strip_delimiters(stripped);
  SE_WCHAR view[160] = {};
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  sda.ndfn_cols = 1;
  // This and every later failure answers 0, so a 0 can also mean that the question could not be
  // put.
  if (db_sda_prepare_stmt(&sda,
                          u"SELECT view_name FROM all_views WHERE owner = :owner AND view_name "
                          u"= :view_table") != SE_SUCCESS) {
    db_sda_free(&sda);
    return 0;
  }
  if (db_sda_bind_by_name(&sda, ":owner", stripped, S_bytes(stripped), SQLT_CHR, nullptr,
                          nullptr) != 0 ||
      db_sda_bind_by_name(&sda, ":view_table", const_cast<SE_WCHAR *>(name), S_bytes(name),
                          SQLT_CHR, nullptr, nullptr) != 0 ||
      db_sda_define_by_pos(&sda, 1, view, sizeof view, SQLT_STR, nullptr, nullptr, nullptr) != 0) {
    dberr(conn, db_sda_oci_error(&sda));
    db_sda_free(&sda);
    return 0;
  }
  int rc = db_sda_execute_and_fetch(&sda, 1);
  // No row is the plain answer "not a view" and is not logged; only real errors are.
  if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA)
    SES_print_qelerr(db_conn_log(conn), 0, "db_is_object_view::OCI Exec/Fetch error (%d).\n",
                     sda.ora_status);
  db_sda_free(&sda);
  return rc == SE_SUCCESS ? 1 : 0;
} catch (...) {
  return db_entry_failed(__func__, 0);
}
