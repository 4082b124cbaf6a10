// Dynamic SQL inside another user's definer-rights unit: it runs with the
// owner's rights when the translation the caller's session registered is
// the unit's own text token for token, and is refused (ORA-03001) when the
// caller put anything else in its place.
#include <gtest/gtest.h>

#include "catalog_session.h"

namespace catalog_test {
namespace {

constexpr const char *kOwner = "DSO/pw";
constexpr const char *kPeer = "DSP/pw";

// The unit: a definer-rights function of DSO running one Oracle text.
const Step kSteps[] = {
    {nullptr, "SELECT oci_sys.create_user('DSO', 'pw')", ""},
    {nullptr, "SELECT oci_sys.create_user('DSP', 'pw')", ""},
    {nullptr, "SELECT oci_sys.grant_role('CONNECT', 'DSO', false)", ""},
    {nullptr, "SELECT oci_sys.grant_role('RESOURCE', 'DSO', false)", ""},
    {nullptr, "SELECT oci_sys.grant_role('CONNECT', 'DSP', false)", ""},
    {kOwner, R"(CREATE TABLE "DSO"."T" ("ID" numeric, "NAME" text))", ""},
    {kOwner, R"(INSERT INTO "DSO"."T" VALUES (0, 'kept'))", ""},
    {kOwner,
     R"(CREATE FUNCTION "DSO"."ADD_ROW"(n numeric) RETURNS void LANGUAGE plpgsql SECURITY DEFINER AS $f$
        BEGIN EXECUTE oci_sys.dynamic_sql('INSERT INTO dso.t (id, name) VALUES (:id, ''a''''b'')') USING n; END $f$)",
     ""},
    {nullptr, R"(GRANT USAGE ON SCHEMA "DSO" TO "{DB}.DSP")", ""},
    {nullptr, R"(GRANT EXECUTE ON FUNCTION "DSO"."ADD_ROW"(numeric) TO "{DB}.DSP")", ""},
    // The peer may not write the table itself.
    {kPeer, R"(INSERT INTO "DSO"."T" VALUES (9, 'x'))", "!deny"},
    // A text not yet registered asks the client for its translation.
    {kPeer, R"(SELECT "DSO"."ADD_ROW"(1))", "!error"},
    // A translation that is not the unit's text is refused ...
    {kPeer,
     R"(SELECT oci_sys.register_dynamic_sql('INSERT INTO dso.t (id, name) VALUES (:id, ''a''''b'')',
                                            'SDELETE FROM "DSO"."T" WHERE $1 IS NOT NULL'))",
     ""},
    {kPeer, R"(SELECT "DSO"."ADD_ROW"(1))", "ORA-03001"},
    {kPeer,
     R"(SELECT oci_sys.register_dynamic_sql('INSERT INTO dso.t (id, name) VALUES (:id, ''a''''b'')',
                                            'DINSERT INTO "DSO"."T" ("ID", "NAME") VALUES ($1, ''a''''b'')'))",
     ""},
    {kPeer, R"(SELECT "DSO"."ADD_ROW"(1))", "ORA-03001"},
    {kOwner, R"(SELECT count(*) FROM "DSO"."T")", "1"},
    // ... the translation the client makes runs with the owner's rights.
    {kPeer,
     R"(SELECT oci_sys.register_dynamic_sql('INSERT INTO dso.t (id, name) VALUES (:id, ''a''''b'')',
                                            'SINSERT INTO "DSO"."T" ("ID", "NAME") VALUES ($1, ''a''''b'')'))",
     ""},
    {kPeer, R"(SELECT "DSO"."ADD_ROW"(1))", ""},
    {kOwner, R"(SELECT string_agg("ID" || "NAME", ',' ORDER BY "ID") FROM "DSO"."T")",
     "0kept,1a'b"},
};

TEST(DefinerDynamicSql, RunsOnlyTheUnitsOwnText) {
  Script script;
  script.run(kSteps, std::size(kSteps));
}

// Translations the definer's check takes (the unit's text token for
// token) and refuses (anything changed, added or hidden).
TEST(DefinerDynamicSql, ATranslationIsVouchedForOnlyTokenForToken) {
  const struct {
    const char *oracle, *translation, *vouched;
  } cases[] = {
      {R"(DELETE FROM "LC".A5 WHERE qel_state_id = :state_id)",
       R"(DELETE FROM "LC"."A5" WHERE "QEL_STATE_ID" = $1)", "t"},
      {"DELETE FROM lc.d5 WHERE deleted_at = :s OR qel_state_id = :s",
       R"(DELETE FROM "LC"."D5" WHERE "DELETED_AT" = $1 OR "QEL_STATE_ID" = $2)", "t"},
      {"UPDATE t SET n = 'x''y' WHERE id >= 3.5",
       R"(UPDATE "T" SET "N" = 'x''y' WHERE "ID" >= 3.5)", "t"},
      // Binds out of order, another name, another literal, a lower-case name.
      {"DELETE FROM t WHERE a = :1 OR b = :2", R"(DELETE FROM "T" WHERE "A" = $2 OR "B" = $1)",
       "f"},
      {"DELETE FROM t WHERE a = :1", R"(DELETE FROM "U" WHERE "A" = $1)", "f"},
      {"UPDATE t SET n = 'x'", R"(UPDATE "T" SET "N" = 'y')", "f"},
      {"DELETE FROM t", R"(DELETE FROM "t")", "f"},
      // Anything added, and forms the check does not read.
      {"DELETE FROM t WHERE a = 1", R"(DELETE FROM "T" WHERE "A" = 1 OR TRUE)", "f"},
      {"DELETE FROM t WHERE a = 1", R"(DELETE FROM "T" WHERE "A" = 1; DROP TABLE "T")", "f"},
      {"DELETE FROM t WHERE a = 1", R"(DELETE FROM "T" WHERE "A" = 1 -- x)", "f"},
      {"UPDATE t SET n = 'x'", R"(UPDATE "T" SET "N" = E'x')", "f"},
      {"UPDATE t SET n = 'x'", R"(UPDATE "T" SET "N" = $$x$$)", "f"},
      // A select-list item named as Oracle heads it, an alias given AS.
      {R"q(SELECT COUNT(*) FROM "R_INST".table_registry WHERE owner = :1)q",
       R"q(SELECT count(*) AS "COUNT(*)" FROM "R_INST"."TABLE_REGISTRY" WHERE "OWNER" = $1)q", "t"},
      {"SELECT id, NVL(name, 'x') FROM t",
       R"q(SELECT "ID", NVL("NAME", 'x') AS "NVL(NAME,'X')" FROM "T")q", "t"},
      {"SELECT id n FROM t", R"q(SELECT "ID" AS "N" FROM "T")q", "t"},
      // Any other name, or one put on a table, is not the Oracle text.
      {"SELECT COUNT(*) FROM t", R"q(SELECT count(*) AS "X" FROM "T")q", "f"},
      {"SELECT COUNT(*) FROM t", R"q(SELECT count(*) FROM "T" AS "COUNT(*)")q", "f"},
      {"SELECT a FROM t, u WHERE u.b = 1", R"q(SELECT "A" FROM "T" AS "U", "U" WHERE "U"."B" = 1)q",
       "f"},
  };
  Session super("", "");
  ASSERT_TRUE(super.connected()) << super.error();
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.oracle) + " / " + c.translation);
    Outcome o = super.run(std::string("SELECT oci_sys.dynamic_sql_vouched($q$") + c.oracle +
                          "$q$, $q$" + c.translation + "$q$)");
    ASSERT_TRUE(o.ok) << o.message;
    EXPECT_EQ(o.value, c.vouched);
  }
}

}  // namespace
}  // namespace catalog_test
