// Oracle named types and object instances over the connection's primary
// session: type descriptors by name, the type-state queries, new, free,
// unpin and indicator of instances, and attributes of the session handles;
// and the NUMBER and string conversions of the object interface over the
// connection's error handle (32- and 64-bit integers, floats and doubles to
// and from OCINumber, UTF-16 text to and from OCIString).
// Not here: collections (oci_collections.cpp), LOBs (oci_lobs.cpp).
#include <cstring>

#include "access_internal.h"
#include "db_access.h"
#include "db_guard.h"
#include "db_ora_errors.h"

namespace {

// Reads and records the connection's OCI error; its Oracle number.
int S_record(DB_ConnectionRecord *conn) {
  ErrorVector v = db_read_oci_error(conn->primary_session.errhp);
  dberr(conn, v);
  return v.code;
}

// OCIDescribeAny of a type by name on a new describe handle (freed by the
// caller, also after a failure).
sword S_describe_type(DB_ConnectionRecord *conn, const SE_WCHAR *type_name, OCIDescribe **dsc) {
  DB_OCI_SESSION_Record &s = conn->primary_session;
  // Callers start with a null *dsc, so after a failure a null pointer means that no handle was
  // made and errhp holds no describe error, while a set pointer means the describe itself failed
  // and errhp can be read.
  sword rc =
      OCIHandleAlloc(s.envhp, reinterpret_cast<void **>(dsc), OCI_HTYPE_DESCRIBE, 0, nullptr);
  if (rc != OCI_SUCCESS) return rc;
  // The name length goes in as bytes, not units: a type name of 6 UTF-16 units is passed as 12.
  return OCIDescribeAny(s.svchp, s.errhp, const_cast<SE_WCHAR *>(type_name),
                        static_cast<ub4>(db_wlen(type_name) * sizeof(SE_WCHAR)), OCI_OTYPE_NAME, 1,
                        OCI_PTYPE_TYPE, *dsc);
}

// Counts only while the session trace is on. db_oci_get_tdo calls it after a successful describe;
// db_oci_verify_object_existence does not count at all.
void S_count_describe_miss(DB_ConnectionRecord *conn) {
  if (conn->session_trace && conn->session_trace->level > 0)
    conn->session_trace->describe_current.desc_misses++;
}

using FlagQuery = sword (*)(OCIEnv *, OCIError *, void *, boolean *);

// Shared body of the exists, dirty and locked queries, which have the same OCI signature and
// differ only in the function passed as q. conn must not be null. On failure the error is
// recorded, its Oracle number is returned and *flag_out keeps its old value; flag_out may be null.
int S_flag_query(DB_ConnectionRecord *conn, FlagQuery q, void *instance, int32_t *flag_out) {
  DB_OCI_SESSION_Record &s = conn->primary_session;
  boolean flag = FALSE;
  if (q(s.envhp, s.errhp, instance, &flag) != OCI_SUCCESS) return S_record(conn);
  if (flag_out) *flag_out = flag ? 1 : 0;
  return SE_SUCCESS;
}

}  // namespace

extern "C" {

// Goes from the name to a describe handle, from there to the type's parameter, then to the REF of
// its descriptor, and pins that REF. A failed describe is recorded and gives the Oracle number;
// the later steps give the plain OCI status.
int db_oci_get_tdo(DB_ConnectionRecord *conn, const SE_WCHAR *type_name, OCIType **tdo) try {
  if (!conn || !type_name || !tdo) return SE_INVALID_POINTER;
  DB_OCI_SESSION_Record &s = conn->primary_session;
  OCIDescribe *dsc = nullptr;
  sword rc = S_describe_type(conn, type_name, &dsc);
  if (rc != OCI_SUCCESS) {
    // Without a describe handle there is no Oracle error to read, so the allocation status itself
    // is returned.
    int ora = dsc ? S_record(conn) : rc;
    if (dsc) OCIHandleFree(dsc, OCI_HTYPE_DESCRIBE);
    return ora;
  }
  OCIParam *param = nullptr;
  OCIRef *ref = nullptr;
  // The parameter belongs to the describe handle, so the handle has to outlive this chain and is
  // freed only after the pin.
  rc = OCIAttrGet(dsc, OCI_HTYPE_DESCRIBE, &param, nullptr, OCI_ATTR_PARAM, s.errhp);
  if (rc == OCI_SUCCESS)
    rc = OCIAttrGet(param, OCI_DTYPE_PARAM, &ref, nullptr, OCI_ATTR_REF_TDO, s.errhp);
  // The pin lasts for the session, so *tdo stays usable after the describe handle is gone. Each
  // step runs only if the one before succeeded, and rc keeps the first failure.
  if (rc == OCI_SUCCESS)
    rc = OCIObjectPin(s.envhp, s.errhp, ref, nullptr, OCI_PIN_ANY, OCI_DURATION_SESSION,
                      OCI_LOCK_NONE, reinterpret_cast<void **>(tdo));
  S_count_describe_miss(conn);
  OCIHandleFree(dsc, OCI_HTYPE_DESCRIBE);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Describes the type only to see whether that works. The two Oracle errors for a missing object
// become SE_TYPE_NOT_INSTALLED; another failure returns the OCI status. Unlike db_oci_get_tdo, it
// does not pass the error to dberr, so a missing type is answered but not recorded.
int db_oci_verify_object_existence(DB_ConnectionRecord *conn, const SE_WCHAR *type_name) try {
  if (!conn || !type_name) return SE_INVALID_POINTER;
  OCIDescribe *dsc = nullptr;
  sword rc = S_describe_type(conn, type_name, &dsc);
  int result = rc;
  if (rc != OCI_SUCCESS && dsc) {
    int ora = db_read_oci_error(conn->primary_session.errhp).code;
    if (ora == DB_ORA_NO_OBJECT || ora == DB_ORA_NO_TABLE) result = SE_TYPE_NOT_INSTALLED;
  }
  if (dsc) OCIHandleFree(dsc, OCI_HTYPE_DESCRIBE);
  return result;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_oci_type_exists(DB_ConnectionRecord *conn, void *instance, int32_t *flag_out) try {
  return S_flag_query(conn, OCIObjectExists, instance, flag_out);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_oci_type_is_dirty(DB_ConnectionRecord *conn, void *instance, int32_t *flag_out) try {
  return S_flag_query(conn, OCIObjectIsDirty, instance, flag_out);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_oci_type_is_locked(DB_ConnectionRecord *conn, void *instance, int32_t *flag_out) try {
  return S_flag_query(conn, OCIObjectIsLocked, instance, flag_out);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Property ids other than the five listed return success without a call to OCI, so success for
// such an id says nothing about the instance.
int db_oci_type_get_property(DB_ConnectionRecord *conn, void *instance, int32_t property,
                             const SE_WCHAR *) try {
  if (property != 1 && property != 4 && property != 5 && property != 6 && property != 7)
    return SE_SUCCESS;
  DB_OCI_SESSION_Record &s = conn->primary_session;
  ub8 value = 0;  // large enough for every property read here
  // Tells OCI the room in value: 8 bytes, the size of a ub8.
  ub4 size = sizeof value;
  if (OCIObjectGetProperty(s.envhp, s.errhp, instance, static_cast<OCIObjectPropId>(property),
                           &value, &size) != OCI_SUCCESS)
    return S_record(conn);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Writes the three states to the connection's log, then runs the property queries. Results of the
// single queries are not checked: the flags start at 0, so a query that fails logs the same (0) as
// a plain no, and the function still returns success.
int db_oci_type_diagnostics(DB_ConnectionRecord *conn, void *instance, const SE_WCHAR *name) try {
  int32_t exists = 0, dirty = 0, locked = 0;
  db_oci_type_exists(conn, instance, &exists);
  db_oci_type_is_dirty(conn, instance, &dirty);
  db_oci_type_is_locked(conn, instance, &locked);
  SE_ERRLOG log = db_conn_log(conn);
  SES_print_qelerr(log, 1, "%U exists? = (%d)\n", name, exists ? 1 : 0);
  SES_print_qelerr(log, 1, "%U is dirty? = (%d)\n", name, dirty ? 1 : 0);
  SES_print_qelerr(log, 1, "%U is locked? = (%d)\n", name, locked ? 1 : 0);
  for (int32_t property : {1, 4, 5, 6, 7}) db_oci_type_get_property(conn, instance, property, name);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// With no table given and the value argument FALSE, an object type yields a transient,
// referenceable instance. It lives for the session unless db_oci_free_object ends it sooner. The
// OCI status is returned as it is, without recording the error.
int db_oci_new_object(DB_ConnectionRecord *conn, OCIType *tdo, OCITypeCode typecode,
                      void **instance_out) try {
  DB_OCI_SESSION_Record &s = conn->primary_session;
  return OCIObjectNew(s.envhp, s.errhp, s.svchp, typecode, tdo, nullptr, OCI_DURATION_SESSION,
                      FALSE, instance_out);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_oci_free_object(DB_ConnectionRecord *conn, void *instance) try {
  DB_OCI_SESSION_Record &s = conn->primary_session;
  // The force flag frees the instance even while it is pinned or changed, so no pointer to it, nor
  // to its indicator, may be used afterwards.
  return OCIObjectFree(s.envhp, s.errhp, instance, OCI_OBJECTFREE_FORCE);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Gives back one pin of the instance. A failure is written to the connection's log here instead of
// going through dberr, and the Oracle number is returned.
int db_oci_unpin_object(DB_ConnectionRecord *conn, void *instance) try {
  DB_OCI_SESSION_Record &s = conn->primary_session;
  if (OCIObjectUnpin(s.envhp, s.errhp, instance) == OCI_SUCCESS) return SE_SUCCESS;
  ErrorVector v = db_read_oci_error(s.errhp);
  SES_print_qelerr(db_conn_log(conn), 0, "OCIObjectUnpin::(%d)\nError: %U\n", v.code, v.message);
  return v.code;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_oci_type_get_ind(DB_ConnectionRecord *conn, void *instance, void **indicator_out) try {
  DB_OCI_SESSION_Record &s = conn->primary_session;
  // The indicator is part of the instance's own storage: callers read or set it in place and do
  // not free it separately.
  return OCIObjectGetInd(s.envhp, s.errhp, instance, indicator_out);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Sets an attribute on one of the four handles of the primary session. The handle and the type
// passed to OCIAttrSet must agree, which is why both come from handle_type.
int db_oci_global_set_attr(DB_ConnectionRecord *conn, int32_t handle_type, void *value, ub4 length,
                           ub4 attribute) try {
  DB_OCI_SESSION_Record &s = conn->primary_session;
  void *handle;
  switch (handle_type) {
    case OCI_HTYPE_ENV:
      handle = s.envhp;
      break;
    case OCI_HTYPE_SVCCTX:
      handle = s.svchp;
      break;
    case OCI_HTYPE_SERVER:
      handle = s.srvhp;
      break;
    case OCI_HTYPE_SESSION:
      handle = s.sesshp;
      break;
    default:
      // A handle type outside the four is answered with success and nothing is set.
      return SE_SUCCESS;
  }
  return OCIAttrSet(handle, static_cast<ub4>(handle_type), value, length, attribute, s.errhp);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

namespace {

OCIError *S_err(DB_ConnectionRecord *conn) { return conn->primary_session.errhp; }
// Any nonzero value counts as signed.
uword S_sign(int32_t is_signed) { return is_signed ? OCI_NUMBER_SIGNED : OCI_NUMBER_UNSIGNED; }

}  // namespace

extern "C" {

// is_signed decides how the 32 bits are read: a value of -1 becomes -1 when signed and 4294967295
// when unsigned.
int db_oci_NUMBER_from_int(DB_ConnectionRecord *conn, int32_t value, int32_t is_signed,
                           OCINumber *number_out) try {
  return OCINumberFromInt(S_err(conn), &value, sizeof value, S_sign(is_signed), number_out);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The same conversion over 8 bytes; sizeof value is what tells OCI the width, so the parameter's
// type must not change unnoticed. Unsigned, -1 becomes 18446744073709551615.
int db_oci_NUMBER_from_int64(DB_ConnectionRecord *conn, int64_t value, int32_t is_signed,
                             OCINumber *number_out) try {
  return OCINumberFromInt(S_err(conn), &value, sizeof value, S_sign(is_signed), number_out);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// A number outside the 4-byte range is an OCI error. 3000000000 fails when signed; unsigned it
// fits, and the caller's int32_t then shows the same bits as -1294967296.
int db_oci_NUMBER_to_int(DB_ConnectionRecord *conn, const OCINumber *number, int32_t is_signed,
                         int32_t *int_out) try {
  return OCINumberToInt(S_err(conn), number, sizeof *int_out, S_sign(is_signed), int_out);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_oci_NUMBER_from_float(DB_ConnectionRecord *conn, float value, OCINumber *number_out) try {
  // The size argument picks the C type: 4 bytes are read as a float, 8 as a double.
  return OCINumberFromReal(S_err(conn), &value, sizeof value, number_out);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_oci_NUMBER_to_float(DB_ConnectionRecord *conn, const OCINumber *number,
                           float *float_out) try {
  return OCINumberToReal(S_err(conn), number, sizeof *float_out, float_out);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_oci_NUMBER_from_double(DB_ConnectionRecord *conn, double value, OCINumber *number_out) try {
  // Gives number_out a valid value before the conversion, whatever the caller's memory held.
  OCINumberSetZero(S_err(conn), number_out);
  return OCINumberFromReal(S_err(conn), &value, sizeof value, number_out);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_oci_NUMBER_to_double(DB_ConnectionRecord *conn, const OCINumber *number,
                            double *double_out) try {
  return OCINumberToReal(S_err(conn), number, sizeof *double_out, double_out);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_oci_NUMBER_array_to_double(DB_ConnectionRecord *conn, const OCINumber **numbers,
                                  int32_t count, double *doubles_out) try {
  // Must come before the cast to uword, which would turn a negative count into a huge one. numbers
  // is an array of pointers, one to each NUMBER, and doubles_out needs room for count values.
  if (count <= 0) return 0;
  return OCINumberToRealArray(S_err(conn), numbers, static_cast<uword>(count), sizeof(double),
                              doubles_out);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// dst has no size argument: the caller must provide room for the whole string and one more unit
// for the terminating zero.
int db_oci_STRING_to_text(DB_ConnectionRecord *conn, SE_WCHAR *dst,
                          const OCIString *ocistring) try {
  if (!conn || !dst || !ocistring) return SE_INVALID_POINTER;
  OCIEnv *env = conn->primary_session.envhp;
  // OCI gives the size in bytes: 6 bytes make 3 units, so dst[0] to dst[2] are copied and dst[3]
  // becomes the terminator.
  size_t units = OCIStringSize(env, ocistring) / sizeof(SE_WCHAR);
  std::memcpy(dst, OCIStringPtr(env, ocistring), units * sizeof(SE_WCHAR));
  dst[units] = 0;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The length goes in as the bytes of the UTF-16 units before the
// terminating zero unit: a count up to the first zero byte would cut every
// Latin character's text after its first byte.
int db_oci_STRING_from_text(DB_ConnectionRecord *conn, const SE_WCHAR *text,
                            OCIString **ocistring) try {
  // Only the outer pointer is checked. OCI also reads *ocistring: null makes it allocate a new
  // string, otherwise it must be a valid OCIString, which is resized and reused.
  if (!conn || !text || !ocistring) return SE_INVALID_POINTER;
  DB_OCI_SESSION_Record &s = conn->primary_session;
  return OCIStringAssignText(s.envhp, s.errhp, reinterpret_cast<const oratext *>(text),
                             static_cast<ub4>(db_wlen(text) * sizeof(SE_WCHAR)), ocistring);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
