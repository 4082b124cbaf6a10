/* archive_populate.cpp -- the side rows that go into a history table's
 * layer along with the archived rows: the feature rows of a feature-table
 * layer, copied through the client (their points may be LONG RAW), and the
 * layer's spatial-index rows, copied inside the database.
 *
 * The selection text names the archived rows: a parenthesised select that
 * stands after FROM (history initialisation, binds ":source_lineage_name"
 * and ":source_state_id") or a FROM clause of its own over the adds table
 * (the archive pass, the binds of its lineage subqueries). The XML
 * documents of the archived rows and their tag-index rows go into the
 * history table's XML tables inside the database. Rasters are copied by
 * the raster subsystem's history copies, which the fill and the pass call.
 */
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive_internal.h"
#include "db_access.h"
#include "db_geometry.h"
#include "db_layers.h"
#include "db_registry.h"
#include "db_server_config.h"
#include "db_xml.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

constexpr int32_t kDefaultAttrBufSize = 50000;

// Binds name to value as a 24-byte VARNUM when the text names it.
int S_bind_number(DB_SDA_DEF *sda, const std::u16string &text, const char *name,
                  unsigned char *slot, int64_t value) {
  std::u16string wide(name, name + strlen(name));
  if (text.find(wide) == std::u16string::npos) return 0;
  db_int64_to_varnumber(value, slot);
  return db_sda_bind_by_name(sda, name, slot, 24, SQLT_VNU, nullptr, nullptr);
}

// The condition that the row x of the source holds a key the history
// table does not: NOT EXISTS rather than NOT IN, so that the server plans
// a hash anti-join however large the history grows. Every key column these
// copies compare (fid, sp_fid, QEL_XML_ID) is NOT NULL on both sides, so
// it keeps the rows NOT IN kept.
std::u16string S_absent_from(const SE_WCHAR *history, const char16_t *key) {
  return db_wformat(" AND NOT EXISTS (SELECT 1 FROM %U h WHERE h.%U = x.%U)", history, key, key);
}

}  // namespace

int db_archive_attrbuf_size(DB_ConnectionRecord *conn) {
  return conn->server_config && conn->server_config->ATTRBUFSIZE > 0
             ? conn->server_config->ATTRBUFSIZE
             : kDefaultAttrBufSize;
}

int db_archive_number_subqueries(const DB_ListSubquery *in, int n,
                                 std::vector<std::u16string> *texts, DB_ListSubquery *out) {
  static const char16_t *const kPlaces[] = {u":lineage_name", u":state_id", u":start_id"};
  texts->assign(size_t(n), std::u16string());
  for (int i = 0; i < n; i++) {
    std::u16string &text = (*texts)[size_t(i)];
    text = in[i].text;
    std::vector<qel_sql::Token> tokens;
    if (!db_sql_tokens(text, &tokens)) return SE_INVALID_PARAM_VALUE;
    struct Placeholder {
      size_t pos, len, place;
    };
    std::vector<Placeholder> found;
    std::vector<std::string> names;  // the host's names, by place
    for (const qel_sql::Token &t : tokens) {
      if (t.kind != qel_sql::Tok::Bind) continue;
      size_t place = size_t(std::find(names.begin(), names.end(), t.text) - names.begin());
      if (place == names.size()) names.push_back(t.text);
      if (place >= 3) return SE_INVALID_PARAM_VALUE;
      found.push_back({t.pos, t.len, place});
    }
    const std::u16string suffix(1, char16_t(u'1' + i));
    for (auto p = found.rbegin(); p != found.rend(); ++p)
      text.replace(p->pos, p->len, kPlaces[p->place] + suffix);
    out[i] = in[i];
    out[i].suffix = char('1' + i);
  }
  for (int i = 0; i < n; i++) out[i].text = (*texts)[size_t(i)].data();
  return SE_SUCCESS;
}

int db_archive_bind_selection(DB_SDA_DEF *sda, const std::u16string &text,
                              const ArchiveSelection &sel, ArchiveSelectionBinds *slots) {
  int rc = S_bind_number(sda, text, ":source_lineage_name", slots->numbers[0], sel.lineage_name);
  if (rc == 0) rc = S_bind_number(sda, text, ":source_state_id", slots->numbers[1], sel.state_id);
  for (int i = 0; rc == 0 && i < sel.nsubqueries && i < 3 && sel.subqueries; i++) {
    const DB_ListSubquery &q = sel.subqueries[i];
    char name[32];
    snprintf(name, sizeof name, ":lineage_name%c", q.suffix);
    rc = S_bind_number(sda, text, name, slots->numbers[2 + 3 * i], q.lineage_name);
    snprintf(name, sizeof name, ":state_id%c", q.suffix);
    if (rc == 0) rc = S_bind_number(sda, text, name, slots->numbers[3 + 3 * i], q.state_id);
    snprintf(name, sizeof name, ":start_id%c", q.suffix);
    if (rc == 0) rc = S_bind_number(sda, text, name, slots->numbers[4 + 3 * i], q.start_id);
    // A state-list subquery names its bounds :high_id and :low_id.
    snprintf(name, sizeof name, ":high_id%c", q.suffix);
    if (rc == 0) rc = S_bind_number(sda, text, name, slots->numbers[3 + 3 * i], q.state_id);
    snprintf(name, sizeof name, ":low_id%c", q.suffix);
    if (rc == 0) rc = S_bind_number(sda, text, name, slots->numbers[4 + 3 * i], q.start_id);
  }
  return rc;
}

int db_archive_run_selection(DB_ConnectionRecord *conn, const std::u16string &sql,
                             const ArchiveSelection &sel, const char *moment_name,
                             const unsigned char *moment, const char *message) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 11;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  ArchiveSelectionBinds slots;
  unsigned char date[DB_DATE_BYTES] = {};
  if (moment) memcpy(date, moment, DB_DATE_BYTES);
  int orc = moment_name ? db_sda_bind_by_name(&sda, moment_name, date, DB_DATE_BYTES, SQLT_DAT,
                                              nullptr, nullptr)
                        : 0;
  if (orc == 0) orc = db_archive_bind_selection(&sda, sql, sel, &slots);
  if (orc == 0) orc = db_sda_execute_nrows(&sda, 1);
  if (orc != 0) {
    ErrorVector e = db_sda_oci_error(&sda);
    if (message) SES_print_qelerr(db_conn_log(conn), 0, message, e.code, sql.c_str());
    dberr(conn, e);
    rc = SE_DB_IO_ERROR;
  }
  db_sda_free(&sda);
  return rc;
}

int db_archive_row_fits(DB_ConnectionRecord *conn, int32_t size) {
  int32_t attrbuf = db_archive_attrbuf_size(conn);
  if (size <= attrbuf) return SE_SUCCESS;
  SES_print_qelerr(db_conn_log(conn), 0,
                   "Error(SE_ATTRBUFFER_TOO_SMALL): Requested row requires %d bytes, ATTRBUFSIZE "
                   "is only set to %d bytes.\n",
                   size, attrbuf);
  SES_print_qelerr(db_conn_log(conn), 0,
                   "Error(SE_ATTRBUFFER_TOO_SMALL): Please set the ATTRBUFSIZE value in the "
                   "server_config accordingly.\n");
  return SE_ROW_TOO_LARGE;
}

int db_archive_history_layers(DB_ConnectionRecord *conn, const SE_Registration *archiving,
                              const SE_Registration *history, SE_LayerRecord *source,
                              SE_LayerRecord *target) {
  SE_LayerRecord *found = nullptr;
  int rc = db_layer_get_info_by_stored_name(conn, nullptr, archiving->owner, archiving->table_name,
                                            nullptr, &found);
  if (rc != SE_SUCCESS) return rc;
  *source = *found;
  rc = db_layer_get_info_by_stored_name(conn, nullptr, history->owner, history->table_name, nullptr,
                                        &found);
  if (rc == SE_SUCCESS) *target = *found;
  return rc;
}

int S_populate_history_layer(DB_ConnectionRecord *conn, const SE_Registration *archiving,
                             const SE_Registration *history, const ArchiveSelection &sel) {
  SE_LayerRecord source, target;
  int rc = db_archive_history_layers(conn, archiving, history, &source, &target);
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR source_f[DB_QUALIFIED_NAME_UNITS], target_f[DB_QUALIFIED_NAME_UNITS];
  db_get_feature_table_name(&source, source_f, 1);
  db_get_feature_table_name(&target, target_f, 1);
  ArchiveCopyJob job;
  if ((rc = db_archive_copy_columns(conn, target_f, &job.columns, &job.has_long)) != SE_SUCCESS)
    return rc;

  std::u16string list, values;
  db_archive_copy_lists(job, &list, &values);
  job.select = u"SELECT " + list + (job.has_long ? u", rowid" : u"") + u" FROM " +
               std::u16string(source_f) + u" x WHERE fid IN (SELECT " +
               std::u16string(source.spatial_column);
  if (sel.subqueries)
    job.select += u" " + sel.text + u" )" + S_absent_from(target_f, u"fid");
  else
    job.select += u" FROM " + sel.text + u" )";
  job.insert =
      u"INSERT INTO " + std::u16string(target_f) + u" ( " + list + u" ) VALUES ( " + values + u" )";
  job.source_table = source_f;
  job.select_binds = 6;
  job.failure_message = "S_populate_history_layer Error populating history layer, Error (%d).\n";
  // Rows per fetch: one array of the fixed-size columns within ATTRBUFSIZE.
  int32_t size = 0;
  for (const ArchiveCopyColumn &c : job.columns)
    if (!c.long_value) size += (c.size + 7) & ~7;
  int32_t max_rows = db_conn_get_max_arr_size(conn);
  job.rows_per_fetch = size > 0 ? db_archive_attrbuf_size(conn) / size : max_rows;
  if (job.rows_per_fetch > max_rows) job.rows_per_fetch = max_rows;
  if (job.rows_per_fetch < 1) job.rows_per_fetch = 1;
  ArchiveSelectionBinds slots;
  job.bind_select = [&](DB_SDA_DEF *sda) {
    return db_archive_bind_selection(sda, job.select, sel, &slots);
  };
  return db_archive_copy_rows(conn, job);
}

int S_populate_history_spatial_index(DB_ConnectionRecord *conn, const SE_LayerRecord *source,
                                     const SE_LayerRecord *target, const ArchiveSelection &sel) {
  SE_WCHAR source_s[DB_QUALIFIED_NAME_UNITS], target_s[DB_QUALIFIED_NAME_UNITS];
  db_make_spix_table_name(conn, nullptr, source->layer_id, source_s);
  db_make_spix_table_name(conn, nullptr, target->layer_id, target_s);
  std::u16string sql =
      (sel.subqueries
           ? db_wformat("INSERT INTO %U SELECT * FROM %U x WHERE sp_fid IN (SELECT %U %U)",
                        target_s, source_s, target->spatial_column, sel.text.c_str())
           : db_wformat("INSERT INTO %U SELECT * FROM %U x WHERE sp_fid IN (SELECT %U "
                        "FROM %U)",
                        target_s, source_s, source->spatial_column, sel.text.c_str())) +
      S_absent_from(target_s, u"sp_fid");
  return db_archive_run_selection(conn, sql, sel, nullptr, nullptr,
                                  "DB_registered_table_archive_table: %dError populating S table: "
                                  "%U\n");
}

int S_index_archived_shapes(DB_ConnectionRecord *conn, const SE_LayerRecord *layer) {
  return DB_layer_index_unindexed_features(conn, layer);
}

namespace {

// The XML column entries of the table among the names (the connection
// keeps the entries; the list is the caller's to free).
int S_xml_columns(DB_ConnectionRecord *conn, const SE_Registration *reg, int32_t n,
                  const SE_WCHAR *const *names, int32_t *count, DB_XmlColumnEntry ***list) {
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS];
  DB_table_make_name(nullptr, reg->owner, reg->table_name, table);
  const SE_WCHAR *tables[1] = {table};
  return db_construct_xml_cache(conn, nullptr, n, names, 1, tables, count, list);
}

// One XML column's documents and tag rows into the history column's
// tables; documents and tag rows already there are not copied again.
int S_copy_xml_column(DB_ConnectionRecord *conn, const DB_XmlColumnEntry &from,
                      const DB_XmlColumnEntry &to, const ArchiveSelection &sel) {
  SE_WCHAR source_doc[DB_QUALIFIED_NAME_UNITS], target_doc[DB_QUALIFIED_NAME_UNITS],
      source_idx[DB_QUALIFIED_NAME_UNITS], target_idx[DB_QUALIFIED_NAME_UNITS],
      column[DB_COLUMN_NAME_UNITS + 2];
  db_make_xmldoc_table_name(from.column_id, from.owner, source_doc);
  db_make_xmldoc_table_name(to.column_id, to.owner, target_doc);
  db_make_xmlidx_table_name(from.column_id, from.owner, source_idx);
  db_make_xmlidx_table_name(to.column_id, to.owner, target_idx);
  int rc = db_quote_identifier(from.column, column, DB_COLUMN_NAME_UNITS + 2);
  if (rc != SE_SUCCESS) return rc;
  std::u16string rows = sel.subqueries
                            ? db_wformat("SELECT %U %U", column, sel.text.c_str())
                            : db_wformat("SELECT %U      FROM %U", column, sel.text.c_str());
  std::u16string docs =
      db_wformat(
          "INSERT INTO %U (QEL_XML_ID,doc_property,xml_doc,xml_doc_val) SELECT           "
          "QEL_XML_ID,doc_property,xml_doc,xml_doc_val FROM %U x WHERE QEL_XML_ID IN (%U)",
          target_doc, source_doc, rows.c_str()) +
      S_absent_from(target_doc, u"QEL_XML_ID");
  rc = db_archive_run_selection(
      conn, docs, sel, nullptr, nullptr,
      "S_populate_history_xmls: %d Error populating xmldoc table. SQL: %U\n");
  // Tag rows travel only between two indexed columns.
  if (rc != SE_SUCCESS || from.index.index_id <= 0 || to.index.index_id <= 0) return rc;
  std::u16string tags =
      db_wformat(
          "INSERT INTO %U (XML_KEY_COLUMN, QEL_XML_ID, tag_id, double_tag, text_tag) SELECT "
          "XML_KEY_COLUMN, QEL_XML_ID,        tag_id, double_tag, text_tag FROM %U x WHERE "
          "QEL_XML_ID IN (SELECT QEL_XML_ID FROM %U)",
          target_idx, source_idx, target_doc) +
      S_absent_from(target_idx, u"QEL_XML_ID");
  return db_archive_run_selection(conn, tags, ArchiveSelection{}, nullptr, nullptr,
                                  "S_populate_history_xmls: %d Error populating xmldix table.  "
                                  "SQL: %U\n");
}

}  // namespace

int S_check_history_xmls(DB_ConnectionRecord *conn, const SE_Registration *archiving,
                         const SE_Registration *history, int32_t n, const SE_WCHAR *const *names) {
  if (!(archiving->object_flags & DB_REG_HAS_XML)) return SE_SUCCESS;
  if ((archiving->object_flags & DB_REG_HAS_XMLTYPE) &&
      (history->object_flags & (DB_REG_HAS_XML | DB_REG_HAS_XMLTYPE)) !=
          (DB_REG_HAS_XML | DB_REG_HAS_XMLTYPE))
    return SE_XML_COLUMN_NOEXIST;
  int32_t nfrom = 0, nto = 0;
  DB_XmlColumnEntry **from = nullptr, **to = nullptr;
  int rc = S_xml_columns(conn, archiving, n, names, &nfrom, &from);
  if (rc == SE_SUCCESS && nfrom > 0 && !(history->object_flags & DB_REG_HAS_XML))
    rc = SE_XML_COLUMN_NOEXIST;
  if (rc == SE_SUCCESS && nfrom > 0) rc = S_xml_columns(conn, history, n, names, &nto, &to);
  for (int32_t i = 0; rc == SE_SUCCESS && i < nfrom; i++) {
    bool paired = false;
    for (int32_t j = 0; !paired && j < nto; j++)
      paired = db_compare_names(conn, from[i]->column, to[j]->column) == 0;
    if (!paired) rc = SE_XML_COLUMN_NOEXIST;
  }
  free(from);
  free(to);
  return rc;
}

int S_populate_history_xmls(DB_ConnectionRecord *conn, const SE_Registration *archiving,
                            const SE_Registration *history, const ArchiveSelection &sel, int32_t n,
                            const SE_WCHAR *const *names) {
  int32_t nfrom = 0, nto = 0;
  DB_XmlColumnEntry **from = nullptr, **to = nullptr;
  int rc = S_xml_columns(conn, archiving, n, names, &nfrom, &from);
  if (rc == SE_SUCCESS) rc = S_xml_columns(conn, history, n, names, &nto, &to);
  // Columns pair by name: the history table's XML columns need not have
  // been registered in the archiving table's order.
  for (int32_t i = 0; rc == SE_SUCCESS && i < nfrom; i++)
    for (int32_t j = 0; j < nto; j++)
      if (db_compare_names(conn, from[i]->column, to[j]->column) == 0) {
        rc = S_copy_xml_column(conn, *from[i], *to[j], sel);
        break;
      }
  free(from);
  free(to);
  return rc;
}
