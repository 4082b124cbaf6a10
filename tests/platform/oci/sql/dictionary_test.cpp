// The data dictionary answers as Oracle would: a table with a column of
// every Oracle type, its indexes, constraints, sequence and view, read back
// through the USER_, ALL_ and DBA_ views by their owner and by another user.
#include <gtest/gtest.h>

#include "catalog_session.h"

namespace catalog_test {
namespace {

// The Oracle DDL for these columns, as the translator emits it.
constexpr const char *kCreateTable = R"(CREATE TABLE "T" (
  "V" oracle.varchar2(20) NOT NULL, "NV" oracle.nvarchar2(10), "C" char(3), "N" numeric(8,2),
  "NN" numeric, "I" numeric(38,0), "F" "SYS"."FLOAT", "BF" float4, "BD" float8,
  "D" oracle.date DEFAULT oracle.sysdate(), "TS" timestamp(3), "R" "SYS"."RAW", "L" "SYS"."LONG",
  "B" "SYS"."BLOB", "CL" "SYS"."CLOB", "NC" "SYS"."NCLOB", "X" numeric DEFAULT 5,
  CONSTRAINT "T_PK" PRIMARY KEY ("N"), CONSTRAINT "T_CK" CHECK ("X" > 0)))";

// COLUMN_NAME|DATA_TYPE|DATA_LENGTH|DATA_PRECISION|DATA_SCALE|NULLABLE|COLUMN_ID|CHAR_LENGTH|CHAR_USED|DATA_DEFAULT
constexpr const char *kColumns[] = {
    "V|VARCHAR2|20|||N|1|20|B|",  "NV|NVARCHAR2|20|||Y|2|10|C|",    "C|CHAR|3|||Y|3|3|B|",
    "N|NUMBER|22|8|2|N|4|0||",    "NN|NUMBER|22|||Y|5|0||",         "I|NUMBER|22|38|0|Y|6|0||",
    "F|FLOAT|22|126||Y|7|0||",    "BF|BINARY_FLOAT|4|||Y|8|0||",    "BD|BINARY_DOUBLE|8|||Y|9|0||",
    "D|DATE|7|||Y|10|0||SYSDATE", "TS|TIMESTAMP(3)|11||3|Y|11|0||", "R|RAW|2000|||Y|12|0||",
    "L|LONG|0|||Y|13|0||",        "B|BLOB|4000|||Y|14|0||",         "CL|CLOB|4000|||Y|15|0||",
    "NC|NCLOB|4000|||Y|16|0||",   "X|NUMBER|22|||Y|17|0||5",
};

// DICT owns every object created in kSetup. The name and password are repeated as plain arguments
// in TabColumnsDescribeEveryType, so both places must change together.
constexpr const char *kOwner = "DICT/pw";
// OTHER gets CONNECT only and owns nothing, so what it sees of DICT's objects comes from the grant
// made partway through kViews.
constexpr const char *kOther = "OTHER/pw";

// The order matters: users come before their roles, and "T" before everything built on it. CHILD
// names no column in its REFERENCES clause, so it points at T's primary key "N" and needs the same
// numeric(8,2). CREATE VIEW is granted separately because Oracle's RESOURCE role does not include
// it. Names and numbers here, such as T_PK or the sequence's start of 10, return as expected
// values in kViews.
const Step kSetup[] = {
    {nullptr, "SELECT oci_sys.create_user('DICT', 'pw')", ""},
    {nullptr, "SELECT oci_sys.create_user('OTHER', 'pw')", ""},
    {nullptr, "SELECT oci_sys.grant_role('CONNECT', 'DICT', false)", ""},
    {nullptr, "SELECT oci_sys.grant_role('RESOURCE', 'DICT', false)", ""},
    {nullptr, "SELECT oci_sys.grant_sys_priv('CREATE VIEW', 'DICT', false)", ""},
    {nullptr, "SELECT oci_sys.grant_role('CONNECT', 'OTHER', false)", ""},
    {kOwner, kCreateTable, ""},
    {kOwner,
     R"(CREATE TABLE "CHILD" ("ID" numeric(10) PRIMARY KEY, "N" numeric(8,2) REFERENCES "T" ON DELETE CASCADE))",
     ""},
    {kOwner, R"(CREATE UNIQUE INDEX "T_IX" ON "T" ("V", "D" DESC))", ""},
    {kOwner, R"(CREATE SEQUENCE "S" INCREMENT BY 5 START WITH 10 MAXVALUE 1000 CACHE 20)", ""},
    {kOwner, R"(CREATE VIEW "TV" AS SELECT "V" FROM "T")", ""},
};

// Both tests share one set of users and objects, created once for the suite, and one Script whose
// sessions stay open from the setup to the end.
class Dictionary : public ::testing::Test {
 protected:
  // A failed check inside the script leaves Script::run but not this suite's tests, which then run
  // against whatever was created.
  static void SetUpTestSuite() {
    script_ = new Script;
    script_->run(kSetup, std::size(kSetup));
  }
  // Deleting the script closes its sessions, each waiting for its backend to end. The users and
  // their objects are not dropped here.
  static void TearDownTestSuite() { delete script_; }
  // Static because googletest builds a new fixture object for each test, and the suite's setup
  // runs without one.
  static Script *script_;
};
Script *Dictionary::script_ = nullptr;

// Compares one dictionary row per column with kColumns. For i = 3 it asks for COLUMN_ID 4 and
// expects "N|NUMBER|22|8|2|N|4|0||": precision 8, scale 2, not nullable because it is the primary
// key, and two empty fields at the end for a NULL CHAR_USED and a NULL DATA_DEFAULT. NVARCHAR2(10)
// shows a length of 20 bytes beside a CHAR_LENGTH of 10.
TEST_F(Dictionary, TabColumnsDescribeEveryType) {
  // A session of its own, apart from the script's. It sees the table because each setup statement
  // was committed when it ran.
  Session owner("DICT", "pw");
  ASSERT_TRUE(owner.connected()) << owner.error();
  // COLUMN_ID counts from 1 in table order, so kColumns must keep the order of the columns in
  // kCreateTable.
  for (size_t i = 0; i < std::size(kColumns); ++i) {
    SCOPED_TRACE(kColumns[i]);
    Outcome o = owner.run(
        R"(SELECT "COLUMN_NAME", "DATA_TYPE", "DATA_LENGTH", "DATA_PRECISION", "DATA_SCALE", "NULLABLE",
                  "COLUMN_ID", "CHAR_LENGTH", "CHAR_USED", "DATA_DEFAULT"
             FROM "USER_TAB_COLUMNS" WHERE "TABLE_NAME" = 'T' AND "COLUMN_ID" = )" +
        std::to_string(i + 1));
    // A query that fails ends the test, while a wrong value is recorded and the remaining columns
    // are still checked. A missing column gives an empty value, not an error.
    ASSERT_TRUE(o.ok) << o.message;
    EXPECT_EQ(o.value, kColumns[i]);
  }
}

// Later steps rely on earlier ones. LAST_NUMBER is 10 until nextval takes a block of 20 values in
// steps of 5, 10 to 105, and then 10 + 20 * 5 = 110. The view's text is replaced before its
// length, 15 characters, is checked. OTHER counts 0 columns before the grant and 17 after it, one
// for each column of "T"; ALL_CATALOG then shows it 1 object, while the superuser counts 2 tables,
// "T" and "CHILD".
const Step kViews[] = {
    {kOwner, R"(SELECT string_agg("TABLE_NAME", ',' ORDER BY "TABLE_NAME") FROM "USER_TABLES")",
     "CHILD,T"},
    {kOwner,
     R"(SELECT "STATUS" || '|' || "TEMPORARY" || '|' || "IOT_TYPE" IS NULL FROM "USER_TABLES" WHERE "TABLE_NAME" = 'T')",
     "t"},
    // An unnamed primary key's index has a system name, SYS_C and digits.
    {kOwner,
     R"(SELECT string_agg(regexp_replace("OBJECT_NAME", '^SYS_C[0-9]{7,}$', 'SYS_C#') || ':' || "OBJECT_TYPE",
                                  ',' ORDER BY "OBJECT_NAME")
                  FROM "USER_OBJECTS" WHERE "CREATED" IS NOT NULL AND "STATUS" = 'VALID')",
     "CHILD:TABLE,S:SEQUENCE,SYS_C#:INDEX,T:TABLE,TV:VIEW,T_IX:INDEX,T_PK:INDEX"},
    {kOwner,
     R"(SELECT "UNIQUENESS", "INDEX_TYPE", "TABLE_NAME" FROM "USER_INDEXES" WHERE "INDEX_NAME" = 'T_IX')",
     "UNIQUE|NORMAL|T"},
    {kOwner, R"(SELECT string_agg("COLUMN_NAME" || ' ' || "DESCEND", ',' ORDER BY "COLUMN_POSITION")
                  FROM "USER_IND_COLUMNS" WHERE "INDEX_NAME" = 'T_IX')",
     "V ASC,D DESC"},
    {kOwner,
     R"(SELECT "CONSTRAINT_TYPE", "INDEX_NAME" FROM "USER_CONSTRAINTS" WHERE "CONSTRAINT_NAME" = 'T_PK')",
     "P|T_PK"},
    {kOwner,
     R"(SELECT "CONSTRAINT_TYPE", "SEARCH_CONDITION" FROM "USER_CONSTRAINTS" WHERE "CONSTRAINT_NAME" = 'T_CK')",
     "C|(\"X\" > (0))"},
    {kOwner, R"(SELECT "R_OWNER", "R_CONSTRAINT_NAME", "DELETE_RULE" FROM "USER_CONSTRAINTS"
                 WHERE "TABLE_NAME" = 'CHILD' AND "CONSTRAINT_TYPE" = 'R')",
     "DICT|T_PK|CASCADE"},
    {kOwner,
     R"(SELECT "COLUMN_NAME", "POSITION" FROM "USER_CONS_COLUMNS" WHERE "CONSTRAINT_NAME" = 'T_PK')",
     "N|1"},
    {kOwner,
     R"(SELECT "MIN_VALUE", "MAX_VALUE", "INCREMENT_BY", "CACHE_SIZE", "LAST_NUMBER" FROM "USER_SEQUENCES")",
     "1|1000|5|20|10"},
    {kOwner, R"(SELECT oci_sys.nextval('"S"'))", "10"},
    // With CACHE 20 the last number written is past the cached block, as in Oracle.
    {kOwner, R"(SELECT "LAST_NUMBER" FROM "ALL_SEQUENCES" WHERE "SEQUENCE_OWNER" = 'DICT')", "110"},
    {kOwner, R"(SELECT "TEXT" LIKE '%"V"%' FROM "USER_VIEWS" WHERE "VIEW_NAME" = 'TV')", "t"},
    {kOwner, R"(SELECT oci_sys.set_view_text('DICT', 'TV', 'SELECT v FROM t'))", ""},
    {kOwner, R"(SELECT "TEXT", "TEXT_LENGTH" FROM "ALL_VIEWS" WHERE "VIEW_NAME" = 'TV')",
     "SELECT v FROM t|15"},
    {kOther, R"(SELECT oci_sys.set_view_text('DICT', 'TV', 'SELECT 1 FROM dual'))", "ORA-01031"},
    {kOwner, R"(SELECT "DUMMY" FROM "DUAL")", "X"},
    // Another user sees nothing of DICT's until granted; DBA_ views need privileges.
    {kOther, R"(SELECT count(*) FROM "ALL_TAB_COLUMNS" WHERE "OWNER" = 'DICT')", "0"},
    {kOther,
     R"(SELECT count(*) FROM "ALL_OBJECTS" WHERE "OWNER" = 'DICT' AND "OBJECT_TYPE" <> 'TYPE')",
     "0"},
    {kOther, R"(SELECT count(*) FROM "USER_TABLES")", "0"},
    {kOther, R"(SELECT count(*) FROM "DBA_TABLES")", "!deny"},
    {kOwner, "SELECT oci_sys.grant_obj_priv('SELECT', 'DICT', 'T', 'OTHER', true)", ""},
    {kOther, R"(SELECT count(*) FROM "ALL_TAB_COLUMNS" WHERE "OWNER" = 'DICT')", "17"},
    {kOther, R"(SELECT "GRANTABLE" FROM "USER_TAB_PRIVS" WHERE "TABLE_NAME" = 'T')", "YES"},
    {kOther, R"(SELECT count(*) FROM "ALL_CATALOG" WHERE "OWNER" = 'DICT')", "1"},
    {kOwner, R"(SELECT "GRANTEE" FROM "USER_TAB_PRIVS_MADE" WHERE "TABLE_NAME" = 'T')", "OTHER"},
    {nullptr, R"(SELECT count(*) FROM "SYS"."DBA_TABLES" WHERE "OWNER" = 'DICT')", "2"},
    {nullptr,
     R"(SELECT "USERNAME", "ACCOUNT_STATUS" FROM "SYS"."DBA_USERS" WHERE "USERNAME" = 'DICT')",
     "DICT|OPEN"},
};

// Changes what it reads, so it can pass only once per setup: a second run would find the sequence
// past 10 and the grant to OTHER already made. The column test does not depend on these changes
// and may run before or after it.
TEST_F(Dictionary, ViewsAnswerAsOracle) { script_->run(kViews, std::size(kViews)); }

}  // namespace
}  // namespace catalog_test
