// Saving a state to the base table on the real server: a state's inserts,
// updates and deletes (made through the multiversion view) are folded into
// the table and its delta rows go; a failing step leaves nothing done.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_versioning.h"
#include "mv_fixture.h"
#include "qel_string.h"

namespace versiontest {
namespace {

class SaveToBase : public MvViewTest {
 protected:
  // The lineage subquery of the state (suffix 1, bound).
  struct Lineage {
    DB_ListSubquery sq{};
    ~Lineage() { std::free(sq.text); }
  };
  void lineage_of_state(int64_t state_id, Lineage *l) {
    SE_StateRecord rec{};
    ASSERT_EQ(DB_state_get_by_id(conn(), state_id, 1, &rec), 0);
    l->sq.suffix = '1';
    l->sq.bind = 1;
    ASSERT_EQ(DB_state_lineage_subquery(conn(), &rec, &l->sq), 0) << utf8(conn()->xerr.message);
    std::free(rec.lineage);
  }
};

TEST_F(SaveToBase, FoldsTheStatesEditsIntoTheTableAndEmptiesTheDeltaRows) {
  SE_Registration r = make();
  const int64_t s = edit();
  int32_t has = 0;
  ASSERT_EQ(DB_registered_table_has_delta_rows(conn(), &r, &has), 0);
  EXPECT_EQ(has, 1);
  Lineage l;
  lineage_of_state(s, &l);
  ASSERT_EQ(DB_registered_table_save_to_base(conn(), &r, s, 0, &l.sq, nullptr, nullptr), 0)
      << utf8(conn()->xerr.message) << " " << utf8(conn()->xerr.detail);
  repotest::exec(conn(), u"COMMIT");
  EXPECT_EQ(base_rows(), "1:a,2:b2,10:new,11:x2");
  EXPECT_EQ(delta_counts(), "0/0");
  ASSERT_EQ(DB_registered_table_has_delta_rows(conn(), &r, &has), 0);
  EXPECT_EQ(has, 0);
  // The view shows the same rows, now all of them base rows.
  EXPECT_EQ(view_rows(), "1:a:0,2:b2:0,10:new:0,11:x2:0");
}

// A failing step (here the inserts, refused by a check) rolls the steps
// before it back.
TEST_F(SaveToBase, AFailingStepLeavesTheTableAsItWas) {
  SE_Registration r = make();
  const int64_t s = edit();
  Lineage l;
  lineage_of_state(s, &l);
  repotest::exec(conn(), u"ALTER TABLE parcels ADD CONSTRAINT no_x2 CHECK (name <> 'x2')");
  EXPECT_EQ(DB_registered_table_save_to_base(conn(), &r, s, 0, &l.sq, nullptr, nullptr), -51);
  EXPECT_EQ(base_rows(), "1:a,2:b,3:c");
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM a7"), "3");
}

// Another version whose state edited the table survives the save: its
// delta rows would need rewriting, so nothing is saved.
TEST_F(SaveToBase, AnotherEditingVersionStopsTheSave) {
  SE_Registration r = make();
  const int64_t s = edit();
  const int64_t other = make_state(0);
  SE_VersionRecord v{};
  SES_wstrcpy(v.name, u"OTHER");
  v.state_id = other;
  v.status = 1;
  SE_WCHAR made[SE_VERSION_NAME_UNITS];
  ASSERT_EQ(DB_sp_versions_def_insert(conn(), &v, 0, made, 0), 0) << utf8(conn()->xerr.detail);
  repotest::exec(conn(),
                 db_wformat("INSERT INTO mvtables_modified VALUES (%lld, 7)", (long long)other));
  Lineage l;
  lineage_of_state(s, &l);
  EXPECT_EQ(DB_registered_table_save_to_base(conn(), &r, s, 0, &l.sq, nullptr, nullptr), -160);
  EXPECT_EQ(base_rows(), "1:a,2:b,3:c");
  EXPECT_EQ(delta_counts(), "3/2");
}

}  // namespace
}  // namespace versiontest
