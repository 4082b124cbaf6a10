// Global temporary tables: the session's own tables of the user's kept
// definitions, made at their first use (after a statement missed one; the
// statement then runs again), a table named "OWNER"."NAME" sent as the
// session's table of it, whether another user's still may be used, and an
// INVALID view a statement missed compiled again.
// Elsewhere: the second run itself (execute, execute_rows in
// conn_transactions.cpp, open_query in conn_stream.cpp); the server side
// of these tables (sql/57_temp_tables.sql).
#include <algorithm>
#include <cstdlib>
#include <string>

#include "conn.h"
#include "names.h"

namespace oci_pg {
namespace {

// The one-row answer of the catalogue look-up `sql` about table `name` of
// schema `owner` ($1, $2); nullptr when there is none (its failure is not
// the statement's).
PgResult ask_about_table(Conn &c, const char *sql, const std::string &owner,
                         const std::string &name) {
  ParamRow p;
  p.resize(2);
  p.values = {owner, name};
  p.nulls = {0, 0};
  OraError ignored;
  PgResult r = c.query(sql, &p, &ignored);
  if (r && (PQntuples(r.get()) != 1 || PQgetisnull(r.get(), 0, 0))) r.reset();
  return r;
}

// "O"."N" as the translator quotes a qualified name -> O and N.
void split_qualified(const std::string &q, std::string *owner, std::string *name) {
  const size_t mid = q.find("\".\"");
  *owner = q.substr(1, mid - 1);
  *name = q.substr(mid + 3, q.size() - mid - 4);
  for (std::string *part : {owner, name})
    for (size_t at = part->find("\"\""); at != std::string::npos; at = part->find("\"\"", at + 1))
      part->erase(at, 1);
}

}  // namespace

bool Conn::temps_wanted() const { return !lost_ && last_sqlstate_ == "42P01"; }

// Makes the session's missing tables of the user's global temporary tables:
// those not made yet in this session, kept by another session since, or
// taken back by a rollback, and an invalid view the statement named. True
// when it made any (the failed statement then runs again). Asked after every
// statement that met a missing relation.
bool Conn::attach_temporary_tables() {
  const std::string state = last_sqlstate_, message = last_message_;
  OraError ignored;
  PgResult r =
      query("SELECT oci_sys.attach_temporary_tables(oci_sys.ora_user())", nullptr, &ignored);
  bool made = r && PQntuples(r.get()) == 1 && !PQgetisnull(r.get(), 0, 0) &&
              std::atoi(PQgetvalue(r.get(), 0, 0)) > 0;
  last_sqlstate_ = state;
  last_message_ = message;
  made |= attach_named_temporary_table();
  last_sqlstate_ = state;
  last_message_ = message;
  made |= compile_missing_view();
  last_sqlstate_ = state;
  last_message_ = message;
  return made;
}

// The relation the last statement missed ("relation \"R\" does not exist",
// or "\"S.R\"" named with its schema): false when the message names none.
bool Conn::missing_relation(std::string *schema, std::string *name) const {
  const std::string head = "relation \"", tail = "\" does not exist";
  const std::string &m = last_message_;
  if (m.size() <= head.size() + tail.size() || m.compare(0, head.size(), head) != 0 ||
      m.compare(m.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  const std::string rel = m.substr(head.size(), m.size() - head.size() - tail.size());
  const size_t dot = rel.find('.');
  *schema = dot == std::string::npos ? std::string() : rel.substr(0, dot);
  *name = dot == std::string::npos ? rel : rel.substr(dot + 1);
  return true;
}

// A view the last statement missed that a column type change left INVALID
// (set aside on the server) compiles again on this use, as Oracle compiles
// an invalid view when a statement names it. True when it did.
bool Conn::compile_missing_view() {
  std::string schema, name;
  if (!missing_relation(&schema, &name) || schema == "pg_temp") return false;
  ParamRow p;
  p.resize(2);
  p.values = {schema, name};
  p.nulls = {uint8_t(schema.empty() ? 1 : 0), 0};
  OraError ignored;
  PgResult r =
      query("SELECT oci_sys.compile_missing_view($1, $2, pg_catalog.current_schemas(false))", &p,
            &ignored);
  return r && PQntuples(r.get()) == 1 && !PQgetisnull(r.get(), 0, 0) &&
         std::string(PQgetvalue(r.get(), 0, 0)) == "t";
}

// The relation the last statement missed, when it was named with its
// schema ("relation \"S.R\" does not exist"): a global temporary table
// named with its owner, or the session's table of one that a rollback took
// back. True when the session has its table now (and the text names it).
bool Conn::attach_named_temporary_table() {
  std::string owner, name;
  if (!missing_relation(&owner, &name) || owner.empty()) return false;
  if (owner == "pg_temp") {  // the session's table of one met before
    const std::string local = "pg_temp." + quote_ident(name);
    auto it = std::find_if(temp_names_.begin(), temp_names_.end(),
                           [&](const auto &p) { return p.second == local; });
    if (it == temp_names_.end()) return attach_unit_temporary_table(name);
    split_qualified(it->first, &owner, &name);
  }
  PgResult r = ask_about_table(*this, "SELECT oci_sys.attach_temporary_table($1, $2)", owner, name);
  if (!r) return false;
  const std::string qualified = quote_ident(owner) + "." + quote_ident(name);
  const std::string local = "pg_temp." + quote_ident(PQgetvalue(r.get(), 0, 0));
  for (const auto &[q, l] : temp_names_)
    if (q == qualified) return true;
  temp_names_.emplace_back(qualified, local);
  return true;
}

// A stored unit's name of a global temporary table, pg_temp."OWNER.NAME"
// (oci_sys.settle_temporary_names), that the session has no table of
// (unit_name "OWNER.NAME"): true when it has it now.
bool Conn::attach_unit_temporary_table(const std::string &unit_name) {
  const size_t dot = unit_name.find('.');
  if (dot == std::string::npos) return false;
  PgResult r = ask_about_table(*this, "SELECT oci_sys.attach_unit_temporary_table($1, $2)",
                               unit_name.substr(0, dot), unit_name.substr(dot + 1));
  return r && std::string(PQgetvalue(r.get(), 0, 0)) == "t";
}

// Before a statement that names another user's global temporary table
// (met before: through the session's table of it): whether the user may
// still use it, as a REVOKE since takes it away at once in Oracle. False,
// *err ORA-00942, when it may not; one question per such table named.
bool Conn::temporary_grants_hold(const std::vector<Cmd> &body, OraError *err) {
  for (const auto &entry : temp_names_) {
    const std::string &q = entry.first, &local = entry.second;
    // Another user's is "OWNER.NAME" in pg_temp, the user's own "NAME".
    if (local.find('.', std::string("pg_temp.").size()) == std::string::npos) continue;
    const bool named = std::any_of(body.begin(), body.end(), [&](const Cmd &c) {
      if (c.op == Cmd::Op::Sql || c.op == Cmd::Op::Prepare)
        return c.text.find(q) != std::string::npos;
      auto key = c.op == Cmd::Op::ExecPrepared ? prepared_key_.find(c.text) : prepared_key_.end();
      return key != prepared_key_.end() && key->second.find(q) != std::string::npos;
    });
    if (!named) continue;
    std::string owner, name;
    split_qualified(q, &owner, &name);
    PgResult r = ask_about_table(
        *this, "SELECT oci_sys.temporary_definition($1, $2, '') IS NOT NULL", owner, name);
    if (r && std::string(PQgetvalue(r.get(), 0, 0)) == "f") {
      *err = ora_error(ORA_NO_TABLE);
      return false;
    }
  }
  return true;
}

// sql with every "OWNER"."NAME" of a global temporary table met before
// naming the session's table of it.
std::string Conn::with_temp_names(const std::string &sql) const {
  std::string out;
  for (const auto &[q, local] : temp_names_) {
    const std::string &from = out.empty() ? sql : out;
    size_t at = from.find(q);
    if (at == std::string::npos) continue;
    std::string next;
    size_t done = 0;
    for (; at != std::string::npos; at = from.find(q, done)) {
      next.append(from, done, at - done);
      next += local;
      done = at + q.size();
    }
    next.append(from, done, std::string::npos);
    out = std::move(next);
  }
  return out;
}

}  // namespace oci_pg
