// Binds: OCIBindByName/ByPos and their array and dynamic variants (object
// binds: objvalue.cpp),
// and the turning of bound client buffers into server parameters, one row
// per iteration (direct buffers, in-bind callbacks, or pieces collected at
// execute time). OUT values (PL/SQL, RETURNING) go back through
// store_out_bind.
// Not here: the value byte layouts (convert.cpp), execution (stmt.cpp).
#include <algorithm>
#include <cstring>

#include "faults.h"
#include "stmt.h"
#include "text.h"

using namespace oci_pg;

namespace oci_pg {
namespace {

// Type numbers PostgreSQL fixes for its built-in types, the same in every database, so they can be
// constants. oracle.date is not built in, and its number has to be asked for (date_type).
constexpr Oid kByteaOid = 17, kTextOid = 25, kFloat4Oid = 700, kFloat8Oid = 701,
              kTimestampOid = 1114, kTimestampTzOid = 1184, kIntervalOid = 1186, kNumericOid = 1700;

}  // namespace

// Asks the server once per connection and keeps the answer there. Without a connection, or when
// the query fails, the result is 0, which as a parameter type leaves the choice to the server; a
// failure is not remembered, so the next call asks again.
Oid date_type(OCIStmt *s) {
  auto c = s->conn.lock();
  if (!c || c->lost()) return 0;
  if (!c->date_type) {
    OraError ignored;
    PgResult r = c->query("SELECT 'oracle.date'::regtype::oid", nullptr, &ignored);
    if (r && PQntuples(r.get()) == 1)
      c->date_type = Oid(std::strtoul(PQgetvalue(r.get(), 0, 0), nullptr, 10));
  }
  return c->date_type;
}

// The type a parameter is declared with, from the client's type code. Text bound where the
// statement does arithmetic is declared numeric, so a string "5" can be added to a number.
// Integers are numeric too, and 0 means no type is declared.
Oid client_type(OCIStmt *s, ub2 dty, BindTyping how) {
  if (how == BindTyping::Arithmetic && is_char_type(dty)) return kNumericOid;
  switch (dty) {
    case SQLT_NUM:
    case SQLT_VNU:
    case SQLT_INT:
    case SQLT_UIN:
    case SQLT_FLT:
      return kNumericOid;
    case SQLT_BFLOAT:
    case SQLT_IBFLOAT:
      return kFloat4Oid;
    case SQLT_BDOUBLE:
    case SQLT_IBDOUBLE:
      return kFloat8Oid;
    case SQLT_DAT:
    case SQLT_ODT:
    case SQLT_DATE:
      return date_type(s);
    case SQLT_TIMESTAMP:
      return kTimestampOid;
    case SQLT_TIMESTAMP_TZ:
    case SQLT_TIMESTAMP_LTZ:
      return kTimestampTzOid;
    case SQLT_INTERVAL_YM:
    case SQLT_INTERVAL_DS:
      return kIntervalOid;
    default:
      return is_char_type(dty) ? kTextOid : 0;
  }
}

namespace {

// Placeholder text -> the translator's form: no ':', upper case.
std::string bind_name(const std::string &given) {
  // Must give the same form as the translator's names, since binds are matched by plain
  // comparison. " :emp_id" becomes EMP_ID, while :"Emp" becomes Emp, because a quoted name keeps
  // its case. A lone colon gives an empty name, which OCIBindByName refuses.
  std::string n = given;
  while (!n.empty() && n.front() == ' ') n.erase(0, 1);
  if (!n.empty() && n.front() == ':') n.erase(0, 1);
  if (n.size() >= 2 && n.front() == '"' && n.back() == '"') return n.substr(1, n.size() - 2);
  return upper_utf8(n);
}

// Types whose values are descriptors (OCIRowid, OCIDateTime, OCIInterval).
bool by_descriptor(ub2 dty) {
  switch (dty) {
    case SQLT_RDD:
    case SQLT_TIMESTAMP:
    case SQLT_TIMESTAMP_TZ:
    case SQLT_TIMESTAMP_LTZ:
    case SQLT_DATE:
    case SQLT_INTERVAL_YM:
    case SQLT_INTERVAL_DS:
      return true;
    default:
      return false;
  }
}

// The distance in bytes between the values of two iterations. A stride set by OCIBindArrayOfStruct
// wins; a LOB bound with size 0 steps by one locator pointer; otherwise values lie packed, so with
// size 22 iteration 3 starts at byte 66.
ub4 value_skip(const OCIBind *b) {
  if (b->skip_value) return b->skip_value;
  if (b->value_sz == 0 && (b->dty == SQLT_BLOB || b->dty == SQLT_CLOB))
    return sizeof(OCILobLocator *);
  return ub4(b->value_sz);
}

// Reads a value supplied through the in-bind callback, piece by piece.
int value_from_callback(OCIStmt *s, OCIBind *b, ub4 it, ParamValue &out) {
  std::string acc;
  bool null = false;
  ub1 piece = OCI_FIRST_PIECE;
  // The bound ends the loop even when a callback never reports its last piece.
  for (int guard = 0; guard < 1000000; ++guard) {
    void *bufp = nullptr, *indp = nullptr;
    ub4 alen = 0;
    // piece goes both ways: it tells the callback which piece is wanted, and the callback changes
    // it to OCI_ONE_PIECE or OCI_LAST_PIECE when it is done.
    if (b->in_cb(b->in_ctx, b, it, 0, &bufp, &alen, &piece, &indp) != OCI_CONTINUE)
      return ORA_CANCELLED;
    if (indp) {
      sb2 ind;
      std::memcpy(&ind, indp, sizeof ind);
      // Each indicator given replaces the one before, so the last one decides. If it says null,
      // the bytes gathered are ignored.
      null = ind < 0;
    }
    if (bufp && alen) acc.append(static_cast<const char *>(bufp), alen);
    if (piece == OCI_ONE_PIECE || piece == OCI_LAST_PIECE) break;
    piece = OCI_NEXT_PIECE;
  }
  out = ParamValue{};
  if (null) return 0;
  return param_from_client(b->dty, acc.data(), ub4(acc.size()), s->env->utf16, out);
}

// Tries the sources in a fixed order: callback, object, pieces collected at execution, then the
// bound buffer. A return of 0 with out untouched since its reset means SQL NULL.
int bind_value(OCIStmt *s, OCIBind *b, ub4 it, const PieceState *ps, ParamValue &out) {
  out = ParamValue{};
  if (b->in_cb) return value_from_callback(s, b, it, out);
  if (b->dty == SQLT_NTY) return object_bind_value(s, b, it, out);
  if (b->mode & OCI_DATA_AT_EXEC) {
    // Not a failure but a request: this value was bound for execution time and has not been
    // supplied yet. A stored entry without a value, tested below, means the client supplied NULL.
    if (!ps) return ORA_NEXT_PIECE_TO_INSERT;
    auto v = ps->values.find({it, b});
    if (v == ps->values.end()) return ORA_NEXT_PIECE_TO_INSERT;
    if (!v->second) return 0;
    return param_from_client(b->dty, v->second->data(), ub4(v->second->size()), s->env->utf16, out);
  }
  if (b->indp) {
    sb2 ind;
    std::memcpy(&ind, static_cast<const char *>(b->indp) + size_t(it) * b->skip_ind, sizeof ind);
    if (ind < 0) return 0;
  }
  if (!b->valuep) return 0;
  // The bound size is the length unless the client gave a length array, whose entry for this
  // iteration replaces it.
  ub4 len = ub4(b->value_sz < 0 ? 0 : b->value_sz);
  if (b->alenp) {
    ub2 l;
    std::memcpy(&l, reinterpret_cast<const char *>(b->alenp) + size_t(it) * b->skip_len, sizeof l);
    len = l;
  }
  const char *p = static_cast<const char *>(b->valuep) + size_t(it) * value_skip(b);
  // The buffer holds a locator's address, not data, so the length does not apply.
  if (b->dty == SQLT_BLOB || b->dty == SQLT_CLOB) return lob_to_param(b->dty, p, out);
  return param_from_client(b->dty, p, len, s->env->utf16, out);
}

// Finds or makes the bind handle for a placeholder. A handle passed in for
// another placeholder is not taken over: callers often reuse one variable.
OCIBind *bind_slot(OCIStmt *s, const std::string &name, ub4 pos) {
  OCIBind *b = nullptr;
  // A name, when given, decides alone; the position counts only for binds made without a name.
  for (OCIBind *x : s->binds)
    if ((!name.empty() && x->name == name) || (name.empty() && x->pos == pos)) b = x;
  if (!b) {
    b = new OCIBind;
    b->type = OCI_HTYPE_BIND;
    b->env = s->env;
    b->stmt = s;
    s->binds.push_back(b);
    // Tells bind_map that its table is out of date. Without it, a new handle would not be seen by
    // the next execution.
    ++s->bind_epoch;
    registry_add(b);
  }
  b->name = name;
  b->pos = pos;
  // From here each bind call puts the strides, callbacks and character set back to their defaults,
  // on an existing handle too. OCIBindArrayOfStruct, OCIBindDynamic and OCIAttrSet must therefore
  // come after the bind and be repeated after a new one.
  b->skip_value = 0;
  b->skip_ind = sizeof(sb2);
  b->skip_len = b->skip_rc = sizeof(ub2);
  b->in_cb = nullptr;
  b->out_cb = nullptr;
  b->in_ctx = b->out_ctx = nullptr;
  b->csform = SQLCS_IMPLICIT;
  b->csid = 0;
  b->maxdata = 0;
  return b;
}

sword do_bind(OCIStmt *s, OCIBind **bindpp, OCIError *err, const std::string &name, ub4 pos,
              void *valuep, sb4 value_sz, ub2 dty, void *indp, ub2 *alenp, ub2 *rcodep,
              ub4 maxarr_len, ub4 *curelep, ub4 mode) {
  if (!s->tr) return fail(err, ORA_NOT_PREPARED);
  if (value_sz < 0) return fail(err, ORA_UNREASONABLE_CONVERSION);
  bool known = false;
  // Checked before bind_slot, so an unknown placeholder leaves no handle behind. Positions count
  // from 1: position 1 is binds[0].
  for (size_t i = 0; i < s->tr->binds.size(); ++i)
    if ((!name.empty() && s->tr->binds[i].name == name) || (name.empty() && pos == i + 1))
      known = true;
  if (!known) return fail(err, ORA_BAD_BIND_NAME);
  OCIBind *b = bind_slot(s, name, pos);
  // Only addresses are stored. The buffers are read at execution, so the client may fill them
  // after binding but must keep them until then.
  b->valuep = valuep;
  b->value_sz = value_sz;
  b->dty = dty;
  b->indp = indp;
  b->alenp = alenp;
  b->rcodep = rcodep;
  b->maxarr_len = maxarr_len;
  b->curelep = curelep;
  b->mode = mode;
  if (bindpp) *bindpp = b;
  return OCI_SUCCESS;
}

// A PL/SQL table bound as an array: its current elements (*curelep, else
// maxarr_len) as a server array literal.
int array_value(OCIStmt *s, OCIBind *b, ParamValue &out) {
  ub4 n = b->curelep ? *b->curelep : b->maxarr_len;
  // The current count is held to the bound maximum: *curelep 7 with maxarr_len 5 sends 5 elements.
  // With maxarr_len 0 no limit is applied.
  if (b->maxarr_len && n > b->maxarr_len) n = b->maxarr_len;
  std::string lit = "{";
  for (ub4 i = 0; i < n; ++i) {
    ParamValue v;
    if (int e = bind_value(s, b, i, nullptr, v)) return e;
    if (i) lit.push_back(',');
    if (v.null) {
      // Without quotes, as the server reads a quoted "NULL" as the four-letter text.
      lit += "NULL";
      continue;
    }
    // Bytes go in as hexadecimal text, \x0a for one byte 0A. The loop below doubles the backslash,
    // which the array parser takes off again.
    const std::string text = v.binary ? "\\x" + hex_lower(v.text) : v.text;
    lit.push_back('"');
    for (char c : text) {
      if (c == '"' || c == '\\') lit.push_back('\\');
      lit.push_back(c);
    }
    lit.push_back('"');
  }
  lit.push_back('}');
  out = ParamValue{};
  out.text = std::move(lit);
  out.null = false;
  return 0;
}

}  // namespace

namespace {

// The statement's bind map, worked out again when its translation or its
// bind handles changed since.
const BindMap &bind_map(OCIStmt *s) {
  BindMap &m = s->bind_map;
  // Both keys are needed: the translation changes when another statement is prepared, the epoch
  // when a handle is added.
  if (m.tr == s->tr && m.epoch == s->bind_epoch) return m;
  const auto &refs = s->tr->binds;
  m.handle.assign(refs.size(), nullptr);
  for (size_t i = 0; i < refs.size(); ++i) {
    OCIBind *by_pos = nullptr;
    // A handle bound by name wins over one bound by position, and ends the search; a positional
    // match is only held in case no name follows.
    for (OCIBind *b : s->binds) {
      if (!b->name.empty() && b->name == refs[i].name) {
        by_pos = b;
        break;
      }
      if (b->name.empty() && b->pos == i + 1) by_pos = b;
    }
    m.handle[i] = by_pos;
  }
  // Builds both lists an execution may ask for. With three placeholders of which the last is a
  // RETURNING target, list 0 holds 0, 1, 2 and list 1 holds 0, 1.
  for (int skip_out = 0; skip_out < 2; ++skip_out) {
    m.used[skip_out].clear();
    m.used_handle[skip_out].clear();
    for (size_t i = 0; i < refs.size(); ++i) {
      if (skip_out && refs[i].is_out) continue;
      m.used[skip_out].push_back(i);
      m.used_handle[skip_out].push_back(m.handle[i]);
    }
  }
  m.tr = s->tr;
  m.epoch = s->bind_epoch;
  return m;
}

}  // namespace

// i is the index in the translation's binds, from 0, and not a client position. The result is null
// when nothing is bound there.
OCIBind *bind_for(OCIStmt *s, size_t i) { return bind_map(s).handle[i]; }

namespace {

// The placeholders an execution sends (RETURNING targets left out when
// skip_out) and the bind handle serving each (null: not bound).
struct UsedBinds {
  // Both refer into the statement's bind map, so they hold only until the map is worked out again.
  const std::vector<size_t> &index;
  const std::vector<OCIBind *> &handle;
};

// Writes iteration `it`'s values into row from index `at` on: the binds in
// `used` order, then the translation's extra values.
int fill_params(OCIStmt *s, ub4 it, const UsedBinds &used, bool skip_out, ParamRow &row,
                size_t at) {
  const auto &refs = s->tr->binds;
  const auto &extra = s->tr->extra_params;
  const size_t nused = used.index.size();
  // The extra values follow the binds: with at 0 and two binds in use, the first extra value takes
  // index 2, the third parameter.
  for (size_t k = 0; k < extra.size(); ++k) {  // values kept out of the SQL text
    row.values[at + nused + k] = extra[k];
    row.nulls[at + nused + k] = 0;
  }
  for (size_t k = 0; k < nused; ++k) {
    const size_t i = used.index[k];
    OCIBind *b = used.handle[k];
    if (!b) return ORA_NOT_ALL_BOUND;
    ParamValue v;
    int e = refs[i].is_array ? array_value(s, b, v) : bind_value(s, b, it, s->piece.get(), v);
    if (e && refs[i].is_out && !skip_out) e = 0;  // OUT-only buffers may hold anything
    if (e) return e;
    row.nulls[at + k] = v.null;
    row.values[at + k] = std::move(v.text);
    // Binary values are sent as raw bytes in format 1 and must be declared bytea, whatever the
    // placeholder's typing. For text values, FromPlace sets no type here.
    if (v.binary) {
      row.types[at + k] = kByteaOid;
      row.formats[at + k] = 1;
    } else if (refs[i].typing != BindTyping::FromPlace) {
      row.types[at + k] = client_type(s, b->dty, refs[i].typing);
    }
  }
  return 0;
}

// Looked up once per execution, not once per value.
UsedBinds used_binds(OCIStmt *s, bool skip_out) {
  const BindMap &m = bind_map(s);
  return UsedBinds{m.used[skip_out], m.used_handle[skip_out]};
}

}  // namespace

// Fills one ParamRow per iteration and stops at the first value that fails, returning its ORA
// code; the rows after it are then not filled.
int build_params(OCIStmt *s, ub4 iters, bool skip_out, std::vector<ParamRow> &rows) {
  const UsedBinds used = used_binds(s, skip_out);
  rows.resize(iters);  // buffers of an earlier execution keep their room
  for (ub4 it = 0; it < iters; ++it) {
    rows[it].resize(used.index.size() + s->tr->extra_params.size());
    if (int e = fill_params(s, it, used, skip_out, rows[it], 0)) return e;
  }
  return 0;
}

// Lays n iterations side by side in one row, for a statement that takes several at once. With 3
// binds and 1 extra value the width is 4, so the third iteration starts at index 8. RETURNING
// targets are left out.
int build_param_rows(OCIStmt *s, ub4 first, ub4 n, ParamRow &row) {
  const UsedBinds used = used_binds(s, true);
  const size_t width = used.index.size() + s->tr->extra_params.size();
  row.resize(width * n);
  for (ub4 i = 0; i < n; ++i)
    if (int e = fill_params(s, first + i, used, true, row, width * i)) return e;
  return 0;
}

// Looks for the next value still to be supplied, going through all placeholders of one iteration
// before the next. True leaves ps pointing at that value with its buffer emptied; false means that
// nothing more is wanted.
bool next_input_piece(OCIStmt *s, PieceState &ps) {
  const bool dml = s->tr->kind == ExecKind::Dml;
  for (ub4 it = 0; it < ps.iters; ++it) {
    for (size_t i = 0; i < s->tr->binds.size(); ++i) {
      OCIBind *b = bind_for(s, i);
      // Pieces are asked for values that go in: not for RETURNING targets
      // nor for binds served by callbacks.
      if (!b || !(b->mode & OCI_DATA_AT_EXEC) || b->in_cb || b->out_cb) continue;
      if (dml && s->tr->binds[i].is_out) continue;
      // Values are kept by iteration and handle, so a handle already answered for this iteration
      // is not asked for again.
      if (ps.values.count({it, b})) continue;
      ps.handle = b;
      ps.iter = it;
      ps.next_piece = OCI_FIRST_PIECE;
      ps.acc.clear();
      ps.supplied = false;
      return true;
    }
  }
  return false;
}

// Writes one returned value into the client's memory, with its indicator, length and return code,
// either where the out callback says or into the bound arrays. The result is st.error; truncation
// is told apart through *truncated.
int store_out_bind(OCIStmt *s, OCIBind *b, ub4 iter, ub4 index, const char *v, int len, bool null,
                   SrcKind k, bool *truncated, const LobRow *row) {
  Stored st;
  if (b->out_cb) {
    void *bufp = nullptr, *indp = nullptr;
    ub4 *alenp = nullptr;
    ub2 *rcodep = nullptr;
    ub1 piece = OCI_ONE_PIECE;
    if (b->out_cb(b->out_ctx, b, iter, index, &bufp, &alenp, &piece, &indp, &rcodep) !=
        OCI_CONTINUE)
      return ORA_CANCELLED;
    // The room is what the callback put in *alenp, or the bound size when it gave none. The same
    // variable receives the value's length further down, so it must be read first.
    sb4 cap = alenp && *alenp ? sb4(*alenp) : b->value_sz;
    if (bufp && (b->dty == SQLT_BLOB || b->dty == SQLT_CLOB)) {
      st.error = lob_from_server(s, b->dty, &bufp, v, len, null, k, row);
      st.ind = null ? sb2(-1) : sb2(0);
    } else if (bufp && by_descriptor(b->dty)) {
      // The callback hands out the descriptor itself, where a bound
      // buffer holds the descriptor's address.
      store_value(v, len, null, k, b->dty, s->env->utf16, reinterpret_cast<char *>(&bufp),
                  sizeof bufp, indp != nullptr, st, s->nls.get());
    } else if (bufp)
      store_value(v, len, null, k, b->dty, s->env->utf16, static_cast<char *>(bufp), cap,
                  indp != nullptr, st, s->nls.get());
    else
      st.ind = -1;
    if (alenp) *alenp = st.len;
    if (indp) std::memcpy(indp, &st.ind, sizeof st.ind);
    if (rcodep) *rcodep = st.rcode;
    if (st.rcode == ORA_TRUNCATED) *truncated = true;
    return st.error;
  }
  char *buf = static_cast<char *>(b->valuep);
  // The same step as in bind_value, so a value comes back to the place its input was read from.
  if (buf) buf += size_t(iter) * value_skip(b);
  if (buf && (b->dty == SQLT_BLOB || b->dty == SQLT_CLOB)) {
    st.error = lob_from_server(s, b->dty, buf, v, len, null, k, row);
    st.ind = null ? sb2(-1) : sb2(0);
    st.len = null ? 0 : sizeof(OCILobLocator *);
  } else if (buf)
    store_value(v, len, null, k, b->dty, s->env->utf16, buf, b->value_sz, b->indp != nullptr, st,
                s->nls.get());
  else
    st.ind = -1;
  // Written even when there is no value buffer; the indicator is then -1. Each array moves by its
  // own stride.
  if (b->indp)
    std::memcpy(static_cast<char *>(b->indp) + size_t(iter) * b->skip_ind, &st.ind, sizeof st.ind);
  if (b->alenp) {
    ub2 l = ub2(st.len);
    std::memcpy(reinterpret_cast<char *>(b->alenp) + size_t(iter) * b->skip_len, &l, sizeof l);
  }
  if (b->rcodep)
    std::memcpy(reinterpret_cast<char *>(b->rcodep) + size_t(iter) * b->skip_rc, &st.rcode,
                sizeof st.rcode);
  // Only ever set, not cleared, so a caller can pass one flag through many binds; it must start as
  // false.
  if (st.rcode == ORA_TRUNCATED) *truncated = true;
  return st.error;
}

}  // namespace oci_pg

extern "C" {

sword OCIBindByName(OCIStmt *stmtp, OCIBind **bindp, OCIError *errhp, const OraText *placeholder,
                    sb4 placeh_len, void *valuep, sb4 value_sz, ub2 dty, void *indp, ub2 *alenp,
                    ub2 *rcodep, ub4 maxarr_len, ub4 *curelep, ub4 mode) {
  OCIStmt *s = live<OCIStmt>(stmtp, OCI_HTYPE_STMT);
  OCIError *err = error_of(errhp);
  if (!s || !err) return OCI_INVALID_HANDLE;
  return guarded(err, [&]() -> sword {
    clear_error(err);
    std::string name;
    // A null placeholder, a length of 0 or less, or text that cannot be decoded all leave the name
    // empty, which is refused below.
    const bool given = placeholder && placeh_len > 0 &&
                       client_to_utf8(s->env->utf16, placeholder, size_t(placeh_len), name);
    name = given ? bind_name(name) : std::string();
    // Comes before the name is checked; a code from here ends the call with nothing bound.
    if (int code = take_bind_fault(s, name)) return fail(err, code);
    if (name.empty()) return fail(err, ORA_BAD_BIND_NAME);
    return do_bind(s, bindp, err, name, 0, valuep, value_sz, dty, indp, alenp, rcodep, maxarr_len,
                   curelep, mode);
  });
}

sword OCIBindByPos(OCIStmt *stmtp, OCIBind **bindp, OCIError *errhp, ub4 position, void *valuep,
                   sb4 value_sz, ub2 dty, void *indp, ub2 *alenp, ub2 *rcodep, ub4 maxarr_len,
                   ub4 *curelep, ub4 mode) {
  OCIStmt *s = live<OCIStmt>(stmtp, OCI_HTYPE_STMT);
  OCIError *err = error_of(errhp);
  if (!s || !err) return OCI_INVALID_HANDLE;
  return guarded(err, [&]() -> sword {
    clear_error(err);
    if (int code = take_bind_fault(s, std::string())) return fail(err, code);
    // Positions start at 1. The empty name passed on is what makes do_bind go by position.
    if (position == 0) return fail(err, ORA_BAD_BIND_NAME);
    return do_bind(s, bindp, err, std::string(), position, valuep, value_sz, dty, indp, alenp,
                   rcodep, maxarr_len, curelep, mode);
  });
}

sword OCIBindArrayOfStruct(OCIBind *bindp, OCIError *errhp, ub4 pvskip, ub4 indskip, ub4 alskip,
                           ub4 rcskip) {
  OCIBind *b = live<OCIBind>(bindp, OCI_HTYPE_BIND);
  OCIError *err = error_of(errhp);
  if (!b || !err) return OCI_INVALID_HANDLE;
  clear_error(err);
  // Strides in bytes, for values that lie inside structures: with 40, iteration 2 is read at byte
  // 80. A value stride of 0 means packed values (value_skip), but a 0 for the others is used as it
  // is, and every iteration then shares one entry.
  b->skip_value = pvskip;
  b->skip_ind = indskip;
  b->skip_len = alskip;
  b->skip_rc = rcskip;
  return OCI_SUCCESS;
}

sword OCIBindDynamic(OCIBind *bindp, OCIError *errhp, void *ictxp, OCICallbackInBind icbfp,
                     void *octxp, OCICallbackOutBind ocbfp) {
  OCIBind *b = live<OCIBind>(bindp, OCI_HTYPE_BIND);
  OCIError *err = error_of(errhp);
  if (!b || !err) return OCI_INVALID_HANDLE;
  clear_error(err);
  // Only a bind made with OCI_DATA_AT_EXEC can take callbacks. Once either is set,
  // next_input_piece no longer asks for pieces for this bind.
  if (!(b->mode & OCI_DATA_AT_EXEC)) return fail(err, ORA_INVALID_OCI_DATE);
  b->in_cb = icbfp;
  b->in_ctx = ictxp;
  b->out_cb = ocbfp;
  b->out_ctx = octxp;
  return OCI_SUCCESS;
}

// The names of the statement's placeholders from position startloc (1 the
// first), without their colons, each once, with no indicator names (the
// translator takes none), and the bind handle serving each (null when not
// bound). abs(*found) is their number; it is negative when more than size
// are left from startloc. OCI_NO_DATA for a statement without any.
sword OCIStmtGetBindInfo(OCIStmt *stmtp, OCIError *errhp, ub4 size, ub4 startloc, sb4 *found,
                         OraText *bvnp[], ub1 bvnl[], OraText *invp[], ub1 inpl[], ub1 dupl[],
                         OCIBind **hndl) {
  OCIStmt *s = live<OCIStmt>(stmtp, OCI_HTYPE_STMT);
  OCIError *err = error_of(errhp);
  if (!s || !err || !found) return OCI_INVALID_HANDLE;
  return guarded(err, [&]() -> sword {
    clear_error(err);
    if (!s->tr) return fail(err, ORA_NOT_PREPARED);
    const auto &refs = s->tr->binds;
    const sb4 total = sb4(refs.size());
    if (total == 0) {
      *found = 0;
      return OCI_NO_DATA;
    }
    if (startloc == 0 || startloc > refs.size()) return fail(err, ORA_BAD_ARGUMENT);
    // The names live on the statement, because the client gets pointers to them. Each call
    // replaces them all, so pointers from an earlier call are then no longer good.
    s->bind_names_client.assign(refs.size(), std::string());
    // With 5 placeholders, size 2 and startloc 3, left is 3 and n is 2; as one name does not fit,
    // *found becomes -5. The sign is the only hint that the client should call again.
    const size_t first = startloc - 1, left = refs.size() - first;
    const size_t n = std::min<size_t>(size, left);
    for (size_t k = 0; k < n; ++k) {
      std::string &name = s->bind_names_client[first + k];
      utf8_to_client(s->env->utf16, refs[first + k].name, name);
      if (bvnp) bvnp[k] = reinterpret_cast<OraText *>(name.data());
      // The client's length array has one byte per name, so a longer name reports 255.
      if (bvnl) bvnl[k] = ub1(std::min<size_t>(name.size(), 255));
      if (invp) invp[k] = nullptr;
      if (inpl) inpl[k] = 0;
      if (dupl) dupl[k] = 0;
      if (hndl) hndl[k] = bind_for(s, first + k);
    }
    *found = left > size ? -total : total;
    return OCI_SUCCESS;
  });
}

}  // extern "C"
