/* archive_init.cpp -- the first fill of a history table: every row of the
 * archiving table that a state sees goes into the history table as a
 * current row (from-date the archiving moment, to-date the open-ended
 * date, a row id from the history table's own sequence, or for a table
 * with a LONG RAW column from its id ranges through the client), with the
 * feature and spatial-index rows of a feature-table layer; then the history
 * table gets its indexes and the pair its archives row.
 *
 * Invariants:
 *   1. the archives row is written last: a failed fill leaves the pair
 *      uncatalogued, and a second attempt starts the sequence anew;
 *   2. the history table holds, in order, the archiving table's columns,
 *      the from-date, the to-date and the history row-id column.
 * Later fills of the history table are the archive pass (archive_pass.cpp).
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "archive_internal.h"
#include "db_archive.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_raster.h"
#include "db_registry.h"
#include "db_shared_state.h"
#include "db_versioning.h"
#include "db_xml.h"
#include "kvr_coordref.h"
#include "kvr_status.h"
#include "qel_date.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "ses_shape_error_map.h"

namespace {

constexpr int64_t kDefaultCommitRows = 1000;
constexpr size_t kExcludedNameUnits = 160;
constexpr int32_t kFeatureStorages = DB_STORAGE_QELBINARY | DB_STORAGE_QELLOB | DB_STORAGE_OGCWKB;
constexpr int32_t kSpatialTypeStorages =
    DB_STORAGE_ST_GEOMETRY | DB_STORAGE_SDO_GEOMETRY | DB_STORAGE_SDO_TOPO_GEOMETRY;
constexpr int32_t kLoadOnly = 0x100000;
constexpr int32_t kHistoryTableKind = 3;
constexpr char kMaxDateLiteral[] = "'9999-12-31 23:59:59','YYYY-MM-DD HH24:MI:SS'";

// A DDL failure (an Oracle error number) as a status: the error is in the
// connection's extended error.
int S_ddl_status(int oracle) { return oracle < 0 ? oracle : SE_DB_IO_ERROR; }

// The storage parameters the history's indexes take from its keyword.
constexpr int32_t kBIndexUser = 11;
constexpr int32_t kBIndexToDate = 14;
constexpr int32_t kAIndexShape = 17;

// The history keyword's configuration (null without a keyword), which must
// exist when one is named: 0, the read's status or -87.
int S_history_config(DB_ConnectionRecord *conn, const SE_Registration *history,
                     const DBTUNE_KEYWORD_INFO **config) {
  *config = nullptr;
  if (!history->config_keyword[0]) return SE_SUCCESS;
  DBTUNE_KEYWORD_INFO *info = nullptr;
  int rc = db_read_layer_config(conn, history, history->config_keyword, &info);
  if (rc != SE_SUCCESS) return rc;
  if (!info || !info->loaded) return SE_INVALID_DBTUNE_KEYWORD;
  *config = info;
  return SE_SUCCESS;
}

// A blank and the configuration's storage text of parameter id, appended
// to an index statement (nothing without a configuration).
std::u16string S_storage(const DBTUNE_KEYWORD_INFO *config, int32_t id) {
  const SE_WCHAR *text = config ? db_get_dbtune_str_param(config, id) : nullptr;
  return text && text[0] ? u" " + std::u16string(text) : std::u16string();
}

// The row of the archiving table must fit one ATTRBUFSIZE array slot; the
// row limit of the copies follows from its size.
int S_row_limit(DB_ConnectionRecord *conn, const DB_COLUMN_PARAMS *params, int16_t count,
                int32_t *limit) {
  int32_t size = 24;
  for (int16_t i = 0; i < count; i++) {
    uint16_t t = params[i].data_type;
    if (t == SQLT_LBI || t == SQLT_BLOB || t == SQLT_CLOB) continue;
    int32_t bytes = params[i].data_size * (t == SQLT_CHR || t == SQLT_AFC ? 2 : 1);
    size += (bytes + 7) & ~7;
  }
  int rc = db_archive_row_fits(conn, size);
  if (rc != SE_SUCCESS) return rc;
  *limit = db_archive_attrbuf_size(conn) / size;
  if (*limit > db_conn_get_max_arr_size(conn)) *limit = db_conn_get_max_arr_size(conn);
  return SE_SUCCESS;
}

// The rows of the archiving table the state sees: the selection text with
// its identity pair. The quoted column list goes to *columns.
int S_selection(DB_ConnectionRecord *conn, int32_t n, const SE_COLUMN_DEFW *columns,
                const SE_Registration *archiving, const SE_WCHAR *archiving_name, int64_t state_id,
                ArchiveSelection *sel, std::u16string *column_list) {
  std::vector<const SE_WCHAR *> names;
  for (int32_t i = 0; i < n; i++) {
    SE_WCHAR quoted[DB_COLUMN_NAME_UNITS + 2];
    int rc = db_quote_identifier(columns[i].name, quoted, DB_COLUMN_NAME_UNITS + 2);
    if (rc != SE_SUCCESS) return rc;
    *column_list += (i ? u"," : u"") + std::u16string(quoted);
    names.push_back(columns[i].name);
  }
  DB_StateSelectTable table{};
  table.table_name = archiving_name;
  table.registration_id = archiving->registration_id;
  table.rowid_column = archiving->rowid_column;
  table.columns = names.data();
  table.ncolumns = int16_t(n);
  table.alias_text = u"archiving_rows";
  DB_StateSelect select{};
  SE_WCHAR *lineage = nullptr;
  int rc = db_state_select_one_table(conn, state_id, 1, &table, &select, &lineage);
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR *text = nullptr;
  rc = db_make_archiving_state_select_clause(conn, nullptr, &select, nullptr, archiving_name,
                                             archiving->owner, 0, 0, &text, 0, nullptr);
  free(lineage);
  if (rc == SE_SUCCESS && text) sel->text = text;
  free(text);
  sel->lineage_name = select.source_lineage_name;
  sel->state_id = select.source_state_id;
  return rc;
}

// The history layer's own record takes what the archiving layer's says of
// the shapes it will hold: a spatial-type (ST_GEOMETRY) layer's envelope,
// and the secondary coordinate reference when both layers keep one; then
// its LAYERS row is written again. 0 or the rewrite's status.
int S_history_layer_record(DB_ConnectionRecord *conn, const SE_LayerRecord &source,
                           SE_LayerRecord *target) {
  bool envelope = target->eflags & DB_STORAGE_ST_GEOMETRY;
  if (envelope) {
    target->minx = source.minx;
    target->miny = source.miny;
    target->maxx = source.maxx;
    target->maxy = source.maxy;
  }
  // The history's reference keeps its own description buffer; the
  // archiving layer's text is copied into it.
  if ((target->layer_mask & DB_LAYER_MASK_SECONDARY) && target->secondary_coordref &&
      source.secondary_coordref) {
    int krc = KvrCoordRefDuplicate(source.secondary_coordref, target->secondary_coordref);
    if (krc != KVR_SUCCESS)
      return krc == KVR_OUT_OF_MEMORY ? SE_OUT_OF_MEMORY : SES_map_shape_error_to_qel(krc);
  }
  int rc = DB_sp_layers_def_update(conn, target);
  // The cached record still has the old envelope.
  if (rc == SE_SUCCESS && envelope) db_remove_cached_layer(conn, target->layer_id);
  return rc;
}

// The history table's registered spatial column is linked to the history
// layer (its object id and storage bit) and its COLUMN_REGISTRY row written
// again. A history table that registers no column of the layer's name has
// nothing to link. 0 or the read's, link's or rewrite's status.
int S_link_history_column(DB_ConnectionRecord *conn, const SE_Registration *history,
                          const SE_LayerRecord &target) {
  SE_WCHAR history_name[DB_QUALIFIED_NAME_UNITS];
  DB_table_make_name(nullptr, history->owner, history->table_name, history_name);
  SE_RegisteredColumnRecord *cols = nullptr;
  int16_t count = 0;
  int32_t from_host = 0;
  int rc = db_registered_columns_read(conn, history_name, &cols, &count, &from_host);
  if (rc != SE_SUCCESS) return rc;
  for (int16_t i = 0; i < count; i++) {
    if (SES_wstrcasecmp(cols[i].column_name, target.spatial_column) != 0) continue;
    rc = db_registered_column_set_object_id(conn, &cols[i]);
    if (rc == SE_SUCCESS) rc = DB_column_registry_def_update(conn, &cols[i]);
    break;
  }
  db_registered_columns_release(conn, cols, count, from_host);
  return rc;
}

// The history layer: its record from the archiving layer's, then for a
// feature-table layer the feature and spatial-index rows of the archived
// shapes, for a spatial-type layer (whose shapes travel in the rows) the
// link of its registered column.
int S_layer_step(DB_ConnectionRecord *conn, const SE_Registration *archiving,
                 const SE_Registration *history, const ArchiveSelection &sel,
                 const DBTUNE_KEYWORD_INFO *config) {
  SE_LayerRecord source, target;
  int rc = db_archive_history_layers(conn, archiving, history, &source, &target);
  if (rc != SE_SUCCESS) return rc;
  if (!(target.eflags & (kFeatureStorages | kSpatialTypeStorages))) return SE_INVALID_LAYER_STORAGE;
  if ((rc = S_history_layer_record(conn, source, &target)) != SE_SUCCESS) return rc;
  if (!(target.eflags & kFeatureStorages)) return S_link_history_column(conn, history, target);
  if ((rc = S_populate_history_layer(conn, archiving, history, sel)) != SE_SUCCESS) return rc;
  SE_WCHAR owner[DB_OWNER_NAME_UNITS + 2], table[DB_TABLE_NAME_UNITS + 2],
      column[DB_COLUMN_NAME_UNITS + 2];
  rc = db_quote_identifier(target.owner, owner, DB_OWNER_NAME_UNITS + 2);
  if (rc == SE_SUCCESS) rc = db_quote_identifier(target.table_name, table, DB_TABLE_NAME_UNITS + 2);
  if (rc == SE_SUCCESS)
    rc = db_quote_identifier(target.spatial_column, column, DB_COLUMN_NAME_UNITS + 2);
  if (rc != SE_SUCCESS) return rc;
  rc = db_execute_ddlsql(conn,
                         (db_wformat("CREATE INDEX %U.A%d_IX1 ON %U.%U (%U)", owner,
                                     int(target.layer_id), owner, table, column) +
                          S_storage(config, kAIndexShape))
                             .c_str(),
                         0, DB_EXEC_PLAIN);
  bool load_only = target.eflags & kLoadOnly;
  if (load_only && rc != 0 && rc != DB_ORA_COLUMNS_INDEXED && rc != DB_ORA_NAME_IN_USE)
    return S_ddl_status(rc);
  if (load_only) return SE_SUCCESS;
  // Grid rows of another grid would index the shapes wrongly: on a history
  // layer of its own grid the copied shapes are indexed anew.
  bool same_grid = source.gsize1 == target.gsize1 && source.gsize2 == target.gsize2 &&
                   source.gsize3 == target.gsize3;
  return same_grid ? S_populate_history_spatial_index(conn, &source, &target, sel)
                   : S_index_archived_shapes(conn, &target);
}

// The history table's row-id sequence, made anew so that its ids start at
// 1; 0 or the status of the drop or create.
int S_history_sequence(DB_ConnectionRecord *conn, const SE_Registration *history,
                       SE_WCHAR *sequence) {
  DBS_registered_table_make_sequence_name(conn, history, sequence);
  int rc =
      db_execute_ddlsql(conn, db_wformat("DROP SEQUENCE %U", sequence).c_str(), 0, DB_EXEC_PLAIN);
  if (rc != 0 && rc != DB_ORA_NO_SEQUENCE) return S_ddl_status(rc);
  rc = db_execute_ddlsql(
      conn, db_wformat("CREATE SEQUENCE %U START WITH 1 INCREMENT BY 1 NOCYCLE", sequence).c_str(),
      0, DB_EXEC_PLAIN);
  if (rc != 0 && rc != DB_ORA_NAME_IN_USE) return S_ddl_status(rc);
  db_execute_ddlsql(conn, db_wformat("GRANT SELECT ON %U TO PUBLIC", sequence).c_str(), 0,
                    DB_EXEC_PLAIN);
  return SE_SUCCESS;
}

// The business rows, copied inside the database as current rows of the
// moment in chunks of at most the auto-commit threshold (1000 when none
// is set) of consecutive object ids, each chunk committed, so that a large
// table needs no single transaction's worth of undo. The next chunk starts
// at the lowest id left. 0, a prepare's status or -51 recorded on the
// connection.
int S_copy_business_rows(DB_ConnectionRecord *conn, const SE_Registration *archiving,
                         const SE_WCHAR *history_name, const std::u16string &columns,
                         const SE_WCHAR *sequence, const ArchiveSelection &sel,
                         unsigned char *moment) {
  SE_WCHAR rowid[DB_COLUMN_NAME_UNITS + 2];
  int rc = db_quote_identifier(archiving->rowid_column, rowid, DB_COLUMN_NAME_UNITS + 2);
  if (rc != SE_SUCCESS) return rc;
  int64_t chunk = conn->host_block.autocommit_threshold > 0 ? conn->host_block.autocommit_threshold
                                                            : kDefaultCommitRows;
  std::u16string first =
      db_wformat("SELECT MIN(%U) FROM %U WHERE %U >= :chunk_low", rowid, sel.text.c_str(), rowid);
  std::u16string copy = db_wformat(
      "INSERT INTO %U SELECT %U,:archiving_time,TO_DATE(%s),(%U.nextval) FROM %U WHERE %U >= "
      ":chunk_low AND %U < :chunk_high",
      history_name, columns.c_str(), kMaxDateLiteral, sequence, sel.text.c_str(), rowid, rowid);
  for (int64_t low = INT64_MIN;;) {
    unsigned char low_slot[24] = {}, next_slot[24] = {}, high_slot[24] = {};
    int16_t next_ind = -1;
    ArchiveSelectionBinds slots;
    db_int64_to_varnumber(low, low_slot);
    rc = db_archive_select_one(conn, first, 3, 1, [&](DB_SDA_DEF *sda) {
      int orc = db_sda_bind_by_name(sda, ":chunk_low", low_slot, 24, SQLT_VNU, nullptr, nullptr);
      if (orc == 0) orc = db_archive_bind_selection(sda, first, sel, &slots);
      if (orc == 0)
        orc = db_sda_define_by_pos(sda, 1, next_slot, 24, SQLT_VNU, &next_ind, nullptr, nullptr);
      return orc;
    });
    if (rc == DB_ORA_NO_DATA || (rc == SE_SUCCESS && next_ind == -1)) return SE_SUCCESS;
    if (rc != SE_SUCCESS) return rc < 0 ? rc : SE_DB_IO_ERROR;
    int64_t next = 0;
    db_varnumber_to_int64(next_slot, &next);
    low = next;
    db_int64_to_varnumber(low, low_slot);
    db_int64_to_varnumber(low + chunk, high_slot);
    DB_SDA_DEF sda;
    db_sda_init(conn, &sda);
    sda.nbind_cols = 5;
    if ((rc = db_sda_prepare_stmt(&sda, copy.c_str())) != SE_SUCCESS) {
      db_sda_free(&sda);
      return rc;
    }
    int orc = db_sda_bind_by_name(&sda, ":archiving_time", moment, DB_DATE_BYTES, SQLT_DAT, nullptr,
                                  nullptr);
    if (orc == 0)
      orc = db_sda_bind_by_name(&sda, ":chunk_low", low_slot, 24, SQLT_VNU, nullptr, nullptr);
    if (orc == 0)
      orc = db_sda_bind_by_name(&sda, ":chunk_high", high_slot, 24, SQLT_VNU, nullptr, nullptr);
    if (orc == 0) orc = db_archive_bind_selection(&sda, copy, sel, &slots);
    if (orc == 0) orc = db_sda_execute_nrows(&sda, 1);
    if (orc != 0) {
      dberr(conn, db_sda_oci_error(&sda));
      db_sda_free(&sda);
      return SE_DB_IO_ERROR;
    }
    db_sda_free(&sda);
    if ((rc = DB_trans_updt_commit(conn)) != SE_SUCCESS) return rc;
    low += chunk;
  }
}

// The business rows of a table with a LONG RAW column, which an INSERT ...
// SELECT cannot carry: copied through the client in array fetches and
// array inserts, with row ids from the history table's id ranges. A row of the state's view is
// found again by its object id, the rows coming from the table and its adds table alike.
int S_copy_long_raw_rows(DB_ConnectionRecord *conn, const SE_Registration *archiving,
                         const SE_Registration *history, const SE_WCHAR *archiving_name,
                         const SE_ArchiveInfo *info, const ArchiveSelection &sel,
                         const unsigned char *moment) {
  SE_WCHAR rowid[DB_COLUMN_NAME_UNITS + 2];
  int rc = db_quote_identifier(archiving->rowid_column, rowid, DB_COLUMN_NAME_UNITS + 2);
  if (rc != SE_SUCCESS) return rc;
  DBS_registration_clear_rowids(conn, history->registration_id);
  HistoryRowCopy copy;
  copy.source_table = archiving_name;
  copy.from_column = info->from_date_column;
  copy.to_column = info->to_date_column;
  copy.rowid_expression = db_wformat("TO_CHAR(%U)", rowid);
  // Each row's shape and long values are found again by its object id
  // through that column's index, not by a scan of the state's rows.
  copy.numeric_key = rowid;
  copy.reread_from = sel.text;
  copy.history = history;
  copy.selection = sel;
  copy.selection.text = u" FROM " + sel.text;
  copy.from_date = moment;
  return S_history_table_insert(conn, copy);
}

// The history table's own indexes (their failures are not acted on) and
// the archiving table's user indexes.
int S_history_indexes(DB_ConnectionRecord *conn, const SE_Registration *archiving,
                      const SE_Registration *history, const SE_WCHAR *archiving_name,
                      const SE_WCHAR *history_name, const SE_ArchiveInfo *info,
                      const DBTUNE_KEYWORD_INFO *config) {
  SE_WCHAR owner[DB_OWNER_NAME_UNITS + 2], to_date[DB_COLUMN_NAME_UNITS + 2],
      rowid[DB_COLUMN_NAME_UNITS + 2];
  int rc = db_quote_identifier(history->owner, owner, DB_OWNER_NAME_UNITS + 2);
  if (rc == SE_SUCCESS)
    rc = db_quote_identifier(info->to_date_column, to_date, DB_COLUMN_NAME_UNITS + 2);
  if (rc == SE_SUCCESS)
    rc = db_quote_identifier(archiving->rowid_column, rowid, DB_COLUMN_NAME_UNITS + 2);
  if (rc != SE_SUCCESS) return rc;
  int32_t id = history->registration_id;
  db_execute_ddlsql(conn,
                    (db_wformat("CREATE UNIQUE INDEX %U.R%d_QEL_TODATE on %U (%U, %U)", owner,
                                int(id), history_name, to_date, rowid) +
                     S_storage(config, kBIndexToDate))
                        .c_str(),
                    0, DB_EXEC_PLAIN);
  db_execute_ddlsql(conn,
                    (db_wformat("CREATE INDEX %U.H%d_QEL_ROWID_IDX on %U (%U)", owner, int(id),
                                history_name, rowid) +
                     S_storage(config, kBIndexUser))
                        .c_str(),
                    0, DB_EXEC_PLAIN);
  // Not copied: the row-id index, the layer's shape index and key, the XML
  // columns' id indexes and the raster column's index (the history has
  // its own of each).
  SE_WCHAR rowid_index[DB_TABLE_NAME_UNITS] = {};
  db_make_business_rowid_index_name(archiving->registration_id, nullptr, rowid_index);
  std::vector<std::u16string> names{rowid_index};
  if (archiving->object_flags & DB_REG_HAS_LAYER) {
    SE_LayerRecord *layer = nullptr;
    rc = db_layer_get_info_by_stored_name(conn, nullptr, archiving->owner, archiving->table_name,
                                          nullptr, &layer);
    if (rc != SE_SUCCESS) return rc;
    names.push_back(db_wformat("a%d_ix1", int(layer->layer_id)));
    names.push_back(db_wformat("a%d_fk1", int(layer->layer_id)));
  }
  if (archiving->object_flags & DB_REG_HAS_XML) {
    int32_t count = 0;
    DB_XmlColumnEntry **xml = nullptr;
    const SE_WCHAR *every[1] = {u"*"};
    const SE_WCHAR *tables[1] = {archiving_name};
    rc = db_construct_xml_cache(conn, nullptr, 1, every, 1, tables, &count, &xml);
    for (int32_t i = 0; rc == SE_SUCCESS && i < count; i++)
      names.push_back(db_wformat("qel_xmlid_ix%d", int(xml[i]->column_id)));
    free(xml);
    if (rc != SE_SUCCESS) return rc;
  }
  if (archiving->object_flags & DB_REG_HAS_RASTER) {
    SE_RasterColumnRecord raster{};
    rc = DB_rastercolumn_get_info_by_name(conn, nullptr, archiving_name, nullptr, nullptr, &raster);
    if (rc != SE_SUCCESS) return rc;
    names.push_back(db_wformat("qel_rix_%d", int(raster.rastercolumn_id)));
  }
  std::vector<SE_WCHAR> excluded(names.size() * kExcludedNameUnits, 0);
  for (size_t i = 0; i < names.size(); i++)
    db_wcopy(&excluded[i * kExcludedNameUnits], kExcludedNameUnits, names[i].c_str());
  int32_t nexcluded = int32_t(names.size());
  int32_t release = 0;
  db_get_dbms_release(conn, &release);
  return db_table_duplicate_indexes(conn, history, archiving_name, history_name, excluded.data(),
                                    nexcluded, 1, nullptr, 0, history->config_keyword,
                                    kHistoryTableKind, release);
}

}  // namespace

extern "C" int DB_archive_init_history(DB_ConnectionRecord *conn, int32_t n,
                                       const SE_COLUMN_DEFW *columns,
                                       const SE_Registration *archiving,
                                       const SE_Registration *history, const SE_ArchiveInfo *info,
                                       int64_t state_id) try {
  if (!conn || n < 1 || !columns || !archiving || !history || !info) return SE_INVALID_POINTER;
  // The history's sequence and indexes are DDL and its rows are committed
  // in chunks: never inside the host's open transaction.
  int rc = db_refuse_ddl_in_user_trans(conn, "DB_archive_init_history");
  if (rc != SE_SUCCESS) return rc;
  const DBTUNE_KEYWORD_INFO *config = nullptr;
  rc = S_history_config(conn, history, &config);
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR archiving_name[DB_QUALIFIED_NAME_UNITS], history_name[DB_QUALIFIED_NAME_UNITS];
  DB_table_make_name(nullptr, archiving->owner, archiving->table_name, archiving_name);
  DB_table_make_name(nullptr, history->owner, history->table_name, history_name);
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  DB_COLUMN_PARAMS *params = nullptr;
  rc = db_table_describe_dbmstypes(conn, archiving_name, archiving, &count, &defs, &params);
  // A table that cannot be described (gone, or not readable) is a database
  // error: its Oracle error is in the extended error.
  if (rc != SE_SUCCESS) return rc == SE_OUT_OF_MEMORY ? rc : SE_DB_IO_ERROR;
  bool long_raw = false;
  for (int16_t i = 0; i < count; i++) long_raw = long_raw || params[i].data_type == SQLT_LBI;
  int32_t limit = 0;
  rc = S_row_limit(conn, params, count, &limit);
  free(defs);
  free(params);
  if (rc != SE_SUCCESS) return rc;
  ArchiveSelection sel;
  std::u16string column_list;
  rc = S_selection(conn, n, columns, archiving, archiving_name, state_id, &sel, &column_list);
  if (rc != SE_SUCCESS) return rc;
  // A history without the XML columns of the archived rows would hold ids
  // of documents that later edits delete, or values it cannot read back.
  std::vector<const SE_WCHAR *> names;
  for (int32_t i = 0; i < n; i++) names.push_back(columns[i].name);
  if ((rc = S_check_history_xmls(conn, archiving, history, n, names.data())) != SE_SUCCESS)
    return rc;
  if ((history->object_flags & DB_REG_HAS_LAYER) &&
      (rc = S_layer_step(conn, archiving, history, sel, config)) != SE_SUCCESS)
    return rc;
  if (history->object_flags & DB_REG_HAS_XML) {
    rc = S_populate_history_xmls(conn, archiving, history, sel, n, names.data());
    if (rc != SE_SUCCESS) return rc;
  }
  if (history->object_flags & DB_REG_HAS_RASTER) {
    DB_StateSelect select{};
    select.source_state_id = sel.state_id;
    select.source_lineage_name = sel.lineage_name;
    rc = db_rastercolumn_create_history(conn, archiving, history, sel.text.c_str(), &select);
    if (rc != SE_SUCCESS) return rc;
  }
  time_t now = 0;
  if ((rc = db_archive_get_time(conn, &now)) != SE_SUCCESS) return rc;
  time_t moment =
      info->archive_date != 0 && info->archive_date < now ? time_t(info->archive_date) : now;
  struct tm local {};
  SES_localtime(&moment, &local);
  unsigned char date[DB_DATE_BYTES];
  db_qel_date_to_dbms(&local, date);
  if (long_raw) {
    rc = S_copy_long_raw_rows(conn, archiving, history, archiving_name, info, sel, date);
  } else {
    SE_WCHAR sequence[DB_TABLE_NAME_UNITS * 2] = {};
    if ((rc = S_history_sequence(conn, history, sequence)) != SE_SUCCESS) return rc;
    rc = S_copy_business_rows(conn, archiving, history_name, column_list, sequence, sel, date);
  }
  if (rc == SE_SUCCESS && (history->object_flags & DB_REG_HAS_RASTER))
    rc = db_rastercolumn_own_history(conn, archiving, history);
  if (rc != SE_SUCCESS) return rc;
  rc = S_history_indexes(conn, archiving, history, archiving_name, history_name, info, config);
  if (rc != SE_SUCCESS) return rc;
  rc = DB_sp_archive_def_insert(conn, archiving->registration_id, history->registration_id,
                                int64_t(moment), info);
  return rc == SE_ARCHIVE_EXISTS ? SE_SUCCESS : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
