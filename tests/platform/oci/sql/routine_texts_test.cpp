// The one rewriter of stored routines' text (oci_sys.settle_routine_texts)
// that settling a unit's integer marks and its global temporary tables'
// names share: which routines it reaches (the unit's own: its name, its
// package members, its trigger routine; those whose text names something;
// of those, the ones whose text holds a word) and which it counts (those
// whose text changed), with the text the settling function answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>

#include "catalog_session.h"

namespace catalog_test {
namespace {

// Routines of schema RTX whose text holds the word the settling function
// replaces ('OLD'): the unit U's own U, "U.M" and "TRG$U"; UX, whose name
// only begins like U's; CALLER, whose text names "RTX"."U"; and U's member
// "U.PLAIN", whose text holds no such word.
const char *const kNewText =
    R"(SELECT string_agg(p.proname, ',' ORDER BY p.proname) FROM pg_proc p
        WHERE p.pronamespace = '"RTX"'::regnamespace AND p.prosrc LIKE '%%%s%%')";

std::string changed_to(const char *word) {
  char sql[512];
  snprintf(sql, sizeof sql, kNewText, word);
  return sql;
}

TEST(RoutineTexts, TheUnitsOwnAndTheNamingRoutinesAreSettled) {
  const std::string new1 = changed_to("NEW1"), new2 = changed_to("NEW2"), new3 = changed_to("NEW3");
  const Step steps[] = {
      {nullptr, R"(CREATE SCHEMA "RTX")", ""},
      {nullptr,
       R"(CREATE FUNCTION "RTX".settle(routine oid, source text, arg text) RETURNS text
            LANGUAGE sql AS $f$ SELECT replace(source, 'OLD', arg) $f$)",
       ""},
      {nullptr, R"(CREATE FUNCTION "RTX"."U"() RETURNS text LANGUAGE sql AS $f$ SELECT 'OLD' $f$)",
       ""},
      {nullptr,
       R"(CREATE FUNCTION "RTX"."U.M"() RETURNS text LANGUAGE sql AS $f$ SELECT 'OLD' $f$)", ""},
      {nullptr,
       R"(CREATE FUNCTION "RTX"."TRG$U"() RETURNS text LANGUAGE sql AS $f$ SELECT 'OLD' $f$)", ""},
      {nullptr, R"(CREATE FUNCTION "RTX"."UX"() RETURNS text LANGUAGE sql AS $f$ SELECT 'OLD' $f$)",
       ""},
      {nullptr,
       R"(CREATE FUNCTION "RTX"."CALLER"() RETURNS text LANGUAGE sql AS $f$ SELECT 'OLD "RTX"."U"' $f$)",
       ""},
      {nullptr,
       R"(CREATE FUNCTION "RTX"."U.PLAIN"() RETURNS text LANGUAGE sql AS $f$ SELECT 'plain' $f$)",
       ""},
      // The unit's own routines that hold the word.
      {nullptr,
       R"(SELECT oci_sys.settle_routine_texts('RTX', 'U', true, NULL, 'OLD', '"RTX".settle', 'NEW1'))",
       "3"},
      {nullptr, new1.c_str(), "TRG$U,U,U.M"},
      {nullptr, R"(SELECT "RTX"."U"() || "RTX"."UX"())", "NEW1OLD"},
      // Only those naming it, whatever their text holds besides.
      {nullptr,
       R"(SELECT oci_sys.settle_routine_texts('RTX', 'U', false, '"RTX"."U"', NULL, '"RTX".settle', 'NEW2'))",
       "1"},
      {nullptr, new2.c_str(), "CALLER"},
      // Routines the function leaves as they are are not counted.
      {nullptr,
       R"(SELECT oci_sys.settle_routine_texts('RTX', 'U', true, NULL, NULL, '"RTX".settle', 'NEW3'))",
       "0"},
      {nullptr, new3.c_str(), ""},
      {nullptr, R"(SELECT "RTX"."U.PLAIN"() || "RTX"."UX"())", "plainOLD"},
  };
  Script script;
  script.run(steps, std::size(steps));
}

}  // namespace
}  // namespace catalog_test
