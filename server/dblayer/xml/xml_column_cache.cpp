// The connection's cache of XML column descriptions: one entry per XML
// column (names, ids, keyword, flags and a copy of its index with its
// tags), answering a stream's column references from the cache when it
// can and otherwise with one statement over TABLE_REGISTRY and
// QEL_XML_COLUMNS for all the stream's tables. Reading and writing the
// catalogue rows themselves is xml_catalogue.cpp's.
//
// Invariants:
//   1. An entry never moves: stream handles point at entries, so a refresh
//      updates an entry in place and a column that is gone leaves its entry
//      emptied in place; only db_xml_cache_delete and the close free one.
//   2. A read takes every XML column of the tables it reads. A single add
//      makes an entry that is not current (change time 0), so a table with
//      such an entry is read whole before the cache answers for it, and
//      "*" answered from the cache names every column of its table.
//   3. An entry is current while it is not marked stale and its
//      time-last-modified equals the XML columns' change time (the host's
//      answer, else the current second). The catalogue writers of this
//      connection mark every entry stale.
//   4. Entries are matched by their names as stored (never ignoring case:
//      "Gsq" is not GSQ), table and column references by their parts in
//      the form the catalogue stores them (a part in double quotes as it
//      stands, a plain one upper-cased): an owner part names that owner's
//      table exactly, a table part alone any owner's table of that name, a
//      bare column every table.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "db_guard.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "qel_status.h"
#include "qel_string.h"
#include "xml_internal.h"

namespace {

constexpr int32_t kHasXmlColumns = 0x2000;

DB_XmlColumnCache *S_cache(DB_ConnectionRecord *conn) {
  if (!conn->xml_column_cache)
    conn->xml_column_cache = static_cast<DB_XmlColumnCache *>(calloc(1, sizeof(DB_XmlColumnCache)));
  return conn->xml_column_cache;
}

void S_clear_index(DB_XmlColumnEntry *e) {
  DB_xmlindex_free_tags(&e->index);
  memset(&e->index, 0, sizeof e->index);
}

// The XML columns' change time an entry is held against: the host's
// answer, else the current second (the rule of the connection's caches).
uint32_t S_change_time(DB_ConnectionRecord *conn) {
  if (conn->host_block.xml_change_time_cb) return db_xml_get_TLM(conn);
  return uint32_t(time(nullptr));
}

struct TablePart {
  SE_WCHAR database[64] = {}, owner[64] = {}, table[DB_TABLE_NAME_UNITS] = {};
};

struct Reference {
  SE_WCHAR database[64] = {}, owner[64] = {}, table[DB_TABLE_NAME_UNITS] = {}, column[64] = {};
  bool usable = false;
};

// One table of a stream: its parts and whether the catalogue may hold XML
// columns for it (its registration has them; without the host's lookup
// the catalogue read decides).
struct StreamTable {
  TablePart part;
  bool xml = false;
  bool repeated = false;  // an earlier table of the list names the same one
};

bool S_same(const SE_WCHAR *a, const SE_WCHAR *b) { return SES_wstrcmp(a, b) == 0; }

// Owner and table of a table named as SQL writes it, as stored.
void S_table_part(DB_ConnectionRecord *conn, const SE_WCHAR *name, const SE_WCHAR *user,
                  TablePart *out) {
  std::u16string owner, table;
  db_table_stored_parts(conn, name, user, &owner, &table);
  out->database[0] = 0;
  db_wcopy(out->owner, 64, owner.c_str());
  db_wcopy(out->table, DB_TABLE_NAME_UNITS, table.c_str());
}

// A column reference's parts as stored; the owner stays empty unless the
// reference names one.
void S_reference_parts(DB_ConnectionRecord *conn, const SE_WCHAR *name, Reference *r) {
  std::u16string column, owner, table;
  db_xml_stored_column(conn, name, &owner, &table, &column);
  db_wcopy(r->owner, 64, owner.c_str());
  db_wcopy(r->table, DB_TABLE_NAME_UNITS, table.c_str());
  db_wcopy(r->column, 64, column.c_str());
  r->usable = !column.empty();
}

bool S_names_table(const TablePart &t, const DB_XmlColumnEntry &e) {
  return db_are_tables_equal(e.owner, e.table, e.database, t.owner, t.table, t.database) != 0;
}

// A table not registered (-220), or not there at all, has no XML columns;
// a look-up that fails otherwise is the answer, where the table's columns
// would be left out of the query.
int S_stream_tables(DB_ConnectionRecord *conn, const SE_WCHAR *user, int32_t ntables,
                    const SE_WCHAR *const *tables, std::vector<StreamTable> *tables_out) {
  std::vector<StreamTable> &out = *tables_out;
  out.assign(ntables > 0 ? size_t(ntables) : 0, StreamTable{});
  const bool lookup = conn->host_block.host_registration_cb != nullptr;
  for (int32_t i = 0; i < ntables; i++) {
    StreamTable &t = out[size_t(i)];
    if (!tables[i]) continue;
    SE_Registration reg{};
    t.xml = !lookup;
    if (lookup) {
      int rc = db_registration_get_by_name(conn, tables[i], &reg);
      if (rc != SE_SUCCESS && !db_registration_absent(rc)) return rc;
      t.xml = rc == SE_SUCCESS && (reg.object_flags & kHasXmlColumns);
    }
    S_table_part(conn, tables[i], user, &t.part);
    if (!t.part.table[0]) t.xml = false;
    for (int32_t j = 0; j < i && t.xml; j++) {
      const TablePart &p = out[size_t(j)].part;
      if (db_are_tables_equal(p.owner, p.table, p.database, t.part.owner, t.part.table,
                              t.part.database))
        t.repeated = true;
    }
  }
  return SE_SUCCESS;
}

std::vector<Reference> S_references(DB_ConnectionRecord *conn, int32_t n,
                                    const SE_WCHAR *const *names) {
  std::vector<Reference> out(n > 0 ? size_t(n) : 0);
  for (int32_t i = 0; i < n; i++) {
    Reference &r = out[size_t(i)];
    if (!names[i]) continue;
    if (SES_wstrcmp(names[i], u"*") == 0) {
      r.column[0] = u'*';
      r.usable = true;
      continue;
    }
    // A reference without an owner part of its own names a table of any
    // owner by its name.
    S_reference_parts(conn, names[i], &r);
  }
  return out;
}

bool S_names(const Reference &r, const DB_XmlColumnEntry &e) {
  if (!r.usable || !e.column[0]) return false;
  if (!(S_same(r.column, u"*") || S_same(r.column, e.column))) return false;
  if (r.owner[0])
    return db_are_tables_equal(e.owner, e.table, e.database, r.owner, r.table, r.database) != 0;
  if (r.table[0]) return S_same(r.table, e.table);
  return true;
}

// One catalogue row as it enters the cache.
struct Row {
  SE_WCHAR owner[32], table[160], column[32], keyword[32];
  int32_t column_id, index_id, registration_id, minimum_id, xflags;
};

// The first entry of the row's names (an empty database matches any), else
// a new one at the head. Ids, flags and the index are the row's; keyword
// and change time of an existing entry stay, and so do its names, which a
// catalogue row (stored) only spells as the catalogue does: the stream's
// column descriptions carry that spelling.
int S_xml_cache_add(DB_ConnectionRecord *conn, const SE_WCHAR *database, const Row &row,
                    bool stored, DB_XmlColumnEntry **out) {
  DB_XmlColumnCache *cache = S_cache(conn);
  if (!cache) return SE_OUT_OF_MEMORY;
  DB_XmlColumnEntry *e = cache->head;
  for (; e; e = e->next)
    if ((!database[0] || S_same(e->database, database)) && S_same(e->owner, row.owner) &&
        S_same(e->table, row.table) && S_same(e->column, row.column))
      break;
  const bool fresh = !e;
  if (fresh) {
    if (!(e = static_cast<DB_XmlColumnEntry *>(calloc(1, sizeof(DB_XmlColumnEntry)))))
      return SE_OUT_OF_MEMORY;
    db_wcopy(e->database, 32, database);
    db_wcopy(e->owner, 32, row.owner);
    db_wcopy(e->table, 160, row.table);
    db_wcopy(e->column, 32, row.column);
    db_wcopy(e->config_keyword, 32, row.keyword);
  }
  if (!fresh && stored) {
    db_wcopy(e->owner, 32, row.owner);
    db_wcopy(e->table, 160, row.table);
    db_wcopy(e->column, 32, row.column);
  }
  e->column_id = row.column_id;
  e->registration_id = row.registration_id;
  e->minimum_id = row.minimum_id;
  e->xflags = row.xflags;
  S_clear_index(e);
  int rc = row.index_id > 0 ? db_xmlindex_get_info_by_id(conn, row.index_id, &e->index) : 0;
  if (rc != SE_SUCCESS) {
    memset(&e->index, 0, sizeof e->index);
    if (fresh) free(e);
    return rc;
  }
  if (fresh) {
    e->next = cache->head;
    cache->head = e;
    cache->count++;
  }
  *out = e;
  return SE_SUCCESS;
}

// The statement of the tables taken: one condition per table, its name
// and owner bound as :t<i> and :o<i>.
std::u16string S_statement(DB_ConnectionRecord *conn, size_t ntables) {
  SE_WCHAR registry[80], columns[80];
  db_make_registration_table_name(conn, registry);
  db_make_xmlcolumns_table_name(conn, columns);
  std::u16string sql = db_wformat(
      "SELECT r.owner, r.table_name, x.column_name, x.column_id, NVL(x.index_id, 0), "
      "x.registration_id, NVL(x.minimum_id, 0), x.config_keyword, NVL(x.xflags, 0) FROM %U r, "
      "%U x WHERE r.registration_id = x.registration_id AND (",
      registry, columns);
  for (size_t i = 0; i < ntables; i++)
    sql +=
        db_wformat("%s(r.table_name = :t%d AND r.owner = :o%d)", i ? " OR " : "", int(i), int(i));
  return sql + u")";
}

// Defines the nine columns into an array of rows (the keyword's
// indicators beside them).
int S_define_rows(DB_SDA_DEF *sda, Row *rows, sb2 *keyword_inds) {
  struct {
    void *value;
    sb4 size;
    ub2 type;
    sb2 *ind;
  } const defs[] = {{rows->owner, sizeof rows->owner, SQLT_STR, nullptr},
                    {rows->table, sizeof rows->table, SQLT_STR, nullptr},
                    {rows->column, sizeof rows->column, SQLT_STR, nullptr},
                    {&rows->column_id, 4, SQLT_INT, nullptr},
                    {&rows->index_id, 4, SQLT_INT, nullptr},
                    {&rows->registration_id, 4, SQLT_INT, nullptr},
                    {&rows->minimum_id, 4, SQLT_INT, nullptr},
                    {rows->keyword, sizeof rows->keyword, SQLT_STR, keyword_inds},
                    {&rows->xflags, 4, SQLT_INT, nullptr}};
  int pos = 1;
  for (const auto &d : defs) {
    int rc = db_sda_define_array_by_pos(sda, pos++, d.value, d.size, d.type, d.ind, nullptr,
                                        sizeof(Row), nullptr);
    if (rc != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
}

// The repository read: every XML column of the tables taken goes into the
// cache; those a reference names (once per reference) into *found. The
// rows come in arrays of the connection's maximum array size.
int S_fetch_candidate_columns(DB_ConnectionRecord *conn,
                              const std::vector<const TablePart *> &taken,
                              const std::vector<Reference> &refs,
                              std::vector<DB_XmlColumnEntry *> *found) {
  std::vector<DB_XmlTextBind> binds(taken.size() * 2);
  std::u16string sql = S_statement(conn, taken.size());
  const int32_t batch = std::max<int32_t>(1, db_conn_get_max_arr_size(conn));
  std::vector<Row> rows(size_t(batch), Row{});
  std::vector<sb2> keyword_inds(size_t(batch), 0);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = int32_t(binds.size());
  sda.ndfn_cols = 9;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  for (size_t i = 0; rc == SE_SUCCESS && i < taken.size(); i++) {
    binds[2 * i].set(taken[i]->table, false);
    binds[2 * i + 1].set(taken[i]->owner, false);
    const std::string t = ":t" + std::to_string(i), o = ":o" + std::to_string(i);
    if (binds[2 * i].bind(&sda, t.c_str()) != 0 || binds[2 * i + 1].bind(&sda, o.c_str()) != 0)
      rc = SE_DB_IO_ERROR;
  }
  if (rc == SE_SUCCESS && S_define_rows(&sda, rows.data(), keyword_inds.data()) != SE_SUCCESS)
    rc = SE_DB_IO_ERROR;
  if (rc == SE_DB_IO_ERROR) dberr(conn, db_sda_oci_error(&sda));
  for (int32_t seen = 0, first = 1; rc == SE_SUCCESS; first = 0) {
    int frc = first ? db_sda_execute_and_fetch(&sda, ub4(batch)) : db_sda_fetch(&sda, ub4(batch));
    if (frc != 0 && frc != DB_ORA_NO_DATA) {
      if (!first) dberr(conn, db_sda_oci_error(&sda));  // the execute records its own
      rc = SE_DB_IO_ERROR;
      break;
    }
    const int32_t got = sda.rows_processed - seen;
    seen = sda.rows_processed;
    for (int32_t i = 0; i < got && rc == SE_SUCCESS; i++) {
      Row &row = rows[size_t(i)];
      if (keyword_inds[size_t(i)] != 0) row.keyword[0] = 0;
      DB_XmlColumnEntry *e = nullptr;
      rc = S_xml_cache_add(conn, u"", row, true, &e);
      if (rc == SE_FINISHED) {  // no index of that id: the read ends
        rc = SE_SUCCESS;
        frc = DB_ORA_NO_DATA;
        break;
      }
      if (rc != SE_SUCCESS) break;
      for (const Reference &r : refs)
        if (S_names(r, *e)) found->push_back(e);
    }
    if (frc == DB_ORA_NO_DATA || got == 0) break;
  }
  db_sda_free(&sda);
  return rc;
}

// Whether e is current; a stale entry is read again with its table (and
// emptied in place when its column is gone). *refreshed tells whether a
// read was needed.
int S_refresh_xml_in_cache(DB_ConnectionRecord *conn, DB_XmlColumnEntry *e, bool *refreshed) {
  const uint32_t t = S_change_time(conn);
  *refreshed = false;
  if (!e->stale && e->time_last_modified == t) return SE_SUCCESS;
  *refreshed = true;
  TablePart part;
  db_wcopy(part.owner, 64, e->owner);
  db_wcopy(part.table, DB_TABLE_NAME_UNITS, e->table);
  std::vector<Reference> refs(1);
  db_wcopy(refs[0].column, 64, e->column);
  refs[0].usable = true;
  std::vector<DB_XmlColumnEntry *> back;
  int rc = S_fetch_candidate_columns(conn, {&part}, refs, &back);
  if (rc != SE_SUCCESS) return rc;
  bool came_back = false;
  for (DB_XmlColumnEntry *b : back) came_back |= b == e;
  if (!came_back) {
    // The column is gone: the entry stays, empty, and is read again at
    // its next check.
    S_clear_index(e);
    e->database[0] = e->owner[0] = e->table[0] = e->column[0] = e->config_keyword[0] = 0;
    e->column_id = e->registration_id = e->minimum_id = e->xflags = 0;
    return SE_SUCCESS;
  }
  e->stale = 0;
  e->time_last_modified = t;
  return SE_SUCCESS;
}

// The answer from the cache: the entries the references name among the
// entries of the stream's XML tables, each table with an entry accounted
// for. *answered only when every table is accounted for, something was
// named and no entry had to be read again (a table read again may have
// gained columns, which its full read finds).
int S_check_xml_cached(DB_ConnectionRecord *conn, const std::vector<StreamTable> &tables,
                       const std::vector<Reference> &refs, std::vector<DB_XmlColumnEntry *> *found,
                       bool *answered) {
  *answered = false;
  std::vector<bool> accounted(tables.size());
  for (size_t i = 0; i < tables.size(); i++) accounted[i] = !tables[i].xml || tables[i].repeated;
  bool refreshed_any = false;
  DB_XmlColumnCache *cache = conn->xml_column_cache;
  for (DB_XmlColumnEntry *e = cache ? cache->head : nullptr; e; e = e->next) {
    for (size_t i = 0; i < tables.size(); i++) {
      if (!tables[i].xml || tables[i].repeated || !e->column[0]) continue;
      if (!S_names_table(tables[i].part, *e)) continue;
      accounted[i] = true;
      bool refreshed = false;
      int rc = S_refresh_xml_in_cache(conn, e, &refreshed);
      if (rc != SE_SUCCESS) return rc;
      refreshed_any |= refreshed;
      if (!e->column[0]) break;
      for (const Reference &r : refs)
        if (S_names(r, *e)) found->push_back(e);
    }
  }
  bool all = true;
  for (bool a : accounted) all = all && a;
  *answered = all && !found->empty() && !refreshed_any;
  return SE_SUCCESS;
}

int S_answer(std::vector<DB_XmlColumnEntry *> &found, int32_t *count, DB_XmlColumnEntry ***list) {
  if (found.empty()) return SE_SUCCESS;
  *list = static_cast<DB_XmlColumnEntry **>(malloc(sizeof(DB_XmlColumnEntry *) * found.size()));
  if (!*list) return SE_OUT_OF_MEMORY;
  memcpy(*list, found.data(), sizeof(DB_XmlColumnEntry *) * found.size());
  *count = int32_t(found.size());
  return SE_SUCCESS;
}

}  // namespace

extern "C" int db_construct_xml_cache(DB_ConnectionRecord *conn, void *, int32_t ncolumns,
                                      const SE_WCHAR *const *columns, int32_t ntables,
                                      const SE_WCHAR *const *tables, int32_t *count,
                                      DB_XmlColumnEntry ***list) try {
  if (!conn || !count || !list || (ncolumns > 0 && !columns) || (ntables > 0 && !tables))
    return SE_INVALID_POINTER;
  *count = 0;
  *list = nullptr;
  SE_WCHAR user[66];
  DB_instance_get_current_user(conn, user);
  std::vector<StreamTable> stream_tables;
  int rc = S_stream_tables(conn, user, ntables, tables, &stream_tables);
  if (rc != SE_SUCCESS) return rc;
  const std::vector<Reference> refs = S_references(conn, ncolumns, columns);
  std::vector<DB_XmlColumnEntry *> found;
  bool answered = false;
  if ((rc = S_check_xml_cached(conn, stream_tables, refs, &found, &answered)) != SE_SUCCESS)
    return rc;
  if (answered) return S_answer(found, count, list);
  found.clear();
  std::vector<const TablePart *> taken;
  for (const StreamTable &t : stream_tables)
    if (t.xml && !t.repeated) taken.push_back(&t.part);
  if (taken.empty()) return SE_SUCCESS;
  if ((rc = S_fetch_candidate_columns(conn, taken, refs, &found)) != SE_SUCCESS) return rc;
  return S_answer(found, count, list);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_xml_table_columns(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                         int32_t *count, DB_XmlColumnEntry ***list) {
  *count = 0;
  *list = nullptr;
  SE_WCHAR full[DB_QUALIFIED_NAME_UNITS];
  int rc = db_xml_table_sql(owner, table, full);
  if (rc != SE_SUCCESS) return rc;
  const SE_WCHAR *columns[1] = {u"*"};
  const SE_WCHAR *tables[1] = {full};
  return db_construct_xml_cache(conn, nullptr, 1, columns, 1, tables, count, list);
}

int db_xml_cache_add(DB_ConnectionRecord *conn, const SE_XmlColumnInfo *info,
                     int32_t registration_id) {
  SE_WCHAR user[66];
  DB_instance_get_current_user(conn, user);
  TablePart part;
  S_table_part(conn, info->table_name, user, &part);
  Row row{};
  db_wcopy(row.owner, 32, part.owner);
  db_wcopy(row.table, 160, part.table);
  db_wcopy(row.column, 32, info->column_name);
  db_wcopy(row.keyword, 32, info->config_keyword);
  row.column_id = info->column_id;
  row.index_id = info->index_info ? info->index_info->index_id : 0;
  row.registration_id = registration_id;
  row.minimum_id = info->minimum_id;
  row.xflags = info->xflags;
  DB_XmlColumnEntry *e = nullptr;
  return S_xml_cache_add(conn, part.database, row, false, &e);
}

void db_xml_cache_delete(DB_ConnectionRecord *conn, const SE_XmlColumnInfo *info) {
  DB_XmlColumnCache *cache = conn->xml_column_cache;
  if (!cache) return;
  SE_WCHAR user[66];
  DB_instance_get_current_user(conn, user);
  TablePart part;
  S_table_part(conn, info->table_name, user, &part);
  Reference column;
  S_reference_parts(conn, info->column_name, &column);
  for (DB_XmlColumnEntry **at = &cache->head; *at; at = &(*at)->next) {
    DB_XmlColumnEntry *e = *at;
    bool named = info->table_name[0] ? S_names_table(part, *e) && S_same(column.column, e->column)
                                     : e->column_id == info->column_id && e->column_id != 0;
    if (!named) continue;
    *at = e->next;
    cache->count--;
    DB_xmlindex_free_tags(&e->index);
    free(e);
    return;
  }
}

void db_xml_cache_mark_stale(DB_ConnectionRecord *conn) {
  DB_XmlColumnCache *cache = conn ? conn->xml_column_cache : nullptr;
  for (DB_XmlColumnEntry *e = cache ? cache->head : nullptr; e; e = e->next) e->stale = 1;
}

extern "C" void db_xml_column_cache_free(DB_ConnectionRecord *conn) try {
  if (!conn || !conn->xml_column_cache) return;
  for (DB_XmlColumnEntry *e = conn->xml_column_cache->head; e;) {
    DB_XmlColumnEntry *next = e->next;
    DB_xmlindex_free_tags(&e->index);
    free(e);
    e = next;
  }
  free(conn->xml_column_cache);
  conn->xml_column_cache = nullptr;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

int db_xml_table_sql(const SE_WCHAR *owner, const SE_WCHAR *table, SE_WCHAR *out) {
  if (!out) return SE_INVALID_POINTER;
  out[0] = 0;
  if (!owner || !table) return SE_INVALID_POINTER;
  try {
    std::u16string text;
    int rc = owner[0] ? db_quote_table_name(owner, table, &text) : db_sql_identifier(table, &text);
    if (rc != SE_SUCCESS) return rc;
    if (text.size() >= DB_QUALIFIED_NAME_UNITS) return SE_INVALID_PARAM_VALUE;
    db_wcopy(out, DB_QUALIFIED_NAME_UNITS, text.c_str());
    return SE_SUCCESS;
  } catch (...) {
    return SE_OUT_OF_MEMORY;
  }
}

void db_xml_stored_table(DB_ConnectionRecord *conn, const SE_WCHAR *name, std::u16string *owner,
                         std::u16string *table) {
  db_table_stored_parts(conn, name, conn ? conn->user_name : nullptr, owner, table);
}

void db_xml_stored_column(DB_ConnectionRecord *conn, const SE_WCHAR *name, std::u16string *owner,
                          std::u16string *table, std::u16string *column) {
  owner->clear();
  table->clear();
  column->clear();
  if (!name) return;
  std::u16string whole(name), none;
  const SE_WCHAR *dot = SES_dstrrchr(whole.c_str(), u'.', u'"', u'"');
  if (!dot) {
    db_table_stored_parts(conn, name, &none, column);
    return;
  }
  const size_t at = size_t(dot - whole.c_str());
  db_table_stored_parts(conn, whole.c_str() + at + 1, &none, column);
  db_table_stored_parts(conn, whole.substr(0, at).c_str(), owner, table);
}

bool db_xml_names_table(DB_ConnectionRecord *conn, const SE_WCHAR *name, const SE_WCHAR *owner,
                        const SE_WCHAR *table) {
  if (!name || !owner || !table) return false;
  std::u16string o, t;
  db_xml_stored_table(conn, name, &o, &t);
  return o == owner && t == table;
}
