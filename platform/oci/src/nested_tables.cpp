// Nested tables on the client: OCITable* over a collection instance, whose
// elements OCITableDelete deletes in place (the others keep their
// indexes, 0-based as in OCI). OCICollSize counts deleted elements,
// OCITableSize does not; OCICollGetElem finds no deleted element.
// Not here: collections in general (objects.cpp), their memory (objtype.cpp).
#include "objtype.h"

using namespace oci_pg;

namespace {

bool is_deleted(const OCIColl *c, size_t i) { return i < c->deleted.size() && c->deleted[i]; }

// The collection at tbl, or null with the error on err.
OCIColl *table_of(OCIError *err, const void *tbl) {
  OCIColl *c = live_coll(tbl);
  if (!c) fail(err, ORA_BAD_OBJECT_ADDRESS, "not a collection");
  return c;
}

// The existing element nearest index in direction step (+1, -1), from
// index + step on; -1 when there is none.
sb4 next_existing(const OCIColl *c, sb4 index, int step) {
  for (sb8 i = sb8(index) + step; i >= 0 && i < sb8(c->vals.size()); i += step)
    if (!is_deleted(c, size_t(i))) return sb4(i);
  return -1;
}

sword out_of_range(OCIError *err, sb4 index, const OCIColl *c) {
  return fail(err, ORA_INDEX_OUT_OF_RANGE,
              "given index [" + std::to_string(index) + "] must be in the range of [0] to [" +
                  std::to_string(sb4(c->vals.size()) - 1) + "]");
}

}  // namespace

namespace oci_pg {

bool table_element_deleted(const OCIColl *c, size_t i) { return is_deleted(c, i); }

}  // namespace oci_pg

extern "C" {

sword OCITableSize(OCIEnv *, OCIError *e, const OCITable *tbl, sb4 *size) {
  OCIError *err = error_of(e);
  if (!err || !size) return OCI_INVALID_HANDLE;
  OCIColl *c = table_of(err, tbl);
  if (!c) return OCI_ERROR;
  sb4 n = 0;
  for (size_t i = 0; i < c->vals.size(); ++i) n += is_deleted(c, i) ? 0 : 1;
  *size = n;
  return OCI_SUCCESS;
}

sword OCITableExists(OCIEnv *, OCIError *e, const OCITable *tbl, sb4 index, boolean *exists) {
  OCIError *err = error_of(e);
  if (!err || !exists) return OCI_INVALID_HANDLE;
  OCIColl *c = table_of(err, tbl);
  if (!c) return OCI_ERROR;
  *exists = index >= 0 && size_t(index) < c->vals.size() && !is_deleted(c, size_t(index));
  return OCI_SUCCESS;
}

// Deletes the element at index (ORA-22160 when it is deleted already,
// ORA-22165 when there is none).
sword OCITableDelete(OCIEnv *, OCIError *e, sb4 index, OCITable *tbl) {
  OCIError *err = error_of(e);
  if (!err) return OCI_INVALID_HANDLE;
  OCIColl *c = table_of(err, tbl);
  if (!c) return OCI_ERROR;
  if (index < 0 || size_t(index) >= c->vals.size()) return out_of_range(err, index, c);
  if (is_deleted(c, size_t(index)))
    return fail(err, ORA_ELEMENT_DELETED,
                "element at index [" + std::to_string(index) + "] does not exist");
  if (c->deleted.size() < c->vals.size()) c->deleted.resize(c->vals.size(), false);
  c->deleted[size_t(index)] = true;
  return OCI_SUCCESS;
}

// The first and last existing indexes (ORA-22166 for an empty table).
sword OCITableFirst(OCIEnv *, OCIError *e, const OCITable *tbl, sb4 *index) {
  OCIError *err = error_of(e);
  if (!err || !index) return OCI_INVALID_HANDLE;
  OCIColl *c = table_of(err, tbl);
  if (!c) return OCI_ERROR;
  sb4 i = next_existing(c, -1, 1);
  if (i < 0) return fail(err, ORA_COLLECTION_EMPTY, "collection is empty");
  *index = i;
  return OCI_SUCCESS;
}

sword OCITableLast(OCIEnv *, OCIError *e, const OCITable *tbl, sb4 *index) {
  OCIError *err = error_of(e);
  if (!err || !index) return OCI_INVALID_HANDLE;
  OCIColl *c = table_of(err, tbl);
  if (!c) return OCI_ERROR;
  sb4 i = next_existing(c, sb4(c->vals.size()), -1);
  if (i < 0) return fail(err, ORA_COLLECTION_EMPTY, "collection is empty");
  *index = i;
  return OCI_SUCCESS;
}

// The existing index after (before) index: *exists FALSE when there is none.
sword OCITableNext(OCIEnv *, OCIError *e, sb4 index, const OCITable *tbl, sb4 *next_index,
                   boolean *exists) {
  OCIError *err = error_of(e);
  if (!err || !next_index || !exists) return OCI_INVALID_HANDLE;
  OCIColl *c = table_of(err, tbl);
  if (!c) return OCI_ERROR;
  sb4 i = next_existing(c, index < -1 ? -1 : index, 1);
  *exists = i >= 0;
  if (i >= 0) *next_index = i;
  return OCI_SUCCESS;
}

sword OCITablePrev(OCIEnv *, OCIError *e, sb4 index, const OCITable *tbl, sb4 *prev_index,
                   boolean *exists) {
  OCIError *err = error_of(e);
  if (!err || !prev_index || !exists) return OCI_INVALID_HANDLE;
  OCIColl *c = table_of(err, tbl);
  if (!c) return OCI_ERROR;
  const sb4 n = sb4(c->vals.size());
  sb4 i = next_existing(c, index > n ? n : index, -1);
  *exists = i >= 0;
  if (i >= 0) *prev_index = i;
  return OCI_SUCCESS;
}

}  // extern "C"
