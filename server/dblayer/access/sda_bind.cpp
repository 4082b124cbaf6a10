// Binding and defining the variables of a prepared statement descriptor.
// Binds: by name, by position, as arrays, as objects, as data supplied at
// execute time, and the character-set attributes of national-character
// binds. Placeholder names are looked up in the descriptor's name slots so
// that rebinding the same names reuses their slots and OCI bind handles in
// any order. Defines: output buffers by select-list position (counting from
// 1), plain, as arrays of structures, as objects, and the character set and
// LOB prefetch attributes of a define.
#include <strings.h>
#include <cstring>

#include "access_internal.h"
#include "db_guard.h"
#include "qel_convert.h"

namespace {

// Largest size in bytes that S_cap lets through for a character bind.
constexpr sb4 kCharBindCap = 4000;

bool S_prepared(const DB_SDA_DEF *sda) { return db_sda_is_initialised(sda) && sda->stmthp; }

// The length limit leaves room for the terminating zero, which is what lets S_get_bind_handle_pos
// copy the name into its slot without a further check.
bool S_name_ok(const char *name) {
  return name && name[0] && strlen(name) < DB_SDA_BIND_NAME_BYTES;
}

int S_first_empty_slot(const DB_SDA_DEF *sda) {
  for (int i = 0; i < sda->bind_slots; i++) {
    if (!sda->bind_names[i][0]) return i;
  }
  return -1;
}

// The slot of a placeholder name: a known name keeps its slot (after an
// execute every name of the previous binding is known), a new name takes
// the next one. Returns the slot, or -66 when the name cannot be placed.
int S_get_bind_handle_pos(DB_SDA_DEF *sda, const char *name) {
  if (!S_name_ok(name) || sda->bind_slots <= 0) return SE_INVALID_PARAM_VALUE;
  // Before an execute only the names placed so far are searched; afterwards all slots are. With 3
  // slots and 2 names placed, n is 2 and a new name takes slot 2. After an execute n is 3, so a
  // new name needs an empty slot, and there is none if all three are named.
  int n = sda->executed == 1 ? sda->bind_slots : sda->bind_names_used;
  // Keeps the search inside the slot array whatever the count of used names says.
  if (n > sda->bind_slots) n = sda->bind_slots;
  for (int i = 0; i < n; i++) {
    // Oracle does not distinguish case in placeholder names, so :ID and :id have to share one slot
    // and one bind handle.
    if (strcasecmp(sda->bind_names[i], name) == 0) return i;
  }
  int slot = n < sda->bind_slots ? n : S_first_empty_slot(sda);
  if (slot < 0) return SE_INVALID_PARAM_VALUE;
  strcpy(sda->bind_names[slot], name);
  sda->bind_names_used++;
  return slot;
}

bool S_is_char_type(ub2 dty) { return dty == SQLT_STR || dty == SQLT_VCS || dty == SQLT_AFC; }

// Only character types are capped: SQLT_STR with 8000 bytes is bound as 4000, while SQLT_LNG with
// 8000 stays at 8000.
sb4 S_cap(ub2 dty, sb4 value_sz) {
  return S_is_char_type(dty) && value_sz > kCharBindCap ? kCharBindCap : value_sz;
}

// The arguments of one OCIBindByName besides statement, slot and name.
struct BindCall {
  void *valuep;
  sb4 value_sz;
  ub2 dty;
  void *indp;
  ub2 *alenp;
  ub2 *rcodep;
  ub4 maxarr_len;
  ub4 *curelep;
  ub4 mode;
};

// OCIBindByName on the slot of `name`, which goes to *slot_out; 0, a host
// status, or the Oracle error number of the failed call.
int S_bind_name(DB_SDA_DEF *sda, const char *name, const BindCall &c, int *slot_out) {
  if (!S_prepared(sda)) return SE_INVALID_PARAM_VALUE;
  int slot = S_get_bind_handle_pos(sda, name);
  if (slot < 0) return slot;
  SE_WCHAR wname[DB_SDA_BIND_NAME_BYTES];
  if (SES_WCharsFromAChars(wname, name, -1) < 0) return SE_INVALID_PARAM_VALUE;
  // OCI allocates the bind handle when the slot's pointer is null and reuses it otherwise. The
  // name goes in as UTF-16 with its length in bytes, so ":id" is 3 units and 6 bytes.
  sword rc = OCIBindByName(
      sda->stmthp, &sda->bind_handles[slot], sda->errhp, reinterpret_cast<OraText *>(wname),
      static_cast<sb4>(db_wlen(wname) * sizeof(SE_WCHAR)), c.valuep, c.value_sz, c.dty, c.indp,
      c.alenp, c.rcodep, c.maxarr_len, c.curelep, c.mode);
  // *slot_out stays unset on this and the earlier failures, so callers must check the status
  // before they use the slot.
  if (rc != OCI_SUCCESS) return S_get_error_code(sda, rc);
  *slot_out = slot;
  return SE_SUCCESS;
}

int S_set_bind_attr(DB_SDA_DEF *sda, int slot, void *value, ub4 attr) {
  sword rc = OCIAttrSet(sda->bind_handles[slot], OCI_HTYPE_BIND, value, 0, attr, sda->errhp);
  return rc == OCI_SUCCESS ? SE_SUCCESS : S_get_error_code(sda, rc);
}

// The form goes first because setting it resets the character set id to that form's default; in
// the other order the id would be lost. The first failure ends the sequence.
int S_set_charset_attrs(DB_SDA_DEF *sda, int slot, ub1 csform, ub2 csid, sb4 maxdata) {
  int rc = S_set_bind_attr(sda, slot, &csform, OCI_ATTR_CHARSET_FORM);
  if (rc == SE_SUCCESS) rc = S_set_bind_attr(sda, slot, &csid, OCI_ATTR_CHARSET_ID);
  if (rc == SE_SUCCESS) rc = S_set_bind_attr(sda, slot, &maxdata, OCI_ATTR_MAXDATA_SIZE);
  return rc;
}

}  // namespace

// Binds one value. OCI keeps the addresses of the value, indicator and length, and reads them at
// the execute, so they must stay valid until then.
extern "C" int db_sda_bind_by_name(DB_SDA_DEF *sda, const char *name, void *valuep, sb4 value_sz,
                                   ub2 dty, void *indp, ub2 *alenp) try {
  int slot;
  BindCall c{valuep, S_cap(dty, value_sz), dty, indp, alenp, nullptr, 0, nullptr, OCI_DEFAULT};
  return S_bind_name(sda, name, c, &slot);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Uses the same handle array as the binds by name, position 1 being bind_handles[0], but enters
// nothing in bind_names. A later bind by name therefore does not see the slot as taken.
extern "C" int db_sda_bind_by_pos(DB_SDA_DEF *sda, ub4 pos, void *valuep, sb4 value_sz, ub2 dty,
                                  void *indp, ub2 *alenp) try {
  if (!S_prepared(sda) || pos < 1 || pos > static_cast<ub4>(sda->bind_slots))
    return SE_INVALID_PARAM_VALUE;
  sword rc = OCIBindByPos(sda->stmthp, &sda->bind_handles[pos - 1], sda->errhp, pos, valuep,
                          S_cap(dty, value_sz), dty, indp, alenp, nullptr, 0, nullptr, OCI_DEFAULT);
  return rc == OCI_SUCCESS ? SE_SUCCESS : S_get_error_code(sda, rc);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The size is not capped here, and it also becomes the maximum data size attribute of the bind.
extern "C" int db_sda_bind_by_name_with_charset(DB_SDA_DEF *sda, const char *name, void *valuep,
                                                sb4 value_sz, ub2 dty, void *indp, ub2 *alenp,
                                                ub1 csform, ub2 csid) try {
  int slot;
  BindCall c{valuep, value_sz, dty, indp, alenp, nullptr, 0, nullptr, OCI_DEFAULT};
  int rc = S_bind_name(sda, name, c, &slot);
  return rc == SE_SUCCESS ? S_set_charset_attrs(sda, slot, csform, csid, value_sz) : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Binds one column of an array of row structures. The value and its indicator lie in the same
// structure and so share the stride: with skip 48, the row at index 2 has its value at valuep + 96
// and its indicator at indp + 96.
extern "C" int db_sda_bind_rows_by_name(DB_SDA_DEF *sda, const char *name, void *valuep,
                                        sb4 value_sz, ub2 dty, void *indp, ub4 skip) try {
  int slot;
  BindCall c{valuep, S_cap(dty, value_sz), dty, indp, nullptr, nullptr, 0, nullptr, OCI_DEFAULT};
  int rc = S_bind_name(sda, name, c, &slot);
  if (rc != SE_SUCCESS) return rc;
  sword orc =
      OCIBindArrayOfStruct(sda->bind_handles[slot], sda->errhp, skip, indp ? skip : 0, 0, 0);
  return orc == OCI_SUCCESS ? SE_SUCCESS : S_get_error_code(sda, orc);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Binds an array with a maximum length and a current element count. Here only the values are skip
// bytes apart; indicators and lengths are separate packed arrays of 2-byte entries, hence the
// strides of 2. If skip, maxarr_len or curelep is zero, the plain bind is left as it is and its
// elements lie value_sz apart.
extern "C" int db_sda_bind_array_by_name(DB_SDA_DEF *sda, const char *name, void *valuep,
                                         sb4 value_sz, ub2 dty, void *indp, ub2 *alenp,
                                         ub4 maxarr_len, ub4 *curelep, ub4 skip, ub2 *rcodep) try {
  int slot;
  BindCall c{valuep, value_sz, dty, indp, alenp, rcodep, maxarr_len, curelep, OCI_DEFAULT};
  int rc = S_bind_name(sda, name, c, &slot);
  if (rc != SE_SUCCESS || !skip || !maxarr_len || !curelep) return rc;
  sword orc = OCIBindArrayOfStruct(sda->bind_handles[slot], sda->errhp, skip, indp ? 2 : 0,
                                   alenp ? 2 : 0, 0);
  return orc == OCI_SUCCESS ? SE_SUCCESS : S_get_error_code(sda, orc);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Declares a value whose data OCI asks for during the execute. Without callbacks the bind ends
// here, and whoever runs the execute has to supply the pieces.
extern "C" int db_sda_bind_at_execute(DB_SDA_DEF *sda, const char *name, void *valuep, sb4 value_sz,
                                      ub2 dty, int with_callbacks, OCICallbackInBind in_callback,
                                      OCICallbackOutBind out_callback) try {
  int slot;
  BindCall c{valuep, value_sz, dty, nullptr, nullptr, nullptr, 0, nullptr, OCI_DATA_AT_EXEC};
  int rc = S_bind_name(sda, name, c, &slot);
  if (rc != SE_SUCCESS || !with_callbacks) return rc;
  // Both callbacks get the same context: the one set in the descriptor, or else the address of its
  // ret_indicators. In the second case the descriptor must not move or go away before the execute.
  void *ctx = sda->use_callback_context == 1 ? sda->callback_context
                                             : static_cast<void *>(&sda->ret_indicators);
  sword orc =
      OCIBindDynamic(sda->bind_handles[slot], sda->errhp, ctx, in_callback, ctx, out_callback);
  return orc == OCI_SUCCESS ? SE_SUCCESS : S_get_error_code(sda, orc);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_sda_bind_object_by_name(DB_SDA_DEF *sda, const char *name, OCIType *tdo,
                                          void **instance_pp, ub2 dty, void **indicator_pp) try {
  int slot;
  // The named bind carries no value; it only makes the handle that OCIBindObject then fills with
  // the type and the addresses of the instance and indicator pointers.
  BindCall c{nullptr, 0, dty, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT};
  int rc = S_bind_name(sda, name, c, &slot);
  if (rc != SE_SUCCESS) return rc;
  // This call reports through the connection's error handle, not the statement's, so its failure
  // has to be read with S_get_session_error_code.
  OCIError *errhp = sda->connection ? sda->connection->primary_session.errhp : nullptr;
  sword orc = OCIBindObject(sda->bind_handles[slot], errhp, tdo, instance_pp, nullptr, indicator_pp,
                            nullptr);
  return orc == OCI_SUCCESS ? SE_SUCCESS : S_get_session_error_code(sda, orc);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Binds nothing: it looks up the type descriptor that an object bind or define needs. The
// descriptor is held for the session, and *tdo_out is written only on success.
extern "C" int db_sda_bind_type(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, const SE_WCHAR *schema,
                                const SE_WCHAR *type_name, OCIType **tdo_out) try {
  if (!conn || !type_name || !tdo_out) return SE_INVALID_POINTER;
  DB_OCI_SESSION_Record &s = conn->primary_session;
  OCIType *tdo = nullptr;
  sword rc = OCITypeByName(s.envhp, s.errhp, s.svchp, reinterpret_cast<const oratext *>(schema),
                           static_cast<ub4>(db_wlen(schema) * sizeof(SE_WCHAR)),
                           reinterpret_cast<const oratext *>(type_name),
                           static_cast<ub4>(db_wlen(type_name) * sizeof(SE_WCHAR)), nullptr, 0,
                           OCI_DURATION_SESSION, OCI_TYPEGET_HEADER, &tdo);
  if (rc != OCI_SUCCESS) {
    // The session error is read through a descriptor, so a temporary one on the same connection
    // stands in when the caller passes none.
    DB_SDA_DEF local;
    db_sda_init(conn, &local);
    return S_get_session_error_code(sda ? sda : &local, rc);
  }
  *tdo_out = tdo;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Forgets the names and the executed mark together, so the next binds fill the slots from 0 again.
// The OCI bind handles stay and are reused by slot.
extern "C" void db_sda_reset_bind_by_name_index(DB_SDA_DEF *sda) try {
  if (!db_sda_is_initialised(sda)) return;
  for (int i = 0; i < sda->bind_slots; i++) memset(sda->bind_names[i], 0, DB_SDA_BIND_NAME_BYTES);
  sda->bind_names_used = 0;
  sda->executed = 0;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_sda_set_bind_unicode_attrs(DB_ConnectionRecord *conn, DB_SDA_DEF *sda,
                                             ub4 maxdata_size, int slot, const char *name,
                                             int by_slot, ub1 csform) try {
  if (!conn || !S_prepared(sda)) return SE_INVALID_POINTER;
  // With by_slot set, slot is taken as a zero-based index; otherwise the name is looked up, and a
  // name not yet known is entered in a slot by that lookup.
  int pos = by_slot ? slot : S_get_bind_handle_pos(sda, name);
  // Covers a failed lookup, which is negative, an index out of range, and a slot that has no bind
  // handle yet to carry the attributes.
  if (pos < 0 || pos >= sda->bind_slots || !sda->bind_handles[pos]) return SE_INVALID_PARAM_VALUE;
  return S_set_charset_attrs(sda, pos, csform, conn->utf16_charset_id,
                             static_cast<sb4>(maxdata_size));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// The largest sb4, used as the size limit of a define whose length is not known beforehand.
constexpr sb4 kDynamicFetchSize = 2147483647;

// Positions count from 1 and index define_handles[pos - 1], so position 0 has to be refused here.
bool S_slot_ok(const DB_SDA_DEF *sda, ub4 pos) {
  return db_sda_is_initialised(sda) && sda->stmthp && pos >= 1 &&
         pos <= static_cast<ub4>(sda->define_slots);
}

int S_define(DB_SDA_DEF *sda, ub4 pos, void *valuep, sb4 value_sz, ub2 dty, void *indp, ub2 *rlenp,
             ub2 *rcodep, ub4 mode) {
  sword rc = OCIDefineByPos(sda->stmthp, &sda->define_handles[pos - 1], sda->errhp, pos, valuep,
                            value_sz, dty, indp, rlenp, rcodep, mode);
  return rc == OCI_SUCCESS ? SE_SUCCESS : S_get_error_code(sda, rc);
}

int S_set_define_attr(DB_SDA_DEF *sda, ub4 pos, void *value, ub4 attr) {
  sword rc = OCIAttrSet(sda->define_handles[pos - 1], OCI_HTYPE_DEFINE, value, 0, attr, sda->errhp);
  return rc == OCI_SUCCESS ? SE_SUCCESS : S_get_error_code(sda, rc);
}

bool S_defined(const DB_SDA_DEF *sda, ub4 pos) {
  return S_slot_ok(sda, pos) && sda->define_handles[pos - 1];
}

}  // namespace

// A position beyond the declared column count is logged and gives SE_DB_IO_ERROR; other bad
// positions give SE_INVALID_PARAM_VALUE without a log line. With ndfn_cols 3, position 4 is
// logged, while position 0 passes this first test and fails in S_slot_ok.
extern "C" int db_sda_define_by_pos(DB_SDA_DEF *sda, ub4 pos, void *valuep, sb4 value_sz, ub2 dty,
                                    void *indp, ub2 *rlenp, ub2 *rcodep) try {
  if (!db_sda_is_initialised(sda)) return SE_INVALID_PARAM_VALUE;
  if (static_cast<ub4>(sda->ndfn_cols) < pos) {
    SES_print_qelerr(nullptr, 0, "db_sda_define_by_pos Error: ndfn_cols = %d, pos = %d\n\n",
                     sda->ndfn_cols, static_cast<int>(pos));
    return SE_DB_IO_ERROR;
  }
  if (!S_slot_ok(sda, pos)) return SE_INVALID_PARAM_VALUE;
  ub4 mode = OCI_DEFAULT;
  // Size 0 for the two long types means the length is unknown: OCI then delivers the column in
  // pieces during the fetch instead of into one buffer.
  if (value_sz == 0 && (dty == SQLT_LBI || dty == SQLT_LNG)) {
    value_sz = kDynamicFetchSize;
    mode = OCI_DYNAMIC_FETCH;
  }
  return S_define(sda, pos, valuep, value_sz, dty, indp, rlenp, rcodep, mode);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_sda_define_array_by_pos(DB_SDA_DEF *sda, ub4 pos, void *valuep, sb4 value_sz,
                                          ub2 dty, void *indp, ub2 *rlenp, ub4 skip,
                                          ub2 *rcodep) try {
  if (!S_slot_ok(sda, pos)) return SE_INVALID_PARAM_VALUE;
  ub4 mode = OCI_DEFAULT;
  if (value_sz == 0 && (dty == SQLT_LBI || dty == SQLT_LNG)) {
    value_sz = kDynamicFetchSize;
    mode = OCI_DYNAMIC_FETCH;
  }
  int rc = S_define(sda, pos, valuep, value_sz, dty, indp, rlenp, rcodep, mode);
  if (rc != SE_SUCCESS) return rc;
  // Values are skip bytes apart, while indicators, lengths and return codes are packed arrays of
  // 2-byte entries. An array that was not passed gets stride 0.
  sword orc = OCIDefineArrayOfStruct(sda->define_handles[pos - 1], sda->errhp, skip, indp ? 2 : 0,
                                     rlenp ? 2 : 0, rcodep ? 2 : 0);
  return orc == OCI_SUCCESS ? SE_SUCCESS : S_get_error_code(sda, orc);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_sda_define_object_by_pos(DB_SDA_DEF *sda, ub4 pos, OCIType *tdo,
                                           void **instance_pp, ub2 dty, void **indicator_pp) try {
  if (!S_slot_ok(sda, pos)) return SE_INVALID_PARAM_VALUE;
  // The plain define has no buffer and only makes the handle; OCIDefineObject then attaches the
  // type and the addresses where the fetch puts the instance and indicator pointers.
  int rc = S_define(sda, pos, nullptr, 0, dty, nullptr, nullptr, nullptr, OCI_DEFAULT);
  if (rc != SE_SUCCESS) return rc;
  sword orc = OCIDefineObject(sda->define_handles[pos - 1], sda->errhp, tdo, instance_pp, nullptr,
                              indicator_pp, nullptr);
  return orc == OCI_SUCCESS ? SE_SUCCESS : S_get_error_code(sda, orc);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The column must have been defined first, since the attributes sit on its define handle. As with
// binds, the form is set before the id, because setting the form resets the id.
extern "C" int db_sda_set_define_unicode_attrs(DB_ConnectionRecord *conn, DB_SDA_DEF *sda,
                                               ub4 pos) try {
  if (!conn || !S_defined(sda, pos)) return SE_INVALID_PARAM_VALUE;
  ub1 form = SQLCS_NCHAR;
  ub2 csid = conn->utf16_charset_id;
  int rc = S_set_define_attr(sda, pos, &form, OCI_ATTR_CHARSET_FORM);
  return rc == SE_SUCCESS ? S_set_define_attr(sda, pos, &csid, OCI_ATTR_CHARSET_ID) : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_sda_set_define_lobprefetch_attr(DB_ConnectionRecord *conn, DB_SDA_DEF *sda,
                                                  ub4 pos, ub4 size) try {
  if (!conn) return SE_INVALID_POINTER;
  // Below release 15 nothing is set and success is returned, even for a position that was never
  // defined.
  if (conn->dbms_release < 15) return SE_SUCCESS;
  if (!S_defined(sda, pos)) return SE_INVALID_PARAM_VALUE;
  boolean on = TRUE;
  int rc = S_set_define_attr(sda, pos, &size, OCI_ATTR_LOBPREFETCH_SIZE);
  // Asks for the LOB's length along with the first size bytes of data, so reading the length needs
  // no extra round trip.
  return rc == SE_SUCCESS ? S_set_define_attr(sda, pos, &on, OCI_ATTR_LOBPREFETCH_LENGTH) : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
