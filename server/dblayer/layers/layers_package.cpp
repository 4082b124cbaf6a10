// Repository package blocks of the layer modules (layers_util, sdo_util):
// the block text with the schema owner, its value binds by name and the
// outcome binds and mapping of the access layer (db_package_run).
// Not here: the block texts and their values, which are the writers'.
#include <string>

#include "db_access.h"
#include "layers_internal.h"
#include "qel_string.h"

namespace {

// Runs a PL/SQL block built from a caller's head and a shared ending that reports SQLCODE and
// SQLERRM through two binds. The owner is spliced into the joined text, then the values are bound
// by a callback during execution. The caller's value list must outlive the run, since the binds
// point into it.
const char kBlockEnd[] =
    " :sql_code := %U.qel_util.SE_SUCCESS; EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; "
    ":error_string := SQLERRM; END;";

int S_bind_values(DB_SDA_DEF *sda, void *context) {
  DB_BlockValues *list = static_cast<DB_BlockValues *>(context);
  int rc = 0;
  // Stops at the first bind that fails, and that status is returned.
  for (int i = 0; i < list->count && rc == 0; i++) {
    const DB_BlockValues::Value &v = list->values[i];
    sb2 *ind = &list->indicators[i];
    *ind = v.null ? -1 : 0;
    switch (v.kind) {
      case DB_BindKind::Int:
        // Read even when the value is flagged null, so the pointer must be valid in either case.
        list->ints[i] = *static_cast<const int32_t *>(v.value);
        rc = db_sda_bind_by_name(sda, v.name, &list->ints[i], 4, SQLT_INT, ind, nullptr);
        break;
      case DB_BindKind::Float:
        list->floats[i] = *static_cast<const double *>(v.value);
        rc = db_sda_bind_by_name(sda, v.name, &list->floats[i], 8, SQLT_FLT, ind, nullptr);
        break;
      case DB_BindKind::Text: {
        const SE_WCHAR *t = static_cast<const SE_WCHAR *>(v.value);
        std::u16string &copy = list->texts[i];
        copy = t ? t : u"";
        // Length in bytes, not units: a three-unit text gives 6.
        sb4 bytes = static_cast<sb4>(copy.size() * sizeof(SE_WCHAR));
        rc = db_sda_bind_by_name(sda, v.name, copy.data(), bytes, SQLT_CHR, ind, nullptr);
        break;
      }
    }
  }
  return rc;
}

// Every "%U" of text replaced by the owner.
std::u16string S_with_owner(const std::string &text, const std::u16string &owner) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); i++) {
    // The bounds test lets a trailing percent sign through as ordinary text.
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 'U') {
      out += owner;
      i++;
    } else {
      // Going through unsigned char keeps bytes above 127 from being sign-extended.
      out += static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    }
  }
  return out;
}

}  // namespace

int db_layers_run_block(DB_ConnectionRecord *conn, const char *head, const char *package,
                        const char *procedure, DB_BlockValues *values, int32_t *sql_code) {
  std::u16string owner(conn->schema_owner);
  std::u16string block = S_with_owner(std::string(head) + kBlockEnd, owner);
  std::string name;
  // Only the name used for reporting loses non-ASCII characters; the block keeps the owner intact.
  for (char16_t c : owner) name += c < 128 ? static_cast<char>(c) : '?';
  name = name + "." + package + "." + procedure;
  if (sql_code) *sql_code = 0;
  if (!sql_code)
    return db_package_run(conn, block.c_str(), name.c_str(), S_bind_values, values,
                          values->count + 2);
  DB_PackageOutcome outcome;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  // Two more for :sql_code and :error_string, so 3 values make 5 binds.
  sda.nbind_cols = values->count + 2;
  int rc = db_sda_prepare_stmt(&sda, block.c_str());
  if (rc == SE_SUCCESS)
    rc = db_package_execute(&sda, S_bind_values, values, DB_EXEC_PLAIN, &outcome);
  db_sda_free(&sda);
  // Leaves *sql_code at the 0 set earlier, as no outcome can be relied on.
  if (rc != SE_SUCCESS) return rc;
  *sql_code = outcome.sql_code;
  return db_package_outcome_status(conn, &outcome, name.c_str());
}
