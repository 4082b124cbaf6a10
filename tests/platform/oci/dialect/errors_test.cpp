// The server-error table, one row per entry: SQLSTATE and server message in,
// Oracle number and text out; plus the "ORA-nnnnn: " convention, the details
// Oracle prints (constraint, column names) and the formatting.
#include <gtest/gtest.h>

#include "errors.h"

namespace {

// Checks how server errors become Oracle errors, using strings and plain structs alone, with no
// connection. A server error enters through ora_from_server, either as an SQLSTATE and a message
// or as a ServerError whose extra fields can add owner, table and column; an error of the client's
// own enters through ora_error as a number with an optional detail. Both give an OraError, and
// ora_format turns that into the printed line with its "ORA-" prefix. The tests share nothing but
// the constant table of rows, so they can run in any order.
struct Row {
  const char *sqlstate;
  // Written as the server words it, because the translation takes names out of this text: EMP_PK
  // between double quotes here comes back as "unique constraint (EMP_PK) violated". The case of a
  // name is kept, as the row for nosuch shows.
  const char *message;
  // The bare positive number, without prefix or leading zeros; padding to five digits belongs to
  // ora_format.
  int code;
  const char *text;  // expected Oracle text
};

// The SQLSTATE alone does not settle the result, which is why several rows share one. Under 42P01
// a missing relation gives 942, a missing sequence 2289 and a missing FROM entry 904; under 42704
// even "for table" against "of relation" parts 23292 from 2443. A message that brings its own
// "ORA-nnnnn: " overrides the SQLSTATE: P0001 with plain text gives 20000, but with "ORA-02289: "
// in front it gives 2289. When a rule is changed, look at the other rows with the same SQLSTATE,
// since they mark where it has to stop.
const Row kRows[] = {
    {"42P01", "relation \"T\" does not exist", 942, "table or view does not exist"},
    {"42P01", "sequence \"S\" does not exist", 2289, "sequence does not exist"},
    {"42P01", "missing FROM-clause entry for table \"shape\"", 904, "invalid identifier"},
    {"42703", "column \"COL\" does not exist", 904, "\"COL\": invalid identifier"},
    {"42P07", "relation \"T\" already exists", 955, "name is already used by an existing object"},
    {"42701", "column \"X\" of relation \"T\" already exists", 1430,
     "column being added already exists in table"},
    {"42701", "column \"X\" specified more than once", 957, "duplicate column name"},
    {"42704", "role \"NOBODY\" does not exist", 1917, "user or role does not exist"},
    {"23505", "could not create unique index \"R1_UK\"", 1452,
     "cannot CREATE UNIQUE INDEX; duplicate keys found"},
    {"42710", "constraint \"C\" for relation \"T\" already exists", 955,
     "name is already used by an existing object"},
    {"42723", "function \"F\" already exists with same argument types", 955,
     "name is already used by an existing object"},
    {"42P06", "schema \"S\" already exists", 955, "name is already used by an existing object"},
    {"23505", "duplicate key value violates unique constraint \"EMP_PK\"", 1,
     "unique constraint (EMP_PK) violated"},
    {"23P01", "conflicting key value violates exclusion constraint \"X\"", 1,
     "unique constraint (X) violated"},
    {"23502", "null value in column \"ID\" of relation \"EMP\" violates not-null constraint", 1400,
     "cannot insert NULL into (\"EMP\".\"ID\")"},
    {"23502", "column \"OBJECTID\" of relation \"T7\" contains null values", 2296,
     "cannot enable () - null values found"},
    {"42809", "cannot create index on relation \"V\"", 1702, "a view is not appropriate here"},
    {"23503",
     "update or delete on table \"PAR\" violates foreign key constraint \"FK\" on table \"CHI\"",
     2292, "integrity constraint (FK) violated - child record found"},
    {"23503", "insert or update on table \"CHI\" violates foreign key constraint \"FK\"", 2291,
     "integrity constraint (FK) violated - parent key not found"},
    {"23514", "new row for relation \"T\" violates check constraint \"CK\"", 2290,
     "check constraint (CK) violated"},
    {"42501", "permission denied for table T", 942, "table or view does not exist"},
    {"42501", "permission denied for view V", 942, "table or view does not exist"},
    {"42501", "permission denied for relation T", 942, "table or view does not exist"},
    {"42501", "permission denied for schema S", 942, "table or view does not exist"},
    {"42501", "permission denied for sequence S", 2289, "sequence does not exist"},
    {"42501", "must be owner of table T", 1031, "insufficient privileges"},
    {"55P03", "could not obtain lock on relation \"T\"", 54,
     "resource busy and acquire with NOWAIT specified or timeout expired"},
    {"55000", "currval of sequence \"S\" is not yet defined in this session", 8002,
     "sequence CURRVAL is not yet defined in this session"},
    {"42601", "syntax error at or near \"X\"", 900, "invalid SQL statement"},
    {"42601", "\"X\" is not a known variable", 904, "invalid identifier"},
    {"42602", "invalid name syntax", 911, "invalid character"},
    {"42702", "column reference \"A\" is ambiguous", 918, "column ambiguously defined"},
    {"42803", "column \"A\" must appear in the GROUP BY clause", 979, "not a GROUP BY expression"},
    {"42803", "aggregate functions are not allowed in WHERE", 934,
     "group function is not allowed here"},
    {"42804", "column \"A\" is of type numeric but expression is of type text", 932,
     "inconsistent datatypes"},
    {"42846", "cannot cast type bytea to numeric", 932, "inconsistent datatypes"},
    {"42830", "there is no unique constraint matching given keys for referenced table \"P\"", 2270,
     "no matching unique or primary key for this column-list"},
    {"42P16", "multiple primary keys for table \"T\" are not allowed", 2260,
     "table can have only one primary key"},
    {"42883", "procedure nosuch(integer) does not exist", 904, "invalid identifier"},
    {"42883", "function nosuch(integer) does not exist", 904, "\"nosuch\": invalid identifier"},
    {"42883", "operator does not exist: numeric = timestamp without time zone", 932,
     "inconsistent datatypes: expected NUMBER got DATE"},
    {"42883", "operator does not exist: numeric = oracle.date", 932,
     "inconsistent datatypes: expected NUMBER got DATE"},
    {"42601", "INSERT has more expressions than target columns", 913, "too many values"},
    {"42601", "INSERT has more target columns than expressions", 947, "not enough values"},
    {"42704", "constraint \"NOSUCH\" for table \"T1\" does not exist", 23292,
     "The constraint does not exist"},
    {"42704", "constraint \"NOSUCH\" of relation \"T1\" does not exist", 2443,
     "Cannot drop constraint  - nonexistent constraint"},
    {"42704", "type \"NOSUCH\" does not exist", 4043, "object NOSUCH does not exist"},
    {"42809", "\"T1\" is not a sequence", 2289, "sequence does not exist"},
    {"42809", "\"T1\" is not an index", 1418, "specified index does not exist"},
    {"42809", "column notation .NUMPTS applied to type numeric, which is not a composite type", 904,
     "invalid identifier"},
    {"42704", "index \"X1_F1\" does not exist", 1418, "specified index does not exist"},
    {"42809", "\"S1\" is not a table", 942, "table or view does not exist"},
    {"42622", "identifier \"X\" will be truncated", 972, "identifier is too long"},
    {"42P17", "functions in index expression must be marked IMMUTABLE", 900,
     "invalid SQL statement"},
    {"23001", "update or delete on table \"P\" violates RESTRICT setting", 2292,
     "integrity constraint violated - child record found"},
    {"44000", "new row violates check option for view \"V\"", 1402,
     "view WITH CHECK OPTION where-clause violation"},
    {"55006", "cannot DROP TABLE \"T\" because it is being used by active queries in this session",
     54, "resource busy and acquire with NOWAIT specified or timeout expired"},
    {"42P02", "there is no parameter $1", 1008, "not all variables bound"},
    {"08P01", "bind message supplies 1 parameters, but prepared statement \"\" requires 2", 1008,
     "not all variables bound"},
    {"22001", "value too long for type character varying(3)", 12899, "value too large for column"},
    {"22003", "numeric field overflow", 1438,
     "value larger than specified precision allowed for this column"},
    {"22012", "division by zero", 1476, "divisor is equal to zero"},
    {"22P02", "invalid input syntax for type timestamp: \"x\"", 1861,
     "literal does not match format string"},
    {"22P02", "invalid input syntax for type date: \"x\"", 1861,
     "literal does not match format string"},
    {"22P02", "invalid input syntax for type numeric: \"x\"", 1722, "invalid number"},
    {"22007", "invalid value \"xx\" for \"MON\"", 1861, "literal does not match format string"},
    {"22008", "date/time field value out of range", 1847,
     "day of month must be between 1 and last day of month"},
    {"22004", "null value cannot be assigned to variable \"x\" declared NOT NULL", 6502,
     "PL/SQL: numeric or value error"},
    {"22023", "input value length is 6; too long for type varchar2(3)", 12899,
     "value too large for column"},
    {"22023", "invalid parameter", 1722, "invalid number"},
    {"21000", "more than one row returned by a subquery used as an expression", 1427,
     "single-row subquery returns more than one row"},
    {"40P01", "deadlock detected", 60, "deadlock detected while waiting for resource"},
    {"40001", "could not serialize access due to concurrent update", 8177,
     "can't serialize access for this transaction"},
    {"40002", "integrity constraint violation", 2091, "transaction rolled back"},
    {"2BP01", "cannot drop table T because other objects depend on it", 2449,
     "unique/primary keys in table referenced by foreign keys"},
    {"2BP01", "cannot drop index t_uk because constraint t_uk on table t requires it", 2429,
     "cannot drop index used for enforcement of unique/primary key"},
    {"2F005", "control reached end of function without RETURN", 6503,
     "PL/SQL: Function returned without value"},
    {"25006", "cannot execute INSERT in a read-only transaction", 1456,
     "may not perform insert/delete/update operation inside a READ ONLY transaction"},
    {"25P02", "current transaction is aborted", 600,
     "internal error code, arguments: [current transaction is aborted]"},
    {"3F000", "schema \"X\" does not exist", 1435, "user does not exist"},
    {"P0002", "query returned no rows", 1403, "no data found"},
    {"P0003", "query returned more than one row", 1422,
     "exact fetch returns more than requested number of rows"},
    {"P0001", "plain message", 20000, "plain message"},
    {"57P01", "terminating connection due to administrator command", 28,
     "your session has been killed"},
    {"57P02", "terminating connection because of crash of another server process", 28,
     "your session has been killed"},
    {"57P03", "the database system is starting up", 28, "your session has been killed"},
    {"57014", "canceling statement due to user request", 1013,
     "user requested cancel of current operation"},
    {"08003", "connection does not exist", 3114, "not connected to ORACLE"},
    {"08006", "server closed the connection unexpectedly", 3113,
     "end-of-file on communication channel"},
    {"28P01", "password authentication failed for user \"x\"", 1017,
     "invalid username/password; logon denied"},
    {"28000", "role \"x\" is not permitted to log in", 1017,
     "invalid username/password; logon denied"},
    {"28001", "something else", 1017, "invalid username/password; logon denied"},
    {"0A000", "cannot use subquery in check constraint", 3001, "unimplemented feature"},
    {"53300", "sorry, too many clients already", 18, "maximum number of sessions exceeded"},
    {"53200", "out of memory", 4030, "out of process memory when trying to allocate bytes"},
    {"XX000", "unexpected", 600, "internal error code, arguments: [unexpected]"},
    // Failures raised on purpose carry their Oracle number.
    {"P0001", "ORA-20015: Invalid raster ID 7", 20015, "Invalid raster ID 7"},
    {"42501", "ORA-01031: insufficient privileges", 1031, "insufficient privileges"},
    {"P0001", "ORA-02289: sequence does not exist", 2289, "sequence does not exist"},
};

// The checks inside are EXPECT and not ASSERT, so one run reports each failing row instead of
// ending at the first.
TEST(Errors, OneRowPerEntry) {
  for (const Row &r : kRows) {
    // This form passes no separate fields, so a name in the result can come only from the message.
    // That is why the 23502 row expects ("EMP"."ID") without an owner, and why the 2296 row
    // expects empty parentheses.
    oci_pg::OraError e = oci_pg::ora_from_server(r.sqlstate, r.message);
    // All rows fail on the same source line, so the SQLSTATE and message are printed to tell which
    // one it was.
    EXPECT_EQ(e.code, r.code) << r.sqlstate << " " << r.message;
    // The text is compared whole and has no "ORA-" prefix, even where the server message carried
    // one: "ORA-20015: Invalid raster ID 7" must leave just "Invalid raster ID 7".
    EXPECT_EQ(e.message, r.text) << r.sqlstate << " " << r.message;
  }
}

// Feeds messages like those of the table again, now with the separate fields filled in, to show
// what the fields add to the text. The structs e, n, q and p are separate so that a field set for
// one case cannot reach another; n and p are each used twice on purpose, with only some members
// changed.
TEST(Errors, DetailsFromServerFields) {
  oci_pg::ServerError e;
  e.sqlstate = "23505";
  e.message = "duplicate key value violates unique constraint \"EMP_PK\"";
  // The message does not mention the owner, so the "SCOTT." expected below can come only from this
  // field.
  e.schema = "SCOTT";
  // The same name also stands in the message, so the expected text holds whichever of the two the
  // translation reads.
  e.constraint = "EMP_PK";
  // Runs both steps, translation and formatting; the code 1 is padded to ORA-00001.
  EXPECT_EQ(oci_pg::ora_format(oci_pg::ora_from_server(e)),
            "ORA-00001: unique constraint (SCOTT.EMP_PK) violated");

  oci_pg::ServerError n;
  n.sqlstate = "23502";
  n.message = "null value in column \"ID\" of relation \"EMP\" violates not-null constraint";
  // With the owner known the column is named in three parts, each in its own quotes; the table's
  // row for the same message, which has no owner, expects two.
  n.schema = "SCOTT";
  n.table = "EMP";
  n.column = "ID";
  EXPECT_EQ(oci_pg::ora_from_server(n).message,
            "cannot insert NULL into (\"SCOTT\".\"EMP\".\"ID\")");
  // NOT NULL made on a column holding NULLs: the unnamed constraint's owner.
  n.message = "column \"ID\" of relation \"EMP\" contains null values";
  // Only the message of n has changed; SQLSTATE 23502 and the fields are as before, so it is the
  // wording that moves the result from 1400 to 2296. No constraint name was set, hence nothing
  // follows the dot in "(SCOTT.)".
  EXPECT_EQ(oci_pg::ora_format(oci_pg::ora_from_server(n)),
            "ORA-02296: cannot enable (SCOTT.) - null values found");

  oci_pg::ServerError q;
  q.sqlstate = "42703";
  // Here the name is qualified and unquoted, unlike "COL" in the table. The result must quote each
  // part by itself, "T"."X", and not the whole as one name.
  q.message = "column T.X does not exist";
  EXPECT_EQ(oci_pg::ora_from_server(q).message, "\"T\".\"X\": invalid identifier");

  // An undefined routine in a PL/SQL block is the PL/SQL compiler's error.
  oci_pg::ServerError p;
  p.sqlstate = "42883";
  p.message = "procedure \"NOSUCH\"(integer) does not exist";
  // This flag is what selects the compiler's error: the table's row for an undefined procedure,
  // translated without it, expects 904. It stays set for the second half of the test, which reuses
  // p.
  p.plsql_block = true;
  oci_pg::OraError o = oci_pg::ora_from_server(p);
  EXPECT_EQ(o.code, 6550);
  EXPECT_EQ(o.message, "line 1, column 7:\nPLS-00201: identifier 'NOSUCH' must be declared");
  // The bare identifier: the quotes and the argument list "(integer)" of the server message are
  // gone.
  EXPECT_EQ(o.name, "NOSUCH");  // where in the statement it stands
  // So is an undeclared variable the block assigns.
  p.sqlstate = "42601";
  // The same wording without the block flag is a row of the table and gives 904 there.
  p.message = "\"T_MISSING\" is not a known variable";
  // The whole result is replaced, so the name checked below belongs to this translation and is not
  // left over from NOSUCH.
  o = oci_pg::ora_from_server(p);
  EXPECT_EQ(o.code, 6550);
  EXPECT_EQ(o.message, "line 1, column 7:\nPLS-00201: identifier 'T_MISSING' must be declared");
  EXPECT_EQ(o.name, "T_MISSING");
}

// These errors start from a number, with no SQLSTATE or server message. Short numbers are padded,
// 942 to ORA-00942, while 12154 already has five digits and stays as it is.
TEST(Errors, ClientSideErrorsAndFormat) {
  EXPECT_EQ(oci_pg::ora_format(oci_pg::ora_error(942)), "ORA-00942: table or view does not exist");
  // The table reaches 3113 from SQLSTATE 08006 and expects the same words, so a lost connection
  // reads alike by either route.
  EXPECT_EQ(oci_pg::ora_format(oci_pg::ora_error(3113)),
            "ORA-03113: end-of-file on communication channel");
  EXPECT_EQ(oci_pg::ora_format(oci_pg::ora_error(1017)),
            "ORA-01017: invalid username/password; logon denied");
  EXPECT_EQ(oci_pg::ora_format(oci_pg::ora_error(12154)),
            "ORA-12154: TNS:could not resolve the connect identifier specified");
  // The refused log-ons name their cause, so that a tool can pass it on.
  EXPECT_EQ(oci_pg::ora_format(oci_pg::ora_error(12541)), "ORA-12541: TNS:no listener");
  EXPECT_EQ(oci_pg::ora_format(oci_pg::ora_error(12514)),
            "ORA-12514: TNS:listener does not currently know of service requested in connect "
            "descriptor");
  EXPECT_EQ(oci_pg::ora_format(oci_pg::ora_error(1045)),
            "ORA-01045: user lacks CREATE SESSION privilege; logon denied");
  // With 904 the detail goes in front of the standard text, joined by a colon, and brings its own
  // quotes.
  EXPECT_EQ(oci_pg::ora_format(oci_pg::ora_error(904, "\"A\"")),
            "ORA-00904: \"A\": invalid identifier");
  EXPECT_EQ(oci_pg::ora_format(oci_pg::ora_error(1406)),
            "ORA-01406: fetched column value was truncated");
  EXPECT_EQ(oci_pg::ora_error(29999, "x").message, "x");  // unknown number: the detail as given
}

// Numbers the client runtime raises by itself read as Oracle words them, and
// a detail given with one still stands as the message.
TEST(Errors, RuntimeNumbersHaveOracleText) {
  // Unlike the rows of the table, the expected text here includes the prefix, so each case checks
  // the padding as well as the wording.
  struct Case {
    int code;
    const char *text;
  } const cases[] = {
      {1001, "ORA-01001: invalid cursor"},
      {1002, "ORA-01002: fetch out of sequence"},
      {1005, "ORA-01005: null password given; logon denied"},
      {1007, "ORA-01007: variable not in select list"},
      {1036, "ORA-01036: illegal variable name/number"},
      {3129, "ORA-03129: the next piece to be inserted is required"},
      {21560, "ORA-21560: argument is null, invalid, or out of range"},
      {22303, "ORA-22303: type not found"},
      {24302, "ORA-24302: host connection in use by another thread"},
      {24312, "ORA-24312: illegal parameters specified for allocating user memory"},
      {24313, "ORA-24313: user already authenticated"},
      {24314, "ORA-24314: service handle not initialized"},
      {24333, "ORA-24333: zero iteration count"},
      {24373, "ORA-24373: invalid length specified for statement"},
      {29275, "ORA-29275: partial multibyte character"},
  };
  // The expected text contains the number, so a failure names its case without an added message.
  for (const Case &c : cases) EXPECT_EQ(oci_pg::ora_format(oci_pg::ora_error(c.code)), c.text);
  // For this number the detail replaces the standard "type not found", whereas for 904 it is put
  // before the text. The message is read directly, so no prefix is expected.
  EXPECT_EQ(oci_pg::ora_error(22303, "the bind is not of an object type").message,
            "the bind is not of an object type");
}

}  // namespace
