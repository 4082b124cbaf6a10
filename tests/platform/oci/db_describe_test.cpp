// Select-list describe: names that outlive their parameter descriptors, the
// types of computed DATE columns and of binds, object values of a union or
// an expression, and the describe handle read through the parameter
// descriptor's type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oci_test_util.h"

using namespace ocitest;

namespace {

class OciDescribe : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    make_user("DESCRIBER", "pw");
    Session s;
    ASSERT_EQ(s.logon("DESCRIBER", "pw"), OCI_SUCCESS) << errtext(s.err);
    s.must("CREATE TABLE three (alpha NUMBER(10), beta_col VARCHAR2(20), gamma DATE)");
    s.must("INSERT INTO three VALUES (1, 'one', DATE '2024-02-29')");
    s.must("CREATE TYPE place AS OBJECT (x NUMBER, y NUMBER)");
    s.must("CREATE TABLE places (id NUMBER(10), at place)");
    s.must("INSERT INTO places VALUES (1, place(3, 4))");
    s.must("CREATE TYPE num_list AS VARRAY(5) OF NUMBER");
    s.must("CREATE TABLE lists (id NUMBER, l num_list)");
    s.must("CREATE TYPE national AS OBJECT (v NVARCHAR2(10), p VARCHAR2(5))");
    s.must("COMMIT");
  }
  void SetUp() override { ASSERT_EQ(s.logon("DESCRIBER", "pw"), OCI_SUCCESS) << errtext(s.err); }

  // Data type of select-list column pos of an executed statement.
  ub2 column_type(OCIStmt *st, ub4 pos) {
    OCIParam *p = nullptr;
    EXPECT_EQ(OCIParamGet(st, OCI_HTYPE_STMT, s.err, reinterpret_cast<void **>(&p), pos),
              OCI_SUCCESS)
        << errtext(s.err);
    ub2 type = 0;
    OCIAttrGet(p, OCI_DTYPE_PARAM, &type, nullptr, OCI_ATTR_DATA_TYPE, s.err);
    OCIDescriptorFree(p, OCI_DTYPE_PARAM);
    return type;
  }

  Session s;
};

TEST_F(OciDescribe, NamesStayValidAfterEachDescriptorIsFreed) {
  OCIStmt *st = s.prepare("SELECT alpha, beta_col, gamma FROM three");
  ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 0, 0, nullptr, nullptr, OCI_DESCRIBE_ONLY),
            OCI_SUCCESS)
      << errtext(s.err);
  // As clients do: read the name, free the descriptor, use the name later.
  std::vector<std::pair<const char16_t *, ub4>> names;
  for (ub4 pos = 1; pos <= 3; ++pos) {
    OCIParam *p = nullptr;
    ASSERT_EQ(OCIParamGet(st, OCI_HTYPE_STMT, s.err, reinterpret_cast<void **>(&p), pos),
              OCI_SUCCESS);
    OraText *name = nullptr;
    ub4 len = 0;
    ASSERT_EQ(OCIAttrGet(p, OCI_DTYPE_PARAM, &name, &len, OCI_ATTR_NAME, s.err), OCI_SUCCESS);
    names.emplace_back(reinterpret_cast<const char16_t *>(name), len);
    ASSERT_EQ(OCIDescriptorFree(p, OCI_DTYPE_PARAM), OCI_SUCCESS);
  }
  EXPECT_EQ(u8(names[0].first, names[0].second / 2), "ALPHA");
  EXPECT_EQ(u8(names[1].first, names[1].second / 2), "BETA_COL");
  EXPECT_EQ(u8(names[2].first, names[2].second / 2), "GAMMA");
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

TEST_F(OciDescribe, ComputedDatesDescribeAsDate) {
  struct Case {
    const char *sql;
    ub2 type;
  } const cases[] = {
      {"SELECT MAX(gamma) FROM three", SQLT_DAT},
      {"SELECT MIN(gamma) FROM three", SQLT_DAT},
      {"SELECT MAX(gamma), MIN(alpha) FROM three GROUP BY beta_col", SQLT_DAT},
      {"SELECT MAX(beta_col) FROM three", SQLT_CHR},
  };
  for (const Case &c : cases) {
    OCIStmt *st = s.prepare(c.sql);
    ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 0, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
        << c.sql << ": " << errtext(s.err);
    EXPECT_EQ(column_type(st, 1), c.type) << c.sql;
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
  // The value is the date itself, shown as Oracle shows a DATE.
  EXPECT_EQ(s.scalar("SELECT MAX(gamma) FROM three"), "29-FEB-24");
}

// An object value describes as a named object of its type whether it comes
// straight from a table column, through a union or from an expression;
// other computed values keep their own types.
TEST_F(OciDescribe, ObjectValuesOfAUnionOrAnExpressionDescribeAsObjects) {
  struct Case {
    const char *sql;
    ub2 type;
    const char *type_name;
  } const cases[] = {
      {"SELECT at FROM places", SQLT_NTY, "PLACE"},
      {"SELECT v.at FROM (SELECT id, at FROM places UNION ALL SELECT id, at FROM places) v",
       SQLT_NTY, "PLACE"},
      {"SELECT place(1, 2) FROM dual", SQLT_NTY, "PLACE"},
      {"SELECT v.id FROM (SELECT id, at FROM places UNION ALL SELECT id, at FROM places) v",
       SQLT_NUM, ""},
      {"SELECT beta_col FROM three UNION ALL SELECT beta_col FROM three", SQLT_CHR, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    OCIStmt *st = s.prepare(c.sql);
    ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 0, 0, nullptr, nullptr, OCI_DESCRIBE_ONLY),
              OCI_SUCCESS)
        << errtext(s.err);
    OCIParam *p = nullptr;
    ASSERT_EQ(OCIParamGet(st, OCI_HTYPE_STMT, s.err, reinterpret_cast<void **>(&p), 1),
              OCI_SUCCESS);
    ub2 type = 0;
    OCIAttrGet(p, OCI_DTYPE_PARAM, &type, nullptr, OCI_ATTR_DATA_TYPE, s.err);
    EXPECT_EQ(type, c.type);
    if (c.type == SQLT_NTY) {
      OraText *name = nullptr, *schema = nullptr;
      ub4 len = 0, schema_len = 0;
      ASSERT_EQ(OCIAttrGet(p, OCI_DTYPE_PARAM, &name, &len, OCI_ATTR_TYPE_NAME, s.err),
                OCI_SUCCESS);
      ASSERT_EQ(OCIAttrGet(p, OCI_DTYPE_PARAM, &schema, &schema_len, OCI_ATTR_SCHEMA_NAME, s.err),
                OCI_SUCCESS);
      EXPECT_EQ(u8(reinterpret_cast<const char16_t *>(name), len / 2), c.type_name);
      EXPECT_EQ(u8(reinterpret_cast<const char16_t *>(schema), schema_len / 2), "DESCRIBER");
    }
    OCIDescriptorFree(p, OCI_DTYPE_PARAM);
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
}

TEST_F(OciDescribe, DescribeHandleReadThroughTheParameterType) {
  OCIDescribe *d = nullptr;
  ASSERT_EQ(OCIHandleAlloc(s.env, reinterpret_cast<void **>(&d), OCI_HTYPE_DESCRIBE, 0, nullptr),
            OCI_SUCCESS);
  std::string name = s.text("THREE");
  ASSERT_EQ(OCIDescribeAny(s.svc, s.err, name.data(), ub4(name.size()), OCI_OTYPE_NAME, 0,
                           OCI_PTYPE_TABLE, d),
            OCI_SUCCESS)
      << errtext(s.err);
  OCIParam *by_handle = nullptr, *by_param_type = nullptr;
  ASSERT_EQ(OCIAttrGet(d, OCI_HTYPE_DESCRIBE, &by_handle, nullptr, OCI_ATTR_PARAM, s.err),
            OCI_SUCCESS);
  ASSERT_EQ(OCIAttrGet(d, OCI_DTYPE_PARAM, &by_param_type, nullptr, OCI_ATTR_PARAM, s.err),
            OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(by_param_type, by_handle);
  ub2 ncols = 0;
  ASSERT_EQ(OCIAttrGet(by_param_type, OCI_DTYPE_PARAM, &ncols, nullptr, OCI_ATTR_NUM_COLS, s.err),
            OCI_SUCCESS);
  EXPECT_EQ(ncols, 3);
  OCIHandleFree(d, OCI_HTYPE_DESCRIBE);
}

// Columns Oracle describes by their own kind: a collection column as the
// named collection type, a character literal alone as a CHAR of its length.
TEST_F(OciDescribe, CollectionColumnsAndLiteralsAsOracleDescribesThem) {
  const struct {
    const char *sql;
    ub2 type, size;
    const char *type_name;
  } cases[] = {
      {"SELECT l FROM lists", SQLT_NTY, 0, "NUM_LIST"},
      {"SELECT 'X' FROM dual", SQLT_AFC, 1, ""},
      {"SELECT 'abc' AS three_chars, id FROM lists", SQLT_AFC, 3, ""},
      {"SELECT 'X' || 'Y' FROM dual", SQLT_CHR, 4000, ""},
  };
  for (const auto &c : cases) {
    OCIStmt *st = s.prepare(c.sql);
    ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 0, 0, nullptr, nullptr, OCI_DESCRIBE_ONLY),
              OCI_SUCCESS)
        << c.sql << ": " << errtext(s.err);
    OCIParam *p = nullptr;
    ASSERT_EQ(OCIParamGet(st, OCI_HTYPE_STMT, s.err, reinterpret_cast<void **>(&p), 1),
              OCI_SUCCESS);
    ub2 type = 0, size = 0;
    OraText *name = nullptr;
    ub4 len = 0;
    OCIAttrGet(p, OCI_DTYPE_PARAM, &type, nullptr, OCI_ATTR_DATA_TYPE, s.err);
    OCIAttrGet(p, OCI_DTYPE_PARAM, &size, nullptr, OCI_ATTR_DATA_SIZE, s.err);
    OCIAttrGet(p, OCI_DTYPE_PARAM, &name, &len, OCI_ATTR_TYPE_NAME, s.err);
    EXPECT_EQ(type, c.type) << c.sql;
    if (c.type != SQLT_NTY) {
      EXPECT_EQ(size, c.size) << c.sql;
    }
    EXPECT_EQ(u8(reinterpret_cast<const char16_t *>(name), len / 2), c.type_name) << c.sql;
    OCIDescriptorFree(p, OCI_DTYPE_PARAM);
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
}

// A type's NVARCHAR2 attribute is a national character string: its type
// code and character set form say so.
TEST_F(OciDescribe, NationalAttributesOfATypeAreNational) {
  OCIDescribe *d = nullptr;
  ASSERT_EQ(OCIHandleAlloc(s.env, reinterpret_cast<void **>(&d), OCI_HTYPE_DESCRIBE, 0, nullptr),
            OCI_SUCCESS);
  std::string name = s.text("NATIONAL");
  ASSERT_EQ(OCIDescribeAny(s.svc, s.err, name.data(), ub4(name.size()), OCI_OTYPE_NAME, 0,
                           OCI_PTYPE_TYPE, d),
            OCI_SUCCESS)
      << errtext(s.err);
  OCIParam *type = nullptr, *attrs = nullptr;
  OCIAttrGet(d, OCI_HTYPE_DESCRIBE, &type, nullptr, OCI_ATTR_PARAM, s.err);
  OCIAttrGet(type, OCI_DTYPE_PARAM, &attrs, nullptr, OCI_ATTR_LIST_TYPE_ATTRS, s.err);
  const struct {
    OCITypeCode code;
    ub2 data_type;
    ub1 form;
  } want[] = {{OCI_TYPECODE_NVARCHAR2, SQLT_CHR, SQLCS_NCHAR},
              {OCI_TYPECODE_VARCHAR2, SQLT_CHR, SQLCS_IMPLICIT}};
  for (ub4 i = 0; i < 2; ++i) {
    OCIParam *a = nullptr;
    ASSERT_EQ(OCIParamGet(attrs, OCI_DTYPE_PARAM, s.err, reinterpret_cast<void **>(&a), i + 1),
              OCI_SUCCESS);
    OCITypeCode code = 0;
    ub2 data_type = 0;
    ub1 form = 0;
    OCIAttrGet(a, OCI_DTYPE_PARAM, &code, nullptr, OCI_ATTR_TYPECODE, s.err);
    OCIAttrGet(a, OCI_DTYPE_PARAM, &data_type, nullptr, OCI_ATTR_DATA_TYPE, s.err);
    OCIAttrGet(a, OCI_DTYPE_PARAM, &form, nullptr, OCI_ATTR_CHARSET_FORM, s.err);
    EXPECT_EQ((std::vector<int>{code, data_type, form}),
              (std::vector<int>{want[i].code, want[i].data_type, want[i].form}))
        << "attribute " << i + 1;
  }
  OCIHandleFree(d, OCI_HTYPE_DESCRIBE);
}

}  // namespace
