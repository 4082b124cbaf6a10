// translate(): the statement dispatch by first keyword, bind numbering, the
// process-wide translation cache and the wrapping of errors found while
// translating (ORA-06550 for PL/SQL blocks, ORA-24344 for stored units).
// Not here: the statement translators (sql_*.cpp, plsql_*.cpp).
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "errors.h"
#include "names.h"
#include "server_text.h"
#include "translate.h"
#include "xlat.h"

namespace oci_pg {

namespace {

// Binds in order of first appearance; in INSERT/UPDATE/DELETE the targets
// of RETURNING ... INTO come last, as OUT binds without a placeholder.
void number_binds(Xlat &x, bool sql_dml) {
  size_t into_at = x.toks_.size();
  if (sql_dml) {
    size_t ret = x.find_at_depth0(0, {"RETURNING", "RETURN"});
    if (x.toks_[ret].kind == Tok::Word) into_at = x.find_at_depth0(ret, {"INTO"});
  }
  std::vector<BindRef> out;
  for (size_t k = 0; k < x.toks_.size(); ++k) {
    const Token &t = x.toks_[k];
    if (t.kind != Tok::Bind || x.bind_no_.count(t.text)) continue;
    if (k > into_at) {
      bool seen = false;
      for (const BindRef &b : out) seen |= b.name == t.text;
      if (!seen) out.push_back(BindRef{t.text, true, false, BindTyping::FromPlace});
      continue;
    }
    x.binds_.push_back(BindRef{t.text, false, false, BindTyping::FromPlace});
    x.bind_no_[t.text] = int(x.binds_.size());
  }
  for (BindRef &b : out) x.binds_.push_back(b);
}

bool uses_sql_rowcount(const std::vector<Token> &toks) {
  for (size_t k = 0; k + 2 < toks.size(); ++k)
    if (toks[k].word("SQL") && toks[k + 1].op("%") && toks[k + 2].kind == Tok::Word) return true;
  return false;
}

void finish_sql(Xlat &x) {
  if (x.peek().op(";")) x.fail(ORA_INVALID_CHARACTER, "invalid character");
  if (!x.at_end()) x.fail_here();
}

void dispatch(Xlat &x, Translation &t) {
  const Token &first = x.peek();
  const std::string w = first.kind == Tok::Word ? first.text : std::string();
  if (w == "SELECT" || w == "WITH" || first.op("(")) {
    t.type = StmtType::Select;
    t.kind = ExecKind::Query;
    number_binds(x, false);
    t.sql = x.query(true);
    finish_sql(x);
    t.column_names = x.column_names_;
    t.column_literal_chars = x.column_literal_chars_;
    t.locks_rows = x.locks_rows_;
    if (!x.row_locator_column_.empty() && x.row_locator_at_ <= t.sql.size()) {
      t.locator_sql.reserve(t.sql.size() + x.row_locator_column_.size());
      t.locator_sql.append(t.sql, 0, x.row_locator_at_)
          .append(x.row_locator_column_)
          .append(t.sql, x.row_locator_at_);
    }
    return;
  }
  if (w == "INSERT" || w == "UPDATE" || w == "DELETE") {
    t.type = w == "INSERT" ? StmtType::Insert : w == "UPDATE" ? StmtType::Update : StmtType::Delete;
    t.kind = ExecKind::Dml;
    number_binds(x, true);
    t.sql = w == "INSERT" ? x.insert_stmt() : w == "UPDATE" ? x.update_stmt() : x.delete_stmt();
    finish_sql(x);
    t.values_at = x.values_at_;
    t.values_parts = x.values_parts_;
    t.values_binds = x.values_binds_;
    t.rowid_sql = x.rowid_sql_;
    t.returning_rows_sql = x.returning_rows_sql_;
    t.copied_query = x.copied_query_;
    // The OUT binds come last, in the order of the values they take.
    size_t k = 0;
    for (BindRef &b : x.binds_) {
      if (!b.is_out) continue;
      if (k < x.returned_.size()) {
        b.returned_column = x.returned_[k].first;
        b.returned_attribute = x.returned_[k].second;
      }
      ++k;
    }
    return;
  }
  if (w == "MERGE") {
    t.type = StmtType::Merge;
    t.kind = ExecKind::Dml;
    number_binds(x, true);
    t.sql = x.merge_stmt();
    finish_sql(x);
    return;
  }
  if (w == "CALL") {
    // CALL routine(args) [INTO :r] runs as the block BEGIN [:r :=] routine(args); END;
    size_t into = x.find_at_depth0(1, {"INTO"});
    size_t end = x.toks_.size() - 1;
    std::string call = x.source_of(1, into);
    std::string block = x.toks_[into].word("INTO")
                            ? "BEGIN " + x.source_of(into + 1, end) + " := " + call + "; END;"
                            : "BEGIN " + call + "; END;";
    t = *translate(block);
    t.type = StmtType::Call;
    return;
  }
  if (w == "BEGIN" || w == "DECLARE" || first.op("<<")) {
    t.type = w == "DECLARE" ? StmtType::Declare : StmtType::Begin;
    t.kind = ExecKind::PlsqlBlock;
    number_binds(x, false);
    x.uses_rowcount_ = uses_sql_rowcount(x.toks_);
    t.plsql_body = x.plsql_anonymous_block();
    t.local_routines = x.local_creates_;
    t.autonomous = x.autonomous_;
    if (x.calls_ == 1 && !x.touches_data_) {
      t.autonomous_call = x.called_;
      t.commits_around =
          !x.called_.empty() && x.called_.front().rfind("DBMS_STATS.GATHER_", 0) == 0;
    }
    return;
  }
  t.kind = ExecKind::Ddl;
  t.type = w == "CREATE"  ? StmtType::Create
           : w == "DROP"  ? StmtType::Drop
           : w == "ALTER" ? StmtType::Alter
                          : StmtType::Unknown;
  number_binds(x, false);
  // A trigger's :NEW and :OLD are not binds.
  bool trigger = w == "CREATE" &&
                 (x.peek(1).word("TRIGGER") || (x.peek(1).word("OR") && x.peek(3).word("TRIGGER")));
  if (trigger) {
    x.binds_.clear();
    x.bind_no_.clear();
  }
  if (!x.binds_.empty() && w != "LOCK")
    x.fail(ORA_BIND_IN_DDL, "bind variables not allowed for data definition operations");
  if (w == "CREATE") {
    x.uses_rowcount_ = uses_sql_rowcount(x.toks_);
    t.sql = x.create_stmt(t);
    t.copied_query = x.copied_query_;
  } else if (w == "DROP") {
    t.sql = x.drop_stmt(t);
  } else if (w == "ALTER") {
    t.sql = x.alter_stmt(t);
    t.nls_date_format = x.nls_date_format_;
    t.nls_timestamp_format = x.nls_timestamp_format_;
    t.nls_timestamp_tz_format = x.nls_timestamp_tz_format_;
  } else if (w == "TRUNCATE") {
    t.sql = x.truncate_stmt();
  } else if (w == "RENAME") {
    t.sql = x.rename_stmt();
  } else if (w == "COMMENT") {
    t.sql = x.comment_stmt();
  } else if (w == "ANALYZE") {
    t.sql = x.analyze_stmt();
  } else if (w == "ASSOCIATE" || w == "DISASSOCIATE") {
    t.sql = x.statistics_stmt(w == "ASSOCIATE");
  } else if (w == "GRANT" || w == "REVOKE") {
    t.sql = x.grant_stmt(w == "GRANT");
  } else if (w == "LOCK") {
    t.kind = ExecKind::Other;
    t.other = OtherKind::InTransaction;
    t.sql = x.lock_stmt();
  } else if (w == "COMMIT" || w == "ROLLBACK" || w == "SAVEPOINT" || w == "SET") {
    t.kind = ExecKind::Other;
    t.sql = x.transaction_stmt(t);
  } else if (w == "PURGE" && (x.peek(1).word("RECYCLEBIN") || x.peek(1).word("USER_RECYCLEBIN"))) {
    x.next();
    x.next();
    t.sql = no_op(NoOp::RecycleBin);
  } else if (w == "EXPLAIN" || w == "AUDIT" || w == "NOAUDIT" || w == "FLASHBACK" || w == "PURGE") {
    x.fail(ORA_UNIMPLEMENTED, "unimplemented feature");
  } else {
    x.fail(ORA_INVALID_SQL_STATEMENT, "invalid SQL statement");
  }
  t.event_text =
      t.kind == ExecKind::Ddl && (w == "ALTER" || w == "DROP" || w == "RENAME" || w == "TRUNCATE");
  if (t.kind != ExecKind::PlsqlBlock) finish_sql(x);
}

// Errors inside PL/SQL are reported as Oracle's PL/SQL compiler does: an
// anonymous block fails with ORA-06550 and the position; a stored unit is
// "created with compilation errors" (ORA-24344).
void report(const std::string &text, const XlatError &e, const Translation &t, bool plsql_unit,
            Translation *out) {
  out->ora_error = e.code;
  out->ora_message = e.message;
  if (e.code == ORA_UNIMPLEMENTED || e.code == ORA_UNTERMINATED_STRING ||
      e.code == ORA_MISSING_DOUBLE_QUOTE || e.code == ORA_INVALID_CHARACTER)
    return;
  if (t.kind == ExecKind::PlsqlBlock) {
    int line = 0, col = 0;
    lex_line_col(text, e.pos, &line, &col);
    std::string msg = e.message;
    if (e.code != ORA_PLSQL_COMPILE) {
      char head[16];
      std::snprintf(head, sizeof head, "ORA-%05d: ", e.code);
      msg = "PL/SQL: " + std::string(head) + msg;
    } else if (msg.rfind("PLS-", 0) != 0) {
      msg = "PLS-00103: " + msg;
    }
    out->ora_error = ORA_PLSQL_COMPILE;
    out->ora_message =
        "line " + std::to_string(line) + ", column " + std::to_string(col) + ":\n" + msg;
  } else if (plsql_unit) {
    out->ora_error = ORA_COMPILED_WITH_ERRORS;
    out->ora_message = "success with compilation error";
    int line = 0, col = 0;
    lex_line_col(text, e.pos, &line, &col);
    out->unit.error_line = line;
    out->unit.error_column = col;
    out->unit.error_text = e.code == ORA_PLSQL_COMPILE
                               ? e.message
                               : "PL/SQL: " + ora_format(OraError{e.code, e.message});
    if (e.code == ORA_PLSQL_COMPILE && out->unit.error_text.rfind("PLS-", 0) != 0)
      out->unit.error_text = "PLS-00103: " + out->unit.error_text;
  }
}

// The translator's own marks for the runtime (kIntegerArgMark and the
// like): comments that open with "/*oci_".
bool is_mark(std::string_view comment) {
  return comment.compare(0, 6, "/*oci_") == 0 &&
         comment.substr(2).find("/*") == std::string_view::npos;
}

// What the server reads in the texts of a translation, their bodies'
// included: the string literals' values, and the code around them.
struct TextsRead {
  std::vector<std::string> literals;
  std::string code;
};

// Whether the server reads text, and each dollar-quoted body in it (code
// it reads when it runs the text), alike whether the session takes plain
// strings as the standard says or not; with every literal, name and
// comment closed and no comment but hints (and, where marks, the
// translator's marks). What it reads is added to *read.
bool S_reads_alike(std::string_view text, bool marks, TextsRead *read,
                   ServerReading *top = nullptr) {
  ServerReading r = server_reading(text), off = server_reading(text, true);
  bool same = r.closed && r.literals == off.literals && r.comments == off.comments &&
              r.statements == off.statements && r.depth == off.depth && r.code == off.code;
  for (const std::string &c : r.comments)
    same = same && (server_comment_is_hint(c) || (marks && is_mark(c)));
  for (const std::string &body : r.bodies) same = same && S_reads_alike(body, true, read);
  read->literals.insert(read->literals.end(), r.literals.begin(), r.literals.end());
  read->code += r.code + " ";
  if (top) *top = std::move(r);
  return same;
}

// Whether each string literal Oracle read is still (part of) a literal of
// the same value for the server, or, where the translation does without
// it (a window filter its index key decides), nowhere in the code.
bool S_literals_kept(const std::vector<Token> &oracle, const TextsRead &read) {
  for (const Token &o : oracle) {
    if (o.kind != Tok::String || o.text.empty()) continue;
    bool found = false;
    for (const std::string &l : read.literals) found = found || l.find(o.text) != std::string::npos;
    if (!found && read.code.find(o.text) != std::string::npos) return false;
  }
  return true;
}

// The server reads each text of the translation as Oracle read the
// statement: no comment but the hints the statement carried, each ending
// where Oracle ended it (and, outside queries and DML, the translator's
// marks); every literal, name and comment closed, inside the bodies a text
// quotes with dollars too; a query or DML one statement, its parentheses
// balanced, its string literals kept (S_literals_kept); and all of it
// alike whether the session reads plain strings as the standard says or
// not. Throws ORA-00600 for a translation the server would read otherwise,
// which is not run.
void check_server_reading(const Translation &t, const std::vector<Token> &oracle) {
  const bool statement = t.kind == ExecKind::Query || t.kind == ExecKind::Dml;
  TextsRead read;
  bool same = true;
  for (const std::string *text : {&t.sql, &t.plsql_body, &t.locator_sql, &t.rowid_sql,
                                  &t.returning_rows_sql, &t.copied_query}) {
    if (text->empty()) continue;
    ServerReading r;
    same = same && S_reads_alike(*text, !statement, &read, &r);
    if (statement) same = same && r.statements == 1 && r.balanced && r.depth == 0;
  }
  if (!same || (statement && !S_literals_kept(oracle, read)))
    throw XlatError{ORA_INTERNAL, "internal error code, arguments: [translate], [server reading]",
                    0};
}

std::shared_ptr<Translation> translate_uncached(std::string_view text) {
  auto t = std::make_shared<Translation>();
  t->names_generation = server_names_generation();
  try {
    Xlat x(text, lex(text));
    try {
      dispatch(x, *t);
      check_server_reading(*t, x.toks_);
      if (t->type != StmtType::Call) {  // CALL took its block's binds
        t->binds = x.binds_;
        t->extra_params = x.extra_params_;
      }
      t->unit = x.stored_unit_;
    } catch (const XlatError &e) {
      t->unit = x.stored_unit_;
      report(std::string(text), e, *t, x.plsql_, t.get());
      t->error_pos = e.pos;
      t->sql.clear();
      t->plsql_body.clear();
      t->binds = x.binds_;
    }
  } catch (const XlatError &e) {
    t->ora_error = e.code;
    t->ora_message = e.message;
    t->error_pos = e.pos;
  } catch (const std::exception &) {
    t->ora_error = ORA_INTERNAL;
    t->ora_message = "internal error code, arguments: [translate]";
  }
  return t;
}

// Texts with literals spliced in repeat rarely: the cache is emptied when it
// grows past this many entries, or its texts and translations past this
// many bytes, rather than growing without bound; a text longer than
// kCacheTextLimit (a host's long condition, above all) is translated at
// each prepare and never kept.
constexpr size_t kCacheLimit = 20000;
constexpr size_t kCacheBytesLimit = size_t(64) << 20;
constexpr size_t kCacheTextLimit = size_t(64) << 10;

std::shared_mutex g_cache_mu;
std::unordered_map<std::string, std::shared_ptr<const Translation>> *g_cache =
    new std::unordered_map<std::string, std::shared_ptr<const Translation>>();
size_t g_cache_bytes = 0;  // of the cached texts and their translations' texts

size_t cached_bytes(const std::string &text, const Translation &t) {
  size_t bytes = text.size();
  for (const std::string *s : {&t.sql, &t.plsql_body, &t.locator_sql, &t.rowid_sql,
                               &t.returning_rows_sql, &t.copied_query})
    bytes += s->size();
  return bytes;
}

}  // namespace

void forget_translations() {
  std::unique_lock<std::shared_mutex> lock(g_cache_mu);
  g_cache->clear();
  g_cache_bytes = 0;
}

std::shared_ptr<const Translation> translate(std::string_view text) {
  if (text.size() > kCacheTextLimit) return translate_uncached(text);
  std::string key(text);
  {
    std::shared_lock<std::shared_mutex> lock(g_cache_mu);
    auto it = g_cache->find(key);
    if (it != g_cache->end() && it->second->names_generation == server_names_generation())
      return it->second;
  }
  std::shared_ptr<const Translation> t = translate_uncached(text);
  // A text with a password is not kept.
  if (!t->extra_params.empty()) return t;
  const size_t bytes = cached_bytes(key, *t);
  std::unique_lock<std::shared_mutex> lock(g_cache_mu);
  if (g_cache->size() >= kCacheLimit || g_cache_bytes + bytes > kCacheBytesLimit) {
    g_cache->clear();
    g_cache_bytes = 0;
  }
  auto [it, inserted] = g_cache->emplace(std::move(key), t);
  if (inserted) {
    g_cache_bytes += bytes;
  } else if (it->second->names_generation != t->names_generation) {
    g_cache_bytes = g_cache_bytes - cached_bytes(it->first, *it->second) + bytes;
    it->second = t;
  }
  return it->second;
}

}  // namespace oci_pg
