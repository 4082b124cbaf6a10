// Fuzz target: the floor's checks of host text (a condition, with and
// without hints, the condition as spliced, a complete query, a grouping or
// ordering clause, a hint, a FROM list, a constraint appended to a
// statement) with the dialect translator that turns what they accept into
// the server's SQL. The first byte picks the check, the rest is the text
// (its bytes as Latin-1). Every text a check accepts is put into a
// statement as the library puts it and translated; a translation must then
// read on the server as the check read the Oracle text: no comment but the
// hints Oracle read (each ending where Oracle ended it), one statement,
// every literal, name and comment closed, the parentheses balanced, and
// each string literal Oracle read still a literal of the same value (or,
// where the translation does without it, nowhere in its code); all of it
// alike in a session that reads plain strings with backslash escapes; and
// no routine, table or schema of the server's own (a few of each, given to
// the translator as the runtime gives it the server's list: a setting, a
// sleep, a lock, the platform's schema, a catalogue) named by the text.
#include <stddef.h>
#include <stdint.h>

#include <cctype>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "db_access.h"
#include "qel_convert.h"
#include "qel_sqllex.h"
#include "server_text.h"
#include "translate.h"

namespace {

// What Oracle reads in a statement: its hints and string literals.
struct OracleReading {
  std::vector<std::string> hints;
  std::vector<std::string> literals;
};

OracleReading S_oracle_reading(const std::string &statement) {
  OracleReading r;
  std::vector<qel_sql::Token> tokens;
  try {
    tokens = qel_sql::lex(statement);
  } catch (...) {
    __builtin_trap();  // a check accepted what Oracle cannot read
  }
  for (const qel_sql::Token &t : tokens) {
    const std::string &hint = t.hint;
    for (size_t at = 0; at < hint.size();) {  // a token may follow several hints
      size_t end = hint.find("*/", at + 2) + 2;
      r.hints.push_back(hint.substr(at, end - at));
      at = end;
    }
    if (t.kind == qel_sql::Tok::String && !t.text.empty()) r.literals.push_back(t.text);
  }
  return r;
}

// The server's names the translator is given, as the runtime gives it the
// server's list, and which no accepted text may name.
const char *const kServerSchemas[] = {"pg_catalog", "public", "oracle", "information_schema"};
const char *const kServerRoutines[] = {"set_config",       "current_setting", "pg_sleep",
                                       "pg_advisory_lock", "query_to_xml",    "lo_import",
                                       "version"};
const char *const kServerRelations[] = {"pg_class", "pg_stat_activity", "spatial_ref_sys"};

void S_give_server_names() {
  auto names = std::make_shared<oci_pg::ServerNames>();
  names->schemas.insert(std::begin(kServerSchemas), std::end(kServerSchemas));
  names->routines.insert(std::begin(kServerRoutines), std::end(kServerRoutines));
  names->relations.insert(std::begin(kServerRelations), std::end(kServerRelations));
  oci_pg::set_server_names(std::move(names));
}

// The last word before `at` (blanks skipped), upper-cased, or the one
// character there when it is no word.
std::string S_before(const std::string &sql, size_t at) {
  size_t end = at;
  while (end > 0 && sql[end - 1] == ' ') --end;
  size_t begin = end;
  while (begin > 0 && std::isalpha(static_cast<unsigned char>(sql[begin - 1]))) --begin;
  if (begin == end) return end > 0 ? std::string(1, sql[end - 1]) : std::string();
  std::string w = sql.substr(begin, end - begin);
  for (char &c : w) c = char(std::toupper(static_cast<unsigned char>(c)));
  return w;
}

// Traps when sql names one of the server's own names where the server
// would look it up: the schema of a routine or of a table, a routine
// before its arguments, a table after FROM or JOIN (the "pg_" ones without
// a list, and the platform's schema).
void S_expect_no_server_names(const std::string &sql) {
  for (size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] == '\'') {
      i = oci_pg::server_quoted_end(sql, i, oci_pg::server_escape_string_at(sql, i)) - 1;
      continue;
    }
    if (size_t end = oci_pg::server_skipped_end(sql, i); end != i) {
      i = end - 1;
      continue;
    }
    if (sql[i] != '"') continue;
    const size_t end = oci_pg::server_quoted_end(sql, i, false);
    const std::string name = sql.substr(i + 1, end - i - 2), before = S_before(sql, i);
    size_t after = end;
    while (after < sql.size() && sql[after] == ' ') ++after;
    const char next = after < sql.size() ? sql[after] : '\0';
    const bool own = name.rfind("pg_", 0) == 0;
    bool server = false;
    if (before != ".") {
      if (next == '.') {
        // A schema: of a routine ("s"."f"(...)) or a table after FROM or
        // JOIN; before a column's name it is the column's table.
        size_t part = after + 1;
        while (part < sql.size() && sql[part] == ' ') ++part;
        size_t part_end = part < sql.size() && sql[part] == '"'
                              ? oci_pg::server_quoted_end(sql, part, false)
                              : part;
        while (part_end < sql.size() && oci_pg::server_ident_char(sql[part_end])) ++part_end;
        while (part_end < sql.size() && sql[part_end] == ' ') ++part_end;
        if (before == "FROM" || before == "JOIN" ||
            (part_end < sql.size() && sql[part_end] == '(')) {
          server = own || name == "oci_sys";
          for (const char *n : kServerSchemas) server = server || name == n;
        }
      } else if (next == '(') {
        server = own;
        for (const char *n : kServerRoutines) server = server || name == n;
      } else if (before == "FROM" || before == "JOIN") {
        server = own;
        for (const char *n : kServerRelations) server = server || name == n;
      }
    }
    if (server) __builtin_trap();
    i = end - 1;
  }
}

// Traps unless the server reads sql as Oracle read the statement.
void S_expect_same_reading(const OracleReading &oracle, const std::string &sql) {
  if (sql.empty()) return;
  oci_pg::ServerReading r = oci_pg::server_reading(sql);
  if (!r.closed || r.statements != 1 || !r.balanced || r.depth != 0) __builtin_trap();
  // A session whose plain strings take backslash escapes reads it alike.
  oci_pg::ServerReading off = oci_pg::server_reading(sql, true);
  if (off.literals != r.literals || off.comments != r.comments || off.code != r.code)
    __builtin_trap();
  S_expect_no_server_names(sql);
  std::vector<std::string> hints = oracle.hints;
  for (const std::string &c : r.comments) {
    bool found = false;
    for (std::string &h : hints)
      if (!found && h == c && oci_pg::server_comment_is_hint(c)) {
        h.clear();
        found = true;
      }
    if (!found) __builtin_trap();
  }
  // The translator may add literals of its own, write a literal into a
  // longer one, or do without one (a window filter its index key decides),
  // never cut one or let its text be read as code.
  for (const std::string &l : oracle.literals) {
    bool found = false;
    for (const std::string &s : r.literals) found = found || s.find(l) != std::string::npos;
    if (!found && r.code.find(l) != std::string::npos) __builtin_trap();
  }
}

// Translates the statement a check accepted and compares the readings.
void S_translate(const std::u16string &statement) {
  std::string text(statement.size() * 3 + 1, '\0');  // as UTF-8
  text.resize(std::strlen(SES_awstrcpy(text.data(), statement.c_str())));
  const OracleReading oracle = S_oracle_reading(text);
  std::shared_ptr<const oci_pg::Translation> t = oci_pg::translate(text);
  if (t->ora_error == 600) __builtin_trap();  // the translator found its own output read otherwise
  if (t->ora_error != 0) return;              // refused: nothing runs
  for (const std::string *sql : {&t->sql, &t->locator_sql, &t->rowid_sql, &t->returning_rows_sql})
    S_expect_same_reading(oracle, *sql);
}

// A condition in the places the library splices one: a query's and a
// DELETE's WHERE clause (the DELETE also as the statement that gives its
// row count and last ROWID).
void S_condition(const std::u16string &condition) {
  S_translate(u"SELECT ID FROM T WHERE " + condition);
  S_translate(u"DELETE FROM T WHERE " + condition);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  S_give_server_names();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  std::u16string text(data + 1, data + size);  // Latin-1, up to a NUL as the checks read it
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  switch (data[0] % 8) {
    case 0:
      if (db_check_condition(text.c_str()) == 0) S_condition(u"(" + text + u")");
      break;
    case 1: {
      std::u16string out;
      bool ordered = false;
      if (db_condition_sql(text.c_str(), &out, &ordered) == 0)
        S_translate(u"SELECT ID FROM T WHERE " + out);
      out.clear();
      if (db_condition_sql(text.c_str(), &out) == 0) S_condition(out);
      break;
    }
    case 2:
      if (db_check_hinted_condition(text.c_str()) == 0) S_condition(u"(" + text + u")");
      break;
    case 3:
      if (db_check_query(text.c_str()) == 0) {
        S_translate(text);
        S_translate(u"INSERT INTO L (A, B) " + text);
      }
      break;
    case 4:
      if (db_check_by_clause(text.c_str()) == 0) S_translate(u"SELECT ID FROM T " + text);
      break;
    case 5:
      if (db_check_hint(text.c_str()) == 0) S_translate(u"SELECT " + text + u" ID FROM T");
      break;
    case 6:
      if (db_check_from_list(text.c_str()) == 0) S_translate(u"SELECT 1 FROM " + text);
      break;
    default: {
      const std::u16string head = u"SELECT ID FROM T WHERE X = 0";
      std::u16string sql(head.size() + text.size() + 16, u'\0');
      sql.replace(0, head.size(), head);
      if (DB_sql_append_constraint(sql.data(), text.c_str()) == 0) S_translate(sql.c_str());
      break;
    }
  }
  return 0;
}
