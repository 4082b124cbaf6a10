// OCIDescribeAny of tables, views and named types. A table or view is
// described by its select list (the same column attributes as a statement
// describe) and its catalogue entry; a type by its descriptor (objtype.cpp):
// attributes of an object type, the element of a collection type, and the
// reference to the type (OCI_ATTR_REF_TDO, pinned with OCIObjectPin).
// A type is described by name, or by its descriptor or the reference to it
// (OCI_OTYPE_PTR, OCI_OTYPE_REF).
// Not here: procedures, packages, synonyms and sequences (ORA-03001).
#include <cstdlib>
#include <cstring>

#include "describe_any.h"
#include "objtype.h"
#include "session.h"
#include "stmt.h"
#include "text.h"

using namespace oci_pg;

namespace oci_pg {
namespace {

// Writes the value bytewise, so the caller's buffer needs no alignment, only room for sizeof(T).
// Callers name T explicitly because it fixes the width written: put<ub1>(a, sz, 0) stores one byte
// where a bare 0 would store an int. The size is reported only when sz is given.
template <class T>
sword put(void *a, ub4 *sz, T v) {
  std::memcpy(a, &v, sizeof v);
  if (sz) *sz = sizeof v;
  return OCI_SUCCESS;
}

// Hands out a pointer, not the text: the converted bytes live in slot, a member of the parameter,
// and a receives their address. The pointer is good until the same attribute is read again, which
// rewrites slot, or until the parameter is destroyed. The size counts bytes of the converted text.
sword put_text(OCIParam *p, void *a, ub4 *sz, std::string &slot, const std::string &utf8) {
  utf8_to_client(p->env->utf16, utf8, slot);
  const OraText *t = reinterpret_cast<const OraText *>(slot.data());
  std::memcpy(a, &t, sizeof t);
  if (sz) *sz = ub4(slot.size());
  return OCI_SUCCESS;
}

// Splits "SCHEMA.NAME" (each part quoted or not; unquoted parts are
// upper-cased as Oracle does); false when malformed.
bool split_name(const std::string &text, std::string &schema, std::string &name) {
  // One part to start with, a further one for each dot outside quotes. For scott."My.Tab" the
  // first part is folded to SCOTT at the dot, and the second stays My.Tab because its dot lies
  // inside quotes.
  std::vector<std::string> parts(1);
  // quoted says whether the scan is inside quotes now; was_quoted says whether the current part
  // had a quote at all, and so must keep its case. It is reset for each new part.
  bool quoted = false, was_quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      was_quoted = true;
    } else if (c == '.' && !quoted) {
      if (!was_quoted) parts.back() = upper_utf8(parts.back());
      parts.emplace_back();
      was_quoted = false;
    } else {
      parts.back().push_back(c);
    }
  }
  if (!was_quoted) parts.back() = upper_utf8(parts.back());
  // quoted still set means a quote was never closed. A name such as A.B.C has three parts and is
  // refused too.
  if (quoted || parts.size() > 2) return false;
  for (const std::string &p : parts)
    if (p.empty()) return false;
  // The results are written only once the text has passed every check. A single part leaves schema
  // empty, which table_params reads as the current schema.
  name = parts.back();
  schema = parts.size() == 2 ? parts[0] : std::string();
  return true;
}

// The describe handle owns each parameter through d->params; list and elem in other parameters are
// mere links into that vector. Creation order matters: describe_get returns the first entry, so
// the root has to be made before its list and children.
OCIParam *new_param(OCIDescribe *d, ub1 ptype) {
  auto *p = new OCIParam;
  p->type = OCI_DTYPE_PARAM;
  p->env = d->env;
  p->ptype = ptype;
  d->params.push_back(p);
  registry_add(p);
  return p;
}

// Frees the whole tree. The vector is moved out first, so the handle no longer lists the
// parameters while they are being destroyed. Any parameter pointer the application kept from this
// handle is dead afterwards.
void clear_params(OCIDescribe *d) {
  auto params = std::move(d->params);
  d->params.clear();
  for (OCIParam *p : params) destroy_handle(p);
}

// Only strings need the typecode as well as the kind: CHAR and NCHAR are fixed length (SQLT_AFC),
// other strings variable (SQLT_CHR). Kinds without a case of their own are reported as named
// types.
ub2 sqlt_of(const TypeAttr &a) {
  switch (a.kind) {
    case AttrKind::Number:
      return SQLT_NUM;
    case AttrKind::Date:
      return SQLT_DAT;
    case AttrKind::Raw:
      return SQLT_BIN;
    case AttrKind::String:
      return a.typecode == OCI_TYPECODE_CHAR || a.typecode == OCI_TYPECODE_NCHAR ? SQLT_AFC
                                                                                 : SQLT_CHR;
    default:
      return SQLT_NTY;
  }
}

// A type attribute or collection element as a parameter.
OCIParam *attr_param(OCIDescribe *d, ub1 ptype, const TypeAttr &a, ub4 pos) {
  OCIParam *p = new_param(d, ptype);
  p->pos = pos;
  p->typecode = a.typecode;
  p->tdo = a.type;
  p->desc.name = a.name;
  p->desc.data_type = sqlt_of(a);
  // A resolved descriptor supplies the type's name and schema; without one, the names recorded in
  // the attribute stand in.
  p->desc.type_name = a.type ? a.type->name : a.type_name;
  p->desc.schema_name = a.type ? a.type->schema : a.type_schema;
  if (a.kind == AttrKind::Number) {
    // 22 bytes is the most an Oracle NUMBER takes, whatever its precision.
    p->desc.data_size = 22;
    if (a.typmod >= 4) {
      // PostgreSQL packs numeric(p,s) as ((p << 16) | s) + 4. For numeric(10,2) the typmod is
      // 655366; less 4 it is 655362, whose high half gives 10 and low half 2. A typmod below 4
      // means no declared precision, and both fields keep their defaults.
      p->desc.precision = sb2(((a.typmod - 4) >> 16) & 0xFFFF);
      p->desc.scale = sb1((a.typmod - 4) & 0xFFFF);
    }
  } else if (a.kind == AttrKind::String) {
    // The typmod of a character type is its length plus 4, so 24 means 20. Without a declared
    // length the size is given as 4000.
    p->desc.data_size = ub2(a.typmod > 4 ? a.typmod - 4 : 4000);
    if (a.typecode == OCI_TYPECODE_NVARCHAR2 || a.typecode == OCI_TYPECODE_NCHAR)
      p->desc.charset_form = SQLCS_NCHAR;
  } else if (a.kind == AttrKind::Date) {
    // An Oracle DATE takes seven bytes.
    p->desc.data_size = 7;
  }
  return p;
}

// Builds the tree for a type: root, one list below it, and a parameter for each attribute in the
// list. It touches only the handle and the descriptor, so it needs no connection. The handle must
// have been cleared before, or the new root would not come first.
OCIParam *type_param(OCIDescribe *d, OCIType *t) {
  OCIParam *root = new_param(d, OCI_PTYPE_TYPE);
  root->tdo = t;
  root->objid = t->oid;
  root->typecode = t->is_coll ? OCI_TYPECODE_NAMEDCOLLECTION : OCI_TYPECODE_OBJECT;
  root->desc.name = t->name;
  root->desc.schema_name = t->schema;
  root->desc.type_name = t->name;
  root->desc.data_type = SQLT_NTY;
  OCIParam *list = new_param(d, OCI_PTYPE_LIST);
  root->list.push_back(list);
  // Positions count from 1, matching the index that describe_list_get takes.
  for (size_t i = 0; i < t->attrs.size(); ++i)
    list->list.push_back(attr_param(d, OCI_PTYPE_TYPE_ATTR, t->attrs[i], ub4(i + 1)));
  // The element of a collection hangs off the root's elem, not off the list, and has position 0.
  // OCI_ATTR_COLLECTION_ELEMENT reaches it, and its num_elems carries the collection's limit.
  if (t->is_coll) {
    root->elem = attr_param(d, OCI_PTYPE_TYPE_COLL, t->elem, 0);
    root->elem->num_elems = ub4(t->max_elems);
  }
  return root;
}

// A table or view: its catalogue entry, then its columns as a statement
// describe sees them. False with *err set when there is none. `compiled`:
// a set-aside view was just made again (it is not compiled twice).
bool table_params(OCIDescribe *d, OCISvcCtx *svc, Conn &c, const std::string &schema,
                  const std::string &name, OCIError *err, OraError *oe, bool compiled = false) {
  ParamRow p;
  p.resize(2);
  p.values[0] = schema;
  p.values[1] = name;
  // Both parameters are sent as non-null. An absent schema has to arrive as an empty string, since
  // the CASE in the queries compares it with ''; a NULL would match no schema.
  p.nulls[0] = p.nulls[1] = 0;
  PgResult r = c.query(
      "SELECT k.oid, k.relkind, n.nspname FROM pg_catalog.pg_class k JOIN pg_catalog.pg_namespace "
      "n ON "
      "n.oid = k.relnamespace WHERE k.relname = $2::text AND k.relkind IN ('r', 'v', 'p', 'm', "
      "'f') "
      "AND n.nspname = CASE WHEN $1::text = '' THEN current_schema() ELSE $1::text END",
      &p, oe);
  if (!r) return false;
  if (PQntuples(r.get()) == 0) {
    // A view set aside INVALID (a column or table it reads was dropped or
    // changed, 64_dict_code.sql) compiles here when it can, as Oracle's
    // describe compiles it; one that does not is ORA-24372.
    PgResult v = c.query(
        "SELECT oci_sys.compile_set_aside_view(CASE WHEN $1::text = '' THEN current_schema() "
        "ELSE $1::text END, $2::text)",
        &p, oe);
    if (!v) return false;
    // Three answers are possible: 't' means the view exists again and the lookup is repeated;
    // another non-null value means it does not compile; NULL means there is no such view, and the
    // error below is that the object does not exist.
    if (PQntuples(v.get()) == 1 && !PQgetisnull(v.get(), 0, 0)) {
      // The repeat passes compiled as true, so a view that is still not found after a successful
      // compile ends in ORA-24372 and the recursion is at most one level deep.
      if (PQgetvalue(v.get(), 0, 0)[0] == 't' && !compiled)
        return table_params(d, svc, c, schema, name, err, oe, true);
      *oe = OraError{ORA_INVALID_DESCRIBE, "invalid object for describe"};
      return false;
    }
    *oe = OraError{ORA_NO_OBJECT, "object " + name + " does not exist"};
    return false;
  }
  char kind = PQgetvalue(r.get(), 0, 1)[0];
  // Only a plain view counts as a view. Partitioned and foreign tables and materialized views are
  // all described as tables.
  OCIParam *root = new_param(d, kind == 'v' ? OCI_PTYPE_VIEW : OCI_PTYPE_TABLE);
  // OIDs are unsigned 32-bit numbers, so they are parsed as unsigned: values above 2147483647 are
  // valid.
  root->objid = ub4(std::strtoul(PQgetvalue(r.get(), 0, 0), nullptr, 10));
  root->desc.name = name;
  // Taken from the catalogue rather than the argument, because an unqualified name leaves the
  // argument empty. The select below relies on it for a full name.
  root->desc.schema_name = PQgetvalue(r.get(), 0, 2);
  OCIParam *list = new_param(d, OCI_PTYPE_LIST);
  root->list.push_back(list);

  // The names are quoted so that the server keeps their case, as in SELECT * FROM "SCOTT"."EMP".
  // The statement is only described, never run for rows.
  std::string sql = "SELECT * FROM \"" + root->desc.schema_name + "\".\"" + name + "\"", text;
  if (!utf8_to_client(d->env->utf16, sql, text)) return false;
  OCIStmt *st = nullptr;
  if (OCIHandleAlloc(d->env, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr) !=
      OCI_SUCCESS)
    return false;
  sword rc = OCIStmtPrepare(st, err, reinterpret_cast<const OraText *>(text.data()),
                            ub4(text.size()), OCI_NTV_SYNTAX, OCI_DEFAULT);
  if (rc == OCI_SUCCESS)
    rc = OCIStmtExecute(svc, st, err, 0, 0, nullptr, nullptr, OCI_DESCRIBE_ONLY);
  for (ub4 i = 1; rc == OCI_SUCCESS && i <= st->cols.size(); ++i) {
    void *col = nullptr;
    rc = OCIParamGet(st, OCI_HTYPE_STMT, err, &col, i);
    if (rc != OCI_SUCCESS) break;
    OCIParam *cp = new_param(d, OCI_PTYPE_COL);
    cp->pos = i;
    // The column's description is copied into a parameter of this handle, so the tree does not
    // depend on the statement, which is freed right after the loop.
    cp->desc = static_cast<OCIParam *>(col)->desc;
    list->list.push_back(cp);
  }
  // Reached on success and on failure of the prepare, execute or column steps alike, so the
  // temporary statement does not leak.
  OCIHandleFree(st, OCI_HTYPE_STMT);
  if (rc != OCI_SUCCESS) {
    // The error record holds text such as "ORA-00942: table or view does not exist". OraError
    // keeps code and message apart, so the part up to the first ": " is cut off. On this path the
    // handle still holds a partial tree, which the caller clears.
    size_t colon = err->rec.text.find(": ");
    *oe = OraError{err->rec.code,
                   colon == std::string::npos ? err->rec.text : err->rec.text.substr(colon + 2)};
  }
  return rc == OCI_SUCCESS;
}

}  // namespace

sword describe_get(OCIDescribe *d, void *a, ub4 *sz, ub4 attr) {
  if (attr != OCI_ATTR_PARAM) return OCI_NO_DATA;
  // The first parameter is the root. A handle that has described nothing yet, or whose last
  // describe failed, yields a null pointer with OCI_SUCCESS.
  return put<void *>(a, sz, d->params.empty() ? nullptr : d->params.front());
}

sword describe_param_get(OCIParam *p, void *a, ub4 *sz, ub4 attr) {
  if (!p->ptype) return OCI_NO_DATA;
  // In a root, the first child is the list parameter, which holds the columns or attributes.
  OCIParam *list = p->list.empty() ? nullptr : p->list.front();
  switch (attr) {
    case OCI_ATTR_PTYPE:
      return put<ub1>(a, sz, p->ptype);
    case OCI_ATTR_OBJID:
    case OCI_ATTR_OBJ_ID:
      // OCI_NO_DATA passes the question on to the ordinary column attributes.
      if (p->ptype == OCI_PTYPE_COL) return OCI_NO_DATA;
      return put<ub4>(a, sz, p->objid);
    case OCI_ATTR_OBJ_NAME:
      return put_text(p, a, sz, p->name_client, p->desc.name);
    case OCI_ATTR_OBJ_SCHEMA:
      return put_text(p, a, sz, p->schema_client, p->desc.schema_name);
    case OCI_ATTR_NUM_COLS:
    case OCI_ATTR_NUM_TYPE_ATTRS:
      return put<ub2>(a, sz, ub2(list ? list->list.size() : 0));
    // Counts direct children. For a table of three columns the list parameter answers 3, while the
    // root answers 1 (the list itself); OCI_ATTR_NUM_COLS on the root gives 3.
    case OCI_ATTR_NUM_PARAMS:
      return put<ub2>(a, sz, ub2(p->list.size()));
    case OCI_ATTR_LIST_COLUMNS:
    case OCI_ATTR_LIST_TYPE_ATTRS:
      return put<void *>(a, sz, list);
    case OCI_ATTR_NUM_TYPE_METHODS:
      return put<ub4>(a, sz, 0);
    case OCI_ATTR_TYPECODE:
      return p->typecode ? put<OCITypeCode>(a, sz, p->typecode) : OCI_NO_DATA;
    case OCI_ATTR_COLLECTION_TYPECODE:
      return put<OCITypeCode>(a, sz, p->tdo && p->tdo->is_coll ? p->tdo->coll_code : 0);
    case OCI_ATTR_COLLECTION_ELEMENT:
      return put<void *>(a, sz, p->elem);
    case OCI_ATTR_NUM_ELEMS:
      return put<ub4>(a, sz, p->num_elems);
    case OCI_ATTR_REF_TDO:
      // The reference is the descriptor pointer under another type. OCIDescribeAny accepts it back
      // with OCI_OTYPE_REF and checks it with live_type.
      return p->tdo ? put<OCIRef *>(a, sz, reinterpret_cast<OCIRef *>(p->tdo)) : OCI_NO_DATA;
    case OCI_ATTR_IS_INCOMPLETE_TYPE:
    case OCI_ATTR_IS_SYSTEM_TYPE:
    case OCI_ATTR_IS_PREDEFINED_TYPE:
    case OCI_ATTR_IS_TRANSIENT_TYPE:
    case OCI_ATTR_IS_SYSTEM_GENERATED_TYPE:
    case OCI_ATTR_HAS_NESTED_TABLE:
    case OCI_ATTR_HAS_LOB:
    case OCI_ATTR_HAS_FILE:
    case OCI_ATTR_IS_TEMPORARY:
    case OCI_ATTR_IS_TYPED:
      return p->ptype == OCI_PTYPE_COL ? OCI_NO_DATA : put<ub1>(a, sz, 0);
    default:
      return OCI_NO_DATA;
  }
}

sword describe_list_get(OCIParam *list, OCIError *err, void **out, ub4 pos) {
  clear_error(err);
  if (list->ptype != OCI_PTYPE_LIST) return fail(err, ORA_NO_DESCRIPTOR);
  // Positions start at 1, so 0 is as invalid as one past the end; without this test pos - 1 would
  // wrap around.
  if (pos == 0 || pos > list->list.size()) return fail(err, ORA_NO_DESCRIPTOR);
  *out = list->list[pos - 1];
  return OCI_SUCCESS;
}

}  // namespace oci_pg

OCIDescribe::~OCIDescribe() { clear_params(this); }

extern "C" {

sword OCIDescribeAny(OCISvcCtx *svchp, OCIError *errhp, void *objptr, ub4 objnm_len, ub1 objptr_typ,
                     ub1, ub1 objtyp, OCIDescribe *dschp) {
  OCIError *err = error_of(errhp);
  OCISvcCtx *svc = live<OCISvcCtx>(svchp, OCI_HTYPE_SVCCTX);
  OCIDescribe *d = live<OCIDescribe>(dschp, OCI_HTYPE_DESCRIBE);
  // Without a usable error handle there is nowhere to record a message, so bad handles are
  // reported by the return code alone, before anything is changed.
  if (!err || !svc || !d) return OCI_INVALID_HANDLE;
  return guarded(err, [&]() -> sword {
    clear_error(err);
    // The old tree goes before the arguments are looked at, so parameters of an earlier describe
    // become invalid even if this call fails.
    clear_params(d);
    if (objptr_typ == OCI_OTYPE_PTR || objptr_typ == OCI_OTYPE_REF) {
      // A type descriptor in hand (OCIObjectPin of OCI_ATTR_REF_TDO,
      // OCITypeByName), or the reference to it: described as that type.
      OCIType *t = live_type(objptr);
      if (!t) return fail(err, ORA_BAD_OBJECT_ADDRESS, "not a type descriptor");
      type_param(d, t);
      return OCI_SUCCESS;
    }
    if (objptr_typ != OCI_OTYPE_NAME) return fail(err, ORA_UNIMPLEMENTED, "describe by reference");
    std::string text, schema, name;
    // The order of tests matters: a null or empty name is refused before conversion, and
    // split_name sees only text that converted.
    if (!objptr || !objnm_len || !client_to_utf8(d->env->utf16, objptr, objnm_len, text) ||
        !split_name(text, schema, name))
      return fail(err, ORA_NO_OBJECT, "object " + text + " does not exist");
    auto c = session_conn(svc, err);
    if (!c) return OCI_ERROR;
    // Held until the lambda returns, so the catalogue queries and the statement describe run under
    // one lock. It is declared after c and is therefore released before the connection is let go.
    auto lock = call_lock(c.get(), svc);
    OraError oe;
    if (objtyp == OCI_PTYPE_TYPE) {
      OCIType *t = type_by_name(d->env, *c, schema, name, &oe);
      if (!t) return fail(err, oe);
      type_param(d, t);
      return OCI_SUCCESS;
    }
    if (objtyp != OCI_PTYPE_TABLE && objtyp != OCI_PTYPE_VIEW && objtyp != OCI_PTYPE_UNK)
      return fail(err, ORA_UNIMPLEMENTED, "describe of this object kind");
    if (table_params(d, svc, *c, schema, name, err, &oe)) return OCI_SUCCESS;
    // table_params may fail after adding its root and list, for instance when the select cannot be
    // described. Left in place, that root would stay first and hide the one type_param adds below.
    clear_params(d);
    // Only an unknown kind goes on to types, and only when no relation was found. A view that does
    // not compile or a failed query keeps its own error.
    if (objtyp == OCI_PTYPE_UNK && oe.code == ORA_NO_OBJECT) {
      // Not a type either: the object does not exist (ORA-04043 stays).
      OraError type_oe;
      OCIType *t = type_by_name(d->env, *c, schema, name, &type_oe);
      if (t) {
        type_param(d, t);
        return OCI_SUCCESS;
      }
    }
    return fail(err, oe);
  });
}

}  // extern "C"
