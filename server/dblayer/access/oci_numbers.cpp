// Oracle NUMBER conversions and object-interface strings over the
// connection's error handle: 32- and 64-bit integers, floats and doubles to
// and from OCINumber, and UTF-16 text to and from OCIString.
// Not here: collections of numbers (oci_collections.cpp).
#include <cstring>

#include "access_internal.h"
#include "db_objects.h"

namespace {

OCIError *S_err(DB_ConnectionRecord *conn) { return conn->primary_session.errhp; }
uword S_sign(int32_t is_signed) { return is_signed ? OCI_NUMBER_SIGNED : OCI_NUMBER_UNSIGNED; }

}  // namespace

extern "C" {

int db_oci_NUMBER_from_int(DB_ConnectionRecord *conn, int32_t value, int32_t is_signed, OCINumber *number_out) {
  return OCINumberFromInt(S_err(conn), &value, sizeof value, S_sign(is_signed), number_out);
}

int db_oci_NUMBER_from_int64(DB_ConnectionRecord *conn, int64_t value, int32_t is_signed, OCINumber *number_out) {
  return OCINumberFromInt(S_err(conn), &value, sizeof value, S_sign(is_signed), number_out);
}

int db_oci_NUMBER_to_int(DB_ConnectionRecord *conn, const OCINumber *number, int32_t is_signed, int32_t *int_out) {
  return OCINumberToInt(S_err(conn), number, sizeof *int_out, S_sign(is_signed), int_out);
}

int db_oci_NUMBER_from_float(DB_ConnectionRecord *conn, float value, OCINumber *number_out) {
  return OCINumberFromReal(S_err(conn), &value, sizeof value, number_out);
}

int db_oci_NUMBER_to_float(DB_ConnectionRecord *conn, const OCINumber *number, float *float_out) {
  return OCINumberToReal(S_err(conn), number, sizeof *float_out, float_out);
}

int db_oci_NUMBER_from_double(DB_ConnectionRecord *conn, double value, OCINumber *number_out) {
  OCINumberSetZero(S_err(conn), number_out);
  return OCINumberFromReal(S_err(conn), &value, sizeof value, number_out);
}

int db_oci_NUMBER_to_double(DB_ConnectionRecord *conn, const OCINumber *number, double *double_out) {
  return OCINumberToReal(S_err(conn), number, sizeof *double_out, double_out);
}

int db_oci_STRING_to_text(DB_ConnectionRecord *conn, SE_WCHAR *dst, const OCIString *ocistring) {
  if (!conn || !dst || !ocistring) return SE_INVALID_POINTER;
  OCIEnv *env = conn->primary_session.envhp;
  size_t units = OCIStringSize(env, ocistring) / sizeof(SE_WCHAR);
  std::memcpy(dst, OCIStringPtr(env, ocistring), units * sizeof(SE_WCHAR));
  dst[units] = 0;
  return SE_SUCCESS;
}

// The length goes in as the bytes of the UTF-16 units before the
// terminating zero unit: a count up to the first zero byte would cut every
// Latin character's text after its first byte.
int db_oci_STRING_from_text(DB_ConnectionRecord *conn, const SE_WCHAR *text, OCIString **ocistring) {
  if (!conn || !text || !ocistring) return SE_INVALID_POINTER;
  DB_OCI_SESSION_Record &s = conn->primary_session;
  return OCIStringAssignText(s.envhp, s.errhp, reinterpret_cast<const oratext *>(text),
                             static_cast<ub4>(db_wlen(text) * sizeof(SE_WCHAR)), ocistring);
}

}  // extern "C"
