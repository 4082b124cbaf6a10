// Type mapping between Oracle columns and host columns: the ordinary
// mapping of a described column (db_map_dbms_to_qel_type), the extended
// one for the host's column metadata (db_extended_map_dbms_to_qel_type),
// the reverse mapping of a registered column (db_map_dbtype_and_dbsize),
// and the spatial object tests (db_spatial_type_kind, S_is_spatial_udt_col).
//
// Rules of the NUMBER rows (P precision, S scale):
//   1. S = 0: P 1..4 16-bit; P 5..B-1 and P = 38 32-bit (B = 10 with
//      PRECISION10, else 11); B..18 64-bit integer with INT64TYPES, else a
//      double; 0 and 19+ a double.
//   2. NUMBER(38,0) stays a 32-bit integer with a 4-byte SQLT_INT define:
//      a value beyond 32 bits fails its fetch with ORA-01455 rather than
//      being cut, so no value is ever truncated silently.
//   3. S = -127 is FLOAT(P) with P in bits: 1..22 a float, 23+ a double.
#include <strings.h>

#include <cstdlib>

#include "access_internal.h"
#include "columns_internal.h"
#include "db_guard.h"
#include "db_server_config.h"
#include "kvr_coordref.h"
#include "qel_string.h"
#include "ses_shape_error_map.h"

namespace {

// One row of the mapping.
struct S_Mapping {
  int32_t qel_type;
  int32_t size;
  int32_t decimal_digits;
  // What Oracle is told to fetch into, kept apart from size, which is what the host is told. A
  // VARCHAR2(30) has size 30 but define_size 31.
  int32_t define_size;
  int32_t define_type;
  int32_t scaled; /* the extended mapping's scale-given flag */
};

// An unsupported column is a result, not an error: the mapping calls still return SE_SUCCESS with
// this row, so callers must look at qel_type.
constexpr S_Mapping kUnsupported = {DB_COLTYPE_UNSUPPORTED, 0, 0, 0, 0, 0};

// Without a connection or server configuration the answer is no, and integers of P 11..18 are then
// mapped to a double.
bool S_int64_types(const DB_ConnectionRecord *conn) {
  return conn && conn->server_config && conn->server_config->INT64TYPES;
}

// Decimal digits of a FLOAT with binary precision p.
int32_t S_float_digits(int32_t p) { return static_cast<int32_t>(p * 0.30103 + 0.5); }

// p counts bits, and the size reported is in decimal digits: 22 bits give 22 * 0.30103 + 0.5 =
// 7.12, so 7, and 126 bits give 38.
S_Mapping S_map_float(int32_t p) {
  // OCI describes a plain NUMBER, with no precision, as P 0 and S -127, so it ends here and not
  // among the floats proper. S_map_integer has the same row for P 0 with S 0.
  if (p == 0) return {DB_COLTYPE_FLOAT64, 38, 10, 8, SQLT_FLT, 0};
  if (p <= 22) return {DB_COLTYPE_FLOAT32, S_float_digits(p), 0, 4, SQLT_FLT, 1};
  return {DB_COLTYPE_FLOAT64, S_float_digits(p), 0, 8, SQLT_FLT, 0};
}

// The tests run from small to large P and depend on that order. P = 38 must be caught by the
// 32-bit row, before the rows for larger precisions, or it would become a double.
S_Mapping S_map_integer(const DB_ConnectionRecord *conn, int32_t p) {
  // b is the first precision that no longer goes to 32 bits. A null connection counts as one
  // without PRECISION10, so NUMBER(10,0) is then a 32-bit integer.
  int32_t b = conn && conn->precision10 ? 10 : 11;
  if (p == 0) return {DB_COLTYPE_FLOAT64, 38, 10, 8, SQLT_FLT, 0};
  if (p <= 4) return {DB_COLTYPE_INT16, p, 0, 2, SQLT_INT, 0};
  // The size is capped at 10, the digits of the largest 32-bit value, so NUMBER(38,0) reports 10
  // here. S_map_extended puts the declared precision back.
  if (p < b || p == 38) return {DB_COLTYPE_INT32, p < 10 ? p : 10, 0, 4, SQLT_INT, 0};
  // The value arrives as an Oracle VARNUM, not as a native 8-byte integer, so the code reading the
  // buffer has to convert it. db_map_dbtype_and_dbsize uses the same pair for DB_COLTYPE_INT64,
  // and the two must agree.
  if (p <= 18 && S_int64_types(conn)) return {DB_COLTYPE_INT64, p, 0, 24, SQLT_VNU, 0};
  if (p <= 18) return {DB_COLTYPE_FLOAT64, p, 0, 8, SQLT_FLT, 0};
  return {DB_COLTYPE_FLOAT64, p, 0, 8, SQLT_FLT, 1};
}

S_Mapping S_map_number(const DB_ConnectionRecord *conn, int32_t p, int32_t s) {
  // This test comes first because -127 is a marker and not a real scale. Left to the last row,
  // FLOAT(10) would be reported as a double with -127 decimal digits.
  if (s == -127) return S_map_float(p);
  if (s == 0) return S_map_integer(conn, p);
  // A 4-byte float holds six decimal digits reliably, so NUMBER(6,2) fits one and NUMBER(7,2)
  // needs a double. A negative scale, as in NUMBER(5,-2), also takes the double row and keeps its
  // -2.
  if (s > 0 && p <= 6) return {DB_COLTYPE_FLOAT32, p, s, 4, SQLT_FLT, 1};
  return {DB_COLTYPE_FLOAT64, p, s, 8, SQLT_FLT, 1};
}

// Oracle gives NVARCHAR2 and VARCHAR2, and likewise NCLOB and CLOB, the same type code. Only the
// character set form tells them apart.
bool S_national(const DB_COLUMN_PARAMS *col) { return col->charset_form == SQLCS_NCHAR; }

// The rows shared by both mappings; *object set for a named object type.
S_Mapping S_map_common(const DB_ConnectionRecord *conn, const DB_COLUMN_PARAMS *col, bool *object) {
  *object = false;
  int32_t size = col->data_size;
  switch (col->data_type) {
    case SQLT_CHR:
    case SQLT_AFC:
      // SQLT_STR is null-terminated, so the buffer has one more byte than the column's data size.
      return {
          S_national(col) ? DB_COLTYPE_NSTRING : DB_COLTYPE_STRING, size, 0, size + 1, SQLT_STR, 0};
    case SQLT_NUM:
      return S_map_number(conn, col->precision, col->scale);
    case SQLT_RID:
    case SQLT_RDD:
      // A row id is fetched as text: 18 characters of an extended ROWID plus the terminator. Here
      // the reported size includes the terminator, unlike the string row above.
      return {DB_COLTYPE_STRING, 19, 0, 19, SQLT_STR, 0};
    case SQLT_DAT:
    case 180:
    case 181:
    case SQLT_TIMESTAMP:
    case SQLT_TIMESTAMP_TZ:
      // Timestamps share the 7-byte DATE define, which holds whole seconds and has no place for a
      // fraction or a time zone.
      return {DB_COLTYPE_DATE, 0, 0, 7, SQLT_DAT, 0};
    case SQLT_LBI:
      return {DB_COLTYPE_BLOB, 2147483647, 0, DB_LOB_DEFINE_SIZE, SQLT_LBI, 0};
    case SQLT_BLOB:
      return {DB_COLTYPE_BLOB, 2147483647, 0, DB_LOB_DEFINE_SIZE, SQLT_BLOB, 0};
    case SQLT_CLOB:
      return {S_national(col) ? DB_COLTYPE_NCLOB : DB_COLTYPE_CLOB,
              2147483647,
              0,
              DB_LOB_DEFINE_SIZE,
              SQLT_CLOB,
              0};
    // The type code alone does not say which object type this is. The flag tells the caller to go
    // on to its own object mapping, by schema and type name, which replaces the unsupported row
    // returned here.
    case SQLT_NTY:
      *object = true;
      return kUnsupported;
    default:
      return kUnsupported;
  }
}

bool S_is(const SE_WCHAR *w, const char *a) { return SES_wa_strcmp(w, a, 0, 1) == 0; }

// An object row of the ordinary mapping.
S_Mapping S_map_object(const DB_ConnectionRecord *conn, const DB_COLUMN_PARAMS *col) {
  const SE_WCHAR *schema = col->schema_name, *type = col->type_name;
  int32_t size = col->data_size;
  bool mdsys = S_is(schema, "MDSYS");
  // The schema counts as much as the name: an SDO_GEOMETRY type outside MDSYS is no shape in this
  // mapping, while the extended mapping accepts it from any schema.
  if (db_spatial_type_kind(conn, schema, type) != 0 || (mdsys && S_is(type, "SDO_TOPO_GEOMETRY")))
    return {DB_COLTYPE_SHAPE, size, 0, size, SQLT_NTY, 0};
  // ST_RASTER is accepted from any schema, SDO_GEORASTER only from MDSYS.
  if ((mdsys && S_is(type, "SDO_GEORASTER")) || S_is(type, "ST_RASTER"))
    return {DB_COLTYPE_RASTER, size, 0, size, SQLT_NTY, 0};
  if (S_is(schema, "SYS") && S_is(type, "XMLTYPE"))
    return {DB_COLTYPE_XML, size, 0, size, SQLT_NTY, 0};
  return kUnsupported;
}

// An object row of the extended mapping; *kind the spatial kind.
S_Mapping S_map_object_extended(const DB_ConnectionRecord *conn, const DB_COLUMN_PARAMS *col,
                                int32_t *kind) {
  const SE_WCHAR *schema = col->schema_name, *type = col->type_name;
  int32_t size = col->data_size;
  *kind = 0;
  // With no ST_Geometry owner on the connection, an ST_GEOMETRY column matches no row and comes
  // out unsupported.
  if (conn && conn->st_geometry_owner[0] && SES_wstrcmp(schema, conn->st_geometry_owner) == 0 &&
      S_is(type, "ST_GEOMETRY")) {
    *kind = DB_UDT_ST_GEOMETRY;
    return {DB_COLTYPE_SHAPE, size, 0, size, SQLT_NTY, 0};
  }
  // Only the type name is tested for the Oracle Spatial types here, not their schema.
  if (S_is(type, "SDO_GEOMETRY")) {
    *kind = DB_UDT_SDO_GEOMETRY;
    return {DB_COLTYPE_SHAPE, size, 0, size, SQLT_NTY, 0};
  }
  if (S_is(type, "SDO_GEORASTER") || S_is(type, "ST_RASTER"))
    return {DB_COLTYPE_RASTER, size, 0, size, SQLT_NTY, 0};
  if (S_is(schema, "SYS") && S_is(type, "XMLTYPE"))
    return {DB_COLTYPE_XML, size, 0, size, SQLT_NTY, 0};
  return kUnsupported;
}

S_Mapping S_map_extended(const DB_ConnectionRecord *conn, const DB_COLUMN_PARAMS *col,
                         int32_t *kind) {
  bool object = false;
  *kind = 0;
  switch (col->data_type) {
    // The native binary types are handled before the shared rows, which do not know them. The
    // ordinary mapping therefore reports BINARY_FLOAT and BINARY_DOUBLE columns as unsupported.
    case SQLT_IBFLOAT:
      return {DB_COLTYPE_FLOAT32, col->precision, col->scale, 4, SQLT_IBFLOAT, 0};
    case SQLT_IBDOUBLE:
      return {DB_COLTYPE_FLOAT64, col->precision, col->scale, 8, SQLT_IBDOUBLE, 0};
    default:
      break;
  }
  S_Mapping m = S_map_common(conn, col, &object);
  if (object) {
    m = S_map_object_extended(conn, col, kind);
  } else if (m.qel_type == DB_COLTYPE_INT32) {
    m.size = col->precision;  // NUMBER(38) keeps its 38 here
  }
  // This runs last because it overrides the size set by the shared rows. Only the reported size
  // becomes 0; the define is left alone, so a ROWID column still gets its 19-byte buffer.
  switch (col->data_type) {
    case SQLT_RID:
    case SQLT_RDD:
    case SQLT_LBI:
    case SQLT_BLOB:
    case SQLT_CLOB:
      m.size = 0;
      break;
  }
  return m;
}

// fmt must hold exactly one int conversion, which receives the type code.
void S_log_object(const DB_ConnectionRecord *conn, const char *fmt, int type) {
  SES_print_qelerr(db_conn_log(conn), 1, fmt, type);
}

// Gives the stream a layer record built from the column type alone, with a high precision
// coordinate reference. Until the last step the new records belong to this function, and each
// error exit releases them.
int S_new_own_layer(DB_StreamRecord *stream, bool st) {
  auto *layer = static_cast<SE_LayerRecord *>(calloc(1, sizeof(SE_LayerRecord)));
  if (!layer) return SE_OUT_OF_MEMORY;
  layer->layer_id = -1;
  layer->eflags = st ? (DB_STORAGE_ST_GEOMETRY | 0x400000) : DB_STORAGE_SDO_GEOMETRY;
  KvrCoordRef cref = nullptr;
  int rc = KvrCoordRefCreate(&cref);
  if (rc == 0) rc = KvrCoordRefSetPrecision(cref, KVR_PRECISION_HIGH);
  if (rc != 0) {
    KvrCoordRefFree(cref);
    free(layer);
    return SES_map_shape_error_to_qel(rc);
  }
  cref->description = static_cast<char *>(calloc(1, KVR_DESCRIPTION_SIZE));
  if (!cref->description) {
    KvrCoordRefFree(cref);
    free(layer);
    return SE_OUT_OF_MEMORY;
  }
  cref->srid = -1;
  layer->coordref = cref;
  // The stream takes ownership only once everything is complete. After a failure its layer is
  // still null, so a later call of S_is_spatial_udt_col tries again.
  stream->layer = layer;
  return SE_SUCCESS;
}

// The scaled flag has no place in this definition and is dropped; only the extended mapping hands
// it on. Oracle scales run from -84 to 127, so the narrowing to 16 bits loses nothing.
void S_fill_def(SE_COLUMN_DEFW *def, const DB_COLUMN_PARAMS *col, const S_Mapping &m) {
  db_wcopy(def->name, DB_COLUMN_NAME_CAPACITY, col->name);
  def->nullable = col->nullable ? 1 : 0;
  def->qel_type = m.qel_type;
  def->size = m.size;
  def->decimal_digits = static_cast<int16_t>(m.decimal_digits);
}

}  // namespace

extern "C" int db_map_dbms_to_qel_type(DB_ConnectionRecord *conn, const DB_COLUMN_PARAMS *col,
                                       SE_COLUMN_DEFW *def, int32_t *define_size,
                                       int32_t *define_type) try {
  // A null column or definition counts as nothing to do: the call succeeds and leaves the define
  // outputs as they were.
  if (!col || !def) return SE_SUCCESS;
  bool object = false;
  S_Mapping m = S_map_common(conn, col, &object);
  if (object) {
    m = S_map_object(conn, col);
    // Only unsupported object types are logged. Other unsupported types pass silently, and both
    // kinds still return SE_SUCCESS.
    if (m.qel_type == DB_COLTYPE_UNSUPPORTED)
      S_log_object(conn, "db_map_dbms_to_qel_type::Error in converting Oracle type = %d\n",
                   col->data_type);
  }
  S_fill_def(def, col, m);
  if (define_size) *define_size = m.define_size;
  if (define_type) *define_type = m.define_type;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_extended_map_dbms_to_qel_type(DB_ConnectionRecord *conn,
                                                const DB_COLUMN_PARAMS *col, SE_DBMS_Column *out,
                                                int32_t *define_size, int32_t *define_type) try {
  if (!col || !out) return SE_SUCCESS;
  int32_t kind = 0;
  S_Mapping m = S_map_extended(conn, col, &kind);
  if (col->data_type == SQLT_NTY && m.qel_type == DB_COLTYPE_UNSUPPORTED)
    S_log_object(conn, "db_extended_map_dbms_to_qel_type::Error converting Ora type = %d\n",
                 col->data_type);
  db_wcopy(out->name, DB_COLUMN_NAME_CAPACITY, col->name);
  out->qel_type = m.qel_type;
  // Nonzero only for a column recognised as ST_GEOMETRY or SDO_GEOMETRY. Rasters and XML leave it
  // 0.
  out->spatial_kind = kind;
  out->nullable = col->nullable ? 1 : 0;
  out->scaled_number = m.scaled;
  out->size = m.size;
  out->decimal_digits = m.decimal_digits;
  if (define_size) *define_size = m.define_size;
  if (define_type) *define_type = m.define_type;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Works from the registered type and its object flags, without a describe. Both outputs are
// required and are written only at the end, so an error leaves them untouched.
extern "C" int db_map_dbtype_and_dbsize(const SE_RegisteredColumnRecord *col, int32_t *define_size,
                                        int32_t *define_type) try {
  if (!col || !define_size || !define_type) return SE_INVALID_POINTER;
  int32_t size = 0, type = 0, flags = col->object_flags;
  switch (col->qel_type) {
    case DB_COLTYPE_INT16:
      size = 2, type = SQLT_INT;
      break;
    case DB_COLTYPE_INT32:
    // An XML column shares the 4-byte integer define, as do shape and raster columns without an
    // object flag below.
    case DB_COLTYPE_XML:
      size = 4, type = SQLT_INT;
      break;
    case DB_COLTYPE_FLOAT32:
      size = 4, type = SQLT_FLT;
      break;
    case DB_COLTYPE_FLOAT64:
      size = 8, type = SQLT_FLT;
      break;
    case DB_COLTYPE_STRING:
    case DB_COLTYPE_NSTRING:
      size = col->column_size + 1, type = SQLT_STR;
      break;
    case DB_COLTYPE_BLOB:
      // LONG RAW and BLOB are one host type; only the registration flag keeps the two Oracle
      // define types apart.
      size = DB_LOB_DEFINE_SIZE, type = (flags & DB_REGCOL_LONG_RAW) ? SQLT_LBI : SQLT_BLOB;
      break;
    case DB_COLTYPE_DATE:
      size = 7, type = SQLT_DAT;
      break;
    case DB_COLTYPE_SHAPE:
      // Geometry stored as an object is defined as a named type with size 0, where the describe
      // mappings pass the described data size.
      if (flags & (DB_REGCOL_ST_GEOMETRY | DB_REGCOL_SDO_GEOMETRY))
        size = 0, type = SQLT_NTY;
      else
        size = 4, type = SQLT_INT;
      break;
    case DB_COLTYPE_RASTER:
      if (flags & DB_REGCOL_RASTER_OBJECT)
        size = 0, type = SQLT_NTY;
      else
        size = 4, type = SQLT_INT;
      break;
    case DB_COLTYPE_INT64:
      size = 24, type = SQLT_VNU;
      break;
    case DB_COLTYPE_UUID:
      // Room for 38 characters and the terminator.
      size = 39, type = SQLT_STR;
      break;
    case DB_COLTYPE_CLOB:
    case DB_COLTYPE_NCLOB:
      size = DB_LOB_DEFINE_SIZE, type = SQLT_CLOB;
      break;
    default:
      return SE_INVALID_COLUMN_TYPE;
  }
  *define_size = size;
  *define_type = type;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Tries the ST_Geometry owner, then the schema owner, then the master schema. The pointer leads
// into the connection record or to a literal, so the caller must not free it or use it after the
// connection is gone.
extern "C" const SE_WCHAR *db_st_type_owner(const DB_ConnectionRecord *conn) {
  if (conn && conn->st_geometry_owner[0]) return conn->st_geometry_owner;
  return conn && conn->schema_owner[0] ? conn->schema_owner : u"QEL";
}

// The ST_Raster family: installed in the master schema QEL only, beside
// the package st_raster_util its triggers call there.
static bool S_st_raster_family(const char *type) {
  // The loop below has no count and stops at the closing nullptr, so new names go before it.
  static const char *const kFamily[] = {
      "ST_RASTER",         "ST_RASTERBAND",          "ST_RASTERBAND_LIST",
      "SE_RASTERPROPERTY", "SE_RASTERPROPERTY_LIST", "SE_EXTENT",
      "SE_COORD",          "ST_PIXELDATA",           nullptr};
  for (const char *const *f = kFamily; *f; f++)
    if (strcasecmp(type, *f) == 0) return true;
  return false;
}

// Unlike db_st_type_owner, this skips the schema owner and falls straight back to QEL. Raster
// family types go to QEL even when the connection has an ST_Geometry owner.
std::u16string db_st_type_name(const DB_ConnectionRecord *conn, const char *type) {
  const SE_WCHAR *owner = conn && conn->st_geometry_owner[0] && !S_st_raster_family(type)
                              ? conn->st_geometry_owner
                              : u"QEL";
  return db_sql_identifier(owner) + u"." + db_wformat("%s", type);
}

extern "C" int db_spatial_type_kind(const DB_ConnectionRecord *conn, const SE_WCHAR *schema,
                                    const SE_WCHAR *type) {
  if (!schema || !type) return 0;
  // An ST_GEOMETRY type is decided here for good: it counts only when its schema is the
  // connection's ST_Geometry owner.
  if (S_is(type, "ST_GEOMETRY"))
    return conn && conn->st_geometry_owner[0] && SES_wstrcmp(schema, conn->st_geometry_owner) == 0
               ? DB_UDT_ST_GEOMETRY
               : 0;
  return S_is(type, "SDO_GEOMETRY") && S_is(schema, "MDSYS") ? DB_UDT_SDO_GEOMETRY : 0;
}

// A looser test than db_spatial_type_kind: it ignores the connection and takes ST_GEOMETRY from
// any schema but MDSYS. The schema condition also keeps st and sdo from both being true.
extern "C" int S_is_spatial_udt_col(DB_ConnectionRecord *, DB_StreamRecord *stream,
                                    const DB_COLUMN_PARAMS *col, int32_t *is_spatial,
                                    int32_t *kind) {
  if (!col || !is_spatial) return SE_INVALID_POINTER;
  bool mdsys = S_is(col->schema_name, "MDSYS");
  bool st = S_is(col->type_name, "ST_GEOMETRY") && !mdsys;
  bool sdo = S_is(col->type_name, "SDO_GEOMETRY") && mdsys;
  *is_spatial = st || sdo;
  if (kind) *kind = st ? DB_UDT_ST_GEOMETRY : sdo ? DB_UDT_SDO_GEOMETRY : 0;
  // The outputs are already set here, so they hold even if building the layer fails. An existing
  // layer is never replaced: with several spatial columns in one stream, the first decides the
  // layer's storage flags.
  if (!*is_spatial || !stream || stream->layer) return SE_SUCCESS;
  return S_new_own_layer(stream, st);
}
