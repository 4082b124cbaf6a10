// Extended error records of connections and streams: recording, logging,
// appending, clearing and copying.
#include <gtest/gtest.h>

#include <memory>

#include "access_internal.h"
#include "db_ora_errors.h"
#include "log_capture.h"

namespace {

// Checks the extended error record that connections and streams carry, along with the log line
// written when an error is recorded. The tests build an error vector with vector_of, hand it to
// dberr or db_stream_err, and then read the record back directly or after a copy, an append or a
// clear. The text goes through a "%s" format, so a percent sign in it would be plain text. The
// records are created locally, and no test logs on to a database.
ErrorVector vector_of(int code, const char *text) { return db_error_vector(code, "%s", text); }

TEST(ErrorRecord, DberrRecordsAndLogs) {
  auto conn = std::make_unique<DB_ConnectionRecord>();
  // A leftover character is planted in detail so that the zero checked below can only come from
  // dberr resetting it.
  conn->xerr.detail[0] = u'x';
  dbtest::LogCapture log;
  dberr(conn.get(), vector_of(DB_ORA_NO_TABLE, "ORA-00942: table or view does not exist"));
  // The general status and the Oracle code are kept apart: status says that the database failed,
  // dbms_error says how.
  EXPECT_EQ(conn->xerr.status, SE_DB_IO_ERROR);
  EXPECT_EQ(conn->xerr.dbms_error, DB_ORA_NO_TABLE);
  EXPECT_EQ(std::u16string(conn->xerr.message), u"ORA-00942: table or view does not exist");
  EXPECT_EQ(conn->xerr.detail[0], 0);
  EXPECT_TRUE(log.contains("QEL_Oracle Error: 942  ORA-00942"));
}

TEST(ErrorRecord, NullTargetsOnlyLog) {
  dbtest::LogCapture log;
  dberr(nullptr, vector_of(1, "one"));
  db_stream_err(nullptr, vector_of(2, "two"));
  // Two calls give two lines: a null target loses only the record, not the log entry.
  EXPECT_EQ(log.lines().size(), 2u);
}

TEST(ErrorRecord, StreamRecordAndCopies) {
  auto conn = std::make_unique<DB_ConnectionRecord>();
  DB_StreamRecord stream{};
  stream.connection = conn.get();
  db_stream_err(&stream, vector_of(DB_ORA_INVALID_IDENTIFIER, "bad column"));
  EXPECT_EQ(stream.extended_error.status, SE_DB_IO_ERROR);
  EXPECT_EQ(stream.extended_error.dbms_error, DB_ORA_INVALID_IDENTIFIER);

  // The error travels from the stream to the connection and on to a second stream, so the text
  // found in `other` has survived both copies.
  db_copy_dberrno_to_connection(&stream, conn.get());
  EXPECT_EQ(conn->xerr.dbms_error, DB_ORA_INVALID_IDENTIFIER);
  DB_StreamRecord other{};
  db_copy_dberrno_to_stream(conn.get(), &other);
  EXPECT_EQ(std::u16string(other.extended_error.message), u"bad column");

  DB_ExtendedErrorRecord out{};
  // The getter returns the stream's own record and also fills `out` when one is given. A null
  // `out` is allowed; a null stream gives a null result.
  EXPECT_EQ(DB_stream_get_xerr(&stream, &out), &stream.extended_error);
  EXPECT_EQ(out.dbms_error, DB_ORA_INVALID_IDENTIFIER);
  EXPECT_EQ(DB_stream_get_xerr(&stream, nullptr), &stream.extended_error);
  EXPECT_EQ(DB_stream_get_xerr(nullptr, &out), nullptr);

  DB_stream_clear_xerr(&stream);
  EXPECT_EQ(stream.extended_error.status, 0);
  EXPECT_EQ(stream.extended_error.message[0], 0);
  // `out` was filled before the clear, so it now serves as the saved copy that restores the
  // record.
  DB_stream_set_xerr(&stream, &out);
  EXPECT_EQ(stream.extended_error.dbms_error, DB_ORA_INVALID_IDENTIFIER);
  DB_stream_clear_xerr(nullptr);
}

TEST(ErrorRecord, AppendStaysWithinTheMessage) {
  auto conn = std::make_unique<DB_ConnectionRecord>();
  dberr(conn.get(), vector_of(1, "failed"));
  EXPECT_EQ(dberr_append_msg(conn.get(), u"T1"), 0);
  EXPECT_EQ(std::u16string(conn->xerr.message), u"failed(T1)");
  std::u16string long_name(600, u'n');
  // The message already holds 10 units, "failed(T1)", and 600 more do not fit. The append still
  // reports 0 and cuts the text, keeping the last unit for the terminator.
  EXPECT_EQ(dberr_append_msg(conn.get(), long_name.c_str()), 0);
  EXPECT_EQ(std::u16string(conn->xerr.message).size(), DB_ERROR_MESSAGE_UNITS - 1u);
  EXPECT_EQ(dberr_append_msg(nullptr, u"x"), SE_INVALID_POINTER);
}

TEST(ErrorRecord, ClearConnection) {
  auto conn = std::make_unique<DB_ConnectionRecord>();
  dberr(conn.get(), vector_of(1, "failed"));
  db_clear_qel_error(conn.get());
  EXPECT_EQ(conn->xerr.status, 0);
  EXPECT_EQ(conn->xerr.dbms_error, 0);
  EXPECT_EQ(conn->xerr.message[0], 0);
  db_clear_qel_error(nullptr);
}

TEST(ErrorRecord, OverlongVectorMessageIsCut) {
  std::string text(700, 'm');
  // The cut happens while the vector is built, before a connection or stream is involved.
  ErrorVector v = vector_of(5, text.c_str());
  EXPECT_EQ(std::u16string(v.message).size(), DB_ERROR_MESSAGE_UNITS - 1u);
}

}  // namespace
