/* write_internal.h -- what the stream-write modules share and no other
 * subsystem sees: the UTF-16 text type the SQL builders use, and the
 * insert steps one module runs for another (texts, describe, row copy,
 * binds, buffering, auto-log).
 */
#ifndef WRITE_INTERNAL_H
#define WRITE_INTERNAL_H

#include <string>

#include "db_connection.h"
#include "db_edit_caches.h"
#include "db_stream.h"

namespace dbwrite {

using U16 = std::u16string;
inline const SE_WCHAR *wtext(const U16 &s) { return s.c_str(); }

/* The column list an edit-cache adds statement was prepared for, kept in
 * the entry's write area: the count, then the names upper-cased and joined
 * by "," (a list too long to keep is never matched). */
struct EditColumns {
  int32_t count;
  int32_t kept;
  SE_WCHAR names[(DB_EDIT_ENTRY_WRITE_BYTES - 8) / 2];
  bool same(DB_ConnectionRecord *conn, int16_t n, const SE_WCHAR *const *list) const;
  void remember(int16_t n, const SE_WCHAR *const *list);
};
static_assert(sizeof(EditColumns) <= DB_EDIT_ENTRY_WRITE_BYTES, "fits the write area");
EditColumns &edit_columns(DB_EditCacheEntry *entry);

}  // namespace dbwrite

/* ---- INSERT texts and describe (dbinsert_text.cpp) ---- */
int S_generate_insert_stmt(DB_StreamRecord *s, const SE_Registration *reg, const SE_WCHAR *target,
                           const SE_WCHAR *alias, int16_t count, const SE_WCHAR *const *names,
                           int64_t state_id, SE_WCHAR **out);
int S_generate_noreg_insert_stmt(DB_StreamRecord *s, const SE_WCHAR *table, int16_t count,
                                 const SE_WCHAR *const *names, SE_WCHAR **out);
int S_describe_columns(DB_StreamRecord *s, const SE_WCHAR *owner, const SE_WCHAR *table,
                       int16_t count, const SE_WCHAR *const *names, bool find_types);
int S_set_deletes_blobtype(BLOBTYPE *b);
DB_SDA_DEF *S_set_edit_cursor(DB_StreamRecord *s, int16_t count, const SE_WCHAR *const *names);

/* ---- Row copy and binds (dbinsert_bind.cpp) ---- */
/* The stream's own INSERT statement: a second descriptor on a layer of a
 * feature-table storage, whose feature writer holds main_sda. */
DB_SDA_DEF *S_own_sda(DB_StreamRecord *s);
/* The descriptor of the stream's edit mode. */
DB_SDA_DEF *S_edit_sda(DB_StreamRecord *s);
int S_copy_row_data(DB_StreamRecord *s, const int16_t *indicators, void *const *values, int mode);
int S_bind_column(DB_StreamRecord *s, DB_SDA_DEF *sda, const char *name, const SE_COLUMN_DEFW *col,
                  void *buffer, int16_t *indicator, uint16_t *length, int32_t oracle_type);
int S_sqltype_bind_anno_columns(DB_StreamRecord *s);
int S_check_cad_for_curve(DB_StreamRecord *s, const unsigned char *cad, int32_t length);
int S_bind_state_id(DB_StreamRecord *s, DB_SDA_DEF *sda);

/* ---- Auto-log and row-lock logging (dbinsert_log.cpp) ---- */
int S_autolog_ids(DB_StreamRecord *s, const int32_t *fids, int32_t nfids, const int32_t *rowids,
                  int32_t nrowids);
/* Lock (mode 0x4) or release (0x10) and log the rows an update by the
 * stream's where clause changes: all of them, those whose feature exists,
 * those without one. 0 when neither applies; else the last step's status. */
int S_log_rowlck_update_business_table(DB_StreamRecord *s, int join);
int S_log_rowlck_existing_features(DB_StreamRecord *s);
int S_log_rowlck_non_existing_features(DB_StreamRecord *s, int join);

/* ---- Buffering (dbinsert_array.cpp) ---- */
int S_buffer_insert_table(DB_StreamRecord *s, const int16_t *indicators, void *const *values,
                          int32_t *fid);

#endif /* WRITE_INTERNAL_H */
