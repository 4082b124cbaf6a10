// The operator, index-type and statistics checks of an installed
// ST_Geometry schema against the server: a freshly installed family with
// its library, public synonyms and collection types, the misc step run
// twice to the same dictionary, the whole upgrade finding nothing to repair
// on a fresh install and reporting and repairing an operator dropped by
// hand, and an older schema's operators, index type and bindings found and
// brought to the current form.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_setup.h"
#include "log_capture.h"
#include "qel_status.h"
#include "setup_internal.h"
#include "st_family_fixture.h"

namespace setuptest {
namespace {

using StUpgradeChecks = StFamilyTest;

void install(DB_ConnectionRecord *conn) {
  conn->setup_flags = 0;
  ASSERT_EQ(DB_instance_st_geometry_exists(conn, 1), 1) << utf8(conn->xerr.message);
  SE_WCHAR *message = nullptr;
  ASSERT_EQ(DB_instance_st_geometry_create(conn, nullptr, &message), 0)
      << utf8(conn->xerr.message) << " / " << (message ? utf8(message) : "");
  free(message);
}

// What the checks change, as the dictionary lists it.
std::string dictionary(DB_ConnectionRecord *conn) {
  return repotest::query_list(
      conn,
      u"SELECT 'op ' || operator_name || ' ' || binding# || ' ' || function_name FROM "
      u"user_opbindings UNION ALL SELECT 'it ' || operator_name || ' ' || binding# FROM "
      u"user_indextype_operators UNION ALL SELECT 'as ' || object_type || ' ' || object_name || "
      u"' ' || statstype_name FROM user_associations UNION ALL SELECT 'ty ' || type_name FROM "
      u"user_types ORDER BY 1");
}

TEST_F(StUpgradeChecks, InstalledFamilyPassesAndRunsAgain) {
  install(conn());
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM user_libraries WHERE library_name = 'ST_KVRLIB'"),
            "1");
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT synonym_name || '=' || table_owner || '.' || table_name "
                                 u"FROM all_synonyms WHERE owner = 'PUBLIC' AND table_owner = "
                                 u"'QEL' ORDER BY 1"),
            "ALL_ST_GEOMETRY_COLUMNS=QEL.ALL_ST_GEOMETRY_COLUMNS_V,"
            "USER_ST_GEOMETRY_COLUMNS=QEL.USER_ST_GEOMETRY_COLUMNS_V,"
            "USER_ST_GEOM_INDEX=QEL.USER_ST_GEOM_INDEX_V");
  EXPECT_EQ(query(conn(),
                  u"SELECT count(*) FROM user_types WHERE type_name IN ('FLT_ARRAY_TAB', "
                  u"'INT_ARRAY_TAB', 'BND_ROWID_TAB', 'BLOB_ARRAY_TAB')"),
            "4");
  // A missing collection type is found and made again.
  exec(conn(), u"DROP TYPE flt_array_tab");
  EXPECT_EQ(setup::S_check_ancillary_types(conn()), 0);
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM user_types WHERE type_name = 'FLT_ARRAY_TAB'"),
            "1");

  // The misc step on a current schema: the second run changes nothing.
  EXPECT_EQ(db_stgeom_upgrade_misc(conn()), 0);
  std::string once = dictionary(conn());
  EXPECT_EQ(db_stgeom_upgrade_misc(conn()), 0);
  EXPECT_EQ(dictionary(conn()), once);
  // The release check's own two steps find nothing to do.
  EXPECT_EQ(db_check_st_contains_operator(conn()), 0);
  EXPECT_EQ(db_disassocaite_st_domain_operators_from_stats(conn()), 0);
  EXPECT_EQ(dictionary(conn()), once);

  // Removal takes the library and the synonyms with it.
  EXPECT_EQ(DB_instance_st_geometry_remove(conn()), 0);
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM user_libraries"), "0");
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM all_synonyms WHERE table_owner = 'QEL'"), "0");
}

// The object builder's upgrade (flag 0x04: type declarations, units,
// misc step, recompile) on the family as an install leaves it.
void upgrade(DB_ConnectionRecord *conn) {
  conn->setup_flags = setup::kFlagStUpgrade;
  SE_WCHAR *message = nullptr;
  EXPECT_EQ(DB_instance_st_geometry_create(conn, nullptr, &message), 0)
      << utf8(conn->xerr.message) << " / " << (message ? utf8(message) : "");
  free(message);
  EXPECT_EQ(conn->setup_flags, 0);
}

constexpr const char *kRepairing = "ST_Geometry upgrade: a missing or older form found by";

// The repairs a log reports, one a line.
std::string repairs(const dbtest::LogCapture &log) {
  std::string out;
  for (const std::string &line : log.lines())
    if (line.find(kRepairing) != std::string::npos) out += line;
  return out;
}

TEST_F(StUpgradeChecks, FreshInstallPassesEveryCheckAndRepairsADroppedOperator) {
  install(conn());
  // What the install made, as the dictionary lists it: the relation,
  // geometry and envelope operators with their bindings, the index type
  // over ST_EnvIntersects and the relation operators, the statistics type
  // of the type, the index type and the relation package.
  struct Row {
    const char16_t *sql;
    const char *want;
  };
  const Row rows[] = {
      {u"SELECT count(*) FROM user_operators WHERE operator_name IN ('ST_CONTAINS', "
       u"'ST_WITHIN', 'ST_INTERSECTS', 'ST_OVERLAPS', 'ST_TOUCHES', 'ST_CROSSES', "
       u"'ST_ORDERINGEQUALS', 'ST_EQUALS', 'ST_BUFFER_INTERSECTS', 'ST_RELATE')",
       "10"},
      {u"SELECT number_of_binds FROM user_operators WHERE operator_name = 'ST_ENVINTERSECTS'", "4"},
      {u"SELECT count(*) FROM user_opbindings WHERE operator_name IN ('ST_AREA', "
       u"'ST_TRANSFORM')",
       "4"},
      {u"SELECT function_name FROM user_opbindings WHERE operator_name = 'ST_DISTANCE'",
       "QEL.ST_GEOMETRY_OPERATORS.ST_DISTANCE_F"},
      {u"SELECT return_type FROM user_opbindings WHERE operator_name = 'ST_CENTROID'",
       "ST_GEOMETRY"},
      {u"SELECT count(*) FROM user_indextype_operators WHERE indextype_name = "
       u"'ST_SPATIAL_INDEX'",
       "13"},
      {u"SELECT count(*) FROM user_associations WHERE statstype_name = 'ST_DOMAIN_STATS'", "3"},
      {u"SELECT count(*) FROM user_type_methods WHERE type_name = 'ST_DOMAIN_STATS' AND "
       u"method_name = 'ODCISTATSSELECTIVITY'",
       "3"},
  };
  for (const Row &r : rows) EXPECT_EQ(query(conn(), r.sql), r.want) << utf8(r.sql);
  // The operators answer through their functions: a square of area 4 and
  // length 8 at 0..2 and one at 5..6.
  const char16_t *kSquare =
      u"QEL.ST_GEOMETRY(3, 5, 0, 0, 2, 2, NULL, NULL, NULL, NULL, 4, 8, 0, NULL)";
  const char16_t *kFar =
      u"QEL.ST_GEOMETRY(3, 5, 5, 5, 6, 6, NULL, NULL, NULL, NULL, 1, 4, 0, NULL)";
  struct Answer {
    std::u16string call;
    const char *want;
  };
  const Answer answers[] = {
      {u"ST_Area(" + std::u16string(kSquare) + u")", "4"},
      {u"ST_Length(" + std::u16string(kSquare) + u")", "8"},
      {u"ST_Is3D(" + std::u16string(kSquare) + u")", "0"},
      {u"ST_CoordDim(" + std::u16string(kSquare) + u")", "2"},
      {u"ST_Intersects(" + std::u16string(kSquare) + u", " + kFar + u")", "0"},
      {u"ST_Disjoint(" + std::u16string(kSquare) + u", " + kFar + u")", "1"},
      {u"ST_EnvIntersects(" + std::u16string(kSquare) + u", 1, 1, 3, 3)", "1"},
      // Number results joined into one text.
      {u"ST_Area(" + std::u16string(kSquare) + u") || ',' || ST_Is3D(" + kSquare + u")", "4,0"},
  };
  for (const Answer &a : answers)
    EXPECT_EQ(query(conn(), u"SELECT " + a.call + u" FROM dual"), a.want) << utf8(a.call);
  // Where the envelopes meet, the shapes decide in the server module,
  // which the source's QELHOME does not hold: the call fails as Oracle's
  // first call of a library it cannot load does.
  std::u16string meeting =
      u"SELECT ST_Intersects(" + std::u16string(kSquare) + u", " + kSquare + u") FROM dual";
  EXPECT_NE(db_execute_ddlsql(conn(), meeting.c_str(), 0, DB_EXEC_PLAIN), 0);
  EXPECT_NE(std::string(utf8(conn()->xerr.message)).find("Error loading external library"),
            std::string::npos)
      << utf8(conn()->xerr.message);
  std::string installed = dictionary(conn());

  // Every probe finds the current form: nothing is reported or repaired,
  // but for the index-fetch check, whose probe reads the GRID1 attribute
  // of any type and so always finds SP_GRID_INFO's (its repair changes
  // nothing on a current schema).
  const std::string kAlways =
      "ST_Geometry upgrade: a missing or older form found by <select 1 from all_type_attrs "
      "where attr_name = 'GRID1'>; repairing.";
  {
    dbtest::LogCapture log;
    upgrade(conn());
    EXPECT_EQ(repairs(log), kAlways);
  }
  EXPECT_EQ(dictionary(conn()), installed);

  // An operator dropped by hand is reported by its probe and made again.
  struct Dropped {
    const char16_t *drop;
    const char *probe_names;
  };
  const Dropped dropped[] = {
      {u"DROP OPERATOR ST_Centroid FORCE", "'ST_CENTROID'"},
      {u"DROP OPERATOR ST_Verify FORCE", "'ST_VERIFY'"},
      {u"DROP OPERATOR ST_LineFromWkb FORCE", nullptr},  // no probe looks at it
      {u"DROP OPERATOR ST_PointFromWkb FORCE", "'ST_POINTFROMWKB'"},
  };
  for (const Dropped &d : dropped) {
    exec(conn(), d.drop);
    dbtest::LogCapture log;
    upgrade(conn());
    if (d.probe_names)
      EXPECT_NE(repairs(log).find(d.probe_names), std::string::npos) << utf8(d.drop);
    else
      EXPECT_EQ(repairs(log), kAlways) << utf8(d.drop);
  }
  // ST_LineFromWkb comes back with ST_PointFromWkb, whose probe found the
  // family missing.
  EXPECT_EQ(dictionary(conn()), installed);
}

// An older schema (an install taken back): st_contains and st_distance
// still served by the index type, st_distance bound to the relation
// package, ST_EnvIntersects with its first two bindings only, no statistics
// associations.
TEST_F(StUpgradeChecks, OlderOperatorFormsAreFoundAndRepaired) {
  install(conn());
  const char16_t *older[] = {
      u"DISASSOCIATE STATISTICS FROM TYPES QEL.ST_GEOMETRY",
      u"DISASSOCIATE STATISTICS FROM INDEXTYPES st_spatial_index",
      u"DISASSOCIATE STATISTICS FROM PACKAGES st_relation_operators",
      u"DROP INDEXTYPE st_spatial_index FORCE",
      u"DROP OPERATOR ST_EnvIntersects FORCE",
      u"DROP OPERATOR st_distance FORCE",
      u"CREATE OR REPLACE PACKAGE st_relation_operators AS FUNCTION st_contains_f (a "
      u"ST_GEOMETRY, b ST_GEOMETRY) RETURN NUMBER; FUNCTION st_distance_f (a ST_GEOMETRY, b "
      u"ST_GEOMETRY) RETURN NUMBER; END st_relation_operators;",
      u"CREATE OR REPLACE PACKAGE BODY st_relation_operators AS FUNCTION st_contains_f (a "
      u"ST_GEOMETRY, b ST_GEOMETRY) RETURN NUMBER IS BEGIN RETURN 0; END st_contains_f; FUNCTION "
      u"st_distance_f (a ST_GEOMETRY, b ST_GEOMETRY) RETURN NUMBER IS BEGIN RETURN 0; END "
      u"st_distance_f; END st_relation_operators;",
      u"CREATE OPERATOR st_distance BINDING(QEL.ST_GEOMETRY,QEL.ST_GEOMETRY) RETURN NUMBER "
      u"USING QEL.st_relation_operators.st_distance_f",
      u"CREATE OPERATOR ST_EnvIntersects BINDING(QEL.ST_GEOMETRY,NUMBER,NUMBER,NUMBER,NUMBER) "
      u"RETURN NUMBER USING st_domain_operators.ST_EnvIntersects_Env_f,(QEL.ST_GEOMETRY,"
      u"QEL.ST_GEOMETRY) RETURN NUMBER USING st_domain_operators.ST_EnvIntersects_Shape_f",
      u"CREATE INDEXTYPE st_spatial_index FOR ST_EnvIntersects(QEL.ST_GEOMETRY,NUMBER,NUMBER,"
      u"NUMBER,NUMBER), ST_EnvIntersects(QEL.ST_GEOMETRY,QEL.ST_GEOMETRY), "
      u"st_contains(QEL.ST_GEOMETRY,QEL.ST_GEOMETRY), st_distance(QEL.ST_GEOMETRY,"
      u"QEL.ST_GEOMETRY) USING st_domain_methods"};
  for (const char16_t *sql : older) exec(conn(), sql);

  struct Probe {
    const char16_t *sql;
    const char *before, *after;
  };
  const Probe probes[] = {
      {u"SELECT count(*) FROM user_indextype_operators WHERE operator_name = 'ST_CONTAINS'", "1",
       "0"},
      {u"SELECT count(*) FROM user_indextype_operators WHERE operator_name = 'ST_DISTANCE'", "1",
       "0"},
      {u"SELECT count(*) FROM user_opbindings WHERE operator_name = 'ST_DISTANCE' AND "
       u"function_name LIKE '%ST_RELATION_OPERATORS%'",
       "1", "0"},
      {u"SELECT count(*) FROM user_opbindings WHERE operator_name = 'ST_ENVINTERSECTS'", "2", "4"},
      {u"SELECT count(*) FROM user_indextype_operators WHERE operator_name = 'ST_ENVINTERSECTS' "
       u"AND binding# IS NOT NULL",
       "2", "4"},
      {u"SELECT count(*) FROM user_associations WHERE statstype_name = 'ST_DOMAIN_STATS' AND "
       u"object_name IN ('ST_GEOMETRY', 'ST_SPATIAL_INDEX', 'ST_RELATION_OPERATORS')",
       "0", "3"},
  };
  for (const Probe &p : probes) EXPECT_EQ(query(conn(), p.sql), p.before) << utf8(p.sql);
  EXPECT_EQ(db_stgeom_upgrade_misc(conn()), 0);
  for (const Probe &p : probes) EXPECT_EQ(query(conn(), p.sql), p.after) << utf8(p.sql);
  // The bindings added are the operator's, callable as it is.
  EXPECT_EQ(query(conn(),
                  u"SELECT ST_EnvIntersects(QEL.ST_GEOMETRY(1, 1, 0, 0, 2, 2, NULL, NULL, NULL, "
                  u"NULL, 0, 0, 0, NULL), 1, 1, 3, 3, 'x') FROM dual"),
            "1");
  std::string once = dictionary(conn());
  EXPECT_EQ(db_stgeom_upgrade_misc(conn()), 0);
  EXPECT_EQ(dictionary(conn()), once);
}

// Whether a check repairs, at the edges of each probe rule: the statistics
// type's three selectivity methods are current and any other number is
// not, and only more than five index-start methods still hold the
// unqualified forms.
TEST_F(StUpgradeChecks, RepairRulesAtTheirEdges) {
  const struct {
    setup::Repair rule;
    int probe;
    bool repairs;
  } cases[] = {
      {setup::Repair::kUnlessThree, 2, true},   {setup::Repair::kUnlessThree, 3, false},
      {setup::Repair::kUnlessThree, 4, true},   {setup::Repair::kWhenAboveFive, 5, false},
      {setup::Repair::kWhenAboveFive, 6, true}, {setup::Repair::kWhenAboveZero, 0, false},
      {setup::Repair::kWhenAboveZero, 1, true}, {setup::Repair::kWhenAbsent, 0, true},
      {setup::Repair::kWhenAbsent, 1, false},   {setup::Repair::kWhenPresent, 1, true},
      {setup::Repair::kWhenPresent, 0, false},
  };
  for (const auto &c : cases) {
    std::string probe = "SELECT " + std::to_string(c.probe) + " FROM dual";
    SCOPED_TRACE(probe + " rule " + std::to_string(int(c.rule)));
    setup::UpgradeCheck check{probe.c_str(), c.rule, {}};
    dbtest::LogCapture log;
    EXPECT_EQ(setup::S_upgrade_check(conn(), check, conn()->schema_owner), 0);
    EXPECT_EQ(repairs(log).find(probe) != std::string::npos, c.repairs) << repairs(log);
  }
  // A probe without a row reads as absent; one that fails to run tells
  // nothing: its check fails with the probe's error, and repairs nothing.
  const struct {
    const char *probe;
    int status;
    bool repairs;
  } runs[] = {
      {"SELECT 1 FROM dual WHERE 1 = 0", 0, true},
      {"SELECT 1 / 0 FROM dual", SE_DB_IO_ERROR, false},
  };
  for (const auto &c : runs) {
    SCOPED_TRACE(c.probe);
    setup::UpgradeCheck check{c.probe, setup::Repair::kWhenAbsent, {}};
    dbtest::LogCapture log;
    EXPECT_EQ(setup::S_upgrade_check(conn(), check, conn()->schema_owner), c.status);
    EXPECT_EQ(repairs(log).find(c.probe) != std::string::npos, c.repairs) << repairs(log);
  }
}

// A statement the install or upgrade goes on past, and why its failure is
// the one Oracle gives on that schema.
struct ExpectedFailure {
  const char *statement;  // how the statement begins (case and owner aside)
  int ora;
  const char *why;
};

const ExpectedFailure kExpectedFailures[] = {
    // The install first clears what an earlier one may have left.
    {"drop operator ", 29807, "the operator is not there yet"},
    {"drop indextype ", 29833, "the index type is not there yet"},
    {"drop public synonym st_envintersects", 1432, "the synonym is not there yet"},
    {"drop public synonym user_st_geometry_columns", 1432, "the synonym is not there yet"},
    {"drop public synonym all_st_geometry_columns", 1432, "the synonym is not there yet"},
    {"drop public synonym user_st_geom_index", 1432, "the synonym is not there yet"},
    {"disassociate statistics from ", 29931, "no association to remove"},
    // The upgrade's repairs, run on a schema that is current already.
    {"associate statistics with types ", 29930, "the install associated the type already"},
    {"associate statistics with indextypes ", 29930,
     "the install associated the index type already"},
    {"alter indextype st_spatial_index add ", 29879,
     "the index type made by the install supports the operator already"},
    {"alter type st_geometry add constructor ", 22324,
     "an earlier upgrade added the constructor already"},
    {"alter type st_geometry drop constructor ", 22324,
     "the older constructor (a NUMBER srid) is gone already"},
    {"alter type st_geometry add map member function st_map ", 22324,
     "an earlier upgrade added st_map already"},
    {"grant execute on st_map ", 942, "st_map is a method of the type, not an object to grant"},
    {"alter type st_domain_methods add attribute ", 1430, "the attribute is there already"},
    {"alter type st_domain_methods drop attribute grid", 904,
     "the current type has no GRID attributes"},
};

std::string S_lower(std::string text) {
  for (char &c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// The failed statements a log reports that no expected failure explains,
// with their answers.
std::string unexplained_failures(const dbtest::LogCapture &log) {
  static const std::string kStmt = "SQL Stmt: <", kError = "> Error (";
  std::string out;
  for (const std::string &line : log.lines()) {
    size_t at = line.find(kStmt), end = line.rfind(kError);
    if (at == std::string::npos || end == std::string::npos) continue;
    std::string text = S_lower(line.substr(at + kStmt.size(), end - at - kStmt.size()));
    for (size_t q; (q = text.find("qel.")) != std::string::npos;) text.erase(q, 4);
    for (size_t w; (w = text.find("  ")) != std::string::npos;) text.erase(w, 1);
    int ora = atoi(line.c_str() + end + kError.size());
    bool explained = false;
    for (const ExpectedFailure &f : kExpectedFailures)
      explained = explained || (text.rfind(f.statement, 0) == 0 && ora == f.ora);
    if (!explained) out += line.substr(at);
  }
  return out;
}

// A fresh install and the upgrade run on it twice: every statement they
// go on past fails for a reason Oracle would give as well (the first
// upgrade adds the type's integer-srid constructors and st_map, the second
// finds them).
TEST_F(StUpgradeChecks, OnlyExpectedStatementsFailOnAFreshInstallAndItsUpgrade) {
  {
    dbtest::LogCapture log;
    install(conn());
    EXPECT_EQ(unexplained_failures(log), "");
  }
  for (int run = 0; run < 2; run++) {
    dbtest::LogCapture log;
    upgrade(conn());
    EXPECT_EQ(unexplained_failures(log), "") << "upgrade " << run;
  }
}

}  // namespace
}  // namespace setuptest
