/* The OCI-shaped client interface of this platform: the scalar types, handle
 * and descriptor kinds, attribute ids, external type codes, modes and return
 * codes of the Oracle Call Interface (11g), with the prototypes of every
 * function the database layer calls. Values follow the public OCI
 * documentation so that code written for OCI compiles unchanged.
 *
 * This header declares the interface only; the runtime behind it lives in
 * platform/oci/src (sessions, statements, conversions) and src/dialect (SQL
 * translation). Handles are opaque; every function validates the handle it is
 * given and answers OCI_INVALID_HANDLE for a wrong or freed one.
 */
#ifndef QEL_PLATFORM_OCI_H
#define QEL_PLATFORM_OCI_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- scalars */
typedef unsigned char ub1;
typedef signed char sb1;
typedef unsigned short ub2;
typedef signed short sb2;
typedef unsigned int ub4;
typedef signed int sb4;
/* long long and not long, because long is 32 bits on 64-bit Windows and 64 bits on 64-bit Linux. */
typedef unsigned long long ub8;
typedef signed long long sb8;
/* The type of amounts and offsets in the LOB calls ending in 2, which reach past the 4 GB limit of
   ub4. */
typedef unsigned long long oraub8;
typedef signed long long orasb8;
/* The result type of nearly all the calls. It has to be signed, as several return codes are
   negative. */
typedef int sword;
typedef int eword;
typedef unsigned int uword;
typedef char eb1;
/* Unsigned, unlike char, so string literals need a cast when passed as text from C++. */
typedef unsigned char text;
typedef unsigned char OraText;
typedef unsigned char oratext;
typedef void dvoid;
/* An int and not the C++ bool. Out parameters such as is_equal of OCILobIsEqual store a whole int,
   so the variable passed must be declared boolean. */
typedef int boolean;
#ifndef TRUE
/* One test guards both names, so a header that defines TRUE earlier is expected to define FALSE
   too. */
#define TRUE 1
#define FALSE 0
#endif

/* ---------------------------------------------------- handles, descriptors */
typedef struct OCIEnv OCIEnv;
/* Separate incomplete types let the compiler catch a statement passed as a bind. Calls that take
   void * lose that check, which is why they also take a type number. */
typedef struct OCIError OCIError;
typedef struct OCISvcCtx OCISvcCtx;
typedef struct OCIServer OCIServer;
typedef struct OCISession OCISession;
/* A C type of its own, although its handle type number is the same as the session's. */
typedef struct OCIAuthInfo OCIAuthInfo;
typedef struct OCITrans OCITrans;
/* A global transaction's id (X/Open XA), the value of OCI_ATTR_XID. */
#define XIDDATASIZE 128
/* data holds the global transaction id followed directly by the branch qualifier, with no
   separator, so the two lengths are needed to split it. With lengths 10 and 4 the qualifier is
   data[10] to data[13]. */
struct xid_t {
  long formatID;
  long gtrid_length;
  long bqual_length;
  char data[XIDDATASIZE];
};
typedef struct xid_t XID;
typedef struct OCIStmt OCIStmt;
typedef struct OCIBind OCIBind;
typedef struct OCIDefine OCIDefine;
typedef struct OCIDescribe OCIDescribe;
typedef struct OCIComplexObject OCIComplexObject;
typedef struct OCIParam OCIParam;
typedef struct OCISnapshot OCISnapshot;
typedef struct OCILobLocator OCILobLocator;
/* The LOB kinds share one C type, so the compiler does not notice a BLOB locator used as a CLOB
   one. */
typedef struct OCILobLocator OCIBlobLocator;
typedef struct OCILobLocator OCIClobLocator;
typedef struct OCILobLocator OCIBFileLocator;
typedef struct OCIRowid OCIRowid;
typedef struct OCIDateTime OCIDateTime;
typedef struct OCIInterval OCIInterval;
typedef struct OCIType OCIType;
typedef struct OCIString OCIString;
typedef struct OCIRaw OCIRaw;
typedef struct OCIRef OCIRef;
typedef struct OCIColl OCIColl;
/* Varrays and nested tables are the same C type, so the OCIColl functions accept either without a
   cast. */
typedef OCIColl OCIArray;
typedef OCIColl OCITable;
typedef struct OCIIter OCIIter;

/* Oracle NUMBER in its variable-length form: length byte, then up to 21 bytes. */
#define OCI_NUMBER_SIZE 22
/* Being a byte array it has no alignment needs and can be copied by assignment. The length byte
   counts the exponent and the digit bytes: the number 1 is 02 C1 02, and zero is 01 80. */
typedef struct OCINumber {
  ub1 OCINumberPart[OCI_NUMBER_SIZE];
} OCINumber;

/* Whole seconds; fractions need an OCIDateTime descriptor. */
typedef struct OCITime {
  ub1 OCITimeHH;
  ub1 OCITimeMI;
  ub1 OCITimeSS;
} OCITime;

/* A plain struct filled by the caller, with no time zone. Its fields take 7 bytes but the sb2 year
   pads it to 8, which is the stride in an array of dates. The member OCIDateTime is an OCITime,
   not the descriptor type of that name. */
typedef struct OCIDate {
  sb2 OCIDateYYYY; /* negative for BC */
  ub1 OCIDateMM;
  ub1 OCIDateDD;
  OCITime OCIDateTime;
} OCIDate;

/* Signed 16-bit, because null is marked by -1. An indicator variable of another width would be
   read or written wrongly. */
typedef sb2 OCIInd;
typedef ub2 OCIDuration;
typedef ub2 OCITypeCode;
/* 32 bits, so these cannot address a LOB beyond 4 GB; the calls ending in 2 take oraub8 instead. */
typedef ub4 OCILobOffset;
typedef ub4 OCILobLength;

/* ----------------------------------------------------------- return codes */
#define OCI_SUCCESS 0
/* The call did its work and left a diagnostic to read. Code that treats everything but OCI_SUCCESS
   as failure would reject a good result. */
#define OCI_SUCCESS_WITH_INFO 1
#define OCI_RESERVED_FOR_INT_USE 200
/* Ends a fetch loop, but the last batch may still hold rows: fetching 25 rows by 10 gives this
   code on the third fetch with 5 rows delivered. */
#define OCI_NO_DATA 100
#define OCI_ERROR (-1)
/* Compare with this before asking for an error text: if the error handle itself is the bad one,
   there is no place to read the text from. */
#define OCI_INVALID_HANDLE (-2)
/* Part of a piecewise exchange, not an error: ask for the piece with OCIStmtGetPieceInfo, supply a
   buffer with OCIStmtSetPieceInfo and repeat the call. */
#define OCI_NEED_DATA 99
/* Seen in non-blocking mode: the same call has to be repeated with the same arguments until it
   gives another code. */
#define OCI_STILL_EXECUTING (-3123)
/* What a user callback returns to let the operation go on. */
#define OCI_CONTINUE (-24200)
#define OCI_ROWCBK_DONE (-24201)

#define OCI_ERROR_MAXMSG_SIZE 1024
#define OCI_ERROR_MAXMSG_SIZE2 3072

/* ------------------------------------------------------------ handle types */
#define OCI_HTYPE_FIRST 1
#define OCI_HTYPE_ENV 1
#define OCI_HTYPE_ERROR 2
#define OCI_HTYPE_SVCCTX 3
#define OCI_HTYPE_STMT 4
#define OCI_HTYPE_BIND 5
#define OCI_HTYPE_DEFINE 6
#define OCI_HTYPE_DESCRIBE 7
#define OCI_HTYPE_SERVER 8
#define OCI_HTYPE_SESSION 9
/* Equal to the session type, so a session handle and an authentication handle are not told apart
   by number. */
#define OCI_HTYPE_AUTHINFO OCI_HTYPE_SESSION
#define OCI_HTYPE_TRANS 10
#define OCI_HTYPE_COMPLEXOBJECT 11
#define OCI_HTYPE_SECURITY 12
#define OCI_HTYPE_SUBSCRIPTION 13
#define OCI_HTYPE_DIRPATH_CTX 14
#define OCI_HTYPE_DIRPATH_COLUMN_ARRAY 15
#define OCI_HTYPE_DIRPATH_STREAM 16
#define OCI_HTYPE_PROC 17
#define OCI_HTYPE_CPOOL 26
#define OCI_HTYPE_SPOOL 27
#define OCI_HTYPE_ADMIN 28
#define OCI_HTYPE_EVENT 29
/* Handle types end here and descriptor types start at 50, so one type argument, as in OCIAttrGet,
   can name either without ambiguity. */
#define OCI_HTYPE_LAST 29

/* -------------------------------------------------------- descriptor types */
#define OCI_DTYPE_FIRST 50
#define OCI_DTYPE_LOB 50
#define OCI_DTYPE_SNAP 51
#define OCI_DTYPE_RSET 52
/* The descriptor OCIParamGet hands out for one column, argument or list entry. */
#define OCI_DTYPE_PARAM 53
#define OCI_DTYPE_ROWID 54
#define OCI_DTYPE_COMPLEXOBJECTCOMP 55
/* BFILE locators have a descriptor type of their own, although in C they are the same
   OCILobLocator as the other LOBs. */
#define OCI_DTYPE_FILE 56
#define OCI_DTYPE_AQENQ_OPTIONS 57
#define OCI_DTYPE_AQDEQ_OPTIONS 58
#define OCI_DTYPE_AQMSG_PROPERTIES 59
#define OCI_DTYPE_AQAGENT 60
#define OCI_DTYPE_LOCATOR 61
#define OCI_DTYPE_INTERVAL_YM 62
#define OCI_DTYPE_INTERVAL_DS 63
#define OCI_DTYPE_AQNFY_DESCRIPTOR 64
/* The date, time and timestamp types from here to OCI_DTYPE_TIMESTAMP_LTZ share the C type
   OCIDateTime. The number given at allocation decides which fields count, and the same number must
   be given when freeing. */
#define OCI_DTYPE_DATE 65
#define OCI_DTYPE_TIME 66
#define OCI_DTYPE_TIME_TZ 67
#define OCI_DTYPE_TIMESTAMP 68
#define OCI_DTYPE_TIMESTAMP_TZ 69
#define OCI_DTYPE_TIMESTAMP_LTZ 70
#define OCI_DTYPE_UCB 71
#define OCI_DTYPE_SRVDN 72
#define OCI_DTYPE_SIGNATURE 73
#define OCI_DTYPE_LAST 81

/* -------------------------------------------------------------- attributes */
#define OCI_ATTR_FNCODE 1
#define OCI_ATTR_OBJECT 2
#define OCI_ATTR_NONBLOCKING_MODE 3
#define OCI_ATTR_SQLCODE 4
#define OCI_ATTR_ENV 5
#define OCI_ATTR_SERVER 6
#define OCI_ATTR_SESSION 7
#define OCI_ATTR_TRANS 8
/* For a query this is the running total of rows fetched so far; for other statements it is the
   number of rows processed. OCI_ATTR_ROWS_FETCHED gives the last fetch alone. */
#define OCI_ATTR_ROW_COUNT 9
#define OCI_ATTR_SQLFNCODE 10
/* Rows the client may read ahead of the fetch calls. It works together with
   OCI_ATTR_PREFETCH_MEMORY, which limits the same read-ahead by bytes. */
#define OCI_ATTR_PREFETCH_ROWS 11
#define OCI_ATTR_NESTED_PREFETCH_ROWS 12
#define OCI_ATTR_PREFETCH_MEMORY 13
#define OCI_ATTR_NESTED_PREFETCH_MEMORY 14
#define OCI_ATTR_CHAR_COUNT 15
#define OCI_ATTR_PDSCL 16
/* The same number under a second name: for datetime and interval types the scale slot carries the
   fractional seconds precision. */
#define OCI_ATTR_FSPRECISION OCI_ATTR_PDSCL
#define OCI_ATTR_PDPRC 17
#define OCI_ATTR_LFPRECISION OCI_ATTR_PDPRC
/* The number of select-list columns of a query, and so the upper limit of the position passed to
   OCIParamGet. */
#define OCI_ATTR_PARAM_COUNT 18
#define OCI_ATTR_ROWID 19
#define OCI_ATTR_CHARSET 20
#define OCI_ATTR_NCHAR 21
/* User name and password are set on the session handle before OCISessionBegin, which takes no
   credentials as arguments. */
#define OCI_ATTR_USERNAME 22
#define OCI_ATTR_PASSWORD 23
/* Answers one of the OCI_STMT_ values; known once the statement is prepared, so a caller can
   choose between query and DML handling before executing. */
#define OCI_ATTR_STMT_TYPE 24
#define OCI_ATTR_INTERNAL_NAME 25
#define OCI_ATTR_EXTERNAL_NAME 26
/* Set on a transaction handle, with an XID as the value. */
#define OCI_ATTR_XID 27
#define OCI_ATTR_TRANS_LOCK 28
#define OCI_ATTR_TRANS_NAME 29
#define OCI_ATTR_HEAPALLOC 30
#define OCI_ATTR_CHARSET_ID 31
/* Takes SQLCS_IMPLICIT or SQLCS_NCHAR. Set on a bind or define handle, so after the bind or define
   call that creates it. */
#define OCI_ATTR_CHARSET_FORM 32
#define OCI_ATTR_MAXDATA_SIZE 33
#define OCI_ATTR_CACHE_OPT_SIZE 34
#define OCI_ATTR_CACHE_MAX_SIZE 35
#define OCI_ATTR_PINOPTION 36
#define OCI_ATTR_ALLOC_DURATION 37
#define OCI_ATTR_PIN_DURATION 38
#define OCI_ATTR_FDO 39
#define OCI_ATTR_POSTPROCESSING_CALLBACK 40
#define OCI_ATTR_POSTPROCESSING_CONTEXT 41
#define OCI_ATTR_ROWS_RETURNED 42
#define OCI_ATTR_FOCBK 43
#define OCI_ATTR_IN_V8_MODE 44
#define OCI_ATTR_LOBEMPTY 45
#define OCI_ATTR_SESSLANG 46
/* After an execute with OCI_BATCH_ERRORS this gives the number of failed rows. Each failure is
   then taken from the error handle with OCIParamGet, and its OCI_ATTR_DML_ROW_OFFSET tells which
   input row it was. */
#define OCI_ATTR_NUM_DML_ERRORS 73
#define OCI_ATTR_DML_ROW_OFFSET 74
#define OCI_ATTR_DATEFORMAT 75
#define OCI_ATTR_BUF_ADDR 76
#define OCI_ATTR_BUF_SIZE 77
#define OCI_ATTR_NUM_ROWS 81
#define OCI_ATTR_COL_COUNT 82
#define OCI_ATTR_SERVER_GROUP 85
#define OCI_ATTR_MIGSESSION 86
#define OCI_ATTR_NOCACHE 87
#define OCI_ATTR_MODES 93
#define OCI_ATTR_PROXY_CREDENTIALS 99
#define OCI_ATTR_INITIAL_CLIENT_ROLES 100
#define OCI_ATTR_UNK 101
#define OCI_ATTR_NUM_COLS 102
#define OCI_ATTR_LIST_COLUMNS 103
#define OCI_ATTR_RDBA 104
#define OCI_ATTR_CLUSTERED 105
#define OCI_ATTR_PARTITIONED 106
#define OCI_ATTR_INDEX_ONLY 107
#define OCI_ATTR_LIST_ARGUMENTS 108
#define OCI_ATTR_LIST_SUBPROGRAMS 109
#define OCI_ATTR_REF_TDO 110
#define OCI_ATTR_LINK 111
#define OCI_ATTR_MIN 112
#define OCI_ATTR_MAX 113
#define OCI_ATTR_INCR 114
#define OCI_ATTR_CACHE 115
#define OCI_ATTR_ORDER 116
#define OCI_ATTR_HW_MARK 117
#define OCI_ATTR_TYPE_SCHEMA 118
#define OCI_ATTR_TIMESTAMP 119
#define OCI_ATTR_NUM_ATTRS 120
#define OCI_ATTR_NUM_PARAMS 121
#define OCI_ATTR_OBJID 122
#define OCI_ATTR_PTYPE 123
#define OCI_ATTR_PARAM 124
#define OCI_ATTR_OVERLOAD_ID 125
#define OCI_ATTR_TABLESPACE 126
#define OCI_ATTR_TDO 127
#define OCI_ATTR_LTYPE 128
/* The position in the statement text at which parsing stopped, useful for marking the error to a
   user. */
#define OCI_ATTR_PARSE_ERROR_OFFSET 129
#define OCI_ATTR_IS_TEMPORARY 130
#define OCI_ATTR_IS_TYPED 131
#define OCI_ATTR_DURATION 132
#define OCI_ATTR_IS_INVOKER_RIGHTS 133
#define OCI_ATTR_OBJ_NAME 134
#define OCI_ATTR_OBJ_SCHEMA 135
#define OCI_ATTR_OBJ_ID 136
#define OCI_ATTR_SERVER_STATUS 143
#define OCI_ATTR_STATEMENT 144
#define OCI_ATTR_MAXCHAR_SIZE 163
#define OCI_ATTR_CURRENT_POSITION 164
#define OCI_ATTR_STMTCACHESIZE 176
#define OCI_ATTR_BIND_COUNT 190
#define OCI_ATTR_ROWS_FETCHED 197
#define OCI_ATTR_ENV_UTF16 209
#define OCI_ATTR_NCHARSET_ID 262
/* The environment names are aliases, so the same numbers serve the environment handle and the bind
   and define handles. */
#define OCI_ATTR_ENV_CHARSET_ID OCI_ATTR_CHARSET_ID
#define OCI_ATTR_ENV_NCHARSET_ID OCI_ATTR_NCHARSET_ID
#define OCI_ATTR_APPCTX_SIZE 273
#define OCI_ATTR_APPCTX_LIST 274
#define OCI_ATTR_APPCTX_NAME 275
#define OCI_ATTR_APPCTX_ATTR 276
#define OCI_ATTR_APPCTX_VALUE 277
#define OCI_ATTR_CLIENT_IDENTIFIER 278
/* Tells whether a column was declared in characters or bytes. For VARCHAR2(10 CHAR)
   OCI_ATTR_CHAR_SIZE is 10, while OCI_ATTR_DATA_SIZE is in bytes and can be 40 in a 4-byte
   character set. */
#define OCI_ATTR_CHAR_USED 285
#define OCI_ATTR_CHAR_SIZE 286
#define OCI_ATTR_DISTINGUISHED_NAME 300
#define OCI_ATTR_MODULE 366
#define OCI_ATTR_ACTION 367
#define OCI_ATTR_CLIENT_INFO 368
#define OCI_ATTR_DEFAULT_LOBPREFETCH_SIZE 438
#define OCI_ATTR_LOBPREFETCH_SIZE 439
#define OCI_ATTR_LOBPREFETCH_LENGTH 440
#define OCI_ATTR_DRIVER_NAME 424

/* Statement and session attributes that share numbers with the describe
 * attributes below (the handle kind tells them apart). */
#define OCI_ATTR_STMT_IS_RETURNING 218
/* 224 is also OCI_ATTR_HAS_NESTED_TABLE, just as 218 above is also OCI_ATTR_VERSION. */
#define OCI_ATTR_CURRENT_SCHEMA 224

/* Environment attributes of the object cache (bit values). */
#define OCI_ATTR_OBJECT_NEWNOTNULL 0x10
/* As plain numbers these bits are 16 and 32, the values of OCI_ATTR_PDSCL and
   OCI_ATTR_CHARSET_FORM, so they make sense on the environment handle alone. */
#define OCI_ATTR_OBJECT_DETECTCHANGE 0x20

/* Attributes of parameter descriptors (describe). They share numbers with the
 * handle attributes above; the handle kind tells them apart. */
#define OCI_ATTR_DATA_SIZE 1
/* The value 2 is OCI_ATTR_OBJECT on a handle. One switch over both groups would not compile,
   because the case values repeat. */
#define OCI_ATTR_DATA_TYPE 2
#define OCI_ATTR_DISP_SIZE 3
#define OCI_ATTR_NAME 4
/* The width of the result depends on the describe: sb2 for the columns of an executed query, ub1
   for an explicit OCIDescribeAny. A ub1 variable in the first case would be overrun. */
#define OCI_ATTR_PRECISION 5
/* Signed: -127 marks a floating-point number, not a count of decimals, and other negative values
   round to the left of the decimal point. */
#define OCI_ATTR_SCALE 6
#define OCI_ATTR_IS_NULL 7
/* Together with OCI_ATTR_SCHEMA_NAME this is what OCITypeByName needs to find the type of an
   object column. */
#define OCI_ATTR_TYPE_NAME 8
#define OCI_ATTR_SCHEMA_NAME 9
#define OCI_ATTR_SUB_NAME 10
#define OCI_ATTR_POSITION 11
#define OCI_ATTR_PACKAGE_NAME 12
#define OCI_ATTR_DISP_NAME 100
#define OCI_ATTR_TYPECODE 216
#define OCI_ATTR_COLLECTION_TYPECODE 217
#define OCI_ATTR_VERSION 218
#define OCI_ATTR_IS_INCOMPLETE_TYPE 219
#define OCI_ATTR_IS_SYSTEM_TYPE 220
#define OCI_ATTR_IS_PREDEFINED_TYPE 221
#define OCI_ATTR_IS_TRANSIENT_TYPE 222
#define OCI_ATTR_IS_SYSTEM_GENERATED_TYPE 223
#define OCI_ATTR_HAS_NESTED_TABLE 224
#define OCI_ATTR_HAS_LOB 225
#define OCI_ATTR_HAS_FILE 226
#define OCI_ATTR_COLLECTION_ELEMENT 227
#define OCI_ATTR_NUM_TYPE_ATTRS 228
#define OCI_ATTR_LIST_TYPE_ATTRS 229
#define OCI_ATTR_NUM_TYPE_METHODS 230
#define OCI_ATTR_LIST_TYPE_METHODS 231
#define OCI_ATTR_MAP_METHOD 232
#define OCI_ATTR_ORDER_METHOD 233
#define OCI_ATTR_NUM_ELEMS 234
#define OCI_ATTR_LEVEL 211
#define OCI_ATTR_HAS_DEFAULT 212
#define OCI_ATTR_IOMODE 213
#define OCI_ATTR_RADIX 214
#define OCI_ATTR_NUM_ARGS 215
#define OCI_ATTR_LIST_OBJECTS 261
#define OCI_ATTR_OBJ_SUBTYPE 342

/* Values of OCI_ATTR_SERVER_STATUS. */
#define OCI_SERVER_NOT_CONNECTED 0x0
#define OCI_SERVER_NORMAL 0x1

/* ----------------------------------------------------- character set ids */
#define OCI_UTF16ID 1000
/* A second name for 1000, the client's UTF-16 in the machine's own byte order. OCI_AL16UTF16ID,
   2000, is the database character set and is big-endian. */
#define OCI_UCS2ID 1000
#define SQLCS_IMPLICIT 1
/* For the national types NCHAR, NVARCHAR2 and NCLOB. With SQLCS_IMPLICIT the data passes through
   the database character set and may lose characters that set lacks. */
#define SQLCS_NCHAR 2
#define SQLCS_EXPLICIT 3
#define SQLCS_FLEXIBLE 4
#define SQLCS_LIT_NULL 5

/* Character set ids of OCINlsCharSetNameToId and the environment. */
#define OCI_US7ASCIIID 1
#define OCI_WE8ISO8859P1ID 31
/* Not full UTF-8: a character beyond U+FFFF is stored as two surrogates of 3 bytes, 6 in total.
   OCI_AL32UTF8ID stores it in the standard 4 bytes. */
#define OCI_UTF8ID 871
#define OCI_AL32UTF8ID 873
#define OCI_AL16UTF16ID 2000

/* OCINlsNumericInfoGet items and OCINlsEnvironmentVariableGet items. */
#define OCI_NLS_MAXBUFSZ 100
#define OCI_NLS_CHARSET_FIXEDWIDTH 90
/* The largest number of bytes one character can take, for sizing buffers by character count. */
#define OCI_NLS_CHARSET_MAXBYTESZ 91
#define OCI_NLS_CHARSET_ID 93
#define OCI_NLS_NCHARSET_ID 94

/* OCIMemoryAlloc flags. */
#define OCI_MEMORY_CLEARED 1

/* ------------------------------------------------ external data types */
#define SQLT_CHR 1
/* The number without its length byte, so the length must travel separately; SQLT_VNU below keeps
   it in front and matches OCINumber. */
#define SQLT_NUM 2
#define SQLT_INT 3
#define SQLT_FLT 4
/* Ends in a null byte, so the buffer needs one byte more than the longest value. SQLT_CHR has no
   terminator and relies on the length. */
#define SQLT_STR 5
#define SQLT_VNU 6
#define SQLT_PDN 7
#define SQLT_LNG 8
/* Carries a 2-byte length in front of the data; SQLT_LVC and SQLT_LVB use a 4-byte one. */
#define SQLT_VCS 9
#define SQLT_NON 10
#define SQLT_RID 11
/* Seven bytes: century and year plus 100, month, day, then hour, minute and second plus 1.
   Midnight on 5 March 2024 is 120, 124, 3, 5, 1, 1, 1. */
#define SQLT_DAT 12
#define SQLT_VBI 15
#define SQLT_BFLOAT 21
/* A native C double in the program's memory. A BINARY_DOUBLE column describes itself as
   SQLT_IBDOUBLE, 101, so the number read from a describe differs from the one used to define. */
#define SQLT_BDOUBLE 22
#define SQLT_BIN 23
#define SQLT_LBI 24
#define SQLT_UIN 68
#define SQLT_SLS 91
#define SQLT_LVC 94
#define SQLT_LVB 95
/* Compared with blank padding, which lets a short value match a CHAR column; a SQLT_CHR bind is
   compared without padding and may find nothing. */
#define SQLT_AFC 96
#define SQLT_AVC 97
#define SQLT_IBFLOAT 100
#define SQLT_IBDOUBLE 101
#define SQLT_CUR 102
#define SQLT_RDD 104
#define SQLT_LAB 105
#define SQLT_OSL 106
/* Covers named object types; the bind or define by this code is completed by OCIBindObject or
   OCIDefineObject, which supplies the type. */
#define SQLT_NTY 108
#define SQLT_REF 110
/* For the LOB codes the buffer holds a locator pointer, not the content; the content moves through
   the OCILob calls. */
#define SQLT_CLOB 112
#define SQLT_BLOB 113
#define SQLT_BFILEE 114
#define SQLT_CFILEE 115
/* The value is a statement handle, from which the rows of the returned cursor are then fetched. */
#define SQLT_RSET 116
#define SQLT_NCO 122
#define SQLT_VST 155
/* The OCIDate struct, held in the program's own memory. */
#define SQLT_ODT 156
#define SQLT_DATE 184
#define SQLT_TIME 185
#define SQLT_TIME_TZ 186
/* The datetime and interval codes take pointers to descriptors, which have to be allocated before
   the bind or define. */
#define SQLT_TIMESTAMP 187
#define SQLT_TIMESTAMP_TZ 188
#define SQLT_INTERVAL_YM 189
#define SQLT_INTERVAL_DS 190
#define SQLT_TIMESTAMP_LTZ 232
#define SQLT_PNTY 241
#define SQLT_REC 250
#define SQLT_TAB 251
#define SQLT_BOL 252
/* The FILE names are aliases of the BFILE and CFILE codes, not further types. */
#define SQLT_FILE SQLT_BFILEE
#define SQLT_CFILE SQLT_CFILEE
#define SQLT_BFILE SQLT_BFILEE

/* ------------------------------------------------------------------ modes */
#define OCI_DEFAULT 0x00000000
/* Needed when several threads share the environment; it makes the library guard its handles. */
#define OCI_THREADED 0x00000001
/* Needed for the object calls, such as OCITypeByName and OCIObjectNew. */
#define OCI_OBJECT 0x00000002
#define OCI_EVENTS 0x00000004
#define OCI_SHARED 0x00000010
#define OCI_NO_UCB 0x00000040
#define OCI_NO_MUTEX 0x00000080
#define OCI_SHARED_EXT 0x00000100
#define OCI_ALWAYS_BLOCKING 0x00000400
#define OCI_USE_LDAP 0x00001000
#define OCI_REG_LDAPONLY 0x00002000
/* Turns the texts passed to the calls into UTF-16, SQL and names included. Lengths stay in bytes,
   so a text of 5 basic characters has length 10. */
#define OCI_UTF16 0x00004000
#define OCI_AFC_PAD_ON 0x00008000
#define OCI_NEW_LENGTH_SEMANTICS 0x00020000
#define OCI_NO_MUTEX_STMT 0x00040000
#define OCI_MUTEX_ENV_ONLY 0x00080000

/* Credentials and session modes (OCISessionBegin). */
#define OCI_CRED_RDBMS 1
/* Authentication outside the database, so no user name or password is set on the session. */
#define OCI_CRED_EXT 2
#define OCI_CRED_PROXY 3
#define OCI_MIGRATE 0x00000001
/* Each group of modes counts its bits anew: this is 0x2, as is OCI_OBJECT among the environment
   modes. A constant is valid only in the call its group belongs to. */
#define OCI_SYSDBA 0x00000002
#define OCI_SYSOPER 0x00000004
#define OCI_PRELIM_AUTH 0x00000008
#define OCI_STMT_CACHE 0x00000040
#define OCI_SYSASM 0x00008000

/* Statement syntax (OCIStmtPrepare language). */
#define OCI_NTV_SYNTAX 1
/* The language argument selects the parsing rules; OCI_NTV_SYNTAX leaves them to the server's own
   version. */
#define OCI_V7_SYNTAX 2
#define OCI_V8_SYNTAX 3

/* OCIStmtPrepare2 / OCIStmtRelease modes. */
#define OCI_PREP2_CACHE_SEARCHONLY 0x0010
#define OCI_PREP2_GET_PLSQL_WARNINGS 0x0020
/* Asks OCIStmtRelease to drop the statement from the cache, useful when it is not expected again.
   It shares 0x0010 with a prepare mode, so the two must not be swapped. */
#define OCI_STRLS_CACHE_DELETE 0x0010

/* OCIStmtExecute modes. */
#define OCI_BATCH_MODE 0x00000001
/* The query must return exactly the number of rows asked for; both too few and too many are
   reported as errors. */
#define OCI_EXACT_FETCH 0x00000002
#define OCI_STMT_SCROLLABLE_READONLY 0x00000008
/* Yields the select list without running the query, so columns can be described before buffers are
   chosen. */
#define OCI_DESCRIBE_ONLY 0x00000010
/* Commits in the same round trip when the statement succeeds. It ends the whole transaction,
   earlier statements included. */
#define OCI_COMMIT_ON_SUCCESS 0x00000020
#define OCI_NON_BLOCKING 0x00000040
/* Carries on past failing rows of an array DML. The outcome must then be read from
   OCI_ATTR_NUM_DML_ERRORS, because the good rows have been applied. */
#define OCI_BATCH_ERRORS 0x00000080
#define OCI_PARSE_ONLY 0x00000100
#define OCI_SHOW_DML_WARNINGS 0x00000400

/* Bind and define modes. */
#define OCI_SB2_IND_PTR 0x00000001
#define OCI_DATA_AT_EXEC 0x00000002
/* The same bit as OCI_DATA_AT_EXEC: one is the name for defines, the other for binds. Either
   announces that buffers come at run time, from a callback or piece by piece. */
#define OCI_DYNAMIC_FETCH 0x00000002
#define OCI_PIECEWISE 0x00000004
#define OCI_BIND_SOFT 0x00000040
#define OCI_DEFINE_SOFT 0x00000080

/* Fetch orientations. */
#define OCI_FETCH_CURRENT 0x00000001
#define OCI_FETCH_NEXT 0x00000002
/* Orientations other than next need a statement executed with OCI_STMT_SCROLLABLE_READONLY. */
#define OCI_FETCH_FIRST 0x00000004
#define OCI_FETCH_LAST 0x00000008
#define OCI_FETCH_PRIOR 0x00000010
/* Uses the scrollOffset argument of OCIStmtFetch2 as a row number; OCI_FETCH_RELATIVE uses it as a
   signed distance from the current row. */
#define OCI_FETCH_ABSOLUTE 0x00000020
#define OCI_FETCH_RELATIVE 0x00000040

/* Pieces of piecewise operations. */
#define OCI_ONE_PIECE 0
/* A value sent in several parts goes as first, any number of next, then last; OCI_ONE_PIECE, 0,
   says the buffer holds everything. */
#define OCI_FIRST_PIECE 1
#define OCI_NEXT_PIECE 2
#define OCI_LAST_PIECE 3

/* Direction of a piece (OCIStmtGetPieceInfo in_out). */
#define OCI_PARAM_IN 0x01
#define OCI_PARAM_OUT 0x02

/* Statement types (OCI_ATTR_STMT_TYPE). */
#define OCI_STMT_UNKNOWN 0
#define OCI_STMT_SELECT 1
/* The one type with a select list. It is usually executed with iters 0 and then fetched, while the
   others need iters of at least 1. */
#define OCI_STMT_UPDATE 2
#define OCI_STMT_DELETE 3
#define OCI_STMT_INSERT 4
#define OCI_STMT_CREATE 5
#define OCI_STMT_DROP 6
#define OCI_STMT_ALTER 7
#define OCI_STMT_BEGIN 8
/* BEGIN and DECLARE both denote an anonymous PL/SQL block and are normally handled alike. */
#define OCI_STMT_DECLARE 9
#define OCI_STMT_CALL 10
#define OCI_STMT_MERGE 16

/* Transactions. */
#define OCI_TRANS_NEW 0x00000001
#define OCI_TRANS_JOIN 0x00000002
/* Picks up a detached branch again, named by the XID on the transaction handle. */
#define OCI_TRANS_RESUME 0x00000004
#define OCI_TRANS_READONLY 0x00000100
#define OCI_TRANS_READWRITE 0x00000200
/* A property that is combined with a start flag: new and serializable is 0x00000001 | 0x00000400 =
   0x00000401. */
#define OCI_TRANS_SERIALIZABLE 0x00000400
/* A flag for OCITransCommit, unlike the others here, which are for OCITransStart. */
#define OCI_TRANS_TWOPHASE 0x01000000

/* OCIServerVersion / OCIServerRelease handle kinds are the OCI_HTYPE_ values. */

/* ------------------------------------------------------------- describe */
#define OCI_OTYPE_UNK 0
#define OCI_OTYPE_TABLE 1
#define OCI_OTYPE_VIEW 2
#define OCI_OTYPE_SYN 3
#define OCI_OTYPE_PROC 4
#define OCI_OTYPE_FUNC 5
#define OCI_OTYPE_PKG 6
#define OCI_OTYPE_STMT 7
/* A new series begins at 1 again: these three say how OCIDescribeAny is given its object, by name,
   by reference or by pointer. */
#define OCI_OTYPE_NAME 1
#define OCI_OTYPE_REF 2
#define OCI_OTYPE_PTR 3

/* The kinds of described object. They do not line up with the OCI_OTYPE_ numbers: a procedure is 3
   here and 4 there. */
#define OCI_PTYPE_UNK 0
#define OCI_PTYPE_TABLE 1
#define OCI_PTYPE_VIEW 2
#define OCI_PTYPE_PROC 3
#define OCI_PTYPE_FUNC 4
#define OCI_PTYPE_PKG 5
#define OCI_PTYPE_TYPE 6
#define OCI_PTYPE_SYN 7
#define OCI_PTYPE_SEQ 8
#define OCI_PTYPE_COL 9
#define OCI_PTYPE_ARG 10
/* A list, such as the columns of a table; its entries are reached with OCIParamGet. */
#define OCI_PTYPE_LIST 11
#define OCI_PTYPE_TYPE_ATTR 12
#define OCI_PTYPE_TYPE_COLL 13
#define OCI_PTYPE_TYPE_METHOD 14
#define OCI_PTYPE_TYPE_ARG 15
#define OCI_PTYPE_TYPE_RESULT 16
#define OCI_PTYPE_SCHEMA 17
#define OCI_PTYPE_DATABASE 18

/* ------------------------------------------------------------ type codes */
#define OCI_TYPECODE_NONE 0
/* Many type codes are aliases of the external codes, so a value may be compared with either name;
   those written as bare numbers have meanings in the type system alone. */
#define OCI_TYPECODE_REF SQLT_REF
#define OCI_TYPECODE_DATE SQLT_DAT
#define OCI_TYPECODE_SIGNED8 27
#define OCI_TYPECODE_SIGNED16 28
#define OCI_TYPECODE_SIGNED32 29
#define OCI_TYPECODE_REAL 21
#define OCI_TYPECODE_DOUBLE 22
#define OCI_TYPECODE_BFLOAT SQLT_IBFLOAT
#define OCI_TYPECODE_BDOUBLE SQLT_IBDOUBLE
#define OCI_TYPECODE_FLOAT SQLT_FLT
#define OCI_TYPECODE_NUMBER SQLT_NUM
#define OCI_TYPECODE_DECIMAL SQLT_PDN
#define OCI_TYPECODE_UNSIGNED8 SQLT_BIN
#define OCI_TYPECODE_UNSIGNED16 25
#define OCI_TYPECODE_UNSIGNED32 26
#define OCI_TYPECODE_OCTET 245
#define OCI_TYPECODE_SMALLINT 246
#define OCI_TYPECODE_INTEGER SQLT_INT
#define OCI_TYPECODE_RAW SQLT_LVB
#define OCI_TYPECODE_PTR 32
#define OCI_TYPECODE_VARCHAR2 SQLT_VCS
#define OCI_TYPECODE_CHAR SQLT_AFC
#define OCI_TYPECODE_VARCHAR SQLT_CHR
#define OCI_TYPECODE_MLSLABEL SQLT_LAB
/* A collection column describes itself as OCI_TYPECODE_NAMEDCOLLECTION; this code and the next
   tell varray from nested table when the type is examined. */
#define OCI_TYPECODE_VARRAY 247
#define OCI_TYPECODE_TABLE 248
#define OCI_TYPECODE_OBJECT SQLT_NTY
#define OCI_TYPECODE_OPAQUE 58
#define OCI_TYPECODE_NAMEDCOLLECTION SQLT_NCO
#define OCI_TYPECODE_BLOB SQLT_BLOB
#define OCI_TYPECODE_BFILE SQLT_BFILE
#define OCI_TYPECODE_CLOB SQLT_CLOB
#define OCI_TYPECODE_CFILE SQLT_CFILE
#define OCI_TYPECODE_TIME SQLT_TIME
#define OCI_TYPECODE_TIME_TZ SQLT_TIME_TZ
#define OCI_TYPECODE_TIMESTAMP SQLT_TIMESTAMP
#define OCI_TYPECODE_TIMESTAMP_TZ SQLT_TIMESTAMP_TZ
#define OCI_TYPECODE_TIMESTAMP_LTZ SQLT_TIMESTAMP_LTZ
#define OCI_TYPECODE_INTERVAL_YM SQLT_INTERVAL_YM
#define OCI_TYPECODE_INTERVAL_DS SQLT_INTERVAL_DS
#define OCI_TYPECODE_UROWID SQLT_RDD
/* Codes from here on exceed 255 and need the full ub2 of OCITypeCode: stored in a ub1, 266 would
   become 10. */
#define OCI_TYPECODE_PLS_INTEGER 266
#define OCI_TYPECODE_NCHAR 286
#define OCI_TYPECODE_NVARCHAR2 287
#define OCI_TYPECODE_NCLOB 288
#define OCI_TYPECODE_ERRTYPE 283

/* -------------------------------------------------------------- durations */
#define OCI_DURATION_INVALID 0xFFFF
#define OCI_DURATION_BEGIN 10
/* The special durations count down from OCI_DURATION_BEGIN and the real ones count up, so 9 is
   none, 8 the default, 10 the session and 11 the transaction. */
#define OCI_DURATION_NULL (OCI_DURATION_BEGIN - 1)
#define OCI_DURATION_DEFAULT (OCI_DURATION_BEGIN - 2)
#define OCI_DURATION_USER_CALLBACK (OCI_DURATION_BEGIN - 3)
#define OCI_DURATION_NEXT (OCI_DURATION_BEGIN - 4)
#define OCI_DURATION_PROCESS (OCI_DURATION_BEGIN - 5)
#define OCI_DURATION_SESSION OCI_DURATION_BEGIN
#define OCI_DURATION_TRANS (OCI_DURATION_BEGIN + 1)
#define OCI_DURATION_CALL (OCI_DURATION_BEGIN + 2)
#define OCI_DURATION_STATEMENT (OCI_DURATION_BEGIN + 3)
#define OCI_DURATION_CALLOUT (OCI_DURATION_BEGIN + 4)

/* ------------------------------------------------------------ indicators */
#define OCI_IND_NOTNULL ((OCIInd)0)
/* The cast gives the constant the indicator's own type, so it compares correctly with a 16-bit
   variable. */
#define OCI_IND_NULL ((OCIInd)-1)
/* The attribute is null because the object that contains it is null, not because it was itself set
   to null. */
#define OCI_IND_BADNULL ((OCIInd)-2)
#define OCI_IND_NOTNULLABLE ((OCIInd)-3)

/* --------------------------------------------------------- object cache */
typedef enum OCIPinOpt {
  OCI_PIN_DEFAULT = 1,
  /* Accepts whatever copy the cache holds, even an old one, while OCI_PIN_LATEST asks for the
     current state from the server. */
  OCI_PIN_ANY = 3,
  OCI_PIN_RECENT = 4,
  OCI_PIN_LATEST = 5
} OCIPinOpt;

/* OCI_LOCK_X waits for a row held by another session; OCI_LOCK_X_NOWAIT gives an error at once. */
typedef enum OCILockOpt { OCI_LOCK_NONE = 1, OCI_LOCK_X = 2, OCI_LOCK_X_NOWAIT = 3 } OCILockOpt;

typedef enum OCITypeGetOpt { OCI_TYPEGET_HEADER = 0, OCI_TYPEGET_ALL = 1 } OCITypeGetOpt;

/* The id decides what type the untyped property argument of OCIObjectGetProperty must point to,
   and so the size to pass with it. */
typedef enum OCIObjectPropId {
  OCI_OBJECTPROP_LIFETIME = 1,
  OCI_OBJECTPROP_SCHEMA = 2,
  OCI_OBJECTPROP_TABLE = 3,
  OCI_OBJECTPROP_PIN_DURATION = 4,
  OCI_OBJECTPROP_ALLOC_DURATION = 5,
  OCI_OBJECTPROP_LOCK = 6,
  OCI_OBJECTPROP_MARKSTATUS = 7,
  OCI_OBJECTPROP_VIEW = 8
} OCIObjectPropId;

/* Persistent objects live in a table and have a reference; transient ones exist in the client
   alone; values are embedded in another object or a column. */
typedef enum OCIObjectLifetime {
  OCI_OBJECT_PERSISTENT = 1,
  OCI_OBJECT_TRANSIENT = 2,
  OCI_OBJECT_VALUE = 3
} OCIObjectLifetime;

/* Frees the object even while it is still pinned, so other pointers to it become invalid. */
#define OCI_OBJECTFREE_FORCE ((ub2)0x0001)
/* Leaves the null indicator structure in place when the instance is freed. */
#define OCI_OBJECTFREE_NONULL ((ub2)0x0002)

/* Number conversions. */
#define OCI_NUMBER_UNSIGNED 0
/* 2 and not 1, so passing TRUE in place of this constant does not ask for a signed conversion. */
#define OCI_NUMBER_SIGNED 2

/* ------------------------------------------------------------------ LOBs */
#define OCI_TEMP_BLOB 1
#define OCI_TEMP_CLOB 2
/* Open modes for LOBs; OCI_FILE_READONLY is also 1, and files have no writing counterpart because
   BFILEs cannot be changed. */
#define OCI_LOB_READONLY 1
#define OCI_LOB_READWRITE 2
#define OCI_FILE_READONLY 1
#define OCI_LOB_BUFFER_FREE 1
#define OCI_LOB_BUFFER_NOFREE 2

/* ------------------------------------------------------------ XML context */
struct xmlctx;
typedef struct xmlctx xmlctx;
/* Names the entries of the parameter array given to OCIXmlDbInitXmlCtx, whose length is passed
   separately as num_params. */
typedef enum ocixmldbpname { XCTXINIT_OCIDUR = 1, XCTXINIT_ERRHDL = 2 } ocixmldbpname;
typedef struct ocixmldbparam {
  ocixmldbpname name_ocixmldbparam;
  void *value_ocixmldbparam;
} ocixmldbparam;

/* XMLType documents of an XML context. A fetched XMLType value (an object
 * define of the type SYS.XMLTYPE) and a bound one (an object bind) are
 * xmldocnode pointers; each fetched document is the caller's to free with
 * XmlFreeDocument. Properties are name and value pairs ending in a null
 * name; names (and the encoding name) are texts of the context's
 * environment, UTF-16 for a UTF-16 environment:
 *   XmlLoadDom: "buffer" (const void *), "buffer_length" (ub4), "validate"
 *     (boolean) -- a well-formed document, else null with *err non-zero;
 *   XmlSaveDom: "buffer" (void *), "buffer_length" (ub4), "output_encoding"
 *     (text; "UTF-8"), "indent_step" (ub4) -- the bytes written, or without
 *     a buffer the bytes needed; 0 with *err non-zero when they do not fit.
 * The serialisation is the document's text as the server holds it. */
typedef struct xmldocnode xmldocnode;
/* The same struct as xmldocnode, so a loaded document can be passed to XmlSaveDom as the root
   without a cast. */
typedef struct xmldocnode xmlnode;
typedef ub4 xmlerr;
/* Zero is success, so *err can be tested as a truth value. */
#define XMLERR_OK 0
#define XMLERR_NULL_PTR 1
#define XMLERR_PARSE 231
#define XMLERR_SAVE_OVERFLOW 261

/* -------------------------------------------------------------- callbacks */
typedef sb4 (*OCICallbackInBind)(void *ictxp, OCIBind *bindp, ub4 iter, ub4 index, void **bufpp,
                                 ub4 *alenp, ub1 *piecep, void **indp);
/* Lengths and indicators are passed one level deeper than in the input callback: the program
   returns addresses into which the library later stores the actual length, indicator and return
   code. Those variables must therefore outlive the callback. */
typedef sb4 (*OCICallbackOutBind)(void *octxp, OCIBind *bindp, ub4 iter, ub4 index, void **bufpp,
                                  ub4 **alenp, ub1 *piecep, void **indp, ub2 **rcodep);
/* iter is the zero-based row of the current fetch, so one callback can serve an array by choosing
   the buffer from it. */
typedef sb4 (*OCICallbackDefine)(void *octxp, OCIDefine *defnp, ub4 iter, void **bufpp, ub4 **alenp,
                                 ub1 *piecep, void **indp, ub2 **rcodep);
/* Called once per piece; piece tells first, next and last apart, so the program knows when the
   value is complete. */
typedef sb4 (*OCICallbackLobRead)(void *ctxp, const void *bufp, ub4 len, ub1 piece);
typedef sb4 (*OCICallbackLobWrite)(void *ctxp, void *bufp, ub4 *lenp, ub1 *piece);
/* The two last arguments let the callback name another buffer and length for the next piece, for
   instance to alternate between two buffers. */
typedef sb4 (*OCICallbackLobRead2)(void *ctxp, const void *bufp, oraub8 len, ub1 piece,
                                   void **changed_bufpp, oraub8 *changed_lenp);
typedef sb4 (*OCICallbackLobWrite2)(void *ctxp, void *bufp, oraub8 *lenp, ub1 *piece,
                                    void **changed_bufpp, oraub8 *changed_lenp);
/* array_iter tells which LOB of the array the piece belongs to. */
typedef sb4 (*OCICallbackLobArrayRead)(void *ctxp, ub4 array_iter, const void *bufp, oraub8 len,
                                       ub1 piece, void **changed_bufpp, oraub8 *changed_lenp);
typedef sb4 (*OCICallbackLobArrayWrite)(void *ctxp, ub4 array_iter, void *bufp, oraub8 *lenp,
                                        ub1 *piece, void **changed_bufpp, oraub8 *changed_lenp);

/* ================================================================ functions */

/* Environment and handles. */
sword OCIEnvCreate(OCIEnv **envhpp, ub4 mode, void *ctxp, void *(*malocfp)(void *ctxp, size_t size),
                   void *(*ralocfp)(void *ctxp, void *memptr, size_t newsize),
                   void (*mfreefp)(void *ctxp, void *memptr), size_t xtramem_sz, void **usrmempp);
/* Naming the two character sets here makes the program independent of the language settings in its
   environment; zero for them falls back to those settings. */
sword OCIEnvNlsCreate(OCIEnv **envhpp, ub4 mode, void *ctxp,
                      void *(*malocfp)(void *ctxp, size_t size),
                      void *(*ralocfp)(void *ctxp, void *memptr, size_t newsize),
                      void (*mfreefp)(void *ctxp, void *memptr), size_t xtramem_sz, void **usrmempp,
                      ub2 charset, ub2 ncharset);
/* The result is untyped, so the type number must match the pointer variable whose address is
   passed; the compiler cannot check it. */
sword OCIHandleAlloc(const void *parenth, void **hndlpp, const ub4 type, const size_t xtramem_sz,
                     void **usrmempp);
/* The type must be the one given at allocation. Bind and define handles belong to their statement
   and go with it, so they are not freed here separately. */
sword OCIHandleFree(void *hndlp, const ub4 type);
sword OCIDescriptorAlloc(const void *parenth, void **descpp, const ub4 type,
                         const size_t xtramem_sz, void **usrmempp);
sword OCIDescriptorFree(void *descp, const ub4 type);
/* attrtype decides what attributep must point to. For texts it receives a pointer into memory the
   handle owns, with the length in *sizep: copy it by length, before the handle is freed, and do
   not count on a terminating null. */
sword OCIAttrGet(const void *trgthndlp, ub4 trghndltyp, void *attributep, ub4 *sizep, ub4 attrtype,
                 OCIError *errhp);
/* Texts are passed as the pointer itself with their length in size; scalars are passed by address,
   and size may then be 0. */
sword OCIAttrSet(void *trgthndlp, ub4 trghndltyp, void *attributep, ub4 size, ub4 attrtype,
                 OCIError *errhp);
/* Positions start at 1, so a loop over columns runs from 1 to OCI_ATTR_PARAM_COUNT inclusive. The
   descriptor obtained should be released with OCIDescriptorFree. */
sword OCIParamGet(const void *hndlp, ub4 htype, OCIError *errhp, void **parmdpp, ub4 pos);
sword OCIParamSet(void *hdlp, ub4 htyp, OCIError *errhp, const void *dscp, ub4 dtyp, ub4 pos);
/* Records are numbered from 1; call with rising numbers until OCI_NO_DATA to read a whole error
   stack. With OCI_HTYPE_ENV it reads errors from before an error handle existed. */
sword OCIErrorGet(void *hndlp, ub4 recordno, OraText *sqlstate, sb4 *errcodep, OraText *bufp,
                  ub4 bufsiz, ub4 type);
sword OCITerminate(ub4 mode);

/* Servers, sessions, transactions. */
sword OCIServerAttach(OCIServer *srvhp, OCIError *errhp, const OraText *dblink, sb4 dblink_len,
                      ub4 mode);
/* Sessions on the server should be ended first, as they run over this connection. */
sword OCIServerDetach(OCIServer *srvhp, OCIError *errhp, ub4 mode);
/* Expects an attached server already set on the service context as OCI_ATTR_SERVER. After success
   the session handle must itself be set there as OCI_ATTR_SESSION before statements can run. */
sword OCISessionBegin(OCISvcCtx *svchp, OCIError *errhp, OCISession *usrhp, ub4 credt, ub4 mode);
sword OCISessionEnd(OCISvcCtx *svchp, OCIError *errhp, OCISession *usrhp, ub4 mode);
/* The short way: it makes the service context and performs attach and session start in one call.
   Such a context is ended with OCILogoff and not by taking the steps apart. */
sword OCILogon(OCIEnv *envhp, OCIError *errhp, OCISvcCtx **svchp, const OraText *username,
               ub4 uname_len, const OraText *password, ub4 passwd_len, const OraText *dbname,
               ub4 dbname_len);
sword OCILogoff(OCISvcCtx *svchp, OCIError *errhp);
sword OCIPasswordChange(OCISvcCtx *svchp, OCIError *errhp, const OraText *user_name, ub4 usernm_len,
                        const OraText *opasswd, ub4 opasswd_len, const OraText *npasswd,
                        ub4 npasswd_len, ub4 mode);
/* Meant to be called while another call is running on the connection, so typically from another
   thread. In non-blocking mode OCIReset follows, to bring the connection back into step. */
sword OCIBreak(void *hndlp, OCIError *errhp);
sword OCIReset(void *hndlp, OCIError *errhp);
sword OCIPing(OCISvcCtx *svchp, OCIError *errhp, ub4 mode);
/* hndltype must name the kind of handle passed as hndlp, since the pointer itself is untyped. */
sword OCIServerVersion(void *hndlp, OCIError *errhp, OraText *bufp, ub4 bufsz, ub1 hndltype);
/* *version packs the release in fields of 8, 4, 8, 4 and 8 bits, so 11.2.0.4.0 is 0x0B200400. */
sword OCIServerRelease(void *hndlp, OCIError *errhp, OraText *bufp, ub4 bufsz, ub1 hndltype,
                       ub4 *version);
void OCIClientVersion(sword *major_version, sword *minor_version, sword *update_num,
                      sword *patch_num, sword *port_update_num);
/* timeout is in seconds; its meaning depends on the flags, such as how long to wait for a branch
   when resuming it. */
sword OCITransStart(OCISvcCtx *svchp, OCIError *errhp, uword timeout, ub4 flags);
sword OCITransCommit(OCISvcCtx *svchp, OCIError *errhp, ub4 flags);
sword OCITransRollback(OCISvcCtx *svchp, OCIError *errhp, ub4 flags);

/* Statements, binds, defines. */
sword OCIStmtPrepare(OCIStmt *stmtp, OCIError *errhp, const OraText *stmt, ub4 stmt_len,
                     ub4 language, ub4 mode);
/* Unlike OCIStmtPrepare this supplies the statement handle itself, possibly from the session's
   cache. It must be given back with OCIStmtRelease, not OCIHandleFree. */
sword OCIStmtPrepare2(OCISvcCtx *svchp, OCIStmt **stmtp, OCIError *errhp, const OraText *stmt,
                      ub4 stmt_len, const OraText *key, ub4 key_len, ub4 language, ub4 mode);
/* A key given here labels the statement in the cache, so that a later OCIStmtPrepare2 can find it
   by that key. */
sword OCIStmtRelease(OCIStmt *stmtp, OCIError *errhp, const OraText *key, ub4 key_len, ub4 mode);
/* For DML, iters is an end index and not a count: iters 10 with rowoff 4 runs rows 4 to 9, six in
   all. For a query it is the number of rows to fetch at once, and 0 executes without fetching. */
sword OCIStmtExecute(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp, ub4 iters, ub4 rowoff,
                     const OCISnapshot *snap_in, OCISnapshot *snap_out, ub4 mode);
sword OCIStmtFetch(OCIStmt *stmtp, OCIError *errhp, ub4 nrows, ub2 orientation, ub4 mode);
/* The form that can scroll. nrows must not exceed the array size behind the defines, as that many
   elements are filled. */
sword OCIStmtFetch2(OCIStmt *stmtp, OCIError *errhp, ub4 nrows, ub2 orientation, sb4 scrollOffset,
                    ub4 mode);
/* Answers which bind or define, which row and which piece is wanted after OCI_NEED_DATA. */
sword OCIStmtGetPieceInfo(OCIStmt *stmtp, OCIError *errhp, void **hndlpp, ub4 *typep, ub1 *in_outp,
                          ub4 *iterp, ub4 *idxp, ub1 *piecep);
/* startloc counts from 1. A negative *found means that more placeholders exist than the arrays
   could take; its absolute value is the total. */
sword OCIStmtGetBindInfo(OCIStmt *stmtp, OCIError *errhp, ub4 size, ub4 startloc, sb4 *found,
                         OraText *bvnp[], ub1 bvnl[], OraText *invp[], ub1 inpl[], ub1 dupl[],
                         OCIBind **hndl);
sword OCIStmtSetPieceInfo(void *hndlp, ub4 type, OCIError *errhp, const void *bufp, ub4 *alenp,
                          ub1 piece, const void *indp, ub2 *rcodep);
/* Stores addresses, not values: data, indicators and lengths are read when the statement executes,
   so they must still exist then. In an array execute value_sz is also the distance between
   elements. */
sword OCIBindByName(OCIStmt *stmtp, OCIBind **bindp, OCIError *errhp, const OraText *placeholder,
                    sb4 placeh_len, void *valuep, sb4 value_sz, ub2 dty, void *indp, ub2 *alenp,
                    ub2 *rcodep, ub4 maxarr_len, ub4 *curelep, ub4 mode);
/* position counts from 1. In SQL it follows the placeholders as they appear, so a name used twice
   takes two positions. */
sword OCIBindByPos(OCIStmt *stmtp, OCIBind **bindp, OCIError *errhp, ub4 position, void *valuep,
                   sb4 value_sz, ub2 dty, void *indp, ub2 *alenp, ub2 *rcodep, ub4 maxarr_len,
                   ub4 *curelep, ub4 mode);
/* The skips are byte distances from one element to the next. For an array of structs, each is
   sizeof the struct: with 40-byte structs, row 3 is read 120 bytes after row 0. */
sword OCIBindArrayOfStruct(OCIBind *bindp, OCIError *errhp, ub4 pvskip, ub4 indskip, ub4 alskip,
                           ub4 rcskip);
/* Goes with a bind made in OCI_DATA_AT_EXEC mode, and supplies the functions that provide the
   buffers. */
sword OCIBindDynamic(OCIBind *bindp, OCIError *errhp, void *ictxp, OCICallbackInBind icbfp,
                     void *octxp, OCICallbackOutBind ocbfp);
/* A second step after OCIBindByName or OCIBindByPos with SQLT_NTY. pgvpp is the address of the
   object pointer, and indpp that of its null structure. */
sword OCIBindObject(OCIBind *bindp, OCIError *errhp, const OCIType *type, void **pgvpp, ub4 *pvszsp,
                    void **indpp, ub4 *indszp);
/* Buffers must stay in place for as long as rows are fetched. Without an indicator a null column
   is reported as an error, because nothing else could show it. */
sword OCIDefineByPos(OCIStmt *stmtp, OCIDefine **defnp, OCIError *errhp, ub4 position, void *valuep,
                     sb4 value_sz, ub2 dty, void *indp, ub2 *rlenp, ub2 *rcodep, ub4 mode);
sword OCIDefineArrayOfStruct(OCIDefine *defnp, OCIError *errhp, ub4 pvskip, ub4 indskip, ub4 rlskip,
                             ub4 rcskip);
sword OCIDefineDynamic(OCIDefine *defnp, OCIError *errhp, void *octxp, OCICallbackDefine ocbfp);
/* For object columns the fetch stores a pointer through pgvpp to an object in the cache, so the
   program frees the instance and not a buffer. */
sword OCIDefineObject(OCIDefine *defnp, OCIError *errhp, const OCIType *type, void **pgvpp,
                      ub4 *pvszsp, void **indpp, ub4 *indszp);
/* objptr_typ takes an OCI_OTYPE_ value for how the object is given, and objtyp an OCI_PTYPE_ value
   for what it is. The result hangs on dschp and lasts as long as that handle. */
sword OCIDescribeAny(OCISvcCtx *svchp, OCIError *errhp, void *objptr, ub4 objnm_len, ub1 objptr_typ,
                     ub1 info_level, ub1 objtyp, OCIDescribe *dschp);

/* LOBs. */
sword OCILobRead(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub4 *amtp, ub4 offset,
                 void *bufp, ub4 bufl, void *ctxp, OCICallbackLobRead cbfp, ub2 csid, ub1 csfrm);
/* The two amounts are in and out: the amount wanted goes in and the amount read comes out. Offsets
   start at 1, in bytes for binary LOBs and in characters for character ones, while bufl is in
   bytes. */
sword OCILobRead2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, oraub8 *byte_amtp,
                  oraub8 *char_amtp, oraub8 offset, void *bufp, oraub8 bufl, ub1 piece, void *ctxp,
                  OCICallbackLobRead2 cbfp, ub2 csid, ub1 csfrm);
/* Entry i of the arrays together describes one read, so they must have the same length;
   *array_iter gives that length. */
sword OCILobArrayRead(OCISvcCtx *svchp, OCIError *errhp, ub4 *array_iter, OCILobLocator **lobp_arr,
                      oraub8 *byte_amt_arr, oraub8 *char_amt_arr, oraub8 *offset_arr,
                      void **bufp_arr, oraub8 *bufl_arr, ub1 piece, void *ctxp,
                      OCICallbackLobArrayRead cbfp, ub2 csid, ub1 csfrm);
/* Overwrites from offset on and extends the LOB when needed; what lies beyond the written range
   stays. To replace a value by a shorter one, trim as well. */
sword OCILobWrite(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub4 *amtp, ub4 offset,
                  void *bufp, ub4 buflen, ub1 piece, void *ctxp, OCICallbackLobWrite cbfp, ub2 csid,
                  ub1 csfrm);
sword OCILobWrite2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, oraub8 *byte_amtp,
                   oraub8 *char_amtp, oraub8 offset, void *bufp, oraub8 buflen, ub1 piece,
                   void *ctxp, OCICallbackLobWrite2 cbfp, ub2 csid, ub1 csfrm);
/* Has no offset, as it writes at the current end. */
sword OCILobWriteAppend2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *lobp, oraub8 *byte_amtp,
                         oraub8 *char_amtp, void *bufp, oraub8 bufl, ub1 piece, void *ctxp,
                         OCICallbackLobWrite2 cbfp, ub2 csid, ub1 csfrm);
sword OCILobCopy(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *dst_locp,
                 OCILobLocator *src_locp, ub4 amount, ub4 dst_offset, ub4 src_offset);
/* The destination comes before the source. Offsets start at 1, in bytes or characters by the kind
   of LOB. */
sword OCILobCopy2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *dst_locp,
                  OCILobLocator *src_locp, oraub8 amount, oraub8 dst_offset, oraub8 src_offset);
sword OCILobIsEqual(OCIEnv *envhp, const OCILobLocator *x, const OCILobLocator *y,
                    boolean *is_equal);
sword OCILobAppend(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *dst_locp,
                   OCILobLocator *src_locp);
/* Can shorten a LOB but not lengthen it. */
sword OCILobTrim(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub4 newlen);
/* Blanks out a range, with zero bytes or spaces by the kind of LOB; the length does not change.
   *amount returns how much was really erased. */
sword OCILobErase(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub4 *amount, ub4 offset);
/* The locator must already be allocated. The LOB takes temporary space until OCILobFreeTemporary
   or the end of duration, so a long session should free it explicitly. */
sword OCILobCreateTemporary(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub2 csid,
                            ub1 csfrm, ub1 lobtype, boolean cache, OCIDuration duration);
sword OCILobFreeTemporary(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp);
sword OCILobIsTemporary(OCIEnv *envp, OCIError *errhp, OCILobLocator *locp, boolean *is_temporary);
sword OCILobGetLength(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub4 *lenp);
sword OCILobGetLength2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, oraub8 *lenp);
/* Writes in multiples of this size, starting on such a boundary, avoid rewriting partly filled
   chunks. */
sword OCILobGetChunkSize(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub4 *chunksizep);
/* Use this in place of copying the pointer, which would leave two names for one locator. */
sword OCILobLocatorAssign(OCISvcCtx *svchp, OCIError *errhp, const OCILobLocator *src_locp,
                          OCILobLocator **dst_locpp);
/* An allocated locator is not yet a usable one: it is initialized by a fetch or by creating a LOB. */
sword OCILobLocatorIsInit(OCIEnv *envhp, OCIError *errhp, const OCILobLocator *locp,
                          boolean *is_initialized);
/* Each open needs an OCILobClose, and before the commit. Opening groups the writes, so that index
   upkeep is done once at the close. */
sword OCILobOpen(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub1 mode);
sword OCILobClose(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp);
sword OCILobCharSetForm(OCIEnv *envhp, OCIError *errhp, const OCILobLocator *locp, ub1 *csfrm);
sword OCILobCharSetId(OCIEnv *envhp, OCIError *errhp, const OCILobLocator *locp, ub2 *csid);
sword OCILobTrim2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, oraub8 newlen);
sword OCILobIsOpen(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, boolean *flag);

/* Objects and types. */
sword OCITypeByName(OCIEnv *env, OCIError *err, const OCISvcCtx *svc, const oratext *schema_name,
                    ub4 s_length, const oratext *type_name, ub4 t_length,
                    const oratext *version_name, ub4 v_length, OCIDuration pin_duration,
                    OCITypeGetOpt get_option, OCIType **tdo);
/* Takes schema and type as one text, where OCITypeByName takes them apart. */
sword OCITypeByFullName(OCIEnv *env, OCIError *err, const OCISvcCtx *svc,
                        const oratext *full_type_name, ub4 full_type_name_length,
                        const oratext *version_name, ub4 version_name_length,
                        OCIDuration pin_duration, OCITypeGetOpt get_option, OCIType **tdo);
/* typecode and tdo must describe the same type. value chooses between an embedded value and a
   referenceable object when no table is given. */
sword OCIObjectNew(OCIEnv *env, OCIError *err, const OCISvcCtx *svc, OCITypeCode typecode,
                   OCIType *tdo, void *table, OCIDuration duration, boolean value, void **instance);
sword OCIObjectFree(OCIEnv *env, OCIError *err, void *instance, ub2 flags);
sword OCIObjectPin(OCIEnv *env, OCIError *err, OCIRef *object_ref, OCIComplexObject *corhdl,
                   OCIPinOpt pin_option, OCIDuration pin_duration, OCILockOpt lock_option,
                   void **object);
/* Balances one OCIObjectPin; an object pinned twice needs two calls before the cache may let it
   go. */
sword OCIObjectUnpin(OCIEnv *env, OCIError *err, void *object);
/* The structure runs parallel to the object, with an indicator for the object as a whole first and
   then one per attribute. */
sword OCIObjectGetInd(OCIEnv *env, OCIError *err, void *instance, void **null_struct);
/* names is a path and not a list of separate requests: with two names, the second is looked up
   inside the attribute the first one names. */
sword OCIObjectGetAttr(OCIEnv *env, OCIError *err, void *instance, void *null_struct,
                       struct OCIType *tdo, const oratext **names, const ub4 *lengths,
                       const ub4 name_count, const ub4 *indexes, const ub4 index_count,
                       OCIInd *attr_null_status, void **attr_null_struct, void **attr_value,
                       struct OCIType **attr_tdo);
/* The null status is set together with the value, so both need to be passed consistently. */
sword OCIObjectSetAttr(OCIEnv *env, OCIError *err, void *instance, void *null_struct,
                       struct OCIType *tdo, const oratext **names, const ub4 *lengths,
                       const ub4 name_count, const ub4 *indexes, const ub4 index_count,
                       const OCIInd null_status, const void *attr_null_struct,
                       const void *attr_value);
#define OCI_OBJECTCOPY_NOREF 0x01
/* Needs the null structures of both sides: copying the instances alone would lose which attributes
   are null. */
sword OCIObjectCopy(OCIEnv *env, OCIError *err, const OCISvcCtx *svc, void *source,
                    void *null_source, void *target, void *null_target, struct OCIType *tdo,
                    OCIDuration duration, ub1 option);
sword OCIObjectExists(OCIEnv *env, OCIError *err, void *ins, boolean *exist);
sword OCIObjectGetProperty(OCIEnv *envh, OCIError *errh, const void *obj,
                           OCIObjectPropId propertyId, void *property, ub4 *size);
sword OCIObjectIsDirty(OCIEnv *env, OCIError *err, void *ins, boolean *dirty);
sword OCIObjectIsLocked(OCIEnv *env, OCIError *err, void *ins, boolean *lock);

/* Collections. */
sword OCICollSize(OCIEnv *env, OCIError *err, const OCIColl *coll, sb4 *size);
/* Returns the bound directly and not through a status; 0 means a collection without a limit. */
sb4 OCICollMax(OCIEnv *env, const OCIColl *coll);
/* Indexes start at 0, unlike PL/SQL subscripts. *elem points into the collection, so it is not to
   be freed, and is of use only if *exists is true. */
sword OCICollGetElem(OCIEnv *env, OCIError *err, const OCIColl *coll, sb4 index, boolean *exists,
                     void **elem, void **elemind);
sword OCICollGetElemArray(OCIEnv *env, OCIError *err, const OCIColl *coll, sb4 index,
                          boolean *exists, void **elem, void **elemind, uword *nelems);
/* Replaces an element or fills the slot given by index; use OCICollAppend to add one at the end. */
sword OCICollAssignElem(OCIEnv *env, OCIError *err, sb4 index, const void *elem,
                        const void *elemind, OCIColl *coll);
/* The source comes before the target, the reverse of OCILobCopy. */
sword OCICollAssign(OCIEnv *env, OCIError *err, const OCIColl *rhs, OCIColl *lhs);
sword OCICollAppend(OCIEnv *env, OCIError *err, const void *elem, const void *elemind,
                    OCIColl *coll);
/* Removes trim_num elements from the end. */
sword OCICollTrim(OCIEnv *env, OCIError *err, sb4 trim_num, OCIColl *coll);
/* Nested tables: collections whose elements may be deleted (the others keep
 * their indexes). */
sword OCITableSize(OCIEnv *env, OCIError *err, const OCITable *tbl, sb4 *size);
sword OCITableExists(OCIEnv *env, OCIError *err, const OCITable *tbl, sb4 index, boolean *exists);
/* Leaves a gap and does not move the others. After one deletion from 5 elements OCITableSize gives
   4, while OCICollSize still gives 5. */
sword OCITableDelete(OCIEnv *env, OCIError *err, sb4 index, OCITable *tbl);
sword OCITableFirst(OCIEnv *env, OCIError *err, const OCITable *tbl, sb4 *index);
sword OCITableLast(OCIEnv *env, OCIError *err, const OCITable *tbl, sb4 *index);
/* With OCITableFirst this walks the existing elements across gaps; stop when *exists is false.
   Counting from 0 to the size would meet deleted slots and miss later ones. */
sword OCITableNext(OCIEnv *env, OCIError *err, sb4 index, const OCITable *tbl, sb4 *next_index,
                   boolean *exists);
sword OCITablePrev(OCIEnv *env, OCIError *err, sb4 index, const OCITable *tbl, sb4 *prev_index,
                   boolean *exists);

/* Numbers. */
sword OCINumberFromInt(OCIError *err, const void *inum, uword inum_length, uword inum_s_flag,
                       OCINumber *number);
/* rsl_length and rsl_flag describe the integer behind rsl. A value outside its range is an error
   and not a truncated result. */
sword OCINumberToInt(OCIError *err, const OCINumber *number, uword rsl_length, uword rsl_flag,
                     void *rsl);
sword OCINumberFromReal(OCIError *err, const void *rnum, uword rnum_length, OCINumber *number);
/* rsl_length chooses the C type, sizeof(float) or sizeof(double), so it must match the variable. */
sword OCINumberToReal(OCIError *err, const OCINumber *number, uword rsl_length, void *rsl);
/* The input is an array of pointers, the output one block of elems values of rsl_length bytes
   each. */
sword OCINumberToRealArray(OCIError *err, const OCINumber **number, uword elems, uword rsl_length,
                           void *rsl);
void OCINumberSetZero(OCIError *err, OCINumber *num);
sword OCINumberIsZero(OCIError *err, const OCINumber *number, boolean *result);
sword OCINumberAssign(OCIError *err, const OCINumber *from, OCINumber *to);
/* *buf_size goes in as the buffer's size and comes out as the length written, so it has to be set
   again before each call in a loop. */
sword OCINumberToText(OCIError *err, const OCINumber *number, const oratext *fmt, ub4 fmt_length,
                      const oratext *nls_params, ub4 nls_p_length, ub4 *buf_size, oratext *buf);
sword OCINumberFromText(OCIError *err, const oratext *str, ub4 str_length, const oratext *fmt,
                        ub4 fmt_length, const oratext *nls_params, ub4 nls_p_length,
                        OCINumber *number);
/* *result is negative, zero or positive as number1 is less than, equal to or greater than number2;
   test the sign, not for -1 and 1. */
sword OCINumberCmp(OCIError *err, const OCINumber *number1, const OCINumber *number2,
                   sword *result);

/* Strings and raws of the object interface. */
sword OCIStringAssignText(OCIEnv *env, OCIError *err, const oratext *rhs, ub4 rhs_len,
                          OCIString **lhs);
/* The target is passed by address because its memory may move to fit the new text. */
sword OCIStringAssign(OCIEnv *env, OCIError *err, const OCIString *rhs, OCIString **lhs);
/* Points into the string itself, so it must be fetched again after an assign or resize. */
oratext *OCIStringPtr(OCIEnv *env, const OCIString *vs);
/* The length in bytes, not characters, without a terminator. */
ub4 OCIStringSize(OCIEnv *env, const OCIString *vs);
sword OCIStringResize(OCIEnv *env, OCIError *err, ub4 new_size, OCIString **str);
/* Takes a length because raw data may contain zero bytes. */
sword OCIRawAssignBytes(OCIEnv *env, OCIError *err, const ub1 *rhs, ub4 rhs_len, OCIRaw **lhs);
ub1 *OCIRawPtr(OCIEnv *env, const OCIRaw *raw);
ub4 OCIRawSize(OCIEnv *env, const OCIRaw *raw);
sword OCIRawResize(OCIEnv *env, OCIError *err, ub4 new_size, OCIRaw **raw);

/* Dates of the object interface. */
sword OCIDateTimeConstruct(void *hndl, OCIError *err, OCIDateTime *datetime, sb2 year, ub1 month,
                           ub1 day, ub1 hour, ub1 min, ub1 sec, ub4 fsec, OraText *timezone,
                           size_t timezone_length);
sword OCIDateTimeGetDate(void *hndl, OCIError *err, const OCIDateTime *datetime, sb2 *year,
                         ub1 *month, ub1 *day);
/* fsec is in nanoseconds, so half a second is 500000000. */
sword OCIDateTimeGetTime(void *hndl, OCIError *err, OCIDateTime *datetime, ub1 *hour, ub1 *min,
                         ub1 *sec, ub4 *fsec);

/* Hours and minutes carry the same sign: the zone -03:30 gives -3 and -30. */
sword OCIDateTimeGetTimeZoneOffset(void *hndl, OCIError *err, const OCIDateTime *datetime,
                                   sb1 *hour, sb1 *min);
/* The target's descriptor type selects the conversion, so it must be allocated as the type wanted. */
sword OCIDateTimeConvert(void *hndl, OCIError *err, OCIDateTime *indate, OCIDateTime *outdate);
/* Computes indate1 minus indate2. The interval must be allocated beforehand as one of the two
   interval descriptor types, which decides the unit of the result. */
sword OCIDateTimeSubtract(void *hndl, OCIError *err, OCIDateTime *indate1, OCIDateTime *indate2,
                          OCIInterval *inter);
sword OCIDateTimeIntervalAdd(void *hndl, OCIError *err, OCIDateTime *datetime, OCIInterval *inter,
                             OCIDateTime *outdatetime);
/* The fields share one sign, and fsec is in nanoseconds. Needs an interval of type
   OCI_DTYPE_INTERVAL_DS. */
sword OCIIntervalSetDaySecond(void *hndl, OCIError *err, sb4 dy, sb4 hr, sb4 mm, sb4 ss, sb4 fsec,
                              OCIInterval *result);
sword OCIIntervalGetDaySecond(void *hndl, OCIError *err, sb4 *dy, sb4 *hr, sb4 *mm, sb4 *ss,
                              sb4 *fsec, const OCIInterval *interval);
/* Needs OCI_DTYPE_INTERVAL_YM. The two kinds of interval do not convert into each other, as months
   differ in length. */
sword OCIIntervalSetYearMonth(void *hndl, OCIError *err, sb4 yr, sb4 mnth, OCIInterval *result);
sword OCIIntervalGetYearMonth(void *hndl, OCIError *err, sb4 *yr, sb4 *mnth,
                              const OCIInterval *interval);

/* ROWID descriptors. */
sword OCIRowidToChar(OCIRowid *rowidDesc, OraText *outbfp, ub2 *outbflp, OCIError *errhp);

/* Process start-up: threads, memory, context values, language settings. */
typedef struct OCIThreadKey OCIThreadKey;
/* Called with a thread's value when that thread ends, so it can free what the thread stored. */
typedef void (*OCIThreadKeyDestFunc)(void *value);
/* Comes before the other thread calls, and while the process still has one thread. */
void OCIThreadProcessInit(void);
sword OCIThreadInit(void *hndl, OCIError *err);
/* Balances one OCIThreadInit. */
sword OCIThreadTerm(void *hndl, OCIError *err);
sword OCIThreadKeyInit(void *hndl, OCIError *err, OCIThreadKey **key, OCIThreadKeyDestFunc destFn);
sword OCIThreadKeyDestroy(void *hndl, OCIError *err, OCIThreadKey **key);
/* Gives the calling thread's own value, which is null in a thread that has not set one. */
sword OCIThreadKeyGet(void *hndl, OCIError *err, OCIThreadKey *key, void **pValue);
sword OCIThreadKeySet(void *hndl, OCIError *err, OCIThreadKey *key, void *value);
/* The memory is released when dur ends, if not earlier by OCIMemoryFree. Pass OCI_MEMORY_CLEARED
   to have it zeroed. */
sword OCIMemoryAlloc(void *hndl, OCIError *err, void **mem, OCIDuration dur, ub4 size, ub4 flags);
sword OCIMemoryFree(void *hndl, OCIError *err, void *mem);
/* Stores the pointer, not what it points to, so the memory must live at least as long as duration.
   The key is bytes with a length, at most 255 because keylen is a ub1. */
sword OCIContextSetValue(void *hndl, OCIError *err, OCIDuration duration, ub1 *key, ub1 keylen,
                         void *ctx_value);
sword OCIContextGetValue(void *hndl, OCIError *err, ub1 *key, ub1 keylen, void **ctx_value);
sword OCIContextClearValue(void *hndl, OCIError *err, ub1 *key, ub1 keylen);
sword OCINlsNumericInfoGet(void *hndl, OCIError *errhp, sb4 *val, ub2 item);
/* Takes no handle, so it can be asked before an environment exists, for example for the character
   sets to pass to OCIEnvNlsCreate. */
sword OCINlsEnvironmentVariableGet(void *val, size_t size, ub2 item, ub2 charset, size_t *rsize);
ub2 OCINlsCharSetNameToId(void *hndl, const oratext *name);
sword OCINlsCharSetIdToName(void *hndl, oratext *buf, size_t buflen, ub2 id);
/* Lengths are in bytes on both sides, and *rsize gives the bytes written. Size the target for the
   worst case: 10 Latin-1 characters can need 20 bytes in UTF-8. */
sword OCINlsCharSetConvert(void *envhp, OCIError *errhp, ub2 dstid, void *dstp, size_t dstlen,
                           ub2 srcid, const void *srcp, size_t srclen, size_t *rsize);
/* OCINlsNameMap: character set names between Oracle's and IANA's. */
#define OCI_NLS_CS_IANA_TO_ORA 0
#define OCI_NLS_CS_ORA_TO_IANA 1
/* flag gives the direction; the same character set has different names on the two sides, such as
   AL32UTF8 and UTF-8. */
sword OCINlsNameMap(void *envhp, oratext *buf, size_t buflen, const oratext *srcbuf, ub4 flag);

/* Descriptor arrays. */
sword OCIArrayDescriptorAlloc(const void *parenth, void **descpp, const ub4 type, ub4 array_size,
                              const size_t xtramem_sz, void **usrmempp);
/* Takes the array from OCIArrayDescriptorAlloc as a whole; its members must not be freed one by
   one. */
sword OCIArrayDescriptorFree(void **descp, const ub4 type);

/* Interfaces this platform does not offer; each answers ORA-03001. */
typedef struct OCISPool OCISPool;
typedef struct OCICPool OCICPool;
typedef struct OCISubscription OCISubscription;
sword OCISessionPoolCreate(OCIEnv *envhp, OCIError *errhp, OCISPool *spoolhp, OraText **poolName,
                           ub4 *poolNameLen, const OraText *connStr, ub4 connStrLen, ub4 sessMin,
                           ub4 sessMax, ub4 sessIncr, OraText *userid, ub4 useridLen,
                           OraText *password, ub4 passwordLen, ub4 mode);
sword OCISessionPoolDestroy(OCISPool *spoolhp, OCIError *errhp, ub4 mode);
/* As this is not offered here, sessions are made with OCILogon or with OCIServerAttach and
   OCISessionBegin. */
sword OCISessionGet(OCIEnv *envhp, OCIError *errhp, OCISvcCtx **svchp, OCIAuthInfo *authInfop,
                    OraText *dbName, ub4 dbName_len, const OraText *tagInfo, ub4 tagInfo_len,
                    OraText **retTagInfo, ub4 *retTagInfo_len, boolean *found, ub4 mode);
sword OCISessionRelease(OCISvcCtx *svchp, OCIError *errhp, OraText *tag, ub4 tag_len, ub4 mode);
sword OCIConnectionPoolCreate(OCIEnv *envhp, OCIError *errhp, OCICPool *poolhp, OraText **poolName,
                              sb4 *poolNameLen, const OraText *dblink, sb4 dblinkLen, ub4 connMin,
                              ub4 connMax, ub4 connIncr, const OraText *poolUserName,
                              sb4 poolUserLen, const OraText *poolPassword, sb4 poolPassLen,
                              ub4 mode);
sword OCIConnectionPoolDestroy(OCICPool *poolhp, OCIError *errhp, ub4 mode);
sword OCIAQEnq(OCISvcCtx *svchp, OCIError *errhp, OraText *queue_name, void *enqopt, void *msgprop,
               OCIType *payload_tdo, void **payload, void **payload_ind, OCIRaw **msgid, ub4 flags);
sword OCIAQDeq(OCISvcCtx *svchp, OCIError *errhp, OraText *queue_name, void *deqopt, void *msgprop,
               OCIType *payload_tdo, void **payload, void **payload_ind, OCIRaw **msgid, ub4 flags);
sword OCISubscriptionRegister(OCISvcCtx *svchp, OCISubscription **subscrhpp, ub2 count,
                              OCIError *errhp, ub4 mode);
sword OCISubscriptionUnRegister(OCISvcCtx *svchp, OCISubscription *subscrhp, OCIError *errhp,
                                ub4 mode);
sword OCISodaCollCreate(OCISvcCtx *svchp, const OraText *collname, ub4 collnamelen, void **coll,
                        OCIError *errhp, ub4 mode);
sword OCISodaCollOpen(OCISvcCtx *svchp, const OraText *collname, ub4 collnamelen, void **coll,
                      OCIError *errhp, ub4 mode);

/* XML DB contexts. */
xmlctx *OCIXmlDbInitXmlCtx(OCIEnv *envhp, OCISvcCtx *svchp, OCIError *errhp, ocixmldbparam *params,
                           ub4 num_params);
/* Free the documents made in the context first, since XmlFreeDocument still needs it. */
void OCIXmlDbFreeXmlCtx(xmlctx *xctx);
/* The arguments after err are not type-checked. Lengths must really be ub4 and the closing null
   should be written as a pointer, because a bare 0 is passed as an int. */
xmldocnode *XmlLoadDom(xmlctx *xctx, xmlerr *err, ...);
/* Can be called twice: without a buffer to learn the size, then with a buffer of that size. A
   result of 0 has to be judged together with *err. */
ub4 XmlSaveDom(xmlctx *xctx, xmlerr *err, xmlnode *root, ...);
void XmlFreeDocument(xmlctx *xctx, xmldocnode *doc);

#ifdef __cplusplus
}
#endif

#endif /* QEL_PLATFORM_OCI_H */
