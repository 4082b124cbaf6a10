// Stored XML documents of write streams: the document row of a column's
// document table (compressed behind an 8-byte length header, raw, or as
// UTF-16 character text), its text value for the text index, its
// doc_property mark, and the rows of the column's tag-index table, written
// when a document is inserted and rewritten when it is updated. The
// statements live in the stream's XML handle (xml_handle.cpp); the parse
// is xml_parse.cpp.
//
// Invariants:
//   1. A stored compressed document is 8 header bytes (the uncompressed
//      length as a host varint from byte 0, the rest zero) and the deflated
//      bytes.
//   2. Index-row ids come in blocks of 10 from one NEXTVAL of the column's
//      index-row sequence (which increments by 10).
//   3. A value whose type differs from its tag's data type gets no row and
//      marks the document (doc_property 1); -332 reports it and counts as
//      success for the callers here.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_guard.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_shared_state.h"
#include "qel_status.h"
#include "qel_string.h"
#include "qel_varint.h"
#include "xml_internal.h"

// Gives 1 for binary bytes, 2 for CLOB text and 3 for NCLOB text. Compression is tested first, so
// a compressed column is 1 even when a character flag is set: deflated bytes cannot go through a
// character column.
int32_t db_xml_doc_kind(const DB_XmlColumnEntry *e) {
  if (!(e->xflags & XFLAG_UNCOMPRESSED)) return 1;
  if (e->xflags & XFLAG_DOC_CLOB) return 2;
  if (e->xflags & XFLAG_DOC_NCLOB) return 3;
  return 1;
}

// Finds the kind from the table itself by describing its columns and looking for XML_DOC, ignoring
// case. Success with *kind still 0 means the table has no such column, and S_doc_kind then falls
// back on the flags. An XML_DOC of some other type is an error rather than a guess.
int db_xml_doc_column_type(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                           int32_t *kind) {
  *kind = 0;
  DB_COLUMN_PARAMS *cols = nullptr;
  int32_t count = 0, is_view = 0, object_id = 0;
  int rc = db_oci_describe_all_columns(conn, owner, table, &cols, &count, &is_view, &object_id);
  if (rc != SE_SUCCESS) return rc;
  // The first XML_DOC column ends the loop, either by setting *kind or by setting rc.
  for (int32_t i = 0; i < count && rc == SE_SUCCESS && *kind == 0; i++) {
    if (SES_wstrcasecmp(cols[i].name, u"XML_DOC") != 0) continue;
    if (cols[i].data_type == SQLT_BLOB)
      *kind = 1;
    else if (cols[i].data_type == SQLT_CLOB)
      *kind = cols[i].charset_form == SQLCS_NCHAR ? 3 : 2;
    else
      rc = SE_INVALID_COLUMN_TYPE;
  }
  // The described column array is owned here, and the loop leaves by its condition rather than by
  // a return so that this line is reached for a bad type too.
  free(cols);
  return rc;
}

namespace {

// The document column's kind of stream column c: described once, read from
// the column's flags when the table does not say.
int S_doc_kind(DB_StreamRecord *s, int32_t c, const DB_XmlColumnEntry *e, const SE_WCHAR *owner) {
  DB_XmlStreamHandle *h = s->xml_handle;
  // Zero means "not asked yet", so it must not be used as a kind of its own.
  if (h->doc_kinds[c] != 0) return SE_SUCCESS;
  SE_WCHAR doc_table[DB_TABLE_NAME_UNITS];
  db_make_xmldoc_table_name(e->column_id, nullptr, doc_table);
  int32_t kind = 0;
  int rc = db_xml_doc_column_type(s->connection, owner, doc_table, &kind);
  if (rc != SE_SUCCESS) return rc;
  // Whichever side supplies it, the value stored is 1, 2 or 3, so the describe is not repeated for
  // this column while the handle lives.
  h->doc_kinds[c] = kind != 0 ? kind : db_xml_doc_kind(e);
  return SE_SUCCESS;
}

}  // namespace

// Matches parsed values to index tags and collects the rows to write, without touching the
// database. The rows point into both e->index.tags and the parsed list, so neither may be freed
// while *rows is in use. A value with no matching tag is dropped silently; one whose tag has
// another data type is dropped and reported through *conflict, with SE_SUCCESS still returned.
int db_xml_index_rows(const DB_XmlColumnEntry *e, bool case_sensitive, const DB_XmlTagList &tags,
                      std::vector<DB_XmlIndexRow> *rows, const XMLTAG_INFO **conflict) {
  rows->clear();
  *conflict = nullptr;
  // k counts every value passed, including those that get no row, because the row's position later
  // selects its id. With three values of which the second matches no tag, the rows carry positions
  // 0 and 2, and the id at 1 goes unused.
  int32_t k = 0;
  for (const XMLTAG_INFO *v = tags.first; v && k < tags.count; v = v->next, k++) {
    const SE_XmlIndexTag *tag = nullptr;
    for (int32_t i = 0; i < e->index.tag_count && !tag; i++) {
      const SE_XmlIndexTag &t = e->index.tags[i];
      bool same = case_sensitive ? SES_wstrcmp(t.tag_name, v->tag_path) == 0
                                 : SES_wstrcasecmp(t.tag_name, v->tag_path) == 0;
      // A tag entry with id 0 does not match even when its path is the same, and the first entry
      // that does match wins.
      if (t.tag_id != 0 && same) tag = &t;
    }
    if (!tag) continue;
    if (v->data_type != tag->data_type) {
      // The first conflict is kept for the caller's message; later ones leave no trace beyond
      // their missing rows.
      if (!*conflict) *conflict = v;
      continue;
    }
    // The row is added before its length is checked, so that on SE_XML_TAG_TOO_LONG the offending
    // value is the last element. S_insert_indexed_tags relies on this to print it.
    rows->push_back(DB_XmlIndexRow{k, tag, v});
    // A string tag must stay below the limit, so the longest value accepted has
    // DB_XML_STRING_TAG_UNITS - 1 units. Other data types have no length limit here.
    if (tag->data_type == 3 && v->value && SES_wstrlen(v->value) >= size_t(DB_XML_STRING_TAG_UNITS))
      return SE_XML_TAG_TOO_LONG;
  }
  return SE_SUCCESS;
}

namespace {

constexpr int kStringTooLong = SE_XML_TAG_TOO_LONG;
constexpr int kRowsPerBatch = 100;
constexpr size_t kBatchTextBytes = 100000;
// The largest even byte count that a ub2 length can hold (its maximum is 65535). Text is UTF-16,
// so byte counts are even, and anything longer cannot use the per-row length array.
constexpr size_t kLongText = 65534;
constexpr int kHeaderBytes = 8;

bool S_indexed(const DB_XmlColumnEntry *e) { return e->index.index_id > 0; }

// A refused statement is released: the handle holds nothing of it, and the
// next call prepares it again.
int S_prepare(DB_StreamRecord *s, DB_SDA_DEF *sda, int nbinds, const std::u16string &sql) {
  db_sda_init(s->connection, sda);
  sda->nbind_cols = nbinds;
  int rc = db_stream_prepare_stmt(s, sda, sql.c_str());
  if (rc != SE_SUCCESS) db_sda_free(sda);
  return rc;
}

// Encoding of an NCLOB document without declaration, from its first bytes.
const char *S_bom_encoding(const unsigned char *b, int32_t n) {
  // The four-byte marks must be tested before the two-byte ones, because FF FE 00 00 also begins
  // with the UTF-16 little-endian mark FF FE. The bytes FF FE 3C 00 fail both four-byte tests and
  // give UTF_16LE. Data too short for a mark, or with none, counts as UTF_8.
  if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) return "UTF-32BE";
  if (n >= 4 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) return "UTF-32LE";
  if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) return "UTF_16LE";
  if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) return "UTF_16BE";
  return "UTF_8";
}

// The document as UTF-16 text (without terminator) into *out.
int S_convert_xml_to_UTF16(const SE_XmlValue *v, const SE_WCHAR *encoding, int32_t kind,
                           std::u16string *out) {
  std::string name;
  // The encoding declared by the document wins over its first bytes. The name is narrowed unit by
  // unit, which is enough for names in ASCII. Without a declaration, kind 3 looks at the byte
  // order mark and kind 2 takes UTF-8.
  if (encoding && encoding[0])
    for (const SE_WCHAR *p = encoding; *p; p++) name += char(*p);
  else
    name = kind == 3 ? S_bom_encoding(v->data, v->length) : "UTF-8";
  int32_t status = 0;
  SES_CONVERTER cnv = SES_svr_ucnvOpen(name.c_str(), &status);
  if (status != 0 || !cnv) {
    SES_svr_ucnvClose(cnv);
    // The caller must see a failure even if no converter came back while the status stayed 0,
    // hence SE_FAILURE.
    return status ? status : SE_FAILURE;
  }
  // Room for two units per source byte plus two: a document of 100 bytes gets 202 units. The real
  // length comes back in units and cuts the string down below.
  out->assign(size_t(v->length) * 2 + 2, u'\0');
  int32_t units = 0;
  int rc = SES_svr_ucnvToWChars(cnv, out->data(), int32_t(out->size()),
                                reinterpret_cast<const char *>(v->data), v->length, &units);
  SES_svr_ucnvClose(cnv);
  if (rc != SE_SUCCESS) return rc;
  // After the cut to the converted length, zero units at the end are dropped as well, so that no
  // terminator is stored as part of the document.
  out->resize(size_t(units));
  while (!out->empty() && out->back() == 0) out->pop_back();
  return SE_SUCCESS;
}

}  // namespace

// Who owns the result depends on the column. For an uncompressed one *bytes is the caller's own
// data, not copied; for a compressed one it is the handle's doc_buffer, which the next call on the
// same handle overwrites or reallocates. The bytes must therefore be executed before another
// document is made.
int db_xml_stored_blob(DB_XmlStreamHandle *h, const DB_XmlColumnEntry *e, const SE_XmlValue *v,
                       const unsigned char **bytes, int32_t *length) {
  if (e->xflags & XFLAG_UNCOMPRESSED) {
    *bytes = v->data;
    *length = v->length;
    return SE_SUCCESS;
  }
  // The length is checked before the size is computed from it, as a negative one would turn into a
  // huge size_t further down.
  if (v->length < 0 || v->length > DB_XML_MAX_DOCUMENT_BYTES) return SE_XML_NOT_WELL_FORMED;
  // Room for data that does not shrink: 13 bytes and one percent over the input, plus the header.
  // For 1000 bytes this is 1013 * 1.01 = 1023, and 1031 with the header.
  int32_t size = int32_t(double(v->length + 13) * 1.01) + kHeaderBytes;
  // The buffer only grows and is kept for later documents. When realloc fails, the old buffer and
  // its size are still what the handle records.
  if (h->doc_size < size) {
    void *p = realloc(h->doc_buffer, size_t(size));
    if (!p) return SE_OUT_OF_MEMORY;
    h->doc_buffer = static_cast<unsigned char *>(p);
    h->doc_size = size;
  }
  // The varint may fill fewer than 8 bytes and the buffer is reused, so the header is cleared
  // first; otherwise bytes of an earlier document would remain behind the length.
  memset(h->doc_buffer, 0, kHeaderBytes);
  SES_encode_varLONG(h->doc_buffer, v->length);
  size_t out = 0;
  int rc = SES_deflate(h->compressor, v->data, size_t(v->length), h->doc_buffer + kHeaderBytes,
                       size_t(size - kHeaderBytes), &out);
  if (rc != 0) return rc;
  *bytes = h->doc_buffer;
  *length = kHeaderBytes + int32_t(out);
  return SE_SUCCESS;
}

namespace {

// The stored form of the document and the binds of :xml_doc and
// :xml_doc_val on sda. text and converted stay alive until execution.
struct DocumentBinds {
  const unsigned char *bytes = nullptr;
  int32_t length = 0;
  std::u16string converted;
  std::u16string text;
  sb2 text_ind = 0;
};

// Fills d->bytes and d->length with what goes into :xml_doc. Kind 1 takes the bytes from
// db_xml_stored_blob; kinds 2 and 3 are converted to UTF-16, and the bytes then belong to
// d->converted. Nothing is written to the database, so a failure here leaves the tables as they
// were.
int S_make_document(DB_StreamRecord *s, DB_XmlStreamHandle *h, int32_t c, const SE_XmlValue *v,
                    const SE_WCHAR *encoding, DocumentBinds *d) {
  const DB_XmlColumnEntry *e = h->columns[c];
  int32_t kind = db_xml_doc_kind(e);
  if (kind == 1) return db_xml_stored_blob(h, e, v, &d->bytes, &d->length);
  int rc = S_convert_xml_to_UTF16(v, encoding, kind, &d->converted);
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(s->connection), 0,
                     "db_execute_insert_xml  Error convert xml (%d)\n", s->extended_error.status);
    return rc;
  }
  d->bytes = reinterpret_cast<const unsigned char *>(d->converted.data());
  // The bind length is in bytes, two for each UTF-16 unit: 50 units give 100.
  d->length = int32_t(d->converted.size() * sizeof(SE_WCHAR));
  return SE_SUCCESS;
}

// Must run after S_parse, which leaves the document's text value in the handle's text_buffer. The
// result is the raw bind status; callers turn a nonzero one into SE_DB_IO_ERROR and record the
// statement's error.
int S_bind_document(DB_SDA_DEF *sda, const DB_XmlColumnEntry *e, DocumentBinds *d,
                    const DB_XmlStreamHandle *h) {
  // The bind type has to follow the same kind that S_make_document used for the bytes: long binary
  // for stored bytes, long character for UTF-16 text.
  ub2 type = db_xml_doc_kind(e) == 1 ? SQLT_LBI : SQLT_LNG;
  int rc = db_sda_bind_by_name(sda, ":xml_doc", const_cast<unsigned char *>(d->bytes), d->length,
                               type, nullptr, nullptr);
  // A copy is taken, so the bind does not depend on the handle's buffer, which the next parse
  // resets.
  d->text = h->text_buffer ? std::u16string(h->text_buffer) : std::u16string();
  // A document without text stores NULL in xml_doc_val.
  d->text_ind = d->text.empty() ? -1 : 0;
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":xml_doc_val", d->text.data(),
                             sb4(d->text.size() * sizeof(SE_WCHAR)), SQLT_LNG, &d->text_ind,
                             nullptr);
  return rc;
}

// "UPDATE ... SET doc_property = :doc_prop WHERE QEL_XML_ID = :xml_id".
int S_set_doc_property(DB_ConnectionRecord *conn, const SE_WCHAR *owner, int32_t column_id,
                       int32_t doc_id, int32_t value) {
  SE_WCHAR doc_table[DB_OWNER_NAME_UNITS + DB_TABLE_NAME_UNITS];
  db_make_xmldoc_table_name(column_id, owner, doc_table);
  std::u16string sql = db_wformat("UPDATE %U SET doc_property = :doc_prop WHERE %U = :xml_id",
                                  doc_table, u"QEL_XML_ID");
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  int32_t prop = value, id = doc_id;
  // Zero is written as NULL, so an unmarked document looks the same whether it never had a
  // conflict or had its mark cleared. S_document_ids reads that NULL back as 0.
  sb2 ind = value == 0 ? -1 : 0;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  // The binds keep the addresses of prop, ind and id, which have to live until the execution
  // below.
  if (rc == SE_SUCCESS &&
      (db_sda_bind_by_name(&sda, ":doc_prop", &prop, 4, SQLT_INT, &ind, nullptr) != 0 ||
       db_sda_bind_by_name(&sda, ":xml_id", &id, 4, SQLT_INT, nullptr, nullptr) != 0)) {
    dberr(conn, db_sda_oci_error(&sda));
    rc = SE_DB_IO_ERROR;
  }
  if (rc == SE_SUCCESS && db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN) != 0) rc = SE_DB_IO_ERROR;
  db_sda_free(&sda);
  return rc;
}

// count index-row ids: one NEXTVAL per started block of 10.
int S_get_xml_idxid_range(DB_ConnectionRecord *conn, int32_t column_id, int32_t count,
                          int32_t *ids) {
  SE_WCHAR seq[128];
  db_make_xmlidx_sequence_name(column_id, nullptr, seq);
  // With count 23 there are three calls. If they return 101, 111 and 131, the ids are 101 to 110,
  // 111 to 120 and 131 to 133; the rest of the last block is lost. Blocks need not follow one
  // another, since other sessions may draw from the sequence in between.
  for (int32_t i = 0; i < count; i += 10) {
    uint32_t value = 0;
    if (DBS_sequence_get_nextval(conn, seq, &value) != SE_SUCCESS) {
      SES_print_qelerr(db_conn_log(conn), 0, "S_get_xml_idxid_range: Error getting xml_idx id.\n");
      ids[0] = -1;
      return SE_DB_IO_ERROR;
    }
    // The block's ten ids, each a 32-bit id.
    if (value > uint32_t(INT32_MAX) - 9) {
      SES_print_qelerr(db_conn_log(conn), 0, "S_get_xml_idxid_range: xml_idx id %u past 32 bits.\n",
                       value);
      ids[0] = -1;
      return SE_VALUE_TOO_LARGE;
    }
    // The second condition stops inside the last block, as ids has room for count entries and no
    // more.
    for (int32_t j = 0; j < 10 && i + j < count; j++) ids[i + j] = int32_t(value) + j;
  }
  return SE_SUCCESS;
}

// The rows of one batch, bound as arrays and executed once.
struct IndexRows {
  std::vector<int32_t> keys, docs, tags;
  std::vector<double> numbers;
  std::vector<sb2> number_ind, string_ind, text_ind;
  std::vector<std::u16string> strings, texts;
  void clear() {
    keys.clear(), docs.clear(), tags.clear(), numbers.clear(), number_ind.clear();
    string_ind.clear(), text_ind.clear(), strings.clear(), texts.clear();
  }
  size_t size() const { return keys.size(); }
};

// Lays the strings and texts out as fixed-width arrays, binds all columns and executes the insert
// once for n rows. The binds are made anew on each call because the arrays are local and the
// vectors of r may have moved. The rows are cleared after success alone.
int S_flush_rows(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, IndexRows &r) {
  size_t n = r.size();
  // Callers may flush without checking: the final call of S_insert_indexed_tags arrives here with
  // nothing when the last batch was exactly full or no value was chosen.
  if (n == 0) return SE_SUCCESS;
  // width is the byte size of one slot, shared by both text columns: the longest value plus a
  // terminator. If that value has 5 units, width is 12 and row 2 starts at unit 12. It is always
  // even, so dividing by 2 is exact, and at least 2, so the arrays are not empty.
  size_t width = 2;
  for (size_t i = 0; i < n; i++)
    width = std::max(width, (std::max(r.strings[i].size(), r.texts[i].size()) + 1) * 2);
  std::vector<SE_WCHAR> strings(n * width / 2, 0), texts(n * width / 2, 0);
  std::vector<ub2> string_len(n), text_len(n);
  for (size_t i = 0; i < n; i++) {
    memcpy(&strings[i * width / 2], r.strings[i].c_str(), r.strings[i].size() * 2);
    memcpy(&texts[i * width / 2], r.texts[i].c_str(), r.texts[i].size() * 2);
    // Lengths exclude the terminator. The narrowing to ub2 would cut a text of 64 KB or more, but
    // then the row goes alone and text_len is not bound.
    string_len[i] = ub2(r.strings[i].size() * 2);
    text_len[i] = ub2(r.texts[i].size() * 2);
  }
  int rc = db_sda_bind_by_name(sda, ":xml_key_col", r.keys.data(), 4, SQLT_INT, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":xml_id", r.docs.data(), 4, SQLT_INT, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":tag_id", r.tags.data(), 4, SQLT_INT, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":double_val", r.numbers.data(), 8, SQLT_FLT, r.number_ind.data(),
                             nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":varchar_val", strings.data(), sb4(width), SQLT_CHR,
                             r.string_ind.data(), string_len.data());
  // A text too long for a row length goes alone, bound at its own size.
  bool long_text = n == 1 && width > kLongText;
  // Here the value size stands for the length, so no length array is passed. This needs a batch of
  // one row, which S_insert_indexed_tags arranges for such texts.
  if (rc == 0 && long_text)
    rc = db_sda_bind_by_name(sda, ":string_val", texts.data(), sb4(r.texts[0].size() * 2), SQLT_CHR,
                             r.text_ind.data(), nullptr);
  else if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":string_val", texts.data(), sb4(width), SQLT_CHR,
                             r.text_ind.data(), text_len.data());
  if (rc != 0) {
    dberr(conn, db_sda_oci_error(sda));
    return SE_DB_IO_ERROR;
  }
  if (db_sda_execute_stmt(sda, ub4(n), DB_EXEC_PLAIN) != 0) return SE_DB_IO_ERROR;
  r.clear();
  return SE_SUCCESS;
}

// Writes the index rows of one document's tag list under doc_id.
int S_insert_indexed_tags(DB_ConnectionRecord *conn, const DB_XmlColumnEntry *e,
                          const SE_WCHAR *owner, const DB_XmlTagList &tags, int32_t doc_id,
                          DB_SDA_DEF *sda) {
  // Without values no id is drawn from the sequence and no statement is executed.
  if (tags.count <= 0) return SE_SUCCESS;
  std::vector<DB_XmlIndexRow> chosen;
  const XMLTAG_INFO *conflict = nullptr;
  int rc = db_xml_index_rows(e, DB_dbms_is_case_sensitive(conn) != 0, tags, &chosen, &conflict);
  // The check comes before ids are drawn or rows written, so a string that is too long refuses the
  // whole tag list and not just its own row.
  if (rc == kStringTooLong) {
    SES_print_qelerr(db_conn_log(conn), 1, "Error (%d) - Invalid tag value: << %U >>\n",
                     kStringTooLong, chosen.back().value->value);
    return rc;
  }
  if (conflict) {
    // The document is marked once, and its first conflict stands for all.
    std::u16string msg = db_wformat("SE_XML_TAG_CONFLICT Error: %U\n\n", conflict->tag_path);
    db_wcopy(conn->xerr.message, DB_ERROR_MESSAGE_UNITS, msg.c_str());
    SES_print_qelerr(db_conn_log(conn), 1, "SE_XML_TAG_CONFLICT Warning: %U\n\n",
                     conflict->tag_path);
    // The mark is an UPDATE of the document row, so on insert that row must already exist;
    // db_execute_insert_xml executes the document insert first for this reason.
    if ((rc = S_set_doc_property(conn, owner, e->column_id, doc_id, 1)) != SE_SUCCESS) return rc;
  }
  // Ids are taken for the whole list and not just for the chosen rows, because a row finds its id
  // through its position in the list.
  std::vector<int32_t> ids(size_t(tags.count));
  if ((rc = S_get_xml_idxid_range(conn, e->column_id, tags.count, ids.data())) != SE_SUCCESS)
    return rc;
  // Rows per execution: 100, fewer when long texts would pass 100,000
  // bytes, one at a time for a text of 64 KB or more.
  size_t largest = 0;
  // Numbers are bound as doubles and take no part in the width, so a document with numeric tags
  // alone keeps the full batch of 100.
  for (const DB_XmlIndexRow &r : chosen)
    if (r.tag->data_type != 2 && r.value->value)
      largest = std::max(largest, (SES_wstrlen(r.value->value) + 1) * 2);
  // A longest value of 999 units takes 2000 bytes with its terminator, so 100000 / 2000 gives 50
  // rows. At 19,999 units it is 40,000 bytes and 2 rows; at 32,767 units it is 65,536 bytes, past
  // kLongText, and rows go one by one.
  size_t batch =
      largest == 0 ? kRowsPerBatch
      : largest <= kLongText
          ? std::max<size_t>(1, std::min<size_t>(kRowsPerBatch, kBatchTextBytes / largest))
          : 1;
  IndexRows rows;
  for (const DB_XmlIndexRow &r : chosen) {
    int32_t type = r.tag->data_type;
    std::u16string value = r.value->value ? std::u16string(r.value->value) : std::u16string();
    rows.keys.push_back(ids[size_t(r.position)]);
    rows.docs.push_back(doc_id);
    rows.tags.push_back(r.tag->tag_id);
    // The data type picks the column that holds the value: 2 for double_tag, 3 for string_tag, 1
    // for text_tag. The other two get a placeholder with indicator -1 and are stored as NULL.
    rows.numbers.push_back(type == 2 ? r.value->number : 0);
    rows.number_ind.push_back(type == 2 ? 0 : -1);
    rows.strings.push_back(type == 3 ? value : u"");
    rows.string_ind.push_back(type == 3 ? 0 : -1);
    rows.texts.push_back(type == 1 ? value : u"");
    rows.text_ind.push_back(type == 1 ? 0 : -1);
    // The flush empties rows, so the count starts again from zero for the next batch.
    if (rows.size() >= batch && (rc = S_flush_rows(conn, sda, rows)) != SE_SUCCESS) return rc;
  }
  if ((rc = S_flush_rows(conn, sda, rows)) != SE_SUCCESS) return rc;
  // This status is returned after every matching row has been written, which is why the callers
  // can treat it as success.
  return conflict ? SE_XML_TAG_TYPE_MISMATCH : SE_SUCCESS;
}

// The text-value buffer made at least twice the document's size and empty.
int S_reset_text(DB_XmlStreamHandle *h, int32_t length) {
  // The size is in bytes: one UTF-16 unit for each document byte and a terminator, so 100 bytes of
  // document ask for 202. It is at least 2, so a fresh handle gets a buffer even for an empty
  // document and the store below has somewhere to go.
  int32_t want = 2 * length + 2;
  if (h->text_size < want) {
    void *p = realloc(h->text_buffer, size_t(want));
    if (!p) return SE_OUT_OF_MEMORY;
    h->text_buffer = static_cast<SE_WCHAR *>(p);
    h->text_size = want;
  }
  h->text_buffer[0] = 0;
  return SE_SUCCESS;
}

// Parses the document into tag values and conflicts and leaves its text in the handle. Once it
// succeeds, the caller has to free both lists. The text buffer and its size go in by address, so
// the parse can replace them; no pointer to the buffer should be kept across this call.
int S_parse(DB_StreamRecord *s, DB_XmlStreamHandle *h, int32_t c, const SE_XmlValue *v,
            DB_XmlTagList *tags, DB_XmlTagList *conflicts, SE_WCHAR *encoding) {
  // A document past the limit is refused by the parse; the text buffer is
  // sized for what may be parsed.
  int rc = S_reset_text(h, std::clamp(v->length, 0, int32_t(DB_XML_MAX_DOCUMENT_BYTES)));
  if (rc != SE_SUCCESS) return rc;
  const DB_XmlColumnEntry *e = h->columns[c];
  // A column without an index passes no index record, and its tag list is then not used for rows.
  rc = DB_xml_parse_doc(s->connection, v, S_indexed(e) ? &e->index : nullptr,
                        DB_dbms_is_case_sensitive(s->connection), tags, conflicts, &h->text_buffer,
                        &h->text_size, encoding);
  // The parse reports on the connection, while callers of a stream read the error from the stream.
  if (rc != SE_SUCCESS) db_copy_dberrno_to_stream(s->connection, s);
  return rc;
}

const SE_WCHAR *S_owner(const DB_StreamRecord *s) { return s->table_owner; }

void S_stream_error(DB_StreamRecord *s, DB_SDA_DEF *sda) {
  db_stream_err(s, db_sda_oci_error(sda));
}

// The id list " :xml_id1, :xml_id2, ... :xml_idn)".
std::u16string S_id_list(int32_t n) {
  std::u16string list;
  // The closing parenthesis belongs to the "IN (" that the callers put in front. For n = 2 the
  // result is " :xml_id1, :xml_id2)". With n = 0 nothing would close it, so db_init_update_xml
  // refuses such a count.
  for (int32_t i = 1; i <= n; i++) list += db_wformat(i < n ? " :xml_id%d," : " :xml_id%d)", i);
  return list;
}

// The names must match those of S_id_list, and n must be the count the statement was prepared
// with. The addresses of the elements are bound, so ids has to outlive the execution.
int S_bind_ids(DB_SDA_DEF *sda, int32_t n, int32_t *ids) {
  for (int32_t i = 0; i < n; i++) {
    char name[24];
    snprintf(name, sizeof name, ":xml_id%d", i + 1);
    int rc = db_sda_bind_by_name(sda, name, &ids[i], 4, SQLT_INT, nullptr, nullptr);
    if (rc != 0) return rc;
  }
  return SE_SUCCESS;
}

// Deletes the index rows of the n documents of an indexed XML column c (an
// unindexed one has none); 0 or -51 with the stream's error.
int S_delete_index_rows(DB_StreamRecord *s, DB_XmlStreamHandle *h, int32_t c, int32_t n,
                        int32_t *ids) {
  if (!S_indexed(h->columns[c])) return SE_SUCCESS;
  DB_SDA_DEF *del = &h->index_deletes[c];
  if (S_bind_ids(del, n, ids) != 0 || db_sda_execute_stmt(del, 1, DB_EXEC_PLAIN) != 0) {
    S_stream_error(s, del);
    return SE_DB_IO_ERROR;
  }
  return SE_SUCCESS;
}

}  // namespace

extern "C" {

// Prepares the insert statements of all XML columns of the stream, once per handle. It has to
// succeed before db_execute_insert_xml, which binds to these statements without checking for them.
int db_xml_insert_init(DB_StreamRecord *s, int32_t) try {
  if (!s || !s->connection) return SE_INVALID_POINTER;
  int rc = SE_SUCCESS;
  if (!s->xml_handle && (rc = db_init_insert_update_xml_handle(s, s->table_owner, s->table_name,
                                                               nullptr)) != SE_SUCCESS)
    return rc;
  DB_XmlStreamHandle *h = s->xml_handle;
  // Repeated calls cost nothing, and a table without XML columns has nothing to prepare.
  if (h->inserts_prepared || h->column_count == 0) return SE_SUCCESS;
  for (int32_t c = 0; c < h->column_count; c++) {
    const DB_XmlColumnEntry *e = h->columns[c];
    if ((rc = S_doc_kind(s, c, e, e->owner)) != SE_SUCCESS) return rc;
    SE_WCHAR doc_table[DB_OWNER_NAME_UNITS + DB_TABLE_NAME_UNITS],
        idx_table[DB_OWNER_NAME_UNITS + DB_TABLE_NAME_UNITS];
    db_make_xmldoc_table_name(e->column_id, e->owner, doc_table);
    db_make_xmlidx_table_name(e->column_id, e->owner, idx_table);
    rc = S_prepare(s, &h->doc_inserts[c], 4,
                   db_wformat("INSERT INTO %U (%U, doc_property, xml_doc, xml_doc_val) VALUES "
                              "(:xml_id, :doc_prop, :xml_doc,:xml_doc_val)",
                              doc_table, u"QEL_XML_ID"));
    // Columns without an index have no statement in index_inserts, so each use of that array must
    // be behind the same S_indexed test.
    if (rc == SE_SUCCESS && S_indexed(e))
      rc = S_prepare(s, &h->index_inserts[c], 6,
                     db_wformat("INSERT INTO %U ( xml_key_column, %U, tag_id, double_tag, "
                                "string_tag, text_tag) VALUES (:xml_key_col, :xml_id, :tag_id, "
                                ":double_val,  :varchar_val, :string_val)",
                                idx_table, u"QEL_XML_ID"));
    if (rc != SE_SUCCESS) {
      // Nothing stays prepared: the next call prepares every column again.
      for (int32_t k = 0; k <= c; k++) {
        db_sda_free(&h->doc_inserts[k]);
        db_sda_free(&h->index_inserts[k]);
      }
      return rc;
    }
  }
  // Set last, so that a failure in any column leaves the flag at 0.
  h->inserts_prepared = 1;
  return SE_SUCCESS;
} catch (...) {
  // The strings and vectors used here can throw, and an exception must not leave a function with C
  // linkage. The other extern "C" entry points end the same way.
  return db_entry_failed(__func__, SE_FAILURE);
}

// Writes one document: parse, stored form, document row, index rows, then the conflict mark.
// Failures after the parse are carried in rc rather than returned at once, so that the tag lists
// are freed. Rows already inserted are not taken back here when a later step fails.
int db_execute_insert_xml(DB_StreamRecord *s, const int16_t *ind, void *const *values, void *,
                          int32_t c) try {
  if (!s || !s->xml_handle || !ind || !values) return SE_INVALID_POINTER;
  DB_XmlStreamHandle *h = s->xml_handle;
  // A negative position is refused like a bad column number, since it would index ind and values
  // below.
  if (c < 0 || c >= h->column_count || h->positions[c] < 0) return SE_INVALID_PARAM_VALUE;
  int32_t pos = h->positions[c];
  const auto *v = static_cast<const SE_XmlValue *>(values[pos]);
  // Indicator 1, a missing value or an id that is not positive means there is no document to
  // store, and that is success.
  if (ind[pos] == 1 || !v || v->doc_id <= 0) return SE_SUCCESS;
  const DB_XmlColumnEntry *e = h->columns[c];
  DB_ConnectionRecord *conn = s->connection;
  DB_SDA_DEF *sda = &h->doc_inserts[c];
  // The row is inserted with doc_property NULL. A conflict turns it into 1 afterwards through
  // S_set_doc_property.
  int32_t doc_id = v->doc_id, prop = 0;
  sb2 prop_ind = -1;
  DB_XmlTagList tags{}, conflicts{};
  SE_WCHAR encoding[64] = {};
  int rc = S_parse(s, h, c, v, &tags, &conflicts, encoding);
  if (rc != SE_SUCCESS) return rc;
  DocumentBinds d;
  rc = S_make_document(s, h, c, v, encoding, &d);
  if (rc == SE_SUCCESS &&
      (db_sda_bind_by_name(sda, ":xml_id", &doc_id, 4, SQLT_INT, nullptr, nullptr) != 0 ||
       db_sda_bind_by_name(sda, ":doc_prop", &prop, 4, SQLT_INT, &prop_ind, nullptr) != 0 ||
       S_bind_document(sda, e, &d, h) != 0)) {
    S_stream_error(s, sda);
    rc = SE_DB_IO_ERROR;
  }
  if (rc == SE_SUCCESS && db_sda_execute_stmt(sda, 1, DB_EXEC_PLAIN) != 0) {
    S_stream_error(s, sda);
    rc = SE_DB_IO_ERROR;
  }
  if (rc == SE_SUCCESS && S_indexed(e)) {
    rc = S_insert_indexed_tags(conn, e, S_owner(s), tags, doc_id, &h->index_inserts[c]);
    // An error already recorded on the stream is kept, as it is the earlier cause.
    if (rc != SE_SUCCESS && rc != SE_XML_TAG_TYPE_MISMATCH && s->extended_error.status == 0)
      db_copy_dberrno_to_stream(conn, s);
    if (rc == SE_XML_TAG_TYPE_MISMATCH) rc = SE_SUCCESS;
  }
  DB_xml_free_tag_values(tags.first, tags.count);
  int32_t nconflicts = conflicts.count;
  DB_xml_free_tag_values(conflicts.first, conflicts.count);
  // These are the conflicts the parse itself found; S_insert_indexed_tags marks those it finds. If
  // both occur the same 1 is written twice, which changes nothing.
  if (rc == SE_SUCCESS && nconflicts > 0 &&
      (rc = S_set_doc_property(conn, S_owner(s), e->column_id, doc_id, 1)) != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0, "db_execute_insert_xml  Error (%d)\n",
                     s->extended_error.status);
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Prepares the update and delete statements for batches of exactly n documents. The ids are
// separate placeholders in an IN list, so another n needs other statements, and the call must be
// repeated whenever the batch size changes.
int db_init_update_xml(DB_StreamRecord *s, int32_t n, const int16_t *) try {
  if (!s || n <= 0) return SE_INVALID_POINTER;
  int rc = SE_SUCCESS;
  if (!s->xml_handle && (rc = db_init_insert_update_xml_handle(s, s->table_owner, s->table_name,
                                                               nullptr)) != SE_SUCCESS)
    return rc;
  DB_XmlStreamHandle *h = s->xml_handle;
  // Until every column's statements stand for n, no batch size is
  // prepared: a refusal below leaves none.
  h->update_batch = 0;
  std::u16string ids = S_id_list(n);
  for (int32_t c = 0; c < h->column_count; c++) {
    // Statements from an earlier batch size are released before the same slots are prepared again.
    for (DB_SDA_DEF *set :
         {h->doc_updates, h->doc_deletes, h->index_update_inserts, h->index_deletes})
      db_sda_free(&set[c]);
    const DB_XmlColumnEntry *e = h->columns[c];
    if ((rc = S_doc_kind(s, c, e, S_owner(s))) != SE_SUCCESS) return rc;
    SE_WCHAR doc_table[DB_OWNER_NAME_UNITS + DB_TABLE_NAME_UNITS],
        idx_table[DB_OWNER_NAME_UNITS + DB_TABLE_NAME_UNITS];
    db_make_xmldoc_table_name(e->column_id, S_owner(s), doc_table);
    db_make_xmlidx_table_name(e->column_id, S_owner(s), idx_table);
    // n ids plus :xml_doc, :doc_prop and :xml_doc_val, so 8 binds for a batch of 5.
    rc = S_prepare(s, &h->doc_updates[c], n + 3,
                   db_wformat("UPDATE %U SET xml_doc = :xml_doc, doc_property = :doc_prop "
                              ",xml_doc_val = :xml_doc_val WHERE %U IN (",
                              doc_table, u"QEL_XML_ID") +
                       ids);
    if (rc == SE_SUCCESS)
      rc = S_prepare(s, &h->doc_deletes[c], n + 1,
                     db_wformat("DELETE FROM %U WHERE %U IN (", doc_table, u"QEL_XML_ID") + ids);
    if (rc == SE_SUCCESS && S_indexed(e))
      rc = S_prepare(s, &h->index_update_inserts[c], 6,
                     db_wformat("INSERT INTO %U ( xml_key_column, %U, tag_id, double_tag, "
                                "string_tag, text_tag ) VALUES (:xml_key_col, :xml_id, :tag_id, "
                                ":double_val, :varchar_val, :string_val )",
                                idx_table, u"QEL_XML_ID"));
    if (rc == SE_SUCCESS && S_indexed(e))
      rc = S_prepare(s, &h->index_deletes[c], n,
                     db_wformat("DELETE FROM %U WHERE %U IN (", idx_table, u"QEL_XML_ID") + ids);
    // This column's statements go at once. Those of columns already done stay until the next call
    // frees them, and are not usable meanwhile because update_batch is 0.
    if (rc != SE_SUCCESS) {
      for (DB_SDA_DEF *set :
           {h->doc_updates, h->doc_deletes, h->index_update_inserts, h->index_deletes})
        db_sda_free(&set[c]);
      return rc;
    }
  }
  h->update_batch = n;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Gives all n documents the same new value, or deletes them when the indicator is not 2. The new
// value takes one UPDATE for the whole batch, while index rows are written document by document.
int db_execute_update_xml(DB_StreamRecord *s, const int16_t *ind, void *const *values, int32_t c,
                          int32_t n, const int32_t *doc_ids) try {
  if (!s || !s->xml_handle || !ind || !values || !doc_ids) return SE_INVALID_POINTER;
  DB_XmlStreamHandle *h = s->xml_handle;
  // n has to equal the prepared batch size, or some placeholders would stay unbound or be bound
  // without existing.
  if (c < 0 || c >= h->column_count || h->positions[c] < 0 || n != h->update_batch)
    return SE_INVALID_PARAM_VALUE;
  DB_ConnectionRecord *conn = s->connection;
  const DB_XmlColumnEntry *e = h->columns[c];
  int32_t pos = h->positions[c];
  // The binds need writable addresses, and the caller's array is const.
  std::vector<int32_t> ids(doc_ids, doc_ids + n);
  if (ind[pos] != 2) {
    // Index rows go before their documents, so a failure in between leaves documents without rows
    // rather than rows without a document.
    int rc = S_delete_index_rows(s, h, c, n, ids.data());
    if (rc != SE_SUCCESS) return rc;
    DB_SDA_DEF *del = &h->doc_deletes[c];
    if (S_bind_ids(del, n, ids.data()) != 0 || db_sda_execute_stmt(del, 1, DB_EXEC_PLAIN) != 0) {
      S_stream_error(s, del);
      return SE_DB_IO_ERROR;
    }
    return SE_SUCCESS;
  }
  const auto *v = static_cast<const SE_XmlValue *>(values[pos]);
  if (!v) return SE_INVALID_POINTER;
  // The new document is read and made before anything of the old one
  // goes: one that is refused leaves the old document and its index rows
  // as they were.
  DB_XmlTagList tags{}, conflicts{};
  SE_WCHAR encoding[64] = {};
  int rc = S_parse(s, h, c, v, &tags, &conflicts, encoding);
  if (rc != SE_SUCCESS) return rc;
  bool conflicting = conflicts.count > 0;
  DocumentBinds d;
  rc = S_make_document(s, h, c, v, encoding, &d);
  // The old rows have to be gone before the new ones come, or the documents would keep the rows of
  // both values.
  if (rc == SE_SUCCESS) rc = S_delete_index_rows(s, h, c, n, ids.data());
  // The one parsed tag list is written again for each document, each time with fresh row ids.
  // Entries of zero or less name no document and are passed over.
  for (int32_t i = 0; rc == SE_SUCCESS && S_indexed(e) && i < n; i++) {
    if (ids[size_t(i)] <= 0) continue;
    rc = S_insert_indexed_tags(conn, e, S_owner(s), tags, ids[size_t(i)],
                               &h->index_update_inserts[c]);
    // A type mismatch does not stop the batch; it is remembered for the mark that the UPDATE below
    // sets.
    if (rc == SE_XML_TAG_TYPE_MISMATCH) conflicting = true, rc = SE_SUCCESS;
    if (rc != SE_SUCCESS) {
      db_copy_dberrno_to_stream(conn, s);
      SES_print_debug("db_execute_update_xml Execute Error (%d)\n", s->extended_error.status);
    }
  }
  DB_xml_free_tag_values(tags.first, tags.count);
  DB_xml_free_tag_values(conflicts.first, conflicts.count);
  if (rc != SE_SUCCESS) return rc;
  DB_SDA_DEF *upd = &h->doc_updates[c];
  int32_t prop = 1;
  // The UPDATE sets doc_property either way: 1 if the parse or the row selection met a conflict,
  // otherwise NULL, which clears a mark left by the previous value.
  sb2 prop_ind = conflicting ? 0 : -1;
  if (S_bind_document(upd, e, &d, h) != 0 ||
      db_sda_bind_by_name(upd, ":doc_prop", &prop, 4, SQLT_INT, &prop_ind, nullptr) != 0 ||
      S_bind_ids(upd, n, ids.data()) != 0) {
    S_stream_error(s, upd);
    return SE_DB_IO_ERROR;
  }
  if ((rc = db_sda_execute_stmt(upd, 1, DB_EXEC_PLAIN)) != 0) {
    S_stream_error(s, upd);
    SES_print_qelerr(db_conn_log(conn), 0, "db_execute_update_xml set conflict error (%d,%d)\n", rc,
                     s->extended_error.status);
    // Positive codes are folded into SE_DB_IO_ERROR, while negative ones are passed on as they
    // are.
    return rc > 0 ? SE_DB_IO_ERROR : rc;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The ids come from the host through its callback, and its result is returned unchanged. Without a
// connection or a callback the result is -1.
int db_table_get_xml_id_range(DB_ConnectionRecord *conn, int32_t registration_id,
                              const SE_COLUMN_DEFW *column, int32_t count) try {
  if (!conn || !conn->host_block.host_xml_id_range_cb) return -1;
  return conn->host_block.host_xml_id_range_cb(conn->host_block.host_context, registration_id,
                                               column, count);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

// ---- Indexing every stored document of a column again ---------------------------

int db_xml_document_bytes(const DB_XmlColumnEntry *e, const std::string &stored, std::string *out) {
  // The way back from db_xml_stored_blob and the UTF-16 form: character text is encoded to bytes,
  // raw bytes are copied, and compressed ones are inflated behind their header.
  if (e->xflags & XFLAG_UNCOMPRESSED) {
    if (db_xml_doc_kind(e) != 1) return db_xml_text_to_encoding(stored, out);
    *out = stored;
    return SE_SUCCESS;
  }
  const auto *bytes = reinterpret_cast<const unsigned char *>(stored.data());
  LONG length = 0;
  // The length in the header decides how much memory is allocated next, so a short value, an
  // unreadable varint or a length out of range is refused before that.
  if (stored.size() < size_t(kHeaderBytes) ||
      !SES_decode_varLONG_checked(bytes, kHeaderBytes, &length) || length < 0 ||
      length > DB_XML_MAX_DOCUMENT_BYTES)
    return SE_XML_NOT_WELL_FORMED;
  out->assign(size_t(length), '\0');
  SES_DeflateState *z = nullptr;
  if (SES_inflate_init(&z) != 0) return SE_OUT_OF_MEMORY;
  size_t got = 0;
  int rc = SES_inflate(z, bytes + kHeaderBytes, stored.size() - kHeaderBytes,
                       reinterpret_cast<unsigned char *>(out->data()), out->size(), &got);
  SES_inflate_end(z);
  // The data must inflate to exactly the length in the header. If the header says 1000 and 900
  // bytes come out, the document is refused and not returned with zeros at its end.
  return rc == 0 && got == size_t(length) ? SE_SUCCESS : SE_XML_NOT_WELL_FORMED;
}

namespace {

// The statements of one re-indexing: the column's document ids with their
// marks, the read of one document, the index-row insert.
struct Reindex {
  DB_ConnectionRecord *conn;
  DB_XmlColumnEntry entry;  // the column under the given index record
  SE_WCHAR doc_table[DB_OWNER_NAME_UNITS + DB_TABLE_NAME_UNITS];
  SE_WCHAR idx_table[DB_OWNER_NAME_UNITS + DB_TABLE_NAME_UNITS];
  DB_SDA_DEF read{}, insert{};
  int32_t read_id = 0;
  ~Reindex() {
    db_sda_free(&read);
    db_sda_free(&insert);
  }
};

// For statements without binds. The error is taken from the statement before it is freed.
int S_run_status(DB_ConnectionRecord *conn, const std::u16string &sql) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == SE_SUCCESS && db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN) != 0) {
    dberr(conn, db_sda_oci_error(&sda));
    rc = SE_DB_IO_ERROR;
  }
  db_sda_free(&sda);
  return rc;
}

// Every document id of the column with its doc_property (0 for NULL).
int S_document_ids(Reindex &r, std::vector<std::pair<int32_t, int32_t>> *docs) {
  DB_SDA_DEF sda;
  db_sda_init(r.conn, &sda);
  sda.ndfn_cols = 2;
  int32_t id = 0, prop = 0;
  sb2 prop_ind = 0;
  int rc = db_sda_prepare_stmt(
      &sda,
      db_wformat("SELECT %U, doc_property FROM %U ORDER BY 1", u"QEL_XML_ID", r.doc_table).c_str());
  if (rc == SE_SUCCESS &&
      (db_sda_define_by_pos(&sda, 1, &id, 4, SQLT_INT, nullptr, nullptr, nullptr) != 0 ||
       db_sda_define_by_pos(&sda, 2, &prop, 4, SQLT_INT, &prop_ind, nullptr, nullptr) != 0))
    rc = SE_DB_IO_ERROR;
  for (bool first = true; rc == SE_SUCCESS; first = false) {
    // The first pass executes and fetches, later ones fetch alone. Each row lands in the same id
    // and prop, so it is copied out before the next fetch.
    int f = first ? db_sda_execute_and_fetch(&sda, 1) : db_sda_fetch(&sda, 1);
    if (f == DB_ORA_NO_DATA) break;
    if (f != 0)
      rc = SE_DB_IO_ERROR;
    else
      docs->emplace_back(id, prop_ind == -1 ? 0 : prop);
  }
  if (rc == SE_DB_IO_ERROR) dberr(r.conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  return rc;
}

int S_prepare_reindex(Reindex &r) {
  db_sda_init(r.conn, &r.read);
  r.read.nbind_cols = 1;
  r.read.ndfn_cols = 1;
  // The fetch type follows how the column stores its documents, as the bind type does in
  // S_bind_document.
  ub2 type = db_xml_doc_kind(&r.entry) == 1 ? SQLT_LBI : SQLT_LNG;
  db_sda_init(r.conn, &r.insert);
  r.insert.nbind_cols = 6;
  // The document column is defined without a buffer, since its length is not known beforehand;
  // db_xml_read_long collects the content after each execution.
  if (db_sda_prepare_stmt(&r.read, db_wformat("SELECT xml_doc FROM %U WHERE %U = :xml_id",
                                              r.doc_table, u"QEL_XML_ID")
                                       .c_str()) != SE_SUCCESS ||
      db_sda_bind_by_name(&r.read, ":xml_id", &r.read_id, 4, SQLT_INT, nullptr, nullptr) != 0 ||
      db_sda_define_by_pos(&r.read, 1, nullptr, 0, type, nullptr, nullptr, nullptr) != 0 ||
      db_sda_prepare_stmt(
          &r.insert,
          db_wformat("INSERT INTO %U (xml_key_column, %U, tag_id, double_tag, string_tag, "
                     "text_tag) VALUES (:xml_key_col,:xml_id,:tag_id,:double_val, "
                     ":varchar_val, :string_val)",
                     r.idx_table, u"QEL_XML_ID")
              .c_str()) != SE_SUCCESS) {
    dberr(r.conn, db_sda_oci_error(&r.read));
    return SE_DB_IO_ERROR;
  }
  return SE_SUCCESS;
}

// One document: read, parsed against the index record, its rows written
// and its conflict mark set or cleared.
int S_reindex_document(Reindex &r, const SE_XmlIndexInfo *index, int32_t doc_id, int32_t mark) {
  // read_id is already bound, so setting it is enough to point the prepared query at the next
  // document.
  r.read_id = doc_id;
  std::string stored, bytes;
  int rc = db_sda_execute_and_fetch(&r.read, 0);
  if (rc == SE_SUCCESS) rc = db_xml_read_long(&r.read, &stored);
  // A document that is no longer there since the ids were listed is skipped, not treated as an
  // error.
  if (rc == DB_ORA_NO_DATA) return SE_SUCCESS;
  if (rc != SE_SUCCESS) {
    dberr(r.conn, db_sda_oci_error(&r.read));
    return SE_DB_IO_ERROR;
  }
  if ((rc = db_xml_document_bytes(&r.entry, stored, &bytes)) != SE_SUCCESS) return rc;
  // v borrows the memory of bytes, which must stay unchanged until the parse is over.
  SE_XmlValue v{doc_id, int32_t(bytes.size()), reinterpret_cast<unsigned char *>(bytes.data())};
  DB_XmlTagList tags{}, conflicts{};
  SE_WCHAR *text = nullptr, encoding[64] = {};
  int32_t text_size = 0;
  rc = DB_xml_parse_doc(r.conn, &v, index, DB_dbms_is_case_sensitive(r.conn), &tags, &conflicts,
                        &text, &text_size, encoding);
  // Only the tags matter here. The text value in the document row depends on the document and not
  // on the index, so it is dropped.
  free(text);
  if (rc == SE_SUCCESS)
    rc = S_insert_indexed_tags(r.conn, &r.entry, r.entry.owner, tags, doc_id, &r.insert);
  bool conflicting = rc == SE_XML_TAG_TYPE_MISMATCH || conflicts.count > 0;
  DB_xml_free_tag_values(tags.first, tags.count);
  DB_xml_free_tag_values(conflicts.first, conflicts.count);
  if (rc != SE_SUCCESS && rc != SE_XML_TAG_TYPE_MISMATCH) return rc;
  // Nothing is written when the mark already agrees. Mark 0 with a conflict becomes 1, and mark 1
  // without one is cleared to NULL.
  if (conflicting == (mark == 1)) return SE_SUCCESS;
  return S_set_doc_property(r.conn, r.entry.owner, r.entry.column_id, doc_id, conflicting ? 1 : 0);
}

}  // namespace

// Rebuilds the index table of one column from its stored documents under the given index record.
// The first document that fails ends the run, with the old rows deleted and those of earlier
// documents already written, so undoing a failed run is left to the caller.
extern "C" int DB_xml_index_values(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                   const SE_WCHAR *column, const SE_XmlIndexInfo *index) try {
  if (!conn || !table || !column || !index) return SE_INVALID_POINTER;
  int32_t n = 0;
  DB_XmlColumnEntry **list = nullptr;
  int rc = db_construct_xml_cache(conn, nullptr, 1, &column, 1, &table, &n, &list);
  DB_XmlColumnEntry *e = n > 0 ? list[0] : nullptr;
  // Just the array is freed; the entry it pointed to is still read through e below.
  free(list);
  if (rc != SE_SUCCESS) return rc;
  if (!e) return SE_XML_COLUMN_NOEXIST;
  Reindex r;
  r.conn = conn;
  r.entry = *e;
  // The record is placed in a copy of the entry, so the entry that e points to keeps its own
  // index.
  r.entry.index = *index;  // borrowed: the tags stay the caller's
  // An id of at least 1 makes the copy count as indexed even if the record has no id yet.
  r.entry.index.index_id = index->index_id > 0 ? index->index_id : 1;
  db_make_xmldoc_table_name(e->column_id, e->owner, r.doc_table);
  db_make_xmlidx_table_name(e->column_id, e->owner, r.idx_table);
  std::vector<std::pair<int32_t, int32_t>> docs;
  // What may be refused comes first (the keyword the text indexes are
  // synchronised with, the documents and the statements); then the rows
  // are rebuilt, earlier ones of the column going first.
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  // A column without a keyword leaves kw null, and the text index step then gets no parameter
  // string.
  if (e->config_keyword[0]) {
    if ((rc = db_read_layer_config(conn, nullptr, e->config_keyword, &kw)) != SE_SUCCESS) return rc;
    if (!kw || !kw->loaded) return SE_INVALID_DBTUNE_KEYWORD;
  }
  if ((rc = S_document_ids(r, &docs)) != SE_SUCCESS || (rc = S_prepare_reindex(r)) != SE_SUCCESS ||
      (rc = S_run_status(conn, db_wformat("DELETE FROM %U", r.idx_table))) != SE_SUCCESS)
    return rc;
  for (const auto &[doc_id, mark] : docs)
    if ((rc = S_reindex_document(r, index, doc_id, mark)) != SE_SUCCESS) return rc;
  // The text indexes take in the rows written.
  return S_update_text_index_by_column(conn, e->column_id, index,
                                       kw ? db_get_dbtune_str_param(kw, 138) : nullptr, true);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
