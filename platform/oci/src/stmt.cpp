// Statements: OCIStmtPrepare (one translation per text), OCIStmtExecute and
// its dispatch over the statement kinds (query, DML with arrays and
// RETURNING, DDL, transaction control, other), DATA_AT_EXEC input pieces,
// OCIStmtPrepare2/OCIStmtRelease, and the count of prepares of oci_fault.h.
// Not here: queries and fetch (query.cpp), PL/SQL (plsql.cpp), binds, the
// faults of oci_fault.h (faults.cpp).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "datetime.h"
#include "faults.h"
#include "oci_fault.h"
#include "session.h"
#include "stmt.h"
#include "text.h"

using namespace oci_pg;

namespace oci_pg {
namespace {

// A text the translator refused: its error, and where in the text it was
// found (OCI_ATTR_PARSE_ERROR_OFFSET).
sword refuse_translation(OCIStmt *s, OCIError *err) {
  fail(err, s->tr->ora_error, s->tr->ora_message);
  s->parse_error_offset = ub2(std::min<uint32_t>(s->tr->error_pos, 0xFFFF));
  err->rec.parse_offset = s->parse_error_offset;
  return OCI_ERROR;
}

ub4 parse_count(const PGresult *r) {
  const char *t = r ? PQcmdTuples(const_cast<PGresult *>(r)) : nullptr;
  return t && *t ? ub4(std::strtoul(t, nullptr, 10)) : 0;
}

// Copies RETURNING rows of iteration `it` into the OUT binds; with the
// rows' addresses, a LOB returned from a column of the target can be
// written through its locator.
int store_returning(OCIStmt *s, ub4 it, const PGresult *r, bool *truncated) {
  std::vector<OCIBind *> outs;
  std::vector<const BindRef *> refs;
  for (size_t i = 0; i < s->tr->binds.size(); ++i)
    if (s->tr->binds[i].is_out) {
      outs.push_back(bind_for(s, i));
      refs.push_back(&s->tr->binds[i]);
    }
  int n = PQntuples(r);
  const int values = PQnfields(r) - (s->returning_rows && PQnfields(r) >= 2 ? 2 : 0);
  s->rows_returned = ub4(n);
  for (int row = 0; row < n; ++row) {
    LobRow origin;
    if (values < PQnfields(r) && !PQgetisnull(r, row, values + 1)) {
      origin.table = Oid(std::strtoul(PQgetvalue(r, row, values), nullptr, 10));
      origin.address = std::make_shared<std::string>(PQgetvalue(r, row, values + 1));
    }
    for (size_t k = 0; k < outs.size() && int(k) < values; ++k) {
      if (!outs[k]) continue;
      const bool column = origin.table && !refs[k]->returned_column.empty();
      if (column) {
        origin.column_name = refs[k]->returned_column;
        origin.attribute = refs[k]->returned_attribute;
      }
      int e = store_out_bind(s, outs[k], it, ub4(row), PQgetvalue(r, row, int(k)),
                             PQgetlength(r, row, int(k)), PQgetisnull(r, row, int(k)),
                             src_kind(PQftype(r, int(k)), PQfmod(r, int(k))), truncated,
                             column ? &origin : nullptr);
      if (e) return e;
    }
  }
  return 0;
}

// Whether an execution runs the text that also returns the rows'
// addresses: a LOB is bound to a returned column of the target, and the
// target has addresses (not known to lack them).
bool wants_returning_rows(OCIStmt *s, const Conn &c) {
  const Translation &t = *s->tr;
  if (t.returning_rows_sql.empty() || c.no_rowid.count(t.returning_rows_sql)) return false;
  for (size_t i = 0; i < t.binds.size(); ++i) {
    const OCIBind *b =
        t.binds[i].is_out && !t.binds[i].returned_column.empty() ? bind_for(s, i) : nullptr;
    if (b && (b->dty == SQLT_BLOB || b->dty == SQLT_CLOB)) return true;
  }
  return false;
}

const std::string &dml_text(const OCIStmt *s) {
  return s->returning_rows ? s->tr->returning_rows_sql : s->tr->sql;
}

// Runs n iterations of a DML statement (text sql), their values from rows,
// in one round trip.
bool run_dml(Conn &c, const std::string &sql, ParamRow *rows, ub4 n, bool commit,
             std::vector<PgResult> &out, OraError *oe) {
  for (int attempt = 0, texts = 0; attempt < 2; ++attempt) {
    std::vector<Cmd> body;
    for (ub4 i = 0; i < n; ++i) c.add_exec(body, sql, &rows[i]);
    if (c.execute(std::move(body), Wrap::Txn, commit, out, oe)) return true;
    if (dynamic_sql_asked(c, &texts, oe)) {
      attempt = -1;  // a function of the statement runs dynamic SQL: again
      continue;
    }
    if (c.lost() || !stale_plan(c)) return false;
    c.forget_prepared(sql, &rows[0]);
  }
  return false;
}

// Array INSERT ... VALUES runs as multi-row INSERTs of up to kValuesRows
// rows (the server takes at most kMaxParams parameters per statement).
constexpr ub4 kValuesRows = 1000;
constexpr size_t kMaxParams = 65535;

// Whether the INSERT may take sequence numbers: NEXTVAL in its text, or a
// trigger or default of its target (asked once per target text).
bool insert_takes_numbers(const Translation &t, Conn &c) {
  if (t.sql.find("oci_sys.nextval(") != std::string::npos) return true;
  std::string head = t.sql.substr(0, t.values_at);
  auto known = c.insert_numbers.find(head);
  if (known != c.insert_numbers.end()) return known->second;
  ParamRow p;
  p.resize(1);
  p.values[0] = head;
  p.nulls[0] = 0;
  OraError ignored;
  PgResult r = c.query("SELECT oci_sys.insert_takes_numbers($1)", &p, &ignored);
  if (!r || PQntuples(r.get()) != 1) return true;
  const bool takes = std::strcmp(PQgetvalue(r.get(), 0, 0), "f") != 0;
  c.insert_numbers.emplace(std::move(head), takes);
  return takes;
}

// An array INSERT ... VALUES runs as multi-row INSERTs when it takes no
// sequence numbers: a row refused undoes the whole statement and the rows
// run again one by one, which would take the numbers again (Oracle takes
// one per iteration that ran).
bool values_form(const OCIStmt *s, Conn &c, ub4 iters) {
  const Translation &t = *s->tr;
  if (iters < 2 || t.values_at == 0 || t.binds.empty() || !t.extra_params.empty()) return false;
  for (const BindRef &b : t.binds)
    if (b.is_out || b.is_array) return false;
  return !insert_takes_numbers(t, c);
}

// The INSERT with n rows, row i's binds numbered after the i rows before it.
std::string values_sql(const Translation &t, size_t width, ub4 n) {
  std::string s = t.sql.substr(0, t.values_at);
  s.reserve(s.size() + n * (t.sql.size() - t.values_at + 8));
  for (ub4 i = 0; i < n; ++i) {
    if (i) s += ", ";
    for (size_t k = 0; k < t.values_binds.size(); ++k) {
      s += t.values_parts[k];
      s += '$';
      s += std::to_string(size_t(t.values_binds[k]) + width * i);
    }
    s += t.values_parts.back();
  }
  return s;
}

// The statement's INSERT of n rows, made again only when the translation or
// the row count changed since the last array execution.
const std::string &values_text(OCIStmt *s, size_t width, ub4 n) {
  if (s->values_tr != s->tr || s->values_rows != n) {
    s->values_text = values_sql(*s->tr, width, n);
    s->values_tr = s->tr;
    s->values_rows = n;
  }
  return s->values_text;
}

// Runs every iteration through multi-row INSERTs in one round trip, their
// values in `params`: 0, an Oracle error of a value (nothing ran), or -1
// when the server refused a row (the statement undone, *oe set).
int run_values(OCIStmt *s, Conn &c, ub4 iters, bool commit, std::vector<ParamRow> &params,
               OraError *oe) {
  const size_t width = s->tr->binds.size();
  const ub4 per = ub4(std::min<size_t>(kValuesRows, kMaxParams / width));
  const size_t nstmts = (iters + per - 1) / per;
  params.resize(nstmts);
  std::vector<Cmd> body;
  for (ub4 first = 0, k = 0; first < iters; first += per, ++k) {
    const ub4 n = std::min(per, iters - first);
    if (int e = build_param_rows(s, first, n, params[k])) return e;
    c.add_exec(body, values_text(s, width, n), &params[k]);
  }
  std::vector<PgResult> out;
  if (!c.execute(std::move(body), Wrap::Txn, commit, out, oe)) return -1;
  for (auto &r : out) s->row_count += parse_count(r.get());
  return 0;
}

// The values of multi-row statements as one row per iteration again (the
// client's buffers and callbacks are not read twice).
void split_rows(std::vector<ParamRow> &chunks, size_t width, std::vector<ParamRow> &rows) {
  rows.clear();
  for (ParamRow &chunk : chunks) {
    for (size_t at = 0; at + width <= chunk.values.size(); at += width) {
      ParamRow &r = rows.emplace_back();
      auto from = chunk.values.begin() + long(at);
      r.values.assign(std::make_move_iterator(from), std::make_move_iterator(from + long(width)));
      r.nulls.assign(chunk.nulls.begin() + long(at), chunk.nulls.begin() + long(at + width));
      r.types.assign(chunk.types.begin() + long(at), chunk.types.begin() + long(at + width));
      r.formats.assign(chunk.formats.begin() + long(at), chunk.formats.begin() + long(at + width));
    }
  }
}

// A one-row execution also reads back the ROWID of the last row it
// processed (OCI_ATTR_ROWID): a one-row INSERT's result is that ROWID, the
// others' the row count and the ROWID. A target that cannot answer it (a
// view: no row address; a table the user may change but not select from)
// fails before any row is written: the statement then runs plainly, and
// that text does from then on.
bool run_dml_with_rowid(OCIStmt *s, Conn &c, std::vector<ParamRow> &rows, bool commit,
                        std::vector<PgResult> &out, OraError *oe, bool *tried) {
  *tried = false;
  const std::string &sql = s->tr->rowid_sql;
  if (sql.empty() || c.no_rowid.count(sql)) return false;
  *tried = true;
  if (run_dml(c, sql, rows.data(), 1, commit, out, oe)) {
    const PGresult *r = out.empty() ? nullptr : out[0].get();
    if (r && PQntuples(r) == 1 && PQnfields(r) == 2) {
      s->row_count += ub4(std::strtoul(PQgetvalue(r, 0, 0), nullptr, 10));
      if (!PQgetisnull(r, 0, 1)) s->rowid = PQgetvalue(r, 0, 1);
    } else if (r) {
      s->row_count += parse_count(r);
      if (PQntuples(r) == 1) s->rowid = PQgetvalue(r, 0, 0);
    }
    return true;
  }
  const std::string &st = c.last_sqlstate();
  if (c.lost() || (st != "42703" && st != "42501" && st != "0A000")) return false;
  c.no_rowid.insert(sql);
  *tried = false;
  out.clear();
  return false;
}

// The row counts and RETURNING values of iterations [first, first + n),
// whose results are out.
sword take_dml_results(OCIStmt *s, ub4 first, std::vector<PgResult> &out, bool *truncated,
                       OCIError *err) {
  for (ub4 i = 0; i < out.size(); ++i) {
    s->row_count += parse_count(out[i].get());
    if (PQresultStatus(out[i].get()) == PGRES_TUPLES_OK)
      if (int e = store_returning(s, first + i, out[i].get(), truncated)) return fail(err, e);
  }
  return OCI_SUCCESS;
}

// After a failed execution of the text that also returns the rows' table
// and address: true when the target has no row addresses (a view), the
// plain text then used from now on.
bool returned_rows_unaddressable(OCIStmt *s, Conn &c) {
  if (!s->returning_rows || c.lost() ||
      (c.last_sqlstate() != "42703" && c.last_sqlstate() != "0A000"))
    return false;
  c.no_rowid.insert(s->tr->returning_rows_sql);
  s->returning_rows = false;
  return true;
}

// Iterations [0, iters) of an array execution, each under a savepoint of
// its own, so a failure undoes only its iteration and none runs twice (a
// sequence's numbers stay consecutive). OCI_BATCH_ERRORS (batch): an
// iteration that fails is recorded on the error handle with its row offset,
// and the others run. Otherwise the first that fails ends the execution, as
// Oracle ends it: the iterations before it keep what they did (the row
// count counts them), the error names its offset (OCI_ATTR_DML_ROW_OFFSET)
// and nothing is committed.
sword exec_dml_rows(OCIStmt *s, Conn &c, std::vector<ParamRow> &rows, ub4 iters, bool commit,
                    bool batch, OCIError *err) {
  err->batch.clear();
  bool truncated = false;
  int texts = 0;
  ub4 replanned = iters;  // the iteration run again for a stale plan
  for (ub4 start = 0; start < iters;) {
    std::vector<PgResult> out;
    OraError oe;
    int failed = -1;
    const bool ok =
        c.execute_rows(dml_text(s), &rows[start], iters - start, Wrap::Txn, out, &oe, &failed);
    if (take_dml_results(s, start, out, &truncated, err) != OCI_SUCCESS) return OCI_ERROR;
    if (ok) break;
    if (returned_rows_unaddressable(s, c)) {
      if (failed > 0) start += ub4(failed);
      continue;  // the failing iteration again, with the plain text
    }
    if (c.lost() || failed < 0) return fail(err, oe);
    start += ub4(failed);
    // The failing iteration was undone alone: it runs again once the
    // dynamic SQL of a function it calls is known, or with a new plan.
    if (dynamic_sql_asked(c, &texts, &oe)) continue;
    if (stale_plan(c) && replanned != start) {
      replanned = start;
      c.forget_prepared(dml_text(s), &rows[start]);
      continue;
    }
    if (!batch) {
      fail(err, oe);
      err->rec.row_offset = start;
      return OCI_ERROR;
    }
    ErrorRec rec;
    rec.code = oe.code;
    rec.text = ora_format(oe);
    rec.name = oe.name;
    rec.row_offset = start;
    err->batch.push_back(std::move(rec));
    ++start;
  }
  s->dml_errors = ub4(err->batch.size());
  OraError oe;
  if (commit && !c.commit(&oe)) return fail(err, oe);
  if (!err->batch.empty()) {
    std::vector<ErrorRec> batch_errors = std::move(err->batch);
    warn(err, ORA_ARRAY_DML_ERRORS);
    err->batch = std::move(batch_errors);
    return OCI_SUCCESS_WITH_INFO;
  }
  return truncated ? warn(err, ORA_TRUNCATED) : OCI_SUCCESS;
}

// ORA-00997 before anything runs when the statement copies rows whose
// select list reads a LONG or LONG RAW column (params: the first
// iteration's, for the types of the placeholders). OCI_SUCCESS otherwise.
sword refuse_copied_long(OCIStmt *s, Conn &c, const ParamRow *params, OCIError *err) {
  OraError oe;
  const int found = copies_long_column(c, s->tr->copied_query, params, &oe);
  if (found < 0) return fail(err, oe);
  return found ? fail(err, ORA_ILLEGAL_LONG) : OCI_SUCCESS;
}

sword exec_dml(OCIStmt *s, Conn &c, ub4 iters, ub4 mode, OCIError *err) {
  if (iters == 0) return fail(err, ORA_ZERO_ITERATIONS);
  const bool commit = (mode & OCI_COMMIT_ON_SUCCESS) != 0;
  const bool batch = (mode & OCI_BATCH_ERRORS) != 0;
  std::vector<ParamRow> &rows = s->param_rows;
  s->dml_errors = 0;
  s->returning_rows = wants_returning_rows(s, c);
  // In batch-errors mode every iteration runs on its own (a multi-row
  // INSERT that fails would be undone and run again).
  if (!batch && values_form(s, c, iters)) {
    OraError oe;
    std::vector<ParamRow> chunks;
    int rc = run_values(s, c, iters, commit, chunks, &oe);
    if (rc == 0) return OCI_SUCCESS;
    if (rc > 0) return fail(err, rc);
    if (c.lost()) return fail(err, oe);
    // A row was refused: the rows run one by one below, to tell which.
    split_rows(chunks, s->tr->binds.size(), rows);
  } else if (int e = build_params(s, iters, true, rows)) {
    return fail(err, e);
  }
  if (sword rc = refuse_copied_long(s, c, rows.empty() ? nullptr : &rows[0], err)) return rc;
  if (batch || iters > 1) return exec_dml_rows(s, c, rows, iters, commit, batch, err);
  std::vector<PgResult> out;
  OraError oe;
  s->rowid.clear();
  bool tried = false;
  if (iters == 1 && run_dml_with_rowid(s, c, rows, commit, out, &oe, &tried)) return OCI_SUCCESS;
  if (tried) return fail(err, oe);
  bool ran = run_dml(c, dml_text(s), rows.data(), iters, commit, out, &oe);
  if (!ran && returned_rows_unaddressable(s, c)) {
    out.clear();
    ran = run_dml(c, dml_text(s), rows.data(), iters, commit, out, &oe);
  }
  if (!ran) return fail(err, oe);
  bool truncated = false;
  if (take_dml_results(s, 0, out, &truncated, err) != OCI_SUCCESS) return OCI_ERROR;
  return truncated ? warn(err, ORA_TRUNCATED) : OCI_SUCCESS;
}

// A stored unit's compilation errors, kept for the *_ERRORS views: the
// failed compilation's first error, or none once the unit compiles.
ParamRow unit_error_params(const Translation::StoredUnit &u) {
  ParamRow p;
  p.resize(6);
  const std::string vals[] = {
      u.owner,     u.name, u.type, std::to_string(u.error_line), std::to_string(u.error_column),
      u.error_text};
  for (size_t i = 0; i < 6; ++i) {
    p.values[i] = vals[i];
    p.nulls[i] = 0;
  }
  return p;
}

// The owner "" is the session's current schema.
constexpr const char *kRecordUnitErrors =
    "SELECT oci_sys.record_compile_error(coalesce(nullif($1, ''), current_schema()), $2, $3, $4, "
    "$5, $6)";

// CREATE of a unit that does not compile: Oracle keeps the errors and
// answers success with information (ORA-24344).
sword exec_compile_error(OCIStmt *s, Conn &c, OCIError *err) {
  ParamRow p = unit_error_params(s->tr->unit);
  std::vector<Cmd> body;
  body.push_back(Cmd::sql(kRecordUnitErrors, &p));
  std::vector<PgResult> out;
  OraError oe;
  bool ok = c.execute(std::move(body), Wrap::Ddl, false, out, &oe);
  c.on_ddl();
  if (!ok) return fail(err, oe);
  return warn(err, ORA_COMPILED_WITH_ERRORS);
}

}  // namespace

namespace {

// Asks the server `sql` once for each of args ($1), in one round trip:
// false when it could not answer.
bool ask_each(Conn &c, const char *sql, const std::vector<std::string> &args,
              std::vector<PgResult> &out) {
  std::vector<ParamRow> rows(args.size());
  std::vector<Cmd> body;
  for (size_t k = 0; k < args.size(); ++k) {
    rows[k].resize(1);
    rows[k].values[0] = args[k];
    rows[k].nulls[0] = 0;
    body.push_back(Cmd::sql(sql, &rows[k]));
  }
  OraError oe;
  return c.execute(std::move(body), Wrap::Guard, false, out, &oe) && out.size() == args.size();
}

// The one value of a one-row answer; nullptr for NULL or no answer.
const char *answer_of(const PGresult *r) {
  return PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 && !PQgetisnull(r, 0, 0)
             ? PQgetvalue(r, 0, 0)
             : nullptr;
}

}  // namespace

namespace {

// The marks of names the server settles, and the question each asks of
// its name ($1).
struct NameMark {
  const char *mark;
  const char *question;
};
constexpr NameMark kNameMarks[] = {
    {kSchemaTypeMark, "SELECT oci_sys.plsql_type_ref($1)"},
    {kPackageTypeMark, "SELECT oci_sys.package_type_ref($1)"},
    {kSchemaRoutineMark, "SELECT oci_sys.plsql_routine_ref($1)"},
};

// The end of the quoted name at `open` ("A" or "A"."B"), or npos when
// there is none there.
size_t marked_name_end(const std::string &sql, size_t open) {
  size_t at = open;
  for (;;) {
    if (at >= sql.size() || sql[at] != '"') return at == open ? std::string::npos : at;
    size_t close = sql.find('"', at + 1);
    if (close == std::string::npos) return std::string::npos;
    at = close + 1;
    if (at + 1 < sql.size() && sql[at] == '.' && sql[at + 1] == '"')
      ++at;
    else
      return at;
  }
}

// The text with each name after `m.mark` as the server answers it; the
// text as it is when it has none, or when the server cannot answer.
std::string settle_marked(Conn &c, const std::string &sql, const NameMark &m) {
  const std::string mark = m.mark;
  std::vector<std::string> written;  // distinct names after a mark
  for (size_t at = sql.find(mark); at != std::string::npos; at = sql.find(mark, at + 1)) {
    size_t open = at + mark.size(), end = marked_name_end(sql, open);
    if (end == std::string::npos) continue;
    std::string name = sql.substr(open, end - open);
    if (std::find(written.begin(), written.end(), name) == written.end()) written.push_back(name);
  }
  if (written.empty()) return sql;
  std::vector<PgResult> out;
  if (!ask_each(c, m.question, written, out)) return sql;
  std::string settled;
  size_t from = 0;
  for (size_t at = sql.find(mark); at != std::string::npos; at = sql.find(mark, from)) {
    settled.append(sql, from, at - from);
    from = at + mark.size();
    size_t end = marked_name_end(sql, from);
    if (end == std::string::npos) continue;
    std::string name = sql.substr(from, end - from);
    size_t k = size_t(std::find(written.begin(), written.end(), name) - written.begin());
    const char *answer = answer_of(out[k].get());
    settled += answer ? std::string(answer) : name;
    from = end;
  }
  return settled + sql.substr(from);
}

}  // namespace

std::string settle_schema_types(Conn &c, const std::string &sql) {
  std::string settled = sql;
  for (const NameMark &m : kNameMarks) settled = settle_marked(c, settled, m);
  return settled;
}

namespace {

sword exec_ddl(OCIStmt *s, Conn &c, OCIError *err) {
  std::vector<ParamRow> rows;
  if (int e = build_params(s, 1, false, rows)) return fail(err, e);
  if (sword rc = refuse_copied_long(s, c, nullptr, err)) return rc;
  std::vector<Cmd> body;
  // The database event triggers read the statement's own text.
  ParamRow text;
  if (s->tr->event_text) {
    text.resize(1);
    text.values[0] = s->text;
    text.nulls[0] = 0;
    body.push_back(Cmd::sql("SELECT oci_sys.event_statement($1)", &text));
  }
  const size_t ddl_at = body.size();
  body.push_back(
      Cmd::sql(settle_schema_types(c, s->tr->sql), rows[0].values.empty() ? nullptr : &rows[0]));
  // TRUNCATE fires its AFTER triggers here (the server has no such event).
  if (s->tr->event_text) body.push_back(Cmd::sql("SELECT oci_sys.event_statement_done()"));
  ParamRow unit = unit_error_params(s->tr->unit);  // a unit that compiles has no errors
  ParamRow unit_name;
  if (!s->tr->unit.name.empty()) {
    body.push_back(Cmd::sql(kRecordUnitErrors, &unit));
    // The integer literals its routines pass, and those of the routines
    // that call it, as the routines there are now take them.
    unit_name.resize(2);
    for (size_t i = 0; i < 2; ++i) {
      unit_name.values[i] = unit.values[i];
      unit_name.nulls[i] = 0;
    }
    body.push_back(Cmd::sql(
        "SELECT oci_sys.settle_integer_marks(coalesce(nullif($1, ''), current_schema()), $2)",
        &unit_name));
    // The global temporary tables it names with their owners, as every
    // session's table of them.
    body.push_back(Cmd::sql(
        "SELECT oci_sys.settle_temporary_names(coalesce(nullif($1, ''), current_schema()), $2, "
        "false)",
        &unit_name));
  }
  std::vector<PgResult> out;
  OraError oe;
  bool ok = c.execute(std::move(body), Wrap::Ddl, false, out, &oe);
  c.on_ddl();
  if (!ok && (oe.code == ORA_PARENT_KEY_NOT_FOUND || oe.code == ORA_CHECK_VIOLATED)) {
    // A key or check added by DDL that rows already there break: Oracle's
    // "cannot validate", naming the constraint as the row error did.
    size_t open = oe.message.find('('), close = oe.message.find(')', open);
    std::string name = open == std::string::npos || close == std::string::npos
                           ? std::string()
                           : oe.message.substr(open, close - open + 1) + " ";
    oe = oe.code == ORA_PARENT_KEY_NOT_FOUND
             ? OraError{ORA_PARENT_KEYS_NOT_VALIDATED,
                        "cannot validate " + name + "- parent keys not found"}
             : OraError{ORA_CHECK_NOT_VALIDATED,
                        "cannot validate " + name + "- check constraint violated"};
  }
  if (!ok) return fail(err, oe);
  // A DDL that must keep part of its work and still fail (ENABLE CONSTRAINT
  // ... EXCEPTIONS INTO fills the exceptions table) answers the Oracle error
  // as its one value; it is reported after the statement committed.
  const PGresult *r = out.size() <= ddl_at ? nullptr : out[ddl_at].get();
  if (r && PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 && PQnfields(r) == 1 &&
      !PQgetisnull(r, 0, 0) && std::strncmp(PQgetvalue(r, 0, 0), "ORA-", 4) == 0)
    return fail(err, ora_from_server("P0001", PQgetvalue(r, 0, 0)));
  return OCI_SUCCESS;
}

// SET TRANSACTION, LOCK TABLE, SAVEPOINT, ROLLBACK TO, ALTER SESSION, ...
sword exec_other(OCIStmt *s, Conn &c, bool commit, OCIError *err) {
  // Oracle refuses a SET TRANSACTION (a second one included) once the
  // transaction has done work; queries alone do not start one.
  if (s->tr->first_in_transaction && c.tx_open()) return fail(err, ORA_SET_TRANSACTION_NOT_FIRST);
  Wrap wrap = Wrap::Guard;
  OraError oe;
  switch (s->tr->other) {
    case OtherKind::Savepoint:
      wrap = c.tx_open() ? Wrap::Plain : Wrap::Txn;
      break;
    case OtherKind::RollbackTo:
      if (!c.before_partial_rollback(&oe)) return fail(err, oe);
      wrap = Wrap::Probe;
      break;
    case OtherKind::InTransaction:
      wrap = Wrap::Txn;
      break;
    case OtherKind::Plain:
      break;
  }
  // ALTER SESSION SET NLS_DATE_FORMAT, NLS_TIMESTAMP_FORMAT,
  // NLS_TIMESTAMP_TZ_FORMAT: the runtime renders DATE and TIMESTAMP text
  // itself.
  std::shared_ptr<NlsFormats> nls;
  const std::string *models[] = {&s->tr->nls_date_format, &s->tr->nls_timestamp_format,
                                 &s->tr->nls_timestamp_tz_format};
  for (int k = 0; k < 3; ++k) {
    if (models[k]->empty()) continue;
    if (!nls) nls = std::make_shared<NlsFormats>(c.nls ? *c.nls : NlsFormats{});
    auto f = compile_date_format(*models[k]);
    if (!f) return fail(err, ORA_BAD_DATE_FORMAT);
    (k == 0 ? nls->date : k == 1 ? nls->timestamp : nls->timestamp_tz) = std::move(f);
  }
  std::vector<ParamRow> rows;
  if (int e = build_params(s, 1, false, rows)) return fail(err, e);
  std::vector<Cmd> body;
  body.push_back(Cmd::sql(s->tr->sql, rows[0].values.empty() ? nullptr : &rows[0]));
  std::vector<PgResult> out;
  // ALTER SESSION SET CURRENT_SCHEMA, TIME_ZONE and NLS_DATE_FORMAT change
  // the server's search_path, TimeZone and DateStyle.
  std::optional<Conn::FreeSettings> session_changes;
  if (s->tr->type == StmtType::Alter) session_changes.emplace(c);
  if (!c.execute(std::move(body), wrap, commit, out, &oe)) return fail(err, oe);
  s->row_count = parse_count(out[0].get());
  if (nls) c.nls = std::move(nls);
  return OCI_SUCCESS;
}

// Collects one DATA_AT_EXEC piece supplied through OCIStmtSetPieceInfo.
// OCI_NEED_DATA while pieces remain, OCI_SUCCESS when all values are in.
sword take_input_piece(OCIStmt *s, OCIError *err) {
  PieceState &ps = *s->piece;
  if (!ps.supplied) return fail(err, ORA_NEXT_PIECE_TO_INSERT);
  ps.supplied = false;
  bool null = false;
  if (ps.indp) {
    sb2 ind;
    std::memcpy(&ind, ps.indp, sizeof ind);
    null = ind < 0;
  }
  if (ps.buf && ps.alenp && *ps.alenp) ps.acc.append(static_cast<const char *>(ps.buf), *ps.alenp);
  if (ps.piece == OCI_FIRST_PIECE || ps.piece == OCI_NEXT_PIECE) {
    ps.next_piece = OCI_NEXT_PIECE;
    return OCI_NEED_DATA;
  }
  auto *b = static_cast<OCIBind *>(ps.handle);
  ps.values[{ps.iter, b}] = null ? std::nullopt : std::optional<std::string>(ps.acc);
  return next_input_piece(s, ps) ? OCI_NEED_DATA : OCI_SUCCESS;
}

bool needs_pieces(OCIStmt *s) {
  PieceState probe;
  probe.iters = 1;
  return next_input_piece(s, probe);
}

sword dispatch(OCIStmt *s, Conn &c, ub4 iters, ub4 mode, OCIError *err) {
  const bool commit = (mode & OCI_COMMIT_ON_SUCCESS) != 0;
  OraError oe;
  // Describe and parse only run nothing; only a query has a select list.
  if ((mode & (OCI_DESCRIBE_ONLY | OCI_PARSE_ONLY)) && s->tr->kind != ExecKind::Query)
    return OCI_SUCCESS;
  if (mode & OCI_PARSE_ONLY) return OCI_SUCCESS;
  switch (s->tr->kind) {
    case ExecKind::Query: {
      sword rc = exec_query(s, c, iters, mode, err);
      if (commit && (rc == OCI_SUCCESS || rc == OCI_SUCCESS_WITH_INFO || rc == OCI_NO_DATA) &&
          !c.commit(&oe))
        return fail(err, oe);
      return rc;
    }
    case ExecKind::Dml:
      return exec_dml(s, c, iters, mode, err);
    case ExecKind::Ddl:
      return s->tr->ora_error == ORA_COMPILED_WITH_ERRORS ? exec_compile_error(s, c, err)
                                                          : exec_ddl(s, c, err);
    case ExecKind::PlsqlBlock:
      if (s->tr->commits_around) {
        if (c.tx_open() && !c.commit(&oe)) return fail(err, oe);
        return exec_plsql(s, c, true, err, iters);
      }
      return s->tr->autonomous ? exec_autonomous(s, c, err, false, iters)
                               : exec_plsql(s, c, commit, err, iters);
    case ExecKind::Commit:
      return c.commit(&oe) ? OCI_SUCCESS : fail(err, oe);
    case ExecKind::Rollback:
      return c.rollback(&oe) ? OCI_SUCCESS : fail(err, oe);
    case ExecKind::Other:
      return exec_other(s, c, commit, err);
  }
  return fail(err, ORA_INVALID_SQL_STATEMENT);
}

// Prepares made by the process (QELOCIStmtPrepares): in all, and per
// fragment asked for, counted from the first time it was asked for. No
// text is kept: what a prepare costs the process stays with its handle.
struct PrepareCounts {
  ub4 all = 0;
  std::vector<std::pair<std::string, ub4>> by_fragment;
};
std::mutex prepares_lock;
PrepareCounts &prepare_counts() {
  static auto *counts = new PrepareCounts;
  return *counts;
}

sword prepare(OCIStmt *s, OCIError *err, const OraText *stmt, ub4 stmt_len) {
  std::string text;
  if (!stmt) return fail(err, ORA_INVALID_STATEMENT_LENGTH);
  if (!client_to_utf8(s->env->utf16, stmt, stmt_len, text)) return fail(err, ORA_PARTIAL_MULTIBYTE);
  {
    std::lock_guard<std::mutex> hold(prepares_lock);
    PrepareCounts &counts = prepare_counts();
    counts.all++;
    for (auto &[fragment, count] : counts.by_fragment)
      if (text.find(fragment) != std::string::npos) count++;
  }
  reset_execution(s);
  for (OCIBind *b : std::vector<OCIBind *>(s->binds)) destroy_handle(b);
  for (OCIDefine *d : std::vector<OCIDefine *>(s->defines))
    if (d) destroy_handle(d);
  s->defines.clear();
  s->broken_with = 0;  // prepared again: the server knows the statement
  s->fetch_fault = 0;
  s->text = std::move(text);
  s->param_types.clear();
  s->param_types_sqlt.clear();
  s->numeric_literals = false;
  if (int code = take_prepare_fault(s)) {
    s->tr.reset();  // nothing of the earlier text stays executable
    return fail(err, code);
  }
  s->tr = translate(s->text);
  if (!s->tr) return fail(err, ORA_INVALID_SQL_STATEMENT);
  // A unit that does not compile is reported when it is executed.
  if (s->tr->ora_error && s->tr->ora_error != ORA_COMPILED_WITH_ERRORS)
    return refuse_translation(s, err);
  return OCI_SUCCESS;
}

}  // namespace

}  // namespace oci_pg

OCIStmt::~OCIStmt() = default;

namespace oci_pg {

void reset_execution(OCIStmt *s) {
  if (s->cursor) {
    if (auto c = s->conn.lock()) {
      auto lock = call_lock(c.get(), s);
      c->close_cursor(std::move(s->cursor));
    }
    s->cursor.reset();
  }
  s->cols.clear();
  s->desc.clear();
  s->described = false;
  s->executed = false;
  s->row_count = 0;
  s->rows_fetched = 0;
  s->rows_returned = 0;
  s->piece.reset();
}

}  // namespace oci_pg

extern "C" {

sword OCIStmtPrepare(OCIStmt *stmtp, OCIError *errhp, const OraText *stmt, ub4 stmt_len, ub4, ub4) {
  OCIStmt *s = live<OCIStmt>(stmtp, OCI_HTYPE_STMT);
  OCIError *err = error_of(errhp);
  if (!s || !err) return OCI_INVALID_HANDLE;
  return guarded(err, [&]() -> sword {
    clear_error(err);
    return prepare(s, err, stmt, stmt_len);
  });
}

sword OCIStmtPrepare2(OCISvcCtx *svchp, OCIStmt **stmtp, OCIError *errhp, const OraText *stmt,
                      ub4 stmt_len, const OraText *key, ub4 key_len, ub4, ub4) {
  OCISvcCtx *svc = live<OCISvcCtx>(svchp, OCI_HTYPE_SVCCTX);
  OCIError *err = error_of(errhp);
  if (!svc || !err || !stmtp) return OCI_INVALID_HANDLE;
  return guarded(err, [&]() -> sword {
    clear_error(err);
    *stmtp = nullptr;
    void *h = nullptr;
    if (OCIHandleAlloc(svc->env, &h, OCI_HTYPE_STMT, 0, nullptr) != OCI_SUCCESS)
      return fail(err, ORA_OUT_OF_MEMORY);
    auto *s = static_cast<OCIStmt *>(h);
    s->cache_svc = svc;
    if (key && key_len) s->key.assign(reinterpret_cast<const char *>(key), key_len);
    sword rc = prepare(s, err, stmt, stmt_len);
    if (rc != OCI_SUCCESS) {
      OCIHandleFree(s, OCI_HTYPE_STMT);
      return rc;
    }
    *stmtp = s;
    return OCI_SUCCESS;
  });
}

sword OCIStmtRelease(OCIStmt *stmtp, OCIError *errhp, const OraText *, ub4, ub4) {
  OCIStmt *s = live<OCIStmt>(stmtp, OCI_HTYPE_STMT);
  OCIError *err = error_of(errhp);
  if (!s || !err) return OCI_INVALID_HANDLE;
  clear_error(err);
  return OCIHandleFree(s, OCI_HTYPE_STMT);
}

sword OCIStmtExecute(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp, ub4 iters, ub4 rowoff,
                     const OCISnapshot *, OCISnapshot *, ub4 mode) {
  OCISvcCtx *svc = live<OCISvcCtx>(svchp, OCI_HTYPE_SVCCTX);
  OCIStmt *s = live<OCIStmt>(stmtp, OCI_HTYPE_STMT);
  OCIError *err = error_of(errhp);
  if (!svc || !s || !err) return OCI_INVALID_HANDLE;
  return guarded(err, [&]() -> sword {
    clear_error(err);
    err->batch.clear();
    if (s->broken_with) return fail(err, s->broken_with);
    if (!s->tr) return fail(err, ORA_NOT_PREPARED);
    // Translated before the server's names were known: the names it gives
    // are checked now.
    if (s->tr->names_generation != server_names_generation()) s->tr = translate(s->text);
    if (s->tr->ora_error && s->tr->ora_error != ORA_COMPILED_WITH_ERRORS)
      return refuse_translation(s, err);
    if (!(mode & (OCI_DESCRIBE_ONLY | OCI_PARSE_ONLY)))
      if (int code = take_execute_fault(s)) return fail(err, code);
    if (rowoff != 0) return fail(err, ORA_UNIMPLEMENTED, "row offsets");
    if (mode & OCI_STMT_SCROLLABLE_READONLY)
      return fail(err, ORA_UNIMPLEMENTED, "scrollable cursors");
    auto conn = session_conn(svc, err);
    if (!conn) return OCI_ERROR;
    auto lock = call_lock(conn.get(), svc);
    if (s->piece && s->piece->input) {
      sword rc = take_input_piece(s, err);
      if (rc != OCI_SUCCESS) {
        if (rc != OCI_NEED_DATA) s->piece.reset();
        return rc;
      }
      iters = s->piece->iters;
      mode = s->piece->mode;
    } else {
      reset_execution(s);
      if (needs_pieces(s) && !(mode & (OCI_DESCRIBE_ONLY | OCI_PARSE_ONLY))) {
        s->piece = std::make_unique<PieceState>();
        s->piece->iters =
            s->tr->kind == ExecKind::Dml || s->tr->kind == ExecKind::PlsqlBlock ? iters : 1;
        s->piece->mode = mode;
        if (next_input_piece(s, *s->piece)) return OCI_NEED_DATA;
      }
    }
    s->svc = svc;
    s->conn = conn;
    s->nls = conn->nls;
    // Character binds in DATE and TIMESTAMP places read by the session's
    // formats: the execution runs the translation that reads them so.
    std::shared_ptr<const Translation> own;
    if (!(mode & (OCI_DESCRIBE_ONLY | OCI_PARSE_ONLY))) {
      std::shared_ptr<const Translation> dated = dated_translation(s, *conn);
      if (dated != s->tr) own = std::exchange(s->tr, std::move(dated));
    }
    // Input pieces stay in s->piece for build_params; the execution clears them.
    sword rc = dispatch(s, *conn, iters, mode, err);
    if (own) s->tr = std::move(own);
    s->parse_error_offset = rc == OCI_ERROR ? note_parse_offset(err, s->text) : 0;
    if (s->piece && s->piece->input) s->piece.reset();
    if (!(mode & (OCI_DESCRIBE_ONLY | OCI_PARSE_ONLY))) {
      s->executed = true;
      take_fetch_fault(s);
    }
    return rc;
  });
}

ub4 QELOCIStmtPrepares(const char *fragment) {
  std::lock_guard<std::mutex> hold(prepares_lock);
  PrepareCounts &counts = prepare_counts();
  if (!fragment) return counts.all;
  for (const auto &[watched, count] : counts.by_fragment)
    if (watched == fragment) return count;
  counts.by_fragment.emplace_back(fragment, 0);
  return 0;
}

}  // extern "C"
