// The operator qelxmltotext on the server: documents in the two forms an
// XML column stores (compressed, uncompressed) read back as their text;
// a document that is not text of the database's character set is refused;
// the operator is made when it is missing, and only then.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_access.h"
#include "db_conn.h"
#include "db_setup.h"
#include "qel_string.h"
#include "setup_internal.h"
#include "st_fixture.h"
#include "xml_stored_form.h"

using namespace sttest;

namespace {

// The hex of a document as an XML column stores it.
std::u16string S_stored_hex(const std::string &text, bool compressed) {
  std::u16string hex;
  for (unsigned char b : xmlstored::stored_document(text, compressed)) hex += db_wformat("%02X", b);
  return hex;
}

class StXmlText : public StTest {};

TEST_F(StXmlText, StoredDocumentsReadBackAsText) {
  ASSERT_EQ(db_qelxml_create_operator(conn()), 0);
  repotest::exec(conn(), u"CREATE TABLE xml_docs_t (id INTEGER, xml_doc BLOB)");
  const std::string big = "<doc><name>caf\xc3\xa9</name>" + std::string(20000, 'x') + "</doc>";
  const struct {
    const char *name;
    std::string text;
    bool compressed;
    const char *summary;
  } cases[] = {
      {"compressed", big, true, "20028:<doc><name>caf\xc3\xa9</name>xxxxxxxx|xxxx</doc>"},
      {"compressed, short", "<a>100</a>", true, "10:<a>100</a>|<a>100</a>"},
      {"uncompressed", "<doc><name>caf\xc3\xa9</name></doc>", false,
       "28:<doc><name>caf\xc3\xa9</name></doc>|ame></doc>"},
  };
  int id = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string n = db_wformat("%d", ++id);
    repotest::exec(conn(), u"INSERT INTO xml_docs_t (id, xml_doc) VALUES (" + n + u", HEXTORAW('" +
                               S_stored_hex(c.text, c.compressed) + u"'))");
    // Its length in characters, its first 30 and its last 10.
    EXPECT_EQ(repotest::query(conn(),
                              u"SELECT LENGTH(t) || ':' || SUBSTR(t, 1, 30) || '|' || "
                              u"SUBSTR(t, LENGTH(t) - 9) FROM (SELECT "
                              u"qelxmltotext(xml_doc) t FROM xml_docs_t WHERE id = " +
                                  n + u")"),
              c.summary);
  }
  EXPECT_EQ(repotest::query(conn(), u"SELECT NVL(TO_CHAR(qelxmltotext(NULL)), '-') FROM dual"),
            "-");
  // Bytes that are not UTF-8 text are refused, not handed on.
  repotest::exec(conn(), u"INSERT INTO xml_docs_t (id, xml_doc) VALUES (9, HEXTORAW('3C61FF3E'))");
  EXPECT_EQ(db_execute_ddlsql(conn(),
                              u"DECLARE t CLOB; BEGIN SELECT qelxmltotext(xml_doc) INTO t FROM "
                              u"xml_docs_t WHERE id = 9; END;",
                              0, DB_EXEC_PLAIN),
            20041);
}

TEST_F(StXmlText, TheOperatorIsMadeWhenMissing) {
  const std::u16string probe =
      u"SELECT count(*) FROM user_operators WHERE operator_name = 'QELXMLTOTEXT'";
  for (int pass = 0; pass < 2; pass++) {
    SCOPED_TRACE(pass == 0 ? "missing" : "already there");
    EXPECT_EQ(db_qelxml_create_operator(conn()), 0);
    EXPECT_EQ(dbtest::query_int(conn(), probe), 1);
  }
  EXPECT_EQ(
      repotest::query(conn(), u"SELECT TO_CHAR(qelxmltotext(HEXTORAW('3C612F3E'))) FROM dual"),
      "<a/>");
  db_qelxml_drop_operator(conn());
  EXPECT_EQ(dbtest::query_int(conn(), probe), 0);
  // Dropping what is not there is no failure and leaves no error behind.
  db_qelxml_drop_operator(conn());
  EXPECT_EQ(conn()->xerr.dbms_error, 0);
  EXPECT_EQ(db_qelxml_create_operator(conn()), 0);
  EXPECT_EQ(dbtest::query_int(conn(), probe), 1);
}

}  // namespace
