/* db_ora_errors.h -- one name for each Oracle error number the library tests.
 *
 * The statement layer hands back an Oracle error number as a positive status
 * (sda->ora_status, ErrorVector.code, xerr.dbms_error); code compares it with
 * these names, never with the bare number. Each name follows the meaning
 * Oracle documents for ORA-nnnnn. The mapping of numbers to host statuses
 * lives in access/error.cpp; the platform's own numbers in platform/oci.
 */
#ifndef DB_ORA_ERRORS_H
#define DB_ORA_ERRORS_H

/* Statement and fetch outcomes */
constexpr int DB_ORA_UNIQUE_VIOLATION = 1;       /* unique constraint violated */
constexpr int DB_ORA_NO_DATA = 1403;             /* no data found */
constexpr int DB_ORA_NULL_FETCHED = 1405;        /* fetched column value is NULL */
constexpr int DB_ORA_TRUNCATED = 1406;           /* fetched column value was truncated */
constexpr int DB_ORA_TRUNCATED_OR_NULL = 24345;  /* a truncation or null fetch error occurred */
constexpr int DB_ORA_NULL_IN_AGGREGATE = 24347;  /* NULL column in an aggregate function */
constexpr int DB_ORA_NO_STATEMENT_PARSED = 1003; /* no statement parsed */
constexpr int DB_ORA_BAD_BIND_NAME = 1036;       /* illegal variable name/number */
constexpr int DB_ORA_VALUE_TOO_LARGE = 1401;     /* inserted value too large for column */
constexpr int DB_ORA_SNAPSHOT_TOO_OLD = 1555;    /* snapshot too old */
constexpr int DB_ORA_RESOURCE_BUSY = 54;         /* resource busy and acquire with NOWAIT */
constexpr int DB_ORA_SET_TRANSACTION_NOT_FIRST = 1453; /* SET TRANSACTION must be first */
constexpr int DB_ORA_STILL_EXECUTING = 3123;           /* operation would block */

/* SQL text and expressions */
constexpr int DB_ORA_INVALID_SQL_STATEMENT = 900;       /* invalid SQL statement */
constexpr int DB_ORA_INVALID_IDENTIFIER = 904;          /* invalid identifier */
constexpr int DB_ORA_MISSING_KEYWORD = 905;             /* missing keyword */
constexpr int DB_ORA_MISSING_LEFT_PARENTHESIS = 906;    /* missing left parenthesis */
constexpr int DB_ORA_MISSING_RIGHT_PARENTHESIS = 907;   /* missing right parenthesis */
constexpr int DB_ORA_INVALID_ARGUMENT_COUNT = 909;      /* invalid number of arguments */
constexpr int DB_ORA_INVALID_CHARACTER = 911;           /* invalid character */
constexpr int DB_ORA_MISSING_COMMA = 917;               /* missing comma */
constexpr int DB_ORA_AMBIGUOUS_COLUMN = 918;            /* column ambiguously defined */
constexpr int DB_ORA_INVALID_RELATIONAL_OPERATOR = 920; /* invalid relational operator */
constexpr int DB_ORA_UNEXPECTED_END = 921;              /* unexpected end of SQL command */
constexpr int DB_ORA_INCONSISTENT_DATATYPES = 932;      /* inconsistent datatypes */
constexpr int DB_ORA_NOT_PROPERLY_ENDED = 933;          /* SQL command not properly ended */
constexpr int DB_ORA_GROUP_FUNCTION_NOT_ALLOWED = 934;  /* group function is not allowed here */
constexpr int DB_ORA_MISSING_EXPRESSION = 936;          /* missing expression */
constexpr int DB_ORA_IDENTIFIER_TOO_LONG = 972;         /* identifier is too long */
constexpr int DB_ORA_ILLEGAL_LONG = 997;                /* illegal use of LONG datatype */
constexpr int DB_ORA_INVALID_NUMBER = 1722;             /* invalid number */
constexpr int DB_ORA_VIEW_NOT_APPROPRIATE = 1702;       /* a view is not appropriate here */
constexpr int DB_ORA_PLSQL_COMPILE = 6550;              /* PL/SQL compilation error */
constexpr int DB_ORA_INVALID_OBJECT = 4063;             /* object has errors */
constexpr int DB_ORA_INVALID_DESCRIBE = 24372;          /* invalid object for describe */

/* Schema objects */
constexpr int DB_ORA_NO_TABLE = 942;    /* table or view does not exist */
constexpr int DB_ORA_NAME_IN_USE = 955; /* name is already used by an existing object */
constexpr int DB_ORA_NO_OBJECT = 4043;  /* object does not exist */
constexpr int DB_ORA_OBJECT_NOT_ALLOWED =
    4044;                                /* procedure, function, package or type not allowed here */
constexpr int DB_ORA_NO_SEQUENCE = 2289; /* sequence does not exist */
constexpr int DB_ORA_CURRVAL_UNDEFINED = 8002;    /* CURRVAL is not yet defined in this session */
constexpr int DB_ORA_COLUMNS_INDEXED = 1408;      /* such column list already indexed */
constexpr int DB_ORA_NO_INDEX = 1418;             /* specified index does not exist */
constexpr int DB_ORA_COLUMN_EXISTS = 1430;        /* column being added already exists */
constexpr int DB_ORA_INVALID_ALTER_OPTION = 1735; /* invalid ALTER TABLE option */
constexpr int DB_ORA_KEY_REFERENCED = 2273; /* unique/primary key referenced by foreign keys */
constexpr int DB_ORA_INDEX_ENFORCES_KEY =
    2429;                                  /* index used for enforcement of unique/primary key */
constexpr int DB_ORA_NO_CONSTRAINT = 2430; /* cannot enable constraint: no such constraint */
constexpr int DB_ORA_NO_CONSTRAINT_TO_DISABLE =
    2431;                                   /* cannot disable constraint: no such constraint */
constexpr int DB_ORA_NO_PRIMARY_KEY = 2433; /* cannot disable primary key: none defined */
constexpr int DB_ORA_NO_PRIMARY_KEY_TO_DROP = 2441; /* cannot drop nonexistent primary key */
constexpr int DB_ORA_NO_CONSTRAINT_TO_DROP = 2443;  /* cannot drop constraint: nonexistent */
constexpr int DB_ORA_PRIMARY_KEY_EXISTS = 2260;     /* table can have only one primary key */
constexpr int DB_ORA_UNIQUE_KEY_EXISTS = 2261;      /* such unique or primary key already exists */
constexpr int DB_ORA_FOREIGN_KEY_EXISTS = 2275;   /* such a referential constraint already exists */
constexpr int DB_ORA_NO_TRIGGER = 4080;           /* trigger does not exist */
constexpr int DB_ORA_DOMAIN_INDEX_EXISTS = 29879; /* multiple domain indexes of one index type */
constexpr int DB_ORA_NO_SPATIAL_INDEX = 13226; /* interface not supported without a spatial index */
constexpr int DB_ORA_NO_ELEMENT = 22160;       /* element at index does not exist */
constexpr int DB_ORA_INDEX_OUT_OF_RANGE = 22165; /* given index is out of range */

/* Privileges and log-on */
constexpr int DB_ORA_INSUFFICIENT_PRIVILEGES = 1031; /* insufficient privileges */
constexpr int DB_ORA_GRANT_TO_SELF =
    1749; /* you may not GRANT/REVOKE privileges to/from yourself */
constexpr int DB_ORA_NO_TABLESPACE_PRIVILEGE = 1950; /* no privileges on tablespace */
constexpr int DB_ORA_NULL_PASSWORD = 1005;           /* null password given; logon denied */
constexpr int DB_ORA_INVALID_LOGON = 1017;           /* invalid username/password; logon denied */
constexpr int DB_ORA_PASSWORD_EXPIRED = 28001;       /* the password has expired */
constexpr int DB_ORA_PASSWORD_EXPIRES_SOON = 28002;  /* the password will expire within some days */
constexpr int DB_ORA_PROXY_NOT_AUTHORIZED = 28150;   /* proxy not authorized to connect as client */
constexpr int DB_ORA_PROXY_NO_ROLE = 28165;          /* proxy may not act as client with a role */
constexpr int DB_ORA_PROXY_ROLE_MISMATCH = 28166;    /* duplicate or wrong role for a proxy */
constexpr int DB_ORA_PROXY_ROLES_FAILED =
    28181; /* proxy failed to enable the client's initial roles */

/* The connection */
constexpr int DB_ORA_SESSION_KILLED = 28;         /* your session has been killed */
constexpr int DB_ORA_NOT_LOGGED_ON = 1012;        /* not logged on */
constexpr int DB_ORA_SHUTDOWN_IN_PROGRESS = 1089; /* immediate shutdown in progress */
constexpr int DB_ORA_INSTANCE_TERMINATED = 1092;  /* Oracle instance terminated */
constexpr int DB_ORA_PROTOCOL_FAILURE = 3106;     /* fatal two-task communication protocol error */
constexpr int DB_ORA_END_OF_CHANNEL = 3113;       /* end-of-file on communication channel */
constexpr int DB_ORA_NOT_CONNECTED = 3114;        /* not connected to Oracle */
constexpr int DB_ORA_CONVERSION_OVERFLOW = 3120; /* two-task conversion routine: integer overflow */
constexpr int DB_ORA_EXECUTION_PROTOCOL = 24852; /* protocol error during statement execution */
constexpr int DB_ORA_NO_BREAK_SENT = 12152;      /* unable to send break message */
constexpr int DB_ORA_UNRESOLVED_IDENTIFIER = 12154; /* could not resolve the connect identifier */
constexpr int DB_ORA_CONNECT_TIMEOUT = 12170;       /* connect timeout occurred */
constexpr int DB_ORA_UNKNOWN_SERVICE = 12514; /* listener does not know of the requested service */
constexpr int DB_ORA_NO_HANDLER = 12516;      /* listener could not find an available handler */
constexpr int DB_ORA_NO_LISTENER = 12541;     /* no listener */

#endif /* DB_ORA_ERRORS_H */
