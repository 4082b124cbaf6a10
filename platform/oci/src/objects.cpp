// The object-interface functions not yet backed by the server: named types,
// objects and collections answer ORA-03001 (unimplemented feature) after
// checking their handles; strings, raws, timestamp descriptors and the LOB
// locator queries are plain client-side values and work. XML DB contexts are
// not offered (null). LOB data: lob.cpp.
#include <cstring>

#include "handles.h"
#include "text.h"

using namespace oci_pg;

// Variable-length strings and raws of the object interface: the bytes, then
// two zero bytes so that OCIStringPtr is terminated in either encoding.
struct OCIString {
  std::string bytes;
  ub4 size = 0;
};
struct OCIRaw {
  std::string bytes;
  ub4 size = 0;
};

namespace {

sword unimplemented(OCIError *errhp, const char *what) {
  OCIError *err = error_of(errhp);
  if (!err) return OCI_INVALID_HANDLE;
  return fail(err, 3001, what);
}

template <class T>
sword assign_bytes(OCIError *errhp, const void *rhs, ub4 len, T **lhs) {
  OCIError *err = error_of(errhp);
  if (!err) return OCI_INVALID_HANDLE;
  if (!lhs || (!rhs && len)) return fail(err, 21560);
  return guarded(err, [&]() -> sword {
    if (!*lhs) *lhs = new T;
    (*lhs)->bytes.assign(static_cast<const char *>(rhs), len);
    (*lhs)->bytes.append(2, '\0');
    (*lhs)->size = len;
    return OCI_SUCCESS;
  });
}

template <class T>
sword resize_bytes(OCIError *errhp, ub4 new_size, T **obj) {
  OCIError *err = error_of(errhp);
  if (!err) return OCI_INVALID_HANDLE;
  if (!obj) return fail(err, 21560);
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

}  // namespace

extern "C" {

sword OCILobIsTemporary(OCIEnv *, OCIError *e, OCILobLocator *l, boolean *is_temporary) {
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
  if (csid) *csid = lob->env && lob->env->utf16 ? OCI_UTF16ID : 873;
  return OCI_SUCCESS;
}

// Named types, objects and collections.
sword OCITypeByName(OCIEnv *, OCIError *e, const OCISvcCtx *, const oratext *, ub4,
                    const oratext *, ub4, const oratext *, ub4, OCIDuration, OCITypeGetOpt,
                    OCIType **tdo) {
  if (tdo) *tdo = nullptr;
  return unimplemented(e, "named types");
}
sword OCIObjectNew(OCIEnv *, OCIError *e, const OCISvcCtx *, OCITypeCode, OCIType *, void *,
                   OCIDuration, boolean, void **instance) {
  if (instance) *instance = nullptr;
  return unimplemented(e, "objects");
}
sword OCIObjectFree(OCIEnv *, OCIError *e, void *, ub2) { return unimplemented(e, "objects"); }
sword OCIObjectPin(OCIEnv *, OCIError *e, OCIRef *, OCIComplexObject *, OCIPinOpt, OCIDuration,
                   OCILockOpt, void **) { return unimplemented(e, "objects"); }
sword OCIObjectUnpin(OCIEnv *, OCIError *e, void *) { return unimplemented(e, "objects"); }
sword OCIObjectGetInd(OCIEnv *, OCIError *e, void *, void **) { return unimplemented(e, "objects"); }
sword OCIObjectExists(OCIEnv *, OCIError *e, void *, boolean *) { return unimplemented(e, "objects"); }
sword OCIObjectGetProperty(OCIEnv *, OCIError *e, const void *, OCIObjectPropId, void *, ub4 *) {
  return unimplemented(e, "objects");
}
sword OCIObjectIsDirty(OCIEnv *, OCIError *e, void *, boolean *) { return unimplemented(e, "objects"); }
sword OCIObjectIsLocked(OCIEnv *, OCIError *e, void *, boolean *) { return unimplemented(e, "objects"); }
sword OCICollSize(OCIEnv *, OCIError *e, const OCIColl *, sb4 *) { return unimplemented(e, "collections"); }
sb4 OCICollMax(OCIEnv *, const OCIColl *) { return 0; }
sword OCICollGetElem(OCIEnv *, OCIError *e, const OCIColl *, sb4, boolean *, void **, void **) {
  return unimplemented(e, "collections");
}
sword OCICollGetElemArray(OCIEnv *, OCIError *e, const OCIColl *, sb4, boolean *, void **, void **,
                          uword *) { return unimplemented(e, "collections"); }
sword OCICollAssignElem(OCIEnv *, OCIError *e, sb4, const void *, const void *, OCIColl *) {
  return unimplemented(e, "collections");
}
sword OCICollAssign(OCIEnv *, OCIError *e, const OCIColl *, OCIColl *) {
  return unimplemented(e, "collections");
}
sword OCICollAppend(OCIEnv *, OCIError *e, const void *, const void *, OCIColl *) {
  return unimplemented(e, "collections");
}
sword OCICollTrim(OCIEnv *, OCIError *e, sb4, OCIColl *) { return unimplemented(e, "collections"); }
sword OCIDescribeAny(OCISvcCtx *, OCIError *e, void *, ub4, ub1, ub1, ub1, OCIDescribe *) {
  return unimplemented(e, "OCIDescribeAny");
}
sword OCIParamSet(void *, ub4, OCIError *e, const void *, ub4, ub4) {
  return unimplemented(e, "OCIParamSet");
}

// Strings and raws.
sword OCIStringAssignText(OCIEnv *, OCIError *e, const oratext *rhs, ub4 rhs_len, OCIString **lhs) {
  return assign_bytes(e, rhs, rhs_len, lhs);
}
sword OCIStringAssign(OCIEnv *, OCIError *e, const OCIString *rhs, OCIString **lhs) {
  return assign_bytes(e, rhs ? rhs->bytes.data() : nullptr, rhs ? rhs->size : 0, lhs);
}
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
ub1 *OCIRawPtr(OCIEnv *, const OCIRaw *raw) {
  return raw ? reinterpret_cast<ub1 *>(const_cast<char *>(raw->bytes.data())) : nullptr;
}
ub4 OCIRawSize(OCIEnv *, const OCIRaw *raw) { return raw ? raw->size : 0; }
sword OCIRawResize(OCIEnv *, OCIError *e, ub4 new_size, OCIRaw **raw) {
  return resize_bytes(e, new_size, raw);
}

// Timestamp descriptors.
sword OCIDateTimeConstruct(void *, OCIError *e, OCIDateTime *dt, sb2 year, ub1 month, ub1 day,
                           ub1 hour, ub1 min, ub1 sec, ub4 fsec, OraText *, size_t) {
  OCIDateTime *d = live<OCIDateTime>(dt, OCI_DTYPE_TIMESTAMP);
  OCIError *err = error_of(e);
  if (!d || !err) return OCI_INVALID_HANDLE;
  if (year == 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || min > 59 ||
      sec > 59 || fsec > 999999999)
    return fail(err, 1858);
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

// XML DB contexts are not offered: callers get no context.
xmlctx *OCIXmlDbInitXmlCtx(OCIEnv *, OCISvcCtx *, OCIError *errhp, ocixmldbparam *, ub4) {
  if (OCIError *err = error_of(errhp)) fail(err, 3001, "XML DB contexts");
  return nullptr;
}
void OCIXmlDbFreeXmlCtx(xmlctx *) {}

}  // extern "C"
