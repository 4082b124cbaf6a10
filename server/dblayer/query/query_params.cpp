// Positional parameters of host SQL: " ?" markers rewritten to the numbered
// placeholders " :i<n>" that Oracle binds by name, the host's parameter
// declarations, and the binds of their values at execute.
//
// Markers are recognised as a run from the start of the text: the first "?"
// that does not follow a blank ends the scan, and later markers are then
// left as they are (the counter and the rewrite use the one scanner below,
// so they always agree). The text is read as SQL tokens: a "?" inside a
// literal (q'[...]' quoting too), a quoted name or a comment is no marker.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_archive.h"
#include "db_guard.h"
#include "db_ora_errors.h"
#include "db_query.h"
#include "db_state_records.h"
#include "qel_log.h"
#include "qel_string.h"
#include "query_internal.h"

namespace {

// The positions of the run of markers of text; none for text that is no
// SQL the tokenizer reads.
std::vector<size_t> S_markers(const SE_WCHAR *text) {
  std::vector<size_t> at;
  std::vector<qel_sql::Token> tokens;
  if (!text || !db_sql_tokens(text, &tokens)) return at;
  for (const qel_sql::Token &t : tokens) {
    if (!t.op("?")) continue;
    if (t.pos == 0 || text[t.pos - 1] != u' ') break;
    at.push_back(t.pos);
  }
  return at;
}

// OCI never writes input indicators, so two constants serve every bind.
sb2 g_null_indicator = -1;
sb2 g_value_indicator = 0;

struct S_BindForm {
  ub2 dty;
  sb4 length;
  void *value;
};

// The Oracle form of parameter k; false for a type that cannot be bound.
// A date or 64-bit integer is converted into slot (24 bytes): the host's
// value is read, never written.
bool S_bind_form(const DB_ParameterType &type, const DB_ParameterValue &v, bool is_null,
                 unsigned char *slot, S_BindForm *out) {
  out->value = v.value;
  switch (type.qel_type) {
    case DB_COLTYPE_INT16:
      *out = {SQLT_INT, 2, v.value};
      break;
    case DB_COLTYPE_INT32:
      *out = {SQLT_INT, 4, v.value};
      break;
    case DB_COLTYPE_FLOAT32:
      *out = {SQLT_FLT, 4, v.value};
      break;
    case DB_COLTYPE_FLOAT64:
      *out = {SQLT_FLT, 8, v.value};
      break;
    case DB_COLTYPE_STRING:
    case DB_COLTYPE_NSTRING:
      out->dty = SQLT_CHR;
      out->length =
          is_null ? 0 : sb4(SES_wstrlen(static_cast<SE_WCHAR *>(v.value)) * sizeof(SE_WCHAR));
      break;
    case DB_COLTYPE_DATE:
      if (!is_null) {
        struct tm tm;
        memcpy(&tm, v.value, sizeof tm);
        db_qel_date_to_dbms(&tm, slot);
      }
      *out = {SQLT_DAT, DB_DATE_BYTES, slot};
      break;
    case DB_COLTYPE_INT64:
      if (!is_null) {
        int64_t n = 0;
        memcpy(&n, v.value, sizeof n);
        db_int64_to_varnumber(n, slot);
      }
      *out = {SQLT_VNU, 24, slot};
      break;
    case DB_COLTYPE_UUID:
      *out = {SQLT_CHR, 76, v.value};
      break;
    case DB_COLTYPE_BLOB: {
      // The host's BLOB record: its length, and 8 bytes on the data.
      const auto *blob = static_cast<const unsigned char *>(v.value);
      int32_t length = 0;
      void *data = nullptr;
      if (blob) {
        memcpy(&length, blob, sizeof length);
        memcpy(&data, blob + 8, sizeof data);
      }
      *out = {SQLT_LBI, length, data};
      break;
    }
    default:
      return false;
  }
  if (is_null) out->length = 0;
  return true;
}

int S_bind_failed(DB_StreamRecord *stream, DB_SDA_DEF *sda, const char *what, int oracle_error) {
  SES_print_qelerr(db_conn_log(stream->connection), 0, "db_stream_set_parameter_values %s (%d).\n",
                   what, oracle_error);
  db_copy_dberrno_to_stream(stream->connection, stream);
  db_sda_free_stmt(sda);
  return SE_DB_IO_ERROR;
}

}  // namespace

std::u16string db_input_binds_numbered(const SE_WCHAR *text) {
  std::u16string out;
  if (!text) return out;
  size_t from = 0;
  int32_t k = 0;
  for (size_t q : S_markers(text)) {
    out.append(text + from, q - from);  // keeps the blank before the "?"
    char name[16];
    snprintf(name, sizeof name, ":i%d", ++k);
    for (const char *c = name; *c; c++) out.push_back(char16_t(*c));
    from = q + 1;
  }
  out.append(text + from);
  return out;
}

extern "C" {

int32_t db_bind_parameter_check(const SE_WCHAR *text) try {
  return int32_t(S_markers(text).size());
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_stream_check_input_binds(DB_StreamRecord *stream, const SE_WCHAR *text,
                                SE_WCHAR **rewritten) try {
  stream->query.markers_scanned = 1;
  stream->query.marker_count = db_bind_parameter_check(text);
  if (stream->query.marker_count <= 0) return 0;
  if (!(*rewritten = SES_wstrdup(db_input_binds_numbered(text).c_str()))) return SE_OUT_OF_MEMORY;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

void DB_stream_set_parameter_info(DB_StreamRecord *stream, int16_t count, DB_ParameterType *types,
                                  DB_ParameterValue *values) try {
  stream->query.param_count = count;
  stream->query.param_types = types;
  stream->query.param_values = values;
  for (int16_t i = 0; types && i < count; i++) {
    switch (types[i].qel_type) {
      case DB_COLTYPE_INT16:
        types[i].size = 2;
        break;
      case DB_COLTYPE_INT32:
      case DB_COLTYPE_FLOAT32:
        types[i].size = 4;
        break;
      case DB_COLTYPE_FLOAT64:
      case DB_COLTYPE_INT64:
        types[i].size = 8;
        break;
      case DB_COLTYPE_BLOB:
        types[i].size = 16;
        break;
      case DB_COLTYPE_DATE:
        types[i].size = 7;
        break;
      default:
        break;
    }
  }
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

int db_stream_reserve_param_slots(DB_StreamRecord *stream) try {
  DB_StreamQueryState &q = stream->query;
  if (q.param_count <= q.param_slot_count) return SE_SUCCESS;
  auto *slots = static_cast<unsigned char(*)[24]>(
      realloc(q.param_slots, sizeof *q.param_slots * size_t(q.param_count)));
  if (!slots) return SE_OUT_OF_MEMORY;
  q.param_slots = slots;
  q.param_slot_count = q.param_count;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_stream_set_parameter_values(DB_StreamRecord *stream, DB_SDA_DEF *sda) try {
  DB_StreamQueryState &q = stream->query;
  auto *values = static_cast<DB_ParameterValue *>(q.param_values);
  if (q.param_types && values) {
    if (int rc = db_stream_reserve_param_slots(stream)) return rc;
  }
  for (int16_t i = 0; q.param_types && values && i < q.param_count; i++) {
    const DB_ParameterType &type = q.param_types[i];
    bool is_null = values[i].indicator && *values[i].indicator == 1;
    S_BindForm form{};
    if (!S_bind_form(type, values[i], is_null, q.param_slots[i], &form)) {
      SES_print_qelerr(db_conn_log(stream->connection), 0,
                       "db_stream_set_parameter_values::Invalid column data type (%d)\n",
                       type.qel_type);
      return SE_INVALID_STORAGE_TYPE;
    }
    char name[16];
    snprintf(name, sizeof name, ":i%d", i + 1);
    int rc = db_sda_bind_by_name(sda, name, form.value, form.length, form.dty,
                                 is_null ? &g_null_indicator : &g_value_indicator, nullptr);
    if (rc != 0) return S_bind_failed(stream, sda, "OCI Bind Error", rc);
    if (type.qel_type == DB_COLTYPE_NSTRING &&
        (rc = db_sda_set_bind_unicode_attrs(stream->connection, sda, ub4(form.length), -1, name, 0,
                                            SQLCS_NCHAR)) != 0)
      return S_bind_failed(stream, sda, "OCI Bind attribute Error", rc);
  }
  stream->fetch_counters[0] = 0;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_stream_bind_parameters(DB_StreamRecord *stream, DB_SDA_DEF *sda) try {
  constexpr int32_t kMomentsQuery = 8;  // rows current at given moments
  if (stream->query_info && stream->query_info->query_type == kMomentsQuery)
    return db_archive_set_historical_utc_binds(stream, sda);
  // A predefined query keys its cached statement by its registration.
  if (stream->generic_query_type != 0 &&
      db_archive_binds_pdq_dates(stream->connection, stream->generic_table_id))
    return db_archive_set_pdq_binds(stream, sda);
  return db_stream_set_parameter_values(stream, sda);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// One version value a selection binds: its placeholder, its value, and
// whether the selection's texts carry it.
struct S_VersionBind {
  const char *name;
  int64_t value;
  bool wanted;
};
constexpr size_t kVersionBinds = 6;

// The source pair always; the difference pair and each side's common
// ancestor when the selection has that subquery.
void S_version_binds(const DB_StateSelect *sel, S_VersionBind (&binds)[kVersionBinds]) {
  const bool difference = sel->difference_lineage_text != nullptr;
  binds[0] = {":source_state_id", sel->source_state_id, true};
  binds[1] = {":source_lineage_name", sel->source_lineage_name, true};
  binds[2] = {":diff_state_id", sel->difference_state_id, difference};
  binds[3] = {":diff_lineage_name", sel->difference_lineage_name, difference};
  binds[4] = {":source_common_ancestor", sel->source_common_ancestor,
              sel->source_sublineage_text != nullptr};
  binds[5] = {":diff_common_ancestor", sel->difference_common_ancestor,
              sel->difference_sublineage_text != nullptr};
}

}  // namespace

int32_t db_stream_version_bind_count(const DB_StreamRecord *stream) {
  if (!stream->state_select) return 0;
  S_VersionBind binds[kVersionBinds];
  S_version_binds(stream->state_select, binds);
  int32_t n = 0;
  for (const S_VersionBind &b : binds) n += b.wanted ? 1 : 0;
  return n;
}

int db_stream_bind_version_values(DB_StreamRecord *stream, DB_SDA_DEF *sda) try {
  DB_StreamQueryState &q = stream->query;
  const DB_StateSelect *sel = stream->state_select;
  if (!sel) return 0;
  S_VersionBind binds[kVersionBinds];
  S_version_binds(sel, binds);
  static_assert(kVersionBinds == sizeof q.version_values / sizeof *q.version_values);
  // The values are encoded in the slots the binds point at every time, so
  // that a statement run again sees the selection's current states.
  for (size_t i = 0; i < kVersionBinds; i++)
    db_int64_to_varnumber(binds[i].value, q.version_values[i]);
  if (q.version_binds_done) return 0;
  for (size_t i = 0; i < kVersionBinds; i++) {
    if (!binds[i].wanted) continue;
    int rc = db_sda_bind_by_name(sda, binds[i].name, q.version_values[i], 24, SQLT_VNU,
                                 &g_value_indicator, nullptr);
    if (rc != 0 && rc != DB_ORA_BAD_BIND_NAME) return rc;
  }
  q.version_binds_done = 1;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_stream_bind_keyset_id(DB_StreamRecord *stream, DB_SDA_DEF *sda) try {
  return db_sda_bind_by_name(sda, ":keyset_id", &stream->query.keyset_id, 4, SQLT_INT,
                             &g_value_indicator, nullptr);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_stream_bind_log_data_id(DB_StreamRecord *stream, DB_SDA_DEF *sda) try {
  return db_sda_bind_by_name(sda, ":lf_data_id", &stream->query.lf_data_id, 4, SQLT_INT,
                             &g_value_indicator, nullptr);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
