// Table lists on the real server, over a schema holding one table of each
// kind: unregistered with and without a native spatial column, registered
// with and without one, one registered in a second instance of the
// database, and support-table names; and the name tests alone.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "db_access.h"
#include "db_layers.h"
#include "db_registry.h"
#include "db_stream.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

class TableLists : public RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    if (IsSkipped()) return;
    make_master_schema();
    {
      BareSchema own(owner());
      ASSERT_EQ(DB_instance_registry_table_create(own.get(), nullptr), 0);
    }
    qel_ = MasterSchemaTest_open(u"QEL");
    inst_ = MasterSchemaTest_open(u"R_INST");
    exec(qel_->get(), u"DELETE FROM instances");
    exec(qel_->get(),
         u"INSERT INTO instances (instance_id, instance_name, creation_date, status, "
         u"time_last_modified) VALUES (1, '" +
             owner() + u"', SYSDATE, 0, SYSDATE)");
    exec(qel_->get(),
         u"INSERT INTO instances (instance_id, instance_name, creation_date, status, "
         u"time_last_modified) VALUES (2, 'R_INST', SYSDATE, 0, SYSDATE)");
    for (const char16_t *t : {u"PLAIN_FREE (id INTEGER)", u"PLAIN_REG (id INTEGER)",
                              u"ELSEWHERE (id INTEGER)", u"F12 (id INTEGER)", u"F12A (id INTEGER)",
                              u"GEO_FREE (id INTEGER, shape MDSYS.SDO_GEOMETRY)",
                              u"GEO_REG (id INTEGER, shape MDSYS.SDO_GEOMETRY)"})
      exec(conn(), std::u16string(u"CREATE TABLE ") + t);
    exec(conn(),
         u"INSERT INTO table_registry (registration_id, table_name, owner, object_flags, "
         u"registration_date) VALUES (1, 'PLAIN_REG', '" +
             owner() + u"', 0, 1)");
    exec(conn(),
         u"INSERT INTO table_registry (registration_id, table_name, owner, object_flags, "
         u"registration_date) VALUES (2, 'GEO_REG', '" +
             owner() + u"', 0, 1)");
    exec(inst_->get(), u"DELETE FROM table_registry");
    exec(inst_->get(),
         u"INSERT INTO table_registry (registration_id, table_name, owner, "
         u"object_flags, registration_date) VALUES (1, 'ELSEWHERE', '" +
             owner() + u"', 0, 1)");
  }
  void TearDown() override {
    if (qel_) exec(qel_->get(), u"DELETE FROM instances");
    if (inst_) exec(inst_->get(), u"DELETE FROM table_registry");
    RepositoryTest::TearDown();
  }
  static std::unique_ptr<instancetest::Instance> MasterSchemaTest_open(const std::u16string &u) {
    auto i = std::make_unique<instancetest::Instance>(u, u, instancetest::password_of(u));
    EXPECT_EQ(i->status(), 0) << utf8(i->get()->xerr.message);
    return i;
  }

  // The listed tables of this test's schema, "TABLE:column:type".
  std::string list(int32_t kinds) {
    int32_t count = 0, *types = nullptr;
    SE_WCHAR **names = nullptr, **columns = nullptr;
    int rc = DB_table_list_tables(conn(), kinds, &count, &names, &columns, &types);
    EXPECT_EQ(rc, 0) << utf8(conn()->xerr.message);
    std::string out, prefix = utf8(owner().c_str()) + ".";
    for (int32_t i = 0; i < count; i++) {
      std::string name = utf8(names[i]);
      if (name.rfind(prefix, 0) == 0) {
        if (!out.empty()) out += ",";
        out += name.substr(prefix.size()) + ":" + (columns[i] ? utf8(columns[i]) : "-") + ":" +
               std::to_string(types[i]);
      }
      free(names[i]);
      free(columns[i]);
    }
    free(names);
    free(columns);
    free(types);
    return out;
  }

  std::unique_ptr<instancetest::Instance> qel_, inst_;
};

TEST_F(TableLists, TablesByKind) {
  struct Case {
    const char *name;
    int32_t kinds;
    const char *tables;
  } const cases[] = {
      {"unregistered spatial", 0x8, "GEO_FREE:SHAPE:4"},
      {"unregistered plain, ordered with the spatial ones", 0xC,
       "F12A:-:-1,GEO_FREE:SHAPE:4,PLAIN_FREE:-:-1"},
      {"registered plain", 0x2, "PLAIN_REG:-:-1"},
      {"registered spatial", 0x10, "GEO_REG:SHAPE:4"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(list(c.kinds), c.tables);
  }
  std::string all = list(0x20);
  std::multiset<std::string> got,
      want{"F12A:-:-1",       "GEO_FREE:SHAPE:4", "PLAIN_FREE:-:-1", "PLAIN_REG:-:-1",
           "GEO_REG:SHAPE:4", "GEO_REG:-:-1"};  // no layer: also a plain registration
  for (size_t at = 0; at < all.size();) {
    size_t end = all.find(',', at);
    if (end == std::string::npos) end = all.size();
    got.insert(all.substr(at, end - at));
    at = end + 1;
  }
  EXPECT_EQ(got, want) << all;
  // a kept statement serves the second call of one kind
  EXPECT_EQ(list(0x8), "GEO_FREE:SHAPE:4");
}

TEST_F(TableLists, TablesForRegistration) {
  int32_t count = 0;
  SE_WCHAR **names = nullptr;
  ASSERT_EQ(DB_table_list(conn(), 0x2, owner().c_str(), &count, &names), 0)
      << utf8(conn()->xerr.message);
  std::string out, prefix = utf8(owner().c_str()) + ".";
  for (int32_t i = 0; i < count; i++) {
    std::string name = utf8(names[i]);
    if (name.rfind(prefix, 0) == 0) out += name.substr(prefix.size()) + ",";
    free(names[i]);
  }
  free(names);
  // registered here and support names are left out; a registration of
  // another instance is not this repository's
  EXPECT_EQ(out, "ELSEWHERE,F12A,GEO_FREE,PLAIN_FREE,");
  EXPECT_EQ(conn()->global_privileges_read, 1);
}

// The tables of owner (own tables and, for "other", those of R_TL_OTHER)
// that the registration list names for a mask, as "TABLE," each.
std::string S_listed(DB_ConnectionRecord *c, int32_t mask, const std::u16string &owner,
                     const std::string &schema) {
  int32_t count = 0;
  SE_WCHAR **names = nullptr;
  EXPECT_EQ(DB_table_list(c, mask, owner.c_str(), &count, &names), 0) << utf8(c->xerr.message);
  std::string out, prefix = schema + ".";
  for (int32_t i = 0; i < count; i++) {
    std::string name = utf8(names[i]);
    if (name.rfind(prefix, 0) == 0) out += name.substr(prefix.size()) + ",";
    free(names[i]);
  }
  free(names);
  return out;
}

// Another user's tables are listed as the mask asks: the SELECT-only
// listing (asked for, or because the user holds one of the asked
// privileges on any table) names every one that can be seen, one
// privilege or several only those granted so, none those with any grant.
TEST_F(TableLists, TheMaskDecidesWhichOfAnotherUsersTablesAreListed) {
  make_user(u"R_TL_OTHER");
  {
    BareSchema other(u"R_TL_OTHER");
    exec(other.get(), u"CREATE TABLE shared_sel (id INTEGER)");
    exec(other.get(), u"CREATE TABLE shared_upd (id INTEGER)");
    exec(other.get(), u"GRANT SELECT ON shared_sel TO " + owner());
    exec(other.get(), u"GRANT SELECT, UPDATE ON shared_upd TO " + owner());
  }
  const struct {
    int32_t mask, global;
    const char *listed;
  } cases[] = {
      {0x2, 0, "SHARED_SEL,SHARED_UPD,"},
      {0x4, 0, "SHARED_UPD,"},
      {0x6, 0, "SHARED_UPD,"},
      {0xC, 0, ""},
      {0x0, 0, "SHARED_SEL,SHARED_UPD,"},
      {0xC, 0x4, "SHARED_SEL,SHARED_UPD,"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.mask) + "/" + std::to_string(c.global));
    conn()->global_privileges = c.global;
    conn()->global_privileges_read = 1;
    EXPECT_EQ(S_listed(conn(), c.mask, owner(), "R_TL_OTHER"), c.listed);
    EXPECT_EQ(S_listed(conn(), c.mask, owner(), utf8(owner())),
              "ELSEWHERE,F12A,GEO_FREE,PLAIN_FREE,")
        << "the user's own tables, always";
  }
}

// Of two tables whose names differ only in case, "Gs q" is registered and
// "GS Q" is not: only the registered one is left out of the listing.
TEST_F(TableLists, TablesWhoseNamesDifferInCaseAreListedApart) {
  static const char *const kPackages[] = {"registry_util", nullptr};
  load_packages(conn(), kPackages);
  exec(conn(), u"CREATE TABLE \"Gs q\" (id INTEGER)");
  exec(conn(), u"CREATE TABLE \"GS Q\" (id INTEGER)");
  SE_Registration r{};
  std::memcpy(r.marker, "ReG", 4);
  r.registration_id = 3;
  SES_wstrcpy(r.owner, owner().c_str());
  SES_wstrcpy(r.table_name, u"Gs q");
  SES_wstrcpy(r.rowid_column, u"ID");
  ASSERT_EQ(DB_sp_registry_def_insert(conn(), &r), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(S_listed(conn(), 0x2, owner(), utf8(owner())),
            "ELSEWHERE,F12A,GEO_FREE,GS Q,PLAIN_FREE,");
}

// Without change-time stamps a registered table is listed unless another
// instance of the database has it registered.
TEST_F(TableLists, WithoutChangeTimesOnlyOtherInstancesRegistrationsCount) {
  setenv("QELNOFLAGGING", "1", 1);
  std::string listed = S_listed(conn(), 0x2, owner(), utf8(owner()));
  unsetenv("QELNOFLAGGING");
  EXPECT_EQ(listed, "F12A,GEO_FREE,GEO_REG,PLAIN_FREE,PLAIN_REG,");
}

// Without a repository, the ST_Geometry type's own tables are not listed
// once the type counts as present.
TEST_F(TableLists, TheStTypesTablesAreLeftOutWhereTheTypeIsPresent) {
  exec(conn(), u"CREATE TABLE st_units_of_measure (id INTEGER)");
  BareSchema bare(owner());
  DB_ConnectionRecord *c = bare.get();
  c->global_privileges_read = 1;
  for (int32_t release : {0, 1}) {
    SCOPED_TRACE(release);
    c->st_geometry_release = release;
    EXPECT_EQ(
        S_listed(c, 0x2, owner(), utf8(owner())).find("ST_UNITS_OF_MEASURE") != std::string::npos,
        release == 0);
  }
}

// The partitions of an ST_GEOMETRY index keep their rows in tables named
// S<geom id><partition>: while the admin user's partition index exists,
// those of the owner's partitions are never listed. The owner is matched as
// the index writes it, whichever way the caller spelt it (any case, or
// delimited).
TEST_F(TableLists, TheOwnersIndexPartitionTablesAreLeftOut) {
  struct PartitionIndex {
    DB_ConnectionRecord *qel;
    explicit PartitionIndex(DB_ConnectionRecord *c) : qel(c) {
      exec(qel,
           u"CREATE TABLE st_partition_index (owner NVARCHAR2(32), geom_id INTEGER, "
           u"partition_name NVARCHAR2(32))");
      exec(qel, u"GRANT SELECT ON st_partition_index TO PUBLIC");
    }
    ~PartitionIndex() { exec(qel, u"DROP TABLE st_partition_index"); }
  } index(qel_->get());
  exec(qel_->get(), u"INSERT INTO st_partition_index VALUES ('" + owner() + u"', 7, 'P1')");
  exec(qel_->get(), u"INSERT INTO st_partition_index VALUES ('R_TL_NOBODY', 7, 'P2')");
  exec(conn(), u"CREATE TABLE S7P1 (id INTEGER)");
  exec(conn(), u"CREATE TABLE S7P2 (id INTEGER)");
  conn()->global_privileges = 0;
  conn()->global_privileges_read = 1;
  std::u16string lower = owner();
  for (char16_t &ch : lower) ch = static_cast<char16_t>(std::tolower(ch));
  const std::string base = "ELSEWHERE,F12A,GEO_FREE,PLAIN_FREE,";
  const struct {
    int32_t present;
    std::u16string owner;
    std::string listed;
  } cases[] = {
      {0, owner(), base + "S7P1,S7P2,"},
      {1, owner(), base + "S7P2,"},
      {1, lower, base + "S7P2,"},
      {1, u"\"" + owner() + u"\"", base + "S7P2,"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(utf8(c.owner.c_str()) + "/" + std::to_string(c.present));
    conn()->st_partition_index_present = c.present;
    EXPECT_EQ(S_listed(conn(), 0x2, c.owner, utf8(owner())), c.listed);
  }
  conn()->st_partition_index_present = 0;
}

// The global privileges come from the user's own and the user's roles'
// system privileges, read once per connection.
TEST_F(TableLists, GlobalPrivilegesOfTheUserAndItsRoles) {
  make_user(u"R_TL_ANY");
  instancetest::sys_exec(u"GRANT SELECT ANY TABLE TO R_TL_ANY");
  static std::once_flag role;
  std::call_once(role, [] { instancetest::sys_exec(u"CREATE ROLE r_tl_writer"); });
  instancetest::sys_exec(u"GRANT UPDATE ANY TABLE, DELETE ANY TABLE TO r_tl_writer");
  instancetest::sys_exec(u"GRANT r_tl_writer TO R_TL_ANY");
  BareSchema any(u"R_TL_ANY");
  int32_t mask = -1;
  ASSERT_EQ(db_get_global_privileges(any.get(), &mask), 0) << utf8(any.get()->xerr.message);
  EXPECT_EQ(mask, 0x2 | 0x4 | 0x10);
  instancetest::sys_exec(u"REVOKE SELECT ANY TABLE FROM R_TL_ANY");
  ASSERT_EQ(db_get_global_privileges(any.get(), &mask), 0);
  EXPECT_EQ(mask, 0x2 | 0x4 | 0x10) << "read once per connection";
}

using SideTables = RepositoryTest;

TEST_F(SideTables, NamePatterns) {
  struct Case {
    const char16_t *owner, *table;
    int32_t groups;
    int side;
  } const cases[] = {
      {u"U", u"F12", 0, 1},
      {u"U", u"F12A", 0, 0},
      {u"U", u"S", 0, 0},
      {u"U", u"SX1", 0, 0},
      {u"U", u"S1", 0, 1},
      {u"U", u"A", 0, 0},
      {u"U", u"QEL_XML_DOC7", 0, 1},
      {u"U", u"QEL_XML_IDX", 0, 1},
      {u"U", u"BIN$X", 0, 1},
      {u"U", u"LAYERS", 0, 0},
      {u"U", u"LAYERS", 0x4, 1},
      {u"MDSYS", u"T", 0x8, 1},
      {u"U", u"ROZ_RELEASE", 0x2, 1},
      {u"U", u"ROZ_RELEASE", 0, 0},
      // Stored names the library never makes (quoted ones in lower case)
      // are a user's tables.
      {u"U", u"qel_xml_doc7", 0, 0},
      {u"U", u"qel_xml_Idx", 0, 0},
      {u"U", u"layers", 0x4, 0},
      {u"U", u"roz_release", 0x2, 0},
      {u"mdsys", u"T", 0x8, 0},
      {u"U", u"roz_items_vw", 0x8, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(utf8(c.table));
    EXPECT_EQ(db_is_side_table(conn(), c.owner, c.table, c.groups), c.side);
  }
  struct Support {
    const char16_t *table;
    int support;
  } const support[] = {{u"F12", 1},          {u"F12A", 0},         {u"A", 1},           {u"SX1", 0},
                       {u"QEL_XML_IDX3", 1}, {u"qel_xml_doc5", 0}, {u"Qel_Xml_Idx3", 0}};
  for (const Support &s : support) {
    SCOPED_TRACE(utf8(s.table));
    EXPECT_EQ(S_is_support_table(conn(), owner().c_str(), s.table), s.support);
  }
  // A name as SQL writes it: a plain part read in upper case, a quoted one
  // as it stands.
  DB_StreamRecord stream{};
  stream.connection = conn();
  const struct {
    const char16_t *name;
    int support;
  } named[] = {{u"f12", 1},     {u"\"F12\"", 1},      {u"U.\"F12\"", 1},
               {u"\"f12\"", 0}, {u"qel_xml_doc5", 1}, {u"\"qel_xml_doc5\"", 0}};
  for (const auto &n : named) {
    SCOPED_TRACE(utf8(n.name));
    EXPECT_EQ(DB_table_is_support_table(&stream, n.name), n.support);
  }
}

}  // namespace
}  // namespace repotest
