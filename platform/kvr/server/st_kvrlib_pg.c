/* st_kvrlib_pg.c -- the server's side of libst_kvrlib.so: the C routines
 * the ST_GEOMETRY family's external declarations name (LANGUAGE C LIBRARY st_kvrlib),
 * over the shape codec (st_kvrlib.h).
 *
 * Arguments are the external declarations' own: the value (an ST_GEOMETRY composite of
 * fourteen attributes in their fixed order) or its WKB or text with the
 * srid to give it, and numbers (NUMBER or BINARY_DOUBLE). A value's
 * origins and units are those of its srid in ST_SPATIAL_REFERENCES of the
 * schema the external declaration belongs to. The routines are STRICT: a NULL
 * argument gives NULL without a call. A failure of the codec, or an srid
 * without its reference, is the error "ORA-20041: <routine>: <reason>"; an
 * answer the shape does not have (the X of a line, the third point of a
 * two-point line) is NULL.
 *
 * No C++ frame is live while the server may jump out of a routine: the
 * codec returns before any error is raised, and what it handed out is
 * freed first.
 */
#include "postgres.h"

#include "access/htup_details.h"
#include "catalog/pg_type.h"
#include "common/shortest_dec.h"
#include "executor/executor.h"
#include "executor/spi.h"
#include "fmgr.h"
#include "funcapi.h"
#include "mb/pg_wchar.h"
#include "utils/builtins.h"
#include "utils/lsyscache.h"
#include "utils/numeric.h"

#include "st_kvrlib.h"

PG_MODULE_MAGIC;

#define STK_ATTRIBUTES 14

/* Argument i as a double: NUMBER (numeric) or BINARY_DOUBLE (float8), or
 * a domain over either. */
static double S_double(FunctionCallInfo fcinfo, int i) {
  Oid type = getBaseType(get_fn_expr_argtype(fcinfo->flinfo, i));
  if (type == FLOAT8OID) return PG_GETARG_FLOAT8(i);
  if (type == NUMERICOID)
    return DatumGetFloat8(DirectFunctionCall1(numeric_float8, PG_GETARG_DATUM(i)));
  ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                  errmsg("ORA-06553: PLS-306: wrong number or types of arguments in call")));
  return 0.0;
}

static void S_fail(const char *routine, int rc, const char *message);

/* The origins and units of srid in the ST_SPATIAL_REFERENCES of the
 * external declaration's schema, and when definition is not NULL the text
 * of its coordinate system (palloc'd). */
static void S_spref(FunctionCallInfo fcinfo, const char *routine, int32 srid, StkCref *c,
                    char **definition) {
  Oid schema = get_func_namespace(fcinfo->flinfo->fn_oid);
  char *name = get_namespace_name(schema);
  Oid types[1] = {INT4OID};
  Datum args[1];
  char *sql;
  int i;
  double v[7];
  if (!name) S_fail(routine, STK_FAILED, "the routine's schema is gone");
  sql = psprintf(
      "SELECT \"X_OFFSET\"::float8, \"Y_OFFSET\"::float8, \"XYUNITS\"::float8, "
      "\"Z_OFFSET\"::float8, \"Z_SCALE\"::float8, \"M_OFFSET\"::float8, "
      "\"M_SCALE\"::float8, \"DEFINITION\"::text FROM %s.\"ST_SPATIAL_REFERENCES\" "
      "WHERE \"SRID\" = $1",
      quote_identifier(name));
  args[0] = Int32GetDatum(srid);
  if (SPI_connect() != SPI_OK_CONNECT) S_fail(routine, STK_FAILED, "no server interface");
  if (SPI_execute_with_args(sql, 1, types, args, NULL, true, 1) != SPI_OK_SELECT ||
      SPI_processed != 1) {
    SPI_finish();
    ereport(ERROR,
            (errcode(ERRCODE_RAISE_EXCEPTION),
             errmsg("ORA-20041: %s: srid %d is not in ST_SPATIAL_REFERENCES", routine, (int)srid)));
  }
  for (i = 0; i < 7; i++) {
    bool isnull;
    Datum d = SPI_getbinval(SPI_tuptable->vals[0], SPI_tuptable->tupdesc, i + 1, &isnull);
    v[i] = isnull ? 0.0 : DatumGetFloat8(d);
  }
  if (definition) {
    /* Copied out of the interface's memory before it closes. */
    char *text = SPI_getvalue(SPI_tuptable->vals[0], SPI_tuptable->tupdesc, 8);
    *definition = SPI_palloc(text ? strlen(text) + 1 : 1);
    strcpy(*definition, text ? text : "");
  }
  SPI_finish();
  pfree(sql);
  c->falsex = v[0], c->falsey = v[1], c->xyunits = v[2];
  c->falsez = v[3], c->zunits = v[4];
  c->falsem = v[5], c->munits = v[6];
}

static void S_cref(FunctionCallInfo fcinfo, const char *routine, int32 srid, StkCref *c) {
  S_spref(fcinfo, routine, srid, c, NULL);
}

static void S_fail(const char *routine, int rc, const char *message) {
  ereport(ERROR,
          (errcode(rc == STK_OUT_OF_MEMORY ? ERRCODE_OUT_OF_MEMORY : ERRCODE_RAISE_EXCEPTION),
           errmsg("ORA-20041: %s: %s", routine, message[0] ? message : "failed")));
}

/* The value argument's entity and points (NULL when it has none). */
typedef struct StkInput {
  int32 entity, srid;
  bool has_srid;
  const unsigned char *points;
  int32 size;
} StkInput;

static void S_input(FunctionCallInfo fcinfo, int i, StkInput *in) {
  HeapTupleHeader t = PG_GETARG_HEAPTUPLEHEADER(i);
  bool isnull;
  Datum d = GetAttributeByNum(t, 1, &isnull);
  in->entity = isnull ? 0 : DatumGetInt32(DirectFunctionCall1(numeric_int4, d));
  d = GetAttributeByNum(t, STK_ATTRIBUTES - 1, &isnull);
  in->has_srid = !isnull;
  in->srid = isnull ? 0 : DatumGetInt32(DirectFunctionCall1(numeric_int4, d));
  d = GetAttributeByNum(t, STK_ATTRIBUTES, &isnull);
  in->points = NULL;
  in->size = 0;
  if (!isnull) {
    bytea *b = DatumGetByteaPP(d);
    in->points = (const unsigned char *)VARDATA_ANY(b);
    in->size = (int32)VARSIZE_ANY_EXHDR(b);
  }
}

/* The value argument 0 and its spatial reference's origins and units (with
 * the text of its coordinate system when definition is not NULL); false
 * when the value has no srid (a NULL answer). */
static bool S_one_input(FunctionCallInfo fcinfo, const char *routine, StkInput *in, StkCref *cref,
                        char **definition) {
  S_input(fcinfo, 0, in);
  if (!in->has_srid) return false;
  S_spref(fcinfo, routine, in->srid, cref, definition);
  return true;
}

/* A NUMBER of the double's shortest exact decimal form (the form a bound
 * double takes when the library stores it), not of its first 15 digits. */
static Datum S_number(double v) {
  char buf[DOUBLE_SHORTEST_DECIMAL_LEN];
  double_to_shortest_decimal_buf(v, buf);
  return DirectFunctionCall3(numeric_in, CStringGetDatum(buf), ObjectIdGetDatum(InvalidOid),
                             Int32GetDatum(-1));
}

/* The ST_GEOMETRY composite (the routine's declared result) of a value;
 * its points are freed. */
static Datum S_result(FunctionCallInfo fcinfo, StkValue *v, int32 srid) {
  TupleDesc desc;
  TypeFuncClass kind = get_call_result_type(fcinfo, NULL, &desc);
  Datum values[STK_ATTRIBUTES];
  bool nulls[STK_ATTRIBUTES];
  bytea *points = NULL;
  if ((kind != TYPEFUNC_COMPOSITE && kind != TYPEFUNC_COMPOSITE_DOMAIN) ||
      desc->natts < STK_ATTRIBUTES) {
    stk_free(v->points);
    ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                    errmsg("ORA-20041: the routine's result is not an ST_GEOMETRY")));
  }
  if (v->points) {
    points = (bytea *)palloc(VARHDRSZ + v->points_size);
    SET_VARSIZE(points, VARHDRSZ + v->points_size);
    memcpy(VARDATA(points), v->points, v->points_size);
    stk_free(v->points);
    v->points = NULL;
  }
  memset(nulls, 0, sizeof nulls);
  values[0] = S_number(v->entity);
  values[1] = S_number(v->numpts);
  values[2] = S_number(v->minx);
  values[3] = S_number(v->miny);
  values[4] = S_number(v->maxx);
  values[5] = S_number(v->maxy);
  values[6] = S_number(v->minz);
  values[7] = S_number(v->maxz);
  values[8] = S_number(v->minm);
  values[9] = S_number(v->maxm);
  values[10] = S_number(v->area);
  values[11] = S_number(v->len);
  values[12] = S_number(srid);
  values[13] = points ? PointerGetDatum(points) : (Datum)0;
  nulls[6] = nulls[7] = !v->has_z;
  nulls[8] = nulls[9] = !v->has_m;
  nulls[10] = nulls[11] = !v->has_measures;
  nulls[13] = points == NULL;
  desc = BlessTupleDesc(desc);
  return HeapTupleGetDatum(heap_form_tuple(desc, values, nulls));
}

static int32 S_srid(FunctionCallInfo fcinfo, int i) { return (int32)S_double(fcinfo, i); }

/* stk_geom_from_wkb(wkb BLOB, kind, srid) RETURN ST_GEOMETRY (kind:
 * STK_KIND_*) */
PG_FUNCTION_INFO_V1(stk_geom_from_wkb);
Datum stk_geom_from_wkb(PG_FUNCTION_ARGS) {
  bytea *wkb = PG_GETARG_BYTEA_PP(0);
  int kind = (int)S_double(fcinfo, 1);
  int32 srid = S_srid(fcinfo, 2);
  StkCref cref;
  StkValue v;
  char message[STK_MESSAGE_SIZE] = "";
  int rc;
  S_cref(fcinfo, "ST_GeomFromWKB", srid, &cref);
  rc = stk_value_from_wkb(&cref, (const unsigned char *)VARDATA_ANY(wkb),
                          (int32)VARSIZE_ANY_EXHDR(wkb), kind, &v, message);
  if (rc != 0) S_fail("ST_GeomFromWKB", rc, message);
  return S_result(fcinfo, &v, srid);
}

/* stk_geom_from_text(wkt CLOB, kind, srid) RETURN ST_GEOMETRY */
PG_FUNCTION_INFO_V1(stk_geom_from_text);
Datum stk_geom_from_text(PG_FUNCTION_ARGS) {
  char *wkt = text_to_cstring(PG_GETARG_TEXT_PP(0));
  int kind = (int)S_double(fcinfo, 1);
  int32 srid = S_srid(fcinfo, 2);
  StkCref cref;
  StkValue v;
  char message[STK_MESSAGE_SIZE] = "";
  int rc;
  S_cref(fcinfo, "ST_GeomFromText", srid, &cref);
  rc = stk_value_from_wkt(&cref, wkt, kind, &v, message);
  pfree(wkt);
  if (rc != 0) S_fail("ST_GeomFromText", rc, message);
  return S_result(fcinfo, &v, srid);
}

/* stk_geom_as_binary(prim ST_GEOMETRY) RETURN BLOB */
PG_FUNCTION_INFO_V1(stk_geom_as_binary);
Datum stk_geom_as_binary(PG_FUNCTION_ARGS) {
  StkInput in;
  StkCref cref;
  unsigned char *wkb = NULL;
  int32 size = 0;
  char message[STK_MESSAGE_SIZE] = "";
  bytea *out;
  int rc;
  if (!S_one_input(fcinfo, "ST_AsBinary", &in, &cref, NULL)) PG_RETURN_NULL();
  rc = stk_value_to_wkb(&cref, in.entity, in.points, in.size, &wkb, &size, message);
  if (rc != 0) S_fail("ST_AsBinary", rc, message);
  out = (bytea *)palloc(VARHDRSZ + size);
  SET_VARSIZE(out, VARHDRSZ + size);
  memcpy(VARDATA(out), wkb, size);
  stk_free(wkb);
  PG_RETURN_BYTEA_P(out);
}

/* stk_geom_as_text(prim ST_GEOMETRY) RETURN CLOB */
PG_FUNCTION_INFO_V1(stk_geom_as_text);
Datum stk_geom_as_text(PG_FUNCTION_ARGS) {
  StkInput in;
  StkCref cref;
  char *wkt = NULL;
  char message[STK_MESSAGE_SIZE] = "";
  text *out;
  int rc;
  if (!S_one_input(fcinfo, "ST_AsText", &in, &cref, NULL)) PG_RETURN_NULL();
  rc = stk_value_to_wkt(&cref, in.entity, in.points, in.size, &wkt, message);
  if (rc != 0) S_fail("ST_AsText", rc, message);
  out = cstring_to_text(wkt);
  stk_free(wkt);
  PG_RETURN_TEXT_P(out);
}

/* stk_geom_number(prim ST_GEOMETRY, which) RETURN NUMBER */
PG_FUNCTION_INFO_V1(stk_geom_number);
Datum stk_geom_number(PG_FUNCTION_ARGS) {
  StkInput in;
  StkCref cref;
  int which = (int)S_double(fcinfo, 1);
  double v = 0;
  char message[STK_MESSAGE_SIZE] = "";
  int rc;
  if (!S_one_input(fcinfo, "ST_GEOMETRY", &in, &cref, NULL)) PG_RETURN_NULL();
  rc = stk_value_number(&cref, in.entity, in.points, in.size, which, &v, message);
  if (rc == STK_NOT_APPLICABLE) PG_RETURN_NULL();
  if (rc != 0) S_fail("ST_GEOMETRY", rc, message);
  return S_number(v);
}

/* stk_geom_shape(prim ST_GEOMETRY, which, arg) RETURN ST_GEOMETRY */
PG_FUNCTION_INFO_V1(stk_geom_shape);
Datum stk_geom_shape(PG_FUNCTION_ARGS) {
  StkInput in;
  StkCref cref;
  StkValue v;
  int which = (int)S_double(fcinfo, 1);
  double arg = S_double(fcinfo, 2);
  char message[STK_MESSAGE_SIZE] = "";
  int rc;
  if (!S_one_input(fcinfo, "ST_GEOMETRY", &in, &cref, NULL)) PG_RETURN_NULL();
  rc = stk_value_shape(&cref, in.entity, in.points, in.size, which, arg, &v, message);
  if (rc == STK_NOT_APPLICABLE) PG_RETURN_NULL();
  if (rc != 0) S_fail("ST_GEOMETRY", rc, message);
  return S_result(fcinfo, &v, in.srid);
}

/* The stored shape of a value argument. */
static StkShape S_shape(const StkInput *in) {
  StkShape s;
  s.entity = in->entity;
  s.points = in->points;
  s.size = in->size;
  return s;
}

/* The two value arguments a and b (0 and 1) of one spatial reference,
 * with the reference's origins and units; false when either has no srid
 * (a NULL answer). Shapes of two references are refused. */
static bool S_two_inputs(FunctionCallInfo fcinfo, const char *routine, StkInput *a, StkInput *b,
                         StkCref *cref) {
  S_input(fcinfo, 1, b);
  if (!b->has_srid) return false;
  S_input(fcinfo, 0, a);
  if (a->has_srid && a->srid != b->srid)
    ereport(ERROR, (errcode(ERRCODE_RAISE_EXCEPTION),
                    errmsg("ORA-20041: %s: the shapes are of two spatial references (srid %d "
                           "and %d)",
                           routine, (int)a->srid, (int)b->srid)));
  return S_one_input(fcinfo, routine, a, cref, NULL);
}

static const char *S_overlay_name(int which) {
  switch (which) {
    case STK_OVERLAY_UNION:
      return "ST_Union";
    case STK_OVERLAY_INTERSECTION:
      return "ST_Intersection";
    case STK_OVERLAY_DIFFERENCE:
      return "ST_Difference";
    case STK_OVERLAY_SYMMETRIC_DIFFERENCE:
      return "ST_SymmetricDiff";
    default:
      return "ST_GEOMETRY";
  }
}

/* stk_geom_overlay(a ST_GEOMETRY, b ST_GEOMETRY, which) RETURN
 * ST_GEOMETRY (which: STK_OVERLAY_*), with a's srid. */
PG_FUNCTION_INFO_V1(stk_geom_overlay);
Datum stk_geom_overlay(PG_FUNCTION_ARGS) {
  StkInput a, b;
  StkShape sa, sb;
  StkCref cref;
  StkValue v;
  int which = (int)S_double(fcinfo, 2);
  const char *routine = S_overlay_name(which);
  char message[STK_MESSAGE_SIZE] = "";
  int rc;
  if (!S_two_inputs(fcinfo, routine, &a, &b, &cref)) PG_RETURN_NULL();
  sa = S_shape(&a);
  sb = S_shape(&b);
  rc = stk_value_overlay(&cref, &sa, &sb, which, &v, message);
  if (rc != 0) S_fail(routine, rc, message);
  return S_result(fcinfo, &v, a.srid);
}

static const char *S_relation_name(int which) {
  static const char *const names[] = {"ST_GEOMETRY",       "ST_Intersects", "ST_Touches",
                                      "ST_Crosses",        "ST_Within",     "ST_Contains",
                                      "ST_Overlaps",       "ST_Equals",     "ST_Disjoint",
                                      "ST_OrderingEquals", "ST_Relate",     "ST_Buffer_Intersects"};
  return which >= 1 && which <= STK_REL_BUFFER_INTERSECTS ? names[which] : names[0];
}

/* stk_geom_relation(a ST_GEOMETRY, b ST_GEOMETRY, which, matrix VARCHAR2,
 * arg) RETURN NUMBER: 1 or 0 (which: STK_REL_*; matrix is read by
 * STK_REL_RELATE only, arg by STK_REL_BUFFER_INTERSECTS only). */
PG_FUNCTION_INFO_V1(stk_geom_relation);
Datum stk_geom_relation(PG_FUNCTION_ARGS) {
  StkInput a, b;
  StkShape sa, sb;
  StkCref cref;
  int which = (int)S_double(fcinfo, 2);
  char *matrix = text_to_cstring(PG_GETARG_TEXT_PP(3));
  double arg = S_double(fcinfo, 4);
  int holds = 0;
  char message[STK_MESSAGE_SIZE] = "";
  int rc;
  const char *routine = S_relation_name(which);
  if (!S_two_inputs(fcinfo, routine, &a, &b, &cref)) PG_RETURN_NULL();
  sa = S_shape(&a);
  sb = S_shape(&b);
  rc = stk_value_relation(&cref, &sa, &sb, which, matrix, arg, &holds, message);
  pfree(matrix);
  if (rc == STK_NOT_APPLICABLE) PG_RETURN_NULL();
  if (rc != 0) S_fail(routine, rc, message);
  return S_number(holds);
}

/* stk_geom_distance(a ST_GEOMETRY, b ST_GEOMETRY) RETURN NUMBER: NULL
 * when either shape is empty. */
PG_FUNCTION_INFO_V1(stk_geom_distance);
Datum stk_geom_distance(PG_FUNCTION_ARGS) {
  StkInput a, b;
  StkShape sa, sb;
  StkCref cref;
  double d = 0;
  char message[STK_MESSAGE_SIZE] = "";
  int rc;
  if (!S_two_inputs(fcinfo, "ST_Distance", &a, &b, &cref)) PG_RETURN_NULL();
  sa = S_shape(&a);
  sb = S_shape(&b);
  rc = stk_value_distance(&cref, &sa, &sb, &d, message);
  if (rc == STK_NOT_APPLICABLE) PG_RETURN_NULL();
  if (rc != 0) S_fail("ST_Distance", rc, message);
  return S_number(d);
}

/* stk_geom_verify(prim ST_GEOMETRY) RETURN ST_GEOMETRY */
PG_FUNCTION_INFO_V1(stk_geom_verify);
Datum stk_geom_verify(PG_FUNCTION_ARGS) {
  StkInput in;
  StkShape s;
  StkCref cref;
  StkValue v;
  char message[STK_MESSAGE_SIZE] = "";
  int rc;
  if (!S_one_input(fcinfo, "ST_Verify", &in, &cref, NULL)) PG_RETURN_NULL();
  s = S_shape(&in);
  rc = stk_value_verify(&cref, &s, &v, message);
  if (rc != 0) S_fail("ST_Verify", rc, message);
  return S_result(fcinfo, &v, in.srid);
}

/* stk_geom_area_units(prim ST_GEOMETRY, units VARCHAR2) RETURN NUMBER:
 * the area of the value's shape in square units. */
PG_FUNCTION_INFO_V1(stk_geom_area_units);
Datum stk_geom_area_units(PG_FUNCTION_ARGS) {
  StkInput in;
  StkShape s;
  StkCref cref;
  char *definition = NULL;
  char *units = text_to_cstring(PG_GETARG_TEXT_PP(1));
  double area = 0;
  char message[STK_MESSAGE_SIZE] = "";
  int rc;
  if (!S_one_input(fcinfo, "ST_Area", &in, &cref, &definition)) PG_RETURN_NULL();
  s = S_shape(&in);
  rc = stk_value_area_units(&cref, definition, &s, units, &area, message);
  if (rc != 0) S_fail("ST_Area", rc, message);
  return S_number(area);
}

/* stk_geom_transform(prim ST_GEOMETRY, srid, transformation) RETURN
 * ST_GEOMETRY: the value in the spatial reference srid, through the
 * geographic transformation of that code (0: the projection library's
 * pick). */
PG_FUNCTION_INFO_V1(stk_geom_transform);
Datum stk_geom_transform(PG_FUNCTION_ARGS) {
  StkInput in;
  StkShape s;
  StkCref from, to;
  StkValue v;
  char *from_definition = NULL, *to_definition = NULL;
  int32 srid = S_srid(fcinfo, 1);
  int32 transformation = (int32)S_double(fcinfo, 2);
  char message[STK_MESSAGE_SIZE] = "";
  int rc;
  if (!S_one_input(fcinfo, "ST_Transform", &in, &from, &from_definition)) PG_RETURN_NULL();
  S_spref(fcinfo, "ST_Transform", srid, &to, &to_definition);
  s = S_shape(&in);
  rc = stk_value_transform(&from, from_definition, &to, to_definition, transformation, &s, &v,
                           message);
  if (rc != 0) S_fail("ST_Transform", rc, message);
  return S_result(fcinfo, &v, srid);
}

/* stk_xml_to_text(doc BLOB) RETURN CLOB: a stored XML document's text
 * (stk_xml_text), which must be the database's encoding. */
PG_FUNCTION_INFO_V1(stk_xml_to_text);
Datum stk_xml_to_text(PG_FUNCTION_ARGS) {
  bytea *doc = PG_GETARG_BYTEA_PP(0);
  char *xml = NULL;
  size_t length = 0;
  text *out;
  if (stk_xml_text((const unsigned char *)VARDATA_ANY(doc), VARSIZE_ANY_EXHDR(doc), &xml,
                   &length) != 0)
    S_fail("qelxmltotext", STK_OUT_OF_MEMORY, "");
  if (!pg_verifymbstr(xml, (int)length, true)) {
    stk_free(xml);
    ereport(ERROR, (errcode(ERRCODE_RAISE_EXCEPTION),
                    errmsg("ORA-20041: qelxmltotext: the document is not text of the database's "
                           "character set")));
  }
  out = cstring_to_text_with_len(xml, (int)length);
  stk_free(xml);
  PG_RETURN_TEXT_P(out);
}
