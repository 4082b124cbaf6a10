// Script files of QELHOME/lib: one PL/SQL unit per file, possibly with DOS
// line ends, "&1." placeholders for the schema owner and a closing "/" on a
// line of its own. This module turns such a file into the one statement it
// holds and runs it; which files to run is packages.cpp's.
#include <cstdio>
#include <cstring>

#include "db_access.h"
#include "qel_convert.h"
#include "qel_status.h"
#include "setup_internal.h"

namespace setup {

std::string script_text(std::string text, const std::string &owner) {
  std::string out;
  out.reserve(text.size() + owner.size());
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\r') continue;
    if (text.compare(i, 3, "&1.") == 0) {
      out += owner;
      i += 2;
      continue;
    }
    out.push_back(text[i]);
  }
  size_t slash = out.rfind('/');
  if (slash != std::string::npos && slash > 0 && static_cast<unsigned char>(out[slash - 1]) < 0x20)
    out.resize(slash);
  return out;
}

int S_execute_sql_file(DB_ConnectionRecord *conn, const char *path) {
  std::string text;
  int rc = file_read(path, &text, nullptr);
  if (rc != 0) return rc;
  std::string sql = script_text(std::move(text), narrow(conn->schema_owner));
  std::u16string wide(sql.size() + 1, u'\0');
  if (SES_wstrfromUTF8(wide.data(), sql.c_str(), wide.size()) != 0) return SE_HOME_FILE_NOT_FOUND;
  rc = db_execute_ddlsql(conn, wide.c_str(), 1, DB_EXEC_RESET);
  if (rc > 0) {  // refused at the prepare: an Oracle number, reported as a database error
    conn->xerr.status = SE_DB_IO_ERROR;
    if (conn->xerr.dbms_error == 0) conn->xerr.dbms_error = rc;
    rc = SE_DB_IO_ERROR;
  }
  return rc;
}

}  // namespace setup
