// The archiving tests' schema, registered table and helpers.
#include "archive_fixture.h"

#include <stdlib.h>

#include <vector>

#include "archive_internal.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "db_write.h"

namespace archivetest {

namespace {
// The list ends in a null pointer, which must stay last when a package is added.
const char *const kPackages[] = {"registry_util", "archive_util", nullptr};
}

// Each char becomes one UTF-16 unit, with no UTF-8 decoding, so this is right for ASCII text only,
// such as the digits from std::to_string.
std::u16string u16(const std::string &s) { return std::u16string(s.begin(), s.end()); }

struct tm calendar(int year, int month, int day, int hour, int minute, int second) {
  struct tm tm {};
  // Standard C functions count tm_year from 1900, so mktime would take a stored 2010 as the year
  // 3910. The month below does follow the C convention: 1 becomes 0.
  tm.tm_year = year;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return tm;
}

void ArchiveTest::SetUp() {
  RepositoryTest::SetUp();
  // The return leaves this function only, so a derived SetUp has to test IsSkipped() again before
  // it uses the connection.
  if (IsSkipped()) return;
  ASSERT_EQ(DB_instance_registry_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(DB_instance_archives_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(DB_instance_column_registry_table_create(conn(), nullptr), 0)
      << utf8(conn()->xerr.message);
  repotest::load_packages(conn(), kPackages);
}

SE_Registration ArchiveTest::parcels() const {
  SE_Registration r{};
  // Four bytes take in the terminating null of the three-letter marker.
  memcpy(r.marker, "ReG", 4);
  r.registration_id = kParcelsId;
  db_wcopy(r.owner, DB_OWNER_NAME_UNITS, owner().c_str());
  db_wcopy(r.table_name, DB_TABLE_NAME_UNITS, u"PARCELS");
  db_wcopy(r.rowid_column, DB_COLUMN_NAME_UNITS, u"ID");
  r.object_flags = DB_REG_HAS_ROWID;
  return r;
}

SE_Registration ArchiveTest::parcels_history() const {
  // Starting from parcels() carries over the marker and the owner; the id, both names and the
  // flags are then replaced.
  SE_Registration r = parcels();
  r.registration_id = 2;
  db_wcopy(r.table_name, DB_TABLE_NAME_UNITS, u"PARCELS_H");
  db_wcopy(r.rowid_column, DB_COLUMN_NAME_UNITS, u"HID");
  r.object_flags = DB_REG_HAS_ROWID | DB_REG_HAS_LAYER | DB_REG_HISTORY_TABLE;
  return r;
}

void ArchiveTest::make_parcels(int rows) {
  // The table, its unique CODE index and its registration with the row-id
  // index through the library.
  std::vector<SE_COLUMN_DEFW> defs = named_columns({u"ID", u"NAME", u"CODE"});
  // Every column starts as a nullable 10-digit integer. ID and NAME are adjusted afterwards, so
  // CODE keeps these settings as they are.
  for (SE_COLUMN_DEFW &d : defs) {
    d.qel_type = DB_COLTYPE_INT32;
    d.size = 10;
    d.nullable = 1;
  }
  defs[0].nullable = 0;
  defs[1].qel_type = DB_COLTYPE_NSTRING;
  defs[1].size = 40;
  ASSERT_EQ(DB_table_create(conn(), u"PARCELS", 3, defs.data(), u"", 0), 0)
      << utf8(conn()->xerr.message);
  ASSERT_EQ(
      DB_table_create_index(conn(), u"PARCELS", u"CODE", 1, nullptr, u"PARCELS_CODE_UK", u"", 0), 0)
      << utf8(conn()->xerr.message);
  SE_Registration r = parcels();
  ASSERT_EQ(DB_sp_registry_def_insert(conn(), &r), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(DB_registered_table_add_rowid_column(conn(), &r), 0) << utf8(conn()->xerr.message);
  // With no rows the function ends here, before the commit at its end.
  if (rows == 0) return;
  // Rows ID 1..n, NAME "p<ID>", CODE 10*ID through an insert stream.
  DB_StreamSettings settings{};
  settings.array_size = 10;
  settings.attribute_buffer_size = 65536;
  DB_StreamRecord *s = nullptr;
  ASSERT_EQ(DB_stream_init(&s, conn(), nullptr, &settings), 0);
  const SE_WCHAR *names[] = {u"ID", u"NAME", u"CODE"};
  int rc = DB_stream_init_insert_table(s, u"PARCELS", &r, 0, 3, names, nullptr);
  // Each later step runs only while rc is 0, so a failure falls through to the clean-up below with
  // its status kept.
  if (rc == 0) rc = DB_stream_init_array_insert(s, 3, defs.data(), 0);
  for (int32_t i = 1; rc == 0 && i <= rows; i++) {
    int32_t id = i, code = 10 * i;
    std::u16string name = u"p" + u16(std::to_string(i));
    int16_t indicators[3] = {2, 2, 2};
    // The pointers refer to locals of this pass of the loop and are valid only until it ends.
    void *values[3] = {&id, name.data(), &code};
    rc = DB_stream_execute_insert_table(s, indicators, values, 0, 0);
  }
  // The message lives in the stream, so it is reported before the stream is freed. An ASSERT here
  // would return and skip both frees; the one after them stops a failed fill before the commit.
  EXPECT_EQ(rc, 0) << utf8(s->extended_error.message);
  DB_stream_free(s);
  free(s);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(db_transaction_commit(conn()), 0);
}

void ArchiveTest::run(const std::u16string &sql) {
  // A failed ASSERT returns from run() alone. The calling test goes on unless it checks
  // HasFatalFailure().
  ASSERT_EQ(repotest::exec(conn(), sql), 0) << utf8(sql) << ": " << utf8(conn()->xerr.message);
}

std::u16string ArchiveTest::lineage_range(char c) const {
  // The suffix keeps the bind names of the subqueries apart: '2' gives :lineage_name2, :state_id2
  // and :start_id2. The start is exclusive and the end inclusive, so start 0 and end 1 select
  // state 1 alone.
  return db_wformat(
      "SELECT l.lineage_id FROM %U.state_lineages l WHERE l.lineage_name = "
      ":lineage_name%c AND l.lineage_id <= :state_id%c AND l.lineage_id > "
      ":start_id%c",
      owner().c_str(), c, c, c);
}

int ArchiveTest::archive_pass(const SE_Registration &archiving, int64_t when) {
  std::vector<std::u16string> texts;
  DB_ListSubquery subs[3] = {};
  // All texts are stored before the next loop takes their data() pointers, because a growing
  // vector moves its strings. The vector must also outlive the archive call.
  for (int i = 0; i < 3; i++) texts.push_back(lineage_range(char('1' + i)));
  for (int i = 0; i < 3; i++) subs[i] = {char('1' + i), texts[size_t(i)].data(), 0, 1, 1, 0};
  return DB_registered_table_archive_table(conn(), &archiving, when, subs);
}

SE_ArchiveInfo ArchiveTest::history_info(const std::u16string &history_table) const {
  SE_ArchiveInfo info{};
  if (!history_table.empty())
    db_wcopy(info.history_table, DB_ARCHIVE_TABLE_UNITS, (owner() + u"." + history_table).c_str());
  db_wcopy(info.from_date_column, DB_COLUMN_NAME_UNITS, u"H_FROM");
  db_wcopy(info.to_date_column, DB_COLUMN_NAME_UNITS, u"H_TO");
  return info;
}

std::vector<SE_COLUMN_DEFW> ArchiveTest::named_columns(const std::vector<std::u16string> &names) {
  std::vector<SE_COLUMN_DEFW> columns(names.size());
  for (size_t i = 0; i < names.size(); i++)
    db_wcopy(columns[i].name, DB_COLUMN_NAME_CAPACITY, names[i].c_str());
  return columns;
}

void ArchiveTest::run_all(const char16_t *const *statements) {
  // A failing statement does not end the loop; the ones after it still run.
  for (const char16_t *const *s = statements; *s; s++) run(*s);
}

void ArchiveTest::run_with_bytes(const std::u16string &sql,
                                 const std::vector<unsigned char> &bytes) {
  DB_SDA_DEF sda;
  db_sda_init(conn(), &sda);
  sda.nbind_cols = 1;
  ASSERT_EQ(db_sda_prepare_stmt(&sda, sql.c_str()), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(db_sda_bind_by_name(&sda, ":d", const_cast<unsigned char *>(bytes.data()),
                                sb4(bytes.size()), SQLT_LBI, nullptr, nullptr),
            0);
  // EXPECT lets a failed execution still reach the free below. Unlike run(), this function makes
  // no commit call of its own.
  EXPECT_EQ(db_sda_execute_nrows(&sda, 1), 0) << utf8(sql) << ": " << utf8(conn()->xerr.message);
  db_sda_free(&sda);
}

double ArchiveTest::server_moment() {
  // The server's clock is read to the millisecond: the moment handed out
  // lies one millisecond after a reading and before a later reading, so
  // that it falls strictly between the edits made before and after it.
  constexpr double kMs = 1.0 / 86400000.0;
  double first = 0, now = 0, julian = 0;
  unsigned char local[7];
  EXPECT_EQ(S_get_utc_dbms_time(conn(), &first, &julian, local), 0) << utf8(conn()->xerr.message);
  db_transaction_rollback(conn());
  // Since now starts at 0, at least one more reading is made. With a first reading at millisecond
  // 100, the loop waits for 102 and 101 is returned. The pass limit keeps a clock that stands
  // still from hanging the test.
  for (int i = 0; i < 100000 && now < first + 2 * kMs; i++) {
    EXPECT_EQ(S_get_utc_dbms_time(conn(), &now, &julian, local), 0);
    db_transaction_rollback(conn());
  }
  return first + kMs;
}

std::string fetch_joined(DB_ConnectionRecord *conn, DB_SDA_DEF *sda) {
  constexpr int kRows = 50, kUnits = 40;
  // One block holds all rows at a fixed stride of 40 units, so the row with index 2 starts at unit
  // 80.
  std::vector<SE_WCHAR> text(kRows * kUnits);
  std::vector<ub2> lengths(kRows);
  std::string out;
  EXPECT_EQ(db_sda_define_array_by_pos(sda, 1, text.data(), kUnits * 2, SQLT_CHR, nullptr,
                                       lengths.data(), kUnits * 2, nullptr),
            0);
  // Asking for 50 rows when fewer exist ends in the no-data status, which is therefore accepted as
  // success. Rows beyond 50 are not fetched.
  int rc = db_sda_execute_stmt(sda, kRows, DB_EXEC_PLAIN);
  EXPECT_TRUE(rc == 0 || rc == DB_ORA_NO_DATA) << rc << " " << utf8(conn->xerr.message);
  // EXPECT does not stop the function, so the status is tested again before the buffer is read.
  // Lengths come back in bytes and are halved to get units.
  for (int32_t i = 0; (rc == 0 || rc == DB_ORA_NO_DATA) && i < sda->rows_processed; i++)
    out += (i ? "," : "") + utf8(std::u16string(&text[i * kUnits], lengths[i] / 2));
  db_sda_free(sda);
  return out;
}

BareStream::BareStream(DB_ConnectionRecord *conn)
    : s_(static_cast<DB_StreamRecord *>(calloc(1, sizeof(DB_StreamRecord)))) {
  // Only the connection is set; DB_stream_init is not run on this record, and the destructor
  // accordingly does without DB_stream_free.
  s_->connection = conn;
}

BareStream::~BareStream() {
  // The slots must be null or come from malloc or calloc. Anything else a test attaches to the
  // stream stays the test's to release.
  free(s_->query.param_slots);  // the stream's parameter slots, as the close frees them
  free(s_);
}

}  // namespace archivetest
