// The LOB columns of a select: the Oracle type of every column of a
// described SELECT, the count of its CLOB and BLOB columns and, when there
// is one, a LOB record per column, written into the caller's BLOBTYPE
// record before LOB values are written or read through a stream; for a
// stream into an unregistered table also which column holds the shape
// object (ST_GEOMETRY or SDO_GEOMETRY). Also the test whether the
// repository has a layer yet.
// Not here: the LOB records' own operations (access/oci_lobs.cpp).
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"

namespace {

// "SELECT a,b FROM  owner.table " over the given column names, each
// through the quoting path.
int S_select_text(const SE_WCHAR *owner, const SE_WCHAR *table,
                  const std::vector<std::u16string> &columns, std::u16string *sql) {
  std::u16string qualified;
  if (db_quote_table_name(owner, table, &qualified) != SE_SUCCESS) return SE_INVALID_PARAM_VALUE;
  *sql = u"SELECT ";
  for (size_t i = 0; i < columns.size(); i++) {
    std::u16string q;
    if (db_column_quoted_name(columns[i].c_str(), &q) != SE_SUCCESS) return SE_INVALID_PARAM_VALUE;
    *sql += (i ? u"," : u"") + q;
  }
  *sql += u" FROM  " + qualified + u" ";
  return SE_SUCCESS;
}

int S_map_missing(int rc) {
  return rc == DB_ORA_NO_TABLE             ? SE_TABLE_NOEXIST
         : rc == DB_ORA_INVALID_IDENTIFIER ? SE_ATTR_NOEXIST
                                           : rc;
}

// Describes the SELECT of count columns into blob and hands each column's
// description with its 0-based index to seen (may be empty).
int S_describe_select(DB_ConnectionRecord *conn, BLOBTYPE *blob, const SE_WCHAR *sql, int32_t count,
                      const std::function<void(int32_t, const DB_COLUMN_PARAMS &)> &seen) {
  db_BLOBTYPE_initialize(blob);
  blob->lob_count = 0;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = count;
  int rc = db_sda_prepare_stmt(&sda, sql);
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  blob->column_types = static_cast<int32_t *>(calloc(count > 0 ? count : 1, sizeof(int32_t)));
  if (!blob->column_types) {
    db_sda_free(&sda);
    return SE_OUT_OF_MEMORY;
  }
  for (int32_t i = 0; i < count; i++) {
    DB_COLUMN_PARAMS p{};
    if ((rc = db_sda_describe_params(&sda, &p, i + 1)) != SE_SUCCESS) {
      db_sda_free(&sda);
      return rc;
    }
    blob->column_types[i] = p.data_type;
    if (p.data_type == DB_ORA_CLOB || p.data_type == DB_ORA_BLOB) blob->lob_count++;
    if (seen) seen(i, p);
  }
  db_sda_free(&sda);
  if (blob->lob_count > 0) {
    blob->lob_records = static_cast<DB_LOB_DEF *>(calloc(count, sizeof(DB_LOB_DEF)));
    if (!blob->lob_records) return SE_OUT_OF_MEMORY;
    for (int32_t i = 0; i < count; i++) db_LOB_initialize(conn, &blob->lob_records[i]);
  }
  blob->described = 1;
  blob->definition_count = count;
  return SE_SUCCESS;
}

// "SELECT a,b FROM  owner.table " over the column part of each name.
int S_select_of_names(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                      int32_t count, const SE_WCHAR *const *columns, std::u16string *sql) {
  std::vector<std::u16string> names;
  for (int32_t i = 0; i < count; i++) {
    SE_WCHAR db[DB_OWNER_NAME_UNITS], o[DB_OWNER_NAME_UNITS], t[DB_TABLE_NAME_UNITS],
        c[DB_TABLE_NAME_UNITS];
    if (db_parse_column_name(conn, columns[i], owner, db, o, t, c) != SE_SUCCESS)
      return SE_INVALID_PARAM_VALUE;
    names.emplace_back(c);
  }
  return S_select_text(owner, table, names, sql);
}

}  // namespace

extern "C" int db_table_describe_blob_types(DB_ConnectionRecord *conn, BLOBTYPE *blob,
                                            const SE_WCHAR *sql, int32_t count) try {
  if (!conn || !blob || !sql || count < 0) return SE_INVALID_POINTER;
  return S_describe_select(conn, blob, sql, count, nullptr);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_table_describe_spatial_blob_types(DB_StreamRecord *stream, BLOBTYPE *blob,
                                                    const SE_WCHAR *sql, int32_t count) try {
  if (!stream || !stream->connection || !blob || !sql || count < 0) return SE_INVALID_POINTER;
  DB_ConnectionRecord *conn = stream->connection;
  return S_describe_select(conn, blob, sql, count, [&](int32_t i, const DB_COLUMN_PARAMS &p) {
    if (p.data_type != SQLT_NTY) return;
    // The spatial types by owner and name: a user's own type is a value.
    switch (db_spatial_type_kind(conn, p.schema_name, p.type_name)) {
      case DB_UDT_ST_GEOMETRY:
        stream->st_shape_position = i;
        stream->insert.st_bind_number = -1;  // the INSERT text numbers it
        db_stgeom_forget_cached_srid(stream);
        break;
      case DB_UDT_SDO_GEOMETRY:
        stream->insert.sdo_flag = 1;
        stream->shape_position = i;
        break;
      default:
        break;
    }
  });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_table_describe_by_column_defs(DB_ConnectionRecord *conn, BLOBTYPE *blob,
                                                const SE_WCHAR *owner, const SE_WCHAR *table,
                                                int32_t count, const SE_COLUMN_DEFW *defs) try {
  if (!conn || !blob || !owner || !table || (count > 0 && !defs)) return SE_INVALID_POINTER;
  std::vector<std::u16string> names;
  for (int32_t i = 0; i < count; i++) names.emplace_back(defs[i].name);
  std::u16string sql;
  int rc = S_select_text(owner, table, names, &sql);
  if (rc != SE_SUCCESS) return rc;
  return db_table_describe_blob_types(conn, blob, sql.c_str(), count);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_table_describe_by_column_names(DB_StreamRecord *stream, BLOBTYPE *blob,
                                                 const SE_WCHAR *owner, const SE_WCHAR *table,
                                                 int32_t count,
                                                 const SE_WCHAR *const *columns) try {
  if (!stream || !stream->connection || !blob || !owner || !table || (count > 0 && !columns))
    return SE_INVALID_POINTER;
  DB_ConnectionRecord *conn = stream->connection;
  // The connection's describe cache answers first; a record already
  // filled keeps its arrays.
  DB_DescribeListRecord *kept = stream->describe_entry;
  // The table as stored ("Gsq" is never GSQ, whose columns may differ).
  const std::u16string qualified = db_table_sql(owner, table);
  std::vector<int32_t> types(count > 0 ? size_t(count) : 1);
  int rc = count > 0 && count <= INT16_MAX && !qualified.empty()
               ? db_registry_layers_services()->described_types(
                     stream, qualified.c_str(), int16_t(count), columns, types.data())
               : SE_FAILURE;
  stream->describe_entry = kept;
  if (rc == SE_SUCCESS) {
    if (!blob->column_types) {
      blob->column_types = static_cast<int32_t *>(calloc(size_t(count), sizeof(int32_t)));
      if (!blob->column_types) return SE_OUT_OF_MEMORY;
      blob->lob_count = 0;
      for (int32_t i = 0; i < count; i++) {
        blob->column_types[i] = types[size_t(i)];
        if (types[size_t(i)] == DB_ORA_CLOB || types[size_t(i)] == DB_ORA_BLOB) blob->lob_count++;
      }
      blob->definition_count = count;
    }
    if (blob->lob_count > 0 && !blob->lob_records) {
      blob->lob_records = static_cast<DB_LOB_DEF *>(calloc(size_t(count), sizeof(DB_LOB_DEF)));
      if (!blob->lob_records) return SE_OUT_OF_MEMORY;
      for (int32_t i = 0; i < count; i++) db_LOB_initialize(conn, &blob->lob_records[i]);
    }
    blob->described = 1;
    return SE_SUCCESS;
  }
  std::u16string sql;
  rc = S_select_of_names(conn, owner, table, count, columns, &sql);
  if (rc != SE_SUCCESS) return rc;
  return S_map_missing(db_table_describe_blob_types(conn, blob, sql.c_str(), count));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_noreg_table_describe_by_columns(DB_StreamRecord *stream, BLOBTYPE *blob,
                                                  const SE_WCHAR *owner, const SE_WCHAR *table,
                                                  int32_t count,
                                                  const SE_WCHAR *const *columns) try {
  if (!stream || !stream->connection || !blob || !owner || !table || (count > 0 && !columns))
    return SE_INVALID_POINTER;
  std::u16string sql;
  int rc = S_select_of_names(stream->connection, owner, table, count, columns, &sql);
  if (rc != SE_SUCCESS) return rc;
  return S_map_missing(db_table_describe_spatial_blob_types(stream, blob, sql.c_str(), count));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_is_first_layer(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  // the setting that also keeps unregistered spatial tables undiscovered
  if (conn->layers_only_count) return 0;
  std::u16string schema;
  if (db_column_quoted_name(conn->schema_owner, &schema) != SE_SUCCESS) return 1;
  // a select the server will not take answers as for an empty repository
  DB_ScopedSda sda(conn, 0, 1);
  if (db_sda_prepare_stmt(
          sda, (u"SELECT layer_id FROM  " + schema + u".layers where rownum=1").c_str()) !=
      SE_SUCCESS)
    return 1;
  int32_t layer_id = 0;
  sb2 indicator = 0;
  int rc = db_sda_define_by_pos(sda, 1, &layer_id, 4, SQLT_INT, &indicator, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(sda, 0, DB_EXEC_PLAIN);
  if (rc == 0) rc = db_sda_fetch(sda, 1);
  if (rc == DB_ORA_NO_DATA) return 1;
  if (rc != 0) {
    dberr(conn, db_sda_oci_error(sda));
    return SE_DB_IO_ERROR;
  }
  return indicator == -1 || layer_id == 0 ? 1 : 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
