// LONG RAW attribute columns of a registered table moved to BLOB against
// the real server (a repository schema with the shared-state packages, for
// the conversion lock): the values keep their bytes, the registered
// column's flags follow the new type and the migration flag is cleared;
// refused requests change nothing.
#include <gtest/gtest.h>

#include <string>

#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "qel_status.h"
#include "refused_ddl.h"
#include "registry_internal.h"
#include "shared_fixture.h"

namespace {

class AttributeBinaryMigration : public sharedtest::SharedStateTest {
 protected:
  void SetUp() override {
    SharedStateTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(DB_instance_dbtune_table_create(conn(), nullptr), 0);
    ASSERT_EQ(DB_instance_column_registry_table_create(conn(), nullptr), 0);
    for (const char16_t *k : {u"('ATTR_BLOB', 'ATTRIBUTE_BINARY', 'BLOB')",
                              u"('ATTR_RAW', 'ATTRIBUTE_BINARY', 'LONG RAW')"})
      repotest::exec(conn(), std::u16string(u"INSERT INTO dbtune (keyword, parameter_name, "
                                            u"config_string) VALUES ") +
                                 k);
    docs_table(u"DOCS", 41, 3);
    repotest::exec(conn(), u"COMMIT");
  }
  // A registered table (id, body LONG RAW) of three rows, its body
  // registered as a LONG RAW column (flags 8); stored is the name the
  // registry holds when table is one in quotes.
  void docs_table(const std::u16string &table, int32_t id, int32_t flags,
                  std::u16string stored = u"") {
    if (stored.empty()) stored = table;
    repotest::exec(conn(), u"CREATE TABLE " + table + u" (id INTEGER, body LONG RAW)");
    for (const char16_t *v :
         {u"(1, HEXTORAW('00FF10'))", u"(2, HEXTORAW('CAFEBABE00'))", u"(3, NULL)"})
      repotest::exec(conn(), u"INSERT INTO " + table + u" VALUES " + v);
    repotest::exec(conn(),
                   u"INSERT INTO table_registry (registration_id, table_name, owner, "
                   u"rowid_column, object_flags, registration_date, minimum_id) VALUES (" +
                       n16(id) + u", '" + stored + u"', '" + owner() + u"', 'ID', " + n16(flags) +
                       u", 0, 1)");
    repotest::exec(conn(),
                   u"INSERT INTO column_registry (table_name, owner, column_name, "
                   u"qel_type, object_flags) VALUES ('" +
                       stored + u"', '" + owner() + u"', 'BODY', 6, 8)");
    repotest::exec(conn(), u"COMMIT");
  }
  // The column's type, its registered flags and the registration's flags.
  std::string state_of(const std::u16string &table, int32_t id) {
    return q(u"SELECT data_type FROM user_tab_columns WHERE table_name = '" + table +
             u"' AND column_name = 'BODY'") +
           " " +
           q(u"SELECT object_flags FROM column_registry WHERE column_name = 'BODY' AND "
             u"table_name = '" +
             table + u"'") +
           " " + q(u"SELECT object_flags FROM table_registry WHERE registration_id = " + n16(id));
  }
  std::string values_of(const std::u16string &table) {
    return repotest::query_list(
        conn(), u"SELECT id || ':' || RAWTOHEX(body) FROM " + table + u" ORDER BY id");
  }
  static std::u16string n16(int64_t v) {
    std::string t = std::to_string(v);
    return std::u16string(t.begin(), t.end());
  }
  std::string state() {
    return q(u"SELECT data_type FROM user_tab_columns WHERE table_name = 'DOCS' AND column_name "
             u"= 'BODY'") +
           " " + q(u"SELECT object_flags FROM column_registry WHERE column_name = 'BODY'") + " " +
           q(u"SELECT object_flags FROM table_registry WHERE registration_id = 41");
  }
  std::string values() {
    return repotest::query_list(conn(),
                                u"SELECT id || ':' || RAWTOHEX(body) FROM DOCS ORDER BY id");
  }
  int migrate(const std::u16string &table, const SE_WCHAR *keyword) {
    SE_WCHAR name[DB_TABLE_NAME_UNITS] = {};
    std::copy(table.begin(), table.end(), name);
    return DB_table_migrate_attribute_binary_storage(conn(), name, u"BODY", keyword);
  }
};

TEST_F(AttributeBinaryMigration, LongRawToBlob) {
  std::string before = values();
  ASSERT_EQ(before, "1:00FF10,2:CAFEBABE00,3:");
  struct Case {
    const char *name;
    std::u16string table;
    const SE_WCHAR *keyword;
    int status;
  } const refused[] = {
      {"another owner's table", u"SOMEONE.DOCS", u"ATTR_BLOB", SE_NOT_TABLE_OWNER},
      {"a keyword DBTUNE does not hold", u"DOCS", u"NO_SUCH", SE_INVALID_DBTUNE_KEYWORD},
      {"a target other than BLOB", u"DOCS", u"ATTR_RAW", SE_NOT_SUPPORTED_FOR_OBJECT},
  };
  for (const Case &c : refused) {
    EXPECT_EQ(migrate(c.table, c.keyword), c.status) << c.name;
    EXPECT_EQ(state(), "LONG RAW 8 3") << c.name;
  }
  ASSERT_EQ(migrate(u"docs", u"ATTR_BLOB"), 0) << sharedtest::utf8(conn()->xerr.message);
  EXPECT_EQ(values(), before);
  EXPECT_EQ(state(), "BLOB 16 3") << "flags (8 ^ 8) | 0x10; the migration flag cleared";
  EXPECT_EQ(migrate(u"DOCS", u"ATTR_BLOB"), 0) << "nothing left to convert";
  EXPECT_EQ(state(), "BLOB 16 3");
}

// A migration stopped at each of its statements, by the client before the
// statement reaches the server and by the server after the commit Oracle
// makes before every DDL: the call answers the failure and leaves the
// migration flag raised; the next call rolls the table forward, and the
// column is a BLOB with every value, registered once as converted (flags
// 16), its index rebuilt, the flag cleared. The column change refused after
// its commit once left the registry marked, and the roll-forward marked it
// again (24: the LONG RAW bit back).
TEST_F(AttributeBinaryMigration, StoppedRunsRollForward) {
  struct Case {
    const char *name;
    const char16_t *table;
    int32_t id;
    const char *text;
    bool server;
  } const cases[] = {
      {"the column change", u"DOCS_S1", 51, "BLOB) LOB", false},
      {"the column change, by the server", u"DOCS_S2", 52, "BLOB) LOB", true},
      {"the LOB cache", u"DOCS_S3", 53, "(CACHE)", false},
      {"an index rebuilt", u"DOCS_S4", 54, "REBUILD", false},
      {"the registry mark", u"DOCS_S5", 55, "update_registered_column", false},
  };
  const std::string before = values();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    docs_table(c.table, c.id, 3);
    repotest::exec(conn(),
                   u"CREATE INDEX " + std::u16string(c.table) + u"_ID ON " + c.table + u" (id)");
    EXPECT_NE(dbtest::run_refused(conn(), c.text, c.server,
                                  [&] { return migrate(c.table, u"ATTR_BLOB"); }),
              0);
    EXPECT_EQ(values_of(c.table), before);
    EXPECT_EQ(q(u"SELECT object_flags FROM table_registry WHERE registration_id = " + n16(c.id)),
              std::to_string(3 | 0x200000));
    ASSERT_EQ(migrate(c.table, u"ATTR_BLOB"), 0) << sharedtest::utf8(conn()->xerr.message);
    EXPECT_EQ(values_of(c.table), before);
    EXPECT_EQ(state_of(c.table, c.id), "BLOB 16 3");
    EXPECT_EQ(q(u"SELECT status FROM user_indexes WHERE index_name = '" + std::u16string(c.table) +
                u"_ID'"),
              "VALID");
  }
}

// A multiversioned and archiving table: its adds table's column converts
// with it, and its history table's under its own registration; a stop in
// the adds table's change is rolled forward with the table already done.
TEST_F(AttributeBinaryMigration, AddsAndHistoryTables) {
  constexpr int32_t kMultiversioned = 8, kArchiving = 0x40000;
  docs_table(u"DOCS_M", 61, 3 | kMultiversioned | kArchiving);
  docs_table(u"DOCS_H", 62, 3);
  repotest::exec(conn(), u"CREATE TABLE A61 (id INTEGER, body LONG RAW, qel_state_id INTEGER)");
  repotest::exec(conn(), u"INSERT INTO A61 VALUES (4, HEXTORAW('0102'), 1)");
  repotest::exec(conn(), u"COMMIT");
  static std::u16string history;
  history = owner() + u".DOCS_H";
  conn()->host_block.host_archive_info_cb = [](void *, const SE_WCHAR *, int32_t,
                                               SE_ArchiveInfo *info) {
    std::copy(history.begin(), history.end(), info->history_table);
    info->history_table[history.size()] = 0;
    return 0;
  };
  struct Restore {
    DB_ConnectionRecord *c;
    ~Restore() { c->host_block.host_archive_info_cb = nullptr; }
  } restore{conn()};
  {
    dbtest::RefusedDdl refused(conn(), u"A61 MODIFY (");
    EXPECT_NE(migrate(u"DOCS_M", u"ATTR_BLOB"), 0);
  }
  EXPECT_EQ(state_of(u"DOCS_M", 61), "BLOB 16 " + std::to_string(3 | 8 | 0x40000 | 0x200000));
  ASSERT_EQ(migrate(u"DOCS_M", u"ATTR_BLOB"), 0) << sharedtest::utf8(conn()->xerr.message);
  EXPECT_EQ(state_of(u"DOCS_M", 61), "BLOB 16 " + std::to_string(3 | 8 | 0x40000));
  EXPECT_EQ(state_of(u"DOCS_H", 62), "BLOB 16 3");
  EXPECT_EQ(q(u"SELECT data_type FROM user_tab_columns WHERE table_name = 'A61' AND column_name "
              u"= 'BODY'"),
            "BLOB");
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT id || ':' || RAWTOHEX(body) FROM A61"), "4:0102");
  EXPECT_EQ(values_of(u"DOCS_H"), values());
}

// Of "Gsq" and GSQ, both registered with a LONG RAW body and an index of
// their own, a migration asked for "Gsq" converts "Gsq" alone, rebuilds
// its index alone (GSQ's is refused were it rebuilt) and writes "Gsq"
// back in its quotes; asked for gsq, GSQ. The name was folded to GSQ:
// "Gsq" asked converted GSQ, and the indexes of "Gsq" rebuilt after its
// change were looked up as GSQ's.
TEST_F(AttributeBinaryMigration, EachTableMigratedAsStored) {
  docs_table(u"\"Gsq\"", 71, 3, u"Gsq");
  docs_table(u"GSQ", 72, 3);
  repotest::exec(conn(), u"CREATE INDEX \"Gsq_ix\" ON \"Gsq\" (id)");
  repotest::exec(conn(), u"CREATE INDEX GSQ_IX ON GSQ (id)");
  struct Case {
    const char16_t *asked;
    const char *other_index, *written_back, *states;
  } const cases[] = {
      {u"\"Gsq\"", "GSQ_IX", "\"Gsq\"", "BLOB 16 3, LONG RAW 8 3"},
      {u"gsq", "Gsq_ix", "GSQ", "BLOB 16 3, BLOB 16 3"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(sharedtest::utf8(c.asked));
    SE_WCHAR name[DB_TABLE_NAME_UNITS] = {};
    std::copy(c.asked, c.asked + std::char_traits<char16_t>::length(c.asked), name);
    QELOCIExecuteFault(c.other_index, 54);
    int rc = DB_table_migrate_attribute_binary_storage(conn(), name, u"BODY", u"ATTR_BLOB");
    QELOCIExecuteFault(nullptr, 0);
    EXPECT_EQ(rc, 0) << sharedtest::utf8(conn()->xerr.message);
    EXPECT_EQ(sharedtest::utf8(name), c.written_back);
    EXPECT_EQ(state_of(u"Gsq", 71) + ", " + state_of(u"GSQ", 72), c.states);
  }
}

// The tablespace a keyword's LOB storage clause names after STORE AS and
// TABLESPACE, in upper case; a clause that names none, a keyword without
// the parameter and no keyword leave the output as it was.
TEST_F(AttributeBinaryMigration, LobTablespaceNames) {
  constexpr int32_t kBStorage = 8;
  for (const char16_t *k : {u"('TS_1', 'B_STORAGE', 'STORE AS (TABLESPACE  lob_space1 CHUNK 8K)')",
                            u"('TS_2', 'B_STORAGE', 'STORE AS (CHUNK 8K CACHE)')",
                            u"('TS_3', 'B_STORAGE', 'TABLESPACE other')"})
    repotest::exec(conn(), std::u16string(u"INSERT INTO dbtune (keyword, parameter_name, "
                                          u"config_string) VALUES ") +
                               k);
  repotest::exec(conn(), u"COMMIT");
  struct Case {
    const char16_t *keyword;
    const char *name;
  } const cases[] = {
      {u"TS_1", "LOB_SPACE1"}, {u"TS_2", "KEPT"}, {u"TS_3", "KEPT"},
      {u"ATTR_BLOB", "KEPT"},  {u"", "KEPT"},
  };
  for (const Case &c : cases) {
    SE_WCHAR out[DB_TABLE_NAME_UNITS] = u"KEPT";
    EXPECT_EQ(db_get_lob_tablespace_name(conn(), c.keyword, kBStorage, out), 0)
        << sharedtest::utf8(c.keyword);
    EXPECT_EQ(sharedtest::utf8(out), c.name) << sharedtest::utf8(c.keyword);
  }
}

// A user's table whose name merely holds a raster table's prefix, or ends
// like an adds table, is no support table: its registered column is marked
// converted like any other's.
TEST_F(AttributeBinaryMigration, SupportPrefixInAName) {
  struct Case {
    std::u16string table;
    int32_t id;
  } const cases[] = {{u"MY_QEL_BLK_DOCS", 42}, {u"DOCS_QEL_AUX_1", 43}};
  for (const Case &c : cases) {
    docs_table(c.table, c.id, 3);
    ASSERT_EQ(migrate(c.table, u"ATTR_BLOB"), 0) << sharedtest::utf8(conn()->xerr.message);
    EXPECT_EQ(state_of(c.table, c.id), "BLOB 16 3") << sharedtest::utf8(c.table);
  }
}

// The clean-up after a failed migration leaves the table unmarked, also
// when it was not marked (a second clean-up, or one of a table that never
// failed).
TEST_F(AttributeBinaryMigration, CleanUpUnmarks) {
  ASSERT_EQ(db_table_flag_migration_status(conn(), u"DOCS", 0), 0);
  repotest::exec(conn(), u"COMMIT");
  ASSERT_EQ(state(), "LONG RAW 8 " + std::to_string(3 | 0x200000));
  for (int run = 0; run < 2; run++) {
    EXPECT_EQ(db_table_rollback_attr_lraw_2_blob_migration(conn(), u"DOCS", 0), 0) << run;
    EXPECT_EQ(state(), "LONG RAW 8 3") << run;
  }
}

}  // namespace
