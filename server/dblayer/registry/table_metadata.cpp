// Table metadata records: a table description filled from the catalogue
// one group of facts at a time (columns, privileges, defaults and spatial
// properties, primary key, unique and auto-increment columns), a table
// created from such a description, and the Oracle type text of one column
// record, which adding a column from a record shares.
// Invariants of a created table:
//   1. at most one auto-increment column, a NOT NULL 32-bit integer without
//      default that is unique or the whole primary key;
//   2. a column alone forming the primary key gets no separate UNIQUE;
//   3. the statement runs once; what follows it (spatial catalogue rows,
//      the auto-increment objects) is not undone when it fails.
// Not here: the catalogue readers (column_metadata.cpp), the
// auto-increment objects (auto_increment.cpp).
#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "kvr_coordref.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"

namespace {

// Values of a column's spatial_kind. S_column_md_to_def_string rejects a shape column with any
// other value, and the create plan uses 0 for a table without a shape column.
constexpr int32_t kKindSt = 3;
constexpr int32_t kKindSdo = 4;
// Bits tested in spatial_flags. They are independent, so a column may carry z values, measures,
// both or neither.
constexpr int32_t kZValues = 0x10000;
constexpr int32_t kMeasures = 0x80000;
constexpr double kEmptyLow = DB_LAYER_EMPTY_LOW, kEmptyHigh = DB_LAYER_EMPTY_HIGH;

// A null or empty user stands for the connection's current user. The comparison ignores case, so
// "gis" owns what "GIS" owns.
bool S_owns(DB_ConnectionRecord *conn, const SE_WCHAR *user, const SE_WCHAR *owner) {
  SE_WCHAR current[DB_OWNER_NAME_UNITS];
  if (!user || !user[0]) {
    DB_instance_get_current_user(conn, current);
    user = current;
  }
  return SES_wstrcasecmp(user, owner) == 0;
}

// Releases the key and leaves the record as one without a key, so a second call does nothing. Both
// the array and each name go through free(), so they must come from malloc or its kin.
void S_free_pk(SE_DBMS_Table *t) {
  for (int32_t i = 0; t->pk_columns && i < t->pk_count; i++) free(t->pk_columns[i]);
  free(t->pk_columns);
  t->pk_columns = nullptr;
  t->pk_count = 0;
  t->pk_name[0] = 0;
}

// Step 7 of the read: the key's name and a copy of each key column.
int S_read_primary_key(DB_ConnectionRecord *conn, SE_DBMS_Table *t) {
  // The new key is read into locals first, so a failed describe returns with the key already in t
  // untouched. After success the old key is freed before the new one is stored, and t takes over
  // the array that the describe returned.
  SE_WCHAR name[160];
  int32_t count = 0;
  SE_WCHAR **names = nullptr;
  int rc = db_table_describe_primary_key(conn, t->owner, t->table_name, name, &count, &names);
  if (rc != SE_SUCCESS) return rc;
  S_free_pk(t);
  if (count > 0) {
    db_wcopy(t->pk_name, 160, name);
    t->pk_columns = names;  // each name already holds DB_PK_COLUMN_UNITS units
  }
  t->pk_count = count;
  return SE_SUCCESS;
}

// The owner gets the full mask without a query. For another user, a database error ends the read,
// while other failures of the lookup count as no privileges on the table and the read goes on.
int S_read_privileges(DB_ConnectionRecord *conn, const SE_WCHAR *user, const SE_WCHAR *qualified,
                      SE_DBMS_Table *t) {
  if (S_owns(conn, user, t->owner)) {
    t->privileges = DB_PRIV_ALL;
    return SE_SUCCESS;
  }
  int32_t mask = 0;
  int rc = db_get_access_info_table(conn, nullptr, qualified, &mask);
  if (rc == SE_DB_IO_ERROR) {
    db_get_access_info_clear(conn);
    return rc;
  }
  t->privileges = rc == SE_SUCCESS ? mask : 0;
  // Column grants are looked at when the table-wide mask holds none of update, insert and delete.
  // A user with just select on the table gets this second check; one with insert does not.
  if (!(t->privileges & (DB_PRIV_UPDATE | DB_PRIV_INSERT | DB_PRIV_DELETE)))
    db_table_check_column_privileges(conn, t->owner, t->table_name, t->columns, t->column_count);
  return SE_SUCCESS;
}

// The details of step 8: unique columns, then the auto-increment column.
int S_read_unique_and_auto(DB_ConnectionRecord *conn, const SE_WCHAR *user, int32_t object_id,
                           SE_DBMS_Table *t) {
  int rc =
      db_table_check_unique_indexes(conn, t->owner, t->table_name, t->columns, t->column_count);
  if (rc != SE_SUCCESS) return rc;
  // The owner's variant works with the object id from the column describe; the variant for other
  // users takes no id.
  if (S_owns(conn, user, t->owner))
    return db_table_check_auto_increment_cols(conn, t->owner, t->table_name, object_id, t);
  return db_table_check_auto_increment_cols_nowner(conn, t->owner, t->table_name, t);
}

}  // namespace

// Fills t group by group as the bits in parts ask; the column describe runs whatever they say,
// since the later groups work on its column array. Reading the key frees the one t already holds,
// so t must be zeroed or validly filled before the call. When a later group fails, the columns
// read so far stay in t and still have to be released with DB_table_free_dbms_metadata.
extern "C" int DB_table_get_dbms_metadata(DB_ConnectionRecord *conn, const SE_WCHAR *user,
                                          const SE_WCHAR *name, int32_t parts,
                                          SE_DBMS_Table *t) try {
  if (!conn || !name || !t) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  SE_WCHAR current[DB_OWNER_NAME_UNITS];
  if (!user || !user[0]) {
    DB_instance_get_current_user(conn, current);
    user = current;
  }
  SE_WCHAR database[DB_OWNER_NAME_UNITS], owner[DB_OWNER_NAME_UNITS], table[DB_TABLE_NAME_UNITS];
  db_parse_table_name(conn, name, user, database, owner, table);
  // The delimiters come off before the qualified name is built, so the describe, the registration
  // lookup and the names stored in t all start from the same plain owner and table.
  db_strip_delimiters(owner);
  db_strip_delimiters(table);
  // Cleared before the describe and filled after it, so a table that cannot be described leaves no
  // owner or table name in t.
  t->database[0] = t->owner[0] = t->table_name[0] = 0;
  t->is_view = 0;
  SE_WCHAR qualified[DB_OWNER_NAME_UNITS + DB_TABLE_NAME_UNITS + 2];
  DB_table_make_name(conn, owner, table, qualified);
  int32_t object_id = 0;
  int rc = db_table_describe_column_metadata(conn, qualified, &t->column_count, &t->columns,
                                             nullptr, nullptr, &t->is_view, &object_id);
  if (rc != SE_SUCCESS) return rc;
  db_wcopy(t->owner, DB_OWNER_NAME_UNITS, owner);
  db_wcopy(t->table_name, 226, table);
  t->privileges = 0;
  SE_Registration reg{};
  // Without the system tables the lookup is skipped, and a lookup that fails for whatever reason
  // counts as not registered; neither stops the read.
  t->registered = conn->system_tables_present &&
                  DBS_registration_get_by_name(conn, qualified, &reg) == SE_SUCCESS;
  for (int32_t i = 0; i < t->column_count; i++) t->columns[i].read_only = 0;
  bool all = parts & DB_TABLE_MD_ALL;
  if ((all || (parts & DB_TABLE_MD_PRIVILEGES)) &&
      (rc = S_read_privileges(conn, user, qualified, t)) != SE_SUCCESS)
    return rc;
  // No status is taken from these two calls, so the read continues to the key whatever they find.
  // The details group has a second half, unique and auto-increment columns, which runs after the
  // key and does return its status.
  if (all || (parts & DB_TABLE_MD_DETAILS)) {
    db_table_check_default_values(conn, owner, table, t->columns, t->column_count);
    db_table_check_spatial_properties(conn, owner, table, t->columns, t->column_count, t->is_view);
  }
  if ((all || (parts & DB_TABLE_MD_PRIMARY_KEY)) &&
      (rc = S_read_primary_key(conn, t)) != SE_SUCCESS)
    return rc;
  if (all || (parts & DB_TABLE_MD_DETAILS)) return S_read_unique_and_auto(conn, user, object_id, t);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Frees what t points to, not t itself. The default texts go before the array that holds their
// pointers. Pointers and counts are reset, so the record can be freed again or refilled.
extern "C" void DB_table_free_dbms_metadata(SE_DBMS_Table *t) {
  if (!t) return;
  for (int32_t i = 0; t->columns && i < t->column_count; i++) free(t->columns[i].default_text);
  free(t->columns);
  t->columns = nullptr;
  t->column_count = 0;
  S_free_pk(t);
}

// Turns a column record into type text with a leading space. The switch settles the types with
// rules of their own; what it leaves empty goes to the common type routine. spatial_column, st and
// sdo may be null and are written just for a shape column, never cleared, so the caller must zero
// them first.
extern "C" int S_column_md_to_def_string(DB_ConnectionRecord *conn, const SE_DBMS_Column *c,
                                         const char *caller, SE_WCHAR *out, size_t units,
                                         SE_WCHAR *spatial_column, int32_t *st, int32_t *sdo) try {
  if (!c || !out) return SE_INVALID_POINTER;
  (void)conn;
  out[0] = 0;
  std::u16string text;
  int32_t size = c->size, digits = c->decimal_digits;
  switch (c->qel_type) {
    case DB_COLTYPE_FLOAT64:
      // the describe of a bare NUMBER
      if (size == 38 && digits == 10)
        text = u"NUMBER";
      else if (size == 38)
        text = digits > 0 ? db_wformat("NUMBER(%d,%d)", 38, digits) : db_wformat("NUMBER(%d)", 38);
      break;
    // Size 0 means unspecified and becomes 255. Size 4000 still gives VARCHAR2(4000), while 4001
    // no longer fits the type and gives CLOB. National strings below follow the same pattern with
    // 2000 as the limit.
    case DB_COLTYPE_STRING:
      if (size < 0) return SE_INVALID_COLUMN_SIZE;
      text = size == 0      ? u"VARCHAR2(255)"
             : size <= 4000 ? db_wformat("VARCHAR2(%d)", size)
                            : u"CLOB";
      break;
    case DB_COLTYPE_NSTRING:
      if (size < 0) return SE_INVALID_COLUMN_SIZE;
      text = size == 0      ? u"NVARCHAR2(255)"
             : size <= 2000 ? db_wformat("NVARCHAR2(%d)", size)
                            : u"NCLOB";
      break;
    case DB_COLTYPE_BLOB:
      text = u"BLOB";
      break;
    case DB_COLTYPE_SHAPE:
      if (c->spatial_kind != kKindSt && c->spatial_kind != kKindSdo) {
        SES_print_qelerr(db_conn_log(conn), 1, "%s::Invalid spatial type (%d)\n", caller,
                         c->spatial_kind);
        return SE_INVALID_COLUMN_TYPE;
      }
      text =
          c->spatial_kind == kKindSt ? db_st_type_name(conn, "ST_GEOMETRY") : u"MDSYS.SDO_GEOMETRY";
      if (spatial_column) db_wcopy(spatial_column, DB_COLUMN_NAME_CAPACITY, c->name);
      if (st && c->spatial_kind == kKindSt) *st = 1;
      if (sdo && c->spatial_kind == kKindSdo) *sdo = 1;
      break;
    default:
      break;
  }
  // Reached by types the switch does not name and by a FLOAT64 whose size is not 38, for example
  // size 10 with 2 digits.
  if (text.empty()) {
    SE_COLUMN_DEFW d{};
    d.qel_type = c->qel_type;
    d.size = size;
    d.decimal_digits = digits;
    int rc = db_column_common_type_text(d, 7, &text);
    if (rc == SE_INVALID_COLUMN_TYPE || rc == 1) {
      SES_print_qelerr(db_conn_log(conn), 1, "%s::Invalid column type (%d)\n", caller, c->qel_type);
      return SE_INVALID_COLUMN_TYPE;
    }
    if (rc != SE_SUCCESS) return rc;
  }
  // The space lets the caller append the text directly to a column name. The check after it counts
  // the space and the terminator, so a 64-unit buffer takes at most 62 units of type text. A
  // longer text is refused, not cut.
  text.insert(0, u" ");
  if (text.size() + 1 > units) return SE_INVALID_COLUMN_SIZE;
  db_wcopy(out, units, text.c_str());
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// What S_plan gathers for the steps after the statement. auto_column points into the caller's
// column array, so the table description must outlive the plan. spatial_column is the quoted name,
// ready for SQL.
struct S_CreatePlan {
  std::u16string sql, quoted_table, spatial_column;
  int32_t spatial_kind = 0, spatial_flags = 0;
  const SE_DBMS_Column *auto_column = nullptr;
  int32_t auto_count = 0;
};

// True when the named column is the whole primary key, ignoring case. A column of a two-column key
// is not unique by itself, so it does not count.
bool S_is_single_key(const SE_DBMS_Table *t, const SE_WCHAR *name) {
  return t->pk_count == 1 && t->pk_columns && SES_wstrcasecmp(t->pk_columns[0], name) == 0;
}

// One column's definition, appended to the plan's statement.
int S_column_text(DB_ConnectionRecord *conn, const SE_DBMS_Table *t, const SE_DBMS_Column &c,
                  S_CreatePlan *p) {
  std::u16string name;
  if (db_column_quoted_name(c.name, &name) != SE_SUCCESS) return SE_INVALID_PARAM_VALUE;
  SE_WCHAR type[64], spatial[DB_COLUMN_NAME_CAPACITY] = {0};
  int32_t st = 0, sdo = 0;
  int rc = S_column_md_to_def_string(conn, &c, "DB_dbms_table_create_with_metadata", type, 64,
                                     spatial, &st, &sdo);
  if (rc != SE_SUCCESS) return rc;
  // The plan has room for one spatial column; a later shape column replaces an earlier one.
  if (st || sdo) {
    p->spatial_column = name;
    p->spatial_kind = st ? kKindSt : kKindSdo;
    p->spatial_flags = c.spatial_flags;
  }
  p->sql += name + type;
  bool has_default = c.default_text && c.default_text[0];
  if (c.auto_increment) {
    // Any of these stops the creation before a statement is sent: another type than 32-bit
    // integer, decimal digits, a nullable column, or a default text. An empty default text counts
    // as none.
    if (c.qel_type != DB_COLTYPE_INT32 || c.decimal_digits != 0 || c.nullable || has_default)
      return SE_INVALID_COLUMN_TYPE;
    p->auto_count++;
    p->auto_column = &c;
    p->sql += u" NOT NULL";
  } else {
    // The expression is the host's description of the column, as read
    // from the catalogue of the table it describes.
    if (has_default)
      p->sql += (c.is_virtual ? u" GENERATED ALWAYS AS (" : u" DEFAULT ") +
                std::u16string(c.default_text) + (c.is_virtual ? u")" : u"");
    // Comes after the default or virtual expression because Oracle's column syntax wants inline
    // constraints last.
    if (!c.nullable) p->sql += u" NOT NULL";
  }
  // The primary key already enforces uniqueness, and Oracle refuses a UNIQUE constraint on the
  // same column beside it.
  if (c.is_unique && !S_is_single_key(t, c.name)) p->sql += u" UNIQUE";
  return SE_SUCCESS;
}

// Appends the key as an out-of-line constraint, so it must run after the last column and before
// the closing parenthesis that S_plan adds.
int S_key_text(const SE_DBMS_Table *t, S_CreatePlan *p) {
  std::u16string keys, constraint;
  for (int32_t i = 0; i < t->pk_count; i++) {
    std::u16string k;
    if (db_column_quoted_name(t->pk_columns[i], &k) != SE_SUCCESS) return SE_INVALID_PARAM_VALUE;
    // Two columns K1 and K2 give " K1, K2", each in quoted form. The same list serves the
    // constraint and its index, which keeps their column order equal.
    keys += (i ? u", " : u" ") + k;
  }
  if (t->pk_name[0]) {
    if (db_column_quoted_name(t->pk_name, &constraint) != SE_SUCCESS) return SE_INVALID_PARAM_VALUE;
    // A named key also names its index: the constraint and the index created inside the statement
    // share one name. Without a name both are left to Oracle.
    p->sql += u", CONSTRAINT " + constraint + u" PRIMARY KEY (" + keys +
              u") USING INDEX (CREATE INDEX " + constraint + u" ON " + p->quoted_table + u"(" +
              keys + u")) ";
  } else {
    p->sql += u", PRIMARY KEY (" + keys + u") USING INDEX ";
  }
  return SE_SUCCESS;
}

// Steps 1 to 6: the statement, or the status that stops the creation.
int S_plan(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_DBMS_Table *t,
           S_CreatePlan *p) {
  // The owner in the description wins over the argument. DB_dbms_table_create_with_metadata makes
  // the same choice, so the table created and the one its later steps address are the same; change
  // both together.
  const SE_WCHAR *o = t->owner[0] ? t->owner : owner;
  SE_WCHAR qualified[DB_OWNER_NAME_UNITS + DB_TABLE_NAME_UNITS + 2];
  DB_table_make_name(conn, o, t->table_name, qualified);
  SE_WCHAR quoted[2 * DB_TABLE_NAME_UNITS];
  int rc = db_table_quoted_name(conn, qualified, quoted, sizeof quoted / sizeof quoted[0]);
  if (rc != SE_SUCCESS) return rc;
  p->quoted_table = quoted;
  p->sql = u"CREATE TABLE " + p->quoted_table + u" (";
  for (int32_t i = 0; i < t->column_count; i++) {
    if (i) p->sql += u", ";
    if ((rc = S_column_text(conn, t, t->columns[i], p)) != SE_SUCCESS) return rc;
  }
  // Checked before the uniqueness test below, because auto_column remembers just the last such
  // column.
  if (p->auto_count > 1) return SE_DUPLICATE_AUTO_INCREMENT;
  if (t->pk_count > 0 && (rc = S_key_text(t, p)) != SE_SUCCESS) return rc;
  p->sql += u") ";
  // An auto-increment column in a two-column key passes only if it is also marked unique. Nothing
  // has been executed yet, so refusing here leaves the database unchanged.
  if (p->auto_column && !p->auto_column->is_unique && !S_is_single_key(t, p->auto_column->name))
    return SE_INVALID_COLUMN_TYPE;
  // A table-level storage clause, so it has to follow the closing parenthesis.
  if (p->spatial_kind == kKindSt)
    p->sql += u" LOB (" + p->spatial_column + u".POINTS) STORE AS (CACHE)";
  return SE_SUCCESS;
}

int S_execute_create(DB_ConnectionRecord *conn, const S_CreatePlan &p, const SE_WCHAR *qualified) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  int rc = db_sda_prepare_stmt(&sda, p.sql.c_str());
  if (rc == SE_SUCCESS && db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN) != SE_SUCCESS) {
    // The error is read from the statement handle, so this must come before db_sda_free. A name
    // already in use gets its own status and is neither logged nor recorded; other Oracle errors
    // are both, with the table's name added.
    ErrorVector v = db_sda_oci_error(&sda);
    if (v.code == DB_ORA_NAME_IN_USE) {
      rc = SE_OBJECT_EXISTS;
    } else if (v.code != 0) {
      SES_print_qelerr(db_conn_log(conn), 0,
                       "DB_dbms_table_create_with_metadata() Execute Error (%d)\nSQL \"%U\"\n",
                       v.code, p.sql.c_str());
      dberr(conn, v);
      dberr_append_msg(conn, qualified);
      rc = SE_DB_IO_ERROR;
    } else {
      rc = 1;  // no Oracle error: nothing after the execution runs
    }
  }
  db_sda_free(&sda);
  return rc;
}

// The metadata row of a new SDO_GEOMETRY column: the extent its
// coordinate reference can address (bounds, z and measure ranges for the
// axes the column carries) as the SDO metadata record of the column.
int S_sdo_metadata(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                   const SE_WCHAR *column, int32_t flags, const KvrCoordRefRecord *cref,
                   int32_t srid) {
  // Two lows followed by two highs, starting as the empty range until the default extent is worked
  // out from the coordinate reference.
  double extent[4] = {kEmptyLow, kEmptyLow, kEmptyHigh, kEmptyHigh};
  double zm[4] = {kEmptyLow, kEmptyLow, kEmptyHigh, kEmptyHigh};
  int rc = db_sdo_get_default_extent(cref, flags, extent, zm);
  DB_SdoGeomMetadataRecord rec{};
  if (rc == SE_SUCCESS)
    rc = db_sdo_get_sdo_metadata(conn, owner, table, column, flags, extent, zm, srid, &rec);
  // The release is needed for the update call, and each step runs only if the ones before it
  // succeeded; the first failure is what the caller gets.
  int32_t release = 0;
  if (rc == SE_SUCCESS) rc = db_get_dbms_release(conn, &release);
  return rc == SE_SUCCESS ? db_sqltype_update_sdo_geom_metadata(conn, &rec, release) : rc;
}

int S_spatial_catalogue(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_DBMS_Table *t,
                        const S_CreatePlan &p, const KvrCoordRefRecord *cref) {
  // Starts as no reference, so srid has a defined value even if the lookup sets nothing; its
  // status is not consulted.
  int32_t srid = DB_SRID_NONE;
  DB_connection_get_valid_srid(conn, p.spatial_kind, cref, &srid);
  SE_WCHAR column[DB_COLUMN_NAME_CAPACITY];
  // Ends on the last shape column, the same one the plan kept. The name is copied again from the
  // description because the plan holds the quoted form.
  for (int32_t i = 0; i < t->column_count; i++)
    if (t->columns[i].qel_type == DB_COLTYPE_SHAPE)
      db_wcopy(column, DB_COLUMN_NAME_CAPACITY, t->columns[i].name);
  if (p.spatial_kind == kKindSt) {
    int32_t z = p.spatial_flags & kZValues, m = p.spatial_flags & kMeasures;
    // 1002 for plain x and y, 1003 with z, 1005 with measures, 1004 with both. The test for both
    // must come first, or such a column would be taken for one with z alone.
    int32_t properties = 1000 + (z && m ? 4 : z ? 3 : m ? 5 : 2);
    return db_stgeom_register_column(conn, owner, t->table_name, column, srid, properties);
  }
  return S_sdo_metadata(conn, owner, t->table_name, column, p.spatial_flags, cref, srid);
}

}  // namespace

extern "C" int DB_dbms_table_create_with_metadata(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                                  const SE_DBMS_Table *t,
                                                  const KvrCoordRefRecord *cref) try {
  if (!conn || !t || (!t->columns && t->column_count > 0)) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  SE_WCHAR user[DB_OWNER_NAME_UNITS];
  if (!owner || !owner[0]) {
    DB_instance_get_current_user(conn, user);
    owner = user;
  }
  const SE_WCHAR *o = t->owner[0] ? t->owner : owner;
  SE_WCHAR qualified[DB_OWNER_NAME_UNITS + DB_TABLE_NAME_UNITS + 2];
  DB_table_make_name(conn, o, t->table_name, qualified);
  S_CreatePlan p;
  int rc = S_plan(conn, owner, t, &p);
  if (rc != SE_SUCCESS) return rc;
  rc = S_execute_create(conn, p, qualified);
  if (rc == 1) return SE_SUCCESS;
  if (rc != SE_SUCCESS) return rc;
  // The table exists from here on. A failure in the spatial step returns at once, so the
  // auto-increment objects are not created either.
  if (p.spatial_kind && (rc = S_spatial_catalogue(conn, o, t, p, cref)) != SE_SUCCESS) return rc;
  if (!p.auto_column) return SE_SUCCESS;
  return db_table_create_auto_incrementer(conn, qualified, p.auto_column->name, 1);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
