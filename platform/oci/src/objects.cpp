// The object interface: named types looked up on the server, object and
// collection instances of the client's object cache, variable-length strings
// and raws, timestamp descriptors and the LOB locator queries. XML DB
// contexts are not offered (null).
// Not here: type layout and instance memory (objtype.cpp), object values on
// the wire and object binds/defines (objvalue.cpp), LOB data (lob.cpp).
#include <cstring>

#include "objtype.h"
#include "oci_fault.h"
#include "session.h"
#include "text.h"

using namespace oci_pg;

namespace {

// Stands in for calls that are not offered: the failure is recorded with the function's name,
// which needs a valid error handle first.
sword unimplemented(OCIError *errhp, const char *what) {
  OCIError *err = error_of(errhp);
  if (!err) return OCI_INVALID_HANDLE;
  return fail(err, ORA_UNIMPLEMENTED, what);
}

// Shared by strings and raws; T needs a bytes string and a size. A null rhs is accepted when len
// is 0 and gives an empty value. Two zero bytes follow the data, enough to end it in a one-byte or
// a UTF-16 encoding, and size does not count them: 5 bytes of data leave bytes 7 long and size 5.
template <class T>
sword assign_bytes(OCIError *errhp, const void *rhs, ub4 len, T **lhs) {
  OCIError *err = error_of(errhp);
  if (!err) return OCI_INVALID_HANDLE;
  if (!lhs || (!rhs && len)) return fail(err, ORA_BAD_ARGUMENT);
  return guarded(err, [&]() -> sword {
    // A null *lhs means the caller has no object yet, so one is allocated and handed over through
    // lhs; an existing object is reused and its address stays the same.
    if (!*lhs) *lhs = new T;
    (*lhs)->bytes.assign(static_cast<const char *>(rhs), len);
    (*lhs)->bytes.append(2, '\0');
    (*lhs)->size = len;
    return OCI_SUCCESS;
  });
}

// Changes the room, not the length of the value: size can shrink here but not grow. A 5-byte value
// resized to 100 keeps size 5, and resized to 3 it gets size 3.
template <class T>
sword resize_bytes(OCIError *errhp, ub4 new_size, T **obj) {
  OCIError *err = error_of(errhp);
  if (!err) return OCI_INVALID_HANDLE;
  if (!obj) return fail(err, ORA_BAD_ARGUMENT);
  // Size 0 is how a string or raw is freed. The caller's pointer is cleared as well, so a second
  // resize to 0 deletes null, which does nothing.
  if (new_size == 0) {
    delete *obj;
    *obj = nullptr;
    return OCI_SUCCESS;
  }
  return guarded(err, [&]() -> sword {
    if (!*obj) *obj = new T;
    (*obj)->bytes.resize(new_size + 2, '\0');
    (*obj)->size = std::min((*obj)->size, new_size);
    return OCI_SUCCESS;
  });
}

// "+hh:mm" / "-hh:mm" (client text) -> minutes east of UTC.
bool zone_offset(OCIEnv *env, const OraText *tz, size_t len, sb2 *minutes) {
  // "+05:30" gives sign 1, h 5 and m 30, so 330 minutes; "-08:00" gives -480. A zone without a
  // sign, such as a region name, is refused.
  std::string t;
  if (!client_to_utf8(env ? env->utf16 : true, tz, len, t) || t.size() < 2) return false;
  int sign = t[0] == '-' ? -1 : t[0] == '+' ? 1 : 0;
  if (!sign) return false;
  int h = 0, m = 0;
  size_t i = 1;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) h = h * 10 + (t[i] - '0');
  // The minutes are optional: "+5" stops at the end of the text with m still 0 and gives 300.
  if (i < t.size() && t[i] == ':')
    for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) m = m * 10 + (t[i] - '0');
  // Both loops stop at the first character that is not a digit, so i short of the end means
  // trailing text, as in "+05:30x".
  if (i != t.size() || h > 14 || m > 59) return false;
  *minutes = sb2(sign * (h * 60 + m));
  return true;
}

// The dot-separated parts of a SQL name: quoted parts as written, others
// in capitals. False when a quote is not closed or a part is empty.
bool split_full_name(const std::string &text, std::vector<std::string> &parts) {
  // Each turn of the loop reads one part and the dot after it. For hr."My.Type" the parts are HR
  // and My.Type: the dot inside the quotes does not split.
  size_t at = 0;
  for (;;) {
    std::string part;
    if (at < text.size() && text[at] == '"') {
      size_t close = text.find('"', at + 1);
      if (close == std::string::npos) return false;
      part = text.substr(at + 1, close - at - 1);
      at = close + 1;
    } else {
      // Without a further dot the part runs to the end of the text, and at is set to the size so
      // that the test below ends the loop.
      size_t dot = text.find('.', at);
      part = upper_utf8(text.substr(at, dot == std::string::npos ? std::string::npos : dot - at));
      at = dot == std::string::npos ? text.size() : dot;
    }
    // Catches a leading dot, two dots in a row, an empty pair of quotes and a trailing dot: after
    // "A." the next turn starts at the end of the text and reads an empty part.
    if (part.empty()) return false;
    parts.push_back(part);
    if (at >= text.size()) return true;
    // Reached with something other than a dot only after a closing quote, as in "A"B.
    if (text[at] != '.') return false;
    ++at;
  }
}

// The attribute a path of names reaches in an instance of tdo (or the
// instance's own type when tdo is null): its slot, its indicator (an
// embedded object's indicator struct) and its description. 0, or the
// error on err. Array indexes (of attributes of collections) are not
// offered.
struct AttrAt {
  // Points into the instance passed in; nothing here is owned.
  char *value = nullptr;
  // Null when no indicator struct was given and none was found for the instance, so callers must
  // test it.
  char *ind = nullptr;
  // Points into the attrs of the type that holds the attribute and shares that type's lifetime.
  const TypeAttr *attr = nullptr;
};

// Walks the names from the outermost object inwards, adding each attribute's offset to the value
// address and its ind_offset to the indicator address, so both stay in step. env is used without a
// check, so the callers test it first. at is filled in only on success.
sword attr_at(OCIEnv *env, OCIError *err, void *instance, void *null_struct, OCIType *tdo,
              const oratext **names, const ub4 *lengths, ub4 name_count, ub4 index_count,
              AttrAt &at) {
  OCIType *t = live_type(tdo);
  void *ind = null_struct;
  // Without a usable tdo the instance must be one the cache knows, since its type can come from
  // nowhere else. The caller's null_struct, when given, takes precedence over the one the cache
  // holds.
  if (!t) {
    if (!instance_find(instance, &t, ind ? nullptr : &ind) || !t)
      return fail(err, ORA_BAD_OBJECT_ADDRESS, "not an object of the cache");
  }
  // The result is not tested: with a tdo given, the instance may be unknown to the cache, and then
  // ind simply stays null.
  if (!ind) instance_find(instance, nullptr, &ind);
  if (t->is_coll || name_count == 0 || index_count != 0)
    return fail(err, ORA_NO_ATTRIBUTE, "attribute path not offered");
  char *value = static_cast<char *>(instance);
  char *inds = static_cast<char *>(ind);
  const TypeAttr *a = nullptr;
  for (ub4 k = 0; k < name_count; ++k) {
    std::string name;
    if (!names[k] || !client_to_utf8(env->utf16, names[k], lengths[k], name))
      return fail(err, ORA_NO_ATTRIBUTE, "attribute name");
    // Names are matched in capitals, so the caller may write them in either case.
    name = upper_utf8(name);
    // Before the second and later names the walk steps into the attribute just found, which must
    // be an embedded object. For the path ADDR, CITY the type of ADDR becomes t, and CITY is
    // looked up in that.
    if (k > 0) {
      if (!a || a->kind != AttrKind::Object || !a->type)
        return fail(err, ORA_NO_ATTRIBUTE, "attribute " + name);
      t = a->type;
    }
    // Cleared before the search so that a name that is not found cannot leave the previous level's
    // attribute in a.
    a = nullptr;
    for (const TypeAttr &x : t->attrs)
      if (x.name == name) a = &x;
    if (!a) return fail(err, ORA_NO_ATTRIBUTE, "attribute " + name + " not found");
    value += a->offset;
    if (inds) inds += a->ind_offset;
  }
  at.value = value;
  at.ind = inds;
  at.attr = a;
  return 0;
}

}  // namespace

extern "C" {

sword OCILobIsTemporary(OCIEnv *, OCIError *e, OCILobLocator *l, boolean *is_temporary) {
  // The four locator queries below work alike: the locator and the error handle must both be
  // valid, although nothing is recorded on the latter, and a null output pointer is skipped
  // without an error.
  OCILobLocator *lob = live<OCILobLocator>(l, OCI_DTYPE_LOB);
  if (!lob || !error_of(e)) return OCI_INVALID_HANDLE;
  if (is_temporary) *is_temporary = lob->temporary;
  return OCI_SUCCESS;
}
sword OCILobLocatorIsInit(OCIEnv *, OCIError *e, const OCILobLocator *l, boolean *is_initialized) {
  OCILobLocator *lob = live<OCILobLocator>(l, OCI_DTYPE_LOB);
  if (!lob || !error_of(e)) return OCI_INVALID_HANDLE;
  if (is_initialized) *is_initialized = lob->initialized;
  return OCI_SUCCESS;
}
sword OCILobCharSetForm(OCIEnv *, OCIError *e, const OCILobLocator *l, ub1 *csfrm) {
  OCILobLocator *lob = live<OCILobLocator>(l, OCI_DTYPE_LOB);
  if (!lob || !error_of(e)) return OCI_INVALID_HANDLE;
  if (csfrm) *csfrm = lob->csform;
  return OCI_SUCCESS;
}
sword OCILobCharSetId(OCIEnv *, OCIError *e, const OCILobLocator *l, ub2 *csid) {
  OCILobLocator *lob = live<OCILobLocator>(l, OCI_DTYPE_LOB);
  if (!lob || !error_of(e)) return OCI_INVALID_HANDLE;
  // A locator without an environment is answered as one whose environment is not UTF-16.
  if (csid) *csid = lob->env && lob->env->utf16 ? OCI_UTF16ID : 873;
  return OCI_SUCCESS;
}

// Named types, objects and collections.
sword OCITypeByName(OCIEnv *envh, OCIError *e, const OCISvcCtx *svc, const oratext *schema_name,
                    ub4 s_length, const oratext *type_name, ub4 t_length, const oratext *, ub4,
                    OCIDuration, OCITypeGetOpt, OCIType **tdo) {
  // The output is set to null once the handles are accepted, so after a later failure the caller
  // holds no stale descriptor.
  OCIError *err = error_of(e);
  OCIEnv *env = live<OCIEnv>(envh, OCI_HTYPE_ENV);
  OCISvcCtx *sc = live<OCISvcCtx>(svc, OCI_HTYPE_SVCCTX);
  if (!err || !env || !sc || !tdo) return OCI_INVALID_HANDLE;
  *tdo = nullptr;
  return guarded(err, [&]() -> sword {
    clear_error(err);
    std::string schema, name;
    // The schema is optional: a null pointer or zero length leaves it empty. The type name is
    // required.
    if ((schema_name && s_length && !client_to_utf8(env->utf16, schema_name, s_length, schema)) ||
        !type_name || !t_length || !client_to_utf8(env->utf16, type_name, t_length, name))
      return fail(err, ORA_BAD_ARGUMENT);
    // The connection is fetched before the lock because the lock is taken on it. Both live to the
    // end of the lambda, and the lock, declared later, is released first, while the connection is
    // still held.
    auto c = session_conn(sc, err);
    if (!c) return OCI_ERROR;
    auto lock = call_lock(c.get(), sc);
    OraError oe;
    // The lookup reports through oe, which is passed to the caller's handle only when no type came
    // back.
    OCIType *t = type_by_name(env, *c, schema, name, &oe);
    if (!t) return fail(err, oe);
    *tdo = t;
    return OCI_SUCCESS;
  });
}

// A type named as SQL names it: "[schema.]type" or "schema.package.type",
// each part in double quotes as written, else in capitals; a two-part name
// that names no type of that schema is a type of a package of the
// session's schema.
sword OCITypeByFullName(OCIEnv *envh, OCIError *e, const OCISvcCtx *svc, const oratext *full_name,
                        ub4 full_length, const oratext *, ub4, OCIDuration duration,
                        OCITypeGetOpt option, OCIType **tdo) {
  // svc is not checked here; OCITypeByName does that on each lookup.
  OCIError *err = error_of(e);
  OCIEnv *env = live<OCIEnv>(envh, OCI_HTYPE_ENV);
  if (!err || !env || !tdo) return OCI_INVALID_HANDLE;
  *tdo = nullptr;
  return guarded(err, [&]() -> sword {
    std::string text;
    if (!full_name || !full_length || !client_to_utf8(env->utf16, full_name, full_length, text))
      return fail(err, ORA_BAD_ARGUMENT);
    std::vector<std::string> parts;
    if (!split_full_name(text, parts) || parts.empty() || parts.size() > 3)
      return fail(err, ORA_NO_TYPE, text);
    // Turns the parts back into the client's encoding, because OCITypeByName expects client text
    // and converts it again. An empty schema arrives there with length 0 and counts as not given.
    auto by_name = [&](const std::string &schema, const std::string &name) {
      std::string s, n;
      utf8_to_client(env->utf16, schema, s);
      utf8_to_client(env->utf16, name, n);
      return OCITypeByName(env, err, svc, reinterpret_cast<const oratext *>(s.data()),
                           ub4(s.size()), reinterpret_cast<const oratext *>(n.data()),
                           ub4(n.size()), nullptr, 0, duration, option, tdo);
    };
    if (parts.size() == 1) return by_name("", parts[0]);
    // The package and the type travel as one name joined by a dot: HR.PKG.T looks up "PKG.T" in
    // schema HR.
    if (parts.size() == 3) return by_name(parts[0], parts[1] + "." + parts[2]);
    // For PKG.T the first lookup takes PKG as a schema; if that fails, the second looks for
    // "PKG.T" with no schema. OCITypeByName clears the error handle as it starts its work, so when
    // both fail the caller sees the error of the second.
    sword rc = by_name(parts[0], parts[1]);
    if (rc == OCI_SUCCESS) return rc;
    return by_name("", parts[0] + "." + parts[1]);
  });
}

sword OCIObjectNew(OCIEnv *envh, OCIError *e, const OCISvcCtx *, OCITypeCode typecode, OCIType *tdo,
                   void *, OCIDuration, boolean, void **instance) {
  OCIError *err = error_of(e);
  OCIEnv *env = live<OCIEnv>(envh, OCI_HTYPE_ENV);
  if (!err || !env || !instance) return OCI_INVALID_HANDLE;
  *instance = nullptr;
  return guarded(err, [&]() -> sword {
    clear_error(err);
    OCIType *t = live_type(tdo);
    if (!t) return fail(err, ORA_BAD_OBJECT_ADDRESS, "no type descriptor");
    // The three collection codes are interchangeable here: a VARRAY code is accepted for a nested
    // table type and the other way round.
    bool coll_code = typecode == OCI_TYPECODE_VARRAY || typecode == OCI_TYPECODE_TABLE ||
                     typecode == OCI_TYPECODE_NAMEDCOLLECTION;
    // Together the two tests make a collection type require a collection code and refuse one for
    // an object type. The OBJECT code with a collection type slips past the first test and is
    // caught by the second.
    if (coll_code != t->is_coll && typecode != OCI_TYPECODE_OBJECT) return fail(err, ORA_NO_TYPE);
    if (t->is_coll && typecode == OCI_TYPECODE_OBJECT) return fail(err, ORA_NO_TYPE);
    *instance = instance_new(env, t);
    return OCI_SUCCESS;
  });
}

// Frees an instance of the object cache; a type descriptor is kept (types
// live as long as their environment).
sword OCIObjectFree(OCIEnv *, OCIError *e, void *instance, ub2) {
  OCIError *err = error_of(e);
  if (!err) return OCI_INVALID_HANDLE;
  clear_error(err);
  // Tested before instance_free so that a program that frees the descriptor it pinned gets success
  // and the type stays usable.
  if (live_type(instance)) return OCI_SUCCESS;
  if (!instance_free(instance))
    return fail(err, ORA_BAD_OBJECT_ADDRESS, "not an object of the cache");
  return OCI_SUCCESS;
}

ub4 QELOCIObjectInstances(void) { return ub4(instance_count()); }

// A reference to a type (OCI_ATTR_REF_TDO) is the type descriptor itself.
sword OCIObjectPin(OCIEnv *, OCIError *e, OCIRef *object_ref, OCIComplexObject *, OCIPinOpt,
                   OCIDuration, OCILockOpt, void **object) {
  OCIError *err = error_of(e);
  if (!err || !object) return OCI_INVALID_HANDLE;
  clear_error(err);
  // Nothing is counted or copied: the pointer handed back is the one passed in, once it is known
  // to be a type. OCIObjectUnpin therefore has nothing to undo.
  OCIType *t = live_type(object_ref);
  if (!t) return fail(err, ORA_BAD_OBJECT_ADDRESS, "only type references can be pinned");
  *object = t;
  return OCI_SUCCESS;
}

sword OCIObjectUnpin(OCIEnv *, OCIError *e, void *object) {
  OCIError *err = error_of(e);
  if (!err) return OCI_INVALID_HANDLE;
  clear_error(err);
  // Checks only that the address is a known instance or type. An unpinned instance remains until
  // OCIObjectFree.
  if (live_type(object) || instance_find(object, nullptr, nullptr)) return OCI_SUCCESS;
  return fail(err, ORA_BAD_OBJECT_ADDRESS, "not an object of the cache");
}

sword OCIObjectGetInd(OCIEnv *, OCIError *e, void *instance, void **null_struct) {
  OCIError *err = error_of(e);
  if (!err || !null_struct) return OCI_INVALID_HANDLE;
  clear_error(err);
  // The cache's own indicator struct is handed out, not a copy, so what the caller writes there
  // changes the instance's null state.
  if (!instance_find(instance, nullptr, null_struct))
    return fail(err, ORA_BAD_OBJECT_ADDRESS, "not an object of the cache");
  return OCI_SUCCESS;
}

// Instances here are transient, never locked and never dirty on a server.
// An attribute of an object instance by its path of names (an embedded
// object's attribute through its name, then the attribute's): where its
// value lives in the instance (an OCINumber, OCIDate, the OCIString*,
// OCIRaw* or collection pointer's slot, or an embedded object's struct),
// its null indicator and, for an object or collection, its type. Array
// indexes (of attributes of collections) are not offered.
sword OCIObjectGetAttr(OCIEnv *envh, OCIError *e, void *instance, void *null_struct, OCIType *tdo,
                       const oratext **names, const ub4 *lengths, const ub4 name_count, const ub4 *,
                       const ub4 index_count, OCIInd *attr_null_status, void **attr_null_struct,
                       void **attr_value, OCIType **attr_tdo) {
  OCIError *err = error_of(e);
  OCIEnv *env = live<OCIEnv>(envh, OCI_HTYPE_ENV);
  if (!err || !env || !instance || !names || !lengths || !attr_value) return OCI_INVALID_HANDLE;
  return guarded(err, [&]() -> sword {
    clear_error(err);
    AttrAt at;
    if (sword rc = attr_at(env, err, instance, null_struct, tdo, names, lengths, name_count,
                           index_count, at))
      return rc;
    *attr_value = at.value;
    if (attr_null_status) {
      // An attribute without a reachable indicator is reported as not null.
      OCIInd v = OCI_IND_NOTNULL;
      if (at.ind) std::memcpy(&v, at.ind, sizeof v);  // an object's atomic indicator comes first
      *attr_null_status = v;
    }
    // Only an embedded object has an indicator struct of its own; for other kinds the caller gets
    // null and uses attr_null_status.
    if (attr_null_struct) *attr_null_struct = at.attr->kind == AttrKind::Object ? at.ind : nullptr;
    if (attr_tdo) *attr_tdo = at.attr->type;
    return OCI_SUCCESS;
  });
}

// Sets the attribute the path names: its value from attr_value (an
// OCINumber, OCIDate or embedded object struct; for string, raw,
// collection and LOB attributes the OCIString*, OCIRaw*, OCIColl* or
// locator itself), copied deep, and its null indicator (an embedded
// object's whole indicator struct from attr_null_struct when given).
sword OCIObjectSetAttr(OCIEnv *envh, OCIError *e, void *instance, void *null_struct, OCIType *tdo,
                       const oratext **names, const ub4 *lengths, const ub4 name_count, const ub4 *,
                       const ub4 index_count, const OCIInd null_status,
                       const void *attr_null_struct, const void *attr_value) {
  OCIError *err = error_of(e);
  OCIEnv *env = live<OCIEnv>(envh, OCI_HTYPE_ENV);
  if (!err || !env || !instance || !names || !lengths) return OCI_INVALID_HANDLE;
  return guarded(err, [&]() -> sword {
    clear_error(err);
    AttrAt at;
    if (sword rc = attr_at(env, err, instance, null_struct, tdo, names, lengths, name_count,
                           index_count, at))
      return rc;
    const TypeAttr &a = *at.attr;
    // Setting to null, or passing no value, leaves the old value in the slot and changes the
    // indicator alone.
    if (null_status != OCI_IND_NULL && attr_value) {
      // For these kinds the slot holds a pointer, and slot_copy takes the address of a slot. The
      // caller passes the pointer itself, so the address of the parameter serves as the source
      // slot; for other kinds attr_value already points at the value.
      const bool by_pointer = a.kind == AttrKind::String || a.kind == AttrKind::Raw ||
                              a.kind == AttrKind::Collection || a.kind == AttrKind::Lob ||
                              a.kind == AttrKind::Xml;
      slot_copy(env, a, at.value,
                by_pointer ? reinterpret_cast<const char *>(&attr_value)
                           : static_cast<const char *>(attr_value));
    }
    if (at.ind) {
      // Without attr_null_struct an embedded object gets only its leading atomic indicator
      // written; the indicators of its own attributes keep their values.
      if (a.kind == AttrKind::Object && attr_null_struct)
        std::memcpy(at.ind, attr_null_struct, a.type->ind_size);
      else
        std::memcpy(at.ind, &null_status, sizeof null_status);
    }
    return OCI_SUCCESS;
  });
}

// A deep copy of an object or collection instance of type tdo, with its
// indicator structure, into target (references are not offered: either
// option copies the values).
sword OCIObjectCopy(OCIEnv *envh, OCIError *e, const OCISvcCtx *, void *source, void *null_source,
                    void *target, void *null_target, OCIType *tdo, OCIDuration, ub1) {
  OCIError *err = error_of(e);
  OCIEnv *env = live<OCIEnv>(envh, OCI_HTYPE_ENV);
  if (!err || !env || !source || !target) return OCI_INVALID_HANDLE;
  return guarded(err, [&]() -> sword {
    clear_error(err);
    OCIType *t = live_type(tdo);
    if (!t) return fail(err, ORA_BAD_OBJECT_ADDRESS, "not a type");
    // Returns before the copy so that an instance is not copied onto itself; the indicators are
    // left alone too.
    if (source == target) return OCI_SUCCESS;
    // slot_copy works on attributes, so the whole type is presented to it as a single one.
    TypeAttr a = whole(t);
    if (t->is_coll) {
      // A collection is copied as a slot holding a pointer, so the addresses of the two local
      // pointers are passed; an object is copied as the struct itself.
      if (!live_coll(source) || !live_coll(target))
        return fail(err, ORA_BAD_OBJECT_ADDRESS, "not a collection");
      slot_copy(env, a, reinterpret_cast<char *>(&target), reinterpret_cast<const char *>(&source));
    } else {
      slot_copy(env, a, static_cast<char *>(target), static_cast<const char *>(source));
    }
    // The indicator struct is copied flat, ind_size bytes at once, and only when both sides
    // supplied one.
    if (null_source && null_target) std::memcpy(null_target, null_source, t->ind_size);
    return OCI_SUCCESS;
  });
}

// An unknown address is an answer here, FALSE with success, whereas OCIObjectIsDirty and
// OCIObjectIsLocked report it as an error.
sword OCIObjectExists(OCIEnv *, OCIError *e, void *ins, boolean *exist) {
  OCIError *err = error_of(e);
  if (!err || !exist) return OCI_INVALID_HANDLE;
  clear_error(err);
  *exist = instance_find(ins, nullptr, nullptr) || live_type(ins);
  return OCI_SUCCESS;
}
sword OCIObjectIsDirty(OCIEnv *, OCIError *e, void *ins, boolean *dirty) {
  OCIError *err = error_of(e);
  if (!err || !dirty) return OCI_INVALID_HANDLE;
  clear_error(err);
  if (!instance_find(ins, nullptr, nullptr) && !live_type(ins))
    return fail(err, ORA_BAD_OBJECT_ADDRESS);
  *dirty = FALSE;
  return OCI_SUCCESS;
}
sword OCIObjectIsLocked(OCIEnv *, OCIError *e, void *ins, boolean *lock) {
  OCIError *err = error_of(e);
  if (!err || !lock) return OCI_INVALID_HANDLE;
  clear_error(err);
  if (!instance_find(ins, nullptr, nullptr) && !live_type(ins))
    return fail(err, ORA_BAD_OBJECT_ADDRESS);
  *lock = FALSE;
  return OCI_SUCCESS;
}
sword OCIObjectGetProperty(OCIEnv *, OCIError *e, const void *obj, OCIObjectPropId id,
                           void *property, ub4 *size) {
  OCIError *err = error_of(e);
  if (!err || !property) return OCI_INVALID_HANDLE;
  clear_error(err);
  bool type = live_type(obj) != nullptr;
  if (!type && !instance_find(obj, nullptr, nullptr)) return fail(err, ORA_BAD_OBJECT_ADDRESS);
  // The type of the argument fixes how many bytes are written: the mark status writes a ub2, the
  // durations an OCIDuration. The caller's buffer must hold that type, since size is output only
  // and is not read as a capacity.
  auto put = [&](auto v) {
    std::memcpy(property, &v, sizeof v);
    if (size) *size = sizeof v;
    return OCI_SUCCESS;
  };
  switch (id) {
    case OCI_OBJECTPROP_LIFETIME:
      // Type descriptors count as persistent and instances as transient.
      return put(type ? OCI_OBJECT_PERSISTENT : OCI_OBJECT_TRANSIENT);
    case OCI_OBJECTPROP_PIN_DURATION:
    case OCI_OBJECTPROP_ALLOC_DURATION:
      return put(OCIDuration(OCI_DURATION_SESSION));
    case OCI_OBJECTPROP_LOCK:
      return put(OCI_LOCK_NONE);
    case OCI_OBJECTPROP_MARKSTATUS:
      return put(ub2(0));
    default:
      return fail(err, ORA_BAD_OBJECT_ADDRESS, "object property not available");
  }
}

// Collections. Indexes are 0-based as in OCI.
sword OCICollSize(OCIEnv *, OCIError *e, const OCIColl *coll, sb4 *size) {
  // Counts slots, so a deleted element of a nested table, which keeps its slot, is included.
  OCIError *err = error_of(e);
  if (!err || !size) return OCI_INVALID_HANDLE;
  OCIColl *c = live_coll(coll);
  if (!c) return fail(err, ORA_BAD_OBJECT_ADDRESS, "not a collection");
  *size = sb4(c->vals.size());
  return OCI_SUCCESS;
}

sb4 OCICollMax(OCIEnv *, const OCIColl *coll) {
  OCIColl *c = live_coll(coll);
  // Returns 0 for something that is not a collection, as no error handle is available. 0 is also
  // the value OCICollAppend reads as no limit.
  return c ? c->type->max_elems : 0;
}

// The element slot handed out: for string and raw elements the address of
// the pointer the slot holds (OCIString**), for others the value itself.
sword OCICollGetElem(OCIEnv *, OCIError *e, const OCIColl *coll, sb4 index, boolean *exists,
                     void **elem, void **elemind) {
  // An index out of range or a deleted element is not an error: the call succeeds with exists
  // FALSE and leaves elem and elemind untouched. The addresses handed out are the collection's own
  // slots.
  OCIError *err = error_of(e);
  if (!err || !exists) return OCI_INVALID_HANDLE;
  OCIColl *c = live_coll(coll);
  if (!c) return fail(err, ORA_BAD_OBJECT_ADDRESS, "not a collection");
  *exists =
      index >= 0 && size_t(index) < c->vals.size() && !table_element_deleted(c, size_t(index));
  if (!*exists) return OCI_SUCCESS;
  if (elem) *elem = c->vals[size_t(index)].get();
  if (elemind) *elemind = c->inds[size_t(index)].get();
  return OCI_SUCCESS;
}

sword OCICollGetElemArray(OCIEnv *, OCIError *e, const OCIColl *coll, sb4 index, boolean *exists,
                          void **elem, void **elemind, uword *nelems) {
  // nelems is the room in the caller's arrays on entry and the number filled on return. With 5
  // elements, index 3 and room for 10, it returns 2. An index outside the collection gives success
  // with exists FALSE and nelems 0.
  OCIError *err = error_of(e);
  if (!err || !exists || !nelems) return OCI_INVALID_HANDLE;
  OCIColl *c = live_coll(coll);
  if (!c) return fail(err, ORA_BAD_OBJECT_ADDRESS, "not a collection");
  *exists = index >= 0 && size_t(index) < c->vals.size();
  uword n = 0;
  for (size_t i = size_t(index < 0 ? 0 : index); *exists && i < c->vals.size() && n < *nelems;
       ++i, ++n) {
    if (elem) elem[n] = c->vals[i].get();
    if (elemind) elemind[n] = c->inds[i].get();
  }
  *nelems = n;
  return OCI_SUCCESS;
}

sword OCICollAssignElem(OCIEnv *envh, OCIError *e, sb4 index, const void *elem, const void *elemind,
                        OCIColl *coll) {
  OCIError *err = error_of(e);
  if (!err) return OCI_INVALID_HANDLE;
  OCIColl *c = live_coll(coll);
  if (!c) return fail(err, ORA_BAD_OBJECT_ADDRESS, "not a collection");
  // Replaces existing elements only; growing is left to OCICollAppend. For an empty collection the
  // cast to sb4 makes the message read [0] to [-1] instead of a huge unsigned number.
  if (index < 0 || size_t(index) >= c->vals.size())
    return fail(err, ORA_INDEX_OUT_OF_RANGE,
                "given index [" + std::to_string(index) + "] must be in the range of [0] to [" +
                    std::to_string(sb4(c->vals.size()) - 1) + "]");
  return guarded(err, [&]() -> sword {
    // Append a copy, then move it into place: the source may be the slot itself.
    coll_append(live<OCIEnv>(envh, OCI_HTYPE_ENV), c, elem, elemind);
    const TypeAttr &t = c->type->elem;
    // The old contents are cleared only now that the copy exists. The index was checked against
    // the size before the append, so the last slot is never the one being replaced. The slot's
    // memory changes with the move, so an address fetched earlier for this index no longer belongs
    // to the collection.
    slot_clear(t, c->vals[size_t(index)].get());
    c->vals[size_t(index)] = std::move(c->vals.back());
    c->inds[size_t(index)] = std::move(c->inds.back());
    // Values and indicators are parallel vectors, so both drop the emptied last entry to stay the
    // same length.
    c->vals.pop_back();
    c->inds.pop_back();
    return OCI_SUCCESS;
  });
}

sword OCICollAssign(OCIEnv *envh, OCIError *e, const OCIColl *rhs, OCIColl *lhs) {
  OCIError *err = error_of(e);
  if (!err) return OCI_INVALID_HANDLE;
  OCIColl *from = live_coll(rhs), *to = live_coll(lhs);
  // The element kinds must match, because the copy is described by the target's type alone.
  if (!from || !to || from->type->elem.kind != to->type->elem.kind)
    return fail(err, ORA_BAD_OBJECT_ADDRESS, "not a collection");
  // Assigning a collection to itself is a successful no-op, so the copy never has the same
  // collection as source and target.
  if (from == to) return OCI_SUCCESS;
  return guarded(err, [&]() -> sword {
    TypeAttr a = whole(to->type);
    slot_copy(live<OCIEnv>(envh, OCI_HTYPE_ENV), a, reinterpret_cast<char *>(&to),
              reinterpret_cast<const char *>(&from));
    return OCI_SUCCESS;
  });
}

sword OCICollAppend(OCIEnv *envh, OCIError *e, const void *elem, const void *elemind,
                    OCIColl *coll) {
  OCIError *err = error_of(e);
  if (!err) return OCI_INVALID_HANDLE;
  OCIColl *c = live_coll(coll);
  if (!c) return fail(err, ORA_BAD_OBJECT_ADDRESS, "not a collection");
  // A max_elems of 0 means no limit. With a limit of 3 and 3 elements present, the message names
  // index 3 and the range [0] to [2].
  if (c->type->max_elems && c->vals.size() >= size_t(c->type->max_elems))
    return fail(err, ORA_INDEX_OUT_OF_RANGE,
                "given index [" + std::to_string(c->vals.size()) +
                    "] must be in the range of [0] to [" + std::to_string(c->type->max_elems - 1) +
                    "]");
  return guarded(err, [&]() -> sword {
    // Without an indicator the element is not null.
    std::unique_ptr<char[]> nn;
    // The trailing parentheses zero the block, and zero is OCI_IND_NOTNULL. nn is declared outside
    // the if so that the block is still there when coll_append reads it.
    if (!elemind) {
      nn.reset(new char[slot_ind_size(c->type->elem)]());
      elemind = nn.get();
    }
    coll_append(live<OCIEnv>(envh, OCI_HTYPE_ENV), c, elem, elemind);
    return OCI_SUCCESS;
  });
}

sword OCICollTrim(OCIEnv *, OCIError *e, sb4 trim_num, OCIColl *coll) {
  OCIError *err = error_of(e);
  if (!err) return OCI_INVALID_HANDLE;
  OCIColl *c = live_coll(coll);
  if (!c) return fail(err, ORA_BAD_OBJECT_ADDRESS, "not a collection");
  // Trimming 0 elements or all of them is allowed. The negative test comes first, since the cast
  // to size_t would turn -1 into a huge number.
  if (trim_num < 0 || size_t(trim_num) > c->vals.size())
    return fail(err, ORA_BAD_TRIM_SIZE,
                "given trim size [" + std::to_string(trim_num) +
                    "] must be less than or equal to [" + std::to_string(c->vals.size()) + "]");
  // coll_trim_to takes the length to keep, not the number to drop: trimming 2 of 5 passes 3.
  coll_trim_to(c, c->vals.size() - size_t(trim_num));
  return OCI_SUCCESS;
}

sword OCIParamSet(void *, ub4, OCIError *e, const void *, ub4, ub4) {
  return unimplemented(e, "OCIParamSet");
}

// Strings and raws.
sword OCIStringAssignText(OCIEnv *, OCIError *e, const oratext *rhs, ub4 rhs_len, OCIString **lhs) {
  return assign_bytes(e, rhs, rhs_len, lhs);
}
sword OCIStringAssign(OCIEnv *, OCIError *e, const OCIString *rhs, OCIString **lhs) {
  // Copies size bytes and not the whole buffer, so the two closing zeros are not taken as data. A
  // null rhs makes the target empty.
  return assign_bytes(e, rhs ? rhs->bytes.data() : nullptr, rhs ? rhs->size : 0, lhs);
}
// Gives direct access to the string's own buffer, so the address must be fetched again after an
// assign or resize, which may move it.
oratext *OCIStringPtr(OCIEnv *, const OCIString *vs) {
  return vs ? reinterpret_cast<oratext *>(const_cast<char *>(vs->bytes.data())) : nullptr;
}
ub4 OCIStringSize(OCIEnv *, const OCIString *vs) { return vs ? vs->size : 0; }
sword OCIStringResize(OCIEnv *, OCIError *e, ub4 new_size, OCIString **str) {
  return resize_bytes(e, new_size, str);
}
sword OCIRawAssignBytes(OCIEnv *, OCIError *e, const ub1 *rhs, ub4 rhs_len, OCIRaw **lhs) {
  return assign_bytes(e, rhs, rhs_len, lhs);
}
// Points into the raw's own buffer, with the same limit on its lifetime as OCIStringPtr.
ub1 *OCIRawPtr(OCIEnv *, const OCIRaw *raw) {
  return raw ? reinterpret_cast<ub1 *>(const_cast<char *>(raw->bytes.data())) : nullptr;
}
ub4 OCIRawSize(OCIEnv *, const OCIRaw *raw) { return raw ? raw->size : 0; }
sword OCIRawResize(OCIEnv *, OCIError *e, ub4 new_size, OCIRaw **raw) {
  return resize_bytes(e, new_size, raw);
}

// Timestamp descriptors.
sword OCIDateTimeConstruct(void *, OCIError *e, OCIDateTime *dt, sb2 year, ub1 month, ub1 day,
                           ub1 hour, ub1 min, ub1 sec, ub4 fsec, OraText *timezone,
                           size_t timezone_length) {
  OCIDateTime *d = live<OCIDateTime>(dt, OCI_DTYPE_TIMESTAMP);
  OCIError *err = error_of(e);
  if (!d || !err) return OCI_INVALID_HANDLE;
  if (year == 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || min > 59 ||
      sec > 59 || fsec > 999999999)
    return fail(err, ORA_NON_NUMERIC_CHARACTER);
  // No zone, or one of length 0, means an offset of 0. All checks are made before the first field
  // is stored, so a failed call leaves the descriptor as it was.
  sb2 zone = 0;
  if (timezone && timezone_length && !zone_offset(d->env, timezone, timezone_length, &zone))
    return fail(err, ORA_BAD_TIME_ZONE);
  d->tz_minutes = zone;
  d->year = year;
  d->month = month;
  d->day = day;
  d->hour = hour;
  d->minute = min;
  d->second = sec;
  d->fsec = fsec;
  return OCI_SUCCESS;
}
sword OCIDateTimeGetDate(void *, OCIError *e, const OCIDateTime *dt, sb2 *year, ub1 *month,
                         ub1 *day) {
  OCIDateTime *d = live<OCIDateTime>(dt, OCI_DTYPE_TIMESTAMP);
  if (!d || !error_of(e)) return OCI_INVALID_HANDLE;
  if (year) *year = d->year;
  if (month) *month = d->month;
  if (day) *day = d->day;
  return OCI_SUCCESS;
}
sword OCIDateTimeGetTime(void *, OCIError *e, OCIDateTime *dt, ub1 *hour, ub1 *min, ub1 *sec,
                         ub4 *fsec) {
  OCIDateTime *d = live<OCIDateTime>(dt, OCI_DTYPE_TIMESTAMP);
  if (!d || !error_of(e)) return OCI_INVALID_HANDLE;
  if (hour) *hour = d->hour;
  if (min) *min = d->minute;
  if (sec) *sec = d->second;
  if (fsec) *fsec = d->fsec;
  return OCI_SUCCESS;
}

sword OCIDateTimeGetTimeZoneOffset(void *, OCIError *e, const OCIDateTime *dt, sb1 *hour,
                                   sb1 *min) {
  OCIDateTime *d = live<OCIDateTime>(dt, OCI_DTYPE_TIMESTAMP);
  OCIError *err = error_of(e);
  if (!d || !err) return OCI_INVALID_HANDLE;
  // Only the two types with a time zone have an offset to report; a plain timestamp is an error
  // even though the descriptor has the field.
  if (d->type != OCI_DTYPE_TIMESTAMP_TZ && d->type != OCI_DTYPE_TIMESTAMP_LTZ)
    return fail(err, ORA_BAD_INTERVAL);
  // Division truncates towards zero, so both parts carry the sign: -330 minutes gives -5 and -30.
  if (hour) *hour = sb1(d->tz_minutes / 60);
  if (min) *min = sb1(d->tz_minutes % 60);
  return OCI_SUCCESS;
}

// Interval descriptors: days and nanoseconds (DAY TO SECOND) or months
// (YEAR TO MONTH).
sword OCIIntervalSetDaySecond(void *, OCIError *e, sb4 dy, sb4 hr, sb4 mm, sb4 ss, sb4 fsec,
                              OCIInterval *result) {
  OCIInterval *iv = live<OCIInterval>(result, OCI_DTYPE_INTERVAL_DS);
  OCIError *err = error_of(e);
  if (!iv || !err) return OCI_INVALID_HANDLE;
  // Hours, minutes and seconds of any size fit 128 bits; a time part past
  // what the descriptor's 64 bits hold (about 106,000 days) is too large.
  const __int128 nanos = ((__int128(hr) * 60 + mm) * 60 + ss) * 1000000000LL + fsec;
  // Tested in 128 bits before the cast to 64, and before the descriptor is changed.
  if (nanos > INT64_MAX || nanos < INT64_MIN) return fail(err, ORA_INTERVAL_LEADING_PRECISION);
  iv->months = 0;
  // Days are kept apart from the time part and are not normalised here: 1 day and 25 hours is
  // stored as days 1 and 90,000 seconds in nanoseconds, and OCIIntervalGetDaySecond reads it as 2
  // days and 1 hour.
  iv->days = dy;
  iv->nanos = sb8(nanos);
  return OCI_SUCCESS;
}

sword OCIIntervalGetDaySecond(void *, OCIError *e, sb4 *dy, sb4 *hr, sb4 *mm, sb4 *ss, sb4 *fsec,
                              const OCIInterval *interval) {
  OCIInterval *iv = live<OCIInterval>(interval, OCI_DTYPE_INTERVAL_DS);
  OCIError *err = error_of(e);
  if (!iv || !err) return OCI_INVALID_HANDLE;
  // Whole days of the time part count as days, as Oracle normalises.
  sb8 ns = iv->nanos;
  sb8 day_ns = 86400LL * 1000000000LL;
  // Added in 64 bits, because a days field near the limit of sb4 plus the days carried from the
  // time part may not fit 32. The range is tested before any output is written.
  const sb8 days = sb8(iv->days) + ns / day_ns;
  if (days > INT32_MAX || days < INT32_MIN) return fail(err, ORA_INTERVAL_LEADING_PRECISION);
  if (dy) *dy = sb4(days);
  // Leaves less than a day, so the hours below need no modulo. The remainder keeps its sign: minus
  // 90 minutes reads as hour -1 and minute -30.
  ns %= day_ns;
  if (hr) *hr = sb4(ns / 3600000000000LL);
  if (mm) *mm = sb4(ns / 60000000000LL % 60);
  if (ss) *ss = sb4(ns / 1000000000LL % 60);
  if (fsec) *fsec = sb4(ns % 1000000000LL);
  return OCI_SUCCESS;
}

sword OCIIntervalSetYearMonth(void *, OCIError *e, sb4 yr, sb4 mnth, OCIInterval *result) {
  OCIInterval *iv = live<OCIInterval>(result, OCI_DTYPE_INTERVAL_YM);
  OCIError *err = error_of(e);
  if (!iv || !err) return OCI_INVALID_HANDLE;
  // Widened first, since years times 12 can pass 32 bits. 1 year and 6 months is stored as 18.
  const sb8 months = sb8(yr) * 12 + mnth;
  if (months > INT32_MAX || months < INT32_MIN) return fail(err, ORA_INTERVAL_LEADING_PRECISION);
  iv->months = sb4(months);
  iv->days = 0;
  iv->nanos = 0;
  return OCI_SUCCESS;
}

sword OCIIntervalGetYearMonth(void *, OCIError *e, sb4 *yr, sb4 *mnth,
                              const OCIInterval *interval) {
  OCIInterval *iv = live<OCIInterval>(interval, OCI_DTYPE_INTERVAL_YM);
  OCIError *err = error_of(e);
  if (!iv || !err) return OCI_INVALID_HANDLE;
  // Both parts take the sign of the total: 18 months reads as 1 and 6, and -18 as -1 and -6.
  if (yr) *yr = iv->months / 12;
  if (mnth) *mnth = iv->months % 12;
  return OCI_SUCCESS;
}

// The ROWID's text in the environment's encoding: ORA-01410 for a
// descriptor that holds none, ORA-01406 (and the length needed) when the
// buffer is too small.
sword OCIRowidToChar(OCIRowid *rowidDesc, OraText *outbfp, ub2 *outbflp, OCIError *errhp) {
  OCIRowid *r = live<OCIRowid>(rowidDesc, OCI_DTYPE_ROWID);
  OCIError *err = error_of(errhp);
  if (!r || !err) return OCI_INVALID_HANDLE;
  // The length pointer is required even when no buffer is given, as it carries the answer in both
  // cases.
  if (!outbflp) return fail(err, ORA_BAD_LOB_PARAMETER);
  if (r->text.empty()) return fail(err, ORA_INVALID_ROWID);
  return guarded(err, [&]() -> sword {
    std::string out;
    if (!utf8_to_client(r->env ? r->env->utf16 : true, r->text, out))
      return fail(err, ORA_INVALID_ROWID);
    // A null buffer can be used to ask for the length: the size needed, in bytes of the client's
    // encoding, is stored and the call still returns the truncation error.
    if (!outbfp || out.size() > *outbflp) {
      *outbflp = ub2(out.size());
      return fail(err, ORA_TRUNCATED);
    }
    // Exactly out.size() bytes are copied and no terminator is added, so the caller must go by
    // outbflp.
    std::memcpy(outbfp, out.data(), out.size());
    *outbflp = ub2(out.size());
    return OCI_SUCCESS;
  });
}

}  // extern "C"
