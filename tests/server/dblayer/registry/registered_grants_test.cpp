// Grants on registered tables against the real server: a second user reads
// the table and its companions (adds, deletes, row-lock tables, a layer's
// feature and grid tables) after a grant and no longer after the revoke;
// the companions follow the write privileges as the grantee keeps them.
#include <gtest/gtest.h>

#include <string>

#include "db_conn.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "layer_tables_fixture.h"
#include "qel_status.h"

namespace repotest {
namespace {

constexpr int32_t kLinesAreas = 0x4 | 0x10;

class RegisteredGrants : public LayerTablesTest {
 protected:
  // A registration record of the schema's table.
  SE_Registration reg(int32_t id, const std::u16string &table, int32_t flags) {
    SE_Registration r{};
    r.registration_id = id;
    std::copy(owner().begin(), owner().end(), r.owner);
    std::copy(table.begin(), table.end(), r.table_name);
    r.object_flags = flags;
    return r;
  }
  // The reader's privileges on one table, sorted and joined.
  std::string made(const std::u16string &table) {
    return query_list(conn(), u"SELECT privilege FROM user_tab_privs_made WHERE grantee = '" +
                                  std::u16string(kReader) + u"' AND table_name = '" + table +
                                  u"' ORDER BY 1");
  }
  std::string made(std::initializer_list<const char16_t *> tables) {
    std::string all;
    bool first = true;
    for (const char16_t *t : tables) {
      all += (first ? "" : "|") + made(t);
      first = false;
    }
    return all;
  }
  // Whether the reader, logged on as itself, can select from the table.
  bool reader_sees(const std::u16string &table) {
    instancetest::Instance reader(owner(), kReader, instancetest::password_of(kReader));
    EXPECT_EQ(reader.status(), 0) << utf8(reader->xerr.message);
    return dbtest::query_int(reader.get(), u"SELECT count(*) FROM " + owner() + u"." + table) >= 0;
  }
};

// A multiversioned table with row locks: SELECT alone reaches A, D and L
// as SELECT; a write privilege brings all four on A and D and the mask as
// given on L; the companions lose the writes only with the last of them.
TEST_F(RegisteredGrants, CompanionsFollowWrites) {
  for (const char16_t *t : {u"PARCELS", u"A7", u"D7", u"L7"})
    exec(conn(), std::u16string(u"CREATE TABLE ") + t + u" (id INTEGER)");
  SE_Registration r = reg(7, u"PARCELS", DB_REG_MULTIVERSION | DB_REG_ROW_LOCKS);
  struct Step {
    const char *name;
    bool grant;
    int32_t mask;
    int status;
    std::string after;  // PARCELS | A7 | D7 | L7
  } steps[] = {
      {"SELECT alone", true, DB_PRIV_SELECT, 0, "SELECT|SELECT|SELECT|SELECT"},
      {"UPDATE widens the companions", true, DB_PRIV_UPDATE, 0,
       "SELECT,UPDATE|DELETE,INSERT,SELECT,UPDATE|DELETE,INSERT,SELECT,UPDATE|SELECT,UPDATE"},
      {"INSERT on top", true, DB_PRIV_INSERT, 0,
       "INSERT,SELECT,UPDATE|DELETE,INSERT,SELECT,UPDATE|DELETE,INSERT,SELECT,UPDATE|"
       "INSERT,SELECT,UPDATE"},
      {"UPDATE goes while INSERT stays: companions untouched", false, DB_PRIV_UPDATE, 0,
       "INSERT,SELECT|DELETE,INSERT,SELECT,UPDATE|DELETE,INSERT,SELECT,UPDATE|INSERT,SELECT"},
      {"the last write goes from the companions too", false, DB_PRIV_INSERT, 0,
       "SELECT|SELECT|SELECT|SELECT"},
      {"SELECT goes everywhere", false, DB_PRIV_SELECT, 0, "|||"},
  };
  for (const Step &s : steps) {
    int rc = s.grant ? DB_registered_table_grant_access(conn(), &r, s.mask, 0, kReader)
                     : DB_registered_table_revoke_access(conn(), &r, s.mask, kReader);
    EXPECT_EQ(rc, s.status) << s.name << ": " << utf8(conn()->xerr.message);
    EXPECT_EQ(made({u"PARCELS", u"A7", u"D7", u"L7"}), s.after) << s.name;
  }
}

// What the reader sees: the table and its adds table after the grant,
// neither after the revoke.
TEST_F(RegisteredGrants, SecondUserReads) {
  for (const char16_t *t : {u"WELLS", u"A8", u"D8"})
    exec(conn(), std::u16string(u"CREATE TABLE ") + t + u" (id INTEGER)");
  SE_Registration r = reg(8, u"WELLS", DB_REG_MULTIVERSION);
  EXPECT_FALSE(reader_sees(u"WELLS"));
  ASSERT_EQ(DB_registered_table_grant_access(conn(), &r, DB_PRIV_SELECT, 0, kReader), 0)
      << utf8(conn()->xerr.message);
  EXPECT_TRUE(reader_sees(u"WELLS"));
  EXPECT_TRUE(reader_sees(u"A8"));
  ASSERT_EQ(DB_registered_table_revoke_access(conn(), &r, DB_PRIV_SELECT, kReader), 0)
      << utf8(conn()->xerr.message);
  EXPECT_FALSE(reader_sees(u"WELLS"));
  EXPECT_FALSE(reader_sees(u"A8"));
}

// A table with a layer is granted through the layer (its feature and grid
// tables too), then its companions; a failing companion leaves what was
// granted before it.
TEST_F(RegisteredGrants, LayerAndFailingCompanion) {
  exec(conn(), u"CREATE TABLE ROADS (id INTEGER, shape INTEGER)");
  LayerRecord layer(1, owner(), u"ROADS", u"SHAPE", DB_STORAGE_QELBINARY | kLinesAreas);
  ASSERT_EQ(insert(layer), 0);
  ASSERT_EQ(DB_layer_create_tables(conn(), 1, u"ROADS", 0, 0, 0, u""), 0)
      << utf8(conn()->xerr.message);
  exec(conn(), u"CREATE TABLE A9 (id INTEGER, shape INTEGER)");
  SE_Registration r = reg(9, u"ROADS", DB_REG_HAS_LAYER | DB_REG_MULTIVERSION);
  // D9 is missing: the grant fails there, after the layer and A9.
  EXPECT_EQ(DB_registered_table_grant_access(conn(), &r, DB_PRIV_SELECT, 0, kReader),
            SE_TABLE_NOEXIST);
  EXPECT_EQ(made({u"ROADS", u"F1", u"S1", u"A9"}), "SELECT|SELECT|SELECT|SELECT");
  exec(conn(), u"CREATE TABLE D9 (id INTEGER)");
  ASSERT_EQ(DB_registered_table_grant_access(conn(), &r, DB_PRIV_UPDATE, 0, kReader), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(made({u"ROADS", u"F1", u"D9"}),
            "SELECT,UPDATE|DELETE,INSERT,SELECT,UPDATE|DELETE,INSERT,SELECT,UPDATE");
  EXPECT_TRUE(reader_sees(u"F1"));
  ASSERT_EQ(DB_registered_table_revoke_access(conn(), &r, DB_PRIV_ALL, kReader), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(made({u"ROADS", u"F1", u"S1", u"A9", u"D9"}), "||||");
}

// Of two tables whose names differ only in case, a grant and a revoke on
// the registration of "Gs q" reach that table alone, never "GS Q".
TEST_F(RegisteredGrants, ATableIsGrantedByItsNameAsStored) {
  exec(conn(), u"CREATE TABLE \"Gs q\" (id INTEGER)");
  exec(conn(), u"CREATE TABLE \"GS Q\" (id INTEGER)");
  SE_Registration r = reg(11, u"Gs q", 0);
  ASSERT_EQ(DB_registered_table_grant_access(conn(), &r, DB_PRIV_UPDATE, 0, kReader), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(made({u"Gs q", u"GS Q"}), "SELECT,UPDATE|");
  ASSERT_EQ(DB_registered_table_revoke_access(conn(), &r, DB_PRIV_UPDATE, kReader), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(made({u"Gs q", u"GS Q"}), "SELECT|");
}

TEST_F(RegisteredGrants, RefusedArguments) {
  SE_Registration r = reg(10, u"NONE_HERE", 0);
  EXPECT_EQ(DB_registered_table_grant_access(conn(), nullptr, DB_PRIV_SELECT, 0, kReader),
            SE_INVALID_POINTER);
  EXPECT_EQ(DB_registered_table_revoke_access(conn(), &r, DB_PRIV_SELECT, nullptr),
            SE_INVALID_POINTER);
  EXPECT_EQ(DB_registered_table_grant_access(conn(), &r, DB_PRIV_SELECT, 0, kReader),
            SE_TABLE_NOEXIST);
  EXPECT_EQ(DB_registered_table_revoke_access(conn(), &r, DB_PRIV_SELECT, kReader),
            SE_TABLE_NOEXIST);
}

}  // namespace
}  // namespace repotest
