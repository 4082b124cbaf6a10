// Locators: named, owned definitions in LOCATORS with any number of
// properties kept as METADATA rows of object type 2, written through the
// schema owner's locator_util package and read one at a time (by name or
// id) or as a filtered list; tables bound to a locator by METADATA rows of
// object type 1, which a deleted locator reports when it was their only one.
// Not here: METADATA rows themselves (metadata_rows.cpp).
//
// Invariants:
//   1. Values are binds; a host condition reaches the list query only after
//      db_check_condition has accepted it.
//   2. A record handed out owns its two property arrays.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "qel_log.h"
#include "qel_memory.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"

namespace {
// In bytes, as the array bind wants it: 64 bytes are 32 two-byte units, the cell width
// S_fill_arrays uses.
constexpr int kNameBytes = 64;    // one property name as bound
// 510 bytes make a cell of 255 units.
constexpr int kValueBytes = 510;  // one property value as bound
// Picks the METADATA rows that tie a table to a locator. Their prop_value holds the locator id as
// text, which is why the queries below bind the id as text or convert the column with TO_NUMBER.
constexpr char kBinding[] =
    "object_type = 1 AND class_name = 'QEL internal' AND property = 'Locator ID'";

// Insert and update share this block and differ only in the procedure put in at %s. The arguments
// go in as owner, owner, procedure, owner. An Oracle error does not leave the block as an
// exception: it comes back through :sql_code and :error_string, which S_bind_write does not bind.
constexpr char kWriteBlock[] =
    "DECLARE locator  %U.locator_util.locator_record_t; BEGIN /* Korvex plsql */ "
    "locator.locator_id := :locator_id; locator.name := :name; locator.owner := :owner; "
    "locator.category := :category; locator.type := :type; locator.description := "
    ":description; %U.locator_util.%s (locator,                            :num_properties,    "
    "                        :record_id_list,                            :property_list,       "
    "                     :value_list); :sql_code := %U.qel_util.SE_SUCCESS; EXCEPTION WHEN "
    "OTHERS THEN :sql_code := SQLCODE; :error_string := SQLERRM; END;";
// Takes the schema owner twice, and reports errors through the same two output variables as
// kWriteBlock.
constexpr char kDeleteBlock[] =
    "BEGIN /* Korvex plsql */ %U.locator_util.delete_locator (:locator_id); :sql_code := "
    "%U.qel_util.SE_SUCCESS; EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; :error_string := "
    "SQLERRM; END;";

std::u16string S_metadata(DB_ConnectionRecord *conn) {
  SE_WCHAR name[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_qelmetadata_table_name(conn, name);
  return name;
}

std::u16string S_locators(DB_ConnectionRecord *conn) {
  SE_WCHAR name[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_qellocators_table_name(conn, name);
  return name;
}

std::u16string S_message(DB_ConnectionRecord *conn) {
  return db_wformat("Error executing stored procedure %U.locator_util", conn->schema_owner);
}

// The binds of a write: the record and its properties as PL/SQL tables (a
// single NULL element stands in for none).
struct S_WriteBinds {
  // The record and the three arrays are borrowed from the caller and are only read while the binds
  // are filled.
  const SE_LocatorRecord *rec;
  const int32_t *record_ids;
  const SE_WCHAR *const *names;
  const SE_WCHAR *const *values;
  // Copies of the record's numbers, because a bind needs a writable address and the record is
  // const. num is never negative and may be 0 although the arrays then hold one element.
  int32_t locator_id, type, num;
  // In order: name, owner, category, description.
  DB_TextBind texts[4];
  // The statement keeps the addresses of these vectors' storage from the bind to the execute, so
  // none of them may be resized once S_bind_write has bound them.
  std::vector<int32_t> ids;
  // Fixed-width cells laid end to end, without pointers between them.
  std::vector<SE_WCHAR> name_cells, value_cells;
  // One indicator per element; -1 marks it as NULL.
  std::vector<sb2> id_ind, name_ind, value_ind;
  // Lengths are in bytes, not characters. There is one rcodes vector for each of the three arrays.
  std::vector<ub2> id_len, name_len, value_len, rcodes[3];
  // The number of elements in use in each array, bound by address and in the order ids, names,
  // values.
  ub4 current[3];
};

// Sizes every vector first and then fills the cells, so the addresses that S_bind_write takes
// afterwards are final.
void S_fill_arrays(S_WriteBinds *b) {
  size_t n = b->num > 0 ? static_cast<size_t>(b->num) : 1;
  b->ids.assign(n, 0);
  b->name_cells.assign(n * kNameBytes / 2, 0);
  b->value_cells.assign(n * kValueBytes / 2, 0);
  // With properties every element starts as present; without them the single element is NULL.
  b->id_ind.assign(n, b->num > 0 ? 0 : -1);
  b->name_ind = b->id_ind;
  b->value_ind = b->id_ind;
  b->id_len.assign(n, 4);
  b->name_len.assign(n, 0);
  b->value_len.assign(n, 0);
  for (int i = 0; i < 3; i++) b->rcodes[i].assign(n, 0);
  for (int32_t i = 0; i < b->num; i++) {
    // A caller without record ids may pass null for the whole array, and each property then goes
    // with id 0.
    b->ids[i] = b->record_ids ? b->record_ids[i] : 0;
    // The product is taken before the division: property 2 starts at unit 2 * 64 / 2 = 64, and its
    // value at 2 * 510 / 2 = 510.
    SE_WCHAR *name = &b->name_cells[i * kNameBytes / 2];
    SE_WCHAR *value = &b->value_cells[i * kValueBytes / 2];
    db_wcopy(name, kNameBytes / 2, b->names[i]);
    db_wcopy(value, kValueBytes / 2, b->values[i] ? b->values[i] : u"");
    // Units become bytes here: a name of 10 characters has length 20. It is measured on the cell
    // after the copy, so it cannot exceed what the cell holds.
    b->name_len[i] = static_cast<ub2>(db_wlen(name) * 2);
    b->value_len[i] = static_cast<ub2>(db_wlen(value) * 2);
    // A missing value and an empty one both end up here with length 0 and are sent as NULL.
    if (b->value_len[i] == 0) b->value_ind[i] = -1;
  }
  for (int i = 0; i < 3; i++) b->current[i] = static_cast<ub4>(n);
}

// Called back by db_package_run with the S_WriteBinds as context. The bind names must match those
// in kWriteBlock.
int S_bind_write(DB_SDA_DEF *sda, void *context) {
  auto *b = static_cast<S_WriteBinds *>(context);
  const SE_LocatorRecord *r = b->rec;
  b->locator_id = r->locator_id;
  b->type = r->type;
  S_fill_arrays(b);
  // The element count is at least 1, unlike num, which tells the procedure how many properties are
  // real.
  ub4 n = static_cast<ub4>(b->ids.size());
  // The chain stops at the first bind that fails. The || reduces its code to 1, so the caller
  // learns only that some bind failed, not which error it was.
  return db_sda_bind_by_name(sda, ":locator_id", &b->locator_id, 4, SQLT_INT, nullptr, nullptr) ||
         db_bind_text_copy(sda, ":name", r->name, false, &b->texts[0]) ||
         db_bind_text_copy(sda, ":owner", r->owner, false, &b->texts[1]) ||
         db_bind_text_copy(sda, ":category", r->category, false, &b->texts[2]) ||
         db_sda_bind_by_name(sda, ":type", &b->type, 4, SQLT_INT, nullptr, nullptr) ||
         db_bind_text_copy(sda, ":description", r->description, false, &b->texts[3]) ||
         db_sda_bind_by_name(sda, ":num_properties", &b->num, 4, SQLT_INT, nullptr, nullptr) ||
         db_sda_bind_array_by_name(sda, ":record_id_list", b->ids.data(), 4, SQLT_INT,
                                   b->id_ind.data(), b->id_len.data(), n, &b->current[0], 0,
                                   b->rcodes[0].data()) ||
         db_sda_bind_array_by_name(sda, ":property_list", b->name_cells.data(), kNameBytes,
                                   SQLT_CHR, b->name_ind.data(), b->name_len.data(), n,
                                   &b->current[1], 0, b->rcodes[1].data()) ||
         db_sda_bind_array_by_name(sda, ":value_list", b->value_cells.data(), kValueBytes, SQLT_CHR,
                                   b->value_ind.data(), b->value_len.data(), n, &b->current[2], 0,
                                   b->rcodes[2].data());
}

int S_execute_plsql(DB_ConnectionRecord *conn, const char *procedure, const SE_LocatorRecord *r,
                    const int32_t *record_ids, const SE_WCHAR *const *names,
                    const SE_WCHAR *const *values) {
  // names and values are required only when there are properties; record_ids may be null in either
  // case.
  if (!conn || !r || (r->num_properties > 0 && (!names || !values))) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  // Lives on this stack frame, and the binds point into it, so it has to outlast db_package_run.
  S_WriteBinds b{};
  b.rec = r;
  b.record_ids = record_ids;
  b.names = names;
  b.values = values;
  // A negative count is treated as no properties.
  b.num = r->num_properties > 0 ? r->num_properties : 0;
  const SE_WCHAR *o = conn->schema_owner;
  std::u16string block = db_wformat(kWriteBlock, o, o, procedure, o);
  return db_package_run(conn, block.c_str(), S_message(conn).c_str(), S_bind_write, &b, 24,
                        DB_EXEC_PLAIN);
}

}  // namespace

// Same path as the update below; only the package procedure differs.
extern "C" int DB_sp_qellocators_def_insert(DB_ConnectionRecord *conn, const SE_LocatorRecord *r,
                                            const int32_t *record_ids, const SE_WCHAR *const *names,
                                            const SE_WCHAR *const *values) try {
  return S_execute_plsql(conn, "insert_locator", r, record_ids, names, values);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_sp_qellocators_def_update(DB_ConnectionRecord *conn, const SE_LocatorRecord *r,
                                            const int32_t *record_ids, const SE_WCHAR *const *names,
                                            const SE_WCHAR *const *values) try {
  return S_execute_plsql(conn, "update_locator", r, record_ids, names, values);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Answers through none_other, not through the status: 1 means that no binding row of the table
// names a locator other than locator_id. A table with no bindings at all also gives 1. On failure
// it stays 0, so a table is not reported as free by mistake. The table comes before the owner in
// the arguments.
extern "C" int db_table_has_any_locator(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                        const SE_WCHAR *owner, int32_t locator_id,
                                        int32_t *none_other) try {
  if (!conn || !table || !owner || !none_other) return SE_INVALID_POINTER;
  *none_other = 0;
  SE_WCHAR name[DB_TABLE_NAME_UNITS], who[DB_OWNER_NAME_UNITS];
  SE_WCHAR id_text[16];
  db_wcopy(name, DB_TABLE_NAME_UNITS, table);
  db_wcopy(who, DB_OWNER_NAME_UNITS, owner);
  // prop_value is text, so the id is compared as text: 42 is bound as "42".
  db_wcopy(id_text, 16, db_wformat("%d", locator_id).c_str());
  int32_t record_id = 0;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 3;
  sda.ndfn_cols = 1;
  int rc = db_sda_prepare_stmt(
      &sda, db_wformat("SELECT record_id from %U WHERE object_name = :object_name AND "
                       "object_owner = :object_owner AND %s AND prop_value != :locator_id",
                       S_metadata(conn).c_str(), kBinding)
                .c_str());
  // Any failed bind or define gives SE_DB_IO_ERROR; only when all of them succeed is the statement
  // executed and its first row fetched.
  if (rc == SE_SUCCESS)
    rc = db_bind_wtext(&sda, ":object_name", name) || db_bind_wtext(&sda, ":object_owner", who) ||
                 db_bind_wtext(&sda, ":locator_id", id_text) ||
                 db_sda_define_by_pos(&sda, 1, &record_id, 4, SQLT_INT, nullptr, nullptr, nullptr)
             ? SE_DB_IO_ERROR
             : db_sda_execute_and_fetch(&sda, 1);
  // Positive codes come from Oracle and are logged and recorded; the library's own statuses are
  // negative. The error is read from the statement, so this has to come before db_sda_free.
  if (rc > 0 && rc != DB_ORA_NO_DATA) {
    SES_print_qelerr(db_conn_log(conn), 0, "db_table_has_any_locator() Fetch Error(%d)\n", rc);
    dberr(conn, db_sda_oci_error(&sda));
  }
  db_sda_free(&sda);
  // Finding no row is the positive answer here. One fetched row is enough to show that another
  // locator is bound.
  if (rc == DB_ORA_NO_DATA) *none_other = 1;
  return rc == SE_SUCCESS || rc == DB_ORA_NO_DATA ? SE_SUCCESS : SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// The registration ids of the tables bound to the locator and to no other.
int S_table_unregister_locator(DB_ConnectionRecord *conn, int32_t locator_id,
                               std::vector<int32_t> *ids) {
  // The fetch writes into these buffers again for every row, so the loop below copies them out
  // before it goes on.
  SE_WCHAR id_text[16], table[DB_TABLE_NAME_UNITS] = {0}, owner[DB_OWNER_NAME_UNITS] = {0};
  db_wcopy(id_text, 16, db_wformat("%d", locator_id).c_str());
  int32_t reg_id = 0;
  // Three parallel lists: candidate i has its table and owner at the same index. They are
  // collected completely and the cursor is freed before db_table_has_any_locator runs its own
  // query for each.
  std::vector<std::u16string> tables, owners;
  std::vector<int32_t> candidates;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 1;
  sda.ndfn_cols = 3;
  // Starts from table_registry, so a binding row whose table is not registered yields no id.
  std::u16string sql = db_wformat(
      "SELECT registration_id,table_name, owner  FROM %U.table_registry  WHERE (table_name,owner) "
      "IN (SELECT  object_name, object_owner from %U  WHERE %s AND prop_value = :locator_id)",
      conn->schema_owner, S_metadata(conn).c_str(), kBinding);
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == SE_SUCCESS)
    rc = db_bind_wtext(&sda, ":locator_id", id_text) ||
                 db_sda_define_by_pos(&sda, 1, &reg_id, 4, SQLT_INT, nullptr, nullptr, nullptr) ||
                 db_sda_define_by_pos(&sda, 2, table, sizeof table, SQLT_STR, nullptr, nullptr,
                                      nullptr) ||
                 db_sda_define_by_pos(&sda, 3, owner, sizeof owner, SQLT_STR, nullptr, nullptr,
                                      nullptr)
             ? SE_DB_IO_ERROR
             : db_sda_execute_and_fetch(&sda, 1);
  // Runs until a fetch returns anything but success; DB_ORA_NO_DATA is the normal end, also when
  // there was no row at all.
  for (; rc == SE_SUCCESS; rc = db_sda_fetch(&sda, 1)) {
    candidates.push_back(reg_id);
    tables.push_back(table);
    owners.push_back(owner);
  }
  if (rc > 0 && rc != DB_ORA_NO_DATA) {
    SES_print_qelerr(db_conn_log(conn), 0, "S_table_unregister_locator Execute/Fetch error (%d).\n",
                     rc);
    dberr(conn, db_sda_oci_error(&sda));
  }
  db_sda_free(&sda);
  // Any end other than DB_ORA_NO_DATA is a failure. Library statuses pass through, while positive
  // Oracle codes become SE_DB_IO_ERROR.
  if (rc != DB_ORA_NO_DATA) return rc < 0 ? rc : SE_DB_IO_ERROR;
  // For locator 7, a table bound to 7 and 9 is left out, because the row for 9 is found; a table
  // bound only to 7 is added to ids.
  for (size_t i = 0; i < candidates.size(); i++) {
    int32_t none_other = 0;
    if (db_table_has_any_locator(conn, tables[i].c_str(), owners[i].c_str(), locator_id,
                                 &none_other) != SE_SUCCESS)
      return SE_DB_IO_ERROR;
    if (none_other) ids->push_back(candidates[i]);
  }
  return SE_SUCCESS;
}

// The context for S_bind_id. It must live until the package call has run, since the bind points at
// its field.
struct S_IdBind {
  int32_t id;
};

int S_bind_id(DB_SDA_DEF *sda, void *context) {
  return db_sda_bind_by_name(sda, ":locator_id", &static_cast<S_IdBind *>(context)->id, 4, SQLT_INT,
                             nullptr, nullptr);
}

}  // namespace

// Appends to the caller's array, so on entry *registration_ids must be null with *count 0, or a
// block that realloc accepts holding *count ids. The tables are looked up before the delete runs,
// while the rows that bind them can still be read.
extern "C" int DB_sp_qellocators_def_delete(DB_ConnectionRecord *conn, int32_t locator_id,
                                            int32_t **registration_ids, int32_t *count) try {
  if (!conn || !registration_ids || !count) return SE_INVALID_POINTER;
  std::vector<int32_t> ids;
  int rc = S_table_unregister_locator(conn, locator_id, &ids);
  for (int32_t id : ids) {
    // Grows by one element per id: with *count at 2 the new id goes to index 2 and the count
    // becomes 3.
    void *grown = realloc(*registration_ids, (static_cast<size_t>(*count) + 1) * sizeof(int32_t));
    // The old block is still valid after a failed realloc, and *registration_ids and *count still
    // describe it, so the caller can free it.
    if (!grown) return SE_OUT_OF_MEMORY;
    *registration_ids = static_cast<int32_t *>(grown);
    (*registration_ids)[(*count)++] = id;
  }
  // If the lookup failed, the locator is not deleted.
  if (rc != SE_SUCCESS) return rc;
  DB_instance_clear_xerr(conn);
  S_IdBind b{locator_id};
  const SE_WCHAR *o = conn->schema_owner;
  return db_package_run(conn, db_wformat(kDeleteBlock, o, o).c_str(), S_message(conn).c_str(),
                        S_bind_id, &b, 24, DB_EXEC_PLAIN);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

/* ---- Reads -------------------------------------------------------------------------- */

namespace {

// One fetched row: the locator's columns and one property.
struct S_Row {
  // The defines write straight into this record; its property arrays are not filled from the row.
  SE_LocatorRecord rec;
  // Set to -1 by a fetch whose column is NULL. For the property this is the outer join's mark of a
  // locator that has none.
  sb2 desc_ind, prop_ind, value_ind;
  SE_WCHAR property[DB_LOCATOR_PROPERTY_UNITS];
  SE_WCHAR value[DB_LOCATOR_VALUE_UNITS];
};

// Positions 1 to 8 must follow the select list of S_select. The result is 0 or 1, since || drops
// the error code.
int S_define_row(DB_SDA_DEF *sda, S_Row *row) {
  SE_LocatorRecord *r = &row->rec;
  // The size is in bytes, so sizeof of the whole array is the right argument, not its number of
  // units.
  auto text = [&](ub4 pos, SE_WCHAR *buf, sb4 bytes, sb2 *ind) {
    return db_sda_define_by_pos(sda, pos, buf, bytes, SQLT_STR, ind, nullptr, nullptr);
  };
  return db_sda_define_by_pos(sda, 1, &r->locator_id, 4, SQLT_INT, nullptr, nullptr, nullptr) ||
         text(2, r->name, sizeof r->name, nullptr) || text(3, r->owner, sizeof r->owner, nullptr) ||
         text(4, r->category, sizeof r->category, nullptr) ||
         db_sda_define_by_pos(sda, 5, &r->type, 4, SQLT_INT, nullptr, nullptr, nullptr) ||
         text(6, r->description, sizeof r->description, &row->desc_ind) ||
         text(7, row->property, sizeof row->property, &row->prop_ind) ||
         text(8, row->value, sizeof row->value, &row->value_ind);
}

// A locator being gathered: its record and properties.
struct S_Gathered {
  // The two array pointers mean nothing until S_copy_property_value has set them.
  SE_LocatorRecord rec;
  // Parallel lists: values[i] belongs to names[i], with an empty string for a NULL value.
  std::vector<std::u16string> names, values;
};

// Moves the gathered properties into the record's two arrays; -12.
int S_copy_property_value(S_Gathered *g) {
  g->rec.num_properties = static_cast<int32_t>(g->names.size());
  // Without properties the record is complete at this point, with count 0 and both arrays null.
  g->rec.property_names = g->rec.property_values = nullptr;
  if (g->names.empty()) return SE_SUCCESS;
  int32_t n = g->rec.num_properties;
  if (SES_allocate_wstring_array(&g->rec.property_names, n, DB_LOCATOR_PROPERTY_UNITS) != 0 ||
      SES_allocate_wstring_array(&g->rec.property_values, n, DB_LOCATOR_VALUE_UNITS) != 0) {
    // Reached when either allocation fails. The names array may already exist by then and has no
    // other owner, so it is released here.
    SES_free_wstring_array(g->rec.property_names);
    g->rec.property_names = nullptr;
    return SE_OUT_OF_MEMORY;
  }
  for (int32_t i = 0; i < n; i++) {
    db_wcopy(g->rec.property_names[i], DB_LOCATOR_PROPERTY_UNITS, g->names[i].c_str());
    db_wcopy(g->rec.property_values[i], DB_LOCATOR_VALUE_UNITS, g->values[i].c_str());
  }
  return SE_SUCCESS;
}

// Reads the rows of a prepared and bound query into one record per
// locator. -51 recorded on a failure; a failed execute or fetch is logged
// with failure_log, the reader's own line, which takes the Oracle error.
int S_read_locators(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, const char *failure_log,
                    std::vector<S_Gathered> *out) {
  // The defines hold addresses inside this row, so it is set up once and reused for every fetch.
  S_Row row{};
  if (S_define_row(sda, &row) != 0) {
    dberr(conn, db_sda_oci_error(sda));
    return SE_DB_IO_ERROR;
  }
  int rc = db_sda_execute_and_fetch(sda, 1);
  for (; rc == SE_SUCCESS; rc = db_sda_fetch(sda, 1)) {
    // Clears the text so that a NULL description cannot show the one from an earlier row.
    if (row.desc_ind == -1) row.rec.description[0] = 0;
    // Only the last record is compared, so the rows of one locator must arrive together. Rows (5,
    // a), (5, b), (8, NULL) give two records: 5 with two properties and 8 with none.
    if (out->empty() || out->back().rec.locator_id != row.rec.locator_id)
      out->push_back({row.rec, {}, {}});
    // The locator itself is already recorded above, so skipping here loses only the absent
    // property.
    if (row.prop_ind == -1) continue;
    out->back().names.push_back(row.property);
    out->back().values.push_back(row.value_ind == -1 ? u"" : row.value);
  }
  // The normal end of the rows. An empty result is a success too, and the callers decide what it
  // means.
  if (rc == DB_ORA_NO_DATA) return SE_SUCCESS;
  // Taken once, before anything else touches the statement, because both the log line and the
  // recorded error use it.
  ErrorVector v = db_sda_oci_error(sda);
  SES_print_qelerr(db_conn_log(conn), 0, failure_log, v.code);
  if (rc > 0) dberr(conn, v);
  return SE_DB_IO_ERROR;
}

// object_type = 2 belongs to the join condition, not to a WHERE clause: there it would drop the
// locators without properties, whose METADATA columns are all NULL. Callers append their own WHERE
// and ORDER BY.
std::u16string S_select(DB_ConnectionRecord *conn) {
  std::u16string l = S_locators(conn), m = S_metadata(conn);
  return db_wformat(
      "SELECT locator_id, name, owner, category, type, %U.description, property, prop_value "
      "FROM %U LEFT OUTER JOIN %U ON %U.name = %U.object_name AND %U.owner = %U.object_owner AND "
      "%U.object_type = 2",
      l.c_str(), l.c_str(), m.c_str(), l.c_str(), m.c_str(), l.c_str(), m.c_str(), m.c_str());
}

// One locator by its query (binds: name and owner, or the id).
int S_locator_get_info(DB_ConnectionRecord *conn, const std::u16string &sql, SE_WCHAR *name,
                       SE_WCHAR *owner, int32_t *id, SE_LocatorRecord *out) {
  // Zeroed first, so after any failure the caller holds a record with null arrays and no
  // properties.
  memset(out, 0, sizeof *out);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  sda.ndfn_cols = 8;
  std::vector<S_Gathered> found;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == SE_SUCCESS) {
    // A non-null id chooses the query by id; otherwise name and owner must both be given.
    rc = id ? db_sda_bind_by_name(&sda, ":locator_id", id, 4, SQLT_INT, nullptr, nullptr)
            : db_bind_wtext(&sda, ":name", name) || db_bind_wtext(&sda, ":owner", owner);
    rc = rc ? SE_DB_IO_ERROR
            : S_read_locators(conn, &sda, "S_locator_get_info Execute/Fetch error (%d).\n", &found);
  }
  // Everything fetched has been copied into found, so the statement can go before the result is
  // examined.
  db_sda_free(&sda);
  if (rc != SE_SUCCESS) return rc;
  // A locator without properties still yields one row through the outer join, so empty means that
  // the locator does not exist.
  if (found.empty()) return SE_LOCATOR_NOEXIST;
  rc = S_copy_property_value(&found[0]);
  // A plain copy that hands the two arrays over to the caller, who has to free them.
  if (rc == SE_SUCCESS) *out = found[0].rec;
  return rc;
}

}  // namespace

// Accepts "owner.name" or a bare name, which is looked up under the current user.
extern "C" int DB_locator_get_info(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                                   SE_LocatorRecord *out) try {
  if (!conn || !name || !out) return SE_INVALID_POINTER;
  std::u16string whole(name);
  // The last dot divides the two, so a quoted owner may contain dots: "A.B".roads gives owner A.B
  // and name roads.
  size_t dot = whole.rfind(u'.');
  SE_WCHAR owner[DB_OWNER_NAME_UNITS] = {0}, part[32] = {0};
  if (dot == std::u16string::npos) {
    DB_instance_get_current_user(conn, owner);
  } else {
    db_wcopy(owner, DB_OWNER_NAME_UNITS, whole.substr(0, dot).c_str());
    // A quoted owner loses its quotes and keeps its case; an unquoted one is uppercased. The name
    // is used as written, so gis.Roads looks for Roads owned by GIS.
    if (owner[0] == u'"')
      db_strip_delimiters(owner);
    else
      UPPERCASE(conn, owner, DB_OWNER_NAME_UNITS);
  }
  db_wcopy(part, 32, dot == std::u16string::npos ? name : whole.substr(dot + 1).c_str());
  std::u16string sql = S_select(conn) + db_wformat(
                                            " WHERE name = :name AND owner = :owner ORDER "
                                            "BY %U.record_id",
                                            S_metadata(conn).c_str());
  return S_locator_get_info(conn, sql, part, owner, nullptr, out);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_locator_get_info_by_id(DB_ConnectionRecord *conn, int32_t locator_id,
                                         SE_LocatorRecord *out) try {
  if (!conn || !out) return SE_INVALID_POINTER;
  // A local copy, since the bind needs an address that stays valid until the fetch.
  int32_t id = locator_id;
  std::u16string sql =
      S_select(conn) +
      db_wformat(" WHERE locator_id = :locator_id ORDER BY %U.record_id", S_metadata(conn).c_str());
  return S_locator_get_info(conn, sql, nullptr, nullptr, &id, out);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_locator_get_info_list(DB_ConnectionRecord *conn, const SE_WCHAR *where,
                                        SE_LocatorRecord **list, int32_t *count) try {
  if (!conn || !list || !count) return SE_INVALID_POINTER;
  *list = nullptr;
  *count = 0;
  const SE_WCHAR *condition = where ? db_leftjust_where_clause(where) : nullptr;
  // Without a condition, or with an empty one, all locators are listed.
  if (condition && db_is_string_empty(condition)) condition = nullptr;
  if (int rc = condition ? db_check_condition(condition) : SE_SUCCESS; rc != SE_SUCCESS)
    return db_host_text_status(rc, SE_INVALID_PARAM_VALUE);
  std::u16string sql = S_select(conn);
  if (condition) sql += db_wformat(" WHERE (%U)", condition);
  // S_read_locators depends on the order by locator_id: without it, the scattered rows of one
  // locator would become several records. The record_id keeps the properties of each locator in a
  // steady order.
  sql += db_wformat(" ORDER BY locator_id,%U.record_id", S_metadata(conn).c_str());
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 8;
  std::vector<S_Gathered> found;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == SE_SUCCESS)
    rc =
        S_read_locators(conn, &sda, "DB_locator_get_info_list ExecuTe/Fetch error (%d).\n", &found);
  db_sda_free(&sda);
  // No match is a success with a null list and count 0, unlike the single reads, which answer
  // SE_LOCATOR_NOEXIST.
  if (rc != SE_SUCCESS || found.empty()) return rc;
  // Zeroed, so entries that the loop below does not reach after a failure have null arrays.
  auto *out = static_cast<SE_LocatorRecord *>(calloc(found.size(), sizeof(SE_LocatorRecord)));
  if (!out) return SE_OUT_OF_MEMORY;
  // Stops at the first allocation failure, but the list and full count are still handed out, so
  // the caller must release them even when the status is an error.
  for (size_t i = 0; i < found.size() && rc == SE_SUCCESS; i++) {
    rc = S_copy_property_value(&found[i]);
    if (rc == SE_SUCCESS) out[i] = found[i].rec;
  }
  *list = out;
  *count = static_cast<int32_t>(found.size());
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

/* ---- Locators of a registered table -------------------------------------------------- */

extern "C" int DB_registered_table_get_locator(DB_ConnectionRecord *conn,
                                               const SE_Registration *reg, int32_t **ids,
                                               int32_t *count) try {
  if (!conn || !reg || !ids || !count) return SE_INVALID_POINTER;
  *ids = nullptr;
  *count = 0;
  std::vector<int32_t> found;
  // Passes the owner before the table name, the reverse of db_table_has_any_locator.
  int rc = db_registry_select_ints(
      conn,
      db_wformat("SELECT TO_NUMBER(prop_value) from %U WHERE object_name = :object_name AND "
                 "object_owner = :object_owner AND %s",
                 S_metadata(conn).c_str(), kBinding),
      reg->owner, reg->table_name, &found);
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0, "DB_registered_table_get_locator() Fetch Error(%d)\n",
                     rc);
    // Oracle's positive codes are not passed on; they become SE_DB_IO_ERROR.
    return rc < 0 ? rc : SE_DB_IO_ERROR;
  }
  // A table bound to no locator is a success with a null array and count 0.
  if (found.empty()) return SE_SUCCESS;
  *ids = static_cast<int32_t *>(malloc(found.size() * sizeof(int32_t)));
  if (!*ids) return SE_OUT_OF_MEMORY;
  // The ids move into a malloc block, which the caller has to free.
  memcpy(*ids, found.data(), found.size() * sizeof(int32_t));
  *count = static_cast<int32_t>(found.size());
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_registered_table_delete_locator(DB_ConnectionRecord *conn,
                                                  const SE_Registration *reg, int32_t locator_id,
                                                  int32_t *no_other) try {
  if (!conn || !reg || !no_other) return SE_INVALID_POINTER;
  *no_other = 0;
  // The id goes into the text as a formatted integer, so locator 42 gives prop_value = '42'. The
  // class and property tests repeat those of kBinding.
  std::u16string where = db_wformat(
      "class_name = 'QEL internal' AND property = 'Locator ID' AND prop_value = '%d'", locator_id);
  int rc = DB_sp_metadata_def_delete_by_where(conn, reg, where.c_str());
  if (rc != SE_SUCCESS) return rc;
  // Asked only after the delete has succeeded. no_other becomes 1 when the table has no binding to
  // a different locator left.
  rc = db_table_has_any_locator(conn, reg->table_name, reg->owner, locator_id, no_other);
  return rc == SE_DB_IO_ERROR ? rc : SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
