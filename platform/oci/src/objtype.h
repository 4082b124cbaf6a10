// Named object types and collections on the client: the type descriptor
// (OCIType) read from the server's catalogue, the C layout of an instance and
// of its indicator structure, collections (OCIColl), the instances the object
// cache hands out, and the conversion of instances to and from the server's
// text form of composite values and arrays.
// Not here: the exported OCIObject*/OCIColl* functions (objects.cpp), binds
// and defines of objects (objvalue.cpp), type describe (describe_any.cpp).
//
// Layout, as the structures a type generator writes for Oracle:
//  1. NUMBER is an inline OCINumber, DATE an inline OCIDate, VARCHAR2/CHAR an
//     OCIString*, RAW an OCIRaw*, an embedded object its own struct inline,
//     a collection attribute an OCIColl* (never null in a live instance),
//     a BLOB attribute an OCILobLocator* (never null in a live instance; its
//     value travels with the object, as a fetched LOB's does), an XMLType
//     attribute a document pointer (xmldocnode*, xmldom.h; null for none),
//     which the instance owns.
//  2. Members are aligned as the C compiler aligns them; a struct's size is
//     rounded up to its alignment.
//  3. The indicator structure is an OCIInd _atomic, then per attribute one
//     OCIInd, or for an embedded object that object's indicator structure.
#pragma once

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "handles.h"

namespace oci_pg {

enum class AttrKind : uint8_t { Number, String, Date, Raw, Lob, Object, Collection, Xml };

// One attribute of an object type, or the element of a collection type.
struct TypeAttr {
  std::string name;  // Oracle name (attributes only)
  AttrKind kind = AttrKind::Number;
  OCITypeCode typecode = OCI_TYPECODE_NUMBER;
  OCIType *type = nullptr;             // Object and Collection kinds
  size_t offset = 0;                   // in the instance struct
  size_t ind_offset = 0;               // in the indicator struct
  SrcKind src = SrcKind::Text;         // how the server writes the value
  int typmod = -1;                     // server type modifier (length, precision)
  std::string type_schema, type_name;  // Oracle names of the attribute's type
};

// Size, alignment and indicator size of one attribute slot.
size_t slot_size(const TypeAttr &a);
size_t slot_align(const TypeAttr &a);
size_t slot_ind_size(const TypeAttr &a);

}  // namespace oci_pg

// The type descriptor: one per type and environment, freed with the
// environment (it is a child handle of kind kTypeHandle).
struct OCIType : oci_pg::Handle {
  std::string schema, name;  // Oracle names
  Oid oid = 0;               // the server type
  bool is_coll = false;
  bool is_xml = false;                  // SYS.XMLTYPE: instances are xmldocnode pointers (xmldom.h)
  OCITypeCode coll_code = 0;            // OCI_TYPECODE_VARRAY or OCI_TYPECODE_TABLE
  sb4 max_elems = 0;                    // VARRAY bound
  std::vector<oci_pg::TypeAttr> attrs;  // object types
  oci_pg::TypeAttr elem;                // collection types
  size_t size = 0, align = 1, ind_size = 0;  // instance and indicator struct
  ~OCIType() override;
};

// Variable-length strings and raws of the object interface: the bytes (client
// encoding for strings), then two zero bytes so that OCIStringPtr is
// terminated in either encoding.
struct OCIString {
  std::string bytes;
  ub4 size = 0;
};
struct OCIRaw {
  std::string bytes;
  ub4 size = 0;
};

// A collection instance: elements in order, each with its indicator (an
// OCIInd, or the element object's indicator structure).
struct OCIColl {
  uint32_t magic = 0x434F4C4C;  // "COLL"
  OCIType *type = nullptr;
  std::vector<std::unique_ptr<char[]>> vals, inds;
  // Number and Date slots a shorter value gave up, for the next one (a
  // define refills its collections row after row).
  std::vector<std::unique_ptr<char[]>> spare_vals, spare_inds;
  OCIInd atomic = OCI_IND_NOTNULL;  // indicator of a top-level collection
  // Elements OCITableDelete deleted (a nested table's others keep their
  // indexes); every change of the element count forgets them.
  std::vector<bool> deleted;
};

namespace oci_pg {

constexpr ub4 kTypeHandle = 0x7100;  // registry kind of OCIType

// Looks a type up by Oracle schema (empty: the session's schemas, then
// MDSYS and SYS) and name; null with *err set (ORA-04043 when absent).
OCIType *type_by_name(OCIEnv *env, Conn &c, const std::string &schema, const std::string &name,
                      OraError *err);
OCIType *live_type(const void *p);
// A live collection at p, or null.
OCIColl *live_coll(const void *p);

// Instances of the object cache: made by OCIObjectNew and by object defines.
// For an object the instance is its struct; for a collection the OCIColl.
void *instance_new(OCIEnv *env, OCIType *t);
// The instance's type and indicator structure; false when p is none.
bool instance_find(const void *p, OCIType **t, void **ind);
// Frees an instance and everything it owns; false when p is none.
bool instance_free(const void *p);
// The number of live instances.
size_t instance_count();

// Sets *dst (made when null) to n bytes; frees it for n == 0 when drop_empty.
template <class T>
void bytes_assign(T **dst, const void *p, size_t n) {
  if (!*dst) *dst = new T;
  (*dst)->bytes.assign(static_cast<const char *>(p), n);
  (*dst)->bytes.append(2, '\0');
  (*dst)->size = ub4(n);
}

// Slot operations over the attribute layout.
void slot_init(OCIEnv *env, const TypeAttr &a, char *val, char *ind, bool not_null);
void slot_clear(const TypeAttr &a, char *val);
void slot_copy(OCIEnv *env, const TypeAttr &a, char *dst, const char *src);
// Indicator of a slot (an object's _atomic).
inline OCIInd slot_ind(const TypeAttr &, const char *ind) {
  OCIInd v;
  std::memcpy(&v, ind, sizeof v);
  return v;
}
inline void set_slot_ind(const TypeAttr &, char *ind, OCIInd v) { std::memcpy(ind, &v, sizeof v); }
// The attribute that describes a whole instance of t (for collections: the
// instance is the OCIColl itself, not a slot holding its pointer).
TypeAttr whole(OCIType *t);

// Collections.
OCIColl *coll_new(OCIType *t);
void coll_free(OCIColl *c);
// Appends a deep copy of elem (with indicator elemind, or not null).
void coll_append(OCIEnv *env, OCIColl *c, const void *elem, const void *elemind);
void coll_clear(OCIColl *c);
// Makes the collection n elements long, every element as an append of
// none makes it (NULL); Number and Date slots already there are reused.
void coll_reset(OCIEnv *env, OCIColl *c, size_t n);
// Makes a collection of Number or Date elements n elements long for a
// caller that then writes every element's value and indicator: the slots
// already there are reused as they are, the new ones made as an append of
// none makes them.
void coll_resize_for_fill(OCIEnv *env, OCIColl *c, size_t n);
// Drops the elements from index n on.
void coll_trim_to(OCIColl *c, size_t n);
// Whether OCITableDelete deleted element i (nested_tables.cpp).
bool table_element_deleted(const OCIColl *c, size_t i);

// Server text of an instance (composite "(...)" or array "{...}"); 0 or an
// Oracle error. *null is set for an atomically NULL instance.
int instance_to_text(OCIEnv *env, OCIType *t, const void *inst, const void *ind, std::string &out,
                     bool *null);
// Fills an instance from the server's text (null: NULL). 0 or an error.
int instance_from_text(OCIEnv *env, OCIType *t, void *inst, void *ind,
                       const std::string_view *text);
// The same from the value's binary form (never NULL), a timestamp with time
// zone in the zone `zone` seconds east of UTC. 0 or an error.
int instance_from_binary(OCIEnv *env, OCIType *t, void *inst, void *ind, const char *v, int len,
                         int zone);
// The same from an SDO_GEOMETRY's compact wire form (Conn::learn_sdo_wire;
// never NULL): straight into an instance of SDO_GEOMETRY's layout, through
// the value's text into any other. 0 or an error.
int instance_from_sdo_wire(OCIEnv *env, OCIType *t, void *inst, void *ind, const char *v, int len);
// The server's text of the value that wire form holds; false when it is
// malformed.
bool sdo_wire_text(const char *v, int len, std::string &out);

}  // namespace oci_pg
