// Values of native XMLType columns in streams: the stream's XMLType handle
// (its XML context, the bind slots of written columns and the document
// arrays of fetched ones), the conversion of the host's document text to
// and from documents of the XML context, and the where-clause conditions
// that XPath filters become on XMLType columns. The binds and defines
// themselves are made by the stream layers; the columns' indexes and
// triggers are xmldb_indexes.cpp.
//
// Invariants:
//   1. A fetched document belongs to its define entry until it is handed
//      over (db_extract_xmldb_column, db_xmldb_dom_get_doc), which frees it
//      and empties its place; nothing is freed twice.
//   2. A failed load leaves the bind slot as it was.
#include <cstdlib>
#include <cstring>
#include <string>

#include "db_guard.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "qel_varint.h"
#include "xml_internal.h"

namespace {

using Text = std::u16string;

// Moves XML between the host's byte buffers and the DOM documents that OCI binds and defines use,
// and turns XPath filters into XMLEXISTS conditions. The state sits in stream->xmldb_handle, made
// on first need; its column map leads from a 1-based column number to a bind or define entry. A
// written column is allocated, bound, then loaded row by row; a read column gets its row array, is
// defined, and has its rows extracted after the fetch. Releasing the handle frees the documents
// before their context.
constexpr int kHeaderBytes = 8;
constexpr int kDeclarationBytes = 38;  // <?xml version="1.0" encoding="UTF-8"?>
constexpr int kLoadFailed = -1;

xmlctx *S_ctx(DB_StreamRecord *s) {
  return s->xmldb_handle ? static_cast<xmlctx *>(s->xmldb_handle->xml_context) : nullptr;
}

// Grows an array of n elements to n + 1 (the new one zeroed); false when
// out of memory (the array is unchanged).
template <typename T>
bool S_grow(T **array, int32_t n) {
  // Room for one more element is made, but the count stays with the caller, who raises it once the
  // element is filled. A failure in between leaves a spare place that the next call reuses.
  void *p = realloc(*array, sizeof(T) * size_t(n + 1));
  if (!p) return false;
  *array = static_cast<T *>(p);
  memset(&(*array)[n], 0, sizeof(T));
  return true;
}

// The column map grown to cover column number c (1 and up).
bool S_map_column(DB_XmldbHandle *h, int32_t c, int16_t entry) {
  // Columns skipped by the growth are marked -1. With 2 columns mapped and c = 5, places 2 to 4
  // become -1 and place 4 then takes the entry.
  if (c > h->column_map_count) {
    void *p = realloc(h->column_map, sizeof(int16_t) * size_t(c));
    if (!p) return false;
    h->column_map = static_cast<int16_t *>(p);
    for (int32_t k = h->column_map_count; k < c; k++) h->column_map[k] = -1;
    h->column_map_count = int16_t(c);
  }
  h->column_map[c - 1] = entry;
  return true;
}

// The same map serves bind and define entries, so the number alone does not tell which array it
// indexes; callers check it against bind_count or define_count. Columns outside the map give -1.
int16_t S_entry_of(const DB_XmldbHandle *h, int32_t c) {
  return c >= 1 && c <= h->column_map_count ? h->column_map[c - 1] : int16_t(-1);
}

// Serialises doc into a new buffer of 2 x (size + declaration) bytes; its
// length in *n. 0, -12, or -51 for an XDK error.
int S_save(DB_StreamRecord *s, void *doc, unsigned char **out, ub4 *n) {
  xmlerr e = 0;
  // Without a buffer the call only measures the document. A size of 100 gives room for 2 x (100 +
  // 38) = 276 bytes below.
  ub4 size = XmlSaveDom(S_ctx(s), &e, static_cast<xmlnode *>(doc), nullptr);
  if (e != 0) return SE_DB_IO_ERROR;
  size_t room = 2 * (size_t(size) + kDeclarationBytes);
  *out = static_cast<unsigned char *>(calloc(room, 1));
  if (!*out) return SE_OUT_OF_MEMORY;
  *n = XmlSaveDom(S_ctx(s), &e, static_cast<xmlnode *>(doc), u"buffer", *out, u"buffer_length",
                  ub4(room), u"output_encoding", u"UTF-8", u"indent_step", ub4(0), nullptr);
  // The buffer is freed and *out emptied here, so a caller may free its pointer whatever the
  // result, provided it started as null.
  if (e != 0) {
    SES_print_qelerr(db_conn_log(s->connection), 1, "XmlSaveDom(): error saving DOM %d.\n", int(e));
    free(*out);
    *out = nullptr;
    return SE_DB_IO_ERROR;
  }
  return SE_SUCCESS;
}

// A define entry of fewer rows grown to rows (the new places empty); an
// entry of enough rows stays. 0 or -12 (the entry unchanged).
int S_grow_rows(DB_XmldbDefineEntry *e, int32_t rows) {
  if (e->rows >= rows) return SE_SUCCESS;
  void *docs = realloc(e->documents, sizeof(void *) * size_t(rows));
  if (!docs) return SE_OUT_OF_MEMORY;
  e->documents = static_cast<void **>(docs);
  // If this second realloc fails, the longer documents array is already stored, but rows still has
  // the old value, so the added places are not read and a later call grows both again.
  void *inds = realloc(e->indicators, sizeof(void *) * size_t(rows));
  if (!inds) return SE_OUT_OF_MEMORY;
  e->indicators = static_cast<void **>(inds);
  // The added places must be null because the release and the extraction take a non-null place for
  // a document to free or save.
  for (int32_t r = e->rows; r < rows; r++) e->documents[r] = e->indicators[r] = nullptr;
  e->rows = rows;
  return SE_SUCCESS;
}

void S_free_doc(DB_StreamRecord *s, void **place) {
  if (*place) XmlFreeDocument(S_ctx(s), static_cast<xmldocnode *>(*place));
  *place = nullptr;
}

}  // namespace

extern "C" {

int db_xmldb_column_init(DB_ConnectionRecord *conn, DB_XmldbHandle **place) try {
  if (!conn || !place) return SE_INVALID_POINTER;
  // An existing handle is kept, which lets the allocating functions call this each time without
  // losing their entries.
  if (*place) return SE_SUCCESS;
  DB_XmldbHandle *h = nullptr;
  if (!db_xml_alloc(&h, 1)) return SE_OUT_OF_MEMORY;
  h->kind = 3;
  h->bind_type_pending = 1;
  h->fresh = 1;
  h->init_param.id = 1;
  // The parameter points into the handle itself, so the struct must stay at this address and
  // cannot be copied to another place.
  h->init_param.value = &h->init_param_value;
  db_oci_xml_init(conn, &h->xml_context);  // without a context every load fails later
  *place = h;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_xmldb_column_allocate_array(DB_StreamRecord *stream, int32_t rows, int32_t column) try {
  if (!stream || rows < 1 || column < 1) return SE_INVALID_PARAM_VALUE;
  int rc = db_xmldb_column_init(stream->connection, &stream->xmldb_handle);
  DB_XmldbHandle *h = stream->xmldb_handle;
  if (rc != SE_SUCCESS) return rc;
  int16_t k = S_entry_of(h, column);
  // A column that already has an entry keeps it and its documents. Growing may move the arrays
  // whose addresses a define was given, so the column has to be defined again afterwards.
  if (k >= 0 && k < h->define_count) return S_grow_rows(&h->define_entries[k], rows);
  DB_XmldbDefineEntry e{};
  e.rows = rows;
  if (!db_xml_alloc(&e.documents, rows) || !db_xml_alloc(&e.indicators, rows) ||
      !S_grow(&h->define_entries, h->define_count)) {
    free(e.documents);
    free(e.indicators);
    return SE_OUT_OF_MEMORY;
  }
  h->define_entries[h->define_count] = e;
  // The entry's number is the count before it is raised, so the mapping comes first and the
  // increment last.
  if (!S_map_column(h, column, h->define_count)) return SE_OUT_OF_MEMORY;
  h->define_count++;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_xmldb_column_alloc(DB_StreamRecord *stream, int32_t count, const SE_WCHAR *name) try {
  if (!stream || count < 1) return SE_INVALID_PARAM_VALUE;
  int rc = db_xmldb_column_init(stream->connection, &stream->xmldb_handle);
  DB_XmldbHandle *h = stream->xmldb_handle;
  if (rc != SE_SUCCESS) return rc;
  // A name already recorded, in any case of letters, needs no second entry.
  for (int32_t i = 0; name && i < h->written_count; i++)
    if (SES_wstrcasecmp(h->written_names[i], name) == 0) return SE_SUCCESS;
  // count is the column's number as well as the length of its indicator array. With one bind entry
  // present, count 1 adds nothing, while count 3 adds entry 1, maps column 3 to it and leaves
  // column 2 at -1.
  if (h->bind_count >= count) return SE_SUCCESS;
  DB_XmldbBindEntry e{};
  if (!db_xml_alloc(&e.indicators, count) || !S_grow(&h->bind_entries, h->bind_count)) {
    free(e.indicators);
    return SE_OUT_OF_MEMORY;
  }
  h->bind_entries[h->bind_count] = e;
  if (!S_map_column(h, count, h->bind_count)) return SE_OUT_OF_MEMORY;
  h->bind_count++;
  if (name) {
    SE_WCHAR *copy = nullptr;
    if (!db_xml_alloc(&copy, DB_XMLDB_NAME_UNITS) || !S_grow(&h->written_names, h->written_count)) {
      free(copy);
      return SE_OUT_OF_MEMORY;
    }
    db_wcopy(copy, DB_XMLDB_NAME_UNITS, name);
    // The handle owns the copied name; db_free_xmldb_handle frees it.
    h->written_names[h->written_count++] = copy;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_xmldb_bind_column(DB_StreamRecord *stream, DB_SDA_DEF *sda, const char *name,
                         int32_t column) try {
  if (!stream || !stream->xmldb_handle || !sda || !name) return SE_INVALID_POINTER;
  DB_XmldbHandle *h = stream->xmldb_handle;
  int16_t k = S_entry_of(h, column);
  if (k < 0 || k >= h->bind_count) return SE_INVALID_PARAM_VALUE;
  // The SYS.XMLTYPE descriptor is looked up at the first bind and kept in the handle for the later
  // ones; a failed lookup leaves the flag set, so the next bind tries again.
  if (h->bind_type_pending) {
    OCIType *tdo = nullptr;
    int rc = db_sda_bind_type(stream->connection, sda, u"SYS", u"XMLTYPE", &tdo);
    if (rc != SE_SUCCESS) return rc;
    h->xmltype_tdo = tdo;
    h->bind_type_pending = 0;
  }
  DB_XmldbBindEntry &e = h->bind_entries[k];
  // The bind is given the addresses of two fields inside the entry, the document and this pointer
  // to its indicators. Growing bind_entries can move them, so all columns must be allocated before
  // the first is bound. A later load just replaces e.document.
  e.indicator_slot = e.indicators;
  return db_sda_bind_object_by_name(sda, name, static_cast<OCIType *>(h->xmltype_tdo), &e.document,
                                    SQLT_NTY, &e.indicator_slot);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_xmldb_define_column(DB_StreamRecord *stream, DB_SDA_DEF *sda, ub4 position,
                           int32_t column) try {
  if (!stream || !stream->xmldb_handle || !sda) return SE_INVALID_POINTER;
  DB_XmldbHandle *h = stream->xmldb_handle;
  int16_t k = S_entry_of(h, column);
  if (k < 0 || k >= h->define_count) return SE_INVALID_PARAM_VALUE;
  OCIType *tdo = nullptr;
  int rc = db_sda_bind_type(stream->connection, sda, u"SYS", u"XMLTYPE", &tdo);
  if (rc != SE_SUCCESS) return rc;
  h->xmltype_tdo = tdo;
  // The arrays from db_xmldb_column_allocate_array receive the fetched documents and indicator
  // pointers, one place a row, so they must hold at least as many rows as one fetch brings.
  DB_XmldbDefineEntry &e = h->define_entries[k];
  return db_sda_define_object_by_pos(sda, position, tdo, e.documents, SQLT_NTY, e.indicators);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_extract_xmldb_column(DB_StreamRecord *stream, int32_t column, int32_t row,
                            SE_XmlValue *value) try {
  if (!stream || !stream->xmldb_handle || !value || row < 0) return SE_INVALID_POINTER;
  DB_XmldbHandle *h = stream->xmldb_handle;
  int16_t k = S_entry_of(h, column);
  if (k < 0 || k >= h->define_count || row >= h->define_entries[k].rows)
    return SE_INVALID_PARAM_VALUE;
  DB_XmldbDefineEntry &e = h->define_entries[k];
  const auto *ind = static_cast<const OCIInd *>(e.indicators[row]);
  // An absent indicator does not make the value NULL; only a missing document or a negative
  // indicator does. The caller gets SE_SUCCESS with null data and length 0.
  if (!e.documents[row] || (ind && *ind < 0)) {  // a NULL document
    S_free_doc(stream, &e.documents[row]);
    *value = SE_XmlValue{0, 0, nullptr};
    return SE_SUCCESS;
  }
  unsigned char *text = nullptr;
  ub4 n = 0;
  int rc = S_save(stream, e.documents[row], &text, &n);
  if (rc == SE_SUCCESS) {
    // The length given to the host leaves out the header: 100 bytes of text make a 108-byte buffer
    // and a length of 100. The caller owns the buffer.
    auto *out = static_cast<unsigned char *>(malloc(size_t(n) + kHeaderBytes));
    if (!out) {
      rc = SE_OUT_OF_MEMORY;
    } else {
      db_xml_uncompressed_header(out, LONG(n));
      memcpy(out + kHeaderBytes, text, n);
      *value = SE_XmlValue{0, int32_t(n), out};
    }
  }
  free(text);
  // The document goes even when saving it failed, so the row can be read once; a second call finds
  // the empty place and reports NULL.
  S_free_doc(stream, &e.documents[row]);
  // The indicator array holds pointers, so the value they point at has to outlive this call, hence
  // static.
  static OCIInd null_ind = OCI_IND_NULL;
  e.indicators[row] = &null_ind;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_extract_xmldb_row(DB_StreamRecord *stream, int32_t column, int32_t row,
                         SE_XmlValue *value) try {
  int rc = db_extract_xmldb_column(stream, column, row, value);
  if (rc != SE_SUCCESS) return rc;
  DB_XmldbDefineEntry &e =
      stream->xmldb_handle->define_entries[S_entry_of(stream->xmldb_handle, column)];
  // The entry keeps the buffer here, unlike in db_extract_xmldb_column: the caller must not free
  // it, and it lasts until the column's next row is extracted or the handle is released. The index
  // needs no check, as the extraction has just tested it.
  free(e.host_document);
  e.host_document = value->data;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_xmldb_dom_load(DB_StreamRecord *stream, const SE_XmlValue *value, void **document) try {
  if (!stream || !document) return SE_INVALID_POINTER;
  // A null value succeeds without touching *document, so the caller should set it to null
  // beforehand.
  if (!value) return SE_SUCCESS;
  // The text is taken from the first byte, with no 8-byte header skipped. Null data or a length of
  // 0 or less becomes an empty buffer.
  std::string copy(reinterpret_cast<const char *>(value->data),
                   value->data && value->length > 0 ? size_t(value->length) : 0);
  xmlerr e = 0;
  xmldocnode *doc = S_ctx(stream)
                        ? XmlLoadDom(S_ctx(stream), &e, u"buffer", copy.data(), u"buffer_length",
                                     ub4(copy.size()), u"validate", TRUE, nullptr)
                        : nullptr;
  // This also catches a stream that has no XML context, since the parser is then not called and e
  // stays 0.
  if (!doc && e == 0) {
    SES_print_qelerr(db_conn_log(stream->connection), 1, "XmlLoadDom(): fail to load DOM...\n");
    return kLoadFailed;
  }
  if (e != 0) {
    SES_print_qelerr(db_conn_log(stream->connection), 1, "XmlLoadDom(): error loading DOM %d.\n",
                     int(e));
    if (doc) XmlFreeDocument(S_ctx(stream), doc);
    return kLoadFailed;
  }
  *document = doc;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_execute_loaddata_xmldb(DB_StreamRecord *stream, const SE_XmlValue *value,
                              int32_t column) try {
  if (!stream || !stream->xmldb_handle) return SE_INVALID_POINTER;
  DB_XmldbHandle *h = stream->xmldb_handle;
  int16_t k = S_entry_of(h, column);
  if (k < 0 || k >= h->bind_count) return SE_INVALID_PARAM_VALUE;
  DB_XmldbBindEntry &e = h->bind_entries[k];
  // A NULL row only sets the indicator; the earlier document stays in the slot until the next load
  // or the handle's release frees it.
  if (!value) {
    e.indicators[0] = -1;
    return SE_SUCCESS;
  }
  void *doc = nullptr;
  // The new document is parsed before the old one is freed, so bad text costs the slot nothing.
  if (db_xmldb_dom_load(stream, value, &doc) != SE_SUCCESS || !doc) return kLoadFailed;
  S_free_doc(stream, &e.document);  // the previous row's document
  e.document = doc;
  // Clears the -1 that a NULL row before this one may have left.
  e.indicators[0] = 0;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_xmldb_dom_get_doc(DB_StreamRecord *stream, void **documents, int32_t index,
                         SE_XmlValue *value) try {
  if (!stream || !documents || !value || index < 0) return SE_INVALID_POINTER;
  unsigned char *text = nullptr;
  ub4 n = 0;
  int rc = S_save(stream, documents[index], &text, &n);
  // The buffer is passed on as S_save made it, without a header, and the caller frees it. On
  // failure *value is not written, yet the source document is freed all the same. The index is not
  // checked against the array's length, which is unknown here.
  if (rc == SE_SUCCESS) *value = SE_XmlValue{0, int32_t(n), text};
  S_free_doc(stream, &documents[index]);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_xmldb_dom_copy(DB_StreamRecord *stream, void **documents, int32_t index,
                      void **document) try {
  SE_XmlValue text{};
  // The copy goes through text, and reading that text frees the source and empties its place.
  // Afterwards just the new document exists, or neither if the load fails.
  int rc = db_xmldb_dom_get_doc(stream, documents, index, &text);
  if (rc == SE_SUCCESS) rc = db_xmldb_dom_load(stream, &text, document);
  free(text.data);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_xmldb_xmldoc_copy(const SE_XmlValue *value, SE_XmlValue **copy) try {
  if (!copy) return SE_INVALID_POINTER;
  // Nothing to copy counts as success and leaves *copy as it was, so the caller should preset it.
  // A length of 1 falls here too, as one byte is dropped below.
  if (!value || value->length < 2 || !value->data) return SE_SUCCESS;
  // The bytes behind the 8-byte header, one fewer than the value counts
  // (length counts the bytes after the header, so all of them are there).
  int32_t n = value->length - 1;
  auto *out = static_cast<SE_XmlValue *>(calloc(1, sizeof(SE_XmlValue)));
  auto *bytes = static_cast<unsigned char *>(malloc(size_t(n)));
  if (!out || !bytes) {
    free(out);
    free(bytes);
    return SE_OUT_OF_MEMORY;
  }
  // A length of 101 copies 100 bytes, from offset 8 to 107. The result has no header, and the
  // caller frees both the bytes and the struct.
  memcpy(bytes, value->data + kHeaderBytes, size_t(n));
  *out = SE_XmlValue{0, n, bytes};
  *copy = out;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_xmldb_bind_slot(const DB_StreamRecord *stream, int32_t column) try {
  const DB_XmldbHandle *h = stream ? stream->xmldb_handle : nullptr;
  int16_t k = h ? S_entry_of(h, column) : int16_t(-1);
  // The map may hold a define entry's number, so one at or above bind_count is answered with -1 as
  // well.
  return k >= 0 && k < h->bind_count ? k : -1;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return -1;
}

int db_xmldb_is_query_column(const DB_StreamRecord *stream, const SE_WCHAR *name) try {
  const DB_XmldbHandle *h = stream ? stream->xmldb_handle : nullptr;
  // Names match in any case of letters. A missing stream, handle or name gives 0, the same answer
  // as for a name not listed.
  for (int16_t k = 0; h && name && k < h->query_column_count; k++)
    if (SES_wstrcasecmp(h->query_columns[k], name) == 0) return 1;
  return 0;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return 0;
}

int db_xmldb_update_column_list(DB_StreamRecord *stream, const SE_WCHAR *name) try {
  if (!stream || !name) return SE_INVALID_POINTER;
  int rc = db_xmldb_column_init(stream->connection, &stream->xmldb_handle);
  if (rc != SE_SUCCESS) return rc;
  DB_XmldbHandle *h = stream->xmldb_handle;
  SE_WCHAR *copy = nullptr;
  // Duplicates are not looked for; db_xmldb_is_query_column stops at the first match, so they do
  // not change its answer.
  if (!db_xml_alloc(&copy, DB_XMLDB_NAME_UNITS) ||
      !S_grow(&h->query_columns, h->query_column_count)) {
    free(copy);
    return SE_OUT_OF_MEMORY;
  }
  db_wcopy(copy, DB_XMLDB_NAME_UNITS, name);
  h->query_columns[h->query_column_count++] = copy;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_xml_set_xpath_expr(DB_StreamRecord *stream, SE_QueryInfo *query) try {
  if (!stream || !query) return SE_INVALID_POINTER;
  if (query->num_xpaths <= 0) return SE_SUCCESS;
  SE_QueryInfo *own = stream->query_info;
  if (!own || !own->sql_construct) return SE_INVALID_POINTER;
  Text clause;
  // The host's condition is one operand beside the XPath tests: checked
  // and in parentheses.
  const SE_WCHAR *where = own->sql_construct->where;
  if (where && !db_is_string_empty(where) && db_condition_sql(where, &clause) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  // The first test needs an AND only when a condition stands before it. A path /a on column DOC
  // with no condition gives XMLEXISTS('$XPATHCOL/a' PASSING DOC AS "XPATHCOL").
  const char16_t *connector = clause.empty() ? u"" : u"AND";
  for (int32_t i = 0; i < query->num_xpaths; i++) {
    SE_WCHAR *column = query->xpath_columns[i];
    UPPERCASE(stream->connection, column, 32);
    // The column stands in the statement as a bare identifier, not as a literal, so anything that
    // is not an SQL name is refused before the text is built.
    if (!db_is_sql_name(column, SES_wstrlen(column), 1)) return SE_INVALID_PARAM_VALUE;
    // The XPath text stands in a literal, its quotes doubled.
    Text path =
        db_sql_literal((u"$XPATHCOL" + Text(query->xpaths[i] ? query->xpaths[i] : u"")).c_str());
    clause = db_wformat("%U %U XMLEXISTS(%U PASSING %U AS \"XPATHCOL\") ", clause.c_str(),
                        connector, path.c_str(), column);
    connector = u"AND";
  }
  auto *text = static_cast<SE_WCHAR *>(malloc(sizeof(SE_WCHAR) * (clause.size() + 1)));
  if (!text) return SE_OUT_OF_MEMORY;
  memcpy(text, clause.c_str(), sizeof(SE_WCHAR) * (clause.size() + 1));
  // The old condition is replaced only once the new text is complete, so an earlier error leaves
  // it in place. The new one must come from malloc because it is released with free. A repeated
  // call would add the tests again.
  free(own->sql_construct->where);
  own->sql_construct->where = text;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_free_xmldb_handle(DB_ConnectionRecord *, DB_XmldbHandle *h) try {
  if (!h) return 1;
  xmlctx *ctx = static_cast<xmlctx *>(h->xml_context);
  for (int16_t k = 0; k < h->define_count; k++) {
    DB_XmldbDefineEntry &e = h->define_entries[k];
    for (int32_t r = 0; e.documents && r < e.rows; r++)
      if (e.documents[r]) XmlFreeDocument(ctx, static_cast<xmldocnode *>(e.documents[r]));
    free(e.documents);
    free(e.indicators);
    free(e.host_document);
  }
  free(h->define_entries);
  for (int16_t k = 0; k < h->bind_count; k++) {
    DB_XmldbBindEntry &e = h->bind_entries[k];
    if (e.document) XmlFreeDocument(ctx, static_cast<xmldocnode *>(e.document));
    free(e.indicators);
  }
  free(h->bind_entries);
  for (int16_t k = 0; k < h->query_column_count; k++) free(h->query_columns[k]);
  free(h->query_columns);
  for (int16_t k = 0; k < h->written_count; k++) free(h->written_names[k]);
  free(h->written_names);
  free(h->column_map);
  // The context goes last, because the documents above are freed through it.
  if (ctx) OCIXmlDbFreeXmlCtx(ctx);
  // Zeroed counts and pointers make a second release of the same handle find nothing to free. The
  // struct itself is not freed here.
  memset(h, 0, sizeof *h);
  h->fresh = 1;
  return 1;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return 1;
}

}  // extern "C"

namespace {

// The stream close releases an XMLType handle through its slot.
int S_release_xmldb_handle(DB_StreamRecord *s, void *state, int) {
  return db_free_xmldb_handle(s->connection, static_cast<DB_XmldbHandle *>(state));
}
// Initialising this constant registers the release function at program start; its value is not
// used.
[[maybe_unused]] const int kReleaseFilled =
    db_stream_set_release(DB_STREAM_RELEASE_XMLDB_HANDLE, S_release_xmldb_handle);

}  // namespace
