// Oracle error numbers: one name for each number the platform raises,
// returns from a conversion or compares with. The runtime, the translator and
// the error table (errors.cpp, whose texts are keyed by these names) use the
// names, never the bare numbers. Each name follows the message Oracle gives
// for ORA-nnnnn, shown beside it.
#pragma once

namespace oci_pg {

// Statement and fetch outcomes
constexpr int ORA_UNIQUE_VIOLATION = 1;  // unique constraint violated
constexpr int ORA_NO_DATA = 1403;        // no data found
constexpr int ORA_NULL_FETCHED = 1405;   // fetched column value is NULL
constexpr int ORA_TRUNCATED = 1406;      // fetched column value was truncated
constexpr int ORA_TOO_MANY_ROWS = 1422;  // exact fetch returns more than requested number of rows
constexpr int ORA_SUBQUERY_TOO_MANY_ROWS = 1427;  // single-row subquery returns more than one row
constexpr int ORA_INVALID_CURSOR = 1001;          // invalid cursor
constexpr int ORA_FETCH_OUT_OF_SEQUENCE = 1002;   // fetch out of sequence
constexpr int ORA_NOT_IN_SELECT_LIST = 1007;      // variable not in select list
constexpr int ORA_NOT_ALL_BOUND = 1008;           // not all variables bound
constexpr int ORA_CANCELLED = 1013;               // user requested cancel of current operation
constexpr int ORA_BAD_BIND_NAME = 1036;           // illegal variable name/number
constexpr int ORA_BIND_IN_DDL = 1027;  // bind variables not allowed for data definition operations
constexpr int ORA_RESOURCE_BUSY =
    54;  // resource busy and acquire with NOWAIT specified or timeout expired
constexpr int ORA_DEADLOCK = 60;  // deadlock detected while waiting for resource
constexpr int ORA_SET_TRANSACTION_NOT_FIRST =
    1453;  // SET TRANSACTION must be first statement of transaction
constexpr int ORA_READ_ONLY_TRANSACTION =
    1456;  // may not perform insert/delete/update operation inside a READ ONLY transaction
constexpr int ORA_TRANSACTION_ROLLED_BACK = 2091;  // transaction rolled back
constexpr int ORA_CANNOT_SERIALIZE = 8177;         // can't serialize access for this transaction
constexpr int ORA_ARRAY_DML_ERRORS = 24381;        // error(s) in array DML

// SQL text
constexpr int ORA_INVALID_SQL_STATEMENT = 900;        // invalid SQL statement
constexpr int ORA_INVALID_CREATE = 901;               // invalid CREATE command
constexpr int ORA_INVALID_DATATYPE = 902;             // invalid datatype
constexpr int ORA_INVALID_TABLE_NAME = 903;           // invalid table name
constexpr int ORA_INVALID_IDENTIFIER = 904;           // invalid identifier
constexpr int ORA_MISSING_KEYWORD = 905;              // missing keyword
constexpr int ORA_MISSING_LEFT_PAREN = 906;           // missing left parenthesis
constexpr int ORA_MISSING_RIGHT_PAREN = 907;          // missing right parenthesis
constexpr int ORA_WRONG_ARGUMENT_COUNT = 909;         // invalid number of arguments
constexpr int ORA_INVALID_CHARACTER = 911;            // invalid character
constexpr int ORA_TOO_MANY_VALUES = 913;              // too many values
constexpr int ORA_MISSING_COMMA = 917;                // missing comma
constexpr int ORA_AMBIGUOUS_COLUMN = 918;             // column ambiguously defined
constexpr int ORA_UNEXPECTED_END = 921;               // unexpected end of SQL command
constexpr int ORA_INVALID_OPTION = 922;               // missing or invalid option
constexpr int ORA_FROM_NOT_FOUND = 923;               // FROM keyword not found where expected
constexpr int ORA_MISSING_VALUES = 926;               // missing VALUES keyword
constexpr int ORA_INCONSISTENT_DATATYPES = 932;       // inconsistent datatypes
constexpr int ORA_NOT_PROPERLY_ENDED = 933;           // SQL command not properly ended
constexpr int ORA_GROUP_FUNCTION_NOT_ALLOWED = 934;   // group function is not allowed here
constexpr int ORA_MISSING_EXPRESSION = 936;           // missing expression
constexpr int ORA_TOO_FEW_ARGUMENTS = 938;            // not enough arguments for function
constexpr int ORA_INVALID_ALTER = 940;                // invalid ALTER command
constexpr int ORA_INVALID_ALTER_TABLE_OPTION = 1735;  // invalid ALTER TABLE option
constexpr int ORA_NOT_ENOUGH_VALUES = 947;            // not enough values
constexpr int ORA_INVALID_DROP_OPTION = 950;          // invalid DROP option
constexpr int ORA_INVALID_INDEX_NAME = 953;           // invalid index name
constexpr int ORA_DUPLICATE_COLUMN = 957;             // duplicate column name
constexpr int ORA_MISSING_SET = 971;                  // missing SET keyword
constexpr int ORA_IDENTIFIER_TOO_LONG = 972;          // identifier is too long
constexpr int ORA_NOT_GROUP_BY_EXPRESSION = 979;      // not a GROUP BY expression
constexpr int ORA_ILLEGAL_LONG = 997;                 // illegal use of LONG datatype
constexpr int ORA_TWO_TABLES_OUTER_JOINED =
    1416;  // two tables cannot be outer-joined to each other
constexpr int ORA_ONE_OUTER_JOINED_TABLE =
    1468;  // a predicate may reference only one outer-joined table
constexpr int ORA_OUTER_JOIN_ON_CORRELATION =
    1705;  // an outer join cannot be specified on a correlation column
constexpr int ORA_OUTER_JOIN_IN_OR =
    1719;  // outer join operator (+) not allowed in operand of OR or IN
constexpr int ORA_MISSING_DOUBLE_QUOTE = 1740;     // missing double quote in identifier
constexpr int ORA_INVALID_BIND_NAME = 1745;        // invalid host/bind variable name
constexpr int ORA_UNTERMINATED_STRING = 1756;      // quoted string not properly terminated
constexpr int ORA_STRING_LITERAL_REQUIRED = 1780;  // string literal required
constexpr int ORA_NOT_SELECTED_EXPRESSION = 1785;  // ORDER BY item must be a SELECT-list number
constexpr int ORA_INVALID_SESSION_OPTION = 2248;   // invalid option for ALTER SESSION
constexpr int ORA_INVALID_SESSION_ID = 26;         // missing or invalid session ID
constexpr int ORA_SIBLINGS_NOT_ALLOWED = 30929;    // ORDER SIBLINGS BY clause not allowed here
constexpr int ORA_NOCYCLE_REQUIRED = 30930;        // NOCYCLE required with CONNECT_BY_ISCYCLE

// Values and conversions
constexpr int ORA_CANNOT_INSERT_NULL = 1400;     // cannot insert NULL
constexpr int ORA_CHECK_OPTION_VIOLATED = 1402;  // view WITH CHECK OPTION where-clause violation
constexpr int ORA_INVALID_ROWID = 1410;          // invalid ROWID
constexpr int ORA_NUMERIC_OVERFLOW = 1426;       // numeric overflow
constexpr int ORA_PRECISION_EXCEEDED =
    1438;  // value larger than specified precision allowed for this column
constexpr int ORA_INTEGER_OVERFLOW = 1455;  // converting column overflows integer datatype
constexpr int ORA_UNREASONABLE_CONVERSION =
    1460;                                  // unimplemented or unreasonable conversion requested
constexpr int ORA_DIVIDE_BY_ZERO = 1476;   // divisor is equal to zero
constexpr int ORA_INVALID_NUMBER = 1722;   // invalid number
constexpr int ORA_BAD_DATE_FORMAT = 1821;  // date format not recognized
constexpr int ORA_BAD_YEAR = 1841;   // (full) year must be between -4713 and +9999, and not be 0
constexpr int ORA_BAD_MONTH = 1843;  // not a valid month
constexpr int ORA_DATE_NOT_IN_MONTH = 1839;  // date not valid for month specified
constexpr int ORA_BAD_DAY = 1847;            // day of month must be between 1 and last day of month
constexpr int ORA_BAD_HOUR = 1850;           // hour must be between 0 and 23
constexpr int ORA_BAD_MINUTE = 1851;         // minutes must be between 0 and 59
constexpr int ORA_BAD_SECOND = 1852;         // seconds must be between 0 and 59
constexpr int ORA_BAD_TIME_ZONE = 1857;      // not a valid time zone
constexpr int ORA_NON_NUMERIC_CHARACTER =
    1858;  // a non-numeric character was found where a numeric was expected
constexpr int ORA_FORMAT_MISMATCH = 1861;  // literal does not match format string
constexpr int ORA_BAD_INTERVAL = 1867;     // the interval is invalid
constexpr int ORA_INTERVAL_LEADING_PRECISION =
    1873;  // the leading precision of the interval is too small
constexpr int ORA_DATETIME_PRECISION_RANGE = 30088;  // datetime/interval precision is out of range
constexpr int ORA_BAD_FRACTIONAL_SECONDS =
    1880;  // the fractional seconds must be between 0 and 999999999
constexpr int ORA_INVALID_CHARSET = 12715;  // invalid character set specified
constexpr int ORA_VALUE_TOO_LARGE = 12899;  // value too large for column
constexpr int ORA_OVERFLOW = 22053;         // overflow error
constexpr int ORA_BAD_NUMBER_ARGUMENT =
    22060;                                  // argument [2] is an invalid or uninitialized number
constexpr int ORA_BAD_FORMAT_TEXT = 22061;  // invalid format text
constexpr int ORA_FORMAT_OVERFLOW =
    22065;  // number to text translation for the given format causes overflow
constexpr int ORA_PARTIAL_MULTIBYTE = 29275;  // partial multibyte character

// Schema objects
constexpr int ORA_NO_TABLE = 942;               // table or view does not exist
constexpr int ORA_NAME_IN_USE = 955;            // name is already used by an existing object
constexpr int ORA_NO_INDEX = 1418;              // specified index does not exist
constexpr int ORA_COLUMN_EXISTS = 1430;         // column being added already exists in table
constexpr int ORA_COLUMNS_INDEXED = 1408;       // such column list already indexed
constexpr int ORA_DUPLICATE_KEYS = 1452;        // cannot CREATE UNIQUE INDEX; duplicate keys found
constexpr int ORA_VIEW_NOT_APPROPRIATE = 1702;  // a view is not appropriate here
constexpr int ORA_INVALID_QUOTA = 2187;         // invalid quota
constexpr int ORA_PRIMARY_KEY_EXISTS = 2260;    // table can have only one primary key
constexpr int ORA_UNIQUE_KEY_EXISTS =
    2261;                                  // such unique or primary key already exists in the table
constexpr int ORA_NO_MATCHING_KEY = 2270;  // no matching unique or primary key for this column-list
constexpr int ORA_NO_SEQUENCE = 2289;      // sequence does not exist
constexpr int ORA_CHECK_VIOLATED = 2290;   // check constraint violated
constexpr int ORA_PARENT_KEY_NOT_FOUND =
    2291;  // integrity constraint violated - parent key not found
constexpr int ORA_CHILD_RECORD_FOUND = 2292;   // integrity constraint violated - child record found
constexpr int ORA_CHECK_NOT_VALIDATED = 2293;  // cannot validate - check constraint violated
constexpr int ORA_NULL_VALUES_FOUND = 2296;    // cannot enable (constraint) - null values found
constexpr int ORA_PARENT_KEYS_NOT_VALIDATED = 2298;  // cannot validate - parent keys not found
constexpr int ORA_INDEX_ENFORCES_KEY =
    2429;  // cannot drop index used for enforcement of unique/primary key
constexpr int ORA_NO_CONSTRAINT_TO_DROP = 2443;  // Cannot drop constraint - nonexistent constraint
constexpr int ORA_KEYS_REFERENCED =
    2449;                            // unique/primary keys in table referenced by foreign keys
constexpr int ORA_NO_OBJECT = 4043;  // object does not exist
constexpr int ORA_CURRVAL_UNDEFINED = 8002;  // sequence CURRVAL is not yet defined in this session
constexpr int ORA_NO_CONSTRAINT = 23292;     // The constraint does not exist
constexpr int ORA_NO_UNIQUE_DOMAIN_INDEX = 29833;  // indextype does not support unique indexes
constexpr int ORA_DOMAIN_INDEX_COLUMNS =
    29851;  // cannot build a domain index on more than one column
constexpr int ORA_DOMAIN_INDEX_CREATE =
    29855;  // error occurred in the execution of ODCIINDEXCREATE routine
constexpr int ORA_XQUERY_EVALUATION = 19112;  // error raised during evaluation

// PL/SQL
constexpr int ORA_VALUE_ERROR = 6502;               // PL/SQL: numeric or value error
constexpr int ORA_NO_RETURN_VALUE = 6503;           // PL/SQL: Function returned without value
constexpr int ORA_UNHANDLED_USER_EXCEPTION = 6510;  // PL/SQL: unhandled user-defined exception
constexpr int ORA_HOST_ARRAY_INDEX =
    6513;  // PL/SQL: index for PL/SQL table out of range for host language array
constexpr int ORA_AUTONOMOUS_ROLLED_BACK =
    6519;                                // active autonomous transaction detected and rolled back
constexpr int ORA_PLSQL_COMPILE = 6550;  // PL/SQL compilation error
constexpr int ORA_APPLICATION_ERROR =
    20000;  // raise_application_error (the first of -20000 to -20999)
constexpr int ORA_APPLICATION_ERROR_LAST = 20999;  // the last number raise_application_error takes

// Objects, collections and LOBs
constexpr int ORA_BAD_ARGUMENT = 21560;  // argument is null, invalid, or out of range
constexpr int ORA_BAD_OBJECT_ADDRESS =
    21710;  // argument is expecting a valid memory address of an object
constexpr int ORA_ELEMENT_DELETED = 22160;     // element at index does not exist
constexpr int ORA_INDEX_OUT_OF_RANGE = 22165;  // given index must be in the range
constexpr int ORA_COLLECTION_EMPTY = 22166;    // collection is empty
constexpr int ORA_BAD_TRIM_SIZE =
    22167;  // given trim size must be less than or equal to the collection's size
constexpr int ORA_INVALID_LOB_LOCATOR = 22275;  // invalid LOB locator specified
constexpr int ORA_NO_TYPE = 22303;              // type not found
constexpr int ORA_NO_ATTRIBUTE = 22305;         // attribute/method/collection not found
constexpr int ORA_ATTRIBUTE_TOO_LARGE =
    22814;  // attribute or element value is larger than specified in type
constexpr int ORA_LOB_ROW_NOT_LOCKED = 22920;  // row containing the LOB value is not locked
constexpr int ORA_LOB_TOO_LARGE =
    22925;  // operation would exceed maximum size allowed for a LOB value
constexpr int ORA_LOB_TRIM_TOO_LONG =
    22926;  // specified trim length is greater than current LOB value's length
constexpr int ORA_LOB_AMOUNT_TOO_LARGE =
    22993;  // specified input amount is greater than actual source amount
constexpr int ORA_BAD_LOB_PARAMETER = 24801;  // illegal parameter value in OCI lob function

// Privileges and log-on
constexpr int ORA_INSUFFICIENT_PRIVILEGES = 1031;  // insufficient privileges
constexpr int ORA_NULL_PASSWORD = 1005;            // null password given; logon denied
constexpr int ORA_INVALID_LOGON = 1017;            // invalid username/password; logon denied
constexpr int ORA_NO_CREATE_SESSION = 1045;  // user lacks CREATE SESSION privilege; logon denied
constexpr int ORA_NO_USER = 1435;            // user does not exist
constexpr int ORA_NO_USER_OR_ROLE = 1917;    // user or role does not exist
constexpr int ORA_INVALID_USERNAMES = 987;   // missing or invalid username(s)
constexpr int ORA_INVALID_PASSWORD = 988;    // missing or invalid password(s)
constexpr int ORA_INVALID_PRIVILEGE = 990;   // missing or invalid privilege
constexpr int ORA_COLUMN_REVOKE =
    1750;  // UPDATE/REFERENCES may only be REVOKEd from the whole table, not by column
constexpr int ORA_PROXY_NOT_AUTHORIZED = 28150;     // proxy not authorized to connect as client
constexpr int ORA_PROXY_NO_CLIENT_NAME = 28179;     // client user name not provided by proxy
constexpr int ORA_PROXY_NOT_AUTHENTICATED = 28183;  // proper authentication not provided by proxy

// The connection and the call interface
constexpr int ORA_TOO_MANY_SESSIONS = 18;       // maximum number of sessions exceeded
constexpr int ORA_SESSION_KILLED = 28;          // your session has been killed
constexpr int ORA_INTERNAL = 600;               // internal error code
constexpr int ORA_UNIMPLEMENTED = 3001;         // unimplemented feature
constexpr int ORA_PROTOCOL_FAILURE = 3106;      // fatal two-task communication protocol error
constexpr int ORA_END_OF_CHANNEL = 3113;        // end-of-file on communication channel
constexpr int ORA_NOT_CONNECTED = 3114;         // not connected to ORACLE
constexpr int ORA_CONVERSION_OVERFLOW = 3120;   // two-task conversion routine: integer overflow
constexpr int ORA_NEXT_PIECE_TO_INSERT = 3129;  // the next piece to be inserted is required
constexpr int ORA_NEXT_PIECE_TO_FETCH =
    3130;                                // the buffer for the next piece to be fetched is required
constexpr int ORA_OUT_OF_MEMORY = 4030;  // out of process memory when trying to allocate bytes
constexpr int ORA_UNRESOLVED_IDENTIFIER =
    12154;  // TNS:could not resolve the connect identifier specified
constexpr int ORA_UNKNOWN_SERVICE =
    12514;  // TNS:listener does not currently know of service requested in connect descriptor
constexpr int ORA_NO_HANDLER =
    12516;  // TNS:listener could not find available handler with matching protocol stack
constexpr int ORA_NO_LISTENER = 12541;        // TNS:no listener
constexpr int ORA_CONNECTION_IN_USE = 24302;  // host connection in use by another thread
constexpr int ORA_BAD_MEMORY_PARAMETERS =
    24312;  // illegal parameters specified for allocating user memory
constexpr int ORA_ALREADY_AUTHENTICATED = 24313;    // user already authenticated
constexpr int ORA_SERVICE_NOT_INITIALIZED = 24314;  // service handle not initialized
constexpr int ORA_ILLEGAL_ATTRIBUTE = 24315;        // illegal attribute type
constexpr int ORA_ZERO_ITERATIONS = 24333;          // zero iteration count
constexpr int ORA_NO_DESCRIPTOR = 24334;            // no descriptor for this position
constexpr int ORA_NOT_PREPARED = 24337;             // statement handle not prepared
constexpr int ORA_NOT_EXECUTED = 24338;             // statement handle not executed
constexpr int ORA_COMPILED_WITH_ERRORS = 24344;
constexpr int ORA_INVALID_DESCRIBE =
    24372;  // invalid object for describe      // success with compilation error
constexpr int ORA_INVALID_OCI_DATE = 24351;          // invalid date passed into OCI call
constexpr int ORA_INVALID_STATEMENT_LENGTH = 24373;  // invalid length specified for statement
constexpr int ORA_INVALID_SCROLL_FETCH = 24391;  // invalid fetch operation under Scrollable Cursor
constexpr int ORA_EXECUTION_PROTOCOL = 24852;    // protocol error during statement execution

// SQLCODE of a fetch past the last row (NO_DATA_FOUND), where Oracle gives
// +100 rather than the error's negative number.
constexpr int ORA_SQLCODE_NO_DATA = 100;

}  // namespace oci_pg
