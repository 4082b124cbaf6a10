// Look-ups of XML columns: one column's description for the host, the
// marking of XML columns in a described column list, the test whether a
// select-list item is one of a stream's XML columns, and a column's id by
// name. The cache they read is xml_column_cache.cpp.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_guard.h"
#include "db_layers.h"
#include "qel_status.h"
#include "qel_string.h"
#include "xml_internal.h"

namespace {}  // namespace

extern "C" {

// Answers questions about XML columns from two sources. The description and the marking of a
// column list go through db_construct_xml_cache, which hands back an array of entries that the
// caller frees, while the id look-up queries the catalogue table directly. The select-list test
// reads only the entries already on the stream's handle, and records there which select position
// each matched column takes. Native XMLType columns bypass the cache and are described from the
// table itself. Exceptions stop at each function's own catch block, so none reaches the caller.
int DB_xmlcolumn_get_info(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_WCHAR *column,
                          SE_XmlColumnInfo *info) try {
  if (!conn || !table || !column || !info) return SE_INVALID_POINTER;
  // Fields that a path below does not set stay zero: a native column leaves with column_id 0 and a
  // null index_info.
  memset(info, 0, sizeof *info);
  SE_Registration reg{};
  int rc = db_registration_get_by_name(conn, table, &reg);
  if (rc == SE_REGISTRATION_NOEXIST) {
    // An unregistered table is no error here. The zeroed flags send it past the native branch to
    // the cache look-up, which goes by table and column name alone.
    memset(&reg, 0, sizeof reg);
  } else if (rc != SE_SUCCESS) {
    return rc;
  }
  if (reg.object_flags & DB_REG_HAS_XMLTYPE) {
    // Native XMLType columns have no catalogue row: the table's own
    // description says what they are, their trigger gives the schema.
    std::u16string owner, name;
    db_xml_stored_table(conn, table, &owner, &name);
    if ((rc = db_xml_table_sql(reg.owner, name.c_str(), info->table_name)) != SE_SUCCESS) return rc;
    if (!db_col_is_xmldb(conn, nullptr, reg.owner, info->table_name, column))
      return SE_XML_COLUMN_NOEXIST;
    db_wcopy(info->column_name, 32, column);
    db_wcopy(info->config_keyword, 32, reg.config_keyword);
    info->xflags |= XFLAG_DB_XML;
    SE_WCHAR *schema = nullptr;
    if ((rc = db_xmldb_get_schema(conn, info->table_name, column, &schema)) != SE_SUCCESS)
      return rc;
    db_wcopy(info->xml_schema, 1002, schema);
    return SE_SUCCESS;
  }
  const SE_WCHAR *columns[1] = {column};
  const SE_WCHAR *tables[1] = {table};
  int32_t count = 0;
  DB_XmlColumnEntry **list = nullptr;
  rc = db_construct_xml_cache(conn, nullptr, 1, columns, 1, tables, &count, &list);
  if (rc != SE_SUCCESS) return rc;
  if (count == 0) return SE_XML_COLUMN_NOEXIST;
  const DB_XmlColumnEntry *e = list[0];
  // Only the array is released; the entry it pointed to is still read below.
  free(list);
  info->column_id = e->column_id;
  db_wcopy(info->column_name, 32, e->column);
  // The table as SQL writes it, which names it again in a later call.
  if ((rc = db_xml_table_sql(e->owner, e->table, info->table_name)) != SE_SUCCESS) return rc;
  db_wcopy(info->config_keyword, 32, e->config_keyword);
  info->minimum_id = e->minimum_id;
  info->xflags = e->xflags;
  // Without an index, index_info stays null, so a caller must test it before use. With one, it is
  // a separate allocation that is not released here on success.
  if (e->index.index_id > 0) {
    info->index_info = static_cast<SE_XmlIndexInfo *>(calloc(1, sizeof(SE_XmlIndexInfo)));
    if (!info->index_info) return SE_OUT_OF_MEMORY;
    if (db_xml_duplicate_index(&e->index, info->index_info) != SE_SUCCESS) return SE_OUT_OF_MEMORY;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_find_xml_column(DB_ConnectionRecord *conn, const SE_Registration *reg, int16_t count,
                       SE_COLUMN_DEFW *defs) try {
  if (!conn || !reg || (count > 0 && !defs)) return SE_INVALID_POINTER;
  std::vector<const SE_WCHAR *> names;
  // These are borrowed pointers into defs, so defs must stay in place until the cache call
  // returns.
  for (int16_t i = 0; i < count; i++) names.push_back(defs[i].name);
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS];
  int rc = db_xml_table_sql(reg->owner, reg->table_name, table);
  if (rc != SE_SUCCESS) return rc;
  const SE_WCHAR *tables[1] = {table};
  int32_t found = 0;
  DB_XmlColumnEntry **list = nullptr;
  rc = db_construct_xml_cache(conn, nullptr, count, names.data(), 1, tables, &found, &list);
  if (rc != SE_SUCCESS) return rc;
  for (int16_t i = 0; i < count; i++) {
    // Only a column described as a 32-bit integer can be turned into XML; one of another type
    // keeps its description even if its name matches.
    if (defs[i].qel_type != DB_COLTYPE_INT32) continue;
    for (int32_t j = 0; j < found; j++) {
      if (SES_wstrcmp(defs[i].name, list[j]->column) != 0) continue;
      defs[i].qel_type = DB_COLTYPE_XML;
      defs[i].size = 0;
      defs[i].decimal_digits = 0;
    }
  }
  free(list);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Returns 1 on a match and 0 otherwise, and has a side effect: a match stores position for that
// column. A bare name matches the first column so called in any table on the handle, while T.C on
// a stream owned by U matches only column C of U.T.
int db_is_xml_column(DB_StreamRecord *stream, const SE_WCHAR *name, int32_t position) try {
  if (!stream || !name) return 0;
  DB_XmlStreamHandle *h = stream->xml_handle;
  if (!h || h->column_count == 0) return 0;
  // The name's parts as stored; a table part without an owner is the
  // stream owner's.
  std::u16string owner, table, column;
  db_xml_stored_column(stream->connection, name, &owner, &table, &column);
  if (!table.empty() && owner.empty()) owner = stream->table_owner;
  for (int32_t i = 0; i < h->column_count; i++) {
    const DB_XmlColumnEntry *e = h->columns[i];
    if (column != e->column) continue;
    if (!table.empty() && (owner != e->owner || table != e->table)) continue;
    // Allocated on the first match, with one slot per column in the same order as h->columns. If
    // that fails, the answer is 0, as for an ordinary column.
    if (!h->select_positions) {
      h->select_positions =
          static_cast<int32_t *>(calloc(size_t(h->column_count), sizeof(int32_t)));
      if (!h->select_positions) return 0;
    }
    h->select_positions[i] = position;
    return 1;
  }
  return 0;
} catch (...) {
  // The result can only say yes or no, so the error code is dropped and a failure reads as "not
  // XML".
  db_entry_failed(__func__, SE_FAILURE);
  return 0;
}

int db_xml_column_get_id_by_name(DB_ConnectionRecord *conn, int32_t registration_id,
                                 const SE_WCHAR *column, int32_t *column_id) try {
  if (!conn || !column || !column_id) return SE_INVALID_POINTER;
  SE_WCHAR name[33];
  db_wcopy(name, 33, column);
  // The bound value is compared exactly by the SQL, so the caller's spelling is upper-cased first.
  UPPERCASE(conn, name, 32);
  SE_WCHAR columns[80];
  db_make_xmlcolumns_table_name(conn, columns);
  std::u16string sql = db_wformat(
      "SELECT column_id FROM %U WHERE registration_id = :registration_id AND column_name = "
      ":column_name",
      columns);
  DB_XmlTextBind bname;
  bname.set(name, false);
  int32_t reg = registration_id;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  sda.ndfn_cols = 1;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == SE_SUCCESS) {
    // Starts as a failure so that a refused bind or define, which skips the fetch, ends in the
    // error branch below.
    int fetched = SE_DB_IO_ERROR;
    if (db_sda_bind_by_name(&sda, ":registration_id", &reg, 4, SQLT_INT, nullptr, nullptr) == 0 &&
        bname.bind(&sda, ":column_name") == 0 &&
        db_sda_define_by_pos(&sda, 1, column_id, 4, SQLT_INT, nullptr, nullptr, nullptr) == 0)
      fetched = db_sda_execute_and_fetch(&sda, 1);
    if (fetched == DB_ORA_NO_DATA) {
      rc = SE_XML_COLUMN_NOEXIST;
    } else if (fetched != 0) {
      dberr(conn, db_sda_oci_error(&sda));
      rc = SE_DB_IO_ERROR;
    }
  }
  // Reached after a failed prepare as well as after a fetch; the error details must be read from
  // sda before this.
  db_sda_free(&sda);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
