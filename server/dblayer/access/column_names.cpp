// Name tests of the column describe: identifier comparison
// (db_compare_names), the shape attribute test and the fixed definitions of
// the row-id and state columns the library adds to a select
// (db_set_qel_col_info).
#include <string>

#include "access_internal.h"
#include "columns_internal.h"
#include "db_names.h"
#include "qel_string.h"

namespace {

// Columns the library itself adds, defined as 32-bit integers.
constexpr const SE_WCHAR *kAddedColumns[] = {u"SE_ROW_ID", u"QEL_STATE_ID", u"ROZ_TILING", nullptr};

bool S_needs_stripping(const SE_WCHAR *name) {
  return name[0] != u'"' && db_username_needs_quotes(name);
}

}  // namespace

extern "C" int db_compare_names(DB_ConnectionRecord *, const SE_WCHAR *a, const SE_WCHAR *b) {
  if (!a || !b) return a == b ? 0 : 1;
  if (S_needs_stripping(a) || S_needs_stripping(b)) {
    try {
      std::u16string ca(a), cb(b);
      db_strip_delimiters(ca.data());
      db_strip_delimiters(cb.data());
      return SES_wstrcasecmp(ca.c_str(), cb.c_str());
    } catch (...) {
      return 1;
    }
  }
  return SES_wstrcasecmp(a, b);
}

extern "C" int db_column_is_shape_attribute(DB_ConnectionRecord *conn, void *,
                                            const SE_WCHAR *column, const SE_WCHAR *attribute) {
  if (!column || !column[0] || !attribute) return 0;
  if (SES_wstrlen(column) != SES_wstrlen(attribute)) return 0;
  return db_compare_names(conn, column, attribute) == 0 ? 1 : 0;
}

extern "C" int db_set_qel_col_info(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                                   SE_COLUMN_DEFW *def, int32_t *define_size,
                                   int32_t *define_type) {
  if (!name || !def) return 0;
  for (const SE_WCHAR *const *added = kAddedColumns; *added; added++) {
    if (db_compare_names(conn, name, *added) != 0) continue;
    db_wcopy(def->name, DB_COLUMN_NAME_CAPACITY, name);
    def->qel_type = DB_COLTYPE_INT32;
    def->size = 10;
    def->decimal_digits = 0;
    def->nullable = 0;
    def->row_id_type = DB_ROWID_NONE;
    if (define_size) *define_size = 4;
    if (define_type) *define_type = SQLT_INT;
    return 2;
  }
  return 0;
}
