// INSERT texts of the insert streams and the description of the columns
// they insert: the text for a registered table (business table or a
// state's adds table, with LOB, SDO_GEOMETRY, ST_GEOMETRY, ST_Raster,
// annotation and history columns) and for an unregistered table, the
// Oracle type of each inserted column, and the choice of the statement a
// versioned insert runs on (the stream's own or the connection's edit cache).
// Not here: binding values and executing (dbinsert_bind.cpp, dbinsert.cpp).
//
// Numbering of the binds, which the bind steps rely on:
//   1. plain columns take ":a<n>", n = 1, 2, ... in the caller's order,
//      LOB columns skipped;
//   2. an SDO shape, ST_GEOMETRY or ST_Raster constructor uses up a number
//      without a bind of that name;
//   3. LOB columns are numbered from count + added annotation values.
#include <cstdlib>
#include <cstring>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_registry.h"
#include "db_write.h"
#include "qel_status.h"
#include "qel_string.h"
#include "write_internal.h"

namespace {

using dbwrite::U16;

bool S_is_lob(int32_t oracle_type) {
  return oracle_type == DB_ORA_LONG_RAW || oracle_type == DB_ORA_CLOB || oracle_type == DB_ORA_BLOB;
}

int32_t S_type_of(const DB_StreamRecord *s, int32_t i) {
  const BLOBTYPE &b = s->blobtype;
  return b.column_types && i < b.definition_count ? b.column_types[i] : 0;
}

using dbwrite::Items;
using dbwrite::Lines;
using dbwrite::S_num;

bool S_named(const SE_WCHAR *name, const char *what) {
  return name && SES_wa_strcasecmp(name, what) == 0;
}

int32_t S_added_values(const DB_StreamRecord *s) {
  if (!s->anno_cad_columns_added) return 0;
  return s->anno_cad_text_position != -1 ? 2 : 1;
}

bool S_layer_has_anno_text(const DB_StreamRecord *s) {
  return s->layer && (s->layer->eflags & 0x200000);
}

bool S_archiving(const SE_Registration *reg, int64_t state_id) {
  return state_id == 0 && reg &&
         (reg->object_flags & (DB_REG_ARCHIVING | DB_REG_MULTIVERSION)) == DB_REG_ARCHIVING;
}

int S_hand_out(const Lines &l, SE_WCHAR **out) {
  *out = SES_wstrdup(l.text.c_str());
  return *out ? 0 : SE_OUT_OF_MEMORY;
}

bool S_st_layer(const DB_StreamRecord *s) {
  return s->layer && (s->layer->eflags & DB_STORAGE_ST_GEOMETRY);
}

}  // namespace

int S_generate_insert_stmt(DB_StreamRecord *s, const SE_Registration *reg, const SE_WCHAR *target,
                           const SE_WCHAR *alias, int16_t count, const SE_WCHAR *const *names,
                           int64_t state_id, SE_WCHAR **out) {
  *out = nullptr;
  DB_InsertRecord &ins = s->insert;
  ins.lob_count = 0;
  Lines l;
  l.line(u"INSERT INTO " + U16(target));
  bool st = S_st_layer(s);
  if (st)
    l.line(u" " + U16(alias ? alias : s->layer->table_name) + u" (");
  else if (state_id > 0 && alias)
    l.line(u" " + U16(alias) + u" (");
  else
    l.line(u" (");
  Items cols;
  for (int32_t i = 0; i < count; i++) {
    if (i == s->anno_cad_shape_position || S_named(names[i], "SE_ANNO_CAD_DATA")) continue;
    // A listed annotation text column is written once, with the CAD column.
    if (s->anno_cad_shape_position != -1 &&
        (i == s->anno_cad_text_position || S_named(names[i], "SE_ANNO_TEXT")))
      continue;
    if (S_is_lob(S_type_of(s, i))) {
      if (ins.lob_count < DB_INSERT_MAX_LOBS) ins.lob_positions[ins.lob_count++] = i;
      continue;
    }
    cols.add(names[i]);
  }
  l.text += cols.text;
  cols.text.clear();
  int32_t added = S_added_values(s);
  if (s->anno_cad_shape_position != -1) {
    cols.add(u"SE_ANNO_CAD_DATA");
    if (S_layer_has_anno_text(s)) cols.add(u"SE_ANNO_TEXT");
    l.line(cols.text);
    cols.text.clear();
  }
  if (state_id > 0) {
    cols.add(u"QEL_STATE_ID");
    l.line(cols.text);
    cols.text.clear();
  }
  for (int32_t k = 0; k < ins.lob_count; k++) {
    cols.add(names[ins.lob_positions[k]]);
    l.line(cols.text);
    cols.text.clear();
  }
  bool archiving = S_archiving(reg, state_id);
  if (archiving) {
    cols.add(u"ROZ_FROM_DATE");
    l.line(cols.text);
    cols.text.clear();
  }
  l.line(u") VALUES (");
  Items vals;
  int32_t n = 1;
  for (int32_t i = 0; i < count + added; i++) {
    bool lob = false;
    for (int32_t k = 0; k < ins.lob_count; k++) lob = lob || ins.lob_positions[k] == i;
    const SE_WCHAR *name = i < count ? names[i] : nullptr;
    if (lob || i == s->anno_cad_shape_position || i == s->anno_cad_text_position ||
        S_named(name, "SE_ANNO_CAD_DATA") || S_named(name, "SE_ANNO_TEXT"))
      continue;
    if (ins.sdo_flag && i == s->shape_position) {
      vals.add(u":sdo1");
      s->sqltype.point_only = s->layer && !(s->layer->eflags & 0xc001c);
    } else if (st && (i == s->shape_position || i == s->st_shape_position)) {
      // The shape column of a registered layer is known here by its name
      // only (the host's column types come with the array set-up).
      vals.add(dbwrite::db_write_st_geometry_value(s));
    } else if (dbwrite::db_write_raster_pieces(s, i)) {
      vals.add(dbwrite::db_write_st_raster_value(s));
    } else {
      vals.add(u" :a" + S_num(n));
    }
    n++;
  }
  if (ins.sdo_flag) {
    if (s->anno_cad_shape_position != -1) vals.add(u":anno_cad");
    if (s->anno_cad_text_position != -1) vals.add(u":anno_text");
  }
  if (state_id > 0) vals.add(u":s1");
  for (int32_t k = 0; k < ins.lob_count; k++) {
    int32_t m = count + added + k;
    vals.add(u":a" + S_num(m), u", ");
    ins.lob_bind_numbers[k] = m;
  }
  l.text += vals.text;
  if (archiving) {
    l.line(vals.any ? u",:roz1" : u":roz1");  // the moment alone without columns
    ins.archive_update = 1;
    ins.archive_registration_id = reg->registration_id;
    SES_wstrncpy(ins.archive_rowid_column, reg->rowid_column, DB_COLUMN_NAME_UNITS - 1);
  }
  l.line(u")");
  ins.st_null_id_position = -1;
  if (st) {
    ins.st_mode = state_id > 0 && alias ? 2 : 1;
    // A row without a shape is written with the value's attributes unset
    // and then set NULL by its object id: in the adds table of the state,
    // or in the table itself.
    int rc = db_stgeom_set_update_kind(s, ins.st_mode == 2 ? 2 : 1, nullptr);
    if (rc != 0) return rc;
    for (int32_t i = 0; reg->rowid_column[0] && i < count; i++)
      if (names[i] && db_compare_names(s->connection, names[i], reg->rowid_column) == 0)
        ins.st_null_id_position = i;
  }
  return S_hand_out(l, out);
}

int S_generate_noreg_insert_stmt(DB_StreamRecord *s, const SE_WCHAR *table, int16_t count,
                                 const SE_WCHAR *const *names, SE_WCHAR **out) {
  *out = nullptr;
  DB_InsertRecord &ins = s->insert;
  ins.lob_count = 0;
  ins.st_null_id_position = -1;  // a NULL goes whole: nothing to set NULL later
  Lines l;
  l.line(u"INSERT INTO " + U16(table));
  bool st = s->st_shape_position >= 0;
  if (st) l.line(u" " + U16(s->table_name));
  l.line(u" (");
  if (count > 0) {
    Items cols;
    for (int32_t i = 0; i < count; i++) {
      if (S_is_lob(S_type_of(s, i))) {
        if (ins.lob_count < DB_INSERT_MAX_LOBS) ins.lob_positions[ins.lob_count++] = i;
        continue;
      }
      cols.add(names[i]);
    }
    l.text += cols.text;
    for (int32_t k = 0; k < ins.lob_count; k++) {
      Items one = cols;
      one.text.clear();
      one.add(names[ins.lob_positions[k]]);
      l.line(one.text);
      cols.any = true;
    }
  }
  l.line(u") VALUES (");
  Items vals;
  int32_t e = 1;
  for (int32_t i = 0; i < count; i++) {
    if (S_is_lob(S_type_of(s, i))) continue;
    if (ins.sdo_flag && i == s->shape_position) {
      s->sqltype.point_only = 0;
      s->sqltype.bind_number = e;
    }
    if (st && i == s->st_shape_position) ins.st_bind_number = e;
    vals.add(u" :a" + S_num(e));
    e++;
  }
  for (int32_t k = 0; k < ins.lob_count; k++, e++) {
    vals.add(u":a" + S_num(e), u", ");
    ins.lob_bind_numbers[k] = e;
  }
  l.text += vals.text;
  l.line(u")");
  if (st)
    l.line(u" RETURNING " + U16(s->table_name) + u"." + U16(names[s->st_shape_position]) +
           u".points INTO :points_out");
  return S_hand_out(l, out);
}

bool S_is_column_name(const SE_WCHAR *name, size_t units) {
  size_t n = 0;
  while (name && n < units && name[n]) n++;
  return n > 0 && db_is_sql_name(name, n, 3);
}

// Fills the stream's BLOBTYPE with the Oracle type of each named column of
// owner.table. 0, -66 for a name that cannot stand in a statement (the
// names are spliced as they are), or the describe's status.
int S_describe_columns(DB_StreamRecord *s, const SE_WCHAR *owner, const SE_WCHAR *table,
                       int16_t count, const SE_WCHAR *const *names) {
  for (int16_t i = 0; i < count; i++)
    if (names[i] && names[i][0] && !S_is_column_name(names[i], size_t(-1)))
      return SE_INVALID_PARAM_VALUE;
  DB_COLUMN_PARAMS *cols = nullptr;
  int32_t ncols = 0, is_view = 0, object_id = 0;
  int rc =
      db_oci_describe_all_columns(s->connection, owner, table, &cols, &ncols, &is_view, &object_id);
  if (rc != 0) {
    // The describe gives an OCI status: a missing table is told apart.
    int exists = db_oci_verify_table_existence(s->connection, owner, table, &is_view, &object_id);
    db_copy_dberrno_to_stream(s->connection, s);
    return exists == SE_TABLE_NOEXIST ? SE_TABLE_NOEXIST : SE_DB_IO_ERROR;
  }
  db_BLOBTYPE_free(&s->blobtype);
  BLOBTYPE &b = s->blobtype;
  b.column_types = static_cast<int32_t *>(calloc(size_t(count > 0 ? count : 1), sizeof(int32_t)));
  if (!b.column_types) {
    free(cols);
    return SE_OUT_OF_MEMORY;
  }
  b.definition_count = count;
  b.lob_count = 0;
  for (int32_t i = 0; i < count; i++) {
    for (int32_t c = 0; c < ncols; c++) {
      if (db_compare_names(s->connection, names[i], cols[c].name) != 0) continue;
      b.column_types[i] = cols[c].data_type;
      if (cols[c].data_type == DB_ORA_CLOB || cols[c].data_type == DB_ORA_BLOB) b.lob_count++;
      break;
    }
  }
  b.described = 1;
  free(cols);
  return 0;
}

// The columns of an unregistered table the stream inserts into: their
// Oracle types and LOB records, and the ST_GEOMETRY or SDO_GEOMETRY column
// that holds the shape. 0 or the describe's status (the Oracle error in
// the stream's extended error).
int S_describe_noreg_columns(DB_StreamRecord *s, int16_t count, const SE_WCHAR *const *names) {
  for (int16_t i = 0; i < count; i++)
    if (names[i] && names[i][0] && !S_is_column_name(names[i], size_t(-1)))
      return SE_INVALID_PARAM_VALUE;
  db_BLOBTYPE_free(&s->blobtype);
  int rc = db_noreg_table_describe_by_columns(s, &s->blobtype, s->table_owner, s->table_name, count,
                                              names);
  if (rc != SE_SUCCESS) db_copy_dberrno_to_stream(s->connection, s);
  return rc;
}

// The deletes table's three columns, all plain integers; 0 or -12.
int S_set_deletes_blobtype(BLOBTYPE *b) {
  db_BLOBTYPE_free(b);
  b->column_types = static_cast<int32_t *>(calloc(3, sizeof(int32_t)));
  if (!b->column_types) return SE_OUT_OF_MEMORY;
  for (int i = 0; i < 3; i++) b->column_types[i] = 3;
  b->definition_count = 3;
  b->described = 1;
  return 0;
}

// The statement a stream's insert runs on (its own, or the edit cache's
// adds or deletes statement, reused when prepared for the same columns).
DB_SDA_DEF *S_set_edit_cursor(DB_StreamRecord *s, int16_t count, const SE_WCHAR *const *names) {
  DB_InsertRecord &ins = s->insert;
  ins.new_statement = 1;
  auto *entry = static_cast<DB_EditCacheEntry *>(s->edit_cache_entry);
  if (ins.edit_mode == 0 || !entry) {
    ins.edit_mode = 0;
    return S_own_sda(s);
  }
  DB_ConnectionCursor &cur = ins.edit_mode == 1 ? entry->adds_insert : entry->deletes_insert;
  dbwrite::EditColumns &remembered = dbwrite::edit_columns(entry);
  if (cur.prepared) {
    bool same = ins.edit_mode == 2 || remembered.same(s->connection, count, names);
    if (same) {
      ins.new_statement = 0;
      return &cur.sda;
    }
    dbwrite::let_go_edit_entry(s);  // before the mode: it names the statement to weigh
    ins.edit_mode = 0;
    return S_own_sda(s);
  }
  if (ins.edit_mode == 1) remembered.remember(count, names);
  s->connection->held_cursors++;
  return &cur.sda;
}

namespace dbwrite {

U16 db_write_st_geometry_value(const DB_StreamRecord *s) {
  return db_st_type_name(s->connection, "ST_GEOMETRY") +
         u"(:st1,:st2,:st3,:st4,:st5,:st6,:st7,:st8,:st9,:st10,:st11,:st12,:st13,:st14)";
}

U16 db_write_st_raster_value(const DB_StreamRecord *s) {
  return db_st_type_name(s->connection, "ST_RASTER") +
         (s->update.raster_value_form == 4 ? u"(NULL,:stType,NULL,NULL,:stBandList,NULL,:stContent)"
                                           : u"(NULL,:stType,NULL,NULL,NULL,NULL,:stContent)");
}

EditColumns &edit_columns(DB_EditCacheEntry *entry) {
  return *reinterpret_cast<EditColumns *>(entry->write_area);
}

void mark_edit_binds(DB_StreamRecord *s) {
  auto *entry = static_cast<DB_EditCacheEntry *>(s->edit_cache_entry);
  const int32_t mode = s->insert.edit_mode;
  if (entry && (mode == 1 || mode == 2)) edit_columns(entry).bound_to[mode - 1] = s;
}

bool edit_binds_elsewhere(const DB_StreamRecord *s) {
  auto *entry = static_cast<DB_EditCacheEntry *>(s->edit_cache_entry);
  const int32_t mode = s->insert.edit_mode;
  return entry && (mode == 1 || mode == 2) && edit_columns(entry).bound_to[mode - 1] != s;
}

void hold_edit_entry(DB_StreamRecord *s, DB_EditCacheEntry *entry) {
  if (s->edit_cache_entry == entry) return;
  let_go_edit_entry(s);
  s->edit_cache_entry = entry;
  if (entry) entry->users++;
}

// The last stream letting go weighs each statement of the entry against
// the connection's ceiling: one that served a single use is released. A
// statement another open stream runs on stays prepared (its buffered rows
// and next rows execute it).
void let_go_edit_entry(DB_StreamRecord *s) {
  auto *entry = static_cast<DB_EditCacheEntry *>(s->edit_cache_entry);
  if (!entry) return;
  int32_t &users = entry->users;
  if (users > 0) users--;
  if (users == 0 && s->connection) {
    for (DB_ConnectionCursor *cur : {&entry->adds_insert, &entry->deletes_insert})
      if (cur->prepared) db_cache_check_max_cursors(s->connection, &cur);
    db_feature_edit_insert_done(s);
  }
  s->edit_cache_entry = nullptr;
}

namespace {
U16 S_joined(int16_t n, const SE_WCHAR *const *list) {
  U16 out;
  for (int16_t i = 0; i < n; i++) {
    if (i) out += u",";
    SE_WCHAR name[DB_COLUMN_NAME_UNITS] = {};
    SES_wstrncpy(name, list[i], DB_COLUMN_NAME_UNITS - 1);
    SES_wtoupper(name, DB_COLUMN_NAME_UNITS);
    out += name;
  }
  return out;
}
}  // namespace

bool EditColumns::same(DB_ConnectionRecord *, int16_t n, const SE_WCHAR *const *list) const {
  return kept && count == n && S_joined(n, list) == U16(names);
}

void EditColumns::remember(int16_t n, const SE_WCHAR *const *list) {
  U16 joined = S_joined(n, list);
  count = n;
  kept = joined.size() < sizeof names / sizeof names[0];
  if (kept) memcpy(names, joined.c_str(), (joined.size() + 1) * sizeof(SE_WCHAR));
}

}  // namespace dbwrite
