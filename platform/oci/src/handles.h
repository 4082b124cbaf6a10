// The records behind the opaque OCI handles and descriptors, and the
// process-wide registry that tells a live handle from a wrong or freed
// pointer. Every exported function looks its handles up here first.
// Not here: what the handles do (env.cpp, session.cpp, stmt.cpp, ...).
//
// Invariants:
//  1. A pointer is a handle of kind T iff the registry maps it to T; freeing
//     removes it before the memory goes, so a stale pointer is refused.
//  2. An environment owns every handle allocated under it (freed with it); a
//     statement owns its binds, defines and select-list parameters.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "conn.h"
#include "convert.h"
#include "errors.h"
#include "oci.h"
#include "translate.h"

namespace oci_pg {

constexpr uint32_t kLiveMagic = 0x4F434948;  // "OCIH"

struct Handle {
  uint32_t magic = kLiveMagic;
  ub4 type = 0;                      // OCI_HTYPE_* or OCI_DTYPE_*
  OCIEnv *env = nullptr;             // owning environment (null for the environment)
  std::unique_ptr<char[]> user_mem;  // xtramem_sz of the allocation call
  // The first descriptor of an OCIArrayDescriptorAlloc array: how many it
  // made, and their user memory chunks as the caller was given them.
  ub4 array_count = 0;
  std::unique_ptr<void *[]> array_chunks;
  virtual ~Handle();
};

// Registry of live handles.
void registry_add(Handle *h);
void registry_remove(Handle *h);
// The handle at p when it is live and of `type` (0: any kind), else null.
Handle *registry_find(const void *p, ub4 type);

template <class T>
T *live(const void *p, ub4 type) {
  return static_cast<T *>(registry_find(p, type));
}

// Frees a handle or descriptor and everything it owns.
void destroy_handle(Handle *h);

struct ErrorRec {
  sb4 code = 0;
  std::string text;      // "ORA-nnnnn: message", UTF-8
  std::string name;      // object or column the failure is about, when known
  ub2 parse_offset = 0;  // OCI_ATTR_PARSE_ERROR_OFFSET: where in the statement
  ub4 row_offset = 0;    // OCI_ATTR_DML_ROW_OFFSET: the iteration of a batch error
};

// Select-list column as OCI describes it.
struct ColDesc {
  std::string name;  // UTF-8
  ub2 data_type = SQLT_CHR;
  ub2 data_size = 0;
  sb2 precision = 0;
  sb1 scale = 0;
  ub1 is_null = 1;
  ub1 charset_form = SQLCS_IMPLICIT;
  ub2 char_size = 0;
  ub1 char_used = 0;
  std::string type_name, schema_name;
};

// A column of a result as the server described it.
struct ServerCol {
  std::string name;
  Oid type = 0, table = 0;
  int attnum = 0, typmod = -1;
  SrcKind kind = SrcKind::Text;
  bool binary = false;  // the values come in binary format (see binary_value_text)
  // An interval's precisions: the fraction's from the type modifier, the
  // leading field's once the column is described (its declared form).
  IntervalShape interval;
  // Read in binary: a composite or array value (binary_structured_text).
  bool structured = false;
  // Read in binary: an SDO_GEOMETRY in its compact wire form (see
  // Conn::learn_sdo_wire), its type and origin those the plain text gave.
  bool sdo_wire = false;
  // Read in binary: one attribute of a run of one object column's
  // attributes that came as one value (see Conn::learn_st_fields): field
  // st_field of column st_carrier's value; -1: the column's own value.
  int st_carrier = -1, st_field = 0;
  int zone = 0;  // read in binary: the session's zone (seconds east of UTC) at the execute
};

struct PieceState;

// Which bind handle serves each placeholder of a translation (bind_for),
// and the placeholders an execution sends with their handles (all of them,
// used[0], or without RETURNING targets, used[1]): worked out again only
// when the translation or the statement's bind handles change.
struct BindMap {
  std::shared_ptr<const Translation> tr;
  uint64_t epoch = ~uint64_t(0);
  std::vector<OCIBind *> handle;  // by placeholder; null: not bound
  std::vector<size_t> used[2];
  std::vector<OCIBind *> used_handle[2];
};

}  // namespace oci_pg

struct OCIEnv : oci_pg::Handle {
  bool utf16 = true;
  ub2 ncharset = 0;  // national character set id; 0: the same as the client's
  ub4 mode = 0;
  oci_pg::ErrorRec error;  // failures reported on the environment itself
  // Guards children, memory and context_values: threads allocate and free
  // handles of one environment at once.
  std::mutex mu;
  std::unordered_set<oci_pg::Handle *> children;
  ub1 object_flags = 0;
  // OCIMemoryAlloc blocks and OCIContextSetValue values: the environment
  // owns the blocks until OCIMemoryFree or its own end (process.cpp).
  std::unordered_map<void *, std::unique_ptr<char[]>> memory;
  std::unordered_map<std::string, void *> context_values;
};

struct OCIError : oci_pg::Handle {
  oci_pg::ErrorRec rec;
  // The failed iterations of the last execution in OCI_BATCH_ERRORS mode,
  // read back through OCIParamGet(OCI_HTYPE_ERROR).
  std::vector<oci_pg::ErrorRec> batch;
};

struct OCISession;

struct OCIServer : oci_pg::Handle {
  std::string service;                                        // resolved service name
  std::vector<std::pair<std::string, std::string>> conninfo;  // libpq keywords
  std::string dbname;
  bool attached = false;
  std::shared_ptr<oci_pg::Conn> conn;  // made by the first session begun
  OCISession *owner = nullptr;         // session that opened conn
};

struct OCISession : oci_pg::Handle {
  std::string user, password;            // UTF-8; the password lives only in memory
  std::string user_client;               // as the client set it (for OCIAttrGet)
  std::string client_identifier;         // UTF-8
  std::string client_identifier_client;  // as the client set it
  std::string distinguished_name;
  std::string action;                      // OCI_ATTR_ACTION (SYS_CONTEXT's ACTION), UTF-8
  OCIServer *server = nullptr;             // set while begun
  OCISession *proxy_of = nullptr;          // OCI_ATTR_PROXY_CREDENTIALS
  std::vector<std::string> initial_roles;  // OCI_ATTR_INITIAL_CLIENT_ROLES, as Oracle stores names
  std::shared_ptr<oci_pg::Conn> conn;      // while begun: the server's, or a proxy's own
  // A second server session of the same user for autonomous blocks, opened
  // at the first one and closed with the session.
  std::shared_ptr<oci_pg::Conn> autonomous;
  bool begun = false;
  ub4 mode = 0;
  std::string driver_name_client;     // OCI_ATTR_DRIVER_NAME as the client set it
  std::string current_schema;         // OCI_ATTR_CURRENT_SCHEMA, as Oracle stores names
  std::string current_schema_client;  // as the client set it
  // The application context (OCI_ATTR_APPCTX_SIZE): the list parameter the
  // client fills through OCIParamGet, its elements the entries; the
  // session owns and frees them.
  OCIParam *appctx = nullptr;
  ~OCISession() override;
};

struct OCISvcCtx : oci_pg::Handle {
  OCIServer *server = nullptr;
  OCISession *session = nullptr;
  oci_pg::Handle *trans = nullptr;
  ub4 stmt_cache_size = 20;
  bool logon_owned = false;  // OCILogon made server and session
};

struct OCIBind;
struct OCIDefine;
struct OCIParam;

struct OCIStmt : oci_pg::Handle {
  std::string text;  // UTF-8 statement text as prepared
  std::shared_ptr<const oci_pg::Translation> tr;
  std::vector<OCIBind *> binds;
  uint64_t bind_epoch = 0;  // bumped whenever binds gains or loses a handle
  oci_pg::BindMap bind_map;
  std::vector<OCIDefine *> defines;  // index = position - 1
  std::vector<OCIParam *> params;    // handed out by OCIParamGet
  OCISvcCtx *svc = nullptr;          // of the last execution
  std::weak_ptr<oci_pg::Conn> conn;  // of the last execution; may be gone
  std::unique_ptr<oci_pg::Cursor> cursor;
  std::vector<oci_pg::ServerCol> cols;
  // The session's wire types when a column is read in binary as a
  // composite or array value (ServerCol::structured).
  std::shared_ptr<const oci_pg::WireTypes> wire_types;
  std::vector<oci_pg::ColDesc> desc;  // filled on demand
  bool described = false;
  bool executed = false;
  ub4 row_count = 0;      // rows fetched (query) or processed (DML)
  ub4 rows_fetched = 0;   // rows of the last fetch call
  ub4 prefetch_rows = 0;  // 0: the default
  ub4 prefetch_memory = 0;
  ub4 rows_returned = 0;  // RETURNING rows of the current iteration
  std::unique_ptr<oci_pg::PieceState> piece;
  std::vector<oci_pg::ParamRow> param_rows;  // parameter buffers, reused by each execution
  // The multi-row INSERT text of an array execution, made once for its
  // translation and row count (values_tr keeps that translation alive).
  std::shared_ptr<const oci_pg::Translation> values_tr;
  ub4 values_rows = 0;
  std::string values_text;
  std::string key;          // OCIStmtPrepare2 cache key
  std::string text_client;  // the text as OCI_ATTR_STATEMENT returns it
  // Describe texts (column, type and schema names) as handed to the client,
  // by (position, attribute): they stay valid for the statement's lifetime,
  // whatever happens to the parameter descriptor they were read through.
  std::map<std::pair<ub4, ub4>, std::string> param_texts;
  // The placeholders' names as OCIStmtGetBindInfo hands them out (client
  // text), valid until the statement is prepared again or freed.
  std::vector<std::string> bind_names_client;
  ub2 parse_error_offset = 0;  // of the last failed execution
  ub4 dml_errors = 0;          // OCI_ATTR_NUM_DML_ERRORS of the last execution
  int broken_with = 0;         // Oracle error of every execute and fetch (oci_fault.h)
  int fetch_fault = 0;         // Oracle error of one later fetch call (oci_fault.h)
  ub4 fetch_fault_after = 0;   // fetch calls that still succeed before it
  int define_fault = 0;        // Oracle error of the next define call (oci_fault.h)
  std::string rowid;           // ROWID of the row the last INSERT made, or empty
  // The last DML execution ran the translation's returning_rows_sql: the
  // server's last two values are each row's table and address, hidden
  // from the client and given to the LOB locators it returns.
  bool returning_rows = false;
  // The last execution ran the translation's locator_sql: the server's last
  // column is each row's address, hidden from the client. The address of
  // the row being stored, shared by the row's LOB locators (a write through
  // one moves the row for all), and which fetched row it is.
  bool row_addresses = false;
  // The last execution of a query: its translation, the rows the client
  // fetched from it, and whether it read VARCHAR2 or NVARCHAR2 columns in
  // binary (see exec_query).
  const oci_pg::Translation *last_query = nullptr;
  ub4 last_query_rows = 0;
  bool last_query_strings = false;
  std::shared_ptr<std::string> row_address;
  const void *row_address_batch = nullptr;
  int row_address_row = -1;
  // The session's date and timestamp models when the statement last ran
  // (null: the defaults): DATE and TIMESTAMP values fetched as text follow
  // them.
  std::shared_ptr<const oci_pg::NlsFormats> nls;
  // PL/SQL blocks: the types of the parameters the binds are passed to, as
  // the server answered them (empty: the bind's own type), for the bind
  // types (SQLT codes) they were asked for.
  std::vector<std::string> param_types;
  std::vector<uint16_t> param_types_sqlt;
  // PL/SQL blocks: integer literals passed to routines go as NUMBER (a call
  // of them was ambiguous to the server).
  bool numeric_literals = false;
  // DML and queries: the translation that reads character binds in DATE
  // and TIMESTAMP places by the session's formats (dated_translation),
  // made from dated_from for the binds marked in dated_binds ('c' a
  // character bind in its place's type), the session and its DDL epoch.
  std::shared_ptr<const oci_pg::Translation> dated_tr, dated_from;
  std::string dated_binds;
  const oci_pg::Conn *dated_conn = nullptr;
  uint64_t dated_epoch = 0;
  ~OCIStmt() override;
  OCISvcCtx *cache_svc = nullptr;
};

struct OCIBind : oci_pg::Handle {
  OCIStmt *stmt = nullptr;
  std::string name;  // upper-cased, no ':'; empty for a positional bind
  ub4 pos = 0;       // 1-based for positional binds
  void *valuep = nullptr;
  sb4 value_sz = 0;
  ub2 dty = 0;
  void *indp = nullptr;
  ub2 *alenp = nullptr;
  ub2 *rcodep = nullptr;
  ub4 maxarr_len = 0;
  ub4 *curelep = nullptr;
  ub4 mode = 0;
  ub4 skip_value = 0, skip_ind = sizeof(sb2), skip_len = sizeof(ub2), skip_rc = sizeof(ub2);
  OCICallbackInBind in_cb = nullptr;
  void *in_ctx = nullptr;
  OCICallbackOutBind out_cb = nullptr;
  void *out_ctx = nullptr;
  ub1 csform = SQLCS_IMPLICIT;
  ub2 csid = 0;
  sb4 maxdata = 0;
  // OCIBindObject: type, instance pointers and indicator pointers per iteration.
  const OCIType *obj_type = nullptr;
  void **obj_values = nullptr;
  void **obj_inds = nullptr;
};

struct OCIDefine : oci_pg::Handle {
  OCIStmt *stmt = nullptr;
  ub4 pos = 0;
  void *valuep = nullptr;
  sb4 value_sz = 0;
  ub2 dty = 0;
  void *indp = nullptr;
  ub2 *rlenp = nullptr;
  ub2 *rcodep = nullptr;
  ub4 mode = 0;
  ub4 skip_value = 0, skip_ind = sizeof(sb2), skip_len = sizeof(ub2), skip_rc = sizeof(ub2);
  OCICallbackDefine cb = nullptr;
  void *cb_ctx = nullptr;
  ub1 csform = SQLCS_IMPLICIT;
  ub2 csid = 0;
  ub4 lob_prefetch_size = 0;
  boolean lob_prefetch_length = 0;
  // OCIDefineObject: type, instance pointers and indicator pointers per row.
  const OCIType *obj_type = nullptr;
  void **obj_values = nullptr;
  void **obj_inds = nullptr;
};

struct OCIParam : oci_pg::Handle {
  OCIStmt *stmt = nullptr;  // owner for select-list parameters
  oci_pg::ColDesc desc;
  std::string name_client, type_client, schema_client;  // client-encoded texts
  ub4 pos = 0;
  // OCIDescribeAny parameters (describe_any.cpp); ptype 0: a select-list column.
  ub1 ptype = 0;
  std::vector<OCIParam *> list;  // a list's elements; a table's or type's one list
  OCIParam *elem = nullptr;      // a collection type's element
  OCIType *tdo = nullptr;        // the named type described or referred to
  ub4 objid = 0;
  ub2 typecode = 0;
  ub4 num_elems = 0;
  // An entry of a session's application context (OCI_ATTR_APPCTX_LIST):
  // its session, and its namespace, attribute and value (UTF-8) once set.
  OCISession *appctx_of = nullptr;
  std::optional<std::string> ctx_name, ctx_attr, ctx_value;
};

// Owns the parameters of its last OCIDescribeAny (describe_any.cpp).
struct OCIDescribe : oci_pg::Handle {
  std::vector<OCIParam *> params;  // params[0]: the described object
  ~OCIDescribe() override;
};
struct OCISnapshot : oci_pg::Handle {};
struct OCIRowid : oci_pg::Handle {
  std::string text;
};
struct OCITrans : oci_pg::Handle {};
// Pools are not offered: their handles exist so that a client allocates
// one and hears ORA-03001 from the pool calls and attributes (unsupported.cpp).
struct OCISPool : oci_pg::Handle {};
struct OCICPool : oci_pg::Handle {};
struct OCIComplexObject : oci_pg::Handle {};

// A LOB locator holds the LOB's value itself: a fetched LOB (read-only
// here) or a temporary one the client writes and then binds.
struct OCILobLocator : oci_pg::Handle {
  std::string data;  // BLOB bytes, or CLOB text as UTF-16 units
  bool is_clob = false;
  bool initialized = false;
  bool temporary = false;
  bool persistent = false;  // came from a table: writes would have to reach the row
  ub1 csform = SQLCS_IMPLICIT;
  size_t poll_at = 0;   // next byte of a piecewise read or write in progress
  size_t poll_end = 0;  // end of the range a piecewise read hands out
  bool polling = false;
  bool open = false;        // between OCILobOpen and OCILobClose
  std::string utf8;         // a CLOB's text in UTF-8, for UTF-8 readers
  bool utf8_valid = false;  // utf8 matches data
  uint64_t identity = 0;    // which LOB: new per temporary LOB and per fetch, kept by assignment
  // A locator the client wrote into without making it a LOB first: a
  // temporary LOB whose kind its bind decides (data holds the bytes as the
  // client wrote them until then).
  bool kind_pending = false;
  // A fetched LOB of a row locked FOR UPDATE, or one an INSERT or UPDATE
  // returned from a column: its table, column (by number, or by name with
  // the attribute of an object column) and row address, where writes
  // through the locator are stored (0: unknown, so the LOB cannot be
  // written).
  Oid row_table = 0;
  int row_column = 0;
  std::string row_column_name, row_attribute;
  std::shared_ptr<std::string> row_address;  // shared by the row's locators
};

struct OCIDateTime : oci_pg::Handle {
  sb2 year = 1;
  ub1 month = 1, day = 1, hour = 0, minute = 0, second = 0;
  ub4 fsec = 0;
  sb2 tz_minutes = 0;
};

struct OCIInterval : oci_pg::Handle {
  sb4 days = 0, months = 0;
  sb8 nanos = 0;
};

namespace oci_pg {

// Records an Oracle error on an error handle (or the environment) and
// returns OCI_ERROR; a warning variant returns OCI_SUCCESS_WITH_INFO.
sword fail(OCIError *e, int code, const std::string &detail = {});
sword fail(OCIError *e, const OraError &oe);
sword warn(OCIError *e, int code, const std::string &detail = {});
void clear_error(OCIError *e);
// After a failed execution of `statement` (UTF-8): the offset of the name the
// recorded error is about (ORA-00942, ORA-00904), kept on the record for
// OCI_ATTR_PARSE_ERROR_OFFSET; 0 when not known.
ub2 note_parse_offset(OCIError *e, const std::string &statement);
void set_env_error(OCIEnv *env, int code);

// Exported entry points run their body through this: no exception leaves
// the library (out of memory gives ORA-04030, anything else ORA-00600).
template <class F>
sword guarded(OCIError *e, F &&body) {
  try {
    return body();
  } catch (const std::bad_alloc &) {
    return e ? fail(e, ORA_OUT_OF_MEMORY) : OCI_ERROR;
  } catch (...) {
    return e ? fail(e, ORA_INTERNAL, "[oci runtime]") : OCI_ERROR;
  }
}

// The error handle to report into: errhp when live, else null.
OCIError *error_of(OCIError *errhp);

}  // namespace oci_pg
