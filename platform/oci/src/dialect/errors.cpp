// Server failure -> Oracle error: the one table (kMap) from SQLSTATE (and,
// where one state covers several Oracle errors, the start of the message) to
// the Oracle number, and the table of Oracle texts (kTexts). The same map is
// written as SQL for PL/SQL handlers (SQLCODE/SQLERRM of a caught error).
// Not here: which failures the runtime reports (it calls ora_from_server).
#include <cstdio>
#include <cstring>
#include <string>

#include "errors.h"
#include "names.h"
#include "xlat.h"

namespace oci_pg {
namespace {

// One rule of the mapping, read in two ways: find_row tests it in C++, and ora_sqlcode_sql writes
// it as a WHEN branch. Both take the rows in order, so a row with a prefix must stand before the
// row of the same state with "". A prefix must also mean the same to starts_like and to SQL LIKE,
// where an underscore or backslash would be special, so keep those characters out of it.
struct MapRow {
  const char *sqlstate;  // five characters, or two for a class default ("22")
  const char *prefix;    // message must start with this ("" = any); a '%' in
                         // it stands for any text, as in LIKE
  int code;              // Oracle number
};

// First matching row wins; class defaults come after the states of a class.
constexpr MapRow kMap[] = {
    {"42P01", "sequence \"", ORA_NO_SEQUENCE},
    {"42P01", "missing FROM-clause entry",
     ORA_INVALID_IDENTIFIER},  // a qualifier that names no table
    {"42P01", "", ORA_NO_TABLE},
    {"42703", "", ORA_INVALID_IDENTIFIER},
    {"42P07", "", ORA_NAME_IN_USE},
    {"42701", "column \"%\" specified more than once", ORA_DUPLICATE_COLUMN},
    {"42701", "", ORA_COLUMN_EXISTS},
    {"42710", "", ORA_NAME_IN_USE},
    {"42723", "", ORA_NAME_IN_USE},
    {"42P06", "", ORA_NAME_IN_USE},
    {"23505", "could not create unique index%", ORA_DUPLICATE_KEYS},
    {"23505", "", ORA_UNIQUE_VIOLATION},
    {"23P01", "", ORA_UNIQUE_VIOLATION},
    {"23502", "column \"%\" of relation \"%\" contains null values", ORA_NULL_VALUES_FOUND},
    {"23502", "", ORA_CANNOT_INSERT_NULL},
    {"23503", "update or delete", ORA_CHILD_RECORD_FOUND},
    {"23503", "", ORA_PARENT_KEY_NOT_FOUND},
    {"23514", "", ORA_CHECK_VIOLATED},
    {"42501", "permission denied for table", ORA_NO_TABLE},
    {"42501", "permission denied for view", ORA_NO_TABLE},
    {"42501", "permission denied for relation", ORA_NO_TABLE},
    {"42501", "permission denied for schema", ORA_NO_TABLE},
    {"42501", "permission denied for sequence", ORA_NO_SEQUENCE},
    {"42501", "permission denied for function", ORA_PLSQL_COMPILE},  // as if not there
    {"42501", "permission denied for procedure", ORA_PLSQL_COMPILE},
    {"42501", "", ORA_INSUFFICIENT_PRIVILEGES},
    {"55P03", "", ORA_RESOURCE_BUSY},
    {"55000", "currval of sequence", ORA_CURRVAL_UNDEFINED},
    {"42601", "INSERT has more expressions than target columns", ORA_TOO_MANY_VALUES},
    {"42601", "INSERT has more target columns than expressions", ORA_NOT_ENOUGH_VALUES},
    {"42601", "\"%\" is not a known variable", ORA_PLSQL_COMPILE},  // a block's undeclared name
    {"42601", "", ORA_INVALID_SQL_STATEMENT},
    {"42602", "", ORA_INVALID_CHARACTER},
    {"42702", "", ORA_AMBIGUOUS_COLUMN},
    {"42803", "aggregate functions are not allowed in%", ORA_GROUP_FUNCTION_NOT_ALLOWED},
    {"42803", "", ORA_NOT_GROUP_BY_EXPRESSION},
    {"42804", "", ORA_INCONSISTENT_DATATYPES},
    {"42846", "", ORA_INCONSISTENT_DATATYPES},
    {"42830", "", ORA_NO_MATCHING_KEY},
    {"42P16", "multiple primary keys", ORA_PRIMARY_KEY_EXISTS},
    {"42883", "operator does not exist", ORA_INCONSISTENT_DATATYPES},
    {"42883", "procedure", ORA_PLSQL_COMPILE},
    {"42883", "", ORA_INVALID_IDENTIFIER},
    {"42P02", "", ORA_NOT_ALL_BOUND},
    {"42704", "constraint \"%\" for table", ORA_NO_CONSTRAINT},
    {"42704", "constraint \"%\" of relation", ORA_NO_CONSTRAINT_TO_DROP},
    {"42704", "index \"%\" does not exist", ORA_NO_INDEX},
    {"42704", "role \"%\" does not exist", ORA_NO_USER_OR_ROLE},
    {"42704", "", ORA_NO_OBJECT},
    {"42809", "%is not a sequence", ORA_NO_SEQUENCE},
    {"42809", "%is not an index", ORA_NO_INDEX},
    {"42809", "column notation%", ORA_INVALID_IDENTIFIER},  // attribute of a value that has none
    {"42809", "cannot create index on relation%", ORA_VIEW_NOT_APPROPRIATE},  // a view
    {"42809", "", ORA_NO_TABLE},
    {"42622", "", ORA_IDENTIFIER_TOO_LONG},
    {"42", "", ORA_INVALID_SQL_STATEMENT},  // other statement errors: never an internal error
    {"23001", "", ORA_CHILD_RECORD_FOUND},
    {"44000", "", ORA_CHECK_OPTION_VIOLATED},
    {"55006", "", ORA_RESOURCE_BUSY},
    {"08P01", "bind message supplies", ORA_NOT_ALL_BOUND},
    {"22001", "", ORA_VALUE_TOO_LARGE},
    {"22003", "", ORA_PRECISION_EXCEEDED},
    {"22012", "", ORA_DIVIDE_BY_ZERO},
    {"22P02", "invalid input syntax for type timestamp", ORA_FORMAT_MISMATCH},
    {"22P02", "invalid input syntax for type date", ORA_FORMAT_MISMATCH},
    {"22P02", "", ORA_INVALID_NUMBER},
    {"22007", "", ORA_FORMAT_MISMATCH},
    {"22008", "", ORA_BAD_DAY},
    {"22004", "", ORA_VALUE_ERROR},
    {"22023", "input value", ORA_VALUE_TOO_LARGE},  // orafce's VARCHAR2/NVARCHAR2 length check
    {"22", "", ORA_INVALID_NUMBER},
    {"21000", "", ORA_SUBQUERY_TOO_MANY_ROWS},
    {"40P01", "", ORA_DEADLOCK},
    {"40001", "", ORA_CANNOT_SERIALIZE},
    {"40", "", ORA_TRANSACTION_ROLLED_BACK},
    {"2BP01", "cannot drop index % because constraint %", ORA_INDEX_ENFORCES_KEY},
    {"2BP01", "", ORA_KEYS_REFERENCED},
    {"2F005", "", ORA_NO_RETURN_VALUE},
    {"25006", "", ORA_READ_ONLY_TRANSACTION},
    {"25P02", "", ORA_INTERNAL},
    {"3F000", "", ORA_NO_USER},
    {"P0002", "", ORA_NO_DATA},
    {"P0003", "", ORA_TOO_MANY_ROWS},
    {"P0001", "", ORA_APPLICATION_ERROR},
    {"57P01", "", ORA_SESSION_KILLED},
    {"57P02", "", ORA_SESSION_KILLED},
    {"57P03", "", ORA_SESSION_KILLED},
    {"57014", "", ORA_CANCELLED},
    {"08003", "", ORA_NOT_CONNECTED},
    {"08", "", ORA_END_OF_CHANNEL},
    {"28P01", "", ORA_INVALID_LOGON},
    {"28000", "", ORA_INVALID_LOGON},
    {"28", "", ORA_INVALID_LOGON},
    {"0A000", "", ORA_UNIMPLEMENTED},
    {"OCIDY", "", ORA_UNIMPLEMENTED},  // dynamic SQL outside a PL/SQL block (see kDynamicSqlState)
    {"OCIAT", "",
     ORA_UNIMPLEMENTED},  // an autonomous routine called where it cannot run (kAutonomousState)
    {"53300", "", ORA_TOO_MANY_SESSIONS},
    {"53", "", ORA_OUT_OF_MEMORY},
    {nullptr, nullptr, 0},
};

// Message texts of one Oracle number. with_detail is passed to snprintf with exactly one string
// argument, so it may hold one %s and no other conversion. When it is empty, a detail is dropped
// and text is used.
struct TextRow {
  int code;
  const char *text;         // Oracle's text without details
  const char *with_detail;  // printf form taking the detail ("" = none)
};

// Looked up by number, so the order of rows carries no meaning. The loops stop at the null text of
// the last row, not at an empty one: ORA_APPLICATION_ERROR has an empty text and is still an
// ordinary row.
constexpr TextRow kTexts[] = {
    {ORA_UNIQUE_VIOLATION, "unique constraint violated", "unique constraint (%s) violated"},
    {ORA_TOO_MANY_SESSIONS, "maximum number of sessions exceeded", ""},
    {ORA_SESSION_KILLED, "your session has been killed", ""},
    {ORA_RESOURCE_BUSY, "resource busy and acquire with NOWAIT specified or timeout expired", ""},
    {ORA_DEADLOCK, "deadlock detected while waiting for resource", ""},
    {ORA_INTERNAL, "internal error code", "internal error code, arguments: [%s]"},
    {ORA_INVALID_SQL_STATEMENT, "invalid SQL statement", ""},
    {ORA_INVALID_IDENTIFIER, "invalid identifier", "%s: invalid identifier"},
    {ORA_INVALID_CHARACTER, "invalid character", ""},
    {ORA_TOO_MANY_VALUES, "too many values", ""},
    {ORA_AMBIGUOUS_COLUMN, "column ambiguously defined", ""},
    {ORA_INCONSISTENT_DATATYPES, "inconsistent datatypes", "inconsistent datatypes: %s"},
    {ORA_NOT_PROPERLY_ENDED, "SQL command not properly ended", ""},
    {ORA_IDENTIFIER_TOO_LONG, "identifier is too long", ""},
    {ORA_ILLEGAL_LONG, "illegal use of LONG datatype", ""},
    {ORA_MISSING_EXPRESSION, "missing expression", ""},
    {ORA_NO_TABLE, "table or view does not exist", ""},
    {ORA_NOT_ENOUGH_VALUES, "not enough values", ""},
    {ORA_NAME_IN_USE, "name is already used by an existing object", ""},
    {ORA_DUPLICATE_COLUMN, "duplicate column name", ""},
    {ORA_NOT_GROUP_BY_EXPRESSION, "not a GROUP BY expression", ""},
    {ORA_NOT_ALL_BOUND, "not all variables bound", ""},
    {ORA_CANCELLED, "user requested cancel of current operation", ""},
    {ORA_INVALID_LOGON, "invalid username/password; logon denied", ""},
    {ORA_INVALID_ROWID, "invalid ROWID", ""},
    {ORA_INSUFFICIENT_PRIVILEGES, "insufficient privileges", ""},
    {ORA_CANNOT_INSERT_NULL, "cannot insert NULL", "cannot insert NULL into (%s)"},
    {ORA_NO_DATA, "no data found", ""},
    {ORA_NULL_FETCHED, "fetched column value is NULL", ""},
    {ORA_CHECK_OPTION_VIOLATED, "view WITH CHECK OPTION where-clause violation", ""},
    {ORA_TRUNCATED, "fetched column value was truncated", ""},
    {ORA_NO_INDEX, "specified index does not exist", ""},
    {ORA_COLUMN_EXISTS, "column being added already exists in table", ""},
    {ORA_DUPLICATE_KEYS, "cannot CREATE UNIQUE INDEX; duplicate keys found", ""},
    {ORA_COLUMNS_INDEXED, "such column list already indexed", ""},
    {ORA_GROUP_FUNCTION_NOT_ALLOWED, "group function is not allowed here", ""},
    {ORA_VIEW_NOT_APPROPRIATE, "a view is not appropriate here", ""},
    {ORA_NULL_VALUES_FOUND, "cannot enable () - null values found",
     "cannot enable (%s) - null values found"},
    {ORA_TOO_MANY_ROWS, "exact fetch returns more than requested number of rows", ""},
    {ORA_SUBQUERY_TOO_MANY_ROWS, "single-row subquery returns more than one row", ""},
    {ORA_NO_USER, "user does not exist", ""},
    {ORA_INTEGER_OVERFLOW, "converting column overflows integer datatype", ""},
    {ORA_UNREASONABLE_CONVERSION, "unimplemented or unreasonable conversion requested", ""},
    {ORA_PRECISION_EXCEEDED, "value larger than specified precision allowed for this column", ""},
    {ORA_SET_TRANSACTION_NOT_FIRST, "SET TRANSACTION must be first statement of transaction", ""},
    {ORA_READ_ONLY_TRANSACTION,
     "may not perform insert/delete/update operation inside a READ ONLY transaction", ""},
    {ORA_DIVIDE_BY_ZERO, "divisor is equal to zero", ""},
    {ORA_INVALID_NUMBER, "invalid number", ""},
    {ORA_DATE_NOT_IN_MONTH, "date not valid for month specified", ""},
    {ORA_BAD_DAY, "day of month must be between 1 and last day of month", ""},
    {ORA_FORMAT_MISMATCH, "literal does not match format string", ""},
    {ORA_NO_USER_OR_ROLE, "user or role does not exist", ""},
    {ORA_TRANSACTION_ROLLED_BACK, "transaction rolled back", ""},
    {ORA_PRIMARY_KEY_EXISTS, "table can have only one primary key", ""},
    {ORA_NO_MATCHING_KEY, "no matching unique or primary key for this column-list", ""},
    {ORA_NO_SEQUENCE, "sequence does not exist", ""},
    {ORA_CHECK_VIOLATED, "check constraint violated", "check constraint (%s) violated"},
    {ORA_PARENT_KEY_NOT_FOUND, "integrity constraint violated - parent key not found",
     "integrity constraint (%s) violated - parent key not found"},
    {ORA_CHILD_RECORD_FOUND, "integrity constraint violated - child record found",
     "integrity constraint (%s) violated - child record found"},
    {ORA_INDEX_ENFORCES_KEY, "cannot drop index used for enforcement of unique/primary key", ""},
    {ORA_NO_CONSTRAINT_TO_DROP, "Cannot drop constraint  - nonexistent constraint", ""},
    {ORA_KEYS_REFERENCED, "unique/primary keys in table referenced by foreign keys", ""},
    {ORA_UNIMPLEMENTED, "unimplemented feature", ""},
    {ORA_END_OF_CHANNEL, "end-of-file on communication channel", ""},
    {ORA_NOT_CONNECTED, "not connected to ORACLE", ""},
    {ORA_PROTOCOL_FAILURE, "fatal two-task communication protocol error", ""},
    {ORA_CONVERSION_OVERFLOW, "two-task conversion routine: integer overflow", ""},
    {ORA_OUT_OF_MEMORY, "out of process memory when trying to allocate bytes", ""},
    {ORA_NO_OBJECT, "object does not exist", "object %s does not exist"},
    {ORA_VALUE_ERROR, "PL/SQL: numeric or value error", ""},
    {ORA_NO_RETURN_VALUE, "PL/SQL: Function returned without value", ""},
    {ORA_UNHANDLED_USER_EXCEPTION, "PL/SQL: unhandled user-defined exception", ""},
    {ORA_AUTONOMOUS_ROLLED_BACK, "active autonomous transaction detected and rolled back", ""},
    {ORA_PLSQL_COMPILE, "line 1, column 1", "%s"},
    {ORA_CURRVAL_UNDEFINED, "sequence CURRVAL is not yet defined in this session",
     "sequence %s.CURRVAL is not yet defined in this session"},
    {ORA_CANNOT_SERIALIZE, "can't serialize access for this transaction", ""},
    {ORA_INVALID_CHARSET, "invalid character set specified", ""},
    {ORA_UNRESOLVED_IDENTIFIER, "TNS:could not resolve the connect identifier specified", ""},
    {ORA_UNKNOWN_SERVICE,
     "TNS:listener does not currently know of service requested in connect descriptor", ""},
    {ORA_NO_HANDLER, "TNS:listener could not find available handler with matching protocol stack",
     ""},
    {ORA_NO_LISTENER, "TNS:no listener", ""},
    {ORA_NO_CREATE_SESSION, "user lacks CREATE SESSION privilege; logon denied", ""},
    {ORA_VALUE_TOO_LARGE, "value too large for column", "value too large for column %s"},
    {ORA_APPLICATION_ERROR, "", "%s"},
    {ORA_OVERFLOW, "overflow error", ""},
    {ORA_BAD_NUMBER_ARGUMENT, "argument [2] is an invalid or uninitialized number", ""},
    {ORA_FORMAT_OVERFLOW, "number to text translation for the given format causes overflow", ""},
    {ORA_INVALID_LOB_LOCATOR, "invalid LOB locator specified", ""},
    {ORA_NO_CONSTRAINT, "The constraint does not exist", ""},
    {ORA_ILLEGAL_ATTRIBUTE, "illegal attribute type", ""},
    {ORA_NO_DESCRIPTOR, "no descriptor for this position", ""},
    {ORA_EXECUTION_PROTOCOL, "protocol error during statement execution", ""},
    {ORA_NOT_PREPARED, "statement handle not prepared", ""},
    {ORA_NOT_EXECUTED, "statement handle not executed", ""},
    {ORA_COMPILED_WITH_ERRORS, "success with compilation error", ""},
    {ORA_INVALID_DESCRIBE, "invalid object for describe", ""},
    {ORA_ARRAY_DML_ERRORS, "error(s) in array DML", ""},
    {ORA_BAD_LOB_PARAMETER, "illegal parameter value in OCI lob function", ""},
    {ORA_PROXY_NOT_AUTHORIZED, "proxy not authorized to connect as client", ""},
    {ORA_PROXY_NO_CLIENT_NAME, "client user name not provided by proxy", ""},
    {ORA_PROXY_NOT_AUTHENTICATED, "proper authentication not provided by proxy", ""},
    // Numbers the client runtime raises on its own; a caller's detail, when
    // it gives one, stands as the message.
    {ORA_INVALID_CURSOR, "invalid cursor", "%s"},
    {ORA_FETCH_OUT_OF_SEQUENCE, "fetch out of sequence", "%s"},
    {ORA_NULL_PASSWORD, "null password given; logon denied", "%s"},
    {ORA_NOT_IN_SELECT_LIST, "variable not in select list", "%s"},
    {ORA_BAD_BIND_NAME, "illegal variable name/number", "%s"},
    {ORA_NUMERIC_OVERFLOW, "numeric overflow", "%s"},
    {ORA_BAD_DATE_FORMAT, "date format not recognized", "%s"},
    {ORA_BAD_YEAR, "(full) year must be between -4713 and +9999, and not be 0", "%s"},
    {ORA_BAD_MONTH, "not a valid month", "%s"},
    {ORA_BAD_HOUR, "hour must be between 0 and 23", "%s"},
    {ORA_BAD_MINUTE, "minutes must be between 0 and 59", "%s"},
    {ORA_BAD_SECOND, "seconds must be between 0 and 59", "%s"},
    {ORA_BAD_TIME_ZONE, "not a valid time zone", "%s"},
    {ORA_NON_NUMERIC_CHARACTER, "a non-numeric character was found where a numeric was expected",
     "%s"},
    {ORA_BAD_INTERVAL, "the interval is invalid", "%s"},
    {ORA_BAD_FRACTIONAL_SECONDS, "the fractional seconds must be between 0 and 999999999", "%s"},
    {ORA_CHECK_NOT_VALIDATED, "cannot validate - check constraint violated", "%s"},
    {ORA_PARENT_KEYS_NOT_VALIDATED, "cannot validate - parent keys not found", "%s"},
    {ORA_NEXT_PIECE_TO_INSERT, "the next piece to be inserted is required", "%s"},
    {ORA_NEXT_PIECE_TO_FETCH, "the buffer for the next piece to be fetched is required", "%s"},
    {ORA_HOST_ARRAY_INDEX, "PL/SQL: index for PL/SQL table out of range for host language array",
     "%s"},
    {ORA_BAD_ARGUMENT, "argument is null, invalid, or out of range", "%s"},
    {ORA_BAD_OBJECT_ADDRESS, "argument is expecting a valid memory address of an object", "%s"},
    {ORA_BAD_FORMAT_TEXT, "invalid format text", "%s"},
    {ORA_ELEMENT_DELETED, "element at index does not exist", "%s"},
    {ORA_INDEX_OUT_OF_RANGE, "given index must be in the range", "%s"},
    {ORA_COLLECTION_EMPTY, "collection is empty", ""},
    {ORA_BAD_TRIM_SIZE, "given trim size must be less than or equal to the collection's size",
     "%s"},
    {ORA_NO_TYPE, "type not found", "%s"},
    {ORA_NO_ATTRIBUTE, "attribute/method/collection not found", "%s"},
    {ORA_LOB_ROW_NOT_LOCKED, "row containing the LOB value is not locked", "%s"},
    {ORA_LOB_TOO_LARGE, "operation would exceed maximum size allowed for a LOB value", "%s"},
    {ORA_LOB_TRIM_TOO_LONG, "specified trim length is greater than current LOB value's length",
     "%s"},
    {ORA_LOB_AMOUNT_TOO_LARGE, "specified input amount is greater than actual source amount", "%s"},
    {ORA_CONNECTION_IN_USE, "host connection in use by another thread", "%s"},
    {ORA_BAD_MEMORY_PARAMETERS, "illegal parameters specified for allocating user memory", "%s"},
    {ORA_ALREADY_AUTHENTICATED, "user already authenticated", "%s"},
    {ORA_SERVICE_NOT_INITIALIZED, "service handle not initialized", "%s"},
    {ORA_ZERO_ITERATIONS, "zero iteration count", "%s"},
    {ORA_INVALID_OCI_DATE, "invalid date passed into OCI call", "%s"},
    {ORA_INVALID_STATEMENT_LENGTH, "invalid length specified for statement", "%s"},
    {ORA_INVALID_SCROLL_FETCH, "invalid fetch operation under Scrollable Cursor", "%s"},
    {ORA_PARTIAL_MULTIBYTE, "partial multibyte character", "%s"},
    {0, nullptr, nullptr},
};

// Linear search, null when the number has no row. ora_error then falls back on the detail.
const TextRow *find_text(int code) {
  for (const TextRow *r = kTexts; r->text; ++r)
    if (r->code == code) return r;
  return nullptr;
}

// Compares only as many characters as the row has, so "22" accepts 22012 and every other state of
// its class, while a five-character row needs the full state. An empty state from the server
// matches no row.
bool state_matches(const char *row, const char *state) {
  size_t n = std::strlen(row);
  return std::strncmp(row, state, n) == 0 && (n == 5 || n == 2);
}

// Whether msg starts with pattern, where '%' in the pattern stands for any
// text (LIKE 'pattern%' with only '%' special).
bool starts_like(const char *pattern, const char *msg) {
  // Compares the literal part up to the first '%'. If the message is shorter, its terminating zero
  // differs from the pattern character and the loop ends there, never reading beyond the message.
  for (; *pattern && *pattern != '%'; ++pattern, ++msg)
    if (*pattern != *msg) return false;
  // The pattern is used up, so whatever is left of the message is accepted.
  if (!*pattern) return true;
  // At a '%', the rest of the pattern is tried against each tail of the message. With column "%"
  // specified more than once and a column named id, the tails starting at i and d fail and the one
  // starting at the closing quote matches. The empty tail is tried too, so a pattern ending in '%'
  // always matches here.
  for (const char *m = msg;; ++m) {
    if (starts_like(pattern + 1, m)) return true;
    if (!*m) return false;
  }
}

// Returns the first row that fits both state and message. For 42P01 with relation "emp" does not
// exist, the two rows with prefixes fail and the third, with an empty prefix, gives ORA_NO_TABLE.
// Null means the state is not mapped.
const MapRow *find_row(const char *state, const char *msg) {
  for (const MapRow *r = kMap; r->sqlstate; ++r)
    if (state_matches(r->sqlstate, state) && starts_like(r->prefix, msg)) return r;
  return nullptr;
}

// "ORA-nnnnn: text" -> code and text; false when msg has no such prefix.
bool parse_ora_prefix(const char *msg, OraError *out) {
  if (std::strncmp(msg, "ORA-", 4) != 0) return false;
  int code = 0;
  // Exactly five digits are required. A message that ends early fails at its terminating zero,
  // which is no digit, so nothing behind it is read.
  for (int k = 4; k < 9; ++k) {
    if (msg[k] < '0' || msg[k] > '9') return false;
    code = code * 10 + (msg[k] - '0');
  }
  if (msg[9] != ':') return false;
  out->code = code;
  // One space after the colon is skipped if present: "ORA-20001: no stock" gives 20001 and "no
  // stock". out is written only here, so a failed parse leaves it untouched.
  out->message = msg[10] == ' ' ? msg + 11 : msg + 10;
  return true;
}

// Text between the first pair of double quotes after `after`, or "".
std::string quoted_after(const std::string &msg, const char *after) {
  // An empty after is found at position 0, so the first quoted text of the whole message is taken;
  // detail_for uses that for ORA_NO_OBJECT.
  size_t at = msg.find(after);
  if (at == std::string::npos) return {};
  size_t a = msg.find('"', at);
  if (a == std::string::npos) return {};
  size_t b = msg.find('"', a + 1);
  if (b == std::string::npos) return {};
  // The text without its quotes: relation "emp" does not exist gives emp. A missing word or an
  // unpaired quote has already returned an empty string.
  return msg.substr(a + 1, b - a - 1);
}

std::string q(const std::string &s) { return "\"" + s + "\""; }

// The routine name of "procedure x(...) does not exist", upper-cased as
// Oracle names it; the variable of "\"X\" is not a known variable".
std::string quoted_or_name(const std::string &msg) {
  const size_t end = msg.find("\" is not a known variable");
  // end is the index of the closing quote, so end - 1 characters from index 1 are the name: in "X"
  // is not a known variable, end is 2 and one character is taken.
  if (!msg.empty() && msg[0] == '"' && end != std::string::npos) return msg.substr(1, end - 1);
  size_t sp = msg.find(' ');
  size_t paren = msg.find('(');
  // A message without a space followed by a parenthesis names no routine in this form and is
  // returned whole.
  if (sp == std::string::npos || paren == std::string::npos || paren < sp) return msg;
  // Takes what lies between the first space and the parenthesis. In procedure pay(integer) does
  // not exist these are at 9 and 13, so three characters from 10 give pay.
  std::string n = msg.substr(sp + 1, paren - sp - 1);
  std::string out;
  // Quotes around the parts are dropped, since the caller puts the whole name between apostrophes.
  for (char c : n)
    if (c != '"') out.push_back(c);
  return out;
}

// The routine a "permission denied for function|procedure NAME" message
// names ("" for other messages).
std::string denied_routine(const std::string &msg) {
  // rfind with position 0 tests the start of the message only. Everything after the head is the
  // name, as the server's message ends with it.
  for (const char *head : {"permission denied for function ", "permission denied for procedure "})
    if (msg.rfind(head, 0) == 0) return msg.substr(std::strlen(head));
  return "";
}

// Oracle's name of a server type in a message ("numeric" -> NUMBER).
std::string oracle_type_name(std::string pg) {
  // Only the part after the last dot is looked up, so oracle.date is treated like date.
  size_t dot = pg.rfind('.');  // orafce's oracle.date
  if (dot != std::string::npos) pg = pg.substr(dot + 1);
  static const struct {
    const char *pg, *ora;
  } kTypes[] = {
      {"numeric", "NUMBER"},
      {"integer", "NUMBER"},
      {"bigint", "NUMBER"},
      {"smallint", "NUMBER"},
      {"double precision", "BINARY_DOUBLE"},
      {"real", "BINARY_FLOAT"},
      {"timestamp without time zone", "DATE"},
      {"date", "DATE"},
      {"timestamp with time zone", "TIMESTAMP WITH TIME ZONE"},
      {"text", "CHAR"},
      {"character varying", "CHAR"},
      {"varchar2", "CHAR"},
      {"nvarchar2", "CHAR"},
      {"bytea", "BINARY"},
      {nullptr, nullptr},
  };
  for (auto *t = kTypes; t->pg; ++t)
    if (pg == t->pg) return t->ora;
  // A type without a row is shown under its own name in capitals, point as POINT. Only a to z are
  // changed, so the bytes of multibyte characters pass unaltered.
  std::string up;
  for (char c : pg) up.push_back(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
  return up;
}

// "operator does not exist: numeric = timestamp without time zone" ->
// "expected NUMBER got DATE".
std::string operand_types(const std::string &msg) {
  const std::string head = "operator does not exist: ";
  if (msg.rfind(head, 0) != 0) return {};
  std::string rest = msg.substr(head.size());
  // The rest is left type, operator, right type. In numeric = timestamp without time zone the
  // spaces are at 7 and 9: numeric becomes NUMBER, and all that follows the second space, spaces
  // included, becomes DATE.
  size_t a = rest.find(' ');
  if (a == std::string::npos) return {};
  size_t b = rest.find(' ', a + 1);
  // A prefix operator, as in "- text", has just one space. There is no pair of types to name, so
  // the plain text of the error is used.
  if (b == std::string::npos) return {};
  return "expected " + oracle_type_name(rest.substr(0, a)) + " got " +
         oracle_type_name(rest.substr(b + 1));
}

// The detail Oracle prints for some errors, from the server's fields.
std::string detail_for(int code, const ServerError &e, const std::string &msg) {
  std::string schema = e.schema ? e.schema : "";
  std::string owner_dot = schema.empty() ? "" : schema + ".";
  switch (code) {
    case ORA_UNIQUE_VIOLATION:
    case ORA_CHECK_VIOLATED:
    case ORA_PARENT_KEY_NOT_FOUND:
    case ORA_CHILD_RECORD_FOUND: {
      // With schema SCOTT and constraint PK_EMP the detail is SCOTT.PK_EMP, and the message reads
      // "unique constraint (SCOTT.PK_EMP) violated".
      std::string c = e.constraint ? e.constraint : quoted_after(msg, "constraint");
      return c.empty() ? "" : owner_dot + c;
    }
    case ORA_NULL_VALUES_FOUND:  // a NOT NULL constraint has no name: "(OWNER.)"
      return owner_dot;
    case ORA_CANNOT_INSERT_NULL: {
      std::string col = e.column ? e.column : quoted_after(msg, "column");
      std::string tab = e.table ? e.table : quoted_after(msg, "relation");
      // The column is the one part that must be known. A missing schema or table merely shortens
      // the name: with all three it is "SCOTT"."EMP"."NAME", with the column alone just "NAME".
      if (col.empty()) return "";
      return (schema.empty() ? "" : q(schema) + ".") + (tab.empty() ? "" : q(tab) + ".") + q(col);
    }
    case ORA_INVALID_IDENTIFIER: {
      // column "X" does not exist | column t.x does not exist
      std::string name = quoted_after(msg, "column");
      // The server leaves a qualified column unquoted. In column t.x does not exist the name
      // starts at 7 and ends before the text found at 10, which gives t.x.
      if (name.empty() && msg.rfind("column ", 0) == 0) {
        size_t end = msg.find(" does not exist");
        if (end != std::string::npos) name = msg.substr(7, end - 7);
      }
      // A routine can end up here too: outside a PL/SQL block ora_from_server turns
      // ORA_PLSQL_COMPILE into this number before asking for the detail.
      if (name.empty()) name = denied_routine(msg);
      // function f(integer) does not exist gives f: the name starts after the nine characters of
      // "function " and stops at the parenthesis.
      if (name.empty() && msg.find("function ") == 0) {
        size_t end = msg.find('(');
        if (end != std::string::npos) name = msg.substr(9, end - 9);
      }
      std::string out;
      size_t at = 0;
      // Quotes each part on its own, so t.x becomes "t"."x"; quotes a part already has are removed
      // first and not doubled. The condition only keeps an empty name out; the loop itself ends by
      // the break after the last part.
      while (!name.empty()) {
        size_t dot = name.find('.', at);
        std::string part = name.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
        if (part.size() >= 2 && part.front() == '"' && part.back() == '"')
          part = part.substr(1, part.size() - 2);
        out += (out.empty() ? "" : ".") + q(part);
        if (dot == std::string::npos) break;
        at = dot + 1;
      }
      return out;
    }
    case ORA_INCONSISTENT_DATATYPES:
      return operand_types(msg);
    case ORA_NO_OBJECT:
      return quoted_after(msg, "");
    case ORA_VALUE_TOO_LARGE:
      // Both names are needed for a useful detail; with either missing, the general text is used.
      if (e.column && e.table)
        return (schema.empty() ? "" : q(schema) + ".") + q(e.table) + "." + q(e.column);
      return "";
    case ORA_PLSQL_COMPILE: {
      std::string denied = denied_routine(msg);
      // The form in kTexts for this number is a bare %s, so the complete text is composed here,
      // line break and PLS number included. ora_from_server searches it for "identifier '"
      // afterwards; a change of wording has to be made in both places.
      return "line 1, column 7:\nPLS-00201: identifier '" +
             (denied.empty() ? quoted_or_name(msg) : denied) + "' must be declared";
    }
    case ORA_APPLICATION_ERROR:
    // These two show the server's own message: ORA_APPLICATION_ERROR as the whole text,
    // ORA_INTERNAL as the argument in brackets.
    case ORA_INTERNAL:
      return msg;
    default:
      return "";
  }
}

// The last part of the relation or column name a server message gives for
// ORA-00942 and ORA-00904 ("relation \"s.t\" does not exist" gives t).
std::string named_object(int code, const std::string &msg) {
  std::string n = code == ORA_NO_TABLE             ? quoted_after(msg, "relation")
                  : code == ORA_INVALID_IDENTIFIER ? quoted_after(msg, "column")
                                                   : "";
  // Only the part after the last dot is returned, and a name without a dot is returned whole.
  // Other numbers have an empty name here; ora_from_server fills it separately for
  // ORA_PLSQL_COMPILE.
  size_t dot = n.rfind('.');
  return dot == std::string::npos ? n : n.substr(dot + 1);
}

}  // namespace

// Builds an error from the table of texts. The message comes without the "ORA-nnnnn: " head, which
// ora_format puts in front.
OraError ora_error(int code, const std::string &detail) {
  OraError e;
  e.code = code;
  const TextRow *t = find_text(code);
  // A number without a row still gives an error with that number; its message is the detail, which
  // may be empty.
  if (!t) {
    e.message = detail;
    return e;
  }
  // An empty with_detail means the number takes no detail, so one that is given is ignored.
  if (!detail.empty() && t->with_detail[0]) {
    // snprintf cuts a longer message at 2047 bytes and always terminates it.
    char buf[2048];
    std::snprintf(buf, sizeof buf, t->with_detail, detail.c_str());
    e.message = buf;
  } else {
    e.message = t->text;
  }
  return e;
}

// The way from a server failure to an Oracle error: a number already in the message wins, else
// find_row picks one, the PL/SQL context corrects it, and then detail and name are derived. The
// correction must come first because detail_for and named_object both depend on the final number.
OraError ora_from_server(const ServerError &e) {
  const char *state = e.sqlstate ? e.sqlstate : "";
  const char *msg = e.message ? e.message : "";
  OraError out;
  // Text raised as "ORA-nnnnn: ..." keeps its number and wording whatever the SQLSTATE. name is
  // not filled on this path.
  if (parse_ora_prefix(msg, &out)) return out;
  const MapRow *r = find_row(state, msg);
  // An unmapped state becomes ORA_INTERNAL, with the server's message as its argument.
  int code = r ? r->code : ORA_INTERNAL;
  // An unknown routine is an undeclared identifier inside a PL/SQL block and an invalid identifier
  // in plain SQL. The two tests ask for opposite values of plsql_block, so the second cannot undo
  // the first.
  if (code == ORA_PLSQL_COMPILE && !e.plsql_block) code = ORA_INVALID_IDENTIFIER;
  if (code == ORA_INVALID_IDENTIFIER && e.plsql_block && std::strncmp(msg, "function", 8) == 0)
    code = ORA_PLSQL_COMPILE;
  std::string m = msg;
  OraError out_e = ora_error(code, detail_for(code, e, m));
  out_e.name = named_object(code, m);
  if (code == ORA_PLSQL_COMPILE) {
    // The identifier not declared (its first part): where the error stands.
    const std::string mark = "identifier '";
    size_t at = out_e.message.find(mark);
    if (at != std::string::npos) {
      at += mark.size();
      // Stops at a dot or at the closing apostrophe, whichever comes first: for identifier
      // 'PKG.RUN' the name is PKG, for identifier 'RUN' it is RUN.
      size_t end = out_e.message.find_first_of(".'", at);
      out_e.name = out_e.message.substr(at, end == std::string::npos ? end : end - at);
    }
  }
  return out_e;
}

// For callers that have only state and message. The other fields keep their defaults, so names in
// the detail can come only from the message text.
OraError ora_from_server(const char *sqlstate, const char *message) {
  ServerError e;
  e.sqlstate = sqlstate;
  e.message = message;
  return ora_from_server(e);
}

// Pads the number to five digits, as Oracle prints it: 942 gives "ORA-00942: " before the message.
std::string ora_format(const OraError &e) {
  char head[16];
  std::snprintf(head, sizeof head, "ORA-%05d: ", e.code);
  return head + e.message;
}

// SQLCODE of the error being handled, in a PL/pgSQL handler: the table
// above written as a CASE over SQLSTATE and SQLERRM.
std::string ora_sqlcode_sql() {
  // These branches stand before the table so that they win over it. No data found is 100 in
  // SQLCODE, not -1403, whether it comes as P0002 or as ORA-01403 text; states starting with OE
  // give 1, the code of a user-defined exception. Any other "ORA-" text gives its own number,
  // negated, so ORA-20001 gives -20001.
  std::string s =
      "CASE WHEN SQLSTATE = 'P0002' THEN 100 WHEN SQLSTATE LIKE 'OE%' THEN 1 "
      "WHEN SQLERRM ~ '^ORA-[0-9]{5}:' THEN CASE WHEN substr(SQLERRM, 5, 5) = '01403' THEN 100 "
      "ELSE -CAST(substr(SQLERRM, 5, 5) AS integer) END";
  // One WHEN for each row, in table order. CASE takes the first branch that holds, which keeps the
  // first-match rule of find_row.
  for (const MapRow *r = kMap; r->sqlstate; ++r) {
    // A two-character row stands for its class: "22" is written as SQLSTATE LIKE '22%'.
    std::string cond = std::strlen(r->sqlstate) == 5
                           ? "SQLSTATE = " + quote_literal(r->sqlstate)
                           : "SQLSTATE LIKE " + quote_literal(std::string(r->sqlstate) + "%");
    // The added '%' turns LIKE into a test of the start of the message, as starts_like does. A
    // prefix that already ends in '%' matches the same texts with two.
    if (r->prefix[0]) cond += " AND SQLERRM LIKE " + quote_literal(std::string(r->prefix) + "%");
    int code = r->code == ORA_PLSQL_COMPILE ? ORA_PLSQL_COMPILE : r->code;
    // Oracle numbers are positive in the table and negative in SQLCODE: 942 is written as -942.
    s += " WHEN " + cond + " THEN " + std::to_string(-code);
  }
  // The counterpart of the ORA_INTERNAL fallback in ora_from_server, for states that no row
  // covers.
  return s + " ELSE -600 END";
}

// SQLERRM of the error being handled: the server's "ORA-" text as it is,
// else "ORA-nnnnn: " and Oracle's text for the code.
std::string ora_sqlerrm_sql(const std::string &code_var) {
  // code_var is pasted into the SQL several times, twice right after a minus sign, so it should be
  // a plain variable or a parenthesised expression. It must hold what ora_sqlcode_sql yields: 100
  // and 1 have texts of their own, and the rest is negated. With -942, to_char and FM00000 give
  // 00942 without the leading blank.
  std::string s = "CASE WHEN SQLERRM ~ '^ORA-[0-9]{5}:' THEN SQLERRM WHEN " + code_var +
                  " = 100 THEN 'ORA-01403: no data found' WHEN " + code_var +
                  " = 1 THEN 'User-Defined Exception' ELSE 'ORA-' || to_char(-" + code_var +
                  ", 'FM00000') || ': ' || CASE -" + code_var;
  for (const TextRow *t = kTexts; t->text; ++t) {
    // Numbers without a useful fixed text get no branch. They reach the ELSE below, which puts the
    // server's message after the "ORA-nnnnn: " head.
    if (!t->text[0] || t->code == ORA_PLSQL_COMPILE || t->code == ORA_INTERNAL) continue;
    // quote_literal is needed because some texts hold an apostrophe, such as "can't serialize
    // access for this transaction".
    s += " WHEN " + std::to_string(t->code) + " THEN " + quote_literal(t->text);
  }
  // The first END closes the inner CASE over the texts, the second the outer one.
  return s + " ELSE SQLERRM END END";
}

}  // namespace oci_pg
