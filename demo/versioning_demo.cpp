// The versioning part of the demonstration: as DEMO_USER it makes a small
// table multiversioned (business rows, adds table A<id>, deletes table D<id>),
// creates an edit state under the DEFAULT version's state and a version
// pointing at it, edits the table in that state (an insert, an update as a
// delete and an add, a delete) by writing adds rows and, through the
// library, deletes rows, marks the table modified, and counts the table's
// rows as seen from DEFAULT and from the new version through the
// state-select clause, which version of two rows the state sees, and which
// tables the state modified. The table is made plain again and the version
// and the state are deleted at the end.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_instance.h"
#include "db_versioning.h"
#include "instance_demo.h"
#include "qel_convert.h"
#include "qel_varint.h"

namespace {

constexpr int32_t kRegistration = 101;  // names the adds and deletes tables

std::string S_utf8(const char16_t *s) {
  std::string out(std::char_traits<char16_t>::length(s) * 3 + 1, '\0');
  LONG n = SES_ACharsFromWChars(out.data(), s, -1);
  out.resize(n > 0 ? n - 1 : 0);
  return out;
}

bool S_run(DB_ConnectionRecord *conn, const std::u16string &sql) {
  int rc = db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_COMMIT);
  if (rc != 0)
    std::printf("  %s failed: %d (%s)\n", S_utf8(sql.c_str()).c_str(), rc,
                S_utf8(conn->xerr.message).c_str());
  return rc == 0;
}

// The registration of the demonstration's table, as the host hands it over.
SE_Registration S_registration() {
  SE_Registration reg{};
  std::char_traits<char>::copy(reg.marker, "ReG", 4);
  reg.registration_id = kRegistration;
  std::char_traits<char16_t>::copy(reg.owner, u"DEMO_USER", 10);
  std::char_traits<char16_t>::copy(reg.table_name, u"DEMO_PARCELS", 13);
  std::char_traits<char16_t>::copy(reg.rowid_column, u"OBJECTID", 9);
  reg.object_flags = DB_REG_HAS_ROWID | DB_REG_MULTIVERSION;
  return reg;
}

// The business table with four rows, made multiversioned: its adds and
// deletes tables made by the library.
bool S_make_table(DB_ConnectionRecord *conn, const SE_Registration &reg) {
  for (const char16_t *drop : {u"DROP TABLE demo_parcels", u"DROP TABLE a101", u"DROP TABLE d101"})
    db_execute_ddlsql(conn, drop, 0, DB_EXEC_PLAIN);
  const char16_t *steps[] = {
      u"CREATE TABLE demo_parcels (objectid INTEGER NOT NULL, name VARCHAR2(20))",
      u"INSERT INTO demo_parcels VALUES (1, 'meadow')",
      u"INSERT INTO demo_parcels VALUES (2, 'orchard')",
      u"INSERT INTO demo_parcels VALUES (3, 'quarry')",
      u"INSERT INTO demo_parcels VALUES (4, 'mill')"};
  for (const char16_t *sql : steps)
    if (!S_run(conn, sql)) return false;
  int rc = DB_registered_table_multiversion(conn, &reg, 1);
  std::printf("  DEMO_PARCELS made multiversioned (A%d, D%d): status %d\n", kRegistration,
              kRegistration, rc);
  return rc == 0;
}

// The edits of the state: rows 5 and 6 added, row 2 renamed (deleted and added
// again), row 3 deleted; the table is marked modified in the state.
bool S_edit(DB_ConnectionRecord *conn, const SE_Registration &reg, int64_t state) {
  long long s = static_cast<long long>(state);
  SE_StateRecord edited{};
  edited.state_id = state;
  return S_run(conn, db_wformat("INSERT INTO a101 VALUES (5, 'vineyard', %lld)", s)) &&
         S_run(conn, db_wformat("INSERT INTO a101 VALUES (6, 'pond', %lld)", s)) &&
         DB_registered_table_insert_delete_row(conn, &reg, 2, 0, state) == 0 &&
         S_run(conn, db_wformat("INSERT INTO a101 VALUES (2, 'cider orchard', %lld)", s)) &&
         DB_registered_table_insert_delete_row(conn, &reg, 3, 0, state) == 0 &&
         DB_registered_table_mark_modified(conn, &reg, &edited) == 0 && db_commit_ddlsql(conn) == 0;
}

// Which version of rows 2 and 3 the state's lineage sees.
void S_show_row_states(DB_ConnectionRecord *conn, const SE_Registration &reg, int64_t state_id) {
  SE_StateRecord state{};
  if (DB_state_get_by_id(conn, state_id, 1, &state) != 0) return;
  DB_ListSubquery deletes{}, adds{};
  deletes.suffix = '1';
  adds.suffix = '2';
  if (DB_state_lineage_subquery(conn, &state, &deletes) == 0 &&
      DB_state_lineage_subquery(conn, &state, &adds) == 0) {
    for (int32_t row : {2, 3}) {
      int64_t seen = -1;
      int32_t feature = 0, raster = 0;
      int32_t *xml = nullptr;
      int rc = DB_registered_table_get_row_state(conn, nullptr, &reg, nullptr, nullptr, &deletes,
                                                 &adds, row, &seen, &feature, &xml, &raster);
      if (rc == 0)
        std::printf("  row %d as state %lld sees it: the version of state %lld\n", row,
                    (long long)state_id, (long long)seen);
      else
        std::printf("  row %d as state %lld sees it: none (status %d)\n", row, (long long)state_id,
                    rc);
    }
  }
  std::free(deletes.text);
  std::free(adds.text);
  std::free(state.lineage);
}

// Prints the rows of the table as seen from the state through the clause
// of filter type 2, and their count; false on a failure.
bool S_show_as_of(DB_ConnectionRecord *conn, const char *label, int64_t state_id) {
  SE_StateRecord state{};
  if (DB_state_get_by_id(conn, state_id, 1, &state) != 0) return false;
  // The lineage text names the state's lineage up to the state itself.
  SE_WCHAR *lineage = nullptr;
  int rc = DB_state_lineage_string(conn, &state, nullptr, nullptr, &lineage, 0, 0, 6);
  static const SE_WCHAR *const columns[] = {u"OBJECTID", u"NAME"};
  DB_StateSelectTable table{};
  table.table_name = u"DEMO_PARCELS";
  table.registration_id = kRegistration;
  table.rowid_column = u"OBJECTID";
  table.columns = columns;
  table.ncolumns = 2;
  table.alias_text = u"v";
  DB_StateSelect select{};
  select.filter_type = DB_FILTER_STANDARD;
  select.source_state_id = state.state_id;
  select.source_lineage_name = state.lineage_name;
  select.source_lineage_text = lineage;
  select.tables = &table;
  SE_WCHAR *clause = nullptr;
  if (rc == 0)
    rc = db_make_state_select_clause(conn, nullptr, &select, nullptr, u"DEMO_PARCELS", u"DEMO_USER",
                                     0, 0, &clause, 0, nullptr);
  std::string rows;
  int count = 0;
  if (rc == 0) {
    DB_SDA_DEF sda;
    db_sda_init(conn, &sda);
    sda.ndfn_cols = 1;
    SE_WCHAR row[64];
    std::u16string sql =
        u"SELECT objectid || ' ' || name FROM " + std::u16string(clause) + u" ORDER BY objectid";
    rc = db_sda_prepare_stmt(&sda, sql.c_str());
    if (rc == 0)
      rc = db_sda_define_by_pos(&sda, 1, row, sizeof row, SQLT_STR, nullptr, nullptr, nullptr);
    if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
    while (rc == 0 && (rc = db_sda_fetch(&sda, 1)) == 0) {
      rows += std::string(count++ ? ", " : "") + S_utf8(row);
    }
    rc = rc == 1403 ? 0 : rc;
    db_sda_free(&sda);
  }
  if (rc == 0) std::printf("  seen from %-17s %d rows: %s\n", label, count, rows.c_str());
  std::free(clause);
  std::free(lineage);
  std::free(state.lineage);
  return rc == 0;
}

// An edit state under the version's state: the new state's parent is the
// last id of the record's lineage list, so the list is the parent's own
// list followed by the parent.
int S_new_edit_state(DB_ConnectionRecord *conn, int64_t parent, int64_t *state) {
  SE_StateRecord base{};
  int rc = DB_state_get_by_id(conn, parent, 1, &base);
  if (rc != 0) return rc;
  unsigned char ids[256], buffer[264];
  unsigned char *end = ids;
  LONG length = 0;
  const unsigned char *p = SES_decode_varLONG(base.lineage, &length);
  for (int i = 0; i < base.lineage_count; i++) {
    SE_INT64 id = 0;
    p = SES_decode_varINT64(p, &id);
    end = SES_encode_varINT64(end, id);
  }
  end = SES_encode_varINT64(end, parent);
  unsigned char *list = SES_encode_varLONG(buffer, static_cast<LONG>(end - ids));
  std::char_traits<unsigned char>::copy(list, ids, static_cast<size_t>(end - ids));
  std::free(base.lineage);
  base.lineage = buffer;
  base.lineage_count++;
  int64_t lineage = 0;
  int when = 0;
  return DB_sp_states_new_edit(conn, &base, state, &lineage, &when);
}

}  // namespace

bool run_versioning_demo(const std::u16string &user_pw, SE_ERRLOG log) {
  std::printf("Versioning: a version edited in a state of its own, as DEMO_USER...\n");
  DB_ConnectionRecord *conn = nullptr;
  if (DB_instance_open(nullptr, u"QEL", u"qel", u"DEMO_USER", user_pw.c_str(), nullptr, 0, &conn,
                       log) != 0) {
    std::printf("  open failed\n");
    DB_instance_close(conn);
    return false;
  }
  const SE_Registration reg = S_registration();
  bool ok = S_make_table(conn, reg);
  SE_VersionRecord def{};
  int rc = ok ? DB_version_get_by_name(conn, conn->schema_owner, u"DEFAULT", &def) : -1;
  std::printf("  DEFAULT version: status %d, state %lld\n", rc, (long long)def.state_id);
  int64_t state = 0;
  if (rc == 0) rc = S_new_edit_state(conn, def.state_id, &state);
  std::printf("  new edit state under it: status %d, state %lld\n", rc, (long long)state);
  SE_VersionRecord version{};
  SE_WCHAR name[SE_VERSION_NAME_UNITS] = {};
  if (rc == 0) {
    std::char_traits<char16_t>::copy(version.name, u"demo_edit", 10);
    std::char_traits<char16_t>::copy(version.parent_name, u"DEFAULT", 8);
    std::char_traits<char16_t>::copy(version.parent_owner, def.owner,
                                     std::char_traits<char16_t>::length(def.owner) + 1);
    version.parent_version_id = def.version_id;
    version.status = 1;  // public
    version.state_id = state;
    rc = DB_sp_versions_def_insert(conn, &version, 1, name, 0);
    std::printf("  version \"%s\" on state %lld: status %d\n", S_utf8(name).c_str(),
                (long long)state, rc);
  }
  if (rc == 0 && !S_edit(conn, reg, state)) rc = -1;
  if (rc == 0) {
    std::printf("  edited in state %lld: rows 5 and 6 added, row 2 updated, row 3 deleted\n",
                (long long)state);
    std::string label = "version " + S_utf8(name) + ":";
    if (!S_show_as_of(conn, "DEFAULT:", def.state_id) || !S_show_as_of(conn, label.c_str(), state))
      rc = -1;
  }
  if (rc == 0) S_show_row_states(conn, reg, state);
  if (rc == 0) {
    SE_StateRecord edited{};
    edited.state_id = state;
    SE_BITMAP modified = SES_Bitmap_Create(kRegistration + 1, 0);
    int mrc = DB_state_get_modified_mvtables(conn, &edited, modified);
    std::printf("  tables modified in state %lld: status %d, registration %d %s\n",
                (long long)state, mrc, kRegistration,
                SES_Bitmap_Test(modified, kRegistration - 1) ? "marked" : "not marked");
    SES_Bitmap_Destroy(modified);
  }
  // Clean up: the table made plain again, the version, then its state.
  if (ok) {
    int off = DB_registered_table_multiversion(conn, &reg, 0);
    int32_t rows = -1;
    db_execute_select_int(conn, u"SELECT COUNT(*) FROM demo_parcels", &rows);
    std::printf("  DEMO_PARCELS plain again: status %d, %d base rows kept\n", off, rows);
  }
  if (name[0])
    std::printf("  version deleted: status %d\n",
                DB_sp_versions_def_delete(conn, conn->user_name, name));
  if (state) std::printf("  state deleted: status %d\n", DB_sp_states_def_delete(conn, &state, 1));
  DB_instance_close(conn);
  return rc == 0;
}
