// Whether the session user holds the system privileges an installation of
// the repository needs: four fixed lists (full or base, for the owner QEL
// or another owner), each tested with one COUNT over the user's own and
// role system privileges. The supported-release check is
// dbms_version_check.cpp.
#include <string>

#include "access_internal.h"
#include "db_dbms_checks.h"
#include "qel_string.h"

namespace {

const char *const kFullOwner[] = {
    "SELECT ANY TABLE", "CREATE ANY VIEW",  "DROP ANY VIEW",         "CREATE ANY TRIGGER",
    "DROP ANY INDEX",   "ALTER ANY INDEX",  "CREATE ANY INDEX",      "CREATE TYPE",
    "CREATE TABLE",     "CREATE INDEXTYPE", "CREATE LIBRARY",        "CREATE PUBLIC SYNONYM",
    "DROP PUBLIC SYNONYM", "ADMINISTER DATABASE TRIGGER", "CREATE OPERATOR", "CREATE SESSION",
    "CREATE TRIGGER",   "CREATE PROCEDURE", "CREATE VIEW",           "CREATE SEQUENCE"};
const char *const kBaseOwner[] = {
    "CREATE SESSION",  "CREATE TABLE",   "CREATE VIEW",         "CREATE PROCEDURE",
    "CREATE SEQUENCE", "CREATE TRIGGER", "CREATE TYPE",         "CREATE INDEXTYPE",
    "CREATE LIBRARY",  "CREATE PUBLIC SYNONYM", "DROP PUBLIC SYNONYM",
    "ADMINISTER DATABASE TRIGGER", "CREATE OPERATOR"};
const char *const kFullOther[] = {
    "SELECT ANY TABLE", "CREATE ANY VIEW", "DROP ANY VIEW", "CREATE ANY TRIGGER",
    "DROP ANY INDEX",   "ALTER ANY INDEX", "CREATE ANY INDEX", "CREATE TYPE",
    "CREATE TABLE",     "CREATE SESSION",  "CREATE PROCEDURE", "CREATE SEQUENCE"};
const char *const kBaseOther[] = {"CREATE SESSION",  "CREATE TABLE",   "CREATE VIEW",
                                  "CREATE PROCEDURE", "CREATE SEQUENCE", "CREATE TRIGGER",
                                  "CREATE TYPE"};

struct PrivilegeList {
  const char *const *names;
  int count;
};

template <size_t N>
PrivilegeList S_list(const char *const (&names)[N]) {
  return {names, static_cast<int>(N)};
}

PrivilegeList S_choose(DB_ConnectionRecord *conn, int full) {
  bool owner = SES_wa_strcasecmp(conn->schema_owner, "QEL") == 0;
  if (owner) return full ? S_list(kFullOwner) : S_list(kBaseOwner);
  return full ? S_list(kFullOther) : S_list(kBaseOther);
}

std::string S_quoted_list(const PrivilegeList &list) {
  std::string text;
  for (int i = 0; i < list.count; i++) text += std::string(i ? "," : "") + "'" + list.names[i] + "'";
  return text;
}

int S_count(DB_ConnectionRecord *conn, const std::u16string &sql, int32_t *count) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  sb2 indicator = 0;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  rc = db_sda_define_by_pos(&sda, 1, count, sizeof *count, SQLT_INT, &indicator, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  if (rc == 0) rc = db_sda_fetch(&sda, 1);
  if (rc == 24347) rc = 0;  // a null in the aggregate is no failure
  int status = SE_SUCCESS;
  if (rc > 0) dberr(conn, db_sda_oci_error(&sda));
  if (rc != 0) status = SE_DB_IO_ERROR;
  if (indicator == -1) *count = 0;
  db_sda_free(&sda);
  return status;
}

}  // namespace

extern "C" int DB_check_special_privileges(DB_ConnectionRecord *conn, int full) {
  if (!conn) return SE_INVALID_POINTER;
  db_clear_qel_error(conn);
  try {
    PrivilegeList list = S_choose(conn, full);
    std::string in = S_quoted_list(list);
    std::u16string sql = db_wformat(
        "SELECT DISTINCT COUNT (*)FROM   (SELECT privilege FROM   user_sys_privs WHERE  "
        "privilege IN (%s)UNION SELECT privilege FROM   role_sys_privs WHERE  privilege IN (%s))",
        in.c_str(), in.c_str());
    int32_t count = 0;
    int rc = S_count(conn, sql, &count);
    if (rc != SE_SUCCESS) return rc;
    return count == list.count ? SE_SUCCESS : SE_NO_PERMISSIONS;
  } catch (...) {
    return SE_OUT_OF_MEMORY;
  }
}
