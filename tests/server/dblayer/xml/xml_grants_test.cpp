// Side-table access of XML columns against the server: a grant on a table
// with an XML column reaches its document and index tables, UPDATE bringing
// the side-table rights an update of a value needs; revokes keep what the
// grantee still needs.
#include <gtest/gtest.h>

#include <string>

#include "db_instance_fixture.h"
#include "db_registry.h"
#include "qel_status.h"
#include "qel_string.h"
#include "xml_fixture.h"

namespace xmltest {
namespace {

class XmlGrants : public XmlTest {
 protected:
  // The privileges made on table to the grantee, joined with ",".
  std::string made(const std::u16string &table, const std::u16string &grantee = u"R_XG_A") {
    return list(u"SELECT privilege FROM user_tab_privs_made WHERE table_name = '" + table +
                u"' AND grantee = '" + grantee + u"' ORDER BY privilege");
  }
};

TEST_F(XmlGrants, SideTablesFollowTheBusinessTable) {
  instancetest::create_user(u"R_XG_A");
  SE_XmlIndexInfo idx = index_record(u"G_IDX", {{u"/r/n", 2}});
  ASSERT_EQ(DB_xmlindex_create(conn(), &idx), 0);
  indexes_.push_back(idx);
  business_table(83);
  std::u16string n = S16(xml_column(83, &indexes_.back()));
  std::u16string doc = u"QEL_XML_DOC" + n, ix = u"QEL_XML_IDX" + n;
  SE_Registration r = reg(83);
  struct Step {
    const char *what;
    bool grant;
    int32_t mask, kept;
    int status;
    const char *business, *side;
  } steps[] = {
      {"insert", true, DB_PRIV_INSERT, 0, 0, "INSERT,SELECT", "INSERT,SELECT"},
      {"update", true, DB_PRIV_UPDATE, 0, 0, "INSERT,SELECT,UPDATE", "DELETE,INSERT,SELECT,UPDATE"},
      {"revoke update, insert kept", false, DB_PRIV_UPDATE, DB_PRIV_INSERT | DB_PRIV_SELECT, 0,
       "INSERT,SELECT,UPDATE", "INSERT,SELECT"},
      {"only select to revoke while insert is kept", false, DB_PRIV_SELECT, DB_PRIV_INSERT, -441,
       "INSERT,SELECT,UPDATE", "INSERT,SELECT"},
      {"nothing to revoke", false, 0, 0, 0, "INSERT,SELECT,UPDATE", "INSERT,SELECT"},
      {"revoke the rest", false, DB_PRIV_SELECT | DB_PRIV_INSERT, 0, 0, "INSERT,SELECT,UPDATE", ""},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.what);
    int rc = s.grant ? db_xml_grant_access(conn(), &r, s.mask, 0, u"R_XG_A")
                     : db_xml_revoke_access(conn(), &r, s.mask, u"R_XG_A", s.kept);
    EXPECT_EQ(rc, s.status) << utf8(conn()->xerr.message);
    // The business table is the caller's to revoke on.
    EXPECT_EQ(made(u"T83"), s.business);
    EXPECT_EQ(made(doc), s.side);
    EXPECT_EQ(made(ix), s.side);
  }
}

// A registered table whose name holds lower case and a blank takes the
// grant itself, not "GX Q", the table its name upper-cased names.
TEST_F(XmlGrants, AGrantReachesTheTableAsStored) {
  instancetest::create_user(u"R_XG_C");
  repotest::exec(conn(), u"CREATE TABLE \"Gx q\" (id INTEGER)");
  repotest::exec(conn(), u"CREATE TABLE \"GX Q\" (id INTEGER)");
  SE_Registration r = writetest::registration(85, owner(), u"Gx q", 0);
  ASSERT_EQ(db_xml_grant_access(conn(), &r, DB_PRIV_SELECT, 0, u"R_XG_C"), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(made(u"Gx q", u"R_XG_C"), "SELECT");
  EXPECT_EQ(made(u"GX Q", u"R_XG_C"), "");
}

// The registered table as a whole: a revoke reaches the business table as
// well as the side tables, which lose what the grantee no longer keeps.
TEST_F(XmlGrants, RegisteredTableRevokeReachesEverything) {
  instancetest::create_user(u"R_XG_B");
  business_table(84);
  std::u16string doc = u"QEL_XML_DOC" + S16(xml_column(84, nullptr));
  SE_Registration r = reg(84, DB_REG_HAS_XML);
  auto made_b = [&](const std::u16string &table) {
    return list(u"SELECT privilege FROM user_tab_privs_made WHERE table_name = '" + table +
                u"' AND grantee = 'R_XG_B' ORDER BY privilege");
  };
  ASSERT_EQ(DB_registered_table_grant_access(conn(), &r, DB_PRIV_UPDATE, 0, u"R_XG_B"), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(made_b(u"T84"), "SELECT,UPDATE");
  EXPECT_EQ(made_b(doc), "DELETE,INSERT,SELECT,UPDATE");
  ASSERT_EQ(DB_registered_table_revoke_access(conn(), &r, DB_PRIV_UPDATE, u"R_XG_B"), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(made_b(u"T84"), "SELECT");
  EXPECT_EQ(made_b(doc), "SELECT") << "no write kept: INSERT and DELETE go with UPDATE";
  ASSERT_EQ(DB_registered_table_revoke_access(conn(), &r, DB_PRIV_SELECT, u"R_XG_B"), 0);
  EXPECT_EQ(made_b(u"T84") + "|" + made_b(doc), "|");
}

}  // namespace
}  // namespace xmltest
