// One row of a multiversioned table while the host edits it in a state:
// which version of the row a lineage sees (the base row, state 0, or an
// adds row of a state of the lineage) with the ids of its shape, XML
// documents and raster; the deletes row that hides a version; the removal
// of one adds row with its shape, raster and documents when nothing else
// uses them; and the table's modified-in-state mark.
//
// Invariants:
//   1. The row-state queries and the mark are read-only or change one row;
//      nothing here commits.
//   2. Names reach SQL only as generated (A<id>, D<id>, F<n>, S<n>) or
//      through the one quoting path.
// Not here: the adds and deletes tables themselves (delta_tables.cpp).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_raster.h"
#include "db_registry.h"
#include "db_versioning.h"
#include "db_xml.h"
#include "qel_log.h"
#include "qel_printf.h"
#include "qel_status.h"
#include "qel_string.h"
#include "versioning_internal.h"

namespace {

constexpr int32_t kDeleteRowQuery = 10;  // generic cache kind of the deletes-row insert

// The names a single-row edit works with.
struct S_RowNames {
  std::u16string table, adds, deletes, rowid;
  std::u16string feature;  // the feature-id column; empty without a layer
  std::u16string raster;   // the raster column; empty without one
  int32_t rastercolumn_id = 0;
  int32_t storage = 0;  // the layer's storage kind
  int32_t layer_id = 0;
  // The table's XML columns (quoted) and their document tables, in the
  // catalogue's order: the order of the XML id arrays.
  std::vector<std::u16string> xml, xml_docs;
};

int S_names(const SE_Registration *reg, S_RowNames *n) {
  int rc = db_quote_table_name(reg->owner, reg->table_name, &n->table);
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR name[DB_QUALIFIED_NAME_UNITS];
  db_make_adds_table_name(reg->registration_id, reg->owner, name);
  n->adds = name;
  db_make_deletes_table_name(reg->registration_id, reg->owner, name);
  n->deletes = name;
  n->rowid = db_sql_identifier(reg->rowid_column);
  return n->rowid.empty() ? SE_INVALID_PARAM_VALUE : SE_SUCCESS;
}

// The layer's feature-id column: the row-id column of a spatial-type
// storage, else the spatial column (which holds the feature id).
int S_feature_column(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, S_RowNames *n) {
  int rc = db_layer_get_storage_type(conn, nullptr, layer->layer_id, &n->storage);
  if (rc != SE_SUCCESS) return rc;
  n->layer_id = layer->layer_id;
  const bool spatial_type =
      n->storage == DB_STORAGE_ST_GEOMETRY || n->storage == DB_STORAGE_SDO_GEOMETRY;
  n->feature = spatial_type ? n->rowid : db_sql_identifier(layer->spatial_column);
  return n->feature.empty() ? SE_INVALID_PARAM_VALUE : SE_SUCCESS;
}

// The table's raster column into n; 0 or the read's status.
int S_raster_column(DB_ConnectionRecord *conn, const SE_Registration *reg, S_RowNames *n) {
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS] = {0};
  db_get_user_table_name(reg->owner, reg->table_name, table);
  SE_RasterColumnRecord raster{};
  int rc = DB_rastercolumn_get_info_by_name(conn, nullptr, table, nullptr, nullptr, &raster);
  if (rc != SE_SUCCESS) return rc;
  n->raster = db_sql_identifier(raster.column_name);
  n->rastercolumn_id = raster.rastercolumn_id;
  return n->raster.empty() ? SE_INVALID_PARAM_VALUE : SE_SUCCESS;
}

// The XML columns of the stream's handle into n, in its order.
int S_handle_columns(const DB_StreamRecord *s, S_RowNames *n) {
  int rc = SE_SUCCESS;
  for (int32_t c = 0; rc == SE_SUCCESS && c < db_xml_column_count(s); c++) {
    SE_WCHAR docs[DB_QUALIFIED_NAME_UNITS] = {};
    n->xml.push_back(db_sql_identifier(db_xml_column_name(s, c)));
    rc = n->xml.back().empty() ? SE_INVALID_PARAM_VALUE : db_xml_column_doc_table(s, c, docs);
    n->xml_docs.push_back(docs);
  }
  return rc;
}

// The XML columns of the table into n, in the order of a handle of the
// table's columns, read through a stream record of its own: a caller's
// stream keeps its handle. 0, -12 or the catalogue read's status.
int S_xml_columns(DB_ConnectionRecord *conn, const SE_Registration *reg, S_RowNames *n) {
  DB_TableXmlStream own(conn);
  int rc = db_xml_handle_of_table(&own.stream, reg);
  return rc == SE_SUCCESS ? S_handle_columns(&own.stream, n) : rc;
}

// The values a row-state query binds: both lineages' under the names
// their texts hold, and the row id.
struct S_RowStateBinds {
  std::string names[6];
  int64_t values[6] = {};
  int32_t count = 0;
  int32_t row_id = 0;
};

void S_add_lineage(S_RowStateBinds *b, const DB_ListSubquery *sq) {
  b->count += S_subquery_binds(sq, b->names + b->count, b->values + b->count);
}

// The deletes subquery both queries share: the D rows of the row deleted at
// a state of the deletes lineage.
std::u16string S_deletes_subquery(const S_RowNames &n, const DB_ListSubquery *deletes) {
  return db_wformat("(SELECT %s,%s FROM %U WHERE %s IN (%U) AND qel_deletes_row_id = :row_id) d",
                    "QEL_DELETES_ROW_ID", "QEL_STATE_ID", n.deletes.c_str(), "DELETED_AT",
                    deletes->text);
}

// Runs one row-state query: 0 with the state and feature id of its row,
// its nxml document ids (-1 for NULL) and its raster id; -22 without a
// row, the prepare's status or -51 (recorded).
int S_run_row_state(DB_ConnectionRecord *conn, const std::u16string &sql, S_RowStateBinds *b,
                    bool with_feature, int32_t nxml, int32_t *xml_ids, int64_t *state_id,
                    int32_t *feature_id, int32_t *raster_id) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = b->count + 1;
  sda.ndfn_cols = 3 + nxml;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "DB_registered_table_get_row_version_id OCI oparse error (%d).\n", rc);
    db_sda_free(&sda);
    return rc;
  }
  int64_t state = 0;
  int32_t feature = -1;
  sb2 feature_ind = 0;
  for (int32_t i = 0; i < b->count && rc == 0; i++)
    rc = db_sda_bind_by_name(&sda, b->names[i].c_str(), &b->values[i], 8, SQLT_INT, nullptr,
                             nullptr);
  if (rc == 0) rc = db_sda_bind_by_name(&sda, ":row_id", &b->row_id, 4, SQLT_INT, nullptr, nullptr);
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 1, &state, 8, SQLT_INT, nullptr, nullptr, nullptr);
  ub4 at = 2;
  if (rc == 0 && with_feature)
    rc = db_sda_define_by_pos(&sda, at++, &feature, 4, SQLT_INT, &feature_ind, nullptr, nullptr);
  std::vector<int32_t> docs(size_t(nxml), -1);
  std::vector<sb2> doc_inds(size_t(nxml), -1);
  for (int32_t c = 0; rc == 0 && c < nxml; c++)
    rc = db_sda_define_by_pos(&sda, at++, &docs[size_t(c)], 4, SQLT_INT, &doc_inds[size_t(c)],
                              nullptr, nullptr);
  int32_t raster = 0;
  sb2 raster_ind = -1;
  if (rc == 0 && raster_id)
    rc = db_sda_define_by_pos(&sda, at, &raster, 4, SQLT_INT, &raster_ind, nullptr, nullptr);
  if (rc != 0) {
    dberr(conn, db_sda_oci_error(&sda));
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  rc = db_sda_execute_and_fetch(&sda, 1);
  db_sda_free(&sda);
  if (rc == DB_ORA_NO_DATA) return SE_ROW_NOEXIST;
  if (rc != SE_SUCCESS) return SE_DB_IO_ERROR;
  *state_id = state;
  *feature_id = with_feature && feature_ind != -1 ? feature : -1;
  for (int32_t c = 0; c < nxml; c++) xml_ids[c] = doc_inds[size_t(c)] == -1 ? -1 : docs[size_t(c)];
  if (raster_id) *raster_id = raster_ind == -1 ? 0 : raster;
  return SE_SUCCESS;
}

// The kept base-row statement's bind and define record: the table it was
// made for, the lineage text it holds, its values.
struct S_BaseRowKeys {
  int32_t registration_id;
  int32_t object_flags;
  SE_WCHAR lineage[512];
  char names[3][32];
  int64_t values[3];
  int32_t nvalues;
  int32_t row_id;
  int64_t state;
  int32_t feature;
  sb2 feature_ind;
};

// Binds and defines of a freshly prepared base-row statement.
int S_bind_base_row(DB_SDA_DEF *sda, S_BaseRowKeys *k, bool with_feature) {
  int rc = db_sda_define_by_pos(sda, 1, &k->state, 8, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0 && with_feature)
    rc = db_sda_define_by_pos(sda, 2, &k->feature, 4, SQLT_INT, &k->feature_ind, nullptr, nullptr);
  for (int32_t i = 0; rc == 0 && i < k->nvalues; i++)
    rc = db_sda_bind_by_name(sda, k->names[i], &k->values[i], 8, SQLT_INT, nullptr, nullptr);
  if (rc == 0) rc = db_sda_bind_by_name(sda, ":row_id", &k->row_id, 4, SQLT_INT, nullptr, nullptr);
  return rc;
}

}  // namespace

extern "C" int db_cached_get_row_state_from_base(DB_ConnectionRecord *conn,
                                                 const SE_Registration *reg, const SE_WCHAR *table,
                                                 const SE_WCHAR *deletes, void *, int32_t row_id,
                                                 const DB_ListSubquery *lineage, int64_t *state_id,
                                                 int32_t *feature_id) try {
  if (!conn || !reg || !table || !deletes || !lineage || !lineage->text || !state_id || !feature_id)
    return SE_INVALID_POINTER;
  db_clear_qel_error(conn);
  S_RowNames n;
  int rc = S_names(reg, &n);
  if (rc != SE_SUCCESS) return rc;
  n.table = table;
  n.deletes = deletes;
  if (reg->object_flags & DB_REG_HAS_LAYER) {
    SE_LayerRecord *layer = nullptr;
    rc = db_layer_get_info_by_stored_name(conn, nullptr, reg->owner, reg->table_name, nullptr,
                                          &layer);
    if (rc == SE_SUCCESS) rc = S_feature_column(conn, layer, &n);
    if (rc != SE_SUCCESS) return rc;
  }
  const bool with_feature = !n.feature.empty();
  DB_ConnectionCursor *slot = &conn->row_state_base_slot;
  auto *k = static_cast<S_BaseRowKeys *>(slot->bind_buffer);
  // One table (and one lineage text) at a time: another asks the caller to
  // run its own query.
  if (slot->prepared && k &&
      (k->registration_id != reg->registration_id || k->object_flags != reg->object_flags ||
       SES_wstrcmp(k->lineage, lineage->text) != 0))
    return SE_ROW_STATE_OTHER_TABLE;
  if (db_wlen(lineage->text) >= 512) return SE_ROW_STATE_OTHER_TABLE;
  std::u16string sql =
      u"SELECT /*+ NO_PUSH_PRED (d) */ 0" + (with_feature ? u",b." + n.feature : u"") + u" FROM " +
      n.table + u" b," + S_deletes_subquery(n, lineage) +
      db_wformat(" WHERE b.%U = :row_id AND b.%U = d.%s(+) AND d.%s IS NULL", n.rowid.c_str(),
                 n.rowid.c_str(), "QEL_DELETES_ROW_ID", "QEL_STATE_ID");
  bool fresh = !slot->prepared;
  rc = db_cache_slot_prepare(conn, slot, sizeof(S_BaseRowKeys), sql.c_str(), 2, 4);
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "db_cached_get_row_state_from_base OCI parse error (%d).\n", rc);
    return rc;
  }
  k = static_cast<S_BaseRowKeys *>(slot->bind_buffer);
  std::string names[3];
  int64_t values[3];
  int32_t count = S_subquery_binds(lineage, names, values);
  for (int32_t i = 0; i < count; i++) {
    std::snprintf(k->names[i], sizeof k->names[i], "%s", names[i].c_str());
    k->values[i] = values[i];
  }
  k->row_id = row_id;
  if (fresh) {
    k->registration_id = reg->registration_id;
    k->object_flags = reg->object_flags;
    k->nvalues = count;
    db_wcopy(k->lineage, 512, lineage->text);
    // Binds and defines are made once, with the prepare: a statement
    // without them is not kept, the next lookup prepares it again.
    if (S_bind_base_row(&slot->sda, k, with_feature) != 0) {
      dberr(conn, db_sda_oci_error(&slot->sda));
      db_cache_slot_forget(conn, slot);
      return SE_DB_IO_ERROR;
    }
  }
  k->feature_ind = 0;
  rc = db_sda_execute_and_fetch(&slot->sda, 1);
  if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA) {
    dberr(conn, db_sda_oci_error(&slot->sda));
    return SE_DB_IO_ERROR;
  }
  *state_id = 0;
  *feature_id = rc == SE_SUCCESS && with_feature && k->feature_ind != -1 ? k->feature : -1;
  db_cache_check_max_cursors(conn, &slot);
  return rc == DB_ORA_NO_DATA ? SE_ROW_NOEXIST : SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_registered_table_get_row_state(
    DB_ConnectionRecord *conn, DB_StreamRecord * /*stream*/, const SE_Registration *reg,
    void * /*unused1*/, void * /*unused2*/, const DB_ListSubquery *deletes_lineage,
    const DB_ListSubquery *adds_lineage, int32_t row_id, int64_t *state_id, int32_t *feature_id,
    int32_t **xml_ids, int32_t *raster_id) try {
  if (!conn || !reg || !deletes_lineage || !adds_lineage || !deletes_lineage->text ||
      !adds_lineage->text || !state_id || !feature_id)
    return SE_INVALID_POINTER;
  if (raster_id) *raster_id = 0;
  if (xml_ids) *xml_ids = nullptr;
  S_RowNames n;
  int rc = S_names(reg, &n);
  if (rc != SE_SUCCESS) return rc;
  if (reg->object_flags & DB_REG_HAS_LAYER) {
    SE_LayerRecord *layer = nullptr;
    rc = db_layer_get_info_by_stored_name(conn, nullptr, reg->owner, reg->table_name, nullptr,
                                          &layer);
    if (rc == SE_SUCCESS) rc = S_feature_column(conn, layer, &n);
    if (rc != SE_SUCCESS) return rc;
  }
  if ((reg->object_flags & DB_REG_HAS_RASTER) &&
      (rc = S_raster_column(conn, reg, &n)) != SE_SUCCESS)
    return rc;
  if ((reg->object_flags & DB_REG_HAS_XML) && (rc = S_xml_columns(conn, reg, &n)) != SE_SUCCESS)
    return rc;
  const bool with_feature = !n.feature.empty();
  int32_t *raster = n.raster.empty() ? nullptr : raster_id;
  std::u16string feature = with_feature ? u",b." + n.feature : u"";
  for (const std::u16string &column : n.xml) feature += u",b." + column;
  if (raster) feature += u",b." + n.raster;
  const int32_t nxml = int32_t(n.xml.size());
  std::vector<int32_t> docs(size_t(nxml), -1);
  // The version's document ids go to the caller in an array of its own.
  auto hand_out = [&](int status) {
    if (status != SE_SUCCESS || nxml == 0 || !xml_ids) return status;
    *xml_ids = static_cast<int32_t *>(std::malloc(sizeof(int32_t) * size_t(nxml)));
    if (!*xml_ids) return int(SE_OUT_OF_MEMORY);
    std::copy(docs.begin(), docs.end(), *xml_ids);
    return status;
  };
  // The base row through the connection's kept statement (which reads no
  // raster or document id); another table's statement there, or a
  // failure, leaves it to the query below.
  rc = raster || nxml ? SE_FAILURE
                      : db_cached_get_row_state_from_base(conn, reg, n.table.c_str(),
                                                          n.deletes.c_str(), nullptr, row_id,
                                                          deletes_lineage, state_id, feature_id);
  if (rc == SE_SUCCESS) return rc;
  S_RowStateBinds b;
  b.row_id = row_id;
  S_add_lineage(&b, deletes_lineage);
  std::u16string sql;
  if (rc != SE_ROW_NOEXIST) {
    // The base row, unless D hides it at a state of the deletes lineage.
    sql = u"SELECT /*+ NO_PUSH_PRED (d) */ 0" + feature + u"  FROM " + n.table + u" b," +
          S_deletes_subquery(n, deletes_lineage) +
          db_wformat(" WHERE b.%U = :row_id AND b.%U = d.%s(+) AND d.%s IS NULL", n.rowid.c_str(),
                     n.rowid.c_str(), "QEL_DELETES_ROW_ID", "QEL_STATE_ID");
    rc = S_run_row_state(conn, sql, &b, with_feature, nxml, docs.data(), state_id, feature_id,
                         raster);
    if (rc != SE_ROW_NOEXIST) return hand_out(rc);
  }
  // The adds row of a state of the adds lineage that D does not hide.
  S_add_lineage(&b, adds_lineage);
  sql = u"SELECT /*+ NO_PUSH_PRED (d) */ b.QEL_STATE_ID" + feature + u"  FROM " + n.adds + u" b," +
        S_deletes_subquery(n, deletes_lineage) +
        db_wformat(
            " WHERE b.%U = :row_id AND b.%s IN (%U) AND b.%s = d.%s(+) AND b.%U = d.%s(+) "
            "AND d.%s IS NULL",
            n.rowid.c_str(), "QEL_STATE_ID", adds_lineage->text, "QEL_STATE_ID", "QEL_STATE_ID",
            n.rowid.c_str(), "QEL_DELETES_ROW_ID", "QEL_STATE_ID");
  return hand_out(S_run_row_state(conn, sql, &b, with_feature, nxml, docs.data(), state_id,
                                  feature_id, raster));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// The values of a deletes-row insert, kept with its cached statement.
struct S_DeleteRow {
  int64_t state_id;
  int64_t deleted_at;
  int32_t row_id;
};

int S_bind_delete_row(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, S_DeleteRow *v) {
  int rc = db_sda_bind_by_name(sda, ":d1", &v->state_id, 8, SQLT_INT, nullptr, nullptr);
  if (rc == 0) rc = db_sda_bind_by_name(sda, ":d2", &v->row_id, 4, SQLT_INT, nullptr, nullptr);
  if (rc == 0) rc = db_sda_bind_by_name(sda, ":d3", &v->deleted_at, 8, SQLT_INT, nullptr, nullptr);
  if (rc == 0) return SE_SUCCESS;
  dberr(conn, db_sda_oci_error(sda));
  return SE_DB_IO_ERROR;
}

int S_execute_delete_row(DB_ConnectionRecord *conn, DB_SDA_DEF *sda) {
  int rc = db_sda_execute_stmt(sda, 1, DB_EXEC_PLAIN);
  if (rc == SE_SUCCESS) return SE_SUCCESS;
  SES_print_qelerr(db_conn_log(conn), 0,
                   "DB_registered_table_insert_delete_row OCI Execute error (%d).\n",
                   conn->xerr.dbms_error);
  return SE_DB_IO_ERROR;
}

// The insert on a statement of its own, freed after the one execution.
int S_delete_row_uncached(DB_ConnectionRecord *conn, const std::u16string &sql, S_DeleteRow *v) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 3;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0, "DB_registered_table_insert_delete_row.\n");
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  rc = S_bind_delete_row(conn, &sda, v);
  if (rc == SE_SUCCESS) rc = S_execute_delete_row(conn, &sda);
  db_sda_free(&sda);
  return rc;
}

}  // namespace

extern "C" int DB_registered_table_insert_delete_row(DB_ConnectionRecord *conn,
                                                     const SE_Registration *reg, int32_t row_id,
                                                     int64_t state_id, int64_t deleted_at) try {
  if (!conn || !reg) return SE_INVALID_POINTER;
  SE_WCHAR deletes[DB_QUALIFIED_NAME_UNITS];
  db_make_deletes_table_name(reg->registration_id, reg->owner, deletes);
  std::u16string sql = db_wformat("INSERT INTO %U (%s,%s,%s) VALUES (:d1,:d2,:d3)", deletes,
                                  "QEL_STATE_ID", "QEL_DELETES_ROW_ID", "DELETED_AT");
  S_DeleteRow values{state_id, deleted_at, row_id};
  int rc = db_cache_generic_initialize(conn);
  if (rc != SE_SUCCESS) return rc;
  DB_GenericCursorNode *node = nullptr;
  if (db_cache_generic_scan_by_id(conn, reg->registration_id, kDeleteRowQuery, &node) != 0) {
    rc = db_cache_generic_add_by_id(conn, reg->registration_id, kDeleteRowQuery, &node);
    if (rc == -1 || (rc == SE_SUCCESS && !node))  // the cache takes no more statements
      return S_delete_row_uncached(conn, sql, &values);
    if (rc != SE_SUCCESS) return rc;
    if (!node->bind_buffer && !(node->bind_buffer = std::calloc(1, sizeof(S_DeleteRow))))
      return SE_OUT_OF_MEMORY;
  }
  // A node whose prepare failed stays the registration's, its statement
  // freed, and is prepared again by the next call.
  if (!node->sda.stmthp) {
    db_sda_init(conn, &node->sda);
    node->sda.nbind_cols = 3;
    if (db_sda_prepare_stmt(&node->sda, sql.c_str()) != SE_SUCCESS) {  // recorded by the prepare
      db_sda_free(&node->sda);
      return SE_DB_IO_ERROR;
    }
  }
  auto *kept = static_cast<S_DeleteRow *>(node->bind_buffer);
  *kept = values;
  rc = S_bind_delete_row(conn, &node->sda, kept);
  return rc == SE_SUCCESS ? S_execute_delete_row(conn, &node->sda) : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// Deletes the feature of a layer whose id no row of the table or of its
// adds table uses any more: its F<n> row, and its S<n> rows for the
// feature-table storages.
int S_delete_unused_feature(DB_ConnectionRecord *conn, const S_RowNames &n, int32_t feature_id) {
  std::u16string count_sql = db_wformat(
      "SELECT COUNT(*) FROM (SELECT %U,0 FROM %U WHERE %U = %d UNION ALL SELECT %U,%s "
      "FROM %U WHERE %U = %d)",
      n.rowid.c_str(), n.table.c_str(), n.feature.c_str(), feature_id, n.rowid.c_str(),
      "QEL_STATE_ID", n.adds.c_str(), n.feature.c_str(), feature_id);
  int32_t users = 0;
  int rc = db_execute_select_int(conn, count_sql.c_str(), &users);
  if (rc != SE_SUCCESS) {
    if (rc != SE_DB_IO_ERROR)
      SES_print_qelerr(db_conn_log(conn), 0,
                       "DB_registered_table_delete_adds_row OCI oparse error (%d).\n", rc);
    return rc;
  }
  if (users != 0) return SE_SUCCESS;
  SE_WCHAR f_table[DB_QUALIFIED_NAME_UNITS], s_table[DB_QUALIFIED_NAME_UNITS];
  db_make_feature_table_name(conn, nullptr, n.layer_id, f_table);
  if (n.storage == DB_STORAGE_ST_GEOMETRY || n.storage == DB_STORAGE_SDO_GEOMETRY)
    return db_execute_ddlsql(
        conn,
        db_wformat("DELETE FROM %U WHERE %U = %d", f_table, n.feature.c_str(), feature_id).c_str(),
        1, DB_EXEC_PLAIN);
  rc = db_execute_ddlsql(conn,
                         db_wformat("DELETE FROM %U WHERE fid = %d", f_table, feature_id).c_str(),
                         1, DB_EXEC_PLAIN);
  if (rc != SE_SUCCESS) return rc;
  db_make_spix_table_name(conn, nullptr, n.layer_id, s_table);
  return db_execute_ddlsql(
      conn, db_wformat("DELETE FROM %U WHERE sp_fid = %d", s_table, feature_id).c_str(), 1,
      DB_EXEC_PLAIN);
}

// Whether a row other than the adds row being removed holds its raster:
// asked while that row still exists, so that a raster one other row
// holds is kept. Without a stream the check runs on a stream record of
// its own over the connection.
int S_raster_held_elsewhere(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                            const SE_Registration *reg, S_RowNames *n, int32_t raster_id,
                            int32_t *held) {
  int rc = S_raster_column(conn, reg, n);
  if (rc != SE_SUCCESS) return rc;
  std::unique_ptr<DB_StreamRecord> own;
  if (!stream) {
    own = std::make_unique<DB_StreamRecord>();
    own->connection = conn;
    stream = own.get();
  }
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  rc = db_is_raster_multiply_used(stream, n->table.c_str(), n->adds.c_str(), n->rowid.c_str(),
                                  n->raster.c_str(), raster_id, 1, &sda, held);
  db_sda_free(&sda);
  if (rc != SE_SUCCESS && own) DB_stream_get_xerr(stream, &conn->xerr);
  return rc;
}

// The documents of ids (one per XML column of the stream's XML handle, or
// of the table when the stream holds none; 0 or below for none) that no
// row but the adds row about to go names: each with its document table,
// into *docs. Asked while that row still exists, so that a document one
// other row names is kept. Without a stream the check runs on a stream
// record of its own over the connection. 0, the XML column lookup's
// status, or the check's.
int S_documents_of_the_row_alone(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                                 const SE_Registration *reg, S_RowNames *n, const int32_t *ids,
                                 std::vector<std::pair<std::u16string, int32_t>> *docs) {
  int rc =
      db_xml_column_count(stream) > 0 ? S_handle_columns(stream, n) : S_xml_columns(conn, reg, n);
  std::unique_ptr<DB_StreamRecord> own;
  if (!stream) {
    own = std::make_unique<DB_StreamRecord>();
    own->connection = conn;
    stream = own.get();
  }
  for (size_t c = 0; rc == SE_SUCCESS && c < n->xml.size(); c++) {
    if (ids[c] <= 0) continue;
    DB_SDA_DEF sda;
    db_sda_init(conn, &sda);
    int32_t shared = 0;
    rc = db_is_xml_multiply_used(stream, n->table.c_str(), n->adds.c_str(), n->rowid.c_str(),
                                 n->xml[c].c_str(), ids[c], 1, &sda, &shared);
    db_sda_free(&sda);
    if (rc == SE_SUCCESS && !shared) docs->emplace_back(n->xml_docs[c], ids[c]);
  }
  if (rc != SE_SUCCESS && own) DB_stream_get_xerr(stream, &conn->xerr);
  return rc;
}

}  // namespace

extern "C" int DB_registered_table_delete_adds_row(DB_ConnectionRecord *conn,
                                                   DB_StreamRecord *stream,
                                                   const SE_Registration *reg, int32_t layer_id,
                                                   int32_t row_id, int64_t state_id,
                                                   int32_t feature_id, const int32_t *xml_ids,
                                                   int32_t raster_id) try {
  if (!conn || !reg) return SE_INVALID_POINTER;
  S_RowNames n;
  int rc = S_names(reg, &n);
  if (rc != SE_SUCCESS) return rc;
  const bool raster = (reg->object_flags & DB_REG_HAS_RASTER) && raster_id > 0;
  int32_t raster_held = 0;
  if (raster &&
      (rc = S_raster_held_elsewhere(conn, stream, reg, &n, raster_id, &raster_held)) != SE_SUCCESS)
    return rc;
  std::vector<std::pair<std::u16string, int32_t>> docs;
  if ((reg->object_flags & DB_REG_HAS_XML) && xml_ids &&
      (rc = S_documents_of_the_row_alone(conn, stream, reg, &n, xml_ids, &docs)) != SE_SUCCESS)
    return rc;
  rc = db_execute_ddlsql(
      conn,
      db_wformat("DELETE FROM %U WHERE %U = %d AND %s = %lld", n.adds.c_str(), n.rowid.c_str(),
                 row_id, "QEL_STATE_ID", static_cast<long long>(state_id))
          .c_str(),
      1, DB_EXEC_PLAIN);
  if (rc != SE_SUCCESS) return rc;
  if ((reg->object_flags & DB_REG_HAS_LAYER) && feature_id != -1) {
    SE_LayerRecord *layer = nullptr;
    rc = DB_layer_get_info(conn, nullptr, layer_id, &layer);
    if (rc == SE_SUCCESS) rc = S_feature_column(conn, layer, &n);
    if (rc == SE_SUCCESS) rc = S_delete_unused_feature(conn, n, feature_id);
    if (rc != SE_SUCCESS) return rc;
  }
  if (raster && !raster_held &&
      (rc = DB_raster_def_delete(conn, n.rastercolumn_id, raster_id, 1)) != SE_SUCCESS)
    return rc;
  for (const auto &[table, id] : docs)
    if ((rc = db_execute_ddlsql(
             conn,
             db_wformat("DELETE FROM %U WHERE %s = %d", table.c_str(), "QEL_XML_ID", id).c_str(), 1,
             DB_EXEC_PLAIN)) != SE_SUCCESS)
      return rc;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// The values of the mark's call.
struct S_MarkValues {
  int32_t registration_id;
  int64_t state_id;
};

int S_bind_mark(DB_SDA_DEF *sda, void *values) {
  auto *v = static_cast<S_MarkValues *>(values);
  int rc =
      db_sda_bind_by_name(sda, ":mvtable_id", &v->registration_id, 4, SQLT_INT, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":state_id", &v->state_id, 8, SQLT_INT, nullptr, nullptr);
  return rc;
}

}  // namespace

extern "C" int DB_registered_table_mark_modified(DB_ConnectionRecord *conn,
                                                 const SE_Registration *reg,
                                                 const SE_StateRecord *state) try {
  if (!conn) return SE_INVALID_POINTER;
  DB_StatementHolder *&h = conn->mark_modified_stmt;
  if (!h && !(h = static_cast<DB_StatementHolder *>(std::calloc(1, sizeof(DB_StatementHolder)))))
    return SE_OUT_OF_MEMORY;
  if (!state) {  // release the kept call
    if (h->prepared) {
      db_sda_free(&h->sda);
      h->prepared = 0;
      conn->held_cursors--;
    }
    return SE_SUCCESS;
  }
  if (!reg) return SE_INVALID_POINTER;
  int32_t uses = 2;  // what the ceiling check reads: 1 for a call prepared now
  if (!h->prepared) {
    uses = 1;
    std::u16string block =
        S_package_block(conn, "%U.version_util.flag_mvtable_modified (:mvtable_id, :state_id); ");
    db_sda_init(conn, &h->sda);
    h->sda.nbind_cols = 4;
    int rc = db_sda_prepare_stmt(&h->sda, block.c_str());
    if (rc != SE_SUCCESS) {
      db_sda_free(&h->sda);
      return rc;
    }
    h->prepared = 1;
    conn->held_cursors++;
  }
  S_MarkValues values{reg->registration_id, state->state_id};
  DB_PackageOutcome outcome;
  int rc = db_package_execute(&h->sda, S_bind_mark, &values, DB_EXEC_PLAIN, &outcome);
  if (rc != SE_SUCCESS) return rc;
  if (outcome.sql_code != 0)
    return db_plsql_call_status(
        conn, outcome.sql_code, outcome.error_string,
        u"Error executing stored procedure qel.version_util.flag_mvtable_modified");
  db_cache_check_max_cursors_by_sda(conn, &h->sda, &uses, &h->prepared);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
