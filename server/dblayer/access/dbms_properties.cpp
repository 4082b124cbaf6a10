// What the host asks about the DBMS: its name, the names of its SQL
// functions and its reserved words (as lists the host frees), the
// qualification rules, the property mask and the case rules of
// identifiers. The identifier check is identifier.cpp; the release
// index is dbms_checks.cpp.
#include <unicode/ustring.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "access_internal.h"
#include "db_access.h"
#include "db_guard.h"
#include "qel_convert.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

// Indexed by the host's function id; "NONE": not offered by this DBMS.
const char *const kFunctionNames[] = {"UPPER",
                                      "LOWER",
                                      "CONCAT",
                                      "ASCII",
                                      "LENGTH",
                                      "LENGTHB",
                                      "CHR",
                                      "LTRIM",
                                      "RTRIM",
                                      "SUBSTR",
                                      "SUBSTRB",
                                      "SOUNDEX",
                                      "TRANSLATE",
                                      "TRIM",
                                      "CEIL",
                                      "FLOOR",
                                      "ROUND",
                                      "LN",
                                      "NONE",
                                      "LN",
                                      "MOD",
                                      "POWER",
                                      "SIGN",
                                      "TRUNC",
                                      "SINH",
                                      "COSH",
                                      "TANH",
                                      "ASIN",
                                      "ACOS",
                                      "ATAN",
                                      "RAWTOHEX",
                                      "SIN",
                                      "COS",
                                      "TAN",
                                      "EXTRACT",
                                      "BIT_LENGTH",
                                      "INSTR",
                                      "ABS",
                                      "VARIANCE",
                                      "STDDEV",
                                      "AVG",
                                      "COUNT",
                                      "MAX",
                                      "MIN",
                                      "SUM",
                                      "COALESCE",
                                      "CONVERT",
                                      "CAST",
                                      "USER",
                                      "NONE",
                                      "CURRENT_DATE",
                                      "CURRENT_TIMESTAMP",
                                      "STDDEV_POP",
                                      "STDDEV_SAMP",
                                      "VAR_POP",
                                      "VAR_SAMP",
                                      "NULLIF",
                                      "%",
                                      "_",
                                      "\"",
                                      "\"",
                                      "NONE",
                                      "NONE",
                                      "ESCAPE",
                                      "",
                                      "||"};
// The tables are indexed by the host's id, so a name left out or added would shift the ones after
// it to wrong ids. This check stops the build when the number of entries differs from the count
// that DB_dbms_get_function_name reports.
static_assert(sizeof kFunctionNames / sizeof *kFunctionNames == DB_FUNCTION_NAME_COUNT);

// Both the list for the host and db_dbms_is_reserved_word read this table. The lookup is a plain
// scan from the front, so the order does not matter to it, but the host receives the words in the
// order written here.
const char *const kReservedWords[] = {
    "ACCESS",     "ADD",      "ALL",       "ALTER",   "AND",        "ANY",      "AS",
    "ASC",        "AUDIT",    "AVG",       "BETWEEN", "BY",         "CHAR",     "CHARACTER",
    "CHECK",      "CLUSTER",  "COLUMN",    "COMMENT", "COMPRESS",   "CONNECT",  "CREATE",
    "CURRENT",    "DATE",     "DECIMAL",   "DEFAULT", "DELETE",     "DESC",     "DISTINCT",
    "DROP",       "ELSE",     "EXCLUSIVE", "EXEC",    "EXISTS",     "FETCH",    "FILE",
    "FLOAT",      "FOR",      "FROM",      "GRANT",   "GROUP",      "HAVING",   "IDENTIFIED",
    "IMMEDIATE",  "IN",       "INCREMENT", "INDEX",   "INITIAL",    "INSERT",   "INTEGER",
    "INTERSECT",  "INTO",     "IS",        "LEVEL",   "LIKE",       "LOCK",     "LONG",
    "MAXEXTENT",  "MINUS",    "MLSLABEL",  "MODE",    "MODIFY",     "NOAUDIT",  "NOCOMPRESS",
    "NOT",        "NOWAIT",   "NULL",      "NUMBER",  "OF",         "OFFLINE",  "ON",
    "ONLINE",     "OPTION",   "OR",        "ORDER",   "PLI",        "PCTREE",   "PRIOR",
    "PRIVILEGES", "PUBLIC",   "RAW",       "RENAME",  "RESOURCE",   "REVOKE",   "ROW",
    "ROWID",      "ROWLABEL", "ROWNUM",    "ROWS",    "SELECT",     "SESSION",  "SET",
    "SHARE",      "SIZE",     "SMALLINT",  "START",   "SUCCESSFUL", "SYNONYM",  "SYSDATE",
    "TABLE",      "THEN",     "TO",        "TRIGGER", "UID",        "UNION",    "UNIQUE",
    "UPDATE",     "USER",     "VALIDATE",  "VALUES",  "VARCHAR",    "VARCHAR2", "VIEW",
    "WHENEVER",   "WHERE",    "WITH"};
// S_copy_list takes the constant as its loop bound; were it larger than the table, the copy would
// read past the last word.
static_assert(sizeof kReservedWords / sizeof *kReservedWords == DB_RESERVED_WORD_COUNT);

// Room of one copied name, counted in units and including the terminator: 64 bytes give 32
// two-byte units. The longest text in the two tables, CURRENT_TIMESTAMP, needs 18.
constexpr size_t kNameUnits = DB_DBMS_NAME_BYTES / sizeof(SE_WCHAR);

// *out := count allocated 64-byte UTF-16 copies of the table's texts. 0 or
// -12 (nothing kept, *out null).
int S_copy_list(const char *const *table, int32_t count, SE_WCHAR ***out) {
  *out = nullptr;
  // The list and its texts come from calloc because the host takes them over and frees them one by
  // one, outside C++.
  SE_WCHAR **list =
      static_cast<SE_WCHAR **>(calloc(static_cast<size_t>(count), sizeof(SE_WCHAR *)));
  if (!list) return SE_OUT_OF_MEMORY;
  for (int32_t i = 0; i < count; i++) {
    list[i] = static_cast<SE_WCHAR *>(calloc(kNameUnits, sizeof(SE_WCHAR)));
    if (!list[i]) {
      // The entries before i are the ones allocated so far. A failure at i = 3 frees texts 0, 1
      // and 2 and then the list, so the caller has nothing to release.
      for (int32_t j = 0; j < i; j++) free(list[j]);
      free(list);
      return SE_OUT_OF_MEMORY;
    }
    // The last argument is the room in units, not in bytes; passing 64 here would overstate the
    // buffer by a factor of two.
    SES_wstrfromUTF8(list[i], table[i], kNameUnits);
  }
  *out = list;
  return SE_SUCCESS;
}

}  // namespace

// The name goes out as plain char text, unlike the lists below, which are UTF-16.
extern "C" int DB_dbms_get_name(char *out) try {
  if (!out) return SE_INVALID_POINTER;
  // No size is passed in, so the caller must bring at least 7 bytes: six letters and the
  // terminator.
  strcpy(out, "Oracle");
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// On success the host owns the list and each text in it. On a failed allocation it gets a null
// list with a count of 0.
extern "C" int DB_dbms_get_function_name(int32_t *count, SE_WCHAR ***names) try {
  // The count is stored before the arguments are checked, so a call with a null list pointer still
  // learns the count, although its status is SE_INVALID_PARAM_VALUE.
  if (count) *count = DB_FUNCTION_NAME_COUNT;
  if (!count || !names) return SE_INVALID_PARAM_VALUE;
  int rc = S_copy_list(kFunctionNames, DB_FUNCTION_NAME_COUNT, names);
  // S_copy_list has left the list null here; a count still at its full value would send the host
  // through a null array.
  if (rc != SE_SUCCESS) *count = 0;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Works like DB_dbms_get_function_name, except that nothing is written unless both pointers are
// given.
extern "C" int DB_dbms_get_reserved_keyword_list(int32_t *count, SE_WCHAR ***words) try {
  if (!count || !words) return SE_INVALID_PARAM_VALUE;
  *count = DB_RESERVED_WORD_COUNT;
  int rc = S_copy_list(kReservedWords, DB_RESERVED_WORD_COUNT, words);
  if (rc != SE_SUCCESS) *count = 0;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_dbms_get_qualify_rules(int32_t *rules, SE_WCHAR *separators) try {
  if (!rules || !separators) return SE_INVALID_PARAM_VALUE;
  *rules = DB_QUALIFY_RULES;
  // Three characters, a space and two dots, so the caller needs room for four units with the
  // terminator.
  SES_wstrcpy(separators, u" ..");
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Gives the name of the environment variable that holds Oracle's language setting, not its value.
// The caller's buffer must hold 9 bytes.
extern "C" int DB_dbms_get_nlsenv(char *out) try {
  if (!out) return SE_INVALID_POINTER;
  strcpy(out, "NLS_LANG");
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The answer is the same for any connection, null included. It steers db_compare_wnames, so
// changing it would change how names are compared there.
extern "C" int DB_dbms_is_case_sensitive(DB_ConnectionRecord *) try { return 0; } catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The mask itself is the return value; there is no separate status to test.
extern "C" int32_t DB_dbms_get_properties(void) try { return DB_DBMS_PROPERTIES; } catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// There are no properties of a single connection, only those of the DBMS, so the mask is 0. A null
// pointer is accepted and ignored.
extern "C" int DB_connection_get_properties(DB_ConnectionRecord *, int32_t *properties) try {
  if (properties) *properties = 0;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The result orders the names as strcmp does, with 0 for equal. As DB_dbms_is_case_sensitive
// answers 0, "Roads" and "ROADS" compare as equal.
extern "C" int db_compare_wnames(DB_ConnectionRecord *conn, const SE_WCHAR *a,
                                 const SE_WCHAR *b) try {
  return DB_dbms_is_case_sensitive(conn) ? SES_wstrcmp(a, b) : SES_wstrcasecmp(a, b);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_dbms_is_reserved_word(const SE_WCHAR *name) try {
  // A null or empty name counts as not reserved, so callers need not test for it first.
  if (!name || !*name) return 0;
  for (const char *word : kReservedWords)
    if (SES_wa_strcasecmp(name, word, 0, 1) == 0) return 1;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Changes the text in place and returns the same pointer, so the call can stand inside another
// expression. A null text comes back as null, and a null connection means that no locale is
// passed.
extern "C" SE_WCHAR *UPPERCASE(DB_ConnectionRecord *conn, SE_WCHAR *text, int32_t max) {
  if (text) SES_internal_wtoupper(text, max, conn ? conn->host_block.case_locale : nullptr);
  return text;
}

// Lower-cases through a scratch copy, so that a result longer than the
// room (a character whose lower case takes more units) leaves the text
// whole instead of cut.
extern "C" SE_WCHAR *LOWERCASE(DB_ConnectionRecord *conn, SE_WCHAR *text, int32_t max) {
  if (!text) return text;
  int32_t length = static_cast<int32_t>(SES_wstrlen(text));
  // The room counts units with the terminator. Without a positive max it is just what the text
  // takes now: "ABC" gives 4, so a result that grows is refused below.
  int32_t capacity = max > 0 ? max : length + 1;
  // This function has no catch block, unlike most others here, so the allocation must report
  // failure by null rather than by an exception. The text is then returned unchanged.
  std::unique_ptr<UChar[]> scratch(new (std::nothrow) UChar[capacity]);
  if (!scratch) return text;
  UErrorCode status = U_ZERO_ERROR;
  const char *locale = conn ? conn->host_block.case_locale : nullptr;
  // The length -1 tells ICU that the source ends at its terminator. An empty locale name selects
  // the root rules, whereas a null one would select the default locale of the process and make the
  // result depend on the machine.
  int32_t n = u_strToLower(scratch.get(), capacity, reinterpret_cast<const UChar *>(text), -1,
                           locale ? locale : "", &status);
  // ICU reports a result longer than the room as an error, but one that fills it exactly only as a
  // warning, which U_FAILURE lets pass. With a capacity of 4 and n = 4, the terminator would land
  // in text[4], one unit past the end; the second test catches that case.
  if (U_FAILURE(status) || n >= capacity) return text;
  // Only now is the caller's text touched, once the whole result is known to fit with its
  // terminator.
  memcpy(text, scratch.get(), static_cast<size_t>(n) * sizeof(SE_WCHAR));
  text[n] = 0;
  return text;
}
