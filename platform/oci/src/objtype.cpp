// Type descriptors read from the server's catalogue, the C layout of their
// instances, the instance registry of the object cache and the slot
// operations (initialise, copy, free) every object function builds on.
// A composite type is an object type; a domain over an array is a collection
// (a VARRAY when its constraint is named oci_varray_<bound>, else a nested
// table). Types are cached per environment by server type id.
// Not here: server text of values (objvalue.cpp), the exported functions.
#include "objtype.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include "stmt.h"
#include "xmldom.h"

using namespace oci_pg;

namespace oci_pg {

// Declared outside the unnamed namespace because classify calls it ahead of its definition. Inside
// that namespace it would name a different function, private to this file.
OCIType *xml_type(OCIEnv *env);

namespace {

// Type oids of the server's built-in types. classify compares them with the type itself or, for a
// domain, with the domain's base type.
constexpr Oid kNumeric = 1700, kInt2 = 21, kInt4 = 23, kInt8 = 20, kFloat4 = 700, kFloat8 = 701,
              kDate = 1082, kTimestamp = 1114, kTimestampTz = 1184, kBytea = 17, kBpchar = 1042,
              kXml = 142;
// Bounds two walks: the nesting of types inside types in load_type, and the chain of domains from
// a subtype up to its object type.
constexpr int kMaxDepth = 8;

// Guards both the type cache and the instance registry. It is not recursive, so code holding it
// must not call publish, load_type, xml_type or the instance functions, nor destroy an OCIType,
// because each of these locks it again.
std::mutex g_mutex;
// The map is allocated once and not destroyed, so an OCIType destructor that runs during program
// exit can still look itself up in it. The key pairs the environment with the server oid, since a
// descriptor belongs to one environment.
std::map<std::pair<OCIEnv *, Oid>, OCIType *> &type_cache() {
  static auto *m = new std::map<std::pair<OCIEnv *, Oid>, OCIType *>;
  return *m;
}
// What the registry knows about a top-level value made by instance_new: its type and its indicator
// block. The block is owned here, not by the value, and goes away with the entry in instance_free.
struct Instance {
  OCIType *type = nullptr;
  std::unique_ptr<char[]> ind;
};
// Keyed by the address handed to the caller, which is the value buffer for an object and the
// OCIColl itself for a collection. Objects and collections embedded in another value have no entry
// of their own.
std::unordered_map<const void *, Instance> &instances() {
  static auto *m = new std::unordered_map<const void *, Instance>;
  return *m;
}

// Rounds n up to a multiple of a, which must not be zero. For example round_up(22, 8) is 29 / 8 *
// 8 = 24, and round_up(24, 8) stays 24.
size_t round_up(size_t n, size_t a) { return (n + a - 1) / a * a; }

// One row of the catalogue about a server type.
struct TypeRow {
  std::string schema, name;
  char typtype = 'b';
  Oid relid = 0, base = 0, base_elem = 0;
  char base_cat = 0;
  int typmod = -1;
  std::string varray;  // constraint name oci_varray_<n>, or empty
};

// Fills row from the catalogue, or returns false with err set by the query or by the missing type.
// row may be partly the caller's old data on failure, so it must not be used then.
bool read_type_row(Conn &c, Oid oid, TypeRow &row, OraError *err) {
  ParamRow p;
  p.resize(1);
  p.values[0] = std::to_string(oid);
  p.nulls[0] = 0;
  // The base type is joined with LEFT JOIN so that types that are not domains still give a row.
  // The underscores in the LIKE pattern are escaped because a bare one would match any character.
  PgResult r = c.query(
      "SELECT n.nspname, t.typname, t.typtype, t.typrelid, t.typbasetype, bt.typelem, "
      "bt.typcategory, "
      "t.typtypmod, (SELECT k.conname FROM pg_catalog.pg_constraint k WHERE k.contypid = t.oid "
      "AND k.conname LIKE 'oci\\_varray\\_%' LIMIT 1) "
      "FROM pg_catalog.pg_type t JOIN pg_catalog.pg_namespace n ON n.oid = t.typnamespace "
      "LEFT JOIN pg_catalog.pg_type bt ON bt.oid = t.typbasetype WHERE t.oid = $1::oid",
      &p, err);
  if (!r) return false;
  if (PQntuples(r.get()) != 1) {
    *err = OraError{ORA_NO_OBJECT, "object does not exist"};
    return false;
  }
  // PQgetvalue gives an empty string for an SQL null. The base columns of a type that is not a
  // domain therefore come out as 0, and a missing constraint as an empty varray.
  auto v = [&](int col) { return std::string(PQgetvalue(r.get(), 0, col)); };
  row.schema = v(0);
  row.name = v(1);
  row.typtype = v(2)[0];
  row.relid = Oid(std::strtoul(v(3).c_str(), nullptr, 10));
  row.base = Oid(std::strtoul(v(4).c_str(), nullptr, 10));
  row.base_elem = Oid(std::strtoul(v(5).c_str(), nullptr, 10));
  row.base_cat = v(6).empty() ? 0 : v(6)[0];
  row.typmod = std::atoi(v(7).c_str());
  row.varray = v(8);
  return true;
}

// Declared early because load_type and classify call each other: a composite type classifies its
// attributes, and an attribute of a composite type loads that type.
OCIType *load_type(OCIEnv *env, Conn &c, Oid oid, int depth, OraError *err);

// Classifies the server type `oid` (with modifier typmod) as one slot kind.
bool classify(OCIEnv *env, Conn &c, Oid oid, int typmod, int depth, TypeAttr &a, OraError *err) {
  TypeRow row;
  if (!read_type_row(c, oid, row, err)) return false;
  a.typmod = typmod;
  a.type_schema = row.schema;
  a.type_name = row.name;
  // A collection is a domain whose base type is in the array category and has an element type. A
  // plain array column type is not a domain, so it does not count as one.
  bool coll = row.typtype == 'd' && row.base_cat == 'A' && row.base_elem != 0;
  bool subtype = row.typtype == 'd' && row.base_cat == 'C';
  if (row.typtype == 'c' || coll || subtype) {
    // Nested types go one level deeper, which is what lets load_type stop at kMaxDepth.
    a.type = load_type(env, c, oid, depth + 1, err);
    if (!a.type) return false;
    a.kind = coll ? AttrKind::Collection : AttrKind::Object;
    a.typecode = coll ? OCI_TYPECODE_NAMEDCOLLECTION : OCI_TYPECODE_OBJECT;
    return true;
  }
  // Tested before the base type is looked at, since otherwise the base type would decide the kind
  // and the slot would not hold a LOB locator.
  if (row.typtype == 'd' && row.schema == "SYS" && row.name == "BLOB") {
    a.kind = AttrKind::Lob;
    a.typecode = OCI_TYPECODE_BLOB;
    a.src = SrcKind::Bytea;
    return true;
  }
  // A domain is judged by its base type and by the modifier stored with the domain. A domain over
  // numeric(10,2), say, is classified as numeric with the modifier for (10,2), whatever modifier
  // the caller passed.
  Oid eff = row.typtype == 'd' ? row.base : oid;
  int eff_mod = row.typtype == 'd' ? row.typmod : typmod;
  if (eff == kXml) {
    a.kind = AttrKind::Xml;
    a.typecode = OCI_TYPECODE_OPAQUE;
    // XML uses the shared descriptor from xml_type. load_type could not build one, because it
    // accepts only composite types and domains over composites or arrays.
    a.type = xml_type(env);
    a.type_schema = "SYS";
    a.type_name = "XMLTYPE";
    return true;
  }
  a.src = src_kind(eff, eff_mod);
  // Integer, floating and numeric types share one slot kind and the name NUMBER. The difference
  // between them is kept in a.src, set just above from the type and its modifier.
  if (eff == kNumeric || eff == kInt2 || eff == kInt4 || eff == kInt8 || eff == kFloat4 ||
      eff == kFloat8) {
    a.kind = AttrKind::Number;
    a.typecode = OCI_TYPECODE_NUMBER;
    a.type_schema = "SYS";
    a.type_name = "NUMBER";
  } else if (eff == kDate || eff == kTimestamp || eff == kTimestampTz) {
    a.kind = AttrKind::Date;
    a.typecode = OCI_TYPECODE_DATE;
    a.type_schema = "SYS";
    a.type_name = "DATE";
  } else if (eff == kBytea) {
    a.kind = AttrKind::Raw;
    a.typecode = OCI_TYPECODE_RAW;
    a.type_schema = "SYS";
    a.type_name = "RAW";
  } else if (row.schema == "oracle" && row.name == "nvarchar2") {
    a.kind = AttrKind::String;
    a.typecode = OCI_TYPECODE_NVARCHAR2;
    a.type_schema = "SYS";
    a.type_name = "NVARCHAR2";
  } else {
    // Everything not recognised above becomes a string slot. Fixed-length character types report
    // CHAR, the rest VARCHAR2.
    a.kind = AttrKind::String;
    a.typecode = eff == kBpchar ? OCI_TYPECODE_CHAR : OCI_TYPECODE_VARCHAR2;
    a.type_schema = "SYS";
    a.type_name = eff == kBpchar ? "CHAR" : "VARCHAR2";
  }
  return true;
}

// Lays out the attributes of relation relid in t, in column order, skipping dropped columns. On
// failure t may already hold some attributes and has no size, so the caller must discard it.
bool load_attrs(OCIEnv *env, Conn &c, OCIType *t, Oid relid, int depth, OraError *err) {
  ParamRow p;
  p.resize(1);
  p.values[0] = std::to_string(relid);
  p.nulls[0] = 0;
  PgResult r = c.query(
      "SELECT a.attname, a.atttypid, a.atttypmod FROM pg_catalog.pg_attribute a "
      "WHERE a.attrelid = $1::oid AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum",
      &p, err);
  if (!r) return false;
  // The indicator block begins with the indicator of the object itself, so the attributes'
  // indicators start one OCIInd in.
  size_t off = 0, ind_off = sizeof(OCIInd), align = 1;
  for (int i = 0; i < PQntuples(r.get()); ++i) {
    TypeAttr a;
    a.name = PQgetvalue(r.get(), i, 0);
    Oid oid = Oid(std::strtoul(PQgetvalue(r.get(), i, 1), nullptr, 10));
    if (!classify(env, c, oid, std::atoi(PQgetvalue(r.get(), i, 2)), depth, a, err)) return false;
    // Places the attribute at the next offset its alignment allows. With a 22-byte OCINumber
    // followed by a string on a 64-bit platform, the number sits at 0 and the pointer at 24. With
    // 2-byte indicators theirs are at 2 and 4, and the whole block is 6 bytes.
    off = round_up(off, slot_align(a));
    a.offset = off;
    a.ind_offset = ind_off;
    off += slot_size(a);
    ind_off += slot_ind_size(a);
    align = std::max(align, slot_align(a));
    t->attrs.push_back(std::move(a));
  }
  t->align = align;
  // The size is padded to the strictest attribute alignment, and an object without attributes
  // still takes one byte.
  t->size = round_up(std::max<size_t>(off, 1), align);
  t->ind_size = ind_off;
  return true;
}

// The new descriptor is known to nobody yet. The caller owns it until publish makes it visible.
OCIType *new_type(OCIEnv *env, Oid oid) {
  auto t = std::make_unique<OCIType>();
  t->type = kTypeHandle;
  t->env = env;
  t->oid = oid;
  return t.release();
}

// Makes a finished descriptor visible to the environment, the handle registry and the cache. It
// must be complete by now, because other threads can find it as soon as it is cached. The two
// locks are taken one after the other and not nested, so no lock order arises between them.
void publish(OCIEnv *env, OCIType *t) {
  {
    std::lock_guard<std::mutex> g(env->mu);
    env->children.insert(t);
  }
  registry_add(t);
  std::lock_guard<std::mutex> g(g_mutex);
  // If two threads loaded the same type at once, the later one replaces the entry. The earlier
  // descriptor stays among the environment's children and remains usable by whoever got it.
  type_cache()[{env, t->oid}] = t;
}

// Returns the cached descriptor or builds one from the catalogue; null means err is set. The lock
// is dropped after the lookup because the queries run long and nested types enter this function
// again. A type is cached only once complete, so a half-built one is not found here, and nesting
// without end stops at the depth limit.
OCIType *load_type(OCIEnv *env, Conn &c, Oid oid, int depth, OraError *err) {
  {
    std::lock_guard<std::mutex> g(g_mutex);
    auto it = type_cache().find({env, oid});
    if (it != type_cache().end()) return it->second;
  }
  // Checked after the cache, so a nested type that is already loaded is accepted at any depth. The
  // outermost type has depth 0, which allows nine levels, 0 to 8.
  if (depth > kMaxDepth) {
    *err = OraError{ORA_NO_TYPE, "type nesting too deep"};
    return nullptr;
  }
  TypeRow row;
  if (!read_type_row(c, oid, row, err)) return nullptr;
  // Held by a unique_ptr so that the error returns below destroy the unfinished descriptor. No
  // lock is held at those points, which matters because the destructor takes g_mutex.
  std::unique_ptr<OCIType> t(new_type(env, oid));
  t->schema = row.schema;
  t->name = row.name;
  if (row.typtype == 'c') {
    if (!load_attrs(env, c, t.get(), row.relid, depth, err)) return nullptr;
  } else if (row.typtype == 'd' && row.base_cat == 'C') {
    // A subtype (a domain over its supertype): the attributes of the
    // object type at the root of its chain.
    TypeRow up = row;
    // Climbs from domain to base until a type that is not a domain is reached. For a subtype of a
    // subtype of an object type that is two steps, and the attributes come from the relid of the
    // last row. Nine steps are allowed; a tenth gives the error.
    for (int hops = 0; up.typtype == 'd'; hops++) {
      if (hops > kMaxDepth) {
        *err = OraError{ORA_NO_TYPE, "type nesting too deep"};
        return nullptr;
      }
      Oid next = up.base;
      if (!read_type_row(c, next, up, err)) return nullptr;
    }
    if (up.typtype != 'c' || !load_attrs(env, c, t.get(), up.relid, depth, err)) {
      // A failed load_attrs has already set err, so the message is written only when the chain
      // ends in something other than an object type.
      if (up.typtype != 'c')
        *err = OraError{ORA_NO_OBJECT, "object " + row.name + " does not exist"};
      return nullptr;
    }
  } else if (row.typtype == 'd' && row.base_cat == 'A' && row.base_elem != 0) {
    t->is_coll = true;
    t->coll_code = row.varray.empty() ? OCI_TYPECODE_TABLE : OCI_TYPECODE_VARRAY;
    // The prefix oci_varray_ is 11 characters long, so the bound is read from what follows it:
    // oci_varray_25 gives 25.
    if (!row.varray.empty()) t->max_elems = sb4(std::atol(row.varray.c_str() + 11));
    // The element takes the modifier of the domain, since the array's modifier applies to its
    // elements.
    if (!classify(env, c, row.base_elem, row.typmod, depth, t->elem, err)) return nullptr;
    if (t->elem.kind == AttrKind::Collection) {
      *err = OraError{ORA_NO_TYPE, "collections of collections are not supported"};
      return nullptr;
    }
    // A collection is reached through a pointer, so its size as a slot does not depend on the
    // element type.
    t->size = t->align = sizeof(void *);
    t->ind_size = sizeof(OCIInd);
  } else {
    *err = OraError{ORA_NO_OBJECT, "object " + row.name + " does not exist"};
    return nullptr;
  }
  // Released before publishing, because from then on the environment and the cache hold this
  // pointer and the local owner must not delete it.
  OCIType *out = t.release();
  publish(env, out);
  return out;
}

}  // namespace

// Numbers, dates and embedded objects lie directly in the slot; the other kinds hold a pointer to
// a separate value. This must agree with what slot_init, slot_copy and slot_clear read and write,
// or neighbouring attributes get overwritten.
size_t slot_size(const TypeAttr &a) {
  switch (a.kind) {
    case AttrKind::Number:
      return sizeof(OCINumber);
    case AttrKind::Date:
      return sizeof(OCIDate);
    case AttrKind::Object:
      return a.type->size;
    default:
      return sizeof(void *);
  }
}

size_t slot_align(const TypeAttr &a) {
  switch (a.kind) {
    case AttrKind::Number:
      return alignof(OCINumber);
    case AttrKind::Date:
      return alignof(OCIDate);
    case AttrKind::Object:
      return a.type->align;
    default:
      return alignof(void *);
  }
}

// An embedded object brings its whole indicator block, its own indicator first and then those of
// its attributes. Other kinds, collections included, have a single indicator.
size_t slot_ind_size(const TypeAttr &a) {
  return a.kind == AttrKind::Object ? a.type->ind_size : sizeof(OCIInd);
}

// SYS.XMLTYPE over the server's xml type: one descriptor per environment.
OCIType *xml_type(OCIEnv *env) {
  constexpr Oid kXmlOid = 142;
  {
    std::lock_guard<std::mutex> g(g_mutex);
    auto it = type_cache().find({env, kXmlOid});
    if (it != type_cache().end()) return it->second;
  }
  OCIType *t = new_type(env, kXmlOid);
  t->schema = "SYS";
  t->name = "XMLTYPE";
  t->is_xml = true;
  t->size = t->align = sizeof(void *);
  t->ind_size = sizeof(OCIInd);
  publish(env, t);
  return t;
}

// Finds a type by schema and name, compared exactly as given, so the caller settles the letter
// case. An empty schema means a search. Row types of ordinary tables are left out, since only
// standalone composite types have relkind c. Domains over plain scalars can be found here but are
// then refused by load_type.
OCIType *type_by_name(OCIEnv *env, Conn &c, const std::string &schema, const std::string &name,
                      OraError *err) {
  if (name == "XMLTYPE" && (schema.empty() || schema == "SYS" || schema == "PUBLIC"))
    return xml_type(env);
  ParamRow p;
  p.resize(2);
  p.values[0] = schema;
  p.values[1] = name;
  p.nulls[0] = p.nulls[1] = 0;
  // Unqualified names: the session's schemas first, then the system owners.
  PgResult r = c.query(
      "SELECT t.oid FROM pg_catalog.pg_type t JOIN pg_catalog.pg_namespace n ON n.oid = "
      "t.typnamespace "
      "WHERE t.typname = $2::text AND (t.typtype = 'c' OR t.typtype = 'd') AND n.nspname = ANY "
      "(CASE WHEN "
      "$1::text = '' THEN current_schemas(false)::text[] || ARRAY['MDSYS', 'SYS'] ELSE "
      "ARRAY[$1::text] END) "
      "AND (t.typtype = 'd' OR EXISTS (SELECT 1 FROM pg_catalog.pg_class k WHERE k.oid = "
      "t.typrelid "
      "AND k.relkind = 'c')) "
      "ORDER BY array_position(current_schemas(false)::text[] || ARRAY['MDSYS', 'SYS'], "
      "n.nspname::text) "
      "LIMIT 1",
      &p, err);
  if (!r) return nullptr;
  if (PQntuples(r.get()) == 0) {
    *err = OraError{ORA_NO_OBJECT,
                    "object " + (schema.empty() ? name : schema + "." + name) + " does not exist"};
    return nullptr;
  }
  return load_type(env, c, Oid(std::strtoul(PQgetvalue(r.get(), 0, 0), nullptr, 10)), 0, err);
}

OCIType *live_type(const void *p) { return live<OCIType>(p, kTypeHandle); }

// Null or a pointer without the collection mark gives null. The mark is read through p, so p must
// point to readable memory.
OCIColl *live_coll(const void *p) {
  auto *c = static_cast<OCIColl *>(const_cast<void *>(p));
  return c && c->magic == 0x434F4C4C ? c : nullptr;
}

// Describes a complete type as if it were one slot, so the slot operations can work on a top-level
// value. A collection gets its specific code, table or varray, where classify gives attributes the
// general named collection code.
TypeAttr whole(OCIType *t) {
  TypeAttr a;
  a.kind = t->is_coll ? AttrKind::Collection : AttrKind::Object;
  a.typecode = t->is_coll ? t->coll_code : OCI_TYPECODE_OBJECT;
  a.type = t;
  return a;
}

// Gives a slot and its indicator their starting state. Old contents are overwritten without being
// freed, so use it on fresh memory or on kinds that own nothing, as coll_reset does.
void slot_init(OCIEnv *env, const TypeAttr &a, char *val, char *ind, bool not_null) {
  OCIInd fill = not_null ? OCI_IND_NOTNULL : OCI_IND_NULL;
  switch (a.kind) {
    case AttrKind::Object:
      // Sets the object's own indicator at the front of its block; the loop then sets those of the
      // attributes at their offsets.
      std::memcpy(ind, &fill, sizeof fill);
      for (const TypeAttr &m : a.type->attrs)
        slot_init(env, m, val + m.offset, ind + m.ind_offset, not_null);
      return;
    case AttrKind::Collection: {
      // The slot gets an empty collection even when its indicator says NULL, so there is an object
      // to append to.
      OCIColl *c = coll_new(a.type);
      std::memcpy(val, &c, sizeof c);
      break;
    }
    case AttrKind::Number:
      std::memset(val, 0, sizeof(OCINumber));
      if (not_null) OCINumberSetZero(nullptr, reinterpret_cast<OCINumber *>(val));
      break;
    case AttrKind::Date: {
      // Starts at 1 January of year 1 with a zero time, because zero is not a valid month or day.
      OCIDate d{};
      d.OCIDateYYYY = 1;
      d.OCIDateMM = d.OCIDateDD = 1;
      std::memcpy(val, &d, sizeof d);
      break;
    }
    case AttrKind::Lob: {
      void *l = nullptr;
      // If the locator cannot be allocated the slot holds a null pointer, which slot_clear and
      // slot_copy both accept.
      if (OCIDescriptorAlloc(env, &l, OCI_DTYPE_LOB, 0, nullptr) != OCI_SUCCESS) l = nullptr;
      std::memcpy(val, &l, sizeof l);
      break;
    }
    default:
      std::memset(val, 0, sizeof(void *));
      break;
  }
  std::memcpy(ind, &fill, sizeof fill);
}

// Frees what the slot owns and leaves the pointer null, so clearing twice does no harm. Numbers
// and dates own nothing and keep their bytes. Indicators are not touched.
void slot_clear(const TypeAttr &a, char *val) {
  switch (a.kind) {
    case AttrKind::Object:
      for (const TypeAttr &m : a.type->attrs) slot_clear(m, val + m.offset);
      return;
    case AttrKind::Collection: {
      OCIColl *c = nullptr;
      std::memcpy(&c, val, sizeof c);
      coll_free(c);
      std::memset(val, 0, sizeof c);
      return;
    }
    case AttrKind::String: {
      OCIString *s = nullptr;
      std::memcpy(&s, val, sizeof s);
      delete s;
      std::memset(val, 0, sizeof s);
      return;
    }
    case AttrKind::Raw: {
      OCIRaw *s = nullptr;
      std::memcpy(&s, val, sizeof s);
      delete s;
      std::memset(val, 0, sizeof s);
      return;
    }
    case AttrKind::Lob: {
      void *l = nullptr;
      std::memcpy(&l, val, sizeof l);
      if (l) OCIDescriptorFree(l, OCI_DTYPE_LOB);
      std::memset(val, 0, sizeof l);
      return;
    }
    case AttrKind::Xml: {
      void *doc = nullptr;
      std::memcpy(&doc, val, sizeof doc);
      if (doc) xml_doc_free(doc);
      std::memset(val, 0, sizeof doc);
      return;
    }
    default:
      return;
  }
}

namespace {

// A string or raw slot's value copied into another slot: the target made
// or resized to the source's bytes, freed when the source is null.
template <class T>
void copy_bytes_attr(const char *src, char *dst) {
  T *s = nullptr, *d = nullptr;
  std::memcpy(&s, src, sizeof s);
  std::memcpy(&d, dst, sizeof d);
  if (s == d) return;
  if (s) {
    bytes_assign(&d, s->bytes.data(), s->size);
  } else {
    delete d;
    d = nullptr;
  }
  std::memcpy(dst, &d, sizeof d);
}

}  // namespace

// Copies the value but not the indicators, which the caller handles. dst must have been set up by
// slot_init or slot_clear, since its old pointer is reused or freed. Pointed-to values are
// duplicated, so source and target can be freed separately.
void slot_copy(OCIEnv *env, const TypeAttr &a, char *dst, const char *src) {
  switch (a.kind) {
    case AttrKind::Object:
      for (const TypeAttr &m : a.type->attrs) slot_copy(env, m, dst + m.offset, src + m.offset);
      return;
    case AttrKind::Collection: {
      OCIColl *from = nullptr, *to = nullptr;
      std::memcpy(&from, src, sizeof from);
      std::memcpy(&to, dst, sizeof to);
      if (!to) {
        to = coll_new(a.type);
        std::memcpy(dst, &to, sizeof to);
      }
      // Without this test, copying a collection onto itself would empty it before its elements
      // were read.
      if (from == to) return;
      coll_clear(to);
      if (from)
        for (size_t i = 0; i < from->vals.size(); ++i) {
          char *v = from->vals[i].get();
          const TypeAttr &e = a.type->elem;
          // String and raw elements are appended from the pointer they hold.
          const void *elem = v;
          if (e.kind == AttrKind::String || e.kind == AttrKind::Raw)
            std::memcpy(&elem, v, sizeof elem);
          coll_append(env, to, elem, from->inds[i].get());
        }
      return;
    }
    case AttrKind::String:
      return copy_bytes_attr<OCIString>(src, dst);
    case AttrKind::Raw:
      return copy_bytes_attr<OCIRaw>(src, dst);
    case AttrKind::Lob: {
      OCILobLocator *s = nullptr, *d = nullptr;
      std::memcpy(&s, src, sizeof s);
      std::memcpy(&d, dst, sizeof d);
      if (s == d) return;
      if (!d && OCIDescriptorAlloc(env, reinterpret_cast<void **>(&d), OCI_DTYPE_LOB, 0, nullptr) !=
                    OCI_SUCCESS)
        d = nullptr;
      if (s && d) locator_copy(d, s);
      std::memcpy(dst, &d, sizeof d);
      return;
    }
    case AttrKind::Xml: {
      void *s = nullptr, *d = nullptr;
      std::memcpy(&s, src, sizeof s);
      std::memcpy(&d, dst, sizeof d);
      if (s == d) return;
      if (d) xml_doc_free(d);
      // The document is copied by way of its text. Where no text is to be had, the target slot
      // becomes null.
      const std::string *text = xml_doc_text(s);
      xmldocnode *copy = text ? xml_doc_new(text->data(), text->size()) : nullptr;
      std::memcpy(dst, &copy, sizeof copy);
      return;
    }
    default:
      std::memmove(dst, src, slot_size(a));
      return;
  }
}

OCIColl *coll_new(OCIType *t) {
  auto *c = new OCIColl;
  c->type = t;
  return c;
}

// Empties the collection but leaves the OCIColl itself alive. Elements set aside in the spare
// lists are not touched.
void coll_clear(OCIColl *c) {
  if (!c) return;
  for (auto &v : c->vals) slot_clear(c->type->elem, v.get());
  c->vals.clear();
  c->inds.clear();
  c->deleted.clear();
}

// Leaves the collection with exactly n elements, each of them NULL. Number and date elements reuse
// their old buffers; for other kinds the elements are freed and made anew, because slot_init would
// drop the pointers they own.
void coll_reset(OCIEnv *env, OCIColl *c, size_t n) {
  const TypeAttr &e = c->type->elem;
  if (e.kind != AttrKind::Number && e.kind != AttrKind::Date) {
    coll_clear(c);
    for (size_t i = 0; i < n; ++i) coll_append(env, c, nullptr, nullptr);
    return;
  }
  // These slots own nothing, and slot_init writes every byte of them: a
  // reused one is set as coll_append sets a new one.
  const size_t reused = std::min(n, c->vals.size() + c->spare_vals.size());
  coll_resize_for_fill(env, c, n);
  for (size_t i = 0; i < reused; ++i) {
    slot_init(env, e, c->vals[i].get(), c->inds[i].get(), true);
    set_slot_ind(e, c->inds[i].get(), OCI_IND_NULL);
  }
}

// Changes the element count without resetting values. Elements that stay or come back from the
// spare lists keep their old value and indicator, so the caller must write both.
void coll_resize_for_fill(OCIEnv *env, OCIColl *c, size_t n) {
  c->deleted.clear();
  // Surplus elements are moved to the spare lists from the back, and taken back from the back too,
  // so they return in their old order. Shrinking 5 elements to 2 sets aside indexes 4, 3, 2;
  // growing to 4 brings back 2, then 3. Values and indicators move together to keep the two lists
  // in step.
  while (c->vals.size() > n) {
    c->spare_vals.push_back(std::move(c->vals.back()));
    c->spare_inds.push_back(std::move(c->inds.back()));
    c->vals.pop_back();
    c->inds.pop_back();
  }
  while (c->vals.size() < n && !c->spare_vals.empty()) {
    c->vals.push_back(std::move(c->spare_vals.back()));
    c->inds.push_back(std::move(c->spare_inds.back()));
    c->spare_vals.pop_back();
    c->spare_inds.pop_back();
  }
  while (c->vals.size() < n) coll_append(env, c, nullptr, nullptr);
}

// Cuts from the end and frees the removed elements instead of setting them aside. An n at or above
// the current count removes no elements.
void coll_trim_to(OCIColl *c, size_t n) {
  // The list of deletion marks may be shorter than the collection, so it is cut only when it
  // reaches past n.
  if (c->deleted.size() > n) c->deleted.resize(n);
  while (c->vals.size() > n) {
    slot_clear(c->type->elem, c->vals.back().get());
    c->vals.pop_back();
    c->inds.pop_back();
  }
}

void coll_free(OCIColl *c) {
  if (!c) return;
  coll_clear(c);
  c->magic = 0;
  delete c;
}

// Adds a copy of elem, so the caller keeps its own. For strings and raws elem is the OCIString or
// OCIRaw itself; for other kinds it is the address of a slot. No bound is checked here, so a
// varray limit is up to the caller.
void coll_append(OCIEnv *env, OCIColl *c, const void *elem, const void *elemind) {
  const TypeAttr &e = c->type->elem;
  // Each element has its own allocation, so its address stays valid while the vectors grow.
  std::unique_ptr<char[]> v(new char[slot_size(e)]());
  std::unique_ptr<char[]> ind(new char[slot_ind_size(e)]());
  slot_init(env, e, v.get(), ind.get(), true);
  if (e.kind == AttrKind::String || e.kind == AttrKind::Raw) {
    // The element given is the string itself; the slot holds a pointer to a copy.
    slot_copy(env, e, v.get(), reinterpret_cast<const char *>(&elem));
  } else if (elem) {
    slot_copy(env, e, v.get(), static_cast<const char *>(elem));
  }
  if (elemind) std::memcpy(ind.get(), elemind, slot_ind_size(e));
  // With neither value nor indicator the element is NULL. A value without an indicator stays not
  // null, as slot_init set it, and a given indicator decides by itself even when elem is null.
  if (!elem && !elemind) set_slot_ind(e, ind.get(), OCI_IND_NULL);
  c->vals.push_back(std::move(v));
  c->inds.push_back(std::move(ind));
}

// Creates a top-level value and registers it. For a collection the caller gets the OCIColl
// directly, not a slot that points to one, which is why instance_free treats the two cases
// differently. env may be null here, in which case attributes start NULL.
void *instance_new(OCIEnv *env, OCIType *t) {
  bool not_null = env && (env->object_flags & OCI_ATTR_OBJECT_NEWNOTNULL);
  Instance in;
  in.type = t;
  in.ind.reset(new char[t->ind_size]());
  void *p;
  if (t->is_coll) {
    OCIColl *c = coll_new(t);
    p = c;
    OCIInd nn = OCI_IND_NOTNULL;
    std::memcpy(in.ind.get(), &nn, sizeof nn);
  } else {
    char *v = new char[t->size]();
    slot_init(env, whole(t), v, in.ind.get(), not_null);
    // A new object is itself not null; its attributes start NULL unless the
    // environment asks for not-null attributes.
    OCIInd nn = OCI_IND_NOTNULL;
    std::memcpy(in.ind.get(), &nn, sizeof nn);
    p = v;
  }
  std::lock_guard<std::mutex> g(g_mutex);
  instances()[p] = std::move(in);
  return p;
}

// Either output may be null if the caller does not want it. The indicator pointer refers to memory
// owned by the registry entry and is valid until instance_free removes it.
bool instance_find(const void *p, OCIType **t, void **ind) {
  std::lock_guard<std::mutex> g(g_mutex);
  auto it = instances().find(p);
  if (it == instances().end()) return false;
  if (t) *t = it->second.type;
  if (ind) *ind = it->second.ind.get();
  return true;
}

size_t instance_count() {
  std::lock_guard<std::mutex> g(g_mutex);
  return instances().size();
}

// Returns false for an address that is not registered, so a repeated free finds nothing to do. The
// entry leaves the registry under the lock, and the value is then freed outside it, so other
// threads can no longer look it up and are not held up.
bool instance_free(const void *p) {
  Instance in;
  {
    std::lock_guard<std::mutex> g(g_mutex);
    auto it = instances().find(p);
    if (it == instances().end()) return false;
    in = std::move(it->second);
    instances().erase(it);
  }
  if (in.type->is_coll) {
    coll_free(static_cast<OCIColl *>(const_cast<void *>(p)));
  } else {
    char *v = static_cast<char *>(const_cast<void *>(p));
    // Frees what the attributes own first; deleting the buffer alone would lose the strings,
    // collections and locators it points to.
    slot_clear(whole(in.type), v);
    delete[] v;
  }
  return true;
}

}  // namespace oci_pg

OCIType::~OCIType() {
  std::lock_guard<std::mutex> g(g_mutex);
  auto &m = type_cache();
  auto it = m.find({env, oid});
  // The entry is removed only if it is this descriptor. One that was never published, or was
  // replaced by another load of the same type, must not remove the entry that is in use.
  if (it != m.end() && it->second == this) m.erase(it);
}
