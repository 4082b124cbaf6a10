// Native spatial columns: discovery of the SDO_GEOMETRY columns of Oracle's
// geometry metadata that are no layer of any instance yet, as layer records
// for the host; the service of the layer modules that looks at such columns
// (nulling shapes by SDO_GTYPE); the default coordinate reference of a new
// layer and the WGS 1984 reference it is given instead; and the
// spatial-index alteration the host may call, which has nothing to do.
// Names reach SQL as binds or quoted identifiers.
// Not here: the metadata rows and whether they carry measures (the
// registry's sdo_metadata), the LAYERS rows (dblayers_def).
#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_server_config.h"
#include "kvr_coordref.h"
#include "layers_internal.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

// Text that S_set_default_coord_ref_to_WGS84 copies into a description. It has to stay under
// kTextBytes characters, since the copy cuts it off there.
constexpr char kWGS84[] =
    "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,"
    "298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";
// Held as the bit pattern of the double and copied in with memcpy, so the stored tolerance is the
// same to the last bit and does not depend on how a decimal literal is rounded.
constexpr uint64_t kWGS84TolBits = 0x3e434a8a6406fcf3ULL; /* 8.983153e-09 */
// Size in bytes of one coordinate reference description. Discovery also uses it as the stride
// through the caller's text buffer, so changing it changes how large a buffer the host must pass.
constexpr int kTextBytes = 1024;
// Sum of the three type lists in S_sqltype_delete_feat_by_entity: 12 point, 11 line and 12 area
// types. A type added to a list needs this raised too, or gather stops early and drops the last
// ones.
constexpr int kGtypePlaces = 35;

}  // namespace

// Tells whether a reference still has the values of an untouched one. The doubles are compared
// exactly, so a false origin of 0.5 already makes it non-default. A null record is not a default
// one, and the answer is 1 or 0.
int S_is_default_coord_ref(const KvrCoordRefRecord *c, int check_text) {
  if (!c) return 0;
  bool values = c->srid == 0 && c->falsex == 0.0 && c->falsey == 0.0 && c->xyunits == 1.0 &&
                c->falsez == 0.0 && c->zunits == 1.0 && c->falsem == 0.0 && c->munits == 1.0 &&
                c->xycluster_tol == 2.0 && c->zcluster_tol == 0.0 && c->mcluster_tol == 0.0;
  if (!values) return 0;
  if (!check_text) return 1;
  // With check_text set, the description must also be the placeholder UNKNOWN in either case. A
  // record without a description then counts as non-default, though its numbers match.
  return c->description && strcasecmp(c->description, "UNKNOWN") == 0 ? 1 : 0;
}

// Overwrites the description, origins, scales and tolerances in place and leaves srid as it was. A
// null record is ignored.
void S_set_default_coord_ref_to_WGS84(KvrCoordRefRecord *c) {
  if (!c) return;
  // The description buffer must hold kTextBytes: strncpy fills it with zeros up to byte 1022 even
  // though the text is shorter, and the last byte is set to zero separately.
  if (c->description) {
    strncpy(c->description, kWGS84, kTextBytes - 1);
    c->description[kTextBytes - 1] = 0;
  }
  c->falsex = -400.0;
  c->falsey = -400.0;
  c->xyunits = 1000000000.0;
  c->falsez = -100000.0;
  c->zunits = 10000.0;
  c->falsem = -100000.0;
  c->munits = 10000.0;
  memcpy(&c->xycluster_tol, &kWGS84TolBits, sizeof(double));
  c->zcluster_tol = 0.001;
  c->mcluster_tol = 0.001;
  // Where bit 0x2 is set, it is exchanged for bit 0x1 and the other bits are kept: 0x6 becomes
  // 0x5. Flags without 0x2 are not touched.
  if (c->object_flags & 0x2) c->object_flags = (c->object_flags & ~0x3) | 0x1;
}

// Sets the spatial column to NULL in rows whose SDO_GTYPE belongs to the chosen shape classes; the
// rows themselves stay. The flag bits are those S_entity_flags returns: 0x1 nil, 0x2 points, 0x4
// and 0x8 lines, 0x10 areas.
int S_sqltype_delete_feat_by_entity(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                    int32_t flags) {
  static const int32_t kPointTypes[] = {2001, 3001, 4001, 3301, 4301, 4401,
                                        2005, 3005, 4005, 3305, 4305, 4405};
  static const int32_t kLineTypes[] = {2002, 3002, 4002, 3302, 4302, 4402,
                                       2006, 3006, 4006, 4306, 4406};
  static const int32_t kAreaTypes[] = {2003, 3003, 4003, 3303, 4303, 4403,
                                       2007, 3007, 4007, 3307, 4307, 4407};
  DB_instance_clear_xerr(conn);
  // Starts as zeros, and places that gather does not fill keep them. With flags 0x12, for example,
  // 12 point and 12 area types take 24 places and the other 11 bind 0, which is none of the listed
  // types.
  int32_t types[kGtypePlaces] = {};
  int n = 0;
  auto gather = [&](const int32_t *list, size_t count) {
    for (size_t i = 0; i < count && n < kGtypePlaces; i++) types[n++] = list[i];
  };
  if (flags & 0x2) gather(kPointTypes, sizeof kPointTypes / sizeof kPointTypes[0]);
  // Either line bit selects the whole list, because these SDO_GTYPE values do not separate the two
  // line classes that S_entity_flags tells apart.
  if (flags & 0xc) gather(kLineTypes, sizeof kLineTypes / sizeof kLineTypes[0]);
  if (flags & 0x10) gather(kAreaTypes, sizeof kAreaTypes / sizeof kAreaTypes[0]);
  std::u16string table, column;
  if (!db_layer_quoted_name(layer->owner, layer->table_name, &table) ||
      !db_layer_quoted_name(nullptr, layer->spatial_column, &column))
    return SE_INVALID_PARAM_VALUE;
  std::u16string places;
  // The list runs from :0 to :34 whatever the flags are, so the statement text for a table varies
  // just with bit 0x1 and the number of binds is constant.
  for (int i = 0; i < kGtypePlaces; i++) places += db_wformat(i ? ",:%d" : ":%d", i);
  std::u16string sql = db_wformat("UPDATE %U x SET x.%U = NULL  WHERE x.%U.SDO_GTYPE IN (%U)",
                                  table.c_str(), column.c_str(), column.c_str(), places.c_str());
  // A NULL SDO_GTYPE is never matched by IN, so nil shapes need a condition of their own.
  if (flags & 0x1) sql += db_wformat(" OR x.%U.SDO_GTYPE is NULL", column.c_str());
  DB_ScopedSda sda(conn, kGtypePlaces);
  int rc = db_sda_prepare_stmt(sda, sql.c_str());
  // Placeholder names count from 0 but positions count from 1. Each bind is given the address of
  // its array element, so types has to live until the statement has been executed.
  for (int i = 0; i < kGtypePlaces && rc == SE_SUCCESS; i++)
    rc = db_sda_bind_by_pos(sda, static_cast<ub4>(i + 1), &types[i], 4, SQLT_INT, nullptr, nullptr);
  if (rc == SE_SUCCESS) rc = db_sda_execute_stmt(sda, 1, DB_EXEC_COMMIT);
  // Finding no row to change is a success. Other statement errors are folded into one status, so a
  // caller wanting the Oracle code must look at the connection's error record.
  return rc == SE_SUCCESS || rc == DB_ORA_NO_DATA ? SE_SUCCESS : SE_DB_IO_ERROR;
}

extern "C" int DB_layer_alter_spix_table(void) try { return SE_SUCCESS; } catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- Checks of a native layer -------------------------------------------------------

extern "C" int db_check_for_ADT_columns(DB_ConnectionRecord *conn,
                                        const SE_LayerRecord *layer) try {
  // Looks for object-typed columns other than the layer's own spatial column and georaster
  // columns. It describes the select list of the table and fetches no row, so the size of the
  // table does not matter.
  if (!conn || !layer) return SE_INVALID_POINTER;
  std::u16string table;
  // The table is named without its owner and therefore resolves in the session's current schema,
  // not necessarily in layer->owner.
  if (!db_layer_quoted_name(nullptr, layer->table_name, &table)) return SE_INVALID_PARAM_VALUE;
  DB_ScopedSda sda(conn);
  int rc = db_sda_prepare_stmt(sda, db_wformat("SELECT * FROM %U", table.c_str()).c_str());
  DB_COLUMN_PARAMS col;
  // Column 1 is described before the column count in sda->ndfn_cols is consulted; later columns
  // are bounded by it. Any status other than success ends the loop.
  for (int k = 1; rc == SE_SUCCESS && (k == 1 || k <= sda->ndfn_cols); k++) {
    rc = db_sda_describe_params(sda, &col, k);
    // A column lacking a type name or a schema name is not taken for an object type and is passed
    // over. A failed describe also comes through here, and the loop condition then stops on rc.
    if (rc != SE_SUCCESS || !col.type_name[0] || !col.schema_name[0]) continue;
    bool raster = SES_wstrcasecmp(col.type_name, SDO_GEORASTER_W) == 0;
    bool spatial = SES_wstrcasecmp(col.name, layer->spatial_column) == 0 &&
                   SES_wstrlen(col.name) == SES_wstrlen(layer->spatial_column);
    // The first foreign object column decides the result, so the remaining columns are not
    // described.
    if (!raster && !spatial) rc = SE_OTHER_OBJECT_COLUMN;
  }
  // Positive codes are folded into SE_DB_IO_ERROR; zero and negative statuses go back to the
  // caller unchanged.
  return rc > 0 ? SE_DB_IO_ERROR : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The metadata row read is that of the layer's table and column as stored
// ("Gsq" is not GSQ, whose row upper-cased names would also count).
int S_compare_diminfo_etype(DB_ConnectionRecord *conn, const SE_LayerRecord *layer) try {
  // Checks the layer's Z and M flags against the number of dimensions in its metadata row. An
  // unknown number of dimensions is no conflict, so a column without metadata passes.
  if (!conn || !layer) return SE_INVALID_POINTER;
  int32_t dims = 0;
  DB_ScopedSda sda(conn, 2, 1);
  // An aggregate without GROUP BY returns one row even when nothing matches, so a missing metadata
  // row shows up as a count of 0 and not as an error.
  int rc = db_sda_prepare_stmt(
      sda, db_wformat("select count(d.sdo_lb) from table   (select diminfo from %s    where "
                      "table_name = :table_name   and column_name = :column_name) d",
                      "USER_SDO_GEOM_METADATA")
               .c_str());
  // The names are bound with lengths in bytes, two for each unit and no terminator: ROADS binds 10
  // bytes. The || chain stops at the first call that is refused.
  if (rc == SE_SUCCESS &&
      (db_sda_define_by_pos(sda, 1, &dims, 4, SQLT_INT, nullptr, nullptr, nullptr) != 0 ||
       db_sda_bind_by_name(sda, ":table_name", const_cast<SE_WCHAR *>(layer->table_name),
                           static_cast<sb4>(SES_wstrlen(layer->table_name) * 2), SQLT_CHR, nullptr,
                           nullptr) != 0 ||
       db_sda_bind_by_name(sda, ":column_name", const_cast<SE_WCHAR *>(layer->spatial_column),
                           static_cast<sb4>(SES_wstrlen(layer->spatial_column) * 2), SQLT_CHR,
                           nullptr, nullptr) != 0)) {
    // The statement layer records a failed execution itself, not a
    // refused define or bind.
    dberr(conn, db_sda_oci_error(sda));
    rc = SE_DB_IO_ERROR;
  }
  if (rc == SE_SUCCESS) rc = db_sda_execute_and_fetch(sda, 1);
  int ora = sda->ora_status;
  // An invalid identifier is let through like an empty result. Line by line below, it turns into 0
  // dimensions and so into agreement.
  if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA && ora != DB_ORA_INVALID_IDENTIFIER) {
    SES_print_qelerr(db_conn_log(conn), 1, "S_compare_diminfo_etype:exec/fetch error (%d)\n", ora);
    return SE_DB_IO_ERROR;
  }
  if (rc != SE_SUCCESS) dims = 0;
  const int32_t zm = layer->eflags & (DB_LAYER_HAS_Z | DB_LAYER_HAS_M);
  // Two dimensions allow neither Z nor M, three need at least one of them, four need both, and
  // other counts are accepted. A layer with M alone therefore agrees with 3 and conflicts with 2
  // and 4.
  bool agrees = dims == 2   ? zm == 0
                : dims == 3 ? zm != 0
                : dims == 4 ? zm == (DB_LAYER_HAS_Z | DB_LAYER_HAS_M)
                            : true;
  return agrees ? SE_SUCCESS : SE_SHAPE_FLAGS_CONFLICT;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// The shape flags of an entity code; 0 for a code outside the table.
int32_t S_entity_flags(int32_t entity) {
  // Codes above 256 are a base code plus 256, and their flags are the base flags plus 0x40000: 260
  // is 256 + 4, giving 0x8 | 0x40000. The nil code 0 has a flag of its own, so a result of 0 can
  // mean an unknown code and nothing else.
  switch (entity) {
    case 0:
      return 0x1;
    case 1:
      return 0x2;
    case 2:
      return 0x4;
    case 4:
      return 0x8;
    case 8:
      return 0x10;
    case 257:
      return 0x40002;
    case 258:
      return 0x40004;
    case 260:
      return 0x40008;
    case 264:
      return 0x40010;
    default:
      return 0;
  }
}

}  // namespace

int S_verify_stgeom_etype(DB_ConnectionRecord *conn, const SE_LayerRecord *layer) try {
  // Checks the shapes actually stored in the column against the layer's flags: it reads the
  // distinct entity codes and asks S_entity_flags about each one. A column without any entity
  // value passes.
  if (!conn || !layer) return SE_INVALID_POINTER;
  // One row for each code S_entity_flags knows, so a single fetch has room for all of them;
  // unique() in the statement keeps repeated codes from using up rows.
  constexpr int kRows = 9;
  SE_WCHAR column[DB_COLUMN_NAME_UNITS + 3];
  std::u16string table;
  if (db_quote_identifier(layer->spatial_column, column, DB_COLUMN_NAME_UNITS + 3) != 0 ||
      db_quote_table_name(layer->owner, layer->table_name, &table) != 0)
    return SE_INVALID_PARAM_VALUE;
  // The value's entity attribute; an empty value (no points) counts as nil.
  std::u16string sql = db_wformat(
      "SELECT unique(CASE WHEN t.%U.numpts = 0 THEN 0 ELSE t.%U.entity END) FROM %U t "
      "where t.%U.entity is not null",
      column, column, table.c_str(), column);
  // Target of the array define, one 4-byte integer per row. It is declared before the statement
  // object and so outlives it.
  int32_t entities[kRows] = {};
  DB_ScopedSda sda(conn, 0, 1);
  int rc = db_sda_prepare_stmt(sda, sql.c_str());
  if (rc == SE_SUCCESS &&
      db_sda_define_array_by_pos(sda, 1, entities, 4, SQLT_INT, nullptr, nullptr, 4, nullptr) != 0)
    rc = SE_DB_IO_ERROR;
  if (rc == SE_SUCCESS) rc = db_sda_execute_and_fetch(sda, kRows);
  int ora = sda->ora_status;
  // Fewer than kRows distinct codes end the fetch with DB_ORA_NO_DATA, but the rows that did
  // arrive are counted here and still have to be checked.
  int fetched = sda->rows_processed;
  if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA && ora != DB_ORA_INVALID_IDENTIFIER) {
    SES_print_qelerr(db_conn_log(conn), 1, "S_verify_stgeom_etype:exec/fetch error (%d)\n", ora);
    dberr(conn, db_sda_oci_error(sda));
    return SE_DB_IO_ERROR;
  }
  // What remains besides success and end of data is the invalid identifier case, where no row was
  // read. The count is cleared so that the zeros in entities are not judged as nil shapes.
  if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA) fetched = 0;
  for (int i = 0; i < fetched && i < kRows; i++) {
    int32_t flags = S_entity_flags(entities[i]);
    // A code must be known and share at least one bit with the layer: entity 4 gives 0x8, which
    // conflicts with eflags 0x12 because 0x8 & 0x12 is 0.
    if (!flags || !(flags & layer->eflags)) return SE_SHAPE_FLAGS_CONFLICT;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- Discovery ----------------------------------------------------------------------

namespace {

// Rows taken by one array fetch of the candidates. It does not limit how many are discovered.
constexpr int kDiscoveryRows = 20;
// Bits that S_get_geometry_type puts on each layer it describes, before adding the dimension and
// shape bits.
constexpr int32_t kDiscovered = 0x8000000 | 0x400000 | 0x20;
constexpr int32_t kMultipart = 0x40000;

// Fetch buffer for one batch, held as three parallel arrays: index i in each belongs to the same
// candidate. The arrays share one element width, which the defines use as both value size and
// stride, so a column name is read with the owner's limit.
struct Candidates {
  SE_WCHAR owner[kDiscoveryRows][DB_OWNER_NAME_UNITS];
  SE_WCHAR table[kDiscoveryRows][DB_OWNER_NAME_UNITS];
  SE_WCHAR column[kDiscoveryRows][DB_OWNER_NAME_UNITS];
};

// The LAYERS of every instance (the connection's own when none is listed).
std::u16string S_layer_sources(DB_ConnectionRecord *conn) {
  // Builds the part of the discovery statement that lists columns already registered, one SELECT
  // per instance joined by UNION ALL. An instance whose schema name cannot be quoted adds nothing.
  std::u16string union_text;
  SE_InstanceRecord inst{};
  auto add = [&](const SE_WCHAR *schema) {
    SE_WCHAR quoted[DB_OWNER_NAME_UNITS + 3];
    if (db_quote_identifier(schema, quoted, sizeof quoted / sizeof quoted[0]) != SE_SUCCESS) return;
    if (!union_text.empty()) union_text += u" UNION ALL ";
    union_text += db_wformat(
        "(SELECT to_char(owner),to_char(table_name),to_char(spatial_column)  "
        "FROM %U.LAYERS) ",
        quoted);
  };
  // Operation 1 starts the scan and 2 continues it until a call does not succeed; operation 3 then
  // ends it, whatever stopped the loop.
  for (int op = 1; DB_instance_scan(conn, op, nullptr, &inst) == SE_SUCCESS; op = 2)
    add(inst.owner);
  DB_instance_scan(conn, 3, nullptr, &inst);
  if (union_text.empty()) add(conn->schema_owner);
  return union_text;
}

std::u16string S_discovery_text(DB_ConnectionRecord *conn) {
  // The excluded set has two halves: columns in some instance's LAYERS, and metadata rows
  // recognised by their dimension names. Two of those names count for any table, the other two
  // just for tables starting with A. The LIKE percent signs are passed as arguments, so the
  // formatter does not read them as conversions.
  return db_wformat(
      "SELECT m.owner,m.table_name,m.column_name FROM %s m  WHERE (m.owner,m.table_name,"
      "m.column_name) NOT IN ( %U UNION ALL (SELECT md.owner,md.table_name,md.column_name  FROM "
      "%s md, table(md.diminfo) d  WHERE (md.table_name LIKE 'A%U' AND d.sdo_dimname = '%s') OR "
      "(md.table_name LIKE 'A%U' AND d.sdo_dimname = '%U') OR d.sdo_dimname = '%s' OR "
      "d.sdo_dimname = '%U'))",
      "ALL_SDO_GEOM_METADATA", S_layer_sources(conn).c_str(), "ALL_SDO_GEOM_METADATA", u"%",
      "_Korvex Delta Table_", u"%", DB_SQLTYPE_ADDS_DIM_NAME_W, "_Korvex IMV Table_",
      DB_SQLTYPE_IMV_DIM_NAME_W);
}

// 1 when owner.table is a feature table of the system: F and digits only,
// with the feature-table columns; 0 when not; the status of a statement
// that cannot be prepared (discovery skips that table too).
int S_check_for_f_table(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table) {
  // The caller has already matched the leading F, so checking starts at the second character. F12
  // goes on to the column test; F alone and F12A are answered 0 without a statement.
  if (!table[1]) return 0;
  for (const SE_WCHAR *p = table + 1; *p; p++)
    if (*p < u'0' || *p > u'9') return 0;
  std::u16string name;
  if (!db_layer_quoted_name(owner, table, &name)) return 0;
  DB_ScopedSda sda(conn);
  int rc = db_sda_prepare_stmt(
      sda, db_wformat("SELECT %s FROM %U",
                      "fid,numofpts,entity,eminx,eminy,emaxx,emaxy,eminz,emaxz,min_measure,"
                      "max_measure,area,len,points",
                      name.c_str())
               .c_str());
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0, "S_check_for_f_table::OCI Parse error (%d).\n", rc);
    return rc;
  }
  // The statement is described, not run for rows, which is enough to learn whether the listed
  // columns exist. A failure means an ordinary table that merely has such a name, and it stays a
  // candidate.
  rc = db_sda_execute_stmt(sda, 0, DB_EXEC_DESCRIBE);
  return rc == SE_SUCCESS ? 1 : 0;
}

// The shape and dimension flags from the first stored value's SDO_GTYPE:
// 0; -47 no value (empty or missing table); -999 a NULL first value.
int S_get_geometry_type(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                        const SE_WCHAR *column, int32_t *eflags) {
  // Samples one row and derives the flags for the whole column from it. *eflags is written for a
  // read value and for a NULL one; on the other returns it is left alone.
  std::u16string name, col;
  if (!db_layer_quoted_name(owner, table, &name) || !db_layer_quoted_name(nullptr, column, &col))
    return SE_INVALID_PARAM_VALUE;
  int32_t gtype = 0;
  sb2 null_ind = 0;
  int rc = SE_SUCCESS, ora = 0;
  {  // freed before the measures look-up below runs statements of its own
    DB_ScopedSda sda(conn, 0, 1);
    // ROWNUM = 1 without an order takes whichever row the database delivers first, so a column
    // with mixed types is classified by that row.
    rc = db_sda_prepare_stmt(sda, db_wformat("SELECT x.%U.SDO_GTYPE FROM %U x WHERE ROWNUM = 1",
                                             col.c_str(), name.c_str())
                                      .c_str());
    // A refused define is a failure of the read like a refused execute:
    // the value was never read.
    if (rc == SE_SUCCESS &&
        db_sda_define_by_pos(sda, 1, &gtype, 4, SQLT_INT, &null_ind, nullptr, nullptr) != 0) {
      dberr(conn, db_sda_oci_error(sda));
      rc = SE_DB_IO_ERROR;
    } else if (rc == SE_SUCCESS) {
      rc = db_sda_execute_and_fetch(sda, 1);
    }
    ora = sda->ora_status;
  }
  if (rc == DB_ORA_NO_DATA || ora == DB_ORA_NO_TABLE) return SE_NO_SHAPES;
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0, "S_get_geometry_type::OCI Exec/Fetch error (%d).\n",
                     ora);
    return SE_DB_IO_ERROR;
  }
  // A NULL value is carried on as type 0, which yields no dimension flags and no particular shape.
  // The status at the end still tells the caller about it.
  if (null_ind == -1) gtype = 0;
  // The thousands digit is the number of dimensions. For three, the type alone does not settle
  // whether the third is Z or M, so the measure look-up decides: 3002 gives 0x80000 when measured,
  // else 0x10000. 4401 gives 0x90000, both bits.
  int32_t dims =
      gtype < 3000 || gtype == 4000 ? 0
      : gtype < 4000
          ? (db_is_sdo_measured_layer(conn, owner, table, column, gtype) == 1 ? 0x80000 : 0x10000)
          : 0x90000;
  int32_t shapes;
  // The last two digits are the shape. Just the single point type comes without kMultipart; lines
  // and areas get it even from a single-part sample. An unmeasured 3006 ends as 0x8400020 |
  // 0x10000 | 0x40004 = 0x8450024.
  switch (gtype % 100) {
    case 1:
      shapes = 0x2;
      break;
    case 5:
      shapes = 0x2 | kMultipart;
      break;
    case 2:
    case 6:
      shapes = 0x4 | kMultipart;
      break;
    case 3:
    case 7:
      shapes = 0x10 | kMultipart;
      break;
    default:
      shapes = kMultipart;
      break;
  }
  *eflags = kDiscovered | dims | shapes;
  return null_ind == -1 ? SE_SDO_GEOMETRY_NULL : SE_SUCCESS;
}

int S_get_diminfo_info(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                       const SE_WCHAR *column, SE_LayerRecord *layer,
                       DB_SdoGeomMetadataRecord *md) {
  // Loads the metadata row, fills the layer's coordinate reference from it, then validates the
  // reference id. layer->coordref has to be attached beforehand, as
  // DB_layer_discover_spatial_tables does.
  int rc = db_sqltype_select_sdo_geom_metadata(conn, owner, table, column, conn->dbms_release, md);
  if (rc != SE_SUCCESS) return rc;
  rc = db_sqltype_set_layer_coordref(conn, md, layer);
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "S_get_diminfo_info::Error setting SQL type coordref (%d).\n", rc);
    return rc;
  }
  // Without a reference id there is nothing to validate; S_fill_discovered later marks the
  // description UNKNOWN for this case.
  if (md->srid == 0) return SE_SUCCESS;
  // Receives the id that validation reports. It is not handed on, so the caller continues with
  // md->srid.
  int32_t srid = md->srid;
  rc = db_sqltype_validate_spatial_ref_text(conn, layer, md->srid, &srid);
  // An id with no matching spatial reference does not disqualify the column. Other failures do.
  if (rc == SE_SUCCESS || rc == SE_SPATIALREF_NOEXIST) return SE_SUCCESS;
  SES_print_qelerr(db_conn_log(conn), 0,
                   "S_get_diminfo_info::Error validating SQL type Spatial Reference (%d).\n", rc);
  return rc;
}

void S_fill_discovered(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                       const SE_WCHAR *column, const DB_SdoGeomMetadataRecord &md,
                       SE_LayerRecord *l) {
  // Completes the record from names and metadata without a further look at the shapes. It reads
  // eflags and coordref, so both must be set before the call.
  l->gsize1 = l->gsize2 = l->gsize3 = 0.0;
  // For three dimensions the M flag picks the wording. For two dimensions, or an unexpected
  // number, there is no suffix and the table name is used: ROADS becomes "Oracle Spatial 2D
  // ROADS".
  const char *suffix = md.dim_count == 3
                           ? ((l->eflags & DB_LAYER_HAS_M) ? "with Measures" : "with Elevation")
                       : md.dim_count == 4 ? "with Elevation and Measure"
                                           : nullptr;
  std::u16string description = suffix ? db_wformat("Oracle Spatial 2D %s", suffix)
                                      : db_wformat("Oracle Spatial 2D %U", table);
  db_wcopy(l->description, 64, description.c_str());
  l->database_name[0] = 0;
  l->minimum_id = 0;
  l->cdate = 0;
  l->layer_mask = 0;
  l->minz = l->minm = DB_LAYER_EMPTY_LOW;
  l->maxz = l->maxm = DB_LAYER_EMPTY_HIGH;
  l->stats_date = 0;
  db_wcopy(l->owner, DB_OWNER_NAME_UNITS, owner);
  db_wcopy(l->table_name, DB_TABLE_NAME_UNITS, table);
  db_wcopy(l->spatial_column, DB_COLUMN_NAME_UNITS, column);
  std::u16string qualified;
  // The privilege mask is assigned when the access look-up succeeds; otherwise the record keeps
  // the value it came with, and the column is still reported.
  int32_t mask = 0;
  if (db_layer_quoted_name(owner, table, &qualified) &&
      db_get_access_info_table(conn, nullptr, qualified.c_str(), &mask) == SE_SUCCESS)
    l->privilege_mask = mask;
  db_wcopy(l->layer_config, 32, u"DEFAULTS");
  l->optimal_array_size = 0;
  // This is the text S_is_default_coord_ref looks for when asked to check the description.
  if (md.srid == 0 && l->coordref && l->coordref->description)
    strcpy(l->coordref->description, "UNKNOWN");
}

// Examines one candidate column into *layer; false (with the reason
// logged) when it is skipped.
bool S_examine(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
               const SE_WCHAR *column, SE_LayerRecord *layer) {
  SE_ERRLOG log = db_conn_log(conn);
  // Any non-zero answer drops the table, including the status of a statement that could not be
  // prepared. A recognised feature table leaves without a log line.
  if ((table[0] == u'F' || table[0] == u'f') && S_check_for_f_table(conn, owner, table) != 0)
    return false;
  int32_t eflags = 0;
  int rc = S_get_geometry_type(conn, owner, table, column, &eflags);
  if (rc == SE_NO_SHAPES) {
    SES_print_qelerr(log, 0, "(AUTOREG) Attempt to auto-register %U.%U.%U failed (NO_SHAPES).\n",
                     owner, table, column);
    return false;
  }
  // A NULL first value arrives here as SE_SDO_GEOMETRY_NULL, so such a column is skipped although
  // flags were computed for it.
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(log, 0,
                     "(AUTOREG) DB_layer_discover_spatial_tables::S_get_geometry_type error "
                     "(%d).\nError getting SDO_GEOMETRY from %U.%U.%U \n",
                     rc, owner, table, column);
    return false;
  }
  // Must precede S_fill_discovered, which reads the M flag to word the description.
  layer->eflags = eflags;
  DB_SdoGeomMetadataRecord md;
  rc = S_get_diminfo_info(conn, owner, table, column, layer, &md);
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(log, 0,
                     "(AUTOREG) DB_layer_discover_spatial_tables::S_get_diminfo_info error "
                     "(%d).\nError getting DIMINFO from %U.%U.%U \n",
                     rc, owner, table, column);
    return false;
  }
  S_fill_discovered(conn, owner, table, column, md, layer);
  return true;
}

}  // namespace

extern "C" int DB_layer_discover_spatial_tables(DB_ConnectionRecord *conn, SE_LayerRecord *layers,
                                                KvrCoordRefRecord *crefs, char *texts,
                                                int32_t *count) try {
  // On entry *count is the number of records the arrays can take, on return the number filled.
  // texts must provide kTextBytes for each record. Statement failures are logged and reported as
  // success with a count of 0, so discovery does not stop the host.
  if (!conn || !layers || !crefs || !texts || !count) return SE_INVALID_POINTER;
  int32_t room = *count;
  *count = 0;
  if (conn->server_config && conn->server_config->skip_layer_discovery) return SE_SUCCESS;
  SE_ERRLOG log = db_conn_log(conn);
  auto rows = std::make_unique<Candidates>();
  // The candidates are read in full first, and their statement freed:
  // examining one runs statements.
  std::vector<std::u16string> found;
  int rc = SE_SUCCESS;
  {
    DB_ScopedSda sda(conn, 0, 3);
    if (db_sda_prepare_stmt(sda, S_discovery_text(conn).c_str()) != SE_SUCCESS) {
      SES_print_qelerr(log, 0, "(AUTOREG) DB_layer_discover_spatial_tables::OCI Parse error(%d).\n",
                       sda->ora_status);
      return SE_SUCCESS;
    }
    SE_WCHAR(*columns[3])[DB_OWNER_NAME_UNITS] = {rows->owner, rows->table, rows->column};
    for (ub4 k = 0; k < 3; k++) {
      if (db_sda_define_array_by_pos(sda, k + 1, columns[k], sizeof rows->owner[0], SQLT_STR,
                                     nullptr, nullptr, sizeof rows->owner[0], nullptr) != 0) {
        SES_print_qelerr(log, 0,
                         "(AUTOREG) DB_layer_register_spatial_tables:: OCI Bind error (%d).\n",
                         sda->ora_status);
        return SE_SUCCESS;
      }
    }
    rc = db_sda_execute_stmt(sda, 0, DB_EXEC_PLAIN);
    int seen = 0;
    // Whole batches are read until there are enough candidates, so a room of 30 reads up to 40. A
    // room of zero or less fetches nothing.
    while (rc == SE_SUCCESS && static_cast<int32_t>(found.size() / 3) < room) {
      rc = db_sda_fetch(sda, kDiscoveryRows);
      // rows_processed is a running total, so the batch size is its growth since the last fetch.
      // With 45 rows the totals 20, 40 and 45 add 20, 20 and 5. The last, short batch is stored
      // before its end-of-data status ends the loop.
      for (int i = 0; i < sda->rows_processed - seen; i++)
        for (int k = 0; k < 3; k++) found.push_back(columns[k][i]);
      seen = sda->rows_processed;
    }
  }
  // The statement object is gone by now, so the Oracle code is taken from the connection's error
  // record.
  if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA) {
    SES_print_qelerr(log, 0,
                     "(AUTOREG) DB_layer_discover_spatial_tables::OCI Exec/Fetch error (%d).\n",
                     conn->xerr.dbms_error);
    return SE_SUCCESS;
  }
  int32_t filled = 0;
  // Cuts the surplus of the last batch. Skipped candidates are not replaced by later ones: with
  // room for 30 and 5 of them skipped, 25 are returned.
  size_t examined = std::min(found.size() / 3, static_cast<size_t>(room));
  for (size_t i = 0; i < examined; i++) {
    // filled advances just on success, so a skipped candidate's half-written slot is reused by the
    // next one, and kept records have no gaps. Slots beyond the returned count may hold leftovers.
    SE_LayerRecord *layer = &layers[filled];
    layer->coordref = &crefs[filled];
    // The reference and its text buffer are attached before S_examine, which writes through both.
    crefs[filled].description = texts + static_cast<size_t>(filled) * kTextBytes;
    if (S_examine(conn, found[3 * i].c_str(), found[3 * i + 1].c_str(), found[3 * i + 2].c_str(),
                  layer))
      filled++;
  }
  *count = filled;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- Registration -------------------------------------------------------------------

namespace {

// Each placeholder must have a bind of the same name in S_register_binds. Fields that the three
// records have in common use distinct names, such as :l_owner and :tr_owner, because they are
// bound separately. The four %U stand for the schema that owns the packages.
const char kRegisterLayer[] =
    "DECLARE layer         %U.layers_util.layer_record_t; gcol          "
    "%U.layers_util.geocol_record_t;registration  %U.registry_util.registration_record_t; "
    "BEGIN /* Korvex plsql */ layer.layer_id                 := :layer_id; "
    "layer.description              := :l_description; "
    "layer.database_name            := :database_name; "
    "layer.table_name               := :l_table_name; layer.owner                    := :l_owner; "
    "layer.spatial_column           := :spatial_column; "
    "layer.eflags                   := :eflags; layer.layer_mask               := :layer_mask; "
    "layer.gsize1                   := :gsize1; layer.gsize2                   := :gsize2; "
    "layer.gsize3                   := :gsize3; layer.minx                     := :minx; "
    "layer.miny                     := :miny; layer.maxx                     := :maxx; "
    "layer.maxy                     := :maxy; layer.cdate                    := :cdate; "
    "layer.layer_config             := :layer_config; "
    "layer.optimal_array_size       := :optimal_array_size; "
    "layer.stats_date               := :stats_date; "
    "layer.minimum_id               := :l_minimum_id; layer.srid                     := :srid; "
    "layer.base_layer_id            := :base_layer_id; "
    "gcol.f_table_catalog           := :f_table_catalog;"
    "gcol.f_table_schema            := :f_table_schema;"
    "gcol.f_table_name              := :f_table_name;"
    "gcol.f_geometry_column         := :f_geometry_column;"
    "gcol.g_table_catalog           := :g_table_catalog;"
    "gcol.g_table_schema            := :g_table_schema;"
    "gcol.g_table_name              := :gcol_table_name;"
    "gcol.storage_type              := :storage_type;"
    "gcol.geometry_type             := :geometry_type;"
    "gcol.coord_dimension           := :coord_dimension;"
    "gcol.max_ppr                   := :max_ppr;gcol.srid                      := :gcol_srid;"
    "registration.registration_id   := :registration_id; "
    "registration.table_name        := :tr_table_name; "
    "registration.owner             := :tr_owner; "
    "registration.rowid_column      := :rowid_column; "
    "registration.description       := :tr_description; "
    "registration.object_flags      := :object_flags; "
    "registration.registration_date := :registration_date; "
    "registration.config_keyword    := :config_keyword; "
    "registration.minimum_id        := :tr_minimum_id; "
    "registration.imv_view_name     := :imv_view_name; "
    "%U.sdo_util.register_layer (layer,gcol,registration);";

// What the block binds beside the records' own fields.
struct RegisterValues {
  // The layer's table name with its spaces removed, kept apart so that the record's own spelling
  // remains available for the other binds.
  SE_WCHAR table_name[DB_TABLE_NAME_UNITS];
  // zero is one shared target for all the binds that have no value of their own.
  int32_t cdate, srid, zero, geometry_type, registration_date, minimum_id;
};

// Hands over addresses, not values, so the layer, the registration and rv must stay alive and in
// place until the block has run.
void S_register_binds(SE_LayerRecord *l, SE_Registration *r, RegisterValues *rv,
                      DB_BlockValues *v) {
  using K = DB_BindKind;
  v->add(":layer_id", K::Int, &l->layer_id);
  v->add_text(":l_description", l->description, true);
  v->add_text(":database_name", l->database_name, true);
  v->add_text(":l_table_name", rv->table_name, false);
  v->add_text(":l_owner", l->owner, false);
  v->add_text(":spatial_column", l->spatial_column, false);
  v->add(":eflags", K::Int, &l->eflags);
  v->add(":layer_mask", K::Int, &l->layer_mask);
  v->add(":gsize1", K::Float, &l->gsize1);
  v->add(":gsize2", K::Float, &l->gsize2);
  v->add(":gsize3", K::Float, &l->gsize3);
  v->add(":minx", K::Float, &l->minx);
  v->add(":miny", K::Float, &l->miny);
  v->add(":maxx", K::Float, &l->maxx);
  v->add(":maxy", K::Float, &l->maxy);
  v->add(":cdate", K::Int, &rv->cdate);
  v->add_text(":layer_config", l->layer_config, true);
  v->add(":optimal_array_size", K::Int, &l->optimal_array_size, l->optimal_array_size == 0);
  v->add(":stats_date", K::Int, &rv->zero, true);
  v->add(":l_minimum_id", K::Int, &l->minimum_id);
  v->add(":srid", K::Int, &rv->srid);
  v->add(":base_layer_id", K::Int, &l->base_layer_id);
  // Feature table and geometry table receive the same catalog, schema and name, since a native
  // column keeps its shapes in the table itself.
  v->add_text(":f_table_catalog", l->database_name, true);
  v->add_text(":f_table_schema", l->owner, false);
  v->add_text(":f_table_name", l->table_name, false);
  v->add_text(":f_geometry_column", l->spatial_column, false);
  v->add_text(":g_table_catalog", l->database_name, true);
  v->add_text(":g_table_schema", l->owner, false);
  v->add_text(":gcol_table_name", l->table_name, false);
  v->add(":storage_type", K::Int, &rv->zero);
  v->add(":geometry_type", K::Int, &rv->geometry_type);
  v->add(":coord_dimension", K::Int, &rv->zero, true);
  v->add(":max_ppr", K::Int, &rv->zero, true);
  // The same variable as :srid above, so the layer and geometry column records cannot disagree on
  // the reference.
  v->add(":gcol_srid", K::Int, &rv->srid);
  v->add(":registration_id", K::Int, &r->registration_id);
  v->add_text(":tr_table_name", r->table_name, false);
  v->add_text(":tr_owner", r->owner, false);
  // Depends on the same flag as :tr_minimum_id below; the two have to change together.
  v->add(":rowid_column", K::Text, r->rowid_column, !(r->object_flags & DB_REG_HAS_ROWID));
  v->add_text(":tr_description", r->description, true);
  v->add(":object_flags", K::Int, &r->object_flags);
  v->add(":registration_date", K::Int, &rv->registration_date);
  v->add_text(":config_keyword", r->config_keyword, true);
  v->add(":tr_minimum_id", K::Int, &rv->minimum_id, !(r->object_flags & DB_REG_HAS_ROWID));
  v->add_text(":imv_view_name", r->imv_view_name, true);
}

// The registration record completed from the layer (steps of the host's
// registration of a discovered column).
void S_complete_registration(DB_ConnectionRecord *conn, const SE_LayerRecord *l,
                             SE_Registration *r) {
  // Overwrites the names, description and keyword with the layer's. Bits are added to object_flags
  // and none removed, so what the caller set there, such as DB_REG_HAS_ROWID, still counts when
  // the binds are made.
  db_wcopy(r->owner, DB_OWNER_NAME_UNITS, l->owner);
  db_wcopy(r->table_name, DB_TABLE_NAME_UNITS, l->table_name);
  db_wcopy(r->description, 64, l->description);
  db_wcopy(r->config_keyword, 32, l->layer_config);
  r->object_flags |= DB_REG_HAS_LAYER;
  if (l->eflags & DB_LAYER_IS_VIEW) r->object_flags |= DB_REG_IS_VIEW;
  time_t now = 0;
  // The database's clock is preferred; the host's own is the fallback, so a failed time query does
  // not stop the registration.
  if (DB_dbms_current_time(conn, &now) != SE_SUCCESS) now = time(nullptr);
  r->registration_date = static_cast<int32_t>(now);
  r->minimum_id = 1;
  // A layer without a database name leaves the one already in the registration.
  if (l->database_name[0]) db_wcopy(r->database_name, DB_OWNER_NAME_UNITS, l->database_name);
}

}  // namespace

extern "C" int DB_layer_register_spatial_table(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                                               SE_Registration *reg) try {
  if (!conn || !layer || !reg || !layer->coordref) return SE_INVALID_POINTER;
  // The binds point into this copy, not into the caller's layer. The copy is shallow: coordref is
  // still the caller's object.
  SE_LayerRecord copy = *layer;
  auto rv = std::make_unique<RegisterValues>();
  *rv = RegisterValues{};
  // A table name of blanks alone is refused before any statement runs (the
  // registration's date is read from the database) and before the caller's
  // registration is touched.
  DB_instance_clear_xerr(conn);
  db_wcopy(rv->table_name, DB_TABLE_NAME_UNITS, copy.table_name);
  if (!SES_RemoveSpaces(rv->table_name)[0]) return SE_EMPTY_TABLE_NAME;
  S_complete_registration(conn, layer, reg);
  rv->cdate = reg->registration_date;
  rv->geometry_type = db_layer_geometry_type(copy.eflags);
  rv->registration_date = static_cast<int32_t>(static_cast<uint32_t>(time(nullptr)));
  rv->minimum_id = static_cast<int32_t>(reg->minimum_id);
  SE_WCHAR quoted[DB_TABLE_NAME_UNITS + 3];
  const size_t units = sizeof quoted / sizeof quoted[0];
  // The quoted results are not used, and each call overwrites the one before. The calls serve to
  // refuse names that could not be written as identifiers, before those names are bound as values.
  if (db_quote_identifier(copy.owner, quoted, units) != SE_SUCCESS ||
      db_quote_identifier(copy.table_name, quoted, units) != SE_SUCCESS ||
      db_quote_identifier(copy.spatial_column, quoted, units) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  // The block binds rv->srid by address, so the id must be settled before the block runs.
  int rc = db_sp_get_srid(conn, layer->coordref, &rv->srid, -1, &copy);
  if (rc != SE_SUCCESS) return rc;
  // The caller's reference gets the id at this point and keeps it even if the block then fails.
  layer->coordref->srid = rv->srid;
  DB_BlockValues v;
  S_register_binds(&copy, reg, rv.get(), &v);
  int32_t sql_code = 0;
  rc = db_layers_run_block(conn, kRegisterLayer, "sdo_util", "register_layer", &v, &sql_code);
  if (rc == SE_SUCCESS) {
    // Done after a successful registration and on the caller's layer, not on the copy.
    db_flag_autoreg_geodetic(conn, layer);
    return SE_SUCCESS;
  }
  // Without an SQL code there is no database error to describe, so the status goes back without a
  // log line here.
  if (sql_code == 0) return rc;
  SES_print_qelerr(db_conn_log(conn), 0, "Error Auto-Registering %U.%U (%d,%d)\n", copy.owner,
                   copy.table_name, rc, sql_code);
  if (conn->xerr.detail[0])
    SES_print_qelerr(db_conn_log(conn), 0, "Error text: %U\n", conn->xerr.detail);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
