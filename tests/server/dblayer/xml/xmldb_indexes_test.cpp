// XMLType columns' database objects against the server: the column made
// with its XMLIndex and validation trigger, the schema read back from the
// trigger, the alteration of its index, the refusals of unknown index
// kinds, and the column's removal with its own indexes and trigger only;
// the trigger-body tokenizer on its own.
#include <gtest/gtest.h>

#include <string>

#include "db_ora_errors.h"
#include "oci_fault.h"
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
      {"  (abc", 0, "("},
      {"12.5x", 0, "12.5"},
      {"abc.def", 0, "abc"},
      {"1-2", -1, nullptr},
      {"", 0, ""},
      {"   ", 0, ""},
      {"isSchemaValid('u')", 0, "isSchemaValid"},
      {"-7 ", 0, "-7"},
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
  // XMLType column `name` of T<id>, replacing an integer column of the
  // table T<id> (ID, NAME, DOC and the `more` columns), made when `fresh`;
  // with an index record and the schema when given.
  SE_XmlColumnInfo column(int32_t id, bool indexed, const std::u16string &schema,
                          const std::u16string &name = u"doc", bool fresh = true,
                          const std::u16string &more = u"") {
    if (fresh) business_table(id, u", name VARCHAR2(20), doc INTEGER" + more);
    SE_XmlColumnInfo info{};
    std::u16string table = owner() + u".T" + S16(id);
    db_wcopy(info.table_name, 226, table.c_str());
    db_wcopy(info.column_name, 32, name.c_str());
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

// Another user's table of the same name, its trigger visible to this
// user and named ahead of this user's, gives its schema to neither the
// session user's table nor the owner-qualified name; an owner or table
// in double quotes is the same one.
TEST_F(XmldbIndexes, SchemaOfTheOwnersTable) {
  column(85, false, u"urn:s:a.b.xsd");
  std::u16string other = owner().substr(0, 20) + u"_X";
  repotest::make_user(other);
  {
    repotest::BareSchema as_other(other);
    repotest::exec(as_other.get(), u"CREATE TABLE T85 (id INTEGER, doc XMLTYPE)");
    ASSERT_EQ(db_xmldb_schema_validate(as_other.get(), u"T85", u"DOC", u"urn:other.xsd", 1), 0);
    repotest::exec(as_other.get(), u"GRANT SELECT ON T85 TO " + owner());
  }
  const struct {
    std::u16string table;
    const char *schema;
  } cases[] = {{u"T85", "urn:s:a.b.xsd"},
               {owner() + u".T85", "urn:s:a.b.xsd"},
               {u"\"" + owner() + u"\".T85", "urn:s:a.b.xsd"},
               {owner() + u".\"T85\"", "urn:s:a.b.xsd"},
               {other + u".T85", "urn:other.xsd"},
               {u"\"" + other + u"\".T85", "urn:other.xsd"}};
  for (const auto &c : cases) {
    SE_WCHAR *schema = nullptr;
    ASSERT_EQ(db_xmldb_get_schema(conn(), c.table.c_str(), u"doc", &schema), 0) << utf8(c.table);
    EXPECT_EQ(utf8(schema), c.schema) << utf8(c.table);
  }
}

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
  EXPECT_EQ(db_xmldb_index_create(conn(), u"T85", u"DOC", u"t85_x3", nullptr, 3),
            SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(db_xmldb_index_create(conn(), u"T85", u"DOC", u"t85_x; drop table t85", nullptr, 1),
            -66);
  EXPECT_EQ(db_xmldb_schema_validate(conn(), u"T85", u"doc", u"urn:x'; drop table t85 --", 4), 0);
  EXPECT_EQ(list(u"SELECT COUNT(*) FROM user_triggers WHERE table_name = 'T85'"), "2");
  (void)info;
}

// Altering the index of an XMLType column: without an index record its
// XMLIndexes go; with none left one is made under the column's name;
// another user's index is refused.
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
  // Another user's index is refused before anything is dropped.
  SE_XmlIndexInfo foreign{};
  db_wcopy(foreign.owner, 32, u"SOMEONE_ELSE");
  info.index_info = &foreign;
  EXPECT_EQ(DB_xml_alter_index(conn(), &info, &stored, 0, &changed), SE_XML_INDEX_OTHER_USER);
  EXPECT_EQ(xml_indexes(87), "B_XML_IDX1_87_2");
  int32_t count = 0;
  SE_WCHAR **names = nullptr;
  ASSERT_EQ(db_xmldb_xmlindex_get_list(conn(), u"T87", &count, &names), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(utf8(names[0]), "B_XML_IDX1_87_2");
  SES_free_wstring_array(names);
}

// The description of an XMLType column comes from the table itself: no
// catalogue id, the XMLType flag, and the schema of the column's own
// validation trigger; other columns are no XML columns.
TEST_F(XmldbIndexes, ColumnInfoOfXmltypeColumns) {
  column(89, true, u"urn:s:a.b.xsd", u"doc2", true, u", doc2 INTEGER");
  column(89, false, u"", u"doc", false);
  const std::u16string table = owner() + u".T89";
  const struct {
    const char16_t *table, *column;
    int status;
    const char *schema;
  } cases[] = {
      {table.c_str(), u"DOC", 0, ""},        {table.c_str(), u"doc2", 0, "urn:s:a.b.xsd"},
      {u"T89", u"DOC2", 0, "urn:s:a.b.xsd"}, {table.c_str(), u"NAME", -343, ""},
      {table.c_str(), u"NOPE", -343, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(utf8(c.column));
    SE_XmlColumnInfo info{};
    info.column_id = 99;
    ASSERT_EQ(DB_xmlcolumn_get_info(conn(), c.table, c.column, &info), c.status)
        << utf8(conn()->xerr.message);
    EXPECT_EQ(utf8(info.xml_schema), c.schema);
    if (c.status != 0) continue;
    EXPECT_EQ(info.column_id, 0);
    EXPECT_EQ(info.xflags & XFLAG_DB_XML, XFLAG_DB_XML);
    EXPECT_EQ(utf8(info.table_name), utf8(table.c_str()));
    EXPECT_EQ(utf8(info.column_name), utf8(c.column));
    EXPECT_EQ(info.index_info, nullptr);
  }
}

// Removing one of two XMLType columns takes its own index and validation
// trigger and the column, and nothing else: the other column keeps its
// XMLIndex, trigger and schema, another column's text index and a plain
// index stay, and rows can still be written.
TEST_F(XmldbIndexes, RemovingAColumnKeepsTheOtherColumnsObjects) {
  // DOC2 first: each column's objects are named after its place when made.
  SE_XmlColumnInfo second = column(88, true, u"urn:s:a.b.xsd", u"doc2", true, u", doc2 INTEGER");
  SE_XmlColumnInfo info = column(88, true, u"urn:s:a.b.xsd", u"doc", false);
  repotest::exec(conn(), u"CREATE INDEX t88_name_tx ON T88 (name) INDEXTYPE IS CTXSYS.CONTEXT");
  repotest::exec(conn(), u"CREATE INDEX t88_id ON T88 (id)");
  EXPECT_EQ(xml_indexes(88), "B_XML_IDX1_88_2,B_XML_IDX1_88_3");
  EXPECT_EQ(list(u"SELECT trigger_name FROM user_triggers WHERE table_name = 'T88' ORDER BY 1"),
            "T882_IU,T883_IU");
  SE_WCHAR *schema = nullptr;
  ASSERT_EQ(db_xmldb_get_schema(conn(), u"T88", u"doc2", &schema), 0);
  EXPECT_EQ(utf8(schema), "urn:s:a.b.xsd");
  SE_Registration r = reg(88, 0x400000);
  ASSERT_EQ(DB_xmlcolumn_delete(conn(), &info, &r), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(list(u"SELECT index_name FROM user_indexes WHERE table_name = 'T88' ORDER BY 1"),
            "B_XML_IDX1_88_3,T88_ID,T88_NAME_TX");
  EXPECT_EQ(xml_indexes(88), "B_XML_IDX1_88_3");
  EXPECT_EQ(list(u"SELECT trigger_name FROM user_triggers WHERE table_name = 'T88'"), "T883_IU");
  EXPECT_EQ(list(u"SELECT column_name FROM user_tab_columns WHERE table_name = 'T88' ORDER BY "
                 u"column_id"),
            "ID,NAME,DOC2");
  EXPECT_EQ(list(u"SELECT index_name FROM user_ind_columns WHERE table_name = 'T88' AND "
                 u"column_name = 'DOC2'"),
            "B_XML_IDX1_88_3");
  ASSERT_EQ(db_xmldb_get_schema(conn(), u"T88", u"doc2", &schema), 0);
  EXPECT_EQ(utf8(schema), "urn:s:a.b.xsd");
  ASSERT_EQ(db_xmldb_get_schema(conn(), u"T88", u"doc", &schema), 0);
  EXPECT_EQ(utf8(schema), "");
  // The remaining trigger still guards its own column only.
  repotest::exec(conn(), u"INSERT INTO T88 (id, doc2) VALUES (1, XMLType('<p/>'))");
  EXPECT_NE(db_execute_ddlsql(conn(), u"INSERT INTO T88 (id, doc2) VALUES (2, XMLType('<q/>'))", 1,
                              DB_EXEC_PLAIN),
            0);
  EXPECT_EQ(list(u"SELECT COUNT(*) FROM T88"), "1");
  // Removing the last one leaves no trigger, and plain rows go in.
  ASSERT_EQ(DB_xmlcolumn_delete(conn(), &second, &r), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(list(u"SELECT COUNT(*) FROM user_triggers WHERE table_name = 'T88'"), "0");
  EXPECT_EQ(list(u"SELECT index_name FROM user_indexes WHERE table_name = 'T88' ORDER BY 1"),
            "T88_ID,T88_NAME_TX");
  repotest::exec(conn(), u"INSERT INTO T88 (id, name) VALUES (2, 'x')");
  EXPECT_EQ(list(u"SELECT COUNT(*) FROM T88"), "2");
}

// A column drop the server refuses leaves the column with its XMLIndex and
// its validation trigger; once it goes through, all three are gone.
TEST_F(XmldbIndexes, ARefusedColumnDropKeepsItsIndexAndTrigger) {
  SE_XmlColumnInfo info = column(89, true, u"urn:s:a.b.xsd");
  const std::u16string triggers =
      u"SELECT trigger_name FROM user_triggers WHERE table_name = 'T89' ORDER BY 1";
  const std::u16string columns =
      u"SELECT column_name FROM user_tab_columns WHERE table_name = 'T89' ORDER BY column_id";
  const std::string indexes = xml_indexes(89), validating = list(triggers);
  ASSERT_NE(indexes, "");
  ASSERT_NE(validating, "");
  SE_Registration r = reg(89, 0x400000);
  QELOCIExecuteFault("DROP COLUMN", DB_ORA_RESOURCE_BUSY);
  EXPECT_NE(DB_xmlcolumn_delete(conn(), &info, &r), 0);
  QELOCIExecuteFault(nullptr, 0);
  EXPECT_EQ(list(columns), "ID,NAME,DOC");
  EXPECT_EQ(xml_indexes(89), indexes);
  EXPECT_EQ(list(triggers), validating);
  ASSERT_EQ(DB_xmlcolumn_delete(conn(), &info, &r), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(list(columns), "ID,NAME");
  EXPECT_EQ(xml_indexes(89), "");
  EXPECT_EQ(list(triggers), "");
}

// Two XMLType columns made in the order in which the second takes the
// place the first had: each gets indexes and a trigger of its own, and
// altering one column's index leaves the other's.
TEST_F(XmldbIndexes, TwoColumnsInEitherOrderGetNamesOfTheirOwn) {
  column(90, true, u"urn:s:a.b.xsd", u"doc", true, u", doc2 INTEGER");
  SE_XmlColumnInfo second = column(90, true, u"urn:s:a.b.xsd", u"doc2", false);
  EXPECT_EQ(list(u"SELECT c.column_name || '=' || c.index_name FROM user_ind_columns c, "
                 u"user_xml_indexes x WHERE x.index_name = c.index_name AND c.table_name = 'T90' "
                 u"ORDER BY 1"),
            "DOC2=B_XML_IDX1_90_3,DOC=B_XML_IDX1_90_2");
  EXPECT_EQ(list(u"SELECT trigger_name FROM user_triggers WHERE table_name = 'T90' ORDER BY 1"),
            "T902_IU,T903_IU");
  for (const char16_t *name : {u"doc", u"doc2"}) {
    SE_WCHAR *schema = nullptr;
    ASSERT_EQ(db_xmldb_get_schema(conn(), u"T90", name, &schema), 0);
    EXPECT_EQ(utf8(schema), "urn:s:a.b.xsd");
  }
  repotest::exec(conn(), u"INSERT INTO T90 (id, doc, doc2) VALUES (1, XMLType('<p/>'), NULL)");
  EXPECT_NE(db_execute_ddlsql(conn(), u"INSERT INTO T90 (id, doc2) VALUES (2, XMLType('<q/>'))", 1,
                              DB_EXEC_PLAIN),
            0);
  // The second column's index goes and comes back under its old name; the
  // first column's stays throughout.
  SE_XmlIndexInfo stored{};
  int32_t changed = 0;
  second.index_info = nullptr;
  ASSERT_EQ(DB_xml_alter_index(conn(), &second, &stored, 0, &changed), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(xml_indexes(90), "B_XML_IDX1_90_2");
  ASSERT_EQ(DB_xml_alter_index(conn(), &second, &stored, 0, &changed), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(xml_indexes(90), "B_XML_IDX1_90_2,B_XML_IDX1_90_3");
}

// A table whose name holds lower case or a blank ("Gsq", "Gx q"), beside
// its twin of the same letters upper-cased: its XMLType column is made
// with its XMLIndex and validation trigger on that table, described and
// removed with them, and the twin's column, index and trigger stay.
TEST_F(XmldbIndexes, ColumnOfATableBesideItsUpperCaseTwin) {
  const struct { const char16_t *table, *twin; } cases[] = {{u"Gsq", u"GSQ"}, {u"Gx q", u"GX Q"}};
  const std::vector<SE_COLUMN_DEFW> columns = {writetest::column(u"ID", DB_COLTYPE_INT32),
                                               writetest::column(u"NAME", DB_COLTYPE_NSTRING, 20),
                                               writetest::column(u"DOC", DB_COLTYPE_INT32)};
  auto make = [&](int32_t id, const std::u16string &stored) {
    SE_XmlColumnInfo info{};
    const std::u16string table = owner() + u"." + quoted(stored);
    db_wcopy(info.table_name, 226, table.c_str());
    db_wcopy(info.column_name, 32, u"doc");
    db_wcopy(info.xml_schema, 1002, u"urn:s:a.b.xsd");
    info.xflags = XFLAG_DB_XML;
    info.index_info = &index_;
    SE_Registration r = stored_reg(id, stored, 0x400000);
    EXPECT_EQ(DB_xmlcolumn_create(conn(), &info, &r), 0) << utf8(conn()->xerr.message);
    return info;
  };
  // Columns, XMLIndexes and triggers of the table.
  auto objects = [&](const std::u16string &stored) {
    const std::u16string of = u" WHERE table_name = '" + stored + u"' ORDER BY 1";
    return list(u"SELECT column_name FROM user_tab_columns WHERE table_name = '" + stored +
                u"' ORDER BY column_id") +
           " " + list(u"SELECT index_name FROM user_xml_indexes" + of) + " " +
           list(u"SELECT trigger_name FROM user_triggers" + of);
  };
  auto schema = [&](const std::u16string &stored) {
    SE_XmlColumnInfo info{};
    const std::u16string table = owner() + u"." + quoted(stored);
    int rc = DB_xmlcolumn_get_info(conn(), table.c_str(), u"DOC", &info);
    return rc != 0 ? "status " + std::to_string(rc)
                   : utf8(info.table_name) + " " + utf8(info.xml_schema);
  };
  int32_t id = 71;
  for (const auto &c : cases) {
    SCOPED_TRACE(utf8(c.table));
    const int32_t mine = id++, twin = id++;
    stored_table(twin, c.twin, columns);
    stored_table(mine, c.table, columns);
    make(twin, c.twin);
    SE_XmlColumnInfo info = make(mine, c.table);
    const std::string m = std::to_string(mine), t = std::to_string(twin);
    const std::string table = utf8(c.table), upper = utf8(c.twin);
    EXPECT_EQ(objects(c.table), "ID,NAME,DOC B_XML_IDX1_" + m + "_2 " + table + "2_IU");
    EXPECT_EQ(objects(c.twin), "ID,NAME,DOC B_XML_IDX1_" + t + "_2 " + upper + "2_IU");
    const std::string o = utf8(owner()) + ".";
    EXPECT_EQ(schema(c.table), o + "\"" + table + "\" urn:s:a.b.xsd");
    SE_Registration r = stored_reg(mine, c.table, 0x400000);
    ASSERT_EQ(DB_xmlcolumn_delete(conn(), &info, &r), 0) << utf8(conn()->xerr.message);
    EXPECT_EQ(objects(c.table), "ID,NAME  ");
    EXPECT_EQ(objects(c.twin), "ID,NAME,DOC B_XML_IDX1_" + t + "_2 " + upper + "2_IU");
    // The column described before its removal is no column after it.
    EXPECT_EQ(schema(c.table), "status " + std::to_string(SE_XML_COLUMN_NOEXIST));
  }
}

// Load mode of an XMLType column drops the column's own indexes and keeps
// its validation trigger and the other column's index; both modes can be
// repeated; normal mode brings the index back under its name.
TEST_F(XmldbIndexes, LoadAndNormalModeOfAnXmltypeColumn) {
  SE_XmlColumnInfo info = column(91, true, u"urn:s:a.b.xsd", u"doc", true, u", doc2 INTEGER");
  column(91, true, u"", u"doc2", false);
  EXPECT_EQ(xml_indexes(91), "B_XML_IDX1_91_2,B_XML_IDX1_91_3");
  for (int round = 0; round < 2; round++) {
    ASSERT_EQ(DB_xml_set_load_mode(conn(), &info), 0) << utf8(conn()->xerr.message);
    EXPECT_EQ(xml_indexes(91), "B_XML_IDX1_91_3");
  }
  EXPECT_EQ(list(u"SELECT trigger_name FROM user_triggers WHERE table_name = 'T91'"), "T912_IU");
  repotest::exec(conn(), u"INSERT INTO T91 (id, doc) VALUES (1, XMLType('<p/>'))");
  EXPECT_NE(db_execute_ddlsql(conn(), u"INSERT INTO T91 (id, doc) VALUES (2, XMLType('<q/>'))", 1,
                              DB_EXEC_PLAIN),
            0);
  for (int round = 0; round < 2; round++) {
    ASSERT_EQ(DB_xml_set_normal_mode(conn(), &info), 0) << utf8(conn()->xerr.message);
    EXPECT_EQ(xml_indexes(91), "B_XML_IDX1_91_2,B_XML_IDX1_91_3");
  }
  // A column without an index record has no index to bring back.
  info.index_info = nullptr;
  ASSERT_EQ(DB_xml_set_load_mode(conn(), &info), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(DB_xml_set_normal_mode(conn(), &info), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(xml_indexes(91), "B_XML_IDX1_91_3");
}

}  // namespace
}  // namespace xmltest
