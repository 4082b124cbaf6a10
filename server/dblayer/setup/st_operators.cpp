// The SQL interface of an installed ST_Geometry schema: the grants on its
// types, the relation operators (over st_relation_operators), the geometry
// operators (over st_geometry_operators), the ST_EnvIntersects operator
// with the ST_SPATIAL_INDEX index type and the statistics associations of
// st_domain_stats, each made by a fresh install and dropped again on the
// failure of a later step. Not here: the units these name (the QELHOME
// tree, st_installer.cpp), the checks that bring an older schema's forms
// forward (st_upgrade_checks.cpp), the removal of the whole family
// (st_installer.cpp).
//
// The geometry operators that return a subtype of ST_GEOMETRY (ST_POINT,
// ST_LINESTRING, ST_POLYGON) are made only when the schema holds that type;
// the types granted are those of the family the schema holds.
#include <cctype>
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_setup.h"
#include "qel_string.h"
#include "setup_internal.h"

namespace setup {
namespace {

// Candidates, not a list of what must exist: the grant loop asks S_type_held about each name and
// passes over the ones the schema lacks. The mixed case is harmless, because the lookup converts
// to upper case and Oracle folds the unquoted name in the grant.
const char *const kStGeometryTypes[] = {
    "ST_Geometry",        "ST_Point",         "ST_Curve",        "ST_Surface",
    "ST_GeomCollection",  "ST_Linestring",    "ST_Polygon",      "ST_MultiPoint",
    "ST_MultiLinestring", "ST_MultiPolygon",  "ST_MultiCurve",   "ST_MultiSurface",
    "ST_GeomFromText",    "ST_PointFromText", "ST_LineFromText", "ST_PolyFromText",
    "ST_MPointFromtext",  "ST_MLineFromText", "ST_MPolyFromText"};

// Each name serves twice, as the operator and, with "_f" added, as its function in
// st_relation_operators. A name added here needs a function of that name taking two geometries and
// returning a NUMBER. st_buffer_intersects takes a third argument and is therefore created
// separately.
const char *const kRelationOperators[] = {"ST_Contains",       "ST_Within",  "ST_Intersects",
                                          "ST_Overlaps",       "ST_Touches", "ST_Crosses",
                                          "ST_Orderingequals", "ST_Equals"};

// Drives the grants and the drops, while kGeometryOperators drives the creation. The two must be
// kept in step: an operator created there but not named here would be neither granted nor dropped.
const char *const kGeometryOperatorNames[] = {"ST_AsText",
                                              "ST_AsBinary",
                                              "ST_GeomFromWkb",
                                              "ST_PointFromWkb",
                                              "ST_LineFromWkb",
                                              "ST_PolyFromWkb",
                                              "ST_MPointFromWkb",
                                              "ST_MLineFromWkb",
                                              "ST_MPolyFromWkb",
                                              "ST_Boundary",
                                              "ST_CoordDim",
                                              "ST_Dimension",
                                              "ST_Envelope",
                                              "ST_Geometry",
                                              "ST_Is3D",
                                              "ST_IsMeasured",
                                              "ST_IsClosed",
                                              "ST_IsEmpty",
                                              "ST_IsRing",
                                              "ST_IsSimple",
                                              "ST_Area",
                                              "ST_Buffer",
                                              "ST_Relate",
                                              "ST_Centroid",
                                              "ST_ConvexHull",
                                              "ST_StartPoint",
                                              "ST_EndPoint",
                                              "ST_PointOnSurface",
                                              "ST_ExteriorRing",
                                              "ST_InteriorRingN",
                                              "ST_NumInteriorRing",
                                              "ST_NumGeometries",
                                              "ST_GeometryN",
                                              "ST_GeometryType",
                                              "ST_Difference",
                                              "ST_Union",
                                              "ST_SymmetricDiff",
                                              "ST_PointN",
                                              "ST_Intersection",
                                              "ST_Transform",
                                              "ST_Entity",
                                              "ST_Numpoints",
                                              "ST_MinX",
                                              "ST_MaxX",
                                              "ST_MinY",
                                              "ST_MaxY",
                                              "ST_MinZ",
                                              "ST_MaxZ",
                                              "ST_MinM",
                                              "ST_MaxM",
                                              "ST_Length",
                                              "ST_Srid",
                                              "ST_X",
                                              "ST_Y",
                                              "ST_Z",
                                              "ST_M",
                                              "ST_Distance",
                                              "ST_Disjoint",
                                              "ST_Verify"};

// One geometry operator in creation order: its bindings ("%U" the owner),
// and the subtype of ST_GEOMETRY it returns (nullptr: none).
struct GeometryOperator {
  // The complete statement. The number of %U marks differs from entry to entry, and they all stand
  // for the same owner.
  const char *create;
  // Written in upper case and looked up in user_types before the statement is run; null means that
  // the operator is created unconditionally.
  const char *subtype;
};

// Joins string literals at compile time, so the arguments must be literals and not variables.
// ST_OP("ST_Is3D", ST_G, "NUMBER") gives "CREATE OR REPLACE OPERATOR ST_Is3D
// BINDING(%U.ST_GEOMETRY) RETURN NUMBER USING %U.st_geometry_operators.ST_Is3D_f". Operators with
// several bindings, or with a function in another package, are written out in full instead.
#define ST_OP(name, args, ret)                                        \
  "CREATE OR REPLACE OPERATOR " name " BINDING(" args ") RETURN " ret \
  " USING %U.st_geometry_operators." name "_f"
// Used by kGeometryOperators and kDomainIndex alike, which is why it is undefined later than
// ST_OP.
#define ST_G "%U.ST_GEOMETRY"

// The ALTER OPERATOR entry for ST_TRANSFORM has to stay behind the entry that creates the
// operator, because it adds a second binding to it. ST_Area gets its two bindings in a single
// statement. ST_Relate takes its function from st_relation_operators, so that package must exist
// too.
const GeometryOperator kGeometryOperators[] = {
    {ST_OP("ST_AsText", ST_G, "CLOB"), nullptr},
    {ST_OP("ST_AsBinary", ST_G, "BLOB"), nullptr},
    {ST_OP("ST_GeomFromWkb", "BLOB,NUMBER", ST_G), nullptr},
    {ST_OP("ST_PointFromWkb", "BLOB,NUMBER", ST_G), nullptr},
    {ST_OP("ST_LineFromWkb", "BLOB,NUMBER", ST_G), nullptr},
    {ST_OP("ST_PolyFromWkb", "BLOB,NUMBER", ST_G), nullptr},
    {ST_OP("ST_MPointFromWkb", "BLOB,NUMBER", ST_G), nullptr},
    {ST_OP("ST_MLineFromWkb", "BLOB,NUMBER", ST_G), nullptr},
    {ST_OP("ST_MPolyFromWkb", "BLOB,NUMBER", ST_G), nullptr},
    {ST_OP("ST_Boundary", ST_G, ST_G), nullptr},
    {ST_OP("ST_CoordDim", ST_G, "NUMBER"), nullptr},
    {ST_OP("ST_Dimension", ST_G, "NUMBER"), nullptr},
    {ST_OP("ST_Envelope", ST_G, "%U.ST_POLYGON"), "ST_POLYGON"},
    {ST_OP("ST_GeometryType", ST_G, "VARCHAR2"), nullptr},
    {ST_OP("ST_Is3D", ST_G, "NUMBER"), nullptr},
    {ST_OP("ST_IsMeasured", ST_G, "NUMBER"), nullptr},
    {ST_OP("ST_IsClosed", ST_G, "NUMBER"), nullptr},
    {ST_OP("ST_IsEmpty", ST_G, "NUMBER"), nullptr},
    {ST_OP("ST_IsRing", ST_G, "NUMBER"), nullptr},
    {ST_OP("ST_IsSimple", ST_G, "NUMBER"), nullptr},
    {"CREATE OR REPLACE OPERATOR ST_Area BINDING(" ST_G ") RETURN NUMBER USING "
     "%U.st_geometry_operators.ST_Area_f,(" ST_G ",VARCHAR2) RETURN NUMBER USING "
     "%U.st_geometry_operators.st_areaunits_f",
     nullptr},
    {ST_OP("ST_Buffer", ST_G ",NUMBER", ST_G), nullptr},
    {"CREATE OR REPLACE OPERATOR ST_Relate BINDING(" ST_G "," ST_G ",VARCHAR2) RETURN NUMBER "
     "USING %U.st_relation_operators.ST_Relate_f",
     nullptr},
    {ST_OP("ST_Centroid", ST_G, ST_G), nullptr},
    {ST_OP("ST_ConvexHull", ST_G, ST_G), nullptr},
    {ST_OP("ST_StartPoint", ST_G, "%U.ST_POINT"), "ST_POINT"},
    {ST_OP("ST_EndPoint", ST_G, "%U.ST_POINT"), "ST_POINT"},
    {ST_OP("ST_PointOnSurface", ST_G, "%U.ST_POINT"), "ST_POINT"},
    {ST_OP("ST_ExteriorRing", ST_G, "%U.ST_LINESTRING"), "ST_LINESTRING"},
    {ST_OP("ST_InteriorRingN", ST_G ",NUMBER", "%U.ST_LINESTRING"), "ST_LINESTRING"},
    {ST_OP("ST_NumInteriorRing", ST_G, "NUMBER"), nullptr},
    {ST_OP("ST_NumGeometries", ST_G, "NUMBER"), nullptr},
    {ST_OP("ST_GeometryN", ST_G ",NUMBER", ST_G), nullptr},
    {ST_OP("ST_Difference", ST_G "," ST_G, ST_G), nullptr},
    {ST_OP("ST_Union", ST_G "," ST_G, ST_G), nullptr},
    {ST_OP("ST_SymmetricDiff", ST_G "," ST_G, ST_G), nullptr},
    {ST_OP("ST_PointN", ST_G ",NUMBER", "%U.ST_POINT"), "ST_POINT"},
    {ST_OP("ST_Intersection", ST_G "," ST_G, ST_G), nullptr},
    {ST_OP("ST_Transform", ST_G ",NUMBER", ST_G), nullptr},
    {"ALTER OPERATOR ST_TRANSFORM ADD BINDING (" ST_G ",NUMBER,NUMBER) RETURN " ST_G
     " USING st_geometry_operators.ST_Transform_geotranid_f",
     nullptr},
    {ST_OP("ST_Entity", ST_G, "NUMBER"), nullptr},
    {ST_OP("ST_Numpoints", ST_G, "NUMBER"), nullptr},
    {ST_OP("ST_MinX", ST_G, "NUMBER"), nullptr},
    {ST_OP("ST_MaxX", ST_G, "NUMBER"), nullptr},
    {ST_OP("ST_MinY", ST_G, "NUMBER"), nullptr},
    {ST_OP("ST_MaxY", ST_G, "NUMBER"), nullptr},
    {ST_OP("ST_MinZ", ST_G, "NUMBER"), nullptr},
    {ST_OP("ST_MaxZ", ST_G, "NUMBER"), nullptr},
    {ST_OP("ST_MinM", ST_G, "NUMBER"), nullptr},
    {ST_OP("ST_MaxM", ST_G, "NUMBER"), nullptr},
    {ST_OP("ST_Length", ST_G, "NUMBER"), nullptr},
    {ST_OP("ST_Srid", ST_G, "NUMBER"), nullptr},
    {"CREATE OR REPLACE OPERATOR ST_X BINDING(" ST_G ") RETURN NUMBER USING "
     "%U.st_geometry_operators.ST_x_f",
     nullptr},
    {"CREATE OR REPLACE OPERATOR ST_Y BINDING(" ST_G ") RETURN NUMBER USING "
     "%U.st_geometry_operators.ST_y_f",
     nullptr},
    {"CREATE OR REPLACE OPERATOR ST_Z BINDING(" ST_G ") RETURN NUMBER USING "
     "%U.st_geometry_operators.ST_z_f",
     nullptr},
    {"CREATE OR REPLACE OPERATOR ST_M BINDING(" ST_G ") RETURN NUMBER USING "
     "%U.st_geometry_operators.ST_m_f",
     nullptr},
    {ST_OP("st_distance", ST_G "," ST_G, "NUMBER"), nullptr},
    {ST_OP("st_disjoint", ST_G "," ST_G, "NUMBER"), nullptr},
    {ST_OP("ST_Verify", ST_G, ST_G), nullptr},
};

#undef ST_OP

// Run from first to last. The index type names ST_EnvIntersects in all four of its bindings, so
// the operator comes first, and the statistics association of the index type comes after the index
// type. It also names relation operators, ST_Relate and ST_Buffer_Intersects, which
// db_stgeom_create_grants_synonyms makes, so that function has to run before this list does. An
// argument list here must match a binding the operator really has. Names without %U are resolved
// in the connected schema.
const char *const kDomainIndex[] = {
    "CREATE OR REPLACE OPERATOR ST_EnvIntersects BINDING(" ST_G
    ",NUMBER,NUMBER,NUMBER,NUMBER) RETURN NUMBER USING st_domain_operators.ST_EnvIntersects_Env_f,"
    "(" ST_G "," ST_G ") RETURN NUMBER USING st_domain_operators.ST_EnvIntersects_Shape_f,(" ST_G
    ",NUMBER,NUMBER,NUMBER,NUMBER,VARCHAR2) RETURN NUMBER USING "
    "st_domain_operators.ST_EnvIntersects_Env_Ord_f,(" ST_G "," ST_G
    ",VARCHAR2) RETURN NUMBER USING st_domain_operators.ST_EnvIntersects_Shape_Ord_f",
    "GRANT EXECUTE ON ST_EnvIntersects TO PUBLIC WITH GRANT OPTION",
    "CREATE OR REPLACE INDEXTYPE ST_Spatial_Index FOR ST_EnvIntersects(" ST_G
    ",NUMBER,NUMBER,NUMBER,NUMBER),ST_EnvIntersects(" ST_G "," ST_G "),ST_EnvIntersects(" ST_G
    ",NUMBER,NUMBER,NUMBER,NUMBER,VARCHAR2),ST_EnvIntersects(" ST_G "," ST_G
    ",VARCHAR2),ST_Overlaps(%U.st_geometry,%U.st_geometry),ST_Intersects(" ST_G "," ST_G
    "),ST_Crosses(" ST_G "," ST_G "),ST_Equals(" ST_G "," ST_G "),ST_Orderingequals(" ST_G "," ST_G
    "),ST_Touches(" ST_G "," ST_G "),ST_Within(" ST_G "," ST_G "),ST_Relate(" ST_G "," ST_G
    ",varchar2), ST_Buffer_Intersects(" ST_G "," ST_G
    ",number) USING st_domain_methods WITH LOCAL RANGE PARTITION",
    "GRANT EXECUTE ON st_spatial_index TO PUBLIC WITH GRANT OPTION",
    "GRANT EXECUTE ON %U.st_domain_methods TO PUBLIC WITH GRANT OPTION",
    "ASSOCIATE STATISTICS WITH TYPES %U.ST_GEOMETRY USING %U.st_domain_stats",
    "ASSOCIATE STATISTICS WITH INDEXTYPES st_spatial_index USING %U.st_domain_stats",
    "ASSOCIATE STATISTICS WITH PACKAGES %U.st_relation_operators USING %U.st_domain_stats"};

#undef ST_G

// The pointer leads into the connection record, so it is valid only as long as the connection is.
const SE_WCHAR *S_owner(DB_ConnectionRecord *conn) { return conn->schema_owner; }

// The common way to the server for the statements of this part. The text still carries its %U
// marks, and the owner is handed over once, however many there are. Callers treat 0 as success and
// anything else as the reason to stop, except the drop functions, which ignore the result.
int S_run_status(DB_ConnectionRecord *conn, const std::string &text) {
  return S_check_run(conn, S_owner(conn), text.c_str());
}

// Oracle's dictionary views hold unquoted names in upper case, so a lookup of "ST_Point" has to
// ask for "ST_POINT". Only the plain ASCII names from the tables above pass through here.
std::string S_upper(const char *name) {
  std::string upper;
  for (const char *p = name; *p; p++) upper.push_back(static_cast<char>(toupper(*p)));
  return upper;
}

// Whether the schema holds the object type.
bool S_type_held(DB_ConnectionRecord *conn, const char *name) {
  // Starts at 0 so that a query without a row counts as "not held". The status of the probe is not
  // looked at; only a found value of 1 is taken as a yes.
  int32_t found = 0;
  // user_types lists the types of the connected user alone, so the answer is about this schema
  // only if the connection was made as its owner.
  S_check_probe(conn, widen("SELECT 1 FROM user_types WHERE type_name = '" + S_upper(name) + "'"),
                &found);
  return found == 1;
}

// Creates and grants one operator at a time and stops at the first failure, leaving the operators
// already made to the caller, which drops them.
int S_create_relation_operators(DB_ConnectionRecord *conn) {
  int rc = 0;
  for (const char *name : kRelationOperators) {
    std::string n = name;
    // For ST_Within this names the function st_relation_operators.ST_Within_f. All these operators
    // return a NUMBER, since an Oracle operator used in a WHERE clause cannot yield a PL/SQL
    // BOOLEAN.
    rc = S_run_status(conn, "CREATE OR REPLACE OPERATOR " + n +
                                " BINDING(%U.ST_GEOMETRY,%U.ST_GEOMETRY) RETURN NUMBER USING "
                                "%U.st_relation_operators." +
                                n + "_f");
    if (rc == 0)
      rc = S_run_status(conn, "GRANT EXECUTE ON %U." + n + " TO PUBLIC WITH GRANT OPTION");
    if (rc != 0) return rc;
  }
  // Made after the loop because of its extra NUMBER argument. It is granted without the grant
  // option, unlike the operators in the loop.
  rc = S_run_status(conn,
                    "CREATE OR REPLACE OPERATOR st_buffer_intersects BINDING(%U.ST_GEOMETRY,"
                    "%U.ST_GEOMETRY,NUMBER) RETURN NUMBER USING "
                    "%U.st_relation_operators.st_buffer_intersects_f");
  if (rc == 0) rc = S_run_status(conn, "GRANT EXECUTE ON st_buffer_intersects TO PUBLIC");
  return rc;
}

int S_create_geometry_operators(DB_ConnectionRecord *conn) {
  // Two passes: the first creates, the second grants. They cannot be merged as they stand, because
  // kGeometryOperators holds whole statements and no bare operator name.
  for (const GeometryOperator &op : kGeometryOperators) {
    // A schema without ST_POINT, for example, passes over ST_StartPoint, ST_EndPoint,
    // ST_PointOnSurface and ST_PointN. This counts as normal, not as a failure, since their return
    // type could not be resolved.
    if (op.subtype && !S_type_held(conn, op.subtype)) continue;
    int rc = S_run_status(conn, op.create);
    if (rc != 0) return rc;
  }
  int32_t found = 0;
  for (const char *name : kGeometryOperatorNames) {
    // Only what exists is granted: ST_Geometry is the type itself, and an
    // operator over a subtype the schema lacks was not made.
    std::string upper = S_upper(name);
    // One query covers both kinds of object, because the name may belong to an operator or, for
    // ST_Geometry, to a type. Oracle keeps both in one namespace per schema, so at most one branch
    // of the UNION ALL returns a row.
    S_check_probe(conn,
                  widen("SELECT 1 FROM user_operators WHERE operator_name = '" + upper +
                        "' UNION ALL SELECT 1 FROM user_types WHERE type_name = '" + upper + "'"),
                  &found);
    if (found != 1) continue;
    // The same form of grant serves operators and types, as both need EXECUTE.
    int rc = S_run_status(
        conn, std::string("GRANT EXECUTE ON %U.") + name + " TO PUBLIC WITH GRANT OPTION");
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace
}  // namespace setup

using namespace setup;

// Drops the operators themselves. FORCE lets Oracle drop an operator that an index type still
// refers to. A drop that fails, as on a fresh schema where nothing exists yet, is passed over, so
// the result is 0 for any connection that is not null.
extern "C" int db_stgeom_drop_rel_synonyms(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  for (const char *name : kRelationOperators)
    S_run_status(conn, std::string("DROP OPERATOR ") + name + " FORCE");
  // Removes the errors of the drops that found nothing, but with them any earlier error on the
  // connection. A caller that is handling a failure must therefore save the record before calling
  // and put it back afterwards.
  DB_instance_clear_xerr(conn);
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Works like db_stgeom_drop_rel_synonyms, but names the owner in each statement. ST_Geometry is in
// the list as well; DROP OPERATOR does not touch a type, so that statement fails without effect
// and is ignored.
extern "C" int db_stgeom_drop_geomoper_synonyms(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  for (const char *name : kGeometryOperatorNames)
    S_run_status(conn, std::string("DROP OPERATOR %U.") + name + " FORCE");
  DB_instance_clear_xerr(conn);
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The type grants come first, then the relation operators, the geometry operators and last the
// operator of db_qelxml_create_operator. Each group of ST operators is dropped before it is made,
// so the function can also run on a schema that already has them.
extern "C" int db_stgeom_create_grants_synonyms(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  for (const char *name : kStGeometryTypes) {
    // A type the schema does not hold is no error; only a grant refused on an existing type stops
    // the call.
    if (!S_type_held(conn, name)) continue;
    int rc = S_run_status(
        conn, std::string("GRANT EXECUTE ON %U.") + name + " TO PUBLIC WITH GRANT OPTION");
    if (rc != 0) return rc;
  }
  // The result needs no check: the connection is known not to be null, and failed drops are
  // ignored inside.
  db_stgeom_drop_rel_synonyms(conn);
  int rc = S_create_relation_operators(conn);
  if (rc != 0) {
    // The drop functions clear the extended error when they finish. Without this copy the caller
    // would get a failing status with no message behind it.
    DB_ExtendedErrorRecord saved = conn->xerr;
    db_stgeom_drop_rel_synonyms(conn);
    conn->xerr = saved;
    return rc;
  }
  db_stgeom_drop_geomoper_synonyms(conn);
  rc = S_create_geometry_operators(conn);
  if (rc != 0) {
    DB_ExtendedErrorRecord saved = conn->xerr;
    // The relation operators were made by this same call, so they go as well, in the reverse order
    // of creation.
    db_stgeom_drop_geomoper_synonyms(conn);
    db_stgeom_drop_rel_synonyms(conn);
    conn->xerr = saved;
    return rc;
  }
  rc = db_qelxml_create_operator(conn);
  if (rc != 0) {
    DB_ExtendedErrorRecord saved = conn->xerr;
    // Runs between saving and restoring the error, so that nothing the drop does to the record can
    // hide why the creation failed.
    db_qelxml_drop_operator(conn);
    conn->xerr = saved;
  }
  // Both outcomes of the last step end here: 0, or its failing status with the error restored.
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The operator goes before the index type that is built on it, which is possible only because of
// FORCE. The public synonym is dropped too, although kDomainIndex creates none. All three results
// are ignored and the error record is cleared, so missing objects do not matter.
extern "C" int db_stgeom_drop_domain_index(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  S_run_status(conn, "DROP PUBLIC SYNONYM ST_EnvIntersects");
  S_run_status(conn, "DROP OPERATOR ST_EnvIntersects FORCE");
  S_run_status(conn, "DROP INDEXTYPE %U.ST_SPATIAL_INDEX FORCE");
  DB_instance_clear_xerr(conn);
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Clears away an earlier operator and index type, runs kDomainIndex in order and finishes with the
// coordinate reference load. The relation operators and ST_Relate must already exist, because the
// index type is defined over them.
extern "C" int db_stgeom_create_domain_index(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  db_stgeom_drop_domain_index(conn);
  for (const char *text : kDomainIndex) {
    int rc = S_run_status(conn, text);
    // Later statements build on earlier ones, so there is no point in going on; the error of the
    // failing statement is still on the connection when the status is returned.
    if (rc != 0) return rc;
  }
  // Reached only when every statement has succeeded. The status of the load becomes the result of
  // the whole call.
  return S_coordinate_ref_load(conn);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
