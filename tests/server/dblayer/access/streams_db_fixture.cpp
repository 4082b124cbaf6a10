// The stream and column tests' database set-up (streams_db_fixture.h).
#include "streams_db_fixture.h"

#include <string>

#include "db_access.h"

namespace streamstest {

namespace {

// N4 is the one NOT NULL column, so a row can be inserted by naming just the columns a test needs.
constexpr const char16_t *kCreateAllTypes =
    u"CREATE TABLE ALLTYPES (N4 NUMBER(4) NOT NULL, N10 NUMBER(10,0), N38 NUMBER(38,0), "
    u"NUM NUMBER, F126 FLOAT(126), N82 NUMBER(8,2), N52 NUMBER(5,2), V30 VARCHAR2(30), "
    u"NV20 NVARCHAR2(20), C3 CHAR(3), D DATE, TS TIMESTAMP, TSTZ TIMESTAMP WITH TIME ZONE, "
    u"B BLOB, CL CLOB, NCL NCLOB, R RAW(16), LR LONG RAW, BF BINARY_FLOAT)";

}  // namespace

bool StreamsDb::ready_ = false;

void StreamsDb::SetUpTestSuite() {
  using dbtest::Conn;
  using dbtest::exec;
  std::string why;
  ready_ = dbtest::prepare_database(&why);
  // Returning without a failure leaves ready_ false, and SetUp then skips each test.
  if (!ready_) return;
  {
    // The inner scope ends the SYS session before the user's work starts. The grant has to come
    // first, or the CREATE VIEW below would be refused.
    Conn sys(u"SYS", dbtest::sys_password());
    ASSERT_TRUE(sys.ok());
    exec(sys.get(), u"GRANT CREATE VIEW TO ACCESS_U");
  }
  Conn c(u"ACCESS_U", u"pw_u");
  ASSERT_TRUE(c.ok());
  exec(c.get(), kCreateAllTypes);
  exec(c.get(), u"CREATE VIEW ALLTYPES_V AS SELECT N4, V30 FROM ALLTYPES");
  exec(c.get(), u"CREATE TABLE BIGIDS (ID NUMBER(38,0))");
  exec(c.get(), u"INSERT INTO BIGIDS VALUES (7)");
  // 2^40, which does not fit in 32 bits.
  exec(c.get(), u"INSERT INTO BIGIDS VALUES (1099511627776)");
  // The commit also covers the two BIGIDS rows, so this insert must stay last: each test opens its
  // own connection and sees committed rows only.
  exec(c.get(), u"INSERT INTO ALLTYPES (N4, V30) VALUES (1, 'one')", DB_EXEC_COMMIT);
}

void StreamsDb::SetUp() {
  if (!ready_) GTEST_SKIP() << "database not ready";
  conn_ = std::make_unique<dbtest::Conn>(u"ACCESS_U", u"pw_u");
  ASSERT_TRUE(conn_->ok());
  std::u16string(u"ACCESS_U").copy(conn()->user_name, 65);  // as the instance open reads it
}

}  // namespace streamstest
