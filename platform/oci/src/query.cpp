// Queries: running a SELECT with its rows streaming into the statement's
// cursor (Conn::open_query), OCIStmtFetch/OCIStmtFetch2 into defines,
// dynamic and piecewise defines, and describe-only execution.
// Not here: select-list describe (describe.cpp), value layouts (convert.cpp).
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "faults.h"
#include "objtype.h"
#include "session.h"
#include "stmt.h"

using namespace oci_pg;

namespace oci_pg {
namespace {

// Makes the next row of the cursor current; false at the end or on failure
// (*oe set and *failed true when failing).
bool ensure_row(OCIStmt *s, OraError *oe, bool *failed) {
  Cursor &c = *s->cursor;
  *failed = false;
  for (;;) {
    if (!c.batches.empty()) {
      if (c.row < c.batches.front().rows()) return true;
      c.batches.pop_front();
      c.row = 0;
      continue;
    }
    if (c.streaming && c.conn) {  // the session clears conn when it ends
      c.conn->next_rows(&c);
      continue;
    }
    if (c.error.code) {  // rows before the failure came first
      *oe = std::move(c.error);
      c.error = OraError{};
      c.dead = ORA_FETCH_OUT_OF_SEQUENCE;
      *failed = true;
      return false;
    }
    if (c.dead) {
      *oe = ora_error(c.dead);
      *failed = true;
      return false;
    }
    return false;
  }
}

void advance_row(OCIStmt *s) {
  Cursor &c = *s->cursor;
  if (++c.row >= c.batches.front().rows()) {
    c.batches.pop_front();
    c.row = 0;
  }
}

// One value of the current row as it came, read once.
struct Cell {
  const char *v = nullptr;
  int len = 0;
  bool null = false;
};

[[gnu::always_inline]] inline Cell cell_at(const Batch &res, int row, int col) {
  Cell c;
  res.cell(row, col, &c.v, &c.len, &c.null);
  return c;
}

// Field `field` of a run's value (Conn::learn_st_fields: an int32 offset
// of each field, then the fields, each an int32 length, -1 for NULL, then
// its bytes); NULL where the value is (the object was NULL). false when
// the value is malformed.
bool st_field_cell(const Cell &run, int field, Cell *out) {
  *out = Cell{};
  if (run.null) return out->null = true, true;
  if (run.len < 4 * (field + 1)) return false;
  const uint32_t at = be32(run.v + 4 * field);
  if (at > uint32_t(run.len) || uint32_t(run.len) - at < 4) return false;
  const int32_t len = int32_t(be32(run.v + at));
  if (len < -1 || (len > 0 && uint32_t(len) > uint32_t(run.len) - at - 4)) return false;
  out->null = len < 0;
  out->v = len < 0 ? "" : run.v + at + 4;
  out->len = len < 0 ? 0 : len;
  return true;
}

// The value of column col of a row: its own, or its field of a run's.
// false when a run's value is malformed.
bool column_cell(const OCIStmt *s, const Batch &res, int row, int col, Cell *out) {
  const ServerCol &c = s->cols[size_t(col)];
  if (c.st_carrier < 0) return *out = cell_at(res, row, col), true;
  return st_field_cell(cell_at(res, row, c.st_carrier), c.st_field, out);
}

// The value of column col as the conversions take it: a column read in
// binary format as binary_value_text gives it (into scratch). false when
// such a value is malformed.
bool value_at(const OCIStmt *s, int col, const Cell &cell, const char **v, int *len,
              std::string &scratch) {
  *v = cell.v;
  *len = cell.len;
  const ServerCol &c = s->cols[size_t(col)];
  if (!c.binary || cell.null) return true;
  if (c.sdo_wire) {
    if (!sdo_wire_text(*v, *len, scratch)) return false;
  } else if (c.structured) {
    if (!s->wire_types ||
        !binary_structured_text(*s->wire_types, c.type, *v, *len, c.zone, scratch))
      return false;
  } else if (c.kind == SrcKind::Bytes || c.kind == SrcKind::Text) {
    return true;
  } else if (!binary_value_text(c.kind, *v, *len, scratch, c.zone)) {
    return false;
  }
  *v = scratch.data();
  *len = int(scratch.size());
  return true;
}

template <class T>
void put_at(void *base, size_t index, ub4 skip, T value) {
  if (base) std::memcpy(static_cast<char *>(base) + index * skip, &value, sizeof value);
}

// How one column of a fetch is stored: the routine chosen for its define
// and its server column's type and format, once a fetch call, and the
// define's rows.
struct ColumnStore;
using StoreRoutine = int (*)(OCIStmt *s, const ColumnStore &cs, const Batch &res, int row,
                             const Cell &cell, ub4 r, PieceState &flags);
struct ColumnStore {
  OCIDefine *d = nullptr;
  int col = 0;
  SrcKind kind = SrcKind::Text;  // the server column's
  char *base = nullptr;          // row 0 of the define's values; null: none
  ub4 skip = 0;                  // bytes from one row's value to the next
  StoreRoutine store = nullptr;
  // A run's field (ServerCol::st_carrier): col is the run's column, whose
  // value the fetch hands over, field_col the field's own, stored by
  // field_store, its type's routine.
  StoreRoutine field_store = nullptr;
  int field_col = 0, field = 0;
  char *slot(ub4 r) const { return base ? base + size_t(r) * skip : nullptr; }
};

// Hands row r's indicator, length and return code to the client. Returns
// the Oracle error of a failed conversion, 0 otherwise; flags truncation
// and NULL-without-ind.
int finish_value(const OCIDefine *d, ub4 r, const Stored &st, PieceState &flags) {
  if (st.error) return st.error;
  put_at(d->indp, r, d->skip_ind, st.ind);
  put_at(d->rlenp, r, d->skip_len, ub2(st.len > 0xFFFF ? 0xFFFF : st.len));
  put_at(d->rcodep, r, d->skip_rc, st.rcode);
  if (st.rcode == ORA_TRUNCATED) flags.truncated = true;
  if (st.rcode == ORA_NULL_FETCHED) flags.null_error = true;
  return 0;
}

// An object define (SQLT_NTY).
int store_object(OCIStmt *s, const ColumnStore &cs, const Batch &, int, const Cell &cell, ub4 r,
                 PieceState &) {
  return object_define_row(s, cs.d, r, cell.v, cell.len, cell.null, s->cols[size_t(cs.col)]);
}

// Any plain define, through the value's text where it came in binary.
int store_general(OCIStmt *s, const ColumnStore &cs, const Batch &res, int row, const Cell &cell,
                  ub4 r, PieceState &flags) {
  OCIDefine *d = cs.d;
  const int col = cs.col;
  char *buf = cs.slot(r);
  Stored st;
  const bool null = cell.null;
  thread_local std::string scratch;
  const char *v = nullptr;
  int len = 0;
  if (!value_at(s, col, cell, &v, &len, scratch)) {
    return ORA_INCONSISTENT_DATATYPES;
  } else if (buf && (d->dty == SQLT_BLOB || d->dty == SQLT_CLOB)) {
    // The row's address, when the query brought it, lets the LOB be written.
    LobRow origin;
    int last = int(s->cols.size());
    if (s->row_addresses && s->cols[size_t(col)].table && !res.null(row, last)) {
      if (s->row_address_batch != &res || s->row_address_row != row) {
        s->row_address =
            std::make_shared<std::string>(res.value(row, last), size_t(res.length(row, last)));
        s->row_address_batch = &res;
        s->row_address_row = row;
      }
      origin.table = s->cols[size_t(col)].table;
      origin.column = s->cols[size_t(col)].attnum;
      origin.address = s->row_address;
    }
    st.error = lob_from_server(s, d->dty, buf, v, len, null, s->cols[size_t(col)].kind, &origin);
    if (null) {
      st.ind = -1;
      if (!d->indp) st.rcode = ORA_NULL_FETCHED;
    } else {
      st.len = sizeof(OCILobLocator *);
    }
  } else if (buf) {
    const ServerCol &sc = s->cols[size_t(col)];
    store_value(v, len, null, sc.kind, d->dty, s->env->utf16, buf, d->value_sz, d->indp != nullptr,
                st, s->nls.get(), sc.interval);
  } else if (null) {
    st.ind = -1;
  }
  return finish_value(d, r, st, flags);
}

// A binary integer or numeric into an integer or float define, without its
// text where the digits allow.
int store_binary_to_scalar(OCIStmt *s, const ColumnStore &cs, const Batch &res, int row,
                           const Cell &cell, ub4 r, PieceState &flags) {
  Stored st;
  if (cell.null ||
      !store_binary_scalar(cell.v, cell.len, cs.kind, cs.d->dty, cs.slot(r), cs.d->value_sz, st))
    return store_general(s, cs, res, row, cell, r, flags);
  return finish_value(cs.d, r, st, flags);
}

// Row r of a define took its value whole, len bytes: indicator 0, the
// length, return code 0 (what finish_value hands out for such a value).
void finish_whole(const OCIDefine *d, ub4 r, ub4 len) {
  put_at(d->indp, r, d->skip_ind, sb2(0));
  put_at(d->rlenp, r, d->skip_len, ub2(len));
  put_at(d->rcodep, r, d->skip_rc, ub2(0));
}

// A binary integer or numeric into a signed integer define of N's size,
// straight from a few digits; the rest (and what N cannot hold, for its
// error) as store_binary_to_scalar takes them.
template <class N>
int store_binary_to_int(OCIStmt *s, const ColumnStore &cs, const Batch &res, int row,
                        const Cell &cell, ub4 r, PieceState &flags) {
  int64_t x;
  if (cell.null || !binary_to_int64(cell.v, cell.len, cs.kind, &x) || !std::in_range<N>(x))
    return store_binary_to_scalar(s, cs, res, row, cell, r, flags);
  const N n = N(x);
  std::memcpy(cs.slot(r), &n, sizeof n);
  finish_whole(cs.d, r, sizeof n);
  return 0;
}

// The same into a float define of F's size.
template <class F>
int store_binary_to_float(OCIStmt *s, const ColumnStore &cs, const Batch &res, int row,
                          const Cell &cell, ub4 r, PieceState &flags) {
  double x;
  if (cell.null || !binary_to_double(cell.v, cell.len, cs.kind, &x))
    return store_binary_to_scalar(s, cs, res, row, cell, r, flags);
  const F f = F(x);
  std::memcpy(cs.slot(r), &f, sizeof f);
  finish_whole(cs.d, r, sizeof f);
  return 0;
}

// A binary numeric into a NUMBER or VARNUM define, from its digits where
// they allow.
int store_binary_to_number(OCIStmt *s, const ColumnStore &cs, const Batch &res, int row,
                           const Cell &cell, ub4 r, PieceState &flags) {
  Stored st;
  if (cell.null ||
      !store_binary_number(cell.v, cell.len, cs.d->dty, cs.slot(r), cs.d->value_sz, st))
    return store_general(s, cs, res, row, cell, r, flags);
  return finish_value(cs.d, r, st, flags);
}

// Bytes read in binary into a RAW or LONG VARRAW define: copied once.
int store_binary_to_raw(OCIStmt *s, const ColumnStore &cs, const Batch &res, int row,
                        const Cell &cell, ub4 r, PieceState &flags) {
  if (cell.null) return store_general(s, cs, res, row, cell, r, flags);
  Stored st;
  store_bytes(std::string_view(cell.v, size_t(cell.len)), cs.d->dty, cs.slot(r), cs.d->value_sz,
              cs.d->indp != nullptr, st);
  return finish_value(cs.d, r, st, flags);
}

// Bytes read in binary that fit a RAW define whole: copied, nothing else
// to decide.
int store_binary_to_bin(OCIStmt *s, const ColumnStore &cs, const Batch &res, int row,
                        const Cell &cell, ub4 r, PieceState &flags) {
  if (cell.null || cell.len > cs.d->value_sz || cell.len > 0xFFFF)
    return store_binary_to_raw(s, cs, res, row, cell, r, flags);
  std::memcpy(cs.slot(r), cell.v, size_t(cell.len));
  finish_whole(cs.d, r, ub4(cell.len));
  return 0;
}

// The routine for column col into the plain define d.
StoreRoutine store_routine(const ServerCol &c, const OCIDefine *d) {
  if (d->dty == SQLT_NTY) return store_object;
  if (!d->valuep || !c.binary || c.structured) return store_general;
  switch (d->dty) {
    case SQLT_INT:
    case SQLT_UIN:
    case SQLT_FLT:
    case SQLT_BFLOAT:
    case SQLT_BDOUBLE:
    case SQLT_IBFLOAT:
    case SQLT_IBDOUBLE:
      if (c.kind != SrcKind::Int && c.kind != SrcKind::Number) return store_general;
      if (d->dty == SQLT_INT) {
        switch (d->value_sz) {
          case 1:
            return store_binary_to_int<int8_t>;
          case 2:
            return store_binary_to_int<int16_t>;
          case 4:
            return store_binary_to_int<int32_t>;
          case 8:
            return store_binary_to_int<int64_t>;
        }
      } else if (d->dty != SQLT_UIN) {
        if (d->value_sz == 8) return store_binary_to_float<double>;
        if (d->value_sz == 4) return store_binary_to_float<float>;
      }
      return store_binary_to_scalar;
    case SQLT_NUM:
    case SQLT_VNU:
      return c.kind == SrcKind::Number ? store_binary_to_number : store_general;
    case SQLT_BIN:
      return c.kind == SrcKind::Bytes ? store_binary_to_bin : store_general;
    case SQLT_LBI:
    case SQLT_LVB:
      return c.kind == SrcKind::Bytes ? store_binary_to_raw : store_general;
    default:
      return store_general;
  }
}

// A field of a run's value (ServerCol::st_carrier): cell is the run's
// value, the field stored as its own column by its type's routine.
int store_st_field(OCIStmt *s, const ColumnStore &cs, const Batch &res, int row, const Cell &cell,
                   ub4 r, PieceState &flags) {
  Cell field;
  if (!st_field_cell(cell, cs.field, &field)) return ORA_INCONSISTENT_DATATYPES;
  ColumnStore own = cs;
  own.col = cs.field_col;
  return cs.field_store(s, own, res, row, field, r, flags);
}

ColumnStore column_store(const OCIStmt *s, OCIDefine *d, int col) {
  ColumnStore cs;
  cs.d = d;
  cs.col = col;
  if (d->mode & OCI_DYNAMIC_FETCH) return cs;  // served piece by piece, store stays null
  cs.skip = d->skip_value ? d->skip_value : ub4(d->value_sz);
  if (!cs.skip && (d->dty == SQLT_BLOB || d->dty == SQLT_CLOB)) cs.skip = sizeof(OCILobLocator *);
  cs.base = static_cast<char *>(d->valuep);
  cs.kind = s->cols[size_t(col)].kind;
  cs.store = store_routine(s->cols[size_t(col)], d);
  if (s->cols[size_t(col)].st_carrier >= 0) {
    cs.field_store = cs.store;
    cs.store = store_st_field;
    cs.field_col = col;
    cs.field = s->cols[size_t(col)].st_field;
    cs.col = s->cols[size_t(col)].st_carrier;
  }
  return cs;
}

// A dynamic define served by its callback, piece by piece.
int callback_define(OCIStmt *s, OCIDefine *d, const Batch &res, int row, int col, ub4 r) {
  Cell cell;
  if (!column_cell(s, res, row, col, &cell)) return ORA_INCONSISTENT_DATATYPES;
  const bool null = cell.null;
  std::string v;
  if (!null) {
    std::string scratch;
    const char *text = nullptr;
    int len = 0;
    if (!value_at(s, col, cell, &text, &len, scratch)) return ORA_INCONSISTENT_DATATYPES;
    int e =
        render_value(text, len, s->cols[size_t(col)].kind, d->dty, s->env->utf16, v, s->nls.get());
    if (e) return e;
  }
  size_t off = 0;
  ub1 piece = OCI_FIRST_PIECE;
  do {
    void *bufp = nullptr, *indp = nullptr;
    ub4 *alenp = nullptr;
    ub2 *rcodep = nullptr;
    if (d->cb(d->cb_ctx, d, r, &bufp, &alenp, &piece, &indp, &rcodep) != OCI_CONTINUE)
      return ORA_CANCELLED;
    size_t cap = alenp ? *alenp : 0;
    size_t n = bufp ? std::min(cap, v.size() - off) : 0;
    if (n) std::memcpy(bufp, v.data() + off, n);
    off += n;
    if (alenp) *alenp = ub4(n);
    sb2 ind = null ? sb2(-1) : sb2(0);
    if (indp) std::memcpy(indp, &ind, sizeof ind);
    if (rcodep) *rcodep = 0;
    piece = OCI_NEXT_PIECE;
    if (n == 0 && off < v.size()) return ORA_TRUNCATED;  // the callback gave no room
  } while (off < v.size());
  return 0;
}

// A dynamic define without callback: hands the value out through
// OCIStmtGetPieceInfo/OCIStmtSetPieceInfo. Returns OCI_NEED_DATA while
// pieces remain, OCI_SUCCESS once the column is complete.
sword piecewise_define(OCIStmt *s, OCIDefine *d, const Batch &res, int row, int col, ub4 r,
                       PieceState &ps, OCIError *err) {
  if (ps.handle != d || ps.iter != r || ps.col != size_t(col) || ps.input) {
    ps.input = false;
    ps.handle = d;
    ps.iter = r;
    ps.col = size_t(col);
    ps.offset = 0;
    ps.next_piece = OCI_FIRST_PIECE;
    ps.supplied = false;
    ps.value.clear();
    Cell cell;
    if (!column_cell(s, res, row, col, &cell)) return fail(err, ORA_INCONSISTENT_DATATYPES);
    ps.value_null = cell.null;
    if (!ps.value_null) {
      std::string scratch;
      const char *text = nullptr;
      int len = 0;
      if (!value_at(s, col, cell, &text, &len, scratch))
        return fail(err, ORA_INCONSISTENT_DATATYPES);
      int e = render_value(text, len, s->cols[size_t(col)].kind, d->dty, s->env->utf16, ps.value,
                           s->nls.get());
      if (e) return fail(err, e);
    }
    return OCI_NEED_DATA;
  }
  if (!ps.supplied) return fail(err, ORA_NEXT_PIECE_TO_FETCH);
  ps.supplied = false;
  size_t cap = ps.alenp ? *ps.alenp : 0;
  size_t n = ps.buf ? std::min(cap, ps.value.size() - ps.offset) : 0;
  if (n) std::memcpy(const_cast<void *>(ps.buf), ps.value.data() + ps.offset, n);
  ps.offset += n;
  if (ps.alenp) *ps.alenp = ub4(n);
  sb2 ind = ps.value_null ? sb2(-1) : sb2(0);
  if (ps.indp) std::memcpy(const_cast<void *>(ps.indp), &ind, sizeof ind);
  if (ps.rcodep) *ps.rcodep = 0;
  if (ps.offset < ps.value.size()) {
    ps.next_piece = OCI_NEXT_PIECE;
    return OCI_NEED_DATA;
  }
  ps.handle = nullptr;  // column done
  return OCI_SUCCESS;
}

}  // namespace

bool stale_plan(const Conn &c) {
  return c.last_sqlstate() == "0A000" &&
         c.last_message().find("cached plan must not change result type") != std::string::npos;
}

sword fetch_rows(OCIStmt *s, ub4 nrows, OCIError *err) {
  if (!s->cursor) return fail(err, ORA_FETCH_OUT_OF_SEQUENCE);
  s->row_address_batch = nullptr;  // each fetched row gets its own address
  PieceState fresh;
  PieceState *ps = s->piece && !s->piece->input ? s->piece.get() : &fresh;
  const bool resuming = ps != &fresh;
  if (!resuming) {
    fresh.nrows = nrows;
    for (size_t j = s->cols.size(); j < s->defines.size(); ++j)
      if (s->defines[j]) return fail(err, ORA_NOT_IN_SELECT_LIST);
  }
  // Each defined column's routine, chosen once for this call.
  ColumnStore few[8];
  std::vector<ColumnStore> many;
  ColumnStore *stores = few;
  size_t nstores = 0;
  const size_t ncols = std::min(s->cols.size(), s->defines.size());
  if (ncols > std::size(few)) {
    many.resize(ncols);
    stores = many.data();
  }
  for (size_t j = 0; j < ncols; ++j)
    if (s->defines[j]) stores[nstores++] = column_store(s, s->defines[j], int(j));
  ub4 r = resuming ? ps->fetched : 0;
  // A resumed row goes on from the column that asked for pieces.
  size_t k0 = 0;
  if (resuming)
    while (k0 < nstores && size_t(stores[k0].col) < ps->col) ++k0;
  const ub4 want = ps->nrows;
  OraError oe;
  for (; r < want; ++r) {
    bool failed = false;
    if (!ensure_row(s, &oe, &failed)) {
      if (failed) {
        s->piece.reset();
        s->row_count += r;
        s->rows_fetched = r;
        return fail(err, oe);
      }
      break;
    }
    const Batch &res = s->cursor->batches.front();
    int row = s->cursor->row;
    for (size_t k = k0; k < nstores; ++k) {
      const ColumnStore &cs = stores[k];
      OCIDefine *d = cs.d;
      const size_t j = size_t(cs.col);
      int e = 0;
      if (cs.store) {
        e = cs.store(s, cs, res, row, cell_at(res, row, cs.col), r, *ps);
      } else if (d->cb) {
        e = callback_define(s, d, res, row, int(j), r);
      } else {
        if (!s->piece) s->piece = std::make_unique<PieceState>(*ps);
        ps = s->piece.get();
        sword rc = piecewise_define(s, d, res, row, int(j), r, *ps, err);
        if (rc == OCI_NEED_DATA) {
          ps->fetched = r;
          ps->nrows = want;
          return OCI_NEED_DATA;
        }
        if (rc != OCI_SUCCESS) {
          s->piece.reset();
          return rc;
        }
      }
      if (e) {
        s->piece.reset();
        s->row_count += r;
        s->rows_fetched = r;
        return fail(err, e);
      }
    }
    k0 = 0;
    advance_row(s);
  }
  bool truncated = ps->truncated, null_error = ps->null_error;
  s->piece.reset();
  s->row_count += r;
  s->rows_fetched = r;
  s->last_query_rows = s->row_count;
  if (null_error) return fail(err, ORA_NULL_FETCHED);
  if (r < want) {
    fail(err, ORA_NO_DATA);
    return OCI_NO_DATA;
  }
  if (truncated) return warn(err, ORA_TRUNCATED);
  return OCI_SUCCESS;
}

namespace {

sword describe_only(OCIStmt *s, Conn &c, OCIError *err) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::vector<Cmd> body(2);
    body[0].op = Cmd::Op::Prepare;
    body[0].text = s->tr->sql;
    if (attempt == 1) body[0].types.assign(s->tr->binds.size(), Oid(25));  // text
    body[1].op = Cmd::Op::Describe;
    std::vector<PgResult> out;
    OraError oe;
    if (c.execute(std::move(body), Wrap::Guard, false, out, &oe)) {
      s->row_addresses = false;  // the plain text was described
      set_server_cols(s, out.back().get());
      return OCI_SUCCESS;
    }
    if (c.lost() || c.last_sqlstate() != "42P18") return fail(err, oe);
  }
  return fail(err, ORA_NOT_ALL_BOUND);
}

}  // namespace

sword open_ref_cursor(OCIStmt *s, OCISvcCtx *svc, const std::shared_ptr<Conn> &conn,
                      const std::string &portal, OCIError *err) {
  reset_execution(s);
  auto tr = std::make_shared<Translation>();
  tr->type = StmtType::Select;
  tr->kind = ExecKind::Query;
  s->tr = std::move(tr);
  s->text.clear();
  s->row_addresses = false;
  std::string name = "\"";
  for (char ch : portal) name += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  name += "\"";
  auto cur = std::make_unique<Cursor>();
  std::vector<Cmd> body;
  body.push_back(Cmd::sql("FETCH ALL FROM " + name));
  OraError oe;
  if (!conn->open_query(cur.get(), std::move(body), Wrap::Guard, &oe)) return fail(err, oe);
  const PGresult *shape = cur->head.get();
  if (!cur->batches.empty() && cur->batches.front().res) shape = cur->batches.front().res.get();
  if (!shape) return fail(err, ORA_END_OF_CHANNEL);
  set_server_cols(s, shape);
  s->cursor = std::move(cur);
  s->svc = svc;
  s->conn = conn;
  s->nls = conn->nls;
  s->executed = true;
  return OCI_SUCCESS;
}

namespace {

// A column of a run of attributes read as one value (see
// Conn::learn_st_fields): described as the plain text described it, its
// values the run's field in binary.
void st_field_col(ServerCol &col, const Conn::WireCol &w) {
  set_server_col_type(col, w.type, w.typmod, true);
  col.table = 0;
  col.attnum = 0;
  col.st_carrier = w.carrier;
  col.st_field = w.field;
}

}  // namespace

namespace {

// Whether a fetch of the statement may hand out LOB locators: a column
// defined as a LOB, or no column defined yet.
bool may_take_locators(const OCIStmt *s) {
  bool any = false;
  for (const OCIDefine *d : s->defines) {
    if (!d) continue;
    any = true;
    if (d->dty == SQLT_BLOB || d->dty == SQLT_CLOB) return true;
  }
  return !any;
}

}  // namespace

sword exec_query(OCIStmt *s, Conn &c, ub4 iters, ub4 mode, OCIError *err) {
  if (mode & OCI_DESCRIBE_ONLY) return describe_only(s, c, err);
  std::vector<ParamRow> &rows = s->param_rows;
  if (int e = build_params(s, 1, false, rows)) return fail(err, e);
  if (s->piece && s->piece->input) s->piece.reset();  // the pieces are in rows now
  const bool exact = (mode & OCI_EXACT_FETCH) != 0;
  const bool locks = s->tr->locks_rows;
  auto cur = std::make_unique<Cursor>();
  OraError oe;
  bool ok = false;
  // Rows locked in one table come with their addresses unless that table
  // has none (a view): the plain text runs then, and does from then on.
  // Rows the query does not lock come with them in an open transaction
  // only, where some may be its own, and only where the client may take a
  // LOB locator of them (a LOB define, or none made yet): other queries pay
  // nothing for it.
  const std::string &with_rows = s->tr->locator_sql;
  s->row_addresses = !with_rows.empty() && (locks || (c.tx_open() && may_take_locators(s))) &&
                     !c.no_rowid.count(with_rows);
  // A query whose columns all read in binary (learned from its earlier
  // runs) asks for its results in binary format.
  if (c.string_types_wanted && !c.string_types_known && !look_up_string_types(c, &oe))
    return fail(err, oe);
  if (!c.wire_types_wanted.empty() && !look_up_wire_types(c, &oe)) return fail(err, oe);
  // The server finds the binary output function of a VARCHAR2 or NVARCHAR2
  // column by its name among all of its own, once per execution and
  // column (some microseconds each); a query of such columns whose last
  // run on this statement brought few rows reads in text, where that cost
  // outweighs reading its values from their binary form.
  constexpr ub4 kFewRows = 32;
  const bool few_strings =
      s->last_query == s->tr.get() && s->last_query_strings && s->last_query_rows < kFewRows;
  s->last_query_rows = 0;
  int binary = -1;
  std::vector<Conn::WireCol> wire;
  for (int attempt = 0, texts = 0; attempt < 3 && !ok; ++attempt) {
    const std::string &sql = s->row_addresses ? with_rows : s->tr->sql;
    if (attempt) *cur = Cursor{};
    cur->locks_rows = locks;
    std::vector<Cmd> body;
    binary = c.add_query_exec(body, sql, &rows[0], !few_strings, &wire);
    // A query that locks rows opens a transaction, as DML does.
    ok = c.open_query(cur.get(), std::move(body), locks ? Wrap::Txn : Wrap::Guard, &oe);
    if (!ok && !c.lost() && !wire.empty() &&
        (c.last_sqlstate().rfind("42", 0) == 0 || c.last_sqlstate().rfind("0A", 0) == 0)) {
      c.drop_sdo_wire(sql, &rows[0]);  // the plain text decides what the server refuses
      attempt = -1;
    } else if (!ok && !c.lost() && s->row_addresses &&
               (c.last_sqlstate() == "42703" || (!locks && (c.last_sqlstate().rfind("42", 0) == 0 ||
                                                            c.last_sqlstate() == "0A000")))) {
      c.no_rowid.insert(with_rows);
      s->row_addresses = false;
    } else if (!ok && !c.lost() && stale_plan(c)) {
      c.forget_prepared(sql, &rows[0]);
    } else if (!ok && dynamic_sql_asked(c, &texts, &oe)) {
      attempt = -1;  // a function of the query runs dynamic SQL: again
    } else if (!ok) {
      break;
    }
  }
  if (!ok) return fail(err, oe);
  const PGresult *shape = cur->head.get();
  if (!cur->batches.empty() && cur->batches.front().res) shape = cur->batches.front().res.get();
  if (!shape) return fail(err, ORA_END_OF_CHANNEL);
  set_server_cols(s, shape);
  // SDO_GEOMETRY columns read in their compact form (see learn_sdo_wire):
  // described as the plain text described them.
  for (const Conn::WireCol &w : wire) {
    if (size_t(w.index) >= s->cols.size()) continue;
    if (w.carrier >= 0) {
      st_field_col(s->cols[size_t(w.index)], w);
      continue;
    }
    ServerCol &col = s->cols[size_t(w.index)];
    col.type = c.sdo_type;
    col.table = w.table;
    col.attnum = w.attnum;
    col.typmod = -1;
    col.kind = SrcKind::Text;
    col.sdo_wire = true;
  }
  if (binary < 0) {
    const std::string &sql = s->row_addresses ? with_rows : s->tr->sql;
    bool zoned = false;
    int fit = binary_results_fit(shape, c, &zoned);
    if (fit >= 0)
      c.learn_binary_results(sql, &rows[0], fit == 1, zoned);
    else if (!c.string_types_known)
      c.string_types_wanted = true;
    if (fit == 1) {
      c.learn_sdo_wire(sql, &rows[0], shape);
      c.learn_st_fields(sql, &rows[0], shape);
    }
  }
  // Values read in binary: a timestamp with time zone is written in the
  // session's zone (a fixed one: see binary_results), a composite or array
  // through the wire types.
  s->wire_types.reset();
  int zone = 0;
  bool zone_known = false;
  for (ServerCol &col : s->cols) {
    if (!col.binary) continue;
    if (!zone_known) {  // asked once for all the columns
      c.fixed_zone(&zone);
      zone_known = true;
    }
    col.zone = zone;
    if (col.kind != SrcKind::Text || col.sdo_wire ||
        binary_result_type(col.type, c.varchar2_type, c.nvarchar2_type))
      continue;
    col.structured = true;
    s->wire_types = c.wire_types;
  }
  s->last_query = s->tr.get();
  s->last_query_strings = false;
  for (const ServerCol &col : s->cols)
    if (col.type && (col.type == c.varchar2_type || col.type == c.nvarchar2_type))
      s->last_query_strings = true;
  s->cursor = std::move(cur);
  s->executed = true;
  // A table's interval columns show their declared leading precision as
  // text, which their describe reads (failing, Oracle's default); a query
  // of none pays nothing for it.
  for (const ServerCol &col : s->cols) {
    if (col.table && (col.kind == SrcKind::IntervalYm || col.kind == SrcKind::IntervalDs)) {
      OraError ignored;
      ensure_described(s, c, &ignored);
      break;
    }
  }
  if (iters == 0) return OCI_SUCCESS;
  sword rc = fetch_rows(s, iters, err);
  if (exact && (rc == OCI_SUCCESS || rc == OCI_SUCCESS_WITH_INFO)) {
    OraError more;
    bool failed = false;
    if (ensure_row(s, &more, &failed)) rc = fail(err, ORA_TOO_MANY_ROWS);
    c.close_cursor(std::move(s->cursor));
  }
  return rc;
}

}  // namespace oci_pg

extern "C" {

sword OCIStmtFetch2(OCIStmt *stmtp, OCIError *errhp, ub4 nrows, ub2 orientation, sb4, ub4) {
  OCIStmt *s = live<OCIStmt>(stmtp, OCI_HTYPE_STMT);
  OCIError *err = error_of(errhp);
  if (!s || !err) return OCI_INVALID_HANDLE;
  return guarded(err, [&]() -> sword {
    clear_error(err);
    if (s->broken_with) return fail(err, s->broken_with);
    if (int code = fetch_fault_due(s)) return fail(err, code);
    if (orientation != OCI_FETCH_NEXT && orientation != OCI_DEFAULT)
      return fail(err, ORA_INVALID_SCROLL_FETCH);
    if (!s->executed || !s->cursor) return fail(err, ORA_FETCH_OUT_OF_SEQUENCE);
    // A cursor the session still keeps changes with the session's other
    // calls (its rows read in, its end with the transaction).
    std::shared_ptr<Conn> keep;
    std::unique_lock<std::recursive_mutex> lock;
    if ((s->env->mode & OCI_THREADED) && s->cursor->conn) {
      keep = s->conn.lock();
      lock = call_lock(keep.get(), s);
    }
    if (nrows == 0) {  // cancels the cursor, as OCI does
      if (auto c = s->conn.lock()) c->close_cursor(std::move(s->cursor));
      s->cursor.reset();
      return OCI_SUCCESS;
    }
    return fetch_rows(s, nrows, err);
  });
}

sword OCIStmtFetch(OCIStmt *stmtp, OCIError *errhp, ub4 nrows, ub2 orientation, ub4 mode) {
  return OCIStmtFetch2(stmtp, errhp, nrows, orientation, 0, mode);
}

}  // extern "C"
