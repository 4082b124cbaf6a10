// The release text and the one-shot instance status of the host's tools,
// against the real server: the status is written through a connection of
// the operation's own as the instance QEL's administrator, the password
// handed over in the host's network form.
#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <cstring>
#include <memory>
#include <string>

#include "db_access.h"
#include "db_conn.h"
#include "db_instance.h"
#include "db_shared_state.h"
#include "qel_status.h"
#include "qel_string.h"
#include "qel_test_db.h"
#include "qel_varint.h"

namespace {

constexpr const char16_t *kQelPassword = u"pw_qel";

// A text in the host's network form: its byte count as a varLONG, then
// the bytes.
std::string S_net(const std::string &text) {
  unsigned char count[QEL_VARLONG_MAX_BYTES];
  unsigned char *end = SES_encode_varLONG(count, LONG(text.size()));
  return std::string(reinterpret_cast<char *>(count), size_t(end - count)) + text;
}

TEST(ReleaseText, LibraryReleaseKeepsTheCallersThirdNumber) {
  SE_ReleaseRecord release{};
  release.bugfix = 7;
  SES_get_release(&release);
  EXPECT_EQ(release.major, 10);
  EXPECT_EQ(release.minor, 2);
  EXPECT_EQ(release.bugfix, 7);
  EXPECT_EQ(release.release, 102001);
  char texts[4][64] = {};
  DB_dbms_get_rev(texts[0], texts[1], texts[2], texts[3]);
  EXPECT_EQ(dbtest::utf8(std::u16string(release.description)), std::string(texts[3]));
  EXPECT_STREQ(texts[0], " for Oracle11g");
  EXPECT_STREQ(texts[1], "Thu Apr 10 09:46:09  2014");
  EXPECT_STREQ(texts[2], "Build 1020");
  EXPECT_STREQ(texts[3], "10.2.1 repository");
}

class InstanceStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!dbtest::prepare_database(&why)) GTEST_SKIP() << why;
    static bool made = false;  // one user for the binary's database
    if (!made) dbtest::create_user(u"QEL", kQelPassword);
    made = true;
    qel_ = std::make_unique<dbtest::Conn>(u"QEL", kQelPassword);
    ASSERT_TRUE(qel_->ok()) << qel_->why();
    db_execute_ddlsql(qel_->get(), u"DROP TABLE server_config", 1,
                      DB_EXEC_PLAIN);  // an earlier test's
    dbtest::exec(qel_->get(),
                 u"CREATE TABLE server_config (prop_name NVARCHAR2(32) NOT NULL, "
                 u"char_prop_value NVARCHAR2(512) NULL, num_prop_value INTEGER NULL)");
    dbtest::exec(qel_->get(), u"INSERT INTO server_config VALUES ('STATUS', NULL, 1)");
    dbtest::exec(qel_->get(), u"COMMIT");
  }
  int status() {
    return dbtest::query_int(
        qel_->get(), u"SELECT num_prop_value FROM server_config WHERE prop_name = 'STATUS'");
  }
  std::unique_ptr<dbtest::Conn> qel_;
};

TEST_F(InstanceStatus, WrittenThroughAnAdministratorConnection) {
  const struct {
    const char *name;
    int32_t given;
    int32_t stored;
  } cases[] = {{"two_stays_two", 2, 2},
               {"five_becomes_one", 5, 1},
               {"two_again", 2, 2},
               {"zero_becomes_one", 0, 1}};
  std::string password = S_net(dbtest::utf8(kQelPassword));
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(SES_set_status(password.c_str(), k.given), 0);
    EXPECT_EQ(status(), k.stored);
  }
}

TEST_F(InstanceStatus, RefusedPasswordsChangeNothing) {
  EXPECT_EQ(SES_set_status(nullptr, 2), 1);
  EXPECT_EQ(SES_set_status(S_net("\xff\xfe").c_str(), 2), 1);             // not UTF-8
  EXPECT_EQ(SES_set_status("\x01", 2), 1);                                // a negative byte count
  EXPECT_EQ(SES_set_status(S_net(std::string(300, 'p')).c_str(), 2), 1);  // too long
  EXPECT_EQ(SES_set_status(S_net("wrong").c_str(), 2),
            SE_INVALID_DBA_PASSWORD);  // the open's status
  EXPECT_EQ(status(), 1);
}

// A password in its grace period still opens the connection (-1020, the
// days left): the status is written, and the open's warning is the answer.
TEST_F(InstanceStatus, WrittenWhenThePasswordIsAboutToExpire) {
  qeltest::super_exec("SELECT oci_sys.set_password_grace('QEL', 5)");
  const std::string password = S_net(dbtest::utf8(kQelPassword));
  const int rc = SES_set_status(password.c_str(), 2);
  const int stored = status();
  qeltest::super_exec("SELECT oci_sys.clear_password_state('QEL')");
  EXPECT_EQ(rc, SE_PASSWORD_EXPIRES_SOON);
  EXPECT_EQ(stored, 2);
}

// Where the process's default locale folds i and I otherwise, the host's
// case option is switched on before the open; elsewhere it is left alone.
TEST_F(InstanceStatus, TurkishAndAzeriLocalesSwitchTheCaseOptionOn) {
  const struct {
    const char *locale;
    int option;
  } cases[] = {{"tr_TR", 1}, {"az_AZ", 1}, {"en_US", 0}};
  const std::string saved = uloc_getDefault();
  const std::string password = S_net(dbtest::utf8(kQelPassword));
  for (const auto &k : cases) {
    SCOPED_TRACE(k.locale);
    UErrorCode err = U_ZERO_ERROR;
    uloc_setDefault(k.locale, &err);
    SES_set_caseoption(0);
    EXPECT_EQ(SES_set_status(password.c_str(), 2), 0);
    EXPECT_EQ(SES_get_caseoption(), k.option);
    EXPECT_EQ(status(), 2);
  }
  UErrorCode err = U_ZERO_ERROR;
  uloc_setDefault(saved.c_str(), &err);
  SES_set_caseoption(0);
}

}  // namespace
