// Oracle error numbers to host statuses: the execution table that the
// statement layer applies to a failed execute, and the general table of
// callers that run their own statement and map the result themselves. The
// two differ on purpose (ORA-942 is -37 at execution, -20 in general).
// Also the informational message a failure is formatted into for the host.
#include <cstdlib>

#include "access_internal.h"
#include "qel_printf.h"

namespace {

// The informational message has its own out-of-memory status.
constexpr int kNoMemoryForInfo = -13;

struct OraMapping {
  int ora;
  int status;
};

// Statement execution; any other number is -51.
constexpr OraMapping kExecutionTable[] = {
    {28, SE_CONNECTION_LOST},    {1012, SE_CONNECTION_LOST},  {1089, SE_CONNECTION_LOST},
    {1092, SE_CONNECTION_LOST},  {3113, SE_CONNECTION_LOST},  {3114, SE_CONNECTION_LOST},
    {12152, SE_CONNECTION_LOST}, {12514, SE_CONNECTION_LOST}, {904, SE_ATTR_NOEXIST},
    {920, SE_INVALID_SQL},       {942, SE_TABLE_NOEXIST},     {2289, SE_TABLE_NOEXIST},
    {955, SE_OBJECT_EXISTS},     {8002, SE_OBJECT_EXISTS},    {1031, SE_NO_PERMISSIONS},
    {1408, SE_INDEX_EXISTS},     {1418, SE_INDEX_NOEXIST},    {1453, SE_SET_TRANSACTION_NOT_FIRST},
    {2431, SE_CONSTRAINT_NOEXIST}, {3123, SE_OPERATION_CANCELLED},
    {0, 0}};

// General mapping of the absolute number; any other number is -51.
constexpr OraMapping kGeneralTable[] = {
    {0, SE_SUCCESS},           {1405, SE_FINISHED},         {1430, SE_FINISHED},
    {904, SE_INVALID_SQL},     {920, SE_INVALID_SQL},       {942, SE_LAYER_NOEXIST},
    {28, SE_CONNECTION_LOST},  {1012, SE_CONNECTION_LOST},  {1089, SE_CONNECTION_LOST},
    {1092, SE_CONNECTION_LOST}, {3113, SE_CONNECTION_LOST}, {3114, SE_CONNECTION_LOST},
    {12514, SE_CONNECTION_LOST}, {1418, SE_INDEX_NOEXIST},  {-1, 0}};

int S_lookup(const OraMapping *table, int ora, int sentinel) {
  for (const OraMapping *m = table; m->ora != sentinel; m++) {
    if (m->ora == ora) return m->status;
  }
  return SE_DB_IO_ERROR;
}

std::u16string S_info_text(const DB_ConnectionRecord *conn, int status) {
  std::u16string info;
  if (status != SE_DB_IO_ERROR || !conn) return info;
  info = db_wformat("DBMS error code: %d\n", conn->xerr.dbms_error);
  if (conn->xerr.message[0]) info += db_wformat(" %U\n", conn->xerr.message);
  if (conn->xerr.detail[0]) info += db_wformat(" %U\n", conn->xerr.detail);
  return info;
}

}  // namespace

extern "C" int db_oracle_to_exec_status(int ora) {
  if (ora == 0) return SE_DB_IO_ERROR;
  return S_lookup(kExecutionTable, ora, 0);
}

extern "C" int db_oracle_to_qel_error(DB_ConnectionRecord *conn, int ora) {
  if (ora == 1403 || ora == 955) {
    if (conn) conn->xerr.dbms_error = ora;
    return ora == 1403 ? SE_FINISHED : SE_NAME_IN_USE;
  }
  int number = std::abs(ora);
  if (conn) conn->xerr.dbms_error = number;
  return S_lookup(kGeneralTable, number, -1);
}

extern "C" int db_dberr_alloc_write_to_infoMsg(DB_ConnectionRecord *conn, int status,
                                               const SE_WCHAR *prefix, const SE_WCHAR *text,
                                               SE_WCHAR **info_out) {
  if (!info_out || !text || !prefix) return SE_INVALID_POINTER;
  char description[SE_MAX_MESSAGE_LENGTH];
  SE_error_get_string(status, description);
  std::u16string line = db_wformat("Error: %s (%d).\n%U\n", description, status, text);
  SES_print_qelerr(db_conn_log(conn), 0, "%U", line.c_str());

  std::u16string info = S_info_text(conn, status);
  // Room for prefix, blank, text, line break and terminator.
  size_t units = db_wlen(prefix) + info.size() + 3;
  if (!*info_out) {
    if (units < 512) units = 512;
    *info_out = static_cast<SE_WCHAR *>(calloc(units, sizeof(SE_WCHAR)));
    if (!*info_out) return kNoMemoryForInfo;
  }
  if (prefix[0])
    SES_wsprintf(*info_out, "%U %U\n", prefix, info.c_str());
  else
    SES_wsprintf(*info_out, "%U", info.c_str());
  if (!info.empty()) SES_print_qelerr(db_conn_log(conn), 0, "%U\n", info.c_str());
  return SE_SUCCESS;
}

extern "C" int db_plsql_call_status(DB_ConnectionRecord *conn, int sql_code,
                                    const SE_WCHAR *error_string, const SE_WCHAR *message) {
  if (sql_code == 0) return SE_SUCCESS;
  bool user_code = sql_code >= -20998 && sql_code <= -20001;
  int status = user_code ? sql_code + 20000 : SE_DB_IO_ERROR;
  if (!conn) return status;
  conn->xerr.status = status;
  conn->xerr.dbms_error = user_code ? 0 : sql_code;
  db_wcopy(conn->xerr.message, DB_ERROR_MESSAGE_UNITS, message);
  db_wcopy(conn->xerr.detail, DB_ERROR_DETAIL_UNITS, error_string);
  return status;
}
