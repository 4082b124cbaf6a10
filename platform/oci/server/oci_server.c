/* oci_server.c -- liboci_server.so, the OCI stand-in's own server module:
 * the C routines behind the template's "MDSYS".oci_sdo_wire_1, the compact
 * wire form in which the stand-in's client reads SDO_GEOMETRY columns, and
 * oci_sys.oci_st_fields_1, a run of one object's attributes in one value.
 * Built on the server's headers alone and linked to nothing, so that a
 * session's first read of such a column loads this file and no more.
 */
#include "postgres.h"

#include "access/htup_details.h"
#include "catalog/pg_type.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "utils/array.h"
#include "utils/arrayaccess.h"
#include "utils/builtins.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/typcache.h"

PG_MODULE_MAGIC;

/* The compact wire form of an SDO_GEOMETRY, version 1 (oci_sdo_wire_1), which the
 * platform's client asks for in place of the object's generic binary form
 * and reads straight into its object instance. Integers big-endian. A
 * number is one byte, then:
 *   0          NULL;
 *   1 to 21    that many bytes of the value as an Oracle NUMBER (exponent
 *              byte, base-100 mantissa, a negative's terminator), then its
 *              numeric's display scale as an int16: the value has at most
 *              20 base-100 digits and a moderate exponent, so the bytes are
 *              exact;
 *   255        the numeric's binary send form (int16 digit count, weight,
 *              sign, display scale, then the base-10,000 digits): every
 *              other value (more digits, extreme exponents, NaN), which the
 *              client converts as it converts the generic form.
 * In order: SDO_GTYPE, SDO_SRID; SDO_POINT as one byte (0 NULL, 1 present)
 * and its X, Y, Z; SDO_ELEM_INFO and SDO_ORDINATES each as an int32
 * element count (-1 for a NULL array) and its numbers. */

/* A numeric's stored header: the short form (one 16-bit word: sign, display
 * scale and weight) or the long form (sign and display scale, then the
 * weight), the base-10,000 digits after it; a special value (NaN, the
 * infinities) is its sign word alone. */
#define S_NUMERIC_SIGN_MASK 0xC000
#define S_NUMERIC_SHORT 0x8000
#define S_NUMERIC_SPECIAL 0xC000
#define S_NUMERIC_NEG 0x4000
#define S_SHORT_SIGN 0x2000
#define S_SHORT_DSCALE_MASK 0x1F80
#define S_SHORT_DSCALE_SHIFT 7
#define S_SHORT_WEIGHT_SIGN 0x0040
#define S_SHORT_WEIGHT_MASK 0x003F
#define S_DSCALE_MASK 0x3FFF

/* Big-endian integers at p (room made): the position after them. */
static char *S_at16(char *p, uint16 v) {
  p[0] = (char)(v >> 8);
  p[1] = (char)v;
  return p + 2;
}

static char *S_at32(char *p, uint32 v) {
  p[0] = (char)(v >> 24);
  p[1] = (char)(v >> 16);
  p[2] = (char)(v >> 8);
  p[3] = (char)v;
  return p + 4;
}

/* Room for n more bytes at the end of out: where they go. */
static inline char *S_room(StringInfo out, int n) {
  if (out->maxlen - out->len <= n) enlargeStringInfo(out, n);
  return out->data + out->len;
}

/* The NUMBER bytes of a finite numeric (sign, weight, digits) into out
 * (room for 21): their count, or 0 when the value takes more than 20
 * base-100 digits or its exponent is far from 0 (the client's conversion
 * decides those). */
static int S_oracle_number(uint16 sign, int weight, const char *digits, int ndigits,
                           unsigned char *out) {
  unsigned char pairs[2 * 64];
  int n = 0, first = -1, last = -1, i, exp, len;
  bool neg = sign == S_NUMERIC_NEG;
  if (ndigits > 64) return 0;
  for (i = 0; i < ndigits; ++i) {
    uint16 dg;
    memcpy(&dg, digits + 2 * i, 2);
    pairs[n++] = (unsigned char)(dg / 100);
    pairs[n++] = (unsigned char)(dg % 100);
  }
  for (i = 0; i < n; ++i)
    if (pairs[i]) {
      if (first < 0) first = i;
      last = i;
    }
  if (first < 0) {
    out[0] = 0x80; /* zero */
    return 1;
  }
  /* value = 0.p0 p1 ... x 100^(2 * weight + 2) */
  exp = 2 * weight + 2 - first;
  if (last - first + 1 > 20 || exp > 60 || exp < -60) return 0;
  out[0] = (unsigned char)(neg ? 63 - exp : 192 + exp);
  len = 1;
  for (i = first; i <= last; ++i) out[len++] = (unsigned char)(neg ? 101 - pairs[i] : pairs[i] + 1);
  if (neg && len - 1 < 20) out[len++] = 102;
  return len;
}

/* The common case of S_oracle_number written straight: at most 10
 * base-10,000 digits, the first and last not zero (a stored numeric's
 * are not), so that the base-100 digits run from the first digit's high
 * or low half to the last one's. 0 when the value is not such a one or
 * needs the general form's checks. */
static inline int S_oracle_number_short(bool neg, int weight, const char *digits, int ndigits,
                                        unsigned char *out) {
  uint16 first, last;
  int skip_high, skip_low, exp, len = 1, i;
  if (ndigits < 1 || ndigits > 10) return 0;
  memcpy(&first, digits, 2);
  memcpy(&last, digits + 2 * (ndigits - 1), 2);
  if (first == 0 || last == 0 || first > 9999 || last > 9999) return 0;
  skip_high = first < 100;
  skip_low = last % 100 == 0;
  if (2 * ndigits - skip_high - skip_low > 20) return 0;
  exp = 2 * weight + 2 - skip_high;
  if (exp > 60 || exp < -60) return 0;
  out[0] = (unsigned char)(neg ? 63 - exp : 192 + exp);
  for (i = 0; i < ndigits; ++i) {
    uint16 dg;
    unsigned hi, lo;
    memcpy(&dg, digits + 2 * i, 2);
    if (dg > 9999) return 0;
    hi = dg / 100u, lo = dg % 100u;
    if (!(i == 0 && skip_high)) out[len++] = (unsigned char)(neg ? 101 - hi : hi + 1);
    if (!(i == ndigits - 1 && skip_low)) out[len++] = (unsigned char)(neg ? 101 - lo : lo + 1);
  }
  if (neg && len - 1 < 20) out[len++] = 102;
  return len;
}

/* The parts of a numeric datum (possibly with a one-byte header) as
 * stored: false for a special value (NaN, the infinities), whose sign word
 * is *sign; else its sign (0 or S_NUMERIC_NEG), weight, display scale and
 * base-10,000 digits (native 16-bit words). */
static bool S_numeric_parts(Datum d, uint16 *sign, int16 *weight, uint16 *dscale,
                            const char **digits, int *ndigits) {
  struct varlena *v = (struct varlena *)DatumGetPointer(d);
  const char *p;
  int size;
  uint16 head;
  if (VARATT_IS_COMPRESSED(v) || VARATT_IS_EXTERNAL(v)) v = pg_detoast_datum_packed(v);
  p = VARDATA_ANY(v);
  size = (int)VARSIZE_ANY_EXHDR(v);
  memcpy(&head, p, 2);
  if ((head & S_NUMERIC_SIGN_MASK) == S_NUMERIC_SPECIAL) {
    *sign = head;
    return false;
  }
  if ((head & S_NUMERIC_SIGN_MASK) == S_NUMERIC_SHORT) {
    *sign = (head & S_SHORT_SIGN) ? S_NUMERIC_NEG : 0;
    *dscale = (uint16)((head & S_SHORT_DSCALE_MASK) >> S_SHORT_DSCALE_SHIFT);
    *weight = (int16)((head & S_SHORT_WEIGHT_SIGN) ? (int)(head & S_SHORT_WEIGHT_MASK) - 64
                                                   : (int)(head & S_SHORT_WEIGHT_MASK));
    *digits = p + 2;
  } else {
    *sign = head & S_NUMERIC_SIGN_MASK;
    *dscale = head & S_DSCALE_MASK;
    memcpy(weight, p + 2, 2);
    *digits = p + 4;
  }
  *ndigits = (int)(size - (*digits - p)) / 2;
  return true;
}

/* The base-10,000 digits, big-endian, likewise. */
static char *S_at_digits(char *p, const char *digits, int ndigits) {
  int i;
  for (i = 0; i < ndigits; ++i) {
    uint16 dg;
    memcpy(&dg, digits + 2 * i, 2);
    p = S_at16(p, dg);
  }
  return p;
}

/* A numeric in its binary send form at p (digit count, weight, sign word,
 * display scale, then the base-10,000 digits): the position after it. */
static char *S_at_numeric(char *p, int ndigits, int16 weight, uint16 sign, uint16 dscale,
                          const char *digits) {
  p = S_at16(S_at16(S_at16(S_at16(p, (uint16)ndigits), (uint16)weight), sign), dscale);
  return S_at_digits(p, digits, ndigits);
}

/* One number (a numeric datum, possibly with a one-byte header), or NULL,
 * written at the end of out. */
static void S_wire_number(StringInfo out, Datum d, bool null) {
  char *w;
  int ndigits, len;
  uint16 sign, dscale;
  int16 weight;
  const char *digits;
  if (null) {
    *S_room(out, 1) = 0;
    out->len++;
    return;
  }
  if (!S_numeric_parts(d, &sign, &weight, &dscale, &digits, &ndigits)) {
    w = S_room(out, 9);
    w[0] = (char)0xFF;
    S_at_numeric(w + 1, 0, 0, sign, 0, NULL);
    out->len += 9;
    return;
  }
  /* The tag, up to 21 NUMBER bytes and the scale; or the numeric's form. */
  w = S_room(out, 24 > 9 + 2 * ndigits ? 24 : 9 + 2 * ndigits);
  len =
      S_oracle_number_short(sign == S_NUMERIC_NEG, weight, digits, ndigits, (unsigned char *)w + 1);
  if (len == 0) len = S_oracle_number(sign, weight, digits, ndigits, (unsigned char *)w + 1);
  if (len > 0) {
    w[0] = (char)len;
    S_at16(w + 1 + len, dscale);
    out->len += len + 3;
    return;
  }
  w[0] = (char)0xFF;
  S_at_numeric(w + 1, ndigits, weight, sign, dscale, digits);
  out->len += 9 + 2 * ndigits;
}

/* An array of numbers (a numeric[] or a domain over it, read as a), or
 * NULL. */
static void S_wire_numbers(StringInfo out, ArrayType *a) {
  array_iter it;
  int n, i;
  if (!a) {
    S_at32(S_room(out, 4), 0xFFFFFFFFu);
    out->len += 4;
    return;
  }
  n = ArrayGetNItems(ARR_NDIM(a), ARR_DIMS(a));
  S_at32(S_room(out, 4), (uint32)n);
  out->len += 4;
  array_iter_setup(&it, (AnyArrayType *)a);
  for (i = 0; i < n; ++i) {
    bool isnull;
    Datum e = array_iter_next(&it, &isnull, i, -1, false, TYPALIGN_INT);
    S_wire_number(out, e, isnull);
  }
}

/* The array of numbers d (NULL for a NULL one), its element type checked. */
static ArrayType *S_numbers(Datum d, bool null) {
  ArrayType *a;
  if (null) return NULL;
  a = DatumGetArrayTypeP(d);
  if (ARR_ELEMTYPE(a) != NUMERICOID)
    ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                    errmsg("ORA-00932: inconsistent datatypes: expected an array of NUMBER")));
  return a;
}

/* The fields of a composite datum of the expected field count. */
static int S_fields(HeapTupleHeader h, int expected, Datum *values, bool *nulls) {
  TupleDesc desc = lookup_rowtype_tupdesc(HeapTupleHeaderGetTypeId(h), HeapTupleHeaderGetTypMod(h));
  HeapTupleData tuple;
  int n = desc->natts;
  if (n != expected) {
    ReleaseTupleDesc(desc);
    ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                    errmsg("ORA-00932: inconsistent datatypes: expected MDSYS.SDO_GEOMETRY")));
  }
  tuple.t_len = HeapTupleHeaderGetDatumLength(h);
  ItemPointerSetInvalid(&tuple.t_self);
  tuple.t_tableOid = InvalidOid;
  tuple.t_data = h;
  heap_deform_tuple(&tuple, desc, values, nulls);
  ReleaseTupleDesc(desc);
  return n;
}

/* oci_sdo_wire_1(g MDSYS.SDO_GEOMETRY) RETURN BLOB: the compact wire form
 * above (STRICT: an atomically NULL object gives NULL). The form's version
 * is part of the routine's name, here, in the template's declaration and
 * in the client's call: a change of the form is a new name, so that a
 * client and a module built from different sources (the cluster installs
 * one build tree's module for every tree of the checkout) either agree on
 * the form or find no routine, where the client reads the generic form,
 * never bytes of another layout. */
PG_FUNCTION_INFO_V1(oci_sdo_wire_1);
Datum oci_sdo_wire_1(PG_FUNCTION_ARGS) {
  HeapTupleHeader g = PG_GETARG_HEAPTUPLEHEADER(0);
  Datum values[5], point[3];
  bool nulls[5], point_nulls[3];
  ArrayType *elements, *ordinates;
  StringInfoData out;
  bytea *result;
  Size numbers;
  S_fields(g, 5, values, nulls);
  elements = S_numbers(values[3], nulls[3]);
  ordinates = S_numbers(values[4], nulls[4]);
  /* One buffer the size of the usual form: every number in NUMBER bytes. */
  numbers = 5 + (Size)(elements ? ArrayGetNItems(ARR_NDIM(elements), ARR_DIMS(elements)) : 0) +
            (Size)(ordinates ? ArrayGetNItems(ARR_NDIM(ordinates), ARR_DIMS(ordinates)) : 0);
  out.maxlen = numbers < MaxAllocSize / 48 ? (int)(VARHDRSZ + 9 + 24 * numbers + 1) : 1024;
  out.data = palloc(out.maxlen);
  out.len = VARHDRSZ;
  out.cursor = 0;
  S_wire_number(&out, values[0], nulls[0]);
  S_wire_number(&out, values[1], nulls[1]);
  if (nulls[2]) {
    *S_room(&out, 1) = 0;
    out.len++;
  } else {
    *S_room(&out, 1) = 1;
    out.len++;
    S_fields(DatumGetHeapTupleHeader(values[2]), 3, point, point_nulls);
    S_wire_number(&out, point[0], point_nulls[0]);
    S_wire_number(&out, point[1], point_nulls[1]);
    S_wire_number(&out, point[2], point_nulls[2]);
  }
  S_wire_numbers(&out, elements);
  S_wire_numbers(&out, ordinates);
  result = (bytea *)out.data;
  SET_VARSIZE(result, out.len);
  PG_RETURN_BYTEA_P(result);
}

/* The fields form of an object's attributes, version 1 (oci_st_fields_1),
 * in which the platform's client reads a run of attributes of one object
 * column (the ST_GEOMETRY family's envelope, entity, point count and
 * points) from one deformation of the value, where a select of each
 * attribute copies the value and walks its attributes from the first.
 * First, for each attribute named, the int32 offset of its field from
 * the start of the value (so that a field is found without reading those
 * before it); then the fields, in the order named: an int32 length, -1 for
 * NULL, then the attribute's binary send form, as a column of its type
 * would bring it: a NUMBER's numeric form (int16 digit count, weight, sign,
 * display scale, then the base-10,000 digits), a BLOB's or RAW's bytes.
 * Integers big-endian. */

/* The most attributes an object read so may have, and a call name. */
#define S_MAX_ATTRIBUTES 64

/* The attributes of one object type that a call names, found once per
 * call site and type. */
typedef struct S_FieldsPlan {
  Oid type;
  int32 typmod;
  TupleDesc desc; /* a copy, in the call site's memory */
  int nfields;
  int last;        /* the highest attribute number named */
  int *attnums;    /* from 1 */
  bool *is_number; /* else bytes */
} S_FieldsPlan;

/* One attribute of the fields form, sized before it is written. */
typedef struct S_Field {
  int kind; /* 0 NULL, 1 a number, 2 a special number, 3 bytes */
  uint16 sign, dscale;
  int16 weight;
  const char *data; /* a number's digits, the bytes */
  int n;            /* their count */
} S_Field;

/* The field of attribute value d (is_number: a numeric, else bytes); its
 * size in the form. */
static int S_field(S_Field *f, Datum d, bool null, bool is_number) {
  if (null) {
    f->kind = 0;
    return 4;
  }
  if (is_number) {
    f->kind = S_numeric_parts(d, &f->sign, &f->weight, &f->dscale, &f->data, &f->n) ? 1 : 2;
    return f->kind == 1 ? 12 + 2 * f->n : 12;
  } else {
    struct varlena *b = PG_DETOAST_DATUM_PACKED(d);
    f->kind = 3;
    f->data = VARDATA_ANY(b);
    f->n = (int)VARSIZE_ANY_EXHDR(b);
    return 4 + f->n;
  }
}

/* Writes field f at p: the position after it. A number as numeric_send
 * writes it (a special value: no digits, its sign word, weight and scale
 * 0). */
static char *S_at_field(char *p, const S_Field *f) {
  switch (f->kind) {
    case 0:
      return S_at32(p, 0xFFFFFFFFu);
    case 1:
      p = S_at32(p, (uint32)(8 + 2 * f->n));
      return S_at_numeric(p, f->n, f->weight, f->sign, f->dscale, f->data);
    case 2:
      return S_at_numeric(S_at32(p, 8), 0, 0, f->sign & 0xF000, 0, NULL);
    default:
      p = S_at32(p, (uint32)f->n);
      memcpy(p, f->data, (size_t)f->n);
      return p + f->n;
  }
}

/* The plan of a call naming `names` for values of the type of h: each name
 * an attribute of NUMBER's or bytes' base type (42703 for a name the type
 * lacks, 0A000 for an attribute of another type). */
static S_FieldsPlan *S_fields_plan(FunctionCallInfo fcinfo, HeapTupleHeader h, ArrayType *names) {
  Oid type = HeapTupleHeaderGetTypeId(h);
  int32 typmod = HeapTupleHeaderGetTypMod(h);
  S_FieldsPlan *plan = (S_FieldsPlan *)fcinfo->flinfo->fn_extra;
  MemoryContext old;
  TupleDesc desc;
  Datum *elems;
  bool *elem_nulls;
  int n, i, k;
  if (plan && plan->type == type && plan->typmod == typmod) return plan;
  if (!get_fn_expr_arg_stable(fcinfo->flinfo, 1))
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("ORA-00932: the attribute names must be a constant")));
  old = MemoryContextSwitchTo(fcinfo->flinfo->fn_mcxt);
  desc = lookup_rowtype_tupdesc(type, typmod);
  plan = (S_FieldsPlan *)palloc0(sizeof(S_FieldsPlan));
  plan->type = type;
  plan->typmod = typmod;
  plan->desc = CreateTupleDescCopy(desc);
  ReleaseTupleDesc(desc);
  deconstruct_array(names, TEXTOID, -1, false, TYPALIGN_INT, &elems, &elem_nulls, &n);
  if (plan->desc->natts > S_MAX_ATTRIBUTES || n > S_MAX_ATTRIBUTES)
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("ORA-00932: more than %d attributes", S_MAX_ATTRIBUTES)));
  plan->nfields = n;
  plan->attnums = (int *)palloc(sizeof(int) * (n > 0 ? n : 1));
  plan->is_number = (bool *)palloc(sizeof(bool) * (n > 0 ? n : 1));
  for (i = 0; i < n; ++i) {
    char *name = elem_nulls[i] ? NULL : text_to_cstring(DatumGetTextPP(elems[i]));
    int found = 0;
    for (k = 0; name && k < plan->desc->natts; ++k) {
      Form_pg_attribute a = TupleDescAttr(plan->desc, k);
      if (!a->attisdropped && strcmp(NameStr(a->attname), name) == 0) {
        Oid base = getBaseType(a->atttypid);
        if (base != NUMERICOID && base != BYTEAOID)
          ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                          errmsg("ORA-00932: inconsistent datatypes: attribute %s is neither "
                                 "a NUMBER nor bytes",
                                 name)));
        found = k + 1;
        plan->is_number[i] = base == NUMERICOID;
        break;
      }
    }
    if (!found)
      ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                      errmsg("ORA-00904: \"%s\": invalid identifier", name ? name : "")));
    plan->attnums[i] = found;
    if (found > plan->last) plan->last = found;
  }
  MemoryContextSwitchTo(old);
  fcinfo->flinfo->fn_extra = plan;
  return plan;
}

/* oci_st_fields_1(g record, names text[]) RETURN BLOB: the fields form
 * above of g's attributes named (STRICT: an atomically NULL object gives
 * NULL, whose attributes the client reads as NULL). The names are a
 * constant of the call: they are looked up once per call site and type.
 * The version is in the name, as for oci_sdo_wire_1. */
PG_FUNCTION_INFO_V1(oci_st_fields_1);
Datum oci_st_fields_1(PG_FUNCTION_ARGS) {
  HeapTupleHeader g = PG_GETARG_HEAPTUPLEHEADER(0);
  S_FieldsPlan *plan = S_fields_plan(fcinfo, g, PG_GETARG_ARRAYTYPE_P(1));
  HeapTupleData tuple;
  Datum values[S_MAX_ATTRIBUTES];
  bool nulls[S_MAX_ATTRIBUTES];
  S_Field fields[S_MAX_ATTRIBUTES];
  int at[S_MAX_ATTRIBUTES];
  Size size;
  bytea *result;
  char *p;
  int i;
  tuple.t_len = HeapTupleHeaderGetDatumLength(g);
  ItemPointerSetInvalid(&tuple.t_self);
  tuple.t_tableOid = InvalidOid;
  tuple.t_data = g;
  heap_deform_tuple(&tuple, plan->desc, values, nulls);
  size = (Size)(4 * plan->nfields);
  for (i = 0; i < plan->nfields; ++i) {
    int k = plan->attnums[i] - 1;
    at[i] = (int)size;
    size += (Size)S_field(&fields[i], values[k], nulls[k], plan->is_number[i]);
  }
  result = (bytea *)palloc(VARHDRSZ + size);
  SET_VARSIZE(result, VARHDRSZ + size);
  p = VARDATA(result);
  for (i = 0; i < plan->nfields; ++i) p = S_at32(p, (uint32)at[i]);
  for (i = 0; i < plan->nfields; ++i) p = S_at_field(p, &fields[i]);
  PG_RETURN_BYTEA_P(result);
}
