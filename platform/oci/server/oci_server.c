/* oci_server.c -- liboci_server.so, the OCI stand-in's own server module:
 * the C routine behind the template's "MDSYS".oci_sdo_wire_1, the compact
 * wire form in which the stand-in's client reads SDO_GEOMETRY columns.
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

/* Room for n more bytes at the end of out: where they go. */
static inline char *S_room(StringInfo out, int n) {
  if (out->maxlen - out->len <= n) enlargeStringInfo(out, n);
  return out->data + out->len;
}

static inline void S_be16(char *w, uint16 v) {
  w[0] = (char)(v >> 8);
  w[1] = (char)v;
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

/* One number (a numeric datum, possibly with a one-byte header), or NULL,
 * written at the end of out. */
static void S_wire_number(StringInfo out, Datum d, bool null) {
  const char *p;
  char *w;
  int size, ndigits, i, len;
  uint16 head, sign, dscale;
  int16 weight;
  const char *digits;
  if (null) {
    *S_room(out, 1) = 0;
    out->len++;
    return;
  }
  {
    struct varlena *v = (struct varlena *)DatumGetPointer(d);
    if (VARATT_IS_COMPRESSED(v) || VARATT_IS_EXTERNAL(v)) v = pg_detoast_datum_packed(v);
    p = VARDATA_ANY(v);
    size = (int)VARSIZE_ANY_EXHDR(v);
  }
  memcpy(&head, p, 2);
  if ((head & S_NUMERIC_SIGN_MASK) == S_NUMERIC_SPECIAL) {
    w = S_room(out, 9);
    w[0] = (char)0xFF;
    S_be16(w + 1, 0);
    S_be16(w + 3, 0);
    S_be16(w + 5, head);
    S_be16(w + 7, 0);
    out->len += 9;
    return;
  }
  if ((head & S_NUMERIC_SIGN_MASK) == S_NUMERIC_SHORT) {
    sign = (head & S_SHORT_SIGN) ? S_NUMERIC_NEG : 0;
    dscale = (uint16)((head & S_SHORT_DSCALE_MASK) >> S_SHORT_DSCALE_SHIFT);
    weight = (int16)((head & S_SHORT_WEIGHT_SIGN) ? (int)(head & S_SHORT_WEIGHT_MASK) - 64
                                                  : (int)(head & S_SHORT_WEIGHT_MASK));
    digits = p + 2;
  } else {
    sign = head & S_NUMERIC_SIGN_MASK;
    dscale = head & S_DSCALE_MASK;
    memcpy(&weight, p + 2, 2);
    digits = p + 4;
  }
  ndigits = (int)(size - (digits - p)) / 2;
  /* The tag, up to 21 NUMBER bytes and the scale; or the numeric's form. */
  w = S_room(out, 24 > 9 + 2 * ndigits ? 24 : 9 + 2 * ndigits);
  len =
      S_oracle_number_short(sign == S_NUMERIC_NEG, weight, digits, ndigits, (unsigned char *)w + 1);
  if (len == 0) len = S_oracle_number(sign, weight, digits, ndigits, (unsigned char *)w + 1);
  if (len > 0) {
    w[0] = (char)len;
    S_be16(w + 1 + len, dscale);
    out->len += len + 3;
    return;
  }
  w[0] = (char)0xFF;
  S_be16(w + 1, (uint16)ndigits);
  S_be16(w + 3, (uint16)weight);
  S_be16(w + 5, sign);
  S_be16(w + 7, dscale);
  for (i = 0; i < ndigits; ++i) {
    uint16 dg;
    memcpy(&dg, digits + 2 * i, 2);
    S_be16(w + 9 + 2 * i, dg);
  }
  out->len += 9 + 2 * ndigits;
}

/* An array of numbers (a numeric[] or a domain over it, read as a), or
 * NULL. */
static void S_wire_numbers(StringInfo out, ArrayType *a) {
  array_iter it;
  int n, i;
  char *w;
  if (!a) {
    w = S_room(out, 4);
    S_be16(w, 0xFFFF);
    S_be16(w + 2, 0xFFFF);
    out->len += 4;
    return;
  }
  n = ArrayGetNItems(ARR_NDIM(a), ARR_DIMS(a));
  w = S_room(out, 4);
  S_be16(w, (uint16)((uint32)n >> 16));
  S_be16(w + 2, (uint16)n);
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
