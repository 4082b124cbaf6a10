// The select-list pieces of the version filters: the columns of one branch
// qualified by its alias, and the piece writer the filters append with.
// The spatial, log-file, keyset, id-list and XPath pieces of a stream's
// query are not written here yet; the clause writer refuses a selection
// that would need them.
#include <cinttypes>
#include <cstdio>

#include "db_access.h"
#include "qel_string.h"
#include "versioning_internal.h"

S_Pieces &S_Pieces::add(const char *piece) {
  if (status == 0) status = db_SQLstring_concat(text, piece);
  return *this;
}

S_Pieces &S_Pieces::addW(const SE_WCHAR *piece) {
  if (status == 0) status = db_SQLstring_concatW(text, piece);
  return *this;
}

S_Pieces &S_Pieces::num(int64_t value) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%" PRId64, value);
  return add(digits);
}

S_Pieces &S_Pieces::eol() {
  if (status == 0) status = db_SQLstring_eol(text);
  return *this;
}

int S_is_column_name(DB_ConnectionRecord *conn, const SE_WCHAR *text) {
  if (!text || !text[0]) return 0;
  if (SES_wstrcasecmp(text, u"null") == 0) return 0;
  return DB_check_identifier(conn, text) == 0 ? 1 : 0;
}

int S_add_column_list(DB_ConnectionRecord *conn, const DB_StateSelectTable *entry,
                      const char *alias, DB_SQLstring *text) {
  S_Pieces out{text};
  bool base = alias[0] == 'b' && alias[1] == 0;
  for (int j = 0; j < entry->ncolumns; j++) {
    const SE_WCHAR *column = entry->columns[j];
    if (j > 0) out.add(",");
    if (base && SES_wstrcasecmp(column, u"QEL_STATE_ID") == 0) {
      out.add("0 ");  // base rows belong to state 0
    } else if (S_is_column_name(conn, column)) {
      out.add(alias).add(".");
    }
    out.addW(column);
  }
  out.add(" ").eol();
  return out.status;
}
