// Oracle collections over the connection's primary session: appends of
// single elements and of integer and double arrays, trim, size and element
// reads; the id list bound as one number-table collection (":numtab"); and
// the header of a fetched SDO_GEOMETRY.
// Not here: the conversions of single numbers (oci_types.cpp).
#include "access_internal.h"
#include "db_access.h"
#include "db_guard.h"
#include "db_sdo_geometry.h"
#include "qel_status.h"

namespace {

// Neither helper checks the connection, so a function that uses them needs a non-null one whose
// primary session already has its handles.
OCIEnv *S_env(DB_ConnectionRecord *conn) { return conn->primary_session.envhp; }
OCIError *S_err(DB_ConnectionRecord *conn) { return conn->primary_session.errhp; }

// A null ind tells OCI that the element is not null. OCI copies the element into the collection,
// which is why callers can pass a number on their stack and reuse it for the next element. A
// failure comes back as the code read from the error handle, not as the bare OCI status.
int S_append(DB_ConnectionRecord *conn, const void *element, const void *ind, OCIColl *collection) {
  if (OCICollAppend(S_env(conn), S_err(conn), element, ind, collection) == OCI_SUCCESS)
    return SE_SUCCESS;
  return db_read_oci_error(S_err(conn)).code;
}

// Appends count signed numbers, from the 32-bit or the 64-bit values.
// Signed: an unsigned conversion would store -1 as 4294967295.
int S_append_numbers(DB_ConnectionRecord *conn, const int32_t *small, const int64_t *large,
                     int32_t count, OCIColl *collection) {
  // A non-null small decides the source, so exactly one of the two arrays is to be given. The
  // first failure ends the loop and leaves what was already appended: a failure at index 2 leaves
  // the numbers of indexes 0 and 1 in the collection. A count of zero or less appends nothing and
  // succeeds.
  for (int32_t i = 0; i < count; i++) {
    OCINumber n;
    int rc = small ? db_oci_NUMBER_from_int(conn, small[i], 1, &n)
                   : db_oci_NUMBER_from_int64(conn, large[i], 1, &n);
    if (rc == SE_SUCCESS) rc = db_oci_append_column_to_type(conn, &n, collection);
    if (rc != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
}

}  // namespace

extern "C" {

int db_oci_append_column_to_type(DB_ConnectionRecord *conn, const void *element,
                                 OCIColl *collection) try {
  return S_append(conn, element, nullptr, collection);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_oci_append_null_to_type(DB_ConnectionRecord *conn, const void *element,
                               OCIColl *collection) try {
  OCIInd null_ind = OCI_IND_NULL;
  return S_append(conn, element, &null_ind, collection);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_oci_append_str_column_to_type(DB_ConnectionRecord *conn, const void *element,
                                     OCIColl *collection) try {
  // The OCI status itself is returned here, so a failure is not the error-handle code that
  // S_append would give.
  return OCICollAppend(S_env(conn), S_err(conn), element, nullptr, collection);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_oci_collection_append_int_array(DB_ConnectionRecord *conn, const int32_t *values,
                                       int32_t count, OCIColl *collection) try {
  const int64_t *none = nullptr;
  return S_append_numbers(conn, values, none, count, collection);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_oci_collection_append_int64_array(DB_ConnectionRecord *conn, const int64_t *values,
                                         int32_t count, OCIColl *collection) try {
  const int32_t *none = nullptr;
  return S_append_numbers(conn, none, values, count, collection);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_oci_collection_append_double_array(DB_ConnectionRecord *conn, const double *values,
                                          int32_t count, OCIColl *collection) try {
  for (int32_t i = 0; i < count; i++) {
    OCINumber n;
    int rc = db_oci_NUMBER_from_double(conn, values[i], &n);
    if (rc == SE_SUCCESS) rc = db_oci_append_column_to_type(conn, &n, collection);
    if (rc != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_oci_trim_elements(DB_ConnectionRecord *conn, OCIColl *collection) try {
  // Trimming by the current size removes every element, so the collection ends up empty but still
  // allocated and can be filled again. If the size cannot be read, nothing is trimmed and that
  // status is returned.
  sb4 size = 0;
  sword rc = OCICollSize(S_env(conn), S_err(conn), collection, &size);
  return rc == OCI_SUCCESS ? OCICollTrim(S_env(conn), S_err(conn), size, collection) : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_oci_get_collection_size(DB_ConnectionRecord *conn, const OCIColl *collection,
                               sb4 *size_out) try {
  return OCICollSize(S_env(conn), S_err(conn), collection, size_out);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_oci_get_element(DB_ConnectionRecord *conn, const OCIColl *collection, sb4 index,
                       boolean *exists_out, void **element_out, int32_t *is_null_out) try {
  void *ind = nullptr;
  sword rc =
      OCICollGetElem(S_env(conn), S_err(conn), collection, index, exists_out, element_out, &ind);
  // An element that comes back without an indicator counts as not null, so a 0 here does not prove
  // that the element exists; exists_out has to be checked for that. Callers with no interest in
  // nulls may pass a null is_null_out.
  if (is_null_out) *is_null_out = ind && *static_cast<OCIInd *>(ind) == OCI_IND_NULL ? 1 : 0;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_oci_get_element_array(DB_ConnectionRecord *conn, const OCIColl *collection, sb4 index,
                             boolean *exists_out, void **elements_out, void **indicators_out,
                             uword *count_inout) try {
  return OCICollGetElemArray(S_env(conn), S_err(conn), collection, index, exists_out, elements_out,
                             indicators_out, count_inout);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_sda_array_bind_multiset(DB_StreamRecord *stream, DB_SDA_DEF *sda, int32_t count,
                               const int32_t *ids) try {
  // A null ids is accepted with a count of 0, which binds an empty collection.
  if (!stream || !sda || !stream->connection || (count > 0 && !ids)) return SE_INVALID_POINTER;
  DB_ConnectionRecord *conn = stream->connection;
  if (!conn->numtab_tdo) return SE_INVALID_POINTER;
  // The stream owns one collection at a time. The one from an earlier bind has to go first,
  // because creating the new object overwrites the only pointer to it.
  db_oci_free_multiset(stream);
  int rc = db_oci_new_object(conn, conn->numtab_tdo, OCI_TYPECODE_VARRAY, &stream->multiset_object);
  if (rc != SE_SUCCESS) {
    stream->multiset_object = nullptr;
    return rc;
  }
  OCIColl *coll = static_cast<OCIColl *>(stream->multiset_object);
  for (int32_t i = 0; i < count && rc == SE_SUCCESS; i++) {
    OCINumber n;
    rc = db_oci_NUMBER_from_int(conn, ids[i], 1, &n);
    if (rc == SE_SUCCESS) rc = db_oci_append_column_to_type(conn, &n, coll);
  }
  // The partly filled collection stays on the stream after a failed append, and the next bind or
  // db_oci_free_multiset releases it.
  if (rc != SE_SUCCESS) return rc;
  // The bind gets the address of the pointer inside the stream, so the stream record must stay in
  // place and the collection must stay allocated until the statement has run.
  return db_sda_bind_object_by_name(sda, ":numtab", conn->numtab_tdo, &stream->multiset_object,
                                    SQLT_NTY, nullptr);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

void db_oci_free_multiset(DB_StreamRecord *stream) try {
  if (!stream || !stream->multiset_object) return;
  if (stream->connection) db_oci_free_object(stream->connection, stream->multiset_object);
  // Clearing the pointer makes a second call do nothing and keeps the next bind from freeing the
  // same object again.
  stream->multiset_object = nullptr;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

int db_oci_geom_is_null(const DB_SdoGeometryInd *indicator) try {
  return indicator && indicator->_atomic == OCI_IND_NULL ? 1 : 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_oci_get_geom_info(DB_ConnectionRecord *conn, DB_SdoReadContext *context,
                         DB_SdoGeometry *value, DB_SdoGeometryInd *indicator) try {
  context->value = value;
  context->indicator = indicator;
  context->point_only = 0;
  if (db_oci_geom_is_null(indicator)) return SE_SDO_GEOMETRY_NULL;
  // The indicators are tested before the matching members of value are used, since a null
  // attribute has no usable content. Elements take precedence over a point: 3 element entries and
  // 10 ordinates give counts 3 and 10 with point_only 0, even if a point is present too. A point
  // alone gives counts 0 and 0 with point_only 1.
  bool has_elements = indicator->sdo_elem_info != OCI_IND_NULL;
  bool has_point = indicator->sdo_point._atomic != OCI_IND_NULL;
  if (has_elements) {
    sb4 elements = 0, ordinates = 0;
    sword rc = db_oci_get_collection_size(conn, value->sdo_elem_info, &elements);
    if (rc == OCI_SUCCESS && indicator->sdo_ordinates != OCI_IND_NULL)
      rc = db_oci_get_collection_size(conn, value->sdo_ordinates, &ordinates);
    if (rc != OCI_SUCCESS) return rc;
    context->element_count = elements;
    context->ordinate_count = ordinates;
  } else if (has_point) {
    context->element_count = context->ordinate_count = 0;
    context->point_only = 1;
  }
  // A null SRID is passed on as 0. The assignment comes before the tests for emptiness, so an
  // empty geometry still delivers its SRID, whereas a null one has returned earlier and leaves the
  // SRID untouched.
  int32_t srid = 0;
  if (indicator->sdo_srid != OCI_IND_NULL) db_oci_NUMBER_to_int(conn, &value->sdo_srid, 1, &srid);
  if (context->geometry) context->geometry->srid = srid;
  if (!has_elements && !has_point) return SE_SDO_GEOMETRY_EMPTY;
  // An element array that is present but has no entries, with no ordinates and no point, counts as
  // empty just like one that is null.
  if (has_point || context->element_count != 0 || context->ordinate_count != 0) return SE_SUCCESS;
  return SE_SDO_GEOMETRY_EMPTY;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
