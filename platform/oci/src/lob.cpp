// LOB locators: a locator carries its LOB's whole value on the client. A
// fetched LOB (define or OUT bind of SQLT_BLOB/SQLT_CLOB) is read with
// OCILobRead/Read2/ArrayRead in one piece, by polling or through callbacks;
// a temporary LOB is written on the client and reaches the server when it is
// bound. CLOB text is kept as UTF-16 units, so offsets and amounts count
// characters as Oracle's AL16UTF16 does.
// Not here: writing into a LOB stored in a table through its locator (the
// row is not known on the client), which answers ORA-03001.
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

// Copies up to `want` bytes from byte position `at` into the client's
// buffer; the count copied.
size_t copy_out(const OCILobLocator *l, size_t at, size_t want, void *buf, size_t bufl) {
  if (at >= l->data.size() || !buf) return 0;
  size_t n = std::min({want, bufl, l->data.size() - at});
  n -= n % unit(l);
  std::memcpy(buf, l->data.data() + at, n);
  return n;
}

// A piecewise read: FIRST starts at `start`, NEXT continues; OCI_NEED_DATA
// while the requested amount (0: all) is not yet handed out.
sword read_piece(OCILobLocator *l, ub1 piece, size_t start, size_t want_bytes, void *buf,
                 size_t bufl, size_t *got) {
  if (piece != OCI_NEXT_PIECE || !l->polling) {
    l->poll_at = start;
    l->poll_end = want_bytes ? std::min(l->data.size(), start + want_bytes) : l->data.size();
    l->polling = true;
  }
  size_t n = l->poll_at < l->poll_end ? copy_out(l, l->poll_at, l->poll_end - l->poll_at, buf, bufl) : 0;
  l->poll_at += n;
  *got = n;
  if (piece != OCI_ONE_PIECE && n > 0 && l->poll_at < l->poll_end) return OCI_NEED_DATA;
  l->polling = false;
  return OCI_SUCCESS;
}

// Hands the requested range to a read callback in buffer-sized pieces.
sword read_with_callback(OCILobLocator *l, size_t start, size_t want, void *buf, size_t bufl,
                         void *ctx, OCICallbackLobRead2 cb2, OCICallbackLobRead cb, size_t *got) {
  size_t end = want ? std::min(l->data.size(), start + want) : l->data.size();
  size_t at = start;
  *got = 0;
  do {
    size_t n = copy_out(l, at, end - at, buf, bufl);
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

// Writes bytes at byte position `at` of a LOB the client may write.
sword write_at(OCILobLocator *l, OCIError *err, size_t at, const void *buf, size_t len) {
  if (!l->initialized) return fail(err, 22275);
  if (l->persistent) return fail(err, 3001, "writing a stored LOB through its locator");
  if (len % unit(l)) return fail(err, 22993);
  if (l->data.size() < at) l->data.resize(at, '\0');
  if (len) {
    if (l->data.size() < at + len) l->data.resize(at + len);
    std::memcpy(l->data.data() + at, buf, len);
  }
  return OCI_SUCCESS;
}

size_t start_of(const OCILobLocator *l, oraub8 offset) {
  return offset ? size_t(offset - 1) * unit(l) : 0;
}

uint64_t new_identity() {
  static std::atomic<uint64_t> next{1};
  return next++;
}

}  // namespace

int lob_from_server(OCIStmt *s, ub2 dty, void *slot, const char *v, int len, bool null,
                    SrcKind k) {
  OCILobLocator *l = locator_at(slot);
  if (!l) return 22275;
  l->is_clob = dty == SQLT_CLOB;
  l->initialized = true;
  l->persistent = true;
  l->temporary = false;
  l->identity = new_identity();
  l->polling = false;
  l->data.clear();
  if (null) return 0;
  (void)s;
  return render_value(v, len, k, l->is_clob ? SQLT_CHR : SQLT_BIN, true, l->data);
}

int lob_to_param(ub2 dty, const void *slot, ParamValue &out) {
  out = ParamValue{};
  OCILobLocator *l = locator_at(slot);
  if (!l) return 22275;
  out.null = false;  // an empty LOB is a value, not NULL
  if (dty == SQLT_CLOB) return client_to_utf8(true, l->data.data(), l->data.size(), out.text) ? 0 : 29275;
  out.text = l->data;
  out.binary = true;
  return 0;
}

}  // namespace oci_pg

extern "C" {

sword OCILobGetLength2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, oraub8 *lenp) {
  OCIError *err = lob_args(svchp, errhp, locp);
  if (!err) return OCI_INVALID_HANDLE;
  if (!locp->initialized) return fail(err, 22275);
  if (lenp) *lenp = locp->data.size() / unit(locp);
  return OCI_SUCCESS;
}

sword OCILobGetLength(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub4 *lenp) {
  oraub8 n = 0;
  sword rc = OCILobGetLength2(svchp, errhp, locp, &n);
  if (rc == OCI_SUCCESS && lenp) *lenp = ub4(n);
  return rc;
}

sword OCILobRead2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, oraub8 *byte_amtp,
                  oraub8 *char_amtp, oraub8 offset, void *bufp, oraub8 bufl, ub1 piece, void *ctxp,
                  OCICallbackLobRead2 cbfp, ub2, ub1) {
  OCIError *err = lob_args(svchp, errhp, locp);
  if (!err) return OCI_INVALID_HANDLE;
  if (!locp->initialized) return fail(err, 22275);
  if (offset == 0 && piece != OCI_NEXT_PIECE) return fail(err, 24801);
  oraub8 want = locp->is_clob ? (char_amtp && *char_amtp ? *char_amtp * 2 : byte_amtp ? *byte_amtp : 0)
                              : (byte_amtp ? *byte_amtp : 0);
  size_t got = 0;
  sword rc = cbfp ? read_with_callback(locp, start_of(locp, offset), size_t(want), bufp, size_t(bufl),
                                       ctxp, cbfp, nullptr, &got)
                  : read_piece(locp, piece, start_of(locp, offset), size_t(want), bufp,
                               size_t(bufl), &got);
  if (rc == OCI_ERROR) return fail(err, 1013);
  if (byte_amtp) *byte_amtp = got;
  if (char_amtp) *char_amtp = got / unit(locp);
  return rc;
}

sword OCILobRead(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub4 *amtp, ub4 offset,
                 void *bufp, ub4 bufl, void *ctxp, OCICallbackLobRead cbfp, ub2 csid, ub1 csfrm) {
  OCIError *err = lob_args(svchp, errhp, locp);
  if (!err) return OCI_INVALID_HANDLE;
  if (!locp->initialized) return fail(err, 22275);
  size_t want = amtp ? size_t(*amtp) * unit(locp) : 0;
  size_t got = 0;
  sword rc;
  if (cbfp) {
    rc = read_with_callback(locp, start_of(locp, offset), want, bufp, bufl, ctxp, nullptr, cbfp, &got);
    if (rc == OCI_ERROR) return fail(err, 1013);
  } else {
    // Polling when the amount is 0 or larger than the buffer: the caller
    // calls again while OCI_NEED_DATA comes back.
    bool more = want == 0 || want > bufl;
    ub1 piece = !more ? OCI_ONE_PIECE : (locp->polling ? OCI_NEXT_PIECE : OCI_FIRST_PIECE);
    if (piece == OCI_FIRST_PIECE && offset == 0) return fail(err, 24801);
    rc = read_piece(locp, piece, start_of(locp, offset), want, bufp, bufl, &got);
  }
  (void)csid;
  (void)csfrm;
  if (amtp) *amtp = ub4(got / unit(locp));
  return rc;
}

sword OCILobArrayRead(OCISvcCtx *svchp, OCIError *errhp, ub4 *array_iter, OCILobLocator **lobp_arr,
                      oraub8 *byte_amt_arr, oraub8 *char_amt_arr, oraub8 *offset_arr,
                      void **bufp_arr, oraub8 *bufl_arr, ub1, void *, OCICallbackLobArrayRead,
                      ub2 csid, ub1 csfrm) {
  if (!live<OCISvcCtx>(svchp, OCI_HTYPE_SVCCTX) || !error_of(errhp)) return OCI_INVALID_HANDLE;
  if (!array_iter || !lobp_arr || !offset_arr || !bufp_arr || !bufl_arr)
    return fail(error_of(errhp), 24801);
  for (ub4 i = 0; i < *array_iter; ++i) {
    sword rc = OCILobRead2(svchp, errhp, lobp_arr[i], byte_amt_arr ? &byte_amt_arr[i] : nullptr,
                           char_amt_arr ? &char_amt_arr[i] : nullptr, offset_arr[i], bufp_arr[i],
                           bufl_arr[i], OCI_ONE_PIECE, nullptr, nullptr, csid, csfrm);
    if (rc != OCI_SUCCESS) return rc;
  }
  return OCI_SUCCESS;
}

sword OCILobWrite2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, oraub8 *byte_amtp,
                   oraub8 *char_amtp, oraub8 offset, void *bufp, oraub8 buflen, ub1 piece, void *,
                   OCICallbackLobWrite2, ub2, ub1) {
  OCIError *err = lob_args(svchp, errhp, locp);
  if (!err) return OCI_INVALID_HANDLE;
  if (offset == 0 && piece != OCI_NEXT_PIECE && piece != OCI_LAST_PIECE) return fail(err, 24801);
  // Pieces after the first continue where the previous one ended.
  size_t at = piece == OCI_NEXT_PIECE || piece == OCI_LAST_PIECE ? locp->poll_at
                                                                  : start_of(locp, offset);
  sword rc = write_at(locp, err, at, bufp, size_t(buflen));
  if (rc != OCI_SUCCESS) return rc;
  locp->poll_at = at + size_t(buflen);
  if (byte_amtp) *byte_amtp = buflen;
  if (char_amtp) *char_amtp = buflen / unit(locp);
  return piece == OCI_FIRST_PIECE || piece == OCI_NEXT_PIECE ? OCI_NEED_DATA : OCI_SUCCESS;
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

sword OCILobWriteAppend2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *lobp,
                         oraub8 *byte_amtp, oraub8 *char_amtp, void *bufp, oraub8 bufl, ub1,
                         void *, OCICallbackLobWrite2, ub2, ub1) {
  OCIError *err = lob_args(svchp, errhp, lobp);
  if (!err) return OCI_INVALID_HANDLE;
  sword rc = write_at(lobp, err, lobp->data.size(), bufp, size_t(bufl));
  if (rc != OCI_SUCCESS) return rc;
  if (byte_amtp) *byte_amtp = bufl;
  if (char_amtp) *char_amtp = bufl / unit(lobp);
  return OCI_SUCCESS;
}

sword OCILobCreateTemporary(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub2, ub1 csfrm,
                            ub1 lobtype, boolean, OCIDuration) {
  OCIError *err = lob_args(svchp, errhp, locp);
  if (!err) return OCI_INVALID_HANDLE;
  if (lobtype != OCI_TEMP_BLOB && lobtype != OCI_TEMP_CLOB) return fail(err, 24801);
  locp->data.clear();
  locp->is_clob = lobtype == OCI_TEMP_CLOB;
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
  if (!locp->temporary) return fail(err, 22275);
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
      return fail(err, 4030);
    dst = static_cast<OCILobLocator *>(d);
    *dst_locpp = dst;
  }
  return guarded(err, [&]() -> sword {
    dst->data = src_locp->data;
    dst->is_clob = src_locp->is_clob;
    dst->initialized = src_locp->initialized;
    dst->temporary = src_locp->temporary;
    dst->persistent = src_locp->persistent;
    dst->csform = src_locp->csform;
    dst->identity = src_locp->identity;
    dst->polling = false;
    return OCI_SUCCESS;
  });
}

sword OCILobCopy(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *dst_locp,
                 OCILobLocator *src_locp, ub4 amount, ub4 dst_offset, ub4 src_offset) {
  OCIError *err = lob_args(svchp, errhp, dst_locp);
  if (!err || !live<OCILobLocator>(src_locp, OCI_DTYPE_LOB)) return OCI_INVALID_HANDLE;
  if (!src_locp->initialized) return fail(err, 22275);
  size_t from = start_of(src_locp, src_offset);
  if (from > src_locp->data.size()) return fail(err, 24801);
  size_t n = std::min(size_t(amount) * unit(src_locp), src_locp->data.size() - from);
  std::string piece = src_locp->data.substr(from, n);
  return write_at(dst_locp, err, start_of(dst_locp, dst_offset), piece.data(), piece.size());
}

sword OCILobCopy2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *dst_locp, OCILobLocator *src_locp,
                  oraub8 amount, oraub8 dst_offset, oraub8 src_offset) {
  OCIError *err = lob_args(svchp, errhp, dst_locp);
  if (!err) return OCI_INVALID_HANDLE;
  if (amount > UINT32_MAX || dst_offset > UINT32_MAX || src_offset > UINT32_MAX) return fail(err, 22925);
  return OCILobCopy(svchp, errhp, dst_locp, src_locp, ub4(amount), ub4(dst_offset), ub4(src_offset));
}

// Two locators are equal when they denote the same LOB (one was assigned
// from the other), not when their contents happen to match.
sword OCILobIsEqual(OCIEnv *, const OCILobLocator *x, const OCILobLocator *y, boolean *is_equal) {
  OCILobLocator *a = live<OCILobLocator>(x, OCI_DTYPE_LOB), *b = live<OCILobLocator>(y, OCI_DTYPE_LOB);
  if (!a || !b || !is_equal) return OCI_INVALID_HANDLE;
  *is_equal = a == b || (a->identity != 0 && a->identity == b->identity);
  return OCI_SUCCESS;
}

sword OCILobAppend(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *dst_locp,
                   OCILobLocator *src_locp) {
  OCIError *err = lob_args(svchp, errhp, dst_locp);
  if (!err || !live<OCILobLocator>(src_locp, OCI_DTYPE_LOB)) return OCI_INVALID_HANDLE;
  std::string piece = src_locp->data;
  return write_at(dst_locp, err, dst_locp->data.size(), piece.data(), piece.size());
}

sword OCILobTrim2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, oraub8 newlen) {
  OCIError *err = lob_args(svchp, errhp, locp);
  if (!err) return OCI_INVALID_HANDLE;
  if (locp->persistent) return fail(err, 3001, "writing a stored LOB through its locator");
  if (newlen > locp->data.size() / unit(locp)) return fail(err, 22926);
  locp->data.resize(size_t(newlen) * unit(locp));
  return OCI_SUCCESS;
}

sword OCILobTrim(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub4 newlen) {
  return OCILobTrim2(svchp, errhp, locp, newlen);
}

sword OCILobErase(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub4 *amount, ub4 offset) {
  OCIError *err = lob_args(svchp, errhp, locp);
  if (!err) return OCI_INVALID_HANDLE;
  if (locp->persistent) return fail(err, 3001, "writing a stored LOB through its locator");
  size_t at = start_of(locp, offset);
  size_t n = amount ? std::min(size_t(*amount) * unit(locp), at < locp->data.size() ? locp->data.size() - at : 0) : 0;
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
  if (!flag) return fail(err, 24801);
  if (!locp->initialized) return fail(err, 22275);
  *flag = locp->open ? TRUE : FALSE;
  return OCI_SUCCESS;
}

}  // extern "C"
