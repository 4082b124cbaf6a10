// Object values on the wire: an instance of an object type travels as the
// server's text form of a composite value ("(2001,,\"(1,2,)\",,)"), a
// collection as an array ("{1,2,NULL}"); NULL attributes and elements stay
// NULL both ways. Also the object binds and defines (OCIBindObject,
// OCIDefineObject) and the hooks the bind and fetch paths call for SQLT_NTY.
// Not here: type layout and instance memory (objtype.cpp).
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "number.h"
#include "objtype.h"
#include "stmt.h"
#include "text.h"
#include "xmldom.h"

using namespace oci_pg;

namespace oci_pg {
namespace {

// The fields of a composite literal "(a,,\"b c\")" as items (NULL for an
// empty field); unescaped is cleared first. No copy is made of a field
// without quotes or escapes.
bool scan_record(std::string_view v, std::vector<TextItem> &out, std::string &unescaped) {
  out.clear();
  unescaped.clear();
  if (v.size() < 2 || v.front() != '(' || v.back() != ')') return false;
  size_t i = 1, end = v.size() - 1;
  for (;;) {
    TextItem it;
    size_t from = i;
    if (v[i] == '"') {  // one quoted run without escapes: the text within
      size_t close = i + 1;
      while (close < end && v[close] != '"' && v[close] != '\\') ++close;
      if (close < end && v[close] == '"' && (close + 1 == end || v[close + 1] == ',')) {
        it.offset = i + 1;
        it.size = close - i - 1;
        out.push_back(it);
        i = close + 1;
        if (i < end) {
          ++i;  // the comma
          continue;
        }
        return true;
      }
    }
    while (i < end && v[i] != ',' && v[i] != '"' && v[i] != '\\') ++i;
    if (i < end && v[i] != ',') {  // quotes or escapes: the field unescaped
      it.unescaped = true;
      it.offset = unescaped.size();
      unescaped.append(v.data() + from, i - from);
      while (i < end && v[i] != ',') {
        if (v[i] != '"') {
          unescaped.push_back(v[i++]);
          continue;
        }
        for (++i;; ++i) {
          if (i >= end) return false;
          if (v[i] == '"') {
            if (i + 1 < end && v[i + 1] == '"') {
              unescaped.push_back('"');
              ++i;
              continue;
            }
            ++i;
            break;
          }
          if (v[i] == '\\' && i + 1 < end) ++i;
          unescaped.push_back(v[i]);
        }
      }
      it.size = unescaped.size() - it.offset;
    } else {
      it.offset = from;
      it.size = i - from;
      it.null = it.size == 0;
    }
    out.push_back(it);
    if (i < end) {
      ++i;  // the comma
      continue;
    }
    return true;
  }
}

int slot_to_text(OCIEnv *env, const TypeAttr &a, const char *val, const char *ind, std::string &out,
                 bool *null);

int coll_to_text(OCIEnv *env, const OCIColl *c, std::string &out) {
  const TypeAttr &e = c->type->elem;
  out = "{";
  bool first = true;
  for (size_t i = 0; i < c->vals.size(); ++i) {
    if (table_element_deleted(c, i)) continue;  // a nested table's deleted element
    if (!first) out.push_back(',');
    first = false;
    std::string v;
    bool null = false;
    if (int rc = slot_to_text(env, e, c->vals[i].get(), c->inds[i].get(), v, &null)) return rc;
    if (null)
      out += "NULL";
    else
      append_part(out, v, true, PartText::Input);
  }
  out.push_back('}');
  return 0;
}

int object_to_text(OCIEnv *env, const OCIType *t, const char *val, const char *ind,
                   std::string &out) {
  out = "(";
  for (size_t k = 0; k < t->attrs.size(); ++k) {
    const TypeAttr &m = t->attrs[k];
    if (k) out.push_back(',');
    std::string v;
    bool null = false;
    if (int rc = slot_to_text(env, m, val + m.offset, ind + m.ind_offset, v, &null)) return rc;
    if (!null) append_part(out, v, false, PartText::Input);
  }
  out.push_back(')');
  return 0;
}

// Server text of one slot; *null when its indicator (or an empty string,
// which Oracle takes for NULL) says so.
int slot_to_text(OCIEnv *env, const TypeAttr &a, const char *val, const char *ind, std::string &out,
                 bool *null) {
  *null = slot_ind(a, ind) == OCI_IND_NULL;
  if (*null) return 0;
  switch (a.kind) {
    case AttrKind::Object:
      return object_to_text(env, a.type, val, ind, out);
    case AttrKind::Collection: {
      const OCIColl *c = nullptr;
      std::memcpy(&c, val, sizeof c);
      if (!c) return ORA_INVALID_LOB_LOCATOR;
      return coll_to_text(env, c, out);
    }
    case AttrKind::Number: {
      const auto *n = reinterpret_cast<const OCINumber *>(val);
      int len = n->OCINumberPart[0];
      if (len < 1 || len > kNumberMaxBytes || !number_to_text(n->OCINumberPart + 1, len, out))
        return ORA_BAD_NUMBER_ARGUMENT;
      return 0;
    }
    case AttrKind::Date: {
      ParamValue pv;
      if (int rc = param_from_client(SQLT_ODT, val, sizeof(OCIDate), env->utf16, pv)) return rc;
      out = pv.text;
      return 0;
    }
    case AttrKind::String: {
      const OCIString *s = nullptr;
      std::memcpy(&s, val, sizeof s);
      if (!s || s->size == 0) {
        *null = true;
        return 0;
      }
      return client_to_utf8(env->utf16, s->bytes.data(), s->size, out) ? 0 : ORA_PARTIAL_MULTIBYTE;
    }
    case AttrKind::Raw: {
      const OCIRaw *r = nullptr;
      std::memcpy(&r, val, sizeof r);
      if (!r || r->size == 0) {
        *null = true;
        return 0;
      }
      out = "\\x" + hex_lower(std::string_view(r->bytes.data(), r->size));
      return 0;
    }
    case AttrKind::Xml: {
      const void *doc = nullptr;
      std::memcpy(&doc, val, sizeof doc);
      const std::string *text = xml_doc_text(doc);
      if (!text) {
        *null = true;
        return 0;
      }
      out = *text;
      return 0;
    }
    case AttrKind::Lob: {
      // An empty LOB is a value (EMPTY_BLOB), not NULL.
      ParamValue pv;
      if (lob_to_param(SQLT_BLOB, val, pv) != 0) return ORA_INVALID_LOB_LOCATOR;
      out = "\\x" + hex_lower(pv.text);
      return 0;
    }
  }
  return 0;
}

int slot_from_text(OCIEnv *env, const TypeAttr &a, const std::string_view *v, char *val, char *ind);

// The items and unescaped copy of one level of a value being read from its
// text, kept per thread and per nesting level (a field or element may hold
// a record or an array of its own): a define refilled row after row
// allocates nothing once its deepest and longest value has been read (up
// to 65,536 items and bytes a level).
struct TextScratch {
  std::vector<TextItem> items;
  std::string unescaped;
};

class ScratchLevel {
  static constexpr size_t kKeptItems = 1 << 16;

 public:
  ScratchLevel() {
    auto &p = pool();
    if (depth() == p.size()) p.push_back(std::make_unique<TextScratch>());
    s_ = p[depth()++].get();
  }
  // A very long value's buffers are given back rather than kept.
  ~ScratchLevel() {
    if (s_->items.capacity() > kKeptItems) std::vector<TextItem>().swap(s_->items);
    if (s_->unescaped.capacity() > kKeptItems) std::string().swap(s_->unescaped);
    --depth();
  }
  ScratchLevel(const ScratchLevel &) = delete;
  ScratchLevel &operator=(const ScratchLevel &) = delete;
  TextScratch &operator*() const { return *s_; }

 private:
  static std::vector<std::unique_ptr<TextScratch>> &pool() {
    thread_local std::vector<std::unique_ptr<TextScratch>> p;
    return p;
  }
  static size_t &depth() {
    thread_local size_t d = 0;
    return d;
  }
  TextScratch *s_ = nullptr;
};

int object_from_text(OCIEnv *env, const OCIType *t, std::string_view v, char *val, char *ind) {
  ScratchLevel level;
  std::vector<TextItem> &f = (*level).items;
  std::string &unescaped = (*level).unescaped;
  if (!scan_record(v, f, unescaped) || f.size() != t->attrs.size()) return ORA_NO_TYPE;
  for (size_t k = 0; k < f.size(); ++k) {
    const TypeAttr &m = t->attrs[k];
    std::string_view x = item_text(v.data(), unescaped, f[k]);
    if (int rc =
            slot_from_text(env, m, f[k].null ? nullptr : &x, val + m.offset, ind + m.ind_offset))
      return rc;
  }
  return 0;
}

int coll_from_text(OCIEnv *env, OCIColl *c, std::string_view v) {
  ScratchLevel level;
  std::vector<TextItem> &els = (*level).items;
  std::string &unescaped = (*level).unescaped;
  els.reserve(v.size() / 4 + 1);  // most elements take more than four characters
  if (!scan_server_array(v.data(), int(v.size()), els, unescaped)) return ORA_NO_TYPE;
  coll_reset(env, c, els.size());
  const TypeAttr &e = c->type->elem;
  for (size_t i = 0; i < els.size(); ++i) {
    std::string_view x = item_text(v.data(), unescaped, els[i]);
    if (int rc = slot_from_text(env, e, els[i].null ? nullptr : &x, c->vals[i].get(),
                                c->inds[i].get())) {
      coll_trim_to(c, i + 1);  // the elements up to the failed one, as when appended one by one
      return rc;
    }
  }
  return 0;
}

// Sets every indicator of a slot (an object's attributes too) to NULL.
void set_all_null(const TypeAttr &a, char *ind) {
  set_slot_ind(a, ind, OCI_IND_NULL);
  if (a.kind == AttrKind::Object)
    for (const TypeAttr &m : a.type->attrs) set_all_null(m, ind + m.ind_offset);
}

// The collection of a collection slot, made when the slot has none.
OCIColl *slot_coll(const TypeAttr &a, char *val) {
  OCIColl *c = nullptr;
  std::memcpy(&c, val, sizeof c);
  if (!c) {
    c = coll_new(a.type);
    std::memcpy(val, &c, sizeof c);
  }
  return c;
}

int slot_from_text(OCIEnv *env, const TypeAttr &a, const std::string_view *v, char *val,
                   char *ind) {
  if (!v) {
    set_all_null(a, ind);
    if (a.kind == AttrKind::Collection) {
      OCIColl *c = nullptr;
      std::memcpy(&c, val, sizeof c);
      coll_clear(c);
    }
    if (a.kind == AttrKind::Lob)  // no bytes of an earlier row behind a NULL
      return lob_from_server(nullptr, SQLT_BLOB, val, nullptr, 0, true, SrcKind::Bytea);
    if (a.kind == AttrKind::Xml) {  // no document of an earlier row behind a NULL
      void *doc = nullptr;
      std::memcpy(&doc, val, sizeof doc);
      if (doc) xml_doc_free(doc);
      std::memset(val, 0, sizeof doc);
    }
    return 0;
  }
  set_slot_ind(a, ind, OCI_IND_NOTNULL);
  switch (a.kind) {
    case AttrKind::Object:
      return object_from_text(env, a.type, *v, val, ind);
    case AttrKind::Collection: {
      OCIColl *c = slot_coll(a, val);
      return coll_from_text(env, c, *v);
    }
    case AttrKind::Number: {
      auto *n = reinterpret_cast<OCINumber *>(val);
      int len = 0;
      if (int rc = number_from_text(*v, n->OCINumberPart + 1, &len)) return rc;
      n->OCINumberPart[0] = ub1(len);
      return 0;
    }
    case AttrKind::Date: {
      Stored st;
      store_value(v->data(), int(v->size()), false, a.src, SQLT_ODT, env->utf16, val,
                  sizeof(OCIDate), true, st);
      return st.error;
    }
    case AttrKind::String: {
      std::string bytes;
      if (!utf8_to_client(env->utf16, *v, bytes)) return ORA_PARTIAL_MULTIBYTE;
      OCIString *s = nullptr;
      std::memcpy(&s, val, sizeof s);
      bytes_assign(&s, bytes.data(), bytes.size());
      std::memcpy(val, &s, sizeof s);
      return 0;
    }
    case AttrKind::Raw: {
      std::string bytes;
      if (int rc =
              render_value(v->data(), int(v->size()), SrcKind::Bytea, SQLT_BIN, env->utf16, bytes))
        return rc;
      OCIRaw *r = nullptr;
      std::memcpy(&r, val, sizeof r);
      bytes_assign(&r, bytes.data(), bytes.size());
      std::memcpy(val, &r, sizeof r);
      return 0;
    }
    case AttrKind::Lob:
      return lob_from_server(nullptr, SQLT_BLOB, val, v->data(), int(v->size()), false,
                             SrcKind::Bytea);
    case AttrKind::Xml: {
      void *doc = nullptr;
      std::memcpy(&doc, val, sizeof doc);
      if (doc) xml_doc_free(doc);
      xmldocnode *fresh = xml_doc_new(v->data(), v->size());
      std::memcpy(val, &fresh, sizeof fresh);
      return fresh ? 0 : ORA_NO_TYPE;
    }
  }
  return 0;
}

// The binary form of a slot's value (never NULL: NULLs go through
// slot_from_text), read as slot_from_text reads the text the server would
// have sent; a numeric goes into its NUMBER without its text.
int slot_from_binary(OCIEnv *env, const TypeAttr &a, const char *v, int len, int zone, char *val,
                     char *ind);

int object_from_binary(OCIEnv *env, const OCIType *t, const char *v, int len, int zone, char *val,
                       char *ind) {
  BinaryParts f;
  if (!binary_record(v, len, f) || size_t(f.count) != t->attrs.size()) return ORA_NO_TYPE;
  for (const TypeAttr &m : t->attrs) {
    Oid type = 0;
    const char *x = nullptr;
    int n = 0;
    if (!f.next(&type, &x, &n)) return ORA_NO_TYPE;
    int rc = n < 0 ? slot_from_text(env, m, nullptr, val + m.offset, ind + m.ind_offset)
                   : slot_from_binary(env, m, x, n, zone, val + m.offset, ind + m.ind_offset);
    if (rc) return rc;
  }
  return 0;
}

// Elements of a collection of numbers that read as numerics: each stored
// into its NUMBER straight from its digits (store_binary_number), the slot
// taking the same bytes as through coll_reset and slot_from_binary without
// their per-element set-up; a NULL element, or one whose conversion the
// text form must decide, is set up and read as coll_from_binary reads it.
int numbers_from_binary(OCIEnv *env, OCIColl *c, BinaryParts &els, int zone) {
  coll_resize_for_fill(env, c, size_t(els.count));
  const TypeAttr &e = c->type->elem;
  for (int i = 0; i < els.count; ++i) {
    char *val = c->vals[size_t(i)].get(), *ind = c->inds[size_t(i)].get();
    Oid type = 0;
    const char *x = nullptr;
    int n = 0;
    bool read = els.next(&type, &x, &n);
    Stored st;
    std::memset(val, 0, sizeof(OCINumber));  // the bytes past the number, as slot_init leaves them
    if (read && n >= 0 &&
        store_binary_number(
            x, n, SQLT_VNU,
            reinterpret_cast<char *>(reinterpret_cast<OCINumber *>(val)->OCINumberPart),
            sb4(sizeof(OCINumber)), st)) {
      set_slot_ind(e, ind, OCI_IND_NOTNULL);
      continue;
    }
    slot_init(env, e, val, ind, true);  // as coll_reset leaves it
    set_slot_ind(e, ind, OCI_IND_NULL);
    int rc = !read   ? ORA_NO_TYPE
             : n < 0 ? slot_from_text(env, e, nullptr, val, ind)
                     : slot_from_binary(env, e, x, n, zone, val, ind);
    if (rc) {
      coll_trim_to(c, size_t(i) + 1);  // as coll_from_binary leaves it
      return rc;
    }
  }
  return 0;
}

int coll_from_binary(OCIEnv *env, OCIColl *c, const char *v, int len, int zone) {
  BinaryParts els;
  if (!binary_array(v, len, els)) return ORA_NO_TYPE;
  const TypeAttr &elem = c->type->elem;
  if (elem.kind == AttrKind::Number && elem.src == SrcKind::Number)
    return numbers_from_binary(env, c, els, zone);
  coll_reset(env, c, size_t(els.count));
  const TypeAttr &e = c->type->elem;
  for (int i = 0; i < els.count; ++i) {
    Oid type = 0;
    const char *x = nullptr;
    int n = 0;
    int rc = !els.next(&type, &x, &n) ? ORA_NO_TYPE
             : n < 0                  ? slot_from_text(env, e, nullptr, c->vals[size_t(i)].get(),
                                                       c->inds[size_t(i)].get())
                     : slot_from_binary(env, e, x, n, zone, c->vals[size_t(i)].get(),
                                        c->inds[size_t(i)].get());
    if (rc) {
      coll_trim_to(c, size_t(i) + 1);  // as coll_from_text leaves it
      return rc;
    }
  }
  return 0;
}

int slot_from_binary(OCIEnv *env, const TypeAttr &a, const char *v, int len, int zone, char *val,
                     char *ind) {
  switch (a.kind) {
    case AttrKind::Object:
      set_slot_ind(a, ind, OCI_IND_NOTNULL);
      return object_from_binary(env, a.type, v, len, zone, val, ind);
    case AttrKind::Collection: {
      set_slot_ind(a, ind, OCI_IND_NOTNULL);
      OCIColl *c = slot_coll(a, val);
      return coll_from_binary(env, c, v, len, zone);
    }
    case AttrKind::Number: {
      auto *n = reinterpret_cast<OCINumber *>(val);
      Stored st;
      if (a.src == SrcKind::Number &&
          store_binary_number(v, len, SQLT_VNU, reinterpret_cast<char *>(n->OCINumberPart),
                              sb4(sizeof n->OCINumberPart), st)) {
        set_slot_ind(a, ind, OCI_IND_NOTNULL);
        return 0;
      }
      break;
    }
    case AttrKind::String:
    case AttrKind::Date:
      break;
    case AttrKind::Raw: {
      set_slot_ind(a, ind, OCI_IND_NOTNULL);
      OCIRaw *r = nullptr;
      std::memcpy(&r, val, sizeof r);
      bytes_assign(&r, v, size_t(len));
      std::memcpy(val, &r, sizeof r);
      return 0;
    }
    case AttrKind::Lob:
      set_slot_ind(a, ind, OCI_IND_NOTNULL);
      return lob_from_server(nullptr, SQLT_BLOB, val, v, len, false, SrcKind::Bytes);
    case AttrKind::Xml:
      return ORA_NO_TYPE;  // an XML part never reads in binary
  }
  // The rest through the text the server would have sent.
  thread_local std::string text;
  std::string_view x(v, size_t(len));
  if (a.src != SrcKind::Text && a.src != SrcKind::Bytes) {
    if (!binary_value_text(a.src, v, len, text, zone)) return ORA_NO_TYPE;
    x = text;
  }
  return slot_from_text(env, a, &x, val, ind);
}

// The parts of an SDO_GEOMETRY's compact wire form (Conn::learn_sdo_wire;
// liboci_server.so's oci_sdo_wire_1 writes it): each number NULL, its
// NUMBER bytes with its display scale, or its numeric's binary form.
struct SdoWire {
  const char *p = nullptr, *end = nullptr;
  int count = 0;  // the current array's elements (-1: a NULL array)
  // One number of the wire form.
  struct Number {
    enum { Null, Oracle, Numeric } form = Null;
    const char *v = nullptr;  // the NUMBER's or the numeric's bytes
    int len = 0;
    int dscale = 0;  // an Oracle form's display scale
  };
  bool next(Number *n) {
    if (p >= end) return false;
    const int tag = static_cast<unsigned char>(*p++);
    if (tag == 0) {
      n->form = Number::Null;
      return true;
    }
    if (tag <= kNumberMaxBytes) {
      if (end - p < tag + 2) return false;
      n->form = Number::Oracle;
      n->v = p;
      n->len = tag;
      n->dscale = be16(p + tag);
      p += tag + 2;
      return true;
    }
    if (tag != 0xFF || end - p < 8) return false;
    const int digits = int16_t(be16(p));
    if (digits < 0 || end - p < 8 + 2 * digits) return false;
    n->form = Number::Numeric;
    n->v = p;
    n->len = 8 + 2 * digits;
    p += n->len;
    return true;
  }
  bool byte(int *b) {
    if (p >= end) return false;
    *b = static_cast<unsigned char>(*p++);
    return true;
  }
  // An array's element count into count.
  bool array() {
    if (end - p < 4) return false;
    count = int32_t(be32(p));
    p += 4;
    return count >= -1 && count <= end - p;
  }
};

// NUMBER bytes of the wire form as the server's text writes the numeric
// of display scale dscale: its plain text, with exactly dscale digits after
// the point (a numeric has no digit past its display scale).
bool oracle_number_text(const unsigned char *b, int len, int dscale, std::string &out) {
  std::string plain;
  if (!number_to_text(b, len, plain)) return false;
  const size_t point = plain.find('.');
  const size_t have = point == std::string::npos ? 0 : plain.size() - point - 1;
  if (dscale > 0 && point == std::string::npos) plain.push_back('.');
  if (size_t(std::max(dscale, 0)) > have) plain.append(size_t(dscale) - have, '0');
  out += plain;
  return true;
}

// A number of the wire form as the server's text writes it ("" for NULL).
bool sdo_number_text(SdoWire &w, std::string &out) {
  SdoWire::Number n;
  if (!w.next(&n)) return false;
  if (n.form == SdoWire::Number::Oracle)
    return oracle_number_text(reinterpret_cast<const unsigned char *>(n.v), n.len, n.dscale, out);
  if (n.form == SdoWire::Number::Numeric) {
    std::string one;
    if (!binary_value_text(SrcKind::Number, n.v, n.len, one)) return false;
    out += one;
  }
  return true;
}

// An array of numbers as a field of the record's text: "{1,NULL}" quoted
// where record_out quotes it (a comma: more than one element), nothing for
// NULL.
bool sdo_numbers_text(SdoWire &w, std::string &out) {
  if (!w.array()) return false;
  if (w.count < 0) return true;
  if (w.count > 1) out.push_back('"');
  out.push_back('{');
  for (int i = 0; i < w.count; ++i) {
    if (i) out.push_back(',');
    size_t at = out.size();
    if (!sdo_number_text(w, out)) return false;
    if (out.size() == at) out += "NULL";
  }
  out.push_back('}');
  if (w.count > 1) out.push_back('"');
  return true;
}

// Whether t is laid out as SDO_GEOMETRY: two numbers, an object of three
// numbers, two collections of numbers.
bool sdo_layout(const OCIType *t) {
  auto number = [](const TypeAttr &a) {
    return a.kind == AttrKind::Number && a.src == SrcKind::Number;
  };
  auto numbers = [&](const TypeAttr &a) {
    return a.kind == AttrKind::Collection && a.type && number(a.type->elem);
  };
  if (t->is_coll || t->attrs.size() != 5) return false;
  const TypeAttr &point = t->attrs[2];
  return number(t->attrs[0]) && number(t->attrs[1]) && point.kind == AttrKind::Object &&
         point.type && point.type->attrs.size() == 3 && number(point.type->attrs[0]) &&
         number(point.type->attrs[1]) && number(point.type->attrs[2]) && numbers(t->attrs[3]) &&
         numbers(t->attrs[4]);
}

// A number of the wire form into its NUMBER slot: the NUMBER bytes copied
// as they are, the rest as the generic form reads them.
int sdo_number_from_wire(OCIEnv *env, const SdoWire::Number &n, const TypeAttr &a, char *val,
                         char *ind) {
  if (n.form == SdoWire::Number::Oracle) {
    auto *num = reinterpret_cast<OCINumber *>(val);
    num->OCINumberPart[0] = ub1(n.len);
    std::memcpy(num->OCINumberPart + 1, n.v, size_t(n.len));
    set_slot_ind(a, ind, OCI_IND_NOTNULL);
    return 0;
  }
  return n.form == SdoWire::Number::Null ? slot_from_text(env, a, nullptr, val, ind)
                                         : slot_from_binary(env, a, n.v, n.len, 0, val, ind);
}

// An array of numbers of the wire form into its collection slot, the
// elements' slots as numbers_from_binary leaves them.
int sdo_numbers_from_wire(OCIEnv *env, SdoWire &w, const TypeAttr &a, char *val, char *ind) {
  if (!w.array()) return ORA_NO_TYPE;
  if (w.count < 0) return slot_from_text(env, a, nullptr, val, ind);
  set_slot_ind(a, ind, OCI_IND_NOTNULL);
  OCIColl *c = slot_coll(a, val);
  coll_resize_for_fill(env, c, size_t(w.count));
  const TypeAttr &e = c->type->elem;
  for (int i = 0; i < w.count; ++i) {
    char *eval = c->vals[size_t(i)].get(), *eind = c->inds[size_t(i)].get();
    // The usual element, NUMBER bytes behind their count: the count and the
    // bytes are the slot's own layout, copied as they stand, the bytes past
    // the number zero as slot_init leaves them. Up to 7 bytes (every number
    // of up to 12 digits) go as one word whose bytes past the number are
    // cleared; where the form has fewer than 8 bytes left, bytewise.
    std::memset(eval, 0, sizeof(OCINumber));
    const int tag = w.p < w.end ? static_cast<unsigned char>(*w.p) : 0;
    if (tag >= 1 && tag <= kNumberMaxBytes && w.end - w.p >= tag + 3) {
      if (tag < 8 && w.end - w.p >= 8) {
        uint64_t word;
        std::memcpy(&word, w.p, 8);
        const int kept = 8 * (tag + 1);  // bits of the count and the bytes
        const uint64_t all = ~uint64_t(0);
        if (kept < 64)
          word &=
              std::endian::native == std::endian::little ? all >> (64 - kept) : all << (64 - kept);
        std::memcpy(eval, &word, 8);
      } else {
        std::memcpy(eval, w.p, size_t(tag) + 1);
      }
      w.p += tag + 3;
      set_slot_ind(e, eind, OCI_IND_NOTNULL);
      continue;
    }
    SdoWire::Number n;
    const bool read = w.next(&n);
    slot_init(env, e, eval, eind, true);  // as coll_reset leaves it
    set_slot_ind(e, eind, OCI_IND_NULL);
    int rc = read ? sdo_number_from_wire(env, n, e, eval, eind) : ORA_NO_TYPE;
    if (rc) {
      coll_trim_to(c, size_t(i) + 1);  // as coll_from_binary leaves it
      return rc;
    }
  }
  return 0;
}

}  // namespace

bool sdo_wire_text(const char *v, int len, std::string &out) {
  SdoWire w{v, v + len};
  out = "(";
  if (!sdo_number_text(w, out)) return false;
  out.push_back(',');
  if (!sdo_number_text(w, out)) return false;
  out.push_back(',');
  int point = 0;
  if (!w.byte(&point) || point > 1) return false;
  if (point) {
    out += "\"(";
    for (int k = 0; k < 3; ++k) {
      if (k) out.push_back(',');
      if (!sdo_number_text(w, out)) return false;
    }
    out += ")\"";
  }
  out.push_back(',');
  if (!sdo_numbers_text(w, out)) return false;
  out.push_back(',');
  if (!sdo_numbers_text(w, out)) return false;
  out.push_back(')');
  return w.p == w.end;
}

int instance_from_sdo_wire(OCIEnv *env, OCIType *t, void *inst, void *ind, const char *v, int len) {
  if (!sdo_layout(t)) {  // another layout reads the text the server would have sent
    thread_local std::string text;
    if (!sdo_wire_text(v, len, text)) return ORA_NO_TYPE;
    std::string_view x = text;
    return instance_from_text(env, t, inst, ind, &x);
  }
  char *val = static_cast<char *>(inst), *i = static_cast<char *>(ind);
  set_slot_ind(whole(t), i, OCI_IND_NOTNULL);
  SdoWire w{v, v + len};
  const TypeAttr *a = t->attrs.data();
  auto number = [&](const TypeAttr &m, char *mval, char *mind) {
    SdoWire::Number n;
    return w.next(&n) ? sdo_number_from_wire(env, n, m, mval, mind) : ORA_NO_TYPE;
  };
  if (int rc = number(a[0], val + a[0].offset, i + a[0].ind_offset)) return rc;
  if (int rc = number(a[1], val + a[1].offset, i + a[1].ind_offset)) return rc;
  int point = 0;
  if (!w.byte(&point) || point > 1) return ORA_NO_TYPE;
  char *pval = val + a[2].offset, *pind = i + a[2].ind_offset;
  if (!point) {
    if (int rc = slot_from_text(env, a[2], nullptr, pval, pind)) return rc;
  } else {
    set_slot_ind(a[2], pind, OCI_IND_NOTNULL);
    for (const TypeAttr &m : a[2].type->attrs)
      if (int rc = number(m, pval + m.offset, pind + m.ind_offset)) return rc;
  }
  if (int rc = sdo_numbers_from_wire(env, w, a[3], val + a[3].offset, i + a[3].ind_offset))
    return rc;
  if (int rc = sdo_numbers_from_wire(env, w, a[4], val + a[4].offset, i + a[4].ind_offset))
    return rc;
  return w.p == w.end ? 0 : ORA_NO_TYPE;
}

int instance_to_text(OCIEnv *env, OCIType *t, const void *inst, const void *ind, std::string &out,
                     bool *null) {
  out.clear();
  *null = !inst || (ind && slot_ind(whole(t), static_cast<const char *>(ind)) == OCI_IND_NULL);
  if (*null) return 0;
  if (t->is_coll) {
    const OCIColl *c = live_coll(inst);
    return c ? coll_to_text(env, c, out) : ORA_INVALID_LOB_LOCATOR;
  }
  if (!ind) return ORA_INVALID_LOB_LOCATOR;
  return object_to_text(env, t, static_cast<const char *>(inst), static_cast<const char *>(ind),
                        out);
}

int instance_from_text(OCIEnv *env, OCIType *t, void *inst, void *ind,
                       const std::string_view *text) {
  char *i = static_cast<char *>(ind);
  if (t->is_coll) {
    OCIColl *c = live_coll(inst);
    if (!c) return ORA_INVALID_LOB_LOCATOR;
    set_slot_ind(whole(t), i, text ? OCI_IND_NOTNULL : OCI_IND_NULL);
    if (!text) {
      coll_clear(c);
      return 0;
    }
    return coll_from_text(env, c, *text);
  }
  return slot_from_text(env, whole(t), text, static_cast<char *>(inst), i);
}

int instance_from_binary(OCIEnv *env, OCIType *t, void *inst, void *ind, const char *v, int len,
                         int zone) {
  char *i = static_cast<char *>(ind);
  if (t->is_coll) {
    OCIColl *c = live_coll(inst);
    if (!c) return ORA_INVALID_LOB_LOCATOR;
    set_slot_ind(whole(t), i, OCI_IND_NOTNULL);
    return coll_from_binary(env, c, v, len, zone);
  }
  return slot_from_binary(env, whole(t), v, len, zone, static_cast<char *>(inst), i);
}

namespace {

// An XMLType bind: the document in the slot of iteration it, NULL without
// one or when the bind's indicator says so.
int xml_bind_value(OCIBind *b, ub4 it, ParamValue &out) {
  void *doc = b->obj_values ? b->obj_values[it] : nullptr;
  bool null = !doc;
  if (b->indp) {
    sb2 ind;
    std::memcpy(&ind, static_cast<const char *>(b->indp) + size_t(it) * b->skip_ind, sizeof ind);
    null = null || ind < 0;
  }
  if (b->obj_inds && b->obj_inds[it]) null = null || *static_cast<OCIInd *>(b->obj_inds[it]) < 0;
  if (null) return 0;
  const std::string *text = xml_doc_text(doc);
  if (!text) return ORA_INVALID_LOB_LOCATOR;
  out.text = *text;
  out.null = false;
  return 0;
}

// An XMLType define: row r gets a new document of its own (the caller
// frees it), or none for NULL; an earlier document in the slot is the
// caller's and is not touched.
int xml_define_row(OCIDefine *d, ub4 r, const char *v, int len, bool null) {
  static OCIInd null_ind = OCI_IND_NULL;
  void *doc = null ? nullptr : xml_doc_new(v, size_t(len));
  d->obj_values[r] = doc;
  if (d->obj_inds) d->obj_inds[r] = doc ? static_cast<void *>(xml_doc_ind(doc)) : &null_ind;
  if (d->indp) {
    sb2 atomic = null ? sb2(-1) : sb2(0);
    std::memcpy(static_cast<char *>(d->indp) + size_t(r) * d->skip_ind, &atomic, sizeof atomic);
  }
  return 0;
}

}  // namespace

// The bind path's value of an object bind in iteration `it`.
int object_bind_value(OCIStmt *s, OCIBind *b, ub4 it, ParamValue &out) {
  out = ParamValue{};
  OCIType *t = live_type(b->obj_type);
  if (!t) return ORA_NO_TYPE;
  if (t->is_xml) return xml_bind_value(b, it, out);
  void *inst = b->obj_values ? b->obj_values[it] : nullptr;
  void *ind = b->obj_inds ? b->obj_inds[it] : nullptr;
  OCIType *it_type = nullptr;
  void *own_ind = nullptr;
  if (inst && instance_find(inst, &it_type, &own_ind) && !ind) ind = own_ind;
  if (inst && !ind && !t->is_coll) return ORA_BAD_ARGUMENT;
  bool null = true;
  if (int rc = instance_to_text(s->env, t, inst, ind, out.text, &null)) return rc;
  out.null = null;
  return 0;
}

// The fetch path's store of row r of an object define: the instance at
// the define's slot is made when there is none and filled.
int object_define_row(OCIStmt *s, OCIDefine *d, ub4 r, const char *v, int len, bool null,
                      const ServerCol &col) {
  OCIType *t = live_type(d->obj_type);
  if (!t || !d->obj_values) return ORA_NO_TYPE;
  if (t->is_xml) {
    if (col.binary && !null) return ORA_NO_TYPE;  // an XML value never reads in binary
    return xml_define_row(d, r, v, len, null);
  }
  void *&slot = d->obj_values[r];
  OCIType *have = nullptr;
  void *ind = nullptr;
  if (!slot || !instance_find(slot, &have, &ind) || have != t) {
    slot = instance_new(s->env, t);
    instance_find(slot, nullptr, &ind);
  }
  std::string_view text(v, null ? 0 : size_t(len));
  if (int rc = col.sdo_wire && !null ? instance_from_sdo_wire(s->env, t, slot, ind, v, len)
               : col.binary && !null
                   ? instance_from_binary(s->env, t, slot, ind, v, len, col.zone)
                   : instance_from_text(s->env, t, slot, ind, null ? nullptr : &text))
    return rc;
  if (d->obj_inds) d->obj_inds[r] = ind;
  if (d->indp) {
    sb2 atomic = null ? sb2(-1) : sb2(0);
    std::memcpy(static_cast<char *>(d->indp) + size_t(r) * d->skip_ind, &atomic, sizeof atomic);
  }
  return 0;
}

}  // namespace oci_pg

extern "C" {

sword OCIBindObject(OCIBind *bindp, OCIError *errhp, const OCIType *type, void **pgvpp, ub4 *,
                    void **indpp, ub4 *) {
  OCIBind *b = live<OCIBind>(bindp, OCI_HTYPE_BIND);
  OCIError *err = error_of(errhp);
  if (!b || !err) return OCI_INVALID_HANDLE;
  clear_error(err);
  if (b->dty != SQLT_NTY) return fail(err, ORA_NO_TYPE, "the bind is not of an object type");
  if (!live_type(type) || !pgvpp) return fail(err, ORA_BAD_ARGUMENT);
  b->obj_type = type;
  b->obj_values = pgvpp;
  b->obj_inds = indpp;
  return OCI_SUCCESS;
}

sword OCIDefineObject(OCIDefine *defnp, OCIError *errhp, const OCIType *type, void **pgvpp, ub4 *,
                      void **indpp, ub4 *) {
  OCIDefine *d = live<OCIDefine>(defnp, OCI_HTYPE_DEFINE);
  OCIError *err = error_of(errhp);
  if (!d || !err) return OCI_INVALID_HANDLE;
  clear_error(err);
  if (d->dty != SQLT_NTY) return fail(err, ORA_NO_TYPE, "the define is not of an object type");
  if (!live_type(type) || !pgvpp) return fail(err, ORA_BAD_ARGUMENT);
  d->obj_type = type;
  d->obj_values = pgvpp;
  d->obj_inds = indpp;
  return OCI_SUCCESS;
}

}  // extern "C"
