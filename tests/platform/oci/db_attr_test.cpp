// Attributes clients read and set on sessions, servers, statements and error
// handles, and the answer to an attribute a handle kind does not have.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "oci_test_util.h"

using namespace ocitest;

namespace {

// Each test gets its own session s, logged on as ATTRS, while the users, tables and view are made
// once and shared by the whole suite. Rows a test commits to rows_here would be seen by the tests
// after it.
class OciAttr : public ::testing::Test {
 protected:
  // The order matters: both users exist before OTHERS grants to ATTRS, and SYS grants CREATE VIEW
  // before ATTRS creates rows_view. OTHERS gives SELECT on one table and INSERT on the other,
  // because the schema test has to read theirs while the ROWID test needs a table ATTRS can fill
  // but not query.
  static void SetUpTestSuite() {
    make_user("ATTRS", "pw");
    make_user("OTHERS", "pw");
    Session o;
    ASSERT_EQ(o.logon("OTHERS", "pw"), OCI_SUCCESS) << errtext(o.err);
    o.exec("CREATE TABLE theirs (id NUMBER)");
    o.must("GRANT SELECT ON theirs TO ATTRS");
    o.exec("CREATE TABLE drop_box (id NUMBER)");
    o.must("GRANT INSERT ON drop_box TO ATTRS");
    Session sys;
    ASSERT_EQ(sys.logon("SYS", sys_password()), OCI_SUCCESS) << errtext(sys.err);
    sys.must("GRANT CREATE VIEW TO ATTRS");
    Session a;
    ASSERT_EQ(a.logon("ATTRS", "pw"), OCI_SUCCESS) << errtext(a.err);
    a.exec("CREATE TABLE rows_here (id NUMBER, v VARCHAR2(10))");
    a.must("CREATE OR REPLACE VIEW rows_view AS SELECT id, v FROM rows_here");
  }
  // A fatal failure here makes gtest skip the test body, so tests can use s without checking the
  // log-on again.
  void SetUp() override { ASSERT_EQ(s.logon("ATTRS", "pw"), OCI_SUCCESS) << errtext(s.err); }
  Session s;
};

TEST_F(OciAttr, ParseErrorOffsetKeepsTheErrorRecord) {
  // The offset is zero-based: "SELECT id FROM " is 15 characters long, so the name starts at 15,
  // which is also what find returns.
  const std::string sql = "SELECT id FROM no_such_table WHERE id = 1";
  OCIStmt *st = s.prepare(sql);
  // The prepare passes and the missing table shows up at execute, which fills both the error
  // record and the offset.
  ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_ERROR);
  ub2 offset = 0;
  // Read on the error handle itself, with itself for errors, as clients do.
  ASSERT_EQ(
      OCIAttrGet(s.err, OCI_HTYPE_ERROR, &offset, nullptr, OCI_ATTR_PARSE_ERROR_OFFSET, s.err),
      OCI_SUCCESS);
  EXPECT_EQ(offset, sql.find("no_such_table"));
  // These two checks come after the attribute read on purpose: s.err served as both the handle
  // read and the error handle, and a call that reset its error handle first would have wiped the
  // 942.
  EXPECT_EQ(errcode(s.err), 942);
  EXPECT_EQ(errtext(s.err), "ORA-00942: table or view does not exist");
  ub2 on_stmt = 0;
  ASSERT_EQ(OCIAttrGet(st, OCI_HTYPE_STMT, &on_stmt, nullptr, OCI_ATTR_PARSE_ERROR_OFFSET, s.err),
            OCI_SUCCESS);
  EXPECT_EQ(on_stmt, offset);
  // An attribute the error handle lacks leaves the record being read alone.
  ub4 junk = 0;
  // A refused attribute is normally reported in the error handle passed in. Here that handle is
  // also the one being read, so the return code alone carries the refusal and the record must
  // still say 942.
  EXPECT_EQ(OCIAttrGet(s.err, OCI_HTYPE_ERROR, &junk, nullptr, OCI_ATTR_ROW_COUNT, s.err),
            OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 942);
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

TEST_F(OciAttr, ParseErrorOffsetOfATextTheTranslatorRefuses) {
  const std::string sql = "SELECT 1 FROM DUAL WHERE 1 = 1 GARBAGE";
  sword rc;
  // Unlike the missing table, this text is refused by the prepare itself, so the offset must be
  // readable without any execute. GARBAGE starts at offset 31.
  OCIStmt *st = s.prepare(sql, &rc);
  ASSERT_EQ(rc, OCI_ERROR);
  ub2 offset = 0;
  ASSERT_EQ(
      OCIAttrGet(s.err, OCI_HTYPE_ERROR, &offset, nullptr, OCI_ATTR_PARSE_ERROR_OFFSET, s.err),
      OCI_SUCCESS);
  EXPECT_EQ(offset, sql.find("GARBAGE")) << errtext(s.err);
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

// A block that names what is not declared fails to compile (ORA-06550) at
// the line and column of that name, where the parse error offset points.
TEST_F(OciAttr, ParseErrorOffsetOfAPlsqlCompileError) {
  const struct {
    const char *block, *name, *place;
  } cases[] = {
      {"begin t_Missing := 5; end;", "t_Missing", "ORA-06550: line 1, column 7:"},
      {"BEGIN\n  NULL;\n  no_such_proc(1);\nEND;", "no_such_proc", "ORA-06550: line 3, column 3:"},
  };
  for (const auto &c : cases) {
    const std::string sql = c.block;
    OCIStmt *st = s.prepare(sql);
    EXPECT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_ERROR);
    EXPECT_EQ(errcode(s.err), 6550) << errtext(s.err);
    // rfind with position 0 can match only at the start, so this is a prefix test; the message may
    // go on after the place.
    EXPECT_EQ(errtext(s.err).rfind(c.place, 0), 0u) << errtext(s.err);
    ub2 offset = 0;
    // The result is not checked here because neither name starts at offset 0: if the read failed,
    // offset would stay 0 and the next comparison would fail.
    OCIAttrGet(s.err, OCI_HTYPE_ERROR, &offset, nullptr, OCI_ATTR_PARSE_ERROR_OFFSET, s.err);
    EXPECT_EQ(offset, sql.find(c.name)) << sql;
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
}

TEST_F(OciAttr, UnknownAttributeAnswersIllegalAttributeWithItsText) {
  // The same unknown number goes through both the get and the set, since each has to refuse it
  // with the same text.
  ub4 v = 0;
  EXPECT_EQ(OCIAttrGet(s.svc, OCI_HTYPE_SVCCTX, &v, nullptr, 9999, s.err), OCI_ERROR);
  EXPECT_EQ(errtext(s.err), "ORA-24315: illegal attribute type");
  EXPECT_EQ(OCIAttrSet(s.svc, OCI_HTYPE_SVCCTX, &v, 0, 9999, s.err), OCI_ERROR);
  EXPECT_EQ(errtext(s.err), "ORA-24315: illegal attribute type");
}

TEST_F(OciAttr, CharacterSetsOfEnvironmentServerAndSession) {
  // The client side and the server side differ: the environment of s works in UTF-16, while the
  // server and session handles report the database's own sets, AL32UTF8 for CHAR data and
  // AL16UTF16 for NCHAR data.
  struct Case {
    const char *name;
    void *handle;
    ub4 type, attr;
    ub2 expect;
  } const cases[] = {
      {"env", s.env, OCI_HTYPE_ENV, OCI_ATTR_ENV_CHARSET_ID, OCI_UTF16ID},
      {"env_nchar", s.env, OCI_HTYPE_ENV, OCI_ATTR_ENV_NCHARSET_ID, OCI_UTF16ID},
      {"server", s.srv, OCI_HTYPE_SERVER, OCI_ATTR_CHARSET_ID, OCI_AL32UTF8ID},
      {"server_nchar", s.srv, OCI_HTYPE_SERVER, OCI_ATTR_NCHARSET_ID, OCI_AL16UTF16ID},
      {"session", s.ses, OCI_HTYPE_SESSION, OCI_ATTR_CHARSET_ID, OCI_AL32UTF8ID},
  };
  for (const Case &c : cases) {
    ub2 id = 0;
    ASSERT_EQ(OCIAttrGet(c.handle, c.type, &id, nullptr, c.attr, s.err), OCI_SUCCESS) << c.name;
    EXPECT_EQ(id, c.expect) << c.name;
  }
  // Built with false, the session has an environment that works in AL32UTF8 instead. No log-on is
  // made, as the character set belongs to the environment.
  Session eight(false);
  ub2 id = 0;
  ASSERT_EQ(OCIAttrGet(eight.env, OCI_HTYPE_ENV, &id, nullptr, OCI_ATTR_ENV_CHARSET_ID, eight.err),
            OCI_SUCCESS);
  EXPECT_EQ(id, OCI_AL32UTF8ID);
}

TEST_F(OciAttr, StatementBindCountAndReturning) {
  // A name used twice counts once, so :a, :b, :a gives 2, and the :out of a RETURNING clause
  // counts like an input. The statements are prepared but not executed, so table t does not have
  // to exist.
  struct Case {
    const char *sql;
    ub4 binds;
    ub1 returning;
  } const cases[] = {
      {"SELECT :a, :b, :a FROM DUAL", 2, 0},
      {"INSERT INTO t (x) VALUES (:x) RETURNING x INTO :out", 2, 1},
      {"UPDATE t SET x = :1", 1, 0},
      {"SELECT 1 FROM DUAL", 0, 0},
  };
  for (const Case &c : cases) {
    sword rc;
    OCIStmt *st = s.prepare(c.sql, &rc);
    ASSERT_EQ(rc, OCI_SUCCESS) << c.sql;
    // Both outputs start at 99, a value no case expects, so an attribute that answers success
    // without writing its result is caught even where 0 is expected.
    ub4 n = 99;
    ub1 ret = 99;
    ASSERT_EQ(OCIAttrGet(st, OCI_HTYPE_STMT, &n, nullptr, OCI_ATTR_BIND_COUNT, s.err), OCI_SUCCESS);
    ASSERT_EQ(OCIAttrGet(st, OCI_HTYPE_STMT, &ret, nullptr, OCI_ATTR_STMT_IS_RETURNING, s.err),
              OCI_SUCCESS);
    EXPECT_EQ(n, c.binds) << c.sql;
    EXPECT_EQ(ret, c.returning) << c.sql;
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
}

TEST_F(OciAttr, CurrentSchemaNamesResolveThere) {
  // Never set, it reads as no text at all.
  OraText *unset = reinterpret_cast<OraText *>(&s);
  // The pointer and the length both start with wrong values, so the checks below prove that the
  // call wrote null and 0 itself.
  ub4 unset_len = 9;
  ASSERT_EQ(
      OCIAttrGet(s.ses, OCI_HTYPE_SESSION, &unset, &unset_len, OCI_ATTR_CURRENT_SCHEMA, s.err),
      OCI_SUCCESS);
  EXPECT_EQ(unset, nullptr);
  EXPECT_EQ(unset_len, 0u);
  // The name is set in lower case although the user was made as OTHERS: it has to resolve
  // regardless of case, and the read further down must give it back as it was set. The size passed
  // is in bytes, not characters.
  std::string schema = s.text("others");
  ASSERT_EQ(OCIAttrSet(s.ses, OCI_HTYPE_SESSION, schema.data(), ub4(schema.size()),
                       OCI_ATTR_CURRENT_SCHEMA, s.err),
            OCI_SUCCESS)
      << errtext(s.err);
  // The fixture makes theirs in the schema OTHERS, so the bare name resolves for ATTRS through the
  // current schema just set. The table is empty, hence 0.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM theirs"), 0);
  OraText *got = nullptr;
  ub4 len = 0;
  ASSERT_EQ(OCIAttrGet(s.ses, OCI_HTYPE_SESSION, &got, &len, OCI_ATTR_CURRENT_SCHEMA, s.err),
            OCI_SUCCESS);
  // The length comes back in bytes, two for each UTF-16 unit: "others" gives 12, halved to 6 for
  // the conversion.
  EXPECT_EQ(u8(reinterpret_cast<const char16_t *>(got), len / 2), "others");
  // Set before log-on, it takes effect with the session.
  Session later;
  // The value is stored on a session handle that has no server session yet, and the log-on below
  // has to carry it over.
  ASSERT_EQ(OCIAttrSet(later.ses, OCI_HTYPE_SESSION, schema.data(), ub4(schema.size()),
                       OCI_ATTR_CURRENT_SCHEMA, later.err),
            OCI_SUCCESS);
  ASSERT_EQ(later.logon("ATTRS", "pw"), OCI_SUCCESS) << errtext(later.err);
  EXPECT_EQ(later.count("SELECT COUNT(*) FROM theirs"), 0);
}

// What the client sets on its session, and the session's service, as
// SYS_CONTEXT('USERENV', ...) reads them; an action set before log-on
// reaches the session too.
TEST_F(OciAttr, SessionValuesReachSysContext) {
  // An action that was never set reads as NULL, which scalar shows as "<null>".
  EXPECT_EQ(s.scalar("SELECT sys_context('userenv', 'action') FROM dual"), "<null>");
  std::string action = s.text("load parcels");
  ASSERT_EQ(OCIAttrSet(s.ses, OCI_HTYPE_SESSION, action.data(), ub4(action.size()), OCI_ATTR_ACTION,
                       s.err),
            OCI_SUCCESS);
  // No call sits between setting the attribute and this query, so the new action must arrive with
  // the next statement at the latest.
  EXPECT_EQ(s.scalar("SELECT sys_context('userenv', 'action') FROM dual"), "load parcels");
  EXPECT_EQ(s.scalar("SELECT sys_context('USERENV', 'SERVICE_NAME') FROM dual"), "SYS$USERS");
  Session later;
  ASSERT_EQ(OCIAttrSet(later.ses, OCI_HTYPE_SESSION, action.data(), ub4(action.size()),
                       OCI_ATTR_ACTION, later.err),
            OCI_SUCCESS);
  ASSERT_EQ(later.logon("ATTRS", "pw"), OCI_SUCCESS) << errtext(later.err);
  EXPECT_EQ(later.scalar("SELECT sys_context('userenv', 'action') FROM dual"), "load parcels");
}

// The application context a client sets on its session (before log-on, as
// drivers do, or after), as SYS_CONTEXT(namespace, attribute) reads it.
TEST_F(OciAttr, ApplicationContextReachesSysContext) {
  // t is not logged on yet. The first set_entries runs before the log-on and the second after it,
  // which covers both ways of setting the context.
  Session t;
  // The order of calls is fixed: the size is set first, which gives the list its entries, then the
  // list is fetched and each entry filled. An ASSERT that fails in here leaves the lambda only,
  // not the test.
  auto set_entries = [&](const std::vector<std::array<std::string, 3>> &entries) {
    ub4 n = ub4(entries.size());
    ASSERT_EQ(OCIAttrSet(t.ses, OCI_HTYPE_SESSION, &n, 0, OCI_ATTR_APPCTX_SIZE, t.err), OCI_SUCCESS)
        << errtext(t.err);
    void *list = nullptr;
    ASSERT_EQ(OCIAttrGet(t.ses, OCI_HTYPE_SESSION, &list, nullptr, OCI_ATTR_APPCTX_LIST, t.err),
              OCI_SUCCESS)
        << errtext(t.err);
    for (ub4 i = 0; i < n; ++i) {
      void *entry = nullptr;
      // OCIParamGet counts positions from 1, while the vector counts from 0.
      ASSERT_EQ(OCIParamGet(list, OCI_DTYPE_PARAM, t.err, &entry, i + 1), OCI_SUCCESS);
      // This order matches the three strings of an entry: namespace, attribute, value.
      const ub4 attrs[] = {OCI_ATTR_APPCTX_NAME, OCI_ATTR_APPCTX_ATTR, OCI_ATTR_APPCTX_VALUE};
      for (int k = 0; k < 3; ++k) {
        std::string v = t.text(entries[i][size_t(k)]);
        ASSERT_EQ(OCIAttrSet(entry, OCI_DTYPE_PARAM, v.data(), ub4(v.size()), attrs[k], t.err),
                  OCI_SUCCESS)
            << errtext(t.err);
      }
    }
  };
  // The cases are mixed on purpose: namespace and attribute names match in any case, for example
  // Level set and level asked, while the value "Two words" keeps its own. The attribute other is
  // never set, so it reads as NULL and nvl turns it into none.
  set_entries({{"CLIENTCONTEXT", "parcel_set", "north"}, {"app_ctx", "Level", "Two words"}});
  ASSERT_EQ(t.logon("ATTRS", "pw"), OCI_SUCCESS) << errtext(t.err);
  EXPECT_EQ(t.scalar("SELECT sys_context('clientcontext', 'PARCEL_SET') || '|' || "
                     "sys_context('APP_CTX', 'level') || '|' || "
                     "nvl(sys_context('APP_CTX', 'other'), 'none') FROM dual"),
            "north|Two words|none");
  // Setting the size again starts a new list, now of one entry, and the value south must replace
  // north in the running session.
  set_entries({{"CLIENTCONTEXT", "parcel_set", "south"}});
  EXPECT_EQ(t.scalar("SELECT sys_context('CLIENTCONTEXT', 'PARCEL_SET') FROM dual"), "south");
}

TEST_F(OciAttr, DriverNameIsSetBeforeLogOn) {
  Session t;
  // Encoded as UTF-16 the 16 characters take 32 bytes, so the length read back is halved before
  // the comparison.
  std::string name = t.text("qel-client : 1.0");
  ASSERT_EQ(OCIAttrSet(t.ses, OCI_HTYPE_SESSION, name.data(), ub4(name.size()),
                       OCI_ATTR_DRIVER_NAME, t.err),
            OCI_SUCCESS);
  ASSERT_EQ(t.logon("ATTRS", "pw"), OCI_SUCCESS) << errtext(t.err);
  OraText *got = nullptr;
  ub4 len = 0;
  ASSERT_EQ(OCIAttrGet(t.ses, OCI_HTYPE_SESSION, &got, &len, OCI_ATTR_DRIVER_NAME, t.err),
            OCI_SUCCESS);
  EXPECT_EQ(u8(reinterpret_cast<const char16_t *>(got), len / 2), "qel-client : 1.0");
  // Once logged on the name cannot change.
  EXPECT_EQ(OCIAttrSet(t.ses, OCI_HTYPE_SESSION, name.data(), ub4(name.size()),
                       OCI_ATTR_DRIVER_NAME, t.err),
            OCI_ERROR);
}

TEST_F(OciAttr, RowidOfTheInsertedRowFindsItAgain) {
  // This one descriptor receives every ROWID read in the test, the ones inside rowid_after
  // included, so it holds the latest one read and is freed last.
  OCIRowid *rid = nullptr;
  ASSERT_EQ(OCIDescriptorAlloc(s.env, reinterpret_cast<void **>(&rid), OCI_DTYPE_ROWID, 0, nullptr),
            OCI_SUCCESS);
  OCIStmt *ins = s.prepare("INSERT INTO rows_here (id, v) VALUES (41, 'new')");
  ASSERT_EQ(OCIStmtExecute(s.svc, ins, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
      << errtext(s.err);
  ub4 count = 0;
  OCIAttrGet(ins, OCI_HTYPE_STMT, &count, nullptr, OCI_ATTR_ROW_COUNT, s.err);
  EXPECT_EQ(count, 1u);
  ASSERT_EQ(OCIAttrGet(ins, OCI_HTYPE_STMT, rid, nullptr, OCI_ATTR_ROWID, s.err), OCI_SUCCESS)
      << errtext(s.err);
  // The length is in bytes in both directions: 64 are offered here, and a ROWID of 18 characters
  // needs 36.
  char16_t text[32];
  ub2 len = sizeof text;
  ASSERT_EQ(OCIRowidToChar(rid, reinterpret_cast<OraText *>(text), &len, s.err), OCI_SUCCESS);
  EXPECT_GT(len, 0);
  // The ROWID descriptor bound back addresses the same row.
  OCIStmt *upd = s.prepare("UPDATE rows_here SET v = 'seen' WHERE ROWID = :r");
  OCIBind *b = nullptr;
  // For SQLT_RDD the bind takes the address of the descriptor pointer and the size of a pointer,
  // not the descriptor itself.
  ASSERT_EQ(OCIBindByPos(upd, &b, s.err, 1, &rid, sizeof rid, SQLT_RDD, nullptr, nullptr, nullptr,
                         0, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(OCIStmtExecute(s.svc, upd, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(s.scalar("SELECT v FROM rows_here WHERE id = 41"), "seen");
  // After an UPDATE, a DELETE or an INSERT ... SELECT, the ROWID of the last
  // row it processed, which finds that row (none once it is deleted); none
  // after a statement that processed no row.
  auto rowid_after = [&](const std::string &sql, ub4 *count) -> std::string {
    OCIStmt *st = s.prepare(sql);
    std::string got = "<error>";
    if (OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT) == OCI_SUCCESS) {
      OCIAttrGet(st, OCI_HTYPE_STMT, count, nullptr, OCI_ATTR_ROW_COUNT, s.err);
      got = "<none>";
      if (OCIAttrGet(st, OCI_HTYPE_STMT, rid, nullptr, OCI_ATTR_ROWID, s.err) == OCI_SUCCESS) {
        char16_t t[32];
        ub2 n = sizeof t;
        OCIRowidToChar(rid, reinterpret_cast<OraText *>(t), &n, s.err);
        got = u8(t, n / 2);
      } else {
        // A statement that processed no row has to answer the ROWID read with ORA-01410, not with
        // an old or empty ROWID.
        EXPECT_EQ(errcode(s.err), 1410) << sql;
      }
    }
    OCIHandleFree(st, OCI_HTYPE_STMT);
    return got;
  };
  // The cases build on each other and must stay in order: row 41 is updated, copied to row 141,
  // and that copy is deleted. An empty found means a ROWID that finds no row any more, a null
  // found means no ROWID at all.
  const struct {
    const char *sql;
    ub4 rows;
    const char *found;  // v of the row the ROWID finds, "" for none
  } cases[] = {
      {"UPDATE rows_here SET v = 'again' WHERE id = 41", 1, "again"},
      {"INSERT INTO rows_here (id, v) SELECT id + 100, 'copy' FROM rows_here WHERE id = 41", 1,
       "copy"},
      {"DELETE FROM rows_here WHERE id = 141", 1, ""},
      {"UPDATE rows_here SET v = 'none' WHERE id = -1", 0, nullptr},
  };
  for (const auto &c : cases) {
    ub4 count = 99;
    const std::string got = rowid_after(c.sql, &count);
    EXPECT_EQ(count, c.rows) << c.sql;
    if (!c.found) {
      EXPECT_EQ(got, "<none>") << c.sql;
      continue;
    }
    ASSERT_EQ(got.size(), 18u) << c.sql << ": " << got << " " << errtext(s.err);
    // max returns one row even when nothing matches, so the query does not come back empty for the
    // deleted row. Its NULL is shown as "<null>", which is what an empty found stands for.
    EXPECT_EQ(s.scalar("SELECT nvl(max(v), '') FROM rows_here WHERE ROWID = '" + got + "'"),
              *c.found ? c.found : "<null>")
        << c.sql;
  }
  // No ROWID through a view or a table the user may only insert into; the
  // inserts themselves work.
  for (const char *sql : {"INSERT INTO rows_view (id, v) VALUES (42, 'via')",
                          "INSERT INTO others.drop_box VALUES (1)"}) {
    OCIStmt *st = s.prepare(sql);
    // The second round executes the same prepared statement again, which shows that a refused
    // ROWID read does not spoil it for reuse.
    for (int twice = 0; twice < 2; ++twice) {
      ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
          << sql << ": " << errtext(s.err);
      EXPECT_EQ(OCIAttrGet(st, OCI_HTYPE_STMT, rid, nullptr, OCI_ATTR_ROWID, s.err), OCI_ERROR)
          << sql;
    }
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
  // Two rows, because the insert through the view ran twice.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM rows_here WHERE id = 42"), 2);
  OCIHandleFree(ins, OCI_HTYPE_STMT);
  OCIHandleFree(upd, OCI_HTYPE_STMT);
  OCIDescriptorFree(rid, OCI_DTYPE_ROWID);
}

// An OUT callback handing out one ROWID descriptor.
struct RowidOut {
  // The descriptor is borrowed: the test allocates and frees it.
  OCIRowid *rid;
  ub4 len = 0;
  // It starts as NULL (-1), so a 0 after the execute shows that the library wrote the indicator.
  sb2 ind = -1;
};

// The pointers handed out lead into the slot behind ctx, so they stay valid after the callback
// returns, and the slot has to live until the execute is done. The buffer is the descriptor
// itself, whereas OCIBindByPos takes the address of the pointer to it.
sb4 rowid_out(void *ctx, OCIBind *, ub4, ub4, void **bufpp, ub4 **alenpp, ub1 *piecep, void **indpp,
              ub2 **rcodepp) {
  auto *slot = static_cast<RowidOut *>(ctx);
  slot->len = sizeof(void *);
  *bufpp = slot->rid;
  *alenpp = &slot->len;
  *piecep = OCI_ONE_PIECE;
  *indpp = &slot->ind;
  *rcodepp = nullptr;
  return OCI_CONTINUE;
}

// The IN half of the bind: a RETURNING placeholder has no input, so it supplies a NULL of length
// 0.
sb4 null_in(void *, OCIBind *, ub4, ub4, void **bufpp, ub4 *alenp, ub1 *piecep, void **indpp) {
  // Static because its address is handed out and read after the function has returned.
  static sb2 null_ind = -1;
  *bufpp = nullptr;
  *alenp = 0;
  *piecep = OCI_ONE_PIECE;
  *indpp = &null_ind;
  return OCI_CONTINUE;
}

// A ROWID stays its row's through updates of the row, read back through a
// bind into UPDATE and DELETE as a client's own code does: the same text
// finds the row again after each update, in the transaction and after its
// commit, never another row, and no row once the row is deleted. RETURNING
// ROWID gives a ROWID that finds its row too, into a string or a ROWID
// descriptor; a text that is not a ROWID is refused, in a comparison and as
// the value of a ROWID column.
TEST_F(OciAttr, RowidsFindTheirRowsThroughUpdates) {
  s.must("CREATE TABLE kept_rows (id NUMBER, v VARCHAR2(10), n NUMBER)");
  // The index makes the updates of v changes to an indexed column, a case the steps below test
  // apart from updates of n.
  s.must("CREATE INDEX kept_rows_v ON kept_rows (v)");
  s.must("INSERT INTO kept_rows VALUES (1, 'a', 0)");
  s.must("INSERT INTO kept_rows VALUES (2, 'b', 0)");
  // Committed here so that the ROLLBACK after the steps takes back some of the steps and not the
  // two rows themselves.
  s.must("COMMIT");
  const std::string rid = s.scalar("SELECT ROWID FROM kept_rows WHERE id = 1");
  EXPECT_EQ(rid.size(), 18u) << rid;
  // Rows a statement reaches through the ROWID bound as text.
  auto by_rowid = [&](const std::string &sql, const std::string &rowid) -> int {
    // Gives the row count on success and the negated error code on failure, so 0 for no row found
    // and -1410 for a refused text cannot be confused.
    OCIStmt *st = s.prepare(sql);
    const std::string r = s.text(rowid), name = s.text(":r");
    OCIBind *b = nullptr;
    // The result is ignored because the COMMIT steps have no :r to bind. The bind keeps the
    // address of r, which therefore has to live until after the execute.
    OCIBindByName(st, &b, s.err, reinterpret_cast<const OraText *>(name.data()), sb4(name.size()),
                  const_cast<char *>(r.data()), sb4(r.size()), SQLT_CHR, nullptr, nullptr, nullptr,
                  0, nullptr, OCI_DEFAULT);
    ub4 rows = 0;
    // One iteration also makes a SELECT fetch a row, which is how the SELECT step reaches a row
    // count of 1.
    sword rc = OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT);
    OCIAttrGet(st, OCI_HTYPE_STMT, &rows, nullptr, OCI_ATTR_ROW_COUNT, s.err);
    OCIHandleFree(st, OCI_HTYPE_STMT);
    // The error code is read after the row count was fetched and the handle freed, so neither call
    // may disturb the error record.
    return rc == OCI_SUCCESS ? int(rows) : -errcode(s.err);
  };
  // Every step uses the ROWID text read before the first update. RPAD makes the 18 characters 20
  // by adding two blanks, which the comparison must accept. The last update follows the delete and
  // so finds nothing.
  const struct {
    const char *sql;
    int rows;
  } steps[] = {
      {"UPDATE kept_rows SET n = n + 1 WHERE ROWID = :r", 1},  // in place
      {"UPDATE kept_rows SET v = 'c' WHERE ROWID = :r", 1},    // an indexed column
      {"UPDATE kept_rows SET n = n + 1 WHERE ROWID IN (:r)", 1},
      {"SELECT * FROM kept_rows WHERE ROWID = RPAD(:r, 20)", 1},  // a padded buffer's text
      {"COMMIT", 0},
      {"UPDATE kept_rows SET v = 'd', n = n + 1 WHERE ROWID = :r", 1},
      {"COMMIT", 0},
      {"UPDATE kept_rows SET n = n + 1 WHERE ROWID = :r", 1},
      {"DELETE FROM kept_rows WHERE ROWID = :r", 1},
      {"UPDATE kept_rows SET n = n + 1 WHERE ROWID = :r", 0},
  };
  for (const auto &step : steps)
    EXPECT_EQ(by_rowid(step.sql, rid), step.rows) << step.sql << ": " << errtext(s.err);
  s.must("ROLLBACK");
  // By the second COMMIT n has gone up three times and v is d. The ROLLBACK undoes the fourth
  // increment and the delete, leaving d3. Row 2 was never addressed and stays b0.
  EXPECT_EQ(s.scalar("SELECT v || n FROM kept_rows WHERE id = 1"), "d3");
  EXPECT_EQ(s.scalar("SELECT v || n FROM kept_rows WHERE id = 2"), "b0");

  // RETURNING ROWID into text and into a ROWID descriptor.
  OCIStmt *ins =
      s.prepare("INSERT INTO kept_rows (id, v, n) VALUES (3, 'e', 0) RETURNING ROWID INTO :r");
  char16_t text[32];
  ub2 len = 0;
  sb2 ind = -1;
  OCIBind *b = nullptr;
  ASSERT_EQ(OCIBindByPos(ins, &b, s.err, 1, text, sizeof text, SQLT_CHR, &ind, &len, nullptr, 0,
                         nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(OCIStmtExecute(s.svc, ins, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
      << errtext(s.err);
  // Checked before the buffer is used, since text and len mean nothing if a NULL came back.
  ASSERT_EQ(ind, 0);
  const std::string returned = u8(text, len / 2);
  EXPECT_EQ(returned, s.scalar("SELECT ROWID FROM kept_rows WHERE id = 3"));
  EXPECT_EQ(by_rowid("UPDATE kept_rows SET n = 7 WHERE ROWID = :r", returned), 1);
  OCIRowid *rd = nullptr;
  ASSERT_EQ(OCIDescriptorAlloc(s.env, reinterpret_cast<void **>(&rd), OCI_DTYPE_ROWID, 0, nullptr),
            OCI_SUCCESS);
  OCIStmt *upd = s.prepare("UPDATE kept_rows SET n = 8 WHERE id = 3 RETURNING ROWID INTO :r");
  ASSERT_EQ(OCIBindByPos(upd, &b, s.err, 1, &rd, sizeof rd, SQLT_RDD, nullptr, nullptr, nullptr, 0,
                         nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(OCIStmtExecute(s.svc, upd, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
      << errtext(s.err);
  // OCIRowidToChar takes the buffer size in len and returns the length used, so len has to be set
  // again before each call; it still holds the length of the last text.
  len = sizeof text;
  ASSERT_EQ(OCIRowidToChar(rd, reinterpret_cast<OraText *>(text), &len, s.err), OCI_SUCCESS);
  EXPECT_EQ(by_rowid("UPDATE kept_rows SET n = 9 WHERE ROWID = :r", u8(text, len / 2)), 1);
  // The same through an OUT callback, which hands out the descriptor itself.
  ASSERT_EQ(OCIBindByPos(upd, &b, s.err, 1, nullptr, sizeof rd, SQLT_RDD, nullptr, nullptr, nullptr,
                         0, nullptr, OCI_DATA_AT_EXEC),
            OCI_SUCCESS);
  RowidOut slot{rd};
  // The context of the IN callback is null because null_in does not use it; the slot goes to
  // rowid_out alone.
  ASSERT_EQ(OCIBindDynamic(b, s.err, nullptr, null_in, &slot, rowid_out), OCI_SUCCESS);
  // The ROWID is read through this saved pointer to show that the result landed in the very
  // descriptor the callback gave out.
  OCIRowid *before = rd;
  ASSERT_EQ(OCIStmtExecute(s.svc, upd, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(slot.ind, 0);
  len = sizeof text;
  ASSERT_EQ(OCIRowidToChar(before, reinterpret_cast<OraText *>(text), &len, s.err), OCI_SUCCESS);
  EXPECT_EQ(by_rowid("DELETE FROM kept_rows WHERE ROWID = :r", u8(text, len / 2)), 1);
  OCIDescriptorFree(rd, OCI_DTYPE_ROWID);
  OCIHandleFree(ins, OCI_HTYPE_STMT);
  OCIHandleFree(upd, OCI_HTYPE_STMT);

  // Texts that are not ROWIDs.
  EXPECT_EQ(by_rowid("DELETE FROM kept_rows WHERE ROWID = :r", "not a rowid"), -1410);
  s.must("CREATE TABLE kept_ids (r ROWID)");
  // Storing needs a well-formed ROWID: the text of row 1 goes in, while the four characters AAAA
  // are refused with the same ORA-01410 as in the comparison.
  EXPECT_EQ(by_rowid("INSERT INTO kept_ids VALUES (:r)", rid), 1);
  EXPECT_EQ(by_rowid("INSERT INTO kept_ids VALUES (:r)", "AAAA"), -1410);
  s.must("ROLLBACK");
}

}  // namespace
