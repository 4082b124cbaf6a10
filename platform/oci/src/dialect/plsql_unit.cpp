// Stored PL/SQL: CREATE [OR REPLACE] PROCEDURE / FUNCTION / PACKAGE /
// PACKAGE BODY. Naming: routine F of owner O is "O"."F"; member M of package
// P is "O"."P.M"; a package constant is an IMMUTABLE function "O"."P.C"();
// a package record type is a composite type "O"."P.T", a table type a
// domain over an array. Procedures are server PROCEDUREs (OUT parameters are
// INOUT, set to NULL on entry); a FUNCTION with OUT parameters is a
// PROCEDURE with a trailing INOUT "RETURN_VALUE". Units run with definer
// rights (SECURITY DEFINER, search path of the owner) unless AUTHID
// CURRENT_USER. OR REPLACE drops what the unit replaces first.
// Package variables are session settings (package_variable); an
// initialisation section is not supported.
// Not here: statements and blocks (plsql_block.cpp).
#include "names.h"
#include "xlat.h"

namespace oci_pg {

// ( name [IN] [OUT] [NOCOPY] type [:= | DEFAULT expr], ... )
std::vector<Xlat::Param> Xlat::plsql_params() {
  std::vector<Param> ps;
  if (!accept_op("(")) return ps;
  for (;;) {
    Param p;
    p.name = take_name();
    bool in = accept_word("IN");
    bool out = accept_word("OUT");
    p.mode = out ? (in ? 'B' : 'O') : 'I';
    accept_word("NOCOPY");
    p.type_sql = type_name(true);
    p.is_record = p.type_sql.find("%ROWTYPE") != std::string::npos ||
                  p.type_sql.find("\".\"") != std::string::npos;
    if (accept_op(":=") || accept_word("DEFAULT")) p.default_sql = expr();
    ps.push_back(p);
    if (!accept_op(",")) break;
  }
  expect_op(")");
  return ps;
}

std::string Xlat::unit_name(const std::string &member) const {
  std::string n = unit_.package.empty() ? member : unit_.package + "." + member;
  return unit_.owner.empty() ? quote_ident(n) : quote_ident(unit_.owner) + "." + quote_ident(n);
}

std::string Xlat::definer_clause(bool definer) const {
  if (!definer || unit_.local) return "";
  if (unit_.owner.empty()) return " SECURITY DEFINER SET search_path FROM CURRENT";
  return " SECURITY DEFINER SET search_path = " + quote_ident(unit_.owner) +
         ", \"SYS\", public, oracle, pg_temp";
}

// The body of routine name: the Oracle block after IS/AS translated as that
// routine's (its parameters, whether a function and one with OUT
// parameters, the type a constructor makes), wrapped so OUT parameters
// start NULL and implicit declarations have a home. The unit is as before
// afterwards.
std::string Xlat::routine_body(const std::string &name, const std::vector<Param> &ps,
                               bool is_function, bool function_with_out,
                               const std::string &self_type) {
  PlUnit saved = unit_;
  unit_.anonymous = false;
  unit_.routine = name;
  unit_.autonomous = false;
  unit_.params.clear();
  for (const Param &p : ps) unit_.params.insert(p.name);
  unit_.is_function = is_function;
  unit_.function_with_out = function_with_out;
  unit_.self_type = self_type;
  unit_.frames_at = frames_.size();
  frames_.emplace_back();
  for (const Param &p : ps) {
    PlVar v(p.is_record ? VarKind::Record : VarKind::Scalar);
    // A local subprogram's parameters are passed on to the subprograms
    // nested in it that use them (as their own hidden parameters).
    if (unit_.local) v.type_sql = p.type_sql;
    declare_var(p.name, v);
  }
  if (!unit_.self_type.empty()) declare_var("SELF", PlVar(VarKind::Record));
  // Its implicit declarations are its own (a local subprogram's enclosing
  // routine keeps those it had).
  std::vector<std::string> outer_decls;
  outer_decls.swap(implicit_decls_);
  std::string user = plsql_block(false);
  frames_.pop_back();
  std::string s = "#variable_conflict use_column\nDECLARE\n";
  if (uses_rowcount_) s += "\"oci_rowcount\" integer := 0;\n";
  if (!unit_.self_type.empty()) s += "\"SELF\" " + unit_.self_type + ";\n";
  for (const std::string &d : implicit_decls_) s += d + "\n";
  implicit_decls_.swap(outer_decls);
  s += "BEGIN\n";
  if (unit_.autonomous)
    s +=
        "IF current_setting('oci.autonomous', true) IS DISTINCT FROM 'on' THEN RAISE EXCEPTION "
        "USING ERRCODE = " +
        quote_literal(kAutonomousState) + ", MESSAGE = " +
        quote_literal(unit_.package.empty() ? unit_.routine : unit_.package + "." + unit_.routine) +
        "; END IF;\n";
  for (const Param &p : ps)
    if (p.mode == 'O') s += quote_ident(p.name) + " := NULL;\n";
  s += "<<oci_block>>\n" + user;
  if (unit_.autonomous) s += autonomous_exit_check();
  unit_ = saved;
  return s + "END";
}

// PROCEDURE|FUNCTION name (params) [RETURN type] [attributes] IS|AS block,
// at the routine's name. Returns its CREATE statement. A MEMBER method of
// object type member_of takes the object as its first parameter SELF (IN
// unless written otherwise). A FUNCTION ... AGGREGATE USING type is a
// user-defined aggregate (aggregate_function).
std::string Xlat::plsql_routine(bool is_function, const std::string &member_of) {
  made_aggregate_ = false;
  made_external_ = false;
  std::string name = take_name();
  std::vector<Param> ps = plsql_params();
  if (!member_of.empty()) {
    if (ps.empty() || ps.front().name != "SELF") {
      Param self;
      self.name = "SELF";
      self.type_sql = member_of;
      ps.insert(ps.begin(), self);
    }
    ps.front().is_record = true;
  }
  std::string ret;
  if (is_function) {
    expect_word("RETURN");
    ret = type_name(true);
    if (member_of.empty() && unit_.package.empty()) {
      const size_t at = pos();
      const bool parallel = accept_word("PARALLEL_ENABLE");
      if (accept_word("AGGREGATE")) return aggregate_function(name, ps, ret, parallel);
      seek(at);
    }
  }
  bool definer = true;
  for (;;) {
    if (accept_word("AUTHID")) {
      definer = next().text != "CURRENT_USER";
    } else if (accept_word("DETERMINISTIC") || accept_word("PIPELINED") ||
               accept_word("RESULT_CACHE")) {
    } else if (accept_word("PARALLEL_ENABLE")) {
      if (peek().op("(")) seek(matching_paren(pos()) + 1);
    } else {
      break;
    }
  }
  if (accept_op(";")) return {};  // forward declaration in a package body
  if (!accept_word("IS") && !accept_word("AS"))
    fail(ORA_PLSQL_COMPILE, "PLS-00103: Encountered the symbol when expecting IS");
  if (peek().word("LANGUAGE") || peek().word("EXTERNAL")) return call_spec(name, ps, ret);
  bool has_out = false;
  for (const Param &p : ps) has_out |= p.mode != 'I';
  // A local function that assigns its block's variables returns them too.
  if (unit_.local && is_function && local_writing_function(name)) has_out = true;
  std::string body = routine_body(name, ps, is_function, is_function && has_out, unit_.self_type);
  std::string params;
  for (const Param &p : ps) {
    if (!params.empty()) params += ", ";
    params +=
        std::string(p.mode == 'I' ? "IN " : "INOUT ") + quote_ident(p.name) + " " + p.type_sql;
    if (!p.default_sql.empty()) params += " DEFAULT " + p.default_sql;
  }
  bool defaults = false;
  for (const Param &p : ps) defaults |= !p.default_sql.empty();
  if (unit_.local) {
    // The enclosing blocks' variables it uses (see local_subprogram).
    std::string hidden = local_hidden_params(name, defaults);
    params += params.empty() && !hidden.empty() ? hidden.substr(2) : hidden;
  }
  std::string kind = is_function && !has_out ? "FUNCTION " : "PROCEDURE ";
  if (is_function && has_out)
    params += (params.empty() ? "" : ", ") + std::string("INOUT \"RETURN_VALUE\" ") + ret +
              (defaults && unit_.local ? " DEFAULT NULL" : "");
  std::string s = "CREATE " + kind + unit_name(name) + "(" + params + ")";
  if (is_function && !has_out) s += " RETURNS " + ret;
  return s + " LANGUAGE plpgsql" + definer_clause(definer) + " AS " + dollar_quote(body, "oci");
}

// LANGUAGE C LIBRARY [owner.]lib [NAME "symbol"] [WITH CONTEXT]
// [PARAMETERS (...)] (or the older EXTERNAL LIBRARY ...), after the
// routine's IS/AS: an external declaration over a C routine of a library of CREATE
// LIBRARY. It becomes a server LANGUAGE C function of that library's file
// (oci_sys.library_function, which checks the caller's rights on the
// library), STRICT: a NULL argument gives NULL without a call. The C
// routine takes the server's forms of the parameters in their declared
// order (the PARAMETERS list, the context and indicators are not passed:
// the server's calling convention carries them). IN parameters only.
// Returns the PL/pgSQL statement that makes it; made_external_ is set.
std::string Xlat::call_spec(const std::string &name, const std::vector<Param> &ps,
                            const std::string &ret) {
  if (accept_word("LANGUAGE")) {
    if (!accept_word("C")) fail(ORA_UNIMPLEMENTED, "unimplemented feature");
  } else {
    expect_word("EXTERNAL");
  }
  expect_word("LIBRARY");
  NameParts lib = take_dotted_name();
  if (lib.size() > 2) fail(ORA_PLSQL_COMPILE, "PLS-00103: Encountered the symbol \".\"");
  std::string symbol = name;
  for (;;) {
    if (accept_word("NAME")) {
      if (!is_name_token(peek())) fail_here();
      symbol = next().text;
    } else if (accept_word("WITH")) {
      expect_word("CONTEXT");
    } else if (accept_word("PARAMETERS") || accept_word("AGENT")) {
      accept_word("IN");
      if (!peek().op("(")) fail_here();
      seek(matching_paren(pos()) + 1);
    } else {
      break;
    }
  }
  if (!at_end() && !peek().op(";")) fail_here();
  accept_op(";");
  std::string types;
  for (const Param &p : ps) {
    if (p.mode != 'I') fail(ORA_UNIMPLEMENTED, "unimplemented feature");
    types += (types.empty() ? "" : ", ") + quote_literal(p.type_sql);
  }
  const std::string routine = unit_.package.empty() ? name : unit_.package + "." + name;
  made_external_ = true;
  return "PERFORM oci_sys.library_function(" +
         (unit_.owner.empty() ? std::string("current_schema()") : quote_literal(unit_.owner)) +
         ", " + quote_literal(routine) + ", ARRAY[" + types + "]::text[], " +
         (ret.empty() ? std::string("NULL") : quote_literal(ret)) + ", " +
         (lib.size() == 2 ? quote_literal(lib[0]) : std::string("NULL")) + ", " +
         quote_literal(lib.back()) + ", " + quote_literal(symbol) + ")";
}

// FUNCTION name (input type) RETURN type [PARALLEL_ENABLE] AGGREGATE USING
// impl, after AGGREGATE: a server aggregate over the object type impl,
// which implements the aggregate interface: STATIC
// ODCIAggregateInitialize(sctx IN OUT impl), MEMBER
// ODCIAggregateIterate(self IN OUT impl, value IN type),
// ODCIAggregateTerminate(self IN impl, result OUT type, flags IN NUMBER)
// and ODCIAggregateMerge(self IN OUT impl, ctx2 IN impl), each answering
// ODCIConst.Success (0). The state between rows is the object's text, so
// the aggregate does not hold the type (a type dropped under it makes the
// aggregate fail when run, as Oracle's invalid function does). Its helpers
// are "name.oci_aggr_step" (the object made by Initialize on the first
// row, then Iterate on each row that is not NULL), "name.oci_aggr_final"
// (Terminate; an empty group is an initialised object) and
// "name.oci_aggr_merge" (Merge of two groups' objects, a group without
// rows taking the other's), the aggregate's combine function when the
// type has Merge when the aggregate is made. The server splits a group
// (a partial aggregate per worker, merged at the end) only for a
// PARALLEL_ENABLE aggregate, as Oracle evaluates only those in parallel.
std::string Xlat::aggregate_function(const std::string &name, const std::vector<Param> &ps,
                                     const std::string &ret, bool parallel) {
  if (parallel && peek().op("(")) seek(matching_paren(pos()) + 1);
  expect_word("USING");
  NameParts impl = take_dotted_name();
  if (impl.size() > 2) fail(ORA_PLSQL_COMPILE, "PLS-00103: Encountered the symbol \".\"");
  if (!at_end() && !peek().op(";")) fail_here();
  accept_op(";");
  if (ps.size() != 1 || ps.front().mode != 'I')
    fail(ORA_PLSQL_COMPILE, "PLS-00652: aggregate functions should have exactly one argument");
  const std::string impl_type = table_ref(impl);
  auto method = [&](const char *m) {
    std::string routine = quote_ident(impl.back() + "." + m);
    return impl.size() == 2 ? quote_ident(impl[0]) + "." + routine : routine;
  };
  const std::string check =
      "IF rc IS DISTINCT FROM 0 THEN RAISE EXCEPTION '%', 'ORA-29400: data cartridge error'; END "
      "IF;\n";
  const std::string start = "IF s IS NULL THEN CALL " + method("ODCIAGGREGATEINITIALIZE") +
                            "(c, rc);\n" + check + "ELSE c := s::" + impl_type + "; END IF;\n";
  const std::string arg = ps.front().type_sql;
  const std::string step = unit_name(name + ".oci_aggr_step");
  const std::string final = unit_name(name + ".oci_aggr_final");
  const std::string merge = unit_name(name + ".oci_aggr_merge");
  const std::string safe = parallel ? " PARALLEL SAFE" : "";
  auto helper = [&](const std::string &fn, const std::string &params, const std::string &returns,
                    const std::string &body) {
    return "CREATE FUNCTION " + fn + "(" + params + ") RETURNS " + returns + " LANGUAGE plpgsql" +
           safe + definer_clause(true) + " AS " + dollar_quote(body, "oci") + ";\n";
  };
  std::string s =
      helper(step, "s text, v " + arg, "text",
             "DECLARE c " + impl_type +
                 "; rc numeric;\nBEGIN\nIF num_nulls(v) = 1 THEN RETURN s; END IF;\n" + start +
                 "CALL " + method("ODCIAGGREGATEITERATE") + "(c, v, rc);\n" + check +
                 "RETURN c::text;\nEND") +
      helper(final, "s text", ret,
             "DECLARE c " + impl_type + "; r " + ret + "; rc numeric;\nBEGIN\n" + start + "CALL " +
                 method("ODCIAGGREGATETERMINATE") + "(c, r, 0, rc);\n" + check + "RETURN r;\nEND") +
      helper(merge, "s text, t text", "text",
             "DECLARE c " + impl_type + "; c2 " + impl_type +
                 "; rc numeric;\nBEGIN\nIF s IS NULL THEN RETURN t; END IF;\nIF t IS NULL THEN "
                 "RETURN s; END IF;\nc := s::" +
                 impl_type + "; c2 := t::" + impl_type + ";\nCALL " + method("ODCIAGGREGATEMERGE") +
                 "(c, c2, rc);\n" + check + "RETURN c::text;\nEND");
  // Merge is looked for where the calls above find the type's methods.
  const std::string has_merge =
      "EXISTS (SELECT 1 FROM pg_catalog.pg_proc p WHERE p.proname = " +
      quote_literal(impl.back() + ".ODCIAGGREGATEMERGE") + " AND " +
      (impl.size() == 2
           ? "p.pronamespace = " + quote_literal(quote_ident(impl[0])) + "::regnamespace"
           : std::string("pg_catalog.pg_function_is_visible(p.oid)")) +
      ")";
  const std::string create = "CREATE AGGREGATE " + unit_name(name) + "(" +
                             quote_ident(ps.front().name) + " " + arg + ") (SFUNC = " + step +
                             ", STYPE = text, FINALFUNC = " + final;
  s += "IF " + has_merge + " THEN\n" + create + ", COMBINEFUNC = " + merge +
       (parallel ? ", PARALLEL = SAFE" : "") + ");\nELSE\n" + create +
       (parallel ? ", PARALLEL = SAFE" : "") + ");\nEND IF";
  made_aggregate_ = true;
  return s;
}

// DO block text dropping the unit's routines (and, for a package header, its
// types) before the new ones are created; the unit's grants are held first.
std::string Xlat::drop_for_replace(const std::string &name, bool package, bool body_only) const {
  std::string schema = unit_.owner.empty() ? "current_schema()" : quote_literal(unit_.owner);
  std::string match =
      package ? "starts_with(p.proname, " + quote_literal(name + ".") + ")" : routine_match(name);
  if (body_only)
    match +=
        " AND p.prolang IN (SELECT l.oid FROM pg_catalog.pg_language l WHERE l.lanname IN "
        "('plpgsql', 'c'))";
  // The unit's grants outlive its routines: the new ones are given them.
  std::string s = "PERFORM oci_sys.hold_routine_grants(" + schema + ", " + quote_literal(name) +
                  ");\n"
                  "FOR r IN SELECT p.oid::regprocedure::text FROM pg_catalog.pg_proc p JOIN "
                  "pg_catalog.pg_namespace s "
                  "ON s.oid = p.pronamespace WHERE s.nspname = " +
                  schema + " AND " + match +
                  " ORDER BY p.prokind <> 'a' LOOP EXECUTE 'DROP ROUTINE ' || r; END LOOP;\n";
  if (package && !body_only)
    s += "FOR r IN SELECT format('%I.%I', s.nspname, t.typname) FROM pg_catalog.pg_type t JOIN "
         "pg_catalog.pg_namespace s "
         "ON s.oid = t.typnamespace LEFT JOIN pg_catalog.pg_class c ON c.oid = t.typrelid WHERE "
         "s.nspname = " +
         schema + " AND starts_with(t.typname, " + quote_literal(name + ".") +
         ") AND (t.typtype = 'd' OR c.relkind = 'c') LOOP EXECUTE 'DROP TYPE ' || r || ' CASCADE'; "
         "END LOOP;\n";
  return s;
}

// Collects the names of the routines and constants declared in a package
// text (for bare references between members).
void Xlat::prescan_package_members(size_t from) {
  for (size_t k = from; k + 1 < toks_.size(); ++k) {
    const Token &t = toks_[k];
    if ((t.word("PROCEDURE") || t.word("FUNCTION")) && is_name_token(toks_[k + 1])) {
      unit_.members.insert(toks_[k + 1].text);
      if (t.word("FUNCTION") && k + 2 < toks_.size() && toks_[k + 2].op("(")) {
        size_t close = matching_paren(k + 2);
        for (size_t j = k + 3; j < close; ++j)
          if (toks_[j].word("OUT")) unit_.out_functions.insert(toks_[k + 1].text);
      }
      prescan_member_params(k + 1);
    } else if (is_name_token(t) && toks_[k + 1].word("CONSTANT")) {
      unit_.members.insert(t.text);
    } else if ((t.word("TYPE") || t.word("SUBTYPE")) && is_name_token(toks_[k + 1])) {
      unit_.types.insert(toks_[k + 1].text);
    }
  }
}

// The kinds of the parameters of the package routine named at token `at`
// (an overload of unit_.member_params), for the overloads an integer
// literal resolves as Oracle resolves it (see plsql_call_args).
void Xlat::prescan_member_params(size_t at) {
  std::vector<std::pair<std::string, char>> kinds;
  if (at + 1 < toks_.size() && toks_[at + 1].op("(")) {
    const size_t close = matching_paren(at + 1);
    size_t j = at + 2;
    while (j < close) {
      std::string name = toks_[j].text;
      size_t type = j + 1;
      while (type < close &&
             (toks_[type].word("IN") || toks_[type].word("OUT") || toks_[type].word("NOCOPY")))
        ++type;
      const Token &w = toks_[type];
      char kind = ' ';
      for (const char *n :
           {"NUMBER", "NUMERIC", "DECIMAL", "DEC", "INTEGER", "INT", "SMALLINT", "FLOAT", "REAL"})
        if (w.word(n)) kind = 'N';
      for (const char *c :
           {"VARCHAR2", "VARCHAR", "STRING", "CHAR", "NCHAR", "NVARCHAR2", "CHARACTER"})
        if (w.word(c)) kind = 'S';
      kinds.emplace_back(name, kind);
      int depth = 0;  // on to the next parameter
      for (j = type; j < close && !(depth == 0 && toks_[j].op(",")); ++j)
        depth += toks_[j].op("(") ? 1 : toks_[j].op(")") ? -1 : 0;
      ++j;
    }
  }
  unit_.member_params[toks_[at].text].push_back(std::move(kinds));
}

// Does an integer literal given as argument argno (from 1; by name when
// param is not empty) to the package's own routine `name` call an overload
// taking NUMBER where others take a character type? Oracle then calls the
// NUMBER one, which the server finds ambiguous with the literal's type.
bool Xlat::member_takes_number_over_text(const std::string &name, int argno,
                                         const std::string &param) const {
  auto it = unit_.member_params.find(name);
  if (it == unit_.member_params.end()) return false;
  bool number = false, text = false;
  for (const auto &overload : it->second) {
    for (size_t k = 0; k < overload.size(); ++k) {
      if (param.empty() ? int(k) + 1 != argno : overload[k].first != param) continue;
      number |= overload[k].second == 'N';
      text |= overload[k].second == 'S';
    }
  }
  return number && text;
}

// name type [NOT NULL] [:= | DEFAULT expr]; of a package (after the name):
// the statements of the creating block that make its reader "P.NAME"() and
// its writer "P.NAME"(value). The value lives in the session's setting
// oci_pv.v<md5 of owner.P.NAME> as 'n' (NULL) or 'v' and its text, so it
// lasts for the session and no other session sees it; the first read of an
// unset variable stores its initial value. Writers take any type (a NULL
// or string literal is passed as text) and convert to the variable's.
// Both are SQL functions, so a body's replacement leaves the package header's alone.
std::string Xlat::package_variable(const std::string &name) {
  std::string ty = type_name(true);
  if (accept_word("NOT")) expect_word("NULL");
  std::string init = "NULL";
  if (accept_op(":=") || accept_word("DEFAULT")) init = expr();
  expect_op(";");
  const std::string owner = unit_.owner.empty() ? "current_schema()" : quote_literal(unit_.owner);
  const std::string key = "pg_catalog.quote_literal('oci_pv.v' || pg_catalog.md5(" + owner +
                          " || " + quote_literal("." + unit_.package + "." + name) + "))";
  const std::string reader =
      "CREATE FUNCTION " + unit_name(name) + "() RETURNS " + ty + " LANGUAGE sql AS " +
      dollar_quote("SELECT CASE WHEN s IS NULL THEN oci_sys.pv_set(@oci_key@, CAST(" + init +
                       " AS " + ty + ")) WHEN s = 'n' THEN NULL ELSE CAST(substr(s, 2) AS " + ty +
                       ") END FROM (SELECT oci_sys.pv_get(@oci_key@) AS s) AS v",
                   "oci");
  const std::string writer =
      "CREATE FUNCTION " + unit_name(name) + "(v anyelement) RETURNS void LANGUAGE sql AS " +
      dollar_quote("SELECT oci_sys.pv_set(@oci_key@, CAST(v AS " + ty + "))", "oci");
  // The initial value may call a member the package body makes later.
  return "PERFORM pg_catalog.set_config('check_function_bodies', 'off', true);\nEXECUTE replace(" +
         quote_literal(reader) + ", '@oci_key@', " + key +
         ");\nPERFORM pg_catalog.set_config('check_function_bodies', 'on', true);\nEXECUTE "
         "replace(" +
         quote_literal(writer) + ", '@oci_key@', " + key + ");\n";
}

// Package-level items of a header or body: constants and types become server
// objects; routine declarations of a header are skipped (the body makes them).
void Xlat::package_items(std::vector<std::string> &creates, bool header) {
  for (;;) {
    if (peek().word("END") || peek().word("BEGIN") || at_end()) return;
    if (peek().word("PROCEDURE") || peek().word("FUNCTION")) {
      bool fn = next().text == "FUNCTION";
      if (header) {
        take_name();
        plsql_params();
        if (fn) {
          expect_word("RETURN");
          type_name(true);
        }
        while (!accept_op(";")) {
          if (at_end()) fail_here();
          next();
        }
      } else {
        std::string c = plsql_routine(fn);
        if (!c.empty()) creates.push_back(c + ";\n");
      }
      continue;
    }
    if (accept_word("PRAGMA")) {
      while (!accept_op(";")) next();
      continue;
    }
    if (accept_word("TYPE") || accept_word("SUBTYPE")) {
      std::string name = take_name();
      expect_word("IS");
      if (accept_word("RECORD")) {
        expect_op("(");
        std::string fields;
        for (;;) {
          std::string f = take_name();
          std::string ty = type_name(true);
          if (ty.find('%') != std::string::npos) fail(ORA_UNIMPLEMENTED, "unimplemented feature");
          if (accept_word("NOT")) expect_word("NULL");
          if (accept_op(":=") || accept_word("DEFAULT")) expr();
          fields += (fields.empty() ? "" : ", ") + quote_ident(f) + " " + ty;
          if (!accept_op(",")) break;
        }
        expect_op(")");
        creates.push_back("CREATE TYPE " + unit_name(name) + " AS (" + fields + ");\n");
      } else if (accept_word("TABLE") || accept_word("VARRAY") || accept_word("VARYING")) {
        if (peek().op("(")) seek(matching_paren(pos()) + 1);
        expect_word("OF");
        std::string ty = type_name(true);
        if (accept_word("NOT")) expect_word("NULL");
        if (accept_word("INDEX")) {
          expect_word("BY");
          type_name(true);
        }
        creates.push_back("CREATE DOMAIN " + unit_name(name) + " AS " + ty + "[];\n");
        // Its constructors, as other units call them: T(e1, ...) and T().
        const std::string type = unit_name(name);
        creates.push_back("CREATE FUNCTION " + type + "(VARIADIC " + ty + "[]) RETURNS " + type +
                          " LANGUAGE sql IMMUTABLE AS 'SELECT $1::" + type + "';\n");
        creates.push_back("CREATE FUNCTION " + type + "() RETURNS " + type +
                          " LANGUAGE sql IMMUTABLE AS 'SELECT ''{}''::" + type + "';\n");
      } else if (peek().word("REF")) {
        while (!peek().op(";") && !at_end()) next();  // REF CURSOR
      } else {
        // SUBTYPE t IS <type> [NOT NULL]: a domain other units name it by.
        std::string ty = type_name(true);
        if (accept_word("NOT")) expect_word("NULL");
        if (ty.find('%') != std::string::npos) fail(ORA_UNIMPLEMENTED, "unimplemented feature");
        creates.push_back("CREATE DOMAIN " + unit_name(name) + " AS " + ty + ";\n");
      }
      expect_op(";");
      continue;
    }
    if (peek().word("CURSOR")) fail(ORA_UNIMPLEMENTED, "unimplemented feature");
    std::string name = take_name();
    if (accept_word("EXCEPTION")) {
      expect_op(";");
      continue;
    }
    if (!accept_word("CONSTANT")) {
      creates.push_back(package_variable(name));
      continue;
    }
    std::string ty = type_name(true);
    if (accept_word("NOT")) expect_word("NULL");
    if (!accept_op(":=")) expect_word("DEFAULT");
    std::string value = expr();
    expect_op(";");
    creates.push_back("CREATE FUNCTION " + unit_name(name) + "() RETURNS " + ty +
                      " LANGUAGE sql IMMUTABLE AS " +
                      dollar_quote("SELECT CAST(" + value + " AS " + ty + ")", "oci") + ";\n");
  }
}

std::string Xlat::plsql_unit_create(bool or_replace, const std::string &what) {
  plsql_ = true;
  if (what == "TYPE") expect_word("BODY", ORA_UNIMPLEMENTED, "unimplemented feature");
  if (is_name_token(peek())) {
    stored_unit_.type = what == "TYPE" ? "TYPE BODY" : what;
    stored_unit_.name = peek().text;
    if (peek(1).op(".") && is_name_token(peek(2))) {
      stored_unit_.owner = stored_unit_.name;
      stored_unit_.name = peek(2).text;
    }
  }
  if (what == "TRIGGER") return create_trigger(or_replace);
  if (what == "TYPE") return create_type_body(or_replace);
  NameParts n = take_dotted_name();
  if (n.size() > 2) fail(ORA_PLSQL_COMPILE, "PLS-00103: Encountered the symbol \".\"");
  unit_.owner = n.size() == 2 ? n[0] : "";
  if (what == "PROCEDURE" || what == "FUNCTION") {
    seek(pos() - 1);  // back to the name for plsql_routine
    std::string c = plsql_routine(what == "FUNCTION");
    if (!at_end()) fail_here();
    if (!or_replace && (made_aggregate_ || made_external_))
      return "DO " + dollar_quote("BEGIN\n" + c + ";\nEND", "oci_ddl");
    if (!or_replace) return c;
    return "DO " + dollar_quote("DECLARE r text; BEGIN\n" +
                                    drop_for_replace(n.back(), false, false) + c + ";\nEND",
                                "oci_ddl");
  }
  bool header = what == "PACKAGE";
  unit_.package = n.back();
  unit_.package_body = !header;
  bool invoker = false;
  while (accept_word("AUTHID")) invoker = next().text == "CURRENT_USER";
  if (!accept_word("IS") && !accept_word("AS"))
    fail(ORA_PLSQL_COMPILE, "PLS-00103: Encountered the symbol when expecting IS");
  prescan_package_members(pos());
  frames_.emplace_back();
  std::vector<std::string> creates;
  package_items(creates, header);
  if (peek().word("BEGIN"))
    fail(ORA_UNIMPLEMENTED, "unimplemented feature");  // initialisation section
  expect_word("END");
  if (is_name_token(peek())) next();
  accept_op(";");
  if (!at_end()) fail_here();
  frames_.pop_back();
  std::string drops = or_replace ? drop_for_replace(unit_.package, true, !header) : std::string();
  // AUTHID CURRENT_USER of a package's declaration: a marker the body's
  // routines are made invoker's rights by, whichever comes later.
  const std::string marker = unit_name("oci_authid");
  // The package header itself: a routine, so a header without a body (or
  // whose body was dropped) is a package that exists, is granted and is
  // dropped as Oracle's; a body's replacement (PL/pgSQL routines only)
  // leaves it.
  if (header)
    creates.push_back("CREATE FUNCTION " + unit_name("oci_spec") +
                      "() RETURNS text LANGUAGE sql IMMUTABLE AS 'SELECT ''PACKAGE''';\n");
  if (header && invoker)
    creates.push_back("CREATE FUNCTION " + marker +
                      "() RETURNS text LANGUAGE sql IMMUTABLE AS 'SELECT ''CURRENT_USER''';\n");
  const std::string schema = unit_.owner.empty() ? "current_schema()" : quote_literal(unit_.owner);
  std::string rights =
      "IF to_regprocedure(" + quote_literal(marker + "()") +
      ") IS NOT NULL THEN FOR r IN SELECT p.oid::regprocedure::text FROM pg_catalog.pg_proc p "
      "JOIN pg_catalog.pg_namespace s ON s.oid = p.pronamespace WHERE s.nspname = " +
      schema + " AND starts_with(p.proname, " + quote_literal(unit_.package + ".") +
      ") AND p.prolang = (SELECT l.oid FROM pg_catalog.pg_language l WHERE l.lanname = "
      "'plpgsql') LOOP EXECUTE 'ALTER ROUTINE ' || r || ' SECURITY INVOKER RESET search_path'; "
      "END LOOP; END IF;\n";
  return "DO " +
         dollar_quote("DECLARE r text; BEGIN\n" + drops + join(creates, "") + rights + "END",
                      "oci_ddl");
}

}  // namespace oci_pg
