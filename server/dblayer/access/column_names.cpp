// Names in the column describe: identifier comparison (db_compare_names),
// the shape attribute test, the fixed definitions of the row-id and state
// columns the library adds to a select (db_set_qel_col_info), and the names
// the describe writes into SQL or looks up in the catalogue: each part of a
// host-supplied name takes the form Oracle stores it in and is quoted with
// db_quote_identifier, so that no name can change what the statement does;
// a stored owner and table as SQL text (db_table_sql).
// Also the small array helpers of the describe modules.
#include <cstdlib>
#include <string>
#include <vector>

#include "access_internal.h"
#include "columns_internal.h"
#include "db_access.h"
#include "db_guard.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

// Columns the library itself adds, defined as 32-bit integers.
constexpr const SE_WCHAR *kAddedColumns[] = {u"SE_ROW_ID", u"QEL_STATE_ID", u"ROZ_TILING", nullptr};

// A name that already starts with a double quote is left out, whatever its other characters.
bool S_needs_stripping(const SE_WCHAR *name) {
  return name[0] != u'"' && db_username_needs_quotes(name);
}

}  // namespace

// Returns 0 for equal names, as strcmp does. Two null names are equal, and a null differs from any
// real name.
extern "C" int db_compare_names(DB_ConnectionRecord *, const SE_WCHAR *a, const SE_WCHAR *b) try {
  if (!a || !b) return a == b ? 0 : 1;
  if (S_needs_stripping(a) || S_needs_stripping(b)) {
    try {
      // db_strip_delimiters edits its argument in place, so it works on copies and the caller's
      // names stay as they were. Both names are stripped even if only one needs it, so that like
      // is compared with like.
      std::u16string ca(a), cb(b);
      db_strip_delimiters(ca.data());
      db_strip_delimiters(cb.data());
      return SES_wstrcasecmp(ca.c_str(), cb.c_str());
    } catch (...) {
      // A failure here, such as no memory for the copies, reads as different names and not as an
      // error code.
      return 1;
    }
  }
  return SES_wstrcasecmp(a, b);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_column_is_shape_attribute(DB_ConnectionRecord *conn, void *,
                                            const SE_WCHAR *column, const SE_WCHAR *attribute) try {
  if (!column || !column[0] || !attribute) return 0;
  // Names of different length are turned away before the comparison, so a quoted "SHAPE" of 7
  // characters never matches a bare SHAPE of 5.
  if (SES_wstrlen(column) != SES_wstrlen(attribute)) return 0;
  return db_compare_names(conn, column, attribute) == 0 ? 1 : 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Returns 2 when the name is one of the added columns and everything is filled in, 0 when it is
// not and the outputs are untouched.
extern "C" int db_set_qel_col_info(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                                   SE_COLUMN_DEFW *def, int32_t *define_size,
                                   int32_t *define_type) try {
  if (!name || !def) return 0;
  for (const SE_WCHAR *const *added = kAddedColumns; *added; added++) {
    if (db_compare_names(conn, name, *added) != 0) continue;
    db_wcopy(def->name, DB_COLUMN_NAME_CAPACITY, name);
    def->qel_type = DB_COLTYPE_INT32;
    // Ten digits and a 4-byte SQLT_INT define, the same as the widest 32-bit row of S_map_integer.
    def->size = 10;
    def->decimal_digits = 0;
    def->nullable = 0;
    def->row_id_type = DB_ROWID_NONE;
    if (define_size) *define_size = 4;
    if (define_type) *define_type = SQLT_INT;
    return 2;
  }
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// Splits at dots outside double quotes; false for an unterminated quote.
bool S_split_parts(const std::u16string &name, std::vector<std::u16string> *parts) {
  std::u16string part;
  bool quoted = false;
  for (char16_t c : name) {
    // The quotes stay in the part, because S_stored_name needs them to tell an exact name from one
    // to be upper-cased. A doubled quote inside a quoted name flips the state twice and so changes
    // nothing.
    if (c == u'"') quoted = !quoted;
    if (c == u'.' && !quoted) {
      parts->push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  // The last part has no dot after it and is added here. There is thus at least one part, even an
  // empty one for an empty name.
  parts->push_back(part);
  return !quoted;
}

// The stored form has to come before the quoting: once quoted, Oracle no longer folds the case, so
// roads must already be ROADS.
int S_append_part(DB_ConnectionRecord *conn, const std::u16string &part, std::u16string *out) {
  std::u16string quoted;
  if (db_sql_identifier(S_stored_name(conn, part).c_str(), &quoted) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  out->append(quoted);
  return SE_SUCCESS;
}

}  // namespace

std::u16string S_stored_name(DB_ConnectionRecord *conn, const std::u16string &part) {
  // A quoted name keeps its case and loses only the outer quotes: "Roads" gives Roads, while a
  // bare roads gives ROADS. The length test keeps a single quote character from counting as both
  // ends.
  if (part.size() >= 2 && part.front() == u'"' && part.back() == u'"')
    return part.substr(1, part.size() - 2);
  std::u16string upper(part);
  if (!upper.empty()) UPPERCASE(conn, upper.data(), static_cast<int32_t>(upper.size()));
  return upper;
}

// Turns a dotted name into quoted SQL text, so scott.roads names ROADS in SCOTT. The text is built
// aside and moved to out only when each part has succeeded; on an error out is unchanged.
int db_sql_name(DB_ConnectionRecord *conn, const SE_WCHAR *name, std::u16string *out) {
  if (!name || !out) return SE_INVALID_POINTER;
  try {
    std::vector<std::u16string> parts;
    if (!S_split_parts(name, &parts)) return SE_INVALID_PARAM_VALUE;
    std::u16string text;
    for (size_t i = 0; i < parts.size(); i++) {
      if (i) text.push_back(u'.');
      int rc = S_append_part(conn, parts[i], &text);
      if (rc != SE_SUCCESS) return rc;
    }
    *out = std::move(text);
    return SE_SUCCESS;
  } catch (...) {
    return SE_OUT_OF_MEMORY;
  }
}

// Treats the name as a single part, so a dot in it is not a separator.
std::u16string db_stored_name(DB_ConnectionRecord *conn, const SE_WCHAR *name) {
  return name ? S_stored_name(conn, name) : std::u16string();
}

// name must not be null. For scott.roads the dot is at 5, giving SCOTT and ROADS; without a dot
// the owner is empty. Returns false when the table part is empty, though owner and table are set
// even then.
bool db_table_stored_parts(DB_ConnectionRecord *conn, const SE_WCHAR *name, std::u16string *owner,
                           std::u16string *table) {
  std::u16string whole(name);
  const SE_WCHAR *dot = SES_dstrrchr(whole.c_str(), u'.', u'"', u'"');
  size_t at = dot ? static_cast<size_t>(dot - whole.c_str()) : std::u16string::npos;
  *owner = at == std::u16string::npos ? u"" : S_stored_name(conn, whole.substr(0, at));
  *table = S_stored_name(conn, at == std::u16string::npos ? whole : whole.substr(at + 1));
  return !table->empty();
}

bool db_table_stored_parts(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                           const SE_WCHAR *default_owner, std::u16string *owner,
                           std::u16string *table) {
  bool named = db_table_stored_parts(conn, name, owner, table);
  // An owner in the name wins over the default. The default is brought to its stored form too, so
  // scott and SCOTT give the same result.
  if (owner->empty() && default_owner && default_owner[0])
    *owner = S_stored_name(conn, default_owner);
  return named;
}

// Expects names already in stored form and does not change their case. Failure shows only as an
// empty string, which callers must check for before building a statement.
std::u16string db_table_sql(const SE_WCHAR *owner, const SE_WCHAR *table) {
  std::u16string out;
  int rc = !table              ? SE_INVALID_POINTER
           : owner && owner[0] ? db_quote_table_name(owner, table, &out)
                               : db_sql_identifier(table, &out);
  if (rc != SE_SUCCESS) out.clear();
  return out;
}

// Owner and table are one part each: unlike db_sql_name this does not split at dots, so a dot
// inside either stays in the identifier.
int S_sql_table_name(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                     std::u16string *out) {
  if (!owner || !table || !out) return SE_INVALID_POINTER;
  try {
    std::u16string text;
    int rc = S_append_part(conn, owner, &text);
    if (rc != SE_SUCCESS) return rc;
    text.push_back(u'.');
    rc = S_append_part(conn, table, &text);
    if (rc != SE_SUCCESS) return rc;
    *out = std::move(text);
    return SE_SUCCESS;
  } catch (...) {
    return SE_OUT_OF_MEMORY;
  }
}

void S_terminate_column_name(DB_COLUMN_PARAMS *col) {
  // The length is in bytes and the name in 2-byte units, so 10 bytes put the terminator at index
  // 5. A longer name is cut to leave room for it.
  uint32_t units = col->name_length / 2;
  col->name[units > DB_COLUMN_NAME_CAPACITY - 1 ? DB_COLUMN_NAME_CAPACITY - 1 : units] = 0;
}

// The arrays must come from the malloc family. Each pointer is cleared after its release, so
// calling this twice on the same variables does no harm.
void db_free_describe_arrays(SE_COLUMN_DEFW **defs, int32_t **sizes, int32_t **types) {
  if (defs) {
    free(*defs);
    *defs = nullptr;
  }
  if (sizes) {
    free(*sizes);
    *sizes = nullptr;
  }
  if (types) {
    free(*types);
    *types = nullptr;
  }
}
