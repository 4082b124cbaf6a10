// LOB locators: a locator carries its LOB's whole value on the client. A
// fetched LOB (define or OUT bind of SQLT_BLOB/SQLT_CLOB) is read with
// OCILobRead/Read2/ArrayRead in one piece, by polling or through callbacks;
// a temporary LOB is written on the client and reaches the server when it is
// bound. CLOB text is kept as UTF-16 units, so offsets and amounts count
// characters as Oracle's AL16UTF16 does.
// A LOB fetched from a row its query locked FOR UPDATE knows its row's
// address, and each write through its locator stores the whole new value
// into that row; any other fetched LOB cannot be written (ORA-22920).
#include <algorithm>
#include <atomic>
#include <cstring>

#include "session.h"
#include "stmt.h"
#include "text.h"

using namespace oci_pg;

namespace oci_pg {
namespace {

OCILobLocator *locator_at(const void *slot) {
  OCILobLocator *p = nullptr;
  if (slot) std::memcpy(&p, slot, sizeof p);
  return live<OCILobLocator>(p, OCI_DTYPE_LOB);
}

size_t unit(const OCILobLocator *l) { return l->is_clob ? 2 : 1; }

// Checks the handles of a LOB call; the error handle or null.
OCIError *lob_args(OCISvcCtx *svchp, OCIError *errhp, const OCILobLocator *locp) {
  if (svchp && !live<OCISvcCtx>(svchp, OCI_HTYPE_SVCCTX)) return nullptr;
  if (!live<OCILobLocator>(locp, OCI_DTYPE_LOB)) return nullptr;
  return error_of(errhp);
}

// The bytes a read hands out: a BLOB's own bytes, a CLOB's UTF-16 units, or
// a CLOB's text in UTF-8 for a reader whose character set is UTF-8 (kept on
// the locator until the value changes).
struct View {
  const std::string &bytes;
  bool utf8 = false;  // characters are UTF-8 sequences, else `unit` bytes
  size_t unit = 1;
};

bool is_utf16_id(ub2 cs) { return cs == OCI_UTF16ID || cs == OCI_AL16UTF16ID; }
bool is_utf8_id(ub2 cs) { return cs == OCI_UTF8ID || cs == OCI_AL32UTF8ID; }

// The character set a CLOB read or write speaks: the call's csid, else the
// environment's (its national character set for SQLCS_NCHAR). 0 when the
// id is none this platform converts to.
ub2 clob_charset(const OCILobLocator *l, ub2 csid, ub1 csfrm) {
  if (!csid && l->env) {
    OCIEnv *env = l->env;
    ub2 client = env->utf16 ? OCI_UTF16ID : OCI_AL32UTF8ID;
    csid = csfrm == SQLCS_NCHAR && env->ncharset ? env->ncharset : client;
  }
  return is_utf16_id(csid) || is_utf8_id(csid) ? csid : 0;
}

// The view a read in (csid, csfrm) hands out (see clob_charset): 0, or
// 12715 for a character set this platform does not convert to, 29275 when
// the UTF-16 value cannot be converted.
int reader_view(OCILobLocator *l, ub2 csid, ub1 csfrm, std::unique_ptr<View> &v) {
  ub2 cs = l->is_clob ? clob_charset(l, csid, csfrm) : 0;
  if (l->is_clob && !cs) return ORA_INVALID_CHARSET;
  if (!l->is_clob || is_utf16_id(cs)) {
    v.reset(new View{l->data, false, unit(l)});
    return 0;
  }
  if (!l->utf8_valid) {
    if (!client_to_utf8(true, l->data.data(), l->data.size(), l->utf8))
      return ORA_PARTIAL_MULTIBYTE;
    l->utf8_valid = true;
  }
  v.reset(new View{l->utf8, true, 1});
  return 0;
}

bool boundary(const View &v, size_t at) {
  if (at >= v.bytes.size()) return true;
  if (v.utf8) return (static_cast<unsigned char>(v.bytes[at]) & 0xC0) != 0x80;
  return at % v.unit == 0;
}

// Byte position `chars` characters after `at` (or the end).
size_t advance_chars(const View &v, size_t at, size_t chars) {
  if (!v.utf8) return std::min(v.bytes.size(), at + chars * v.unit);
  while (chars > 0 && at < v.bytes.size()) {
    ++at;
    while (!boundary(v, at)) ++at;
    --chars;
  }
  return at;
}

size_t count_chars(const View &v, size_t from, size_t to) {
  if (!v.utf8) return (to - from) / v.unit;
  size_t n = 0;
  for (size_t i = from; i < to; ++i)
    if (boundary(v, i)) ++n;
  return n;
}

// Copies up to `want` bytes from byte position `at` into the client's
// buffer, whole characters only; the count copied.
size_t copy_out(const View &v, size_t at, size_t want, void *buf, size_t bufl) {
  if (at >= v.bytes.size() || !buf) return 0;
  size_t n = std::min({want, bufl, v.bytes.size() - at});
  while (n > 0 && !boundary(v, at + n)) --n;
  std::memcpy(buf, v.bytes.data() + at, n);
  return n;
}

// A piecewise read of [start, end): FIRST starts at `start`, NEXT continues;
// OCI_NEED_DATA while the range is not yet handed out. A buffer that holds
// no whole character of what is left can never take it: ORA-24801 (the
// read is not taken as complete).
sword read_piece(OCILobLocator *l, const View &v, ub1 piece, size_t start, size_t end, void *buf,
                 size_t bufl, size_t *got) {
  if (piece != OCI_NEXT_PIECE || !l->polling) {
    l->poll_at = start;
    l->poll_end = end;
    l->polling = true;
  }
  size_t n =
      l->poll_at < l->poll_end ? copy_out(v, l->poll_at, l->poll_end - l->poll_at, buf, bufl) : 0;
  l->poll_at += n;
  *got = n;
  if (n == 0 && l->poll_at < l->poll_end && buf) {
    l->polling = false;
    return ORA_BAD_LOB_PARAMETER;
  }
  if (piece != OCI_ONE_PIECE && n > 0 && l->poll_at < l->poll_end) return OCI_NEED_DATA;
  l->polling = false;
  return OCI_SUCCESS;
}

// Hands [start, end) to a read callback in buffer-sized pieces; ORA-24801
// for a buffer that holds no whole character of what is left.
sword read_with_callback(const View &v, size_t start, size_t end, void *buf, size_t bufl, void *ctx,
                         OCICallbackLobRead2 cb2, OCICallbackLobRead cb, size_t *got) {
  size_t at = start;
  *got = 0;
  do {
    size_t n = copy_out(v, at, end - at, buf, bufl);
    if (n == 0 && at < end && at < v.bytes.size() && buf) return ORA_BAD_LOB_PARAMETER;
    at += n;
    *got += n;
    ub1 piece = at >= end ? (*got == n ? OCI_ONE_PIECE : OCI_LAST_PIECE)
                          : (*got == n ? OCI_FIRST_PIECE : OCI_NEXT_PIECE);
    sb4 rc = cb2 ? cb2(ctx, buf, n, piece, nullptr, nullptr) : cb(ctx, buf, ub4(n), piece);
    if (rc != OCI_CONTINUE) return OCI_ERROR;
    if (n == 0) break;
  } while (at < end);
  return OCI_SUCCESS;
}

// Stores a fetched LOB's value into its row, found by table, column and
// address; the row's new address (an update moves the row) goes back into
// the locator.
sword store_in_row(OCISvcCtx *svchp, OCIError *err, OCILobLocator *l) {
  auto conn = session_conn(svchp, err);
  if (!conn) return OCI_ERROR;
  auto lock = call_lock(conn.get(), svchp);
  ParamValue value;
  OCILobLocator *slot = l;
  if (int e = lob_to_param(l->is_clob ? SQLT_CLOB : SQLT_BLOB, &slot, value)) return fail(err, e);
  ParamRow p;
  const bool by_name = !l->row_column_name.empty();
  const size_t n = by_name ? 5 : 4;
  p.resize(n);
  if (by_name)
    p.values = {std::to_string(l->row_table), l->row_column_name, l->row_attribute, *l->row_address,
                value.text};
  else
    p.values = {std::to_string(l->row_table), std::to_string(l->row_column), *l->row_address,
                value.text};
  p.nulls.assign(n, 0);
  p.types[n - 1] = value.binary ? 17 : 25;  // bytea, text
  p.formats[n - 1] = value.binary ? 1 : 0;
  // Prepared from its second use: a row's LOBs are written one call each.
  std::vector<Cmd> body;
  conn->add_exec(body,
                 by_name ? "SELECT oci_sys.lob_store($1::oid, $2, $3, $4::tid, $5)"
                         : "SELECT oci_sys.lob_store($1::oid, $2::integer, $3::tid, $4)",
                 &p);
  std::vector<PgResult> out;
  OraError oe;
  if (!conn->execute(std::move(body), Wrap::Txn, false, out, &oe)) return fail(err, oe);
  if (!out.empty() && PQntuples(out.back().get()) == 1)
    *l->row_address = PQgetvalue(out.back().get(), 0, 0);
  return OCI_SUCCESS;
}

// Puts len bytes at byte position `at` of the locator's value.
void put_bytes(OCILobLocator *l, size_t at, const void *buf, size_t len) {
  l->utf8_valid = false;
  if (l->data.size() < at) l->data.resize(at, '\0');
  if (len) {
    if (l->data.size() < at + len) l->data.resize(at + len);
    std::memcpy(l->data.data() + at, buf, len);
  }
}

// Writes bytes at byte position `at` of a LOB the client may write: a
// temporary one, or a fetched one with its row (stored there at once; the
// value stays as it was when that fails).
sword write_at(OCISvcCtx *svchp, OCILobLocator *l, OCIError *err, size_t at, const void *buf,
               size_t len) {
  if (!l->initialized) return fail(err, ORA_INVALID_LOB_LOCATOR);
  if (l->persistent && (!l->row_table || !l->row_address))
    return fail(err, ORA_LOB_ROW_NOT_LOCKED, "row containing the LOB value is not locked");
  if (len % unit(l)) return fail(err, ORA_LOB_AMOUNT_TOO_LARGE);
  if (!l->persistent) {
    put_bytes(l, at, buf, len);
    return OCI_SUCCESS;
  }
  std::string before = l->data;
  put_bytes(l, at, buf, len);
  sword rc = store_in_row(svchp, err, l);
  if (rc != OCI_SUCCESS) {
    l->data.swap(before);
    l->utf8_valid = false;
  }
  return rc;
}

size_t start_of(const OCILobLocator *l, oraub8 offset) {
  return offset ? size_t(offset - 1) * unit(l) : 0;
}

uint64_t new_identity() {
  static std::atomic<uint64_t> next{1};
  return next++;
}

// A locator never made a LOB (allocated, not fetched, not created
// temporary) that the client trims or writes: an empty temporary LOB, as
// Oracle makes one, whose kind the bind that passes it decides.
void make_implicit_temporary(OCILobLocator *l) {
  if (l->initialized) return;
  l->data.clear();
  l->is_clob = false;
  l->kind_pending = true;
  l->temporary = l->initialized = true;
  l->persistent = l->polling = false;
  l->poll_at = 0;
  l->utf8_valid = false;
  l->identity = new_identity();
}

}  // namespace

void locator_copy(OCILobLocator *dst, const OCILobLocator *src) {
  dst->data = src->data;
  dst->is_clob = src->is_clob;
  dst->initialized = src->initialized;
  dst->temporary = src->temporary;
  dst->persistent = src->persistent;
  dst->csform = src->csform;
  dst->identity = src->identity;
  dst->kind_pending = src->kind_pending;
  dst->row_table = src->row_table;
  dst->row_column = src->row_column;
  dst->row_column_name = src->row_column_name;
  dst->row_attribute = src->row_attribute;
  dst->row_address = src->row_address;
  dst->utf8_valid = false;
  dst->polling = false;
}

int lob_from_server(OCIStmt *s, ub2 dty, void *slot, const char *v, int len, bool null, SrcKind k,
                    const LobRow *row) {
  OCILobLocator *l = locator_at(slot);
  if (!l) return ORA_INVALID_LOB_LOCATOR;
  l->is_clob = dty == SQLT_CLOB;
  l->kind_pending = false;
  l->initialized = true;
  l->persistent = true;
  l->temporary = false;
  l->identity = new_identity();
  l->polling = false;
  l->utf8_valid = false;
  l->data.clear();
  l->row_table = row ? row->table : 0;
  l->row_column = row ? row->column : 0;
  l->row_column_name = row ? row->column_name : std::string();
  l->row_attribute = row ? row->attribute : std::string();
  l->row_address = row ? row->address : nullptr;
  if (null) return 0;
  (void)s;
  return render_value(v, len, k, l->is_clob ? SQLT_CHR : SQLT_BIN, true, l->data);
}

int lob_to_param(ub2 dty, const void *slot, ParamValue &out) {
  out = ParamValue{};
  OCILobLocator *l = locator_at(slot);
  if (!l) return ORA_INVALID_LOB_LOCATOR;
  if (l->kind_pending) {
    // Bound as a CLOB, the bytes written are the client's text.
    l->kind_pending = false;
    l->is_clob = dty == SQLT_CLOB;
    std::string utf16;
    if (l->is_clob && l->env && !l->env->utf16) {
      if (!utf8_to_client(true, l->data, utf16)) return ORA_PARTIAL_MULTIBYTE;
      l->data = std::move(utf16);
    }
  }
  out.null = false;  // an empty LOB is a value, not NULL
  if (dty == SQLT_CLOB)
    return client_to_utf8(true, l->data.data(), l->data.size(), out.text) ? 0
                                                                          : ORA_PARTIAL_MULTIBYTE;
  out.text = l->data;
  out.binary = true;
  return 0;
}

}  // namespace oci_pg

extern "C" {

sword OCILobGetLength2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, oraub8 *lenp) {
  OCIError *err = lob_args(svchp, errhp, locp);
  if (!err) return OCI_INVALID_HANDLE;
  if (!locp->initialized) return fail(err, ORA_INVALID_LOB_LOCATOR);
  if (lenp) *lenp = locp->data.size() / unit(locp);
  return OCI_SUCCESS;
}

sword OCILobGetLength(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub4 *lenp) {
  oraub8 n = 0;
  sword rc = OCILobGetLength2(svchp, errhp, locp, &n);
  if (rc == OCI_SUCCESS && lenp) *lenp = ub4(n);
  return rc;
}

// Start and end (view bytes) of a read of `chars` characters (CLOB) or
// `bytes` bytes (0 and 0: to the end) from the 1-based offset.
void read_range(const View &v, bool clob, oraub8 offset, oraub8 chars, oraub8 bytes, size_t *start,
                size_t *end) {
  *start = offset ? (clob ? advance_chars(v, 0, size_t(offset - 1)) : size_t(offset - 1)) : 0;
  if (clob && chars)
    *end = advance_chars(v, *start, size_t(chars));
  else if (bytes)
    *end = std::min(v.bytes.size(), *start + size_t(bytes));
  else
    *end = v.bytes.size();
  *end = std::max(*end, *start);
}

sword OCILobRead2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, oraub8 *byte_amtp,
                  oraub8 *char_amtp, oraub8 offset, void *bufp, oraub8 bufl, ub1 piece, void *ctxp,
                  OCICallbackLobRead2 cbfp, ub2 csid, ub1 csfrm) {
  OCIError *err = lob_args(svchp, errhp, locp);
  if (!err) return OCI_INVALID_HANDLE;
  if (!locp->initialized) return fail(err, ORA_INVALID_LOB_LOCATOR);
  if (offset == 0 && piece != OCI_NEXT_PIECE) return fail(err, ORA_BAD_LOB_PARAMETER);
  return guarded(err, [&]() -> sword {
    std::unique_ptr<View> v;
    if (int e = reader_view(locp, csid, csfrm, v)) return fail(err, e);
    size_t start = 0, end = 0;
    read_range(*v, locp->is_clob, offset, locp->is_clob && char_amtp ? *char_amtp : 0,
               byte_amtp ? *byte_amtp : 0, &start, &end);
    size_t got = 0;
    size_t from = piece == OCI_NEXT_PIECE && locp->polling ? locp->poll_at : start;
    sword rc =
        cbfp ? read_with_callback(*v, start, end, bufp, size_t(bufl), ctxp, cbfp, nullptr, &got)
             : read_piece(locp, *v, piece, start, end, bufp, size_t(bufl), &got);
    if (rc == OCI_ERROR) return fail(err, ORA_CANCELLED);
    if (rc == ORA_BAD_LOB_PARAMETER) return fail(err, rc);
    if (byte_amtp) *byte_amtp = got;
    if (char_amtp)
      *char_amtp = cbfp ? count_chars(*v, start, start + got) : count_chars(*v, from, from + got);
    return rc;
  });
}

// OCILobRead's amount: characters for a CLOB on the way in; on the way out
// characters for a fixed-width reader (UTF-16) and bytes for UTF-8.
sword OCILobRead(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub4 *amtp, ub4 offset,
                 void *bufp, ub4 bufl, void *ctxp, OCICallbackLobRead cbfp, ub2 csid, ub1 csfrm) {
  OCIError *err = lob_args(svchp, errhp, locp);
  if (!err) return OCI_INVALID_HANDLE;
  if (!locp->initialized) return fail(err, ORA_INVALID_LOB_LOCATOR);
  return guarded(err, [&]() -> sword {
    std::unique_ptr<View> v;
    if (int e = reader_view(locp, csid, csfrm, v)) return fail(err, e);
    size_t want = amtp ? size_t(*amtp) : 0;
    size_t start = 0, end = 0;
    read_range(*v, locp->is_clob, offset ? offset : 1, locp->is_clob ? want : 0,
               locp->is_clob ? 0 : want, &start, &end);
    size_t got = 0;
    sword rc;
    if (cbfp) {
      rc = read_with_callback(*v, start, end, bufp, bufl, ctxp, nullptr, cbfp, &got);
      if (rc == OCI_ERROR) return fail(err, ORA_CANCELLED);
      if (rc == ORA_BAD_LOB_PARAMETER) return fail(err, rc);
    } else {
      // Polling when the amount is 0 or more than the buffer holds: the
      // caller calls again while OCI_NEED_DATA comes back.
      bool more = want == 0 || end - start > bufl;
      ub1 piece = !more ? OCI_ONE_PIECE : (locp->polling ? OCI_NEXT_PIECE : OCI_FIRST_PIECE);
      if (piece == OCI_FIRST_PIECE && offset == 0) return fail(err, ORA_BAD_LOB_PARAMETER);
      rc = read_piece(locp, *v, piece, start, end, bufp, bufl, &got);
      if (rc == ORA_BAD_LOB_PARAMETER) return fail(err, rc);
    }
    if (amtp) *amtp = ub4(v->utf8 ? got : got / v->unit);
    return rc;
  });
}

sword OCILobArrayRead(OCISvcCtx *svchp, OCIError *errhp, ub4 *array_iter, OCILobLocator **lobp_arr,
                      oraub8 *byte_amt_arr, oraub8 *char_amt_arr, oraub8 *offset_arr,
                      void **bufp_arr, oraub8 *bufl_arr, ub1, void *, OCICallbackLobArrayRead,
                      ub2 csid, ub1 csfrm) {
  if (!live<OCISvcCtx>(svchp, OCI_HTYPE_SVCCTX) || !error_of(errhp)) return OCI_INVALID_HANDLE;
  if (!array_iter || !lobp_arr || !offset_arr || !bufp_arr || !bufl_arr)
    return fail(error_of(errhp), ORA_BAD_LOB_PARAMETER);
  for (ub4 i = 0; i < *array_iter; ++i) {
    sword rc = OCILobRead2(svchp, errhp, lobp_arr[i], byte_amt_arr ? &byte_amt_arr[i] : nullptr,
                           char_amt_arr ? &char_amt_arr[i] : nullptr, offset_arr[i], bufp_arr[i],
                           bufl_arr[i], OCI_ONE_PIECE, nullptr, nullptr, csid, csfrm);
    if (rc != OCI_SUCCESS) return rc;
  }
  return OCI_SUCCESS;
}

// A writer's buffer as the bytes the LOB keeps: CLOB text in the writer's
// character set becomes UTF-16 units (each piece must hold whole
// characters). 0 or an Oracle error.
int stored_form(const OCILobLocator *l, ub2 csid, ub1 csfrm, const void *buf, size_t len,
                std::string &out) {
  out.assign(static_cast<const char *>(buf), buf ? len : 0);
  if (!l->is_clob) return 0;
  ub2 cs = clob_charset(l, csid, csfrm);
  if (!cs) return ORA_INVALID_CHARSET;
  if (is_utf16_id(cs)) return 0;
  std::string utf16;
  if (!utf8_to_client(true, out, utf16)) return ORA_PARTIAL_MULTIBYTE;
  out = std::move(utf16);
  return 0;
}

sword OCILobWrite2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, oraub8 *byte_amtp,
                   oraub8 *char_amtp, oraub8 offset, void *bufp, oraub8 buflen, ub1 piece, void *,
                   OCICallbackLobWrite2, ub2 csid, ub1 csfrm) {
  OCIError *err = lob_args(svchp, errhp, locp);
  if (!err) return OCI_INVALID_HANDLE;
  if (offset == 0 && piece != OCI_NEXT_PIECE && piece != OCI_LAST_PIECE)
    return fail(err, ORA_BAD_LOB_PARAMETER);
  make_implicit_temporary(locp);
  return guarded(err, [&]() -> sword {
    std::string bytes;
    if (int e = stored_form(locp, csid, csfrm, bufp, size_t(buflen), bytes)) return fail(err, e);
    // Pieces after the first continue where the previous one ended.
    size_t at =
        piece == OCI_NEXT_PIECE || piece == OCI_LAST_PIECE ? locp->poll_at : start_of(locp, offset);
    sword rc = write_at(svchp, locp, err, at, bytes.data(), bytes.size());
    if (rc != OCI_SUCCESS) return rc;
    locp->poll_at = at + bytes.size();
    if (byte_amtp) *byte_amtp = buflen;
    if (char_amtp) *char_amtp = bytes.size() / unit(locp);
    return piece == OCI_FIRST_PIECE || piece == OCI_NEXT_PIECE ? OCI_NEED_DATA : OCI_SUCCESS;
  });
}

sword OCILobWrite(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub4 *amtp, ub4 offset,
                  void *bufp, ub4 buflen, ub1 piece, void *ctxp, OCICallbackLobWrite, ub2 csid,
                  ub1 csfrm) {
  oraub8 bytes = 0, chars = 0;
  sword rc = OCILobWrite2(svchp, errhp, locp, &bytes, &chars, offset, bufp, buflen, piece, ctxp,
                          nullptr, csid, csfrm);
  if (amtp && (rc == OCI_SUCCESS || rc == OCI_NEED_DATA)) *amtp = ub4(chars);
  return rc;
}

sword OCILobWriteAppend2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *lobp, oraub8 *byte_amtp,
                         oraub8 *char_amtp, void *bufp, oraub8 bufl, ub1, void *,
                         OCICallbackLobWrite2, ub2 csid, ub1 csfrm) {
  OCIError *err = lob_args(svchp, errhp, lobp);
  if (!err) return OCI_INVALID_HANDLE;
  make_implicit_temporary(lobp);
  return guarded(err, [&]() -> sword {
    std::string bytes;
    if (int e = stored_form(lobp, csid, csfrm, bufp, size_t(bufl), bytes)) return fail(err, e);
    sword rc = write_at(svchp, lobp, err, lobp->data.size(), bytes.data(), bytes.size());
    if (rc != OCI_SUCCESS) return rc;
    if (byte_amtp) *byte_amtp = bufl;
    if (char_amtp) *char_amtp = bytes.size() / unit(lobp);
    return OCI_SUCCESS;
  });
}

sword OCILobCreateTemporary(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub2, ub1 csfrm,
                            ub1 lobtype, boolean, OCIDuration) {
  OCIError *err = lob_args(svchp, errhp, locp);
  if (!err) return OCI_INVALID_HANDLE;
  if (lobtype != OCI_TEMP_BLOB && lobtype != OCI_TEMP_CLOB) return fail(err, ORA_BAD_LOB_PARAMETER);
  locp->data.clear();
  locp->is_clob = lobtype == OCI_TEMP_CLOB;
  locp->kind_pending = false;
  locp->csform = csfrm ? csfrm : ub1(SQLCS_IMPLICIT);
  locp->temporary = locp->initialized = true;
  locp->persistent = locp->polling = false;
  locp->poll_at = 0;
  locp->identity = new_identity();
  return OCI_SUCCESS;
}

sword OCILobFreeTemporary(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp) {
  OCIError *err = lob_args(svchp, errhp, locp);
  if (!err) return OCI_INVALID_HANDLE;
  if (!locp->temporary) return fail(err, ORA_INVALID_LOB_LOCATOR);
  locp->data.clear();
  locp->temporary = locp->initialized = false;
  return OCI_SUCCESS;
}

sword OCILobLocatorAssign(OCISvcCtx *svchp, OCIError *errhp, const OCILobLocator *src_locp,
                          OCILobLocator **dst_locpp) {
  OCIError *err = lob_args(svchp, errhp, src_locp);
  if (!err || !dst_locpp) return OCI_INVALID_HANDLE;
  OCILobLocator *dst = *dst_locpp ? live<OCILobLocator>(*dst_locpp, OCI_DTYPE_LOB) : nullptr;
  if (!dst) {
    if (*dst_locpp) return OCI_INVALID_HANDLE;
    void *d = nullptr;
    if (OCIDescriptorAlloc(svchp->env, &d, OCI_DTYPE_LOB, 0, nullptr) != OCI_SUCCESS)
      return fail(err, ORA_OUT_OF_MEMORY);
    dst = static_cast<OCILobLocator *>(d);
    *dst_locpp = dst;
  }
  return guarded(err, [&]() -> sword {
    locator_copy(dst, src_locp);
    return OCI_SUCCESS;
  });
}

sword OCILobCopy(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *dst_locp,
                 OCILobLocator *src_locp, ub4 amount, ub4 dst_offset, ub4 src_offset) {
  OCIError *err = lob_args(svchp, errhp, dst_locp);
  if (!err || !live<OCILobLocator>(src_locp, OCI_DTYPE_LOB)) return OCI_INVALID_HANDLE;
  if (!src_locp->initialized) return fail(err, ORA_INVALID_LOB_LOCATOR);
  size_t from = start_of(src_locp, src_offset);
  if (from > src_locp->data.size()) return fail(err, ORA_BAD_LOB_PARAMETER);
  size_t n = std::min(size_t(amount) * unit(src_locp), src_locp->data.size() - from);
  std::string piece = src_locp->data.substr(from, n);
  return write_at(svchp, dst_locp, err, start_of(dst_locp, dst_offset), piece.data(), piece.size());
}

sword OCILobCopy2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *dst_locp,
                  OCILobLocator *src_locp, oraub8 amount, oraub8 dst_offset, oraub8 src_offset) {
  OCIError *err = lob_args(svchp, errhp, dst_locp);
  if (!err) return OCI_INVALID_HANDLE;
  if (amount > UINT32_MAX || dst_offset > UINT32_MAX || src_offset > UINT32_MAX)
    return fail(err, ORA_LOB_TOO_LARGE);
  return OCILobCopy(svchp, errhp, dst_locp, src_locp, ub4(amount), ub4(dst_offset),
                    ub4(src_offset));
}

// Two locators are equal when they denote the same LOB (one was assigned
// from the other), not when their contents happen to match.
sword OCILobIsEqual(OCIEnv *, const OCILobLocator *x, const OCILobLocator *y, boolean *is_equal) {
  OCILobLocator *a = live<OCILobLocator>(x, OCI_DTYPE_LOB),
                *b = live<OCILobLocator>(y, OCI_DTYPE_LOB);
  if (!a || !b || !is_equal) return OCI_INVALID_HANDLE;
  *is_equal = a == b || (a->identity != 0 && a->identity == b->identity);
  return OCI_SUCCESS;
}

sword OCILobAppend(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *dst_locp,
                   OCILobLocator *src_locp) {
  OCIError *err = lob_args(svchp, errhp, dst_locp);
  if (!err || !live<OCILobLocator>(src_locp, OCI_DTYPE_LOB)) return OCI_INVALID_HANDLE;
  std::string piece = src_locp->data;
  return write_at(svchp, dst_locp, err, dst_locp->data.size(), piece.data(), piece.size());
}

sword OCILobTrim2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, oraub8 newlen) {
  OCIError *err = lob_args(svchp, errhp, locp);
  if (!err) return OCI_INVALID_HANDLE;
  make_implicit_temporary(locp);
  if (locp->persistent)
    return fail(err, ORA_UNIMPLEMENTED, "writing a stored LOB through its locator");
  if (newlen > locp->data.size() / unit(locp)) return fail(err, ORA_LOB_TRIM_TOO_LONG);
  locp->data.resize(size_t(newlen) * unit(locp));
  locp->utf8_valid = false;
  return OCI_SUCCESS;
}

sword OCILobTrim(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub4 newlen) {
  return OCILobTrim2(svchp, errhp, locp, newlen);
}

sword OCILobErase(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub4 *amount, ub4 offset) {
  OCIError *err = lob_args(svchp, errhp, locp);
  if (!err) return OCI_INVALID_HANDLE;
  if (locp->persistent)
    return fail(err, ORA_UNIMPLEMENTED, "writing a stored LOB through its locator");
  size_t at = start_of(locp, offset);
  locp->utf8_valid = false;
  size_t n = amount ? std::min(size_t(*amount) * unit(locp),
                               at < locp->data.size() ? locp->data.size() - at : 0)
                    : 0;
  for (size_t i = 0; i < n; i += unit(locp)) {
    if (locp->is_clob) {
      char16_t blank = u' ';
      std::memcpy(locp->data.data() + at + i, &blank, 2);
    } else {
      locp->data[at + i] = '\0';
    }
  }
  if (amount) *amount = ub4(n / unit(locp));
  return OCI_SUCCESS;
}

sword OCILobGetChunkSize(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub4 *chunksizep) {
  OCIError *err = lob_args(svchp, errhp, locp);
  if (!err) return OCI_INVALID_HANDLE;
  if (chunksizep) *chunksizep = locp->is_clob ? 4066 : 8132;
  return OCI_SUCCESS;
}

// Opening and closing only mark the locator: every write reaches the value
// at once, so there is nothing to defer to the close.
sword OCILobOpen(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub1) {
  if (!lob_args(svchp, errhp, locp)) return OCI_INVALID_HANDLE;
  locp->open = true;
  return OCI_SUCCESS;
}

sword OCILobClose(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp) {
  if (!lob_args(svchp, errhp, locp)) return OCI_INVALID_HANDLE;
  locp->open = false;
  return OCI_SUCCESS;
}

sword OCILobIsOpen(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, boolean *flag) {
  OCIError *err = lob_args(svchp, errhp, locp);
  if (!err) return OCI_INVALID_HANDLE;
  if (!flag) return fail(err, ORA_BAD_LOB_PARAMETER);
  if (!locp->initialized) return fail(err, ORA_INVALID_LOB_LOCATOR);
  *flag = locp->open ? TRUE : FALSE;
  return OCI_SUCCESS;
}

}  // extern "C"
