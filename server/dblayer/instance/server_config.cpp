// SERVER_CONFIG: the server parameters of one repository instance. Owns the
// table (create, probe, migrate), the reader that fills the host's
// DB_ServerConfigRecord and the writer that stores a whole record through
// the svr_config_util package. The connection's copy of some values is the
// instance init's (instance_settings.cpp), not this module's.
//
// Invariants:
//   1. The reader clears the whole record before filling it; host-owned
//      fields are never read from nor written to the table.
//   2. The dedicated slot svr_config_cursor holds the select and its fetch
//      block between reads of the connection's own schema; any other schema
//      is read through a slot prepared and released within the call.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "instance_internal.h"
#include "qel_env.h"
#include "qel_printf.h"
#include "qel_string.h"
#include "system_table_ddl.h"

namespace {

// Both the array length in FetchBlock and the row count passed to db_sda_fetch. The two must stay
// equal, since a larger fetch would write past the arrays.
constexpr int kFetchRows = 100;
// Widths are in bytes while the text is UTF-16, so 64 bytes hold 31 units and a terminator.
// WriteBinds halves kTextBytes for the same reason.
constexpr int kNameBytes = 64;
constexpr int kTextBytes = 1024;

// The fetch block, held as the slot's bind_buffer between calls.
struct FetchBlock {
  // One array per column, the row being the first index, so each array can be defined to the
  // driver as a whole. The block comes to about 110 KB, and its address must stay fixed while the
  // statement is defined on it.
  char names[kFetchRows][kNameBytes];
  char texts[kFetchRows][kTextBytes];
  int32_t numbers[kFetchRows];
  ub2 name_lengths[kFetchRows];
  ub2 text_lengths[kFetchRows];
  // An indicator of -1 marks a NULL column. The value beside it is then not used: S_apply_row
  // takes 0 for the number and leaves TEMP as it was.
  sb2 name_ind[kFetchRows];
  sb2 text_ind[kFetchRows];
  sb2 number_ind[kFetchRows];
};

// How a row's value becomes a field. R_SWITCH folds nonzero numbers to 1, R_PRECISION turns 0 into
// 64, R_LOGS ignores the value, and R_TEMP takes the text column instead of the number.
enum ReadRule { R_PLAIN, R_SWITCH, R_PRECISION, R_LOGS, R_TEMP };

// Ties a row name to a byte offset in DB_ServerConfigRecord, so that reader and writer can loop
// over a table instead of naming each field. A null name ends a table.
struct ReadParam {
  const char *name;
  size_t offset;
  ReadRule rule;
};

// Uses one token as both row name and field name. An entry where the two differ is written out by
// hand, as with MAXBUFCOUNT, which fills MINBUFOBJECTS. In the reading table, a new name that is a
// prefix of another must come after it, or it would take the longer name's rows.
#define P(field, rule) \
  { #field, offsetof(DB_ServerConfigRecord, field), rule }
// Matching order of the rows' names; the first prefix match wins.
const ReadParam kReadParams[] = {
    P(CONNECTIONS, R_PLAIN),
    P(MINBUFSIZE, R_PLAIN),
    P(MAXBUFSIZE, R_PLAIN),
    P(MINBUFOBJECTS, R_PLAIN),
    {"MAXBUFCOUNT", offsetof(DB_ServerConfigRecord, MINBUFOBJECTS), R_PLAIN},
    P(LOGS, R_LOGS),
    P(MAXBLOBSIZE, R_PLAIN),
    P(BLOBMEM, R_PLAIN),
    P(AUTOCOMMIT, R_PLAIN),
    P(MAXINITIALFEATS, R_PLAIN),
    P(MAXDISTINCT, R_PLAIN),
    P(STREAMPOOLSIZE, R_PLAIN),
    P(SHAPEPTSBUFSIZE, R_PLAIN),
    P(ATTRBUFSIZE, R_PLAIN),
    P(RASTERBUFSIZE, R_PLAIN),
    P(MAXARRAYSIZE, R_PLAIN),
    P(MAXARRAYBYTES, R_PLAIN),
    P(MAXTIMEDIFF, R_PLAIN),
    P(STATUS, R_PLAIN),
    P(DEFAULTPRECISION, R_PRECISION),
    P(TLMINTERVAL, R_PLAIN),
    P(STATECACHING, R_SWITCH),
    P(STATEAUTOLOCKING, R_SWITCH),
    P(LAYERAUTOLOCKING, R_SWITCH),
    P(INT64TYPES, R_SWITCH),
    P(TCPKEEPALIVE, R_SWITCH),
    P(READONLY, R_SWITCH),
    P(TEMP, R_TEMP),
    P(MAXSTANDALONELOGS, R_PLAIN),
    P(ALLOWSESSIONLOGFILE, R_SWITCH),
    P(LOGFILEPOOLSIZE, R_PLAIN),
    P(HOLDLOGPOOLTABLES, R_SWITCH),
    P(LARGEIDBLOCK, R_PLAIN),
    P(SMALLIDBLOCK, R_PLAIN),
    P(ERRLOGMODE, R_PLAIN),
    P(PROCSTATS, R_PLAIN),
    P(PRECISION10, R_SWITCH),
    P(DETECT8XNULLSHAPE, R_SWITCH),
    P(DISABLEDC, R_SWITCH),
    P(TRIMLOCKINGTYPE, R_PLAIN),
    P(MAXGRIDSPERFEAT, R_PLAIN),
    {nullptr, 0, R_PLAIN}};

// Storing order of the writer; TEMP is the one text.
const ReadParam kWriteParams[] = {P(CONNECTIONS, R_PLAIN),
                                  P(RASTERBUFSIZE, R_PLAIN),
                                  P(MINBUFSIZE, R_PLAIN),
                                  P(MAXBUFSIZE, R_PLAIN),
                                  P(MINBUFOBJECTS, R_PLAIN),
                                  P(MAXTIMEDIFF, R_PLAIN),
                                  P(TEMP, R_TEMP),
                                  P(MAXBLOBSIZE, R_PLAIN),
                                  P(BLOBMEM, R_PLAIN),
                                  P(AUTOCOMMIT, R_PLAIN),
                                  P(MAXINITIALFEATS, R_PLAIN),
                                  P(MAXDISTINCT, R_PLAIN),
                                  P(SHAPEPTSBUFSIZE, R_PLAIN),
                                  P(ATTRBUFSIZE, R_PLAIN),
                                  P(MAXARRAYSIZE, R_PLAIN),
                                  P(MAXARRAYBYTES, R_PLAIN),
                                  P(STREAMPOOLSIZE, R_PLAIN),
                                  P(STATECACHING, R_PLAIN),
                                  P(TCPKEEPALIVE, R_PLAIN),
                                  P(READONLY, R_PLAIN),
                                  P(STATUS, R_PLAIN),
                                  P(DEFAULTPRECISION, R_PRECISION),
                                  P(TLMINTERVAL, R_PLAIN),
                                  P(STATEAUTOLOCKING, R_PLAIN),
                                  P(LAYERAUTOLOCKING, R_PLAIN),
                                  P(INT64TYPES, R_PLAIN),
                                  P(MAXSTANDALONELOGS, R_PLAIN),
                                  P(ALLOWSESSIONLOGFILE, R_PLAIN),
                                  P(LOGFILEPOOLSIZE, R_PLAIN),
                                  P(HOLDLOGPOOLTABLES, R_PLAIN),
                                  P(LARGEIDBLOCK, R_PLAIN),
                                  P(SMALLIDBLOCK, R_PLAIN),
                                  P(ERRLOGMODE, R_PLAIN),
                                  P(PROCSTATS, R_PLAIN),
                                  P(PRECISION10, R_PLAIN),
                                  P(DETECT8XNULLSHAPE, R_PLAIN),
                                  P(DISABLEDC, R_PLAIN),
                                  P(TRIMLOCKINGTYPE, R_PLAIN),
                                  P(MAXGRIDSPERFEAT, R_PLAIN),
                                  {nullptr, 0, R_PLAIN}};
#undef P

// Valid only for offsets of int32_t fields. TEMP and LOGS are texts, so their rules must not read
// or write through this pointer.
int32_t *S_field(DB_ServerConfigRecord *r, size_t offset) {
  return reinterpret_cast<int32_t *>(reinterpret_cast<char *>(r) + offset);
}

// Gives the record its values for a missing table or missing rows. Fields not named here stay 0
// from the memset. value_without_row and skip_layer_discovery have no entry in kReadParams, so no
// row can change what is set here.
void S_set_defaults(DB_ServerConfigRecord *r) {
  memset(r, 0, sizeof *r);
  r->CONNECTIONS = 64;
  r->value_without_row = 10;
  r->MINBUFSIZE = 16384;
  r->MAXBUFSIZE = 65536;
  r->MINBUFOBJECTS = 512;
  r->MAXBLOBSIZE = -1;
  r->BLOBMEM = 1000000;
  r->AUTOCOMMIT = 1000;
  r->MAXINITIALFEATS = 10000;
  r->MAXDISTINCT = 512;
  r->STREAMPOOLSIZE = 6;
  r->SHAPEPTSBUFSIZE = 400000;
  r->ATTRBUFSIZE = 50000;
  r->RASTERBUFSIZE = 204800;
  r->MAXARRAYSIZE = 100;
  r->MAXARRAYBYTES = 550000;
  r->MAXTIMEDIFF = -1;
  r->STATUS = 1;
  r->STATECACHING = 1;
  r->DEFAULTPRECISION = 64;
  r->TLMINTERVAL = 1;
  r->HOLDLOGPOOLTABLES = 1;
  r->SMALLIDBLOCK = 16;
  r->ERRLOGMODE = 7;
  r->PROCSTATS = -1;
  r->skip_layer_discovery = 1;
  r->MAXGRIDSPERFEAT = 8000;
  // The environment decides TEMP before any row is seen. S_apply_row may then keep this value in
  // preference to the table's.
  const char *tmp = SES_getenv("QELTMP");
  std::u16string temp = db_wformat("%s", tmp ? tmp : "/tmp");
  db_wcopy(r->TEMP, DB_SERVER_CONFIG_TEXT_UNITS, temp.c_str());
}

// Compares just as many units as the parameter name has, ignoring case, so a row called "tempdir"
// would match TEMP. Null means the row is unknown, and the caller skips it.
const ReadParam *S_match_param(const SE_WCHAR *name) {
  for (const ReadParam *p = kReadParams; p->name; p++) {
    std::u16string want = db_wformat("%s", p->name);
    if (SES_wstrncasecmp(name, want.c_str(), want.size()) == 0) return p;
  }
  return nullptr;
}

// Stores one fetched row in the record. Unknown names are passed over without an error, so extra
// rows in the table do not stop the read.
void S_apply_row(DB_ServerConfigRecord *r, const FetchBlock &b, int row, int validate_temp) {
  const SE_WCHAR *name = reinterpret_cast<const SE_WCHAR *>(b.names[row]);
  const ReadParam *p = S_match_param(name);
  if (!p) return;
  // A NULL number counts as 0 before the rule is applied: a switch becomes 0, a plain field
  // becomes 0 and DEFAULTPRECISION becomes 64. A row with NULL therefore replaces the default,
  // unlike a row that is absent.
  int32_t number = b.number_ind[row] == -1 ? 0 : b.numbers[row];
  int32_t *field = S_field(r, p->offset);
  switch (p->rule) {
    case R_PLAIN:
      *field = number;
      break;
    case R_SWITCH:
      *field = number != 0 ? 1 : 0;
      break;
    case R_PRECISION:
      *field = number == 0 ? 64 : number;
      break;
    case R_LOGS:
      db_wcopy(r->LOGS, DB_SERVER_CONFIG_TEXT_UNITS, u"UNUSED");
      break;
    case R_TEMP:
      // With validate_temp set, the TEMP already in the record stays when validate_pathW answers 0
      // for it, and the row is ignored. Otherwise the row's text replaces it, unless that text is
      // NULL.
      if (validate_temp && validate_pathW(r->TEMP) == 0) break;
      if (b.text_ind[row] != -1)
        db_wcopy(r->TEMP, DB_SERVER_CONFIG_TEXT_UNITS,
                 reinterpret_cast<const SE_WCHAR *>(b.texts[row]));
      break;
  }
}

// Must run after the rows are applied, because QELTRIMLOCKING overrides the stored value. An unset
// or unrecognized variable leaves the table's number, with 0 becoming 3. For example, a row of 1
// stays 1 without the variable and becomes 2 under "all".
void S_apply_trim_locking(DB_ServerConfigRecord *r) {
  const char *v = SES_getenv("QELTRIMLOCKING");
  if (v && strcasecmp(v, "ALL") == 0)
    r->TRIMLOCKINGTYPE = 2;
  else if (v && strcasecmp(v, "NONE") == 0)
    r->TRIMLOCKINGTYPE = 1;
  else if (v && strcasecmp(v, "COMPRESS") == 0)
    r->TRIMLOCKINGTYPE = 3;
  else if (r->TRIMLOCKINGTYPE == 0)
    r->TRIMLOCKINGTYPE = 3;
}

// The dedicated slot for the connection's own schema, else null.
DB_ConnectionCursor *S_dedicated_slot(DB_ConnectionRecord *conn) {
  // The schema counts as the connection's own when it equals the cache's schema name exactly or
  // the admin user in any case. Any other schema must not use the held slot, whose SQL text names
  // the schema it was prepared for.
  if (SES_wstrcmp(conn->schema_owner, conn->cache_schema_name) == 0 ||
      SES_wstrcasecmp(conn->schema_owner, conn->admin_user) == 0) {
    // The first match through the admin user also names the cache's schema if it has no name yet,
    // so this lookup can change the connection.
    if (!conn->cache_schema_name[0]) db_cache_set_schema_name(conn, conn->schema_owner);
    return &conn->svr_config_cursor;
  }
  return nullptr;
}

// Positions follow the column order of the select in S_prepare_slot, so changing one means
// changing the other. The first failure stops the chain and its code is returned.
int S_define_block(DB_SDA_DEF *sda, FetchBlock *b) {
  int rc = db_sda_define_by_pos(sda, 1, b->names, kNameBytes, SQLT_STR, b->name_ind,
                                b->name_lengths, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 2, b->texts, kTextBytes, SQLT_STR, b->text_ind, b->text_lengths,
                              nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 3, b->numbers, 4, SQLT_INT, b->number_ind, nullptr, nullptr);
  return rc;
}

// Step 6 of the read: prepare the select and define the fetch block.
int S_prepare_slot(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot) {
  // The block is allocated on the heap because the defines keep pointing into it after this call
  // returns. It is reused if an earlier attempt left one in the slot.
  if (!slot->bind_buffer) slot->bind_buffer = calloc(1, sizeof(FetchBlock));
  if (!slot->bind_buffer) return SE_OUT_OF_MEMORY;
  SES_wsprintf(conn->slot_sql_text,
               "SELECT prop_name, char_prop_value, num_prop_value FROM %U.SERVER_CONFIG ",
               conn->schema_owner);
  db_sda_init(conn, &slot->sda);
  slot->sda.ndfn_cols = 3;
  int rc = db_sda_prepare_stmt(&slot->sda, conn->slot_sql_text);
  if (rc != SE_SUCCESS) return rc;
  if (S_define_block(&slot->sda, static_cast<FetchBlock *>(slot->bind_buffer)) != 0) {
    // The driver's error is recorded before the free, as it is read through the statement being
    // released.
    dberr(conn, db_sda_oci_error(&slot->sda));
    db_sda_free(&slot->sda);
    return SE_DB_IO_ERROR;
  }
  // Set only once both prepare and define have succeeded, because S_read_svr_config_table takes it
  // to mean that the statement can be executed at once. The held_cursors count goes with it, and
  // DB_server_config_read takes it back for a temporary slot.
  slot->prepared = 1;
  slot->hits++;
  conn->held_cursors++;
  return SE_SUCCESS;
}

// Step 7 and 8: every row, 100 at a time.
int S_fetch_rows(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot, DB_ServerConfigRecord *r,
                 int validate_temp) {
  FetchBlock *b = static_cast<FetchBlock *>(slot->bind_buffer);
  // Zero iterations: the select is opened without fetching, and the loop below brings in the rows.
  // A positive result is a driver error to be recorded, while a negative one is already a status
  // and is passed on.
  int rc = db_sda_execute_stmt(&slot->sda, 0, DB_EXEC_PLAIN);
  if (rc != 0) {
    if (rc > 0) dberr(conn, db_sda_oci_error(&slot->sda));
    return rc > 0 ? SE_DB_IO_ERROR : rc;
  }
  for (;;) {
    // rows_processed is a running total, so the size of a batch is the difference across the
    // fetch. With 140 rows the first fetch gives 100 and the second 140 - 100 = 40.
    int32_t before = slot->sda.rows_processed;
    rc = db_sda_fetch(&slot->sda, kFetchRows);
    if (rc != 0 && rc != DB_ORA_NO_DATA) {
      dberr(conn, db_sda_oci_error(&slot->sda));
      return SE_DB_IO_ERROR;
    }
    int rows = static_cast<int>(slot->sda.rows_processed - before);
    // Rows are applied before the end is tested, since the last, partly filled batch arrives
    // together with DB_ORA_NO_DATA. Leaving on that code first would lose the 40 rows of the
    // example. The test for 0 rows keeps the loop from running on without progress.
    for (int i = 0; i < rows; i++) S_apply_row(r, *b, i, validate_temp);
    if (rc == DB_ORA_NO_DATA || rows == 0) return SE_SUCCESS;
  }
}

// Counts the rows of the layer table to size the layer cache. A failure here fails the whole
// configuration read, although the parameters have been filled by then.
int S_layer_cache_size(DB_ConnectionRecord *conn, DB_ServerConfigRecord *r) {
  SE_WCHAR table[80];
  db_make_layer_table_name(conn, table);
  int32_t count = 0;
  int rc =
      S_count_query(conn, db_wformat("SELECT COUNT(*) FROM %U", table), nullptr, false, &count);
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0, "Error %d in getting layer count for instance.\n", rc);
    return rc;
  }
  // Rounds down to a multiple of 5 and adds 10, leaving 6 to 10 spare entries. No layers give 10,
  // 23 layers give 20 + 10 = 30, and 25 give 35.
  r->layer_cache_size = (count / 5) * 5 + 10;
  return SE_SUCCESS;
}

// The statement goes before the buffer because its defines point into that memory.
void S_release_temporary(DB_ConnectionCursor *slot) {
  db_sda_free(&slot->sda);
  free(slot->bind_buffer);
  slot->bind_buffer = nullptr;
}

// Fills a record that already holds the defaults: rows first, then the environment's override,
// then the layer count. Any failure ends the read with the record partly filled.
int S_read_svr_config_table(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot, int validate_temp,
                            DB_ServerConfigRecord *r) {
  int rc = SE_SUCCESS;
  if (slot->prepared) {
    slot->hits++;
    // A held statement is executed again with the defines from its first use, so the block is
    // zeroed in place and must not be reallocated.
    memset(slot->bind_buffer, 0, sizeof(FetchBlock));
  } else {
    rc = S_prepare_slot(conn, slot);
  }
  if (rc == SE_SUCCESS) rc = S_fetch_rows(conn, slot, r, validate_temp);
  if (rc != SE_SUCCESS) return rc;
  S_apply_trim_locking(r);
  return S_layer_cache_size(conn, r);
}

// ---- Writer --------------------------------------------------------------

struct WriteBinds {
  // One parameter on its way to the package. A value travels either as text or as number, and
  // text_ind tells the error and log helpers which of the two to show.
  SE_WCHAR name[DB_SERVER_CONFIG_NAME_UNITS];
  SE_WCHAR text[kTextBytes / 2];
  sb2 text_ind;
  int32_t number;
  sb2 number_ind;
  DB_PackageOutcome outcome;
};

// The member name is joined into a format string in which %U becomes the schema, so it must not
// contain a percent sign.
std::u16string S_block(DB_ConnectionRecord *conn, const char *member) {
  std::string body = std::string("BEGIN /* Korvex plsql */ %U.svr_config_util.") + member +
                     " (:prop_name,:char_prop_value,:num_prop_value);";
  return db_package_block(body.c_str(), conn->schema_owner);
}

// Callback for db_package_execute, with the WriteBinds as context. The name is bound by exact
// length without its terminator, so "TEMP" is 8 bytes, while the text is bound as a terminated
// string in a full-size buffer. The name has no indicator because it is never NULL.
int S_bind_all(DB_SDA_DEF *sda, void *context) {
  auto *b = static_cast<WriteBinds *>(context);
  sb4 name_bytes = static_cast<sb4>(SES_wstrlen(b->name) * sizeof(SE_WCHAR));
  int rc = db_sda_bind_by_name(sda, ":prop_name", b->name, name_bytes, SQLT_CHR, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":char_prop_value", b->text, kTextBytes, SQLT_STR, &b->text_ind,
                             nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":num_prop_value", &b->number, 4, SQLT_INT, &b->number_ind,
                             nullptr);
  return rc;
}

// Reports the refused parameter to the caller, if one was asked for. A NULL text is shown as an
// empty string.
void S_fill_error(DB_ServerConfigErrorRecord *error, const WriteBinds &b) {
  if (!error) return;
  db_wcopy(error->prop_name, DB_SERVER_CONFIG_NAME_UNITS, b.name);
  db_wcopy(error->char_prop_value, DB_SERVER_CONFIG_TEXT_UNITS, b.text_ind == -1 ? u"" : b.text);
  error->num_prop_value = b.number;
}

// One run of one block (S_bind_execute).
int S_bind_execute(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, const char *member, WriteBinds *b,
                   DB_ServerConfigErrorRecord *error) {
  // Failure shows at two levels: a nonzero rc means the block itself did not run through, while
  // outcome.sql_code carries an error reported by the package from a block that did. Both fill the
  // error record, but only the second is translated by db_plsql_call_status.
  int rc = db_package_execute(sda, S_bind_all, b, DB_EXEC_PLAIN, &b->outcome);
  if (rc != 0) {
    S_fill_error(error, *b);
    return rc;
  }
  if (b->outcome.sql_code == 0) return SE_SUCCESS;
  std::u16string message =
      db_wformat("Error executing stored procedure svr_config_util.%s", member);
  int status =
      db_plsql_call_status(conn, b->outcome.sql_code, b->outcome.error_string, message.c_str());
  S_fill_error(error, *b);
  return status;
}

void S_log_write_failure(DB_ConnectionRecord *conn, const WriteBinds &b) {
  SES_print_qelerr(
      db_conn_log(conn), 0,
      "S_insert_update_server_config_table():\n\t Error insert data to server_config table.\n");
  if (b.text_ind != -1)
    SES_print_qelerr(db_conn_log(conn), 0,
                     "Error inserting following data into Server Config table:\n\tProperty name: "
                     "%U\n\tCharactor property value : %U\n",
                     b.name, b.text);
  else
    SES_print_qelerr(db_conn_log(conn), 0,
                     "Error inserting following data into Server Config table:\n\tProperty name: "
                     "%U\n\tNumeric property value : %d\n",
                     b.name, b.number);
}

// Insert, else update, one parameter (S_insert_update_server_config_table).
int S_store_param(DB_ConnectionRecord *conn, DB_SDA_DEF sda[2], const ReadParam &p,
                  DB_ServerConfigRecord *r, DB_ServerConfigErrorRecord *error) {
  // Zeroing leaves number_ind at 0, so TEMP is stored with the number 0 rather than NULL. Numeric
  // parameters are stored with a NULL text, through text_ind.
  WriteBinds b{};
  std::u16string name = db_wformat("%s", p.name);
  db_wcopy(b.name, DB_SERVER_CONFIG_NAME_UNITS, name.c_str());
  b.text_ind = -1;
  if (p.rule == R_TEMP) {
    db_wcopy(b.text, kTextBytes / 2, r->TEMP);
    b.text_ind = 0;
  } else {
    int32_t *field = S_field(r, p.offset);
    // The correction is written into the caller's record too, so record and table agree on 64.
    if (p.rule == R_PRECISION && *field == 0) *field = 64;
    b.number = *field;
  }
  // Any failure of the insert leads to the update, not just a name that already exists. Only when
  // both fail is the parameter logged and the write given up.
  if (S_bind_execute(conn, &sda[0], "insert_server_config", &b, error) == SE_SUCCESS)
    return SE_SUCCESS;
  if (S_bind_execute(conn, &sda[1], "update_server_config", &b, error) == SE_SUCCESS) {
    // The failed insert left its error on the connection. Once the update has succeeded, that
    // error must not be taken for the result.
    DB_instance_clear_xerr(conn);
    return SE_SUCCESS;
  }
  S_log_write_failure(conn, b);
  return SE_DB_IO_ERROR;
}

// Prepares the insert as element 0 and the update as element 1, the order S_store_param relies on.
// On success the caller must free both; on failure nothing is left to free.
int S_prepare_blocks(DB_ConnectionRecord *conn, DB_SDA_DEF sda[2]) {
  const char *members[2] = {"insert_server_config", "update_server_config"};
  for (int i = 0; i < 2; i++) {
    db_sda_init(conn, &sda[i]);
    sda[i].nbind_cols = 5;
    std::u16string sql = S_block(conn, members[i]);
    int rc = db_sda_prepare_stmt(&sda[i], sql.c_str());
    if (rc == SE_SUCCESS) continue;
    int ora = conn->xerr.dbms_error;
    // A lost connection gets a status of its own, in the return value and in xerr, so callers can
    // tell it from a faulty statement. Other errors keep the status of the prepare and are logged.
    if (ora == DB_ORA_NOT_CONNECTED || ora == DB_ORA_INSTANCE_TERMINATED) {
      conn->xerr.status = SE_CONNECTION_GONE;
      rc = SE_CONNECTION_GONE;
    } else {
      SES_print_qelerr(db_conn_log(conn), 0, "db_insert_server_config_table OCI oparse error.\n");
    }
    // Frees up to and including the one that failed, because db_sda_init has already run on it.
    // Later elements have not been initialized.
    for (int j = 0; j <= i; j++) db_sda_free(&sda[j]);
    return rc;
  }
  return SE_SUCCESS;
}

// Probe (and optionally delete) one parameter row.
int S_check_svr_config_para_exist(DB_ConnectionRecord *conn, const char *param, bool remove,
                                  int32_t *found) {
  // Clears the old error first, so what xerr holds afterwards comes from this probe. *found is
  // written only when the count succeeds, and the name is compared exactly, unlike the reader's
  // matching.
  DB_instance_clear_xerr(conn);
  std::u16string name = db_wformat("%s", param);
  int32_t count = 0;
  int rc = S_count_query(
      conn,
      db_wformat("SELECT count(*) FROM   %U.server_config WHERE  PROP_NAME = :object_name",
                 conn->schema_owner),
      name.c_str(), false, &count);
  if (rc != SE_SUCCESS) return rc;
  *found = count > 0 ? 1 : 0;
  if (!remove || count == 0) return SE_SUCCESS;
  return db_bound_ddl(
      conn, db_wformat("DELETE FROM %U.server_config WHERE PROP_NAME = :name", conn->schema_owner),
      name.c_str());
}

}  // namespace

// The record is filled with defaults before the repository test, so a connection without a
// repository still gets usable values and SE_SUCCESS. As with the other entry points, exceptions
// such as a failed string allocation are turned into a status here instead of crossing the C
// boundary.
extern "C" int DB_server_config_read(DB_ConnectionRecord *conn, int validate_temp,
                                     DB_ServerConfigRecord *record) try {
  if (!conn || !record) return SE_INVALID_POINTER;
  DB_ConnectionCursor temporary{};
  DB_ConnectionCursor *slot = S_dedicated_slot(conn);
  S_set_defaults(record);
  if (!conn->repository_present) return SE_SUCCESS;
  DB_ConnectionCursor *use = slot ? slot : &temporary;
  int rc = S_read_svr_config_table(conn, use, validate_temp, record);
  if (!slot) {
    // Takes back the count S_prepare_slot added. It is tested because a failed prepare added
    // nothing, yet the block may still need releasing.
    if (temporary.prepared) conn->held_cursors--;
    S_release_temporary(&temporary);
  } else if (rc == SE_SUCCESS) {
    db_cache_check_max_cursors(conn, &slot);
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Hands back the status of db_table_exists unchanged, so a missing table is told by its status and
// not by a yes or no.
extern "C" int DB_instance_svr_config_table_exists(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  std::u16string table = db_wformat("%U.SERVER_CONFIG", conn->schema_owner);
  return db_table_exists(conn, "prop_name", table.c_str());
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The steps run in order and stop at the first failure. Oracle commits DDL as it goes, so a failed
// grant leaves the created table in place. The unique constraint allows one row for each
// prop_name. The table starts empty.
extern "C" int DB_instance_svr_config_tables_create(DB_ConnectionRecord *conn,
                                                    const SYS_TAB_CONFIG *config) try {
  if (!conn) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  std::u16string sql = db_wformat(
      "CREATE TABLE %U.server_config (prop_name NVARCHAR2(32) NOT NULL, char_prop_value "
      "NVARCHAR2(512) NULL, "
      "num_prop_value  INTEGER  NULL, CONSTRAINT server_config_uk UNIQUE (prop_name) USING INDEX "
      "%U) %U",
      conn->schema_owner, db_sys_tab_clause(config, SYS_TAB_B_INDEX_USER, kSysClauseI1),
      db_sys_tab_clause(config, SYS_TAB_B_STORAGE, kSysClauseT1));
  int rc = db_execute_ddlsql(conn, sql.c_str(), 1, 3);
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(
        db_conn_log(conn), 0,
        "DB_instance_svr_config_tables_create()::\n\t Error creating server_config table: %d\n",
        rc);
    return rc;
  }
  rc = db_execute_ddlsql(
      conn, db_wformat("GRANT SELECT ON %U.server_config TO PUBLIC", conn->schema_owner).c_str(), 1,
      1);
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "DB_instance_svr_config_tables_create()::\n\t Error GRANT permission on "
                     "server_config table to PUBLIC: %d\n",
                     rc);
    return rc;
  }
  return db_grant_to_master(conn, u"server_config");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Writes the parameters in table order and stops at the first that can be neither inserted nor
// updated; those before it are not undone here. The record is not purely input, since a
// DEFAULTPRECISION of 0 comes back as 64.
extern "C" int db_insert_server_config_table(DB_ConnectionRecord *conn,
                                             DB_ServerConfigRecord *record,
                                             DB_ServerConfigErrorRecord *error) try {
  if (!conn || !record) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  DB_SDA_DEF sda[2];
  int rc = S_prepare_blocks(conn, sda);
  if (rc != SE_SUCCESS) return rc;
  for (const ReadParam *p = kWriteParams; p->name && rc == SE_SUCCESS; p++) {
    rc = S_store_param(conn, sda, *p, record, error);
    // LOGFILEPOOLSIZE comes before HOLDLOGPOOLTABLES in kWriteParams, so both are stored when the
    // pool is told of its size. Reordering the table would break this.
    if (rc == SE_SUCCESS && strcmp(p->name, "HOLDLOGPOOLTABLES") == 0)
      db_connection_serve(DB_CONNECTION_LOGFILE_POOL_UPDATE, conn, record->LOGFILEPOOLSIZE);
  }
  // Freed before rc is tested, so a failed write releases the statements as well.
  db_sda_free(&sda[0]);
  db_sda_free(&sda[1]);
  if (rc != SE_SUCCESS) return rc;
  // A parameter that was updated after a failed insert has left its name in the error record, so
  // the record is emptied once the whole write has succeeded.
  if (error) memset(error, 0, sizeof *error);
  conn->trim_locking_type = record->TRIMLOCKINGTYPE;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_load_svr_config_table(DB_ConnectionRecord *conn,
                                                 DB_ServerConfigRecord *record,
                                                 DB_ServerConfigErrorRecord *error) try {
  return db_insert_server_config_table(conn, record, error);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Brings an older table up to date by reading it over the defaults and writing everything back:
// existing rows keep their values, apart from the reader's adjustments, and missing ones get
// defaults.
extern "C" int DB_svr_config_table_migrate(DB_ConnectionRecord *conn,
                                           DB_ServerConfigErrorRecord *error) try {
  if (!conn) return SE_INVALID_POINTER;
  int rc = db_grant_to_master(conn, u"server_config");
  if (rc != SE_SUCCESS) return rc;
  // A probe that fails (no SERVER_CONFIG, a lost connection) is the
  // answer: the table is not taken for current.
  int32_t found = 1;
  // MAXGRIDSPERFEAT marks a current table. It is the last entry of kWriteParams, so a migration
  // that broke off leaves it missing and the next call repeats the work, updating rows that are
  // already there.
  rc = S_check_svr_config_para_exist(conn, "MAXGRIDSPERFEAT", false, &found);
  if (rc != SE_SUCCESS) return rc;
  if (found) return SE_SUCCESS;
  DB_ServerConfigRecord *record = static_cast<DB_ServerConfigRecord *>(calloc(1, sizeof *record));
  if (!record) return SE_OUT_OF_MEMORY;
  rc = DB_server_config_read(conn, 1, record);
  if (rc == SE_SUCCESS) rc = DB_instance_load_svr_config_table(conn, record, error);
  free(record);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Nothing is measured: the answer is a constant 0.
extern "C" int DB_get_numcpus(void) try { return 0; } catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
