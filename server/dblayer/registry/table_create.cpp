// Table creation from column definitions: one CREATE TABLE from the host's
// column definitions alone (DB_table_create) or together with the Oracle
// descriptions of an existing table's columns, so that a copy keeps its
// Oracle types (db_table_create_using_dbmstypes); and a plain B-tree index
// on a column list (DB_table_create_index). Storage clauses come from the
// DBTUNE keyword of the caller.
// Names reach the text only through db_quote_identifier (columns, indexes)
// and db_table_quoted_name (tables). A copy's column names are the
// described ones, taken as stored: folding them would name other columns.
// Not here: copies of indexes, defaults and checks (table_copies.cpp).
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"

namespace {

// DBTUNE parameters read here.
constexpr int32_t kBStorage = 8;
constexpr int32_t kBIndexUser = 11;
constexpr int32_t kAStorage = 15;
constexpr int32_t kAIndexUser = 19;
constexpr int32_t kDStorage = 22;
constexpr int32_t kDIndexStateRowid = 23;
constexpr int32_t kGeometryStorage = 25;
constexpr int32_t kAttributeBinary = 26;
constexpr int32_t kAnnoCadLobStorage = 63;
constexpr int32_t kElemInfoStorage = 64;
constexpr int32_t kOrdinatesStorage = 65;

constexpr int kInvalidType = SE_INVALID_COLUMN_TYPE;  // a column type that cannot be mapped
constexpr int kInvalidStorage = SE_INVALID_LAYER_STORAGE;

// Oracle type codes of a described column.
constexpr int kOraChar = 96;
constexpr int kOraLongRaw = 24;
constexpr int kOraBlob = 113;
constexpr int kOraClob = 112;
constexpr int kOraObject = 108;
constexpr int kOraNumber = 2;
constexpr int kNativeGeometry = 31;  // host type of DB_table_create only

int32_t S_storage_param(int kind) {
  return kind == 1 ? kAStorage : kind == 2 ? kDStorage : kBStorage;
}

int32_t S_index_param(int kind) {
  return kind == 1 ? kAIndexUser : kind == 2 ? kDIndexStateRowid : kBIndexUser;
}

// How a builder writes a column name: DB_table_create takes the host's
// names (db_column_quoted_name folds an unquoted one as the database
// does); a copy takes the described names as the catalogue stores them.
using S_ColumnText = int (*)(const SE_WCHAR *name, std::u16string *out);

// A described column name, as stored, in its quoted form; -66 when it
// cannot be one.
int S_stored_column(const SE_WCHAR *name, std::u16string *out) {
  return db_sql_identifier(name, out) == SE_SUCCESS ? SE_SUCCESS : SE_INVALID_PARAM_VALUE;
}

// What one builder call remembers of its columns: the names as the
// column list writes them, for its clauses.
struct S_Seen {
  std::u16string xml, sdo, st;
  bool anno_cad = false;
};

bool S_is(const std::u16string &text, const char16_t *word) {
  return SES_wstrcasecmp(text.c_str(), word) == 0;
}

bool S_is_anno_cad(const SE_WCHAR *name) { return SES_wstrcasecmp(name, u"SE_ANNO_CAD_DATA") == 0; }

int S_invalid_type(DB_ConnectionRecord *conn, int32_t type) {
  SES_print_qelerr(db_conn_log(conn), 0, "DB_table_create()::Invalid column type (%d)\n", type);
  return kInvalidType;
}

// The type text of one column of DB_table_create.
int S_host_type_text(DB_ConnectionRecord *conn, const SE_COLUMN_DEFW &d,
                     const DBTUNE_KEYWORD_INFO *kw, S_Seen *seen, std::u16string *out) {
  int rc = db_column_common_type_text(d, 7, out);
  if (rc != 1) return rc;
  switch (d.qel_type) {
    case DB_COLTYPE_STRING:
      return db_column_string_text(conn, d, kw, out);
    case DB_COLTYPE_NSTRING:
      return db_column_sized_text(d, u"NVARCHAR2", out);
    case DB_COLTYPE_BLOB: {
      std::u16string binary = db_registry_param(kw, kAttributeBinary);
      if (kw && S_is(binary, u"LONGRAW"))
        *out = u"LONG RAW";
      else if (kw && (S_is(binary, u"BLOB") || S_is(binary, u"LONG RAW")))
        *out = binary;
      else
        *out = u"BLOB";
      if (S_is_anno_cad(d.name)) seen->anno_cad = true;
      return SE_SUCCESS;
    }
    case DB_COLTYPE_XML:
      *out = u"XMLTYPE";
      return db_column_quoted_name(d.name, &seen->xml);
    case kNativeGeometry: {
      std::u16string storage = db_registry_param(kw, kGeometryStorage);
      if (kw && S_is(storage, u"ST_GEOMETRY"))
        return *out = db_st_type_name(conn, "ST_GEOMETRY"), SE_SUCCESS;
      if (kw && S_is(storage, u"SDO_GEOMETRY")) {
        *out = u"MDSYS.SDO_GEOMETRY";
        return db_column_quoted_name(d.name, &seen->sdo);
      }
      SES_print_qelerr(db_conn_log(conn), 0,
                       "DB_table_create() - Invalid storage type. GEOMETRY_STORAGE type must be "
                       "ST_GEOMETRY or SDO_GEOMETRY.\n");
      return kInvalidStorage;
    }
    default:
      return S_invalid_type(conn, d.qel_type);
  }
}

// The type text of one column of db_table_create_using_dbmstypes.
int S_dbms_type_text(DB_ConnectionRecord *conn, const SE_COLUMN_DEFW &d, const DB_COLUMN_PARAMS &p,
                     S_Seen *seen, std::u16string *out) {
  // The spatial column of a feature-table layer and a native raster column
  // hold ids: the describe marks them shape (8) and raster (9), and the copy
  // keeps their NUMBER.
  if ((d.qel_type == DB_COLTYPE_SHAPE || d.qel_type == DB_COLTYPE_RASTER) &&
      p.data_type == kOraNumber) {
    SE_COLUMN_DEFW id = d;
    id.qel_type = DB_COLTYPE_INT32;
    id.size = 38;
    id.decimal_digits = 0;
    int rc = db_column_common_type_text(id, 7, out);
    return rc == 1 ? S_invalid_type(conn, d.qel_type) : rc;
  }
  int rc = db_column_common_type_text(d, 7, out);
  if (rc != 1) return rc;
  switch (d.qel_type) {
    case DB_COLTYPE_STRING:
      return db_column_sized_text(d, p.data_type == kOraChar ? u"CHAR" : u"VARCHAR2", out);
    case DB_COLTYPE_NSTRING:
      return db_column_sized_text(d, p.data_type == kOraChar ? u"NCHAR" : u"NVARCHAR2", out);
    case DB_COLTYPE_BLOB:
      if (p.data_type == kOraLongRaw) return *out = u"LONG RAW", SE_SUCCESS;
      if (p.data_type == kOraClob) return *out = u"CLOB", SE_SUCCESS;
      if (p.data_type != kOraBlob) return kInvalidType;
      if (S_is_anno_cad(p.name)) seen->anno_cad = true;
      return *out = u"BLOB", SE_SUCCESS;
    case DB_COLTYPE_RASTER:
      // A copy of a GeoRaster column keeps its type.
      if (p.data_type == kOraObject && SES_wstrcmp(p.schema_name, u"MDSYS") == 0 &&
          SES_wstrcmp(p.type_name, u"SDO_GEORASTER") == 0)
        return *out = u"MDSYS.SDO_GEORASTER", SE_SUCCESS;
      if (p.data_type == kOraObject) return *out = db_st_type_name(conn, "ST_RASTER"), SE_SUCCESS;
      return S_invalid_type(conn, d.qel_type);
    default:
      break;
  }
  if (p.data_type != kOraObject) return S_invalid_type(conn, d.qel_type);
  if (db_spatial_type_kind(conn, p.schema_name, p.type_name) == DB_UDT_ST_GEOMETRY) {
    *out = db_st_type_name(conn, "ST_GEOMETRY");
    return S_stored_column(d.name, &seen->st);
  }
  if (db_is_dbmstype_Spatial_type(conn, &p)) {
    *out = u"MDSYS.SDO_GEOMETRY";
    return S_stored_column(d.name, &seen->sdo);
  }
  if (SES_wstrcmp(p.schema_name, u"SYS") == 0 && SES_wstrcmp(p.type_name, u"XMLTYPE") == 0) {
    *out = u"SYS.XMLTYPE";
    return S_stored_column(d.name, &seen->xml);
  }
  return S_invalid_type(conn, d.qel_type);
}

// "CREATE TABLE <table> (<columns>) " with each column's type text.
template <typename TypeText>
int S_create_text(DB_ConnectionRecord *conn, const SE_WCHAR *table, int16_t count,
                  const SE_COLUMN_DEFW *defs, S_ColumnText column_text, TypeText type_text,
                  std::u16string *sql) {
  SE_WCHAR name[2 * DB_TABLE_NAME_UNITS];
  int rc = db_table_quoted_name(conn, table, name, sizeof name / sizeof name[0]);
  if (rc != SE_SUCCESS) return rc;
  *sql = db_wformat("CREATE TABLE %U (", name);
  for (int16_t i = 0; i < count; i++) {
    std::u16string column, type;
    if ((rc = column_text(defs[i].name, &column)) != SE_SUCCESS) return rc;
    if ((rc = type_text(i, &type)) != SE_SUCCESS) return rc;
    if (i > 0) *sql += u", ";
    *sql += column + u" " + type + (defs[i].nullable ? u" NULL" : u" NOT NULL");
  }
  *sql += u") ";
  return SE_SUCCESS;
}

// The SDO VARRAY and annotation LOB clauses.
void S_sdo_clauses(const DBTUNE_KEYWORD_INFO *kw, const S_Seen &seen, bool trailing,
                   std::u16string *sql) {
  const char16_t *end = trailing ? u" " : u"";
  std::u16string elem = db_registry_param(kw, kElemInfoStorage),
                 ords = db_registry_param(kw, kOrdinatesStorage);
  std::u16string lob = db_registry_param(kw, kAnnoCadLobStorage);
  if (!elem.empty()) *sql += u" VARRAY " + seen.sdo + u".SDO_ELEM_INFO " + elem + end;
  if (!ords.empty()) *sql += u" VARRAY " + seen.sdo + u".SDO_ORDINATES " + ords + end;
  if (seen.anno_cad && !lob.empty()) *sql += u" LOB (SE_ANNO_CAD_DATA) " + lob + end;
}

// Runs a CREATE TABLE: ORA-955 gives -62, any other failure -51 with the
// Oracle error recorded and the table named.
int S_run_create(DB_ConnectionRecord *conn, const std::u16string &sql, const SE_WCHAR *table,
                 const char *who, bool log_exists) {
  int rc = db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_PLAIN);
  if (rc == SE_SUCCESS) return SE_SUCCESS;
  if (rc == DB_ORA_NAME_IN_USE) {
    if (log_exists)
      SES_print_qelerr(db_conn_log(conn), 0, "Error: Table already exists (%d)\nSQL \"%U\"\n", rc,
                       sql.c_str());
    return SE_OBJECT_EXISTS;
  }
  if (rc < 0) return rc;
  SES_print_qelerr(db_conn_log(conn), 0, "%s Execute Error (%d)\nSQL \"%U\"\n", who, rc,
                   sql.c_str());
  dberr_append_msg(conn, table);
  return SE_DB_IO_ERROR;
}

// The keyword and the CREATE TABLE text up to its clauses, the extended
// error cleared first; seen gets what the columns held.
template <typename TypeText>
int S_begin_create(DB_ConnectionRecord *conn, const SE_WCHAR *table, int16_t count,
                   const SE_COLUMN_DEFW *defs, const SE_WCHAR *keyword, S_ColumnText column_text,
                   TypeText type_text, DBTUNE_KEYWORD_INFO **kw, std::u16string *sql) {
  DB_instance_clear_xerr(conn);
  int rc = db_registry_keyword(conn, keyword, kw);
  if (rc != SE_SUCCESS) return rc;
  return S_create_text(conn, table, count, defs, column_text, type_text, sql);
}

}  // namespace

extern "C" int DB_table_create(DB_ConnectionRecord *conn, const SE_WCHAR *table, int16_t count,
                               const SE_COLUMN_DEFW *defs, const SE_WCHAR *keyword,
                               int32_t kind) try {
  if (!conn || !table || (count > 0 && !defs)) return SE_INVALID_POINTER;
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  S_Seen seen;
  std::u16string sql;
  auto type_text = [&](int16_t i, std::u16string *type) {
    return S_host_type_text(conn, defs[i], kw, &seen, type);
  };
  int rc = S_begin_create(conn, table, count, defs, keyword, db_column_quoted_name, type_text, &kw,
                          &sql);
  if (rc != SE_SUCCESS) return rc;
  if (!seen.xml.empty()) sql += u" XMLTYPE COLUMN " + seen.xml + u" STORE AS BINARY XML ";
  if (kw) sql += db_registry_param(kw, S_storage_param(kind));
  if (kw && !seen.sdo.empty()) S_sdo_clauses(kw, seen, false, &sql);
  return S_run_create(conn, sql, table, "DB_table_create()", true);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_table_create_using_dbmstypes(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                               int16_t count, const SE_COLUMN_DEFW *defs,
                                               const SE_WCHAR *keyword, int32_t kind,
                                               const DB_COLUMN_PARAMS *params) try {
  if (!conn || !table || (count > 0 && (!defs || !params))) return SE_INVALID_POINTER;
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  S_Seen seen;
  std::u16string sql;
  auto type_text = [&](int16_t i, std::u16string *type) {
    return S_dbms_type_text(conn, defs[i], params[i], &seen, type);
  };
  int rc = S_begin_create(conn, table, count, defs, keyword, S_stored_column, type_text, &kw, &sql);
  if (rc != SE_SUCCESS) return rc;
  if (kw) {
    if (!seen.st.empty())
      sql += u" LOB (" + seen.st +
             u".points) STORE AS (ENABLE STORAGE IN ROW CHUNK 8K PCTVERSION 0 CACHE) ";
    if (!seen.sdo.empty()) S_sdo_clauses(kw, seen, true, &sql);
    if (!seen.xml.empty()) sql += u" XMLTYPE COLUMN " + seen.xml + u" STORE AS BINARY XML ";
    sql += db_registry_param(kw, S_storage_param(kind));
  }
  return S_run_create(conn, sql, table, "DB_table_create_using_dbmstypes()", false);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// 1 when the host registers the table as archiving in place (archiving
// on, not multiversioned): its unique indexes then include the end date.
bool S_archives_in_place(DB_ConnectionRecord *conn, const SE_WCHAR *table) {
  SE_WCHAR qualified[DB_QUALIFIED_NAME_UNITS] = {0};
  if (SES_wstrchr(table, u'.'))
    SES_wstrncpy(qualified, table, DB_QUALIFIED_NAME_UNITS);
  else
    DB_table_make_name(nullptr, conn->user_name, table, qualified);
  SE_Registration reg{};
  return db_registration_get_by_name(conn, qualified, &reg) == SE_SUCCESS &&
         (reg.object_flags & (DB_REG_ARCHIVING | DB_REG_MULTIVERSION)) == DB_REG_ARCHIVING;
}

}  // namespace

extern "C" int DB_table_create_index(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                     const SE_WCHAR *columns, int32_t unique, void *,
                                     const SE_WCHAR *index, const SE_WCHAR *keyword,
                                     int32_t kind) try {
  if (!conn || !table || !columns || !index) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  int rc = db_registry_keyword(conn, keyword, &kw);
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR name[2 * DB_TABLE_NAME_UNITS];
  std::u16string quoted_index;
  if ((rc = db_table_quoted_name(conn, table, name, sizeof name / sizeof name[0])) != SE_SUCCESS ||
      (rc = db_column_quoted_name(index, &quoted_index)) != SE_SUCCESS)
    return rc;
  std::u16string list;
  if ((rc = db_column_quoted_list(columns, &list)) != SE_SUCCESS) return rc;
  if (unique != 0 && S_archives_in_place(conn, table)) list += u",ROZ_TO_DATE";
  std::u16string sql = db_wformat("CREATE %s INDEX %U on %U (%U )", unique == 1 ? "UNIQUE" : "",
                                  quoted_index.c_str(), name, list.c_str());
  if (kw) sql += db_registry_param(kw, S_index_param(kind));
  rc = db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_PLAIN);
  if (rc == SE_SUCCESS || rc < 0) return rc;
  if (rc != DB_ORA_NO_TABLE && rc != DB_ORA_INVALID_IDENTIFIER && rc != DB_ORA_NAME_IN_USE &&
      rc != DB_ORA_COLUMNS_INDEXED)
    SES_print_qelerr(db_conn_log(conn), 0,
                     "DB_table_create_index() Execute Error (%d)\nSQL:\n%U\n\n", rc, sql.c_str());
  dberr_append_msg(conn, table);
  if (rc == DB_ORA_NO_TABLE) return SE_TABLE_NOEXIST;
  if (rc == DB_ORA_INVALID_IDENTIFIER) return SE_ATTR_NOEXIST;
  return rc == DB_ORA_NAME_IN_USE || rc == DB_ORA_COLUMNS_INDEXED ? SE_INDEX_EXISTS
                                                                  : SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
