// The multiversion view of a versioned table: a view that shows the table
// as of the session's current version (the base rows its lineage did not
// delete, then the adds rows of its lineage that the same state did not
// delete), with three INSTEAD OF triggers through which plain SQL edits
// land in the current edit state. Creating and dropping it, its text, the
// choice of trigger flavour, and the value and set lists of the triggers.
//
// Invariants:
//   1. The registry names the view only while the view, its triggers and
//      (for an SDO_GEOMETRY layer) its metadata row exist; a failed trigger
//      takes the view with it.
//   2. Every name spliced into the texts passes db_quote_identifier.
//   3. Inside the caller's user transaction, which the view's and the
//      triggers' DDL would commit, making and dropping the view are
//      refused before any change.
// Not here: the trigger texts (mv_triggers.cpp); the edit view of a
// non-versioned archiving table (archive subsystem).
#include <cstdlib>
#include <vector>

#include "db_access.h"
#include "db_archive.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_raster.h"
#include "db_registry.h"
#include "db_shared_state.h"
#include "db_versioning.h"
#include "mv_view_internal.h"
#include "qel_env.h"
#include "qel_status.h"
#include "qel_string.h"
#include "versioning_internal.h"

namespace {

// A layer with any of these storage bits gets the standard trigger flavour in S_is_standard_view,
// even without the move-edits-to-base flag.
constexpr int32_t kFeatureTableStorage =
    DB_STORAGE_QELBINARY | DB_STORAGE_OGCWKB | DB_STORAGE_QELLOB;
// S_mv_trigger_setup fills the feature, spix and spatial names only for a layer that has neither
// of these bits.
constexpr int32_t kSpatialTypeStorage = DB_STORAGE_ST_GEOMETRY | DB_STORAGE_SDO_GEOMETRY;

const char16_t kStateColumn[] = u"QEL_STATE_ID";

// The owner-qualified name of a table numbered by registration: letter "A" with id 12 gives A12
// under the owner. The callers pass "A" for adds, "D" for deletes and "L" for row locks.
std::u16string S_numbered_table(const char *letter, int32_t id, const SE_WCHAR *owner) {
  return db_table_sql(owner, db_wformat("%s%d", letter, id).c_str());
}

// Compared without regard to case, so the value and set lists find the state column however its
// name is spelt in the described columns.
bool S_is_state_column(const SE_COLUMN_DEFW *c) {
  return SES_wstrcasecmp(c->name, kStateColumn) == 0;
}

bool S_is_rowid_column(const S_MvTrigger &t, const SE_COLUMN_DEFW *c) {
  return SES_wstrcasecmp(c->name, t.reg->rowid_column) == 0;
}

// The view's columns under alias for the union branch: the adds table's
// columns; QEL_STATE_ID of a base row reads 0.
int S_view_columns(DB_ConnectionRecord *conn, const SE_COLUMN_DEFW *const *columns, int count,
                   const char *alias, DB_SQLstring *text) {
  std::vector<std::u16string> quoted;
  // The quoted strings are all stored before any pointer to them is taken below. A push_back can
  // move the strings, and with short names the characters move too, so pointers gathered in this
  // loop could dangle.
  for (int i = 0; i < count; i++) {
    quoted.push_back(db_sql_identifier(columns[i]->name));
    if (quoted.back().empty()) return SE_INVALID_PARAM_VALUE;
  }
  std::vector<const SE_WCHAR *> names;
  for (const std::u16string &q : quoted) names.push_back(q.c_str());
  DB_StateSelectTable entry{};
  entry.columns = names.data();
  // The entry counts columns in 16 bits, so count must fit an int16_t. The creation path passes a
  // described count that already has that type.
  entry.ncolumns = static_cast<int16_t>(count);
  return S_add_column_list(conn, nullptr, &entry, nullptr, alias, 0, nullptr, text);
}

// Builds the view as two halves joined by UNION ALL: base rows, then adds rows. Each half
// outer-joins the deletes table and keeps the rows that found no match there. Both halves are
// listed from the same columns array, so their columns agree in number and order, as UNION ALL
// requires.
int S_view_text(DB_ConnectionRecord *conn, const SE_Registration *reg,
                const SE_COLUMN_DEFW *const *columns, int count, DB_SQLstring *text) {
  const std::u16string view = db_table_sql(reg->owner, reg->imv_view_name);
  const std::u16string base = db_table_sql(reg->owner, reg->table_name);
  const std::u16string adds = S_numbered_table("A", reg->registration_id, reg->owner);
  const std::u16string deletes = S_numbered_table("D", reg->registration_id, reg->owner);
  const std::u16string rowid = db_sql_identifier(reg->rowid_column);
  const std::u16string schema = db_sql_identifier(conn->schema_owner);
  // An empty string is how a name that cannot be spliced shows itself, so the text is given up
  // here before anything is appended.
  if (view.empty() || base.empty() || adds.empty() || rowid.empty() || schema.empty())
    return SE_INVALID_PARAM_VALUE;
  const char16_t *s = schema.c_str();
  S_Pieces o{text};
  // Oracle drops the INSTEAD OF triggers of a view that is replaced, so running this text must be
  // followed by creating the three triggers again.
  o.add("CREATE OR REPLACE VIEW ").addW(view.c_str()).add(" AS ").eol();
  o.add("SELECT ");
  // The column list is appended straight to text rather than through o, so it runs only while no
  // append has failed, and its status is put back into o for the final return.
  if (o.status == 0) o.status = S_view_columns(conn, columns, count, "b", text);
  o.add("FROM ").addW(base.c_str()).add(" b,").eol();
  // Deletes entries with QEL_STATE_ID 0 concern base rows. Take the entry (row 7, state 0,
  // DELETED_AT 12): if state 12 is in the current lineage, base row 7 joins it and falls out of
  // the view. If 12 lies outside the lineage, the subquery yields nothing for row 7 and the row
  // stays visible.
  o.add("(SELECT QEL_DELETES_ROW_ID,QEL_STATE_ID ").eol();
  o.add("FROM ").addW(deletes.c_str()).add(" ").eol();
  o.add("WHERE QEL_STATE_ID = 0 AND ").eol();
  o.addW(s).add(".version_util.in_current_lineage (DELETED_AT) > 0) d ").eol();
  o.add("WHERE b.").addW(rowid.c_str()).add(" = d.QEL_DELETES_ROW_ID(+) AND ").eol();
  // After the outer join a null state means that no deletes entry matched, which turns the join
  // into a "not deleted" test.
  o.add("d.QEL_STATE_ID IS NULL ").eol();
  // This term takes nothing from the row, so it admits or withholds the base half as a whole.
  o.add(" AND ").addW(s).add(".version_util.get_lineage_list > 0 ").eol();
  o.add("UNION ALL ").eol();
  o.add("SELECT ");
  if (o.status == 0) o.status = S_view_columns(conn, columns, count, "a", text);
  o.add("FROM ").addW(adds.c_str()).add(" a,").eol();
  // Unlike the base half, the subquery does not fix the state, because an adds row can come from
  // any state of the lineage. The state is matched in the join below instead.
  o.add("(SELECT QEL_DELETES_ROW_ID,QEL_STATE_ID ").eol();
  o.add("FROM ").addW(deletes.c_str()).add(" ").eol();
  o.add("WHERE ").addW(s).add(".version_util.in_current_lineage (DELETED_AT) > 0) d ").eol();
  o.add("WHERE a.").addW(rowid.c_str()).add(" = d.QEL_DELETES_ROW_ID(+) AND ").eol();
  // Row id alone would hide too much, since one row can have several adds versions. Say row 7 was
  // added in state 5 and again in state 9, with the entry (row 7, state 5, DELETED_AT 9) and both
  // states in the lineage: the version of state 5 joins and disappears, while that of state 9
  // finds no match and is shown.
  o.add("a.QEL_STATE_ID = d.QEL_STATE_ID(+) AND ").eol();
  // Leaves out adds rows written in states outside the current lineage, so edits of unrelated
  // versions stay invisible.
  o.addW(s).add(".version_util.in_current_lineage (a.QEL_STATE_ID) > 0 AND ").eol();
  o.add("d.QEL_STATE_ID IS NULL ").eol();
  return o.status;
}

// Whether a raster column of the table keeps its rasters in the system's
// own raster tables: by the host's registered columns (a raster column
// flagged so), or without the host's column list by the raster column's
// storage kind. 0 or the lookup's status.
int S_own_rasters(DB_ConnectionRecord *conn, const SE_Registration *reg, bool *own) {
  *own = false;
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS] = {};
  DB_table_make_name(conn, reg->owner, reg->table_name, table);
  // Without the host's column callback the answer comes from the table's raster column record. The
  // kind is worked out even after a failed lookup, from a record that started zeroed, but it
  // counts only when the lookup succeeded.
  if (!conn->host_block.host_column_defs_cb) {
    SE_RasterColumnRecord column{};
    int rc = DB_rastercolumn_get_info_by_name(conn, nullptr, table, nullptr, nullptr, &column);
    int32_t kind = DB_RASTER_KIND(column.rastercolumn_mask);
    *own = rc == SE_SUCCESS && (kind == DB_RASTER_KIND_LONG_RAW || kind == DB_RASTER_KIND_BLOB);
    return rc;
  }
  SE_RegisteredColumnRecord *cols = nullptr;
  int16_t count = 0;
  int rc = db_get_reg_cols_list(conn, table, &cols, &count);
  // One matching column is enough, and an empty list leaves *own false.
  for (int16_t i = 0; rc == SE_SUCCESS && cols && i < count; i++)
    *own = *own || (cols[i].qel_type == DB_COLTYPE_RASTER &&
                    (cols[i].object_flags & DB_REGCOL_OWN_RASTERS));
  // Runs on the failing path too; cols and count start as null and 0 for that case.
  db_free_reg_cols_list(conn, cols, count);
  return rc;
}

// The standard flavour (flag 1) or the full one (0); -556 for a table the
// view cannot serve (XML columns, rasters in the system's own tables,
// which no trigger copies between states).
int S_is_standard_view(DB_ConnectionRecord *conn, const SE_Registration *reg,
                       const SE_LayerRecord *layer, int *standard) {
  *standard = (reg->object_flags & DB_REG_MOVE_EDITS_TO_BASE) ||
                      (layer && (layer->eflags & kFeatureTableStorage))
                  ? 1
                  : 0;
  // *standard has been set by now even if the table is then refused, so callers must look at the
  // status before using it.
  if (reg->object_flags & DB_REG_HAS_XML) return SE_MULTIVERSION_REFUSED;
  // The raster lookup is made only for tables flagged as having a raster, and a failed lookup is
  // passed on rather than taken as "no own rasters".
  if (!(reg->object_flags & DB_REG_HAS_RASTER)) return SE_SUCCESS;
  bool own = false;
  int rc = S_own_rasters(conn, reg, &own);
  if (rc != SE_SUCCESS) return rc;
  return own ? SE_MULTIVERSION_REFUSED : SE_SUCCESS;
}

// The registration's layer, or none without the layer flag.
int S_layer_of(DB_ConnectionRecord *conn, const SE_Registration *reg, SE_LayerRecord **layer) {
  *layer = nullptr;
  // A table without a layer is a success with *layer null, which is why the code using the result
  // tests the pointer before reading eflags.
  if (!(reg->object_flags & DB_REG_HAS_LAYER)) return SE_SUCCESS;
  return db_layer_get_info_by_stored_name(conn, nullptr, reg->owner, reg->table_name, nullptr,
                                          layer);
}

// The adds table's described columns.
struct S_Described {
  // Owns the three arrays of one describe, while columns holds pointers into defs. Pass it by
  // reference: a copy would free the same arrays a second time, and the pointers must not outlive
  // the object.
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  int32_t *types = nullptr, *sizes = nullptr;
  std::vector<const SE_COLUMN_DEFW *> columns;
  ~S_Described() {
    std::free(defs);
    std::free(types);
    std::free(sizes);
  }
};

// The adds table is described rather than the base table because its columns include QEL_STATE_ID,
// which the view shows and the value lists have to fill.
int S_describe_adds(DB_ConnectionRecord *conn, const SE_Registration *reg, S_Described *d) {
  const std::u16string adds = S_numbered_table("A", reg->registration_id, reg->owner);
  if (adds.empty()) return SE_INVALID_PARAM_VALUE;
  int rc = db_table_describe_from_dbms(conn, adds.c_str(), nullptr, &d->count, &d->defs, &d->types,
                                       &d->sizes);
  if (rc != SE_SUCCESS) return rc;
  for (int16_t i = 0; i < d->count; i++) d->columns.push_back(&d->defs[i]);
  return SE_SUCCESS;
}

int S_run_ddl(DB_ConnectionRecord *conn, const SE_WCHAR *sql, const char *what,
              const SE_Registration *reg) {
  // The format in what must take exactly three wide names in this order: view, owner, table.
  std::u16string message = db_wformat(what, reg->imv_view_name, reg->owner, reg->table_name);
  return S_execute_dmlsql(conn, sql, 3, message.c_str());
}

// The view's SDO metadata row: the layer column's row under the view's name
// with its first two dimensions named by the view marker.
int S_view_metadata(DB_ConnectionRecord *conn, const SE_Registration *reg,
                    const SE_LayerRecord *layer) {
  // The release is read first because both the select and the insert of the metadata row need it.
  int32_t release = 0;
  int rc = db_get_dbms_release(conn, &release);
  DB_SdoGeomMetadataRecord md{};
  if (rc == SE_SUCCESS)
    rc = db_sqltype_select_sdo_geom_metadata(conn, layer->owner, layer->table_name,
                                             layer->spatial_column, release, &md);
  if (rc != SE_SUCCESS) return rc;
  // Just the table name and the first two dimension names are replaced; the rest of the record
  // goes into the new row as it was read from the layer's row.
  db_wcopy(md.table_name, DB_TABLE_NAME_UNITS, reg->imv_view_name);
  for (int i = 0; i < 2; i++) db_wcopy(md.dims[i].name, 64, DB_SQLTYPE_IMV_DIM_NAME_W);
  return db_sqltype_insert_sdo_geom_metadata(conn, &md, release);
}

// Indexed by trigger kind, so the order must stay insert, delete, update, the same as in
// kBuilders.
const char *const kTriggerFailures[] = {
    "Unable to create IMV insert trigger for view %U for table %U.%U",
    "Unable to create IMV delete trigger for view %U for table %U.%U",
    "Unable to create IMV update trigger for view %U for table %U.%U"};

// Steps 4 to 6 of the creation: the view and its triggers. Every text is
// built before the first of them runs, so a text that cannot be built
// leaves the view made before (and its triggers) as they were; a trigger
// the server refuses takes the view with it.
int S_create_view_and_triggers(DB_ConnectionRecord *conn, SE_Registration *copy,
                               const SE_LayerRecord *layer, const S_Described &d) {
  // Slot 0 holds the view's text and slots 1 to 3 the triggers' for kinds 0 to 2. Size 0 makes the
  // builders allocate each text. A builder that fails frees its own buffer and leaves the slot
  // null, so the loop at the end can free every slot whatever happened.
  SE_WCHAR *texts[4] = {};
  int rc = db_make_imv_view_create_statement(conn, copy, d.columns.data(), d.count, 0, &texts[0]);
  for (int kind = 0; rc == SE_SUCCESS && kind < 3; kind++)
    rc = db_make_imv_trigger_create_statement(conn, copy, layer, d.columns.data(), d.count, kind, 0,
                                              &texts[kind + 1]);
  if (rc == SE_SUCCESS)
    rc = S_run_ddl(conn, texts[0], "Unable to create IMV view %U for table %U.%U", copy);
  // The view has to exist before a trigger can be created on it. The first refused trigger ends
  // the loop, and rc keeps its status.
  for (int kind = 0; rc == SE_SUCCESS && kind < 3; kind++) {
    rc = S_run_ddl(conn, texts[kind + 1], kTriggerFailures[kind], copy);
    if (rc != SE_SUCCESS) {
      // Dropping the view runs further statements on the same connection, which may overwrite the
      // extended error. Saving and restoring it lets the caller see why the trigger failed.
      DB_ExtendedErrorRecord saved = conn->xerr;
      DB_registered_table_delete_imv_view(conn, copy);
      conn->xerr = saved;
    }
  }
  for (SE_WCHAR *text : texts) std::free(text);
  return rc;
}

}  // namespace

int S_mv_trigger_setup(DB_ConnectionRecord *conn, const SE_Registration *reg,
                       const SE_LayerRecord *layer, const SE_COLUMN_DEFW *const *columns, int count,
                       int kind, S_MvTrigger *t) {
  // Only the pointers are kept, so conn, reg and the columns array must stay alive as long as t is
  // used.
  t->conn = conn;
  t->reg = reg;
  t->columns = columns;
  t->count = count;
  t->schema = db_sql_identifier(conn->schema_owner);
  t->owner = db_sql_identifier(reg->owner);
  t->view = db_table_sql(reg->owner, reg->imv_view_name);
  t->base = db_table_sql(reg->owner, reg->table_name);
  t->adds = S_numbered_table("A", reg->registration_id, reg->owner);
  t->deletes = S_numbered_table("D", reg->registration_id, reg->owner);
  t->rowid = db_sql_identifier(reg->rowid_column);
  // The trigger name depends on the registration id and the kind, not on the view's name, so
  // renaming the view leaves the trigger names unchanged.
  SE_WCHAR trigger[DB_TABLE_NAME_UNITS] = {};
  db_make_imv_trigger_name(reg->registration_id, kind, trigger);
  t->trigger = db_table_sql(reg->owner, trigger);
  // The owner also goes into string literals of the texts.
  if (t->schema.empty() || t->owner.empty() || t->view.empty() || t->base.empty() ||
      t->rowid.empty() || t->trigger.empty() || SES_wstrchr(reg->owner, u'\'') ||
      SES_wstrchr(conn->schema_owner, u'\''))
    return SE_INVALID_PARAM_VALUE;
  t->row_locks = (reg->object_flags & DB_REG_ROW_LOCKS) != 0;
  if (t->row_locks) t->locks = S_numbered_table("L", reg->registration_id, reg->owner);
  // A layer whose geometry sits in a spatial type column counts as no feature layer here, and the
  // three feature-table names stay empty.
  t->feature_layer = layer && !(layer->eflags & kSpatialTypeStorage);
  if (t->feature_layer) {
    SE_WCHAR name[DB_QUALIFIED_NAME_UNITS] = {};
    db_make_feature_table_name(conn, nullptr, layer->layer_id, name);
    t->feature = name;
    db_make_spix_table_name(conn, nullptr, layer->layer_id, name);
    t->spix = name;
    t->spatial = db_sql_identifier(layer->spatial_column);
    if (t->spatial.empty()) return SE_INVALID_PARAM_VALUE;
  }
  return SE_SUCCESS;
}

// Call it after S_mv_trigger_setup, since it reads conn and reg from t. The archiving flag is
// raised as the last step, so a failure on the way leaves it false.
int S_mv_trigger_archive_setup(S_MvTrigger *t) {
  DB_ConnectionRecord *conn = t->conn;
  SE_WCHAR name[DB_QUALIFIED_NAME_UNITS] = {};
  int rc = db_make_history_table_name(conn, t->reg, name);
  // The history table has a registration of its own, found by name through the host when it offers
  // a lookup and otherwise in the registry. Its row-id column and sequence differ from those of
  // the versioned table.
  SE_Registration history{};
  if (rc == SE_SUCCESS)
    rc = conn->host_block.host_registration_cb
             ? conn->host_block.host_registration_cb(conn->host_block.host_context, name, &history)
             : DBS_registration_get_by_name(conn, name, &history);
  SE_ArchiveInfo archive{};
  if (rc == SE_SUCCESS) rc = DB_archive_get_info(conn, t->reg->registration_id, -1, &archive);
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR sequence[DB_TABLE_NAME_UNITS * 2] = {};
  DBS_registered_table_make_sequence_name(conn, &history, sequence);
  // The names are kept in their quoted form because the history value list compares them with
  // column names quoted in the same way.
  t->history = db_table_sql(history.owner, history.table_name);
  t->history_rowid = db_sql_identifier(history.rowid_column);
  t->history_sequence = sequence;
  t->from_date = db_sql_identifier(archive.from_date_column);
  t->to_date = db_sql_identifier(archive.to_date_column);
  if (t->history.empty() || t->history_rowid.empty() || t->from_date.empty() || t->to_date.empty())
    return SE_INVALID_PARAM_VALUE;
  int16_t count = 0;
  int32_t *types = nullptr, *sizes = nullptr;
  // The column definitions go straight into t, whose destructor frees them, so the early return
  // below needs no cleanup for them. The types and sizes are not needed and are freed before the
  // status is tested.
  rc = db_table_describe_from_dbms(conn, t->history.c_str(), nullptr, &count, &t->history_defs,
                                   &types, &sizes);
  std::free(types);
  std::free(sizes);
  if (rc != SE_SUCCESS) return rc;
  for (int16_t i = 0; i < count; i++) t->history_columns.push_back(&t->history_defs[i]);
  t->archiving = true;
  return SE_SUCCESS;
}

// Values are written in the order of the history table's described columns, so the insert they go
// into must use that same order.
int S_add_insert_list_default_archive(const S_MvTrigger &t, DB_SQLstring *text) {
  S_Pieces o{text};
  for (size_t i = 0; i < t.history_columns.size(); i++) {
    if (i > 0) o.add(",");
    const std::u16string name = db_sql_identifier(t.history_columns[i]->name);
    // The history table's own row id is tested before the versioned table's. If both columns bore
    // the same name, the sequence value would win.
    if (name == t.history_rowid) {
      o.addW(t.history_sequence.c_str()).add(".nextval").eol();
    } else if (name == t.rowid) {
      o.add("next_rowid");
    } else if (name == t.from_date) {
      o.add("archive_moment");
    } else if (name == t.to_date) {
      // The far-future date marks a row that is still current. The day-of-week and day-of-year
      // parts belong to the format, so date and mask have to be changed together.
      o.add("to_date('9999/12/31 23:59:59 6:365','YYYY/MM/DD HH24:MI:SS D:DDD')");
    } else {
      o.add(":new.").addW(name.c_str());
    }
  }
  return o.status;
}

// For the columns OBJECTID (the row id), NAME and QEL_STATE_ID, mode 0 gives
// "next_rowid,:new.NAME,current_state", and any other mode gives
// ":old.OBJECTID,:new.NAME,current_state". The trigger text around the list must define next_rowid
// and current_state.
int S_add_insert_value_list(const S_MvTrigger &t, int rowid_mode, DB_SQLstring *text) {
  S_Pieces o{text};
  for (int i = 0; i < t.count; i++) {
    if (i > 0) o.add(",");
    if (S_is_rowid_column(t, t.columns[i])) {
      if (rowid_mode) {
        o.add(":old.").addW(t.rowid.c_str());
      } else {
        o.add("next_rowid");
      }
    } else if (S_is_state_column(t.columns[i])) {
      o.add("current_state");
    } else {
      o.add(":new.").addW(db_sql_identifier(t.columns[i]->name).c_str());
    }
  }
  return o.status;
}

int S_add_insert_value_list_base(const S_MvTrigger &t, DB_SQLstring *text) {
  S_Pieces o{text};
  // The comma hangs on a flag and not on the index because the state column is skipped. With
  // QEL_STATE_ID first in the table, an index test would start the list with a comma.
  bool first = true;
  for (int i = 0; i < t.count; i++) {
    if (S_is_state_column(t.columns[i])) continue;
    if (!first) o.add(",");
    first = false;
    if (S_is_rowid_column(t, t.columns[i])) {
      o.add("next_rowid");
    } else {
      o.add(":new.").addW(db_sql_identifier(t.columns[i]->name).c_str());
    }
  }
  return o.status;
}

// For OBJECTID (the row id), NAME, CITY and QEL_STATE_ID this gives "NAME = :new.NAME,CITY =
// :new.CITY". A table with no other columns than the two skipped ones gives an empty list with
// status 0.
int S_add_update_set_list(const S_MvTrigger &t, DB_SQLstring *text) {
  S_Pieces o{text};
  bool first = true;
  for (int i = 0; i < t.count; i++) {
    if (S_is_state_column(t.columns[i]) || S_is_rowid_column(t, t.columns[i])) continue;
    if (!first) o.add(",");
    first = false;
    std::u16string name = db_sql_identifier(t.columns[i]->name);
    o.addW(name.c_str()).add(" = :new.").addW(name.c_str());
  }
  return o.status;
}

extern "C" {

// With a positive size and a non-null *text the statement is written into the caller's buffer.
// Otherwise a new buffer is handed back on success, and the caller must free it. Exceptions are
// turned into a status here, since they must not cross the C interface.
int db_make_imv_view_create_statement(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                      const SE_COLUMN_DEFW *const *columns, int count, int size,
                                      SE_WCHAR **text) try {
  if (!conn || !reg || !text || (count > 0 && !columns)) return SE_INVALID_POINTER;
  S_TextTarget target(size, text);
  return target.finish(S_view_text(conn, reg, columns, count, &target.buf));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_make_imv_trigger_create_statement(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                         const SE_LayerRecord *layer,
                                         const SE_COLUMN_DEFW *const *columns, int count, int kind,
                                         int size, SE_WCHAR **text) try {
  if (!conn || !reg || !text || (count > 0 && !columns)) return SE_INVALID_POINTER;
  // An unknown kind reports success but leaves *text untouched, so a caller that may pass one has
  // to set *text beforehand.
  if (kind < 0 || kind > 2) return SE_SUCCESS;
  int standard = 0;
  int rc = S_is_standard_view(conn, reg, layer, &standard);
  if (rc != SE_SUCCESS) return rc;
  S_MvTrigger t;
  if ((rc = S_mv_trigger_setup(conn, reg, layer, columns, count, kind, &t)) != SE_SUCCESS)
    return rc;
  // The history names are read for the full flavour alone; a standard trigger on an archiving
  // table is built with archiving false.
  if (!standard && (reg->object_flags & DB_REG_ARCHIVING) &&
      (rc = S_mv_trigger_archive_setup(&t)) != SE_SUCCESS)
    return rc;
  typedef int (*Builder)(const S_MvTrigger &, DB_SQLstring *);
  // Rows follow the kind and columns the flavour, with 0 for full and 1 for standard. Kind 1 with
  // standard 1 picks S_make_imv_delete_trigger_standard.
  static const Builder kBuilders[3][2] = {
      {S_make_imv_insert_trigger, S_make_imv_insert_trigger_standard},
      {S_make_imv_delete_trigger, S_make_imv_delete_trigger_standard},
      {S_make_imv_update_trigger, S_make_imv_update_trigger_standard}};
  S_TextTarget target(size, text);
  return target.finish(kBuilders[kind][standard](t, &target.buf));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Checks and lookups come first, then the DDL, then the registry entry and the grants, so a
// refusal in the early steps leaves database and registry unchanged.
int DB_registered_table_create_imv_view(DB_ConnectionRecord *conn,
                                        const SE_Registration *registration) try {
  if (!conn || !registration) return SE_INVALID_POINTER;
  if (!(registration->object_flags & DB_REG_MULTIVERSION))
    return (registration->object_flags & DB_REG_ARCHIVING)
               ? db_nv_archive_create_view(conn, registration)
               : SE_NOT_MULTIVERSION;
  int rc = db_refuse_ddl_in_user_trans(conn, "DB_registered_table_create_imv_view");
  if (rc != SE_SUCCESS) return rc;
  SE_LayerRecord *layer = nullptr;
  rc = S_layer_of(conn, registration, &layer);
  if (rc != SE_SUCCESS) return rc;
  // Called here for its refusals; the flavour itself is worked out again for each trigger text.
  int standard = 0;
  if ((rc = S_is_standard_view(conn, registration, layer, &standard)) != SE_SUCCESS) return rc;
  S_Described d;
  if ((rc = S_describe_adds(conn, registration, &d)) != SE_SUCCESS) return rc;
  // The caller's registration is const and keeps its old view name. The chosen name lives in this
  // copy, which feeds the texts, the registry update and the grants.
  SE_Registration copy = *registration;
  if (!copy.imv_view_name[0]) db_make_mv_nva_view_name(copy.table_name, copy.imv_view_name);
  // Oracle stores unquoted names in upper case, so the name is folded before it goes into the
  // texts and the registry.
  SES_wtoupper(copy.imv_view_name, DB_TABLE_NAME_UNITS);
  if ((rc = S_create_view_and_triggers(conn, &copy, layer, d)) != SE_SUCCESS) return rc;
  if (layer && (layer->eflags & DB_STORAGE_SDO_GEOMETRY) &&
      (rc = S_view_metadata(conn, &copy, layer)) != SE_SUCCESS)
    return rc;
  DB_sp_registry_def_update(conn, &copy);
  // The registry table is stamped with the database's time rather than this machine's. If that
  // time cannot be read, the stamp is skipped and creation goes on.
  time_t now = 0;
  if (DB_dbms_current_time(conn, &now) == SE_SUCCESS)
    DBS_table_time_last_modified_set(
        conn, db_wformat("%U.%s", conn->schema_owner, "TABLE_REGISTRY").c_str(), now);
  // Grants: the host's own, when it hands them out; else those of the adds
  // table, a grantee holding UPDATE also taking INSERT and DELETE.
  const DB_HostBlock &host = conn->host_block;
  if (host.host_view_grant_cb) return host.host_view_grant_cb(host.host_context, &copy);
  const std::u16string adds = db_wformat("A%d", copy.registration_id);
  const std::u16string view = db_table_sql(copy.owner, copy.imv_view_name);
  return db_table_duplicate_grants(conn, adds.c_str(), view.c_str(), 1);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_registered_table_delete_imv_view(DB_ConnectionRecord *conn,
                                        const SE_Registration *registration) try {
  if (!conn || !registration) return SE_INVALID_POINTER;
  const SE_Registration *reg = registration;
  if (!(reg->object_flags & DB_REG_MULTIVERSION)) {
    if (!(reg->object_flags & DB_REG_ARCHIVING)) return SE_NOT_MULTIVERSION;
    // For a non-versioned archiving table the object is probed first. A view goes to the archive
    // subsystem, and so does an object whose describe fails with DB_ORA_INVALID_DESCRIBE. Any
    // other outcome, such as a plain table of that name, gives SE_VIEW_NOEXIST.
    int32_t is_view = 0, object_id = 0;
    int rc =
        db_oci_verify_table_existence(conn, reg->owner, reg->imv_view_name, &is_view, &object_id);
    if ((rc == SE_SUCCESS && is_view) ||
        (rc != SE_SUCCESS && conn->xerr.dbms_error == DB_ORA_INVALID_DESCRIBE))
      return db_nv_archive_delete_view(conn, reg);
    return SE_VIEW_NOEXIST;
  }
  int rc = db_refuse_ddl_in_user_trans(conn, "DB_registered_table_delete_imv_view");
  if (rc != SE_SUCCESS) return rc;
  // Looked up before the drop, so a failed lookup returns with the view still in place.
  SE_LayerRecord *layer = nullptr;
  rc = S_layer_of(conn, reg, &layer);
  if (rc != SE_SUCCESS) return rc;
  const std::u16string view = db_table_sql(reg->owner, reg->imv_view_name);
  if (view.empty()) return SE_INVALID_PARAM_VALUE;
  const std::u16string drop = u"DROP VIEW " + view;
  const std::u16string message = db_wformat("Unable to drop IMV view %U on table %U.%U",
                                            reg->imv_view_name, reg->owner, reg->table_name);
  int dropped = S_execute_dmlsql(conn, drop.c_str(), 3, message.c_str());
  // A view that is already gone does not stop the work: the metadata row and the name in the
  // registry may still be left over and are cleared below.
  if (dropped != SE_SUCCESS && dropped != SE_TABLE_NOEXIST) return dropped;
  // The view's SDO metadata row goes only once the view is gone: a refused
  // drop keeps the view with its row.
  if (layer && (layer->eflags & DB_STORAGE_SDO_GEOMETRY))
    db_sqltype_delete_sdo_geom_metadata(conn, layer->owner, reg->imv_view_name,
                                        layer->spatial_column, conn->dbms_release);
  // The registration as it stands now: the host's, when it looks them up.
  SE_Registration fresh{};
  const DB_HostBlock &host = conn->host_block;
  int found = host.host_registration_by_id_cb
                  ? host.host_registration_by_id_cb(host.host_context, reg->registration_id, &fresh)
                  : DBS_registration_get_by_id(conn, reg->registration_id, &fresh);
  // With no registration to be found there is no name to clear, and the result is that of the
  // drop.
  if (found != SE_SUCCESS) return dropped;
  // Blanking the name in the freshly read record, not in the caller's, keeps later changes to the
  // registration from being overwritten with old values.
  fresh.imv_view_name[0] = 0;
  int updated = DB_sp_registry_def_update(conn, &fresh);
  if (dropped == SE_SUCCESS) return SE_SUCCESS;
  // Reached when there was no view to drop. Clearing the name then counts as success; if that
  // fails too, the caller gets SE_TABLE_NOEXIST.
  return updated == SE_SUCCESS ? SE_SUCCESS : dropped;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
