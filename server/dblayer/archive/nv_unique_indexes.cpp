/* nv_unique_indexes.cpp -- the user's unique indexes and unique or
 * primary-key constraints of a non-versioned archiving table hold for the
 * current rows only: while the table archives, each ends with the column
 * ROZ_TO_DATE; when archiving ends, that column comes out again.
 *
 * Function-based indexes and the archive's own ROZ_CT indexes are left
 * alone. A key that foreign keys reference is never rebuilt: a foreign key
 * names the key's columns exactly, so it could not stand beside the
 * rebuilt key, and dropping it (CASCADE) would lose the user's rule for
 * good; the table is refused before anything changes (-83).
 *
 * Invariants:
 *   1. An index already in the form asked for is left as it is, so that
 *      a rebuild that stopped part way can run again.
 *   2. An index dropped for its rebuild is made again as it was when the
 *      new form cannot be made.
 */
#include <string.h>

#include <string>
#include <vector>

#include "archive_internal.h"
#include "db_archive.h"
#include "db_guard.h"
#include "db_ora_errors.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

constexpr int kBatch = 100;
constexpr int kNameBytes = 31 * 2; /* one 30-character name and its terminator */
constexpr int kMaxIndexColumns = 32;

// Runs a query of names bound to up to three texts, fetching kBatch at a
// time; each batch's names go to names. 0 or -51 (recorded).
int S_query_names(DB_ConnectionRecord *conn, const char16_t *sql,
                  const std::vector<std::pair<const char *, const SE_WCHAR *>> &binds,
                  std::vector<std::u16string> *names, int limit) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = static_cast<int32_t>(binds.size());
  sda.ndfn_cols = 1;
  int rc = db_sda_prepare_stmt(&sda, sql);
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  std::vector<SE_WCHAR> buf(kBatch * 31);
  std::vector<ub2> lengths(kBatch);
  int orc = 0;
  for (const auto &b : binds)
    if (orc == 0)
      orc =
          db_sda_bind_by_name(&sda, b.first, const_cast<SE_WCHAR *>(b.second),
                              static_cast<sb4>(db_wlen(b.second) * 2), SQLT_CHR, nullptr, nullptr);
  if (orc == 0)
    orc = db_sda_define_array_by_pos(&sda, 1, buf.data(), kNameBytes, SQLT_CHR, nullptr,
                                     lengths.data(), kNameBytes, nullptr);
  int32_t taken = 0;
  for (bool first = true; orc == 0; first = false) {
    int frc = first ? db_sda_execute_stmt(&sda, kBatch, DB_EXEC_PLAIN) : db_sda_fetch(&sda, kBatch);
    if (frc != 0 && frc != DB_ORA_NO_DATA) {
      orc = frc;
      break;
    }
    for (int32_t i = 0; i < sda.rows_processed - taken; i++)
      if (static_cast<int>(names->size()) < limit)
        names->push_back(std::u16string(&buf[i * 31], lengths[i] / 2));
    taken = sda.rows_processed;
    if (frc == DB_ORA_NO_DATA) break;
  }
  if (orc != 0) {
    ErrorVector e = db_sda_oci_error(&sda);
    if (e.code) dberr(conn, e);
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  db_sda_free(&sda);
  return SE_SUCCESS;
}

// The constraint an index enforces and its kind (1 unique, 2 primary key,
// 3 other); 0, DB_ORA_NO_DATA when it enforces none, or -51.
int S_get_constraint_name_type_from_index(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                          const SE_WCHAR *table, const SE_WCHAR *index,
                                          std::u16string *name, int32_t *type) {
  SE_WCHAR found[31] = {};
  ub2 length = 0;
  int rc = db_archive_select_one(
      conn,
      u"select ac.constraint_name, decode(ac.constraint_type,'U',1,'P','2',3) from "
      u"all_constraints ac where ac.owner = :oname and ac.table_name = :tname and "
      u"ac.index_name = :iname and ac.constraint_type IN ('U','P')",
      3, 2, [&](DB_SDA_DEF *sda) {
        const SE_WCHAR *values[] = {owner, table, index};
        const char *names[] = {":oname", ":tname", ":iname"};
        int orc = 0;
        for (int i = 0; i < 3 && orc == 0; i++)
          orc = db_sda_bind_by_name(sda, names[i], const_cast<SE_WCHAR *>(values[i]),
                                    static_cast<sb4>(db_wlen(values[i]) * 2), SQLT_CHR, nullptr,
                                    nullptr);
        if (orc == 0)
          orc =
              db_sda_define_by_pos(sda, 1, found, kNameBytes, SQLT_CHR, nullptr, &length, nullptr);
        if (orc == 0)
          orc = db_sda_define_by_pos(sda, 2, type, 4, SQLT_INT, nullptr, nullptr, nullptr);
        return orc;
      });
  if (rc == DB_ORA_NO_DATA) return DB_ORA_NO_DATA;
  if (rc != SE_SUCCESS) return SE_DB_IO_ERROR;
  name->assign(found, length / 2);
  return SE_SUCCESS;
}

// The statement that makes the index (or its constraint, whose text is
// head) over columns, ROZ_TO_DATE left out and appended when add is set.
int S_create_text(const std::u16string &head, const std::vector<std::u16string> &columns,
                  int32_t add, std::u16string *sql) {
  *sql = head;
  bool first = true;
  for (const std::u16string &c : columns) {
    if (SES_wstrcasecmp(c.c_str(), u"ROZ_TO_DATE") == 0) continue;
    std::u16string q;
    int rc = db_sql_identifier(c.c_str(), &q);
    if (rc != SE_SUCCESS) return rc;
    *sql += (first ? u"" : u",") + q;
    first = false;
  }
  *sql += add ? u",ROZ_TO_DATE)" : u")";
  return SE_SUCCESS;
}

// Whether the index's columns are already in the form asked for: ending
// with ROZ_TO_DATE (add set), or without it.
bool S_in_form(const std::vector<std::u16string> &columns, int32_t add) {
  bool has = false;
  for (const std::u16string &c : columns)
    has = has || SES_wstrcasecmp(c.c_str(), u"ROZ_TO_DATE") == 0;
  if (!add) return !has;
  return SES_wstrcasecmp(columns.back().c_str(), u"ROZ_TO_DATE") == 0;
}

// Drops the index (or its constraint) and makes it again with or without
// ROZ_TO_DATE as last column; when the new form fails, the old one is made
// again and the failure answered.
int S_recreate_nva_unique_index(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                const SE_WCHAR *table, const SE_WCHAR *index, int32_t add) {
  std::vector<std::u16string> columns;
  int rc = S_query_names(conn,
                         u"SELECT aic.column_name FROM all_ind_columns aic WHERE aic.index_owner = "
                         u":i_owner AND aic.index_name = :i_index ORDER BY column_position",
                         {{":i_owner", owner}, {":i_index", index}}, &columns, kMaxIndexColumns);
  if (rc != SE_SUCCESS || columns.empty() || S_in_form(columns, add)) return rc;
  std::u16string qowner, qtable, qindex;
  if ((rc = db_sql_identifier(owner, &qowner)) || (rc = db_sql_identifier(table, &qtable)) ||
      (rc = db_sql_identifier(index, &qindex)))
    return rc;
  std::u16string sql;
  rc = S_execute_ddlsql(conn, db_wformat("DROP index %U.%U", qowner.c_str(), qindex.c_str()),
                        DB_EXEC_PLAIN, db_wformat("Failed to drop index %U.%U", owner, index));
  if (rc == SE_SUCCESS) {
    sql = db_wformat("CREATE unique index %U.%U on %U.%U (", qowner.c_str(), qindex.c_str(),
                     qowner.c_str(), qtable.c_str());
  } else if (rc == DB_ORA_INDEX_ENFORCES_KEY) {
    std::u16string constraint, qconstraint;
    int32_t type = 3;
    rc = S_get_constraint_name_type_from_index(conn, owner, table, index, &constraint, &type);
    if (rc == SE_SUCCESS) rc = db_sql_identifier(constraint.c_str(), &qconstraint);
    if (rc != SE_SUCCESS) return rc;
    std::u16string drop = db_wformat("ALTER TABLE %U.%U DROP CONSTRAINT %U", qowner.c_str(),
                                     qtable.c_str(), qconstraint.c_str());
    std::u16string text = db_wformat("Failed to drop constraint %U.%U", owner, constraint.c_str());
    // Never CASCADE: the foreign keys were checked for before anything
    // changed, and one made since is refused here (2273) rather than lost.
    rc = S_execute_ddlsql(conn, drop, DB_EXEC_PLAIN, text);
    if (rc != SE_SUCCESS) return rc;
    if (type != 1 && type != 2) return SE_SUCCESS;
    sql = db_wformat(type == 1 ? "ALTER TABLE %U.%U ADD CONSTRAINT %U UNIQUE ("
                               : "ALTER TABLE %U.%U ADD CONSTRAINT %U PRIMARY KEY (",
                     qowner.c_str(), qtable.c_str(), qconstraint.c_str());
  } else {
    return rc;
  }
  std::u16string made, kept;
  const bool had = !S_in_form(columns, 0);
  if ((rc = S_create_text(sql, columns, add, &made)) != SE_SUCCESS ||
      (rc = S_create_text(sql, columns, had, &kept)) != SE_SUCCESS)
    return rc;
  const std::u16string text = db_wformat("Failed to re-create index %U.%U", owner, index);
  rc = S_execute_ddlsql(conn, made, DB_EXEC_PLAIN, text);
  if (rc != SE_SUCCESS) {
    // The drop is committed: the user's key comes back as it was.
    DB_ExtendedErrorRecord kept_error = conn->xerr;
    S_execute_ddlsql(conn, kept, DB_EXEC_PLAIN, text);
    conn->xerr = kept_error;
  }
  return rc;
}

}  // namespace

extern "C" int db_nv_archive_check_foreign_keys(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                                const SE_WCHAR *table) try {
  if (!conn || !owner || !table) return SE_INVALID_POINTER;
  std::vector<std::u16string> keys;
  int rc = S_query_names(
      conn,
      u"SELECT r.constraint_name FROM all_constraints c, all_constraints r "
      u"WHERE c.owner = :i_owner AND c.table_name = :i_table AND c.constraint_type IN ('U','P') "
      u"AND r.constraint_type = 'R' AND r.r_owner = c.owner AND r.r_constraint_name = "
      u"c.constraint_name ORDER BY 1",
      {{":i_owner", owner}, {":i_table", table}}, &keys, kMaxIndexColumns);
  if (rc != SE_SUCCESS || keys.empty()) return rc;
  std::u16string names;
  for (const std::u16string &k : keys) names += (names.empty() ? u"" : u", ") + k;
  conn->xerr.status = SE_NOT_SUPPORTED_FOR_OBJECT;
  conn->xerr.dbms_error = 0;
  db_wcopy(conn->xerr.message, DB_ERROR_MESSAGE_UNITS,
           u"Foreign keys reference a unique key of the table; archiving would drop them");
  db_wcopy(conn->xerr.detail, DB_ERROR_DETAIL_UNITS, names.c_str());
  return SE_NOT_SUPPORTED_FOR_OBJECT;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_nv_archive_maintain_unique_indexes(DB_ConnectionRecord *conn,
                                                     const SE_WCHAR *owner, const SE_WCHAR *table,
                                                     int32_t add) try {
  if (!conn || !owner || !table) return SE_INVALID_POINTER;
  std::vector<std::u16string> indexes;
  int rc = S_query_names(conn,
                         u"SELECT ai.index_name FROM all_indexes ai WHERE ai.owner = :i_owner AND "
                         u"ai.table_name = :i_table AND ai.uniqueness = 'UNIQUE' AND "
                         u"ai.index_type not like 'FUNCTION%' AND ai.index_name not like 'ROZ_CT%'",
                         {{":i_owner", owner}, {":i_table", table}}, &indexes, 1 << 20);
  if (rc == SE_SUCCESS) rc = db_nv_archive_check_foreign_keys(conn, owner, table);
  for (size_t i = 0; rc == SE_SUCCESS && i < indexes.size(); i++)
    rc = S_recreate_nva_unique_index(conn, owner, table, indexes[i].c_str(), add);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
