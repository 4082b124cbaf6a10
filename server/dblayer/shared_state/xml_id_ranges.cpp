// Document ids of XML columns, handed out from each column's document-id
// sequence a block at a time: one next value reserves as many ids as the
// sequence's increment and the server record keeps the rest of the block.
// A missing sequence is made by the table's owner after the largest
// document id in use. Also the sequence's restart after a load and its
// reset with the table's other ids (SM_reset_ids, id_ranges.cpp).
#include <cstdlib>

#include "db_guard.h"
#include "db_instance.h"
#include "db_xml.h"
#include "qel_status.h"
#include "shared_state_internal.h"

namespace {

// With 10, a next value of 41 reserves ids 41 to 50, and the sequence's following value is 51.
constexpr int32_t kXmlIncrement = 10;
constexpr int32_t kXmldbTable = 0x400000;

// Compares the column name with case, so two spellings of one column have separate entries and
// separate blocks.
SM_XmlIdRange *S_entry(SM_ServerRecord *rec, int32_t registration_id, const SE_WCHAR *column) {
  for (SM_XmlIdRange *e = rec->xml_id_ranges; e; e = e->next)
    if (e->registration_id == registration_id && SES_wstrcmp(e->column_name, column) == 0) return e;
  return nullptr;
}

bool S_is_owner(DB_ConnectionRecord *conn, const SE_WCHAR *owner) {
  SE_WCHAR user[DB_OWNER_NAME_UNITS * 2] = {0};
  DB_instance_get_current_user(conn, user);
  return SES_wstrcasecmp(user, owner) == 0;
}

// The largest document id of the column's document table (0 when empty).
int S_max_doc_id(DB_ConnectionRecord *conn, const SE_WCHAR *owner, int32_t column_id,
                 int32_t *max) {
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_xmldoc_table_name(column_id, owner, table);
  return db_execute_select_int(conn, S_sql(conn, "SELECT MAX(%s) FROM %U", "QEL_XML_ID", table),
                               max);
}

// The column's cache entry through the table's registration.
int S_column(SM_ServerRecord *rec, int32_t registration_id, const SE_WCHAR *column,
             SE_Registration *reg, DB_XmlColumnEntry **entry) {
  *reg = SE_Registration{};
  reg->registration_id = registration_id;
  // The registration supplies the owner and table name, and the qualified name built from them
  // selects the column in the XML cache.
  int rc = SM_shared_registration_get(rec, registration_id, reg);
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS] = {0};
  DB_table_make_name(rec->conn, reg->owner, reg->table_name, table);
  const SE_WCHAR *columns[1] = {column};
  const SE_WCHAR *tables[1] = {table};
  int32_t count = 0;
  DB_XmlColumnEntry **list = nullptr;
  rc = db_construct_xml_cache(rec->conn, nullptr, 1, columns, 1, tables, &count, &list);
  *entry = count > 0 ? list[0] : nullptr;
  // Only the pointer array is freed. The entry it pointed to is handed to the caller through
  // *entry and must stay alive.
  free(list);
  if (rc != SE_SUCCESS) return rc;
  // A lookup can succeed and still find no column, which is reported as its own status so that
  // callers may dereference *entry on success.
  return *entry ? SE_SUCCESS : SE_XML_COLUMN_NOEXIST;
}

// The next value of the column's sequence, the sequence made by the owner
// when it is missing (*created then).
int S_next_value(SM_ServerRecord *rec, const SE_Registration &reg, const DB_XmlColumnEntry &e,
                 uint32_t *value, bool *created) {
  SE_WCHAR sequence[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_xmldoc_sequence_name(e.column_id, reg.owner, sequence);
  int rc = DBS_sequence_get_nextval(rec->conn, sequence, value);
  if (rc == SE_SEQUENCE_NOEXIST) {
    // Only the table's owner may create the sequence; another user gets a logged message and
    // SE_DB_IO_ERROR.
    if (!S_is_owner(rec->conn, reg.owner)) {
      SES_print_qelerr(rec->errlog, 0, "No sequence exists for xml column %d.\n", e.column_id);
      return SE_DB_IO_ERROR;
    }
    SE_WCHAR user[DB_OWNER_NAME_UNITS * 2] = {0};
    DB_instance_get_current_user(rec->conn, user);
    int32_t max = 0;
    if ((rc = S_max_doc_id(rec->conn, user, e.column_id, &max)) != SE_SUCCESS) return rc;
    // Starting after the largest stored id keeps new ids from repeating old ones: a maximum of 57
    // starts the sequence at 58, and an empty table starts it at 1. The addition is unsigned, so
    // it cannot overflow a signed int at INT32_MAX.
    rc = DBS_sequence_create(rec->conn, sequence, uint32_t(max) + 1, kXmlIncrement, DBS_NO_MAXVALUE,
                             0, DBS_NOCACHE);
    // SE_SEQUENCE_EXISTS means another session created it after the first attempt; that sequence
    // serves as well, so the code goes on to read from it.
    if (rc != SE_SUCCESS && rc != SE_SEQUENCE_EXISTS) return rc;
    *created = true;
    rc = DBS_sequence_get_nextval(rec->conn, sequence, value);
  }
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(rec->errlog, 0, "Error getting xml id.\n");
    return SE_DB_IO_ERROR;
  }
  return SE_SUCCESS;
}

// Keeps the rest of a new block in the record (a failed allocation loses
// only the block).
void S_keep_block(SM_ServerRecord *rec, const SE_Registration &reg, const DB_XmlColumnEntry &e,
                  const SE_WCHAR *column, int32_t id, bool created) {
  // A column that used up its block is found again here and refilled with the increment it already
  // stores, so the sequence's increment is looked up only for a new entry.
  SM_XmlIdRange *r = S_entry(rec, reg.registration_id, column);
  if (!r) {
    r = static_cast<SM_XmlIdRange *>(calloc(1, sizeof(SM_XmlIdRange)));
    if (!r) return;
    r->registration_id = reg.registration_id;
    r->column_id = e.column_id;
    db_wcopy(r->column_name, 32, column);
    db_wcopy(r->database_name, 32, reg.database_name);
    db_wcopy(r->owner_name, 32, reg.owner);
    int32_t increment = kXmlIncrement;
    SE_WCHAR sequence[DB_QUALIFIED_NAME_UNITS] = {0};
    db_make_xmldoc_sequence_name(e.column_id, reg.owner, sequence);
    // A sequence that was already there may have been made with another increment, and the size of
    // the block depends on it. If it can't be read, the usual 10 is assumed.
    if (!created && DBS_sequence_get_increment(rec->conn, sequence, &increment) != SE_SUCCESS)
      increment = kXmlIncrement;
    r->increment = increment;
    r->next = rec->xml_id_ranges;
    rec->xml_id_ranges = r;
  }
  r->left = S_block_left(id, r->increment);  // the block ends where the 32-bit ids do
  // id itself goes to the caller, so the kept block begins one later: after 41, next_id is 42. At
  // INT32_MAX it stays put, since adding one would overflow.
  r->next_id = id < INT32_MAX ? id + 1 : id;
}

}  // namespace

int DBS_xml_reset_document_ids(SM_ServerRecord *rec, const SE_WCHAR *table) {
  const SE_WCHAR *columns[1] = {u"*"};
  const SE_WCHAR *tables[1] = {table};
  int32_t count = 0;
  DB_XmlColumnEntry **list = nullptr;
  int rc = db_construct_xml_cache(rec->conn, nullptr, 1, columns, 1, tables, &count, &list);
  SE_WCHAR user[DB_OWNER_NAME_UNITS * 2] = {0};
  DB_instance_get_current_user(rec->conn, user);
  // The star selects all XML columns of the table. The loop stops at the first failed reset,
  // leaving earlier sequences reset and later ones as they were.
  for (int32_t i = 0; rc == SE_SUCCESS && i < count; i++) {
    SE_WCHAR sequence[DB_QUALIFIED_NAME_UNITS] = {0};
    db_make_xmldoc_sequence_name(list[i]->column_id, user, sequence);
    // A column without a positive minimum id restarts at 1.
    uint32_t start = list[i]->minimum_id > 0 ? uint32_t(list[i]->minimum_id) : 1;
    rc = DBS_sequence_reset(rec->conn, sequence, start, kXmlIncrement, DBS_NO_MAXVALUE, 0,
                            DBS_NOCACHE);
  }
  free(list);
  return rc;
}

// Each call hands out one id whatever the size of count; only its sign matters. A negative count
// drops the kept block and hands out nothing. Ids and error statuses share the return value, so
// callers must check its sign.
extern "C" int32_t SM_xml_get_id_range(SM_ServerRecord *rec, int32_t registration_id,
                                       const SE_WCHAR *column_name, int32_t count) try {
  if (!rec || !rec->conn || !column_name) return SE_INVALID_POINTER;
  if (SM_XmlIdRange *r = S_entry(rec, registration_id, column_name)) {
    // While the block lasts, an id is served from memory without touching the database.
    if (r->left > 0 && count >= 0) {
      r->left--;
      const int32_t id = r->next_id;
      if (id < INT32_MAX) r->next_id = id + 1;  // a block ends at the last 32-bit id
      return id;
    }
    if (count < 0) r->left = 0;
  }
  SE_Registration reg;
  DB_XmlColumnEntry *e = nullptr;
  int rc = S_column(rec, registration_id, column_name, &reg, &e);
  if (rc != SE_SUCCESS) return rc;
  // This comes after S_column, so a negative count still reports an unknown registration or
  // column.
  if (count < 0) return SE_SUCCESS;
  uint32_t value = 0;
  bool created = false;
  if ((rc = S_next_value(rec, reg, *e, &value, &created)) != SE_SUCCESS) return rc;
  int32_t id = 0;
  if ((rc = S_sequence_id(value, &id)) != SE_SUCCESS) return rc;
  // With count 0 the id is returned but the rest of its block is not kept, so those ids go unused.
  if (id <= 0 || count == 0) return id;
  S_keep_block(rec, reg, *e, column_name, id, created);
  return id;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_xml_set_id_start(SM_ServerRecord *rec, const SE_Registration *registration,
                                   const SE_WCHAR *column_name, int32_t column_id,
                                   int32_t minimum) try {
  if (!rec || !rec->conn || !registration || !column_name) return SE_INVALID_POINTER;
  if (registration->object_flags & kXmldbTable) return SE_SUCCESS;
  // Blocks taken from the old sequence must be dropped, or their ids would still be handed out
  // after the restart. Case is ignored here, so entries under each spelling are caught.
  for (SM_XmlIdRange *r = rec->xml_id_ranges; r; r = r->next)
    if (r->registration_id == registration->registration_id &&
        SES_wstrcasecmp(r->column_name, column_name) == 0)
      r->left = 0;
  int32_t max = 0;
  int rc = S_max_doc_id(rec->conn, nullptr, column_id, &max);
  if (rc != SE_SUCCESS) return rc;
  int32_t start = minimum;
  // The later of the two wins: with a maximum of 120, a minimum of 500 stays the start, while a
  // minimum of 100 gives way to the id after 120.
  if (max >= minimum && (rc = db_id_after(max, &start)) != SE_SUCCESS) return rc;
  SE_WCHAR user[DB_OWNER_NAME_UNITS * 2] = {0}, sequence[DB_QUALIFIED_NAME_UNITS] = {0};
  DB_instance_get_current_user(rec->conn, user);
  db_make_xmldoc_sequence_name(column_id, user, sequence);
  // The old sequence has to go before one of the same name can be created. If the creation then
  // fails, none is left, and S_next_value makes one when the owner next asks for an id.
  if ((rc = DBS_sequence_delete(rec->conn, sequence)) != SE_SUCCESS) return rc;
  return DBS_sequence_create(rec->conn, sequence, uint32_t(start), kXmlIncrement, DBS_NO_MAXVALUE,
                             0, DBS_NO_CACHE_CLAUSE);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
