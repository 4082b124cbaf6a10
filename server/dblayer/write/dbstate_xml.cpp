// XML documents of versioned updates and deletes, for XML columns of the
// system's own storage: the rows of an edit state live in A<id> and name
// their documents by id, and a document may be named by rows of other
// states too. An update gives a row whose document another row names a new
// document (that one stays) and changes an unshared one in place; a delete
// removes the documents of the state's own rows that no other row names.
// The rules for one row are the XML subsystem's (db_xml_update_state,
// db_state_delete_xml); here the rows' document ids are read and written.
// Not here: the rows themselves (dbupdate_state.cpp, dbdelete_state.cpp).
#include <cstdlib>
#include <memory>
#include <vector>

#include "db_access.h"
#include "db_ora_errors.h"
#include "db_write.h"
#include "db_xml.h"
#include "qel_status.h"
#include "qel_string.h"
#include "write_internal.h"

namespace {

using dbwrite::U16;

// The document ids of A<id> rows of the edit state, one per column name (0
// for NULL): one statement, prepared at the first row and executed again
// for every later row of the call.
class S_DocIds {
 public:
  S_DocIds(DB_StreamRecord *s, const SE_Registration &reg, int64_t edit,
           const std::vector<U16> &columns)
      : s_(s), edit_(edit), ids_(columns.size()), ind_(columns.size()) {
    SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS];
    db_make_adds_table_name(reg.registration_id, reg.owner, adds);
    dbwrite::Items items;
    for (const U16 &c : columns) items.add(c.c_str());
    sql_ = U16(u"SELECT ") + items.text + u" FROM " + adds + u" WHERE " +
           db_sql_identifier(reg.rowid_column) + u" = :r AND QEL_STATE_ID = :s";
  }
  ~S_DocIds() {
    if (prepared_) db_sda_free(&sda_);
  }
  S_DocIds(const S_DocIds &) = delete;
  S_DocIds &operator=(const S_DocIds &) = delete;

  int read(int32_t row, std::vector<int32_t> *ids) {
    size_t n = ids_.size();
    ids->assign(n, 0);
    if (!prepared_) {
      db_sda_init(s_->connection, &sda_);
      sda_.nbind_cols = 2;
      sda_.ndfn_cols = int32_t(n);
      int rc = db_stream_prepare_stmt(s_, &sda_, sql_.c_str());
      if (rc != 0) return rc;
      prepared_ = true;
      bool ok = db_sda_bind_by_name(&sda_, ":r", &row_, 4, SQLT_INT, nullptr, nullptr) == 0 &&
                db_sda_bind_by_name(&sda_, ":s", &edit_, 8, SQLT_INT, nullptr, nullptr) == 0;
      for (size_t c = 0; ok && c < n; c++)
        ok = db_sda_define_by_pos(&sda_, ub4(c + 1), &ids_[c], 4, SQLT_INT, &ind_[c], nullptr,
                                  nullptr) == 0;
      if (!ok) return failed();
    }
    row_ = row;
    int f = db_sda_execute_and_fetch(&sda_, 1);
    if (f != 0 && f != DB_ORA_NO_DATA) return failed();
    for (size_t c = 0; c < n; c++) (*ids)[c] = ind_[c] == -1 || f == DB_ORA_NO_DATA ? 0 : ids_[c];
    return 0;
  }

 private:
  // The statement's Oracle error in the stream; the statement let go.
  int failed() {
    ErrorVector e = db_sda_oci_error(&sda_);
    db_stream_err(s_, e);
    db_sda_free(&sda_);
    prepared_ = false;
    return S_write_status(e.code);
  }
  DB_StreamRecord *s_;
  int64_t edit_;
  int32_t row_ = 0;
  U16 sql_;
  bool prepared_ = false;
  DB_SDA_DEF sda_{};
  std::vector<int32_t> ids_;
  std::vector<int16_t> ind_;
};

// Points the A<id> rows' column at a document id (NULL for an id below
// 1): one statement per column, prepared at the first row of the call and
// executed again for every later row.
class S_DocIdWrites {
 public:
  S_DocIdWrites(DB_StreamRecord *s, const SE_Registration &reg, int64_t edit,
                const std::vector<U16> &columns)
      : edit_(edit) {
    db_make_adds_table_name(reg.registration_id, reg.owner, adds_);
    for (const U16 &column : columns)
      writes_.push_back(std::make_unique<S_RowStatement>(
          s,
          U16(u"UPDATE ") + adds_ + u" SET " + column + u" = NULLIF(:d, 0) WHERE " +
              db_sql_identifier(reg.rowid_column) + u" = :r AND QEL_STATE_ID = :s",
          true, 1, "S_execute_update_state_row", adds_));
  }
  int write(size_t column, int32_t row, int32_t id) {
    int64_t value = id > 0 ? id : 0;
    return writes_[column]->run(1, &row, &edit_, &value);
  }

 private:
  int64_t edit_;
  SE_WCHAR adds_[DB_QUALIFIED_NAME_UNITS];
  std::vector<std::unique_ptr<S_RowStatement>> writes_;
};

// One row's XML columns: its current documents read, the edit decided and
// its new documents stored, the row pointed at its documents, and the
// unshared ones replaced or deleted in place.
int S_update_row_xml(DB_StreamRecord *s, const SE_Registration &reg, int32_t row,
                     const std::vector<int32_t> &xml, const int16_t *indicators,
                     void *const *values, DB_XmlStateEdit *state, S_DocIds *doc_ids,
                     S_DocIdWrites *doc_writes) {
  std::vector<int32_t> ids;
  int rc = doc_ids->read(row, &ids);
  if (rc != 0) return rc;
  int32_t n = state->column_count;
  std::vector<int16_t> current_ind(size_t(n), 1), ind(indicators, indicators + n);
  std::vector<SE_XmlValue> current(static_cast<size_t>(n)), given(static_cast<size_t>(n));
  std::vector<void *> current_values(size_t(n), nullptr), row_values(values, values + n);
  for (size_t k = 0; k < xml.size(); k++) {
    size_t p = size_t(xml[k]);
    current[p] = SE_XmlValue{ids[k], 0, nullptr};
    current_ind[p] = ids[k] > 0 ? 2 : 1;
    current_values[p] = &current[p];
    // Each row takes its own document id; the host's value stays as given.
    if (values[p]) given[p] = *static_cast<const SE_XmlValue *>(values[p]);
    given[p].doc_id = 0;
    row_values[p] = values[p] ? &given[p] : nullptr;
  }
  state->current_indicators = current_ind.data();
  state->current_values = current_values.data();
  int32_t in_place = 0;
  if ((rc = db_xml_update_state(s, &reg, ind.data(), row_values.data(), state, &in_place)) != 0)
    return rc;
  for (size_t k = 0; k < xml.size(); k++) {
    size_t p = size_t(xml[k]);
    if (ind[p] != 1 && ind[p] != 2) continue;  // the column keeps its document
    int32_t id = ind[p] == 2 && row_values[p] ? given[p].doc_id : 0;
    if ((rc = doc_writes->write(k, row, id)) != 0) return rc;
  }
  return db_xml_update_state_finish(s, state, ind.data(), row_values.data());
}

}  // namespace

int S_update_state_xml(DB_StreamRecord *s, const SE_Registration &reg, int64_t edit,
                       const std::vector<int32_t> &rows, const SE_COLUMN_DEFW *defs, int32_t n,
                       const int16_t *indicators, void *const *values) {
  std::vector<int32_t> xml;
  for (int32_t i = 0; i < n; i++)
    if (defs[i].qel_type == DB_COLTYPE_XML) xml.push_back(i);
  if (xml.empty() || rows.empty()) return 0;
  std::vector<U16> names;
  for (int32_t p : xml) {
    names.push_back(db_sql_identifier(defs[p].name));
    if (names.back().empty()) return SE_INVALID_PARAM_VALUE;
  }
  int rc = 0;
  std::vector<SE_COLUMN_DEFW> columns(defs, defs + n);
  DB_XmlStateEdit state{};
  state.column_count = int16_t(n);
  state.column_defs = columns.data();
  S_DocIds doc_ids(s, reg, edit, names);
  S_DocIdWrites doc_writes(s, reg, edit, names);
  for (size_t r = 0; rc == 0 && r < rows.size(); r++)
    rc = S_update_row_xml(s, reg, rows[r], xml, indicators, values, &state, &doc_ids, &doc_writes);
  db_xml_state_edit_free(&state);
  return rc;
}

int S_state_delete_xml_queue(DB_StreamRecord *s, const SE_Registration &reg, int64_t edit,
                             int32_t n, const int32_t *rows, DB_XmlStateDelete *ctx) {
  if (!ctx || ctx->column_count == 0 || n <= 0) return 0;
  std::vector<U16> names;
  for (int32_t c = 0; c < ctx->column_count; c++) {
    names.push_back(db_sql_identifier(db_xml_column_name(s, c)));
    if (names.back().empty()) return SE_INVALID_PARAM_VALUE;
  }
  ctx->row_count = n;
  S_DocIds doc_ids(s, reg, edit, names);
  for (int32_t k = 0; k < n; k++) {
    std::vector<int32_t> ids;
    int rc = doc_ids.read(rows[k], &ids);
    for (int32_t c = 0; rc == 0 && c < ctx->column_count; c++) {
      ctx->columns[c].doc_ids[k] = ids[size_t(c)];
      ctx->columns[c].doc_indicators[k] = ids[size_t(c)] > 0 ? 0 : -1;
    }
    if (rc == 0) rc = db_state_delete_xml(s, &reg, ctx, k);
    if (rc != 0) return rc;
  }
  return 0;
}
