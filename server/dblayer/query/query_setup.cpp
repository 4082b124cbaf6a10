// Setting a stream up for a host query: the description copied, the
// query's layer found and checked against the stream's earlier layer and
// the user's privileges, the SELECT built, prepared and described (joined
// to the layer's feature table when it names feature columns) or, for a
// select the connection's describe cache knows, prepared without a
// describe (a version difference on a cursor of the connection's
// difference cache, an archive difference on its own statement), the
// version and keyset values bound; and the spatial filters and search
// envelope that turn the query into a spatial search.
//
// Invariants:
//   1. Every failure after the statement is built leaves the stream's
//      extended error holding the connection's details.
//   2. The stream's layer is the layers cache's record (or the stream's own
//      record of id -1); a set-up never frees it.
//   3. A log file restricts the rows only of a table the query names; the
//      stream keeps its own copy of the host's record.
#include <cstdlib>
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_archive.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_query.h"
#include "db_raster.h"
#include "db_state_records.h"
#include "db_versioning.h"
#include "db_write.h"
#include "db_xml.h"
#include "qel_log.h"
#include "qel_printf.h"
#include "qel_status.h"
#include "qel_string.h"
#include "query_internal.h"

namespace {

using Text = std::u16string;

constexpr int32_t kSelectPrivilege = 0x2;
constexpr int32_t kRowLockModes = 0xE9;  // lock or unlock fetched rows; select by lock
constexpr int32_t kRowLockBatch = 250;
constexpr int32_t kNoSearchEnvelope = 0x40000000;
constexpr int32_t kArchiveAtMaxDateQuery = 6;
constexpr int32_t kArchiveDifferenceQuery = 9;
// The archive difference statement's binds: eight moments and the three
// id lists of inserted, updated and deleted objects.
constexpr int32_t kDifferenceBinds = 8 + 3;
constexpr int32_t kStTypeObsolete = 0x40;  // layer_mask: the data's type check failed
// Describe-cache entry flags read here: the select joins a feature table;
// it names feature attributes through the spatial column.
constexpr int32_t kEntryFeatureJoin = DB_DESC_FEATURE_TABLE_JOINED;
constexpr int32_t kEntrySpatialColumns = DB_DESC_FEATURE_TABLE_JOINED | DB_DESC_FEATURE_ATTRS;
// Define slots of a described spatial column's fetch.
constexpr int32_t kStShapeDefines = 11, kShapeDefines = 5;
constexpr int32_t kEntityKinds = 0x2 | 0x4 | 0x8 | 0x10;  // entity_mask bits naming shape kinds

// The table text of a construct entry without its alias.
Text S_table_of(const SE_WCHAR *entry) { return db_table_entry_name(entry); }

// Whether the query may be a layer: a single table says so through its
// registration; several tables or none may always be.
bool S_may_be_layer(DB_StreamRecord *stream, const SE_QueryInfo *qi, int *lookup_status) {
  const SE_SQL_CONSTRUCTW *c = qi->sql_construct;
  *lookup_status = 0;
  if (c->num_tables != 1) return true;
  SE_Registration reg{};
  Text table = S_table_of(c->tables[0]);
  *lookup_status = db_registration_get_by_name(stream->connection, table.c_str(), &reg);
  return *lookup_status == 0 && (reg.object_flags & DB_REG_HAS_LAYER);
}

// Whether a table of the host's query keeps its XML columns as native
// XMLType (its registration says so), into *reads; such a query has no XML
// columns of the system's own storage. A table without registration (-220)
// keeps none, nor does any on a connection without the host's look-up
// (-1); a look-up that fails otherwise is the answer, where the query
// would be set up for the system's own XML storage.
int S_reads_xmltype(DB_StreamRecord *stream, const SE_QueryInfo *qi, bool *reads) {
  *reads = false;
  const SE_SQL_CONSTRUCTW *c = qi->sql_construct;
  for (int32_t i = 0; c && i < c->num_tables; i++) {
    SE_Registration reg{};
    Text table = S_table_of(c->tables[i]);
    int rc = db_registration_get_by_name(stream->connection, table.c_str(), &reg);
    if (db_registration_absent(rc)) continue;
    if (rc != 0) return rc;
    if (reg.object_flags & DB_REG_HAS_XMLTYPE) {
      *reads = true;
      return 0;
    }
  }
  return 0;
}

// The stream's XMLType handle for this query: its XPath filters become
// XMLEXISTS conditions of the copy's where clause, and the select list's
// XMLType columns (of any table of the query) its query columns.
int S_init_xmltype_columns(DB_StreamRecord *stream, const SE_WCHAR *user) {
  DB_ConnectionRecord *conn = stream->connection;
  SE_QueryInfo *copy = stream->query_info;
  int rc = db_xmldb_column_init(conn, &stream->xmldb_handle);
  if (rc == 0 && copy->num_xpaths > 0 && (rc = db_xml_set_xpath_expr(stream, copy)) == 0)
    stream->query.where = copy->sql_construct->where;
  for (int32_t t = 0; rc == 0 && t < copy->sql_construct->num_tables; t++) {
    Text table = S_table_of(copy->sql_construct->tables[t]);
    for (int32_t c = 0; rc == 0 && c < copy->num_columns; c++) {
      if (!db_col_is_xmldb(conn, nullptr, user, table.c_str(), copy->columns[c])) continue;
      SE_WCHAR database[DB_OWNER_NAME_UNITS], owner[DB_OWNER_NAME_UNITS];
      SE_WCHAR name[DB_TABLE_NAME_UNITS], column[DB_COLUMN_NAME_UNITS];
      rc = db_parse_column_name(conn, copy->columns[c], user, database, owner, name, column);
      if (rc == 0 && !db_xmldb_is_query_column(stream, column))
        rc = db_xmldb_update_column_list(stream, column);
    }
  }
  return rc;
}

// The XML handles of the query: an earlier query's go; XMLType columns
// when a table of the query keeps them, else the system's own.
int S_init_xml_columns(DB_StreamRecord *stream, const SE_QueryInfo *host, const SE_WCHAR *user) {
  if (stream->xmldb_handle) {
    db_free_xmldb_handle(stream->connection, stream->xmldb_handle);
    free(stream->xmldb_handle);
    stream->xmldb_handle = nullptr;
  }
  bool xmltype = false;
  if (int rc = S_reads_xmltype(stream, host, &xmltype); rc != 0) return rc;
  if (!xmltype) return db_xml_column_init(stream, stream->query_info);
  if (stream->xml_handle) {
    db_free_xml_handle(stream->connection, stream->xml_handle);
    free(stream->xml_handle);
    stream->xml_handle = nullptr;
  }
  return S_init_xmltype_columns(stream, user);
}

// Whether a table of the query is owner.table (owner defaulting to user).
bool S_query_names_table(DB_StreamRecord *stream, const SE_WCHAR *table_owner,
                         const SE_WCHAR *table_name, const SE_WCHAR *user) {
  for (int32_t i = 0; i < stream->query.num_tables; i++) {
    Text table = S_table_of(stream->query.tables[i]);
    SE_WCHAR database[DB_OWNER_NAME_UNITS], owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
    db_parse_table_name(stream->connection, table.c_str(), user, database, owner, name);
    if (SES_wstrcasecmp(owner, table_owner) == 0 && SES_wstrcasecmp(name, table_name) == 0)
      return true;
  }
  return false;
}

// The previous layer still serves a query that names its table.
bool S_layer_fits(DB_StreamRecord *stream, const SE_LayerRecord *layer, const SE_WCHAR *user) {
  return S_query_names_table(stream, layer->owner, layer->table_name, user);
}

// The log file restricting the query: its table must be one of the
// query's (-24), a layer log must be of the stream's layer (-133). A layer
// given by the caller serves a query whose tables name none.
int S_take_log_file(DB_StreamRecord *stream, const SE_LogFile *log_file, SE_LayerRecord *layer,
                    const SE_WCHAR *user) {
  DB_StreamQueryState &q = stream->query;
  q.log_file_set = 0;
  q.lf_data_id = 0;
  if (!log_file) return 0;
  SE_WCHAR database[DB_OWNER_NAME_UNITS], owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
  db_parse_table_name(stream->connection, log_file->table_name, user, database, owner, name);
  if (!name[0] || !S_query_names_table(stream, owner, name, user)) return SE_WRONG_LOG_TABLE;
  if (!stream->layer && layer) stream->layer = layer;
  if ((log_file->flags & SE_LOG_LAYER_LOG) &&
      (!stream->layer || stream->layer->layer_id != log_file->layer_id))
    return SE_MULTIPLE_NEW_LAYERS;
  q.log_file = *log_file;
  q.log_file_set = 1;
  return 0;
}

// The stream's table, owner, spatial column and feature table names from
// its layer, or from the query's single table without one.
void S_take_names(DB_StreamRecord *stream, const SE_WCHAR *user) {
  DB_ConnectionRecord *conn = stream->connection;
  const SE_LayerRecord *layer = stream->layer;
  stream->layer_column_name[0] = 0;
  stream->feature_table[0] = 0;
  stream->table_owner[0] = 0;
  stream->table_name[0] = 0;
  if (layer) {
    SES_wsnprintf(stream->table_name, DB_TABLE_NAME_UNITS, "%U", layer->table_name);
    SES_wsnprintf(stream->table_owner, DB_OWNER_NAME_UNITS, "%U", layer->owner);
    SES_wsnprintf(stream->layer_column_name, DB_COLUMN_NAME_UNITS, "%U", layer->spatial_column);
    db_get_feature_table_name(layer, stream->feature_table, 1);
    return;
  }
  if (stream->query.num_tables != 1) return;
  SE_WCHAR database[DB_OWNER_NAME_UNITS];
  Text table = S_table_of(stream->query.tables[0]);
  db_parse_table_name(conn, table.c_str(), user, database, stream->table_owner, stream->table_name);
}

// The first table of the construct that is a layer becomes the stream's
// layer; -38 when none is. A table that is no layer (-20) is passed by, and
// so is every table on a connection without its layers cache (-1), which
// knows no layers and sets its queries up over plain tables; a look-up that
// fails otherwise is the answer, where the next table's layer would be
// taken for the stream's.
int S_are_you_my_layer(DB_StreamRecord *stream, const SE_WCHAR *user, bool keep_names) {
  if (stream->query.num_tables <= 0) return SE_ATTR_NOEXIST;
  for (int32_t i = 0; i < stream->query.num_tables; i++) {
    Text table = S_table_of(stream->query.tables[i]);
    SE_LayerRecord *layer = nullptr;
    int rc = DB_layer_get_info_by_table_name(stream->connection, stream, table.c_str(), nullptr,
                                             user, &layer);
    if (rc == SE_LAYER_NOEXIST || rc == SE_FAILURE || (rc == 0 && !layer)) continue;
    if (rc != 0) return rc;
    stream->layer = layer;
    if (!keep_names) S_take_names(stream, user);
    return 0;
  }
  return SE_ATTR_NOEXIST;
}

// A query without a layer may select no user-defined type column but
// georasters and the XMLType columns its XMLType handle reads: the host has
// no value for others. (A spatial-type column gives the stream a layer of
// its own when it is described.) 0 or -320.
int S_check_for_ADT_columns(DB_StreamRecord *stream, int16_t count) {
  if (stream->layer) return 0;
  for (int16_t i = 1; i <= count; i++) {
    DB_COLUMN_PARAMS column{};
    if (db_sda_describe_params(&stream->main_sda, &column, i) != 0) continue;
    if (!column.type_name[0] || !column.schema_name[0]) continue;
    if (SES_wstrcasecmp(column.type_name, u"SDO_GEORASTER") == 0) continue;
    if (SES_wstrcasecmp(column.type_name, u"XMLTYPE") == 0 &&
        db_xmldb_is_query_column(stream, column.name))
      continue;
    stream->extended_error.status = SE_OTHER_OBJECT_COLUMN;
    return SE_OTHER_OBJECT_COLUMN;
  }
  return 0;
}

// Prepares sql on the main statement and describes it (the describe finds
// missing columns that a prepare may let pass).
int S_prepare_and_describe(DB_StreamRecord *stream, const SE_WCHAR *sql) {
  int rc = DB_stream_prepare_sql(stream, sql, 1);
  if (rc != 0) return rc;
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  int32_t *sizes = nullptr, *types = nullptr;
  rc = db_describe_select(stream->connection, stream, &stream->main_sda, &count, &defs, &sizes,
                          &types);
  free(defs);
  free(sizes);
  free(types);
  if (rc == 0) rc = S_check_for_ADT_columns(stream, count);
  if (rc == SE_ATTR_NOEXIST || rc == SE_TABLE_NOEXIST || rc == SE_OTHER_OBJECT_COLUMN)
    db_sda_free(&stream->main_sda);
  return rc;
}

// Whether the select list or the where text names columns of the layer's
// feature table through the spatial column, which only the feature-table
// join supplies.
bool S_names_feature_columns(DB_StreamRecord *stream) {
  const SE_LayerRecord *layer = stream->layer;
  if (!layer || !(layer->eflags & DB_FEATURE_TABLE_STORAGE) || stream->query.feature_joined)
    return false;
  if (stream->query.aliased_feature_column >= 0) return true;
  return stream->query.where && db_check_for_aliased_feature_columns(
                                    stream->connection, layer->spatial_column, stream->query.where);
}

// A select list with LONG RAW columns that BLOB statements read: the
// statement built again with their keys and prepared in place of the
// first. Keys the server refuses (the ROWIDs of a view that has none)
// leave the query unsplit, its values read whole.
int S_split_blob_columns(DB_StreamRecord *stream, bool joined) {
  int rc = db_stream_split_blob_columns(stream);
  if (rc != 0 || !stream->blob_split) return rc;
  for (;;) {
    SE_WCHAR *sql = nullptr;
    stream->query.markers_scanned = 0;
    rc = joined ? db_stream_make_joined_statement(stream, &sql)
                : db_stream_make_statement(stream, &sql);
    if (rc == 0) rc = S_prepare_and_describe(stream, sql);
    free(sql);
    if (rc == 0 || !stream->blob_split) return rc;
    SES_print_qelerr(db_conn_log(stream->connection), 1,
                     "LONG RAW keys refused (%d, ORA-%d): the values are read whole.\n", rc,
                     stream->connection->xerr.dbms_error);
    db_stream_unsplit_blob_columns(stream);
    db_clear_qel_error(stream->connection);
    DB_stream_clear_xerr(stream);
  }
}

// A spatial search builds statements of its own, which carry no BLOB
// statement keys: a split query goes back to its statement without them.
int S_drop_blob_split(DB_StreamRecord *stream) {
  if (!stream->blob_split) return 0;
  db_stream_unsplit_blob_columns(stream);
  SE_WCHAR *sql = nullptr;
  stream->query.markers_scanned = 0;
  int rc = stream->query.feature_joined ? db_stream_make_joined_statement(stream, &sql)
                                        : db_stream_make_statement(stream, &sql);
  if (rc == 0) rc = S_prepare_and_describe(stream, sql);
  free(sql);
  return rc == 0 ? db_stream_bind_statement_values(stream) : rc;
}

// Whether the rows' attributes are read: not for a query of the spatial
// column alone without where text (only the statement restricts the rows
// to a log file's ids).
void S_set_attributes_needed(DB_StreamRecord *stream) {
  const DB_StreamQueryState &q = stream->query;
  const SE_WCHAR *where = q.where;
  stream->query.attributes_needed =
      q.spatial_selected && (!where || !where[0]) && !q.log_file_set ? 0 : 1;
}

// The difference of two moments, described through the database: the
// archive's difference statement of the stream's table (under a window of
// the table's layer, when it has one), prepared and described; it keeps
// its LONG RAW columns whole.
int S_init_difference_query(DB_StreamRecord *stream, const SE_WCHAR *user) {
  int rc = 0;
  if (!stream->layer && (rc = S_are_you_my_layer(stream, user, false)) != 0 &&
      rc != SE_ATTR_NOEXIST)
    return rc;
  SE_WCHAR *sql = nullptr;
  rc = db_stream_make_difference_statement(stream, &sql);
  if (rc == 0) rc = S_prepare_and_describe(stream, sql);
  free(sql);
  if (rc == 0) rc = db_stream_bind_statement_values(stream);
  if (rc != 0) return rc;
  S_set_attributes_needed(stream);
  return 0;
}

// Builds, prepares and describes the stream's statement; a select naming
// feature-table columns of the layer is built again with the feature table
// joined.
int S_init_non_spatial_query(DB_StreamRecord *stream, const SE_WCHAR *user) {
  SE_WCHAR *sql = nullptr;
  bool joined = false;
  db_stream_unsplit_blob_columns(stream);
  if (db_stream_is_archive_difference(stream)) return S_init_difference_query(stream, user);
  int rc = db_stream_make_statement(stream, &sql);
  if (rc == 0 && !S_names_feature_columns(stream))
    rc = S_prepare_and_describe(stream, sql);
  else if (rc == 0)
    rc = SE_ATTR_NOEXIST;
  if (rc == SE_ATTR_NOEXIST) {
    free(sql);
    sql = nullptr;
    rc = stream->layer ? 0 : S_are_you_my_layer(stream, user, false);
    stream->query.markers_scanned = 0;
    if (rc == 0) rc = db_stream_make_joined_statement(stream, &sql);
    if (rc == 0) rc = S_prepare_and_describe(stream, sql);
    joined = rc == 0;
  }
  free(sql);
  if (rc == 0) rc = S_split_blob_columns(stream, joined);
  if (rc == 0 && joined) stream->query.feature_joined = 1;
  if (rc != 0) return rc;
  if ((rc = db_stream_bind_statement_values(stream)) != 0) return rc;
  S_set_attributes_needed(stream);
  return 0;
}

// The connection's extended error (copied to the stream) says that the
// installed ST_GEOMETRY type does not fit the data's: status -445, the
// message headed by what was found, no SQL text.
void S_st_schema_error(DB_StreamRecord *stream, const char *found) {
  DB_ConnectionRecord *conn = stream->connection;
  conn->xerr.status = SE_STGEOM_SCHEMA_MISMATCH;
  SES_wsnprintf(conn->xerr.message, DB_ERROR_MESSAGE_UNITS, "%s%s", found,
                "\nST_GEOMETRY schema more recent than data schema.\n\nAttention 9.2 Beta "
                "Users, ST_GEOMETRY schema updated for Beta II.\n\n");
  conn->xerr.detail[0] = 0;
  db_copy_dberrno_to_stream(conn, stream);
}

// The select looked up in the connection's describe cache: 0 with the
// stream's describe entry, or -1 when the cache does not serve it and the
// set-up describes through the database. The cache is passed by while the
// connection's bypass is raised, except for ST_GEOMETRY layers, whose type
// schema the lookup also checks; and by a stream whose row locks add the
// row-id column to the host's items. A select the cache cannot describe
// goes the database's way too, which reports the select's own fault; only
// a lack of memory and an ST_GEOMETRY type schema the data does not match
// (ORA-4063, given the host's -445 text) end the set-up here.
int S_lookup_describe_cache(DB_StreamRecord *stream) {
  DB_ConnectionRecord *conn = stream->connection;
  const SE_QueryInfo *copy = stream->query_info;
  DB_StreamQueryState &q = stream->query;
  const DB_RowLockRecord &locks = stream->row_lock;
  stream->describe_entry = nullptr;
  bool st = stream->layer && (stream->layer->eflags & DB_STORAGE_ST_GEOMETRY);
  if (conn->describe_bypass && !st) return SE_FAILURE;
  if (q.num_tables < 1 || copy->num_columns < 1) return SE_FAILURE;
  if (locks.lock_table[0] && (locks.mode & (DB_ROWLOCK_LOCK_FETCHED | DB_ROWLOCK_UNLOCK_FETCHED)))
    return SE_FAILURE;
  DB_DescribeQuery query{};
  query.table_count = q.num_tables;
  query.tables = q.tables;
  query.item_count = copy->num_columns;
  query.items = copy->columns;
  query.where_clause = q.where;
  query.by_clause = copy->by_clause;
  query.tiling = copy->tiling;
  int rc = db_describe_cache_get_select_info(stream, &query);
  if (rc == 0 || rc == SE_FAILURE) return rc;
  stream->describe_entry = nullptr;
  if (st && conn->xerr.dbms_error == DB_ORA_INVALID_OBJECT) {
    S_st_schema_error(stream, "\nST_GEOMETRY Type Schema mismatch - ORA-4063.");
    return rc;
  }
  if (rc == SE_OUT_OF_MEMORY) return rc;
  db_clear_qel_error(conn);
  DB_stream_clear_xerr(stream);
  return SE_FAILURE;
}

// Whether a describe-cache entry lists LONG RAW columns (recorded from the
// registered columns, or described so).
bool S_entry_has_long_raw(const DB_DescribeListRecord *entry) {
  const auto *p = static_cast<const DB_DescribeColumnProperties *>(entry->properties);
  if (p && p->longraw_count > 0) return true;
  for (int32_t i = 0; entry->define_types && i < entry->def_count; i++)
    if (entry->define_types[i] == SQLT_LBI) return true;
  return false;
}

// The statement of a query the describe cache knows, built, prepared
// without a describe, or borrowed ready from the connection's difference
// cursor cache for a version difference; its version, keyset and log-file
// values bound. A query of type 9 runs the archive difference statement of
// its registration instead.
int S_init_query(DB_StreamRecord *stream, DB_StateSelect *state_select, const SE_LogFile *log_file,
                 const SE_WCHAR *user) {
  DB_ConnectionRecord *conn = stream->connection;
  DB_StreamQueryState &q = stream->query;
  const DB_DescribeListRecord *entry = stream->describe_entry;
  const SE_QueryInfo *copy = stream->query_info;
  // The stream's table is archiving by its registration: a table not
  // registered (-220), or any on a connection without the host's look-up
  // (-1), is not; a look-up that fails otherwise is the answer, where the
  // statement would go without its archive bind.
  SE_Registration reg{};
  if (stream->table_owner[0]) {
    Text name = Text(stream->table_owner) + u"." + Text(stream->table_name);
    int rc = db_registration_get_by_name(conn, name.c_str(), &reg);
    if (db_registration_absent(rc))
      reg = SE_Registration{};
    else if (rc != 0)
      return rc;
  }
  bool archiving = reg.registration_id > 0 && (reg.object_flags & DB_REG_ARCHIVING) &&
                   !(reg.object_flags & DB_REG_MULTIVERSION);
  bool difference_query = copy->query_type == kArchiveDifferenceQuery;
  // A spatial column the cache described gives the query its layer.
  bool spatial_entry = entry->shape_position >= 0 || (entry->flags & kEntrySpatialColumns);
  int rc = 0;
  if (!stream->layer && spatial_entry && (rc = S_are_you_my_layer(stream, user, false)) != 0)
    return rc;
  // A difference of a layer's table may come under a search window, which
  // its statement then carries: the query takes the layer.
  if (!stream->layer && difference_query && (rc = S_are_you_my_layer(stream, user, false)) != 0 &&
      rc != SE_ATTR_NOEXIST)
    return rc;
  rc = 0;
  const SE_LayerRecord *layer = stream->layer;
  // The feature table is joined for feature attributes the select list or
  // the where text name, and for the ENTITY condition of shape kinds.
  bool joined = !q.feature_joined && layer && (layer->eflags & DB_FEATURE_TABLE_STORAGE) &&
                (S_names_feature_columns(stream) || (entry->flags & kEntryFeatureJoin) ||
                 (copy->entity_mask & kEntityKinds));
  db_stream_unsplit_blob_columns(stream);
  SE_WCHAR *sql = nullptr;
  rc = joined ? db_stream_make_joined_statement(stream, &sql)
              : db_stream_make_statement(stream, &sql);
  if (rc == 0 && difference_query) {
    free(sql);
    sql = nullptr;
    rc = db_stream_make_difference_statement(stream, &sql);
  }
  SE_WCHAR *rewritten = nullptr;
  if (rc == 0 && !q.markers_scanned) rc = db_stream_check_input_binds(stream, sql, &rewritten);
  if (rewritten) {
    free(sql);
    sql = rewritten;
  }
  if (rc == 0) rc = db_cache_diff_initialize(conn);
  if (rc == 0 && layer) rc = db_cache_spatial_initialize(conn, nullptr);
  // A version difference takes a prepared cursor of the cache when one
  // matches (not for XML columns, whose handles read the stream's own).
  bool versions_differ = state_select && state_select->filter_type >= DB_FILTER_INSERT;
  q.borrowed_sda = nullptr;
  if (rc == 0 && versions_differ && !stream->xml_handle && !stream->xmldb_handle) {
    DB_DiffCursorNode *node = nullptr;
    const DB_StateSelectTable *first =
        state_select->table_count > 0 ? state_select->tables : nullptr;
    int32_t key = first ? first->registration_id : 0;
    if (db_cache_diff_scan_by_id(conn, stream, key, &node) == 0 && node)
      q.borrowed_sda = &node->sda;
  }
  DB_SDA_DEF *main = &stream->main_sda;
  if (rc == 0 && !q.borrowed_sda) {
    db_sda_free(main);
    db_sda_init(conn, main);
    int32_t extra_binds = state_select ? state_select->lineage_text_count : 0;
    main->nbind_cols =
        q.marker_count + 2 + (log_file && extra_binds > 0 ? 1 : 0) + extra_binds +
        (q.keyset ? 1 : 0) + (q.lf_data_id > 0 ? 1 : 0) + (archiving ? 1 : 0) +
        (difference_query || stream->archive.difference_query ? kDifferenceBinds : 0);
    // Define slots for the shape's fetch behind the entry's columns: the
    // entry marks no spatial column of a feature-table layer, whose joined
    // feature columns need them as well.
    int32_t shape_defines = !layer ? 0
                            : (layer->eflags & DB_STORAGE_ST_GEOMETRY)
                                ? kStShapeDefines
                                : kShapeDefines + ((layer->eflags & DB_LAYER_ANNOTATION) ? 1 : 0);
    main->ndfn_cols = entry->def_count + entry->added_columns + shape_defines;
    if (!versions_differ) {
      // A fresh prepare, whose parse errors the host gets as on the
      // database path (the cache described the select list only).
      if ((rc = db_sda_prepare_stmt(main, sql)) != 0) {
        rc = db_stream_map_prepare_error(stream, sql);
        db_sda_free(main);
      }
    } else {
      DB_SDA_DEF *sda = nullptr;
      rc = db_cache_diff_add_cursor(stream, &sda, sql);
      if (rc == 0 && sda != main) q.borrowed_sda = sda;
    }
  }
  free(sql);
  if (rc == 0 && joined) q.feature_joined = 1;
  // LONG RAW columns the entry holds are split off as on the plain path;
  // the archive difference and a borrowed cursor keep their statement.
  // The split prepares the statement again: its values are bound after it.
  if (rc == 0 && !difference_query && !q.borrowed_sda && S_entry_has_long_raw(entry))
    rc = S_split_blob_columns(stream, q.feature_joined != 0);
  if (rc == 0) rc = db_stream_bind_statement_values(stream);
  if (rc != 0) return rc;
  S_set_attributes_needed(stream);
  return 0;
}

// The secondary statement: under a version selection that joins selects
// with a set operator, the same query without the selection (its tables
// read as they stand) is prepared beside the main statement, in the
// stream's fifth descriptor. The build leaves the stream's query state as
// the main statement's; a stream without such a selection holds none.
int S_prepare_secondary(DB_StreamRecord *stream) {
  DB_ConnectionRecord *conn = stream->connection;
  DB_StreamQueryState &q = stream->query;
  DB_SDA_DEF *secondary = &stream->fifth_sda;
  if (q.secondary_prepared) db_sda_free(secondary);
  q.secondary_prepared = 0;
  DB_StateSelect *selection = stream->state_select;
  // A build records the XML columns' places in the stream's XML handles,
  // which the main statement's fetch reads: a query with XML columns
  // keeps its main statement alone.
  if (!selection || selection->table_count <= 0 || stream->xml_handle || stream->xmldb_handle ||
      !db_state_select_has_set_operator(selection, db_conn_log(conn)))
    return 0;
  const DB_StreamQueryState kept = q;
  stream->state_select = nullptr;
  q.markers_scanned = 0;
  SE_WCHAR *sql = nullptr, *rewritten = nullptr;
  int rc = kept.feature_joined ? db_stream_make_joined_statement(stream, &sql)
                               : db_stream_make_statement(stream, &sql);
  if (rc == 0) rc = db_stream_check_input_binds(stream, sql, &rewritten);
  if (rewritten) {
    free(sql);
    sql = rewritten;
  }
  stream->state_select = selection;
  q = kept;
  if (rc == 0) {
    db_sda_init(conn, secondary);
    secondary->nbind_cols = q.marker_count + 2 + (q.keyset ? 1 : 0) + (q.lf_data_id > 0 ? 1 : 0);
    if (db_sda_prepare_stmt(secondary, sql) != 0) {
      rc = db_stream_map_prepare_error(stream, sql);
      db_sda_free(secondary);
    } else {
      q.secondary_prepared = 1;
    }
  }
  free(sql);
  return rc;
}

int S_layer_checks(DB_StreamRecord *stream, SE_LayerRecord *previous, int lookup_status,
                   const SE_WCHAR *user) {
  if (previous && !stream->layer && S_layer_fits(stream, previous, user)) stream->layer = previous;
  if (previous && previous != stream->layer && previous->layer_id == -1) {
    // The stream's own record of an earlier query is no longer its layer.
    SE_LayerRecord *current = stream->layer;
    stream->layer = previous;
    db_stream_release_own_layer(stream);
    stream->layer = current;
    previous = nullptr;
  }
  if (previous && stream->layer && previous->layer_id != stream->layer->layer_id)
    return SE_WRONG_LOG_TABLE;
  if (lookup_status != 0 && lookup_status != SE_REGISTRATION_NOEXIST) return lookup_status;
  if (stream->layer && !(stream->layer->privilege_mask & kSelectPrivilege))
    return SE_NO_PERMISSIONS;
  return 0;
}

int S_init_query_layer(DB_StreamRecord *stream, const SE_QueryInfo *query_info,
                       DB_StateSelect *state_select, const SE_LogFile *log_file,
                       SE_LayerRecord *layer) {
  DB_ConnectionRecord *conn = stream->connection;
  DB_StreamQueryState &q = stream->query;
  q.sort_count = 0;  // the host's sort order is a query's
  q.envelope_set = 0;
  q.spatial_selected = 0;
  q.markers_scanned = 0;
  q.marker_count = 0;
  q.version_binds_done = 0;
  q.feature_joined = 0;
  q.feature_join_pruned = 0;
  q.shape_appended = 0;
  q.rowid_column_index = -1;
  q.aliased_feature_column = -1;
  db_cache_release_stream(stream);  // a cached statement of the earlier query goes back
  q.borrowed_sda = nullptr;
  stream->describe_entry = nullptr;
  stream->archive.difference_query = 0;
  stream->state_select = state_select;
  int rc = db_set_queryinfo(stream, query_info);
  if (rc != 0) return rc;
  int lookup_status = 0;
  bool may_be_layer = S_may_be_layer(stream, query_info, &lookup_status);
  SE_LayerRecord *previous = stream->layer;
  stream->layer = nullptr;
  const SE_QueryInfo *copy = stream->query_info;
  SE_WCHAR user[DB_OWNER_NAME_UNITS * 2 + 2] = {0};
  if ((may_be_layer &&
       (rc = db_construct_layers_cache(conn, stream, copy->num_columns, copy->columns, q.num_tables,
                                       q.tables)) != 0) ||
      (rc = DB_instance_get_real_user(conn, user)) != 0) {
    if (!stream->layer) stream->layer = previous;  // nothing new found: the stream keeps its layer
    return rc;
  }
  // A preload answered from the cache names a layer only through the
  // select list; a single registered layer table names its layer itself.
  if (may_be_layer && !stream->layer && q.num_tables == 1 && lookup_status == 0 &&
      (rc = S_are_you_my_layer(stream, user, true)) != 0 && rc != SE_ATTR_NOEXIST)
    return rc;
  if ((rc = S_layer_checks(stream, previous, lookup_status, user)) != 0) return rc;
  // A query restricted to kinds of shape needs the layer whose shapes they
  // are: the first layer among its tables.
  if (copy->entity_mask > 0 && !stream->layer &&
      (rc = S_are_you_my_layer(stream, user, false)) != 0)
    return rc == SE_ATTR_NOEXIST ? SE_LAYER_NOEXIST : rc;
  // A layer whose data the installed ST_GEOMETRY type could not verify.
  if (stream->layer && (stream->layer->eflags & DB_STORAGE_ST_GEOMETRY) &&
      (stream->layer->layer_mask & kStTypeObsolete)) {
    S_st_schema_error(stream, "\nObsolete version of ST_GEOMETRY detected.");
    return SE_STGEOM_SCHEMA_MISMATCH;
  }
  if ((rc = S_take_log_file(stream, log_file, layer, user)) != 0) return rc;
  // Rows fetched are locked, or selected by their locks, through the lock
  // table the stream's row-lock record names.
  DB_RowLockRecord &locks = stream->row_lock;
  if (locks.mode & kRowLockModes) {
    if (!locks.lock_table[0])
      return locks.registration.registration_id > 0 ? SE_ROW_LOCKS_NOT_ENABLED
                                                    : SE_REGISTRATION_NOEXIST;
    if ((rc = DB_row_lock_init(stream, nullptr, 1, -1, kRowLockBatch, 0)) != 0) return rc;
  }
  // Filters installed before this set-up must fit its tables and layer.
  if (q.filter_count > 0 && q.filters &&
      (rc = db_verify_filter_compatibility(stream, q.filter_count,
                                           static_cast<const SE_FILTERW *>(q.filters))) != 0)
    return rc;
  S_take_names(stream, user);
  if ((rc = db_raster_column_init(stream, copy->num_columns, copy->columns, q.num_tables, q.tables,
                                  kSelectPrivilege)) != 0)
    return rc;
  if ((rc = S_init_xml_columns(stream, query_info, user)) != 0) return rc;
  rc = S_lookup_describe_cache(stream);
  if (rc != 0 && rc != SE_FAILURE) return rc;
  rc = stream->describe_entry ? S_init_query(stream, state_select, log_file, user)
                              : S_init_non_spatial_query(stream, user);
  return rc == 0 ? S_prepare_secondary(stream) : rc;
}

}  // namespace

int db_stream_bind_restriction_values(DB_StreamRecord *stream, DB_SDA_DEF *sda) {
  const SE_WCHAR *sql = sda->sql_text;
  auto names = [sql](const char *name) { return sql && db_sql_names_bind(sql, name); };
  int rc = 0;
  // The FROM clause of a keyset query names ":keyset_id"; it is bound here
  // whether or not the select was described before.
  if (stream->query.keyset && stream->query.keyset_id > 0 && names(":keyset_id") &&
      (rc = db_stream_bind_keyset_id(stream, sda)) != 0)
    return rc;
  if (stream->query.lf_data_id > 0 && names(":lf_data_id") &&
      (rc = db_stream_bind_log_data_id(stream, sda)) != 0)
    return rc;
  // The current rows of an archiving table (query type 6).
  if (stream->query_info && stream->query_info->query_type == kArchiveAtMaxDateQuery &&
      names(":max_date"))
    return db_archive_set_max_date(stream, sda);
  return 0;
}

DB_SDA_DEF *db_stream_query_sda(DB_StreamRecord *stream) {
  return stream->query.borrowed_sda ? stream->query.borrowed_sda : &stream->main_sda;
}

extern "C" {

int db_stream_bind_statement_values(DB_StreamRecord *stream) try {
  int rc = 0;
  DB_SDA_DEF *sda = db_stream_query_sda(stream);
  if (stream->query.versioned && (rc = db_stream_bind_version_values(stream, sda)) != 0) return rc;
  return db_stream_bind_restriction_values(stream, sda);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_init_query_layer(DB_StreamRecord *stream, const SE_QueryInfo *query_info,
                               DB_StateSelect *state_select, const SE_LogFile *log_file,
                               SE_LayerRecord *layer) try {
  if (!stream || !stream->connection) return SE_INVALID_POINTER;
  db_clear_qel_error(stream->connection);
  DB_stream_clear_xerr(stream);
  int32_t bypass = stream->connection->describe_bypass;
  int rc = S_init_query_layer(stream, query_info, state_select, log_file, layer);
  stream->connection->describe_bypass = bypass;
  if (rc != 0 && stream->extended_error.status == 0)
    db_copy_dberrno_to_stream(stream->connection, stream);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_set_spatial_constraints(DB_StreamRecord *stream, int16_t count, void *filters,
                                      const int64_t *envelope, int32_t search_word) try {
  if (!stream || !stream->connection || (count > 0 && !filters)) return SE_INVALID_POINTER;
  DB_ConnectionRecord *conn = stream->connection;
  db_clear_qel_error(conn);
  DB_stream_clear_xerr(stream);
  int rc = db_verify_filter_compatibility(stream, count, static_cast<const SE_FILTERW *>(filters));
  if (rc != 0) return rc;
  bool searches =
      count > 0 || (envelope && envelope[0] <= envelope[2] && envelope[1] <= envelope[3]);
  if (searches && (rc = S_drop_blob_split(stream)) != 0) return rc;
  const SE_LayerRecord *layer = stream->layer;
  if (layer && (layer->eflags & DB_STORAGE_SDO_GEOMETRY)) {
    // The search reads SDO_GEOMETRY rows back by their row id, with or
    // without filters; a table without registration has none either.
    SE_Registration reg{};
    Text name = Text(layer->owner) + u"." + Text(layer->table_name);
    rc = db_registration_get_by_name(conn, name.c_str(), &reg);
    if (rc != 0 && rc != SE_REGISTRATION_NOEXIST) return rc;
    if (rc != 0 ||
        (!(reg.object_flags & DB_REG_IS_VIEW) && !(reg.object_flags & DB_REG_HAS_ROWID))) {
      stream->extended_error.status = SE_NO_ROWID_COLUMN;
      return SE_NO_ROWID_COLUMN;
    }
  }
  SES_free_feature_specs(stream->spec_count, 0, stream->feature_specs);
  stream->feature_specs = nullptr;
  stream->spec_count = 0;
  free(stream->filter_work);  // the result masks of the previous filters
  stream->filter_work = nullptr;
  DB_StreamQueryState &q = stream->query;
  q.filter_count = count;
  q.filters = filters;
  q.search_word = search_word;
  const int64_t none[4] = {INT64_MAX, INT64_MAX, 0, 0};
  if (!envelope || envelope[0] > envelope[2] || envelope[1] > envelope[3]) {
    memcpy(q.envelope, none, sizeof q.envelope);
    // A stream that searched goes back to its plain query (its plan was
    // the search's, which without a window would be none of the search's).
    const bool searched = db_stream_is_search(stream);
    q.envelope_set = 0;
    if (searched) DB_reset_search_query(stream);
    return 0;
  }
  q.envelope_set = layer && (layer->eflags & kNoSearchEnvelope) ? 0 : 1;
  for (int i = 0; i < 4; i++) {
    q.envelope[i] = envelope[i];
    db_int64_to_varnumber(envelope[i], stream->search_envelope_varnums[i]);
  }
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
