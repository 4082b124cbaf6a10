// Constant name tables of the Oracle dialect (see names.h). Each table ends
// with a sentinel row; sorted tables are searched by bisection up to it.
// Not here: how a Special function is rewritten (sql_expr.cpp).
#include "names.h"

#include <algorithm>
#include <cstring>

namespace oci_pg {
namespace {

// Reserved words of Oracle SQL plus the words that start or join clauses.
// Sorted.
constexpr const char *kReserved[] = {
    "ACCESS",     "ADD",        "ALL",       "ALTER",     "AND",        "ANY",        "AS",
    "ASC",        "AUDIT",      "BETWEEN",   "BULK",      "BY",         "CHECK",      "CLUSTER",
    "COLUMN",     "COMMENT",    "COMPRESS",  "CONNECT",   "CREATE",     "CURRENT",    "DEFAULT",
    "DELETE",     "DESC",       "DISTINCT",  "DROP",      "ELSE",       "END",        "EXCLUSIVE",
    "EXISTS",     "FILE",       "FOR",       "FROM",      "GRANT",      "GROUP",      "HAVING",
    "IDENTIFIED", "IMMEDIATE",  "IN",        "INCREMENT", "INDEX",      "INITIAL",    "INSERT",
    "INTERSECT",  "INTO",       "IS",        "JOIN",      "LIKE",       "LOCK",       "LOOP",
    "MAXEXTENTS", "MINUS",      "MODE",      "MODIFY",    "NOAUDIT",    "NOCOMPRESS", "NOT",
    "NOWAIT",     "NULL",       "OF",        "OFFLINE",   "ON",         "ONLINE",     "OPTION",
    "OR",         "ORDER",      "PCTFREE",   "PRIOR",     "PRIVILEGES", "PUBLIC",     "RENAME",
    "RESOURCE",   "RETURN",     "RETURNING", "REVOKE",    "SELECT",     "SET",        "SHARE",
    "START",      "SUCCESSFUL", "SYNONYM",   "TABLE",     "THEN",       "TO",         "TRIGGER",
    "UNION",      "UNIQUE",     "UPDATE",    "USING",     "VALIDATE",   "VALUES",     "VIEW",
    "WHEN",       "WHENEVER",   "WHERE",     "WITH",      nullptr};

// Built-in functions. Sorted by Oracle name. Special rows are rewritten in
// sql_expr.cpp by their tag.
constexpr FnEntry kFunctions[] = {
    {"ABS", "abs", FnKind::Same, false},
    {"ACOS", "acos", FnKind::Same, false},
    {"ADD_MONTHS", "oracle.add_months", FnKind::Rename, false},
    {"ASCII", "ascii", FnKind::Same, false},
    {"ASIN", "asin", FnKind::Same, false},
    {"ATAN", "atan", FnKind::Same, false},
    {"ATAN2", "atan2", FnKind::Same, false},
    {"AVG", "avg", FnKind::Same, true},
    {"BITAND", "bitand", FnKind::Special, false},
    {"CEIL", "ceil", FnKind::Same, false},
    {"CHR", "chr", FnKind::Special, false},
    {"COALESCE", "coalesce", FnKind::Same, false},
    {"CONCAT", "concat", FnKind::Special, false},
    {"CONTAINS", "\"SYS\".oci_text_contains", FnKind::Rename, false},
    {"COS", "cos", FnKind::Same, false},
    {"COSH", "cosh", FnKind::Same, false},
    {"COUNT", "count", FnKind::Same, true},
    {"DECODE", "decode", FnKind::Special, false},
    {"DENSE_RANK", "dense_rank", FnKind::Same, false},
    {"EMPTY_BLOB", "empty_blob", FnKind::Special, false},
    {"EMPTY_CLOB", "empty_clob", FnKind::Special, false},
    {"EXISTSNODE", "oci_sys.xml_exists_node", FnKind::Rename, false},
    {"EXP", "exp", FnKind::Same, false},
    {"EXTRACTVALUE", "oci_sys.xml_extract_value", FnKind::Rename, false},
    {"FLOOR", "floor", FnKind::Same, false},
    {"GREATEST", "greatest", FnKind::Same, false},
    {"HEXTORAW", "hextoraw", FnKind::Special, false},
    {"INITCAP", "initcap", FnKind::Same, false},
    {"INSTR", "oracle.instr", FnKind::Rename, false},
    {"LAG", "lag", FnKind::Same, false},
    {"LAST_DAY", "oracle.last_day", FnKind::Rename, false},
    {"LEAD", "lead", FnKind::Same, false},
    {"LEAST", "least", FnKind::Same, false},
    {"LENGTH", "length", FnKind::Special, false},
    {"LENGTHB", "octet_length", FnKind::Special, false},
    {"LISTAGG", "listagg", FnKind::Special, true},
    {"LN", "ln", FnKind::Same, false},
    {"LOG", "log", FnKind::Same, false},
    {"LOWER", "lower", FnKind::Same, false},
    {"LPAD", "lpad", FnKind::Same, false},
    {"LTRIM", "ltrim", FnKind::Same, false},
    {"MAX", "max", FnKind::Same, true},
    {"MEDIAN", "oracle.median", FnKind::Rename, true},
    {"MIN", "min", FnKind::Same, true},
    {"MOD", "mod", FnKind::Same, false},
    {"MONTHS_BETWEEN", "oracle.months_between", FnKind::Rename, false},
    {"NEXT_DAY", "oracle.next_day", FnKind::Rename, false},
    {"NLS_LOWER", "lower", FnKind::Rename, false},
    {"NLS_UPPER", "upper", FnKind::Rename, false},
    {"NULLIF", "nullif", FnKind::Same, false},
    {"NUMTODSINTERVAL", "\"SYS\".numtodsinterval", FnKind::Rename, false},
    {"NUMTOYMINTERVAL", "numtoyminterval", FnKind::Special, false},
    {"NVL", "coalesce", FnKind::Rename, false},
    {"NVL2", "nvl2", FnKind::Special, false},
    {"POWER", "power", FnKind::Special, false},
    {"RANK", "rank", FnKind::Same, false},
    {"RAWTOHEX", "rawtohex", FnKind::Special, false},
    {"REGEXP_COUNT", "regexp_count", FnKind::Same, false},
    {"REGEXP_INSTR", "regexp_instr", FnKind::Same, false},
    {"REGEXP_LIKE", "regexp_like", FnKind::Same, false},
    {"REGEXP_REPLACE", "regexp_replace", FnKind::Same, false},
    {"REGEXP_SUBSTR", "regexp_substr", FnKind::Same, false},
    {"REPLACE", "replace", FnKind::Special, false},
    {"ROUND", "round", FnKind::Same, false},
    {"ROW_NUMBER", "row_number", FnKind::Same, false},
    {"RPAD", "rpad", FnKind::Same, false},
    {"RTRIM", "rtrim", FnKind::Same, false},
    {"SIGN", "sign", FnKind::Same, false},
    {"SIN", "sin", FnKind::Same, false},
    {"SINH", "sinh", FnKind::Same, false},
    {"SQRT", "sqrt", FnKind::Same, false},
    {"STDDEV", "stddev", FnKind::Same, true},
    {"SUBSTR", "oracle.substr", FnKind::Rename, false},
    {"SUM", "sum", FnKind::Same, true},
    {"SYS_CONTEXT", "sys_context", FnKind::Special, false},
    {"SYS_EXTRACT_UTC", "sys_extract_utc", FnKind::Special, false},
    {"SYS_GUID", "sys_guid", FnKind::Special, false},
    {"TAN", "tan", FnKind::Same, false},
    {"TANH", "tanh", FnKind::Same, false},
    {"TO_BLOB", "to_blob", FnKind::Special, false},
    {"TO_CHAR", "to_char", FnKind::Special, false},
    {"TO_CLOB", "to_clob", FnKind::Special, false},
    {"TO_DATE", "to_date", FnKind::Special, false},
    {"TO_DSINTERVAL", "\"SYS\".to_dsinterval", FnKind::Rename, false},
    {"TO_LOB", "to_lob", FnKind::Special, false},
    {"TO_NCHAR", "to_clob", FnKind::Special, false},
    {"TO_NCLOB", "to_clob", FnKind::Special, false},
    {"TO_NUMBER", "to_number", FnKind::Special, false},
    {"TO_TIMESTAMP", "to_timestamp", FnKind::Special, false},
    {"TO_TIMESTAMP_TZ", "to_timestamp_tz", FnKind::Special, false},
    {"TO_YMINTERVAL", "to_yminterval", FnKind::Special, false},
    {"TRANSLATE", "translate", FnKind::Same, false},
    {"TRUNC", "trunc", FnKind::Same, false},
    {"UNISTR", "\"SYS\".unistr", FnKind::Rename, false},
    {"UPPER", "upper", FnKind::Same, false},
    {"USERENV", "userenv", FnKind::Special, false},
    {"VARIANCE", "variance", FnKind::Same, true},
    {"VSIZE", "octet_length", FnKind::Special, false},
    {"WM_CONCAT", "oracle.wm_concat", FnKind::Rename, true},
    {"XMLELEMENT", "xmlelement", FnKind::Special, false},
    {"XMLSEQUENCE", "xmlsequence", FnKind::Special, false},
    {nullptr, nullptr, FnKind::Same, false},
};

// Prefixes of the packages Oracle ships in SYS, and MDSYS for SDO_*.
constexpr const char *kSystemPackagePrefixes[] = {"DBMS_", "UTL_", "SDO_", "OWA_", nullptr};
constexpr const char *kSystemPackages[] = {"CTX_DDL", "HTF",      "HTP",  "ODCICONST",
                                           "OWA",     "STANDARD", nullptr};

struct ModesEntry {
  const char *name;   // PACKAGE.MEMBER
  const char *modes;  // per parameter: I, O or B (IN OUT)
  bool out_function;  // FUNCTION with OUT parameters (result as last INOUT)
  // Per parameter: N for a NUMBER one written back (a character bind given
  // to it is read and written as a number), - otherwise; null: all -.
  const char *numbers = nullptr;
};
constexpr ModesEntry kSystemRoutines[] = {
    {"DBMS_UTILITY.DB_VERSION", "OO", false},
    {"DBMS_UTILITY.GET_PARAMETER_VALUE", "IBB", true, "-N-"},
    {"DBMS_UTILITY.VALIDATE", "IIII", false},
    {"DBMS_PIPE.UNPACK_MESSAGE", "O", false},
    {"DBMS_LOCK.ALLOCATE_UNIQUE", "IOI", false},
    {"DBMS_SQL.CLOSE_CURSOR", "B", false, "N"},
    {"DBMS_OUTPUT.GET_LINE", "OO", false, "-N"},
    {nullptr, nullptr, false},
};

struct ExceptionEntry {
  const char *name;
  int code;
};
constexpr ExceptionEntry kExceptions[] = {
    {"ACCESS_INTO_NULL", -6530},
    {"CASE_NOT_FOUND", -6592},
    {"COLLECTION_IS_NULL", -6531},
    {"CURSOR_ALREADY_OPEN", -6511},
    {"DUP_VAL_ON_INDEX", -1},
    {"INVALID_CURSOR", -1001},
    {"INVALID_NUMBER", -1722},
    {"LOGIN_DENIED", -1017},
    {"NO_DATA_FOUND", 100},
    {"NOT_LOGGED_ON", -1012},
    {"PROGRAM_ERROR", -6501},
    {"ROWTYPE_MISMATCH", -6504},
    {"STORAGE_ERROR", -6500},
    {"SUBSCRIPT_BEYOND_COUNT", -6533},
    {"SUBSCRIPT_OUTSIDE_LIMIT", -6532},
    {"SYS_INVALID_ROWID", -1410},
    {"TIMEOUT_ON_RESOURCE", -51},
    {"TOO_MANY_ROWS", -1422},
    {"VALUE_ERROR", -6502},
    {"ZERO_DIVIDE", -1476},
    {nullptr, 0},
};

// System privileges, longest forms first where one is a prefix of another.
constexpr const char *kSystemPrivileges[] = {"ADMINISTER DATABASE TRIGGER",
                                             "ALTER ANY TABLE",
                                             "ALTER ANY INDEX",
                                             "ALTER ANY PROCEDURE",
                                             "ALTER ANY SEQUENCE",
                                             "ALTER SESSION",
                                             "ALTER SYSTEM",
                                             "ALTER USER",
                                             "ANALYZE ANY",
                                             "BECOME USER",
                                             "COMMENT ANY TABLE",
                                             "CREATE ANY INDEX",
                                             "CREATE ANY PROCEDURE",
                                             "CREATE ANY SEQUENCE",
                                             "CREATE ANY SYNONYM",
                                             "CREATE ANY TABLE",
                                             "CREATE ANY TRIGGER",
                                             "CREATE ANY TYPE",
                                             "CREATE ANY VIEW",
                                             "CREATE INDEXTYPE",
                                             "CREATE LIBRARY",
                                             "CREATE OPERATOR",
                                             "CREATE PROCEDURE",
                                             "CREATE PUBLIC SYNONYM",
                                             "CREATE ROLE",
                                             "CREATE SEQUENCE",
                                             "CREATE SESSION",
                                             "CREATE SYNONYM",
                                             "CREATE TABLE",
                                             "CREATE TRIGGER",
                                             "CREATE TYPE",
                                             "CREATE USER",
                                             "CREATE VIEW",
                                             "DELETE ANY TABLE",
                                             "DROP ANY INDEX",
                                             "DROP ANY PROCEDURE",
                                             "DROP ANY SEQUENCE",
                                             "DROP ANY SYNONYM",
                                             "DROP ANY TABLE",
                                             "DROP ANY TRIGGER",
                                             "DROP ANY TYPE",
                                             "DROP ANY VIEW",
                                             "DROP PUBLIC SYNONYM",
                                             "DROP USER",
                                             "EXECUTE ANY PROCEDURE",
                                             "EXECUTE ANY TYPE",
                                             "GRANT ANY OBJECT PRIVILEGE",
                                             "GRANT ANY PRIVILEGE",
                                             "GRANT ANY ROLE",
                                             "INSERT ANY TABLE",
                                             "LOCK ANY TABLE",
                                             "SELECT ANY DICTIONARY",
                                             "SELECT ANY SEQUENCE",
                                             "SELECT ANY TABLE",
                                             "SYSDBA",
                                             "SYSOPER",
                                             "UNLIMITED TABLESPACE",
                                             "UPDATE ANY TABLE",
                                             nullptr};

constexpr const char *kObjectPrivileges[] = {"ALL",   "ALTER",  "DEBUG", "DELETE",     "EXECUTE",
                                             "INDEX", "INSERT", "READ",  "REFERENCES", "SELECT",
                                             "UNDER", "UPDATE", "WRITE", nullptr};

template <typename Row, typename Key>
const Row *bisect(const Row *rows, Key key_of, std::string_view name) {
  const Row *end = rows;
  while (key_of(*end)) ++end;
  const Row *it = std::lower_bound(rows, end, name, [&](const Row &r, std::string_view n) {
    return std::string_view(key_of(r)) < n;
  });
  return (it != end && name == key_of(*it)) ? it : nullptr;
}

}  // namespace

std::string quote_ident(std::string_view name) {
  std::string q;
  q.reserve(name.size() + 2);
  q.push_back('"');
  for (char c : name) {
    if (c == '"') q.push_back('"');
    q.push_back(c);
  }
  q.push_back('"');
  return q;
}

std::string quote_literal(std::string_view value) {
  std::string q;
  const bool backslash = value.find('\\') != std::string_view::npos;
  q.reserve(value.size() + 3);
  if (backslash) q.push_back('E');
  q.push_back('\'');
  for (char c : value) {
    if (c == '\'' || c == '\\') q.push_back(c);
    q.push_back(c);
  }
  q.push_back('\'');
  return q;
}

bool is_reserved(std::string_view w) {
  return bisect(
             kReserved, [](const char *r) { return r; }, w) != nullptr;
}

const FnEntry *find_function(std::string_view name) {
  return bisect(
      kFunctions, [](const FnEntry &e) { return e.oracle; }, name);
}

bool is_system_package(std::string_view name) {
  for (const char *const *p = kSystemPackagePrefixes; *p; ++p)
    if (name.size() > std::strlen(*p) && name.substr(0, std::strlen(*p)) == *p) return true;
  for (const char *const *p = kSystemPackages; *p; ++p)
    if (name == *p) return true;
  return false;
}

const char *system_package_schema(std::string_view name) {
  if (name == "CTX_DDL") return "CTXSYS";
  return name.substr(0, 4) == "SDO_" ? "MDSYS" : "SYS";
}

static const ModesEntry *find_routine(std::string_view name) {
  for (const ModesEntry *e = kSystemRoutines; e->name; ++e)
    if (name == e->name) return e;
  return nullptr;
}

bool is_out_param_function(std::string_view name) {
  const ModesEntry *e = find_routine(name);
  return e && e->out_function;
}

const char *system_param_modes(std::string_view name) {
  const ModesEntry *e = find_routine(name);
  return e ? e->modes : nullptr;
}

bool system_param_is_number(std::string_view name, int argno) {
  const ModesEntry *e = find_routine(name);
  return e && e->numbers && argno >= 0 &&
         size_t(argno) < std::char_traits<char>::length(e->numbers) && e->numbers[argno] == 'N';
}

int predefined_exception_code(std::string_view name) {
  for (const ExceptionEntry *e = kExceptions; e->name; ++e)
    if (name == e->name) return e->code;
  return 0;
}

int match_system_privilege(const std::string *words, int nwords) {
  int best = 0;
  for (const char *const *p = kSystemPrivileges; *p; ++p) {
    std::string_view priv(*p);
    int n = 0;
    size_t at = 0;
    bool ok = true;
    while (at < priv.size()) {
      size_t sp = priv.find(' ', at);
      std::string_view w = priv.substr(at, sp == std::string_view::npos ? sp : sp - at);
      if (n >= nwords || words[n] != w) {
        ok = false;
        break;
      }
      ++n;
      at = sp == std::string_view::npos ? priv.size() : sp + 1;
    }
    if (ok && n > best) best = n;
  }
  return best;
}

bool is_object_privilege(std::string_view w) {
  for (const char *const *p = kObjectPrivileges; *p; ++p)
    if (w == *p) return true;
  return false;
}

}  // namespace oci_pg
