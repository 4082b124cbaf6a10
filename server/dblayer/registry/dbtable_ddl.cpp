// Plain table DDL that the layer modules need of the tables share: dropping
// a table (also with the constraints that refer to it, as the removal of
// repository metadata and ST_Geometry item tables does) or a view by its
// "[owner.]name" and giving a new table the object
// grants its owner made on another, and granting or revoking a privilege
// mask on a table. Names reach the SQL text only through
// db_quote_identifier, part by part; a name it refuses is not used.
// Not here: registered-table DDL (row-id columns, indexes, columns).
#include <memory>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_registry.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

constexpr int kGrantRows = 32;
constexpr int kNameBytes = 2 * 64;

// The privileges that are copied; any other text is skipped.
const char *const kPrivileges[] = {"SELECT", "INSERT", "UPDATE", "DELETE", nullptr};

}  // namespace

namespace {

// One part of a name as the catalogue stores it: a quoted part without
// its quotes, a plain one in upper case.
std::u16string S_stored(DB_ConnectionRecord *conn, std::u16string part) {
  if (part.size() >= 2 && part.front() == u'"' && part.back() == u'"')
    return part.substr(1, part.size() - 2);
  UPPERCASE(conn, part.data(), static_cast<int32_t>(part.size() + 1));
  return part;
}

// Owner (empty when none) and table of "[owner.]table" as stored.
bool S_split(DB_ConnectionRecord *conn, const SE_WCHAR *name, std::u16string *owner,
             std::u16string *table) {
  std::u16string whole(name);
  const SE_WCHAR *dot = SES_dstrrchr(whole.c_str(), u'.', u'"', u'"');
  size_t at = dot ? static_cast<size_t>(dot - whole.c_str()) : std::u16string::npos;
  *owner = at == std::u16string::npos ? u"" : S_stored(conn, whole.substr(0, at));
  *table = S_stored(conn, at == std::u16string::npos ? whole : whole.substr(at + 1));
  return !table->empty();
}

}  // namespace

extern "C" int db_table_quoted_name(DB_ConnectionRecord *conn, const SE_WCHAR *name, SE_WCHAR *out,
                                    size_t capacity) try {
  if (!conn || !name || !out || capacity == 0) return SE_INVALID_POINTER;
  out[0] = 0;
  std::u16string owner, table;
  if (!S_split(conn, name, &owner, &table)) return SE_INVALID_PARAM_VALUE;
  std::u16string text;
  int rc = SE_SUCCESS;
  if (owner.empty()) {
    SE_WCHAR quoted[DB_TABLE_NAME_UNITS + 3];
    rc = db_quote_identifier(table.c_str(), quoted, sizeof quoted / sizeof quoted[0]);
    if (rc == SE_SUCCESS) text = quoted;
  } else {
    rc = db_quote_table_name(owner.c_str(), table.c_str(), &text);
  }
  if (rc != SE_SUCCESS || text.size() + 1 > capacity) return SE_INVALID_PARAM_VALUE;
  SES_wstrcpy(out, text.c_str());
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// "DROP TABLE <quoted name><tail>" with the statement's outcome as
// db_execute_ddlsql gives it for host_status; -66 for a refused name.
int S_drop_table(DB_ConnectionRecord *conn, const SE_WCHAR *name, const char *tail,
                 int host_status) {
  SE_WCHAR quoted[2 * DB_TABLE_NAME_UNITS];
  int rc = db_table_quoted_name(conn, name, quoted, sizeof quoted / sizeof quoted[0]);
  if (rc != SE_SUCCESS) return rc;
  return db_execute_ddlsql(conn, db_wformat("DROP TABLE %U%s", quoted, tail).c_str(), host_status,
                           DB_EXEC_RESET);
}

}  // namespace

extern "C" int DB_table_drop(DB_ConnectionRecord *conn, const SE_WCHAR *name) try {
  // The connection's keyset table goes with its ids.
  if (conn && name && conn->keyset_table_name && conn->keyset_table_name[0] &&
      SES_wstrcasecmp(name, conn->keyset_table_name) == 0)
    return DB_keysettable_remove(conn, name);
  return S_drop_table(conn, name, "", 1);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_table_drop_cascade_constraints(DB_ConnectionRecord *conn,
                                                 const SE_WCHAR *table) try {
  if (!conn || !table) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  int rc = S_drop_table(conn, table, " CASCADE CONSTRAINTS", 0);
  switch (rc) {
    case 0:
      return SE_SUCCESS;
    case 942:
      return SE_TABLE_NOEXIST;
    case 1031:
      return SE_NO_PERMISSIONS;
    case 1403:
      return SE_ROW_NOEXIST;
    default:
      return rc < 0 ? rc : SE_DB_IO_ERROR;
  }
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_view_drop(DB_ConnectionRecord *conn, const SE_WCHAR *view) try {
  SE_WCHAR quoted[2 * DB_TABLE_NAME_UNITS];
  int rc = db_table_quoted_name(conn, view, quoted, sizeof quoted / sizeof quoted[0]);
  if (rc != SE_SUCCESS) return rc;
  int ora = db_execute_ddlsql(conn, db_wformat("drop view %U", quoted).c_str(), 0, DB_EXEC_RESET);
  switch (ora) {
    case 0:
      return SE_SUCCESS;
    case 942:
      return SE_VIEW_NOEXIST;
    case 1031:
      return SE_NO_PERMISSIONS;
    default:
      return SE_DB_IO_ERROR;
  }
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

struct GrantRows {
  SE_WCHAR grantee[kGrantRows][kNameBytes / 2];
  SE_WCHAR privilege[kGrantRows][kNameBytes / 2];
};

bool S_is_copied_privilege(const SE_WCHAR *privilege) {
  for (const char *const *p = kPrivileges; *p; ++p)
    if (SES_wa_strcmp(privilege, *p) == 0) return true;
  return false;
}

// GRANT <privilege> ON target TO <grantee>; a grantee that is no
// identifier is skipped.
int S_grant_one(DB_ConnectionRecord *conn, const SE_WCHAR *privilege, const SE_WCHAR *target,
                const SE_WCHAR *grantee) {
  SE_WCHAR quoted[kNameBytes / 2 + 3];
  if (!S_is_copied_privilege(privilege) ||
      db_quote_identifier(grantee, quoted, sizeof quoted / sizeof quoted[0]) != SE_SUCCESS)
    return SE_SUCCESS;
  return db_execute_ddlsql(conn,
                           db_wformat("GRANT %U ON %U TO %U", privilege, target, quoted).c_str(), 1,
                           DB_EXEC_RESET);
}

}  // namespace

extern "C" int db_table_duplicate_grants(DB_ConnectionRecord *conn, const SE_WCHAR *source,
                                         const SE_WCHAR *target, int32_t) try {
  SE_WCHAR quoted[2 * DB_TABLE_NAME_UNITS];
  int rc = db_table_quoted_name(conn, target, quoted, sizeof quoted / sizeof quoted[0]);
  if (rc != SE_SUCCESS) return rc;
  std::u16string source_owner, source_table;
  if (!S_split(conn, source, &source_owner, &source_table)) return SE_INVALID_PARAM_VALUE;
  SE_WCHAR table[DB_TABLE_NAME_UNITS];
  db_wcopy(table, DB_TABLE_NAME_UNITS, source_table.c_str());
  auto rows = std::make_unique<GrantRows>();
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 1;
  sda.ndfn_cols = 2;
  rc = db_sda_prepare_stmt(&sda,
                           u"SELECT grantee, privilege FROM USER_TAB_PRIVS_MADE "
                           u"WHERE table_name = :table_name ORDER BY grantee, privilege");
  if (rc == SE_SUCCESS &&
      (db_sda_bind_by_name(&sda, ":table_name", table,
                           static_cast<sb4>(SES_wstrlen(table) * sizeof(SE_WCHAR)), SQLT_CHR,
                           nullptr, nullptr) != 0 ||
       db_sda_define_array_by_pos(&sda, 1, rows->grantee, kNameBytes, SQLT_STR, nullptr, nullptr,
                                  kNameBytes, nullptr) != 0 ||
       db_sda_define_array_by_pos(&sda, 2, rows->privilege, kNameBytes, SQLT_STR, nullptr, nullptr,
                                  kNameBytes, nullptr) != 0)) {
    dberr(conn, db_sda_oci_error(&sda));
    rc = SE_DB_IO_ERROR;
  }
  if (rc == SE_SUCCESS) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  // The grants are read in full before any is made: DDL ends the fetch.
  std::u16string grants;
  int seen = 0;
  while (rc == SE_SUCCESS) {
    rc = db_sda_fetch(&sda, kGrantRows);
    int got = sda.rows_processed - seen;
    for (int i = 0; i < got; i++) {
      grants += rows->privilege[i];
      grants += u'\n';
      grants += rows->grantee[i];
      grants += u'\n';
    }
    seen = sda.rows_processed;
  }
  if (rc == 1403) rc = SE_SUCCESS;
  if (rc > 0) rc = SE_DB_IO_ERROR;
  db_sda_free(&sda);
  for (size_t at = 0; rc == SE_SUCCESS && at < grants.size();) {
    size_t mid = grants.find(u'\n', at), end = grants.find(u'\n', mid + 1);
    std::u16string privilege = grants.substr(at, mid - at);
    std::u16string grantee = grants.substr(mid + 1, end - mid - 1);
    rc = S_grant_one(conn, privilege.c_str(), quoted, grantee.c_str());
    at = end + 1;
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// The privileges of a mask as SQL text, in the order UPDATE, INSERT,
// DELETE, SELECT; empty for a mask of none of them.
std::u16string S_privilege_list(int32_t mask) {
  static const struct {
    int32_t bit;
    const char16_t *name;
  } kBits[] = {{4, u"UPDATE"}, {8, u"INSERT"}, {16, u"DELETE"}, {2, u"SELECT"}, {0, nullptr}};
  std::u16string out;
  for (int i = 0; kBits[i].name; i++) {
    if (!(mask & kBits[i].bit)) continue;
    if (!out.empty()) out += u",";
    out += kBits[i].name;
  }
  return out;
}

// The quoted table and grantee; 0 or -66 (-65 for null names).
int S_grant_names(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_WCHAR *grantee,
                  SE_WCHAR *quoted_table, size_t table_units, SE_WCHAR *quoted_grantee,
                  size_t grantee_units) {
  if (!table || !grantee) return SE_INVALID_POINTER;
  int rc = db_table_quoted_name(conn, table, quoted_table, table_units);
  return rc != SE_SUCCESS ? rc : db_quote_identifier(grantee, quoted_grantee, grantee_units);
}

constexpr int kGrantToSelf = 1749;

}  // namespace

extern "C" int db_table_grant_access(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                     int32_t privileges, int32_t grant_option,
                                     const SE_WCHAR *grantee) try {
  SE_WCHAR quoted[2 * DB_TABLE_NAME_UNITS], who[kNameBytes / 2 + 3];
  int rc = S_grant_names(conn, table, grantee, quoted, 2 * DB_TABLE_NAME_UNITS, who,
                         kNameBytes / 2 + 3);
  if (rc != SE_SUCCESS) return rc;
  std::u16string list = S_privilege_list(privileges);
  if (list.empty()) return SE_SUCCESS;
  std::u16string sql = u"GRANT " + list + db_wformat(" ON %U to %U", quoted, who);
  if (grant_option) sql += u" WITH GRANT OPTION";
  int ora = db_execute_ddlsql(conn, reinterpret_cast<const SE_WCHAR *>(sql.c_str()), 0,
                              DB_EXEC_RESET);
  if (ora == kGrantToSelf)
    return SES_wstrcasecmp(grantee, conn->user_name) == 0 ? SE_SUCCESS : SE_NOT_GRANTED;
  return ora == 0 ? SE_SUCCESS : SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_table_revoke_access(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                      int32_t privileges, const SE_WCHAR *grantee) try {
  SE_WCHAR quoted[2 * DB_TABLE_NAME_UNITS], who[kNameBytes / 2 + 3];
  int rc = S_grant_names(conn, table, grantee, quoted, 2 * DB_TABLE_NAME_UNITS, who,
                         kNameBytes / 2 + 3);
  if (rc != SE_SUCCESS) return rc;
  std::u16string list = (privileges & 30) == 30 ? u"ALL" : S_privilege_list(privileges);
  if (list.empty()) return SE_SUCCESS;
  std::u16string sql = u"REVOKE " + list + db_wformat(" ON %U from %U", quoted, who);
  int ora = db_execute_ddlsql(conn, reinterpret_cast<const SE_WCHAR *>(sql.c_str()), 0,
                              DB_EXEC_RESET);
  if (ora == kGrantToSelf) return SE_NOT_GRANTED;
  return ora == 0 ? SE_SUCCESS : SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
