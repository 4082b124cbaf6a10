// The ST_Geometry type family of the master schema QEL as a whole: the
// catalogue of its units with the releases this library expects, the
// release each unit reports (packages through C_package_release, type
// declarations through the version text's C_Type_Release), the loader of
// outdated units from QELHOME/lib, the recompile, the existence check that
// records the work to do in the setup flags (0x08 install, 0x04 upgrade,
// 0x10 remove first), the object builder that does it and ends with the
// default spatial references, the removal, and the administrator's
// install and upgrade entry points.
//
// The catalogue holds the units this library ships: the ST packages, the
// ST_GEOMETRY type and the domain index's implementation and statistics
// types. An install makes the operators over them and the domain index
// type (st_operators.cpp), then srid 0 and the aggregates (st_features.cpp);
// the release check probes for the aggregates and event triggers again.
// Not here: the metadata tables
// (st_metadata.cpp), the upgrade checks (st_upgrade_checks.cpp,
// st_type_declarations.cpp), the spatial-reference defaults (st_spatial_refs.cpp),
// the repository's own packages (packages.cpp).
//
// Invariants:
//   1. The catalogue is process state: the checks write found_release and
//      recompile; recompile is never reset.
//   2. A failed install removes everything, so a later one starts clean; a
//      failed upgrade keeps the units loaded so far.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_setup.h"
#include "db_shared_state.h"
#include "qel_env.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "setup_internal.h"

namespace setup {
namespace {

constexpr uint16_t kReleaseUnreadable = 65485;  // -51 as 16 bits: newer than any
constexpr int kMessageUnits = 512;
constexpr int kFetchRows = 100;

// The units in load order: packages (is_type 0), the type declaration
// (is_type 1, no body) and its body (a row naming the declaration before
// it), the index packages, the subtypes (declaration and body rows), the
// packages over the types, and the index type's implementation and
// statistics types with their bodies; at the releases their files declare.
DB_Package ST_GEOMETRY_List[] = {
    {"st_geometry_kvrlib_pkg", 0, 1, 1, 1112, 0, 0},
    {"st_type_user", 0, 1, 1, 1001, 0, 0},
    {"st_type_util", 0, 1, 1, 1113, 0, 0},
    {"st_geom_util", 0, 1, 1, 1118, 0, 0},
    {"st_geom_cols_util", 0, 1, 1, 1010, 0, 0},
    {"st_spref_util", 0, 1, 1, 1005, 0, 0},
    {"st_cref_util", 0, 1, 1, 1001, 0, 0},
    {"st_geometry", 1, 0, 1, 1012, 0, 0},
    {"st_geometry_body", 1, 1, 1, 1112, 0, 0},
    {"spx_util", 0, 1, 1, 1158, 0, 0},
    {"st_type_export", 0, 1, 1, 1011, 0, 0},
    // The subtypes, each a declaration and a body, a supertype before its subtypes.
    {"st_point", 1, 0, 1, 1001, 0, 0},
    {"st_point_body", 1, 1, 1, 1007, 0, 0},
    {"st_curve", 1, 0, 1, 1001, 0, 0},
    {"st_curve_body", 1, 1, 1, 1007, 0, 0},
    {"st_surface", 1, 0, 1, 1001, 0, 0},
    {"st_surface_body", 1, 1, 1, 1007, 0, 0},
    {"st_geomcollection", 1, 0, 1, 1001, 0, 0},
    {"st_geomcollection_body", 1, 1, 1, 1007, 0, 0},
    {"st_linestring", 1, 0, 1, 1001, 0, 0},
    {"st_linestring_body", 1, 1, 1, 1007, 0, 0},
    {"st_polygon", 1, 0, 1, 1001, 0, 0},
    {"st_polygon_body", 1, 1, 1, 1007, 0, 0},
    {"st_multipoint", 1, 0, 1, 1001, 0, 0},
    {"st_multipoint_body", 1, 1, 1, 1008, 0, 0},
    {"st_multicurve", 1, 0, 1, 1001, 0, 0},
    {"st_multicurve_body", 1, 1, 1, 1007, 0, 0},
    {"st_multisurface", 1, 0, 1, 1001, 0, 0},
    {"st_multisurface_body", 1, 1, 1, 1007, 0, 0},
    {"st_multilinestring", 1, 0, 1, 1001, 0, 0},
    {"st_multilinestring_body", 1, 1, 1, 1007, 0, 0},
    {"st_multipolygon", 1, 0, 1, 1001, 0, 0},
    {"st_multipolygon_body", 1, 1, 1, 1007, 0, 0},
    {"st_pointfromtext", 1, 0, 1, 1001, 0, 0},
    {"st_pointfromtext_body", 1, 1, 1, 1007, 0, 0},
    {"st_mpointfromtext", 1, 0, 1, 1001, 0, 0},
    {"st_mpointfromtext_body", 1, 1, 1, 1007, 0, 0},
    {"st_linefromtext", 1, 0, 1, 1001, 0, 0},
    {"st_linefromtext_body", 1, 1, 1, 1007, 0, 0},
    {"st_mlinefromtext", 1, 0, 1, 1001, 0, 0},
    {"st_mlinefromtext_body", 1, 1, 1, 1007, 0, 0},
    {"st_polyfromtext", 1, 0, 1, 1001, 0, 0},
    {"st_polyfromtext_body", 1, 1, 1, 1007, 0, 0},
    {"st_mpolyfromtext", 1, 0, 1, 1001, 0, 0},
    {"st_mpolyfromtext_body", 1, 1, 1, 1007, 0, 0},
    {"st_geomfromtext", 1, 0, 1, 1001, 0, 0},
    {"st_geomfromtext_body", 1, 1, 1, 1007, 0, 0},
    {"st_domain_operators", 0, 1, 1, 1001, 0, 0},
    {"st_relation_operators", 0, 1, 1, 1001, 0, 0},
    {"st_geometry_operators", 0, 1, 1, 1126, 0, 0},
    {"st_domain_methods", 1, 0, 1, 1001, 0, 0},
    {"st_domain_methods_body", 1, 1, 1, 1166, 0, 0},
    {"st_domain_stats", 1, 0, 1, 1001, 0, 0},
    {"st_domain_stats_body", 1, 1, 1, 1114, 0, 0},
};
constexpr int kStCount = sizeof ST_GEOMETRY_List / sizeof ST_GEOMETRY_List[0];

SE_ERRLOG S_log(DB_ConnectionRecord *conn) { return db_conn_log(conn); }

bool S_is_body(const DB_Package &p) { return strstr(p.name, "_body") != nullptr; }

// The caller's message: the text replaces what the buffer held.
void S_message(SE_WCHAR **msg, const std::u16string &text) {
  if (msg && *msg) db_wcopy(*msg, kMessageUnits, text.c_str());
}

// A text both to the log and to the caller's message.
void S_log_and_message(DB_ConnectionRecord *conn, SE_WCHAR **msg, const std::u16string &text) {
  SES_print_qelerr(S_log(conn), 0, "%U", text.c_str());
  S_message(msg, text);
}

// The object a row names: a body row names the row before it.
const char *S_object_name(const DB_Package *rows, int i) {
  return i > 0 && S_is_body(rows[i]) ? rows[i - 1].name : rows[i].name;
}

uint16_t S_body_release(DB_ConnectionRecord *conn, const DB_Package &p) {
  std::string unit(p.name, strlen(p.name) - 5);
  std::u16string block =
      db_wformat("BEGIN /* Korvex plsql */ :body_release := %U.%s.get_release; END;",
                 conn->schema_owner, unit.c_str());
  int32_t release = 0;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 1;
  int rc = db_sda_prepare_stmt(&sda, block.c_str());
  if (rc == 0)
    rc = db_sda_bind_by_name(&sda, ":body_release", &release, 4, SQLT_INT, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
  if (rc != 0) release = 0;
  db_sda_free(&sda);
  return static_cast<uint16_t>(release & 0xffff);
}

// Whether tables or other types of any schema are built on this schema's
// type: such a declaration cannot be replaced (ORA-02303), only altered.
bool S_type_has_dependents(DB_ConnectionRecord *conn, const DB_Package &p) {
  int32_t count = 0;
  S_check_probe(
      conn,
      S_check_text((std::string("SELECT COUNT(*) FROM all_dependencies WHERE referenced_owner = "
                                "'%U' AND referenced_name = UPPER('") +
                    p.name + "') AND referenced_type = 'TYPE' AND type IN ('TABLE', 'TYPE')")
                       .c_str(),
                   conn->schema_owner),
      &count);
  return count > 0;
}

// The release in a type's version text, of this schema's type (the
// dictionary lists every owner's): 0 when it cannot be read, 65485 when
// the statement fails or the text holds no release. A declaration that
// tables or types are built on keeps the text of its older release: once
// the in-place evolutions of the newer ones are all there, it is current.
uint16_t S_spec_release(DB_ConnectionRecord *conn, const DB_Package &p) {
  uint32_t release = 0;
  int rc = db_stgeom_read_type_release(conn, conn->schema_owner, widen(p.name).c_str(),
                                       "DB_instance_stored_procedures_exists", &release);
  if (rc == SE_TYPE_NOT_INSTALLED) return 0;
  if (rc != 0) return kReleaseUnreadable;
  if (release != 0 && release < p.expected_release && S_type_has_dependents(conn, p) &&
      stgeom_type_spec_current_in_place(conn, p.name))
    return p.expected_release;
  return static_cast<uint16_t>(release);
}

// Runs one file of QELHOME/lib: 0, or its status with the reason logged
// and given to the caller.
int S_run_st_file(DB_ConnectionRecord *conn, const DB_Package &p, const std::string &file,
                  SE_WCHAR **msg) {
  std::string path;
  int rc = home_path("lib", file.c_str(), &path) ? S_execute_sql_file(conn, path.c_str())
                                                 : SE_HOME_FILE_NOT_FOUND;
  if (rc == SE_HOME_FILE_NOT_FOUND)
    S_log_and_message(conn, msg,
                      db_wformat("Unable to load Type %s, file %s not found or badly formatted.\n",
                                 p.name, path.c_str()));
  else if (rc == SE_DB_IO_ERROR)
    S_log_and_message(
        conn, msg,
        db_wformat("Unable to load Type %s, underlying DBMS error encountered.\n", p.name));
  else if (rc == SE_OUT_OF_MEMORY)
    S_log_and_message(
        conn, msg,
        db_wformat("Unable to load Type %s, Unable to allocate sufficient memory.\n", p.name));
  return rc;
}

std::string S_file_base(DB_ConnectionRecord *conn, const DB_Package &p, const char *object) {
  bool before_11 = conn->dbms_release < 15;
  if (S_is_body(p))
    return strcmp(p.name, "st_domain_methods_body") == 0 && before_11 ? "st_domain_methods_10g"
                                                                      : object;
  if (strcmp(p.name, "spx_util") == 0 && before_11) return "spx_util_10g";
  return p.name;
}

int S_stgeom_load_row(DB_ConnectionRecord *conn, DB_Package *rows, int i, SE_WCHAR **msg) {
  DB_Package &p = rows[i];
  const char *object = S_object_name(rows, i);
  const char *spec_end = p.is_type ? ".sts" : ".sps";
  const char *body_end = p.is_type ? ".stb" : ".spb";
  if (p.found_release < p.expected_release) {
    std::string base = S_file_base(conn, p, object);
    int rc = 0;
    if (!S_is_body(p) && p.is_type && p.found_release != 0 && S_type_has_dependents(conn, p)) {
      // Oracle refuses to replace it (ORA-02303): the in-place evolutions,
      // run before the loads, are all this declaration can get.
      if (S_spec_release(conn, p) < p.expected_release) {
        S_log_and_message(conn, msg,
                          db_wformat("Unable to load Type %s, tables or types depend on it and "
                                     "its declaration cannot be brought forward in place.\n",
                                     p.name));
        return SE_DB_IO_ERROR;
      }
    } else if (!S_is_body(p)) {
      rc = S_run_st_file(conn, p, base + spec_end, msg);
    }
    if (rc == 0 && p.has_body) rc = S_run_st_file(conn, p, base + body_end, msg);
    if (rc != 0) return rc;
    p.found_release = p.is_type ? S_type_get_release(conn, p) : S_package_get_release(conn, p.name);
    if (p.found_release != p.expected_release) {
      std::string lib;
      home_path("lib", p.name, &lib);
      S_log_and_message(
          conn, msg,
          db_wformat(" ST_Geometry package %s : release version expected %u - "
                     "release version found %u. ",
                     lib.c_str(), unsigned(p.expected_release), unsigned(p.found_release)));
      return SE_RELEASE_TOO_OLD;
    }
    if (p.grant_public) {
      std::u16string grant = db_wformat("GRANT EXECUTE ON %s TO PUBLIC WITH GRANT OPTION", object);
      if (db_execute_ddlsql(conn, grant.c_str(), 1, DB_EXEC_RESET) != 0) {
        S_log_and_message(conn, msg,
                          db_wformat("WARNING: unable to make Type/Package %s accessible to "
                                     "PUBLIC -- manual action required!\n",
                                     p.name));
        return SE_DB_IO_ERROR;
      }
    }
  } else if (p.recompile) {
    std::u16string sql =
        db_wformat(p.is_type ? "ALTER TYPE %s COMPILE" : "ALTER PACKAGE %s COMPILE", object);
    if (db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_RESET) != 0) {
      S_log_and_message(conn, msg, db_wformat("WARNING: Type %s did not compile!\n", p.name));
      return SE_DB_IO_ERROR;
    }
  }
  return 0;
}

// The names whose invalid objects the recompile validates.
const char *const kValidateNames[] = {
    "ST_GEOMETRY_KVRLIB_PKG",
    "ST_TYPE_USER",
    "ST_TYPE_UTIL",
    "ST_GEOM_UTIL",
    "ST_GEOM_COLS_UTIL",
    "ST_SPREF_UTIL",
    "ST_CREF_UTIL",
    "ST_GEOMETRY",
    "SPX_UTIL",
    "ST_TYPE_EXPORT",
    "ST_POINT",
    "ST_CURVE",
    "ST_SURFACE",
    "ST_GEOMCOLLECTION",
    "ST_LINESTRING",
    "ST_POLYGON",
    "ST_MULTIPOINT",
    "ST_MULTICURVE",
    "ST_MULTISURFACE",
    "ST_MULTILINESTRING",
    "ST_MULTIPOLYGON",
    "ST_POINTFROMTEXT",
    "ST_MPOINTFROMTEXT",
    "ST_LINEFROMTEXT",
    "ST_MLINEFROMTEXT",
    "ST_POLYFROMTEXT",
    "ST_MPOLYFROMTEXT",
    "ST_GEOMFROMTEXT",
    "ST_DOMAIN_OPERATORS",
    "ST_RELATION_OPERATORS",
    "ST_GEOMETRY_OPERATORS",
    "ST_DOMAIN_METHODS",
    "ST_DOMAIN_STATS",
    "ST_SPATIAL_INDEX",
    "ST_AGGR_UNION",
    "ST_AGGR_INTERSECTION",
    "ST_AGGR_CONVEXHULL",
    "DB_EV_RENAME_ST_METADATA",
    "DB_EV_DROP_ST_METADATA",
    "DB_EV_ALTER_ST_METADATA",
    "TG_ST_SPATIAL_REF_SRID",
    "TG_ST_GEOMINDEX_NAME",
    "TG_ST_CREF_SYS",
    "TG_GCOL_NAME",
    "ST_Z",
    "ST_M",
    "ST_Y",
    "ST_X",
    "ST_WITHIN",
    "ST_VERIFY",
    "ST_UNION",
    "ST_TRANSFORM",
    "ST_TOUCHES",
    "ST_SYMMETRICDIFF",
    "ST_STARTPOINT",
    "ST_SRID",
    "ST_RELATE",
    "ST_POLYFROMWKB",
    "ST_POINTONSURFACE",
    "ST_POINTN",
    "ST_POINTFROMWKB",
    "ST_OVERLAPS",
    "ST_ORDERINGEQUALS",
    "ST_NUMPOINTS",
    "ST_NUMINTERIORRING",
    "ST_NUMGEOMETRIES",
    "ST_MPOLYFROMWKB",
    "ST_MPOINTFROMWKB",
    "ST_MLINEFROMWKB",
    "ST_MINZ",
    "ST_MINY",
    "ST_MINX",
    "ST_MINM",
    "ST_MAXZ",
    "ST_MAXY",
    "ST_MAXX",
    "ST_MAXM",
    "ST_LINEFROMWKB",
    "ST_LENGTH",
    "ST_ISSIMPLE",
    "ST_ISRING",
    "ST_ISMEASURED",
    "ST_ISEMPTY",
    "ST_ISCLOSED",
    "ST_IS3D",
    "ST_INTERSECTS",
    "ST_INTERSECTION",
    "ST_INTERIORRINGN",
    "ST_GEOMFROMWKB",
    "ST_GEOMETRYTYPE",
    "ST_GEOMETRYN",
    "ST_EXTERIORRING",
    "ST_EQUALS",
    "ST_ENVINTERSECTS",
    "ST_ENVELOPE",
    "ST_ENTITY",
    "ST_ENDPOINT",
    "ST_DISTANCE",
    "ST_DISJOINT",
    "ST_DIMENSION",
    "ST_DIFFERENCE",
    "ST_CROSSES",
    "ST_COORDDIM",
    "ST_CONVEXHULL",
    "ST_CONTAINS",
    "ST_CENTROID",
    "ST_BUFFER_INTERSECTS",
    "ST_BUFFER",
    "ST_BOUNDARY",
    "ST_ASTEXT",
    "ST_ASBINARY",
    "ST_AREA",
    "STGEOM_AGGR_CONVEXHULL",
    "STGEOM_AGGR_INTERSECTION",
    "STGEOM_AGGR_UNION",
    "QELXMLTOTEXT",
    "ROZ_ITEMRELATIONSHIPS_VW",
    "ROZ_ITEMS_VW",
};

// Runs one query's rows through a statement per row (mode 2, no logging).
// 0; the prepare's status; the define's Oracle error (kept as the
// extended error's status).
int S_for_each_row(DB_ConnectionRecord *conn, const std::u16string &query, bool name_number,
                   const char *fetch_failed, const char *format) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 2;
  int rc = db_sda_prepare_stmt(&sda, query.c_str());
  if (rc != 0) {
    db_sda_free(&sda);
    return rc;
  }
  SE_WCHAR first[kFetchRows][160] = {};
  SE_WCHAR second[kFetchRows][160] = {};
  int32_t number[kFetchRows] = {};
  rc = db_sda_define_by_pos(&sda, 1, first, sizeof first[0], SQLT_STR, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = name_number ? db_sda_define_by_pos(&sda, 2, number, 4, SQLT_INT, nullptr, nullptr, nullptr)
                     : db_sda_define_by_pos(&sda, 2, second, sizeof second[0], SQLT_STR, nullptr,
                                            nullptr, nullptr);
  if (rc != 0) {
    conn->xerr.status = rc;
    db_sda_free(&sda);
    return rc;
  }
  bool started = false;
  for (;;) {
    int before = started ? sda.rows_processed : 0;
    int frc = started ? db_sda_fetch(&sda, kFetchRows) : db_sda_execute_and_fetch(&sda, kFetchRows);
    started = true;
    for (int i = 0; i < sda.rows_processed - before; i++) {
      std::u16string sql = name_number ? db_wformat(format, first[i], number[i])
                                       : db_wformat(format, first[i], second[i]);
      db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_PLAIN);
    }
    if (frc == DB_ORA_NO_DATA) break;
    if (frc != 0) {
      SES_print_qelerr(S_log(conn), 0, fetch_failed, frc > 0 ? frc : sda.ora_status);
      break;
    }
  }
  db_sda_free(&sda);
  DB_instance_clear_xerr(conn);
  return 0;
}

// Removal: every statement runs, failures ignored ("does not exist" is
// expected), in dependency order: triggers and aggregates, statistics
// associations, the index type, the operators, public synonyms, the
// metadata, the types and packages, and last the library.
void S_remove_all(DB_ConnectionRecord *conn, const SE_WCHAR *o) {
  struct Drop {
    const char *prefix;  // %U the schema owner
    std::vector<const char *> names;
  };
  static const Drop kDrops[] = {
      {"drop trigger %U.",
       {"DB_EV_RENAME_ST_METADATA", "DB_EV_DROP_ST_METADATA", "DB_EV_ALTER_ST_METADATA"}},
      {"drop type ", {"stgeom_aggr_union", "stgeom_aggr_intersection", "stgeom_aggr_convexhull"}},
      {"drop function ", {"st_aggr_union", "st_aggr_intersection", "st_aggr_convexhull"}},
      {"drop package %U.", {"st_geometry_kvrlib_pkg"}},
      {"DISASSOCIATE STATISTICS FROM TYPES %U.", {"ST_GEOMETRY"}},
      {"DISASSOCIATE STATISTICS FROM INDEXTYPES %U.", {"st_spatial_index"}},
      {"DISASSOCIATE STATISTICS FROM PACKAGES %U.",
       {"st_domain_operators", "st_relation_operators"}},
      {"DROP INDEXTYPE %U.", {"ST_SPATIAL_INDEX"}},
      {"DROP PUBLIC SYNONYM ", {"ST_EnvIntersects"}},
      {"DROP OPERATOR %U.", {"ST_EnvIntersects"}},
      {"drop operator %U.",
       {"st_contains",
        "st_within",
        "st_intersects",
        "st_overlaps",
        "ST_GeomCollection",
        "st_touches",
        "st_crosses",
        "st_orderingequals",
        "st_equals",
        "st_disjoint",
        "st_distance",
        "st_relate",
        "ST_AsText",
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
        "ST_Verify",
        "ST_Buffer_Intersects"}},
      {"DROP OPERATOR ", {"qelxmltotext FORCE"}},
      {"DROP PUBLIC SYNONYM ",
       {"USER_ST_GEOMETRY_COLUMNS", "ALL_ST_GEOMETRY_COLUMNS", "USER_ST_GEOM_INDEX"}},
      {"drop table %U.", {"st_units_of_measure"}},
      {"drop view %U.", {"user_st_geom_index_v"}},
      {"drop trigger %U.", {"tg_st_geomindex_name"}},
      // The partition catalogue refers to the column catalogue: it goes first.
      {"drop table %U.", {"st_partition_index", "st_geometry_index"}},
      {"drop type %U.", {"st_funcs_array", "sp_grid_info"}},
      {"drop view %U.", {"all_st_geometry_columns_v", "user_st_geometry_columns_v"}},
      {"drop trigger %U.", {"tg_gcol_name"}},
      {"drop table %U.", {"st_geometry_columns"}},
      {"drop sequence %U.", {"st_gcol_seg"}},
      {"drop trigger %U.", {"tg_st_spatial_ref_srid"}},
      {"drop table %U.", {"st_spatial_references"}},
      {"drop sequence %U.", {"st_spref_seq"}},
      {"drop trigger %U.", {"tg_st_cref_sys"}},
      {"drop table %U.", {"st_coordinate_systems"}},
      {"drop sequence %U.", {"ST_GEOM_ID_SEQ"}},
      {"drop type %U.",
       {"flt_array_tab", "int_array_tab", "bnd_rowid_tab", "blob_array_tab", "st_domain_stats",
        "st_funcs_array", "st_domain_methods"}},
      {"drop package %U.",
       {"st_geometry_operators", "st_relation_operators", "st_domain_operators"}},
      {"drop type %U.",
       {"st_geomfromtext", "st_mpolyfromtext", "st_polyfromtext", "st_mlinefromtext",
        "st_linefromtext", "st_mpointfromtext", "st_pointfromtext", "st_multipolygon",
        "st_multilinestring", "st_multisurface", "st_multicurve", "st_multipoint", "st_polygon",
        "st_linestring", "st_geomcollection", "st_surface", "st_curve", "st_point", "st_geometry"}},
      {"drop package %U.",
       {"st_type_export", "spx_util", "st_cref_util", "st_spref_util", "st_geom_cols_util",
        "st_geom_util", "st_type_util", "st_type_user", "st_geometry_kvrlib_pkg"}},
      {"drop library %U.", {"st_kvrlib"}},
  };
  for (const Drop &d : kDrops)
    for (const char *name : d.names) {
      std::u16string sql = S_check_text(d.prefix, o) + widen(name);
      db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_PLAIN);
    }
  DB_instance_clear_xerr(conn);
  conn->st_geometry_owner[0] = 0;
  conn->st_geometry_release = 0;
}

const std::u16string S_trigger_name(DB_ConnectionRecord *conn) {
  return db_wformat("%U.TG_ST_SPATIAL_REF_SRID", db_st_type_owner(conn));
}

// The defaults with the srid trigger disabled around them.
void S_defaults_with_trigger_off(DB_ConnectionRecord *conn, bool reset_sequence) {
  std::u16string trigger = S_trigger_name(conn);
  if (db_trigger_enable(conn, trigger.c_str(), 0) == 0) {
    if (!reset_sequence || db_st_spref_sequence_reset(conn) == 0)
      db_st_spref_install_defaults(conn);
  }
  db_trigger_enable(conn, trigger.c_str(), 1);
}

// The two stand-alone functions an older install left over for the
// external-procedure configuration go; neither may exist (not logged).
void S_check_tmp_extproc_config_funcs(DB_ConnectionRecord *conn) {
  for (const char *f : {"getLibraryVersion", "checkLibraryVersion"}) {
    std::u16string sql = db_wformat("drop function %U.%s ", conn->schema_owner, f);
    db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_PLAIN);
  }
}

// The release check and its light upgrade steps; 1 when work is to do.
int S_stgeom_get_release_info(DB_ConnectionRecord *conn) {
  int result = 0;
  bool remove_first =
      (conn->setup_flags & kFlagStRemoveFirst) || (conn->st_geometry_flags & kFlagStRemoveFirst);
  if (remove_first) {
    conn->setup_flags |= kFlagStInstall | kFlagStRemoveFirst;
    result = 1;
  } else {
    for (int i = 0; i < kStCount; i++) {
      DB_Package &p = ST_GEOMETRY_List[i];
      p.found_release =
          p.is_type ? S_type_get_release(conn, p) : S_package_get_release(conn, p.name);
      if (p.found_release < p.expected_release) {
        p.recompile = 1;
        conn->setup_flags |= kFlagStUpgrade;
        result = 1;
      }
    }
    if (!(conn->setup_flags & kFlagStInstall)) {
      db_stgeom_check_features(conn);
      if (!(conn->setup_flags & kFlagStUpgrade)) S_stgeom_recompile(conn, 0);
    }
    DB_instance_clear_xerr(conn);
    db_check_st_contains_operator(conn);
    db_disassocaite_st_domain_operators_from_stats(conn);
    S_check_tmp_extproc_config_funcs(conn);
    db_qelxml_create_operator(conn);
    DB_instance_clear_xerr(conn);
    DB_coordinate_sys_load(conn);
    if (db_st_spref_upgrade_required(conn) == 1) S_defaults_with_trigger_off(conn, true);
  }
  if (conn->setup_flags & kFlagStInstall)
    for (DB_Package &p : ST_GEOMETRY_List) p.found_release = 0;
  return result;
}

int S_stgeom_objects_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config,
                            SE_WCHAR **msg) {
  bool install = conn->setup_flags & kFlagStInstall;
  int status = 0;
  if (install) {
    if (conn->setup_flags & kFlagStRemoveFirst) {
      S_remove_all(conn, conn->schema_owner);
      conn->setup_flags &= ~kFlagStRemoveFirst;
      conn->st_geometry_flags &= ~kFlagStRemoveFirst;
    }
    int lib = S_stgeom_create_library(conn);
    if (lib != 0) {
      DB_ExtendedErrorRecord saved = conn->xerr;
      S_remove_all(conn, conn->schema_owner);
      conn->xerr = saved;
      S_message(msg, u"Failed to create the ST_Geometry LIBRARY during install.");
      return lib;
    }
    int rc = db_table_exists(conn, "srid", u"ST_SPATIAL_REFERENCES");
    if (rc == SE_TABLE_NOEXIST) rc = db_stgeom_create_metadata_tables(conn, config);
    if (rc != 0) {
      DB_ExtendedErrorRecord saved = conn->xerr;
      S_remove_all(conn, conn->schema_owner);
      std::u16string text = u"Failed to create the ST_Geometry metadata tables during install.\n";
      if (saved.dbms_error == DB_ORA_NO_TABLESPACE_PRIVILEGE)
        text = db_wformat(
            "%U%U\n%U\nYou can grant UNLIMITED TABLESPACE privilege to user QEL.\nOr, "
            "alternatively you can grant a specific quota on the qel user's tablespace to qel "
            "user.\n",
            text.c_str(), saved.message, saved.detail);
      S_message(msg, text);
      conn->xerr = saved;
      return rc;
    }
  }
  if (install || (conn->setup_flags & kFlagStUpgrade)) {
    // The type declarations an older schema holds are brought
    // forward before the sources are loaded over them.
    db_stgeom_upgrade_type_specs(conn);
    // An install loads every unit, whatever an earlier check of this
    // process read (the family may have been removed since).
    if (install)
      for (DB_Package &p : ST_GEOMETRY_List) p.found_release = 0;
    for (int i = 0; i < kStCount && status == 0; i++)
      status = S_stgeom_load_row(conn, ST_GEOMETRY_List, i, msg);
    if (status != 0) {
      if (install) {
        DB_ExtendedErrorRecord saved = conn->xerr;
        S_remove_all(conn, conn->schema_owner);
        conn->xerr = saved;
      }
      return status;
    }
    if (install) {
      SES_wstrcpy(conn->st_geometry_owner, conn->schema_owner);
      status = db_stgeom_create_grants_synonyms(conn);
      if (status == 0) status = db_stgeom_create_domain_index(conn);
      if (status == 0) status = db_stgeom_create_misc(conn);
      if (status != 0) {
        DB_ExtendedErrorRecord saved = conn->xerr;
        S_remove_all(conn, conn->schema_owner);
        conn->xerr = saved;
        return status;
      }
    }
    if (conn->setup_flags & kFlagStUpgrade) {
      db_stgeom_upgrade_misc(conn);
      status = S_stgeom_recompile(conn, 1);
      conn->setup_flags &= ~kFlagStUpgrade;
    }
    if (conn->setup_flags & kFlagStInstall) {
      status = S_stgeom_recompile(conn, 0);
      conn->setup_flags &= ~kFlagStInstall;
    }
  }
  S_defaults_with_trigger_off(conn, false);
  return status;
}

}  // namespace

uint16_t S_type_get_release(DB_ConnectionRecord *conn, const DB_Package &row) {
  return S_is_body(row) ? S_body_release(conn, row) : S_spec_release(conn, row);
}

int S_stgeom_create(DB_ConnectionRecord *conn, int count, DB_Package *rows, SE_WCHAR **msg) {
  for (int i = 0; i < count; i++) {
    int rc = S_stgeom_load_row(conn, rows, i, msg);
    if (rc != 0) return rc;
  }
  return 0;
}

int S_stgeom_recompile(DB_ConnectionRecord *conn, int all) {
  if (all) {
    for (const DB_Package &p : ST_GEOMETRY_List) {
      if (S_is_body(p)) continue;
      std::u16string sql =
          db_wformat(p.is_type ? "ALTER TYPE %s COMPILE BODY" : "ALTER PACKAGE %s COMPILE", p.name);
      if (db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_RESET) != 0) {
        SES_print_qelerr(S_log(conn), 0, "WARNING: Type %s did not compile!\n", p.name);
        return SE_DB_IO_ERROR;
      }
    }
  }
  std::string names;
  for (const char *n : kValidateNames)
    names += std::string(names.empty() ? "" : ",") + "'" + n + "'";
  std::u16string objects = db_wformat(
      "SELECT   OBJECT_NAME,DECODE(OBJECT_TYPE,'OPERATOR',1,'PACKAGE',1,'FUNCTION',1,'INDEXTYPE',1,"
      "'VIEW',1,'TYPE BODY',2,'PACKAGE BODY',2,'TRIGGER',3) RESULT FROM ALL_OBJECTS WHERE  OWNER = "
      "'QEL' AND STATUS = 'INVALID' AND OBJECT_NAME IN (%s) ORDER BY OBJECT_NAME",
      names.c_str());
  int rc = S_for_each_row(conn, objects, true, "S_stgeom_recompile - OCI Exec/Fetch error (%d).\n",
                          "begin dbms_utility.validate('QEL', '%U', namespace=>%d); end;");
  if (rc != 0) return rc;
  return S_for_each_row(
      conn,
      u"SELECT table_owner,index_name FROM ALL_INDEXES WHERE index_type = 'DOMAIN' AND ityp_name "
      u"= 'ST_SPATIAL_INDEX' and domidx_status = 'IDXTYP_INVLD'",
      false, "S_stgeom_recompile - OCI Exec/Fetch error (%d) INDEX.\n",
      "ALTER INDEX %U.%U PARAMETERS('validate')");
}

DB_Package *st_package_list(int *count) {
  *count = kStCount;
  return ST_GEOMETRY_List;
}

}  // namespace setup

using namespace setup;

extern "C" int DB_instance_st_geometry_exists(DB_ConnectionRecord *conn, int check) try {
  if (!conn) return SE_INVALID_POINTER;
  if (check == 0) return 0;
  int rc = builtin_privileges(conn, true);
  if (rc != 0) return rc;
  conn->privileges_checked = 1;
  rc = db_stgeom_get_release(conn);
  if (rc == SE_TYPE_NOT_INSTALLED) {
    DB_instance_clear_xerr(conn);
    conn->setup_flags |= kFlagStInstall;
    return 1;
  }
  if (rc != 0) return 0;
  if (SES_wstrcasecmp(conn->schema_owner, conn->st_geometry_owner) == 0 &&
      SES_wstrcasecmp(conn->schema_owner, u"QEL") == 0 &&
      SES_wstrcasecmp(conn->user_name, u"QEL") == 0)
    return S_stgeom_get_release_info(conn);
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_st_geometry_create(DB_ConnectionRecord *conn,
                                              const SYS_TAB_CONFIG *config, SE_WCHAR **msg) try {
  if (!conn) return SE_INVALID_POINTER;
  if (msg && !*msg) {
    *msg = static_cast<SE_WCHAR *>(calloc(kMessageUnits, sizeof(SE_WCHAR)));
    if (!*msg) return SE_OUT_OF_MEMORY;
  }
  if (SES_wstrcasecmp(conn->schema_owner, u"QEL") != 0 ||
      !(conn->setup_flags & (kFlagStUpgrade | kFlagStInstall)))
    return 0;
  int rc = S_stgeom_objects_create(conn, config, msg);
  if (rc != 0) return rc;
  db_stgeom_get_release(conn);
  DB_instance_clear_xerr(conn);
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_stgeom_create_schema(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config,
                                       SE_WCHAR **msg) try {
  if (!conn) return SE_INVALID_POINTER;
  if (!(conn->setup_flags & (kFlagStUpgrade | kFlagStInstall))) return 0;
  return DB_instance_st_geometry_create(conn, config, msg);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_st_geometry_remove(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  if (SES_wstrcasecmp(conn->schema_owner, u"QEL") != 0) return 0;
  int32_t count = 0;
  int rc = db_has_stgeometry_columns(conn, &count);
  if (rc != 0) return rc;
  if (count > 0) return SE_STGEOM_COLUMNS_EXIST;
  S_remove_all(conn, conn->schema_owner);
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_stgeom_remove_all(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  if (!conn->st_geometry_owner[0]) db_stgeom_get_release(conn);
  DB_instance_clear_xerr(conn);
  if (!conn->st_geometry_owner[0]) return 0;  // nothing installed
  std::u16string owner = conn->st_geometry_owner;
  S_remove_all(conn, owner.c_str());
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_stgeom_install(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  if (SES_wstrcasecmp(conn->schema_owner, u"QEL") != 0) return 0;
  // The family's external declarations name the library: it goes first, as in the
  // administrator's install.
  int rc = S_stgeom_create_library(conn);
  if (rc == 0) rc = db_table_exists(conn, "srid", u"ST_SPATIAL_REFERENCES");
  if (rc == SE_TABLE_NOEXIST) rc = db_stgeom_create_metadata_tables(conn, nullptr);
  if (rc != 0) return rc;
  for (DB_Package &p : ST_GEOMETRY_List)
    p.found_release = p.is_type ? S_type_get_release(conn, p) : S_package_get_release(conn, p.name);
  DB_instance_clear_xerr(conn);
  rc = S_stgeom_create(conn, kStCount, ST_GEOMETRY_List, nullptr);
  if (rc != 0) return rc;
  return db_stgeom_get_release(conn);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
