// XML columns against the server: the objects a column is made of, the
// column's description read back through the catalogue and the cache, the
// business-table columns refused, the storage chosen by DBTUNE, and the
// column's removal and truncation.
#include <gtest/gtest.h>

#include "qel_status.h"
#include "qel_string.h"
#include "xml_fixture.h"
#include "xml_internal.h"

namespace xmltest {
namespace {

class XmlTables : public XmlTest {};

// A column with an index gets its document table, tag-index table, both
// sequences (stepping by 10), the business column with index and foreign
// key, and a catalogue row that the column look-ups read back.
TEST_F(XmlTables, ColumnObjectsAndDescription) {
  SE_XmlIndexInfo idx = index_record(u"DOC_IDX", {{u"/a/b", 2}});
  ASSERT_EQ(DB_xmlindex_create(conn(), &idx), 0);
  business_table(3, u", name NVARCHAR2(20)");
  int32_t n = xml_column(3, &idx);
  ASSERT_GT(n, 0);
  std::u16string N = S16(n);
  EXPECT_EQ(
      list(u"SELECT table_name FROM user_tables WHERE table_name LIKE 'QEL_XML_%' ORDER BY 1"),
      "QEL_XML_COLUMNS,QEL_XML_DOC" + std::to_string(n) + ",QEL_XML_IDX" + std::to_string(n) +
          ",QEL_XML_INDEXES,QEL_XML_INDEX_TAGS");
  EXPECT_EQ(list(u"SELECT xml_doc" + N + u"_id_generator.NEXTVAL FROM dual"), "1");
  EXPECT_EQ(list(u"SELECT xml_doc" + N + u"_id_generator.NEXTVAL FROM dual"), "11");
  EXPECT_EQ(list(u"SELECT xml_idx" + N + u"_id_generator.NEXTVAL FROM dual"), "1");
  EXPECT_EQ(
      list(u"SELECT column_name FROM user_tab_columns WHERE table_name = 'T3' ORDER BY column_id"),
      "ID,NAME,DOC");
  EXPECT_EQ(list(u"SELECT index_name FROM user_indexes WHERE table_name = 'T3'"),
            "QEL_XMLID_IX" + std::to_string(n));
  EXPECT_EQ(list(u"SELECT constraint_name FROM user_constraints WHERE table_name = 'T3' AND "
                 u"constraint_type = 'R'"),
            "QEL_XMLID_FK" + std::to_string(n));

  SE_XmlColumnInfo info{};
  std::u16string table = owner() + u".T3";
  ASSERT_EQ(DB_xmlcolumn_get_info(conn(), table.c_str(), u"DOC", &info), 0);
  EXPECT_EQ(info.column_id, n);
  EXPECT_EQ(utf8(info.table_name), utf8(table));
  EXPECT_EQ(utf8(info.column_name), "DOC");
  EXPECT_EQ(info.xflags, XFLAG_QEL_XML | XFLAG_DOC_BLOB);
  ASSERT_NE(info.index_info, nullptr);
  EXPECT_EQ(info.index_info->index_id, idx.index_id);
  ASSERT_EQ(info.index_info->tag_count, 1);
  EXPECT_EQ(utf8(info.index_info->tags[0].tag_name), "/a/b");
  DB_xmlindex_free_tags(info.index_info);
  free(info.index_info);
  EXPECT_EQ(DB_xmlcolumn_get_info(conn(), table.c_str(), u"NAME", &info), SE_XML_COLUMN_NOEXIST);

  // Only an integer column of that name is an XML column in a described list.
  SE_COLUMN_DEFW defs[3] = {writetest::column(u"ID", DB_COLTYPE_INT32),
                            writetest::column(u"DOC", DB_COLTYPE_INT32),
                            writetest::column(u"NAME", DB_COLTYPE_NSTRING, 20)};
  SE_Registration r = reg(3);
  ASSERT_EQ(db_find_xml_column(conn(), &r, 3, defs), 0);
  EXPECT_EQ(defs[0].qel_type, DB_COLTYPE_INT32);
  EXPECT_EQ(defs[1].qel_type, DB_COLTYPE_XML);
  EXPECT_EQ(defs[2].qel_type, DB_COLTYPE_NSTRING);
  int32_t id = 0;
  ASSERT_EQ(db_xml_column_get_id_by_name(conn(), 3, u"doc", &id), 0);
  EXPECT_EQ(id, n);
  DB_xmlindex_free_tags(&idx);
}

// An existing business column must be a nullable integer column without
// values; an unknown keyword is refused; nothing is left behind, nor is
// anything of another's taken away.
TEST_F(XmlTables, RefusedBusinessColumns) {
  struct Case {
    const char *name;
    const char16_t *columns;
    const char16_t *keyword;
    int status;
    const char16_t *column = u"DOC";
  } cases[] = {
      {"a value in the column", u", doc INTEGER", u"", SE_XML_COLUMN_NOT_EMPTY},
      {"text column", u", doc NVARCHAR2(10)", u"", SE_INVALID_COLUMN_TYPE},
      {"not null", u", doc INTEGER NOT NULL", u"", SE_COLUMN_NOT_NULLABLE},
      {"keyword without rows", u"", u"NO_SUCH_KEYWORD", SE_INVALID_DBTUNE_KEYWORD},
      // The name goes into the business table's DDL: only a name is taken.
      {"column name that is more DDL", u"", u"", SE_INVALID_PARAM_VALUE, u"DOC INTEGER, X"},
      {"column name with a quote", u"", u"", SE_INVALID_PARAM_VALUE, u"DOC\"X"},
      {"column name with a comment", u"", u"", SE_INVALID_PARAM_VALUE, u"DOC--"},
  };
  int32_t id = 10;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    business_table(id, c.columns);
    if (c.status == SE_XML_COLUMN_NOT_EMPTY)
      repotest::exec(conn(), u"INSERT INTO T" + S16(id) + u" VALUES (1, 5)");
    SE_XmlColumnInfo info{};
    std::u16string table = owner() + u".T" + S16(id);
    db_wcopy(info.table_name, 226, table.c_str());
    db_wcopy(info.column_name, 32, c.column);
    db_wcopy(info.config_keyword, 32, c.keyword);
    SE_Registration r = reg(id);
    EXPECT_EQ(DB_xmlcolumn_create(conn(), &info, &r), c.status);
    id++;
  }
  // The column's business-table index name held by another index: the
  // create is refused and that index stays.
  business_table(id);
  const std::string next = one(u"SELECT " + std::u16string(conn()->schema_owner) +
                               u".XML_COLUMN_ID_GENERATOR.NEXTVAL FROM dual");
  const std::u16string taken = u"QEL_XMLID_IX" + S16(std::stoi(next) + 1);
  repotest::exec(conn(), u"CREATE INDEX " + taken + u" ON T10 (id)");
  SE_XmlColumnInfo info{};
  std::u16string table = owner() + u".T" + S16(id);
  db_wcopy(info.table_name, 226, table.c_str());
  db_wcopy(info.column_name, 32, u"DOC");
  SE_Registration r = reg(id);
  EXPECT_NE(DB_xmlcolumn_create(conn(), &info, &r), 0);
  EXPECT_EQ(one(u"SELECT table_name FROM user_indexes WHERE index_name = '" + taken + u"'"), "T10");
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM qel_xml_columns"), "0");
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM user_tables WHERE table_name LIKE 'QEL_XML_DOC%'"), "0");
}

// The document column follows XML_DOC_MODE and XML_DOC_UNCOMPRESSED_TYPE.
TEST_F(XmlTables, DocumentStorageByKeyword) {
  repotest::exec(conn(),
                 u"INSERT INTO dbtune (keyword, parameter_name, config_string) VALUES "
                 u"('XNCLOB', 'XML_DOC_MODE', 'uncompressed')");
  repotest::exec(conn(),
                 u"INSERT INTO dbtune (keyword, parameter_name, config_string) VALUES "
                 u"('XNCLOB', 'XML_DOC_UNCOMPRESSED_TYPE', 'NCLOB')");
  repotest::exec(conn(),
                 u"INSERT INTO dbtune (keyword, parameter_name, config_string) VALUES "
                 u"('XRAW', 'XML_DOC_MODE', 'UNCOMPRESSED')");
  repotest::exec(conn(),
                 u"INSERT INTO dbtune (keyword, parameter_name, config_string) VALUES "
                 u"('XZIP', 'XML_DOC_MODE', 'COMPRESSED')");
  struct Case {
    const char16_t *keyword;
    int32_t xflags;
    const char *type;
  } cases[] = {{u"XNCLOB", 2 | 16 | 128, "NCLOB"},
               {u"XRAW", 2 | 4 | 128, "BLOB"},
               {u"XZIP", 128, "BLOB"},
               {u"", 4 | 128, "BLOB"}};
  int32_t id = 20;
  for (const Case &c : cases) {
    SCOPED_TRACE(utf8(c.keyword));
    business_table(id);
    int32_t n = xml_column(id, nullptr, c.keyword);
    SE_XmlColumnInfo info{};
    std::u16string table = owner() + u".T" + S16(id);
    ASSERT_EQ(DB_xmlcolumn_get_info(conn(), table.c_str(), u"DOC", &info), 0);
    EXPECT_EQ(info.xflags, c.xflags);
    EXPECT_EQ(info.index_info, nullptr);
    EXPECT_EQ(one(u"SELECT data_type FROM user_tab_columns WHERE table_name = 'QEL_XML_DOC" +
                  S16(n) + u"' AND column_name = 'XML_DOC'"),
              c.type);
    EXPECT_EQ(
        one(u"SELECT COUNT(*) FROM user_tables WHERE table_name = 'QEL_XML_IDX" + S16(n) + u"'"),
        "0");
    id++;
  }
}

// Truncating empties the side tables; removing the index table clears the
// column's index; removing the column drops the business column, its
// sequence, its document table and catalogue row.
TEST_F(XmlTables, RemovalAndTruncation) {
  SE_XmlIndexInfo idx = index_record(u"T_IDX", {{u"/a", 2}});
  ASSERT_EQ(DB_xmlindex_create(conn(), &idx), 0);
  business_table(30);
  int32_t n = xml_column(30, &idx);
  std::u16string N = S16(n);
  repotest::exec(conn(), u"INSERT INTO qel_xml_doc" + N +
                             u" (qel_xml_id, xml_doc) VALUES (1, hextoraw('00'))");
  repotest::exec(conn(),
                 u"INSERT INTO qel_xml_idx" + N +
                     u" (xml_key_column, qel_xml_id, tag_id, double_tag) VALUES (1, 1, 1, 5)");
  SE_Registration r = reg(30);
  // A row still holding a document: refused before anything is emptied,
  // every key still in force.
  repotest::exec(conn(), u"INSERT INTO t30 (id, doc) VALUES (1, 1)");
  EXPECT_EQ(DB_xml_column_truncate(conn(), &r, u"doc"), SE_XML_COLUMN_NOT_EMPTY);
  EXPECT_EQ(
      one(u"SELECT COUNT(*) FROM qel_xml_doc" + N) + one(u"SELECT COUNT(*) FROM qel_xml_idx" + N),
      "11");
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM user_constraints WHERE constraint_name IN ('QEL_XMLID_FK" +
                N + u"', 'XMLIX" + N + u"_FK1') AND status = 'ENABLED'"),
            "2");
  repotest::exec(conn(), u"DELETE FROM t30");
  ASSERT_EQ(DB_xml_column_truncate(conn(), &r, u"DOC"), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM qel_xml_doc" + N), "0");
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM qel_xml_idx" + N), "0");
  EXPECT_EQ(DB_xml_column_truncate(conn(), &r, u"ID"), SE_XML_COLUMN_NOEXIST);
  // A catalogue that cannot be read is a database failure with its cause,
  // not a column that is missing.
  repotest::exec(conn(), u"ALTER TABLE qel_xml_columns RENAME TO qel_xml_columns_away");
  EXPECT_EQ(DB_xml_column_truncate(conn(), &r, u"DOC"), SE_DB_IO_ERROR);
  EXPECT_EQ(conn()->xerr.dbms_error, 942);
  repotest::exec(conn(), u"ALTER TABLE qel_xml_columns_away RENAME TO qel_xml_columns");

  // The index table goes first (the document table is its parent).
  ASSERT_EQ(DB_xml_delete_index_table(conn(), n), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM user_tables WHERE table_name = 'QEL_XML_IDX" + N + u"'"),
            "0");
  EXPECT_EQ(one(u"SELECT NVL(index_id, 0) FROM qel_xml_columns"), "0");
  EXPECT_EQ(DB_xml_delete_index_table(conn(), n), SE_TABLE_NOEXIST);  // its sequence is gone

  SE_XmlColumnInfo info{};
  info.column_id = n;
  db_wcopy(info.column_name, 32, u"DOC");
  ASSERT_EQ(DB_xmlcolumn_delete(conn(), &info, &r), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(list(u"SELECT column_name FROM user_tab_columns WHERE table_name = 'T30'"), "ID");
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM user_tables WHERE table_name = 'QEL_XML_DOC" + N + u"'"),
            "0");
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM user_sequences WHERE sequence_name = 'XML_DOC" + N +
                u"_ID_GENERATOR'"),
            "0");
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM qel_xml_columns"), "0");
  std::u16string table = owner() + u".T30";
  EXPECT_EQ(DB_xmlcolumn_get_info(conn(), table.c_str(), u"DOC", &info), SE_XML_COLUMN_NOEXIST);
  DB_xmlindex_free_tags(&idx);
}

// Load mode leaves the side tables with their primary keys alone; normal
// mode builds every index again, and the two can follow each other.
TEST_F(XmlTables, LoadAndNormalMode) {
  indexes_.push_back(index_record(u"LOAD_IDX", {{u"/a/b", 2}}));
  ASSERT_EQ(DB_xmlindex_create(conn(), &indexes_[0]), 0);
  business_table(6);
  SE_XmlColumnInfo info{};
  info.column_id = xml_column(6, &indexes_[0]);
  info.index_info = &indexes_[0];
  std::string N = std::to_string(info.column_id);
  auto indexes = [&] {
    return list(u"SELECT index_name FROM user_indexes WHERE table_name IN ('QEL_XML_DOC" +
                S16(info.column_id) + u"', 'QEL_XML_IDX" + S16(info.column_id) + u"') ORDER BY 1");
  };
  const std::string all = "XMLDOCIX" + N + "_TX,XMLIX" + N + "_DB,XMLIX" + N + "_ID,XMLIX" + N +
                          "_PK,XMLIX" + N + "_ST,XMLIX" + N + "_TG,XMLIX" + N + "_TX,XML_DOC" + N +
                          "_IX,XML_DOC" + N + "_PK";
  EXPECT_EQ(indexes(), all);
  for (int round = 0; round < 2; round++) {
    ASSERT_EQ(DB_xml_set_load_mode(conn(), &info), 0) << utf8(conn()->xerr.message);
    EXPECT_EQ(indexes(), "XMLIX" + N + "_PK,XML_DOC" + N + "_PK");
    ASSERT_EQ(DB_xml_set_normal_mode(conn(), &info), 0) << utf8(conn()->xerr.message);
    EXPECT_EQ(indexes(), all);
  }
  // Normal mode makes the text index before the string index: a string
  // index that cannot be made (its name taken) leaves every other index in
  // place.
  ASSERT_EQ(DB_xml_set_load_mode(conn(), &info), 0) << utf8(conn()->xerr.message);
  repotest::exec(conn(), u"CREATE INDEX xmlix" + S16(info.column_id) + u"_st ON qel_xml_idx" +
                             S16(info.column_id) + u" (xml_key_column, tag_id)");
  EXPECT_NE(DB_xml_set_normal_mode(conn(), &info), 0);
  EXPECT_EQ(indexes(), all);
}

// A table whose name holds lower case or a blank ("Gsq", "Gx q"), beside
// its twin of the same letters upper-cased: its XML column (indexed) is
// made, described, emptied and removed on that table itself, never on
// the twin, whose column, document row and business-table value stay.
TEST_F(XmlTables, ColumnOfATableBesideItsUpperCaseTwin) {
  const struct {
    const char16_t *table, *twin;
    const char *table_sql, *twin_sql;  // as the column's description names them
  } cases[] = {{u"Gsq", u"GSQ", "\"Gsq\"", "GSQ"}, {u"Gx q", u"GX Q", "\"Gx q\"", "\"GX Q\""}};
  const std::vector<SE_COLUMN_DEFW> id_only = {writetest::column(u"ID", DB_COLTYPE_INT32)};
  auto make = [&](int32_t id, const std::u16string &stored, SE_XmlIndexInfo *index) {
    SE_XmlColumnInfo info{};
    const std::u16string table = owner() + u"." + quoted(stored);
    db_wcopy(info.table_name, 226, table.c_str());
    db_wcopy(info.column_name, 32, u"doc");
    info.index_info = index;
    SE_Registration r = stored_reg(id, stored);
    EXPECT_EQ(DB_xmlcolumn_create(conn(), &info, &r), 0) << utf8(conn()->xerr.message);
    return info.column_id;
  };
  auto columns = [&](const std::u16string &stored) {
    return list(u"SELECT column_name FROM user_tab_columns WHERE table_name = '" + stored +
                u"' ORDER BY column_id") +
           " " +
           list(u"SELECT constraint_name FROM user_constraints WHERE table_name = '" + stored +
                u"' AND constraint_type = 'R'");
  };
  auto described = [&](const std::u16string &stored) {
    SE_XmlColumnInfo info{};
    const std::u16string table = owner() + u"." + quoted(stored);
    int rc = DB_xmlcolumn_get_info(conn(), table.c_str(), u"DOC", &info);
    if (info.index_info) {
      DB_xmlindex_free_tags(info.index_info);
      free(info.index_info);
    }
    return rc != 0 ? "status " + std::to_string(rc)
                   : std::to_string(info.column_id) + " " + utf8(info.table_name);
  };
  int32_t id = 61;
  for (const auto &c : cases) {
    SCOPED_TRACE(utf8(c.table));
    const int32_t mine = id++, twin = id++;
    indexes_.push_back(index_record(u"TWIN_IDX" + S16(mine), {{u"/a", 2}}));
    ASSERT_EQ(DB_xmlindex_create(conn(), &indexes_.back()), 0);
    stored_table(twin, c.twin, id_only);
    stored_table(mine, c.table, id_only);
    const std::string t = std::to_string(make(twin, c.twin, nullptr));
    const std::string n = std::to_string(make(mine, c.table, &indexes_.back()));
    EXPECT_EQ(columns(c.table), "ID,DOC QEL_XMLID_FK" + n);
    EXPECT_EQ(columns(c.twin), "ID,DOC QEL_XMLID_FK" + t);
    const std::string o = utf8(owner());
    EXPECT_EQ(described(c.table), n + " " + o + "." + c.table_sql);
    EXPECT_EQ(described(c.twin), t + " " + o + "." + c.twin_sql);
    // The twin's row holds a document: the table's own column is empty
    // and is emptied.
    repotest::exec(conn(), u"INSERT INTO qel_xml_doc" + S16(std::stoi(t)) +
                               u" (qel_xml_id, xml_doc) VALUES (1, hextoraw('00'))");
    repotest::exec(conn(), u"INSERT INTO " + quoted(c.twin) + u" (id, doc) VALUES (1, 1)");
    SE_Registration r = stored_reg(mine, c.table);
    EXPECT_EQ(DB_xml_column_truncate(conn(), &r, u"DOC"), 0) << utf8(conn()->xerr.message);
    // The index table goes first (the document table is its parent).
    ASSERT_EQ(DB_xml_delete_index_table(conn(), std::stoi(n)), 0) << utf8(conn()->xerr.message);
    SE_XmlColumnInfo info{};
    info.column_id = std::stoi(n);
    db_wcopy(info.column_name, 32, u"DOC");
    EXPECT_EQ(DB_xmlcolumn_delete(conn(), &info, &r), 0) << utf8(conn()->xerr.message);
    EXPECT_EQ(columns(c.table), "ID ");
    EXPECT_EQ(columns(c.twin), "ID,DOC QEL_XMLID_FK" + t);
    EXPECT_EQ(described(c.table), "status " + std::to_string(SE_XML_COLUMN_NOEXIST));
    EXPECT_EQ(described(c.twin), t + " " + o + "." + c.twin_sql);
    EXPECT_EQ(list(u"SELECT doc FROM " + quoted(c.twin)) +
                  list(u"SELECT COUNT(*) FROM qel_xml_doc" + S16(std::stoi(t))),
              "11");
  }
}

// The storage kind of a new column by its keyword, and index rows of tags
// that are no longer the index's removed again.
TEST_F(XmlTables, StorageKindAndLeftoverIndexRows) {
  for (const char16_t *row :
       {u"('XDB', 'XML_COLUMN_STORAGE', 'db_xml')", u"('XOWN', 'XML_COLUMN_STORAGE', 'QEL_XML')",
        u"('XODD', 'XML_COLUMN_STORAGE', 'ELSEWHERE')"})
    repotest::exec(
        conn(),
        std::u16string(u"INSERT INTO dbtune (keyword, parameter_name, config_string) VALUES ") +
            row);
  const struct {
    const char16_t *keyword;
    int status;
    int32_t flags;
  } cases[] = {{u"", 0, XFLAG_QEL_XML},
               {u"XOWN", 0, XFLAG_QEL_XML},
               {u"XDB", 0, XFLAG_DB_XML},
               {u"XODD", 0, 0},
               {u"NOSUCH", -87, 0}};
  for (const auto &c : cases) {
    int32_t flags = 0;
    EXPECT_EQ(DB_xml_get_default_storage_type(conn(), c.keyword, &flags), c.status)
        << utf8(c.keyword);
    EXPECT_EQ(flags, c.flags) << utf8(c.keyword);
  }
  indexes_.push_back(index_record(u"REDO_IDX", {{u"/a/b", 2}}));
  ASSERT_EQ(DB_xmlindex_create(conn(), &indexes_[0]), 0);
  business_table(7);
  SE_XmlColumnInfo info{};
  info.column_id = xml_column(7, &indexes_[0]);
  info.index_info = &indexes_[0];
  insert_documents(7, {"<a><b>1</b></a>"});
  std::u16string idx = u"qel_xml_idx" + S16(info.column_id);
  repotest::exec(conn(), u"INSERT INTO " + idx +
                             u" (xml_key_column, qel_xml_id, tag_id) VALUES (999, 10, 999)");
  ASSERT_EQ(DB_xml_redo_alter_index(conn(), &info), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(list(u"SELECT COUNT(*) || ':' || MIN(tag_id) FROM " + idx),
            "1:" + std::to_string(indexes_[0].tags[0].tag_id));
}

}  // namespace
}  // namespace xmltest

namespace xmltest {
namespace {

// The upgrade of index tables: a table without string_tag gets the column
// and its index; one that has it as a nullable national string needs
// nothing; one whose string_tag is of another type stops the upgrade.
TEST_F(XmlTables, UpgradeAddsStringTagToOlderIndexTables) {
  SE_XmlIndexInfo idx = index_record(u"UP_IDX", {{u"/a/b", 2}});
  ASSERT_EQ(DB_xmlindex_create(conn(), &idx), 0);
  indexes_.push_back(idx);
  business_table(91);
  std::u16string N = S16(xml_column(91, &indexes_.back()));
  repotest::exec(conn(), u"DROP INDEX xmlix" + N + u"_st");
  repotest::exec(conn(), u"ALTER TABLE qel_xml_idx" + N + u" DROP COLUMN string_tag");
  ASSERT_EQ(db_update_xml_index_tables(conn()), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(list(u"SELECT data_type || data_length || nullable FROM user_tab_columns WHERE "
                 u"table_name = 'QEL_XML_IDX" +
                 N + u"' AND column_name = 'STRING_TAG'"),
            "NVARCHAR2512Y");
  EXPECT_EQ(list(u"SELECT COUNT(*) FROM user_indexes WHERE index_name = 'XMLIX" + N + u"_ST'"),
            "1");
  // Once more: nothing to do.
  EXPECT_EQ(db_update_xml_index_tables(conn()), 0);
  repotest::exec(conn(), u"DROP INDEX xmlix" + N + u"_st");
  repotest::exec(conn(), u"ALTER TABLE qel_xml_idx" + N + u" DROP COLUMN string_tag");
  repotest::exec(conn(), u"ALTER TABLE qel_xml_idx" + N + u" ADD (string_tag INTEGER)");
  EXPECT_EQ(db_update_xml_index_tables(conn()), SE_INVALID_COLUMN_TYPE);
}

}  // namespace
}  // namespace xmltest
