// Error capture: reading the error of an OCI error handle into an
// ErrorVector, and the normalisation of OCI return codes that every OCI
// caller of the layer shares. Recording a vector in a connection or stream
// is error_record.cpp; mapping numbers to host statuses is error_map.cpp.
#include <cstdarg>
#include <cstring>

#include "access_internal.h"
#include "qel_printf.h"

namespace {

OCIError *S_session_errhp(const DB_SDA_DEF *sda) {
  return sda && sda->connection ? sda->connection->primary_session.errhp : nullptr;
}

ErrorVector S_empty_vector(int code) {
  ErrorVector v;
  v.code = code;
  v.message[0] = 0;
  return v;
}

// The common part of the two normalisers: `errhp` is where the call posted
// its error.
int S_normalise(DB_SDA_DEF *sda, sword oci_status, OCIError *errhp) {
  int code;
  switch (oci_status) {
    case OCI_NEED_DATA:
      code = OCI_NEED_DATA;
      break;
    case OCI_NO_DATA:
      code = 1403;
      break;
    case OCI_STILL_EXECUTING:
      if (sda) sda->ora_status = 3123;
      return OCI_STILL_EXECUTING;
    case OCI_INVALID_HANDLE:
      code = OCI_INVALID_HANDLE;
      break;
    default:
      code = db_read_oci_error(errhp).code;
      if (code == 24345) code = 1406;
  }
  if (sda) sda->ora_status = code;
  return code;
}

ErrorVector S_vector_by_status(const DB_SDA_DEF *sda, OCIError *errhp) {
  if (!sda) return S_empty_vector(SE_DB_IO_ERROR);
  if (sda->ora_status == 0) return S_empty_vector(0);
  if (sda->ora_status == 1403 || sda->ora_status == OCI_NO_DATA)
    return db_error_vector(1403, "No Data Found");
  return db_read_oci_error(errhp);
}

}  // namespace

ErrorVector db_read_oci_error(OCIError *errhp) {
  ErrorVector v = S_empty_vector(SE_DB_IO_ERROR);
  if (!errhp) return v;
  sb4 code = 0;
  memset(v.message, 0, sizeof(v.message));
  sword rc = OCIErrorGet(errhp, 1, nullptr, &code, reinterpret_cast<OraText *>(v.message),
                         (DB_ERROR_MESSAGE_UNITS - 1) * sizeof(SE_WCHAR), OCI_HTYPE_ERROR);
  v.message[DB_ERROR_MESSAGE_UNITS - 1] = 0;
  if (rc != OCI_SUCCESS) return S_empty_vector(SE_DB_IO_ERROR);
  v.code = code;
  return v;
}

ErrorVector db_error_vector(int code, const char *fmt, ...) {
  ErrorVector v;
  v.code = code;
  va_list ap;
  va_start(ap, fmt);
  if (SES_vwsnprintf(v.message, DB_ERROR_MESSAGE_UNITS, fmt, ap) < 0) v.message[0] = 0;
  va_end(ap);
  return v;
}

int S_get_error_code(DB_SDA_DEF *sda, sword oci_status) {
  return S_normalise(sda, oci_status, sda ? sda->errhp : nullptr);
}

int S_get_session_error_code(DB_SDA_DEF *sda, sword oci_status) {
  return S_normalise(sda, oci_status, S_session_errhp(sda));
}

extern "C" ErrorVector db_sda_oci_error(DB_SDA_DEF *sda) {
  return S_vector_by_status(sda, sda ? sda->errhp : nullptr);
}

extern "C" ErrorVector db_sda_oci_session_error(DB_SDA_DEF *sda) {
  return S_vector_by_status(sda, S_session_errhp(sda));
}

extern "C" ErrorVector db_oci_get_trans_error(DB_ConnectionRecord *conn) {
  OCIError *errhp = conn ? conn->primary_session.errhp : nullptr;
  ErrorVector v = db_read_oci_error(errhp);
  return v.code == SE_DB_IO_ERROR ? S_empty_vector(0) : v;
}
