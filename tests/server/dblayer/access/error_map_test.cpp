// Oracle error numbers to host statuses: the execution table and the
// general table, one row per entry; the package-call outcome; and the
// informational message formatted for the host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "access_internal.h"
#include "db_access.h"
#include "log_capture.h"
#include "qel_status.h"

namespace {

struct MapCase {
  // The number as it is passed in, sign included, because the general mapping treats some numbers
  // differently when they are negative.
  int ora;
  int status;
};

// The last row holds numbers without an entry, which all give -51. Even 0 does, so this mapping is
// of use only once an execution is known to have failed.
const MapCase kExecution[] = {
    {28, -409},    {1012, -409},  {1089, -409}, {1092, -409}, {3113, -409}, {3114, -409},
    {12152, -409}, {12514, -409}, {904, -38},   {920, -42},   {942, -37},   {2289, -37},
    {955, -62},    {8002, -62},   {1031, -25},  {1408, -63},  {1418, -64},  {1453, -68},
    {2431, -438},  {3123, -474},  {1, -51},     {1403, -51},  {20015, -51}, {0, -51},
};

// The two tables disagree on purpose-specific numbers: 942 is -20 here and -37 above, and 12152 is
// -51 here and -409 above. The sign matters for some entries: -942 maps like 942, but -1403 and
// -955 fall through to -51.
const MapCase kGeneral[] = {
    {0, 0},       {1405, -4},    {1430, -4},   {904, -42},   {920, -42},   {942, -20},
    {-942, -20},  {28, -409},    {1012, -409}, {1089, -409}, {1092, -409}, {3113, -409},
    {3114, -409}, {12514, -409}, {1418, -64},  {1403, -4},   {-1403, -51}, {955, -89},
    {-955, -51},  {1031, -51},   {12152, -51}, {2289, -51},
};

TEST(ErrorMap, ExecutionTable) {
  for (const auto &c : kExecution)
    EXPECT_EQ(db_oracle_to_exec_status(c.ora), c.status) << "ORA-" << c.ora;
}

TEST(ErrorMap, GeneralTableStoresTheNumber) {
  auto conn = std::make_unique<DB_ConnectionRecord>();
  for (const auto &c : kGeneral) {
    // A number that no case uses, so the check below proves that each call overwrites it, also
    // with 0.
    conn->xerr.dbms_error = 12345;
    EXPECT_EQ(db_oracle_to_qel_error(conn.get(), c.ora), c.status) << "ORA-" << c.ora;
    // The stored number has no sign: -1403 leaves 1403, although its status differs from that of
    // 1403.
    int kept = (c.ora == 1403 || c.ora == 955) ? c.ora : std::abs(c.ora);
    EXPECT_EQ(conn->xerr.dbms_error, kept) << "ORA-" << c.ora;
  }
  // Without a connection there is nowhere to store the number, but the status is still worked out.
  EXPECT_EQ(db_oracle_to_qel_error(nullptr, 942), -20);
}

struct PlsqlCase {
  int sql_code;
  int status;
  int dbms_error;
};

TEST(ErrorMap, PackageCallOutcome) {
  // Codes from -20001 to -20998 carry a host status, found by adding 20000: -20015 gives -15. The
  // neighbours -20000 and -20999 lie just outside, so they give -51 and keep the raw code, sign
  // included, as the database error.
  const PlsqlCase cases[] = {{0, 0, 0},           {-20015, -15, 0},      {-20001, -1, 0},
                             {-20998, -998, 0},   {-20999, -51, -20999}, {-20000, -51, -20000},
                             {-1476, -51, -1476}, {100, -51, 100}};
  auto conn = std::make_unique<DB_ConnectionRecord>();
  for (const auto &c : cases) {
    // Each case starts from a cleared record, so the success case can show that the call itself
    // sets no error.
    db_clear_qel_error(conn.get());
    int rc = db_plsql_call_status(conn.get(), c.sql_code, u"ORA-20015: boom", u"Error executing p");
    EXPECT_EQ(rc, c.status) << c.sql_code;
    if (c.sql_code == 0) {
      EXPECT_EQ(conn->xerr.status, 0);
      continue;
    }
    EXPECT_EQ(conn->xerr.status, c.status) << c.sql_code;
    EXPECT_EQ(conn->xerr.dbms_error, c.dbms_error) << c.sql_code;
    // The caller's text becomes the message and the server's text becomes the detail.
    EXPECT_EQ(std::u16string(conn->xerr.message), u"Error executing p");
    EXPECT_EQ(std::u16string(conn->xerr.detail), u"ORA-20015: boom");
  }
}

TEST(ErrorMap, InfoMessageForDatabaseError) {
  auto conn = std::make_unique<DB_ConnectionRecord>();
  conn->xerr.dbms_error = 942;
  std::u16string msg = u"ORA-00942: table or view does not exist";
  // The copy brings no terminator; the text ends because the rest of the field is zero in a new
  // record.
  std::copy(msg.begin(), msg.end(), conn->xerr.message);
  // A null pointer asks the function to allocate the buffer, which the caller then releases with
  // free.
  SE_WCHAR *info = nullptr;
  dbtest::LogCapture log;
  ASSERT_EQ(db_dberr_alloc_write_to_infoMsg(conn.get(), -51, u"P", u"select", &info), 0);
  EXPECT_EQ(std::u16string(info), u"P DBMS error code: 942\n " + msg + u"\n\n");
  free(info);
  EXPECT_TRUE(log.contains("(-51)"));
  EXPECT_TRUE(log.contains("DBMS error code: 942"));
}

TEST(ErrorMap, InfoMessageEmptyForOtherStatus) {
  auto conn = std::make_unique<DB_ConnectionRecord>();
  SE_WCHAR *info = nullptr;
  ASSERT_EQ(db_dberr_alloc_write_to_infoMsg(conn.get(), -12, u"", u"text", &info), 0);
  // A status other than a database error still gives an allocated string, only an empty one, so it
  // has to be freed as well.
  EXPECT_EQ(info[0], 0);
  free(info);
}

TEST(ErrorMap, InfoMessageLongerThanDefaultBuffer) {
  auto conn = std::make_unique<DB_ConnectionRecord>();
  std::u16string detail(4000, u'd');
  // The message is left empty, so the detail takes its place in the output. The result is 4323
  // characters long, far above the default 512, and must come back whole.
  std::copy(detail.begin(), detail.end(), conn->xerr.detail);
  std::u16string prefix(300, u'p');
  SE_WCHAR *info = nullptr;
  dbtest::LogCapture log;
  ASSERT_EQ(db_dberr_alloc_write_to_infoMsg(conn.get(), -51, prefix.c_str(), u"t", &info), 0);
  EXPECT_EQ(std::u16string(info), prefix + u" DBMS error code: 0\n " + detail + u"\n\n");
  free(info);
}

// A buffer the caller gives is of the default size: a longer text is cut to
// it, never written past it.
TEST(ErrorMap, InfoMessageStaysInTheCallersBuffer) {
  auto conn = std::make_unique<DB_ConnectionRecord>();
  std::u16string detail(4000, u'd');
  std::copy(detail.begin(), detail.end(), conn->xerr.detail);
  // Filled with a character other than zero, so the terminator found below must have been written
  // by the call: 511 characters and the terminator fill the 512 units.
  std::vector<SE_WCHAR> buffer(512, u'#');
  SE_WCHAR *info = buffer.data();
  dbtest::LogCapture log;
  ASSERT_EQ(db_dberr_alloc_write_to_infoMsg(conn.get(), -51, u"P", u"t", &info), 0);
  // A buffer that is passed in is used as it is and not replaced, so there is nothing to free
  // here.
  EXPECT_EQ(info, buffer.data());
  std::u16string written(buffer.data());
  EXPECT_EQ(written.size(), 511u);
  EXPECT_EQ(written.substr(0, 23), u"P DBMS error code: 0\n d");
}

TEST(ErrorMap, InfoMessageRefusesNulls) {
  SE_WCHAR *info = nullptr;
  EXPECT_EQ(db_dberr_alloc_write_to_infoMsg(nullptr, -51, nullptr, u"t", &info),
            SE_INVALID_POINTER);
  EXPECT_EQ(db_dberr_alloc_write_to_infoMsg(nullptr, -51, u"", nullptr, &info), SE_INVALID_POINTER);
  EXPECT_EQ(db_dberr_alloc_write_to_infoMsg(nullptr, -51, u"", u"t", nullptr), SE_INVALID_POINTER);
}

}  // namespace
