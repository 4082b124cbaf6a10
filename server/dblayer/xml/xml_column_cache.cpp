// The connection's cache of XML column descriptions: one entry per XML
// column read from QEL_XML_COLUMNS (joined to the table registry) with a
// copy of its index and tags. Stream handles point at the entries, so an
// entry lives until the column is removed or the connection closes.
//
// Invariants:
//   1. A table's columns are read again from the catalogue on every look-up
//      and refreshed in place, so an entry's address never changes while it
//      stays in the catalogue (the look-ups are rare: once per stream).
//   2. Entries are matched by column id; names compare without letter case.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_guard.h"
#include "db_ora_errors.h"
#include "qel_status.h"
#include "qel_string.h"
#include "xml_internal.h"

namespace {

DB_XmlColumnCache *S_cache(DB_ConnectionRecord *conn) {
  if (!conn->xml_column_cache)
    conn->xml_column_cache = static_cast<DB_XmlColumnCache *>(calloc(1, sizeof(DB_XmlColumnCache)));
  return conn->xml_column_cache;
}

void S_free_entry(DB_XmlColumnEntry *e) {
  DB_xmlindex_free_tags(&e->index);
  free(e);
}

DB_XmlColumnEntry *S_find(DB_XmlColumnCache *cache, int32_t column_id) {
  for (DB_XmlColumnEntry *e = cache->head; e; e = e->next)
    if (e->column_id == column_id) return e;
  return nullptr;
}

// The entry of column_id, made and linked when absent; its index read
// again when its id changed.
int S_refresh(DB_ConnectionRecord *conn, const DB_XmlColumnEntry &row, DB_XmlColumnEntry **out) {
  DB_XmlColumnCache *cache = S_cache(conn);
  if (!cache) return SE_OUT_OF_MEMORY;
  DB_XmlColumnEntry *e = S_find(cache, row.column_id);
  bool fresh = !e;
  if (fresh) {
    e = static_cast<DB_XmlColumnEntry *>(calloc(1, sizeof(DB_XmlColumnEntry)));
    if (!e) return SE_OUT_OF_MEMORY;
    e->next = cache->head;
    cache->head = e;
    cache->count++;
  }
  int32_t old_index = fresh ? 0 : e->index.index_id;
  SE_XmlIndexInfo index = e->index;
  DB_XmlColumnEntry *next = e->next;
  *e = row;
  e->next = next;
  e->index = index;
  if (fresh || old_index != row.index.index_id) {
    DB_xmlindex_free_tags(&e->index);
    memset(&e->index, 0, sizeof e->index);
    if (row.index.index_id > 0) {
      int rc = db_xmlindex_get_info_by_id(conn, row.index.index_id, &e->index);
      if (rc != SE_SUCCESS) {
        memset(&e->index, 0, sizeof e->index);
        return rc;
      }
    }
  }
  *out = e;
  return SE_SUCCESS;
}

// The catalogue rows of one owner-qualified table's XML columns.
int S_read_table(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                 std::vector<DB_XmlColumnEntry> *rows) {
  SE_WCHAR user[64], database[64], owner[64], name[DB_TABLE_NAME_UNITS];
  DB_instance_get_current_user(conn, user);
  db_parse_table_name(conn, table, user, database, owner, name);
  SE_WCHAR columns[80], registry[80];
  db_make_xmlcolumns_table_name(conn, columns);
  db_make_registration_table_name(conn, registry);
  std::u16string sql = db_wformat(
      "SELECT c.column_id, c.registration_id, c.column_name, NVL(c.index_id, 0), "
      "NVL(c.minimum_id, 0), c.config_keyword, NVL(c.xflags, 0) FROM %U c, %U r "
      "WHERE c.registration_id = r.registration_id AND r.owner = :owner AND "
      "r.table_name = :table_name ORDER BY c.column_id",
      columns, registry);
  DB_XmlTextBind bo, bt;
  bo.set(owner, false);
  bt.set(name, false);
  DB_XmlColumnEntry row{};
  sb2 kw_ind = 0;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  sda.ndfn_cols = 7;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == SE_SUCCESS &&
      (bo.bind(&sda, ":owner") != 0 || bt.bind(&sda, ":table_name") != 0 ||
       db_sda_define_by_pos(&sda, 1, &row.column_id, 4, SQLT_INT, nullptr, nullptr, nullptr) != 0 ||
       db_sda_define_by_pos(&sda, 2, &row.registration_id, 4, SQLT_INT, nullptr, nullptr,
                            nullptr) != 0 ||
       db_sda_define_by_pos(&sda, 3, row.column, sizeof row.column, SQLT_STR, nullptr, nullptr,
                            nullptr) != 0 ||
       db_sda_define_by_pos(&sda, 4, &row.index.index_id, 4, SQLT_INT, nullptr, nullptr, nullptr) !=
           0 ||
       db_sda_define_by_pos(&sda, 5, &row.minimum_id, 4, SQLT_INT, nullptr, nullptr, nullptr) !=
           0 ||
       db_sda_define_by_pos(&sda, 6, row.config_keyword, sizeof row.config_keyword, SQLT_STR,
                            &kw_ind, nullptr, nullptr) != 0 ||
       db_sda_define_by_pos(&sda, 7, &row.xflags, 4, SQLT_INT, nullptr, nullptr, nullptr) != 0)) {
    dberr(conn, db_sda_oci_error(&sda));
    rc = SE_DB_IO_ERROR;
  }
  for (bool first = true; rc == SE_SUCCESS; first = false) {
    int frc = first ? db_sda_execute_and_fetch(&sda, 1) : db_sda_fetch(&sda, 1);
    if (frc == DB_ORA_NO_DATA) break;
    if (frc != 0) {
      if (!first) dberr(conn, db_sda_oci_error(&sda));
      rc = SE_DB_IO_ERROR;
      break;
    }
    if (kw_ind != 0) row.config_keyword[0] = 0;
    db_wcopy(row.owner, 32, owner);
    db_wcopy(row.table, 160, name);
    rows->push_back(row);
  }
  db_sda_free(&sda);
  return rc;
}

bool S_wanted(const DB_XmlColumnEntry &e, int32_t ncolumns, const SE_WCHAR *const *columns) {
  for (int32_t i = 0; i < ncolumns; i++)
    if (columns[i] &&
        (SES_wstrcmp(columns[i], u"*") == 0 || SES_wstrcasecmp(columns[i], e.column) == 0))
      return true;
  return false;
}

}  // namespace

extern "C" int db_construct_xml_cache(DB_ConnectionRecord *conn, void *, int32_t ncolumns,
                                      const SE_WCHAR *const *columns, int32_t ntables,
                                      const SE_WCHAR *const *tables, int32_t *count,
                                      DB_XmlColumnEntry ***list) try {
  if (!conn || !count || !list) return SE_INVALID_POINTER;
  *count = 0;
  *list = nullptr;
  std::vector<DB_XmlColumnEntry *> found;
  for (int32_t t = 0; t < ntables; t++) {
    std::vector<DB_XmlColumnEntry> rows;
    int rc = S_read_table(conn, tables[t], &rows);
    if (rc != SE_SUCCESS) return rc;
    for (const DB_XmlColumnEntry &row : rows) {
      if (!S_wanted(row, ncolumns, columns)) continue;
      DB_XmlColumnEntry *e = nullptr;
      if ((rc = S_refresh(conn, row, &e)) != SE_SUCCESS) return rc;
      e->time_last_modified = db_xml_get_TLM(conn);
      found.push_back(e);
    }
  }
  if (found.empty()) return SE_SUCCESS;
  *list = static_cast<DB_XmlColumnEntry **>(malloc(sizeof(DB_XmlColumnEntry *) * found.size()));
  if (!*list) return SE_OUT_OF_MEMORY;
  memcpy(*list, found.data(), sizeof(DB_XmlColumnEntry *) * found.size());
  *count = int32_t(found.size());
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_xml_table_columns(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                         int32_t *count, DB_XmlColumnEntry ***list) {
  SE_WCHAR full[DB_QUALIFIED_NAME_UNITS];
  DB_table_make_name(conn, owner, table, full);
  const SE_WCHAR *columns[1] = {u"*"};
  const SE_WCHAR *tables[1] = {full};
  return db_construct_xml_cache(conn, nullptr, 1, columns, 1, tables, count, list);
}

int db_xml_cache_add(DB_ConnectionRecord *conn, const SE_XmlColumnInfo *info,
                     int32_t registration_id) {
  DB_XmlColumnEntry row{};
  row.column_id = info->column_id;
  row.registration_id = registration_id;
  SE_WCHAR user[64], database[64], owner[64], table[DB_TABLE_NAME_UNITS];
  DB_instance_get_current_user(conn, user);
  db_parse_table_name(conn, info->table_name, user, database, owner, table);
  db_wcopy(row.owner, 32, owner);
  db_wcopy(row.table, 160, table);
  db_wcopy(row.column, 32, info->column_name);
  db_wcopy(row.config_keyword, 32, info->config_keyword);
  row.minimum_id = info->minimum_id;
  row.xflags = info->xflags;
  row.index.index_id = info->index_info ? info->index_info->index_id : 0;
  DB_XmlColumnEntry *e = nullptr;
  return S_refresh(conn, row, &e);
}

void db_xml_cache_delete(DB_ConnectionRecord *conn, const SE_XmlColumnInfo *info) {
  DB_XmlColumnCache *cache = conn->xml_column_cache;
  for (DB_XmlColumnEntry **at = cache ? &cache->head : nullptr; at && *at; at = &(*at)->next) {
    if ((*at)->column_id != info->column_id) continue;
    DB_XmlColumnEntry *gone = *at;
    *at = gone->next;
    cache->count--;
    S_free_entry(gone);
    return;
  }
}

extern "C" void db_xml_column_cache_free(DB_ConnectionRecord *conn) try {
  if (!conn || !conn->xml_column_cache) return;
  for (DB_XmlColumnEntry *e = conn->xml_column_cache->head; e;) {
    DB_XmlColumnEntry *next = e->next;
    S_free_entry(e);
    e = next;
  }
  free(conn->xml_column_cache);
  conn->xml_column_cache = nullptr;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}
