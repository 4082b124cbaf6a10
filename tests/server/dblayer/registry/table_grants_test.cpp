// Privileges on plain tables against the real server: GRANT and REVOKE of
// the four data privileges with SELECT kept for writers, the privileges one
// grantee holds, the owner's own mask, the grants copied onto a companion
// table grantee by grantee, and the grant list read back per grantee.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "db_instance.h"
#include "db_registry.h"
#include "qel_status.h"
#include "registry_internal.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

class TableGrants : public RepositoryTest {
 protected:
  // The privileges made on table to grantee, "PRIV[+]" joined with ",".
  std::string made(const std::u16string &table, const std::u16string &grantee) {
    return query_list(conn(),
                      u"SELECT privilege || DECODE(grantable, 'YES', '+', '') FROM "
                      u"user_tab_privs_made WHERE table_name = '" +
                          table + u"' AND grantee = '" + grantee + u"' ORDER BY privilege");
  }
};

// DB_table_grant_access adds SELECT to a write privilege, the db_ form
// grants the mask as given; the read-back mask follows both.
TEST_F(TableGrants, GrantAddsSelectToWriters) {
  instancetest::create_user(u"R_GR_A");
  exec(conn(), u"CREATE TABLE g1 (x INTEGER)");
  exec(conn(), u"CREATE TABLE g2 (x INTEGER)");
  EXPECT_EQ(DB_table_grant_access(conn(), u"g1", DB_PRIV_INSERT, 0, u"r_gr_a"), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(db_table_grant_access(conn(), u"g2", DB_PRIV_INSERT, 1, u"R_GR_A"), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(made(u"G1", u"R_GR_A"), "INSERT,SELECT");
  EXPECT_EQ(made(u"G2", u"R_GR_A"), "INSERT+");
  int32_t mask = -1;
  EXPECT_EQ(db_table_get_granted_permissions(conn(), u"r_gr_a", u"g1", &mask), 0);
  EXPECT_EQ(mask, DB_PRIV_INSERT | DB_PRIV_SELECT);
  EXPECT_EQ(db_table_get_granted_permissions(conn(), owner().c_str(), u"g1", &mask), 0);
  EXPECT_EQ(mask, DB_PRIV_ALL);
  EXPECT_EQ(db_table_get_granted_permissions(conn(), owner().c_str(), u"gone", &mask),
            SE_TABLE_NOEXIST);

  struct Case {
    const char *what;
    const char16_t *table, *grantee;
    int status;
  } refused[] = {
      {"no such table", u"gone", u"R_GR_A", SE_TABLE_NOEXIST},
      {"no such grantee", u"g1", u"NOBODY_HERE", SE_INVALID_USER},
      {"grantee text stays one name", u"g1", u"R_GR_A; drop table g1", SE_INVALID_USER},
      {"table text stays one name", u"g1 to public --", u"R_GR_A", SE_TABLE_NOEXIST},
      {"grantee with a quote", u"g1", u"R_GR_A\" --", SE_INVALID_PARAM_VALUE},
      {"table with a quote", u"g1\" to public --", u"R_GR_A", SE_INVALID_PARAM_VALUE},
  };
  for (const Case &c : refused)
    EXPECT_EQ(DB_table_grant_access(conn(), c.table, DB_PRIV_SELECT, 0, c.grantee), c.status)
        << c.what;
}

// SELECT stays while the grantee keeps a write privilege; all four go with
// REVOKE ALL; what was never granted is no failure.
TEST_F(TableGrants, RevokeKeepsSelectForWriters) {
  instancetest::create_user(u"R_GR_B");
  exec(conn(), u"CREATE TABLE r1 (x INTEGER)");
  ASSERT_EQ(DB_table_grant_access(conn(), u"r1", DB_PRIV_UPDATE, 0, u"R_GR_B"), 0);
  EXPECT_EQ(DB_table_revoke_access(conn(), u"r1", DB_PRIV_SELECT, u"R_GR_B"), SE_NOTHING_TO_REVOKE);
  EXPECT_EQ(made(u"R1", u"R_GR_B"), "SELECT,UPDATE");
  EXPECT_EQ(DB_table_revoke_access(conn(), u"r1", DB_PRIV_SELECT | DB_PRIV_UPDATE, u"R_GR_B"), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(made(u"R1", u"R_GR_B"), "");
  ASSERT_EQ(DB_table_grant_access(conn(), u"r1", DB_PRIV_ALL, 0, u"R_GR_B"), 0);
  EXPECT_EQ(made(u"R1", u"R_GR_B"), "DELETE,INSERT,SELECT,UPDATE");
  EXPECT_EQ(DB_table_revoke_access(conn(), u"r1", DB_PRIV_ALL, u"R_GR_B"), 0);
  EXPECT_EQ(made(u"R1", u"R_GR_B"), "");
  EXPECT_EQ(DB_table_revoke_access(conn(), u"r1", DB_PRIV_DELETE, u"R_GR_B"), 0);
  EXPECT_EQ(DB_table_revoke_access(conn(), u"r1", 0, u"R_GR_B"), 0);
}

// The privileges held are read on the table named, as stored: with a write
// privilege held on GSQ alone, SELECT on "Gsq" (or "Gs q" beside "GS Q") is
// revoked, not kept for a writer of the other table.
TEST_F(TableGrants, RevokeReadsTheTableAsStored) {
  instancetest::create_user(u"R_GR_Q");
  struct Case {
    const char16_t *table, *other, *stored;
  } cases[] = {
      {u"\"Gsq\"", u"GSQ", u"Gsq"},
      {u"\"Gs q\"", u"\"GS Q\"", u"Gs q"},
  };
  for (const Case &c : cases) {
    exec(conn(), u"CREATE TABLE " + std::u16string(c.table) + u" (x INTEGER)");
    exec(conn(), u"CREATE TABLE " + std::u16string(c.other) + u" (x INTEGER)");
    ASSERT_EQ(DB_table_grant_access(conn(), c.other, DB_PRIV_UPDATE, 0, u"R_GR_Q"), 0);
    ASSERT_EQ(DB_table_grant_access(conn(), c.table, DB_PRIV_SELECT, 0, u"R_GR_Q"), 0);
    EXPECT_EQ(DB_table_revoke_access(conn(), c.table, DB_PRIV_SELECT, u"R_GR_Q"), 0)
        << utf8(c.table) << " " << utf8(conn()->xerr.message);
    EXPECT_EQ(made(c.stored, u"R_GR_Q"), "") << utf8(c.table);
  }
}

// The owner holds all four; another user the privileges granted to it;
// a user without any sees mask 0.
TEST_F(TableGrants, PermissionsOfOwnerAndOthers) {
  instancetest::create_user(u"R_GR_C");
  exec(conn(), u"CREATE TABLE p1 (x INTEGER)");
  int32_t mask = -1;
  EXPECT_EQ(DB_table_get_permissions(conn(), conn()->user_name, u"p1", &mask), 0);
  EXPECT_EQ(mask, DB_PRIV_ALL);
  EXPECT_EQ(DB_table_get_grantee_permissions(conn(), conn()->user_name, u"gone", &mask),
            SE_TABLE_NOEXIST);
  int32_t count = -1;
  EXPECT_EQ(db_table_all_catalog_count(conn(), owner().c_str(), u"P1", &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(db_table_all_catalog_count(conn(), owner().c_str(), u"GONE", &count), 0);
  EXPECT_EQ(count, 0);

  ASSERT_EQ(DB_table_grant_access(conn(), u"p1", DB_PRIV_INSERT, 0, u"R_GR_C"), 0);
  instancetest::Instance other(owner(), u"R_GR_C", instancetest::password_of(u"R_GR_C"));
  ASSERT_EQ(other.status(), 0) << utf8(other->xerr.message);
  std::u16string table = owner() + u".P1";
  EXPECT_EQ(DB_table_get_permissions(other.get(), u"R_GR_C", table.c_str(), &mask), 0);
  EXPECT_EQ(mask, DB_PRIV_INSERT | DB_PRIV_SELECT);
  ASSERT_EQ(DB_table_revoke_access(conn(), u"p1", DB_PRIV_ALL, u"R_GR_C"), 0);
  EXPECT_EQ(DB_table_get_permissions(other.get(), u"R_GR_C", table.c_str(), &mask), 0);
  EXPECT_EQ(mask, 0);
}

// Each grantee gets one GRANT of what it may pass on and one of the rest,
// an UPDATE widened to INSERT and DELETE; privileges other users made on
// the source stay theirs; a source without grants copies nothing.
TEST_F(TableGrants, GrantsAreDuplicatedPerGrantee) {
  instancetest::create_user(u"R_GR_D");
  instancetest::create_user(u"R_GR_E");
  exec(conn(), u"CREATE TABLE src (x INTEGER)");
  exec(conn(), u"CREATE TABLE dst (x INTEGER)");
  exec(conn(), u"CREATE TABLE dst2 (x INTEGER)");
  exec(conn(), u"CREATE TABLE bare (x INTEGER)");
  exec(conn(), u"GRANT SELECT ON src TO R_GR_D WITH GRANT OPTION");
  exec(conn(), u"GRANT UPDATE ON src TO R_GR_D");
  exec(conn(), u"GRANT INSERT ON src TO R_GR_E");
  EXPECT_EQ(db_table_duplicate_grants(conn(), u"SRC", (owner() + u".dst").c_str(), 1), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(made(u"DST", u"R_GR_D"), "DELETE,INSERT,SELECT+,UPDATE");
  EXPECT_EQ(made(u"DST", u"R_GR_E"), "INSERT");

  const SE_WCHAR *targets[] = {u"dst2"};
  EXPECT_EQ(DB_table_duplicate_privileges(conn(), owner().c_str(), u"src", 1, targets), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(made(u"DST2", u"R_GR_D"), "SELECT+,UPDATE");
  EXPECT_EQ(db_table_duplicate_grants(conn(), u"bare", u"dst2", 1), 0);
  EXPECT_EQ(db_table_duplicate_grants(conn(), u"SRC", u"DST\"; --", 1), SE_INVALID_PARAM_VALUE);
}

// A grantee whose name only a quoted form can write (a point in it) gets
// its grant on the copy: it was skipped, the copy answering 0.
TEST_F(TableGrants, GranteesOfQuotedNamesAreCopiedOrTheCopyFails) {
  instancetest::sys_exec(u"CREATE USER \"R.GR_DOT\" IDENTIFIED BY pw_d");
  exec(conn(), u"CREATE TABLE src (x INTEGER)");
  exec(conn(), u"CREATE TABLE dst (x INTEGER)");
  exec(conn(), u"GRANT SELECT ON src TO \"R.GR_DOT\"");
  EXPECT_EQ(db_table_duplicate_grants(conn(), u"SRC", u"DST", 1), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(made(u"DST", u"R.GR_DOT"), "SELECT");
}

// One record per grantee with the masks split by grant option; a grantee
// whose name needs quotes comes back quoted.
TEST_F(TableGrants, GrantListPerGrantee) {
  instancetest::create_user(u"R_GR_F");
  instancetest::sys_exec(u"CREATE USER \"r_gr_mixed\" IDENTIFIED BY pw_m");
  exec(conn(), u"CREATE TABLE l1 (x INTEGER)");
  exec(conn(), u"CREATE TABLE l2 (x INTEGER)");
  exec(conn(), u"GRANT SELECT ON l1 TO R_GR_F WITH GRANT OPTION");
  exec(conn(), u"GRANT UPDATE ON l1 TO R_GR_F");
  exec(conn(), u"GRANT DELETE ON l1 TO \"r_gr_mixed\"");
  SE_GrantInfo *list = nullptr;
  int32_t count = -1;
  ASSERT_EQ(DB_table_get_grantinfo_list(conn(), owner().c_str(), u"l1", &list, &count), 0)
      << utf8(conn()->xerr.message);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(utf8(list[0].grantee), "R_GR_F");
  EXPECT_EQ(list[0].grantable_privileges, DB_PRIV_SELECT);
  EXPECT_EQ(list[0].privileges, DB_PRIV_UPDATE);
  EXPECT_EQ(utf8(list[1].grantee), "\"r_gr_mixed\"");
  EXPECT_EQ(list[1].grantable_privileges, 0);
  EXPECT_EQ(list[1].privileges, DB_PRIV_DELETE);
  free(list);

  EXPECT_EQ(DB_table_get_grantinfo_list(conn(), owner().c_str(), u"l2", &list, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(DB_table_get_grantinfo_list(conn(), owner().c_str(), u"gone", &list, &count),
            SE_TABLE_NOEXIST);
}

}  // namespace
}  // namespace repotest
