// Oracle LOB locators and LOB data over the connection's primary session:
// locators marked empty, single and in arrays, temporary LOBs, length, copy
// and assignment; reads (one piece, polling, arrays) and writes in the
// character set pair of the host column type (CLOB and NCLOB in UTF-16).
// Also the LOB bind record of one LOB column (row texts, locators, two
// statement descriptors) and a table's LOB bookkeeping: initialising,
// sizing for a number of rows and freeing.
#include <cstdlib>

#include "access_internal.h"
#include "db_access.h"
#include "db_guard.h"

namespace {

// Read-only zero: the value of OCI_ATTR_LOBEMPTY when a locator is marked empty.
const ub4 EmptyLob = 0;

// The character set id and form that OCI converts with, together with the unit of the amounts, so
// that the reads know whether to turn characters into bytes.
struct Charset {
  ub2 id;
  ub1 form;
  bool chars;  // amounts count characters (two bytes each)
};

// CLOB and NCLOB differ only in the form, which selects the database or the national character set
// on the server side; the host side is UTF-16 for both. A column of another type gets id 0 and
// amounts in bytes. The connection's own UTF-16 id is preferred, and OCI_UTF16ID stands in when
// there is no connection or its id is 0.
Charset S_charset(DB_ConnectionRecord *conn, int32_t column_type) {
  ub2 utf16 = conn && conn->utf16_charset_id ? conn->utf16_charset_id : OCI_UTF16ID;
  if (column_type == DB_LOB_COLTYPE_CLOB) return {utf16, SQLCS_IMPLICIT, true};
  if (column_type == DB_LOB_COLTYPE_NCLOB) return {utf16, SQLCS_NCHAR, true};
  return {0, SQLCS_IMPLICIT, false};
}

// Gives null for a missing descriptor or connection, which lets the db_sda_ functions answer
// SE_INVALID_POINTER with a single test.
DB_OCI_SESSION_Record *S_session(DB_SDA_DEF *sda) {
  return sda && sda->connection ? &sda->connection->primary_session : nullptr;
}

}  // namespace

extern "C" {

int db_oci_set_empty_lob(DB_ConnectionRecord *conn, OCILobLocator *locator) try {
  // A locator marked empty can be bound in an INSERT or UPDATE to store an empty LOB. The
  // const_cast is needed because OCIAttrSet takes a non-const pointer, although setting an
  // attribute only reads the value.
  return OCIAttrSet(locator, OCI_DTYPE_LOB, const_cast<ub4 *>(&EmptyLob), 0, OCI_ATTR_LOBEMPTY,
                    conn->primary_session.errhp);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_oci_LOB_alloc_descriptor(DB_ConnectionRecord *conn, OCILobLocator **locator_out) try {
  sword rc = OCIDescriptorAlloc(conn->primary_session.envhp, reinterpret_cast<void **>(locator_out),
                                OCI_DTYPE_LOB, 0, nullptr);
  // If marking the locator empty fails, the descriptor is already allocated and stays in
  // *locator_out, so the caller still has to free it.
  return rc == OCI_SUCCESS ? db_oci_set_empty_lob(conn, *locator_out) : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_oci_LOB_alloc_descriptors(DB_ConnectionRecord *conn, OCILobLocator ***out,
                                 int32_t count) try {
  *out = nullptr;
  if (count < 1) return SE_SUCCESS;
  *out = static_cast<OCILobLocator **>(calloc(static_cast<size_t>(count), sizeof(OCILobLocator *)));
  if (!*out) return SE_OUT_OF_MEMORY;
  for (int32_t i = 0; i < count; i++) {
    int rc = db_oci_LOB_alloc_descriptor(conn, &(*out)[i]);
    // The array is handed over even when this fails. Because calloc zeroed it, the entries not
    // reached are null, and db_oci_LOB_free_descriptors passes over them when the caller cleans up
    // with the same count.
    if (rc != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_oci_LOB_set_descriptors(DB_ConnectionRecord *conn, OCILobLocator **array,
                               int32_t count) try {
  for (int32_t i = 0; i < count; i++) {
    int rc = db_oci_set_empty_lob(conn, array[i]);
    if (rc != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_oci_LOB_initialize_descriptors(DB_ConnectionRecord *conn, OCILobLocator **array,
                                      int32_t count) try {
  return count < 1 ? SE_SUCCESS : db_oci_LOB_set_descriptors(conn, array, count);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_oci_LOB_free_descriptor(OCILobLocator **locator) try {
  if (!locator) return SE_INVALID_POINTER;
  sword rc = OCIDescriptorFree(*locator, OCI_DTYPE_LOB);
  // The pointer is cleared only after a successful free, so after a failure the caller still holds
  // the descriptor.
  if (rc == OCI_SUCCESS) *locator = nullptr;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_oci_LOB_free_descriptors(OCILobLocator **locators, int32_t count) try {
  if (!locators) return SE_SUCCESS;
  for (int32_t i = 0; i < count; i++) {
    if (!locators[i]) continue;
    sword rc = OCIDescriptorFree(locators[i], OCI_DTYPE_LOB);
    // Stopping here keeps the array itself. The entries already freed are null, so a later call
    // with the same count skips them and resumes at the one that failed: if index 2 fails, indexes
    // 0 and 1 are not freed twice.
    if (rc != OCI_SUCCESS) return rc;
    locators[i] = nullptr;
  }
  free(locators);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_oci_LOB_get_length(DB_ConnectionRecord *conn, OCILobLocator *locator, ub4 *length_out) try {
  DB_OCI_SESSION_Record &s = conn->primary_session;
  return OCILobGetLength(s.svchp, s.errhp, locator, length_out);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_oci_LOB_copy(DB_ConnectionRecord *conn, OCILobLocator *src, OCILobLocator *dst, ub4 amount,
                    ub4 src_offset, ub4 dst_offset) try {
  DB_OCI_SESSION_Record &s = conn->primary_session;
  // OCILobCopy takes the destination before the source, for the locators and for the offsets
  // alike, which is the reverse of this function's own order. Offsets count from 1.
  return OCILobCopy(s.svchp, s.errhp, dst, src, amount, dst_offset, src_offset);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_oci_LOB_locator_assign(DB_ConnectionRecord *conn, const OCILobLocator *src,
                              OCILobLocator **dst_inout) try {
  DB_OCI_SESSION_Record &s = conn->primary_session;
  // OCI assigns into an existing locator, so *dst_inout must already point to an allocated
  // descriptor.
  return OCILobLocatorAssign(s.svchp, s.errhp, src, dst_inout);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_sda_LOB_create_temp(DB_SDA_DEF *sda, OCILobLocator *locator, ub1 lob_type) try {
  DB_OCI_SESSION_Record *s = S_session(sda);
  if (!s) return SE_INVALID_POINTER;
  // Session duration keeps the temporary LOB alive across statements until it is freed or the
  // session ends, so the caller should pair this with one of the two functions that free it. The
  // implicit form means that a character LOB is made in the database character set, not the
  // national one.
  return OCILobCreateTemporary(s->svchp, s->errhp, locator, 0, SQLCS_IMPLICIT, lob_type, FALSE,
                               OCI_DURATION_SESSION);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_sda_LOB_free_temp(DB_SDA_DEF *sda, OCILobLocator *locator) try {
  DB_OCI_SESSION_Record *s = S_session(sda);
  if (!s) return SE_INVALID_POINTER;
  return OCILobFreeTemporary(s->svchp, s->errhp, locator);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_oci_LOB_free_temp(DB_ConnectionRecord *conn, OCILobLocator *locator) try {
  DB_OCI_SESSION_Record &s = conn->primary_session;
  boolean temporary = FALSE;
  sword rc = OCILobIsTemporary(s.envhp, s.errhp, locator, &temporary);
  // An ordinary locator returns OCI_SUCCESS here with nothing freed, so a caller need not know
  // which kind it holds. db_sda_LOB_free_temp makes no such test and expects a temporary LOB.
  if (rc != OCI_SUCCESS || !temporary) return rc;
  return OCILobFreeTemporary(s.svchp, s.errhp, locator);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_sda_LOB_read(DB_SDA_DEF *sda, OCILobLocator *locator, void *buffer, ub4 buflen, ub4 offset,
                    ub4 *amount_inout, int32_t column_type) try {
  DB_OCI_SESSION_Record *s = S_session(sda);
  if (!s || !amount_inout) return SE_INVALID_POINTER;
  Charset cs = S_charset(sda->connection, column_type);
  sword rc = OCILobRead(s->svchp, s->errhp, locator, amount_inout, offset, buffer, buflen, nullptr,
                        nullptr, cs.id, cs.form);
  // Every status but OCI_SUCCESS counts as a failure, OCI_NEED_DATA included, so the buffer has to
  // hold the whole amount asked for; db_sda_LOB_read2 is the one that reads in pieces.
  if (rc != OCI_SUCCESS) return S_get_session_error_code(sda, rc);
  // The amount goes in as characters for a character LOB but comes out as bytes: 100 characters
  // read are reported as 200. A caller that loops must convert it back before using it as the next
  // request or to advance the offset.
  if (cs.chars) *amount_inout *= 2;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// A failed piece is reported as the failure it is: ending the read as if
// the LOB were exhausted would hand the caller a silently cut value.
int db_sda_LOB_read2(DB_SDA_DEF *sda, OCILobLocator *locator, void *buffer, oraub8 buflen,
                     oraub8 offset, oraub8 *amount_inout, int32_t column_type) try {
  DB_OCI_SESSION_Record *s = S_session(sda);
  if (!s || !amount_inout) return SE_INVALID_POINTER;
  Charset cs = S_charset(sda->connection, column_type);
  // The request goes into the counter that matches the LOB's unit and the other stays 0, so OCI
  // does not get two competing limits.
  oraub8 bytes = cs.chars ? 0 : *amount_inout, chars = cs.chars ? *amount_inout : 0;
  // Offset 1 opens a new read, and any other offset continues the one in progress. A polling
  // caller therefore starts at 1 and passes a different offset for the pieces that follow.
  ub1 piece = offset == 1 ? OCI_FIRST_PIECE : OCI_NEXT_PIECE;
  sword rc = OCILobRead2(s->svchp, s->errhp, locator, &bytes, &chars, offset, buffer, buflen, piece,
                         nullptr, nullptr, cs.id, cs.form);
  if (rc != OCI_SUCCESS && rc != OCI_NEED_DATA) {
    *amount_inout = 0;
    return S_get_session_error_code(sda, rc);
  }
  *amount_inout = cs.chars ? chars * 2 : bytes;
  // OCI_NEED_DATA is passed through as the sign that more pieces remain. The amount is already set
  // for this piece, in bytes, so 500 characters give 1000.
  return rc == OCI_NEED_DATA ? OCI_NEED_DATA : SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_sda_LOB_Array_read(DB_SDA_DEF *sda, ub4 *iterations, OCILobLocator **locators,
                          oraub8 *byte_amounts, oraub8 *char_amounts, oraub8 *offsets,
                          void **buffers, oraub8 *buffer_lengths, ub1 piece,
                          int32_t column_type) try {
  DB_OCI_SESSION_Record *s = S_session(sda);
  if (!s) return SE_INVALID_POINTER;
  bool known = column_type == DB_LOB_COLTYPE_BLOB || column_type == DB_LOB_COLTYPE_CLOB ||
               column_type == DB_LOB_COLTYPE_NCLOB;
  Charset cs = S_charset(sda->connection, column_type);
  // The amounts stay as OCI reports them, with characters and bytes in separate arrays and no
  // doubling, and the bare OCI status is returned. A column type other than the three LOB types
  // goes in with form 0 instead of the implicit form.
  return OCILobArrayRead(s->svchp, s->errhp, iterations, locators, byte_amounts, char_amounts,
                         offsets, buffers, buffer_lengths, piece, nullptr, nullptr, cs.id,
                         known ? cs.form : ub1(0));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_sda_LOB_write(DB_SDA_DEF *sda, OCILobLocator *locator, void *buffer, ub4 buflen, ub4 offset,
                     ub4 *amount_inout, int32_t column_type) try {
  DB_OCI_SESSION_Record *s = S_session(sda);
  if (!s || !amount_inout) return SE_INVALID_POINTER;
  Charset cs = S_charset(sda->connection, column_type);
  // One piece means that buffer holds the complete data of this write; buflen is its size in bytes
  // even when the amount counts characters.
  sword rc = OCILobWrite(s->svchp, s->errhp, locator, amount_inout, offset, buffer, buflen,
                         OCI_ONE_PIECE, nullptr, nullptr, cs.id, cs.form);
  // The amount stays as the write reports it (characters of a character
  // LOB): the bytes rule is the reads'.
  return rc == OCI_SUCCESS ? SE_SUCCESS : S_get_session_error_code(sda, rc);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

namespace {

// The count must not exceed the rows really allocated, because each entry below it is read and
// freed. Clearing the pointer makes a repeated call do nothing.
void S_free_rows(DB_LOB_DEF *lob, int32_t rows) {
  if (!lob->row_texts) return;
  for (int32_t i = 0; i < rows; i++) free(lob->row_texts[i]);
  free(lob->row_texts);
  lob->row_texts = nullptr;
}

}  // namespace

// The record is overwritten without freeing anything, so it must not own arrays or statements at
// this point.
extern "C" void db_LOB_initialize(DB_ConnectionRecord *conn, DB_LOB_DEF *lob) try {
  if (!lob) return;
  *lob = DB_LOB_DEF{};
  lob->position = -1;
  db_sda_init(conn, &lob->locator_stmt);
  db_sda_init(conn, &lob->second_stmt);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_LOB_alloc_bind_arrays(DB_ConnectionRecord *conn, DB_LOB_DEF *lob,
                                        int32_t rows) try {
  if (!conn || !lob || rows < 0) return SE_INVALID_PARAM_VALUE;
  lob->locator_prepared = 0;
  // At least one entry is requested because calloc may return null for a size of 0, which would
  // look like a lack of memory when rows is 0.
  lob->row_texts = static_cast<SE_WCHAR **>(calloc(rows > 0 ? rows : 1, sizeof(SE_WCHAR *)));
  if (!lob->row_texts) return SE_OUT_OF_MEMORY;
  for (int32_t i = 0; i < rows; i++) {
    lob->row_texts[i] = static_cast<SE_WCHAR *>(calloc(DB_LOB_ROW_TEXT_UNITS, sizeof(SE_WCHAR)));
    if (!lob->row_texts[i]) {
      // Only the rows before i were allocated, so a failure at row 3 frees rows 0 to 2 and then
      // the array.
      S_free_rows(lob, i);
      return SE_OUT_OF_MEMORY;
    }
  }
  int rc = db_oci_LOB_alloc_descriptors(conn, &lob->locators, rows);
  db_sda_init(conn, &lob->locator_stmt);
  db_sda_init(conn, &lob->second_stmt);
  // The count is stored even when allocating the locators failed, because db_LOB_free_bind_arrays
  // caps its work at this number and must still reach the row texts and the locators that were
  // made.
  lob->locator_count = rows;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The rows given beyond the record's own count are not there to free.
extern "C" int db_LOB_free_bind_arrays(DB_LOB_DEF *lob, int32_t rows) try {
  if (!lob) return SE_INVALID_POINTER;
  if (rows > lob->locator_count) rows = lob->locator_count;
  S_free_rows(lob, rows);
  if (lob->second_stmt.ndfn_cols != 0) db_sda_free(&lob->second_stmt);
  db_sda_free(&lob->locator_stmt);
  int rc = db_oci_LOB_free_descriptors(lob->locators, rows);
  // After a failure the locators stay on the record so that they can still be freed; the work
  // buffers below are released either way.
  if (rc == 0) lob->locators = nullptr;
  void **work[] = {&lob->fids, &lob->fid_indicators, &lob->locator_indicators,
                   &lob->rowid_indicators};
  for (void **buffer : work) {
    free(*buffer);
    *buffer = nullptr;
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_BLOBTYPE_initialize(BLOBTYPE *blob) try {
  if (blob) *blob = BLOBTYPE{};
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_BLOBTYPE_free(BLOBTYPE *blob) try {
  if (!blob) return;
  // Both arrays must exist before an entry is looked at, so a record that was only initialised or
  // partly filled passes through without a loop.
  for (int32_t i = 0; blob->column_types && blob->lob_records && i < blob->definition_count; i++) {
    // Only entries of these two types have their bind arrays released; the records at the other
    // positions are left alone until the whole array is freed.
    if (blob->column_types[i] != DB_ORA_CLOB && blob->column_types[i] != DB_ORA_BLOB) continue;
    DB_LOB_DEF *lob = &blob->lob_records[i];
    db_LOB_free_bind_arrays(lob, lob->locator_count);
    lob->position = -1;
  }
  // The two arrays can go only after the loop, which reads the column types and the LOB records.
  // The reset at the end clears the pointers and the count, so a second call finds nothing to
  // free.
  free(blob->lob_records);
  free(blob->column_types);
  free(blob->work1);
  free(blob->work2);
  free(blob->work3);
  *blob = BLOBTYPE{};
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}
