// Defining output buffers of a prepared statement descriptor by select-list
// position: plain, as arrays of structures, as objects, and the character
// set and LOB prefetch attributes of a define. Positions count from 1.
#include "access_internal.h"

namespace {

// The largest sb4 value, given as the buffer size of a dynamic fetch, where the length of the
// value is not known when the define is made.
constexpr sb4 kDynamicFetchSize = 2147483647;

// With define_slots = 3, positions 1 to 3 pass. Position 0 must be refused here because the
// callers index define_handles with pos - 1, which would wrap for an unsigned 0.
bool S_slot_ok(const DB_SDA_DEF *sda, ub4 pos) {
  return db_sda_is_initialised(sda) && sda->stmthp && pos >= 1 &&
         pos <= static_cast<ub4>(sda->define_slots);
}

// OCI receives the address of the slot: a null slot gets a define handle allocated by OCI, and a
// filled one is redefined. The other helpers read the handle back from the same slot.
int S_define(DB_SDA_DEF *sda, ub4 pos, void *valuep, sb4 value_sz, ub2 dty, void *indp,
             ub2 *rlenp, ub2 *rcodep, ub4 mode) {
  sword rc = OCIDefineByPos(sda->stmthp, &sda->define_handles[pos - 1], sda->errhp, pos, valuep,
                            value_sz, dty, indp, rlenp, rcodep, mode);
  return rc == OCI_SUCCESS ? SE_SUCCESS : S_get_error_code(sda, rc);
}

int S_set_define_attr(DB_SDA_DEF *sda, ub4 pos, void *value, ub4 attr) {
  sword rc = OCIAttrSet(sda->define_handles[pos - 1], OCI_HTYPE_DEFINE, value, 0, attr,
                        sda->errhp);
  return rc == OCI_SUCCESS ? SE_SUCCESS : S_get_error_code(sda, rc);
}

bool S_defined(const DB_SDA_DEF *sda, ub4 pos) {
  return S_slot_ok(sda, pos) && sda->define_handles[pos - 1];
}

}  // namespace

extern "C" int db_sda_define_by_pos(DB_SDA_DEF *sda, ub4 pos, void *valuep, sb4 value_sz,
                                    ub2 dty, void *indp, ub2 *rlenp, ub2 *rcodep) {
  if (!db_sda_is_initialised(sda)) return SE_INVALID_PARAM_VALUE;
  // A position beyond the declared columns is logged and has its own status. Position 0 passes
  // this test and is refused by S_slot_ok below.
  if (static_cast<ub4>(sda->ndfn_cols) < pos) {
    SES_print_qelerr(nullptr, 0, "db_sda_define_by_pos Error: ndfn_cols = %d, pos = %d\n\n",
                     sda->ndfn_cols, static_cast<int>(pos));
    return SE_DB_IO_ERROR;
  }
  if (!S_slot_ok(sda, pos)) return SE_INVALID_PARAM_VALUE;
  ub4 mode = OCI_DEFAULT;
  // A long column given with size 0 has no buffer yet. It is defined for dynamic fetch, so its
  // data is supplied piece by piece while fetching.
  if (value_sz == 0 && (dty == SQLT_LBI || dty == SQLT_LNG)) {
    value_sz = kDynamicFetchSize;
    mode = OCI_DYNAMIC_FETCH;
  }
  return S_define(sda, pos, valuep, value_sz, dty, indp, rlenp, rcodep, mode);
}

extern "C" int db_sda_define_array_by_pos(DB_SDA_DEF *sda, ub4 pos, void *valuep, sb4 value_sz,
                                          ub2 dty, void *indp, ub2 *rlenp, ub4 skip,
                                          ub2 *rcodep) {
  if (!S_slot_ok(sda, pos)) return SE_INVALID_PARAM_VALUE;
  ub4 mode = OCI_DEFAULT;
  if (value_sz == 0 && dty == SQLT_LBI) {
    value_sz = kDynamicFetchSize;
    mode = OCI_DYNAMIC_FETCH;
  }
  int rc = S_define(sda, pos, valuep, value_sz, dty, indp, rlenp, rcodep, mode);
  if (rc != SE_SUCCESS) return rc;
  // The value stride is the caller's structure size, while indicators and lengths are packed
  // two-byte arrays. With skip = 40, the third row has its value at byte 80 and its indicator at
  // byte 4.
  sword orc = OCIDefineArrayOfStruct(sda->define_handles[pos - 1], sda->errhp, skip,
                                     indp ? 2 : 0, rlenp ? 2 : 0, 0);
  return orc == OCI_SUCCESS ? SE_SUCCESS : S_get_error_code(sda, orc);
}

extern "C" int db_sda_define_object_by_pos(DB_SDA_DEF *sda, ub4 pos, OCIType *tdo,
                                           void **instance_pp, ub2 dty, void **indicator_pp) {
  if (!S_slot_ok(sda, pos)) return SE_INVALID_PARAM_VALUE;
  // The plain define carries no buffers. It creates the handle that OCIDefineObject then needs to
  // attach the type and the instance pointers.
  int rc = S_define(sda, pos, nullptr, 0, dty, nullptr, nullptr, nullptr, OCI_DEFAULT);
  if (rc != SE_SUCCESS) return rc;
  sword orc = OCIDefineObject(sda->define_handles[pos - 1], sda->errhp, tdo, instance_pp, nullptr,
                              indicator_pp, nullptr);
  return orc == OCI_SUCCESS ? SE_SUCCESS : S_get_error_code(sda, orc);
}

extern "C" int db_sda_set_define_unicode_attrs(DB_ConnectionRecord *conn, DB_SDA_DEF *sda,
                                               ub4 pos) {
  if (!conn || !S_defined(sda, pos)) return SE_INVALID_PARAM_VALUE;
  ub1 form = SQLCS_NCHAR;
  ub2 csid = conn->utf16_charset_id;
  // The form has to be set before the character set id, because OCI may reset the id when the form
  // changes.
  int rc = S_set_define_attr(sda, pos, &form, OCI_ATTR_CHARSET_FORM);
  return rc == SE_SUCCESS ? S_set_define_attr(sda, pos, &csid, OCI_ATTR_CHARSET_ID) : rc;
}

extern "C" int db_sda_set_define_lobprefetch_attr(DB_ConnectionRecord *conn, DB_SDA_DEF *sda,
                                                  ub4 pos, ub4 size) {
  if (!conn) return SE_INVALID_POINTER;
  // On a release below 15 nothing is set and success is returned, even for a position that would
  // be refused below.
  if (conn->dbms_release < 15) return SE_SUCCESS;
  if (!S_defined(sda, pos)) return SE_INVALID_PARAM_VALUE;
  boolean on = TRUE;
  int rc = S_set_define_attr(sda, pos, &size, OCI_ATTR_LOBPREFETCH_SIZE);
  return rc == SE_SUCCESS ? S_set_define_attr(sda, pos, &on, OCI_ATTR_LOBPREFETCH_LENGTH) : rc;
}
