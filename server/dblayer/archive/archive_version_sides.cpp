/* archive_version_sides.cpp -- the side rows of the row versions an update
 * of a table that keeps its history in its own rows closes, so that no two
 * versions share a feature or a document (a feature or document rewritten
 * in place for the current row would otherwise change the closed one too).
 *
 * Features (a feature-table layer): the closed version takes a copy and the
 * current row keeps the feature id the host knows, as with rasters. The
 * layer's cascade trigger refuses pointing a row from one feature to
 * another and deletes the feature of a row set NULL, so the copy goes
 * round it: the copy INSERT leaves the current row's reference NULL, the
 * feature's rows move to the new id, the closed version lets go of the old
 * id (nothing left to delete) and takes the new one, and the feature is
 * written again under its old id for the current row.
 * Documents (own-storage XML columns; no trigger stands in the way): the
 * current row takes a copy of each document (document row and tag rows
 * under a new id) and the closed version keeps the one it was written
 * with.
 *
 * Invariants:
 *   1. the ids a copy takes are in the edit record (side_ids) before any
 *      row moves, so an undo finds whatever went that far;
 *   2. an undo leaves each closed version naming the feature and documents
 *      it named before the close.
 *
 * Not here: the close and copy of the rows themselves (archive_update.cpp),
 * rasters (the raster subsystem's).
 */
#include <stdlib.h>
#include <string.h>

#include <string>

#include "archive_internal.h"
#include "db_archive.h"
#include "db_geometry.h"
#include "db_layers.h"
#include "db_versioning.h"
#include "db_xml.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

constexpr int32_t kNoGridSteps = 0x100000;
constexpr int32_t kFeatureStorages = DB_STORAGE_QELBINARY | DB_STORAGE_QELLOB | DB_STORAGE_OGCWKB;
const char kOpen[] = "TO_DATE('9999-12-31 23:59:59','YYYY-MM-DD HH24:MI:SS')";

int S_run_status(DB_ConnectionRecord *conn, const std::u16string &sql) {
  return db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_PLAIN);
}

// The closed version of sync (its row version number) and the current row
// of object, as conditions.
std::u16string S_closed(int32_t sync) { return db_wformat("roz_archive_oid = %d", int(sync)); }
std::u16string S_current(const ArchiveSides &s, int32_t object) {
  return db_wformat("%U = %d AND roz_to_date = %s", s.rowid.c_str(), int(object), kOpen);
}

// The value of column in the row of condition (0 for NULL or no row).
int S_reference(DB_ConnectionRecord *conn, const ArchiveSides &s, const SE_WCHAR *column,
                const std::u16string &condition, int32_t *out) {
  return db_execute_select_int(
      conn,
      db_wformat("SELECT %U FROM %U WHERE %U", column, s.table.c_str(), condition.c_str()).c_str(),
      out);
}

int S_point(DB_ConnectionRecord *conn, const ArchiveSides &s, const SE_WCHAR *column,
            const std::u16string &condition, int32_t id) {
  std::u16string value = id > 0 ? db_wformat("%d", int(id)) : std::u16string(u"NULL");
  return S_run_status(conn, db_wformat("UPDATE %U SET %U = %U WHERE %U", s.table.c_str(), column,
                                       value.c_str(), condition.c_str()));
}

// Copies the rows of table whose key column is from under the key to (a
// LONG RAW value through the client, which no INSERT ... SELECT carries).
int S_copy_keyed_rows(DB_ConnectionRecord *conn, const SE_WCHAR *table, const char16_t *key,
                      int32_t from, int32_t to) {
  DB_CopyColumns c;
  int rc = db_copy_columns(conn, table, &c);
  if (rc != SE_SUCCESS) return rc;
  std::u16string names, values;
  for (size_t i = 0; i < c.names.size(); i++) {
    names += (i ? u", " : u"") + c.names[i];
    bool is_key = SES_wstrcasecmp(c.names[i].c_str(), key) == 0;
    values += (i ? u", " : u"") + (is_key ? db_wformat("%d", int(to)) : c.select[i]);
  }
  const std::u16string where = db_wformat(" FROM %U WHERE %U = %d", table, key, int(from));
  rc = S_run_status(conn, u"INSERT INTO " + std::u16string(table) + u" (" + names + u") SELECT " +
                              values + where);
  if (rc != SE_SUCCESS || c.long_raw.empty()) return rc;
  return db_copy_longraw_selected(conn,
                                  u"SELECT " + c.long_raw + db_wformat(", %d", int(to)) + where,
                                  table, c.long_raw.c_str(), key, nullptr);
}

// Moves the feature's rows (and grid rows) from one id to another.
int S_move_feature(DB_ConnectionRecord *conn, const ArchiveSides &s, int32_t from, int32_t to) {
  int rc = S_run_status(
      conn, db_wformat("UPDATE %U SET fid = %d WHERE fid = %d", s.features, int(to), int(from)));
  if (rc == SE_SUCCESS && s.has_grid)
    rc = S_run_status(conn, db_wformat("UPDATE %U SET sp_fid = %d WHERE sp_fid = %d", s.grid,
                                       int(to), int(from)));
  return rc;
}

int S_delete_feature(DB_ConnectionRecord *conn, const ArchiveSides &s, int32_t fid) {
  int rc = S_run_status(conn, db_wformat("DELETE FROM %U WHERE fid = %d", s.features, int(fid)));
  if (rc == SE_SUCCESS && s.has_grid)
    rc = S_run_status(conn, db_wformat("DELETE FROM %U WHERE sp_fid = %d", s.grid, int(fid)));
  return rc;
}

// The closed version of sync takes a copy of its feature under a new id;
// the current row of object keeps (takes again) the old id. ids: the old
// id and the copy's, recorded first.
int S_feature_copy(DB_StreamRecord *stream, const ArchiveSides &s, int32_t sync, int32_t object,
                   int32_t *ids) {
  DB_ConnectionRecord *conn = stream->connection;
  int32_t old_id = 0;
  int rc = S_reference(conn, s, s.spatial, S_closed(sync), &old_id);
  if (rc != SE_SUCCESS || old_id <= 0) return rc;
  if (!conn->host_block.host_fid_range_cb) return SE_FAILURE;
  int32_t copy = conn->host_block.host_fid_range_cb(conn->host_block.host_context, s.layer_id, 1);
  if (copy <= 0) return copy < 0 ? copy : SE_FAILURE;
  ids[0] = old_id;
  ids[1] = copy;
  rc = S_move_feature(conn, s, old_id, copy);
  if (rc == SE_SUCCESS) rc = S_point(conn, s, s.spatial, S_closed(sync), 0);
  if (rc == SE_SUCCESS) rc = S_point(conn, s, s.spatial, S_closed(sync), copy);
  if (rc == SE_SUCCESS) rc = S_copy_keyed_rows(conn, s.features, u"fid", copy, old_id);
  if (rc == SE_SUCCESS && s.has_grid) rc = S_copy_keyed_rows(conn, s.grid, u"sp_fid", copy, old_id);
  if (rc == SE_SUCCESS) rc = S_point(conn, s, s.spatial, S_current(s, object), old_id);
  return rc;
}

// The current row of object takes a copy of XML column x's document (its
// document row and tag rows) under a new id. ids: the document's id and
// the copy's, recorded first.
int S_document_copy(DB_StreamRecord *stream, const ArchiveSides &s, const ArchiveSides::Xml &x,
                    int32_t sync, int32_t object, int32_t *ids) {
  DB_ConnectionRecord *conn = stream->connection;
  int32_t doc = 0;
  int rc = S_reference(conn, s, x.column, S_closed(sync), &doc);
  if (rc != SE_SUCCESS || doc <= 0) return rc;
  int32_t copy = db_table_get_xml_id_range(conn, s.registration_id, &x.def, 1);
  if (copy <= 0) return copy < 0 ? copy : SE_FAILURE;
  ids[0] = doc;
  ids[1] = copy;
  rc = S_run_status(conn,
                    db_wformat("INSERT INTO %U (%s, doc_property, xml_doc, xml_doc_val) SELECT %d, "
                               "doc_property, xml_doc, xml_doc_val FROM %U WHERE %s = %d",
                               x.docs, "QEL_XML_ID", int(copy), x.docs, "QEL_XML_ID", int(doc)));
  if (rc == SE_SUCCESS && x.indexed)
    rc = S_run_status(
        conn,
        db_wformat("INSERT INTO %U (xml_key_column, %s, tag_id, double_tag, "
                   "string_tag, text_tag) SELECT %U.NEXTVAL, %d, tag_id, double_tag, "
                   "string_tag, text_tag FROM %U WHERE %s = %d",
                   x.tags, "QEL_XML_ID", x.tag_ids, int(copy), x.tags, "QEL_XML_ID", int(doc)));
  if (rc == SE_SUCCESS) rc = S_point(conn, s, x.column, S_current(s, object), copy);
  return rc;
}

int S_ensure_ids(DB_ArchiveEditRecord *rec, int32_t entries) {
  if (rec->side_capacity >= entries) return SE_SUCCESS;
  void *grown = realloc(rec->side_ids, sizeof(int32_t) * size_t(entries));
  if (!grown) return SE_OUT_OF_MEMORY;
  rec->side_ids = static_cast<int32_t *>(grown);
  rec->side_capacity = entries;
  return SE_SUCCESS;
}

}  // namespace

int db_archive_sides_load(DB_ConnectionRecord *conn, const SE_Registration &reg,
                          ArchiveSides *out) {
  *out = ArchiveSides{};
  out->registration_id = reg.registration_id;
  int rc = db_quote_table_name(reg.owner, reg.table_name, &out->table);
  SE_WCHAR rowid[DB_COLUMN_NAME_UNITS + 2];
  if (rc == SE_SUCCESS) rc = db_quote_identifier(reg.rowid_column, rowid, DB_COLUMN_NAME_UNITS + 2);
  if (rc != SE_SUCCESS) return rc;
  out->rowid = rowid;
  SE_WCHAR name[DB_QUALIFIED_NAME_UNITS] = {};
  DB_table_make_name(nullptr, reg.owner, reg.table_name, name);
  if (reg.object_flags & DB_REG_HAS_LAYER) {
    SE_LayerRecord *layer = nullptr;
    rc =
        db_layer_get_info_by_stored_name(conn, nullptr, reg.owner, reg.table_name, nullptr, &layer);
    if (rc != SE_SUCCESS) return rc;
    if (layer->eflags & kFeatureStorages) {
      out->layer_id = layer->layer_id;
      rc = db_quote_identifier(layer->spatial_column, out->spatial, DB_COLUMN_NAME_UNITS + 2);
      if (rc != SE_SUCCESS) return rc;
      db_make_feature_table_name(conn, nullptr, layer->layer_id, out->features);
      db_make_spix_table_name(conn, nullptr, layer->layer_id, out->grid);
      out->has_grid = !(layer->eflags & kNoGridSteps) && out->grid[0];
    }
  }
  if (!(reg.object_flags & DB_REG_HAS_XML)) return SE_SUCCESS;
  int32_t count = 0;
  DB_XmlColumnEntry **xml = nullptr;
  const SE_WCHAR *every[1] = {u"*"};
  const SE_WCHAR *tables[1] = {name};
  rc = db_construct_xml_cache(conn, nullptr, 1, every, 1, tables, &count, &xml);
  for (int32_t i = 0; rc == SE_SUCCESS && i < count; i++) {
    ArchiveSides::Xml x;
    db_wcopy(x.def.name, DB_COLUMN_NAME_CAPACITY, xml[i]->column);
    x.def.qel_type = DB_COLTYPE_XML;
    rc = db_quote_identifier(xml[i]->column, x.column, DB_COLUMN_NAME_UNITS + 2);
    db_make_xmldoc_table_name(xml[i]->column_id, xml[i]->owner, x.docs);
    db_make_xmlidx_table_name(xml[i]->column_id, xml[i]->owner, x.tags);
    db_make_xmlidx_sequence_name(xml[i]->column_id, xml[i]->owner, x.tag_ids);
    x.indexed = xml[i]->index.index_id > 0;
    out->xml.push_back(x);
  }
  free(xml);
  return rc;
}

int db_archive_sides_copy(DB_StreamRecord *stream, DB_ArchiveEditRecord *rec,
                          const ArchiveSides &sides) {
  rec->side_stride = 0;
  if (!sides.any() || rec->row_count < 1) return SE_SUCCESS;
  const int32_t stride = sides.stride();
  int rc = S_ensure_ids(rec, stride * rec->row_count);
  if (rc != SE_SUCCESS) return rc;
  memset(rec->side_ids, 0, sizeof(int32_t) * size_t(stride * rec->row_count));
  rec->side_stride = stride;
  for (int32_t i = 0; rc == SE_SUCCESS && i < rec->row_count; i++) {
    int32_t *ids = rec->side_ids + size_t(i) * size_t(stride);
    if (sides.layer_id)
      rc = S_feature_copy(stream, sides, rec->row_ids[i], rec->object_ids[i], ids);
    for (size_t c = 0; rc == SE_SUCCESS && c < sides.xml.size(); c++)
      rc = S_document_copy(stream, sides, sides.xml[c], rec->row_ids[i], rec->object_ids[i],
                           ids + 2 + 2 * c);
  }
  if (rc != SE_SUCCESS) db_copy_dberrno_to_stream(stream->connection, stream);
  return rc;
}

void db_archive_sides_undo(DB_StreamRecord *stream, DB_ArchiveEditRecord *rec,
                           const ArchiveSides &sides) {
  DB_ConnectionRecord *conn = stream->connection;
  const int32_t stride = rec->side_stride;
  if (stride != sides.stride() || !rec->side_ids) return;
  for (int32_t i = 0; i < rec->row_count; i++) {
    const int32_t *ids = rec->side_ids + size_t(i) * size_t(stride);
    const int32_t sync = rec->row_ids[i];
    // The feature's first rows moved to the copy's id: they go back, over
    // what the current row's feature left (its row is gone), and the
    // closed version names them again.
    if (sides.layer_id && ids[1] > 0) {
      int32_t moved = 0, named = 0;
      db_execute_select_int(
          conn,
          db_wformat("SELECT COUNT(*) FROM %U WHERE fid = %d", sides.features, int(ids[1])).c_str(),
          &moved);
      if (moved > 0 && S_delete_feature(conn, sides, ids[0]) == SE_SUCCESS)
        S_move_feature(conn, sides, ids[1], ids[0]);
      S_reference(conn, sides, sides.spatial, S_closed(sync), &named);
      if (named != ids[0]) {
        if (named > 0) S_point(conn, sides, sides.spatial, S_closed(sync), 0);
        S_point(conn, sides, sides.spatial, S_closed(sync), ids[0]);
      }
    }
    // The current rows' document copies go with their tag rows.
    for (size_t c = 0; c < sides.xml.size(); c++)
      if (ids[3 + 2 * c] > 0)
        S_run_status(conn, db_wformat("DELETE FROM %U WHERE %s = %d", sides.xml[c].docs,
                                      "QEL_XML_ID", int(ids[3 + 2 * c])));
  }
  rec->side_stride = 0;
}
