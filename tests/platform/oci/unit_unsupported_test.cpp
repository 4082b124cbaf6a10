// Interfaces answered with ORA-03001 (unsupported.cpp) and their handle
// kinds (env.cpp); no database needed.
#include <gtest/gtest.h>

#include "oci_unit_env.h"

using ocitest::Env8;

namespace {

TEST(OciUnsupported, PoolsQueuesSubscriptionsAndSodaAnswerUnimplemented) {
  Env8 e;
  OCISvcCtx *svc = reinterpret_cast<OCISvcCtx *>(&e);
  boolean found = TRUE;
  void *coll = &e;
  OCISubscription *sub = reinterpret_cast<OCISubscription *>(&e);
  const sword rcs[] = {
      OCISessionPoolCreate(e.env, e.err, nullptr, nullptr, nullptr, nullptr, 0, 1, 2, 1, nullptr, 0,
                           nullptr, 0, 0),
      OCISessionGet(e.env, e.err, &svc, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, &found,
                    0),
      OCIConnectionPoolCreate(e.env, e.err, nullptr, nullptr, nullptr, nullptr, 0, 1, 2, 1, nullptr,
                              0, nullptr, 0, 0),
      OCIAQEnq(nullptr, e.err, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0),
      OCIAQDeq(nullptr, e.err, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0),
      OCISubscriptionRegister(nullptr, &sub, 1, e.err, 0),
      OCISodaCollCreate(nullptr, nullptr, 0, &coll, e.err, 0),
  };
  for (sword rc : rcs) EXPECT_EQ(rc, OCI_ERROR);
  EXPECT_EQ(e.code(), 3001);
  EXPECT_EQ(svc, nullptr);
  EXPECT_FALSE(found);
  EXPECT_EQ(coll, nullptr);
  EXPECT_EQ(sub, nullptr);
  // A pool's handle is made, as clients make one before the pool: the pool
  // itself and its attributes answer ORA-03001 on the error handle.
  for (ub4 kind : {ub4(OCI_HTYPE_SPOOL), ub4(OCI_HTYPE_CPOOL)}) {
    void *pool = nullptr;
    ASSERT_EQ(OCIHandleAlloc(e.env, &pool, kind, 0, nullptr), OCI_SUCCESS) << kind;
    ub4 size = 20;
    EXPECT_EQ(OCIAttrSet(pool, kind, &size, sizeof size, OCI_ATTR_STMTCACHESIZE, e.err), OCI_ERROR);
    EXPECT_EQ(e.code(), 3001);
    EXPECT_EQ(OCIHandleFree(pool, kind), OCI_SUCCESS);
  }
  void *spool = nullptr;
  ASSERT_EQ(OCIHandleAlloc(e.env, &spool, OCI_HTYPE_SPOOL, 0, nullptr), OCI_SUCCESS);
  EXPECT_EQ(OCISessionPoolCreate(e.env, e.err, static_cast<OCISPool *>(spool), nullptr, nullptr,
                                 nullptr, 0, 1, 2, 1, nullptr, 0, nullptr, 0, 0),
            OCI_ERROR);
  EXPECT_EQ(e.code(), 3001);
  OCIHandleFree(spool, OCI_HTYPE_SPOOL);
}

// Global (two-phase) transactions are not offered: starting one answers
// ORA-03001, where a local one begins with its first statement.
TEST(OciUnsupported, GlobalTransactionsAnswerUnimplemented) {
  Env8 e;
  OCISvcCtx *svc = nullptr;
  ASSERT_EQ(OCIHandleAlloc(e.env, reinterpret_cast<void **>(&svc), OCI_HTYPE_SVCCTX, 0, nullptr),
            OCI_SUCCESS);
  EXPECT_EQ(OCITransStart(svc, e.err, 60, OCI_TRANS_NEW | OCI_TRANS_TWOPHASE), OCI_ERROR);
  EXPECT_EQ(e.code(), 3001);
  EXPECT_EQ(OCITransStart(svc, e.err, 0, OCI_TRANS_NEW), OCI_SUCCESS);
  // A global transaction's id on a transaction handle: the same answer.
  OCITrans *trans = nullptr;
  ASSERT_EQ(OCIHandleAlloc(e.env, reinterpret_cast<void **>(&trans), OCI_HTYPE_TRANS, 0, nullptr),
            OCI_SUCCESS);
  XID xid{};
  xid.formatID = 1;
  EXPECT_EQ(OCIAttrSet(trans, OCI_HTYPE_TRANS, &xid, sizeof xid, OCI_ATTR_XID, e.err), OCI_ERROR);
  EXPECT_EQ(e.code(), 3001);
  OCIHandleFree(trans, OCI_HTYPE_TRANS);
}

}  // namespace
