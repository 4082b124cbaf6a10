// XML columns of query streams: the handle a query set-up builds (the
// select list's XML columns and the query's XPath filters), the FROM items
// and WHERE conditions the filters add to the stream's statement, and the
// document of a fetched row handed to the host. The write side of the
// handle is xml_handle.cpp; an XPath text becomes SQL or a log file in
// xpath_sql.cpp.
//
// Invariants:
//   1. A query stream's handle lists as its columns the XML columns of its
//      select list; their select-list positions come from the describe
//      (db_is_xml_column), -1 until then.
//   2. The log file of an XPath filter lives exactly as long as the handle.
//   3. A document is read by its id, through one statement per column
//      prepared on first need; the read buffer is shared by the columns.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "db_guard.h"
#include "db_layers.h"
#include "db_logfile.h"
#include "db_ora_errors.h"
#include "qel_status.h"
#include "qel_string.h"
#include "qel_varint.h"
#include "xml_internal.h"

namespace {

using Text = std::u16string;

constexpr int kHeaderBytes = 8;
constexpr ub4 kPieceBytes = 60000;
constexpr unsigned char kUncompressedMark = 0x02;
constexpr int32_t kDocArrayBytes = 10240;  // a fetched document's array slot (NCLOB twice)

// A FROM entry's table text without its alias.
Text S_table_text(const SE_WCHAR *entry) {
  Text t(entry ? entry : u"");
  return t.substr(0, t.find(u' '));
}

// A select-list text's last name part (its column).
const SE_WCHAR *S_column_part(const SE_WCHAR *text) {
  const SE_WCHAR *last = text;
  for (const SE_WCHAR *p = text; p && *p; p++)
    if (*p == u'.') last = p + 1;
  return last;
}

bool S_query_reads(DB_ConnectionRecord *conn, const SE_QueryInfo *qi, const DB_XmlColumnEntry *e) {
  const SE_SQL_CONSTRUCTW *c = qi->sql_construct;
  for (int32_t i = 0; c && i < c->num_tables; i++)
    if (db_xml_names_table(conn, S_table_text(c->tables[i]).c_str(), e->owner, e->table))
      return true;
  return false;
}

// The cache entry of the column of a filter or of a document-property
// entry: -343 none, -344 a table the query does not read.
int S_query_column(DB_ConnectionRecord *conn, const SE_QueryInfo *qi, const SE_WCHAR *column,
                   const SE_WCHAR *table, DB_XmlColumnEntry **out) {
  *out = nullptr;
  if (!column || !table) return SE_XML_COLUMN_NOEXIST;
  int32_t n = 0;
  DB_XmlColumnEntry **list = nullptr;
  int rc = db_construct_xml_cache(conn, nullptr, 1, &column, 1, &table, &n, &list);
  *out = n > 0 ? list[0] : nullptr;
  free(list);
  if (rc != SE_SUCCESS) return rc;
  if (!*out) return SE_XML_COLUMN_NOEXIST;
  return S_query_reads(conn, qi, *out) ? SE_SUCCESS : SE_XML_COLUMN_NOT_IN_QUERY;
}

int S_xpath_column(DB_ConnectionRecord *conn, const SE_QueryInfo *qi, int32_t i,
                   DB_XmlColumnEntry **out) {
  return S_query_column(conn, qi, qi->xpath_columns ? qi->xpath_columns[i] : nullptr,
                        qi->xpath_tables ? qi->xpath_tables[i] : nullptr, out);
}

// The document-property list: each entry's column and the doc_property
// value its text gives (a decimal integer, else -66).
int S_property_columns(DB_ConnectionRecord *conn, const SE_QueryInfo *qi,
                       std::vector<DB_XmlColumnEntry *> *columns, std::vector<int32_t> *values) {
  for (int32_t i = 0; i < qi->num_xml_refs; i++) {
    DB_XmlColumnEntry *e = nullptr;
    int rc = S_query_column(conn, qi, qi->xml_ref_columns ? qi->xml_ref_columns[i] : nullptr,
                            qi->xml_ref_tables ? qi->xml_ref_tables[i] : nullptr, &e);
    if (rc != SE_SUCCESS) return rc;
    const SE_WCHAR *text = qi->xml_ref_texts ? qi->xml_ref_texts[i] : nullptr;
    int64_t value = 0;
    bool digits = text && *text;
    for (const SE_WCHAR *p = text; digits && *p; p++) {
      digits = *p >= u'0' && *p <= u'9' && value < INT32_MAX / 10;
      value = value * 10 + (*p - u'0');
    }
    if (!digits) return SE_INVALID_PARAM_VALUE;
    columns->push_back(e);
    values->push_back(int32_t(value));
  }
  return SE_SUCCESS;
}

// The XML columns of the select list, among the query's tables whose
// registration says they hold XML columns. A table not registered (-220),
// not there, or any on a connection without the host's look-up (-1) holds
// none; a look-up that fails otherwise is the answer, where the query
// would go without the table's documents.
int S_select_columns(DB_ConnectionRecord *conn, const SE_QueryInfo *qi, int32_t *count,
                     DB_XmlColumnEntry ***list) {
  std::vector<Text> tables;
  const SE_SQL_CONSTRUCTW *c = qi->sql_construct;
  for (int32_t i = 0; c && i < c->num_tables; i++) {
    Text t = S_table_text(c->tables[i]);
    SE_Registration reg{};
    int rc = db_registration_get_by_name(conn, t.c_str(), &reg);
    if (rc == SE_SUCCESS && (reg.object_flags & DB_REG_HAS_XML)) tables.push_back(t);
    if (rc != SE_SUCCESS && !db_registration_absent(rc)) return rc;
  }
  if (tables.empty() || qi->num_columns <= 0) return SE_SUCCESS;
  std::vector<const SE_WCHAR *> names, table_names;
  for (int32_t i = 0; i < qi->num_columns; i++) names.push_back(S_column_part(qi->columns[i]));
  for (const Text &t : tables) table_names.push_back(t.c_str());
  return db_construct_xml_cache(conn, nullptr, int32_t(names.size()), names.data(),
                                int32_t(table_names.size()), table_names.data(), count, list);
}

int S_alloc_fetch_state(DB_XmlStreamHandle *h) {
  int32_t n = h->column_count;
  if (!db_xml_alloc(&h->select_positions, n) || !db_xml_alloc(&h->doc_reads, n) ||
      !db_xml_alloc(&h->doc_read_ids, n) || !db_xml_alloc(&h->host_buffers, n) ||
      !db_xml_alloc(&h->host_sizes, n) || !db_xml_alloc(&h->doc_kinds, n) ||
      !db_xml_alloc(&h->doc_written, n))
    return SE_OUT_OF_MEMORY;
  for (int32_t c = 0; c < n; c++) {
    h->select_positions[c] = -1;
    h->doc_kinds[c] = db_xml_doc_kind(h->columns[c]);
  }
  h->read_buffers = new (std::nothrow) std::string[size_t(n > 0 ? n : 1)];
  return h->read_buffers ? SE_SUCCESS : SE_OUT_OF_MEMORY;
}

// Each filter as a condition over its document table or a log file of
// its documents (xpath_sql.cpp).
int S_generate_xpath_logfiles(DB_StreamRecord *s, DB_XmlStreamHandle *h, const SE_QueryInfo *qi) {
  DB_ConnectionRecord *conn = s->connection;
  for (int32_t i = 0; i < h->xpath_count; i++) {
    const DB_XmlColumnEntry *e = h->xpath_columns[i];
    SE_WCHAR full[DB_QUALIFIED_NAME_UNITS];
    int rc = db_xml_table_sql(e->owner, e->table, full);
    if (rc != SE_SUCCESS) return rc;
    SE_Registration reg{};
    rc = db_registration_get_by_name(conn, full, &reg);
    if (rc != SE_SUCCESS) return rc;
    SE_WCHAR doc[DB_OWNER_NAME_UNITS + DB_TABLE_NAME_UNITS];
    db_make_xmldoc_table_name(e->column_id, e->owner, doc);
    Text sql;
    rc = db_generate_xpath_logfile(conn, s, &reg, e->column_id, e->index.index_id,
                                   qi->xpaths && qi->xpaths[i] ? qi->xpaths[i] : u"",
                                   h->xpath_logs[i], &h->xpath_data_ids[i], doc, &sql);
    if (rc != SE_SUCCESS) return rc;
    if (!(h->xpath_sql[i] = SES_wstrdup(sql.c_str()))) return SE_OUT_OF_MEMORY;
  }
  return SE_SUCCESS;
}

int S_build_handle(DB_StreamRecord *s, const SE_QueryInfo *qi,
                   std::vector<DB_XmlColumnEntry *> &xpaths, int32_t count,
                   DB_XmlColumnEntry **columns, const std::vector<DB_XmlColumnEntry *> &properties,
                   const std::vector<int32_t> &values) {
  auto *h = static_cast<DB_XmlStreamHandle *>(calloc(1, sizeof(DB_XmlStreamHandle)));
  if (!h) {
    free(columns);
    return SE_OUT_OF_MEMORY;
  }
  s->xml_handle = h;
  h->column_count = count;
  h->columns = columns;
  if (count > 0 && S_alloc_fetch_state(h) != SE_SUCCESS) return SE_OUT_OF_MEMORY;
  if (!properties.empty()) {
    int32_t m = int32_t(properties.size());
    if (!db_xml_alloc(&h->property_columns, m) || !db_xml_alloc(&h->property_values, m))
      return SE_OUT_OF_MEMORY;
    h->property_count = m;
    memcpy(h->property_columns, properties.data(), sizeof(DB_XmlColumnEntry *) * size_t(m));
    memcpy(h->property_values, values.data(), sizeof(int32_t) * size_t(m));
  }
  if (xpaths.empty()) return SE_SUCCESS;
  int32_t k = int32_t(xpaths.size());
  h->xpath_count = k;
  if (!db_xml_alloc(&h->xpath_columns, k) || !db_xml_alloc(&h->xpath_sql, k) ||
      !db_xml_alloc(&h->xpath_logs, k) || !db_xml_alloc(&h->xpath_data_ids, k) ||
      !db_xml_alloc(&h->xpath_joined, k))
    return SE_OUT_OF_MEMORY;
  memcpy(h->xpath_columns, xpaths.data(), sizeof(DB_XmlColumnEntry *) * size_t(k));
  return S_generate_xpath_logfiles(s, h, qi);
}

// The data table of a filter's log file under its alias, "<data table>
// XLF_<column id>".
int S_log_item(DB_ConnectionRecord *conn, const DB_XmlStreamHandle *h, int32_t i, SE_LogFile *log,
               Text *item) {
  int rc = db_log_get_by_data_id(conn, h->xpath_data_ids[i], log);
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR user[DB_OWNER_NAME_UNITS * 2 + 2];
  if ((rc = DB_instance_get_real_user(conn, user)) != SE_SUCCESS) return rc;
  SE_WCHAR data_table[DB_LOG_NAME_UNITS + DB_OWNER_NAME_UNITS];
  db_make_logfile_data_table_name(nullptr, log, user, data_table);
  *item = db_wformat(" %U XLF_%d", data_table, h->xpath_columns[i]->column_id);
  return SE_SUCCESS;
}

// Whether a filter's log file keeps its ids in a data table shared with
// other log files, whose rows its data id picks.
bool S_shared_log_table(const SE_LogFile &log) {
  return !(log.flags & SE_LOG_OWN_TABLE) || log.pool_table_id > 0;
}

// Whether the entry's table is owner.table: both as stored, never ignoring
// case ("Gsq" is not GSQ).
bool S_same_table(const DB_XmlColumnEntry *e, const SE_WCHAR *owner, const SE_WCHAR *table) {
  return SES_wstrcmp(e->owner, owner) == 0 && SES_wstrcmp(e->table, table) == 0;
}

bool S_filter_of(const DB_XmlStreamHandle *h, int32_t i, const SE_WCHAR *owner,
                 const SE_WCHAR *table) {
  return S_same_table(h->xpath_columns[i], owner, table);
}

bool S_has_sql(const DB_XmlStreamHandle *h, int32_t i) {
  return h->xpath_sql && h->xpath_sql[i] && h->xpath_sql[i][0];
}

// Whether an earlier filter of the same column already put its document
// table into the FROM list.
bool S_doc_table_written(const DB_XmlStreamHandle *h, int32_t i) {
  for (int32_t j = 0; j < i; j++)
    if (S_has_sql(h, j) && h->xpath_columns[j]->column_id == h->xpath_columns[i]->column_id)
      return true;
  return false;
}

void S_and(Text &out) { out += out.empty() ? u" WHERE " : u" AND "; }

// Whether a filter written as SQL joins column id's document table.
bool S_filter_joins(const DB_XmlStreamHandle *h, int32_t column_id) {
  for (int32_t j = 0; j < h->xpath_count; j++)
    if (S_has_sql(h, j) && h->xpath_columns[j]->column_id == column_id) return true;
  return false;
}

// Whether the statement selects column id's documents.
bool S_fetched(const DB_XmlStreamHandle *h, int32_t column_id) {
  for (int32_t c = 0; h->array_docs && c < h->column_count; c++)
    if (h->columns[c]->column_id == column_id) return true;
  return false;
}

constexpr int32_t kFromWritten = 1;  // a fetched column's document table in the FROM list
constexpr int32_t kJoinWritten = 2;  // its outer join in the WHERE clause

// Whether fetched column c of owner.table still needs the statement piece
// (marked written now); a filter's condition written in the same place
// (with_limits) joins its table itself.
bool S_take_fetched(DB_XmlStreamHandle *h, int32_t c, const SE_WCHAR *owner, const SE_WCHAR *table,
                    int32_t piece, bool with_limits) {
  const DB_XmlColumnEntry *e = h->columns[c];
  if (!S_same_table(e, owner, table) || (h->doc_written[c] & piece) ||
      (with_limits && S_filter_joins(h, e->column_id)))
    return false;
  h->doc_written[c] |= piece;
  return true;
}

// Whether column id's document table is already in the FROM list and
// joined: by a filter written as SQL, by the fetched documents when they
// are written in the same place (with_fetched), or by an earlier property
// entry.
bool S_doc_table_joined(const DB_XmlStreamHandle *h, int32_t column_id, int32_t before,
                        bool with_fetched) {
  if (S_filter_joins(h, column_id) || (with_fetched && S_fetched(h, column_id))) return true;
  for (int32_t j = 0; j < before; j++)
    if (h->property_columns[j]->column_id == column_id) return true;
  return false;
}

Text S_doc_table(const DB_XmlColumnEntry *e) {
  SE_WCHAR doc[DB_OWNER_NAME_UNITS + DB_TABLE_NAME_UNITS];
  db_make_xmldoc_table_name(e->column_id, e->owner, doc);
  return Text(doc);
}

// Calls add with each column whose document table the parts of owner.table
// bring besides their filters written as SQL: each fetched column not yet
// given this piece of the statement (marked now), then each property
// column whose table nothing joins already.
template <typename Add>
void S_each_doc_table(DB_XmlStreamHandle *h, const SE_WCHAR *owner, const SE_WCHAR *table,
                      int32_t parts, int32_t piece, Add add) {
  const bool limits = (parts & DB_XML_ROW_LIMITS) != 0;
  const bool fetched = (parts & DB_XML_FETCHED_DOCS) != 0;
  for (int32_t c = 0; h && fetched && h->array_docs && c < h->column_count; c++)
    if (S_take_fetched(h, c, owner, table, piece, limits)) add(h->columns[c]);
  for (int32_t i = 0; h && limits && i < h->property_count; i++) {
    const DB_XmlColumnEntry *e = h->property_columns[i];
    if (S_same_table(e, owner, table) && !S_doc_table_joined(h, e->column_id, i, fetched)) add(e);
  }
}

// The condition of filter i written as SQL over its document table,
// joined to the rows read under qualifier.
Text S_filter_condition(const DB_XmlStreamHandle *h, int32_t i, const Text &qualifier) {
  const DB_XmlColumnEntry *e = h->xpath_columns[i];
  return db_wformat("%U.QEL_XML_ID = %U.%U AND", S_doc_table(e).c_str(), qualifier.c_str(),
                    e->column) +
         Text(h->xpath_sql[i]);
}

// Column e's document table outer-joined in an ANSI join chain to the
// rows read under qualifier.
Text S_outer_join(const DB_XmlColumnEntry *e, const Text &qualifier) {
  const Text doc = S_doc_table(e);
  return u" LEFT OUTER JOIN " + doc +
         db_wformat(" ON %U.QEL_XML_ID = %U.%U", doc.c_str(), qualifier.c_str(), e->column);
}

// The document-property conditions of every entry: one, or a group of
// several joined by OR.
void S_property_conditions(const DB_XmlStreamHandle *h, Text *where) {
  S_and(*where);
  if (h->property_count > 1) *where += u"(";
  for (int32_t i = 0; i < h->property_count; i++)
    *where += (i ? u" OR " : u"") + db_wformat("( %U.doc_property = %d )",
                                               S_doc_table(h->property_columns[i]).c_str(),
                                               h->property_values[i]);
  if (h->property_count > 1) *where += u")";
}

}  // namespace

extern "C" {

int db_xml_column_init(DB_StreamRecord *stream, const SE_QueryInfo *query_info) try {
  if (!stream || !stream->connection || !query_info) return SE_INVALID_POINTER;
  DB_ConnectionRecord *conn = stream->connection;
  if (stream->xml_handle) {  // an earlier query's handle and its log files go
    db_free_xml_handle(conn, stream->xml_handle);
    free(stream->xml_handle);
    stream->xml_handle = nullptr;
  }
  std::vector<DB_XmlColumnEntry *> xpaths;
  for (int32_t i = 0; i < query_info->num_xpaths; i++) {
    DB_XmlColumnEntry *e = nullptr;
    int rc = S_xpath_column(conn, query_info, i, &e);
    if (rc != SE_SUCCESS) return rc;
    xpaths.push_back(e);
  }
  std::vector<DB_XmlColumnEntry *> properties;
  std::vector<int32_t> values;
  int rc = S_property_columns(conn, query_info, &properties, &values);
  if (rc != SE_SUCCESS) return rc;
  int32_t count = 0;
  DB_XmlColumnEntry **columns = nullptr;
  rc = S_select_columns(conn, query_info, &count, &columns);
  if (rc != SE_SUCCESS || (count == 0 && xpaths.empty() && properties.empty())) {
    free(columns);
    return rc;
  }
  return S_build_handle(stream, query_info, xpaths, count, columns, properties, values);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

int db_xml_query_from_items(DB_StreamRecord *stream, const SE_WCHAR *owner, const SE_WCHAR *table,
                            int32_t parts, std::u16string *from) {
  try {
    DB_XmlStreamHandle *h = stream ? stream->xml_handle : nullptr;
    const bool limits = (parts & DB_XML_ROW_LIMITS) != 0;
    for (int32_t i = 0; h && limits && i < h->xpath_count; i++) {
      if (!S_filter_of(h, i, owner, table)) continue;
      if (S_has_sql(h, i)) {
        if (S_doc_table_written(h, i)) continue;
        SE_WCHAR doc[DB_OWNER_NAME_UNITS + DB_TABLE_NAME_UNITS];
        db_make_xmldoc_table_name(h->xpath_columns[i]->column_id, h->xpath_columns[i]->owner, doc);
        *from += db_wformat(" %U,", doc);
      } else if (h->xpath_data_ids[i] > 0) {
        SE_LogFile log{};
        Text item;
        int rc = S_log_item(stream->connection, h, i, &log, &item);
        if (rc != SE_SUCCESS) return rc;
        *from += item + u",";
      }
    }
    // The document tables of the fetched columns, once each (the filter of
    // a column written as SQL has put its table in already).
    S_each_doc_table(h, owner, table, parts, kFromWritten,
                     [&](const DB_XmlColumnEntry *e) { *from += u" " + S_doc_table(e) + u","; });
    return SE_SUCCESS;
  } catch (...) {
    return db_entry_failed(__func__, SE_FAILURE);
  }
}

int db_xml_query_conditions(DB_StreamRecord *stream, const SE_WCHAR *owner, const SE_WCHAR *table,
                            const std::u16string &qualifier, int32_t parts, std::u16string *where) {
  try {
    DB_XmlStreamHandle *h = stream ? stream->xml_handle : nullptr;
    const bool limits = (parts & DB_XML_ROW_LIMITS) != 0;
    const bool fetched = (parts & DB_XML_FETCHED_DOCS) != 0;
    for (int32_t i = 0; h && limits && i < h->xpath_count; i++) {
      if (!S_filter_of(h, i, owner, table)) continue;
      const DB_XmlColumnEntry *e = h->xpath_columns[i];
      h->xpath_joined[i] = 1;
      if (S_has_sql(h, i)) {
        S_and(*where);
        *where += S_filter_condition(h, i, qualifier);
      } else if (h->xpath_data_ids[i] > 0) {
        SE_LogFile log{};
        int rc = db_log_get_by_data_id(stream->connection, h->xpath_data_ids[i], &log);
        if (rc != SE_SUCCESS) return rc;
        S_and(*where);
        *where +=
            db_wformat("%U.%U = XLF_%d.qel_row_id", qualifier.c_str(), e->column, e->column_id);
        if (S_shared_log_table(log))
          *where += db_wformat(" AND ( XLF_%d.logfile_data_id = %d )", e->column_id, log.data_id);
      }
    }
    // The fetched documents, outer-joined (a row without its document
    // reads NULL), unless a filter's condition joins the table already.
    for (int32_t c = 0; h && fetched && h->array_docs && c < h->column_count; c++) {
      if (!S_take_fetched(h, c, owner, table, kJoinWritten, limits)) continue;
      const DB_XmlColumnEntry *e = h->columns[c];
      S_and(*where);
      *where += db_wformat("%U.QEL_XML_ID(+) = %U.%U", S_doc_table(e).c_str(), qualifier.c_str(),
                           e->column);
    }
    // Documents of the property columns, outer-joined; the conditions on
    // their properties once, with the table of the last entry.
    for (int32_t i = 0; h && limits && i < h->property_count; i++) {
      const DB_XmlColumnEntry *e = h->property_columns[i];
      if (!S_same_table(e, owner, table) || S_doc_table_joined(h, e->column_id, i, fetched))
        continue;
      S_and(*where);
      *where += db_wformat("%U.QEL_XML_ID(+) = %U.%U", S_doc_table(e).c_str(), qualifier.c_str(),
                           e->column);
    }
    if (h && limits && h->property_count > 0 &&
        S_same_table(h->property_columns[h->property_count - 1], owner, table))
      S_property_conditions(h, where);
    return SE_SUCCESS;
  } catch (...) {
    return db_entry_failed(__func__, SE_FAILURE);
  }
}

int db_xml_query_join_items(DB_StreamRecord *stream, const SE_WCHAR *owner, const SE_WCHAR *table,
                            const std::u16string &qualifier, int32_t parts, std::u16string *joins) {
  try {
    DB_XmlStreamHandle *h = stream ? stream->xml_handle : nullptr;
    const bool limits = (parts & DB_XML_ROW_LIMITS) != 0;
    for (int32_t i = 0; h && limits && i < h->xpath_count; i++) {
      if (!S_filter_of(h, i, owner, table)) continue;
      h->xpath_joined[i] = 1;
      const DB_XmlColumnEntry *e = h->xpath_columns[i];
      // The first filter of a column written as SQL joins its document
      // table on the conditions of every such filter of that column.
      if (S_has_sql(h, i) && !S_doc_table_written(h, i)) {
        Text on;
        for (int32_t j = i; j < h->xpath_count; j++)
          if (S_has_sql(h, j) && h->xpath_columns[j]->column_id == e->column_id)
            on += Text(on.empty() ? u"" : u" AND ") + S_filter_condition(h, j, qualifier);
        *joins += u" INNER JOIN " + S_doc_table(e) + u" ON " + on;
      } else if (!S_has_sql(h, i) && h->xpath_data_ids[i] > 0) {
        SE_LogFile log{};
        Text item;
        int rc = S_log_item(stream->connection, h, i, &log, &item);
        if (rc != SE_SUCCESS) return rc;
        *joins +=
            u" INNER JOIN" + item +
            db_wformat(" ON %U.%U = XLF_%d.qel_row_id", qualifier.c_str(), e->column, e->column_id);
        if (S_shared_log_table(log))
          *joins += db_wformat(" AND XLF_%d.logfile_data_id = %d", e->column_id, log.data_id);
      }
    }
    // The fetched documents and the property columns' documents, outer
    // joined (a row without its document reads NULL), unless a filter's
    // condition joins the table already.
    S_each_doc_table(h, owner, table, parts, kFromWritten | kJoinWritten,
                     [&](const DB_XmlColumnEntry *e) { *joins += S_outer_join(e, qualifier); });
    return SE_SUCCESS;
  } catch (...) {
    return db_entry_failed(__func__, SE_FAILURE);
  }
}

void db_xml_query_property_conditions(const DB_StreamRecord *stream, const SE_WCHAR *owner,
                                      const SE_WCHAR *table, std::u16string *where) {
  try {
    const DB_XmlStreamHandle *h = stream ? stream->xml_handle : nullptr;
    if (h && h->property_count > 0 &&
        S_same_table(h->property_columns[h->property_count - 1], owner, table))
      S_property_conditions(h, where);
  } catch (...) {
    db_entry_failed(__func__, SE_FAILURE);
  }
}

int db_xml_query_check_joined(const DB_StreamRecord *stream) {
  const DB_XmlStreamHandle *h = stream ? stream->xml_handle : nullptr;
  for (int32_t i = 0; h && i < h->xpath_count; i++)
    if (!h->xpath_joined[i] && (S_has_sql(h, i) || h->xpath_data_ids[i] > 0))
      return SE_XML_COLUMN_NOT_IN_QUERY;
  return SE_SUCCESS;
}

namespace {

// The statement reading column c's documents by id, prepared on first need
// with its id bound and its document defined piecewise.
int S_doc_read(DB_StreamRecord *s, DB_XmlStreamHandle *h, int32_t c, DB_SDA_DEF **out) {
  DB_SDA_DEF *sda = &h->doc_reads[c];
  *out = sda;
  if (sda->stmthp) return SE_SUCCESS;
  const DB_XmlColumnEntry *e = h->columns[c];
  SE_WCHAR doc[DB_OWNER_NAME_UNITS + DB_TABLE_NAME_UNITS];
  db_make_xmldoc_table_name(e->column_id, e->owner, doc);
  Text sql = db_wformat("SELECT xml_doc FROM %U WHERE %U = :xml_id", doc, u"QEL_XML_ID");
  db_sda_init(s->connection, sda);
  sda->nbind_cols = 1;
  sda->ndfn_cols = 1;
  ub2 type = h->doc_kinds[c] == 1 ? SQLT_LBI : SQLT_LNG;
  if (db_stream_prepare_stmt(s, sda, sql.c_str()) != SE_SUCCESS ||
      db_sda_bind_by_name(sda, ":xml_id", &h->doc_read_ids[c], 4, SQLT_INT, nullptr, nullptr) !=
          0 ||
      db_sda_define_by_pos(sda, 1, nullptr, 0, type, nullptr, nullptr, nullptr) != 0) {
    db_stream_err(s, db_sda_oci_error(sda));
    db_sda_free(sda);
    return SE_DB_IO_ERROR;
  }
  return SE_SUCCESS;
}

// The stored bytes of document doc_id of column c into its read buffer;
// *found false when no document row has that id.
int S_read_document(DB_StreamRecord *s, DB_XmlStreamHandle *h, int32_t c, int32_t doc_id,
                    bool *found) {
  DB_SDA_DEF *sda = nullptr;
  int rc = S_doc_read(s, h, c, &sda);
  if (rc != SE_SUCCESS) return rc;
  h->doc_read_ids[c] = doc_id;
  rc = db_sda_execute_and_fetch(sda, 0);
  if (rc == SE_SUCCESS) rc = db_xml_read_long(sda, &h->read_buffers[c]);
  *found = rc == SE_SUCCESS;
  if (rc == SE_SUCCESS || rc == DB_ORA_NO_DATA) return SE_SUCCESS;
  db_stream_err(s, db_sda_oci_error(sda));
  db_sda_free(sda);
  return SE_DB_IO_ERROR;
}

// The document of an uncompressed column for the host: an 8-byte header
// (its length from byte 0, bit 0x02 of byte 5 set) and the bytes.
int S_host_copy(DB_XmlStreamHandle *h, int32_t c, const std::string &bytes, SE_XmlValue *value) {
  int32_t need = int32_t(bytes.size()) + kHeaderBytes;
  if (h->host_sizes[c] < need) {
    void *p = realloc(h->host_buffers[c], size_t(need));
    if (!p) return SE_OUT_OF_MEMORY;
    h->host_buffers[c] = static_cast<unsigned char *>(p);
    h->host_sizes[c] = need;
  }
  unsigned char *b = h->host_buffers[c];
  db_xml_uncompressed_header(b, LONG(bytes.size()));
  if (!bytes.empty()) memcpy(b + kHeaderBytes, bytes.data(), bytes.size());
  value->data = b;
  value->length = int32_t(bytes.size());
  return SE_SUCCESS;
}

}  // namespace

void db_xml_uncompressed_header(unsigned char *header, LONG length) {
  memset(header, 0, kHeaderBytes);
  SES_encode_varLONG(header, length);
  header[5] |= kUncompressedMark;
}

int db_xml_read_long(DB_SDA_DEF *sda, std::string *bytes) {
  bytes->clear();
  int rc = db_sda_fetch(sda, 1);
  while (rc == OCI_NEED_DATA) {
    size_t at = bytes->size();
    bytes->resize(at + kPieceBytes);
    ub4 got = kPieceBytes;
    sb2 ind = 0;
    int set = db_sda_set_piecewise_info(sda, bytes->data() + at, kPieceBytes, &ind, &got, nullptr);
    if (set != OCI_SUCCESS) return set;
    rc = db_sda_fetch(sda, 1);
    bytes->resize(at + (got <= kPieceBytes ? got : 0));
  }
  return rc;
}

int db_xml_text_to_encoding(const std::string &utf16, std::string *out) {
  std::u16string text(utf16.size() / 2, u'\0');
  if (!text.empty()) memcpy(text.data(), utf16.data(), text.size() * 2);
  std::string name = "UTF-8";
  size_t decl = text.find(u"<?xml");
  size_t end = decl == Text::npos ? Text::npos : text.find(u"?>", decl);
  size_t at = decl == Text::npos ? Text::npos : text.find(u"encoding", decl);
  if (at != Text::npos && at < end) {
    size_t quote = text.find_first_of(u"'\"", at);
    if (quote != Text::npos && quote < end) {
      size_t from = text.find_first_not_of(u' ', quote + 1);
      size_t to = from == Text::npos ? from : text.find_first_of(u"'\" ", from);
      if (to != Text::npos && to > from) {
        name.clear();
        for (size_t i = from; i < to; i++) name += text[i] < 128 ? char(text[i]) : '?';
      }
    }
  }
  int32_t status = 0;
  SES_CONVERTER cnv = SES_svr_ucnvOpen(name.c_str(), &status);
  if (status != 0 || !cnv) {
    SES_svr_ucnvClose(cnv);
    return status ? status : SE_FAILURE;
  }
  out->assign(utf16.size() * 2 + 4, '\0');
  int32_t produced = 0;
  int rc = SES_svr_ucnvFromWChars(cnv, out->data(), int32_t(out->size()), text.data(),
                                  int32_t(text.size()), &produced);
  SES_svr_ucnvClose(cnv);
  if (rc != SE_SUCCESS) return rc;
  out->resize(size_t(produced));
  return SE_SUCCESS;
}

namespace {

// The handle's index of the XML column at select-list position column, or
// -1.
int32_t S_fetched_index(const DB_XmlStreamHandle *h, int32_t column) {
  for (int32_t c = 0; h && h->select_positions && c < h->column_count; c++)
    if (h->select_positions[c] == column) return c;
  return -1;
}

// Column c's stored document (in its read buffer) handed to the host in
// its storage form.
int S_hand_over(DB_XmlStreamHandle *h, int32_t c, SE_XmlValue *value) {
  std::string &bytes = h->read_buffers[c];
  if (!(h->columns[c]->xflags & XFLAG_UNCOMPRESSED)) {
    value->data = reinterpret_cast<unsigned char *>(bytes.data());
    value->length = int32_t(bytes.size());
    return SE_SUCCESS;
  }
  if (h->doc_kinds[c] == 1) return S_host_copy(h, c, bytes, value);
  std::string converted;
  int rc = db_xml_text_to_encoding(bytes, &converted);
  return rc != SE_SUCCESS ? rc : S_host_copy(h, c, converted, value);
}

}  // namespace

extern "C" int db_extract_xml_column(DB_StreamRecord *stream, int32_t column, int32_t doc_id,
                                     SE_XmlValue *value) try {
  if (!stream || !value) return SE_INVALID_POINTER;
  DB_XmlStreamHandle *h = stream->xml_handle;
  int32_t c = S_fetched_index(h, column);
  if (c < 0) return SE_XML_COLUMN_NOEXIST;
  value->doc_id = doc_id;
  value->data = nullptr;
  value->length = 0;
  bool found = false;
  int rc = S_read_document(stream, h, c, doc_id, &found);
  return rc != SE_SUCCESS || !found ? rc : S_hand_over(h, c, value);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int32_t db_xml_array_doc_count(const DB_StreamRecord *stream) try {
  const DB_XmlStreamHandle *h = stream ? stream->xml_handle : nullptr;
  return h && h->array_docs ? h->column_count : 0;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return 0;
}

extern "C" int32_t db_xml_array_doc_index(const DB_StreamRecord *stream, int32_t column) try {
  const DB_XmlStreamHandle *h = stream ? stream->xml_handle : nullptr;
  return h && h->array_docs ? S_fetched_index(h, column) : -1;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return -1;
}

extern "C" int db_xml_array_doc_layout(const DB_StreamRecord *stream, int32_t c, int32_t *type,
                                       int32_t *bytes) try {
  const DB_XmlStreamHandle *h = stream ? stream->xml_handle : nullptr;
  if (!type || !bytes || !h || !h->array_docs || c < 0 || c >= h->column_count)
    return SE_INVALID_PARAM_VALUE;
  int32_t kind = h->doc_kinds[c];
  *type = kind == 1 ? SQLT_LBI : SQLT_LNG;
  *bytes = kind == 3 ? 2 * kDocArrayBytes : kDocArrayBytes;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_extract_xml_fetched(DB_StreamRecord *stream, int32_t column, int32_t doc_id,
                                      const void *bytes, int32_t length, int32_t cut,
                                      SE_XmlValue *value) try {
  if (!stream || !value || (!bytes && length > 0)) return SE_INVALID_POINTER;
  DB_XmlStreamHandle *h = stream->xml_handle;
  int32_t c = S_fetched_index(h, column);
  if (c < 0) return SE_XML_COLUMN_NOEXIST;
  // A document longer than its array slot is read whole by its id.
  if (cut) return db_extract_xml_column(stream, column, doc_id, value);
  value->doc_id = doc_id;
  value->data = nullptr;
  value->length = 0;
  h->read_buffers[c].assign(static_cast<const char *>(bytes), size_t(length > 0 ? length : 0));
  return S_hand_over(h, c, value);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_xml_query_select_items(DB_StreamRecord *stream, bool join_documents,
                              std::u16string *select) {
  try {
    DB_XmlStreamHandle *h = stream ? stream->xml_handle : nullptr;
    if (!h) return SE_SUCCESS;
    h->array_docs = join_documents && h->column_count > 0 && h->doc_written ? 1 : 0;
    for (int32_t c = 0; h->doc_written && c < h->column_count; c++) h->doc_written[c] = 0;
    for (int32_t c = 0; h->array_docs && c < h->column_count; c++)
      *select += u" " + S_doc_table(h->columns[c]) + u".ROWID, ";
    for (int32_t c = 0; h->array_docs && c < h->column_count; c++)
      *select += u" " + S_doc_table(h->columns[c]) + u".XML_DOC, ";
    return SE_SUCCESS;
  } catch (...) {
    return db_entry_failed(__func__, SE_FAILURE);
  }
}
