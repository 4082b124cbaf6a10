// Language settings a client asks for before and after creating its
// environment: character set names and ids (Oracle's and IANA's), the
// client's NLS_LANG and NLS_NCHAR settings, the width of the environment's
// character set, and text converted between the character sets.
// The environment itself speaks UTF-8 or UTF-16 (env.cpp); the database's
// character sets are AL32UTF8 and AL16UTF16.
// Not here: conversions of text (text.cpp), attribute reads (attr.cpp).
#include <strings.h>
#include <unicode/ucnv.h>

#include <cstdlib>
#include <cstring>

#include "handles.h"
#include "text.h"

using namespace oci_pg;

namespace {

struct Charset {
  const char *name;
  ub2 id;
  sb4 max_bytes;         // per character
  sb4 fixed_width;       // bytes per character, 0 for a varying width
  const char *iana;      // its IANA name (OCINlsNameMap), null: none of its own
  const char *encoding;  // the converter's name (OCINlsCharSetConvert)
};

// UTF16 is the client's UTF-16 (the machine's byte order), AL16UTF16 the
// database's (big-endian); UTF8 is Oracle's older UTF-8 (CESU-8).
constexpr Charset kCharsets[] = {
    {"US7ASCII", OCI_US7ASCIIID, 1, 1, "US-ASCII", "US-ASCII"},
    {"WE8ISO8859P1", OCI_WE8ISO8859P1ID, 1, 1, "ISO-8859-1", "ISO-8859-1"},
    {"WE8MSWIN1252", 178, 1, 1, "WINDOWS-1252", "windows-1252"},
    {"AL32UTF8", OCI_AL32UTF8ID, 4, 0, "UTF-8", "UTF-8"},
    {"UTF8", OCI_UTF8ID, 3, 0, "CESU-8", "CESU-8"},
    {"UTF16", OCI_UTF16ID, 2, 2, "UTF-16", "UTF-16LE"},
    {"AL16UTF16", OCI_AL16UTF16ID, 2, 2, "UTF-16BE", "UTF-16BE"},
    {nullptr, 0, 0, 0, nullptr, nullptr},
};

const Charset *by_name(const char *name) {
  for (const Charset *c = kCharsets; name && c->name; ++c)
    if (strcasecmp(c->name, name) == 0) return c;
  return nullptr;
}

const Charset *by_id(ub2 id) {
  for (const Charset *c = kCharsets; c->name; ++c)
    if (c->id == id) return c;
  return nullptr;
}

// The character set of an environment (its client character set) or of a
// user session (the database's); null for anything else.
const Charset *charset_of(void *hndl) {
  Handle *h = registry_find(hndl, 0);
  if (!h) return nullptr;
  if (h->type == OCI_HTYPE_ENV)
    return by_id(static_cast<OCIEnv *>(h)->utf16 ? OCI_UTF16ID : OCI_AL32UTF8ID);
  if (h->type == OCI_HTYPE_SESSION) return by_id(OCI_AL32UTF8ID);
  return nullptr;
}

// The character set an environment variable names: NLS_LANG's part after
// the '.', NLS_NCHAR as a whole. Unset: the client's default, AL32UTF8.
const Charset *charset_setting(ub2 item) {
  const char *v = std::getenv(item == OCI_NLS_NCHARSET_ID ? "NLS_NCHAR" : "NLS_LANG");
  if (item == OCI_NLS_NCHARSET_ID && (!v || !*v)) return charset_setting(OCI_NLS_CHARSET_ID);
  if (v && item == OCI_NLS_CHARSET_ID) {
    const char *dot = std::strrchr(v, '.');
    v = dot ? dot + 1 : nullptr;
  }
  if (!v || !*v) return by_id(OCI_AL32UTF8ID);
  return by_name(v);
}

}  // namespace

extern "C" {

sword OCINlsNumericInfoGet(void *hndl, OCIError *errhp, sb4 *val, ub2 item) {
  const Charset *cs = charset_of(hndl);
  OCIError *err = error_of(errhp);
  if (!cs || !err) return OCI_INVALID_HANDLE;
  if (!val) return fail(err, ORA_BAD_LOB_PARAMETER);
  switch (item) {
    case OCI_NLS_CHARSET_MAXBYTESZ:
      *val = cs->max_bytes;
      return OCI_SUCCESS;
    case OCI_NLS_CHARSET_FIXEDWIDTH:
      *val = cs->fixed_width;
      return OCI_SUCCESS;
    default:
      return fail(err, ORA_ILLEGAL_ATTRIBUTE);
  }
}

// Only the numeric items exist: the character set ids of NLS_LANG and
// NLS_NCHAR, written as a ub2 into val.
sword OCINlsEnvironmentVariableGet(void *val, size_t, ub2 item, ub2, size_t *rsize) {
  if (!val || (item != OCI_NLS_CHARSET_ID && item != OCI_NLS_NCHARSET_ID)) return OCI_ERROR;
  const Charset *cs = charset_setting(item);
  if (!cs) return OCI_ERROR;
  std::memcpy(val, &cs->id, sizeof cs->id);
  if (rsize) *rsize = sizeof cs->id;
  return OCI_SUCCESS;
}

ub2 OCINlsCharSetNameToId(void *hndl, const oratext *name) {
  if (!charset_of(hndl)) return 0;
  const Charset *cs = by_name(reinterpret_cast<const char *>(name));
  return cs ? cs->id : 0;
}

sword OCINlsCharSetIdToName(void *hndl, oratext *buf, size_t buflen, ub2 id) {
  if (!charset_of(hndl)) return OCI_INVALID_HANDLE;
  const Charset *cs = by_id(id);
  if (!cs || !buf || buflen <= std::strlen(cs->name)) return OCI_ERROR;
  std::memcpy(buf, cs->name, std::strlen(cs->name) + 1);
  return OCI_SUCCESS;
}

// Between Oracle's and IANA's names of a character set (flag
// OCI_NLS_CS_ORA_TO_IANA or OCI_NLS_CS_IANA_TO_ORA), names in the
// environment's encoding: OCI_ERROR for a name it does not know or a
// buffer too small for the answer.
sword OCINlsNameMap(void *envhp, oratext *buf, size_t buflen, const oratext *srcbuf, ub4 flag) {
  OCIEnv *env = live<OCIEnv>(envhp, OCI_HTYPE_ENV);
  if (!env || !buf || !srcbuf) return OCI_INVALID_HANDLE;
  std::string name;
  if (!client_to_utf8(env->utf16, srcbuf, client_strlen(env->utf16, srcbuf, 256), name))
    return OCI_ERROR;
  const char *answer = nullptr;
  for (const Charset *c = kCharsets; c->name && !answer; ++c) {
    if (flag == OCI_NLS_CS_ORA_TO_IANA && strcasecmp(c->name, name.c_str()) == 0) answer = c->iana;
    if (flag == OCI_NLS_CS_IANA_TO_ORA && strcasecmp(c->iana, name.c_str()) == 0) answer = c->name;
  }
  std::string out;
  if (!answer || !utf8_to_client(env->utf16, answer, out)) return OCI_ERROR;
  out.append(env->utf16 ? 2 : 1, '\0');
  if (out.size() > buflen) return OCI_ERROR;
  std::memcpy(buf, out.data(), out.size());
  return OCI_SUCCESS;
}

// srclen bytes of text in character set srcid as character set dstid into
// dstp (at most dstlen bytes; *rsize the bytes written). ORA-01460 for a
// character set it does not know, ORA-01406 when the text does not fit.
sword OCINlsCharSetConvert(void *envhp, OCIError *errhp, ub2 dstid, void *dstp, size_t dstlen,
                           ub2 srcid, const void *srcp, size_t srclen, size_t *rsize) {
  OCIError *err = error_of(errhp);
  if (!live<OCIEnv>(envhp, OCI_HTYPE_ENV) || !err) return OCI_INVALID_HANDLE;
  const Charset *to = by_id(dstid), *from = by_id(srcid);
  if (!to || !from) return fail(err, ORA_UNREASONABLE_CONVERSION);
  if (!srcp && srclen) return fail(err, ORA_BAD_ARGUMENT);
  UErrorCode st = U_ZERO_ERROR;
  int32_t n = ucnv_convert(to->encoding, from->encoding, static_cast<char *>(dstp), int32_t(dstlen),
                           static_cast<const char *>(srcp), int32_t(srclen), &st);
  if (st == U_BUFFER_OVERFLOW_ERROR || size_t(n) > dstlen) {
    if (rsize) *rsize = size_t(n);
    return fail(err, ORA_TRUNCATED);
  }
  if (U_FAILURE(st)) return fail(err, ORA_UNREASONABLE_CONVERSION);
  if (rsize) *rsize = size_t(n);
  return OCI_SUCCESS;
}

}  // extern "C"
