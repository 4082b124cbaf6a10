// XMLType columns' database objects against the server: the column made
// with its XMLIndex and validation trigger, the schema read back from the
// trigger, the alteration of its index, the refusals of unknown index
// kinds, and the column's removal with every domain index of its table;
// the trigger-body tokenizer on its own.
#include <gtest/gtest.h>

#include <string>

#include "qel_memory.h"
#include "qel_status.h"
#include "qel_string.h"
#include "xml_fixture.h"
#include "xml_internal.h"

namespace xmltest {
namespace {

TEST(XmldbTokenizer, TokensOfATriggerBody) {
  const struct {
    const char *text;
    int status;
    const char *token;  // null: the cursor is emptied
  } cases[] = {
      {"  (abc", 0, "("},     {"12.5x", 0, "12.5"}, {"abc.def", 0, "abc"},
      {"1-2", -1, nullptr},   {"", 0, ""},          {"   ", 0, ""},
      {"isSchemaValid('u')", 0, "isSchemaValid"},   {"-7 ", 0, "-7"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const char *cursor = c.text;
    int32_t length = -1;
    EXPECT_EQ(db_xmldb_next_token(&cursor, &length), c.status);
    if (!c.token) {
      EXPECT_EQ(cursor, nullptr);
      continue;
    }
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(std::string(cursor, size_t(length)), c.token);
  }
}

class XmldbIndexes : public XmlTest {
 protected:
  void SetUp() override {
    XmlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    host_registrations(0x400000);
    repotest::exec(conn(),
                   u"BEGIN DBMS_XMLSCHEMA.registerSchema(schemaurl => 'urn:s:a.b.xsd', schemadoc "
                   u"=> '<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element "
                   u"name=\"p\"/></xs:schema>'); END;");
  }
  // XMLType column DOC of T<id> (replacing its integer DOC), with an index
  // record and the schema when given.
  SE_XmlColumnInfo column(int32_t id, bool indexed, const std::u16string &schema) {
    business_table(id, u", name VARCHAR2(20), doc INTEGER");
    SE_XmlColumnInfo info{};
    std::u16string table = owner() + u".T" + S16(id);
    db_wcopy(info.table_name, 226, table.c_str());
    db_wcopy(info.column_name, 32, u"doc");
    db_wcopy(info.xml_schema, 1002, schema.c_str());
    info.xflags = XFLAG_DB_XML;
    info.index_info = indexed ? &index_ : nullptr;
    SE_Registration r = reg(id, 0x400000);
    EXPECT_EQ(DB_xmlcolumn_create(conn(), &info, &r), 0) << utf8(conn()->xerr.message);
    return info;
  }
  std::string xml_indexes(int32_t id) {
    return list(u"SELECT index_name FROM user_xml_indexes WHERE table_name = 'T" + S16(id) +
                u"' ORDER BY 1");
  }
  SE_XmlIndexInfo index_{};
};

// The column with its XMLIndex (named by registration id and position) and
// its trigger: documents the schema does not declare are refused, and the
// trigger gives the schema back.
TEST_F(XmldbIndexes, ColumnIndexAndValidationTrigger) {
  SE_XmlColumnInfo info = column(85, true, u"urn:s:a.b.xsd");
  EXPECT_EQ(xml_indexes(85), "B_XML_IDX1_85_2");
  EXPECT_EQ(list(u"SELECT trigger_name FROM user_triggers WHERE table_name = 'T85'"), "T852_IU");
  repotest::exec(conn(), u"INSERT INTO T85 (id, doc) VALUES (1, XMLType('<p/>'))");
  repotest::exec(conn(), u"INSERT INTO T85 (id, doc) VALUES (2, NULL)");
  EXPECT_NE(db_execute_ddlsql(conn(), u"INSERT INTO T85 (id, doc) VALUES (3, XMLType('<q/>'))", 1,
                              DB_EXEC_PLAIN),
            0);
  EXPECT_EQ(conn()->xerr.dbms_error, 20000);
  EXPECT_EQ(list(u"SELECT COUNT(*) FROM T85"), "2");
  SE_WCHAR *schema = nullptr;
  ASSERT_EQ(db_xmldb_get_schema(conn(), u"T85", u"doc", &schema), 0);
  EXPECT_EQ(utf8(schema), "urn:s:a.b.xsd");
  ASSERT_EQ(db_xmldb_get_schema(conn(), u"T85", u"name", &schema), 0);
  EXPECT_EQ(utf8(schema), "");
  business_table(86);
  ASSERT_EQ(db_xmldb_get_schema(conn(), u"T86", u"doc", &schema), 0);
  EXPECT_EQ(utf8(schema), "");
  // Index kinds: 1 and 2 only; names are names.
  EXPECT_EQ(db_xmldb_index_create(conn(), u"T85", u"DOC", u"t85_x3", nullptr, 3), -66);
  EXPECT_EQ(db_xmldb_index_create(conn(), u"T85", u"DOC", u"t85_x; drop table t85", nullptr, 1),
            -66);
  EXPECT_EQ(db_xmldb_schema_validate(conn(), u"T85", u"doc", u"urn:x'; drop table t85 --", 4), 0);
  EXPECT_EQ(list(u"SELECT COUNT(*) FROM user_triggers WHERE table_name = 'T85'"), "2");
  (void)info;
}

// Altering the index of an XMLType column: without an index record its
// XMLIndexes go; with none left one is made under the column's name.
TEST_F(XmldbIndexes, AlterIndexCreatesOrDrops) {
  SE_XmlColumnInfo info = column(87, true, u"");
  EXPECT_EQ(xml_indexes(87), "B_XML_IDX1_87_2");
  SE_XmlIndexInfo stored{};
  int32_t changed = 0;
  info.index_info = nullptr;
  ASSERT_EQ(DB_xml_alter_index(conn(), &info, &stored, 0, &changed), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(xml_indexes(87), "");
  ASSERT_EQ(DB_xml_alter_index(conn(), &info, &stored, 0, &changed), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(xml_indexes(87), "B_XML_IDX1_87_2");
  int32_t count = 0;
  SE_WCHAR **names = nullptr;
  ASSERT_EQ(db_xmldb_xmlindex_get_list(conn(), u"T87", &count, &names), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(utf8(names[0]), "B_XML_IDX1_87_2");
  SES_free_wstring_array(names);
}

// Removing the column drops every domain index of its table, a text index
// of another column included, and the column.
TEST_F(XmldbIndexes, RemovingTheColumnDropsTheDomainIndexes) {
  SE_XmlColumnInfo info = column(88, true, u"");
  repotest::exec(conn(), u"CREATE INDEX t88_name_tx ON T88 (name) INDEXTYPE IS CTXSYS.CONTEXT");
  repotest::exec(conn(), u"CREATE INDEX t88_id ON T88 (id)");
  SE_Registration r = reg(88, 0x400000);
  ASSERT_EQ(DB_xmlcolumn_delete(conn(), &info, &r), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(list(u"SELECT index_name FROM user_indexes WHERE table_name = 'T88'"), "T88_ID");
  EXPECT_EQ(list(u"SELECT column_name FROM user_tab_columns WHERE table_name = 'T88' ORDER BY "
                 u"column_id"),
            "ID,NAME");
}

}  // namespace
}  // namespace xmltest
