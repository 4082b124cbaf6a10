// Execution: array binds and array fetch with cumulative row counts,
// transactions with Oracle semantics, cursors across commit and rollback,
// piecewise LONG RAW, dynamic binds and a PL/SQL block with IN/OUT binds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "oci_fault.h"
#include "oci_test_util.h"
#include "qel_test_db.h"

using namespace ocitest;

namespace {

const OraText *ot(const std::string &s) { return reinterpret_cast<const OraText *>(s.data()); }

class OciExec : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { make_user("EXECU", "pw"); }
  void SetUp() override {
    ASSERT_EQ(s.logon("EXECU", "pw"), OCI_SUCCESS) << errtext(s.err);
    ASSERT_EQ(other.logon("EXECU", "pw"), OCI_SUCCESS) << errtext(other.err);
  }
  // A fresh table t_<tag> (id NUMBER PRIMARY KEY, name VARCHAR2(40)).
  std::string table(const std::string &tag) {
    std::string t = "t_" + tag;
    s.exec("DROP TABLE " + t);
    s.must("CREATE TABLE " + t + " (id NUMBER PRIMARY KEY, name VARCHAR2(40))");
    return t;
  }
  // Array insert of ids [first, first+n) in one execution; returns the status.
  sword insert_ids(const std::string &t, int first, ub4 n, ub4 mode = OCI_DEFAULT) {
    std::vector<int> ids(n);
    std::vector<char16_t> names(size_t(n) * 8, u' ');
    std::vector<ub2> lens(n, 8);
    for (ub4 i = 0; i < n; ++i) ids[i] = first + int(i);
    OCIStmt *st = s.prepare("INSERT INTO " + t + " (id, name) VALUES (:id, :name)");
    OCIBind *b = nullptr;
    std::string a = s.text(":id"), c = s.text(":NAME");
    OCIBindByName(st, &b, s.err, ot(a), sb4(a.size()), ids.data(), sizeof(int), SQLT_INT, nullptr,
                  nullptr, nullptr, 0, nullptr, 0);
    OCIBindByName(st, &b, s.err, ot(c), sb4(c.size()), names.data(), 16, SQLT_CHR, nullptr,
                  lens.data(), nullptr, 0, nullptr, 0);
    sword rc = OCIStmtExecute(s.svc, st, s.err, n, 0, nullptr, nullptr, mode);
    OCIAttrGet(st, OCI_HTYPE_STMT, &last_rows, nullptr, OCI_ATTR_ROW_COUNT, s.err);
    OCIHandleFree(st, OCI_HTYPE_STMT);
    return rc;
  }
  // The failed iterations listed on s.err by a batch-errors execution of st.
  struct RowError {
    ub4 offset;
    int code;
  };
  std::vector<RowError> batch_errors(OCIStmt *st) {
    ub4 nerrs = 0;
    OCIAttrGet(st, OCI_HTYPE_STMT, &nerrs, nullptr, OCI_ATTR_NUM_DML_ERRORS, s.err);
    std::vector<RowError> errs;
    for (ub4 k = 0; k < nerrs; ++k) {
      OCIError *row_err = nullptr;
      OCIHandleAlloc(s.env, reinterpret_cast<void **>(&row_err), OCI_HTYPE_ERROR, 0, nullptr);
      if (OCIParamGet(s.err, OCI_HTYPE_ERROR, s.err, reinterpret_cast<void **>(&row_err), k) !=
          OCI_SUCCESS) {
        ADD_FAILURE() << "no error record " << k;
        OCIHandleFree(row_err, OCI_HTYPE_ERROR);
        break;
      }
      RowError e{99, 0};
      OCIAttrGet(row_err, OCI_HTYPE_ERROR, &e.offset, nullptr, OCI_ATTR_DML_ROW_OFFSET, s.err);
      e.code = errcode(row_err);
      errs.push_back(e);
      OCIHandleFree(row_err, OCI_HTYPE_ERROR);
    }
    return errs;
  }
  Session s, other;
  ub4 last_rows = 0;
};

TEST_F(OciExec, ArrayInsertAndArrayFetchCountRowsCumulatively) {
  std::string t = table("arr");
  ASSERT_EQ(insert_ids(t, 1, 250), OCI_SUCCESS) << errtext(s.err);
  EXPECT_EQ(last_rows, 250u);
  OCIStmt *st = s.prepare("SELECT id FROM " + t + " ORDER BY id");
  int ids[100];
  OCIDefine *d = nullptr;
  OCIDefineByPos(st, &d, s.err, 1, ids, sizeof(int), SQLT_INT, nullptr, nullptr, nullptr, 0);
  ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 0, 0, nullptr, nullptr, 0), OCI_SUCCESS);
  const struct {
    sword rc;
    ub4 rows;
    int first;
  } steps[] = {{OCI_SUCCESS, 100, 1},
               {OCI_SUCCESS, 200, 101},
               {OCI_NO_DATA, 250, 201},
               {OCI_NO_DATA, 250, -1}};
  for (const auto &step : steps) {
    ids[0] = -1;
    EXPECT_EQ(OCIStmtFetch2(st, s.err, 100, OCI_FETCH_NEXT, 0, 0), step.rc);
    ub4 rows = 0;
    OCIAttrGet(st, OCI_HTYPE_STMT, &rows, nullptr, OCI_ATTR_ROW_COUNT, s.err);
    EXPECT_EQ(rows, step.rows);
    EXPECT_EQ(ids[0], step.first);
  }
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

// An armed fetch fault goes to the next statement executed whose text
// holds the given text (not to one executed before it, nor to another
// text): its fetch calls after the given number fail once with the code
// (the rows of the execute not counted); a statement of the same text
// executed afterwards runs to its end; NULL disarms.
TEST_F(OciExec, AnArmedFetchFaultFailsOneFetchOfTheNextMatchingStatement) {
  std::string t = table("fault");
  ASSERT_EQ(insert_ids(t, 1, 250), OCI_SUCCESS) << errtext(s.err);
  int ids[100];
  auto run = [&](const std::string &sql) {
    OCIStmt *st = s.prepare(sql);
    OCIDefine *d = nullptr;
    OCIDefineByPos(st, &d, s.err, 1, ids, sizeof(int), SQLT_INT, nullptr, nullptr, nullptr, 0);
    std::string steps;
    sword rc = OCIStmtExecute(s.svc, st, s.err, 100, 0, nullptr, nullptr, 0);
    while (rc == OCI_SUCCESS) {
      rc = OCIStmtFetch2(st, s.err, 100, OCI_FETCH_NEXT, 0, 0);
      steps += rc == OCI_SUCCESS ? std::to_string(ids[0]) + " " : "";
    }
    steps += rc == OCI_NO_DATA ? "end" : "ORA-" + std::to_string(errcode(s.err));
    OCIHandleFree(st, OCI_HTYPE_STMT);
    return steps;
  };
  QELOCIFetchFault("ORDER BY id", 1, 1555);
  EXPECT_EQ(run("SELECT id FROM " + t + " ORDER BY 1"), "101 end") << "another text";
  EXPECT_EQ(run("SELECT id FROM " + t + " ORDER BY id"), "101 ORA-1555");
  EXPECT_EQ(run("SELECT id FROM " + t + " ORDER BY id"), "101 end") << "spent";
  QELOCIFetchFault("ORDER BY id", 0, 1555);
  QELOCIFetchFault(nullptr, 0, 0);
  EXPECT_EQ(run("SELECT id FROM " + t + " ORDER BY id"), "101 end") << "disarmed";
}

// An armed execute fault fails the next execute of a statement whose text
// holds the given text once with the code, before any row is read (a
// describe-only execute and another text pass it by); the same statement
// executed again runs; NULL disarms. Armed after n executes, the matching
// executes before it run (a describe-only one is not counted).
TEST_F(OciExec, AnArmedExecuteFaultFailsTheNextMatchingExecuteOnce) {
  std::string t = table("execute_fault");
  ASSERT_EQ(insert_ids(t, 1, 3), OCI_SUCCESS) << errtext(s.err);
  OCIStmt *st = s.prepare("SELECT id FROM " + t + " ORDER BY id");
  int ids[3] = {};
  OCIDefine *d = nullptr;
  OCIDefineByPos(st, &d, s.err, 1, ids, sizeof(int), SQLT_INT, nullptr, nullptr, nullptr, 0);
  auto run = [&](ub4 mode) {
    ids[0] = 0;
    sword rc = OCIStmtExecute(s.svc, st, s.err, mode == OCI_DESCRIBE_ONLY ? 0 : 3, 0, nullptr,
                              nullptr, mode);
    return rc == OCI_SUCCESS ? std::to_string(ids[0]) : "ORA-" + std::to_string(errcode(s.err));
  };
  QELOCIExecuteFault("ORDER BY 1", 1031);
  EXPECT_EQ(run(OCI_DEFAULT), "1") << "another text";
  QELOCIExecuteFault("ORDER BY id", 1031);
  EXPECT_EQ(run(OCI_DESCRIBE_ONLY), "0") << "describe only";
  EXPECT_EQ(run(OCI_DEFAULT), "ORA-1031");
  EXPECT_EQ(run(OCI_DEFAULT), "1") << "spent";
  QELOCIExecuteFault("ORDER BY id", 1031);
  QELOCIExecuteFault(nullptr, 0);
  EXPECT_EQ(run(OCI_DEFAULT), "1") << "disarmed";
  QELOCIExecuteFaultAfter("ORDER BY id", 2, 1031);
  EXPECT_EQ(run(OCI_DESCRIBE_ONLY), "0");
  EXPECT_EQ(run(OCI_DEFAULT), "1");
  EXPECT_EQ(run(OCI_DEFAULT), "1");
  EXPECT_EQ(run(OCI_DEFAULT), "ORA-1031") << "the third execute";
  EXPECT_EQ(run(OCI_DEFAULT), "1") << "spent";
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

// An armed prepare fault fails the next prepare of a matching text once
// with the code, and the handle then holds nothing to execute (not even
// its earlier text); another text passes it by; NULL disarms. Armed after
// n prepares, the matching prepares before it are made.
TEST_F(OciExec, AnArmedPrepareFaultFailsTheNextMatchingPrepareOnce) {
  std::string t = table("prepare_fault");
  ASSERT_EQ(insert_ids(t, 1, 1), OCI_SUCCESS) << errtext(s.err);
  OCIStmt *st = s.prepare("SELECT id FROM " + t);
  auto prepare = [&](const std::string &sql) {
    std::string text = s.text(sql);
    sword rc = OCIStmtPrepare(st, s.err, ot(text), ub4(text.size()), OCI_NTV_SYNTAX, OCI_DEFAULT);
    return rc == OCI_SUCCESS ? std::string("ok") : "ORA-" + std::to_string(errcode(s.err));
  };
  auto execute = [&] {
    sword rc = OCIStmtExecute(s.svc, st, s.err, 0, 0, nullptr, nullptr, OCI_DEFAULT);
    return rc == OCI_SUCCESS ? std::string("ok") : "ORA-" + std::to_string(errcode(s.err));
  };
  QELOCIPrepareFault("WHERE id = 2", 3114);
  EXPECT_EQ(prepare("SELECT id FROM " + t + " WHERE id = 1"), "ok") << "another text";
  EXPECT_EQ(prepare("SELECT id FROM " + t + " WHERE id = 2"), "ORA-3114");
  EXPECT_EQ(execute(), "ORA-24337") << "nothing prepared";
  EXPECT_EQ(prepare("SELECT id FROM " + t + " WHERE id = 2"), "ok") << "spent";
  EXPECT_EQ(execute(), "ok");
  QELOCIPrepareFault("WHERE id = 2", 1092);
  QELOCIPrepareFault(nullptr, 0);
  EXPECT_EQ(prepare("SELECT id FROM " + t + " WHERE id = 2"), "ok") << "disarmed";
  QELOCIPrepareFaultAfter("WHERE id = 2", 2, 3114);
  EXPECT_EQ(prepare("SELECT id FROM " + t + " WHERE id = 1"), "ok") << "not counted";
  EXPECT_EQ(prepare("SELECT id FROM " + t + " WHERE id = 2"), "ok");
  EXPECT_EQ(prepare("SELECT id FROM " + t + " WHERE id = 2"), "ok");
  EXPECT_EQ(prepare("SELECT id FROM " + t + " WHERE id = 2"), "ORA-3114") << "the third prepare";
  EXPECT_EQ(prepare("SELECT id FROM " + t + " WHERE id = 2"), "ok") << "spent";
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

// An armed define fault fails the statement's next define with its code
// and is then spent: the define made again, and the execute, work.
TEST_F(OciExec, AnArmedDefineFaultFailsTheStatementsNextDefineOnce) {
  std::string t = table("define_fault");
  ASSERT_EQ(insert_ids(t, 1, 3), OCI_SUCCESS) << errtext(s.err);
  OCIStmt *st = s.prepare("SELECT id FROM " + t + " ORDER BY id");
  int ids[3] = {};
  OCIDefine *d = nullptr;
  ASSERT_EQ(QELOCIDefineFault(st, 1007), OCI_SUCCESS);
  EXPECT_EQ(
      OCIDefineByPos(st, &d, s.err, 1, ids, sizeof(int), SQLT_INT, nullptr, nullptr, nullptr, 0),
      OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 1007);
  EXPECT_EQ(
      OCIDefineByPos(st, &d, s.err, 1, ids, sizeof(int), SQLT_INT, nullptr, nullptr, nullptr, 0),
      OCI_SUCCESS)
      << "spent";
  EXPECT_EQ(OCIStmtExecute(s.svc, st, s.err, 3, 0, nullptr, nullptr, 0), OCI_SUCCESS);
  EXPECT_EQ(ids[2], 3);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  EXPECT_EQ(QELOCIDefineFault(nullptr, 1007), OCI_INVALID_HANDLE);
}

// An armed bind fault fails the next bind, by name or by position, of a
// statement whose text matches, once; a statement of another text binds
// past it; NULL disarms. The same for an armed define fault, which the
// handle-armed define fault still precedes.
TEST_F(OciExec, ArmedBindAndDefineFaultsFailTheNextCallOfAMatchingStatementOnce) {
  std::string t = table("text_faults");
  ASSERT_EQ(insert_ids(t, 1, 2), OCI_SUCCESS) << errtext(s.err);
  OCIStmt *other_st = s.prepare("SELECT id FROM " + t + " WHERE id = :id");
  OCIStmt *st = s.prepare("SELECT id FROM " + t + " WHERE id >= :id ORDER BY id");
  const std::string name = s.text(":id");
  int from = 1, got[2] = {};
  auto status = [&](sword rc) {
    return rc == OCI_SUCCESS ? std::string("ok") : "ORA-" + std::to_string(errcode(s.err));
  };
  auto by_name = [&](OCIStmt *h) {
    OCIBind *b = nullptr;
    return status(OCIBindByName(h, &b, s.err, ot(name), sb4(name.size()), &from, sizeof from,
                                SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT));
  };
  auto by_pos = [&](OCIStmt *h) {
    OCIBind *b = nullptr;
    return status(OCIBindByPos(h, &b, s.err, 1, &from, sizeof from, SQLT_INT, nullptr, nullptr,
                               nullptr, 0, nullptr, OCI_DEFAULT));
  };
  auto define = [&](OCIStmt *h) {
    OCIDefine *d = nullptr;
    return status(OCIDefineByPos(h, &d, s.err, 1, got, sizeof(int), SQLT_INT, nullptr, nullptr,
                                 nullptr, OCI_DEFAULT));
  };
  QELOCIBindFault("ORDER BY id", 1008);
  EXPECT_EQ(by_name(other_st), "ok") << "another text";
  EXPECT_EQ(define(st), "ok") << "a define passes a bind fault by";
  EXPECT_EQ(by_name(st), "ORA-1008");
  EXPECT_EQ(by_name(st), "ok") << "spent";
  QELOCIBindFault("ORDER BY id", 1036);
  EXPECT_EQ(by_pos(st), "ORA-1036");
  QELOCIBindFault("ORDER BY id", 1036);
  QELOCIBindFault(nullptr, 0);
  EXPECT_EQ(by_pos(st), "ok") << "disarmed";

  QELOCIDefineTextFault("ORDER BY id", 1007);
  EXPECT_EQ(define(other_st), "ok") << "another text";
  EXPECT_EQ(by_name(st), "ok") << "a bind passes a define fault by";
  EXPECT_EQ(define(st), "ORA-1007");
  EXPECT_EQ(define(st), "ok") << "spent";
  QELOCIDefineTextFault("ORDER BY id", 1007);
  ASSERT_EQ(QELOCIDefineFault(st, 932), OCI_SUCCESS);
  EXPECT_EQ(define(st), "ORA-932") << "the handle's own fault first";
  EXPECT_EQ(define(st), "ORA-1007");
  QELOCIDefineTextFault("ORDER BY id", 1007);
  QELOCIDefineTextFault(nullptr, 0);
  EXPECT_EQ(define(st), "ok") << "disarmed";

  EXPECT_EQ(status(OCIStmtExecute(s.svc, st, s.err, 2, 0, nullptr, nullptr, OCI_DEFAULT)), "ok");
  EXPECT_EQ(got[0], 1);
  EXPECT_EQ(got[1], 2);
  OCIHandleFree(other_st, OCI_HTYPE_STMT);
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

// A bind fault armed for one placeholder fails the next bind of that
// placeholder alone: binds of others and binds by position pass it by.
TEST_F(OciExec, ABindFaultOfOnePlaceholderFailsThatBindAlone) {
  std::string t = table("named_bind_fault");
  OCIStmt *st = s.prepare("SELECT id FROM " + t + " WHERE id BETWEEN :low AND :high");
  int value = 1;
  auto bind = [&](const char *placeholder) {
    const std::string name = s.text(placeholder);
    OCIBind *b = nullptr;
    sword rc = OCIBindByName(st, &b, s.err, ot(name), sb4(name.size()), &value, sizeof value,
                             SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
    return rc == OCI_SUCCESS ? std::string("ok") : "ORA-" + std::to_string(errcode(s.err));
  };
  QELOCIBindNameFault("BETWEEN :low", ":HIGH", 1008);
  EXPECT_EQ(bind(":low"), "ok") << "another placeholder";
  OCIBind *b = nullptr;
  EXPECT_EQ(OCIBindByPos(st, &b, s.err, 1, &value, sizeof value, SQLT_INT, nullptr, nullptr,
                         nullptr, 0, nullptr, OCI_DEFAULT),
            OCI_SUCCESS)
      << "a bind by position";
  EXPECT_EQ(bind(":high"), "ORA-1008");
  EXPECT_EQ(bind(":high"), "ok") << "spent";
  QELOCIBindNameFault("BETWEEN :low", "high", 1036);
  QELOCIBindFault("BETWEEN :low", 1008);
  EXPECT_EQ(bind(":low"), "ORA-1008") << "the plain fault took its place";
  QELOCIBindNameFault("BETWEEN :low", "high", 1036);
  QELOCIBindNameFault(nullptr, "high", 0);
  EXPECT_EQ(bind(":high"), "ok") << "disarmed";
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

// One handle array-executed, prepared again with another INSERT and
// array-executed with as many rows: the rows go where the text now
// prepared says, each time.
TEST_F(OciExec, ArrayInsertAfterPreparingAgainFollowsTheNewText) {
  const std::string tables[] = {table("again_a"), table("again_b"), table("again_a2")};
  OCIStmt *st = nullptr;
  OCIHandleAlloc(s.env, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr);
  int ids[3] = {1, 2, 3};
  const std::string id = s.text(":id");
  for (const std::string &t : tables) {
    SCOPED_TRACE(t);
    const std::string sql = s.text("INSERT INTO " + t + " (id) VALUES (:id)");
    ASSERT_EQ(OCIStmtPrepare(st, s.err, ot(sql), ub4(sql.size()), OCI_NTV_SYNTAX, OCI_DEFAULT),
              OCI_SUCCESS);
    OCIBind *b = nullptr;
    OCIBindByName(st, &b, s.err, ot(id), sb4(id.size()), ids, sizeof(int), SQLT_INT, nullptr,
                  nullptr, nullptr, 0, nullptr, 0);
    ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 3, 0, nullptr, nullptr, 0), OCI_SUCCESS)
        << errtext(s.err);
  }
  OCIHandleFree(st, OCI_HTYPE_STMT);
  for (const std::string &t : tables) EXPECT_EQ(s.count("SELECT COUNT(*) FROM " + t), 3) << t;
}

// The prepare count follows each text prepared, by either call, and not its
// executions.
TEST_F(OciExec, PreparesAreCountedPerText) {
  const std::string t = table("prepares");
  const std::string sql = "INSERT INTO " + t + " (id) VALUES (:id)";
  ub4 before = QELOCIStmtPrepares(sql.c_str()), all = QELOCIStmtPrepares(nullptr);
  OCIStmt *st = s.prepare(sql);
  ASSERT_NE(st, nullptr);
  int id = 1;
  OCIBind *b = nullptr;
  const std::string name = s.text(":id");
  OCIBindByName(st, &b, s.err, ot(name), sb4(name.size()), &id, sizeof(int), SQLT_INT, nullptr,
                nullptr, nullptr, 0, nullptr, 0);
  for (id = 1; id <= 3; id++)
    ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS)
        << errtext(s.err);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  EXPECT_EQ(QELOCIStmtPrepares(sql.c_str()), before + 1) << "three executions, one prepare";
  const std::string text = s.text(sql);
  OCIStmt *again = nullptr;
  ASSERT_EQ(OCIStmtPrepare2(s.svc, &again, s.err, ot(text), ub4(text.size()), nullptr, 0,
                            OCI_NTV_SYNTAX, OCI_DEFAULT),
            OCI_SUCCESS)
      << errtext(s.err);
  OCIStmtRelease(again, s.err, nullptr, 0, OCI_DEFAULT);
  EXPECT_EQ(QELOCIStmtPrepares(sql.c_str()), before + 2);
  EXPECT_GE(QELOCIStmtPrepares(nullptr), all + 2);
  EXPECT_EQ(QELOCIStmtPrepares("no statement has this text"), 0u);
}

// A session runs more statements than it keeps prepared: each array
// insert runs its statement prepared by the one before (its first row) and
// then, for rows whose NULLs change the bound types, statements the session
// has not met, one of which fills the cache. Every row goes in: the cache is
// emptied only after the round trip that filled it, never under the
// statements its first rows run prepared.
TEST_F(OciExec, ArrayInsertsOutlastThePreparedStatementCache) {
  const std::string t = "t_full";
  s.exec("DROP TABLE " + t);
  s.must("CREATE TABLE " + t + " (id NUMBER, a RAW(8), b RAW(8), c RAW(8))");
  const std::string names[4] = {s.text(":id"), s.text(":a"), s.text(":b"), s.text(":c")};
  constexpr ub4 kRows = 8;  // every pattern of NULLs over a, b and c
  int ids[kRows];
  unsigned char raw[3][kRows][8];
  ub2 lens[3][kRows];
  std::memset(raw, 7, sizeof raw);
  int inserted = 0;
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    const std::string sql = s.text("INSERT INTO " + t + " /* " + std::to_string(round) +
                                   " */ (id, a, b, c) VALUES (:id, :a, :b, :c)");
    OCIStmt *st = nullptr;
    OCIHandleAlloc(s.env, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr);
    ASSERT_EQ(OCIStmtPrepare(st, s.err, ot(sql), ub4(sql.size()), OCI_NTV_SYNTAX, OCI_DEFAULT),
              OCI_SUCCESS);
    OCIBind *b = nullptr;
    OCIBindByName(st, &b, s.err, ot(names[0]), sb4(names[0].size()), ids, sizeof(int), SQLT_INT,
                  nullptr, nullptr, nullptr, 0, nullptr, 0);
    for (int col = 0; col < 3; ++col)
      OCIBindByName(st, &b, s.err, ot(names[col + 1]), sb4(names[col + 1].size()), raw[col][0], 8,
                    SQLT_BIN, nullptr, lens[col], nullptr, 0, nullptr, 0);
    // Two rows without NULLs prepare the statement; then every pattern.
    for (ub4 rows : {ub4(2), kRows}) {
      for (ub4 i = 0; i < rows; ++i) {
        ids[i] = ++inserted;
        for (int col = 0; col < 3; ++col)
          lens[col][i] = rows == 2 || !((i >> col) & 1) ? 8 : 0;  // 0: NULL
      }
      ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, rows, 0, nullptr, nullptr, 0), OCI_SUCCESS)
          << errtext(s.err);
    }
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM " + t), inserted);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM " + t + " WHERE a IS NULL"), 400 * 4);
}

TEST_F(OciExec, ExecuteWithIterationsFetchesAndExactFetchChecks) {
  std::string t = table("exact");
  ASSERT_EQ(insert_ids(t, 1, 3), OCI_SUCCESS);
  OCIStmt *st = s.prepare("SELECT id FROM " + t + " ORDER BY id");
  int ids[5] = {0};
  OCIDefine *d = nullptr;
  OCIDefineByPos(st, &d, s.err, 1, ids, sizeof(int), SQLT_INT, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(OCIStmtExecute(s.svc, st, s.err, 5, 0, nullptr, nullptr, 0), OCI_NO_DATA);
  EXPECT_EQ(ids[2], 3);
  EXPECT_EQ(OCIStmtExecute(s.svc, st, s.err, 2, 0, nullptr, nullptr, OCI_EXACT_FETCH), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 1422);
  EXPECT_EQ(OCIStmtExecute(s.svc, st, s.err, 3, 0, nullptr, nullptr, OCI_EXACT_FETCH), OCI_SUCCESS);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  EXPECT_EQ(s.exec("SELECT id FROM " + t + " WHERE id < 0"), OCI_NO_DATA);
}

// One statement run again and again: a query of VARCHAR2 columns whose
// last run brought few rows reads its values in text, one that brought
// many in binary. Every run gives the same values, NULLs and all 38 digits
// of a NUMBER included, whichever form they came in.
TEST_F(OciExec, RunsOfOneQueryGiveTheSameValuesInEitherForm) {
  std::string t = table("forms");
  ASSERT_EQ(insert_ids(t, 1, 40), OCI_SUCCESS);
  s.must("UPDATE " + t + " SET name = 'row ' || id WHERE id > 1");
  s.must("UPDATE " + t + " SET name = NULL WHERE id = 1");
  const std::string big = "12345678901234567890123456789012345678";
  s.must("INSERT INTO " + t + " VALUES (" + big + ", 'big one')");
  OCIStmt *st = s.prepare("SELECT id, name FROM " + t + " WHERE id >= :lo ORDER BY id");
  char16_t lo[40] = {0};
  std::string a = s.text(":lo");
  OCIBind *b = nullptr;
  ASSERT_EQ(OCIBindByName(st, &b, s.err, ot(a), sb4(a.size()), lo, sizeof lo, SQLT_STR, nullptr,
                          nullptr, nullptr, 0, nullptr, 0),
            OCI_SUCCESS);
  char16_t id[41][48] = {}, name[41][48] = {};
  sb2 name_ind[41] = {};
  OCIDefine *d = nullptr;
  OCIDefineByPos(st, &d, s.err, 1, id, sizeof id[0], SQLT_STR, nullptr, nullptr, nullptr, 0);
  OCIDefineByPos(st, &d, s.err, 2, name, sizeof name[0], SQLT_STR, name_ind, nullptr, nullptr, 0);
  auto text_of = [](const char16_t *p) {
    size_t n = 0;
    while (p[n]) ++n;
    return u8(p, n);
  };
  // Runs from `from` (the rows it gives: n), each checked row by row.
  auto run = [&](const std::string &from, ub4 n) {
    std::u16string f = u16(from);
    std::copy(f.begin(), f.end(), lo);
    lo[f.size()] = 0;
    std::memset(id, 0, sizeof id);
    std::memset(name_ind, 0, sizeof name_ind);
    ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 41, 0, nullptr, nullptr, OCI_DEFAULT),
              n < 41 ? OCI_NO_DATA : OCI_SUCCESS)
        << errtext(s.err);
    ub4 rows = 0;
    OCIAttrGet(st, OCI_HTYPE_STMT, &rows, nullptr, OCI_ATTR_ROW_COUNT, s.err);
    ASSERT_EQ(rows, n);
    for (ub4 i = 0; i < n; ++i) {
      const bool last = i == n - 1;
      const int at = 41 - int(n) + int(i) + 1;  // the row's id, the big one last
      SCOPED_TRACE("from " + from + ", row " + std::to_string(i));
      EXPECT_EQ(text_of(id[i]), last ? big : std::to_string(at));
      if (!last && at == 1) {
        EXPECT_EQ(name_ind[i], -1);
      } else {
        EXPECT_EQ(name_ind[i], 0);
        EXPECT_EQ(text_of(name[i]), last ? "big one" : "row " + std::to_string(at));
      }
    }
  };
  for (int k = 0; k < 4; ++k) run(big, 1);  // learning, binary, then text: few rows
  run("1", 41);                             // text (the last run brought one row)
  run("1", 41);                             // binary (it brought 41)
  run("30", 12);
  run(big, 1);
  run(big, 1);
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

TEST_F(OciExec, UncommittedRowsAreInvisibleToOthersUntilCommit) {
  std::string t = table("vis");
  ASSERT_EQ(insert_ids(t, 1, 2), OCI_SUCCESS);
  EXPECT_EQ(other.count("SELECT COUNT(*) FROM " + t), 0);
  ASSERT_EQ(OCITransCommit(s.svc, s.err, 0), OCI_SUCCESS);
  EXPECT_EQ(other.count("SELECT COUNT(*) FROM " + t), 2);
  ASSERT_EQ(insert_ids(t, 10, 1), OCI_SUCCESS);
  ASSERT_EQ(OCITransRollback(s.svc, s.err, 0), OCI_SUCCESS);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM " + t), 2);
  ASSERT_EQ(insert_ids(t, 20, 1, OCI_COMMIT_ON_SUCCESS), OCI_SUCCESS);
  EXPECT_EQ(other.count("SELECT COUNT(*) FROM " + t), 3);
  s.must("INSERT INTO " + t + " (id) VALUES (30)");
  s.must("COMMIT");
  s.must("INSERT INTO " + t + " (id) VALUES (31)");
  s.must("ROLLBACK");
  EXPECT_EQ(other.count("SELECT COUNT(*) FROM " + t), 4);
}

TEST_F(OciExec, FailedStatementRollsBackOnlyItself) {
  std::string t = table("stmt");
  ASSERT_EQ(insert_ids(t, 1, 1), OCI_SUCCESS);
  EXPECT_EQ(insert_ids(t, 1, 1), OCI_ERROR);  // duplicate key
  EXPECT_EQ(errcode(s.err), 1);
  ASSERT_EQ(insert_ids(t, 2, 1), OCI_SUCCESS) << errtext(s.err);
  // An array failing at its third row keeps the two rows before it.
  EXPECT_EQ(insert_ids(t, 3, 5), OCI_SUCCESS);
  EXPECT_EQ(insert_ids(t, 20, 2), OCI_SUCCESS);
  EXPECT_EQ(insert_ids(t, 18, 4), OCI_ERROR);  // 18, 19 fine; 20 collides
  EXPECT_EQ(last_rows, 2u);
  ASSERT_EQ(OCITransCommit(s.svc, s.err, 0), OCI_SUCCESS);
  EXPECT_EQ(other.count("SELECT COUNT(*) FROM " + t), 11);
}

// Statement-level rollback over a long transaction: failures at every
// depth of the statements' savepoints (past the point where they are
// released together), one failure right after another, the client's own
// savepoints made and rolled back to in between, a query that fails. Each
// failure undoes only its statement; ROLLBACK TO undoes exactly what came
// after the savepoint.
TEST_F(OciExec, FailuresAndSavepointsThroughALongTransaction) {
  std::string t = table("chain");
  auto ins = [&](int id) {
    return "INSERT INTO " + t + " (id) VALUES (" + std::to_string(id) + ")";
  };
  struct Step {
    std::string sql;
    int ora;  // 0 success, -1 any failure
  };
  std::vector<Step> steps;
  for (int id = 1; id <= 30; ++id) {
    steps.push_back({ins(id), 0});
    if (id % 7 == 0) steps.push_back({ins(id - 3), 1});  // a duplicate at a new depth
    if (id == 11) steps.push_back({ins(1), 1});          // twice in a row
  }
  std::vector<Step> tail = {
      {"SAVEPOINT a", 0},
      {ins(40), 0},
      {ins(40), 1},
      {ins(41), 0},
      {"SAVEPOINT b", 0},
      {ins(42), 0},
      {"ROLLBACK TO SAVEPOINT b", 0},  // 42 goes
      {ins(43), 0},
      {"SELECT 1 / 0 FROM dual", 1476},
      {ins(44), 0},
      {"ROLLBACK TO SAVEPOINT a", 0},  // 40, 41, 43, 44 go, and b with them
      {"ROLLBACK TO SAVEPOINT b", -1},
      {ins(45), 0},
      {"ROLLBACK TO SAVEPOINT a", 0},  // a stays: 45 goes
      {ins(46), 0},
  };
  for (int id = 50; id < 70; ++id) tail.push_back({ins(id), 0});
  tail.push_back({ins(55), 1});
  tail.push_back({"ROLLBACK TO SAVEPOINT a", 0});
  tail.push_back({ins(47), 0});
  steps.insert(steps.end(), tail.begin(), tail.end());
  for (const Step &st : steps) {
    sword rc = s.exec(st.sql);
    ASSERT_EQ(rc, st.ora == 0 ? OCI_SUCCESS : OCI_ERROR) << st.sql << ": " << errtext(s.err);
    if (st.ora > 0) {
      EXPECT_EQ(errcode(s.err), st.ora) << st.sql << ": " << errtext(s.err);
    }
  }
  ASSERT_EQ(OCITransCommit(s.svc, s.err, 0), OCI_SUCCESS);
  EXPECT_EQ(other.count("SELECT COUNT(*) FROM " + t), 31);
  EXPECT_EQ(other.count("SELECT SUM(id) FROM " + t), 30 * 31 / 2 + 47);
}

TEST_F(OciExec, ArrayInsertFailingAtRow600KeepsTheRowsBeforeIt) {
  // Outside a transaction, and inside one with earlier work to keep.
  for (bool earlier_work : {false, true}) {
    SCOPED_TRACE(earlier_work ? "inside a transaction" : "first statement");
    std::string t = table("arr600");
    ASSERT_EQ(insert_ids(t, 600, 1, OCI_COMMIT_ON_SUCCESS), OCI_SUCCESS);  // row 600's id
    if (earlier_work) {
      ASSERT_EQ(insert_ids(t, 5000, 3), OCI_SUCCESS);
    }
    EXPECT_EQ(insert_ids(t, 1, 1000), OCI_ERROR);
    EXPECT_EQ(errcode(s.err), 1);
    EXPECT_EQ(last_rows, 599u);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM " + t + " WHERE id < 600"), 599);
    EXPECT_EQ(s.count("SELECT MAX(id) FROM " + t + " WHERE id < 600"), 599);
    ASSERT_EQ(OCITransCommit(s.svc, s.err, 0), OCI_SUCCESS);
    EXPECT_EQ(other.count("SELECT COUNT(*) FROM " + t), earlier_work ? 603 : 600);
  }
}

TEST_F(OciExec, QueryFailingMidwayKeepsTheTransaction) {
  std::string t = table("midway");
  ASSERT_EQ(insert_ids(t, 1, 3000, OCI_COMMIT_ON_SUCCESS), OCI_SUCCESS);
  ASSERT_EQ(insert_ids(t, 9000, 2), OCI_SUCCESS);  // earlier work of the transaction
  // Row 2,500 divides by zero: the rows before it come, then the error (the
  // table was filled in id order and is read in that order).
  OCIStmt *st = s.prepare("SELECT 1 / (id - 2500) FROM " + t + " WHERE id < 9000");
  double v[1000];
  OCIDefine *d = nullptr;
  OCIDefineByPos(st, &d, s.err, 1, v, sizeof(double), SQLT_FLT, nullptr, nullptr, nullptr, 0);
  ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 0, 0, nullptr, nullptr, 0), OCI_SUCCESS)
      << errtext(s.err);
  sword rc;
  while ((rc = OCIStmtFetch2(st, s.err, 1000, OCI_FETCH_NEXT, 0, 0)) == OCI_SUCCESS) {
  }
  ASSERT_EQ(rc, OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 1476) << errtext(s.err);
  ub4 rows = 0;
  OCIAttrGet(st, OCI_HTYPE_STMT, &rows, nullptr, OCI_ATTR_ROW_COUNT, s.err);
  EXPECT_EQ(rows, 2499u);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  // The transaction goes on with its earlier work.
  ASSERT_EQ(insert_ids(t, 9002, 1), OCI_SUCCESS) << errtext(s.err);
  ASSERT_EQ(OCITransCommit(s.svc, s.err, 0), OCI_SUCCESS);
  EXPECT_EQ(other.count("SELECT COUNT(*) FROM " + t + " WHERE id >= 9000"), 3);
}

TEST_F(OciExec, OpenCursorsFetchAlternatelyAcrossStatementsAndCommit) {
  // Enough rows that the server is still sending when the other work runs.
  constexpr int kRows = 40000;
  std::string t = table("alt");
  ASSERT_EQ(insert_ids(t, 1, kRows, OCI_COMMIT_ON_SUCCESS), OCI_SUCCESS);
  struct Open {
    OCIStmt *st;
    int ids[500];
    int next;  // id expected first in the next array
    int step;
  } up{nullptr, {}, 1, 1}, down{nullptr, {}, kRows, -1};
  for (Open *o : {&up, &down}) {
    o->st = s.prepare("SELECT id FROM " + t + " ORDER BY id" + (o->step < 0 ? " DESC" : ""));
    OCIDefine *d = nullptr;
    OCIDefineByPos(o->st, &d, s.err, 1, o->ids, sizeof(int), SQLT_INT, nullptr, nullptr, nullptr,
                   0);
    ASSERT_EQ(OCIStmtExecute(s.svc, o->st, s.err, 0, 0, nullptr, nullptr, 0), OCI_SUCCESS);
  }
  for (int round = 0; round < kRows / 500; ++round) {
    for (Open *o : {&up, &down}) {
      ASSERT_EQ(OCIStmtFetch2(o->st, s.err, 500, OCI_FETCH_NEXT, 0, 0), OCI_SUCCESS)
          << "round " << round << ": " << errtext(s.err);
      ASSERT_EQ(o->ids[0], o->next);
      ASSERT_EQ(o->ids[499], o->next + 499 * o->step);
      o->next += 500 * o->step;
    }
    // Other statements and transaction ends between the fetches.
    switch (round) {
      case 3:
        ASSERT_EQ(insert_ids(t, kRows + 1, 1), OCI_SUCCESS);
        break;
      case 4:
        ASSERT_EQ(OCITransCommit(s.svc, s.err, 0), OCI_SUCCESS);
        break;
      case 6:
        EXPECT_EQ(s.count("SELECT COUNT(*) FROM " + t), kRows + 1);
        break;
      case 7:
        ASSERT_EQ(OCITransRollback(s.svc, s.err, 0), OCI_SUCCESS);
        break;
    }
  }
  for (Open *o : {&up, &down}) {
    EXPECT_EQ(OCIStmtFetch2(o->st, s.err, 500, OCI_FETCH_NEXT, 0, 0), OCI_NO_DATA);
    ub4 rows = 0;
    OCIAttrGet(o->st, OCI_HTYPE_STMT, &rows, nullptr, OCI_ATTR_ROW_COUNT, s.err);
    EXPECT_EQ(rows, ub4(kRows));  // the row inserted later is not in either
    OCIHandleFree(o->st, OCI_HTYPE_STMT);
  }
  EXPECT_EQ(other.count("SELECT COUNT(*) FROM " + t), kRows + 1);
}

TEST_F(OciExec, ForUpdateLocksEveryRowAtExecute) {
  std::string t = table("forupd");
  ASSERT_EQ(insert_ids(t, 1, 2000, OCI_COMMIT_ON_SUCCESS), OCI_SUCCESS);
  OCIStmt *st = s.prepare("SELECT id FROM " + t + " ORDER BY id FOR UPDATE");
  int ids[10];
  OCIDefine *d = nullptr;
  OCIDefineByPos(st, &d, s.err, 1, ids, sizeof(int), SQLT_INT, nullptr, nullptr, nullptr, 0);
  ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 10, 0, nullptr, nullptr, 0), OCI_SUCCESS);
  // The last row is locked although only ten were fetched.
  EXPECT_EQ(other.exec("SELECT id FROM " + t + " WHERE id = 2000 FOR UPDATE NOWAIT"), OCI_ERROR);
  EXPECT_EQ(errcode(other.err), 54) << errtext(other.err);
  ASSERT_EQ(OCITransCommit(s.svc, s.err, 0), OCI_SUCCESS);
  EXPECT_EQ(other.exec("SELECT id FROM " + t + " WHERE id = 2000 FOR UPDATE NOWAIT"), OCI_SUCCESS)
      << errtext(other.err);
  other.must("COMMIT");
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

TEST_F(OciExec, RowsReadInForAnotherStatementKeepTextAndNulls) {
  std::string t = table("keep");
  ASSERT_EQ(insert_ids(t, 1, 3000), OCI_SUCCESS);
  s.must("UPDATE " + t + " SET name = DECODE(MOD(id, 3), 0, NULL, 'name ' || id)");
  s.must("COMMIT");
  OCIStmt *st = s.prepare("SELECT id, name FROM " + t + " ORDER BY id");
  int ids[100];
  char16_t names[100][41];  // the session's text is UTF-16
  sb2 inds[100];
  ub2 lens[100];
  OCIDefine *d = nullptr;
  OCIDefineByPos(st, &d, s.err, 1, ids, sizeof(int), SQLT_INT, nullptr, nullptr, nullptr, 0);
  OCIDefineByPos(st, &d, s.err, 2, names, sizeof names[0], SQLT_STR, inds, lens, nullptr, 0);
  ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 10, 0, nullptr, nullptr, 0), OCI_SUCCESS)
      << errtext(s.err);
  // The rest of the rows are read in while this statement runs.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM " + t + " WHERE name IS NULL"), 1000);
  int seen = 10;
  sword rc;
  do {
    rc = OCIStmtFetch2(st, s.err, 100, OCI_FETCH_NEXT, 0, 0);
    ASSERT_TRUE(rc == OCI_SUCCESS || rc == OCI_NO_DATA) << errtext(s.err);
    ub4 total = 0;
    OCIAttrGet(st, OCI_HTYPE_STMT, &total, nullptr, OCI_ATTR_ROW_COUNT, s.err);
    for (int i = 0; i < int(total) - seen; ++i) {
      const int id = seen + i + 1;
      ASSERT_EQ(ids[i], id);
      if (id % 3 == 0) {
        EXPECT_EQ(inds[i], -1) << id;
      } else {
        EXPECT_EQ(inds[i], 0) << id;
        std::string want = "name " + std::to_string(id);
        EXPECT_EQ(std::u16string(names[i]), std::u16string(want.begin(), want.end()));
      }
    }
    seen = int(total);
  } while (rc == OCI_SUCCESS);
  EXPECT_EQ(seen, 3000);
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

TEST_F(OciExec, DdlCommitsTheOpenTransaction) {
  std::string t = table("ddl");
  ASSERT_EQ(insert_ids(t, 1, 1), OCI_SUCCESS);
  s.must("CREATE TABLE ddl_side (x NUMBER)");
  ASSERT_EQ(OCITransRollback(s.svc, s.err, 0), OCI_SUCCESS);
  EXPECT_EQ(other.count("SELECT COUNT(*) FROM " + t), 1);
  // A failing DDL still commits what came before it.
  ASSERT_EQ(insert_ids(t, 2, 1), OCI_SUCCESS);
  EXPECT_EQ(s.exec("CREATE TABLE ddl_side (x NUMBER)"), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 955);
  EXPECT_EQ(other.count("SELECT COUNT(*) FROM " + t), 2);
}

TEST_F(OciExec, CursorsSurviveCommitAndRollbackAndInterleave) {
  std::string t = table("cur");
  ASSERT_EQ(insert_ids(t, 1, 600, OCI_COMMIT_ON_SUCCESS), OCI_SUCCESS);
  for (bool commit : {true, false}) {
    OCIStmt *st = s.prepare("SELECT id FROM " + t + " ORDER BY id");
    int ids[700];
    OCIDefine *d = nullptr;
    OCIDefineByPos(st, &d, s.err, 1, ids, sizeof(int), SQLT_INT, nullptr, nullptr, nullptr, 0);
    ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 10, 0, nullptr, nullptr, 0), OCI_SUCCESS);
    // Another statement runs while the first is open, inside a transaction.
    ASSERT_EQ(insert_ids(t, 1000, 1), OCI_SUCCESS);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM " + t), 601);
    ASSERT_EQ(commit ? OCITransCommit(s.svc, s.err, 0) : OCITransRollback(s.svc, s.err, 0),
              OCI_SUCCESS);
    EXPECT_EQ(OCIStmtFetch2(st, s.err, 700, OCI_FETCH_NEXT, 0, 0), OCI_NO_DATA) << errtext(s.err);
    ub4 rows = 0;
    OCIAttrGet(st, OCI_HTYPE_STMT, &rows, nullptr, OCI_ATTR_ROW_COUNT, s.err);
    EXPECT_EQ(rows, 600u) << (commit ? "commit" : "rollback");
    EXPECT_EQ(ids[589], 600);
    OCIHandleFree(st, OCI_HTYPE_STMT);
    s.must("DELETE FROM " + t + " WHERE id = 1000");
    s.must("COMMIT");
  }
}

// Locks held on a table by other sessions (as the server sees them).
int64_t foreign_locks(const std::string &table) {
  return std::stoll(
      qeltest::super_exec("SELECT count(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation "
                          "WHERE c.relname = upper('" +
                          table + "') AND l.pid <> pg_backend_pid()"));
}

TEST_F(OciExec, FinishedQueriesHoldNoLocks) {
  std::string t = table("locks");
  ASSERT_EQ(insert_ids(t, 1, 2000, OCI_COMMIT_ON_SUCCESS), OCI_SUCCESS);
  OCIStmt *st = s.prepare("SELECT id FROM " + t);
  int ids[300];
  OCIDefine *d = nullptr;
  OCIDefineByPos(st, &d, s.err, 1, ids, sizeof(int), SQLT_INT, nullptr, nullptr, nullptr, 0);
  ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 0, 0, nullptr, nullptr, 0), OCI_SUCCESS);
  EXPECT_EQ(OCIStmtFetch2(st, s.err, 300, OCI_FETCH_NEXT, 0, 0), OCI_SUCCESS);
  // While rows are left the server may still be sending them (and then holds
  // the query's own lock); no transaction is kept open for them.
  sword rc;
  while ((rc = OCIStmtFetch2(st, s.err, 300, OCI_FETCH_NEXT, 0, 0)) == OCI_SUCCESS) {
  }
  EXPECT_EQ(rc, OCI_NO_DATA);
  EXPECT_EQ(foreign_locks(t), 0);  // once its rows are all read, nothing is held
  // Lookups fetched with the execution never keep a transaction.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM " + t), 2000);
  EXPECT_EQ(foreign_locks(t), 0);
  // Freeing a statement with rows left ends its read transaction too.
  ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 0, 0, nullptr, nullptr, 0), OCI_SUCCESS);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  EXPECT_EQ(foreign_locks(t), 0);
}

// Gathering statistics commits before and after, as DDL does: the rows
// written before it are kept and the session holds no lock of it.
TEST_F(OciExec, GatheringStatisticsCommitsAroundIt) {
  std::string t = table("stats");
  ASSERT_EQ(insert_ids(t, 1, 3), OCI_SUCCESS);
  s.must("BEGIN DBMS_STATS.gather_table_stats (USER, '" + t + "'); END;");
  EXPECT_EQ(foreign_locks(t), 0);
  ASSERT_EQ(OCITransRollback(s.svc, s.err, 0), OCI_SUCCESS);
  EXPECT_EQ(other.count("SELECT COUNT(*) FROM " + t), 3);
}

TEST_F(OciExec, CursorOpenedInsideTransactionSurvivesRollback) {
  std::string t = table("curtx");
  ASSERT_EQ(insert_ids(t, 1, 300, OCI_COMMIT_ON_SUCCESS), OCI_SUCCESS);
  ASSERT_EQ(insert_ids(t, 500, 1), OCI_SUCCESS);  // transaction open
  OCIStmt *st = s.prepare("SELECT id FROM " + t + " ORDER BY id");
  int ids[400];
  OCIDefine *d = nullptr;
  OCIDefineByPos(st, &d, s.err, 1, ids, sizeof(int), SQLT_INT, nullptr, nullptr, nullptr, 0);
  ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS);
  ASSERT_EQ(OCITransRollback(s.svc, s.err, 0), OCI_SUCCESS);
  // The query still returns what it saw: 301 rows, the rolled-back one included.
  EXPECT_EQ(OCIStmtFetch2(st, s.err, 400, OCI_FETCH_NEXT, 0, 0), OCI_NO_DATA);
  ub4 rows = 0;
  OCIAttrGet(st, OCI_HTYPE_STMT, &rows, nullptr, OCI_ATTR_ROW_COUNT, s.err);
  EXPECT_EQ(rows, 301u);
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

TEST_F(OciExec, PiecewiseLongRawInAndOut) {
  s.exec("DROP TABLE lr_pieces");
  s.must("CREATE TABLE lr_pieces (id NUMBER, data LONG RAW)");
  std::string blob(100000, '\0');
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = char(i * 7 + 3);
  OCIStmt *ins = s.prepare("INSERT INTO lr_pieces (id, data) VALUES (1, :data)");
  OCIBind *b = nullptr;
  std::string n = s.text(":data");
  ASSERT_EQ(OCIBindByName(ins, &b, s.err, ot(n), sb4(n.size()), nullptr, 1 << 30, SQLT_LBI, nullptr,
                          nullptr, nullptr, 0, nullptr, OCI_DATA_AT_EXEC),
            OCI_SUCCESS);
  sword rc = OCIStmtExecute(s.svc, ins, s.err, 1, 0, nullptr, nullptr, 0);
  size_t sent = 0;
  int pieces = 0;
  while (rc == OCI_NEED_DATA) {
    void *h = nullptr;
    ub4 type = 0, iter = 0, idx = 0;
    ub1 inout = 0, piece = 0;
    ASSERT_EQ(OCIStmtGetPieceInfo(ins, s.err, &h, &type, &inout, &iter, &idx, &piece), OCI_SUCCESS);
    EXPECT_EQ(h, b);
    EXPECT_EQ(type, ub4(OCI_HTYPE_BIND));
    EXPECT_EQ(piece, pieces == 0 ? OCI_FIRST_PIECE : OCI_NEXT_PIECE);
    ub4 len = ub4(std::min<size_t>(30000, blob.size() - sent));
    ub1 next = sent + len == blob.size() ? OCI_LAST_PIECE
                                         : (pieces == 0 ? OCI_FIRST_PIECE : OCI_NEXT_PIECE);
    ASSERT_EQ(OCIStmtSetPieceInfo(h, type, s.err, blob.data() + sent, &len, next, nullptr, nullptr),
              OCI_SUCCESS);
    sent += len;
    ++pieces;
    rc = OCIStmtExecute(s.svc, ins, s.err, 1, 0, nullptr, nullptr, 0);
  }
  ASSERT_EQ(rc, OCI_SUCCESS) << errtext(s.err);
  EXPECT_EQ(pieces, 4);
  OCIHandleFree(ins, OCI_HTYPE_STMT);

  OCIStmt *sel = s.prepare("SELECT data FROM lr_pieces WHERE id = 1");
  OCIDefine *d = nullptr;
  ASSERT_EQ(OCIDefineByPos(sel, &d, s.err, 1, nullptr, 0x7FFFFFFF, SQLT_LBI, nullptr, nullptr,
                           nullptr, OCI_DYNAMIC_FETCH),
            OCI_SUCCESS);
  ASSERT_EQ(OCIStmtExecute(s.svc, sel, s.err, 0, 0, nullptr, nullptr, 0), OCI_SUCCESS);
  std::string got;
  char chunk[40000];
  sb2 ind = 0;
  rc = OCIStmtFetch2(sel, s.err, 1, OCI_FETCH_NEXT, 0, 0);
  ub4 len = 0;
  while (rc == OCI_NEED_DATA) {
    void *h = nullptr;
    ub4 type = 0, iter = 0, idx = 0;
    ub1 inout = 0, piece = 0;
    ASSERT_EQ(OCIStmtGetPieceInfo(sel, s.err, &h, &type, &inout, &iter, &idx, &piece), OCI_SUCCESS);
    EXPECT_EQ(inout, OCI_PARAM_OUT);
    if (piece != OCI_FIRST_PIECE) got.append(chunk, len);  // the previous piece
    len = sizeof chunk;
    OCIStmtSetPieceInfo(h, type, s.err, chunk, &len, piece, &ind, nullptr);
    rc = OCIStmtFetch2(sel, s.err, 1, OCI_FETCH_NEXT, 0, 0);
  }
  got.append(chunk, len);
  ASSERT_EQ(rc, OCI_SUCCESS) << errtext(s.err);
  EXPECT_EQ(ind, 0);
  EXPECT_EQ(got, blob);
  // Pieces of every size from one byte make the whole value, in order: the
  // value ends with the fetch's OCI_SUCCESS, whatever each piece holds.
  for (ub4 size : {1u, 2u, 7u, 99999u, 100000u, 100001u}) {
    SCOPED_TRACE(size);
    ASSERT_EQ(OCIStmtExecute(s.svc, sel, s.err, 0, 0, nullptr, nullptr, 0), OCI_SUCCESS);
    std::vector<char> piece(size);
    got.clear();
    rc = OCIStmtFetch2(sel, s.err, 1, OCI_FETCH_NEXT, 0, 0);
    len = 0;
    bool first = true;
    while (rc == OCI_NEED_DATA) {
      void *h = nullptr;
      ub4 type = 0, iter = 0, idx = 0;
      ub1 inout = 0, p = 0;
      ASSERT_EQ(OCIStmtGetPieceInfo(sel, s.err, &h, &type, &inout, &iter, &idx, &p), OCI_SUCCESS);
      if (!first) got.append(piece.data(), len);
      first = false;
      len = size;
      OCIStmtSetPieceInfo(h, type, s.err, piece.data(), &len, p, &ind, nullptr);
      rc = OCIStmtFetch2(sel, s.err, 1, OCI_FETCH_NEXT, 0, 0);
    }
    got.append(piece.data(), len);
    ASSERT_EQ(rc, OCI_SUCCESS) << errtext(s.err);
    EXPECT_TRUE(got == blob) << got.size() << " bytes";
  }
  OCIHandleFree(sel, OCI_HTYPE_STMT);
}

// Oracle refuses a LONG or LONG RAW column in the select list of the query
// an INSERT ... SELECT or a CREATE TABLE ... AS SELECT copies (ORA-00997),
// however the query reaches it (a star, a subquery); a placeholder
// in its place, a LONG column elsewhere in the table, a one-row insert of
// a LONG RAW value and a plain query stay allowed. The refused statement
// writes nothing and leaves the transaction open.
TEST_F(OciExec, CopyingALongColumnByInsertSelectIsRefused) {
  for (const char *t : {"lr_copy", "lr_ids", "lr_dst", "lr_src", "lr_txt", "lr_blob", "lr_lob"})
    s.exec(std::string("DROP TABLE ") + t);
  s.must("CREATE TABLE lr_src (id NUMBER, name VARCHAR2(20), data LONG RAW)");
  s.must("CREATE TABLE lr_dst (id NUMBER, name VARCHAR2(20), data LONG RAW)");
  s.must("CREATE TABLE lr_txt (id NUMBER, body LONG)");
  s.must("CREATE TABLE lr_blob (id NUMBER, data BLOB)");
  s.must("INSERT INTO lr_src VALUES (1, 'one', HEXTORAW('0102'))");
  s.must("INSERT INTO lr_txt VALUES (1, 'text')");
  const struct {
    const char *sql;
    int code;  // 0: allowed
  } cases[] = {
      {"INSERT INTO lr_dst SELECT * FROM lr_src", 997},
      {"INSERT INTO lr_dst (id, data) SELECT id, data FROM lr_src", 997},
      {"INSERT INTO lr_dst (id, data) (SELECT id, data FROM lr_src)", 997},
      {"INSERT INTO lr_dst (id, data) SELECT q.id, q.data FROM (SELECT id, data FROM lr_src) q",
       997},
      {"INSERT INTO lr_txt SELECT id + 1, body FROM lr_txt", 997},
      {"CREATE TABLE lr_copy AS SELECT * FROM lr_src", 997},
      {"CREATE TABLE lr_copy AS SELECT id, body FROM lr_txt", 997},
      {"INSERT INTO lr_dst (id, name, data) SELECT id, name, HEXTORAW(NULL) FROM lr_src", 0},
      {"INSERT INTO lr_dst (id, name) SELECT id, name FROM lr_src", 0},
      {"INSERT INTO lr_dst (id, data) VALUES (7, HEXTORAW('0304'))", 0},
      {"CREATE TABLE lr_ids AS SELECT id, name FROM lr_src", 0},
      {"INSERT INTO lr_blob SELECT id, TO_LOB(data) FROM lr_src", 0},
      {"CREATE TABLE lr_lob AS SELECT id, TO_LOB(data) data FROM lr_src", 0},
      {"SELECT id, data FROM lr_src", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.sql);
    sword rc = s.exec(c.sql);
    if (c.code == 0) {
      EXPECT_EQ(rc, OCI_SUCCESS) << errtext(s.err);
    } else {
      EXPECT_EQ(rc, OCI_ERROR);
      EXPECT_EQ(errcode(s.err), c.code) << errtext(s.err);
    }
  }
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM lr_dst"), 3);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM lr_txt"), 1);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM user_tables WHERE table_name = 'LR_COPY'"), 0);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM lr_ids"), 1);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM lr_blob WHERE data = HEXTORAW('0102')"), 1);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM lr_lob WHERE data = HEXTORAW('0102')"), 1);

  // With binds: the query is described with the types the binds give it.
  OCIStmt *st =
      s.prepare("INSERT INTO lr_dst (id, data) SELECT id, data FROM lr_src WHERE id = :id");
  OCIBind *b = nullptr;
  int id = 1;
  std::string n = s.text(":id");
  ASSERT_EQ(OCIBindByName(st, &b, s.err, ot(n), sb4(n.size()), &id, sizeof id, SQLT_INT, nullptr,
                          nullptr, nullptr, 0, nullptr, 0),
            OCI_SUCCESS);
  EXPECT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, 0), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 997);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  ASSERT_EQ(OCITransCommit(s.svc, s.err, 0), OCI_SUCCESS);
  EXPECT_EQ(other.count("SELECT COUNT(*) FROM lr_dst"), 3);
}

// TO_LOB of a LONG column gives a CLOB, of a LONG RAW column a BLOB: the
// column a CREATE TABLE ... AS SELECT makes of it has that type in the
// dictionary and in a describe, and holds the copied value; an
// INSERT ... SELECT writes it into a LOB column of that kind.
TEST_F(OciExec, ToLobCopiesMakeLobColumns) {
  for (const char *t : {"tl_src", "tl_raw", "tl_made", "tl_into"})
    s.exec(std::string("DROP TABLE ") + t);
  s.must("CREATE TABLE tl_src (id NUMBER, body LONG)");
  s.must("CREATE TABLE tl_raw (id NUMBER, data LONG RAW)");
  s.must("CREATE TABLE tl_into (id NUMBER, body CLOB, data BLOB)");
  s.must("INSERT INTO tl_src VALUES (1, 'text')");
  s.must("INSERT INTO tl_raw VALUES (1, HEXTORAW('0102'))");
  s.must(
      "CREATE TABLE tl_made AS SELECT s.id, TO_LOB(s.body) body, TO_LOB(r.data) data FROM tl_src "
      "s, tl_raw r WHERE r.id = s.id");
  s.must(
      "INSERT INTO tl_into SELECT s.id, TO_LOB(s.body), TO_LOB(r.data) FROM tl_src s, tl_raw r "
      "WHERE r.id = s.id");
  for (const char *view : {"user_tab_columns", "all_tab_columns"})
    EXPECT_EQ(s.count(std::string("SELECT COUNT(*) FROM ") + view +
                      " WHERE table_name = 'TL_MADE' AND ((column_name = 'BODY' AND data_type = "
                      "'CLOB') OR (column_name = 'DATA' AND data_type = 'BLOB'))"),
              2)
        << view;
  EXPECT_EQ(s.column_types("SELECT body, data FROM tl_made"),
            (std::vector<ub2>{SQLT_CLOB, SQLT_BLOB}));
  for (const char *t : {"tl_made", "tl_into"})
    EXPECT_EQ(s.count(std::string("SELECT COUNT(*) FROM ") + t +
                      " WHERE TO_CHAR(body) = 'text' AND data = HEXTORAW('0102')"),
              1)
        << t;
}

struct LongPieces {
  std::u16string text;
  char16_t chunk[7];
  ub4 len = 0;
  sb2 ind = 0;
  ub2 code = 0;
  bool pending = false;
};

sb4 define_callback(void *ctx, OCIDefine *, ub4, void **bufp, ub4 **alenp, ub1 *, void **indp,
                    ub2 **rcodep) {
  auto *p = static_cast<LongPieces *>(ctx);
  if (p->pending) p->text.append(p->chunk, p->len / 2);  // the piece written last time
  p->len = sizeof p->chunk;
  p->pending = true;
  *bufp = p->chunk;
  *alenp = &p->len;
  *indp = &p->ind;
  *rcodep = &p->code;
  return OCI_CONTINUE;
}

TEST_F(OciExec, DynamicDefineReadsLongInPieces) {
  s.exec("DROP TABLE long_cb");
  s.must("CREATE TABLE long_cb (id NUMBER, txt LONG)");
  s.must("INSERT INTO long_cb VALUES (1, 'a LONG value read seven characters at a time')");
  OCIStmt *st = s.prepare("SELECT txt FROM long_cb");
  OCIDefine *d = nullptr;
  LongPieces pieces;
  OCIDefineByPos(st, &d, s.err, 1, nullptr, 0x7FFFFFFF, SQLT_LNG, nullptr, nullptr, nullptr,
                 OCI_DYNAMIC_FETCH);
  ASSERT_EQ(OCIDefineDynamic(d, s.err, &pieces, define_callback), OCI_SUCCESS);
  ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS)
      << errtext(s.err);
  pieces.text.append(pieces.chunk, pieces.len / 2);
  EXPECT_EQ(pieces.text, u"a LONG value read seven characters at a time");
  EXPECT_EQ(pieces.ind, 0);
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

struct CallbackRows {
  std::vector<int> values;
  int ind = 0;
  int calls = 0;
};

sb4 in_callback(void *ctx, OCIBind *, ub4 iter, ub4, void **bufp, ub4 *alenp, ub1 *piecep,
                void **indp) {
  auto *rows = static_cast<CallbackRows *>(ctx);
  *bufp = &rows->values[iter];
  *alenp = sizeof(int);
  *piecep = OCI_ONE_PIECE;
  *indp = &rows->ind;
  ++rows->calls;
  return OCI_CONTINUE;
}

TEST_F(OciExec, DynamicInBindsPerIteration) {
  std::string t = table("dyn");
  CallbackRows rows{{7, 8, 9}};
  OCIStmt *st = s.prepare("INSERT INTO " + t + " (id) VALUES (:id)");
  OCIBind *b = nullptr;
  std::string n = s.text(":id");
  OCIBindByName(st, &b, s.err, ot(n), sb4(n.size()), nullptr, sizeof(int), SQLT_INT, nullptr,
                nullptr, nullptr, 0, nullptr, OCI_DATA_AT_EXEC);
  ASSERT_EQ(OCIBindDynamic(b, s.err, &rows, in_callback, nullptr, nullptr), OCI_SUCCESS);
  ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 3, 0, nullptr, nullptr, 0), OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(rows.calls, 3);
  // A row refused: each iteration's value is still asked for once.
  rows.values = {10, 8, 11};
  rows.calls = 0;
  EXPECT_EQ(OCIStmtExecute(s.svc, st, s.err, 3, 0, nullptr, nullptr, 0), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 1);
  EXPECT_EQ(rows.calls, 3);
  ub4 done = 0;
  OCIAttrGet(st, OCI_HTYPE_STMT, &done, nullptr, OCI_ATTR_ROW_COUNT, s.err);
  EXPECT_EQ(done, 1u);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  EXPECT_EQ(s.count("SELECT SUM(id) FROM " + t), 34);
}

struct Returned {
  std::vector<int> values = std::vector<int>(10, 0);
  std::vector<ub4> lens = std::vector<ub4>(10, 0);
  std::vector<sb2> inds = std::vector<sb2>(10, 0);
  std::vector<ub2> codes = std::vector<ub2>(10, 0);
  ub4 announced = 0, calls = 0;
  OCIError *err = nullptr;
};

sb4 out_callback(void *ctx, OCIBind *bind, ub4, ub4 index, void **bufp, ub4 **alenp, ub1 *piecep,
                 void **indp, ub2 **rcodep) {
  auto *r = static_cast<Returned *>(ctx);
  if (index == 0)
    OCIAttrGet(bind, OCI_HTYPE_BIND, &r->announced, nullptr, OCI_ATTR_ROWS_RETURNED, r->err);
  r->lens[index] = sizeof(int);
  *bufp = &r->values[index];
  *alenp = &r->lens[index];
  *indp = &r->inds[index];
  *rcodep = &r->codes[index];
  *piecep = OCI_ONE_PIECE;
  ++r->calls;
  return OCI_CONTINUE;
}

TEST_F(OciExec, ReturningIntoThroughOutCallbacks) {
  std::string t = table("ret");
  ASSERT_EQ(insert_ids(t, 1, 5, OCI_COMMIT_ON_SUCCESS), OCI_SUCCESS);
  OCIStmt *st = s.prepare("UPDATE " + t + " SET name = 'x' WHERE id > :a RETURNING id INTO :ids");
  int a = 2;
  Returned got;
  got.err = s.err;
  OCIBind *b = nullptr;
  std::string na = s.text(":a"), ni = s.text(":ids");
  OCIBindByName(st, &b, s.err, ot(na), sb4(na.size()), &a, sizeof a, SQLT_INT, nullptr, nullptr,
                nullptr, 0, nullptr, 0);
  OCIBindByName(st, &b, s.err, ot(ni), sb4(ni.size()), nullptr, sizeof(int), SQLT_INT, nullptr,
                nullptr, nullptr, 0, nullptr, OCI_DATA_AT_EXEC);
  ASSERT_EQ(OCIBindDynamic(b, s.err, nullptr, nullptr, &got, out_callback), OCI_SUCCESS);
  ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS)
      << errtext(s.err);
  ub4 rows = 0;
  OCIAttrGet(st, OCI_HTYPE_STMT, &rows, nullptr, OCI_ATTR_ROW_COUNT, s.err);
  EXPECT_EQ(rows, 3u);
  EXPECT_EQ(got.announced, 3u);
  EXPECT_EQ(got.calls, 3u);
  std::vector<int> ids(got.values.begin(), got.values.begin() + 3);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int>{3, 4, 5}));
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

TEST_F(OciExec, PlsqlBlockWithInAndOutBinds) {
  OCIStmt *st = s.prepare("BEGIN :doubled := :n * 2; :greeting := 'hello ' || :who; END;");
  int n = 21, doubled = 0;
  std::u16string who = u"world";
  char16_t greeting[40];
  ub2 glen = 0;
  sb2 gind = 0;
  OCIBind *b = nullptr;
  auto bind = [&](const char *name, void *v, sb4 size, ub2 dty, sb2 *ind, ub2 *len) {
    std::string t = s.text(name);
    ASSERT_EQ(OCIBindByName(st, &b, s.err, ot(t), sb4(t.size()), v, size, dty, ind, len, nullptr, 0,
                            nullptr, 0),
              OCI_SUCCESS)
        << name;
  };
  bind(":doubled", &doubled, sizeof doubled, SQLT_INT, nullptr, nullptr);
  bind(":n", &n, sizeof n, SQLT_INT, nullptr, nullptr);
  bind(":greeting", greeting, sizeof greeting, SQLT_CHR, &gind, &glen);
  bind(":who", who.data(), sb4(who.size() * 2), SQLT_CHR, nullptr, nullptr);
  ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(doubled, 42);
  EXPECT_EQ(gind, 0);
  EXPECT_EQ(std::u16string(greeting, glen / 2), u"hello world");
  // Run again with new inputs: the block's function is reused.
  n = 5;
  ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(doubled, 10);
  ub2 type = 0;
  OCIAttrGet(st, OCI_HTYPE_STMT, &type, nullptr, OCI_ATTR_STMT_TYPE, s.err);
  EXPECT_EQ(type, OCI_STMT_BEGIN);
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

TEST_F(OciExec, PlsqlTableBindForall) {
  std::string t = table("forall");
  OCIStmt *st = s.prepare("BEGIN FORALL i IN 1..:n INSERT INTO " + t +
                          " (id, name) VALUES (:ids(i), :names(i)); END;");
  int ids[4] = {11, 12, 13, 99};
  char16_t names[4][6] = {u"a\"b", u"c\\d", u"", u"zz"};  // quote, backslash, NULL (empty)
  ub2 lens[4] = {6, 6, 0, 4};
  ub4 count_ids = 3, count_names = 3;
  int n = 3;
  OCIBind *b = nullptr;
  std::string a = s.text(":n"), i = s.text(":ids"), m = s.text(":names");
  OCIBindByName(st, &b, s.err, ot(a), sb4(a.size()), &n, sizeof n, SQLT_INT, nullptr, nullptr,
                nullptr, 0, nullptr, 0);
  ASSERT_EQ(OCIBindByName(st, &b, s.err, ot(i), sb4(i.size()), ids, sizeof(int), SQLT_INT, nullptr,
                          nullptr, nullptr, 4, &count_ids, 0),
            OCI_SUCCESS);
  OCIBindArrayOfStruct(b, s.err, sizeof(int), 0, 0, 0);
  ASSERT_EQ(OCIBindByName(st, &b, s.err, ot(m), sb4(m.size()), names, sizeof names[0], SQLT_CHR,
                          nullptr, lens, nullptr, 4, &count_names, 0),
            OCI_SUCCESS);
  ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS)
      << errtext(s.err);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  EXPECT_EQ(s.count("SELECT SUM(id) FROM " + t), 36);
  EXPECT_EQ(s.scalar("SELECT name FROM " + t + " WHERE id = 11"), "a\"b");
  EXPECT_EQ(s.scalar("SELECT name FROM " + t + " WHERE id = 12"), "c\\d");
  EXPECT_EQ(s.scalar("SELECT name FROM " + t + " WHERE id = 13"), "<null>");
}

// A table bound with a maximum length and a current-length place is a
// PL/SQL table also where the block hands it whole to a package routine.
TEST_F(OciExec, PlsqlTableBindPassedWhole) {
  std::string t = table("whole");
  s.must(
      "CREATE OR REPLACE PACKAGE whole_p AS TYPE ids_t IS TABLE OF INTEGER INDEX BY "
      "BINARY_INTEGER; PROCEDURE put (ids IN whole_p.ids_t); END whole_p;");
  s.must(
      "CREATE OR REPLACE PACKAGE BODY whole_p AS PROCEDURE put (ids IN whole_p.ids_t) IS "
      "TYPE list_t IS TABLE OF INTEGER INDEX BY BINARY_INTEGER; l list_t := ids; BEGIN FOR i "
      "IN 1 .. l.COUNT LOOP INSERT INTO " +
      t + " (id) VALUES (l (i)); END LOOP; END put; END whole_p;");
  OCIStmt *st = s.prepare("BEGIN whole_p.put (:ids); END;");
  int ids[4] = {21, 22, 23, 0};
  ub4 current = 3;
  OCIBind *b = nullptr;
  std::string i = s.text(":ids");
  ASSERT_EQ(OCIBindByName(st, &b, s.err, ot(i), sb4(i.size()), ids, sizeof(int), SQLT_INT, nullptr,
                          nullptr, nullptr, 4, &current, 0),
            OCI_SUCCESS);
  ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS)
      << errtext(s.err);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  EXPECT_EQ(s.count("SELECT SUM(id) FROM " + t), 66);
}

// A bind handed to a routine whose parameter modes the client does not know
// is not written back when the routine leaves it as it was: an IN argument
// may live in memory the caller cannot write.
TEST_F(OciExec, PlsqlInArgumentIsNotWrittenBack) {
  std::string t = table("in_arg");
  s.must("CREATE OR REPLACE PROCEDURE in_arg_p (name_in IN VARCHAR2) IS BEGIN INSERT INTO " + t +
         " (id, name) VALUES (1, name_in); END;");
  OCIStmt *st = s.prepare("BEGIN in_arg_p (:name); END;");
  static const char16_t kName[] = u"read-only";  // lives in read-only memory
  OCIBind *b = nullptr;
  std::string n = s.text(":name");
  ASSERT_EQ(OCIBindByName(st, &b, s.err, ot(n), sb4(n.size()), const_cast<char16_t *>(kName),
                          sizeof kName, SQLT_STR, nullptr, nullptr, nullptr, 0, nullptr, 0),
            OCI_SUCCESS);
  ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS)
      << errtext(s.err);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  EXPECT_EQ(s.scalar("SELECT name FROM " + t), "read-only");
}

TEST_F(OciExec, SavepointsLocksAndSessionSettings) {
  std::string t = table("sp");
  ASSERT_EQ(insert_ids(t, 1, 1), OCI_SUCCESS);
  s.must("SAVEPOINT before_two");
  ASSERT_EQ(insert_ids(t, 2, 1), OCI_SUCCESS);
  s.must("ROLLBACK TO SAVEPOINT before_two");
  ASSERT_EQ(insert_ids(t, 3, 1), OCI_SUCCESS);
  // Fails (its Oracle number is the error table's business) and loses nothing.
  EXPECT_EQ(s.exec("ROLLBACK TO SAVEPOINT never_made"), OCI_ERROR);
  ASSERT_EQ(OCITransCommit(s.svc, s.err, 0), OCI_SUCCESS);
  EXPECT_EQ(other.count("SELECT SUM(id) FROM " + t), 4);
  // A table locked by one session: the other's NOWAIT lock fails at once.
  s.must("LOCK TABLE " + t + " IN EXCLUSIVE MODE");
  EXPECT_EQ(other.exec("LOCK TABLE " + t + " IN EXCLUSIVE MODE NOWAIT"), OCI_ERROR);
  EXPECT_EQ(errcode(other.err), 54) << errtext(other.err);
  ASSERT_EQ(OCITransRollback(s.svc, s.err, 0), OCI_SUCCESS);
  EXPECT_EQ(other.exec("LOCK TABLE " + t + " IN EXCLUSIVE MODE NOWAIT"), OCI_SUCCESS)
      << errtext(other.err);
  ASSERT_EQ(OCITransCommit(other.svc, other.err, 0), OCI_SUCCESS);
  s.must("ALTER SESSION SET NLS_DATE_FORMAT = 'YYYY-MM-DD'");
}

TEST_F(OciExec, SessionsOnSeveralThreads) {
  std::string t = table("threads");
  ASSERT_EQ(insert_ids(t, 1, 500, OCI_COMMIT_ON_SUCCESS), OCI_SUCCESS);
  std::vector<std::thread> threads;
  std::vector<int64_t> sums(4, 0);
  for (int k = 0; k < 4; ++k)
    threads.emplace_back([&, k] {
      Session mine;
      if (mine.logon("EXECU", "pw") != OCI_SUCCESS) return;
      for (int rep = 0; rep < 5; ++rep) sums[size_t(k)] += mine.count("SELECT SUM(id) FROM " + t);
    });
  for (auto &th : threads) th.join();
  for (int64_t v : sums) EXPECT_EQ(v, 5 * 125250);
}

TEST_F(OciExec, BindErrors) {
  OCIStmt *st = s.prepare("SELECT :a FROM DUAL");
  OCIBind *b = nullptr;
  int v = 1;
  std::string wrong = s.text(":nope");
  EXPECT_EQ(OCIBindByName(st, &b, s.err, ot(wrong), sb4(wrong.size()), &v, sizeof v, SQLT_INT,
                          nullptr, nullptr, nullptr, 0, nullptr, 0),
            OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 1036);
  EXPECT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, 0), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 1008);
  std::string name = s.text("A");  // without the colon, other case
  EXPECT_EQ(OCIBindByName(st, &b, s.err, ot(name), sb4(name.size()), &v, sizeof v, SQLT_INT,
                          nullptr, nullptr, nullptr, 0, nullptr, 0),
            OCI_SUCCESS);
  int out = 0;
  OCIDefine *d = nullptr;
  OCIDefineByPos(st, &d, s.err, 1, &out, sizeof out, SQLT_INT, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(out, 1);
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

// OCI_BATCH_ERRORS: every good iteration's row is there once, the failing
// ones are listed once each with their offsets, and the row count counts
// the rows written. A table without a key shows a row written twice; both
// the array INSERT ... VALUES and a statement run per iteration are
// checked, first in a transaction and after earlier work, with and without
// commit on success.
TEST_F(OciExec, BatchErrorsKeepEachGoodRowOnceAndListEachFailure) {
  struct Case {
    const char *name;
    std::vector<int> ids;
    std::vector<ub4> failing;  // offsets; ids <= 0 break the check, 7 is the existing key
  };
  std::vector<Case> cases = {
      {"none fails", {1, 2, 3}, {}},
      {"one in the middle", {1, 2, -1, 3, 4}, {2}},
      {"the first", {-1, 1, 2}, {0}},
      {"the last", {1, 2, -1}, {2}},
      {"two together", {1, -1, -2, 2}, {1, 2}},
      {"every other", {-1, 1, -2, 2, -3, 3, 7}, {0, 2, 4, 6}},
      {"all", {-1, -2, 7}, {0, 1, 2}},
  };
  // Past the commands of one round trip, and past one multi-row INSERT.
  for (int n : {450, 2300}) {
    Case &big = cases.emplace_back(Case{"many rows", {}, {}});
    for (int i = 0; i < n; ++i) {
      const bool bad = i == 10 || i == 250 || i == 251 || i == n - 30 || i == n - 1;
      big.ids.push_back(bad ? -i : i + 10);
      if (bad) big.failing.push_back(ub4(i));
    }
  }
  const char *forms[] = {"INSERT INTO %s (id) VALUES (:1)",
                         "INSERT INTO %s (id) SELECT :1 FROM DUAL"};
  for (ub4 mode : {ub4(OCI_BATCH_ERRORS), ub4(OCI_BATCH_ERRORS | OCI_COMMIT_ON_SUCCESS)})
    for (bool earlier_work : {false, true})
      for (const char *form : forms)
        for (const Case &c : cases) {
          SCOPED_TRACE(std::string(c.name) + " / " + form +
                       (earlier_work ? " / in a transaction" : "") +
                       (mode & OCI_COMMIT_ON_SUCCESS ? " / committed" : ""));
          s.exec("DROP TABLE t_batch");
          s.exec("DROP TABLE t_batch_key");
          s.must("CREATE TABLE t_batch (id NUMBER CHECK (id > 0))");
          s.must("CREATE TABLE t_batch_key (id NUMBER CHECK (id > 0) PRIMARY KEY)");
          s.must("INSERT INTO t_batch_key VALUES (7)");
          s.must("COMMIT");
          if (earlier_work) s.must("INSERT INTO t_batch VALUES (1000000)");
          for (const char *table : {"t_batch", "t_batch_key"}) {
            SCOPED_TRACE(table);
            char sql[128];
            std::snprintf(sql, sizeof sql, form, table);
            std::vector<int> ids = c.ids;
            if (std::string(table) == "t_batch")  // no key: 7 goes in
              std::replace(ids.begin(), ids.end(), 7, -7);
            OCIStmt *st = s.prepare(sql);
            OCIBind *b = nullptr;
            ASSERT_EQ(OCIBindByPos(st, &b, s.err, 1, ids.data(), sizeof(int), SQLT_INT, nullptr,
                                   nullptr, nullptr, 0, nullptr, 0),
                      OCI_SUCCESS);
            sword rc = OCIStmtExecute(s.svc, st, s.err, ub4(ids.size()), 0, nullptr, nullptr, mode);
            EXPECT_EQ(rc, c.failing.empty() ? OCI_SUCCESS : OCI_SUCCESS_WITH_INFO)
                << errtext(s.err);
            ub4 rows = 0;
            OCIAttrGet(st, OCI_HTYPE_STMT, &rows, nullptr, OCI_ATTR_ROW_COUNT, s.err);
            EXPECT_EQ(rows, ub4(ids.size() - c.failing.size()));
            std::vector<ub4> offsets;
            for (const RowError &e : batch_errors(st)) {
              offsets.push_back(e.offset);
              EXPECT_TRUE(e.code == 2290 || e.code == 1) << e.code;
            }
            EXPECT_EQ(offsets, c.failing);
            OCIHandleFree(st, OCI_HTYPE_STMT);
            int64_t good = 0, sum = 0;
            for (int id : ids)
              if (id > 0 && id != 7) ++good, sum += id;
            const std::string where =
                std::string(" FROM ") + table + " WHERE id < 1000000 AND id <> 7";
            EXPECT_EQ(s.count("SELECT COUNT(*)" + where), good);
            EXPECT_EQ(s.count("SELECT COUNT(*)" + where.substr(0, where.find(" WHERE")) +
                              " WHERE id = 1000000"),
                      earlier_work && std::string(table) == "t_batch" ? 1 : 0);
            if (good) {
              EXPECT_EQ(s.count("SELECT SUM(id)" + where), sum);
            }
          }
          s.must("ROLLBACK");
        }
}

// OCI_BATCH_ERRORS where every iteration takes a sequence's next number (in
// the statement, or in a trigger): a failing iteration undoes only itself,
// so none runs twice. Each iteration takes one number in turn, failing ones
// too, so a kept row's number is the first one plus its offset, and the
// sequence moved on by the number of iterations.
TEST_F(OciExec, BatchErrorsTakeEachSequenceNumberOnce) {
  s.exec("DROP TABLE t_batch_seq");
  s.exec("DROP TABLE t_batch_trg");
  s.exec("DROP SEQUENCE s_batch");
  s.must("CREATE SEQUENCE s_batch");
  s.must("CREATE TABLE t_batch_seq (n NUMBER, id NUMBER CHECK (id > 0))");
  s.must("CREATE TABLE t_batch_trg (n NUMBER, id NUMBER CHECK (id > 0))");
  s.must(
      "CREATE OR REPLACE TRIGGER t_batch_trg_n BEFORE INSERT ON t_batch_trg FOR EACH ROW "
      "BEGIN IF :NEW.n IS NULL THEN :NEW.n := s_batch.NEXTVAL; END IF; END;");
  const struct {
    const char *table, *sql;
  } forms[] = {
      {"t_batch_seq", "INSERT INTO t_batch_seq (n, id) VALUES (s_batch.NEXTVAL, :1)"},
      {"t_batch_seq", "INSERT INTO t_batch_seq (n, id) SELECT s_batch.NEXTVAL, :1 FROM DUAL"},
      {"t_batch_trg", "INSERT INTO t_batch_trg (id) VALUES (:1)"},
  };
  struct Case {
    const char *name;
    int n;
    std::vector<ub4> failing;
  };
  const Case cases[] = {
      {"none fails", 5, {}},
      {"one in the middle", 5, {2}},
      {"the first and the last", 4, {0, 3}},
      {"two together", 6, {1, 2}},
      // Past the commands of one round trip.
      {"many rows", 450, {10, 250, 251, 420, 449}},
  };
  for (bool earlier_work : {false, true})
    for (const auto &form : forms)
      for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + form.sql +
                     (earlier_work ? " / in a transaction" : ""));
        if (earlier_work) s.must(std::string("INSERT INTO ") + form.table + " VALUES (0, 1)");
        const int64_t first = s.count("SELECT s_batch.NEXTVAL FROM DUAL") + 1;
        std::vector<int> ids;
        for (int i = 0; i < c.n; ++i) {
          const bool bad = std::count(c.failing.begin(), c.failing.end(), ub4(i)) > 0;
          ids.push_back(bad ? -(i + 1) : i + 1);
        }
        OCIStmt *st = s.prepare(form.sql);
        OCIBind *b = nullptr;
        ASSERT_EQ(OCIBindByPos(st, &b, s.err, 1, ids.data(), sizeof(int), SQLT_INT, nullptr,
                               nullptr, nullptr, 0, nullptr, 0),
                  OCI_SUCCESS);
        EXPECT_EQ(OCIStmtExecute(s.svc, st, s.err, ub4(c.n), 0, nullptr, nullptr, OCI_BATCH_ERRORS),
                  c.failing.empty() ? OCI_SUCCESS : OCI_SUCCESS_WITH_INFO)
            << errtext(s.err);
        std::vector<ub4> offsets;
        for (const RowError &e : batch_errors(st)) {
          offsets.push_back(e.offset);
          EXPECT_EQ(e.code, 2290);
        }
        EXPECT_EQ(offsets, c.failing);
        OCIHandleFree(st, OCI_HTYPE_STMT);
        const std::string kept = std::string(" FROM ") + form.table + " WHERE n > 0";
        EXPECT_EQ(s.count("SELECT COUNT(*)" + kept), int64_t(c.n - int(c.failing.size())));
        // Row i (id i + 1) took number first + i.
        EXPECT_EQ(s.count("SELECT COUNT(*)" + kept + " AND n - id <> " + std::to_string(first - 1)),
                  0);
        EXPECT_EQ(s.count("SELECT s_batch.NEXTVAL FROM DUAL"), first + c.n);
        EXPECT_EQ(s.count(std::string("SELECT COUNT(*) FROM ") + form.table + " WHERE n = 0"),
                  earlier_work ? 1 : 0);
        s.must("ROLLBACK");
      }
}

// Whether an array INSERT ... VALUES may run as multi-row INSERTs is told
// from the target its text names, with or without a column list, quoted,
// owner-qualified: a table with no trigger, identity or NEXTVAL default
// may; one with a trigger, and a target not found, may not.
TEST_F(OciExec, AnArrayInsertsTargetIsReadFromItsText) {
  s.exec("DROP TABLE t_heads_plain");
  s.exec("DROP TABLE t_heads_trig");
  s.must("CREATE TABLE t_heads_plain (n NUMBER, id NUMBER)");
  s.must("CREATE TABLE t_heads_trig (n NUMBER, id NUMBER)");
  s.must(
      "CREATE OR REPLACE TRIGGER t_heads_trig_n BEFORE INSERT ON t_heads_trig FOR EACH ROW "
      "BEGIN :new.n := 1; END;");
  s.must("COMMIT");
  const struct {
    const char *head, *takes;
  } cases[] = {
      {"INSERT INTO \"EXECU\".\"T_HEADS_PLAIN\" (\"N\", \"ID\") VALUES ", "f"},
      {"INSERT INTO \"EXECU\".\"T_HEADS_PLAIN\"(\"N\") VALUES ", "f"},
      {"insert into \"EXECU\".\"T_HEADS_PLAIN\" VALUES ", "f"},
      {"INSERT INTO \"EXECU\".\"T_HEADS_TRIG\" (\"N\", \"ID\") VALUES ", "t"},
      {"INSERT INTO \"EXECU\".\"T_HEADS_NONE\" (\"N\") VALUES ", "t"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(
        qeltest::super_exec(std::string("SELECT oci_sys.insert_takes_numbers('") + c.head + "')"),
        c.takes)
        << c.head;
}

// An array execution outside batch-errors mode ends at the first iteration
// that fails, as Oracle ends it: the iterations before it keep their rows,
// each run once (a sequence's numbers in turn, the failing iteration's
// taken too), the row count counts them, the error names the failing
// offset, and commit on success commits nothing. The array INSERT ...
// VALUES, a statement run per iteration, and INSERT ... VALUES taking a
// sequence's numbers in its text or through a trigger (never taken twice by
// a multi-row form undone and run again).
TEST_F(OciExec, ArrayDmlStopsAtTheFirstFailingIteration) {
  s.exec("DROP TABLE t_arr_stop");
  s.exec("DROP SEQUENCE s_arr_stop");
  s.must("CREATE SEQUENCE s_arr_stop");
  s.must("CREATE TABLE t_arr_stop (n NUMBER, id NUMBER CHECK (id > 0))");
  s.exec("DROP TABLE t_arr_trig");
  s.must("CREATE TABLE t_arr_trig (n NUMBER, id NUMBER CHECK (id > 0))");
  s.must(
      "CREATE OR REPLACE TRIGGER t_arr_trig_n BEFORE INSERT ON t_arr_trig FOR EACH ROW "
      "BEGIN :new.n := s_arr_stop.NEXTVAL; END;");
  s.must("COMMIT");
  const struct {
    const char *sql, *table;
    bool numbered;  // n is the sequence's number
  } forms[] = {
      {"INSERT INTO t_arr_stop (n, id) VALUES (0, :1)", "t_arr_stop", false},
      {"INSERT INTO t_arr_stop (n, id) SELECT s_arr_stop.NEXTVAL, :1 FROM DUAL", "t_arr_stop",
       true},
      {"INSERT INTO t_arr_stop (n, id) VALUES (s_arr_stop.NEXTVAL, :1)", "t_arr_stop", true},
      {"INSERT INTO t_arr_trig (id) VALUES (:1)", "t_arr_trig", true},
  };
  struct Case {
    const char *name;
    int n, failing;
  };
  const Case cases[] = {
      {"the first", 4, 0},
      {"in the middle", 5, 2},
      {"the last", 3, 2},
      {"past one round trip", 450, 430},
  };
  for (ub4 mode : {ub4(OCI_DEFAULT), ub4(OCI_COMMIT_ON_SUCCESS)})
    for (const auto &form : forms)
      for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + form.sql +
                     (mode == OCI_COMMIT_ON_SUCCESS ? " / committed" : ""));
        const int64_t first = s.count("SELECT s_arr_stop.NEXTVAL FROM DUAL") + 1;
        std::vector<int> ids;
        for (int i = 0; i < c.n; ++i) ids.push_back(i == c.failing ? -1 : i + 1);
        OCIStmt *st = s.prepare(form.sql);
        OCIBind *b = nullptr;
        ASSERT_EQ(OCIBindByPos(st, &b, s.err, 1, ids.data(), sizeof(int), SQLT_INT, nullptr,
                               nullptr, nullptr, 0, nullptr, 0),
                  OCI_SUCCESS);
        EXPECT_EQ(OCIStmtExecute(s.svc, st, s.err, ub4(c.n), 0, nullptr, nullptr, mode), OCI_ERROR);
        EXPECT_EQ(errcode(s.err), 2290) << errtext(s.err);
        ub4 offset = 99, rows = 99;
        OCIAttrGet(s.err, OCI_HTYPE_ERROR, &offset, nullptr, OCI_ATTR_DML_ROW_OFFSET, s.err);
        OCIAttrGet(st, OCI_HTYPE_STMT, &rows, nullptr, OCI_ATTR_ROW_COUNT, s.err);
        EXPECT_EQ(offset, ub4(c.failing));
        EXPECT_EQ(rows, ub4(c.failing));
        OCIHandleFree(st, OCI_HTYPE_STMT);
        const std::string from = std::string(" FROM ") + form.table;
        EXPECT_EQ(s.count("SELECT COUNT(*)" + from), c.failing);
        if (c.failing > 0) {
          EXPECT_EQ(s.count("SELECT MAX(id)" + from), c.failing);
        }
        if (form.numbered) {
          // Row i (id i + 1) took number first + i.
          EXPECT_EQ(
              s.count("SELECT COUNT(*)" + from + " WHERE n - id <> " + std::to_string(first - 1)),
              0);
          EXPECT_EQ(s.count("SELECT s_arr_stop.NEXTVAL FROM DUAL"), first + c.failing + 1);
        }
        EXPECT_EQ(other.count("SELECT COUNT(*)" + from), 0);
        s.must("ROLLBACK");
      }
}

// A session keeps a bounded number of statement texts prepared on the
// server; past that, it lets go of those no command still to be sent names,
// and prepares them again when they come back. An array UPDATE runs row by
// row, each row's run between a savepoint and its release, all in one round
// trip: a new text crossing the bound while those commands are built must
// not take away the savepoint statement they already name; a handle held
// throughout runs before and after; the server keeps no more than the bound.
TEST_F(OciExec, StatementsRunOnPastTheTextsASessionKeepsPrepared) {
  const std::string t = table("texts");
  ASSERT_EQ(insert_ids(t, 1, 3), OCI_SUCCESS) << errtext(s.err);
  int held_id = 3;
  OCIStmt *held = s.prepare("UPDATE " + t + " SET name = 'held' WHERE id = :id");
  OCIBind *b = nullptr;
  ASSERT_EQ(OCIBindByPos(held, &b, s.err, 1, &held_id, sizeof(int), SQLT_INT, nullptr, nullptr,
                         nullptr, 0, nullptr, 0),
            OCI_SUCCESS);
  int ids[2] = {1, 2};
  const int texts = 2100;
  for (int i = 0; i < texts; ++i) {
    if (i % 250 == 0) {
      ASSERT_EQ(OCIStmtExecute(s.svc, held, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS)
          << i << ": " << errtext(s.err);
    }
    OCIStmt *st =
        s.prepare("UPDATE " + t + " SET name = 'v" + std::to_string(i) + "' WHERE id = :id");
    ASSERT_EQ(OCIBindByPos(st, &b, s.err, 1, ids, sizeof(int), SQLT_INT, nullptr, nullptr, nullptr,
                           0, nullptr, 0),
              OCI_SUCCESS);
    ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 2, 0, nullptr, nullptr, 0), OCI_SUCCESS)
        << i << ": " << errtext(s.err);
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
  ASSERT_EQ(OCIStmtExecute(s.svc, held, s.err, 1, 0, nullptr, nullptr, OCI_COMMIT_ON_SUCCESS),
            OCI_SUCCESS)
      << errtext(s.err);
  OCIHandleFree(held, OCI_HTYPE_STMT);
  // Those let go of are gone from the server too.
  EXPECT_LT(std::stoll(s.server_value("SELECT COUNT(*) FROM pg_prepared_statements")), 1000);
  EXPECT_EQ(other.count("SELECT COUNT(*) FROM " + t + " WHERE name = 'v" +
                        std::to_string(texts - 1) + "'"),
            2);
  EXPECT_EQ(other.scalar("SELECT name FROM " + t + " WHERE id = 3"), "held");
}

}  // namespace
