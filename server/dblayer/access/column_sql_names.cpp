// Names the column describe writes into SQL or looks up in the catalogue:
// each part of a host-supplied name takes the form Oracle stores it in and
// is quoted with db_quote_identifier, so that no name can change what the
// statement does. Also the small array helpers of the describe modules.
#include <cstdlib>
#include <vector>

#include "columns_internal.h"
#include "db_dbms.h"
#include "db_names.h"
#include "qel_status.h"

namespace {

// Splits at dots outside double quotes; false for an unterminated quote.
bool S_split_parts(const std::u16string &name, std::vector<std::u16string> *parts) {
  std::u16string part;
  bool quoted = false;
  for (char16_t c : name) {
    if (c == u'"') quoted = !quoted;
    if (c == u'.' && !quoted) {
      parts->push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  parts->push_back(part);
  return !quoted;
}

int S_append_part(DB_ConnectionRecord *conn, const std::u16string &part, std::u16string *out) {
  std::u16string stored = S_stored_name(conn, part);
  std::u16string quoted(stored.size() + 3, u'\0');
  int rc = db_quote_identifier(stored.c_str(), quoted.data(), quoted.size());
  if (rc != SE_SUCCESS) return SE_INVALID_PARAM_VALUE;
  out->append(quoted.c_str());
  return SE_SUCCESS;
}

}  // namespace

std::u16string S_stored_name(DB_ConnectionRecord *conn, const std::u16string &part) {
  if (part.size() >= 2 && part.front() == u'"' && part.back() == u'"')
    return part.substr(1, part.size() - 2);
  std::u16string upper(part);
  if (!upper.empty()) UPPERCASE(conn, upper.data(), static_cast<int32_t>(upper.size()));
  return upper;
}

int S_sql_name(DB_ConnectionRecord *conn, const SE_WCHAR *name, std::u16string *out) {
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
  uint32_t units = col->name_length / 2;
  col->name[units > DB_COLUMN_NAME_CAPACITY - 1 ? DB_COLUMN_NAME_CAPACITY - 1 : units] = 0;
}

void S_free_describe_arrays(SE_COLUMN_DEFW **defs, int32_t **sizes, int32_t **types) {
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
