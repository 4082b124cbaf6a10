// The upgrade checks of an installed ST_Geometry schema: each probes the
// dictionary for one feature with a one-integer query and runs a fixed
// list of statements only when the probe finds the feature missing or in
// an old form, so the series can run again on a current schema. Here: the
// check family itself (probe, repair), the operator, index-type and
// statistics checks with the misc upgrade step that runs them, and the
// ancillary collection types. Not here: the type-declaration checks
// (st_type_declarations.cpp), the schema objects they repair (st_installer.cpp).
// The misc step makes the XML text operator too, when it is missing
// (st_features.cpp). A probe that finds a missing or older form says so in
// the log (level 1) before its repair.
//
// Statement and probe texts are written with %U for the schema owner (the
// ST_Geometry schema owner where a check says so) and %s for a literal
// '%' inside a LIKE pattern.
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_setup.h"
#include "qel_log.h"
#include "qel_string.h"
#include "setup_internal.h"

namespace setup {

// Expands the two placeholders in one pass, so a '%' inside the owner's name is not read again.
// With owner GEO, "%U.st_x" becomes "GEO.st_x" and "'%sST_X%s'" becomes "'%ST_X%'". Any other '%'
// is copied as it stands, and so is one at the very end, where p[1] is the terminator. The owner
// must not be null, since it is appended as a terminated string.
std::u16string S_check_text(const char *text, const SE_WCHAR *owner) {
  std::u16string out;
  for (const char *p = text; *p; p++) {
    if (p[0] == '%' && p[1] == 'U') {
      out += owner;
      p++;
    } else if (p[0] == '%' && p[1] == 's') {
      out += u'%';
      p++;
    } else {
      // The cast keeps a byte above 0x7F from being sign-extended into a wrong UTF-16 unit. Each
      // byte becomes one unit, so the statement texts should stay plain ASCII.
      out.push_back(static_cast<unsigned char>(*p));
    }
  }
  return out;
}

// Runs a query that selects one integer column and leaves its result in *value. The return code
// tells only whether the query ran; whether the feature is there is read from *value, which is
// meaningful only after a return of 0. A failed prepare hands back its own code, while later
// failures are logged through dberr and come back as SE_DB_IO_ERROR.
int S_check_probe(DB_ConnectionRecord *conn, const std::u16string &sql, int32_t *value) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc != 0) {
    db_sda_free(&sda);
    return rc;
  }
  // The fetch writes straight into the caller's variable, so the size of 4 has to match int32_t
  // and the variable must outlive the fetch below.
  if (db_sda_define_by_pos(&sda, 1, value, 4, SQLT_INT, nullptr, nullptr, nullptr) != 0) {
    dberr(conn, db_sda_oci_error(&sda));
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  *value = 0;
  // No row (or a NULL) reads as 0. A probe that failed to run tells
  // nothing of the schema: its check ends there, and no repair runs on it.
  int frc = db_sda_execute_and_fetch(&sda, 1);
  if (frc != 0 && frc != DB_ORA_NO_DATA && frc != DB_ORA_NULL_FETCHED) {
    // The error is read out of the statement descriptor, so this has to come before the descriptor
    // is freed.
    dberr(conn, db_sda_oci_error(&sda));
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  db_sda_free(&sda);
  return 0;
}

// A probe that found a missing or older form, to the log before its repair.
static void S_report_repair(DB_ConnectionRecord *conn, const std::u16string &probe) {
  // The probe goes in as an argument and not as part of the format, because an expanded LIKE
  // pattern contains bare '%' characters that would otherwise be taken for conversions.
  SES_print_qelerr(db_conn_log(conn), 1,
                   "ST_Geometry upgrade: a missing or older form found by <%U>; repairing.\n",
                   probe.c_str());
}

// Expands one statement for the given owner, executes it and returns the result unjudged. Whether
// a failure matters is up to the caller: S_upgrade_check consults stop_on, while the unconditional
// lists further down ignore it.
int S_check_run(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const char *text) {
  return db_execute_ddlsql(conn, S_check_text(text, owner).c_str(), 1, DB_EXEC_PLAIN);
}

// Carries out one table-driven check: probe, decide, log, run the statements in order, then the
// optional finish step. A return of 0 can mean that nothing needed doing, that the repair ran, or
// that a failure was passed over because the check does not set returns_last. A probe that cannot
// run returns its error before any statement is tried.
int S_upgrade_check(DB_ConnectionRecord *conn, const UpgradeCheck &check, const SE_WCHAR *owner) {
  int32_t value = 0;
  int rc = S_check_probe(conn, S_check_text(check.probe, owner), &value);
  if (rc != 0) return rc;
  bool repair = false;
  // The rule has to suit what the probe selects. kWhenPresent wants exactly 1, so it goes with
  // "select 1" probes; a probe that counts rows needs one of the threshold rules, since a count of
  // 2 would not trigger kWhenPresent.
  switch (check.repair) {
    case Repair::kWhenAbsent:
      repair = value == 0;
      break;
    case Repair::kWhenPresent:
      repair = value == 1;
      break;
    case Repair::kUnlessThree:
      repair = value != 3;
      break;
    case Repair::kWhenAboveZero:
      repair = value > 0;
      break;
    case Repair::kWhenAboveFive:
      repair = value > 5;
      break;
  }
  if (!repair) return 0;
  S_report_repair(conn, S_check_text(check.probe, owner));
  int last = 0;
  for (size_t i = 0; i < check.statements.size(); i++) {
    last = S_check_run(conn, owner, check.statements[i]);
    // Bit i of stop_on makes a failure of statement i final. For kEnvIntersects the mask is 1 + 2
    // + 32 = 35, so statements 0, 1 and 5 stop the repair and the others may fail without ending
    // it. The test i < 32 keeps the shift within the width of the mask. Inserting a statement in a
    // list shifts the later positions, so its mask must be changed along with it.
    if (last != 0 && i < 32 && (check.stop_on & (1u << i))) return last;
  }
  if (check.finish) last = check.finish(conn);
  // Each statement overwrites last, and finish does so again, so a check with returns_last reports
  // its final step and not an earlier failure that was passed over.
  return check.returns_last ? last : 0;
}

namespace {

const SE_WCHAR *S_owner(DB_ConnectionRecord *conn) { return conn->schema_owner; }

// "create" then, only when it worked, "grant".
void S_create_and_grant(DB_ConnectionRecord *conn, const std::u16string &create,
                        const std::u16string &grant) {
  // A grant on an operator that was not created could only fail too. Neither result reaches the
  // caller, which simply goes on to the next operator.
  if (db_execute_ddlsql(conn, create.c_str(), 1, DB_EXEC_PLAIN) == 0)
    db_execute_ddlsql(conn, grant.c_str(), 1, DB_EXEC_PLAIN);
}

// The first type answers for all four: if it exists nothing runs, otherwise the four are created
// and then granted. The grants stand last because each needs its type in place. The name in the
// probe is in capitals because Oracle stores unquoted names that way.
const UpgradeCheck kAncillaryTypes = {
    "select 1 from user_types where type_name = 'FLT_ARRAY_TAB'",
    Repair::kWhenAbsent,
    {"create or replace type flt_array_tab as table of float(64)",
     "create or replace type int_array_tab as table of integer",
     "create or replace type bnd_rowid_tab IS TABLE OF VARCHAR2(64)",
     "create or replace type blob_array_tab as table of BLOB",
     "grant execute on flt_array_tab to public", "grant execute on int_array_tab to public",
     "grant execute on bnd_rowid_tab to public", "grant execute on blob_array_tab to public"}};

// Two separate checks, since an old ST_DISTANCE can linger in two places: bound to a function in
// ST_RELATION_OPERATORS, and listed in the index type. The new binding names
// st_geometry_operators, which the first probe's pattern does not match, so a second run leaves
// the operator alone. An error from the first check skips the second.
int S_check_st_distance_operator(DB_ConnectionRecord *conn) {
  static const UpgradeCheck bound = {
      "select 1 from user_opbindings where operator_name = 'ST_DISTANCE' and function_name like "
      "'%sST_RELATION_OPERATORS%s'",
      Repair::kWhenPresent,
      {"drop public synonym st_distance", "drop operator %U.st_distance force",
       "CREATE OR REPLACE OPERATOR st_distance BINDING(%U.ST_GEOMETRY,%U.ST_GEOMETRY) RETURN "
       "NUMBER USING %U.st_geometry_operators.st_distance_f",
       "GRANT EXECUTE ON st_distance TO PUBLIC WITH GRANT OPTION"}};
  // The same signature is dropped in two spellings, with bare and with owner-qualified type names.
  static const UpgradeCheck indexed = {
      "select 1 from user_indextype_operators where operator_name = 'ST_DISTANCE'",
      Repair::kWhenPresent,
      {"alter indextype %U.st_spatial_index drop st_distance(st_geometry,st_geometry)",
       "alter indextype %U.st_spatial_index drop st_distance(%U.st_geometry,%U.st_geometry)"}};
  int rc = S_upgrade_check(conn, bound, S_owner(conn));
  if (rc != 0) return rc;
  return S_upgrade_check(conn, indexed, S_owner(conn));
}

// Same old binding as ST_DISTANCE, but here the index-type entry is removed in the same list, so
// the one probe on the operator binding decides for both. The closing statement names the index
// type's implementation again after its operator list has changed.
const UpgradeCheck kDisjoint = {
    "select 1 from user_opbindings where operator_name = 'ST_DISJOINT' and function_name like "
    "'%sST_RELATION_OPERATORS%s'",
    Repair::kWhenPresent,
    {"drop public synonym st_disjoint", "drop operator %U.st_disjoint force",
     "CREATE OR REPLACE OPERATOR st_disjoint BINDING(%U.ST_GEOMETRY,%U.ST_GEOMETRY) RETURN NUMBER "
     "USING %U.st_geometry_operators.st_disjoint_f",
     "GRANT EXECUTE ON st_disjoint TO PUBLIC WITH GRANT OPTION",
     "alter indextype %U.st_spatial_index drop st_disjoint(%U.st_geometry,%U.st_geometry)",
     "alter indextype %U.st_spatial_index drop st_disjoint(st_geometry,st_geometry)",
     "alter indextype %U.st_spatial_index using %U.st_domain_methods"}};

// Order matters: the index type can only take up a binding the operator already has, so the two
// ADD BINDING statements come first and end the repair if they fail. The probe looks for the
// envelope form alone and lets it speak for the shape form as well.
const UpgradeCheck kEnvIntersects = {
    "select 1 from user_opbindings where operator_name = 'ST_ENVINTERSECTS' and function_name "
    "like '%sST_ENVINTERSECTS_ENV_ORD_F%s'",
    Repair::kWhenAbsent,
    {"ALTER OPERATOR ST_EnvIntersects ADD BINDING (%U.ST_GEOMETRY,NUMBER,NUMBER,NUMBER,NUMBER,"
     "VARCHAR2) RETURN NUMBER USING st_domain_operators.ST_EnvIntersects_Env_Ord_f",
     "ALTER OPERATOR ST_EnvIntersects ADD BINDING (%U.ST_GEOMETRY,%U.ST_GEOMETRY,VARCHAR2) "
     "RETURN NUMBER USING st_domain_operators.ST_EnvIntersects_Shape_Ord_f",
     "ALTER indextype st_spatial_index ADD ST_EnvIntersects(%U.ST_GEOMETRY,NUMBER,NUMBER,NUMBER,"
     "NUMBER,VARCHAR2)",
     "ALTER indextype st_spatial_index ADD ST_EnvIntersects(%U.ST_GEOMETRY,%U.ST_GEOMETRY,"
     "VARCHAR2)",
     "alter indextype %U.st_spatial_index using %U.st_domain_methods",
     "GRANT EXECUTE ON st_spatial_index TO PUBLIC WITH GRANT OPTION",
     "GRANT EXECUTE ON st_domain_methods TO PUBLIC WITH GRANT OPTION"},
    (1u << 0) | (1u << 1) | (1u << 5),
    true};

// Creates only the operator. Its entry in the index type is added by the kIndexed list of
// db_stgeom_upgrade_misc, so this check has to run before that list.
const UpgradeCheck kBufferIntersects = {
    "select 1 from user_operators where operator_name = 'ST_BUFFER_INTERSECTS'",
    Repair::kWhenAbsent,
    {"CREATE OR REPLACE OPERATOR st_buffer_intersects BINDING(%U.ST_GEOMETRY,%U.ST_GEOMETRY,"
     "NUMBER) RETURN NUMBER USING %U.st_relation_operators.st_buffer_intersects_f",
     "GRANT EXECUTE ON st_buffer_intersects TO PUBLIC"}};

// The probe asks for the return type and not just the name, so an ST_CENTROID returning anything
// other than ST_GEOMETRY counts as missing and is dropped and made again.
const UpgradeCheck kCentroid = {
    "select 1 from user_opbindings where operator_name = 'ST_CENTROID' and return_type = "
    "'ST_GEOMETRY'",
    Repair::kWhenAbsent,
    {"drop public synonym ST_Centroid", "drop operator %U.ST_Centroid force",
     "CREATE OR REPLACE OPERATOR ST_Centroid BINDING(%U.ST_GEOMETRY) RETURN %U.ST_GEOMETRY USING "
     "%U.st_geometry_operators.ST_Centroid_f",
     "GRANT EXECUTE ON st_centroid TO PUBLIC WITH GRANT OPTION"}};

// Extends the operator by ALTER instead of recreating it, which keeps the existing two-argument
// binding and its grants. The result of that single statement is what the check returns.
const UpgradeCheck kTransform = {
    "select 1 from user_opbindings where operator_name = 'ST_TRANSFORM' and function_name like "
    "'%sST_TRANSFORM_GEOTRANID_F%s'",
    Repair::kWhenAbsent,
    {"ALTER OPERATOR ST_TRANSFORM ADD BINDING (%U.ST_GEOMETRY,NUMBER,NUMBER) RETURN "
     "%U.ST_GEOMETRY USING st_geometry_operators.ST_Transform_geotranid_f"},
    0,
    true};

// ST_Verify and ST_Transform when missing, then the coordinate and
// collection operators made again whatever the probes found.
int S_upgrade_operators(DB_ConnectionRecord *conn) {
  const SE_WCHAR *o = S_owner(conn);
  int32_t found = 0;
  const char16_t *verify = u"SELECT 1 FROM user_operators WHERE operator_name = 'ST_VERIFY'";
  // A failed probe returns here, before anything has been created or dropped.
  int rc = S_check_probe(conn, verify, &found);
  if (rc != 0) return rc;
  if (found == 0) S_report_repair(conn, verify);
  if (found == 0)
    S_create_and_grant(
        conn,
        S_check_text("CREATE OPERATOR ST_Verify BINDING(%U.ST_GEOMETRY) RETURN "
                     "ST_GEOMETRY USING %U.st_geometry_operators.ST_Verify_f",
                     o),
        S_check_text("GRANT EXECUTE ON %U.ST_Verify TO PUBLIC WITH GRANT OPTION", o));
  const char16_t *transform = u"SELECT 1 FROM user_operators WHERE operator_name = 'ST_TRANSFORM'";
  rc = S_check_probe(conn, transform, &found);
  if (rc != 0) return rc;
  if (found == 0) S_report_repair(conn, transform);
  if (found == 0)
    S_create_and_grant(
        conn,
        S_check_text("CREATE OPERATOR ST_Transform BINDING(%U.ST_GEOMETRY,NUMBER) RETURN "
                     "%U.ST_GEOMETRY USING %U.st_geometry_operators.ST_Transform_f",
                     o),
        S_check_text("GRANT EXECUTE ON %U.ST_Transform TO PUBLIC WITH GRANT OPTION", o));
  // All six drops come first, then the creates, then the grants. Dropping an operator also takes
  // away the privileges on it, so the grants have to be repeated on each run. FORCE lets a drop
  // succeed even when other schema objects still refer to the operator.
  static const char *const kAgain[] = {
      "DROP OPERATOR %U.st_x FORCE",
      "DROP OPERATOR %U.st_y FORCE",
      "DROP OPERATOR %U.st_z FORCE",
      "DROP OPERATOR %U.st_m FORCE",
      "DROP OPERATOR %U.ST_NumGeometries FORCE",
      "DROP OPERATOR %U.ST_GeometryN FORCE",
      "create or replace operator st_x binding (%U.st_geometry) return number using "
      "%U.st_geometry_operators.st_x_f",
      "create or replace operator st_y binding (%U.st_geometry) return number using "
      "%U.st_geometry_operators.st_y_f",
      "create or replace operator st_z binding (qel.st_geometry) return number using "
      "qel.st_geometry_operators.st_z_f",
      "create or replace operator st_m binding (%U.st_geometry) return number using "
      "%U.st_geometry_operators.st_m_f",
      "CREATE OR REPLACE OPERATOR ST_NumGeometries BINDING(%U.ST_GEOMETRY) RETURN NUMBER USING "
      "%U.st_geometry_operators.ST_NumGeometries_f",
      "CREATE OR REPLACE OPERATOR ST_GeometryN BINDING(%U.ST_GEOMETRY,NUMBER) RETURN "
      "%U.ST_GEOMETRY USING %U.st_geometry_operators.ST_GeometryN_f",
      "grant execute on st_x to public",
      "grant execute on st_y to public",
      "grant execute on st_z to public",
      "grant execute on st_m to public",
      "grant execute on ST_NumGeometries to public",
      "grant execute on ST_GeometryN to public"};
  // Results are ignored on purpose of the loop's design: a drop of an operator that does not exist
  // fails, and its create must still follow.
  for (const char *text : kAgain) S_check_run(conn, o, text);
  return 0;
}

int S_upgrade_fromwkb_operators(DB_ConnectionRecord *conn) {
  const SE_WCHAR *o = S_owner(conn);
  int32_t found = 0;
  const char16_t *probe = u"SELECT 1 FROM user_operators WHERE operator_name = 'ST_POINTFROMWKB'";
  int rc = S_check_probe(conn, probe, &found);
  // One probe covers both exits: a failed one returns its error, and a found ST_POINTFROMWKB
  // returns 0 and stands for all six operators.
  if (rc != 0 || found != 0) return rc;
  S_report_repair(conn, probe);
  // These texts go through db_wformat, where %s takes a name, unlike in S_check_text, where it
  // yields a percent sign. For ST_LineFromWkb the operator is bound to the function
  // ST_LineFromWkb_f.
  for (const char *name : {"ST_PointFromWkb", "ST_LineFromWkb", "ST_PolyFromWkb",
                           "ST_MPointFromWkb", "ST_MLineFromWkb", "ST_MPolyFromWkb"})
    S_create_and_grant(conn,
                       db_wformat("CREATE OR REPLACE OPERATOR %s BINDING(BLOB,NUMBER) RETURN "
                                  "%U.ST_GEOMETRY USING %U.st_geometry_operators.%s_f",
                                  name, o, o, name),
                       db_wformat("GRANT EXECUTE ON %s TO PUBLIC WITH GRANT OPTION", name));
  return 0;
}

}  // namespace

int S_check_ancillary_types(DB_ConnectionRecord *conn) {
  return S_upgrade_check(conn, kAncillaryTypes, S_owner(conn));
}

}  // namespace setup

using namespace setup;

extern "C" int db_check_st_contains_operator(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  static const UpgradeCheck check = {
      "select 1 from user_indextype_operators where operator_name = 'ST_CONTAINS'",
      Repair::kWhenPresent,
      {"alter indextype %U.st_spatial_index drop st_contains(%U.st_geometry,%U.st_geometry)"}};
  // Uses the ST_Geometry type owner and not conn->schema_owner as the checks above do, so %U can
  // expand to a different schema here.
  return S_upgrade_check(conn, check, db_st_type_owner(conn));
} catch (...) {
  // The function-level try turns any C++ exception, such as a failed string allocation, into a
  // return code, so none crosses the C interface.
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_disassocaite_st_domain_operators_from_stats(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  std::u16string sql = db_wformat("disassociate statistics from packages %U.st_domain_operators",
                                  db_st_type_owner(conn));
  // The statement's result is not passed on: the caller gets 0 whether or not there was an
  // association to remove.
  db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_PLAIN);
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Runs the whole series in a fixed order and ignores the result of each step, so one failing check
// does not keep the later ones from running. A return of 0 therefore means the series was gone
// through, not that each repair took effect; the log is the place to look for that.
extern "C" int db_stgeom_upgrade_misc(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  const SE_WCHAR *o = conn->schema_owner;
  S_check_st_distance_operator(conn);
  S_upgrade_check(conn, kDisjoint, o);
  db_check_st_contains_operator(conn);
  S_upgrade_check(conn, kEnvIntersects, o);
  S_upgrade_check(conn, kBufferIntersects, o);
  S_upgrade_check(conn, kCentroid, o);
  db_qelxml_create_operator(conn);
  S_check_ancillary_types(conn);
  S_upgrade_check(conn, kTransform, o);
  // Run on each call without a probe. It follows the checks above because an operator must exist
  // before the index type can list it, st_buffer_intersects among them. The implementation type is
  // named again once the list is complete, and the grants close it.
  static const char *const kIndexed[] = {
      "ALTER indextype st_spatial_index ADD st_overlaps(%U.st_geometry,%U.st_geometry)",
      "ALTER indextype st_spatial_index ADD st_intersects(%U.st_geometry,%U.st_geometry)",
      "ALTER indextype st_spatial_index ADD st_crosses(%U.st_geometry,%U.st_geometry)",
      "ALTER indextype st_spatial_index ADD st_equals(%U.st_geometry,%U.st_geometry)",
      "ALTER indextype st_spatial_index ADD st_orderingequals(%U.st_geometry,%U.st_geometry)",
      "ALTER indextype st_spatial_index ADD st_touches(%U.st_geometry,%U.st_geometry)",
      "ALTER indextype st_spatial_index ADD st_within(%U.st_geometry,%U.st_geometry)",
      "ALTER indextype st_spatial_index ADD st_relate(%U.st_geometry,%U.st_geometry,varchar2)",
      ("ALTER indextype st_spatial_index ADD st_buffer_intersects(%U.st_geometry,%U.st_geometry,"
       "number)"),
      "alter indextype %U.st_spatial_index using %U.st_domain_methods",
      "grant execute on %U.st_spatial_index to public with grant option",
      "GRANT EXECUTE ON %U.st_domain_methods TO PUBLIC WITH GRANT OPTION"};
  for (const char *text : kIndexed) S_check_run(conn, o, text);
  S_upgrade_operators(conn);
  S_upgrade_fromwkb_operators(conn);
  S_upgrade_add_srid0(conn);
  S_upgrade_ev_triggers(conn);
  S_upgrade_aggregate_bodies(conn);
  // Old associations go first, because Oracle does not accept a new statistics type for an object
  // that already has one. st_relation_operators is the package that appears on both sides: it is
  // released here and associated again below.
  static const char *const kStatistics[] = {
      "DISASSOCIATE STATISTICS FROM FUNCTIONS %U.st_domain_operators",
      "DISASSOCIATE STATISTICS FROM PACKAGES %U.st_domain_operators",
      "DISASSOCIATE STATISTICS FROM PACKAGES %U.st_relation_operators",
      "ASSOCIATE STATISTICS WITH TYPES %U.ST_GEOMETRY USING %U.st_domain_stats",
      "ASSOCIATE STATISTICS WITH INDEXTYPES %U.st_spatial_index USING %U.st_domain_stats",
      "ASSOCIATE STATISTICS WITH PACKAGES %U.st_relation_operators USING %U.st_domain_stats"};
  for (const char *text : kStatistics) S_check_run(conn, o, text);
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
