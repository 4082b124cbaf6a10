// Constraint states through the client: DISABLE really lets rows in, ENABLE
// checks them (NOVALIDATE leaves old rows unchecked), and EXCEPTIONS INTO
// names the offending rows while the statement fails as Oracle's does. The
// statements are the layer integrity tools' own texts with names filled in.
#include <gtest/gtest.h>

#include "oci_test_util.h"

using namespace ocitest;

namespace {

class OciConstraints : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { make_user("CONS", "pw"); }
};

void expect_error(Session &s, const std::string &sql, int code) {
  EXPECT_EQ(s.exec(sql), OCI_ERROR) << sql;
  EXPECT_EQ(errcode(s.err), code) << sql << ": " << errtext(s.err);
}

// A feature table F1 with a duplicate id and a business table A1 naming a
// missing feature: adding the keys with EXCEPTIONS INTO fails, lists the
// offending rows, and leaves the constraint disabled until they are fixed.
TEST_F(OciConstraints, ExceptionsIntoListsOffendingRowsAndFails) {
  Session s;
  ASSERT_EQ(s.logon("CONS", "pw"), OCI_SUCCESS) << errtext(s.err);
  s.must(
      "CREATE TABLE CONS.QEL_EXCEPTIONS (row_id rowid, owner NVARCHAR2(30),                        "
      " table_name "
      "NVARCHAR2(30), constraint_temp NVARCHAR2(30))                         STORAGE (initial 10K "
      "next 10K "
      "minextents 2 maxextents 249)");
  s.must("CREATE TABLE F1 (FID NUMBER(38), AREA NUMBER)");
  s.must("CREATE TABLE A1 (OBJECTID NUMBER(38), SHAPE NUMBER(38))");
  for (const char *sql :
       {"INSERT INTO F1 VALUES (1, 0)", "INSERT INTO F1 VALUES (2, 0)",
        "INSERT INTO F1 VALUES (2, 5)", "INSERT INTO A1 VALUES (10, 1)",
        "INSERT INTO A1 VALUES (11, 3)", "INSERT INTO A1 VALUES (12, NULL)", "COMMIT"})
    s.must(sql);

  expect_error(
      s,
      "ALTER TABLE F1 ADD CONSTRAINT F1_PK PRIMARY KEY (FID)  EXCEPTIONS INTO CONS.QEL_EXCEPTIONS",
      2437);
  EXPECT_EQ(s.scalar("SELECT count(*) || ':' || min(owner) || ':' || min(table_name) || ':' || "
                     "min(constraint_temp) "
                     "FROM QEL_EXCEPTIONS"),
            "2:CONS:F1:F1_PK");
  EXPECT_EQ(s.scalar("SELECT status FROM user_constraints WHERE constraint_name = 'F1_PK'"),
            "DISABLED");
  s.must("DELETE FROM QEL_EXCEPTIONS");
  s.must("DELETE FROM F1 WHERE AREA = 5");
  s.must("ALTER TABLE F1 ENABLE CONSTRAINT F1_PK ");
  EXPECT_EQ(s.scalar("SELECT status || '/' || validated FROM user_constraints WHERE "
                     "constraint_name = 'F1_PK'"),
            "ENABLED/VALIDATED");

  expect_error(
      s,
      "ALTER TABLE A1 ADD CONSTRAINT A1_FK1 FOREIGN KEY (SHAPE) REFERENCES F1 EXCEPTIONS INTO "
      "CONS.QEL_EXCEPTIONS",
      2298);
  EXPECT_EQ(s.scalar("SELECT row_id FROM QEL_EXCEPTIONS"),
            s.scalar("SELECT ROWID FROM A1 WHERE OBJECTID = 11"));
  EXPECT_EQ(s.scalar("SELECT column_name FROM user_cons_columns WHERE constraint_name = 'A1_FK1'"),
            "SHAPE");
  expect_error(s, "ALTER TABLE A1 ENABLE CONSTRAINT A1_FK1 EXCEPTIONS INTO CONS.NO_EXCEPTIONS",
               2445);
  expect_error(s, "ALTER TABLE A1 ENABLE CONSTRAINT A1_FK1 EXCEPTIONS INTO CONS.QEL_EXCEPTIONS",
               2298);
  EXPECT_EQ(s.count("SELECT count(*) FROM QEL_EXCEPTIONS"), 2);  // listed again
  // The repair reads the offending rows by their row ids.
  s.must(
      "UPDATE A1 SET SHAPE = 2 WHERE ROWID IN (SELECT row_id FROM QEL_EXCEPTIONS WHERE "
      "constraint_temp = 'A1_FK1')");
  s.must("ALTER TABLE A1 ENABLE CONSTRAINT A1_FK1 EXCEPTIONS INTO CONS.QEL_EXCEPTIONS");
  EXPECT_EQ(
      s.scalar(
          "SELECT status || '/' || r_constraint_name FROM user_constraints WHERE constraint_name = "
          "'A1_FK1'"),
      "ENABLED/F1_PK");
  expect_error(s, "INSERT INTO A1 VALUES (13, 99)", 2291);

  // The integrity check's second run: the key disabled with CASCADE (its
  // foreign key too) is added again: ORA-02260 and ORA-02275 send it to
  // the ENABLE statements.
  s.must("ALTER TABLE F1 DISABLE PRIMARY KEY CASCADE");
  expect_error(
      s,
      "ALTER TABLE F1 ADD CONSTRAINT F1_PK PRIMARY KEY (FID)  EXCEPTIONS INTO CONS.QEL_EXCEPTIONS",
      2260);
  expect_error(
      s,
      "ALTER TABLE A1 ADD CONSTRAINT A1_FK1 FOREIGN KEY (SHAPE) REFERENCES F1 EXCEPTIONS INTO "
      "CONS.QEL_EXCEPTIONS",
      2275);
  s.must("ALTER TABLE F1 ENABLE CONSTRAINT F1_PK ");
  s.must("ALTER TABLE A1 ENABLE CONSTRAINT A1_FK1 EXCEPTIONS INTO CONS.QEL_EXCEPTIONS");
}

// A second primary key or unique constraint on the same columns, in the
// same order, is ORA-02261, whether the first is enabled or disabled and
// whether the second comes with the table or later; other column lists
// (another order, a subset) are keys of their own.
TEST_F(OciConstraints, SecondKeyOnTheSameColumnsIsRefused) {
  Session s;
  ASSERT_EQ(s.logon("CONS", "pw"), OCI_SUCCESS) << errtext(s.err);
  expect_error(s, "CREATE TABLE k_two (a NUMBER, b NUMBER, UNIQUE (a, b), UNIQUE (a, b))", 2261);
  expect_error(s, "CREATE TABLE k_two (a NUMBER PRIMARY KEY, CONSTRAINT k_two_uk UNIQUE (a))",
               2261);
  EXPECT_EQ(s.count("SELECT count(*) FROM user_tables WHERE table_name = 'K_TWO'"), 0);
  s.must("CREATE TABLE k_two (a NUMBER, b NUMBER, CONSTRAINT k_two_pk PRIMARY KEY (a, b))");
  const struct {
    const char *sql;
    int error;  // 0: accepted
  } cases[] = {
      {"ALTER TABLE k_two ADD CONSTRAINT k_two_uk UNIQUE (a, b)", 2261},
      {"ALTER TABLE k_two ADD UNIQUE (a, b)", 2261},
      {"ALTER TABLE k_two ADD CONSTRAINT k_two_uk UNIQUE (a, b) DISABLE", 2261},
      {"ALTER TABLE k_two ADD CONSTRAINT k_two_ba UNIQUE (b, a)", 0},
      {"ALTER TABLE k_two ADD CONSTRAINT k_two_a UNIQUE (a)", 0},
      {"ALTER TABLE k_two ADD CONSTRAINT k_two_a2 UNIQUE (a)", 2261},
      {"ALTER TABLE k_two DISABLE CONSTRAINT k_two_a", 0},
      {"ALTER TABLE k_two ADD CONSTRAINT k_two_a2 UNIQUE (a)", 2261},
      {"ALTER TABLE k_two ENABLE CONSTRAINT k_two_a", 0},
  };
  for (const auto &c : cases) {
    if (c.error)
      expect_error(s, c.sql, c.error);
    else
      s.must(c.sql);
  }
  EXPECT_EQ(s.count("SELECT count(*) FROM user_constraints WHERE table_name = 'K_TWO'"), 3);
}

// DISABLE lets violating rows in; ENABLE NOVALIDATE enforces the constraint
// for new rows only; a key with foreign keys on it needs CASCADE; a missing
// constraint is ORA-02431.
// A key or check added over rows that break it cannot be validated; the
// same rows written after a valid key fail as row errors.
TEST_F(OciConstraints, AddingABrokenKeyCannotValidate) {
  Session s;
  ASSERT_EQ(s.logon("CONS", "pw"), OCI_SUCCESS) << errtext(s.err);
  s.must("CREATE TABLE v_par (id NUMBER PRIMARY KEY)");
  s.must("CREATE TABLE v_kid (id NUMBER, par NUMBER)");
  s.must("INSERT INTO v_par VALUES (1)");
  s.must("INSERT INTO v_kid VALUES (1, 2)");
  s.must("COMMIT");
  expect_error(s, "ALTER TABLE v_kid ADD CONSTRAINT v_kid_fk FOREIGN KEY (par) REFERENCES v_par",
               2298);
  EXPECT_NE(errtext(s.err).find("cannot validate (CONS.V_KID_FK) - parent keys not found"),
            std::string::npos)
      << errtext(s.err);
  expect_error(s, "ALTER TABLE v_kid ADD CONSTRAINT v_kid_ck CHECK (par < 2)", 2293);
  s.must("DELETE FROM v_kid");
  s.must("ALTER TABLE v_kid ADD CONSTRAINT v_kid_fk FOREIGN KEY (par) REFERENCES v_par");
  expect_error(s, "INSERT INTO v_kid VALUES (1, 2)", 2291);
}

TEST_F(OciConstraints, DisableAndEnableSwitchEnforcement) {
  Session s;
  ASSERT_EQ(s.logon("CONS", "pw"), OCI_SUCCESS) << errtext(s.err);
  s.must("CREATE TABLE xml_reg (id NUMBER CONSTRAINT xml_reg_pk PRIMARY KEY)");
  s.must("CREATE TABLE xml_doc2 (id NUMBER PRIMARY KEY)");
  s.must(
      "CREATE TABLE xml_doc (id NUMBER, reg NUMBER, CONSTRAINT qel_xmlid_fk7 FOREIGN KEY (reg) "
      "REFERENCES "
      "xml_reg (id))");
  s.must("INSERT INTO xml_reg VALUES (1)");
  s.must("ALTER TABLE xml_doc DISABLE CONSTRAINT qel_xmlid_fk7");
  EXPECT_EQ(s.scalar("SELECT status FROM user_constraints WHERE constraint_name = 'QEL_XMLID_FK7'"),
            "DISABLED");
  s.must("INSERT INTO xml_doc VALUES (1, 42)");  // accepted while disabled
  expect_error(s, "ALTER TABLE xml_doc ENABLE CONSTRAINT qel_xmlid_fk7", 2298);
  s.must("ALTER TABLE xml_doc ENABLE NOVALIDATE CONSTRAINT qel_xmlid_fk7");
  EXPECT_EQ(
      s.scalar("SELECT status || '/' || validated FROM user_constraints WHERE constraint_name = "
               "'QEL_XMLID_FK7'"),
      "ENABLED/NOT VALIDATED");
  expect_error(s, "INSERT INTO xml_doc VALUES (2, 43)", 2291);

  expect_error(s, "ALTER TABLE xml_reg DISABLE CONSTRAINT xml_reg_pk", 2297);
  s.must("ALTER TABLE xml_reg DISABLE PRIMARY KEY CASCADE");
  EXPECT_EQ(s.count("SELECT count(*) FROM user_constraints WHERE status = 'DISABLED' AND "
                    "table_name LIKE 'XML%'"),
            2);
  s.must("INSERT INTO xml_reg VALUES (1)");  // duplicate accepted while disabled
  expect_error(s, "ALTER TABLE xml_reg ENABLE CONSTRAINT xml_reg_pk", 2437);

  expect_error(s, "ALTER TABLE xml_doc DISABLE CONSTRAINT D7_PK", 2431);
  s.must("ALTER TABLE xml_reg ADD CONSTRAINT xml_reg_ck CHECK (id > 0) DISABLE");
  EXPECT_EQ(s.scalar("SELECT status FROM user_constraints WHERE constraint_name = 'XML_REG_CK'"),
            "DISABLED");
  s.must("INSERT INTO xml_reg VALUES (-1)");

  // Declared DISABLE in CREATE TABLE: listed, not enforced, enabled later.
  s.must(
      "CREATE TABLE xml_new (id NUMBER CONSTRAINT xml_new_pk PRIMARY KEY DISABLE, reg NUMBER, "
      "CONSTRAINT xml_new_fk FOREIGN KEY (reg) REFERENCES xml_doc2 (id) DISABLE)");
  EXPECT_EQ(
      s.scalar("SELECT min(constraint_name) || ',' || max(constraint_name) || ':' || count(*) FROM "
               "user_constraints WHERE table_name = 'XML_NEW' AND status = 'DISABLED'"),
      "XML_NEW_FK,XML_NEW_PK:2");
  s.must("INSERT INTO xml_new VALUES (1, 5)");
  s.must("INSERT INTO xml_new VALUES (1, 6)");
  expect_error(s, "ALTER TABLE xml_new ENABLE PRIMARY KEY", 2437);
  s.must("DELETE FROM xml_new WHERE reg = 6");
  s.must("INSERT INTO xml_new VALUES (NULL, 7)");  // a NULL key breaks a primary key too
  expect_error(s, "ALTER TABLE xml_new ENABLE PRIMARY KEY", 2437);
  s.must("DELETE FROM xml_new WHERE reg = 7");
  s.must("ALTER TABLE xml_new ENABLE PRIMARY KEY");
  EXPECT_EQ(s.scalar("SELECT status FROM user_constraints WHERE constraint_name = 'XML_NEW_PK'"),
            "ENABLED");
}

// MODIFY CONSTRAINT names the constraint first and its new state after it;
// it switches enforcement as ENABLE/DISABLE CONSTRAINT do.
TEST_F(OciConstraints, ModifyConstraintSwitchesItsState) {
  Session s;
  ASSERT_EQ(s.logon("CONS", "pw"), OCI_SUCCESS) << errtext(s.err);
  s.must("CREATE TABLE m_par (id NUMBER CONSTRAINT m_par_pk PRIMARY KEY)");
  s.must("CREATE TABLE m_kid (id NUMBER, par NUMBER CONSTRAINT m_kid_fk REFERENCES m_par (id))");
  s.must("INSERT INTO m_par VALUES (1)");
  const std::string state =
      "SELECT status || '/' || validated FROM user_constraints WHERE constraint_name = 'M_KID_FK'";
  struct Step {
    const char *sql;
    int code;           // expected Oracle error, 0 for success
    const char *state;  // M_KID_FK's state after it, null: not checked
  } steps[] = {
      {"ALTER TABLE m_kid MODIFY CONSTRAINT m_kid_fk DISABLE", 0, "DISABLED/NOT VALIDATED"},
      {"INSERT INTO m_kid VALUES (1, 42)", 0, nullptr},
      {"ALTER TABLE m_kid MODIFY CONSTRAINT m_kid_fk ENABLE VALIDATE", 2298,
       "DISABLED/NOT VALIDATED"},
      {"ALTER TABLE m_kid MODIFY CONSTRAINT m_kid_fk ENABLE NOVALIDATE", 0,
       "ENABLED/NOT VALIDATED"},
      {"INSERT INTO m_kid VALUES (2, 43)", 2291, nullptr},
      {"ALTER TABLE m_kid MODIFY CONSTRAINT m_kid_fk RELY DISABLE NOVALIDATE", 0,
       "DISABLED/NOT VALIDATED"},
      {"DELETE FROM m_kid", 0, nullptr},
      {"ALTER TABLE m_kid MODIFY CONSTRAINT m_kid_fk VALIDATE", 0, "ENABLED/VALIDATED"},
      {"ALTER TABLE m_kid MODIFY CONSTRAINT no_such_ck DISABLE", 2431, nullptr},
      {"ALTER TABLE m_kid MODIFY CONSTRAINT no_such_ck ENABLE", 2430, nullptr},
      {"ALTER TABLE m_par MODIFY PRIMARY KEY DISABLE", 2297, nullptr},
      {"ALTER TABLE m_kid DISABLE PRIMARY KEY", 2433, nullptr},
      {"ALTER TABLE m_kid ENABLE PRIMARY KEY", 2432, nullptr},
  };
  for (const Step &st : steps) {
    if (st.code == 0) {
      s.must(st.sql);
    } else {
      expect_error(s, st.sql, st.code);
    }
    if (st.state) {
      EXPECT_EQ(s.scalar(state), st.state) << st.sql;
    }
  }
}

// A disabled constraint can be dropped like an enabled one (a key with
// foreign keys on it, disabled or not, needs CASCADE), and a dropped table
// leaves none behind.
TEST_F(OciConstraints, DisabledConstraintsDropWithTheirTable) {
  Session s;
  ASSERT_EQ(s.logon("CONS", "pw"), OCI_SUCCESS) << errtext(s.err);
  s.must(
      "CREATE TABLE d_par (id NUMBER CONSTRAINT d_par_pk PRIMARY KEY, v NUMBER CONSTRAINT d_par_ck "
      "CHECK (v > 0))");
  s.must("CREATE TABLE d_chi (pid NUMBER CONSTRAINT d_chi_fk REFERENCES d_par (id))");
  s.must("ALTER TABLE d_par DISABLE CONSTRAINT d_par_ck");
  s.must("ALTER TABLE d_par DROP CONSTRAINT d_par_ck");
  s.must("ALTER TABLE d_par DISABLE PRIMARY KEY CASCADE");
  expect_error(s, "ALTER TABLE d_par DROP PRIMARY KEY", 2273);
  s.must("ALTER TABLE d_par DROP PRIMARY KEY CASCADE");
  EXPECT_EQ(s.count("SELECT count(*) FROM user_constraints WHERE table_name IN ('D_PAR', 'D_CHI')"),
            0);
  expect_error(s, "ALTER TABLE d_par DROP PRIMARY KEY", 2441);

  // An enabled key with foreign keys on it: the same.
  s.must("ALTER TABLE d_par ADD CONSTRAINT d_par_pk PRIMARY KEY (id)");
  s.must("ALTER TABLE d_chi ADD CONSTRAINT d_chi_fk FOREIGN KEY (pid) REFERENCES d_par (id)");
  expect_error(s, "ALTER TABLE d_par DROP CONSTRAINT d_par_pk", 2273);
  s.must("ALTER TABLE d_par DROP CONSTRAINT d_par_pk CASCADE");
  EXPECT_EQ(s.count("SELECT count(*) FROM user_constraints WHERE table_name IN ('D_PAR', 'D_CHI')"),
            0);

  s.must("ALTER TABLE d_par ADD CONSTRAINT d_par_pk PRIMARY KEY (id) DISABLE");
  s.must("DROP TABLE d_par CASCADE CONSTRAINTS");
  s.must("CREATE TABLE d_par (id NUMBER)");
  EXPECT_EQ(s.count("SELECT count(*) FROM user_constraints WHERE table_name = 'D_PAR'"), 0);
}

}  // namespace
