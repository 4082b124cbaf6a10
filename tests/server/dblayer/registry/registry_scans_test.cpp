// Registration scans and checks against the real server: the scan of the
// registrations a user may see over more than one array of rows, the
// highest row id (adds-table ids from the ceiling on left out), the checks
// before a registration and the emptying of a versioned table's delta
// tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_instance.h"
#include "db_registry.h"
#include "qel_status.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

// Every test starts with an empty registration table that SetUp has made. The reg helper builds
// records in memory and stores nothing, so a test that scans stored registrations must insert its
// rows by SQL first.
class RegistrationScans : public RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    // A skip in the base SetUp returns only from that function, so without this check the table
    // would be created with no usable connection.
    if (IsSkipped()) return;
    ASSERT_EQ(DB_instance_registry_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
  }
  // Zeroing the record also terminates its names: std::copy brings no terminator, so each name
  // must be shorter than its array. Fields not set here, such as minimum_id, stay 0.
  SE_Registration reg(int32_t id, const char16_t *table, const char16_t *column,
                      int32_t flags) const {
    SE_Registration r{};
    r.registration_id = id;
    std::copy(owner().begin(), owner().end(), r.owner);
    std::u16string t = table, c = column;
    std::copy(t.begin(), t.end(), r.table_name);
    std::copy(c.begin(), c.end(), r.rowid_column);
    r.object_flags = flags;
    return r;
  }
};

// Ids are handed out backwards (i = 1 gets id 230, i = 230 gets id 1), so rows returned in
// insertion order would fail the check on ids.
TEST_F(RegistrationScans, VisibleRegistrationsInIdOrder) {
  // 230 of the user's own tables (three arrays of rows) and one of another
  // owner that granted nothing.
  exec(conn(),
       u"BEGIN FOR i IN 1..230 LOOP INSERT INTO table_registry (registration_id, "
       u"table_name, owner, object_flags, registration_date) VALUES (231 - i, 'T' || i, '" +
           owner() + u"', 0, 1); END LOOP; END;");
  // This row would betray itself twice if the scan returned it: as a 231st id, and by its
  // minimum_id of 7 where the loop expects 1.
  exec(conn(),
       u"INSERT INTO table_registry (registration_id, table_name, owner, object_flags, "
       u"registration_date, minimum_id, description) VALUES (500, 'HIDDEN', 'SYSTEM', 0, "
       u"1, 7, 'x')");
  SE_Registration r{};
  std::vector<int32_t> ids;
  // The 1 opens the scan and already delivers the first row; the calls with 0 fetch the following
  // ones.
  int rc = DB_registration_scan(conn(), 1, &r);
  for (; rc == 0; rc = DB_registration_scan(conn(), 0, &r)) {
    EXPECT_STREQ(r.marker, "ReG");
    EXPECT_EQ(r.minimum_id, 1u);
    ids.push_back(r.registration_id);
  }
  EXPECT_EQ(rc, SE_FINISHED) << utf8(conn()->xerr.message);
  ASSERT_EQ(ids.size(), 230u);
  for (size_t i = 0; i < ids.size(); i++) ASSERT_EQ(ids[i], static_cast<int32_t>(i + 1));
  // Reaching SE_FINISHED closes the scan, so one more fetch reports that no scan is open instead
  // of finishing again.
  EXPECT_EQ(DB_registration_scan(conn(), 0, &r), SE_NO_SCAN_OPEN);

  // A first call drops a running scan and starts again.
  ASSERT_EQ(DB_registration_scan(conn(), 1, &r), 0);
  ASSERT_EQ(DB_registration_scan(conn(), 0, &r), 0);
  ASSERT_EQ(DB_registration_scan(conn(), 1, &r), 0);
  EXPECT_EQ(r.registration_id, 1);
  // Id 1 was written when i was 230, hence the name T230.
  EXPECT_EQ(utf8(r.table_name), "T230");
}

TEST_F(RegistrationScans, HighestRowId) {
  exec(conn(), u"CREATE TABLE empty_t (objectid INTEGER)");
  exec(conn(), u"CREATE TABLE roads (objectid INTEGER)");
  exec(conn(), u"INSERT INTO roads VALUES (41)");
  exec(conn(), u"INSERT INTO roads VALUES (7)");
  // The adds table is found by registration id: a3 belongs to registration 3 below, although that
  // record names ROADS.
  exec(conn(), u"CREATE TABLE a3 (objectid INTEGER)");
  exec(conn(), u"INSERT INTO a3 VALUES (55)");
  // Were this id counted, the versioned case would give 2136997887. With it left out, the result
  // is the larger of 41 in roads and 55 in a3.
  exec(conn(), u"INSERT INTO a3 VALUES (2136997887)");
  struct Case {
    const char *what;
    SE_Registration r;
    int status;
    uint32_t max;
  } const cases[] = {
      {"empty table", reg(1, u"EMPTY_T", u"OBJECTID", 3), 0, 0},
      {"plain table", reg(2, u"ROADS", u"OBJECTID", 3), 0, 41},
      {"versioned table", reg(3, u"ROADS", u"OBJECTID", 3 | DB_REG_MULTIVERSION), 0, 55},
      {"quote in the column", reg(2, u"ROADS", u"OBJECTID\" FROM dual --", 3), -66, 0},
  };
  for (const Case &c : cases) {
    // Starting from 99 shows that the call itself writes the 0 expected for the empty table and
    // for the refused column name.
    uint32_t max = 99;
    EXPECT_EQ(DB_registered_table_get_max_rowid(conn(), &c.r, &max), c.status) << c.what;
    EXPECT_EQ(max, c.max) << c.what;
  }
}

TEST_F(RegistrationScans, VerifyRowidColumnTypes) {
  make_master_schema();
  exec(conn(), u"CREATE TABLE t (n10 NUMBER(10), n102 NUMBER(10,2), n NUMBER, v VARCHAR2(9))");
  exec(conn(), u"CREATE VIEW tv AS SELECT * FROM t");
  // With flags of 3 the text column passes, yet a missing table and a quoted table name are still
  // refused, so those two checks do not depend on who keeps the ids.
  struct Case {
    const char *what;
    const char16_t *table;
    const char16_t *column;
    int32_t flags;
    int status;
  } const cases[] = {
      {"32-bit integer", u"T", u"N10", DB_REG_HAS_ROWID, 0},
      {"NUMBER without precision", u"T", u"N", DB_REG_HAS_ROWID, 0},
      {"decimal digits", u"T", u"N102", DB_REG_HAS_ROWID, -53},
      {"text", u"T", u"V", DB_REG_HAS_ROWID, -53},
      {"ids kept by the system: any column", u"T", u"V", 3, 0},
      {"missing table", u"NOSUCH", u"N", 3, -37},
      {"quote in the table", u"T\" --", u"N", 3, -66},
  };
  for (const Case &c : cases) {
    // A fresh record is built for each case because the call may set DB_REG_IS_VIEW in the
    // caller's object_flags.
    SE_Registration r = reg(1, c.table, c.column, c.flags);
    EXPECT_EQ(DB_registration_verify_table(conn(), &r), c.status)
        << c.what << ": " << utf8(conn()->xerr.message);
    EXPECT_EQ(r.object_flags & DB_REG_IS_VIEW, 0) << c.what;
  }
  // N is the column already accepted on the table itself, so what differs here is the view bit,
  // which the call adds to the record.
  SE_Registration v = reg(1, u"TV", u"N", DB_REG_HAS_ROWID);
  EXPECT_EQ(DB_registration_verify_table(conn(), &v), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(v.object_flags & DB_REG_IS_VIEW, DB_REG_IS_VIEW);
}

TEST_F(RegistrationScans, TruncateEmptiesTheDeltaTables) {
  exec(conn(), u"CREATE TABLE a4 (objectid INTEGER)");
  exec(conn(), u"CREATE TABLE d4 (objectid INTEGER)");
  exec(conn(), u"INSERT INTO a4 VALUES (1)");
  exec(conn(), u"INSERT INTO d4 VALUES (1)");
  // Without DB_REG_MULTIVERSION the call succeeds but leaves a4 alone, even though the id matches.
  // This test creates no ROADS table, and neither truncate call needs one.
  SE_Registration plain = reg(4, u"ROADS", u"OBJECTID", 3);
  EXPECT_EQ(DB_registered_table_truncate(conn(), &plain), 0);
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM a4"), "1");
  SE_Registration versioned = reg(4, u"ROADS", u"OBJECTID", 3 | DB_REG_MULTIVERSION);
  EXPECT_EQ(DB_registered_table_truncate(conn(), &versioned), 0) << utf8(conn()->xerr.message);
  // The two counts are strings, so + joins them: "0" and "0" give "00", which requires both tables
  // to be empty.
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM a4") + query(conn(), u"SELECT count(*) FROM d4"),
            "00");
}

TEST_F(RegistrationScans, PermissionsOfAList) {
  exec(conn(), u"CREATE TABLE roads (objectid INTEGER)");
  SE_Registration list[3] = {reg(1, u"ROADS", u"OBJECTID", 0), reg(2, u"ROADS", u"OBJECTID", 0),
                             reg(3, u"NOSUCH", u"OBJECTID", 0)};
  // -1 marks permissions not looked up yet. The second entry names the same table, so a repeated
  // look-up would turn its 4 into 30.
  list[0].permissions = -1;
  list[1].permissions = 4;  // known already: kept
  list[2].permissions = -1;
  // The list as a whole succeeds although its third table does not exist.
  ASSERT_EQ(DB_registration_list_get_permissions(conn(), list, 3), 0);
  EXPECT_EQ(list[0].permissions, 30);
  EXPECT_EQ(list[1].permissions, 4);
  EXPECT_EQ(DB_registration_list_get_permissions(conn(), nullptr, 0), 0);
}

TEST_F(RegistrationScans, ByBitmapInBatchesOf150) {
  ASSERT_EQ(DB_instance_system_multiset_create(conn()), 0) << utf8(conn()->xerr.message);
  reopen();  // the open looks the collection type up
  exec(conn(),
       u"BEGIN FOR i IN 1..230 LOOP INSERT INTO table_registry (registration_id, "
       u"table_name, owner, object_flags, registration_date) VALUES (i, 'T' || i, '" +
           owner() + u"', 0, 1); END LOOP; END;");
  // Bit n stands for registration id n + 1, so 400 bits cover ids 1 to 400.
  SE_BITMAP bitmap = SES_Bitmap_Create(400, 0);
  ASSERT_NE(bitmap, nullptr);
  SE_Registration r{};
  EXPECT_EQ(db_registration_scan_by_bitmap(conn(), 1, bitmap, &r), SE_FINISHED);  // no bit set
  // 200 set bits: ids 21..210 and 391..400 (no registrations there).
  for (LONG bit = 20; bit < 210; bit++) SES_Bitmap_Set(bitmap, bit);
  // The 190 bits above and these 10 exceed one batch of 150: ids 21..170 fill the first, while
  // 171..210 and the ten unmatched ids fall to the second.
  for (LONG bit = 390; bit < 400; bit++) SES_Bitmap_Set(bitmap, bit);
  std::vector<int32_t> ids;
  int rc = db_registration_scan_by_bitmap(conn(), 1, bitmap, &r);
  for (; rc == 0; rc = db_registration_scan_by_bitmap(conn(), 0, bitmap, &r)) {
    EXPECT_STREQ(r.marker, "ReG");
    ids.push_back(r.registration_id);
  }
  EXPECT_EQ(rc, SE_FINISHED) << utf8(conn()->xerr.message);
  ASSERT_EQ(ids.size(), 190u);
  for (size_t i = 0; i < ids.size(); i++) ASSERT_EQ(ids[i], static_cast<int32_t>(i + 21));
  // The scan is closed at its end although its statement stays prepared, so a fetch without a new
  // first call is refused.
  EXPECT_EQ(db_registration_scan_by_bitmap(conn(), 0, bitmap, &r), SE_NO_SCAN_OPEN);
  EXPECT_EQ(conn()->registration_scan_slot.prepared, 1);  // kept for the next list
  SES_Bitmap_Destroy(bitmap);
}

TEST_F(RegistrationScans, ModifiedInAStateRangeOfALineage) {
  exec(conn(), u"CREATE TABLE state_lineages (lineage_name INTEGER, lineage_id INTEGER)");
  exec(conn(), u"CREATE TABLE mvtables_modified (state_id INTEGER, registration_id INTEGER)");
  exec(conn(),
       u"BEGIN FOR i IN 1..5 LOOP INSERT INTO table_registry (registration_id, "
       u"table_name, owner, object_flags, registration_date, imv_view_name) VALUES (i, "
       u"'T' || i, '" +
           owner() + u"', 8, 1, 'T' || i || '_MV'); END LOOP; END;");
  // Lineage 7 holds states 10, 11 and 20; lineage 8 holds only state 30.
  exec(conn(),
       u"INSERT INTO state_lineages SELECT 7, 10 FROM dual UNION ALL SELECT 7, 11 FROM "
       u"dual UNION ALL SELECT 7, 20 FROM dual UNION ALL SELECT 8, 30 FROM dual");
  // Registration 2 is modified in both state 10 and state 11 but must be listed once. Registration
  // 5 is never modified and must not appear.
  exec(conn(),
       u"INSERT INTO mvtables_modified SELECT 10, 1 FROM dual UNION ALL SELECT 11, 2 "
       u"FROM dual UNION ALL SELECT 10, 2 FROM dual UNION ALL SELECT 20, 3 FROM dual "
       u"UNION ALL SELECT 30, 4 FROM dual");
  // For the range 10 to 20 of lineage 7, states 10 and 11 count and 20 does not, which gives
  // registrations 1 and 2 and leaves out 3.
  struct Case {
    const char *what;
    int64_t low, high, lineage;
    const char *ids;
  } const cases[] = {
      {"low included, high left out", 10, 20, 7, "1,2"},
      {"the whole lineage", 0, 100, 7, "1,2,3"},
      {"another lineage", 0, 100, 8, "4"},
      {"no state in range", 12, 20, 7, ""},
  };
  for (const Case &c : cases) {
    SE_Registration r{};
    std::string ids;
    int rc = db_registration_modified_scan(conn(), 1, c.low, c.high, c.lineage, &r);
    // Range and lineage matter only on the opening call; the fetches pass zeros and still continue
    // the same scan.
    for (; rc == 0; rc = db_registration_modified_scan(conn(), 0, 0, 0, 0, &r)) {
      ids += (ids.empty() ? "" : ",") + std::to_string(r.registration_id);
      EXPECT_EQ(utf8(r.imv_view_name), "T" + std::to_string(r.registration_id) + "_MV");
    }
    EXPECT_EQ(rc, SE_FINISHED) << c.what << utf8(conn()->xerr.message);
    EXPECT_EQ(ids, c.ids) << c.what;
    // This holds for the case without rows too: a scan that finishes on its first call is also
    // left closed.
    EXPECT_EQ(db_registration_modified_scan(conn(), 0, 0, 0, 0, &r), SE_NO_SCAN_OPEN) << c.what;
  }
}

}  // namespace
}  // namespace repotest
