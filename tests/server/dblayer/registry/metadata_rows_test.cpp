// METADATA rows against the real server: rows written through the
// metadata_util package read back by id and by scans in record-id order,
// empty texts stored NULL and read back empty, updates, deletes by ids and
// by a condition on one table's rows, conditions that are no SQL, and the
// failures of a delete by condition told from a condition that does not
// compile.
#include <gtest/gtest.h>

#include <string>

#include "db_instance.h"
#include "db_registry.h"
#include "hostile_text.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "registry_records.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

const char *const kMetadataPackages[] = {"metadata_util", nullptr};

class MetadataRows : public RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    if (IsSkipped()) return;
    load_packages(owner(), kMetadataPackages);
  }
  SE_MetadataRecord row(int32_t id, const char16_t *object, const char16_t *property,
                        const char16_t *value, const char16_t *class_name = u"") {
    SE_MetadataRecord r{};
    r.record_id = id;
    put_text(r.object_name, object);
    put_text(r.object_owner, owner());
    r.object_type = 1;
    put_text(r.class_name, class_name);
    put_text(r.property, property);
    put_text(r.prop_value, value);
    return r;
  }
  // "id:property=value" of a scan, joined with ",".
  std::string scan(const char16_t *where, const char16_t *table, int *end) {
    SE_MetadataRecord r{};
    std::string out;
    int rc = DB_metadata_first(conn(), &r, where, table);
    for (; rc == 0; rc = DB_metadata_next(conn(), &r))
      out += (out.empty() ? "" : ",") + std::to_string(r.record_id) + ":" + utf8(r.property) + "=" +
             utf8(r.prop_value);
    *end = rc;
    return out;
  }
};

TEST_F(MetadataRows, WrittenReadAndScanned) {
  int end = 0;
  EXPECT_EQ(scan(nullptr, nullptr, &end), "");
  EXPECT_EQ(end, SE_FINISHED);
  SE_MetadataRecord rows[] = {row(3, u"ROADS", u"Color", u"red", u"QEL internal"),
                              row(1, u"ROADS", u"Width", u""),
                              row(2, u"RIVERS", u"Color", u"blue")};
  ASSERT_EQ(DB_sp_metadata_def_insert(conn(), rows, 3), 0) << utf8(conn()->xerr.message);
  SE_MetadataRecord r{};
  ASSERT_EQ(DB_metadata_get_info_by_id(conn(), 1, &r), 0);
  EXPECT_EQ(utf8(r.object_name), "ROADS");
  EXPECT_EQ(utf8(r.prop_value), "");
  EXPECT_EQ(utf8(r.class_name), "");
  EXPECT_GT(r.creation_date, 0);
  EXPECT_EQ(query(conn(), u"SELECT NVL(prop_value, 'null') FROM metadata WHERE record_id = 1"),
            "null");
  // An id without a row is no row read: -22, the record left as it was.
  EXPECT_EQ(DB_metadata_get_info_by_id(conn(), 42, &r), SE_ROW_NOEXIST);
  EXPECT_EQ(r.record_id, 1);
  EXPECT_EQ(utf8(r.object_name), "ROADS");

  std::u16string qualified = owner() + u".ROADS";
  struct Case {
    const char *what;
    const char16_t *where, *table;
    std::string rows;
  } cases[] = {
      {"all", nullptr, nullptr, "1:Width=,2:Color=blue,3:Color=red"},
      {"one table", nullptr, u"roads", "1:Width=,3:Color=red"},
      {"owner-qualified table", nullptr, qualified.c_str(), "1:Width=,3:Color=red"},
      {"condition", u"property = 'Color'", u"ignored", "2:Color=blue,3:Color=red"},
      {"no rows", u"record_id > 10", nullptr, ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(scan(c.where, c.table, &end), c.rows) << c.what;
    EXPECT_EQ(end, SE_FINISHED) << c.what;
  }
  EXPECT_EQ(DB_metadata_first(conn(), &r, u"1 = 1; DELETE FROM metadata", nullptr),
            SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(DB_metadata_next(conn(), &r), SE_FINISHED);

  SE_MetadataRecord changed = rows[1];
  put_text(changed.prop_value, u"12");
  EXPECT_EQ(DB_sp_metadata_def_update(conn(), &changed), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(scan(nullptr, u"roads", &end), "1:Width=12,3:Color=red");
  changed.record_id = 99;
  EXPECT_EQ(DB_sp_metadata_def_update(conn(), &changed), SE_ROW_NOEXIST);
  EXPECT_NE(std::u16string(conn()->xerr.message).find(u"metadata_util.update_metadata"),
            std::u16string::npos);
}

TEST_F(MetadataRows, Deleted) {
  SE_MetadataRecord rows[] = {row(1, u"ROADS", u"A", u"1"), row(2, u"ROADS", u"B", u"2"),
                              row(3, u"ROADS", u"C", u"3"), row(4, u"RIVERS", u"A", u"4"),
                              row(5, u"ROADS", u"D", u"5")};
  ASSERT_EQ(DB_sp_metadata_def_insert(conn(), rows, 5), 0) << utf8(conn()->xerr.message);
  // A second record with a taken id stops the insert; the first stays.
  SE_MetadataRecord more[] = {row(6, u"ROADS", u"E", u"6"), row(1, u"ROADS", u"F", u"7")};
  EXPECT_EQ(DB_sp_metadata_def_insert(conn(), more, 2), SE_DB_IO_ERROR);
  int32_t ids[] = {2, 6};
  EXPECT_EQ(DB_sp_metadata_def_delete(conn(), 2, ids), 0)
      << utf8(conn()->xerr.message) << utf8(conn()->xerr.detail);
  int end = 0;
  EXPECT_EQ(scan(nullptr, u"roads", &end), "1:A=1,3:C=3,5:D=5");

  SE_Registration reg{};
  put_text(reg.owner, owner());
  put_text(reg.table_name, u"ROADS");
  EXPECT_EQ(DB_sp_metadata_def_delete_by_where(conn(), &reg, u"where prop_value = '3'"), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(scan(nullptr, u"roads", &end), "1:A=1,5:D=5");
  EXPECT_EQ(DB_sp_metadata_def_delete_by_where(conn(), &reg, u"no_such_column = 1"),
            SE_INVALID_SQL);
  EXPECT_EQ(DB_sp_metadata_def_delete_by_where(conn(), &reg, u"1 = 1) OR (1 = 1"), SE_INVALID_SQL);
  // Host text that would reach past its condition: refused, or read as the
  // one condition Oracle reads (which holds for no row); nothing else runs
  // and the metadata keeps its rows.
  hostiletest::CanaryWatch watch(conn());
  for (const auto &h : hostiletest::hostile_texts(u"prop_value = '1'")) {
    SCOPED_TRACE(h.name);
    int rc = DB_sp_metadata_def_delete_by_where(conn(), &reg, h.text.c_str());
    if (!h.may_run) {
      EXPECT_EQ(rc, SE_INVALID_SQL);
    }
    SE_MetadataRecord r{};
    rc = DB_metadata_first(conn(), &r, h.text.c_str(), nullptr);
    if (h.unknown_name) {
      EXPECT_NE(rc, SE_FINISHED);  // refused as Oracle refuses a name it does not know
    } else {
      EXPECT_EQ(rc, h.may_run ? SE_FINISHED : SE_INVALID_PARAM_VALUE);
    }
    watch.expect_untouched();
  }
  EXPECT_EQ(scan(nullptr, u"roads", &end), "1:A=1,5:D=5");
  EXPECT_EQ(DB_sp_metadata_def_delete_by_where(conn(), &reg, u"  \t"), 0);
  EXPECT_EQ(scan(nullptr, nullptr, &end), "4:A=4");
}

// A delete by condition answers -42 only for a condition that does not
// compile; a lost session, a missing METADATA table or a condition that
// fails as it runs answer -51, each with its Oracle error, and nothing goes.
TEST_F(MetadataRows, DeleteByConditionTellsItsFailures) {
  SE_MetadataRecord rows[] = {row(1, u"ROADS", u"A", u"1"), row(2, u"ROADS", u"B", u"x"),
                              row(3, u"ROADS", u"C", u"3")};
  ASSERT_EQ(DB_sp_metadata_def_insert(conn(), rows, 3), 0) << utf8(conn()->xerr.message);
  SE_Registration reg{};
  put_text(reg.owner, owner());
  put_text(reg.table_name, u"ROADS");
  struct Case {
    const char *what;
    const char16_t *where;
    void (*arm)();
    int status;
    int oracle_error;
  } cases[] = {
      {"unknown column", u"no_such_column = 1", nullptr, SE_INVALID_SQL, 904},
      {"subquery of a missing table", u"record_id IN (SELECT id FROM no_such_table)", nullptr,
       SE_INVALID_SQL, 942},
      {"group function in the condition", u"MAX(record_id) > 0", nullptr, SE_INVALID_SQL, 934},
      {"fails as it runs", u"TO_NUMBER(prop_value) > 0", nullptr, SE_DB_IO_ERROR, 1722},
      {"session lost at prepare", u"record_id > 0", [] { QELOCIPrepareFault("m.record_id", 3114); },
       SE_DB_IO_ERROR, 3114},
      {"session lost at execute", u"record_id > 0", [] { QELOCIExecuteFault("m.record_id", 3113); },
       SE_DB_IO_ERROR, 3113},
      {"snapshot too old", u"record_id > 0", [] { QELOCIFetchFault("m.record_id", 0, 1555); },
       SE_DB_IO_ERROR, 1555},
  };
  int end = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.arm) c.arm();
    EXPECT_EQ(DB_sp_metadata_def_delete_by_where(conn(), &reg, c.where), c.status);
    QELOCIPrepareFault(nullptr, 0);
    QELOCIExecuteFault(nullptr, 0);
    QELOCIFetchFault(nullptr, 0, 0);
    EXPECT_EQ(conn()->xerr.status, c.status);
    EXPECT_EQ(conn()->xerr.dbms_error, c.oracle_error) << utf8(conn()->xerr.message);
    EXPECT_EQ(scan(nullptr, u"roads", &end), "1:A=1,2:B=x,3:C=3");
  }
  // The METADATA table itself missing is no fault of any condition.
  ASSERT_EQ(exec(conn(), u"ALTER TABLE metadata RENAME TO metadata_away"), 0);
  for (const char16_t *where : {u"record_id > 0", u"no_such_column = 1", u""}) {
    SCOPED_TRACE(utf8(where));
    EXPECT_EQ(DB_sp_metadata_def_delete_by_where(conn(), &reg, where), SE_DB_IO_ERROR);
    EXPECT_EQ(conn()->xerr.dbms_error, 942);
  }
  ASSERT_EQ(exec(conn(), u"ALTER TABLE metadata_away RENAME TO metadata"), 0);
  EXPECT_EQ(DB_sp_metadata_def_delete_by_where(conn(), &reg, u"record_id > 1"), 0);
  EXPECT_EQ(scan(nullptr, u"roads", &end), "1:A=1");
}

}  // namespace
}  // namespace repotest
