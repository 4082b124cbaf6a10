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

struct MapRow {
  const char *sqlstate;  // five characters, or two for a class default ("22")
  const char *prefix;    // message must start with this ("" = any); a '%' in
                         // it stands for any text, as in LIKE
  int code;              // Oracle number
};

// First matching row wins; class defaults come after the states of a class.
constexpr MapRow kMap[] = {
    {"42P01", "sequence \"", 2289},
    {"42P01", "missing FROM-clause entry", 904},  // a qualifier that names no table
    {"42P01", "", 942},
    {"42703", "", 904},
    {"42P07", "", 955},
    {"42701", "column \"%\" specified more than once", 957},
    {"42701", "", 1430},
    {"42710", "", 955},
    {"42723", "", 955},
    {"42P06", "", 955},
    {"23505", "could not create unique index%", 1452},
    {"23505", "", 1},
    {"23P01", "", 1},
    {"23502", "", 1400},
    {"23503", "update or delete", 2292},
    {"23503", "", 2291},
    {"23514", "", 2290},
    {"42501", "permission denied for table", 942},
    {"42501", "permission denied for view", 942},
    {"42501", "permission denied for relation", 942},
    {"42501", "permission denied for schema", 942},
    {"42501", "permission denied for sequence", 2289},
    {"42501", "permission denied for function", 6550},  // as if not there
    {"42501", "permission denied for procedure", 6550},
    {"42501", "", 1031},
    {"55P03", "", 54},
    {"55000", "currval of sequence", 8002},
    {"42601", "INSERT has more expressions than target columns", 913},
    {"42601", "INSERT has more target columns than expressions", 947},
    {"42601", "", 900},
    {"42602", "", 911},
    {"42702", "", 918},
    {"42803", "", 979},
    {"42804", "", 932},
    {"42846", "", 932},
    {"42830", "", 2270},
    {"42P16", "multiple primary keys", 2260},
    {"42883", "operator does not exist", 932},
    {"42883", "procedure", 6550},
    {"42883", "", 904},
    {"42P02", "", 1008},
    {"42704", "constraint \"%\" for table", 23292},
    {"42704", "constraint \"%\" of relation", 2443},
    {"42704", "index \"%\" does not exist", 1418},
    {"42704", "role \"%\" does not exist", 1917},
    {"42704", "", 4043},
    {"42809", "%is not a sequence", 2289},
    {"42809", "%is not an index", 1418},
    {"42809", "column notation%", 904},  // attribute of a value that has none
    {"42809", "", 942},
    {"42622", "", 972},
    {"42", "", 900},  // other statement errors: never an internal error
    {"23001", "", 2292},
    {"44000", "", 1402},
    {"55006", "", 54},
    {"08P01", "bind message supplies", 1008},
    {"22001", "", 12899},
    {"22003", "", 1438},
    {"22012", "", 1476},
    {"22P02", "invalid input syntax for type timestamp", 1861},
    {"22P02", "invalid input syntax for type date", 1861},
    {"22P02", "", 1722},
    {"22007", "", 1861},
    {"22008", "", 1847},
    {"22004", "", 6502},
    {"22023", "input value", 12899},  // orafce's VARCHAR2/NVARCHAR2 length check
    {"22", "", 1722},
    {"21000", "", 1427},
    {"40P01", "", 60},
    {"40001", "", 8177},
    {"40", "", 2091},
    {"2BP01", "cannot drop index % because constraint %", 2429},
    {"2BP01", "", 2449},
    {"2F005", "", 6503},
    {"25006", "", 1456},
    {"25P02", "", 600},
    {"3F000", "", 1435},
    {"P0002", "", 1403},
    {"P0003", "", 1422},
    {"P0001", "", 20000},
    {"57P01", "", 28},
    {"57P02", "", 28},
    {"57P03", "", 28},
    {"57014", "", 1013},
    {"08003", "", 3114},
    {"08", "", 3113},
    {"28P01", "", 1017},
    {"28000", "", 1017},
    {"28", "", 1017},
    {"0A000", "", 3001},
    {"OCIDY", "", 3001},  // dynamic SQL outside a PL/SQL block (see kDynamicSqlState)
    {"OCIAT", "", 3001},  // an autonomous routine called where it cannot run (kAutonomousState)
    {"53300", "", 18},
    {"53", "", 4030},
    {nullptr, nullptr, 0},
};

struct TextRow {
  int code;
  const char *text;         // Oracle's text without details
  const char *with_detail;  // printf form taking the detail ("" = none)
};

constexpr TextRow kTexts[] = {
    {1, "unique constraint violated", "unique constraint (%s) violated"},
    {18, "maximum number of sessions exceeded", ""},
    {28, "your session has been killed", ""},
    {54, "resource busy and acquire with NOWAIT specified or timeout expired", ""},
    {60, "deadlock detected while waiting for resource", ""},
    {600, "internal error code", "internal error code, arguments: [%s]"},
    {900, "invalid SQL statement", ""},
    {904, "invalid identifier", "%s: invalid identifier"},
    {911, "invalid character", ""},
    {913, "too many values", ""},
    {918, "column ambiguously defined", ""},
    {932, "inconsistent datatypes", "inconsistent datatypes: %s"},
    {933, "SQL command not properly ended", ""},
    {972, "identifier is too long", ""},
    {936, "missing expression", ""},
    {942, "table or view does not exist", ""},
    {947, "not enough values", ""},
    {955, "name is already used by an existing object", ""},
    {957, "duplicate column name", ""},
    {979, "not a GROUP BY expression", ""},
    {1008, "not all variables bound", ""},
    {1013, "user requested cancel of current operation", ""},
    {1017, "invalid username/password; logon denied", ""},
    {1410, "invalid ROWID", ""},
    {1031, "insufficient privileges", ""},
    {1400, "cannot insert NULL", "cannot insert NULL into (%s)"},
    {1403, "no data found", ""},
    {1405, "fetched column value is NULL", ""},
    {1402, "view WITH CHECK OPTION where-clause violation", ""},
    {1406, "fetched column value was truncated", ""},
    {1418, "specified index does not exist", ""},
    {1430, "column being added already exists in table", ""},
    {1452, "cannot CREATE UNIQUE INDEX; duplicate keys found", ""},
    {1422, "exact fetch returns more than requested number of rows", ""},
    {1427, "single-row subquery returns more than one row", ""},
    {1435, "user does not exist", ""},
    {1455, "converting column overflows integer datatype", ""},
    {1460, "unimplemented or unreasonable conversion requested", ""},
    {1438, "value larger than specified precision allowed for this column", ""},
    {1453, "SET TRANSACTION must be first statement of transaction", ""},
    {1456, "may not perform insert/delete/update operation inside a READ ONLY transaction", ""},
    {1476, "divisor is equal to zero", ""},
    {1722, "invalid number", ""},
    {1847, "day of month must be between 1 and last day of month", ""},
    {1861, "literal does not match format string", ""},
    {1917, "user or role does not exist", ""},
    {2091, "transaction rolled back", ""},
    {2260, "table can have only one primary key", ""},
    {2270, "no matching unique or primary key for this column-list", ""},
    {2289, "sequence does not exist", ""},
    {2290, "check constraint violated", "check constraint (%s) violated"},
    {2291, "integrity constraint violated - parent key not found",
     "integrity constraint (%s) violated - parent key not found"},
    {2292, "integrity constraint violated - child record found",
     "integrity constraint (%s) violated - child record found"},
    {2429, "cannot drop index used for enforcement of unique/primary key", ""},
    {2443, "Cannot drop constraint  - nonexistent constraint", ""},
    {2449, "unique/primary keys in table referenced by foreign keys", ""},
    {3001, "unimplemented feature", ""},
    {3113, "end-of-file on communication channel", ""},
    {3114, "not connected to ORACLE", ""},
    {3106, "fatal two-task communication protocol error", ""},
    {3120, "two-task conversion routine: integer overflow", ""},
    {4030, "out of process memory when trying to allocate bytes", ""},
    {4043, "object does not exist", "object %s does not exist"},
    {6502, "PL/SQL: numeric or value error", ""},
    {6503, "PL/SQL: Function returned without value", ""},
    {6510, "PL/SQL: unhandled user-defined exception", ""},
    {6519, "active autonomous transaction detected and rolled back", ""},
    {6550, "line 1, column 1", "%s"},
    {8002, "sequence CURRVAL is not yet defined in this session",
     "sequence %s.CURRVAL is not yet defined in this session"},
    {8177, "can't serialize access for this transaction", ""},
    {12715, "invalid character set specified", ""},
    {12154, "TNS:could not resolve the connect identifier specified", ""},
    {12514, "TNS:listener does not currently know of service requested in connect descriptor", ""},
    {12516, "TNS:listener could not find available handler with matching protocol stack", ""},
    {12541, "TNS:no listener", ""},
    {1045, "user lacks CREATE SESSION privilege; logon denied", ""},
    {12899, "value too large for column", "value too large for column %s"},
    {20000, "", "%s"},
    {22053, "overflow error", ""},
    {22060, "argument [2] is an invalid or uninitialized number", ""},
    {22065, "number to text translation for the given format causes overflow", ""},
    {22275, "invalid LOB locator specified", ""},
    {23292, "The constraint does not exist", ""},
    {24315, "illegal attribute type", ""},
    {24334, "no descriptor for this position", ""},
    {24852, "protocol error during statement execution", ""},
    {24337, "statement handle not prepared", ""},
    {24338, "statement handle not executed", ""},
    {24344, "success with compilation error", ""},
    {24381, "error(s) in array DML", ""},
    {24801, "illegal parameter value in OCI lob function", ""},
    {28150, "proxy not authorized to connect as client", ""},
    {28179, "client user name not provided by proxy", ""},
    {28183, "proper authentication not provided by proxy", ""},
    {0, nullptr, nullptr},
};

const TextRow *find_text(int code) {
  for (const TextRow *r = kTexts; r->text; ++r)
    if (r->code == code) return r;
  return nullptr;
}

bool state_matches(const char *row, const char *state) {
  size_t n = std::strlen(row);
  return std::strncmp(row, state, n) == 0 && (n == 5 || n == 2);
}

// Whether msg starts with pattern, where '%' in the pattern stands for any
// text (LIKE 'pattern%' with only '%' special).
bool starts_like(const char *pattern, const char *msg) {
  for (; *pattern && *pattern != '%'; ++pattern, ++msg)
    if (*pattern != *msg) return false;
  if (!*pattern) return true;
  for (const char *m = msg;; ++m) {
    if (starts_like(pattern + 1, m)) return true;
    if (!*m) return false;
  }
}

const MapRow *find_row(const char *state, const char *msg) {
  for (const MapRow *r = kMap; r->sqlstate; ++r)
    if (state_matches(r->sqlstate, state) && starts_like(r->prefix, msg)) return r;
  return nullptr;
}

// "ORA-nnnnn: text" -> code and text; false when msg has no such prefix.
bool parse_ora_prefix(const char *msg, OraError *out) {
  if (std::strncmp(msg, "ORA-", 4) != 0) return false;
  int code = 0;
  for (int k = 4; k < 9; ++k) {
    if (msg[k] < '0' || msg[k] > '9') return false;
    code = code * 10 + (msg[k] - '0');
  }
  if (msg[9] != ':') return false;
  out->code = code;
  out->message = msg[10] == ' ' ? msg + 11 : msg + 10;
  return true;
}

// Text between the first pair of double quotes after `after`, or "".
std::string quoted_after(const std::string &msg, const char *after) {
  size_t at = msg.find(after);
  if (at == std::string::npos) return {};
  size_t a = msg.find('"', at);
  if (a == std::string::npos) return {};
  size_t b = msg.find('"', a + 1);
  if (b == std::string::npos) return {};
  return msg.substr(a + 1, b - a - 1);
}

std::string q(const std::string &s) { return "\"" + s + "\""; }

// The routine name of "procedure x(...) does not exist", upper-cased as
// Oracle names it.
std::string quoted_or_name(const std::string &msg) {
  size_t sp = msg.find(' ');
  size_t paren = msg.find('(');
  if (sp == std::string::npos || paren == std::string::npos || paren < sp) return msg;
  std::string n = msg.substr(sp + 1, paren - sp - 1);
  std::string out;
  for (char c : n)
    if (c != '"') out.push_back(c);
  return out;
}

// The routine a "permission denied for function|procedure NAME" message
// names ("" for other messages).
std::string denied_routine(const std::string &msg) {
  for (const char *head : {"permission denied for function ", "permission denied for procedure "})
    if (msg.rfind(head, 0) == 0) return msg.substr(std::strlen(head));
  return "";
}

// Oracle's name of a server type in a message ("numeric" -> NUMBER).
std::string oracle_type_name(std::string pg) {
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
  size_t a = rest.find(' ');
  if (a == std::string::npos) return {};
  size_t b = rest.find(' ', a + 1);
  if (b == std::string::npos) return {};
  return "expected " + oracle_type_name(rest.substr(0, a)) + " got " +
         oracle_type_name(rest.substr(b + 1));
}

// The detail Oracle prints for some errors, from the server's fields.
std::string detail_for(int code, const ServerError &e, const std::string &msg) {
  std::string schema = e.schema ? e.schema : "";
  std::string owner_dot = schema.empty() ? "" : schema + ".";
  switch (code) {
    case 1:
    case 2290:
    case 2291:
    case 2292: {
      std::string c = e.constraint ? e.constraint : quoted_after(msg, "constraint");
      return c.empty() ? "" : owner_dot + c;
    }
    case 1400: {
      std::string col = e.column ? e.column : quoted_after(msg, "column");
      std::string tab = e.table ? e.table : quoted_after(msg, "relation");
      if (col.empty()) return "";
      return (schema.empty() ? "" : q(schema) + ".") + (tab.empty() ? "" : q(tab) + ".") + q(col);
    }
    case 904: {
      // column "X" does not exist | column t.x does not exist
      std::string name = quoted_after(msg, "column");
      if (name.empty() && msg.rfind("column ", 0) == 0) {
        size_t end = msg.find(" does not exist");
        if (end != std::string::npos) name = msg.substr(7, end - 7);
      }
      if (name.empty()) name = denied_routine(msg);
      if (name.empty() && msg.find("function ") == 0) {
        size_t end = msg.find('(');
        if (end != std::string::npos) name = msg.substr(9, end - 9);
      }
      std::string out;
      size_t at = 0;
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
    case 932:
      return operand_types(msg);
    case 4043:
      return quoted_after(msg, "");
    case 12899:
      if (e.column && e.table)
        return (schema.empty() ? "" : q(schema) + ".") + q(e.table) + "." + q(e.column);
      return "";
    case 6550: {
      std::string denied = denied_routine(msg);
      return "line 1, column 7:\nPLS-00201: identifier '" +
             (denied.empty() ? quoted_or_name(msg) : denied) + "' must be declared";
    }
    case 20000:
    case 600:
      return msg;
    default:
      return "";
  }
}

// The last part of the relation or column name a server message gives for
// ORA-00942 and ORA-00904 ("relation \"s.t\" does not exist" gives t).
std::string named_object(int code, const std::string &msg) {
  std::string n = code == 942   ? quoted_after(msg, "relation")
                  : code == 904 ? quoted_after(msg, "column")
                                : "";
  size_t dot = n.rfind('.');
  return dot == std::string::npos ? n : n.substr(dot + 1);
}

}  // namespace

OraError ora_error(int code, const std::string &detail) {
  OraError e;
  e.code = code;
  const TextRow *t = find_text(code);
  if (!t) {
    e.message = detail;
    return e;
  }
  if (!detail.empty() && t->with_detail[0]) {
    char buf[2048];
    std::snprintf(buf, sizeof buf, t->with_detail, detail.c_str());
    e.message = buf;
  } else {
    e.message = t->text;
  }
  return e;
}

OraError ora_from_server(const ServerError &e) {
  const char *state = e.sqlstate ? e.sqlstate : "";
  const char *msg = e.message ? e.message : "";
  OraError out;
  if (parse_ora_prefix(msg, &out)) return out;
  const MapRow *r = find_row(state, msg);
  int code = r ? r->code : 600;
  if (code == 6550 && !e.plsql_block) code = 904;
  if (code == 904 && e.plsql_block && std::strncmp(msg, "function", 8) == 0) code = 6550;
  std::string m = msg;
  OraError out_e = ora_error(code, detail_for(code, e, m));
  out_e.name = named_object(code, m);
  return out_e;
}

OraError ora_from_server(const char *sqlstate, const char *message) {
  ServerError e;
  e.sqlstate = sqlstate;
  e.message = message;
  return ora_from_server(e);
}

std::string ora_format(const OraError &e) {
  char head[16];
  std::snprintf(head, sizeof head, "ORA-%05d: ", e.code);
  return head + e.message;
}

// SQLCODE of the error being handled, in a PL/pgSQL handler: the table
// above written as a CASE over SQLSTATE and SQLERRM.
std::string ora_sqlcode_sql() {
  std::string s =
      "CASE WHEN SQLSTATE = 'P0002' THEN 100 WHEN SQLSTATE LIKE 'OE%' THEN 1 "
      "WHEN SQLERRM ~ '^ORA-[0-9]{5}:' THEN CASE WHEN substr(SQLERRM, 5, 5) = '01403' THEN 100 "
      "ELSE -CAST(substr(SQLERRM, 5, 5) AS integer) END";
  for (const MapRow *r = kMap; r->sqlstate; ++r) {
    std::string cond = std::strlen(r->sqlstate) == 5
                           ? "SQLSTATE = " + quote_literal(r->sqlstate)
                           : "SQLSTATE LIKE " + quote_literal(std::string(r->sqlstate) + "%");
    if (r->prefix[0]) cond += " AND SQLERRM LIKE " + quote_literal(std::string(r->prefix) + "%");
    int code = r->code == 6550 ? 6550 : r->code;
    s += " WHEN " + cond + " THEN " + std::to_string(-code);
  }
  return s + " ELSE -600 END";
}

// SQLERRM of the error being handled: the server's "ORA-" text as it is,
// else "ORA-nnnnn: " and Oracle's text for the code.
std::string ora_sqlerrm_sql(const std::string &code_var) {
  std::string s = "CASE WHEN SQLERRM ~ '^ORA-[0-9]{5}:' THEN SQLERRM WHEN " + code_var +
                  " = 100 THEN 'ORA-01403: no data found' WHEN " + code_var +
                  " = 1 THEN 'User-Defined Exception' ELSE 'ORA-' || to_char(-" + code_var +
                  ", 'FM00000') || ': ' || CASE -" + code_var;
  for (const TextRow *t = kTexts; t->text; ++t) {
    if (!t->text[0] || t->code == 6550 || t->code == 600) continue;
    s += " WHEN " + std::to_string(t->code) + " THEN " + quote_literal(t->text);
  }
  return s + " ELSE SQLERRM END END";
}

}  // namespace oci_pg
