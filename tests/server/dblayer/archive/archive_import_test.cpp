// The import error cache against the real server: a load into an archiving
// table in import-edit mode goes past the rows the database refuses and
// lists them afterwards, once each.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "archive_fixture.h"
#include "db_archive.h"
#include "db_registry.h"
#include "db_write.h"
#include "qel_status.h"
#include "qel_string.h"

namespace archivetest {
namespace {

class ArchiveImport : public ArchiveTest {
 protected:
  void TearDown() override {
    if (s_) {
      DB_stream_free(s_);
      free(s_);
    }
    ArchiveTest::TearDown();
  }
  // A load of five rows, two of them refused, through the insert path that
  // array_flag and array_size choose.
  void load_past_refused_rows(int32_t array_flag, int32_t array_size);
  // A load of four rows keyed by NAME (the registered UUID column), two of
  // them refused; the keys of the refused rows are checked.
  void load_keyed_rows(int32_t array_flag, int32_t array_size);
  DB_StreamRecord *s_ = nullptr;
};

// Both insert paths: one row at a time, and rows buffered into one array
// INSERT, whose refused rows must not take the good ones with them.
TEST_F(ArchiveImport, OneRowLoadGoesPastRefusedRows) { load_past_refused_rows(0, 1); }
TEST_F(ArchiveImport, ArrayLoadGoesPastRefusedRows) { load_past_refused_rows(1, 10); }

void ArchiveImport::load_past_refused_rows(int32_t array_flag, int32_t array_size) {
  make_parcels(2);
  SE_Registration reg = parcels();
  ASSERT_EQ(S_nv_archive_enable(conn(), &reg, 1300000000), 0) << utf8(conn()->xerr.message);
  reg.object_flags |= DB_REG_ARCHIVING;
  DB_StreamSettings settings{};
  settings.array_size = array_size;
  settings.attribute_buffer_size = 65536;
  ASSERT_EQ(DB_stream_init(&s_, conn(), nullptr, &settings), 0);
  ASSERT_EQ(DB_stream_set_archive_time(s_, 2460000.5), 0);
  ASSERT_EQ(DB_stream_archive_import_edit(s_), 0);
  int32_t id = 0;
  SE_WCHAR key[DB_ARCHIVE_IMPORT_KEY_UNITS], message[DB_ARCHIVE_IMPORT_MESSAGE_UNITS];
  EXPECT_EQ(DB_stream_archive_import_error(s_), -1) << "nothing refused yet";
  EXPECT_EQ(DB_stream_archive_error_next(s_, &id, key, message), SE_FINISHED);

  const SE_WCHAR *names[] = {u"ID", u"CODE"};
  SE_COLUMN_DEFW defs[2] = {};
  SES_wstrcpy(defs[0].name, u"ID");
  SES_wstrcpy(defs[1].name, u"CODE");
  defs[0].qel_type = defs[1].qel_type = DB_COLTYPE_INT32;
  ASSERT_EQ(DB_stream_init_insert_table(s_, u"PARCELS", &reg, 0, 2, names, nullptr), 0)
      << utf8(s_->extended_error.message);
  ASSERT_EQ(DB_stream_init_array_insert(s_, 2, defs, array_flag), 0);
  // CODE is unique among the current rows: 10 and 20 are taken.
  const struct { int32_t id, code; } rows[] = {{3, 30}, {4, 10}, {5, 50}, {6, 20}, {7, 70}};
  for (const auto &r : rows) {
    int32_t v[] = {r.id, r.code};
    int16_t ind[] = {2, 2};
    void *values[] = {&v[0], &v[1]};
    EXPECT_EQ(DB_stream_execute_insert_table(s_, ind, values, array_flag, 0), 0) << r.id;
  }
  EXPECT_EQ(DB_stream_flush_buffered_inserts(s_), 0) << utf8(s_->extended_error.message);
  EXPECT_EQ(list(u"SELECT id FROM parcels_evw ORDER BY id"), "1,2,3,5,7");
  std::vector<int32_t> refused;
  while (DB_stream_archive_import_error(s_) == 0) {
    ASSERT_EQ(DB_stream_archive_error_next(s_, &id, key, message), 0);
    refused.push_back(id);
    EXPECT_EQ(key[0], 0) << "no key column";
    EXPECT_NE(utf8(message).find("unique"), std::string::npos) << utf8(message);
  }
  EXPECT_EQ(refused, (std::vector<int32_t>{4, 6}));
  EXPECT_EQ(DB_stream_archive_error_next(s_, &id, key, message), SE_FINISHED);

  // Import-edit mode again starts an empty cache.
  ASSERT_EQ(DB_stream_archive_import_edit(s_), 0);
  EXPECT_EQ(DB_stream_archive_import_error(s_), -1);
}

// A refused row carries its value of the table's registered UUID column as
// its key, through either insert path (one row a call, or rows buffered
// into one array INSERT, where the key is read from the refused row's
// buffered values). The cache holds 1000 refusals: the one that fills it is
// recorded and keeps its failure status (the load ends), later ones are
// neither recorded nor excused.
void ArchiveImport::load_keyed_rows(int32_t array_flag, int32_t array_size) {
  make_parcels(2);
  SE_Registration reg = parcels();
  ASSERT_EQ(DB_registered_column_metadata_create(conn(), &reg, nullptr, 0), 0)
      << utf8(conn()->xerr.message);
  run(u"UPDATE column_registry SET object_flags = object_flags + 256 WHERE column_name = 'NAME'");
  ASSERT_EQ(S_nv_archive_enable(conn(), &reg, 1300000000), 0) << utf8(conn()->xerr.message);
  reg.object_flags |= DB_REG_ARCHIVING;
  DB_StreamSettings settings{};
  settings.array_size = array_size;
  settings.attribute_buffer_size = 65536;
  ASSERT_EQ(DB_stream_init(&s_, conn(), nullptr, &settings), 0);
  ASSERT_EQ(DB_stream_set_archive_time(s_, 2460000.5), 0);
  ASSERT_EQ(DB_stream_archive_import_edit(s_), 0);
  const SE_WCHAR *names[] = {u"ID", u"CODE", u"NAME"};
  SE_COLUMN_DEFW defs[3] = {};
  for (int i = 0; i < 3; i++) SES_wstrcpy(defs[i].name, names[i]);
  defs[0].qel_type = defs[1].qel_type = DB_COLTYPE_INT32;
  defs[2].qel_type = DB_COLTYPE_NSTRING;
  defs[2].size = 40;
  ASSERT_EQ(DB_stream_init_insert_table(s_, u"PARCELS", &reg, 0, 3, names, nullptr), 0)
      << utf8(s_->extended_error.message);
  ASSERT_EQ(DB_stream_init_array_insert(s_, 3, defs, array_flag), 0);
  // CODE 10 and the key p1 are taken by current rows.
  const struct {
    int32_t id, code;
    std::u16string key;
  } rows[] = {{3, 30, u"p3"}, {4, 10, u"k4"}, {5, 50, u"p1"}, {6, 60, u"p6"}};
  for (const auto &r : rows) {
    int32_t id = r.id, code = r.code;
    std::u16string key = r.key;
    int16_t ind[] = {2, 2, 2};
    void *values[] = {&id, &code, key.data()};
    EXPECT_EQ(DB_stream_execute_insert_table(s_, ind, values, array_flag, 0), 0) << r.id;
  }
  EXPECT_EQ(DB_stream_flush_buffered_inserts(s_), 0) << utf8(s_->extended_error.message);
  EXPECT_EQ(list(u"SELECT id FROM parcels_evw ORDER BY id"), "1,2,3,6");
  std::vector<std::pair<int32_t, std::string>> refused;
  int32_t id = 0;
  SE_WCHAR key[DB_ARCHIVE_IMPORT_KEY_UNITS], message[DB_ARCHIVE_IMPORT_MESSAGE_UNITS];
  while (DB_stream_archive_import_error(s_) == 0) {
    ASSERT_EQ(DB_stream_archive_error_next(s_, &id, key, message), 0);
    refused.emplace_back(id, utf8(key));
  }
  EXPECT_EQ(refused, (std::vector<std::pair<int32_t, std::string>>{{4, "k4"}, {5, "p1"}}));
}

TEST_F(ArchiveImport, RefusedRowsCarryTheirKeyUntilTheCacheIsFull) {
  ASSERT_NO_FATAL_FAILURE(load_keyed_rows(0, 1));
  // 998 more refusals fill the cache: all but the last are excused.
  for (int n = 3; n <= DB_ARCHIVE_IMPORT_ERRORS + 1; n++) {
    int status = SE_FAILURE;
    db_archive_cache_error(s_, nullptr, &status);
    EXPECT_EQ(status, n < DB_ARCHIVE_IMPORT_ERRORS ? 0 : SE_FAILURE) << n;
  }
  int32_t id = 0;
  SE_WCHAR key[DB_ARCHIVE_IMPORT_KEY_UNITS], message[DB_ARCHIVE_IMPORT_MESSAGE_UNITS];
  int read = 2;
  while (DB_stream_archive_error_next(s_, &id, key, message) == 0) read++;
  EXPECT_EQ(read, DB_ARCHIVE_IMPORT_ERRORS) << "the refusal after the full cache is not kept";
  EXPECT_EQ(DB_stream_archive_import_error(s_), -1);
}

TEST_F(ArchiveImport, ArrayLoadRefusedRowsCarryTheirKey) { load_keyed_rows(1, 10); }

}  // namespace
}  // namespace archivetest
